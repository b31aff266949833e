// The authorization list: the rows for each data source and mode from one fixture, and the
// report rendered to PDF with its first page saved as PNG in the build folder.
#include "authorization/configlist.h"
#include "authorization/forms/configlistform.h"
#include "foundation/defaults.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/database.h"
#include "foundation/report.h"
#include "foundation/upgrade.h"
#include "tests/support/pdfpages.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Compares the authorization list with fixed expected rows and headings, then renders it as a
// report. One fixture is loaded before the first test and shared by the rest, so a test that
// changed those rows would disturb the ones after it. The row test calls the row and heading
// functions directly for both data sources and both modes. The report tests go through the builder
// and through the print entry point, whose preview is caught by a handler. Expected texts are
// German, as the list prints them.
class TestConfigList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void rows_data();
    void rows();
    void reportToPdf();
    void printShowsThePreview();

private:
    // Owned here and filled once in initTestCase; there is no reset between tests.
    std::unique_ptr<ScopedTestDatabase> m_db;
};

// Loads the fixture after the schema upgrade, so the inserts meet the upgraded tables. Several
// inserts name no columns, so they depend on the column order and count of those tables. Relation
// type 5 marks a person and 6 a group; a keyval of -1 is the key, and 1 is code number 1.
void TestConfigList::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
    // Function 1 has two names at two gates; function 2 one name. P1 holds function 2 on key and
    // code 1 (and function 1 in the area), group G function 2.
    for (const char* sql : {"delete from tblorganisation", "insert into tblorganisation (name) values ('Muster AG')",
                            "insert into tblgate (zelid, gateid, gatename, depon) values ('Z1', 1, 'Eingang', -1)",
                            "insert into tblgate (zelid, gateid, gatename, depon) values ('Z1', 2, 'Hof', -1)",
                            "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 1, 1, 'Tuer')",
                            "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 2, 1, 'Tor')",
                            "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 1, 2, 'Licht')",
                            "insert into tblperson (persid, firstname, lastname) values ('P1', 'Anna', 'Eins')",
                            "insert into tblareapersfunc values ('A', 5, 'P1', -1, 1)", "insert into tblareapersfunc values ('A', 5, 'P1', -1, 2)",
                            "insert into tblareapersfunc values ('A', 5, 'P1', 1, 2)", "insert into tblareapersfunc values ('A', 6, 'G', -1, 2)",
                            "insert into tblareapersshift values ('A', 5, 'P1', 'Tag')",
                            "insert into tblgatepersfunc values ('Z1', 1, 5, 'P1', -1, 2, 'Licht')",
                            "insert into tblgatepersfunc values ('Z1', 1, 5, 'P1', 1, 2, 'Licht')",
                            "insert into tblgatepersfunc values ('Z1', 1, 6, 'G', -1, 2, 'Licht')",
                            "insert into tblgatepersshift values ('Z1', 1, 5, 'P1', 'Tag')"})
        m_db->exec(QString::fromUtf8(sql));
}

// Each expected string is group, groupText and l1 to l4 joined by bars. The group G has no model
// in the fixture, so its rows end in a bar. The two headings are joined the same way, and a
// trailing bar there means that the second heading is empty.
void TestConfigList::rows_data()
{
    QTest::addColumn<bool>("useArea");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("headings");
    // With areas key and code print once (the query leaves out keyval); function 1 has two names.
    QTest::newRow("areas, by area") << true << 1 << QStringList{"A|A|P1|||Tag", "A|A|P1||Licht|Tag", "A|A|G||Licht|"} << "Bereich|";
    // Grouping by person swaps the roles: the person becomes the group with a longer group text,
    // and the area moves to l1. G has no row in the person table, and its group text is the bare
    // id.
    QTest::newRow("areas, by person") << true << 2
                                      << QStringList{"P1|P1 Eins, Anna|A|||Tag", "P1|P1 Eins, Anna|A||Licht|Tag", "G|G|A||Licht|"} << "Raumzone|";
    // By gate nothing is merged: P1 holds function 2 on the key and on code 1, which gives two
    // rows with the same text. The name Licht comes from the stored authorization itself. Function
    // 1 is missing here because the fixture grants it only in the area.
    QTest::newRow("gates, by gate") << false << 1
                                    << QStringList{"Z1|Z1|Eingang|P1|Licht|Tag", "Z1|Z1|Eingang|P1|Licht|Tag", "Z1|Z1|Eingang|G|Licht|"}
                                    << "Bereich|Person";
    QTest::newRow("gates, by person") << false << 2
                                      << QStringList{"P1|P1 Eins, Anna|Z1|Eingang|Licht|Tag", "P1|P1 Eins, Anna|Z1|Eingang|Licht|Tag",
                                                     "G|G|Z1|Eingang|Licht|"}
                                      << "Steuerung|Bereich";
}

