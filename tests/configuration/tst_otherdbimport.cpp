// The import from another database of this system, with two embedded databases: the source is
// chosen in the database selection and opened through the database-service stand-in. Persons
// here keep their data, a key here skips its person, a failing key leaves neither the person nor
// its keys; a clean run says so, and a source that cannot be opened reports nothing else.
#include "configuration/forms/otherdbimport.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/dbselect.h"
#include "foundation/forms/fdbchoose.h"
#include "foundation/platform/uiservices.h"
#include "foundation/transferlog.h"
#include "foundation/upgrade.h"
#include "tests/support/modal.h"
#include "tests/support/recordingviewer.h"
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using namespace tav::test;

namespace {

// Picks the database file in the selection dialog once it is open.
void chooseInDialog(const QString& fileName)
{
    // Armed before the import is started, because the import does not return while its selection
    // dialog is up; the callback then works inside that dialog.
    OnModal<Tfdbchoose>([fileName](Tfdbchoose* d) {
        // The entries form a tree, so the search goes below the top level; the exact match keeps
        // QUELLE1.FDB and QUELLE2.FDB apart.
        const auto found = d->tvDatabases->findItems(fileName, Qt::MatchExactly | Qt::MatchRecursive);
        // A failed check leaves only this lambda, not the test that armed it; it also keeps
        // first() from being called on an empty list.
        QVERIFY(!found.isEmpty());
        d->tvDatabases->setCurrentItem(found.first());
        // The signal is emitted directly, so no mouse position is needed. The item is made current
        // first, so a slot sees the same entry as the current item and as its argument.
        emit d->tvDatabases->itemDoubleClicked(found.first(), 0);
    }, 20000);
}

// A database of an older schema: tblperson without remark, tblkey without validnr. The error, or
// an empty text.
QString makeSource(const QString& path, const QStringList& inserts)
try {
    // The try block spans the whole body, so the transaction and the database are already
    // destroyed when the handler runs.
    TTavBaseDatabase source;
    source.CreateDatabase(path, QStringLiteral("masterkey"));
    TTavTransaction t(&source);
    // Each call is one transaction: all statements of a list are committed together.
    auto run = [&t](const QStringList& statements) {
        t.StartTransaction();
        for (const QString& statement : statements)
            SqlExec(t, statement);
        t.Commit();
    };
    // The tables are committed on their own before the rows go in, so the inserts work on tables
    // that already exist.
    run({QStringLiteral("create table tblperson (persid varchar(50) not null primary key, firstname varchar(50), "
                        "lastname varchar(50), entrydate timestamp, exitdate timestamp)"),
         QStringLiteral("create table tblkey (keynr varchar(50) not null primary key, persid varchar(50), "
                        "keytype integer, keystate integer)")});
    run(inserts);
    // The file is released here, since the import opens the same file through the service
    // afterwards.
    source.Close();
    return QString();
} catch (const EDatabaseError& e) {
    return e.message();
}

} // namespace

// The target database and the service are made once for the whole run. Before each test init()
// empties the person and key tables, and each test then registers its own source, arms the dialog
// and runs the import.
class TestOtherDbImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void personsAndKeysGoInTogether();
    void cleanRunSaysSo();
    void sourceThatCannotBeOpenedReportsNothingElse();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedDbService> m_service;
    QTemporaryDir m_ini;
    // Registered by address with SetTextViewer, so it has to be unregistered before this object
    // goes away.
    RecordingViewer m_viewer;
};

