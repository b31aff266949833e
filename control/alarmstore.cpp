#include "control/alarmstore.h"

#include "control/lineevents.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/messages.h"

namespace tav {

const QString DatabaseBackText = QStringLiteral("Verbindung zur Datenbank wiederhergestellt");

void WriteAlarmRow(const TAlarmRow& row, bool again) {
    TTavTransaction t(ClientDatabase);
    t.StartTransaction();
    QString action = row.Action;
    if (!row.PersonKey.isEmpty()) {
        QString name;
        ReadKeyOwner(row.PersonKey, action, name);
    }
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
    if (!m_write)
        m_write = WriteAlarmRow;
    if (!m_probe)
        m_probe = ReattachDatabase;
}

bool TAlarmStore::Add(const TAlarmRow& row, qint64 nowMs) {
    if (m_away || !m_rows.empty()) {
        // Behind the rows kept already: the next attempt writes them in order.
        m_rows.push_back({row, false});
        return false;
    }
    try {
        m_write(row, false);
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("LogAlarm %"), e.message());
        m_rows.push_back({row, true});
        m_lastAttempt = nowMs;
        if (e.isConnectionLost())
            goAway(e);
        return false;
    }
}

void TAlarmStore::Failed(const EDatabaseError& e, qint64 nowMs) {
    if (!e.isConnectionLost() || m_away)
        return;
    m_lastAttempt = nowMs;
    goAway(e);
}

void TAlarmStore::Retry(qint64 nowMs) {
    if ((!m_away && m_rows.empty()) || nowMs - m_lastAttempt < RetryMs)
        return;
    m_lastAttempt = nowMs;
    if (m_rows.empty() ? !m_probe() : !flush())
        return;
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
        DebugTrace(QStringLiteral("% kept alarm rows written"), QString::number(kept - m_rows.size()));
    };
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        const bool again = it->tried;
        it->tried = true;
        try {
            m_write(it->row, again);
            it = m_rows.erase(it);
            reached = true;
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("LogAlarm %"), e.message());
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
