/*
 * Takes alarm rows into tblalarm and holds back those that cannot be stored at once. Add writes
 * directly only while no row waits and the database is not away; otherwise the row joins the
 * queue, and Retry, called every turn, sends the queue through flush or, with no row waiting,
 * calls the probe. After a change to the queue, save mirrors it into a JSON file, which UseFile
 * reads back at a later start. The queue, the away flag and the time of the last attempt are
 * shared by these methods, and OnChange reports a change of the flag.
 */
#include "control/alarmstore.h"

#include "control/lineevents.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/messages.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace tav {

const QString DatabaseBackText = QStringLiteral("Verbindung zur Datenbank wiederhergestellt");

namespace {

// Milliseconds have to survive the file, because WriteAlarmRow looks for a stored row by its exact
// time. The text has no zone, so it is read back as local time.
constexpr char TimeFormat[] = "yyyy-MM-ddTHH:mm:ss.zzz"; // the wall-clock time, as stored

QJsonObject ToJson(const TAlarmRow& r) {
    return QJsonObject{{"zelid", r.ZelId},   {"zelno", r.ZelNo},
                       {"input", r.Input},   {"portno", r.PortNo},
                       {"time", r.Time.toString(QString::fromLatin1(TimeFormat))},
                       {"action", r.Action}, {"user", r.User},
                       {"station", r.Station}, {"personkey", r.PersonKey}};
}

// Reads the names ToJson writes, so both change together. A missing value becomes an empty text, 0
// or false.
TAlarmRow FromJson(const QJsonObject& o) {
    TAlarmRow r;
    r.ZelId = o.value("zelid").toString();
    r.ZelNo = o.value("zelno").toInt();
    r.Input = o.value("input").toBool();
    r.PortNo = o.value("portno").toInt();
    r.Time = QDateTime::fromString(o.value("time").toString(), QString::fromLatin1(TimeFormat));
    r.Action = o.value("action").toString();
    r.User = o.value("user").toString();
    r.Station = o.value("station").toString();
    r.PersonKey = o.value("personkey").toString();
    return r;
}

} // namespace

void WriteAlarmRow(const TAlarmRow& row, bool again) {
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    QString action = row.Action;
    if (!row.PersonKey.isEmpty()) {
        QString name;
        ReadKeyOwner(row.PersonKey, action, name);
    }
    // Only the columns that identify a row stand here; the insert adds user and station. The
    // action is the one just looked up from the key, so the check compares the text that would be
    // stored.
    const TSqlParams params{{"zelid", row.ZelId},
                            {"zelno", row.ZelNo},
                            {"input", row.Input ? QStringLiteral("T") : QStringLiteral("F")},
                            {"portno", row.PortNo},
                            TSqlParam("alarmtime", TDateTime::fromLocalInstant(row.Time)),
                            {"action", action}};
    // The time is kept to the millisecond, so together with the port and the text it names the
    // row: nothing else raises the same step of the same port in the same millisecond.
    if (again && !SqlQuery(t,
                           "select 1 from tblalarm where zelid = :zelid and zelno = :zelno and input = :input "
                           "and portno = :portno and alarmtime = :alarmtime and coalesce(actionfield, '') = :action",
                           params)
                      .IsEmpty()) {
        // The row is there from the earlier attempt, so the transaction ends without an insert and
        // the caller counts the row as written.
        t.Commit();
        return;
    }
    SqlExec(t,
            "insert into tblalarm (zelid, zelno, input, portno, alarmtime, actionfield, userid, station) "
            "values (:zelid, :zelno, :input, :portno, :alarmtime, :action, :userid, :station)",
            params + TSqlParams{{"userid", row.User}, {"station", row.Station}});
    t.Commit();
}

TAlarmStore::TAlarmStore(Writer writer, Probe probe) : m_write(std::move(writer)), m_probe(std::move(probe)) {
    // An empty function falls back to the default here, so the other methods call the writer and
    // the probe without a check.
    if (!m_write)
        m_write = WriteAlarmRow;
    if (!m_probe)
        m_probe = ReattachDatabase;
}

QString TAlarmStore::DefaultFileName() { return GetIniDir() + QStringLiteral("/") + GetAppName() + QStringLiteral(".alarms"); }

bool TAlarmStore::UseFile(const QString& fileName, const QString& database) {
    m_fileName = fileName;
    m_database = database;
    QFile file(fileName);
    // No file is the normal case, as save removes it once the last row is written.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        DebugTrace(QStringLiteral("Cannot read %"), fileName);
        return false;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    if (root.value("database").toString() != database)
        return true; // another database's rows stay in the file until that one is used again
    // Marked as tried, since the earlier program may have stored a row without learning of it. The
    // away flag stays false; the waiting rows alone make Retry act and make Add queue new rows
    // behind them.
    for (const QJsonValue& v : root.value("rows").toArray())
        m_rows.push_back({FromJson(v.toObject()), true});
    DebugTrace(QStringLiteral("% kept alarm rows read from %"), QString::number(m_rows.size()) + QLatin1Char('|') + fileName);
    return true;
}

