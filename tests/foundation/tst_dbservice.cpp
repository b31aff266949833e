// The database-service client against the stand-in on loopback: the commands, their failure
// boxes, and the limits of request and reply.
#include "foundation/dbservice.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/schema.h"
#include "foundation/tavcrypt.h"
#include "tests/support/scopedhook.h"
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace tav;
using namespace tav::test;

namespace {

// Returns the information boxes in the order shown, with the carriage return between heading and
// reason turned into "|". An expected box can so be written on one line, as in "Error closing
// database!|kaputt".
QStringList infos(const ScriptedUiServices& ui)
{
    QStringList out;
    for (const QString& t : ui.texts(QStringLiteral("information")))
        out << QString(t).replace(QChar(13), QLatin1Char('|'));
    return out;
}

using Command = std::function<bool()>;

} // namespace

// Each test starts its own ScopedDbService, which routes the client to a port on loopback and
// records the requests it receives in a short plain form such as "ODB /data/tav/DB.FDB". A test
// calls the client functions, then compares the recorded requests with the boxes caught by
// ScopedScriptedUi. The service has to be up, checked with ok(), before the first command goes
// out. Its options choose the behaviour: failing, raw, overlong, silent or delayed replies.
class TestDbService : public QObject {
    Q_OBJECT

private slots:
    void passwordAndOpenPath();
    void openAnswersAnotherPath();
    void commandsSendTheirRequests();
    void failureBoxes_data();
    void failureBoxes();
    void repliesThatAreNotSuccess_data();
    void repliesThatAreNotSuccess();
    void replyLongerThanBufferIsReported();
    void requestLongerThanBufferIsRefused();
    void hashInPathIsRefused();
    void noServiceListening();
    void slowServiceWithinAndBeyondTheWait();
    void droppingOpensAndClosesThroughTheService();
    void newDatabaseWithHashInItsNameIsNotMade();
    void replyWaitFollowsTheSetting_data();
    void replyWaitFollowsTheSetting();
    void listingReadsEveryPage();
    void listingThatDoesNotGoOnFails();
};

void TestDbService::passwordAndOpenPath()
{
    // The second argument is the password the service hands out. The sharp s shows that a
    // character outside ASCII survives the exchange.
    ScopedDbService service({}, QStringLiteral("Geheim-ß"));
    QVERIFY(service.ok());
    ScopedScriptedUi ui;
    QCOMPARE(GetSysdbaPassword(QString()), QStringLiteral("Geheim-ß"));
    QString path = QStringLiteral("/data/tav/DB.FDB");
    // The path is both input and output: the service answers with the path to use. Here it is the
    // same one, and the server name plays no part because the route leads to loopback.
    QVERIFY(OpenDatabaseFile(QStringLiteral("server1"), path));
    QCOMPARE(path, QStringLiteral("/data/tav/DB.FDB"));
    QCOMPARE(service.requests(), (QStringList{QStringLiteral("GET SYSDBA"), QStringLiteral("ODB /data/tav/DB.FDB")}));
    QVERIFY(ui.shown().isEmpty());
}

void TestDbService::openAnswersAnotherPath()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    // Makes the service answer ODB with a path other than the one asked for. The caller's variable
    // has to take over the answer, umlaut included.
    service.setSetting(QStringLiteral("OpenPath"), QStringLiteral("/srv/other/ÄNDERUNG.FDB"));
    QString path = QStringLiteral("/data/DB.FDB");
    QVERIFY(OpenDatabaseFile(QString(), path));
    QCOMPARE(path, QStringLiteral("/srv/other/ÄNDERUNG.FDB"));
}

void TestDbService::commandsSendTheirRequests()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    ScopedScriptedUi ui;
    const QString p = QStringLiteral("/d/f.fdb");
    QVERIFY(CloseDatabaseFile(QString(), p));
    QVERIFY(DropDatabaseFile(QString(), p));
    QVERIFY(ProtectDatabaseFile(QString(), p));
    QVERIFY(EncryptBackupFile(QString(), p));
    QVERIFY(DecryptBackupFile(QString(), p));
    QVERIFY(EncryptSendFile(QString(), p));
    QVERIFY(DecryptReceivedFile(QString(), p));
    QString reply;
    // The raw form of a command: each field stands between "#" signs, which is why a path holding
    // that sign cannot be sent. The service records this one as "CDB x".
    QVERIFY(SendDbServiceCommand(QString(), QStringLiteral("/C=#CDB#/D=#x#"), reply, true));
    QCOMPARE(reply, QString());
    // The order matters as much as the text: eight calls, eight requests, each with its own
    // three-letter command.
    QCOMPARE(service.requests(),
             (QStringList{"CDB /d/f.fdb", "DDB /d/f.fdb", "CRT /d/f.fdb", "CRF /d/f.fdb", "DRF /d/f.fdb", "SND /d/f.fdb",
                          "RCV /d/f.fdb", "CDB x"}));
    QVERIFY(ui.shown().isEmpty());
}

