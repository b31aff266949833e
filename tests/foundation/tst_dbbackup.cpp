// Backup and restore through the services manager of the embedded engine, with the database
// service stand-in for the password, the open/close and the encryption of the backup file; the
// choice of the backup file; the server test.
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/dbbackup.h"
#include "foundation/dbselect.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/scopedhook.h"
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <cerrno>
#include <cstring>

using namespace tav;
using namespace tav::test;

namespace {

// Also records the folder (the proposed file) the file dialogs were opened with.
class RecordingUi : public ScriptedUiServices {
public:
    QStringList proposed;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override
    {
        proposed << folder;
        return ScriptedUiServices::openFileName(caption, folder, filter);
    }
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override
    {
        proposed << folder;
        return ScriptedUiServices::saveFileName(caption, folder, filter);
    }
};

QStringList rows(const QString& path)
{
    TTavBaseDatabase db;
    db.Open(path, QStringLiteral("masterkey"));
    TTavTransaction t(&db);
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(QStringLiteral("select ID, NAME from T order by ID"));
    q.Open();
    QStringList out;
    for (; !q.Eof(); q.Next())
        out << q.FieldByName(QStringLiteral("ID")).AsString() + QLatin1Char('=') + q.FieldByName(QStringLiteral("NAME")).AsString();
    q.Close();
    t.Commit();
    return out;
}

QStringList infos(const ScriptedUiServices& ui, const QString& kind)
{
    QStringList out;
    for (const QString& t : ui.texts(kind))
        out << QString(t).replace(QChar(13), QLatin1Char('|'));
    return out;
}

} // namespace

class TestDbBackup : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void backupRestoredGivesTheSameRows_data();
    void backupRestoredGivesTheSameRows();
    void localBackupProposesTheLastFolder();
    void remoteBackupFileLiesNextToTheDatabase_data();
    void remoteBackupFileLiesNextToTheDatabase();
    void failingDecryptStopsTheRestore();
    void failingBackupShowsTheEngineError();
    void backupUsesThePathTheServiceOpened();
    void noFileChosenEndsBeforeAnyRequest();
    void serverTest();

private:
    QTemporaryDir* m_ini = nullptr;
};

void TestDbBackup::init()
{
    PrepareTestEngine();
    m_ini = new QTemporaryDir;
    SetCommandLine({QStringLiteral("INIDIR=") + m_ini->path()});
}

void TestDbBackup::cleanup()
{
    ResetCommandLine();
    SetBackupInfoWindow({});
    delete m_ini;
    m_ini = nullptr;
}

void TestDbBackup::backupRestoredGivesTheSameRows_data()
{
    QTest::addColumn<bool>("sendReceive");
    QTest::addColumn<QString>("encrypt");
    QTest::addColumn<QString>("decrypt");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("folder");
    QTest::newRow("ordinary backup") << false << "CRF" << "DRF" << "DB.BCK" << "";
    QTest::newRow("sent and received") << true << "SND" << "RCV" << "DB.SND" << "";
    QTest::newRow("folder with umlauts") << false << "CRF" << "DRF" << "DB.BCK" << "Sicherung Büro";
}

