/*
 * Keeps passage directions and free-place counters in the database for the tray program. At start
 * the collector takes a lock, builds the controllers from the pass lines, replays the accesses
 * their protocols hold since the last stored commit, and only then starts them. Afterwards each
 * poll runs PollPassRequests over the database store, which asks the collector for a line's
 * direction. Replay and live operation both write through CommitAccess, whose stored sync time
 * tells the next start where to resume. A controller error or a failed start of the controllers
 * launches Notabox and terminates the host.
 */
#include "antipassback/traycollector.h"

#include "antipassback/notabox.h"
#include "antipassback/passrec.h"
#include "controllers/fileapi.h"
#include "controllers/protocolfetch.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"
#include "foundation/startup.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tav {

const QString TavPassActiveText =
    QStringLiteral("Es ist bereits ein anderer TavPass Datensammler aktiv.|Das Programm wird abgebrochen");
const QString TrayTipStart = QStringLiteral("TavPass");
const QString TrayTipPlay = QStringLiteral("TavPass (Play)");
const QString TrayTipPause = QStringLiteral("TavPass (Pause)");
const QString TrayTipErrorPrefix = QStringLiteral("Fehler : ");
const QString TrayTipEnding = QStringLiteral("Programm wird beendet");
const QString TrayAbortTrace = QStringLiteral("Programm wird abgebrochen");
const QString TrayControllerErrorTrace = QStringLiteral("AN ERROR OCCURED");
const QString TrayRestartQuestion =
    QStringLiteral("die Änderung wird erst nach einem Neustart wirksam.|Wollen Sie das Programm beenden?");

