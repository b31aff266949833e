// The main window's rules without widgets: the reminders when it opens, the deletions by age, the
// removal of past holidays, the checks when it closes and the node after an action; clock fixed.
#include "configuration/mainwindowlogic.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/defaults.h"
#include "foundation/platform/uiservices.h"
#include "foundation/rightshandler.h"
#include "tests/support/testdb.h"

#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

// Day offsets and the year 2026 in the expected texts count from this moment. Moving it to another
// year means changing those texts and years too.
const QDateTime kNow(QDate(2026, 6, 15), QTime(10, 0));

// Grants exactly the names in the set, so an empty set denies everything. A test adds a right by
// its name before it runs the logic.
struct Rights : IRightsProvider {
    QSet<QString> granted;
    bool HasRight(const QString& name) const override { return granted.contains(name); }
};

// The positions of the rows of the deletion tests: days from today and time of day.
struct AgedRow {
    // Also stored as persid, so a query on that column tells directly which rows were left.
    QString label;
    int day;
    QTime time;
};
// Kept in ascending time, because labelsFrom and the comparisons ordered by datefield depend on
// it. Index 2 is the first row after day -30, 5 is today at midnight and 7 is tomorrow at
// midnight.
const QList<AgedRow> kAgedRows = {
    {"-30 00:00", -30, QTime(0, 0)},           {"-30 23:59:59.999", -30, QTime(23, 59, 59, 999)},
    {"-29 00:00", -29, QTime(0, 0)},           {"-1 00:00", -1, QTime(0, 0)},
    {"-1 23:59:59.999", -1, QTime(23, 59, 59, 999)}, {"0 00:00", 0, QTime(0, 0)},
    {"0 23:59:59.999", 0, QTime(23, 59, 59, 999)},   {"+1 00:00", 1, QTime(0, 0)},
};
// The rows left once the oldest firstIndex ones are deleted: 0 gives the full list, 7 just "+1
// 00:00".
QStringList labelsFrom(int firstIndex)
{
    QStringList labels;
    for (int i = firstIndex; i < kAgedRows.size(); ++i)
        labels << kAgedRows.at(i).label;
    return labels;
}

// One insert in transaction 1, committed.
void insertRow(const QString& sql, const QVariantList& values)
{
    TTavQuery q;
    q.SetTransactionIndex(transdlg);
    q.SetSQL(sql);
    // Parameters are bound by position, so the values must come in the order in which the names
    // appear in the SQL text.
    for (int i = 0; i < values.size(); ++i) {
        // A QDateTime is passed on by its wall-clock reading as a TDateTime; other values go in as
        // they are.
        if (values.at(i).metaType().id() == QMetaType::QDateTime)
            q.Params(i).SetDateTime(TDateTime::fromWallClock(values.at(i).toDateTime()));
        else
            q.Params(i).SetValue(values.at(i));
    }
    q.ExecSQL();
    // Committing ends the transaction, so that the logic sees the row and startupMessages, which
    // checks that no transaction is left open, is not misled by this helper.
    ClientDatabase->Commit(transdlg);
}

// Counts calendar days from the fixed date: at(-30, 00:00) is 16 May 2026 at midnight.
QDateTime at(int dayOffset, QTime time) { return QDateTime(kNow.date().addDays(dayOffset), time); }

} // namespace

class TestMainWindowLogic : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startupMessages_data();
    void startupMessages();
    void deleteByAge_data();
    void deleteByAge();
    void failingDeletionWarnsAndKeepsRows();
    void pastHolidays();
    void closeChecks_data();
    void closeChecks();
    void caption();
    void nodeAfterEntry_data();
    void nodeAfterEntry();

private:
    void summerTimeRow(int number, bool use, bool autocalc);
    void fillAgedRows();

    // One directory serves all tests of the class, whereas the database and the scripted user
    // interface below are made anew for each.
    QTemporaryDir m_iniDir;
    Rights m_rights;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestMainWindowLogic::initTestCase()
{
    // The provider is registered once, by address, so m_rights has to stay in place as long as the
    // tests run. init() therefore empties the set instead of replacing the object.
    SetRightsProvider(&m_rights);
}

void TestMainWindowLogic::init()
{
    SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()});
    // The clock is fixed before a test creates its logic, since reminders, deletions and holidays
    // are measured against it. pastHolidays later sets a later date, and the next init puts this
    // one back.
    SetClock([] { return kNow; });
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    m_rights.granted.clear();
}

