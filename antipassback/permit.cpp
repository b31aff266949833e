/*
 * Decides at four reader lines whether a person may pass, and books the passage when the
 * controller reports its end. PermitPass turns a request into answer words and candidate states,
 * KeepPermitStates lists these once the answer is sent, and CommitPass matches later line events
 * against the list. Passages missed meanwhile come from the controllers' protocols through
 * CollectProtocol and ApplyReplay. On both paths TPassRules changes the model, gathers the changed
 * lines in m_changes and hands them to the journal in one append, so directions, counters and
 * protocol positions are saved together.
 */
#include "antipassback/permit.h"

#include "antipassback/passstate.h"

#include "controllers/fileapi.h"
#include "controllers/protocolfetch.h"
#include "foundation/keynumbers.h"
#include "foundation/messages.h"

#include <QtEndian>

#include <algorithm>

namespace tav {

namespace {
void trace(const QString& text)
{
    DebugTrace(QStringLiteral("%"), text);
}

QString lineText(const QString& controlName, int lineIndex)
{
    return controlName + QStringLiteral(" Line ") + QString::number(lineIndex + 1);
}

// Locks the store for the scope.
class StoreLock {
public:
    explicit StoreLock(IPassStore& store) : m_store(store) { m_store.Lock(); }
    ~StoreLock() { m_store.Unlock(); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    IPassStore& m_store;
};
} // namespace

QString KeyText(const TPassKeyCode& key)
{
    return FormatKeyNumber(key);
}

TPermitResult PermitPass(IPassStore& store, const TSetState& states, const QString& controlName,
                         const TLineRecords& lines, const TCtrlTimeStamp& stamp)
{
    TPermitResult result;
    // Kept in this pass but not yet in the list: they block like pending ones.
    const auto personKept = [&](const QString& id) {
        return std::any_of(result.Keep.begin(), result.Keep.end(), [&](const auto& s) { return s->PersId == id; });
    };
    // Held for all four lines, so they are decided on the same directions and free places. The
    // pending list locks itself inside each call, which makes the order store first, list second.
    StoreLock lock(store);
    for (int l = 0; l < 4; ++l) {
        const TLineRecord& rec = lines[std::size_t(l)];
        if (rec[0] != LineFlagSet)
            continue;
        result.AnyAsking = true;
        quint16& first = result.Words[std::size_t(2 * l)];
        quint16& second = result.Words[std::size_t(2 * l + 1)];
        const TPassKeyCode key = KeyOfRecord(rec);
        const QString keyText = KeyText(key);
        TPassHit hit;
        // An unknown key gets the same words as an allowed one, but adds nothing to Keep, so this
        // request leads to no booking.
        if (!store.Lookup(keyText, controlName, l, hit)) {
            trace(lineText(controlName, l) + QStringLiteral(" KEY OR LINE NOT FOUND ") + keyText);
            first = second = PermitWordAll;
            continue;
        }
        auto state = TSetState::NewState(hit.PassId, controlName, stamp, key, hit.Type, hit.Id, l);
        trace(lineText(controlName, l) + QStringLiteral(" PersID \"") + hit.Id + QStringLiteral("\" ") +
              DirectionTraceName(hit.Status) + QStringLiteral(" -> ") + DirectionTraceName(hit.Event));
        const QString person = hit.Id + QLatin1Char(' ') + lineText(controlName, l);
        // An open passage at this line, by whichever key, is tested first because it has an answer
        // word of its own.
        if (states.LinePending(*state, false)) {
            trace(lineText(controlName, l) + QStringLiteral(" ACCESS WORKING"));
            first = PermitWordWorking;
            second = 0;
            continue;
        }
        if (states.PersonPending(hit.Id, false) || personKept(hit.Id)) {
            trace(person + QStringLiteral(" ACCESS DENIED"));
            first = PermitWordAll;
            second = 0;
            continue;
        }
        const int index = states.IndexOfState(*state);
        const tstate* same = states.GetState(index);
        const bool sameKeyPending = same && !same->Stale;
        // The recorded direction must differ from the one this line leads to: Come after Come is
        // refused, Come after Go or after an undefined direction goes on. ContingentFree stands
        // last, so its trace of a full pass appears only when nothing else has refused.
        if (hit.Status != hit.Event && !sameKeyPending && store.ContingentFree(hit.PassId, hit.PassEvent)) {
            trace(person + QStringLiteral(" ACCESS POSSIBLE"));
            first = second = PermitWordAll;
            result.Keep.push_back(std::move(state));
        }
        else {
            trace(person + QStringLiteral(" ACCESS DENIED"));
            first = PermitWordAll;
            second = 0;
        }
    }
    return result;
}

void KeepPermitStates(TSetState& states, TPermitResult& result, bool permitSent)
{
    // An answer the controller never got must not block the line and the person.
    if (permitSent)
        for (auto& s : result.Keep)
            states.Put(std::move(s));
    // Frees the states of an answer that was not sent; after a sent one only emptied pointers are
    // left.
    result.Keep.clear();
}

void CommitPass(IPassStore& store, TSetState& states, const QString& controlName, const TLineRecords& lines,
                const TCtrlTimeStamp& stamp)
{
    StoreLock lock(store);
    for (int l = 0; l < 4; ++l) {
        const TLineRecord& rec = lines[std::size_t(l)];
        const TPassKeyCode key = KeyOfRecord(rec);
        // The probe needs just the parts StateKey reads. IndexOfState does not look at Stale, so a
        // late event still finds its entry; without a match the index is -1 and GetState returns
        // null.
        const auto probe = TSetState::NewState(QString(), controlName, stamp, key, StateTypeService, QString(), l);
        const int index = states.IndexOfState(*probe);
        const tstate* pending = states.GetState(index);
        TPassHit hit;
        if (!pending || !store.LineEventHit(KeyText(key), controlName, l, *pending, hit))
            continue;
        // The entry stays in the list here, so a later event can still end it.
        if (rec[0] != LineFlagSet) {
            trace(hit.Id + QLatin1Char(' ') + lineText(controlName, l) + QStringLiteral(" LINESTATE NOT READY"));
            continue;
        }
        const QString person = pending->PersId + QLatin1Char(' ') + lineText(controlName, l);
        // Only a granted access changes the model, but both outcomes end the wait below. The text
        // in person is built beforehand, as Delete frees the state that pending points to.
        if (rec[1] == LineFlagSet) {
            trace(person + QStringLiteral(" ACCESS GRANTED"));
            // CommitAccess builds the protocol id from these two fields.
            hit.KeyText = KeyText(key);
            hit.LineIndex = l;
            store.CommitAccess(hit, controlName, DecodeEventTime(stamp));
        }
        else {
            trace(person + QStringLiteral(" ACCESS NOT GRANTED"));
        }
        states.Delete(index);
    }
}

// raw must point to a whole record of EvtRepItemSize bytes. Stamp (offsets 2 to 9) and key (24 to
// 31) are copied undecoded, as CollectProtocol decodes the time itself and changes a key byte
// before formatting.
TEventItem DecodeEventItem(const quint8* raw)
{
    const QByteArray rec(reinterpret_cast<const char*>(raw), EvtRepItemSize);
    const TProtocolEntry entry = TProtocolEntry::Decode(rec);
    TEventItem item;
    item.Number = entry.counter;
    std::copy(raw + 2, raw + 10, item.Stamp.begin());
    item.Type = int(entry.type);
    item.LineIndex = entry.line;
    std::copy(raw + 24, raw + 32, item.Key.begin());
    item.Text = entry.text;
    return item;
}

QString ProtocolAccessId(int lineIndex, const QString& keyText)
{
    return QString::number(lineIndex) + QLatin1Char(':') + keyText;
}

// Walks from the newest item back to limit and appends the accesses not yet booked. False means
// there is no newest item, and entries and position are then untouched; if Previous fails on the
// way, what was read so far counts.
bool CollectProtocol(IEventSource& source, const QString& controlName, TDateTime limit,
                     const QStringList& takenAtLimit, double offsetDays, std::vector<TReplayEntry>& entries,
                     TReplayPosition& position)
{
    TEventItem item;
    if (!source.Newest(item))
        return false;
    const int newestNumber = item.Number;
    position.ControlName = controlName;
    position.Newest = DecodeEventTime(item.Stamp);
    position.Taken.clear();
    // The vector may already hold the runs of other controllers, so only the part from here on is
    // reversed at the end.
    const std::size_t first = entries.size();
    for (;;) {
        const TDateTime time = DecodeEventTime(item.Stamp);
        // Items exactly at limit are still read, since several can share one time and some of them
        // may not be booked yet.
        if (time < limit)
            break;
        const QString text = item.Text.toUpper().left(32);
        const bool access =
            item.Type == EventTypeAccess && (text == ProtocolAccessText || text == ProtocolAccessTextEn);
        TPassKeyCode key = item.Key;
        // The id and the later lookup use the key with its last byte set to 255; the trace below
        // shows it as read.
        key[7] = 255;
        const QString id = access ? ProtocolAccessId(item.LineIndex, KeyText(key)) : QString();
        const bool counted = time == limit && (!access || takenAtLimit.contains(id));
        if (!counted) {
            DebugTrace(QStringLiteral("Entry found ZEL % No % Date % Type % Text % Key %"),
                       QStringList{controlName, QString::number(item.Number),
                                   time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                                   QString::number(item.Type), text, KeyText(item.Key)}
                           .join(QLatin1Char('|')));
            if (access) {
                TReplayEntry entry;
                entry.ControlName = controlName;
                entry.Number = item.Number;
                entry.LineIndex = item.LineIndex;
                entry.Key = key;
                // The offset shifts only the time used for merging and for the person; limit and
                // position stay in the controller's own clock.
                entry.Time = time + offsetDays;
                entries.push_back(entry);
            }
        }
        // This also runs for items booked before. If nothing newer has come, the new list must
        // name them again, or the next replay would book them twice.
        if (access && time == position.Newest)
            position.Taken.append(id);
        // No older entry ends the replay like the limit does.
        if (!source.Previous(item) || item.Number == newestNumber)
            break;
    }
    std::reverse(entries.begin() + std::ptrdiff_t(first), entries.end());
    return true;
}

void ApplyReplay(IPassStore& store, const std::vector<TReplayEntry>& entries,
                 const std::vector<TReplayPosition>& positions)
{
    // Each controller's run of entries keeps its own order; the runs are merged by time.
    std::vector<std::pair<std::size_t, std::size_t>> runs; // [begin, end) per controller, in list order
    // A run is a stretch of neighbours with one controller name, so the entries of a controller
    // must stand together in the list; a split stretch would be merged as if it came from two
    // controllers.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (runs.empty() || entries[runs.back().first].ControlName != entries[i].ControlName)
            runs.emplace_back(i, i);
        runs.back().second = i + 1;
    }
    StoreLock lock(store);
    // Takes the run whose next entry is earliest; on equal times the run nearer the front goes
    // first. Runs A (8:00, 8:10) and B (8:05) give A 8:00, B 8:05, A 8:10.
    for (;;) {
        int next = -1;
        for (int r = 0; r < int(runs.size()); ++r) {
            const auto& run = runs[std::size_t(r)];
            if (run.first < run.second &&
                (next < 0 || entries[run.first].Time < entries[runs[std::size_t(next)].first].Time))
                next = r;
        }
        if (next < 0)
            break;
        const TReplayEntry& entry = entries[runs[std::size_t(next)].first++];
        TPassHit hit;
        // An access the model cannot place is passed over, and the controller's position still
        // moves past it.
        if (store.Lookup(KeyText(entry.Key), entry.ControlName, entry.LineIndex, hit))
            store.ReplayAccess(hit, entry.Time);
    }
    // The positions follow the accesses and come before ReplayFinished, whose flush writes all of
    // them in one append. A position saved ahead of its accesses would let a crash lose them for
    // good.
    for (const TReplayPosition& position : positions)
        store.ControllerSynced(position.ControlName, position.Newest, position.Taken);
    store.ReplayFinished();
}

// The protocol is read before ApplyReplay locks the store, so permit answers do not wait for the
// reading.
bool ReplayProtocol(IEventSource& source, IPassStore& store, const QString& controlName, TDateTime limit,
                    double offsetDays, const QStringList& takenAtLimit)
{
    std::vector<TReplayEntry> entries;
    TReplayPosition position;
    if (!CollectProtocol(source, controlName, limit, takenAtLimit, offsetDays, entries, position))
        return false;
    ApplyReplay(store, entries, {position});
    return true;
}

// The two valid states are 1 and 2, so 3 - normalState gives the other one. The result 0 tells
// sendState to switch nothing.
int AlarmOutputState(int normalState, bool alarm)
{
    if (normalState != 1 && normalState != 2)
        return 0;
    return alarm ? 3 - normalState : normalState;
}

// PersParam points into the model, so a hit is to be used under the same store lock as the lookup.
// Status is a copy of the direction before this access.
bool TPassRules::Lookup(const QString& keyText, const QString& controlName, int lineIndex, TPassHit& hit)
{
    TKeyAtLine found;
    if (!m_model.FindKeyAtLine(keyText, controlName, lineIndex, found))
        return false;
    hit.PassId = found.PassId;
    hit.Id = found.PersId;
    hit.Type = StateTypeService;
    hit.Status = found.PersParam->Status;
    hit.Event = found.LineParam->Event;
    hit.PassEvent = hit.Event;
    hit.PersParam = found.PersParam;
    return true;
}

void TPassRules::CommitAccess(const TPassHit& hit, const QString& controlName, TDateTime time)
{
    // A person's accesses are ordered by when the service received them: a controller whose clock
    // runs ahead or behind never makes a later access look older.
    if (hit.PersParam) {
        hit.PersParam->Status = hit.Event;
        // The larger value keeps Sync from going back when it is already ahead of this machine's
        // clock.
        hit.PersParam->Sync = std::max(hit.PersParam->Sync, TDateTime::now());
        notePerson(hit);
    }
    // The protocol entry of this access carries the controller's time of it: a replay reads only
    // what follows, in the controller's own clock (also after that clock was set back).
    if (tcontrol* control = m_model.FindControl(controlName)) {
        const QString id = ProtocolAccessId(hit.LineIndex, hit.KeyText);
        // Several accesses can carry the same time, so their ids gather; a different time, even an
        // earlier one, starts a new list.
        if (time == control->LastSync) {
            control->SyncTaken.append(id);
        }
        else {
            control->LastSync = time;
            control->SyncTaken = QStringList{id};
        }
    }
    noteControl(controlName);
    // Counting comes before notePass, which writes the current Actual. The flush comes last, so
    // the whole commit reaches the file as one write.
    CountAccess(hit.PassId, hit.Event);
    notePass(hit.PassId);
    flushJournal();
}

void TPassRules::ReplayAccess(const TPassHit& hit, TDateTime time)
{
    if (hit.PersParam) {
        tpassdb::SetPersonState(*hit.PersParam, hit.Event, time, true);
        notePerson(hit);
    }
    // Actual counts free places, so coming takes one and going gives one back. Only the sum is
    // kept here; ReplayFinished applies it and switches the alarm at most once per pass.
    if (m_model.Passtype() == PassTypeContingent && m_model.FindPass(hit.PassId)) {
        if (hit.Event == DirectionCome)
            --m_replayCount[hit.PassId];
        else if (hit.Event == DirectionGo)
            ++m_replayCount[hit.PassId];
    }
}

void TPassRules::ControllerSynced(const QString& controlName, TDateTime time, const QStringList& taken)
{
    // The newest item read is where the protocol stands, in the controller's own clock.
    if (tcontrol* control = m_model.FindControl(controlName)) {
        control->LastSync = time;
        control->SyncTaken = taken;
    }
    noteControl(controlName);
}

void TPassRules::ReplayFinished()
{
    for (auto it = m_replayCount.cbegin(); it != m_replayCount.cend(); ++it) {
        tpass* pass = m_model.FindPass(it.key());
        if (!pass)
            continue;
        const int before = pass->Actual;
        // The sum is clamped once: 1 free place with Come, Come, Go gives 1 - 1 = 0, where step by
        // step the count would stop at 0 and end at 1. The inner max keeps the upper bound from
        // falling below the lower one, which std::clamp does not allow.
        pass->Actual = std::clamp(before + it.value(), 0, std::max(pass->AccessCount, 0));
        if (before > 0 && pass->Actual == 0)
            SendAlarmSignal(pass->PassId, true);
        else if (before == 0 && pass->Actual > 0)
            SendAlarmSignal(pass->PassId, false);
        DebugTrace(QStringLiteral("contigent % %/%"),
                   pass->PassId + QLatin1Char('|') + QString::number(pass->Actual) + QLatin1Char('|') +
                       QString::number(pass->AccessCount));
        notePass(pass->PassId);
    }
    m_replayCount.clear();
    flushJournal();
}

// The line is made from the values at this moment, so a note must follow the change it records;
// this holds for the pass and controller notes too.
void TPassRules::notePerson(const TPassHit& hit)
{
    if (m_journal && hit.PersParam)
        m_changes += TPassStateFile::PersonLine(hit.PassId, hit.Id, *hit.PersParam);
}

void TPassRules::notePass(const QString& passId)
{
    if (!m_journal || m_model.Passtype() != PassTypeContingent)
        return;
    if (const tpass* pass = m_model.FindPass(passId))
        m_changes += TPassStateFile::PassLine(*pass);
}

void TPassRules::noteControl(const QString& controlName)
{
    if (!m_journal)
        return;
    if (const tcontrol* control = m_model.FindControl(controlName))
        m_changes += TPassStateFile::ControlLine(*control);
}

// The result of Append needs no test: after a failed write Compact tries to save the whole model,
// which already holds these changes. The gathered lines can therefore go in either case.
void TPassRules::flushJournal()
{
    if (m_journal && !m_changes.isEmpty()) {
        m_journal->Append(m_changes);
        m_journal->Compact(m_model);
    }
    m_changes.clear();
}

// Only coming needs a free place; going, another pass type and an unknown pass all give true.
bool TPassRules::ContingentFree(const QString& passId, int event)
{
    const tpass* pass = m_model.FindPass(passId);
    if (m_model.Passtype() == PassTypeContingent && event == DirectionCome && pass && pass->Actual <= 0) {
        DebugTrace(QStringLiteral("contingent % full"), passId);
        return false;
    }
    return true;
}

// Books a single access at once and stops at 0 and at AccessCount. The output is switched only
// when the count reaches or leaves zero: a Come at 1 leads to 0 and raises the alarm, and the next
// Go leads back to 1 and ends it.
void TPassRules::CountAccess(const QString& passId, int event)
{
    tpass* pass = m_model.FindPass(passId);
    if (m_model.Passtype() != PassTypeContingent || !pass)
        return;
    if (event == DirectionCome) {
        if (pass->Actual > 0) {
            --pass->Actual;
            if (pass->Actual == 0)
                SendAlarmSignal(passId, true);
        }
    }
    else if (event == DirectionGo) {
        if (pass->Actual < pass->AccessCount) {
            const bool wasFull = pass->Actual == 0;
            ++pass->Actual;
            if (wasFull)
                SendAlarmSignal(passId, false);
        }
    }
    DebugTrace(QStringLiteral("contigent % %/%"),
               passId + QLatin1Char('|') + QString::number(pass->Actual) + QLatin1Char('|') +
                   QString::number(pass->AccessCount));
}

void TPassRules::sendState(const talarm& alarm, bool alarm_)
{
    const tcontrol* control = m_model.GetAlarmControl();
    const int state = AlarmOutputState(alarm.AlarmState, alarm_);
    if (control && state != 0)
        m_output.Switch(*control, m_model.UserId(), alarm.Port, state);
}

// The trace comes before the checks, so it appears even for a pass that has no alarm output.
void TPassRules::SendAlarmSignal(const QString& passId, bool alarm)
{
    DebugTrace(alarm ? QStringLiteral("SEND SIGNAL ALARM") : QStringLiteral("SEND SIGNAL NORMAL"));
    const tpass* pass = m_model.FindPass(passId);
    if (m_model.Passtype() == PassTypeContingent && pass && pass->Alarm)
        sendState(*pass->Alarm, alarm);
}

// Sets the outputs from the present counts, as the other paths signal only when a count reaches or
// leaves zero. With allNormal the counts are ignored and even a full pass is switched to normal.
void TPassRules::InitAlarmOutputs(bool allNormal)
{
    if (m_model.Passtype() != PassTypeContingent || !m_model.GetAlarmControl())
        return;
    for (int i = 0; i < m_model.PassCount(); ++i) {
        const tpass* pass = m_model.GetPass(i);
        if (!pass->Alarm)
            continue;
        const bool alarm = !allNormal && pass->Actual == 0;
        DebugTrace(alarm ? QStringLiteral("SEND SIGNAL ALARM") : QStringLiteral("SEND SIGNAL NORMAL"));
        sendState(*pass->Alarm, alarm);
    }
}

} // namespace tav