namespace {
// The transaction of the commits; the reads use transaction 0.
constexpr int kCommitTransaction = 5;
// Connection types the collector cannot keep open.
constexpr int kConnectionModem = 0;
constexpr int kConnectionSerial = 1;
// The line parameters of the permit and line-event service requests.
constexpr std::array<qint16, 4> kLineParams{6, 6, 6, 6};

// One row can carry two candidates: the person's own pass (typefield 5) and the pass of the
// person's group (typefield 6). The joins are outer, so a null newpersevt or newgroupevt means
// that the pass does not list this line of this controller; Lookup relies on those nulls to reject
// a candidate.
const QString kLookupSql = QStringLiteral(
    "select ppers.passid as passpers, ppers.persid as person, ppers.event as persevt, "
    "ppers.timestampfield as persstamp, "
    "pgroup.passid as passgroup, pgroup.persid as pgroup, pgroup.event as groupevt, "
    "pgroup.timestampfield as groupstamp, "
    "plinepers.event as newpersevt, plinegroup.event as newgroupevt from tblkey "
    "left join tblperson on (tblkey.persid = tblperson.persid) "
    "left join tblpasspers as ppers on (tblperson.persid = ppers.persid and ppers.typefield=5) "
    "left join tblpasspers as pgroup on (tblperson.pgroupid = pgroup.persid and pgroup.typefield=6) "
    "left join tblpassline as plinepers on (ppers.passid = plinepers.passid and plinepers.zelid = :zel and "
    "plinepers.lineno=:line) "
    "left join tblpassline as plinegroup on (pgroup.passid = plinegroup.passid and plinegroup.zelid = :zel and "
    "plinegroup.lineno=:line) "
    "where keynr = :key");

// The order matters: buildControllers recognises a new controller by a change of zelid from one
// row to the next, so the rows of one controller must stay together.
const QString kControllersSql = QStringLiteral(
    "select tblnetwork.zoneid,tblpassline.zelid,tblpassline.lineno,tblpassline.event,tblnetwork.rpcserver,"
    "tblnetwork.port,tblnetwork.localport,tblzel.address from tblpassline "
    "left join tblzel on (tblpassline.zelid = tblzel.zelid) left join tblnetwork on (tblnetwork.zoneid = "
    "tblzel.zoneid) order by tblnetwork.zoneid, tblzel.zelid");

const QString kAlarmSql = QStringLiteral(
    "select tblnetwork.zoneid,tblnetwork.rpcserver,tblnetwork.port as netport,tblnetwork.localport,"
    "tblpassalarm.zelid,tblpassalarm.port as alarmport, tblpassalarm.alarmstate as state, tblzel.address "
    "from tblpassalarm left join tblzel on (tblzel.zelid = tblpassalarm.zelid) "
    "left join tblnetwork on (tblnetwork.zoneid = tblzel.zoneid) where passid = :pass");

QString traceTime(TDateTime time)
{
    return time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

constexpr qint64 kMsPerDay = 86400000;

// A TDateTime holds days as a floating-point number, so the product can land just beside a whole
// millisecond. Rounding is needed because the milliseconds carry the encoded line counts;
// truncation could turn 8 into 7 and change a count.
qint64 Milliseconds(TDateTime time)
{
    return std::llround(time.value() * double(kMsPerDay));
}

// The second a time falls in.
qint64 WholeSecond(TDateTime time)
{
    const qint64 ms = Milliseconds(time);
    // Division rounds toward zero, so a negative time with a remainder needs one second less:
    // -1500 ms gives -1 - 1 = -2, the second it really falls in.
    return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}
} // namespace

TDateTime SyncWithCommitted(TDateTime time, const std::array<int, 4>& committed)
{
    qint64 ms = 0;
    for (int l = 3; l >= 0; --l)
        ms = ms * (MaxCommittedPerLine + 1) + std::clamp(committed[std::size_t(l)], 0, MaxCommittedPerLine);
    // The extra 1 keeps even four zero counts apart from a time of whole seconds, which carries no
    // counts at all.
    return TDateTime(double(WholeSecond(time) * 1000 + 1 + ms) / double(kMsPerDay));
}

// The inverse of SyncWithCommitted. It works only if the database gives the milliseconds back
// unchanged.
std::array<int, 4> CommittedAtSync(TDateTime sync)
{
    qint64 ms = Milliseconds(sync) - WholeSecond(sync) * 1000 - 1;
    std::array<int, 4> committed{};
    constexpr qint64 kCodes = qint64(MaxCommittedPerLine + 1) * (MaxCommittedPerLine + 1) * (MaxCommittedPerLine + 1) *
                              (MaxCommittedPerLine + 1);
    // A whole second yields -1 here, and a fraction beyond the last code was not written by
    // SyncWithCommitted. In both cases the counts are unknown and every line reports the largest
    // int: a replay then skips all accesses of that second, while CommitAccess recognises the
    // value as above the maximum and starts from 0.
    if (ms < 0 || ms >= kCodes) {
        committed.fill(std::numeric_limits<int>::max());
        return committed;
    }
    for (int& c : committed) {
        c = int(ms % (MaxCommittedPerLine + 1));
        ms /= MaxCommittedPerLine + 1;
    }
    return committed;
}

QString TrayIniFile()
{
    return JoinPath(GetIniDir(), GetProgramIniName());
}

// The location is written before the question, so it is kept whatever the user answers. The result
// is the answer to whether the program should end now.
bool RememberTrayDatabase(const QString& iniFile, const QString& server, const QString& dir, const QString& name)
{
    TIniFile ini(iniFile);
    WriteDatabaseLocation(ini, server, dir, name);
    return AskQuestion(TrayRestartQuestion);
}

// ---- the database store -----------------------------------------------------------------

void TPassDbStore::ReadPassType()
{
    // Stays 0 when the passes have different types, when there are none or when the read fails.
    // The contingent rules in this store then do nothing, since they compare with
    // PassTypeContingent.
    m_passType = 0;
    try {
        const TQueryResult rows = SqlRead(QStringLiteral("select distinct passtype from tblpass"));
        if (rows.Count() == 1)
            m_passType = rows.First()[QStringLiteral("passtype")].AsInteger();
    }
    catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("%"), ExceptionText(e));
    }
}