void TestOtherDbImport::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    // A failed check in initTestCase makes Qt Test skip the tests, so none of them runs on a
    // half-prepared database.
    QVERIFY(UpgradeDatabase());
    m_service = std::make_unique<ScopedDbService>();
    QVERIFY(m_service->ok());
    SetCommandLine({QStringLiteral("INIDIR=") + m_ini.path()});
    // Every server counts as reachable, and the second argument is left as it was.
    SetSelectionServerTest([](const QString&, QString&) { return true; });
    SetTextViewer(&m_viewer);
    // The exception comes first because the trigger below refers to it by name.
    m_db->exec(QStringLiteral("create exception e_test_key 'refused'"));
    // Only the target has this trigger. K-BAD can therefore be written to a source file without
    // trouble and fails only when the import inserts it.
    m_db->exec(QStringLiteral("create trigger t_test_key for tblkey before insert as begin "
                              "if (new.keynr = 'K-BAD') then exception e_test_key; end"));
}

void TestOtherDbImport::cleanupTestCase()
{
    // The global hooks are taken back first, then the service and the database go in the reverse
    // order of their creation.
    SetTextViewer(nullptr);
    SetSelectionServerTest({});
    ResetCommandLine();
    m_service.reset();
    m_db.reset();
}

void TestOtherDbImport::init()
{
    // Only the two tables and the viewer are reset. Source files and registered connections of
    // earlier tests stay, so a new test needs a file name of its own.
    m_db->clearTables({"tblperson", "tblkey"});
    m_viewer.shown.clear();
}

void TestOtherDbImport::personsAndKeysGoInTogether()
{
    // HIER and its key are the obstacles: the same person in the source must not overwrite these
    // names, and K-HIER collides with a key that the source gives to SKIP.
    m_db->exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('HIER', 'Bleibt', 'So')"));
    m_db->exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('K-HIER', 'HIER', 0, 0, 1)"));
    const QString file = QStringLiteral("QUELLE1.FDB");
    // Four persons, four outcomes. HIER exists, so K-NEU is not added either. SKIP fails on K-HIER
    // and loses K-OK with it. HALB has K-GUT and the refused K-BAD, so nothing of it stays. GUT
    // goes in with both keys.
    const QString made = makeSource(m_db->dir() + u'/' + file,
               {"insert into tblperson (persid, firstname, lastname) values ('HIER', 'Anders', 'Quelle')",
                "insert into tblperson (persid, firstname, lastname) values ('SKIP', 'Sk', 'Quelle')",
                "insert into tblperson (persid, firstname, lastname) values ('HALB', 'Ha', 'Quelle')",
                "insert into tblperson (persid, firstname, lastname, entrydate) values ('GUT', 'Gut', 'Quelle', '2024-03-05')",
                "insert into tblkey (keynr, persid, keytype, keystate) values ('K-NEU', 'HIER', 1, 0)",
                "insert into tblkey (keynr, persid, keytype, keystate) values ('K-OK', 'SKIP', 1, 0)",
                "insert into tblkey (keynr, persid, keytype, keystate) values ('K-HIER', 'SKIP', 0, 0)",
                "insert into tblkey (keynr, persid, keytype, keystate) values ('K-GUT', 'HALB', 1, 0)",
                "insert into tblkey (keynr, persid, keytype, keystate) values ('K-BAD', 'HALB', 1, 0)",
                "insert into tblkey (keynr, persid, keytype, keystate) values ('K-1', 'GUT', 1, 0)",
                "insert into tblkey (keynr, persid, keytype, keystate) values ('K-2', 'GUT', 1, 0)"});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QVERIFY(AddConnection(QStringLiteral("LOCALHOST"), m_db->dir(), file));
    ScopedScriptedUi ui;
    chooseInDialog(file);
    QVERIFY(ImportFromOtherDatabase());
    QCOMPARE(ui.texts(QStringLiteral("warning")), QStringList{});
    // Three of the four persons were left out, so the message of a clean run must not appear.
    QVERIFY(!ui.texts(QStringLiteral("information")).contains(QStringLiteral("Übertragung fehlerfrei abgeschlossen")));
    // The source was asked for through the service.
    QVERIFY(m_service->requests().contains(QStringLiteral("ODB ") + m_db->dir() + u'/' + file));
    // All problems are gathered in a single log, shown once, and not in one window per person.
    QCOMPARE(m_viewer.shown.size(), 1);
    const QString log = m_viewer.shown.value(0).join(u'\n');
    for (const char* line : {"Person \"HIER\" bereits vorhanden", "Person \"SKIP\": Berechtigung bereits vorhanden",
                             "Kann Berechtigung zu Person HALB nicht hinzufügen"})
        QVERIFY2(log.contains(QString::fromUtf8(line)), qPrintable(log));
    // The second argument is the text for null. HIER shows it for the three columns never set,
    // while the imported GUT has an empty remark and F in usedates, although the source has
    // neither column.
    QCOMPARE(m_db->rows(QStringLiteral("select persid, firstname, lastname, entrydate, remark, usedates from tblperson order by persid"), "-"),
             (QStringList{"GUT|Gut|Quelle|05.03.2024 00:00:00||F", "HIER|Bleibt|So|-|-|-"}));
    // The source has no validnr, so the import numbers the keys within their person: K-1 gets 1
    // and K-2 gets 2, although HIER already has a key with 1.
    QCOMPARE(m_db->rows(QStringLiteral("select keynr, persid, keytype, validnr from tblkey order by keynr")),
             (QStringList{"K-1|GUT|1|1", "K-2|GUT|1|2", "K-HIER|HIER|0|1"}));
    // The undone HALB must not leave the special transaction open.
    QVERIFY(!ClientDatabase->InTransaction(transspecial));
}