void TestDbBackup::backupRestoredGivesTheSameRows()
{
    QFETCH(bool, sendReceive);
    QFETCH(QString, encrypt);
    QFETCH(QString, decrypt);
    QFETCH(QString, fileName);
    QFETCH(QString, folder);

    ScopedDbService service;
    QVERIFY(service.ok());
    ScopedTestDatabase db;
    QVERIFY2(db.ok(), qPrintable(db.error()));
    db.exec(QStringLiteral("create table T (ID integer not null primary key, NAME varchar(30))"));
    db.exec(QStringLiteral("insert into T values (1, 'Mueller')"));
    db.exec(QStringLiteral("insert into T values (2, 'Tuer 3')"));
    const QStringList before = rows(db.path());
    QCOMPARE(before.size(), 2);
    db.db()->Close();

    QStringList windows;
    SetBackupInfoWindow([&](const QString& text) { windows << text; });
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    QTemporaryDir backupRoot;
    const QDir backups(backupRoot.filePath(folder));
    QVERIFY(backups.mkpath(QStringLiteral(".")));
    ui.pushAnswer(backups.filePath(fileName.toLower()));
    QVERIFY(BackupDatabase(QStringLiteral("LOCALHOST"), db.dir(), db.fileName(), sendReceive));
    const QString backupFile = backups.filePath(fileName);
    QVERIFY(QFile::exists(backupFile));
    QCOMPARE(infos(ui, "information"), QStringList{QStringLiteral("Backup wurde unter %1 angelegt.").arg(backupFile)});
    QCOMPARE(windows, (QStringList{QStringLiteral("Backup läuft"), QString()}));
    QCOMPARE(service.requests(), (QStringList{"GET SYSDBA", "ODB " + db.path(), encrypt + ' ' + backupFile, "CDB " + db.path()}));

    {
        TTavBaseDatabase change;
        change.Open(db.path(), QStringLiteral("masterkey"));
        TTavTransaction t(&change);
        t.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&t);
        q.SetSQL(QStringLiteral("delete from T where ID = 1"));
        q.ExecSQL();
        t.Commit();
    }
    QCOMPARE(rows(db.path()).size(), 1);

    ui.clear();
    windows.clear();
    ui.pushAnswer(backupFile);
    QVERIFY(RestoreDatabase(QStringLiteral("localhost"), db.dir(), db.fileName(), sendReceive));
    QCOMPARE(rows(db.path()), before);
    QCOMPARE(infos(ui, "information"), QStringList{QStringLiteral("Restore erfolgreich ausgeführt.")});
    QCOMPARE(windows, (QStringList{QStringLiteral("Restore läuft"), QString()}));
    QCOMPARE(service.requests().mid(4), (QStringList{decrypt + ' ' + backupFile, "GET SYSDBA", "ODB " + db.path(),
                                                     "CDB " + db.path(), encrypt + ' ' + backupFile}));
}

void TestDbBackup::localBackupProposesTheLastFolder()
{
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    QTemporaryDir other;
    ui.pushAnswer(other.filePath(QStringLiteral("Sicherung.snd")));
    QString file;
    ChooseBackupFile(QStringLiteral("LOCALHOST"), QStringLiteral("/data/Tav"), QStringLiteral("mydb.fdb"), true, true, file);
    QCOMPARE(file, other.filePath(QStringLiteral("SICHERUNG.SND")));
    QCOMPARE(TIniFile(ConnectionIniName()).readString(QStringLiteral("Backup"), QStringLiteral("Directory")), other.path());

    // The next choice starts in the remembered folder with the proposed name; cancelled.
    ChooseBackupFile(QStringLiteral("LOCALHOST"), QStringLiteral("/data/Tav"), QStringLiteral("mydb.fdb"), false, false, file);
    QVERIFY(file.isEmpty());
    QCOMPARE(ui.proposed, (QStringList{QStringLiteral("/data/Tav/MYDB.SND"), other.filePath(QStringLiteral("MYDB.BCK"))}));
    QCOMPARE(infos(ui, "save").size(), 1);
    QCOMPARE(infos(ui, "open").size(), 1);
}

void TestDbBackup::remoteBackupFileLiesNextToTheDatabase_data()
{
    QTest::addColumn<bool>("isBackup");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("file");
    QTest::newRow("backup, yes") << true << true << "Wollen Sie ein Backup der Datenbank MYDB.FDB erstellen?"
                                 << "D:/Daten/MYDB.BCK";
    QTest::newRow("restore, yes") << false << true << "Wollen Sie einen Restore der Datenbank MYDB.FDB durchführen?"
                                  << "D:/Daten/MYDB.BCK";
    QTest::newRow("backup, no") << true << false << "Wollen Sie ein Backup der Datenbank MYDB.FDB erstellen?" << "";
}

void TestDbBackup::remoteBackupFileLiesNextToTheDatabase()
{
    QFETCH(bool, isBackup);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(QString, file);
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    ui.pushAnswer(yes);
    QString chosen = QStringLiteral("left over");
    ChooseBackupFile(QStringLiteral("srv1"), QStringLiteral("D:\\Daten"), QStringLiteral("MyDb.fdb"), isBackup, false, chosen);
    QCOMPARE(chosen, file);
    QCOMPARE(ui.texts(QStringLiteral("question")), QStringList{question});
    QVERIFY(ui.proposed.isEmpty());
}

void TestDbBackup::failingDecryptStopsTheRestore()
{
    ScopedDbService service({QStringLiteral("--fail"), QStringLiteral("RCV=nicht lesbar")});
    QVERIFY(service.ok());
    ScopedTestDatabase db;
    QVERIFY(db.ok());
    db.exec(QStringLiteral("create table T (ID integer, NAME varchar(30))"));
    db.exec(QStringLiteral("insert into T values (7, 'bleibt')"));
    db.db()->Close();
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    QTemporaryDir backups;
    const QString file = backups.filePath(QStringLiteral("DB.SND"));
    QFile(file).open(QIODevice::WriteOnly);
    ui.pushAnswer(file);
    QVERIFY(!RestoreDatabase(QStringLiteral("LOCALHOST"), db.dir(), db.fileName(), true));
    QCOMPARE(service.requests(), QStringList{"RCV " + file});
    QCOMPARE(rows(db.path()), QStringList{QStringLiteral("7=bleibt")});
    QVERIFY(!infos(ui, "information").contains(QStringLiteral("Restore erfolgreich ausgeführt.")));
}