// Finds the pass that governs a key at a line. False means that the key is unknown, that no pass
// of the person or group lists the line, or that the read failed; hit is then left as the caller
// passed it.
bool TPassDbStore::Lookup(const QString& keyText, const QString& controlName, int lineIndex, TPassHit& hit)
{
    try {
        const TQueryResult rows =
            SqlRead(kLookupSql, {{QStringLiteral("key"), keyText}, {QStringLiteral("zel"), controlName},
                                     {QStringLiteral("line"), lineIndex}});
        bool found = false;
        for (const auto& row : rows) {
            // Both values are needed: the person must belong to the pass, and the pass must list
            // this very line.
            const bool ownPass = !row[QStringLiteral("persevt")].IsNull() && !row[QStringLiteral("newpersevt")].IsNull();
            const bool groupPass =
                !row[QStringLiteral("groupevt")].IsNull() && !row[QStringLiteral("newgroupevt")].IsNull();
            if (!ownPass && !groupPass)
                continue;
            hit.PassId = row[ownPass ? QStringLiteral("passpers") : QStringLiteral("passgroup")].AsString();
            hit.Id = row[ownPass ? QStringLiteral("person") : QStringLiteral("pgroup")].AsString();
            hit.Type = ownPass ? StateTypePerson : StateTypeGroup;
            hit.Status = row[ownPass ? QStringLiteral("persevt") : QStringLiteral("groupevt")].AsInteger();
            hit.PassEvent = row[ownPass ? QStringLiteral("newpersevt") : QStringLiteral("newgroupevt")].AsInteger();
            // The direction used for the decision and the commit comes from the controller's
            // record, not from this row; the row's own value goes into PassEvent.
            hit.Event = m_lineDirection(controlName, lineIndex);
            found = true;
            // A person's own pass wins over a group pass, so the search ends here. After a group
            // hit the loop goes on, because a later row may still bring an own pass; among several
            // group hits the last one stays.
            if (ownPass)
                break;
        }
        return found;
    }
    catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("%"), ExceptionText(e));
        return false;
    }
}

// Takes pass, person and type from the pending state instead of asking the database again, so the
// commit concerns the same entry as the permit did, even if the key's assignment changed in
// between. PassEvent is set to the line's direction as well, since no pass row is read here.
bool TPassDbStore::LineEventHit(const QString& keyText, const QString& controlName, int lineIndex,
                                const tstate& pending, TPassHit& hit)
{
    Q_UNUSED(keyText)
    hit.PassId = pending.PassId;
    hit.Id = pending.PersId;
    hit.Type = pending.Type;
    hit.Event = m_lineDirection(controlName, lineIndex);
    hit.PassEvent = hit.Event;
    return true;
}

// Only a come in a contingent can be refused. A go passes without a query, and a pass without a
// row or a failed read counts as free.
bool TPassDbStore::ContingentFree(const QString& passId, int event)
{
    if (m_passType != PassTypeContingent || event != DirectionCome)
        return true;
    try {
        const TQueryResult rows = SqlRead(QStringLiteral("select actual from tblpass where passid = :pass"),
                                           {{QStringLiteral("pass"), passId}});
        // The column actual holds the places still free, not the persons inside: it falls with a
        // come and rises with a go, so 0 means full.
        if (!rows.IsEmpty() && rows.First()[QStringLiteral("actual")].AsInteger() <= 0) {
            DebugTrace(QStringLiteral("Contingent full"));
            return false;
        }
    }
    catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("%"), ExceptionText(e));
    }
    return true;
}

