/*
 * Works out the main window's caption, the reminders and clean-ups at its start, the checks at its
 * end and the tree node to return to. The start-up deletions go through inSpecialTransaction, so
 * each is committed or rolled back on its own and a failure in one leaves the others to run. The
 * close checks are each wrapped in swallowing for the same reason. Start and close share
 * NewYearDue and HasPendingWork, and the default "NewYear", written at close, silences the
 * new-year reminder at the next start.
 */
#include "configuration/mainwindowlogic.h"

#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/dbbackup.h"
#include "foundation/defaults.h"
#include "foundation/filehelpers.h"
#include "foundation/logbook.h"
#include "foundation/messages.h"
#include "foundation/navigation.h"
#include "foundation/rightshandler.h"

namespace tav {
namespace {

// Runs the work in transaction 5: committed when it returns, rolled back when it throws or the
// commit is refused. An error shows the warning failureText with the error's text.
template <class Work>
bool inSpecialTransaction(const QString& failureText, Work work)
{
    // The transaction object lives inside the try block, so it is destroyed before the handler
    // runs: the rollback is over by the time the warning waits for the user.
    try {
        TScopedTransaction t(transspecial);
        // Throwing here sends a missing connection through the same warning as a failed statement
        // and keeps the work from running without a transaction.
        if (!t.Active())
            throw EDatabaseError(QStringLiteral("Keine Datenbankverbindung"));
        work(t);
        return t.Commit(); // a refused commit has shown its warning and is rolled back
    }
    catch (const std::exception& e) {
        // The appended "|%" is the place for the error's text, so the failure texts passed in
        // carry no % of their own.
        ShowWarning(failureText + QStringLiteral("|%"), ExceptionText(e));
        return false;
    }
}

QString thisYear() { return QString::number(CurrentYear()); }

// Runs one close check; its error is traced and swallowed.
template <class Check>
void swallowing(const char* name, Check check)
{
    try {
        check();
    }
    catch (const std::exception& e) {
        // The two arguments travel in one string parted by "|": the name NewYear and the error x
        // give "Beenden: NewYear fehlgeschlagen: x".
        DebugTrace(QStringLiteral("Beenden: % fehlgeschlagen: %"), QString::fromLatin1(name) + QLatin1Char('|') + ExceptionText(e));
    }
    catch (...) {
        // Catches what does not derive from std::exception, so that even then the next check runs.
        DebugTrace(QStringLiteral("Beenden: % fehlgeschlagen"), QString::fromLatin1(name));
    }
}

} // namespace

QString MainWindowCaption(const QString& programName, const TTavBaseDatabase& database)
{
    return programName + QStringLiteral("  [") +
           MakeDatabaseName(database.Server, database.DataDir, database.DatabaseName, DatabaseServerPort) +
           QLatin1Char(']');
}

bool TMainWindowLogic::NewYearDue() const
{
    // A year never stored reads as an empty text, which differs from every year. When the year
    // matches, the database is not read at all.
    if (GetDefault(QStringLiteral("NewYear"), QString()) == thisYear())
        return false;
    try {
        const TQueryResult rows = SqlRead(QStringLiteral("select usesummertime, autocalc from tbldatetime where number = :number"),
                                          {{QStringLiteral("number"), 1}});
        // Without row 1 nothing is due; the test for an empty result must come before First().
        return !rows.IsEmpty() && (rows.First()[QStringLiteral("usesummertime")].AsBoolean() ||
                                   rows.First()[QStringLiteral("autocalc")].AsBoolean());
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("tbldatetime: %"), ExceptionText(e));
        return false;
    }
}

bool TMainWindowLogic::HasPendingWork() const
{
    try {
        // Only the existence of a row matters, so one is fetched. An error counts as no pending
        // work: neither the reminder nor the offer at close appears.
        return !SqlRead(QStringLiteral("select first 1 zelid from tbltodo")).IsEmpty();
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("tbltodo: %"), ExceptionText(e));
        return false;
    }
}

void TMainWindowLogic::RunStartupChecks()
{
    if (NewYearDue())
        ShowInfo(QStringLiteral("Sie müssen für das Jahr % noch Feiertage und Sommerzeitumstellung angeben."), thisYear());
    if (HasPendingWork())
        ShowInfo(QStringLiteral("Es sind Einträge in der Steuerungsabgleichsliste vorhanden.|Führen Sie bitte zuerst den "
                                "Steuerungsabgleich durch."));
    if (GetDefaultBool(QStringLiteral("Failaccess"), false))
        ShowInfo(QStringLiteral("Es fanden unerlaubte Anmeldeversuche statt.|Bitte überprüfen Sie das Programm Logbuch."));
    // The default -1 leaves the deletion off until a number of days is stored; the same holds for
    // AutoDel1.
    DeleteByAge(DeleteProtocolByAgeSql, GetDefaultInt(QStringLiteral("AutoDel"), -1),
                QStringLiteral("Automatisches Löschen von Protokolldaten ist fehlgeschlagen!"));
    DeleteByAge(DeleteEventsByAgeSql, GetDefaultInt(QStringLiteral("AutoDel1"), -1),
                QStringLiteral("Automatisches Löschen von Anwesenheitsdaten ist fehlgeschlagen!"));
    RemovePastHolidays();
}