void TestDbService::failureBoxes_data()
{
    // A row holds a callable and not a result, because the rows are built before the service of
    // failureBoxes() is started. By convention the callable returns true when the command
    // succeeded.
    QTest::addColumn<Command>("command");
    QTest::addColumn<QString>("box");
    const QString p = QStringLiteral("/d/f.fdb");
    // GetSysdbaPassword() has no status of its own, so an empty password stands for failure.
    QTest::newRow("GET") << Command([] { return !GetSysdbaPassword(QString()).isEmpty(); }) << "Error getting password!|kaputt";
    QTest::newRow("ODB") << Command([p] {
        QString path = p;
        const bool ok = OpenDatabaseFile(QString(), path);
        // A changed path is reported as true, which failureBoxes() takes for a failure of the
        // test. One bool so checks both the result and the untouched variable.
        return ok || path != p; // the path stays on failure
    }) << "Error opening database!|kaputt";
    QTest::newRow("CDB") << Command([p] { return CloseDatabaseFile(QString(), p); }) << "Error closing database!|kaputt";
    QTest::newRow("DDB") << Command([p] { return DropDatabaseFile(QString(), p); }) << "Error dropping database!|kaputt";
    QTest::newRow("CRT") << Command([p] { return ProtectDatabaseFile(QString(), p); }) << "Error encrypting database /d/f.fdb!|kaputt";
    QTest::newRow("CRF") << Command([p] { return EncryptBackupFile(QString(), p); }) << "Error encrypting file /d/f.fdb!|kaputt";
    // Shares its wording with CRF, as RCV does with DRF: the box names the file but not which of
    // the two commands failed.
    QTest::newRow("SND") << Command([p] { return EncryptSendFile(QString(), p); }) << "Error encrypting file /d/f.fdb!|kaputt";
    QTest::newRow("DRF") << Command([p] { return DecryptBackupFile(QString(), p); }) << "Error decrypting file /d/f.fdb!|kaputt";
    QTest::newRow("RCV") << Command([p] { return DecryptReceivedFile(QString(), p); }) << "Error decrypting file /d/f.fdb!|kaputt";
    QTest::newRow("LDB") << Command([] {
        QStringList names;
        return ListDatabaseFiles(QString(), QStringLiteral("/d"), names);
    }) << "Error listing databases!|kaputt";
}

void TestDbService::failureBoxes()
{
    QFETCH(Command, command);
    QFETCH(QString, box);
    // The asterisk applies the failure to every command, so one service setup serves all rows.
    // "kaputt" is the reason that has to appear behind the heading.
    ScopedDbService service({QStringLiteral("--fail"), QStringLiteral("*=kaputt")});
    QVERIFY(service.ok());
    ScopedScriptedUi ui;
    QVERIFY(!command());
    QCOMPARE(infos(ui), QStringList{box});
}

void TestDbService::repliesThatAreNotSuccess_data()
{
    // The first two characters of a reply are its status and the rest is the text handed on. Only
    // an exact "OK" is success.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("reply");
    QTest::newRow("OK without payload") << QStringList{"--raw", "*=OK"} << true << "";
    QTest::newRow("error text without status") << QStringList{"--raw", "*=ERnicht da"} << false << "nicht da";
    // Too short to hold a status: the command fails and the single character is handed on, so that
    // the caller has something to show.
    QTest::newRow("one character") << QStringList{"--raw", "*=X"} << false << "X";
    // The status is compared with regard to case. "ok" is therefore a failure, and as its two
    // characters are cut off, no text remains.
    QTest::newRow("lower-case ok") << QStringList{"--raw", "*=ok"} << false << "";
    // The text of a failure is passed on without trimming, even when it ends in a control
    // character.
    QTest::newRow("control character kept") << QStringList{"--raw", QStringLiteral("*=ERab") + QChar(0x01)} << false
                                            << QStringLiteral("ab") + QChar(0x01);
}

