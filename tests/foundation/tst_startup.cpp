// The start-up chain against the database-service stand-in and a fresh embedded database.
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/splash.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/startup.h"
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

using namespace tav;
using namespace tav::test;

namespace {

// The "|" marks stand for carriage returns, the form boxes() produces, so these constants can be
// compared with its output once the kind, such as "warning: ", is put in front.
const QString kMoved = QStringLiteral(
    "Die Datenbank wurde umgezogen.|Überprüfen Sie die eingerichteten Comm-Server und ZEL-Net Verbindungen im "
    "Hauptmenue Menuepunkt System.");
const QString kNotConnected = QStringLiteral("Datenbankverbindung nicht erfolgreich.|Programm wird abgebrochen");
const QString kDefaultDeleted =
    QStringLiteral("Die Standarddatenbank wurde gelöscht.|Sie müssen die Datenbank nach Neustart neu auswählen.");

// Every box shown, as "kind: text" with line breaks as "|".
QStringList boxes(const ScriptedUiServices& ui)
{
    QStringList out;
    // Only the carriage return (13) is mapped. A line feed in a shown text would stay as it is and
    // make the comparison with the expected strings fail.
    for (const auto& s : ui.shown())
        out << s.kind + QStringLiteral(": ") + QString(s.text).replace(QChar(13), QLatin1Char('|'));
    return out;
}

// The trace lines without their time stamps.
QStringList traces(const CapturingEventLog& log)
{
    QStringList out;
    for (const QString& line : log.traces()) {
        // A line is cut at the first of these words found in list order, not at the leftmost one.
        // The search is case-sensitive, and a line with none of the words is dropped, so unrelated
        // trace output cannot disturb the comparisons.
        for (const char* known : {"initapplication", "Connect", "Init User", "CheckAccess"}) {
            const qsizetype at = line.indexOf(QLatin1String(known));
            if (at >= 0) {
                out << line.mid(at);
                // One trace line gives at most one entry, even if it contains several of the
                // words.
                break;
            }
        }
    }
    return out;
}

} // namespace

// Qt Test runs init() before and cleanup() after each test function and each data row, so every
// case starts with its own database, folders, hooks and counters. The tests share state through
// globals (ClientDatabase, the hooks, the command line), which is why both functions reset them.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void chainConnectsAndRecordsLocation();
    void failuresShowTheirTextsOnce_data();
    void failuresShowTheirTextsOnce();
    void attachFailureIsFatal();
    void movedDatabaseIsShownOnce();
    void commandLineOverridesProgramIni();
    void programIniLocationAndItsReset();
    void selectionDialog();
    void localhostIsTheEmbeddedEngine_data();
    void localhostIsTheEmbeddedEngine();
    void noDbCheckSkipsUpgradeAndVersion();
    void loginResult();
    void networkTests_data();
    void networkTests();
    void trayProgramRoutine();
    void splashWindow();
    void closingCommitsNumberedTransactionsOnly();

private:
    // Names the test database by DBDIR and DBASE and leaves out DBSVR, which means the embedded
    // engine. Further arguments such as NODBCHECK or INIDIR=... go in extra.
    void useDatabaseOnCommandLine(const QStringList& extra = {});
    void setDbState(int state);

    // Owns the database file and the fixture's own connection, which is closed outside the few
    // places where a test prepares data before a start.
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<QTemporaryDir> m_folders;
    // Counts calls of the fatal exit handler, which in these tests returns instead of ending the
    // process.
    int m_fatalCalls = 0;
    int m_upgradeCalls = 0;
    int m_upgradeTarget = 0;
    // 28 is the version that initapplication accepts; 27 and 29 are refused as older and newer.
    // The tray routine wants 20 instead.
    int m_stateAfterUpgrade = 28;
    bool m_upgradeOk = true;
    // Hooks append to this list as they are called, so a test can check the order of steps across
    // start and close.
    QStringList m_order;
};