// Takes down in reverse order what init built. The clock and the command line are global and would
// otherwise carry over into whatever runs next.
void TestMainWindowLogic::cleanup()
{
    m_ui.reset();
    m_db.reset();
    SetClock({});
    ResetCommandLine();
}

void TestMainWindowLogic::summerTimeRow(int number, bool use, bool autocalc)
{
    insertRow(QStringLiteral("insert into tbldatetime (number, usesummertime, autocalc) values (:n, :u, :a)"),
              {number, TTavQuery::BoolText(use), TTavQuery::BoolText(autocalc)});
}

// Puts the same eight moments into both tables. Protocol rows carry their index as counter and are
// read back in that order; events have no counter here and are ordered by datefield, which gives
// the same sequence.
void TestMainWindowLogic::fillAgedRows()
{
    for (int i = 0; i < kAgedRows.size(); ++i) {
        const AgedRow& r = kAgedRows.at(i);
        insertRow(QStringLiteral("insert into tblprotokoll (zelid, counter, datefield, persid) values (:z, :c, :d, :p)"),
                  {QStringLiteral("Z1"), i, at(r.day, r.time), r.label});
        insertRow(QStringLiteral("insert into tblevent (persid, datefield, event) values (:p, :d, :e)"),
                  {r.label, at(r.day, r.time), 1});
    }
}

// ---- start-up --------------------------------------------------------------------------------

void TestMainWindowLogic::startupMessages_data()
{
    QTest::addColumn<int>("summerRow"); // number of the tbldatetime row, 0 for none
    QTest::addColumn<bool>("use");
    QTest::addColumn<bool>("autocalc");
    QTest::addColumn<QString>("newYear");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("failaccess");
    QTest::addColumn<QStringList>("infos");
    const QString reminder = "Sie müssen für das Jahr 2026 noch Feiertage und Sommerzeitumstellung angeben.";
    const QString pendingText =
        "Es sind Einträge in der Steuerungsabgleichsliste vorhanden.\rFühren Sie bitte zuerst den Steuerungsabgleich durch.";
    const QString failText = "Es fanden unerlaubte Anmeldeversuche statt.\rBitte überprüfen Sie das Programm Logbuch.";
    // The reminder needs row number 1, at least one of its two flags, and a stored year other than
    // the current one. The rows that follow take away one condition at a time.
    QTest::newRow("first start, summer time used") << 1 << true << false << "" << false << false << QStringList{reminder};
    QTest::newRow("first start, computed") << 1 << false << true << "" << false << false << QStringList{reminder};
    QTest::newRow("neither") << 1 << false << false << "" << false << false << QStringList{};
    // Both flags are set but in row 2, so this shows that the row number counts and not just the
    // flags.
    QTest::newRow("no row 1") << 2 << true << true << "" << false << false << QStringList{};
    QTest::newRow("no row at all") << 0 << false << false << "" << false << false << QStringList{};
    QTest::newRow("last year confirmed") << 1 << true << false << "2025" << false << false << QStringList{reminder};
    QTest::newRow("this year confirmed") << 1 << true << true << "2026" << false << false << QStringList{};
    QTest::newRow("pending work") << 0 << false << false << "" << true << false << QStringList{pendingText};
    QTest::newRow("failed logins") << 0 << false << false << "" << false << true << QStringList{failText};
    // The list is compared in order, so the sequence reminder, pending work, failed logins is part
    // of the rule.
    QTest::newRow("all three in order") << 1 << true << false << "" << true << true
                                        << QStringList{reminder, pendingText, failText};
}

void TestMainWindowLogic::startupMessages()
{
    QFETCH(int, summerRow);
    QFETCH(bool, use);
    QFETCH(bool, autocalc);
    QFETCH(QString, newYear);
    QFETCH(bool, pending);
    QFETCH(bool, failaccess);
    QFETCH(QStringList, infos);
    // 0 leaves tbldatetime without a row from this test, which must be handled like a row that
    // asks for nothing.
    if (summerRow)
        summerTimeRow(summerRow, use, autocalc);
    SetDefault("NewYear", newYear);
    SetDefaultBool("Failaccess", failaccess);
    if (pending)
        insertRow("insert into tbltodo (zelid, actionfield) values (:z, :a)", {QStringLiteral("Z1"), 2});
    TMainWindowLogic logic;
    logic.RunStartupChecks();
    QCOMPARE(m_ui->texts("information"), infos);
    QVERIFY(m_ui->texts("warning").isEmpty());
    QVERIFY(m_ui->texts("question").isEmpty());
    // Nothing is stored at start-up, and the main window waits with no transaction open.
    QCOMPARE(GetDefault("NewYear", "x"), newYear);
    // Goes through each transaction index, so one left open by any of the start-up steps is caught
    // and named by its number.
    for (int n = 0; n < TransactionCount; ++n)
        QVERIFY2(!ClientDatabase->InTransaction(n), qPrintable(QString::number(n)));
}

