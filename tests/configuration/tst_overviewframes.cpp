// The overview pages of the headings, built from their table, on a fixture with known counts:
// help context, headline, lines, the rights line with and without the right, info captions and
// values with their places.
#include "configuration/forms/overviewpages.h"
#include "foundation/cmdline.h"
#include "foundation/defaults.h"
#include "foundation/platform/uiservices.h"
#include "foundation/rightshandler.h"
#include "tests/support/testdb.h"

#include <QGroupBox>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {
// Answers from a plain set, so a test grants a right by inserting its name; a name not in the set
// is refused.
struct Rights : IRightsProvider {
    QSet<QString> granted;
    bool HasRight(const QString& name) const override { return granted.contains(name); }
};

// Finds the table entry by page class. An unknown class gives null, which the caller has to check
// before it uses the entry.
const OverviewFrame* frameOf(const QString& pageClass)
{
    for (const OverviewFrame& f : OverviewFrames())
        if (f.pageClass == pageClass)
            return &f;
    return nullptr;
}
} // namespace

// The database is filled once, and the expected counts are fixed numbers in frames_data(). A test
// that adds rows therefore has to remove them again, or later data rows see other counts.
class TestOverviewFrames : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void frames_data();
    void frames();
    void failingCountGivesZero();

private:
    QTemporaryDir m_iniDir;
    // Registered by address for the whole run and changed by each data row; cleanupTestCase()
    // withdraws it before the member is destroyed.
    Rights m_rights;
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestOverviewFrames::initTestCase()
{
    SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()});
    SetRightsProvider(&m_rights);
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    // Gives 2 users, 3 rows in tblzel, 1 network, 4 persons, 2 groups and 5 keys. These counts
    // differ within each page, so swapped values would be noticed. The persons come before the
    // keys that name them.
    for (const char* sql : {
             "insert into tbluser (username) values ('ADMIN')",
             "insert into tbluser (username) values ('MEIER')",
             "insert into tblzel (zelid) values ('Z1')",
             "insert into tblzel (zelid) values ('Z2')",
             "insert into tblzel (zelid) values ('Z3')",
             "insert into tblnetwork (zoneid) values ('Netz1')",
             "insert into tblperson (persid, lastname) values ('1', 'Meier')",
             "insert into tblperson (persid, lastname) values ('2', 'Huber')",
             "insert into tblperson (persid, lastname) values ('3', 'Kunz')",
             "insert into tblperson (persid, lastname) values ('4', 'Lang')",
             "insert into tblpgroup (pgroupid) values ('Verwaltung')",
             "insert into tblpgroup (pgroupid) values ('Lager')",
             "insert into tblkey (keynr, persid) values ('K1', '1')",
             "insert into tblkey (keynr, persid) values ('K2', '1')",
             "insert into tblkey (keynr, persid) values ('K3', '2')",
             "insert into tblkey (keynr, persid) values ('K4', '3')",
             "insert into tblkey (keynr, persid) values ('K5', '4')",
             "insert into tblorganisation (name) values ('Muster GmbH')",
         })
        m_db->exec(QString::fromUtf8(sql));
    // One switch on and one off, so that the system page has to show both "Ja" and "Nein".
    SetDefaultBool("TimeControl", true);
    SetDefaultBool("Networkallowed", false);
}

void TestOverviewFrames::cleanupTestCase()
{
    // The database goes first, while the rights provider and the command line are still in place.
    m_db.reset();
    SetRightsProvider(nullptr);
    ResetCommandLine();
}

void TestOverviewFrames::frames_data()
{
    QTest::addColumn<QString>("pageClass");
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("help");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("infoCaption");
    QTest::addColumn<QStringList>("info"); // caption = value @ left, width, L or R

    // Shared by the users, system, controllers and persons pages; the other three have a sentence
    // of their own for each case.
    const QString may = "Sie können die Einstellungen vornehmen.";
    const QString mayNot = "Sie haben nicht das Recht die Einstellungen vorzunehmen.";
    // Read as caption "Anzahl Benutzer:", value 2, left edge 210, width 30, aligned right.
    // frames() builds the same text from the labels, so one string compares content and place.
    const QStringList users = {"Anzahl Benutzer:=2@210,30,R"};
    const QStringList system = {"Name der Organisation=Muster GmbH@130,150,L", "Zeitsteuerung=Ja@130,30,L",
                                "Netzwerk=Nein@130,30,L"};
    const QStringList gates = {"Anzahl Steuerungen=3@180,30,R", "Anzahl Netzwerke=1@180,30,R"};
    const QStringList persons = {"Anzahl der Personen:=4@180,30,R", "Anzahl der Personengruppen:=2@180,30,R",
                                 "Anzahl der Berechtigungen:=5@180,30,R"};
    const QString usersLine = "In diesem Bereich werden die Benutzerberechtigungen vergeben.";
    const QString systemLine = "In diesem Bereich werden die anlagenweiten Einstellungen vorgenommen.";
    const QString gatesLine = "In diesem Bereich werden die Funktionen der Steuerung eingestellt und zugeordnet.";
    const QString todoLine = "In diesem Bereich erfolgt der Abgleich mit einzelnen oder allen Steuerungen.";
    // Two lines here and the rights line after them make three, the highest number that frames()
    // reads.
    const QStringList personLines = {"In diesem Bereich werden die Personen mit den zugehörigen Berechtigungen erfasst.",
                                     "Eine erfasste Person wird einer bestimmten Personengruppe zugeordnet."};
    const QString listLine = "In diesem Bereich werden die Listen erstellt und gedruckt.";
    const QString importLine = "In diesem Bereich werden Daten früherer Programmversionen importiert.";

    // Seven pages, each with and without the right, make 14 rows. Only the rights line differs
    // within a pair; the counts stay the same.
    for (bool right : {true, false}) {
        // Goes into the row name, as in "users with right", which keeps the two rows of a page
        // apart in the results.
        const char* r = right ? "with right" : "without right";
        const QString set = right ? may : mayNot;
        QTest::addRow("users %s", r) << "TFormBenutzerVw" << right << 100 << "Benutzerverwaltung"
                                     << QStringList{usersLine, set} << "Übersicht Benutzer" << users;
        QTest::addRow("system %s", r) << "TFormSystemVw" << right << 200 << "Anlagenverwaltung"
                                      << QStringList{systemLine, set} << "Übersicht Anlage" << system;
        QTest::addRow("controllers %s", r) << "TFormGatesVw" << right << 300 << "Einstellungen Steuerungen"
                                           << QStringList{gatesLine, set} << "Übersicht Steuerungen" << gates;
        // An empty caption means that the page has no info box at all, so the list beside it stays
        // empty.
        QTest::addRow("synchronisation %s", r)
            << "TFormToDoVw" << right << 700 << "Steuerungsabgleich"
            << QStringList{todoLine, right ? "Sie können den Steuerungsabgleich vornehmen."
                                           : "Sie haben nicht das Recht den Steuerungsabgleich vorzunehmen."}
            << "" << QStringList{};
        QTest::addRow("persons %s", r) << "TFormPersonsVw" << right << 500 << "Personenverwaltung"
                                       << (personLines + QStringList{set}) << "Übersicht Personen" << persons;
        QTest::addRow("lists %s", r) << "TFormListVw" << right << 900 << "Listen"
                                     << QStringList{listLine, right ? "Sie können die Listen erstellen."
                                                                    : "Sie haben nicht das Recht Listen zu erstellen."}
                                     << "" << QStringList{};
        QTest::addRow("import %s", r) << "TFormImpExpVw" << right << 1000 << "Import/Export"
                                      << QStringList{importLine, right ? "Sie können die Daten importieren."
                                                                       : "Sie haben die Daten nicht importieren."}
                                      << "" << QStringList{};
    }
}