// Writes one access in a single transaction: the person's direction, the controller's sync time
// and, for a contingent, the free places. They must succeed together, because a stored sync time
// makes the next replay skip the access. The time has to be in the controller's own clock, as it
// is later compared with protocol times.
void TPassDbStore::CommitAccess(const TPassHit& hit, const QString& controlName, TDateTime time)
{
    DebugTrace(QStringLiteral("setpass %"), hit.PassId);
    TScopedTransaction transaction(kCommitTransaction);
    // Sent once the change is committed: a rolled back change switches nothing.
    int signal = -1; // -1 none, 1 alarm, 0 normal
    try {
        SqlExec(kCommitTransaction,
                QStringLiteral("update tblpasspers set event = :event, timestampfield = :stamp where passid = :pass "
                               "and persid = :persid and typefield = :typ"),
                {{QStringLiteral("event"), hit.Event}, {QStringLiteral("stamp"), time},
                 {QStringLiteral("pass"), hit.PassId}, {QStringLiteral("persid"), hit.Id},
                 {QStringLiteral("typ"), hit.Type}});
        // The accesses of this second committed at each line, this one counted.
        const TQueryResult synced = SqlQuery(kCommitTransaction,
                                             QStringLiteral("select sync from tblpasszel where zelid = :zel"),
                                             {{QStringLiteral("zel"), controlName}});
        // The counts carry on only if the last commit fell in the same second; in a new second
        // they start at zero. Without them a replay could not tell which of several accesses in
        // one second are already stored.
        std::array<int, 4> committed{};
        if (!synced.IsEmpty()) {
            const TDateTime last = synced.First()[QStringLiteral("sync")].AsDateTime();
            if (WholeSecond(last) == WholeSecond(time))
                committed = CommittedAtSync(last);
            // A time of whole seconds (written before the count was kept) does not say how many
            // of its second were committed: only this access is counted, so a replay counts the
            // older ones of that second again rather than leaving a newer one out.
            for (int& c : committed)
                if (c > MaxCommittedPerLine)
                    c = 0;
        }
        // A count may pass the maximum here; SyncWithCommitted clamps it, so further accesses of
        // that line in the same second no longer raise the stored value.
        if (hit.LineIndex >= 0 && hit.LineIndex < int(committed.size()))
            ++committed[std::size_t(hit.LineIndex)];
        // Shared by the update and the insert below: a controller gets its row with its first
        // commit, and from then on that row is overwritten.
        const TSqlParams zel{{QStringLiteral("zel"), controlName},
                             {QStringLiteral("stamp"), SyncWithCommitted(time, committed)}};
        if (!synced.IsEmpty())
            SqlExec(kCommitTransaction, QStringLiteral("update tblpasszel set sync = :stamp where zelid = :zel"), zel);
        else
            SqlExec(kCommitTransaction, QStringLiteral("insert into tblpasszel values(:zel,:stamp)"), zel);
        if (m_passType == PassTypeContingent) {
            const TQueryResult rows =
                SqlQuery(kCommitTransaction, QStringLiteral("select accesscount,actual from tblpass where passid = :pass"),
                         {{QStringLiteral("pass"), hit.PassId}});
            if (!rows.IsEmpty()) {
                // The upper limit for the free places. A go at actual == places changes nothing,
                // just as a come at 0 does, so the counter stays between the two limits.
                const int places = rows.First()[QStringLiteral("accesscount")].AsInteger();
                const int actual = rows.First()[QStringLiteral("actual")].AsInteger();
                int changed = actual;
                // The signal is raised only when the limit is crossed. With 50 places, a come at
                // actual 1 stores 0 and raises the alarm; the next go stores 1 and returns the
                // output to normal; a come at 30 stores 29 and switches nothing.
                if (hit.Event == DirectionCome && actual >= 1) {
                    changed = actual - 1;
                    if (changed == 0)
                        signal = 1;
                }
                else if (hit.Event == DirectionGo && actual < places) {
                    changed = actual + 1;
                    if (actual == 0)
                        signal = 0;
                }
                // An access that leaves the counter at a limit needs no write; the direction and
                // the sync time are still committed.
                if (changed != actual) {
                    DebugTrace(QStringLiteral("CONTINGENT % -> %"),
                               QString::number(actual) + QLatin1Char('|') + QString::number(changed));
                    SqlExec(kCommitTransaction, QStringLiteral("update tblpass set actual = :act where passid = :pass"),
                            {{QStringLiteral("act"), changed}, {QStringLiteral("pass"), hit.PassId}});
                }
            }
        }
        if (!transaction.Commit())
            return;
    }
    catch (const EDatabaseError& e) {
        // Undoes the direction and the sync time too, so a later replay still finds this access as
        // not committed.
        transaction.Rollback();
        ShowInfo(QStringLiteral("setpass %"), ExceptionText(e));
        return;
    }
    if (signal >= 0)
        SendAlarmSignal(hit.PassId, signal == 1);
}

void TPassDbStore::ReplayAccess(const TPassHit& hit, TDateTime time)
{
    // The tray program replays through ApplyReplayEntries, which calls CommitAccess for each
    // access, so this step of the interface has nothing to do.
    Q_UNUSED(hit)
    Q_UNUSED(time)
}

void TPassDbStore::ControllerSynced(const QString& controlName, TDateTime time, const QStringList& taken)
{
    // Nothing to store: CommitAccess writes the sync time together with each access.
    Q_UNUSED(controlName)
    Q_UNUSED(time)
    Q_UNUSED(taken)
}

// False when the controller has no single row, for instance before its first commit, or when the
// read fails; sync is then not set. startupReplay takes false as a reason to give up the whole
// replay.
bool TPassDbStore::ReadControllerSync(const QString& controlName, TDateTime& sync)
{
    try {
        const TQueryResult rows = SqlRead(QStringLiteral("select sync from tblpasszel where zelid = :zel"),
                                           {{QStringLiteral("zel"), controlName}});
        if (rows.Count() != 1)
            return false;
        sync = rows.First()[QStringLiteral("sync")].AsDateTime();
        return true;
    }
    catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("%"), ExceptionText(e));
        return false;
    }
}