void TestMainWindowLogic::deleteByAge_data()
{
    QTest::addColumn<int>("autoDel");
    QTest::addColumn<int>("autoDel1");
    QTest::addColumn<QStringList>("protocols"); // rows left
    QTest::addColumn<QStringList>("events");
    // A value of -1 switches a deletion off. N from 0 up removes what is dated up to the end of
    // the day N days ago: 0 takes indexes 0 to 6, 1 takes 0 to 4, and 30 takes just the two rows
    // of day -30.
    const QStringList all = labelsFrom(0);
    QTest::newRow("both off") << -1 << -1 << all << all;
    QTest::newRow("protocols 0: up to the end of today") << 0 << -1 << labelsFrom(7) << all;
    QTest::newRow("protocols 1: yesterday's last millisecond too") << 1 << -1 << labelsFrom(5) << all;
    QTest::newRow("protocols 30") << 30 << -1 << labelsFrom(2) << all;
    // AutoDel1 does for tblevent what AutoDel does for tblprotokoll. Setting one at a time shows
    // that neither touches the other's table.
    QTest::newRow("events 0") << -1 << 0 << all << labelsFrom(7);
    QTest::newRow("events 30") << -1 << 30 << all << labelsFrom(2);
    QTest::newRow("both 1") << 1 << 1 << labelsFrom(5) << labelsFrom(5);
}

void TestMainWindowLogic::deleteByAge()
{
    QFETCH(int, autoDel);
    QFETCH(int, autoDel1);
    QFETCH(QStringList, protocols);
    QFETCH(QStringList, events);
    fillAgedRows();
    SetDefaultInt("AutoDel", autoDel);
    SetDefaultInt("AutoDel1", autoDel1);
    TMainWindowLogic logic;
    logic.RunStartupChecks();
    QVERIFY(m_ui->texts("warning").isEmpty());
    QCOMPARE(m_db->rows("select persid from tblprotokoll order by counter"), protocols);
    // Comparing the labels and not a count also shows that the right rows went, down to the
    // millisecond before midnight.
    QCOMPARE(m_db->rows("select persid from tblevent order by datefield"), events);
}

// A failing statement warns with its text, deletes nothing, and the start-up goes on.
void TestMainWindowLogic::failingDeletionWarnsAndKeepsRows()
{
    fillAgedRows();
    m_db->exec("create exception e_keep 'Protokoll gesperrt'");
    // The trigger objects to a single row, counter 0, the oldest. The deletion is one statement,
    // so this one refusal has to keep all the protocol rows, including those the trigger would let
    // go.
    m_db->exec("create trigger keep_protocols for tblprotokoll before delete as begin "
               "if (old.counter = 0) then exception e_keep; end");
    SetDefaultInt("AutoDel", 0);
    // The second deletion is switched on as well, to show that it still runs after the first has
    // failed.
    SetDefaultInt("AutoDel1", 0);
    TMainWindowLogic logic;
    logic.RunStartupChecks();
    const QStringList warnings = m_ui->texts("warning");
    // One warning, for the protocols; the deletion of events succeeds without a message.
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.at(0).startsWith("Automatisches Löschen von Protokolldaten ist fehlgeschlagen!\r"));
    QVERIFY2(warnings.at(0).contains("Protokoll gesperrt"), qPrintable(warnings.at(0)));
    QCOMPARE(m_db->rows("select persid from tblprotokoll order by counter"), labelsFrom(0));
    // Of the events only tomorrow's row is left, as in the row "events 0" of deleteByAge.
    QCOMPARE(m_db->rows("select persid from tblevent order by datefield"), labelsFrom(7));
    // The failed deletion must also end its transaction, or later work on the same index would
    // start inside it.
    QVERIFY(!ClientDatabase->InTransaction(transspecial));
}