void TestDbService::repliesThatAreNotSuccess()
{
    QFETCH(QStringList, args);
    QFETCH(bool, success);
    QFETCH(QString, reply);
    ScopedDbService service(args);
    QVERIFY(service.ok());
    // A start value that no row expects, so that a reply left unwritten would be noticed. This
    // matters most for the rows whose reply is empty.
    QString got = QStringLiteral("unchanged");
    QCOMPARE(SendDbServiceCommand(QString(), QStringLiteral("/C=#GET#/U=#SYSDBA#"), got, true), success);
    QCOMPARE(got, reply);
}

void TestDbService::replyLongerThanBufferIsReported()
{
    ScopedDbService service({QStringLiteral("--long-reply"), QStringLiteral("GET")});
    QVERIFY(service.ok());
    ScopedScriptedUi ui;
    // An overlong reply is not cut to fit: the password comes back empty and the box gives the
    // size.
    QCOMPARE(GetSysdbaPassword(QString()), QString());
    const QStringList shown = infos(ui);
    QCOMPARE(shown.size(), 1);
    // Only the beginning is compared; the rest of the sentence after "exceeds" is left open.
    QVERIFY2(shown[0].startsWith(QStringLiteral("Error getting password!|Internal exception Reply of 1202 bytes exceeds")),
             qPrintable(shown[0]));
}

void TestDbService::requestLongerThanBufferIsRefused()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    ScopedScriptedUi ui;
    // The fixed part of the request, closing "#" included, is 13 characters long. It serves to
    // work out path lengths around the limit of 1000 bytes.
    const QString prefix = QStringLiteral("/C=#ODB#/D=##");
    // Exactly the limit still goes out; one byte more does not.
    QString reply;
    // 13 fixed characters and 987 times "a" make exactly 1000 bytes.
    QVERIFY(SendDbServiceCommand(QString(), QStringLiteral("/C=#CDB#/D=#") + QString(1000 - 13, QLatin1Char('a')) + "#", reply, true));
    // The leading slash and 987 times "b" are 988 characters, with the fixed 13 a request of 1001
    // bytes.
    QString path = QStringLiteral("/") + QString(1000 - prefix.size(), QLatin1Char('b'));
    QVERIFY(!OpenDatabaseFile(QString(), path));
    // Just the CDB request arrived, so the longer one was refused before anything was sent.
    QCOMPARE(service.requests().size(), 1);
    QCOMPARE(infos(ui).size(), 1);
    QVERIFY2(infos(ui)[0].contains(QStringLiteral("Request of 1001 bytes exceeds")), qPrintable(infos(ui)[0]));
}

void TestDbService::hashInPathIsRefused()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    ScopedScriptedUi ui;
    QString path = QStringLiteral("/data/#1/DB.FDB");
    QVERIFY(!OpenDatabaseFile(QString(), path));
    QVERIFY(!CloseDatabaseFile(QString(), QStringLiteral("/data/DB#.FDB")));
    // Both paths are turned down on the client's side. A "#" inside a field would end it early and
    // change the meaning of the request.
    QVERIFY(service.requests().isEmpty());
    // The same from the service's side: an answered path with "#" is not used.
    service.setSetting(QStringLiteral("OpenPath"), QStringLiteral("/x/#/DB.FDB"));
    path = QStringLiteral("/data/DB.FDB");
    // This request does go out, since its own path has no "#"; it fails on the answer. The
    // caller's path has to keep its old value then.
    QVERIFY(!OpenDatabaseFile(QString(), path));
    QCOMPARE(path, QStringLiteral("/data/DB.FDB"));
    const QStringList shown = infos(ui);
    // One box for each refusal, under the heading of its own command: open, close, open.
    QCOMPARE(shown.size(), 3);
    QVERIFY(shown[0].startsWith(QStringLiteral("Error opening database!|")));
    QVERIFY(shown[1].startsWith(QStringLiteral("Error closing database!|")));
    QVERIFY(shown[2].startsWith(QStringLiteral("Error opening database!|")));
    for (const QString& s : shown)
        QVERIFY(s.contains(QStringLiteral("#")));
}