void TestOverviewFrames::frames()
{
    QFETCH(QString, pageClass);
    QFETCH(bool, right);
    QFETCH(int, help);
    QFETCH(QString, headline);
    QFETCH(QStringList, lines);
    QFETCH(QString, infoCaption);
    QFETCH(QStringList, info);
    const OverviewFrame* frame = frameOf(pageClass);
    // Stops here when the table has no such page, before the pointer is used.
    QVERIFY(frame);
    // The provider is shared by all rows, so a right granted for the row before has to go first.
    m_rights.granted.clear();
    // The name of the right is taken from the table entry itself. The test thus proves that the
    // page asks for that right, not what the right is called. It is granted before the page is
    // built.
    if (right)
        m_rights.granted << frame->right;
    std::unique_ptr<TOverViewForm> page(CreateOverviewPage(*frame));
    // The places below are compared in pixels, so the page gets a fixed size before it is shown.
    page->resize(565, 464);
    page->show();
    QCOMPARE(page->objectName(), pageClass);
    QCOMPARE(page->HelpContext, help);
    QCOMPARE(page->Headline()->text(), headline);
    // Lines that the page lacks are skipped, so a page with two lines gives a list of two and not
    // an empty third entry.
    QStringList shownLines;
    for (int i = 0; i < 3; ++i)
        if (page->TextLine(i))
            shownLines << page->TextLine(i)->text();
    QCOMPARE(shownLines, lines);
    // For pages without an info box its absence is the last check, and the row ends here.
    if (infoCaption.isEmpty()) {
        QVERIFY(!page->InfoBox());
        return;
    }
    QVERIFY(page->InfoBox());
    QCOMPARE(page->InfoBox()->title(), infoCaption);
    QStringList shownInfo;
    for (int i = 0; i < 3; ++i) {
        // Missing rows are skipped. Where a caption exists, the value with the same index is taken
        // to exist as well and is used without a check.
        if (!page->InfoCaption(i))
            continue;
        const TSLabel* v = page->InfoValue(i);
        // Caption and value are filled in by one call, so a percent sign in either is not taken
        // for a placeholder. Any alignment without the left flag counts as "R".
        shownInfo << QString("%1=%2@%3,%4,%5")
                         .arg(page->InfoCaption(i)->text(), v->text())
                         .arg(v->x())
                         .arg(v->width())
                         .arg(v->alignment() & Qt::AlignLeft ? "L" : "R");
    }
    QCOMPARE(shownInfo, info);

    // Values are read again when the page is shown again.
    if (pageClass == "TFormGatesVw") {
        // The fixture has three rows, so a value kept from the first showing would still be 3 and
        // fail against 4.
        m_db->exec("insert into tblzel (zelid) values ('Z4')");
        page->hide();
        page->show();
        QCOMPARE(page->InfoValue(0)->text(), QString("4"));
        // Puts the count back to 3, which the next row for this page expects again.
        m_db->exec("delete from tblzel where zelid = 'Z4'");
    }
}

// A count that fails shows 0.
void TestOverviewFrames::failingCountGivesZero()
{
    // Takes up any message the failed statement may raise, so that no box waits for a click.
    ScopedScriptedUi ui;
    OverviewInfoRow row;
    // The table does not exist, so the statement itself fails; the result has to be the text "0",
    // not an exception or an empty label.
    row.text = "select * from tblgibtsnicht";
    QCOMPARE(OverviewInfoValue(row), QString("0"));
}

QTEST_MAIN(TestOverviewFrames)
#include "tst_overviewframes.moc"