void TestStartup::init()
{
    m_folders = std::make_unique<QTemporaryDir>();
    // The base name of this path selects the ini file when initapplication gets an empty name,
    // here TavConfigPro.ini. trayProgramRoutine() changes the path to get TavPass.ini.
    SetProgramFilePath(m_folders->filePath(QStringLiteral("prog/TavConfigPro")));
    SetSpecialFolder(SpecialFolder::AppData, m_folders->filePath(QStringLiteral("appdata")));
    SetSpecialFolder(SpecialFolder::MyDocuments, m_folders->filePath(QStringLiteral("docs")));
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    // The start-up makes its own connection; the fixture keeps (and frees) its one.
    m_db->db()->Close();
    // A start must not find a connection already in the global. Tests that store a default before
    // starting point it at the fixture's connection for that moment and clear it again.
    ClientDatabase = nullptr;
    m_fatalCalls = m_upgradeCalls = m_upgradeTarget = 0;
    m_stateAfterUpgrade = 28;
    m_upgradeOk = true;
    m_order.clear();
    // Counting instead of exiting keeps the test process alive and lets attachFailureIsFatal() see
    // what the start does after the handler has returned.
    SetFatalExitHandler([this] { ++m_fatalCalls; });
    StartupHooks& h = Startup();
    // Assigning a fresh set first drops every hook of an earlier test; the defaults most tests
    // share are then installed on top.
    h = StartupHooks();
    // The schema upgrade stands in here: it only sets the version the test wants.
    h.upgradeDatabase = [this](int target) {
        ++m_upgradeCalls;
        m_upgradeTarget = target;
        // DBState is written only on success. The version check that follows in the start
        // therefore sees the value from setDbState(), while a failed upgrade leaves the stored
        // version alone and is reported through the return value.
        if (m_upgradeOk)
            SetDefaultInt(QStringLiteral("DBState"), m_stateAfterUpgrade);
        return m_upgradeOk;
    };
    // These two entries show that rights are made only after a successful connect and version
    // check, and where in the closing order they are freed.
    h.createUserRights = [this] { m_order << QStringLiteral("rights made"); };
    h.freeUserRights = [this] { m_order << QStringLiteral("rights freed"); };
}

void TestStartup::cleanup()
{
    {
        // A service of its own takes the close request of a database still connected.
        ScopedDbService sink;
        // This comes before the hooks are replaced and before m_db is reset: a start that a test
        // left open still holds the database file, and its closing still calls freeUserRights.
        DoneApplication();
    }
    // Tests install lambdas that capture their own locals by reference. Those locals are gone by
    // now, so the hooks must not live on into the next start.
    Startup() = StartupHooks();
    SetFatalExitHandler({});
    ResetCommandLine();
    // The fixture database goes after the application's connection has been closed. The folder
    // paths are cleared next, and the temporary folder they point into is deleted last.
    m_db.reset();
    SetProgramFilePath(QString());
    SetSpecialFolder(SpecialFolder::AppData, QString());
    SetSpecialFolder(SpecialFolder::MyDocuments, QString());
    m_folders.reset();
}

void TestStartup::useDatabaseOnCommandLine(const QStringList& extra)
{
    SetCommandLine(QStringList{QStringLiteral("DBDIR=") + m_db->dir(), QStringLiteral("DBASE=") + m_db->fileName()} + extra);
}

void TestStartup::setDbState(int state)
{
    m_stateAfterUpgrade = state;
}

// Follows one complete start and close: password request, file opening, upgrade, user rights,
// login and recording of the location, then the closing in its fixed order.
void TestStartup::chainConnectsAndRecordsLocation()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    useDatabaseOnCommandLine();
    ScopedScriptedUi ui;
    ScopedCapturingEventLog log;
    Startup().checkAccess = [this] {
        m_order << QStringLiteral("login");
        return true;
    };
    // The arguments are, in order: read the location from the program ini, run the login, compare
    // and record the location, the network test mode (0 none, 1 fatal, 2 reported only) and the
    // ini name, where an empty one means the program's own.
    QVERIFY(initapplication(false, true, true, 2, QString()));
    QVERIFY(ClientDatabase && ClientDatabase->Connected());
    QCOMPARE(ClientDatabase->DataDir, m_db->dir());
    QCOMPARE(ClientDatabase->DatabaseName, m_db->fileName());
    QCOMPARE(m_upgradeTarget, 28);
    // The order matters: the password has to be fetched before the file is opened. Comparing the
    // whole list also proves that no other request was sent up to this point.
    QCOMPARE(service.requests(), (QStringList{QStringLiteral("GET SYSDBA"), QStringLiteral("ODB ") + m_db->path()}));
    // The location is stored as server|directory|file, with the directory in upper case and the
    // server empty for the embedded engine. A directory /tmp/ab gives "|/TMP/AB|DB.FDB". The
    // default "x" would show up if nothing had been recorded.
    QCOMPARE(GetDefault(QStringLiteral("DBLocation"), QStringLiteral("x")),
             QStringLiteral("|") + m_db->dir().toUpper() + QStringLiteral("|DB.FDB"));
    QVERIFY2(boxes(ui).isEmpty(), qPrintable(boxes(ui).join('\n')));
    QCOMPARE(traces(log), (QStringList{"initapplication starts, library-search guard on", "Connect OK", "Init User OK", "CheckAccess True",
                                       "initapplication ends"}));

    // Closing: user rights first, then the database, which tells the service to close the file.
    DoneApplication();
    QVERIFY(!ClientDatabase);
    // The list covers both calls: rights are made before the login hook runs, and are freed when
    // the application closes.
    QCOMPARE(m_order, (QStringList{"rights made", "login", "rights freed"}));
    QCOMPARE(service.requests().last(), QStringLiteral("CDB ") + m_db->path());
}

