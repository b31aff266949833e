// The summer-time settings on a real database: the row made for a new database, the dialog's
// values for a row of an earlier year, the close check, saving with its queue and a refused
// write, what the page shows and the rule the synchronisation sends to the controllers.
#include "authorization/summertime.h"
#include "authorization/timemodels.h"
#include "controllers/sync.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Runs the settings against one test database kept for the whole run, while rows, scripted
// messages and a fixed clock are renewed before each test and each data row. A successful save
// follows the dialog's path: ReadOrCreate in transdlg, changed values, Save, then
// FinishDialogTransaction, after which SQL shows what reached the tables. The last test reads the
// committed row back in transtodo and turns it into the controllers' record. Times are compared as
// wall-clock values marked UTC, so the zone of the computer running the tests has no influence.
class TestSummerTime : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void newDatabaseGetsThisYearsSundays_data();
    void newDatabaseGetsThisYearsSundays();
    void earlierYearOpensWithThisYearsSundays();
    void endBeforeStartBlocksClosing();
    void refusedWriteRollsBack();
    void pageTexts();
    void ruleForTheControllers_data();
    void ruleForTheControllers();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestSummerTime::initTestCase()
{
    // The schema is made and upgraded once for all tests; init() only empties tables.
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestSummerTime::cleanupTestCase()
{
    // Takes out the fixed clock function that init() installed.
    SetClock({});
    m_db.reset();
}

void TestSummerTime::init()
{
    m_db->clearTables({"tbldatetime", "tbltodo", "tblzel"});
    // One controller, so a successful save has to leave exactly one row in tbltodo.
    m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('Z1')"));
    // Makes 2025 the current year, from which ReadOrCreate takes its dates: the last Sundays are
    // then 30 March and 26 October.
    SetClock([] { return QDateTime(QDate(2025, 6, 1), QTime(12, 0)); });
    m_ui = std::make_unique<ScopedScriptedUi>();
}

void TestSummerTime::cleanup()
{
    // A failed QVERIFY or QCOMPARE leaves the test at once, so a transaction may still be open
    // here. It is rolled back so that the next test can start its own.
    if (ClientDatabase->InTransaction(transdlg))
        ClientDatabase->Rollback(transdlg);
    if (ClientDatabase->InTransaction(transspecial))
        ClientDatabase->Rollback(transspecial);
    m_ui.reset();
}

void TestSummerTime::newDatabaseGetsThisYearsSundays_data()
{
    QTest::addColumn<int>("transaction");
    QTest::newRow("dialog") << int(transdlg);
    QTest::newRow("page") << int(transspecial);
}

// Runs for either transaction id. ReadOrCreate is called here without StartTransaction, unlike in
// the tests that open transdlg first, and Commit ends what it began.
void TestSummerTime::newDatabaseGetsThisYearsSundays()
{
    QFETCH(int, transaction);
    TSummerTimeValues v;
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transaction, v));
    QCOMPARE(v.summerStart.toWallClock(), QDateTime(QDate(2025, 3, 30), QTime(2, 0), Qt::UTC));
    QCOMPARE(v.summerEnd.toWallClock(), QDateTime(QDate(2025, 10, 26), QTime(3, 0), Qt::UTC));
    QVERIFY(v.autoCalc);
    QVERIFY(v.useSummerTime);
    ClientDatabase->Commit(transaction);
    QCOMPARE(m_db->rows(QStringLiteral("select number, minutes, autocalc, usesummertime from tbldatetime")),
             QStringList{QStringLiteral("1|60|T|T")});
    // Read again: the row is not made twice.
    TSummerTimeValues again;
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transaction, again));
    QCOMPARE(again.summerStart, v.summerStart);
    ClientDatabase->Commit(transaction);
    QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tbldatetime")), QStringList{QStringLiteral("1")});
}

