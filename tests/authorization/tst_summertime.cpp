// The summer-time settings on a real database: the row made for a new database, the dialog's
// values for a row of an earlier year, the close check, saving with its queue and a refused
// write, and what the page shows.
#include "authorization/summertime.h"
#include "authorization/timemodels.h"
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

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestSummerTime::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestSummerTime::cleanupTestCase()
{
    SetClock({});
    m_db.reset();
}

void TestSummerTime::init()
{
    m_db->clearTables({"tbldatetime", "tbltodo", "tblzel"});
    m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('Z1')"));
    SetClock([] { return QDateTime(QDate(2025, 6, 1), QTime(12, 0)); });
    m_ui = std::make_unique<ScopedScriptedUi>();
}

void TestSummerTime::cleanup()
{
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

void TestSummerTime::newDatabaseGetsThisYearsSundays()
{
    QFETCH(int, transaction);
    TSummerTimeValues v;
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transaction, v));
    QCOMPARE(v.summerStart.toQDateTime(), QDateTime(QDate(2025, 3, 30), QTime(2, 0)));
    QCOMPARE(v.summerEnd.toQDateTime(), QDateTime(QDate(2025, 10, 26), QTime(3, 0)));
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
    m_db->exec(QStringLiteral("insert into tbldatetime values (1, '2023-03-26 02:30:00', '2023-10-29 03:15:00', 60, 'F', 'T')"));
    TSummerTimeValues stored;
    ClientDatabase->StartTransaction(transdlg);
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transdlg, stored));
    const TSummerTimeValues shown = TSummerTimeSettings::DialogValues(stored, 2025);
    QCOMPARE(shown.summerStart.toQDateTime(), QDateTime(QDate(2025, 3, 30), QTime(2, 30)));
    QCOMPARE(shown.summerEnd.toQDateTime(), QDateTime(QDate(2025, 10, 26), QTime(3, 15)));
    QVERIFY(!shown.autoCalc);
    // A later year stays as stored.
    TSummerTimeValues later = stored;
    later.summerStart = TDateTime::encode(2026, 3, 1, 1, 0);
    QCOMPARE(TSummerTimeSettings::DialogValues(later, 2025).summerStart.toQDateTime(), QDateTime(QDate(2026, 3, 1), QTime(1, 0)));

    QVERIFY(TSummerTimeSettings::Save(shown));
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
    QVERIFY(!TSummerTimeSettings::CheckClose(false, start, start));
    QCOMPARE(m_ui->texts(QStringLiteral("information")),
             (QStringList{QStringLiteral("Startdatum ist grösser als Enddatum"), QStringLiteral("Startdatum ist grösser als Enddatum")}));
    QVERIFY(TSummerTimeSettings::CheckClose(true, start, end)); // the automatic switch needs no dates
    QVERIFY(TSummerTimeSettings::CheckClose(false, end, start));
}

void TestSummerTime::refusedWriteRollsBack()
{
    m_db->exec(QStringLiteral("insert into tbldatetime values (1, '2025-03-30 02:00:00', '2025-10-26 03:00:00', 60, 'T', 'T')"));
    m_db->exec(QStringLiteral("alter table tbldatetime add constraint chk_test_dt check (usesummertime <> 'F')"));
    ClientDatabase->StartTransaction(transdlg);
    TSummerTimeValues v;
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transdlg, v));
    v.useSummerTime = false;
    QVERIFY(!TSummerTimeSettings::Save(v));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("Datensatz kann nicht gepeichert werden")});
    QVERIFY(!ClientDatabase->InTransaction(transdlg));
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
    QCOMPARE(TSummerTimeSettings::Display(v, 2025).text, QStringLiteral("autom. Sommerzeitumstellung"));
    v.autoCalc = false;
    TSummerTimeDisplay d = TSummerTimeSettings::Display(v, 2025);
    QCOMPARE(d.mode, TSummerTimeDisplay::FixedDates);
    QCOMPARE(d.startDate, DateToText(TDateTime::encode(2025, 3, 30)));
    QCOMPARE(d.startTime, QStringLiteral("02:00"));
    QCOMPARE(d.endTime, QStringLiteral("03:00"));
    // Another year shows empty; an empty value shows this year's Sunday.
    d = TSummerTimeSettings::Display(v, 2026);
    QVERIFY(d.startDate.isEmpty());
    v.hasEnd = false;
    d = TSummerTimeSettings::Display(v, 2026);
    QCOMPARE(d.endDate, DateToText(TDateTime::encode(2026, 10, 25)));
}

QTEST_MAIN(TestSummerTime)
#include "tst_summertime.moc"