void TestStartup::failuresShowTheirTextsOnce_data()
{
    // Each row breaks one step of the start. A failure while connecting shows its cause and then
    // the general message; a failed upgrade or a wrong version shows a single box.
    QTest::addColumn<QStringList>("serviceArgs");
    QTest::addColumn<int>("dbState");
    QTest::addColumn<bool>("upgradeOk");
    QTest::addColumn<QStringList>("expected");
    // The 300 ms in the expected text is the timeout that failuresShowTheirTextsOnce() passes to
    // the service fixture, so the two must be changed together.
    QTest::newRow("no answer") << QStringList{"--silent", "*"} << 28 << true
                               << QStringList{"information: Error getting password!|Internal exception Read timed out (300 ms)",
                                              "warning: " + kNotConnected};
    QTest::newRow("error reply") << QStringList{"--fail", "GET=Zugriff verweigert"} << 28 << true
                                 << QStringList{"information: Error getting password!|Zugriff verweigert", "warning: " + kNotConnected};
    QTest::newRow("open refused") << QStringList{"--fail", "ODB=Datei gesperrt"} << 28 << true
                                  << QStringList{"information: Error opening database!|Datei gesperrt", "warning: " + kNotConnected};
    QTest::newRow("older version") << QStringList{} << 27 << true
                                   << QStringList{"warning: Falsche Datenbankversion.|Programm wird abgebrochen"};
    QTest::newRow("newer version")
        << QStringList{} << 29 << true
        << QStringList{"warning: Datenbank wurde mit einer neuen Programmversion bearbeitet.|Programm wird abgebrochen"};
    QTest::newRow("upgrade failed") << QStringList{} << 28 << false
                                    << QStringList{"warning: Datenbanktest nicht erfolgreich|Programm wird abgebrochen"};
}

void TestStartup::failuresShowTheirTextsOnce()
{
    QFETCH(QStringList, serviceArgs);
    QFETCH(int, dbState);
    QFETCH(bool, upgradeOk);
    QFETCH(QStringList, expected);
    ScopedDbService service(serviceArgs, QStringLiteral("masterkey"), 300);
    QVERIFY(service.ok());
    useDatabaseOnCommandLine();
    setDbState(dbState);
    m_upgradeOk = upgradeOk;
    ScopedScriptedUi ui;
    ScopedCapturingEventLog log;
    QVERIFY(!initapplication(false, true, true, 2, QString()));
    QCOMPARE(boxes(ui), expected);
    // Rows that end with the general connect message must also have traced the failure. The
    // version and upgrade rows fail after a successful connect, so they are left out.
    if (expected.last().endsWith(kNotConnected))
        QVERIFY(traces(log).contains(QStringLiteral("Connect failed")));
    // User rights need a usable database, so no failing row may get as far as making them.
    QVERIFY(!m_order.contains(QStringLiteral("rights made")));
}