void TAlarmStore::save() const {
    // Without UseFile the rows are kept in memory only.
    if (m_fileName.isEmpty())
        return;
    if (m_rows.empty()) {
        QFile file(m_fileName);
        if (file.exists()) {
            // Only this database's rows are gone; another's stay.
            if (file.open(QIODevice::ReadOnly) &&
                QJsonDocument::fromJson(file.readAll()).object().value("database").toString() != m_database)
                return;
            // Windows does not delete a file that is still open.
            file.close();
            QFile::remove(m_fileName);
        }
        return;
    }
    QJsonArray rows;
    for (const Pending& p : m_rows)
        rows.append(ToJson(p.row));
    // The new content replaces the old file only at commit, so a failure halfway leaves the former
    // file intact. The rows also remain in memory.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QJsonDocument(QJsonObject{{"database", m_database}, {"rows", rows}}).toJson()) < 0 || !file.commit())
        DebugTrace(QStringLiteral("Cannot write %"), m_fileName);
}

bool TAlarmStore::Add(const TAlarmRow& row, qint64 nowMs) {
    // A direct write here would overtake the waiting rows. The row is not marked as tried, so its
    // first write skips the search for an existing one.
    if (m_away || !m_rows.empty()) {
        // Behind the rows kept already: the next attempt writes them in order.
        m_rows.push_back({row, false});
        save();
        return false;
    }
    try {
        m_write(row, false);
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("LogAlarm %"), e.message());
        // The row is queued and saved before goAway runs OnChange. A row refused with the
        // connection intact waits too, and later rows queue behind it until Retry has dealt with
        // it.
        m_rows.push_back({row, true});
        save();
        m_lastAttempt = nowMs;
        if (e.isConnectionLost())
            goAway(e);
        return false;
    }
}

void TAlarmStore::Failed(const EDatabaseError& e, qint64 nowMs) {
    // While the database is away already, a further error must not move the last attempt, or
    // frequent failed reads would keep putting off the retry.
    if (!e.isConnectionLost() || m_away)
        return;
    m_lastAttempt = nowMs;
    goAway(e);
}

void TAlarmStore::Retry(qint64 nowMs) {
    // With an attempt at 1000 ms, a call at 5999 does nothing and one at 6000 tries again.
    if ((!m_away && m_rows.empty()) || nowMs - m_lastAttempt < RetryMs)
        return;
    m_lastAttempt = nowMs;
    if (m_rows.empty() ? !m_probe() : !flush())
        return;
    // Waiting rows are also sent when the database was never away, after a refusal or from the
    // file; then there is no return to report.
    if (m_away) {
        m_away = false;
        DebugTrace(QStringLiteral("%"), DatabaseBackText);
        LogEventInfo(GetAppName(), DatabaseBackText);
        if (OnChange)
            OnChange(false);
    }
}

bool TAlarmStore::flush() {
    bool reached = false; // at least one write reached the database
    const std::size_t kept = m_rows.size();
    const auto traceWritten = [&] {
        // Saving is needed only when rows were removed. A changed tried mark can be left out,
        // because UseFile marks each row it reads as tried.
        DebugTrace(QStringLiteral("% kept alarm rows written"), QString::number(kept - m_rows.size()));
        if (m_rows.size() != kept)
            save();
    };
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        // Read before the mark is set, so the writer learns of earlier attempts and not of this
        // one.
        const bool again = it->tried;
        it->tried = true;
        try {
            m_write(it->row, again);
            it = m_rows.erase(it);
            reached = true;
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("LogAlarm %"), e.message());
            // Ends the pass with false even if earlier rows were stored; those are already out of
            // the queue and the file is brought up to date. Of three rows with the second refused,
            // the first and third are written, one stays and the result is true.
            if (e.isConnectionLost()) {
                traceWritten();
                return false;
            }
            // Refused for a reason of its own: the rows after it are written all the same.
            reached = true;
            ++it;
        }
    }
    traceWritten();
    return reached;
}

// Both callers make sure the database is not away yet, so OnChange(true) comes once per outage.
// The flag is set first, so a handler that asks DatabaseAway gets the new state.
void TAlarmStore::goAway(const EDatabaseError& e) {
    m_away = true;
    // The layer's own error after a lost connection names it already.
    const QString text = e.message().startsWith(DatabaseUnreachableText)
                             ? e.message()
                             : DatabaseUnreachableText + QStringLiteral(": ") + e.message();
    DebugTrace(QStringLiteral("%"), text);
    LogEventError(GetAppName(), text.left(255));
    if (OnChange)
        OnChange(true);
}

} // namespace tav