void TestDbService::noServiceListening()
{
    // A silent service runs into the wait; a port without a service is refused.
    {
        // The service takes the request but never answers. The third argument sets the wait to 300
        // ms, so that the test does not run into a long default.
        ScopedDbService service({QStringLiteral("--silent"), QStringLiteral("*")}, QStringLiteral("x"), 300);
        QVERIFY(service.ok());
        QString reply;
        QVERIFY(!SendDbServiceCommand(QString(), QStringLiteral("/C=#GET#/U=#SYSDBA#"), reply, true));
        QVERIFY2(reply.startsWith(QStringLiteral("Internal exception Read timed out")), qPrintable(reply));
        // Shows that the connection worked and the time ran out while waiting for the reply, not
        // while connecting.
        QCOMPARE(service.requests().size(), 1);
    }
    quint16 freePort = 0;
    {
        // Started only to learn a port number. At the end of the block the service stops, so the
        // port most likely has no listener when it is used below.
        ScopedDbService probe;
        freePort = probe.port();
    }
    // ScopedHook puts the earlier route back at the end of the test, even when a check returns
    // early.
    ScopedHook route(SetDbServiceRoute, DbServiceRoute{QStringLiteral("127.0.0.1"), freePort, 3000});
    QString reply;
    QVERIFY(!SendDbServiceCommand(QStringLiteral("ignored"), QStringLiteral("/C=#GET#/U=#SYSDBA#"), reply, true));
    // Only the prefix is compared, as the words for a refused connection depend on the platform.
    QVERIFY2(reply.startsWith(QStringLiteral("Internal exception ")), qPrintable(reply));
}

void TestDbService::slowServiceWithinAndBeyondTheWait()
{
    // The answer to GET takes 400 ms, well within the first wait of 3000 ms and beyond the 150 ms
    // set further down.
    ScopedDbService service({QStringLiteral("--delay"), QStringLiteral("GET=400")}, QStringLiteral("spaet"), 3000);
    QVERIFY(service.ok());
    ScopedScriptedUi ui;
    QCOMPARE(GetSysdbaPassword(QString()), QStringLiteral("spaet"));
    // Each exchange has a socket of its own: the late answer to a request given up on never
    // reaches a later one.
    SetDbServiceRoute(DbServiceRoute{QStringLiteral("127.0.0.1"), service.port(), 150});
    QCOMPARE(GetSysdbaPassword(QString()), QString());
    // Back to the long wait before ODB, which has no delay. Were the late password answer read
    // here, the path would not match.
    SetDbServiceRoute(DbServiceRoute{QStringLiteral("127.0.0.1"), service.port(), 3000});
    QString path = QStringLiteral("/d/f.fdb");
    QVERIFY(OpenDatabaseFile(QString(), path));
    QCOMPARE(path, QStringLiteral("/d/f.fdb"));
    // Just the second of the three calls shows a box. The time it names is the wait of the route
    // in force, 150 ms.
    QCOMPARE(infos(ui), QStringList{QStringLiteral("Error getting password!|Internal exception Read timed out (150 ms)")});
}

void TestDbService::droppingOpensAndClosesThroughTheService()
{
    ScopedTestDatabase tdb; // its attachment keeps the file in use
    QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
    ScopedDbService service;
    QVERIFY(service.ok());
    ScopedScriptedUi ui;
    const QString path = tdb.path();
    // A drop the engine refuses: the file the service opened for it is closed again.
    QVERIFY(!DropDatabase(QString(), tdb.dir(), tdb.fileName()));
    QVERIFY(QFile::exists(path));
    QCOMPARE(service.requests(), (QStringList{QStringLiteral("GET SYSDBA"), "ODB " + path, "CDB " + path}));
    QCOMPARE(infos(ui).size(), 1);
    // The single box comes from the engine's refusal, not from the service client, whose boxes
    // begin with "Error".
    QVERIFY2(infos(ui)[0].startsWith(QStringLiteral("Fehler ")), qPrintable(infos(ui)[0]));
    // A file nobody uses is dropped, and the service hears that it is gone.
    tdb.db()->Close();
    QVERIFY(DropDatabase(QString(), tdb.dir(), tdb.fileName()));
    QVERIFY(!QFile::exists(path));
    // Skips the three requests of the failed attempt. The steps are the same up to ODB, but after
    // the drop DDB takes the place of CDB.
    QCOMPARE(service.requests().mid(3), (QStringList{QStringLiteral("GET SYSDBA"), "ODB " + path, "DDB " + path}));
    QCOMPARE(infos(ui).size(), 1);
    // Without the password nothing is opened, so nothing is closed either.
    ScopedDbService refusing({QStringLiteral("--fail"), QStringLiteral("GET=nein")});
    QVERIFY(refusing.ok());
    QVERIFY(!DropDatabase(QString(), tdb.dir(), tdb.fileName()));
    QCOMPARE(refusing.requests(), QStringList{QStringLiteral("GET SYSDBA")});
}