void TestStartup::attachFailureIsFatal()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    // The service answers a file that does not exist.
    service.setSetting(QStringLiteral("OpenPath"), m_db->dir() + QStringLiteral("/MISSING.FDB"));
    useDatabaseOnCommandLine();
    ScopedScriptedUi ui;
    QVERIFY(!initapplication(false, true, true, 2, QString()));
    // The handler runs once and returns, so the start carries on to its general connect message.
    // That is why a third box follows the two of the fatal path.
    QCOMPARE(m_fatalCalls, 1);
    const QStringList shown = boxes(ui);
    QCOMPARE(shown.size(), 3);
    QVERIFY2(shown[0].startsWith(QStringLiteral("warning: Datenbankverbindung zu Datenbank DB.FDB nicht möglich.|")) &&
                 shown[0].contains(QStringLiteral("MISSING.FDB")),
             qPrintable(shown[0]));
    QCOMPARE(shown[1], QStringLiteral("warning: Programm wird abgebrochen."));
    QCOMPARE(shown[2], QStringLiteral("warning: ") + kNotConnected);
    // The file the service opened is closed again with the name that was asked for.
    DoneApplication();
    QCOMPARE(service.requests().last(), QStringLiteral("CDB ") + m_db->path());
}

void TestStartup::movedDatabaseIsShownOnce()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    useDatabaseOnCommandLine();
    // Stored by an earlier start elsewhere.
    m_db->db()->Open(m_db->path(), QStringLiteral("masterkey"));
    ClientDatabase = m_db->db();
    SetDefault(QStringLiteral("DBLocation"), QStringLiteral("SERVER1|/OLD|DB.FDB"));
    m_db->db()->Close();
    ClientDatabase = nullptr;
    ScopedScriptedUi ui;
    // The stored SERVER1|/OLD|DB.FDB differs from the current location, so the notice appears and
    // the new location is stored. The second start finds them equal, and the count of boxes stays
    // at 1.
    QVERIFY(initapplication(false, false, true, 0, QString()));
    QCOMPARE(boxes(ui), QStringList{"information: " + kMoved});
    DoneApplication();
    QVERIFY(initapplication(false, false, true, 0, QString()));
    QCOMPARE(boxes(ui).size(), 1);
    // Without the flag nothing is compared.
    DoneApplication();
    m_db->db()->Open(m_db->path(), QStringLiteral("masterkey"));
    ClientDatabase = m_db->db();
    SetDefault(QStringLiteral("DBLocation"), QStringLiteral("SERVER2|/OLD|DB.FDB"));
    m_db->db()->Close();
    ClientDatabase = nullptr;
    // The third argument is false here. The different SERVER2 entry causes no notice and is not
    // overwritten, as the last comparison shows.
    QVERIFY(initapplication(false, false, false, 0, QString()));
    QCOMPARE(boxes(ui).size(), 1);
    QCOMPARE(GetDefault(QStringLiteral("DBLocation"), QString()), QStringLiteral("SERVER2|/OLD|DB.FDB"));
}

void TestStartup::commandLineOverridesProgramIni()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    const QString iniDir = m_folders->filePath(QStringLiteral("ini"));
    QDir().mkpath(iniDir);
    const QString iniFile = iniDir + QStringLiteral("/TavConfigPro.ini");
    QFile f(iniFile);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // This location cannot be opened. If the ini file won over the command line, the start would
    // look for GONE.FDB in /nowhere and fail.
    f.write("[Database]\r\nServer=\r\nDataDir=/nowhere\r\nDatabasename=GONE.FDB\r\n");
    f.close();
    // The file is kept byte for byte, so the comparison at the end also catches a rewrite that
    // changes nothing but line ends or the order of keys.
    const QByteArray before = [&] {
        QFile r(iniFile);
        r.open(QIODevice::ReadOnly);
        return r.readAll();
    }();
    useDatabaseOnCommandLine({QStringLiteral("INIDIR=") + iniDir});
    ScopedScriptedUi ui;
    // Reading the ini file is switched on, so both sources are available and the command line has
    // to take precedence. It must do so for this run only, without being written back to the file.
    QVERIFY(initapplication(true, false, false, 0, QString()));
    QCOMPARE(ClientDatabase->DataDir, m_db->dir());
    QFile after(iniFile);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
}

