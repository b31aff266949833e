#pragma once
// What the configuration program's main window does besides showing pages: its caption, the
// reminders and clean-ups when it opens, the checks when it closes, and which tree node it
// returns to after an action entry ran.
#include <QString>

#include <functional>

namespace tav {

class TTavBaseDatabase;

// Program name, two blanks, "[", the database name of the open database, "]".
QString MainWindowCaption(const QString& programName, const TTavBaseDatabase& database);

// The statements of the deletions by age.
inline const QString DeleteProtocolByAgeSql = QStringLiteral("delete from tblprotokoll where datefield <= :date");
inline const QString DeleteEventsByAgeSql = QStringLiteral("delete from tblevent where datefield <= :date");

class TMainWindowLogic {
public:
    // Opens the synchronisation dialog and waits for it (the close check's offer). Empty: nothing.
    std::function<void()> SyncDialog;
    // Backs up the open database when the program closes. Empty: BackupDatabase of ClientDatabase's
    // server, folder and file, not for sending.
    std::function<void()> Backup;

    // The reminders and clean-ups when the window opens, in their order: the new-year reminder,
    // pending work, failed logins, deletion of protocols and presence rows by age, past holidays.
    // Each failure warns and the rest still runs.
    void RunStartupChecks();

    // NewYear differs from the current year and row 1 of tbldatetime uses or computes summer time.
    bool NewYearDue() const;
    // tbltodo holds a row.
    bool HasPendingWork() const;

    // Deletes with the statement every row up to the end of the day that lies `days` before today,
    // in transaction 5. Negative days: nothing. A failure rolls back and warns failureText + "|%".
    // False only on failure.
    bool DeleteByAge(const QString& sql, int days, const QString& failureText);
    // Holidays that ended before this year, with their time-model and time-range links, in
    // transaction 5; a failure rolls back and warns. False only on failure.
    bool RemovePastHolidays();

    // The checks when the window closes: the new-year question, the synchronisation offer, the
    // backup and the logbook entry "Exit". An error of one check is swallowed and the next runs.
    void RunCloseChecks();

    // The node the tree goes to after the entry ran: the heading of an action entry, else the
    // entry itself.
    static int NodeAfterEntry(int index);
};

} // namespace tav
