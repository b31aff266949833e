// The check before a synchronisation: which master data raise which finding, the report text,
// and whether the operator is asked or shown the report.
#include "controllers/presynccheck.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/infowindow.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"

#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {
// Registers itself as the info window backend for as long as it lives and leaves none registered
// afterwards. It must be created before RunPreSyncCheck() is called, or the opening is not
// recorded.
struct RecordingInfoWindow : IInfoWindowBackend {
    RecordingInfoWindow() { SetInfoWindowBackend(this); }
    ~RecordingInfoWindow() override { SetInfoWindowBackend(nullptr); }
    void open(const QString& message) override { events << "open " + message; }
    // Text changes and keep-alive calls are dropped on purpose, so events holds nothing but
    // openings and closings and can be compared as a whole.
    void setText(const QString&) override {}
    void keepAlive() override {}
    void close() override { events << "close"; }
    QStringList events;
};
} // namespace

// One database serves all tests, while the scripted UI is replaced for each of them. Since init()
// clears rows and settings but not the table structure, a test that alters a table affects every
// test after it.
class PreSyncCheckTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;

    void execAll(const QStringList& sqls)
    {
        for (const QString& sql : sqls)
            if (!sql.isEmpty())
                m_db->exec(sql);
    }

private slots:
    void initTestCase()
    {
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    }
    void init()
    {
        m_ui = std::make_unique<ScopedScriptedUi>();
        // Runs before every data row, so the findings of a row come only from its own statements.
        m_db->clearTables({"tblzelnotready", "tblzel", "tblperson", "tblkey", "tblgatepers", "tblpgrouppers", "tblareapers",
                                  "tblzelevents", "tblzeleventsshift"});
        // Defaults are set back explicitly because findings() changes UseArea for some rows, which
        // would otherwise carry over to the next one.
        SetDefaultBool(QStringLiteral("UseArea"), false);
        SetDefaultBool(QStringLiteral("Networkallowed"), true);
        // Viewers installed by the tests refer to local variables of those tests and must not
        // outlive them into the next one.
        SetPreSyncReportViewer({});
    }
    void cleanup() { m_ui.reset(); }

    void findings_data()
    {
        QTest::addColumn<QStringList>("sqls");
        QTest::addColumn<bool>("useArea");
        QTest::addColumn<int>("bits");
        const QString person = "insert into tblperson (persid) values ('%1')";
        // The third value is the key state: 0 is a usable key and 1 a blocked one. A call with two
        // arguments fills the number and the person, and the following arg() fills the state.
        const QString key = "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('%1', '%2', 0, %3, 1)";
        // The first value tells whose id is in persid: 5 stands for a person and 6 for a group of
        // persons.
        const QString gate = "insert into tblgatepers (zelid, gateid, reltype, persid) values ('Z', 0, %1, '%2')";
        const QString member = "insert into tblpgrouppers (pgroupid, persid) values ('%1', '%2')";
        // Together these three rows describe a person P without any finding. Most cases add or
        // leave out one thing, so the expected bits can be traced to that change.
        const QString okPerson = person.arg("P");
        const QString okKey = key.arg("K1", "P").arg(0);
        const QString okLink = gate.arg(5).arg("P");
        QTest::newRow("nothing") << QStringList{okPerson, okKey, okLink} << false << 0;
        QTest::newRow("controller not ready") << QStringList{okPerson, okKey, okLink, "insert into tblzelnotready (zelid) values ('Z')"}
                                              << false << int(FindingControllerNotReady);
        QTest::newRow("controller without network")
            << QStringList{okPerson, okKey, okLink, "insert into tblzel (zelid, zoneid, address) values ('Z', 'NoNet', 1)"} << false
            << int(FindingControllerWithoutNetwork);
        // A person without a key raises this bit alone. The bit for a missing valid key is kept
        // for persons who have keys, none of them usable, as in the next row.
        QTest::newRow("person without key") << QStringList{okPerson, okLink} << false << int(FindingPersonWithoutKey);
        QTest::newRow("only key blocked") << QStringList{okPerson, key.arg("K1", "P").arg(1), okLink} << false
                                          << int(FindingPersonWithoutValidKey);
        QTest::newRow("blocked key next to a valid one") << QStringList{okPerson, okKey, key.arg("K2", "P").arg(1), okLink} << false << 0;
        QTest::newRow("linked through a group") << QStringList{okPerson, okKey, member.arg("G", "P"), gate.arg(6).arg("G")} << false << 0;
        // P has neither a link nor a group, and Q belongs to group G, which is linked to nothing.
        // Both lead to the same bit, which is set once however many persons are affected.
        QTest::newRow("two persons without any link")
            << QStringList{okPerson, okKey, person.arg("Q"), key.arg("K2", "Q").arg(0), member.arg("G", "Q")} << false
            << int(FindingPersonWithoutLink);
        // Every group of a person counts, whatever the order of its membership rows.
        QTest::newRow("linked group joined first")
            << QStringList{okPerson, okKey, member.arg("A", "P"), member.arg("Z", "P"), gate.arg(6).arg("A")} << false << 0;
        QTest::newRow("linked group joined last")
            << QStringList{okPerson, okKey, member.arg("A", "P"), member.arg("Z", "P"), gate.arg(6).arg("Z")} << false << 0;
        QTest::newRow("two unlinked groups") << QStringList{okPerson, okKey, member.arg("A", "P"), member.arg("Z", "P")} << false
                                             << int(FindingPersonWithoutLink);
        QTest::newRow("areas: a linked and an unlinked group")
            << QStringList{okPerson, okKey, member.arg("A", "P"), member.arg("Z", "P"),
                           "insert into tblareapers (areaid, reltype, persid) values ('X', 6, 'Z')"}
            << true << 0;
        // The area is linked to a group Q, but P belongs only to A and Z, so this link does not
        // help.
        QTest::newRow("areas: two unlinked groups")
            << QStringList{okPerson, okKey, member.arg("A", "P"), member.arg("Z", "P"),
                           "insert into tblareapers (areaid, reltype, persid) values ('X', 6, 'Q')"}
            << true << int(FindingPersonWithoutLink);
        // With reltype 6 the id P names a group. The person of the same name is therefore still
        // without a link.
        QTest::newRow("own link of another reltype does not count")
            << QStringList{okPerson, okKey, gate.arg(6).arg("P")} << false << int(FindingPersonWithoutLink);
        QTest::newRow("areas: linked to an area")
            << QStringList{okPerson, okKey, "insert into tblareapers (areaid, reltype, persid) values ('A', 5, 'P')"} << true << 0;
        // When areas are in use only tblareapers counts. The gate link that is enough in the first
        // row is ignored here.
        QTest::newRow("areas: gate link does not count") << QStringList{okPerson, okKey, okLink} << true << int(FindingPersonWithoutLink);
        QTest::newRow("event function without time model")
            << QStringList{okPerson, okKey, okLink,
                           "insert into tblzelevents (zelid, functionfield, typefield, functionname) values ('Z', 1, 2, 'F')"}
            << false << int(FindingEventFunctionWithoutTimeModel);
        // The time model row matches the event function in controller, function field and type
        // field, and so clears the finding of the row before.
        QTest::newRow("event function with time model")
            << QStringList{okPerson, okKey, okLink,
                           "insert into tblzelevents (zelid, functionfield, typefield, functionname) values ('Z', 1, 2, 'F')",
                           "insert into tblzeleventsshift (zelid, functionfield, typefield, shiftid) values ('Z', 1, 2, 'A')"}
            << false << 0;
    }
    void findings()
    {
        QFETCH(QStringList, sqls);
        QFETCH(bool, useArea);
        QFETCH(int, bits);
        execAll(sqls);
        SetDefaultBool(QStringLiteral("UseArea"), useArea);
        // Compared for equality, so an additional finding fails the test as much as a missing one.
        QCOMPARE(PreSyncFindings(), bits);
    }

    void report()
    {
        const QStringList lines =
            PreSyncReport(FindingPersonWithoutKey | FindingEventFunctionWithoutTimeModel, QDateTime(QDate(2026, 5, 4), QTime(13, 2, 1)));
        // Four lines of heading and three for each of the two findings make ten. The findings
        // therefore start at index 4 and 4 + 3 = 7, and the last line, index 9, is blank.
        QCOMPARE(lines.size(), 4 + 6);
        QCOMPARE(lines.at(1), QStringLiteral("Überprüfung vor Steuerungsabgleich  04.05.2026 13:02:01"));
        QCOMPARE(lines.at(4), QStringLiteral("Personen ohne Schlüssel gefunden"));
        QCOMPARE(lines.at(7), QStringLiteral("Zeit/Ereignisfunktion ohne Zeitmodellverknüpfung gefunden"));
        QVERIFY(lines.at(9).isEmpty());
    }

    // Without findings only the question decides; with findings the report is shown instead.
    void askOrReport()
    {
        // Only one answer is queued, for the run without findings. The question count must still
        // be 1 after the second run, which shows that the report replaces the question.
        m_ui->pushAnswer(true);
        QVERIFY(RunPreSyncCheck());
        QCOMPARE(m_ui->texts(QStringLiteral("question")).size(), 1);

        m_db->exec(QStringLiteral("insert into tblzelnotready (zelid) values ('Z')"));
        QStringList shown;
        // What the viewer returns becomes the result of the check: true lets it pass, and the
        // second viewer further down makes it fail.
        SetPreSyncReportViewer([&](const QStringList& r) {
            shown = r;
            return true;
        });
        QVERIFY(RunPreSyncCheck());
        QVERIFY(shown.contains(QStringLiteral("Steuerungen ohne vollständige Konfiguration gefunden")));
        QCOMPARE(m_ui->texts(QStringLiteral("question")).size(), 1);
        SetPreSyncReportViewer([](const QStringList&) { return false; });
        QVERIFY(!RunPreSyncCheck());
    }

    // The info window is open while the queries run and closed before the report, the question
    // or the warning of a failing query.
    void infoWindowAroundTheQueries()
    {
        RecordingInfoWindow window;
        m_ui->pushAnswer(false);
        QVERIFY(!RunPreSyncCheck());
        QCOMPARE(window.events, QStringList({"open Überprüfe Daten.....", "close"}));

        window.events.clear();
        m_db->exec(QStringLiteral("insert into tblzelnotready (zelid) values ('Z')"));
        // Starts as true, so the test also fails if the viewer is never called. At the moment the
        // report appears the info window must already be closed.
        bool openDuringReport = true;
        SetPreSyncReportViewer([&](const QStringList&) {
            openDuringReport = InfoWindowOpen();
            return true;
        });
        QVERIFY(RunPreSyncCheck());
        QVERIFY(!openDuringReport);
        QCOMPARE(window.events, QStringList({"open Überprüfe Daten.....", "close"}));
    }

    // Last: a column that fails when read makes the first query fail.
    void failingQueryClosesTheInfoWindow()
    {
        RecordingInfoWindow window;
        // The computed column divides by zero, but only when a row is read, hence the insert that
        // follows. The column stays in the table after this test, which is why it has to come
        // last.
        m_db->exec(QStringLiteral("alter table tblzelnotready add tav_test_fail computed by (1 / 0)"));
        m_db->exec(QStringLiteral("insert into tblzelnotready (zelid) values ('Z')"));
        bool viewerCalled = false;
        SetPreSyncReportViewer([&](const QStringList&) { return viewerCalled = true; });
        // A failed query counts as a failed check: one warning, no report and no question, and the
        // info window is closed again.
        QVERIFY(!RunPreSyncCheck());
        QVERIFY(!viewerCalled);
        QCOMPARE(window.events, QStringList({"open Überprüfe Daten.....", "close"}));
        QVERIFY(!InfoWindowOpen());
        QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
        QVERIFY(m_ui->texts(QStringLiteral("question")).isEmpty());
    }
};

// Runs without a GUI application, which is enough because message boxes, info window and report
// viewer are all replaced in these tests.
QTEST_GUILESS_MAIN(PreSyncCheckTest)
#include "tst_presynccheck.moc"