void TestStartup::programIniLocationAndItsReset()
{
    const QString iniDir = m_folders->filePath(QStringLiteral("ini"));
    QDir().mkpath(iniDir);
    {
        // updateFile() has to succeed before the start, which reads the file through its own
        // object.
        TIniFile ini(iniDir + QStringLiteral("/TIMEREC.ini"));
        ini.writeString(QStringLiteral("Database"), QStringLiteral("Server"), QString());
        ini.writeString(QStringLiteral("Database"), QStringLiteral("DataDir"), m_db->dir());
        ini.writeString(QStringLiteral("Database"), QStringLiteral("Databasename"), m_db->fileName());
        QVERIFY(ini.updateFile());
    }
    SetCommandLine({QStringLiteral("INIDIR=") + iniDir});
    {
        ScopedDbService service;
        QVERIFY(service.ok());
        // The name passed in replaces the program's own: TIMEREC.ini is read although the program
        // path ends in TavConfigPro.
        QVERIFY(initapplication(true, false, false, 0, QStringLiteral("TIMEREC")));
        QCOMPARE(ClientDatabase->DatabaseName, m_db->fileName());
        DoneApplication();
    }
    // A failed connect empties the stored location and says so.
    ScopedDbService refusing({QStringLiteral("--fail"), QStringLiteral("ODB=weg")});
    QVERIFY(refusing.ok());
    ScopedScriptedUi ui;
    QVERIFY(!initapplication(true, false, false, 0, QStringLiteral("TIMEREC")));
    // The notice about the deleted default stands between the cause and the general message. It
    // belongs to a location taken from the ini file; the same failure with a command-line location
    // shows only the other two.
    QCOMPARE(boxes(ui), (QStringList{"information: Error opening database!|weg", "information: " + kDefaultDeleted,
                                     "warning: " + kNotConnected}));
    TIniFile ini(iniDir + QStringLiteral("/TIMEREC.ini"));
    // The keys remain and only their values are emptied. Reading with the default "x" tells the
    // two apart: a missing key would return "x", an empty one returns an empty string.
    QVERIFY(ini.valueExists(QStringLiteral("Database"), QStringLiteral("DataDir")));
    QCOMPARE(ini.readString(QStringLiteral("Database"), QStringLiteral("DataDir"), QStringLiteral("x")), QString());
    QCOMPARE(ini.readString(QStringLiteral("Database"), QStringLiteral("Databasename"), QStringLiteral("x")), QString());
}

void TestStartup::selectionDialog()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    // With no command line and the ini switched off, the chooser hook is the only source left for
    // a location.
    SetCommandLine({});
    ScopedScriptedUi ui;
    // Without a dialog (or when it is cancelled) the start ends quietly.
    QVERIFY(!initapplication(false, false, false, 0, QString()));
    Startup().chooseDatabase = [](QString&, QString&, QString&) { return false; };
    QVERIFY(!initapplication(false, false, false, 0, QString()));
    QVERIFY(boxes(ui).isEmpty());
    // An empty request list proves that both starts ended before asking for a password, so a
    // cancelled selection leaves nothing to close.
    QVERIFY(service.requests().isEmpty());
    // The hook returns the choice through its three references, and true means it was confirmed.
    Startup().chooseDatabase = [this](QString& server, QString& dir, QString& name) {
        server.clear();
        dir = m_db->dir();
        name = m_db->fileName();
        return true;
    };
    QVERIFY(initapplication(false, false, false, 0, QString()));
    QCOMPARE(ClientDatabase->DatabaseName, m_db->fileName());
}

void TestStartup::localhostIsTheEmbeddedEngine_data()
{
    QTest::addColumn<QString>("from");   // "command line", "ini" or "selection"
    QTest::addColumn<QString>("server");
    // The rows vary both the source of the server name and its spelling, because the test for
    // localhost has to ignore case in all three ways in.
    QTest::newRow("no DBSVR") << "command line" << "";
    QTest::newRow("DBSVR=localhost") << "command line" << "localhost";
    QTest::newRow("DBSVR=LOCALHOST") << "command line" << "LOCALHOST";
    QTest::newRow("program ini") << "ini" << "Localhost";
    QTest::newRow("selection") << "selection" << "LOCALHOST";
}