void TestSummerTime::earlierYearOpensWithThisYearsSundays()
{
    // The odd minutes, 02:30 and 03:15, differ from the defaults 02:00 and 03:00, so a kept time
    // can be told from a replaced one.
    m_db->exec(QStringLiteral("insert into tbldatetime values (1, '2023-03-26 02:30:00', '2023-10-29 03:15:00', 60, 'F', 'T')"));
    TSummerTimeValues stored;
    ClientDatabase->StartTransaction(transdlg);
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transdlg, stored));
    // Only the dates move to the given year: 26 March 2023 02:30 becomes 30 March 2025 02:30. The
    // switch autoCalc stays off as stored.
    const TSummerTimeValues shown = TSummerTimeSettings::DialogValues(stored, 2025);
    QCOMPARE(shown.summerStart.toWallClock(), QDateTime(QDate(2025, 3, 30), QTime(2, 30), Qt::UTC));
    QCOMPARE(shown.summerEnd.toWallClock(), QDateTime(QDate(2025, 10, 26), QTime(3, 15), Qt::UTC));
    QVERIFY(!shown.autoCalc);
    // A later year stays as stored.
    TSummerTimeValues later = stored;
    // 1 March is not the last Sunday of its month, so a recalculated date would show.
    later.summerStart = TDateTime::encode(2026, 3, 1, 1, 0);
    QCOMPARE(TSummerTimeSettings::DialogValues(later, 2025).summerStart.toWallClock(), QDateTime(QDate(2026, 3, 1), QTime(1, 0), Qt::UTC));

    QVERIFY(TSummerTimeSettings::Save(shown));
    // Commits what Save wrote in transdlg and queues the controllers. The row then holds the shown
    // dates of 2025, no longer those of 2023.
    QVERIFY(FinishDialogTransaction(true, TodoSummerTime));
    QCOMPARE(m_db->rows(QStringLiteral("select extract(year from summerstart), extract(day from summerstart), extract(minute from summerstart), "
                                       "extract(day from summerend), minutes, autocalc from tbldatetime")),
             QStringList{QStringLiteral("2025|30|30|26|60|F")});
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{QStringLiteral("Z1|3")});
}

void TestSummerTime::endBeforeStartBlocksClosing()
{
    const TDateTime start = TDateTime::encode(2025, 10, 26);
    const TDateTime end = TDateTime::encode(2025, 3, 30);
    QVERIFY(!TSummerTimeSettings::CheckClose(false, start, end));
    // Equal dates are refused with the same text, hence two messages in the list below.
    QVERIFY(!TSummerTimeSettings::CheckClose(false, start, start));
    QCOMPARE(m_ui->texts(QStringLiteral("information")),
             (QStringList{QStringLiteral("Startdatum ist grösser als Enddatum"), QStringLiteral("Startdatum ist grösser als Enddatum")}));
    QVERIFY(TSummerTimeSettings::CheckClose(true, start, end)); // the automatic switch needs no dates
    QVERIFY(TSummerTimeSettings::CheckClose(false, end, start));
}

void TestSummerTime::refusedWriteRollsBack()
{
    m_db->exec(QStringLiteral("insert into tbldatetime values (1, '2025-03-30 02:00:00', '2025-10-26 03:00:00', 60, 'T', 'T')"));
    // The stored row has T and passes, so the constraint can be added; only writing F is refused.
    m_db->exec(QStringLiteral("alter table tbldatetime add constraint chk_test_dt check (usesummertime <> 'F')"));
    ClientDatabase->StartTransaction(transdlg);
    TSummerTimeValues v;
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transdlg, v));
    v.useSummerTime = false;
    QVERIFY(!TSummerTimeSettings::Save(v));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("Datensatz kann nicht gepeichert werden")});
    // Save ends the transaction itself after the failure, so nothing is left for the caller to
    // roll back.
    QVERIFY(!ClientDatabase->InTransaction(transdlg));
    // Emptying tables does not remove a constraint. Left in place, it would refuse the "no summer
    // time" row of the last test, which saves the same flag as off.
    m_db->exec(QStringLiteral("alter table tbldatetime drop constraint chk_test_dt"));
    QCOMPARE(m_db->rows(QStringLiteral("select usesummertime from tbldatetime")), QStringList{QStringLiteral("T")});
    QVERIFY(m_db->rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
}