void TestMainWindowLogic::pastHolidays()
{
    // The end dates lie on both sides of the turn of the year. Neujahr ended months before the
    // fixed June date and is still kept, so the limit is the start of the current year and not
    // today.
    const QList<QPair<QString, QDateTime>> holidays = {
        {"Silvester", QDateTime(QDate(2025, 12, 31), QTime(0, 0))},
        {"Neujahr", QDateTime(QDate(2026, 1, 1), QTime(0, 0))},
        {"Sommer", QDateTime(QDate(2026, 8, 31), QTime(0, 0))},
    };
    // Counts up with the list, so ordering by timezoneid returns the holidays in list order.
    int zone = 0;
    for (const auto& [id, end] : holidays) {
        // Each holiday starts a day before it ends. Neujahr thus starts on 31 December 2025 and
        // ends in 2026, which shows that the end date decides and not the start.
        insertRow("insert into tblholiday (holidayid, startdate, enddate) values (:h, :s, :e)", {id, end.addDays(-1), end});
        insertRow("insert into tblshiftholiday (shiftid, holidayid) values (:s, :h)", {QStringLiteral("Früh"), id});
        insertRow("insert into tbltimezoneholiday (timezoneid, holidayid) values (:t, :h)", {++zone, id});
    }
    TMainWindowLogic logic;
    QVERIFY(logic.RemovePastHolidays());
    const QStringList kept = {"Neujahr", "Sommer"};
    // Neujahr before Sommer is the order by date and by name alike, so one list serves the three
    // queries.
    QCOMPARE(m_db->rows("select holidayid from tblholiday order by enddate"), kept);
    QCOMPARE(m_db->rows("select holidayid from tblshiftholiday order by holidayid"), kept);
    QCOMPARE(m_db->rows("select holidayid from tbltimezoneholiday order by timezoneid"), kept);
    QVERIFY(m_ui->texts("warning").isEmpty());

    // A failure rolls back every link already deleted and warns.
    SetClock([] { return QDateTime(QDate(2027, 3, 1), QTime(8, 0)); });
    // With the clock in March 2027 both remaining holidays ended in an earlier year and are due,
    // so the trigger is certain to be hit.
    m_db->exec("create exception e_keep 'Feiertag gesperrt'");
    m_db->exec("create trigger keep_holidays for tblholiday before delete as begin exception e_keep; end");
    QVERIFY(!logic.RemovePastHolidays());
    QCOMPARE(m_ui->texts("warning").size(), 1);
    QVERIFY(m_ui->texts("warning").at(0).startsWith("Fehler beim Löschen der Feiertage!\r"));
    // Both link tables must be complete again: a holiday that could not be deleted keeps its
    // shifts and time zones.
    QCOMPARE(m_db->rows("select holidayid from tblshiftholiday order by holidayid"), kept);
    QCOMPARE(m_db->rows("select holidayid from tbltimezoneholiday order by timezoneid"), kept);
}

// ---- closing ---------------------------------------------------------------------------------

void TestMainWindowLogic::closeChecks_data()
{
    QTest::addColumn<bool>("yearDue");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("autoBck");
    QTest::addColumn<bool>("syncThrows");
    // One answer for each question expected, in the order they are asked; the two lists have to
    // stay the same length.
    QTest::addColumn<QVariantList>("answers");
    QTest::addColumn<QStringList>("questions");
    QTest::addColumn<bool>("synced");
    QTest::addColumn<QString>("newYear");
    const QString year = "Haben Sie für das Jahr 2026 die Feiertage und Sommerzeitumstellung angegeben?";
    const QString sync =
        "Es sind Einträge in der Steuerungsabgleichsliste vorhanden.\rWollen Sie jetzt den Steuerungsabgleich durchführen?";
    using L = QVariantList;
    using S = QStringList;
    QTest::newRow("nothing due") << false << true << false << false << false << L{} << S{} << false << "";
    // Only a Yes stores the current year. After a No, in the next row, NewYear stays empty, so the
    // question is still due next time.
    QTest::newRow("year: yes stores it") << true << false << false << false << false << L{true} << S{year} << false
                                         << "2026";
    QTest::newRow("year: no") << true << false << false << false << false << L{false} << S{year} << false << "";
    QTest::newRow("pending, right, yes") << false << true << true << false << false << L{true} << S{sync} << true << "";
    QTest::newRow("pending, right, no") << false << true << true << false << false << L{false} << S{sync} << false << "";
    // Without the right the user is not even asked, and the pending work stays without a message.
    QTest::newRow("pending without right") << false << false << true << false << false << L{} << S{} << false << "";
    QTest::newRow("right, nothing pending") << false << true << false << true << false << L{} << S{} << false << "";
    QTest::newRow("year and sync") << true << true << true << true << false << L{true, true} << S{year, sync} << true
                                   << "2026";
    // The dialog's exception must not stop the rest: the backup and the log entry are still
    // expected.
    QTest::newRow("sync throws, rest runs") << false << true << true << true << true << L{true} << S{sync} << true << "";
}