void TestDbService::newDatabaseWithHashInItsNameIsNotMade()
{
    // CreateNewDatabase() goes through the engine, which has to be set up for the tests first.
    PrepareTestEngine();
    QTemporaryDir dir;
    ScopedDbService service;
    QVERIFY(service.ok());
    ScopedScriptedUi ui;
    // Made, it could be neither protected nor dropped through the service: it is not made.
    QVERIFY(!CreateNewDatabase(QString(), dir.path(), QStringLiteral("NEU#1.FDB")));
    // Not even a partly made file may be left in the folder.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    // The password is asked for before the name is refused, so GET appears; no request that
    // carries the path follows it.
    QCOMPARE(service.requests(), QStringList{QStringLiteral("GET SYSDBA")});
    QCOMPARE(infos(ui).size(), 1);
    QVERIFY2(infos(ui)[0].contains(QStringLiteral("NEU#1.FDB")), qPrintable(infos(ui)[0]));
}

void TestDbService::replyWaitFollowsTheSetting_data()
{
    QTest::addColumn<Command>("command");
    // True for the commands governed by Password1, false for those governed by Password2.
    QTest::addColumn<bool>("shortWait");
    const QString p = QStringLiteral("/d/f.fdb");
    QTest::newRow("GET") << Command([] { return !GetSysdbaPassword(QString()).isEmpty(); }) << true;
    QTest::newRow("ODB") << Command([p] {
        QString path = p;
        return OpenDatabaseFile(QString(), path);
    }) << true;
    QTest::newRow("CDB") << Command([p] { return CloseDatabaseFile(QString(), p); }) << true;
    QTest::newRow("DDB") << Command([p] { return DropDatabaseFile(QString(), p); }) << true;
    // From here on come the commands that work through a whole file, which is why they get the
    // longer wait.
    QTest::newRow("CRT") << Command([p] { return ProtectDatabaseFile(QString(), p); }) << false;
    QTest::newRow("CRF") << Command([p] { return EncryptBackupFile(QString(), p); }) << false;
    QTest::newRow("SND") << Command([p] { return EncryptSendFile(QString(), p); }) << false;
    QTest::newRow("DRF") << Command([p] { return DecryptBackupFile(QString(), p); }) << false;
    QTest::newRow("RCV") << Command([p] { return DecryptReceivedFile(QString(), p); }) << false;
}