// Sets every person and group entry back to undefined with an empty time. The free places in
// tblpass are not touched.
void TPassDbStore::ClearDirections()
{
    TScopedTransaction transaction(kCommitTransaction);
    try {
        SqlExec(kCommitTransaction, QStringLiteral("update tblpasspers set event = :evt, timestampfield = :stamp"),
                {{QStringLiteral("evt"), DirectionUndefined}, {QStringLiteral("stamp"), TDateTime()}});
        if (!transaction.Commit())
            DebugTrace(QStringLiteral("directions not cleared"));
    }
    catch (const EDatabaseError& e) {
        transaction.Rollback();
        DebugTrace(QStringLiteral("%"), ExceptionText(e));
    }
}

void TPassDbStore::SendAlarmSignal(const QString& passId, bool alarm)
{
    DebugTrace(alarm ? QStringLiteral("SEND SIGNAL ALARM") : QStringLiteral("SEND SIGNAL NORMAL"));
    try {
        const TQueryResult rows = SqlRead(kAlarmSql, {{QStringLiteral("pass"), passId}});
        // Exactly one alarm row is expected. A pass without an alarm output, or with several,
        // switches nothing.
        if (rows.Count() != 1)
            return;
        const auto row = rows.First();
        tcontrol control;
        control.Name = row[QStringLiteral("zelid")].AsString();
        control.RpcServer = row[QStringLiteral("rpcserver")].AsString();
        control.Port = row[QStringLiteral("netport")].AsString();
        control.LocalPort = row[QStringLiteral("localport")].AsInteger();
        control.Address = row[QStringLiteral("address")].AsInteger();
        const int port = row[QStringLiteral("alarmport")].AsInteger();
        const int state = AlarmOutputState(row[QStringLiteral("state")].AsInteger(), alarm);
        // 0 marks an alarm whose normal state is neither 1 nor 2; there is no opposite state to
        // switch to.
        if (state != 0)
            m_output.Switch(control, m_plantPassword, port, state);
    }
    catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("%"), ExceptionText(e));
    }
}

// Brings the outputs in line with the stored counters, since CommitAccess signals only on a change
// and the outputs may differ after a pause. It depends on ReadPassType having run before.
void TPassDbStore::InitAlarmOutputs()
{
    if (m_passType != PassTypeContingent)
        return;
    try {
        // The passes are gathered first, so that the queries and device calls of SendAlarmSignal
        // do not run inside this loop over the table.
        QList<QPair<QString, bool>> passes;
        for (const auto& row : SqlRead(QStringLiteral("select * from tblpass")))
            passes.append({row[QStringLiteral("passid")].AsString(), row[QStringLiteral("actual")].AsInteger() <= 0});
        for (const auto& [passId, full] : passes)
            SendAlarmSignal(passId, full);
    }
    catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("%"), ExceptionText(e));
    }
}

// ---- the start-up replay ----------------------------------------------------------------

QString oprotocol::SortKey() const
{
    // The digits run from year to second, so comparing the texts compares the times. Milliseconds
    // are dropped; entries of one second have equal keys and need a second criterion.
    return Time.toString(QStringLiteral("yyyyMMddhhmmss"));
}

// Walks the protocol from the newest item back and appends the accesses in that order, newest
// first. ApplyReplayEntries depends on this order to resolve equal times. If the newest item
// cannot be read, nothing is added.
void CollectReplayEntries(IEventSource& source, const QString& controlName, TDateTime sync, double offsetDays,
                          std::vector<oprotocol>& entries)
{
    TEventItem item;
    if (!source.Newest(item))
        return;
    // Kept to notice when stepping back has come round to the item it began with; without this
    // check the loop might not end on a protocol whose items are all recent.
    const int newest = item.Number;
    const QString access = TranslateText(ProtocolAccessText);
    const qint64 syncSecond = WholeSecond(sync);
    for (;;) {
        const TDateTime time = DecodeEventTime(item.Stamp);
        // Items of the sync second itself are still read, because more accesses may have followed
        // the last commit within it. With a sync at 10:00:05, an item of 10:00:05 is kept and one
        // of 10:00:04 ends the walk.
        if (WholeSecond(time) < syncSecond)
            break;
        DebugTrace(QStringLiteral("Entry found No % Date % Saved date %"),
                   QString::number(item.Number) + QLatin1Char('|') + traceTime(time) + QLatin1Char('|') +
                       traceTime(sync));
        // The entry carries two times: the corrected one orders accesses across controllers, the
        // controller's own one becomes the sync time. The last value marks an access of the sync
        // second, which may have been committed already.
        if (item.Type == EventTypeAccess && item.Text.toUpper() == access)
            entries.push_back(oprotocol{controlName, item.LineIndex, time + offsetDays, item.Key, time,
                                        WholeSecond(time) == syncSecond});
        if (!source.Previous(item) || item.Number == newest)
            break;
    }
}