void TestSummerTime::pageTexts()
{
    TSummerTimeValues v = TSummerTimeSettings::Defaults(2025);
    v.useSummerTime = false;
    QCOMPARE(TSummerTimeSettings::Display(v, 2025).text, QStringLiteral("keine Sommerzeitumstellung"));
    v.useSummerTime = true;
    // v still holds the dates of 2025; with autoCalc on, the Sundays of the requested year are
    // shown instead.
    TSummerTimeDisplay d = TSummerTimeSettings::Display(v, 2026);
    QCOMPARE(d.text, QStringLiteral("autom. Sommerzeitumstellung"));
    // With the switches of the year.
    QCOMPARE(QStringList({d.startDate, d.startTime, d.endDate, d.endTime}),
             QStringList({DateToText(TDateTime::encode(2026, 3, 29)), QStringLiteral("02:00"),
                          DateToText(TDateTime::encode(2026, 10, 25)), QStringLiteral("03:00")}));
    v.autoCalc = false;
    // With fixed dates the year decides: asked for 2025 the stored dates appear, asked for 2026
    // below the start stays empty.
    d = TSummerTimeSettings::Display(v, 2025);
    QCOMPARE(d.mode, TSummerTimeDisplay::FixedDates);
    QCOMPARE(d.startDate, DateToText(TDateTime::encode(2025, 3, 30)));
    QCOMPARE(d.startTime, QStringLiteral("02:00"));
    QCOMPARE(d.endTime, QStringLiteral("03:00"));
    // Another year shows empty; an empty value shows this year's Sunday.
    d = TSummerTimeSettings::Display(v, 2026);
    QVERIFY(d.startDate.isEmpty());
    // Without a stored end, even the fixed mode works out the Sunday of the requested year, 25
    // October 2026.
    v.hasEnd = false;
    d = TSummerTimeSettings::Display(v, 2026);
    QCOMPARE(d.endDate, DateToText(TDateTime::encode(2026, 10, 25)));
}

// The row as the dialog saves it reaches SW.CFG with the dates and times it holds, also those the
// computer's zone skips (02:00-03:00 on the last Sunday of March) or repeats (October).
void TestSummerTime::ruleForTheControllers_data()
{
    // Wall-clock times: a zone without summer time holds every one of them.
    const auto at = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC); };
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<bool>("autoCalc");
    QTest::addColumn<bool>("use");
    QTest::addColumn<QString>("record");
    // Guards the first row, whose literal dates are the dialog's default only as long as
    // Defaults(2026) gives them. A mismatch ends this function before a row is added.
    const TSummerTimeValues defaults = TSummerTimeSettings::Defaults(2026);
    QCOMPARE(defaults.summerStart.toWallClock(), at(2026, 3, 29, 2, 0));
    QCOMPARE(defaults.summerEnd.toWallClock(), at(2026, 10, 25, 3, 0));
    QTest::newRow("fixed dates, the dialog's default 2026") << at(2026, 3, 29, 2, 0) << at(2026, 10, 25, 3, 0) << false << true
                                                            << "031d02000a1903000100";
    QTest::newRow("fixed dates 2025") << at(2025, 3, 30, 2, 0) << at(2025, 10, 26, 3, 0) << false << true << "031e02000a1a03000100";
    QTest::newRow("inside the skipped and the repeated hour") << at(2026, 3, 29, 2, 30) << at(2026, 10, 25, 2, 30) << false << true
                                                              << "031d021e0a19021e0100";
    // Same dates as in the first row, so only the switch can change the record: the first byte
    // differs, the other nine are equal.
    QTest::newRow("automatic switch") << at(2026, 3, 29, 2, 0) << at(2026, 10, 25, 3, 0) << true << true << "ff1d02000a1903000100";
    // Dates are filled in here too, yet the record is ten zero bytes: useSummerTime off outweighs
    // them.
    QTest::newRow("no summer time") << at(2026, 3, 29, 2, 0) << at(2026, 10, 25, 3, 0) << false << false << "00000000000000000000";
}

void TestSummerTime::ruleForTheControllers()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(bool, autoCalc);
    QFETCH(bool, use);
    QFETCH(QString, record);
    ClientDatabase->StartTransaction(transdlg);
    TSummerTimeValues v;
    // init() emptied tbldatetime, so this makes the default row, which the values of the data row
    // then replace.
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transdlg, v));
    v.summerStart = TDateTime::fromWallClock(start);
    v.summerEnd = TDateTime::fromWallClock(end);
    v.autoCalc = autoCalc;
    v.useSummerTime = use;
    QVERIFY(TSummerTimeSettings::Save(v));
    QVERIFY(FinishDialogTransaction(true, TodoSummerTime));

    ClientDatabase->StartTransaction(transtodo);
    const std::optional<TSummerTimeRule> rule = ReadSummerTimeRule(transtodo);
    // Committed before the result is checked, since cleanup() rolls back only transdlg and
    // transspecial and would leave transtodo open after a failed check.
    ClientDatabase->Commit(transtodo);
    QVERIFY(rule);
    QCOMPARE(QString::fromLatin1(SummerTimeRecord(*rule).toHex()), record);
}

// Makes the main function. The moc output is included after it because a class with Q_OBJECT is
// declared in this source file.
QTEST_MAIN(TestSummerTime)
#include "tst_summertime.moc"