// GET, ODB, CDB and DDB wait Password1 of CommParam.ini for the reply, the file commands
// Password2; without the keys the defaults (60 s and 300 s).
void TestDbService::replyWaitFollowsTheSetting()
{
    QFETCH(Command, command);
    QFETCH(bool, shortWait);
    QTemporaryDir dir;
    // CommParam.ini is written into this folder later, so it has to exist. The documents folder is
    // only named, and stays uncreated.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("app"))));
    SetSpecialFolder(SpecialFolder::Program, dir.filePath(QStringLiteral("app")));
    SetSpecialFolder(SpecialFolder::MyDocuments, dir.filePath(QStringLiteral("docs")));
    // A failed QVERIFY returns from the function at once, so the folders are reset by a guard and
    // not by a last line. Otherwise the next row would look in a removed folder.
    auto restore = qScopeGuard([] {
        SetSpecialFolder(SpecialFolder::Program, QString());
        SetSpecialFolder(SpecialFolder::MyDocuments, QString());
    });
    ScopedDbService service;
    QVERIFY(service.ok());
    QList<int> waits;
    // The callback receives the wait that the settings ask for, while the exchange itself is held
    // to 1500 ms. Values such as 300000 ms can so be checked without waiting for them.
    SetDbServiceRoute(DbServiceRoute{QStringLiteral("127.0.0.1"), service.port(), 1500, [&](int ms) { waits << ms; }});
    ScopedScriptedUi ui;

    // The first run finds no CommParam.ini and has to use the default.
    QVERIFY(command());
    QFile ini(dir.filePath(QStringLiteral("app/CommParam.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // Both keys are set, each one second above its default. A command that reads the wrong key, or
    // still uses the default, gives a number that does not match.
    ini.write("[Timeouts]\r\nPassword1=61000\r\nPassword2=301000\r\n");
    ini.close();
    // Runs in the same process as the first call, so the new value shows up only if the setting is
    // read again for each command.
    QVERIFY(command());
    QCOMPARE(waits, shortWait ? (QList<int>{60000, 61000}) : (QList<int>{300000, 301000}));
    QVERIFY(infos(ui).isEmpty());
}

// The database files of a folder on the service's host, more than one reply holds: every page
// is asked for after the last name received, and only database files come back, sorted.
void TestDbService::listingReadsEveryPage()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    ScopedScriptedUi ui;
    QTemporaryDir folder;
    QStringList expected;
    // Each name has 22 characters, with the separating slash 23, so the sixty take 1380. That is
    // more than the 1202 bytes already refused as a reply, which forces several pages.
    for (int i = 0; i < 60; ++i)
        expected << QStringLiteral("Standort-%1-Lager.FDB").arg(i, 3, 10, QLatin1Char('0'));
    // The extension counts in any case. The umlaut also has to survive as the position from which
    // the next page is asked for.
    expected << QStringLiteral("klein.fdb") << QStringLiteral("Überlauf.Fdb");
    // The three extra names have to be left out: another extension, a further ending behind .FDB,
    // and a "#", which no command could carry.
    for (const QString& name : expected + QStringList{"notizen.txt", "DB.FDB.bak", "a#b.FDB"}) {
        QFile f(folder.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A folder with a fitting name must not be listed as a database.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("ORDNER.FDB")));
    // QString's own order goes by character code, so "Standort" comes before "klein" and
    // "Überlauf" is last. The list returned is compared in exactly this order.
    std::sort(expected.begin(), expected.end());

    QStringList names;
    QVERIFY(ListDatabaseFiles(QString(), folder.path() + QLatin1Char('/'), names));
    QCOMPARE(names, expected);
    QVERIFY(ui.shown().isEmpty());
    const QStringList requests = service.requests();
    QVERIFY2(requests.size() >= 4, qPrintable(requests.join(u'|'))); // several pages and the empty one
    // The folder was passed with a slash at its end and the request holds just one. Nothing behind
    // the slash means from the beginning.
    QCOMPARE(requests.first(), QStringLiteral("LDB %1/").arg(folder.path()));
    // The end is found by asking once more after the last name and getting an empty page, so the
    // last request holds the last name of the list.
    QCOMPARE(requests.last(), QStringLiteral("LDB %1/%2").arg(folder.path(), expected.last()));

    // An empty folder lists nothing; a missing one is said.
    QTemporaryDir empty;
    // names still holds the earlier listing, so the check below also shows that it is emptied
    // first.
    QVERIFY(ListDatabaseFiles(QString(), empty.path(), names));
    QVERIFY(names.isEmpty());
    QVERIFY(!ListDatabaseFiles(QString(), folder.filePath(QStringLiteral("fehlt")), names));
    // The box is the only one of the test, so the empty folder was no error. The path was given
    // without a slash here, and the message shows it with one added.
    QCOMPARE(infos(ui), QStringList{QStringLiteral("Error listing databases!|Ordner nicht gefunden: %1/").arg(
                            folder.filePath(QStringLiteral("fehlt")))});
}

// A service whose pages do not go on after the last name (the same page again, names out of
// order) would keep the caller asking for ever: it is a failure, with nothing listed.
void TestDbService::listingThatDoesNotGoOnFails()
{
    // Three pages that cannot be continued: one that repeats itself when asked again, one whose
    // second name sorts before the first, and one whose name lacks the closing slash.
    for (const QString& page : {QStringLiteral("A.FDB/"), QStringLiteral("B.FDB/A.FDB/"), QStringLiteral("A.FDB")}) {
        // A raw reply is sent as given, so the test has to encrypt the page itself, as the client
        // expects behind "OK". The service is new for each page and its request count starts at
        // zero.
        ScopedDbService service({QStringLiteral("--raw"), QStringLiteral("LDB=OK") + EncryptText(page)});
        QVERIFY(service.ok());
        ScopedScriptedUi ui;
        // Filled beforehand, so that the check below can tell an emptied list from one never
        // touched.
        QStringList names{QStringLiteral("alt")};
        QVERIFY(!ListDatabaseFiles(QString(), QStringLiteral("/srv"), names));
        QVERIFY(names.isEmpty());
        QCOMPARE(infos(ui).size(), 1);
        QVERIFY2(infos(ui)[0].startsWith(QStringLiteral("Error listing databases!|")), qPrintable(infos(ui)[0]));
        // The repeated page is noticed on the second request at the latest, when "A.FDB" comes
        // back as the answer to what follows "A.FDB".
        QVERIFY(service.requests().size() <= 2);
    }
}

// No window system is needed, because ScopedScriptedUi catches the boxes. The moc include has to
// follow, as the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestDbService)
#include "tst_dbservice.moc"
