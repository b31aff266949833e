#include "control/alarmstore.h"

#include "control/lineevents.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/messages.h"

namespace tav {

const QString DatabaseAwayText = QStringLiteral("Keine Verbindung zur Datenbank");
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
        m_probe = [] { SqlRead("select 1 from rdb$database"); };
}

bool TAlarmStore::Add(const TAlarmRow& row, qint64 nowMs) {
    if (m_away || !m_rows.empty()) {
        // Behind the rows kept already: the next retry writes them in order.
        m_rows.push_back({row, false});
        return false;
    }
    try {
        m_write(row, false);
        return true;
    } catch (const EDatabaseError& e) {
        m_rows.push_back({row, true});
        setAway(true, &e, nowMs);
        return false;
    }
}

void TAlarmStore::Failed(const EDatabaseError& e, qint64 nowMs) {
    if (!m_away)
        setAway(true, &e, nowMs);
}

void TAlarmStore::Retry(qint64 nowMs) {
    if (!m_away || nowMs - m_lastAttempt < RetryMs)
        return;
    m_lastAttempt = nowMs;
    if (m_rows.empty()) {
        try {
            m_probe();
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("Database %"), e.message());
            return;
        }
    } else if (!flush()) {
        return;
    }
    setAway(false, nullptr, nowMs);
}

bool TAlarmStore::flush() {
    while (!m_rows.empty()) {
        Pending& k = m_rows.front();
        const bool again = k.tried;
        k.tried = true;
        try {
            m_write(k.row, again);
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("LogAlarm %"), e.message());
            return false;
        }
        m_rows.pop_front();
    }
    return true;
}

void TAlarmStore::setAway(bool away, const EDatabaseError* e, qint64 nowMs) {
    m_lastAttempt = nowMs;
    if (away == m_away)
        return;
    m_away = away;
    if (away) {
        const QString text = DatabaseAwayText + QStringLiteral(": ") + (e ? e->message() : QString());
        DebugTrace(QStringLiteral("%"), text);
        LogEventError(GetAppName(), text.left(255));
    } else {
        DebugTrace(QStringLiteral("%"), DatabaseBackText);
        LogEventInfo(GetAppName(), DatabaseBackText);
    }
    if (OnChange)
        OnChange(away);
}

} // namespace tav