// However LOCALHOST is named, the file is opened by the embedded engine (no server on port
// 41800 is asked) and the location is recorded alike.
void TestStartup::localhostIsTheEmbeddedEngine()
{
    QFETCH(QString, from);
    QFETCH(QString, server);
    ScopedDbService service;
    QVERIFY(service.ok());
    const QString iniDir = m_folders->filePath(QStringLiteral("ini"));
    QDir().mkpath(iniDir);
    bool useIni = false;
    if (from == QLatin1String("command line")) {
        // An empty server leaves DBSVR out altogether instead of passing it without a value, so
        // this row covers the missing argument.
        useDatabaseOnCommandLine(server.isEmpty() ? QStringList{} : QStringList{QStringLiteral("DBSVR=") + server});
    } else if (from == QLatin1String("ini")) {
        TIniFile ini(iniDir + QStringLiteral("/TavConfigPro.ini"));
        ini.writeString(QStringLiteral("Database"), QStringLiteral("Server"), server);
        ini.writeString(QStringLiteral("Database"), QStringLiteral("DataDir"), m_db->dir());
        ini.writeString(QStringLiteral("Database"), QStringLiteral("Databasename"), m_db->fileName());
        QVERIFY(ini.updateFile());
        SetCommandLine({QStringLiteral("INIDIR=") + iniDir});
        useIni = true;
    } else {
        SetCommandLine({});
        Startup().chooseDatabase = [this, server](QString& s, QString& dir, QString& name) {
            s = server;
            dir = m_db->dir();
            name = m_db->fileName();
            return true;
        };
    }
    ScopedScriptedUi ui;
    QVERIFY2(initapplication(useIni, false, true, 0, QString()), qPrintable(boxes(ui).join('\n')));
    // The bare path without a host in front shows that the embedded engine was chosen; a remote
    // connection would have to name its server.
    QCOMPARE(ClientDatabase->ConnectionString(), m_db->path());
    // The server part is stored empty even when localhost was named, so a change of spelling does
    // not alter the recorded location.
    QCOMPARE(GetDefault(QStringLiteral("DBLocation"), QString()),
             QStringLiteral("|") + m_db->dir().toUpper() + QStringLiteral("|DB.FDB"));
    QCOMPARE(service.requests().first(), QStringLiteral("GET SYSDBA"));
}

void TestStartup::noDbCheckSkipsUpgradeAndVersion()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    useDatabaseOnCommandLine({QStringLiteral("NODBCHECK")});
    // If the upgrade hook ran, it would store 5 and the version check would refuse the start.
    // Success without a box therefore shows that NODBCHECK skips it.
    setDbState(5);
    ScopedScriptedUi ui;
    QVERIFY(initapplication(false, false, false, 0, QString()));
    QCOMPARE(m_upgradeCalls, 0);
    QVERIFY(boxes(ui).isEmpty());
}

void TestStartup::loginResult()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    useDatabaseOnCommandLine();
    ScopedScriptedUi ui;
    ScopedCapturingEventLog log;
    Startup().checkAccess = [] { return false; };
    // The refusal comes after a successful connect, so the database stays open: GetDefault can
    // still read from it below, and DoneApplication() has to close it before the next start.
    QVERIFY(!initapplication(false, true, true, 2, QString()));
    QVERIFY(traces(log).contains(QStringLiteral("CheckAccess False")));
    QVERIFY(boxes(ui).isEmpty());
    // A refused login records no location.
    QCOMPARE(GetDefault(QStringLiteral("DBLocation"), QStringLiteral("none")), QStringLiteral("none"));
    // Without the flag the login is not run.
    DoneApplication();
    // The refusing hook is still installed, so this start succeeds only because its second
    // argument is false.
    QVERIFY(initapplication(false, false, false, 0, QString()));
}

void TestStartup::networkTests_data()
{
    // The ran column lists the tests in the order they are called, and the stored columns hold the
    // value recorded for a passed test, with 0 for none.
    QTest::addColumn<int>("netTest");
    QTest::addColumn<bool>("commOk");
    QTest::addColumn<bool>("zelOk");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("ran");
    QTest::addColumn<int>("storedComm");
    QTest::addColumn<int>("storedZel");
    QTest::newRow("both pass") << 1 << true << true << true << QStringList{"comm", "zel"} << 34 << 29;
    QTest::newRow("comm fails, fatal") << 1 << false << true << false << QStringList{"comm"} << 0 << 0;
    // In mode 2 a failed comm test does not stop the start, but the ZEL-Net test is still skipped
    // and neither is recorded as passed.
    QTest::newRow("comm fails, reported only") << 2 << false << true << true << QStringList{"comm"} << 0 << 0;
    // The comm result is recorded before the ZEL-Net test runs, so it is kept although the start
    // as a whole fails.
    QTest::newRow("zel fails, fatal") << 1 << true << false << false << QStringList{"comm", "zel"} << 34 << 0;
    QTest::newRow("no test") << 0 << false << false << true << QStringList{} << 0 << 0;
    // The tests themselves are not installed (only the checks whether they are due): nothing
    // runs, nothing fails, nothing is recorded as tested.
    QTest::newRow("tests not installed") << 1 << true << true << true << QStringList{} << 0 << 0;
}