void TestOtherDbImport::cleanRunSaysSo()
{
    const QString file = QStringLiteral("QUELLE2.FDB");
    const QString made = makeSource(m_db->dir() + u'/' + file,
                                    {"insert into tblperson (persid, lastname) values ('NEU', 'Neu')",
                                     "insert into tblkey (keynr, persid, keytype, keystate) values ('K-N', 'NEU', 0, 0)"});
    QVERIFY2(made.isEmpty(), qPrintable(made));
    QVERIFY(AddConnection(QStringLiteral("LOCALHOST"), m_db->dir(), file));
    ScopedScriptedUi ui;
    chooseInDialog(file);
    QVERIFY(ImportFromOtherDatabase());
    // The whole list is compared, so a second information box would fail the test too.
    QCOMPARE(ui.texts(QStringLiteral("information")), QStringList{QStringLiteral("Übertragung fehlerfrei abgeschlossen")});
    QVERIFY(m_viewer.shown.isEmpty());
    // The first key of a new person gets validnr 1.
    QCOMPARE(m_db->rows(QStringLiteral("select keynr, persid, keytype, keystate, validnr from tblkey")), QStringList{"K-N|NEU|0|0|1"});
}

// The service refuses to open the file: only its box is shown, never "fehlerfrei".
void TestOtherDbImport::sourceThatCannotBeOpenedReportsNothingElse()
{
    // No file is created under this name; the connection entry is enough for the dialog to offer
    // it.
    const QString file = QStringLiteral("FEHLT.FDB");
    QVERIFY(AddConnection(QStringLiteral("LOCALHOST"), m_db->dir(), file));
    // This second service lives only for this test. The text after "ODB=" comes back in the box
    // checked below.
    ScopedDbService refusing({QStringLiteral("--fail"), QStringLiteral("ODB=gesperrt")});
    QVERIFY(refusing.ok());
    ScopedScriptedUi ui;
    chooseInDialog(file);
    QVERIFY(!ImportFromOtherDatabase());
    QStringList infos = ui.texts(QStringLiteral("information"));
    // The box separates its lines with a carriage return; replaced by a bar, it can be read in the
    // expected text and in a failure message.
    for (QString& t : infos)
        t.replace(QChar(13), u'|');
    QCOMPARE(infos, QStringList{QStringLiteral("Error opening database!|gesperrt")});
    QVERIFY(m_viewer.shown.isEmpty());
    QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tblperson")), QStringList{"0"});
}

QTEST_MAIN(TestOtherDbImport)
#include "tst_otherdbimport.moc"