void TestMainWindowLogic::closeChecks()
{
    QFETCH(bool, yearDue);
    QFETCH(bool, right);
    QFETCH(bool, pending);
    QFETCH(bool, autoBck);
    QFETCH(bool, syncThrows);
    QFETCH(QVariantList, answers);
    QFETCH(QStringList, questions);
    QFETCH(bool, synced);
    QFETCH(QString, newYear);
    // Row 1 is present in each case, with autocalc off; the use flag alone decides whether the
    // year question is due.
    summerTimeRow(1, yearDue, false);
    if (right)
        m_rights.granted << "Abgleich Steuerungen";
    if (pending)
        insertRow("insert into tbltodo (zelid, actionfield) values (:z, :a)", {QStringLiteral("Z1"), 1});
    SetDefaultBool("AutoBck", autoBck);
    for (const QVariant& a : answers)
        m_ui->pushAnswer(a);

    int syncCalls = 0;
    int backups = 0;
    TMainWindowLogic logic;
    // The hooks stand in for the dialog and the backup and count their calls, so the checks run
    // without a window.
    logic.SyncDialog = [&] {
        // Counted before the throw, so the row with the failing dialog also expects one call.
        ++syncCalls;
        if (syncThrows)
            throw EDatabaseError("Verbindung verloren");
    };
    logic.Backup = [&] { ++backups; };
    logic.RunCloseChecks();

    QCOMPARE(m_ui->texts("question"), questions);
    QCOMPARE(syncCalls, synced ? 1 : 0);
    // The backup depends on the AutoBck setting alone, not on the answers or on how the
    // synchronisation ended.
    QCOMPARE(backups, autoBck ? 1 : 0);
    QCOMPARE(GetDefault("NewYear", QString()), newYear);
    // Exactly one exit entry, whatever was asked, answered or thrown.
    QCOMPARE(m_db->rows("select zelid, evttype, actionfield from tbllog"), QStringList{"Exit|2|1"});
    // The error text of a failing dialog is not shown as a warning by the logic.
    QVERIFY(m_ui->texts("warning").isEmpty());

    // Once stored, neither the reminder nor the question come again this year.
    if (newYear == "2026") {
        QVERIFY(!logic.NewYearDue());
    }
}

void TestMainWindowLogic::caption()
{
    TTavBaseDatabase local;
    local.DataDir = "/daten/tav/";
    local.DatabaseName = "TAV.FDB";
    QCOMPARE(MainWindowCaption("TavConfigPro", local), QString("TavConfigPro  [/daten/tav/TAV.FDB]"));
    // Once a server is set, it and a port come before the path, separated by a colon. The test
    // sets no port itself, so 41800 is what is expected without one.
    local.Server = "srv1";
    QCOMPARE(MainWindowCaption("TavConfigPro", local), QString("TavConfigPro  [srv1/41800:/daten/tav/TAV.FDB]"));
}

void TestMainWindowLogic::nodeAfterEntry_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("node");
    // Headings and pages map to themselves. Action entries map to the heading above them, as 21 to
    // 20 and 36 to 31, so the tree never comes to rest on an action.
    QTest::newRow("heading") << 0 << 0;
    QTest::newRow("page") << 15 << 15;
    QTest::newRow("logbook") << 2 << 0;
    QTest::newRow("check") << 21 << 20;
    QTest::newRow("group list") << 26 << 23;
    QTest::newRow("protocol") << 28 << 27;
    QTest::newRow("text import") << 36 << 31;
}

void TestMainWindowLogic::nodeAfterEntry()
{
    QFETCH(int, index);
    QFETCH(int, node);
    // Called without an object: the result depends on the index alone, and no window, database or
    // settings take part.
    QCOMPARE(TMainWindowLogic::NodeAfterEntry(index), node);
}

QTEST_MAIN(TestMainWindowLogic)
#include "tst_mainwindowlogic.moc"
