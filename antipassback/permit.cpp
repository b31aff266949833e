#include "antipassback/permit.h"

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
        if (!store.Lookup(keyText, controlName, l, hit)) {
            trace(lineText(controlName, l) + QStringLiteral(" KEY OR LINE NOT FOUND ") + keyText);
            first = second = PermitWordAll;
            continue;
        }
        auto state = TSetState::NewState(hit.PassId, controlName, stamp, key, hit.Type, hit.Id, l);
        trace(lineText(controlName, l) + QStringLiteral(" PersID \"") + hit.Id + QStringLiteral("\" ") +
              DirectionTraceName(hit.Status) + QStringLiteral(" -> ") + DirectionTraceName(hit.Event));
        const QString person = hit.Id + QLatin1Char(' ') + lineText(controlName, l);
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
    result.Keep.clear();
}

void CommitPass(IPassStore& store, TSetState& states, const QString& controlName, const TLineRecords& lines,
                const TCtrlTimeStamp& stamp)
{
    StoreLock lock(store);
    for (int l = 0; l < 4; ++l) {
        const TLineRecord& rec = lines[std::size_t(l)];
        const TPassKeyCode key = KeyOfRecord(rec);
        const auto probe = TSetState::NewState(QString(), controlName, stamp, key, StateTypeService, QString(), l);
        const int index = states.IndexOfState(*probe);
        const tstate* pending = states.GetState(index);
        TPassHit hit;
        if (!pending || !store.LineEventHit(KeyText(key), controlName, l, *pending, hit))
            continue;
        if (rec[0] != LineFlagSet) {
            trace(hit.Id + QLatin1Char(' ') + lineText(controlName, l) + QStringLiteral(" LINESTATE NOT READY"));
            continue;
        }
        const QString person = pending->PersId + QLatin1Char(' ') + lineText(controlName, l);
        if (rec[1] == LineFlagSet) {
            trace(person + QStringLiteral(" ACCESS GRANTED"));
            store.CommitAccess(hit, controlName, DecodeEventTime(stamp));
        }
        else {
            trace(person + QStringLiteral(" ACCESS NOT GRANTED"));
        }
        states.Delete(index);
    }
}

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

bool ReplayProtocol(IEventSource& source, IPassStore& store, const QString& controlName, TDateTime limit,
                    double offsetDays)
{
    TEventItem item;
    if (!source.Newest(item))
        return false;
    const int newest = item.Number;
    for (;;) {
        const TDateTime time = DecodeEventTime(item.Stamp);
        if (!(time > limit))
            break;
        const QString text = item.Text.toUpper().left(32);
        DebugTrace(QStringLiteral("Entry found ZEL % No % Date % Type % Text % Key %"),
                   QStringList{controlName, QString::number(item.Number),
                               time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")),
                               QString::number(item.Type), text, KeyText(item.Key)}
                       .join(QLatin1Char('|')));
        if (item.Type == EventTypeAccess && (text == ProtocolAccessText || text == ProtocolAccessTextEn)) {
            TPassKeyCode key = item.Key;
            key[7] = 255;
            StoreLock lock(store);
            TPassHit hit;
            if (store.Lookup(KeyText(key), controlName, item.LineIndex, hit))
                store.ReplayAccess(hit, time + offsetDays);
        }
        // No older entry ends the replay like the limit does.
        if (!source.Previous(item) || item.Number == newest)
            break;
    }
    StoreLock lock(store);
    store.ControllerSynced(controlName, TDateTime::now());
    return true;
}

int AlarmOutputState(int normalState, bool alarm)
{
    if (normalState != 1 && normalState != 2)
        return 0;
    return alarm ? 3 - normalState : normalState;
}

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
    if (hit.PersParam)
        tpassdb::SetPersonState(*hit.PersParam, hit.Event, time, true);
    // The protocol entry of this access carries its time: a replay after a reconnection must not
    // count it again, also when the controller's clock is ahead or it is of the current second.
    m_model.SetControllerSync(controlName, std::max(TDateTime::now(), time));
    CountAccess(hit.PassId, hit.Event);
}

void TPassRules::ReplayAccess(const TPassHit& hit, TDateTime time)
{
    if (hit.PersParam)
        tpassdb::SetPersonState(*hit.PersParam, hit.Event, time);
    CountAccess(hit.PassId, hit.Event);
}

void TPassRules::ControllerSynced(const QString& controlName, TDateTime time)
{
    m_model.SetControllerSync(controlName, time);
}

bool TPassRules::ContingentFree(const QString& passId, int event)
{
    const tpass* pass = m_model.FindPass(passId);
    if (m_model.Passtype() == PassTypeContingent && event == DirectionCome && pass && pass->Actual <= 0) {
        DebugTrace(QStringLiteral("contingent % full"), passId);
        return false;
    }
    return true;
}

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

void TPassRules::SendAlarmSignal(const QString& passId, bool alarm)
{
    DebugTrace(alarm ? QStringLiteral("SEND SIGNAL ALARM") : QStringLiteral("SEND SIGNAL NORMAL"));
    const tpass* pass = m_model.FindPass(passId);
    if (m_model.Passtype() == PassTypeContingent && pass && pass->Alarm)
        sendState(*pass->Alarm, alarm);
}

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