// Commits the collected accesses oldest first across all controllers, so the latest one decides a
// person's direction. Accesses already committed in a controller's sync second are left out.
void ApplyReplayEntries(std::vector<oprotocol> entries, TPassDbStore& store)
{
    // Only keys and indices are sorted; the index also records the reading order that breaks ties.
    std::vector<std::pair<QString, std::size_t>> order;
    order.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        order.emplace_back(entries[i].SortKey(), i);
    // Each controller's items are read newest first: of equal times the later read is the older.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second > b.second;
    });
    // Per controller and line: the accesses of its last commit's second committed already.
    QHash<QString, std::array<int, 4>> committed;
    // The counts must be read before the first commit below, because CommitAccess overwrites the
    // sync time they are stored in.
    for (const oprotocol& entry : entries) {
        TDateTime sync;
        if (entry.AtSync && !committed.contains(entry.ControlName) && store.ReadControllerSync(entry.ControlName, sync))
            committed.insert(entry.ControlName, CommittedAtSync(sync));
    }
    for (const auto& [key, i] : order) {
        const oprotocol& entry = entries[i];
        TPassHit hit;
        // This comes before the counting: an access without a matching pass is dropped and must
        // not use up a count that belongs to a committed one.
        if (!store.Lookup(KeyText(entry.Key), entry.ControlName, entry.LineIndex, hit))
            continue;
        hit.KeyText = KeyText(entry.Key);
        hit.LineIndex = entry.LineIndex;
        if (entry.AtSync && entry.LineIndex >= 0 && entry.LineIndex < 4) {
            auto it = committed.find(entry.ControlName);
            if (it != committed.end() && (*it)[std::size_t(entry.LineIndex)] > 0) {
                --(*it)[std::size_t(entry.LineIndex)];
                DebugTrace(QStringLiteral("Entry committed %"), entry.ControlName + QLatin1Char(' ') + hit.Id);
                continue;
            }
        }
        // The controller's last access stays in its own clock, as a live commit keeps it: the next
        // replay compares the protocol with it.
        store.CommitAccess(hit, entry.ControlName, entry.ControllerTime);
    }
}

// ---- the record ---------------------------------------------------------------------------

namespace traypass {
void tmyrec::Poll()
{
    m_collector.PollRecord(*this);
}

void tmyrec::ControllerError()
{
    m_collector.ControllerFailed();
}

// Sets the controller's clock anew at the change of day; a record without an API is passed over.
void tmyrec::DayChanged()
{
    if (TTavikApi* api = GetApi())
        SetControllerClock(*this, *api);
}
} // namespace traypass

// ---- the collector ------------------------------------------------------------------------

TTavPassCollector::TTavPassCollector(ITrayHost& host, IAlarmOutput& output, const QString& programFolder)
    : m_host(host), m_programFolder(programFolder),
      m_store(output, [this](const QString& controlName, int lineIndex) { return LineDirection(controlName, lineIndex); })
{
}

TTavPassCollector::~TTavPassCollector()
{
    Stop();
}

// The lock comes first, so that a second collector gives up before it touches the database or a
// controller. After a later failure the lock stays held until Stop or the destructor releases it.
bool TTavPassCollector::Start()
{
    try {
        m_lock = std::make_unique<tlock>();
        if (!m_lock->Lock(tlock::Pass)) {
            m_lock.reset();
            ShowWarning(TavPassActiveText);
            return false;
        }
        if (!m_running) {
            m_host.ShowIndication(TrayIconKind::Normal, TrayTipPlay);
            if (!buildControllers())
                return false;
            m_running = true;
        }
        return true;
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("%"), ExceptionText(e));
        return false;
    }
}