void TestStartup::networkTests()
{
    QFETCH(int, netTest);
    QFETCH(bool, commOk);
    QFETCH(bool, zelOk);
    QFETCH(bool, result);
    QFETCH(QStringList, ran);
    QFETCH(int, storedComm);
    QFETCH(int, storedZel);
    ScopedDbService service;
    QVERIFY(service.ok());
    useDatabaseOnCommandLine();
    QStringList tests;
    StartupHooks& h = Startup();
    // Both tests are declared due in every row, so what runs depends on the mode, on the earlier
    // result and on whether the test hooks are installed.
    h.commServerTestNeeded = [] { return true; };
    h.zelNetTestNeeded = [] { return true; };
    if (QByteArray(QTest::currentDataTag()) != "tests not installed") {
        h.testCommServers = [&] {
            tests << QStringLiteral("comm");
            return commOk;
        };
        h.testZelNet = [&] {
            tests << QStringLiteral("zel");
            return zelOk;
        };
    }
    // The start runs inside this comparison, so tests and the stored defaults are complete only
    // from the next line on.
    QCOMPARE(initapplication(false, false, false, netTest, QString()), result);
    QCOMPARE(tests, ran);
    // These defaults are read through the connection of the start, which stays open even when the
    // start returned false.
    QCOMPARE(GetDefaultInt(QStringLiteral("TestTavComm"), 0), storedComm);
    QCOMPARE(GetDefaultInt(QStringLiteral("TestIPLan"), 0), storedZel);
}

void TestStartup::trayProgramRoutine()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    const QString iniDir = m_folders->filePath(QStringLiteral("ini"));
    QDir().mkpath(iniDir);
    SetProgramFilePath(m_folders->filePath(QStringLiteral("prog/TavPass")));
    // The command line's location is not the tray program's: it reads only its ini file.
    useDatabaseOnCommandLine({QStringLiteral("INIDIR=") + iniDir});
    ScopedScriptedUi ui;
    // No TavPass.ini exists yet. The command line names a usable database, and the warning shows
    // that its location is ignored.
    QVERIFY(!initapplicationPass(true, false));
    QCOMPARE(boxes(ui), QStringList{"warning: keine Datenbank gewählt|Programm wird abgebrochen"});
    {
        TIniFile ini(iniDir + QStringLiteral("/TavPass.ini"));
        ini.writeString(QStringLiteral("Database"), QStringLiteral("DataDir"), m_db->dir());
        ini.writeString(QStringLiteral("Database"), QStringLiteral("Databasename"), m_db->fileName());
        QVERIFY(ini.updateFile());
    }
    setDbState(20);
    int commTests = 0;
    Startup().testCommServers = [&] {
        ++commTests;
        return false; // only reported
    };
    // Without a ZEL-Net test nothing is recorded as tested.
    QVERIFY(initapplicationPass(true, false));
    QCOMPARE(m_upgradeTarget, 20);
    QCOMPARE(GetDefault(QStringLiteral("DBLocation"), QString()),
             QStringLiteral("|") + m_db->dir().toUpper() + QStringLiteral("|DB.FDB22"));
    QCOMPARE(commTests, 1);
    QCOMPARE(GetDefaultInt(QStringLiteral("TestIPLan"), 0), 0);
    QCOMPARE(GetDefaultInt(QStringLiteral("TestTavComm"), 0), 0);
    DoneApplicationPass();
    int zelTests = 0;
    Startup().testZelNet = [&] {
        ++zelTests;
        return true;
    };
    // With a ZEL-Net test installed, its pass is recorded as 26. The comm test still fails and
    // keeps 0, so it stays due and runs again on this start and the next.
    QVERIFY(initapplicationPass(true, false));
    QCOMPARE(commTests, 2);
    QCOMPARE(zelTests, 1);
    QCOMPARE(GetDefaultInt(QStringLiteral("TestIPLan"), 0), 26);
    QCOMPARE(GetDefaultInt(QStringLiteral("TestTavComm"), 0), 0);
    // A passed version is not tested again.
    DoneApplicationPass();
    QVERIFY(initapplicationPass(true, false));
    QCOMPARE(zelTests, 1);
    QCOMPARE(commTests, 3);
    // Its closing routine frees the database first.
    m_order.clear();
    // The entry depends on whether ClientDatabase is still set when the hook runs.
    // DoneApplication() frees the rights while the database is open; this routine does it the
    // other way round.
    Startup().freeUserRights = [this] { m_order << (ClientDatabase ? "rights before db" : "rights after db"); };
    DoneApplicationPass();
    QCOMPARE(m_order, QStringList{"rights after db"});

    // It accepts only its own version, and says what serves a current one.
    setDbState(28);
    QVERIFY(!initapplicationPass(true, false));
    QCOMPARE(boxes(ui).last(),
             QStringLiteral("warning: TavPass arbeitet nur mit einer Datenbank der Version 20; diese hat die Version 28.|"
                            "Den Antipassback einer aktuellen Datenbank übernimmt der Dienst Turnward.|Programm wird abgebrochen"));
}