bool TMainWindowLogic::DeleteByAge(const QString& sql, int days, const QString& failureText)
{
    // Zero is not "off": it deletes up to the end of today. With 30 days on 31 March the limit is
    // the end of 1 March, and rows from 2 March on stay.
    if (days < 0)
        return true;
    // Rows are stored with milliseconds (up to .999), so the limit day ends at 23:59:59.999.
    const TDateTime limit = EndOfDay(TDateTime::today() - days);
    return inSpecialTransaction(failureText, [&](const TScopedTransaction& t) {
        SqlExec(t, sql, {TSqlParam(QStringLiteral("date"), limit)});
    });
}

bool TMainWindowLogic::RemovePastHolidays()
{
    // A holiday that ended on 31 December goes; one running from 24 December to 6 January ends
    // after the limit and stays.
    const TDateTime firstOfYear = TDateTime::encode(CurrentYear(), 1, 1);
    return inSpecialTransaction(QStringLiteral("Fehler beim Löschen der Feiertage!"), [&](const TScopedTransaction& t) {
        const TSqlParams year{TSqlParam(QStringLiteral("year"), firstOfYear)};
        // The links are deleted first because their holidays are found through tblholiday; once
        // those rows were gone, no holidayid would lead to the links.
        for (const auto& holiday : SqlQuery(t, QStringLiteral("select holidayid from tblholiday where enddate < :year"), year)) {
            const TSqlParams holi{{QStringLiteral("holi"), holiday[QStringLiteral("holidayid")].AsString()}};
            SqlExec(t, QStringLiteral("delete from tblshiftholiday where holidayid = :holi"), holi);
            SqlExec(t, QStringLiteral("delete from tbltimezoneholiday where holidayid = :holi"), holi);
        }
        // Uses the same condition and limit as the query above. Since all deletions share one
        // transaction, a failure keeps both holidays and links.
        SqlExec(t, QStringLiteral("delete from tblholiday where enddate < :year"), year);
    });
}

void TMainWindowLogic::RunCloseChecks()
{
    swallowing("NewYear", [this] {
        // Only a yes stores the year. After a no, the reminder at start and this question both
        // come back.
        if (NewYearDue() &&
            AskQuestion(QStringLiteral("Haben Sie für das Jahr % die Feiertage und Sommerzeitumstellung angegeben?"),
                        thisYear()))
            SetDefault(QStringLiteral("NewYear"), thisYear());
    });
    swallowing("Steuerungsabgleich", [this] {
        // The right is tested first, so a user without it is not asked and tbltodo is not read.
        if (CurrentUserHasRight(QStringLiteral("Abgleich Steuerungen")) && HasPendingWork() &&
            AskQuestion(QStringLiteral("Es sind Einträge in der Steuerungsabgleichsliste vorhanden.|Wollen Sie jetzt "
                                       "den Steuerungsabgleich durchführen?")) &&
            SyncDialog)
            SyncDialog();
    });
    swallowing("Datensicherung", [this] {
        // The backup is on unless AutoBck has been stored as false.
        if (!GetDefaultBool(QStringLiteral("AutoBck"), true))
            return;
        if (Backup)
            Backup();
        else if (ClientDatabase)
            BackupDatabase(ClientDatabase->Server, ClientDatabase->DataDir, ClientDatabase->DatabaseName, false);
    });
    // Stands last; as the checks before it swallow their errors, the entry is written even when
    // the backup throws.
    swallowing("Logbuch", [] { WriteLogbook(QStringLiteral("Exit"), 2, 1); });
}

int TMainWindowLogic::NodeAfterEntry(int index)
{
    if (index < 0 || index >= NavigationEntryCount || NavigationTable().at(index).kind != NavKind::Action)
        return index;
    // Walks up to the nearest heading: with a heading at 4 and actions at 5 and 6, both actions
    // give 4. An action with no heading above it gives its own index.
    for (int i = index; i >= 0; --i)
        if (NavigationTable().at(i).kind == NavKind::Heading)
            return i;
    return index;
}

} // namespace tav