// Creates one record per usable controller, with connections shared by server and port, and fills
// in the line directions. The replay has to finish before StartAll, since live commits would move
// the sync times it compares with.
bool TTavPassCollector::buildControllers()
{
    m_container = std::make_unique<TCtrlContainer>(-1);
    if (!m_container->PasswordGiven) {
        DebugTrace(TrayAbortTrace);
        m_host.Terminate();
        return false;
    }
    m_store.SetPlantPassword(m_container->GetPlantPassword());
    QString current;
    bool skipController = false;
    traypass::tmyrec* rec = nullptr;
    for (const auto& row : SqlRead(kControllersSql)) {
        // The column localport doubles as the connection type; 0 and 1 stand for modem and serial
        // and are left out.
        const int type = row[QStringLiteral("localport")].AsInteger();
        if (type == kConnectionModem || type == kConnectionSerial)
            continue;
        const QString name = row[QStringLiteral("zelid")].AsString();
        // The first row of a controller sets up its record. skipController holds the outcome for
        // its remaining rows, which do not enter this block again.
        if (name != current) {
            current = name;
            rec = nullptr;
            const int address = row[QStringLiteral("address")].AsInteger();
            skipController = address <= 0;
            if (skipController)
                continue;
            const QString server = row[QStringLiteral("rpcserver")].AsString();
            const QString port = row[QStringLiteral("port")].AsString();
            TCtrl* connection = m_container->FindConnection(server, port);
            if (!connection) {
                const int index = m_container->AddConnection(server, port, type);
                if (index == -1) {
                    skipController = true;
                    continue;
                }
                connection = m_container->GetConnection(index);
            }
            if (!connection->FindController(name))
                connection->AddController(name, std::make_unique<traypass::tmyrec>(name, quint8(address), *this), false, false,
                                          true, true, kLineParams);
            rec = dynamic_cast<traypass::tmyrec*>(connection->FindController(name));
        }
        if (skipController || !rec)
            continue;
        const int line = row[QStringLiteral("lineno")].AsInteger();
        // If several passes list the same line, the row read last decides the direction that
        // LineDirection returns.
        if (line >= 0 && line < int(rec->LineEvents.size()))
            rec->LineEvents[std::size_t(line)] = row[QStringLiteral("event")].AsInteger();
    }
    startupReplay();
    QString unavailable;
    if (!m_container->StartAll(unavailable)) {
        DebugTrace(QStringLiteral("zel disabled %"), unavailable);
        startNotabox();
        m_host.Terminate();
        return false;
    }
    // Created last: as long as it is missing, PollRecord returns without handling requests.
    m_states = std::make_unique<TSetState>();
    return true;
}

std::vector<traypass::tmyrec*> TTavPassCollector::records() const
{
    std::vector<traypass::tmyrec*> list;
    if (!m_container)
        return list;
    // Connections are numbered from 1 to Count, not from 0.
    for (int c = 1; c <= m_container->Count(); ++c)
        for (const auto& [name, rec] : m_container->GetConnection(c)->Records)
            if (auto* own = dynamic_cast<traypass::tmyrec*>(rec.get()))
                list.push_back(own);
    return list;
}

// Either replays every controller or none. If one has no stored time, the last access of a person
// cannot be determined across the controllers, so all directions are cleared instead. ReadPassType
// must come first, since the commits and InitAlarmOutputs depend on the type.
void TTavPassCollector::startupReplay()
{
    m_store.ReadPassType();
    bool replay = true;
    for (traypass::tmyrec* rec : records())
        if (!m_store.ReadControllerSync(rec->Name, rec->Sync)) {
            replay = false;
            break;
        }
    if (!replay) {
        m_store.ClearDirections();
    }
    else {
        std::vector<oprotocol> entries;
        for (int c = 1; c <= m_container->Count(); ++c) {
            TCtrl* connection = m_container->GetConnection(c);
            for (const auto& [name, rec] : connection->Records)
                if (auto* own = dynamic_cast<traypass::tmyrec*>(rec.get()))
                    replayRecord(*connection, *own, entries);
        }
        ApplyReplayEntries(std::move(entries), m_store);
    }
    m_store.InitAlarmOutputs();
}