void TestDbBackup::failingBackupShowsTheEngineError()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    QTemporaryDir dir;
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    const QString file = dir.filePath(QStringLiteral("NONE.BCK"));
    ui.pushAnswer(file);
    QVERIFY(!BackupDatabase(QStringLiteral("LOCALHOST"), dir.path(), QStringLiteral("NONE.FDB"), false));
    const QStringList warnings = infos(ui, "warning");
    QCOMPARE(warnings.size(), 1);
    // The engine's lines, one per line of the box; the system's text of the missing file is in
    // the language the engine runs in, as the test does.
    const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
    QVERIFY2(warnings[0].startsWith(QStringLiteral("Backup fehlgeschlagen.|")) && warnings[0].count(QLatin1Char('|')) >= 3 &&
                 warnings[0].contains(QLatin1Char('|') + missing + QLatin1Char('|')),
             qPrintable(warnings[0]));
    QVERIFY(infos(ui, "information").isEmpty());
    const QString path = dir.filePath(QStringLiteral("NONE.FDB"));
    // Opened for the backup and closed again; nothing encrypted.
    QCOMPARE(service.requests(), (QStringList{"GET SYSDBA", "ODB " + path, "CDB " + path}));
}

void TestDbBackup::backupUsesThePathTheServiceOpened()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    ScopedTestDatabase db;
    QVERIFY(db.ok());
    db.exec(QStringLiteral("create table T (ID integer, NAME varchar(30))"));
    service.setSetting(QStringLiteral("OpenPath"), db.path());
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    QTemporaryDir backups;
    const QString file = backups.filePath(QStringLiteral("ALIAS.BCK"));
    ui.pushAnswer(file);
    QVERIFY(BackupDatabase(QStringLiteral("LOCALHOST"), QStringLiteral("/nowhere"), QStringLiteral("Alias.fdb"), false));
    QVERIFY(QFile::exists(file));
    // The file is closed again under the name it was opened with.
    QCOMPARE(service.requests(), (QStringList{"GET SYSDBA", "ODB /nowhere/Alias.fdb", "CRF " + file, "CDB /nowhere/Alias.fdb"}));
}

void TestDbBackup::noFileChosenEndsBeforeAnyRequest()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    QVERIFY(!BackupDatabase(QStringLiteral("LOCALHOST"), QStringLiteral("/data"), QStringLiteral("DB.FDB"), false));
    ui.pushAnswer(false);
    QVERIFY(!RestoreDatabase(QStringLiteral("SRV"), QStringLiteral("/data"), QStringLiteral("DB.FDB"), false));
    QCOMPARE(infos(ui, "information"), (QStringList{QStringLiteral("Kein Backupfile angegeben"), QStringLiteral("Kein Backupfile angegeben")}));
    QVERIFY(service.requests().isEmpty());
}

void TestDbBackup::serverTest()
{
    {
        ScopedDbService service;
        QVERIFY(service.ok());
        ScopedScriptedUi ui;
        QString error = QStringLiteral("unchanged");
        QVERIFY(TestServer(QStringLiteral("LOCALHOST"), error));
        QCOMPARE(error, QStringLiteral("unchanged"));
        // Nothing listens on this loopback address: the engine's error comes back as one text.
        QVERIFY(!TestServer(QStringLiteral("127.0.0.254"), error));
        QVERIFY(!error.isEmpty() && error != QStringLiteral("unchanged"));
        QVERIFY(!error.contains(QLatin1Char('\n')));
        QVERIFY2(error.contains(QChar(13)), qPrintable(error)); // the engine's lines joined with CR
    }
    {
        ScopedDbService service({QStringLiteral("--fail"), QStringLiteral("GET=kein Passwort")});
        QVERIFY(service.ok());
        ScopedScriptedUi ui;
        QString error;
        QVERIFY(!TestServer(QStringLiteral("LOCALHOST"), error));
    }
}

QTEST_GUILESS_MAIN(TestDbBackup)
#include "tst_dbbackup.moc"