// The comparison is exact in content and order, so a changed sort in the row query fails here just
// as a missing row does.
void TestConfigList::rows()
{
    QFETCH(bool, useArea);
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    QFETCH(QString, headings);
    QStringList got;
    // Joining the fields keeps empty ones visible as adjacent bars, so a value that slips into the
    // neighbouring column is noticed.
    for (const auto& r : ConfigurationListRows(useArea, mode))
        got << QStringList{r.group, r.groupText, r.l1, r.l2, r.l3, r.l4}.join(u'|');
    QCOMPARE(got, expected);
    const TCfgListHeadings h = ConfigurationListHeadings(useArea, mode);
    QCOMPARE(h.heading1 + u'|' + h.heading2, headings);
}

// Builds the report without areas and by person, checks its text first and only then writes the
// file, so a content error shows up before any PDF problem.
void TestConfigList::reportToPdf()
{
    TReport report;
    BuildConfigurationListReport(report, false, 2);
    QCOMPARE(report.DocumentCount(), 1);
    const QString text = report.DocumentText(0);
    // The missing part is passed as the failure message, since the loop alone would not tell which
    // text was absent.
    for (const char* part : {"Konfiguration", "Firma : Muster AG", "P1 Eins, Anna", "Funktion", "Zeitmodell", "Steuerung", "Eingang"})
        QVERIFY2(text.contains(QString::fromUtf8(part)), part);
    const QString pdf = QStringLiteral(TAV_BINARY_DIR "/authorization_list.pdf");
    QVERIFY(report.WritePdf(pdf));
    QCOMPARE(tav::test::PdfPageCount(pdf), 1);
    // The picture is optional: on a machine without the tool at this path the test ends after the
    // page count and still passes.
    if (QFile::exists(QStringLiteral("/usr/bin/pdftoppm"))) {
        QProcess p;
        // With -singlefile the tool writes just the first page and adds no page number to the
        // name, which is why the check below can look for authorization_list.png.
        p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), QStringLiteral("-singlefile"), pdf,
                                             QStringLiteral(TAV_BINARY_DIR "/authorization_list")});
        // Waits up to 60 seconds; a process that could not start also makes this false.
        QVERIFY(p.waitForFinished(60000));
        QVERIFY(QFile::exists(QStringLiteral(TAV_BINARY_DIR "/authorization_list.png")));
    }
}

// PrintConfigurationList receives just the mode, so the choice between areas and gates has to come
// from the UseArea default set here.
void TestConfigList::printShowsThePreview()
{
    SetDefaultBool(QStringLiteral("UseArea"), true);
    QString shown;
    // The text is copied out during the call, so the test keeps no reference to the report. The
    // handler captures a local variable by reference.
    SetReportPreviewHandler([&](const TReport& r) { shown = r.DocumentText(0); });
    PrintConfigurationList(1);
    // Removed before the checks, because a failing QVERIFY returns at once and would leave a
    // handler pointing to a dead local.
    SetReportPreviewHandler({});
    QVERIFY(shown.contains(QStringLiteral("Bereich")));
    QVERIFY(shown.contains(QStringLiteral("Licht")));
    QVERIFY(!shown.contains(QStringLiteral("Eingang"))); // with areas no gate names
}

QTEST_MAIN(TestConfigList)
#include "tst_configlist.moc"