void TTavPassCollector::replayRecord(TCtrl& connection, traypass::tmyrec& rec, std::vector<oprotocol>& entries)
{
    DebugTrace(QStringLiteral("Check %"), rec.Name);
    if (!connection.Api)
        return;
    connection.WithDevice([&] {
        TTavikApi& api = *connection.Api;
        api.SetController(rec.Name, rec.Address);
        // The offset stays 0 if the controller's clock cannot be read; its accesses are then
        // ordered by their uncorrected times.
        double offset = 0.0;
        const QString folder = GetConfigDir();
        QDir().mkpath(folder);
        if (api.ReadFile(folder + QStringLiteral("/rtc.sta"), 0)) {
            TRTCSTAFILE sta(folder + QStringLiteral("/RTC.STA"));
            TCtrlTimeStamp clock{};
            // In days, positive when the controller is slow. If it shows 10:00 at 10:02, the
            // offset is 2 minutes, and an access it logged at 09:30 is ordered as 09:32.
            if (sta.IsOk() && sta.GetDate(clock.data()))
                offset = TDateTime::now() - DecodeEventTime(clock);
        }
        TDeviceEventSource source(api);
        CollectReplayEntries(source, rec.Name, rec.Sync, offset, entries);
    });
}

void TTavPassCollector::Stop()
{
    if (m_running) {
        m_host.ShowIndication(TrayIconKind::Pause, TrayTipPause);
        m_container.reset();
        m_running = false;
    }
    // Also covers a Start that failed halfway, where m_running is still false. The container goes
    // before the states because its records use them in PollRecord, and the lock goes last, so
    // another collector can start only after the controllers are released.
    m_container.reset();
    m_states.reset();
    if (m_lock) {
        m_lock->Unlock();
        m_lock.reset();
    }
}

void TTavPassCollector::ShowError(const QString& controlName, const QString& text)
{
    // Remembered so that ClearError resets the tray icon only after an error and not at every
    // poll.
    m_errorShown = true;
    m_host.ShowIndication(TrayIconKind::Error, TrayTipErrorPrefix + text);
    const QDateTime now = CurrentDateTime();
    DebugTrace(QString(80, QLatin1Char('*')));
    DebugTrace(QStringLiteral("Datum : ") + now.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" Uhrzeit : ") +
               now.toString(QStringLiteral("hh:mm:ss")));
    DebugTrace(QStringLiteral("Tor   : ") + controlName);
    DebugTrace(QStringLiteral("Fehler: ") + text);
}

void TTavPassCollector::ClearError()
{
    if (!m_errorShown)
        return;
    m_errorShown = false;
    m_host.ShowIndication(TrayIconKind::Normal, TrayTipPlay);
}

// Called by a record for each poll. An error shown earlier disappears with the next poll of any
// controller, and after an abort no more requests are handled.
void TTavPassCollector::PollRecord(traypass::tmyrec& rec)
{
    ClearError();
    rec.Error = false;
    TTavikApi* api = rec.GetApi();
    if (m_aborted || !api || !m_states)
        return;
    if (!PollPassRequests(rec, *api, m_store, *m_states))
        ShowError(rec.Name, QStringLiteral("Protokoll: ") + api->GetStatusText());
}

void TTavPassCollector::ControllerFailed()
{
    DebugTrace(TrayControllerErrorTrace);
    startNotabox();
    m_host.Terminate();
}

void TTavPassCollector::startNotabox()
{
    if (m_aborted)
        return;
    // Set once and not reset here: Notabox is started a single time even if several controllers
    // fail, and PollRecord stops working from now on.
    m_aborted = true;
    const QString plant = m_container ? QString::number(m_container->GetPlantPassword()) : QString();
    const QString user = UserRights ? UserRights->GetCurrentUser() : QString();
    const QString password = UserRights ? UserRights->GetCurrentPassword() : QString();
    StartNotabox(m_programFolder, plant, user, password);
}

// The direction source of the store. An index outside 0 to 3, an unknown controller or a missing
// container gives DirectionUndefined, with which CommitAccess leaves the free places unchanged.
int TTavPassCollector::LineDirection(const QString& controlName, int lineIndex) const
{
    if (!m_container || lineIndex < 0 || lineIndex > 3)
        return DirectionUndefined;
    auto* rec = dynamic_cast<traypass::tmyrec*>(m_container->FindController(controlName));
    return rec ? rec->LineEvents[std::size_t(lineIndex)] : DirectionUndefined;
}

} // namespace tav
