#pragma once
// The rows of the alarm log (tblalarm) on their way into the database. Each row is written in a
// short transaction of its own and committed at once. While the database cannot be reached (a
// server restart, a network fault) the control centre keeps alarming: its rows wait here, in the
// order they were raised, and are written when the database answers again. A row whose write
// failed is written again only when it is not there yet (the commit may have reached the engine
// before the answer was lost), so each row is stored once. The kept rows are also kept in a
// file of the workstation, so a program that is killed meanwhile writes them at its next start.
#include <QDateTime>
#include <QString>

#include <deque>
#include <functional>

namespace tav {

class EDatabaseError;

// What the state line shows once when the database answers again (while it cannot be reached,
// the state line and the tree show DatabaseUnreachableText of the database layer).
extern const QString DatabaseBackText; // "Verbindung zur Datenbank wiederhergestellt"

struct TAlarmRow {
    QString ZelId;
    int ZelNo = 0;
    bool Input = false;
    int PortNo = 0;
    QDateTime Time;
    QString Action; // cut to the column
    QString User, Station;
    // A line event whose person could not be read: the person (the action text) is read from
    // this key number when the row is written.
    QString PersonKey;
};

// Writes one row in a transaction of its own; `again`: an earlier write of the row failed, so it
// may be there already and is written only when it is not. Throws EDatabaseError.
void WriteAlarmRow(const TAlarmRow& row, bool again);

class TAlarmStore {
public:
    // Pause between two attempts while the database is away.
    static constexpr qint64 RetryMs = 5000;

    using Writer = std::function<void(const TAlarmRow& row, bool again)>; // throws EDatabaseError
    using Probe = std::function<bool()>; // attaches again; true when the database answers

    // The default writer is WriteAlarmRow, the default probe ReattachDatabase.
    explicit TAlarmStore(Writer writer = {}, Probe probe = {});

    // Called once when the database goes away (true) and once when it is back (false).
    std::function<void(bool away)> OnChange;

    // Writes the row, or keeps it behind the rows kept already. True when it was written now.
    // A row whose write failed is kept; only a lost connection makes the database away.
    bool Add(const TAlarmRow& row, qint64 nowMs);
    // Another access failed (a read): after a lost connection the database counts as away until
    // a retry reaches it.
    void Failed(const EDatabaseError& e, qint64 nowMs);
    // Called every turn: when an attempt is due (RetryMs after the last one), writes the kept
    // rows in order, or with none kept probes the database. A lost connection stops the attempt
    // and keeps the rows from there; a row refused for another reason stays for the next one.
    void Retry(qint64 nowMs);

    bool DatabaseAway() const { return m_away; }
    int Kept() const { return int(m_rows.size()); }

    // The file that holds the kept rows of the database named (its connection string) while
    // there are any. The rows a file holds for that database (left by a program that ended
    // before it could write them) are kept again, as rows whose write may have reached the
    // database, and written by the next Retry. False when the file cannot be read.
    bool UseFile(const QString& fileName, const QString& database);
    // The workstation's file of the control centre (in the ini folder).
    static QString DefaultFileName();

private:
    struct Pending {
        TAlarmRow row;
        bool tried = false; // a write was attempted: the row may be stored already
    };
    // Writes the kept rows from the front; false when none reached the database.
    bool flush();
    void goAway(const EDatabaseError& e);
    // Writes the kept rows to the file, or removes it when none is left.
    void save() const;

    Writer m_write;
    Probe m_probe;
    std::deque<Pending> m_rows;
    bool m_away = false;
    qint64 m_lastAttempt = 0;
    QString m_fileName, m_database;
};

} // namespace tav