void TestStartup::splashWindow()
{
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    // The window looks for its picture in the current directory, so an empty one is needed for the
    // first case. The old directory is restored before the temporary one is removed.
    QVERIFY(QDir::setCurrent(dir.path()));
    {
        // No picture: invisible, no size.
        Tfsplashwindow none;
        QVERIFY(!none.hasPicture());
        QVERIFY(!none.isVisible());
        QCOMPARE(none.size(), QSize(0, 0));
        QCOMPARE(none.y(), -100);
    }
    // "Splash" without extension; its format is read from the file.
    QImage picture(120, 80, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    // The name has no extension from which Qt could derive a format, so BMP is given explicitly.
    QVERIFY(picture.save(dir.filePath(QStringLiteral("Splash")), "BMP"));
    {
        Tfsplashwindow shown;
        QVERIFY(shown.hasPicture());
        QVERIFY(shown.isVisible());
        QCOMPARE(shown.size(), QSize(120, 80));
        QVERIFY(shown.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(shown.windowFlags() & Qt::FramelessWindowHint);
    }
    QDir::setCurrent(previous);
    // The start-up makes and frees it through its hook.
    InstallSplashWindow();
    // init() has cleared the hooks, so a set makeSplash can only come from the call above.
    QVERIFY(Startup().makeSplash);
}

void TestStartup::closingCommitsNumberedTransactionsOnly()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    useDatabaseOnCommandLine();
    QVERIFY(initapplication(false, false, false, 0, QString()));
    // Two transactions are left open with one insert each: one addressed by its index in the
    // database, the other a separate object the database does not number. Closing has to end both
    // but may commit only the first.
    ClientDatabase->StartTransaction(transdlg);
    TTavQuery numbered;
    numbered.SetTransactionIndex(transdlg);
    numbered.SetSQL(QStringLiteral("INSERT INTO TBLDEFAULTS (KEYFIELD, VALUEFIELD) VALUES ('Numbered', 'x')"));
    numbered.ExecSQL();
    TTavTransaction lock(ClientDatabase, TTavTransaction::NoWait);
    lock.StartTransaction();
    TTavQuery locked;
    locked.SetTransaction(&lock);
    locked.SetSQL(QStringLiteral("INSERT INTO TBLDEFAULTS (KEYFIELD, VALUEFIELD) VALUES ('Lock', 'x')"));
    locked.ExecSQL();
    DoneApplication();
    // The object outlives the database it was started on, so the closing must have ended its
    // transaction.
    QVERIFY(!lock.InTransaction());
    QCOMPARE(service.requests().last(), QStringLiteral("CDB ") + m_db->path());

    // A new connection shows what was really committed. 'Numbered' is found with its value, while
    // 'Lock' yields the default "gone", which means its insert was rolled back.
    QVERIFY(initapplication(false, false, false, 0, QString()));
    QCOMPARE(GetDefault(QStringLiteral("Numbered"), QString()), QStringLiteral("x"));
    QCOMPARE(GetDefault(QStringLiteral("Lock"), QStringLiteral("gone")), QStringLiteral("gone"));
}

// The splash test creates real windows, so this program needs the full application object and not
// the console variant.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
