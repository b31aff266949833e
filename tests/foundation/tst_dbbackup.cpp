// Backup and restore through the services manager of the embedded engine, with the database
// service stand-in for the password, the open/close and the encryption of the backup file; the
// choice of the backup file; the server test.
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/dbbackup.h"
#include "foundation/dbselect.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/badbackups.h"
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

Q_DECLARE_METATYPE(tav::test::BadBackup)

namespace {

// Also records the folder (the proposed file) the file dialogs were opened with.
class RecordingUi : public ScriptedUiServices {
public:
    // One entry per file dialog in the order of the calls, open and save mixed; it stays empty
    // when no file dialog was used.
    QStringList proposed;
    QString openFileName(const QString& caption, const QString& folder, const QString& filter) override
    {
        // Recorded before the call is passed on, so a cancelled dialog leaves its entry too.
        proposed << folder;
        return ScriptedUiServices::openFileName(caption, folder, filter);
    }
    QString saveFileName(const QString& caption, const QString& folder, const QString& filter) override
    {
        proposed << folder;
        return ScriptedUiServices::saveFileName(caption, folder, filter);
    }
};

// The persons of a database of this system.
QStringList persons(const QString& path)
{
    // Uses a connection of its own, so it sees what is committed in the file and not the state of
    // a test's open connection.
    TTavBaseDatabase db;
    db.Open(path, QStringLiteral("masterkey"));
    const QStringList out = QueryRows(db, QStringLiteral("select persid, lastname from tblperson order by persid"));
    // Closed before returning, because RestoreDatabase refuses a database that this program still
    // has open.
    db.Close();
    return out;
}

// Reads table T, which some tests create themselves, as "ID=NAME" strings such as "7=bleibt".
QStringList rows(const QString& path)
{
    TTavBaseDatabase db;
    db.Open(path, QStringLiteral("masterkey"));
    // Declared after db, as is the query after the transaction, so they are destroyed in reverse
    // order: query, transaction, database.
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

// Returns the recorded messages of one kind with each CR turned into '|', so that a message of
// several lines can be compared as one readable string.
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
    void badBackupIsRefusedAndTheDatabaseStays_data();
    void badBackupIsRefusedAndTheDatabaseStays();
    void databaseThisProgramHasOpenIsNotReplaced();
    void localBackupProposesTheLastFolder();
    void remoteBackupFileLiesNextToTheDatabase_data();
    void remoteBackupFileLiesNextToTheDatabase();
    void failingDecryptStopsTheRestore();
    void failingBackupShowsTheEngineError();
    void backupUsesThePathTheServiceOpened();
    void noFileChosenEndsBeforeAnyRequest();
    void serverTest();

private:
    // Owned by the fixture: created in init(), deleted and set to null in cleanup(). The ini file
    // lies in this folder, so it has to exist for the whole test.
    QTemporaryDir* m_ini = nullptr;
};

void TestDbBackup::init()
{
    PrepareTestEngine();
    m_ini = new QTemporaryDir;
    // INIDIR points the program's ini files to the fresh folder, away from the settings of the
    // machine running the test.
    SetCommandLine({QStringLiteral("INIDIR=") + m_ini->path()});
}

void TestDbBackup::cleanup()
{
    // The command line still names the ini folder, so it is reset before the folder is deleted.
    ResetCommandLine();
    // backupRestoredGivesTheSameRows() installs a lambda that refers to a local list. Left in
    // place, it would write to that list after its end.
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
    // sendReceive selects another pair of service requests, SND and RCV instead of CRF and DRF,
    // and the extension SND instead of BCK.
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
    ScopedTestDatabase db(ScopedTestDatabase::Upgraded);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    db.exec(QStringLiteral("insert into tblperson (persid, lastname) values ('P1', 'Mueller')"));
    db.exec(QStringLiteral("insert into tblperson (persid, lastname) values ('P2', 'Tuer 3')"));
    // Releases the test's own connection; otherwise the restore further down would be refused.
    db.db()->Close();
    // The reference for the comparison after the restore; the size check rules out that two empty
    // lists are found equal.
    const QStringList before = persons(db.path());
    QCOMPARE(before.size(), 2);

    QStringList windows;
    // Collects the texts of the progress window: the running message first, then an empty text at
    // the end.
    SetBackupInfoWindow([&](const QString& text) { windows << text; });
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    QTemporaryDir backupRoot;
    const QDir backups(backupRoot.filePath(folder));
    // mkpath(".") creates the folder itself and also succeeds when it already exists.
    QVERIFY(backups.mkpath(QStringLiteral(".")));
    // The answer is given in lower case, db.bck, while the file is expected as DB.BCK: the name is
    // put into upper case, the folder is left as chosen.
    ui.pushAnswer(backups.filePath(fileName.toLower()));
    QVERIFY(BackupDatabase(QStringLiteral("LOCALHOST"), db.dir(), db.fileName(), sendReceive));
    const QString backupFile = backups.filePath(fileName);
    QVERIFY(QFile::exists(backupFile));
    QCOMPARE(infos(ui, "information"), QStringList{QStringLiteral("Backup wurde unter %1 angelegt.").arg(backupFile)});
    QCOMPARE(windows, (QStringList{QStringLiteral("Backup läuft"), QString()}));
    // The backup file is encrypted while the service still has the database open; closing the
    // database comes last.
    QCOMPARE(service.requests(), (QStringList{"GET SYSDBA", "ODB " + db.path(), encrypt + ' ' + backupFile, "CDB " + db.path()}));

    {
        // Makes the database differ from its backup, so that the restore has something to bring
        // back. The block ends this connection before the restore starts.
        TTavBaseDatabase change;
        change.Open(db.path(), QStringLiteral("masterkey"));
        TTavTransaction t(&change);
        t.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&t);
        q.SetSQL(QStringLiteral("delete from tblperson where persid = 'P1'"));
        q.ExecSQL();
        // Without the commit the connection opened by persons() would still see both rows.
        t.Commit();
    }
    QCOMPARE(persons(db.path()).size(), 1);

    // Drops the messages of the backup, so that the checks below see those of the restore alone.
    ui.clear();
    windows.clear();
    ui.pushAnswer(backupFile);
    // The host is in lower case here and in upper case for the backup; both count as the local
    // machine.
    QVERIFY2(RestoreDatabase(QStringLiteral("localhost"), db.dir(), db.fileName(), sendReceive),
             qPrintable(ui.texts().join(QLatin1Char('/'))));
    QCOMPARE(persons(db.path()), before);
    // Equal rows do not prove a sound file, so the engine validates the restored database as well.
    QVERIFY(ValidationProblems(db.path(), QStringLiteral("masterkey")).isEmpty());
    QCOMPARE(QDir(db.dir()).entryList(QDir::Files), QStringList{db.fileName()}); // nothing left beside it
    QCOMPARE(infos(ui, "information"), QStringList{QStringLiteral("Restore erfolgreich ausgeführt.")});
    QCOMPARE(windows, (QStringList{QStringLiteral("Restore läuft"), QString()}));
    // mid(4) skips the four requests of the backup. The restore decrypts the file first, then gets
    // the password, has the database opened and closed, and encrypts the backup file again at the
    // end.
    QCOMPARE(service.requests().mid(4), (QStringList{decrypt + ' ' + backupFile, "GET SYSDBA", "ODB " + db.path(),
                                                     "CDB " + db.path(), encrypt + ' ' + backupFile}));
}

void TestDbBackup::badBackupIsRefusedAndTheDatabaseStays_data()
{
    // A column of this type needs the Q_DECLARE_METATYPE at the top, since Qt Test stores the
    // cells by their metatype.
    QTest::addColumn<BadBackup>("kind");
    QTest::addColumn<QString>("reason");
    // The reason is the engine's where it found the fault, ours where it did not.
    QTest::newRow("random bytes") << BadBackup::RandomBytes << "";
    QTest::newRow("flipped bytes") << BadBackup::FlippedBytes << "";
    QTest::newRow("cut file") << BadBackup::CutFile << ""; // the engine reads it to its end

    QTest::newRow("foreign database") << BadBackup::ForeignDatabase
                                      << "Die Backupdatei enthält keine Datenbank dieses Systems: es fehlen die Tabellen ";
}

// A restore from a bad backup file is refused with the reason, says that the database is
// unchanged, and leaves it so: the same file, the same rows and objects, valid to the engine, and
// nothing beside it.
void TestDbBackup::badBackupIsRefusedAndTheDatabaseStays()
{
    QFETCH(BadBackup, kind);
    QFETCH(QString, reason);
    ScopedDbService service;
    QVERIFY(service.ok());
    ScopedTestDatabase db(ScopedTestDatabase::Upgraded);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    db.exec(QStringLiteral("insert into tblperson (persid, lastname) values ('P1', 'Mueller')"));
    db.db()->Close();
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    QTemporaryDir backups;
    // The bad file is derived from a real backup of the same database, so this backup has to
    // succeed first.
    const QString good = backups.filePath(QStringLiteral("GOOD.BCK"));
    ui.pushAnswer(good);
    QVERIFY2(BackupDatabase(QStringLiteral("LOCALHOST"), db.dir(), db.fileName(), false),
             qPrintable(ui.texts().join(QLatin1Char('/'))));
    const QString bad = backups.filePath(QStringLiteral("BAD.BCK"));
    QString error;
    QVERIFY2(WriteBadBackup(kind, good, bad, error), qPrintable(error));

    const QStringList figures = DatabaseFigures(db.path(), QStringLiteral("masterkey"));
    // Makes sure the figures really include the inserted person; otherwise the later comparison
    // could pass without having looked at the rows.
    QVERIFY(figures.contains(QStringLiteral("TBLPERSON=1")));
    QFile file(db.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Read after DatabaseFigures has run and compared before it runs again, so the test's own
    // connections do not fall between the two readings.
    const QByteArray bytes = file.readAll();
    // Closed so that this handle does not hold the database file during the restore.
    file.close();

    ui.clear();
    ui.pushAnswer(bad);
    QVERIFY(!RestoreDatabase(QStringLiteral("LOCALHOST"), db.dir(), db.fileName(), false));
    const QStringList warnings = infos(ui, "warning");
    QCOMPARE(warnings.size(), 1);
    // The text must have the form heading|reason|unchanged. The count is needed because heading
    // and closing line alone, "Restore fehlgeschlagen.|Die Datenbank ist unverändert.", would
    // satisfy both the start and the end check with their single separator.
    QVERIFY2(warnings[0].startsWith(QStringLiteral("Restore fehlgeschlagen.|")) &&
                 warnings[0].endsWith(QStringLiteral("|Die Datenbank ist unverändert.")) &&
                 warnings[0].count(QLatin1Char('|')) >= 2 && warnings[0].contains(reason),
             qPrintable(warnings[0]));
    QVERIFY(infos(ui, "information").isEmpty());
    // Opens by path again, so it reads whatever file now lies there, also if the old one had been
    // replaced.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == bytes);
    file.close();
    // A restore that builds a second database or renames the old one must not leave it behind on
    // failure.
    QCOMPARE(QDir(db.dir()).entryList(QDir::Files), QStringList{db.fileName()});
    QCOMPARE(DatabaseFigures(db.path(), QStringLiteral("masterkey")), figures);
    const QString problems = ValidationProblems(db.path(), QStringLiteral("masterkey"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
    // The database service saw the usual conversation: the file closed again, the backup
    // encrypted again.
    QCOMPARE(service.requests().mid(4), (QStringList{"DRF " + bad, "GET SYSDBA", "ODB " + db.path(), "CDB " + db.path(),
                                                     "CRF " + bad}));
}

// The program cannot let go of the database it has open itself: the restore says so before it
// asks the database service anything, and the database stays.
void TestDbBackup::databaseThisProgramHasOpenIsNotReplaced()
{
    ScopedDbService service;
    QVERIFY(service.ok());
    ScopedTestDatabase db(ScopedTestDatabase::Upgraded);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    // db stays open from here on. The backup below works all the same; it is the restore that is
    // refused.
    db.exec(QStringLiteral("insert into tblperson (persid, lastname) values ('P1', 'bleibt')"));
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    QTemporaryDir backups;
    const QString file = backups.filePath(QStringLiteral("DB.BCK"));
    ui.pushAnswer(file);
    QVERIFY(BackupDatabase(QStringLiteral("LOCALHOST"), db.dir(), db.fileName(), false));
    // The number of requests after the backup. It must not grow during the refused restore, which
    // shows that not even the decryption was asked for.
    const int asked = int(service.requests().size());
    // The backup still holds P1 while the database is now empty, so either state tells whether the
    // file was replaced.
    db.exec(QStringLiteral("delete from tblperson"));
    ui.clear();
    ui.pushAnswer(file);
    QVERIFY(!RestoreDatabase(QStringLiteral("LOCALHOST"), db.dir(), db.fileName(), false));
    QCOMPARE(infos(ui, "warning"),
             QStringList{QStringLiteral("Die Datenbank DB.FDB ist in diesem Programm geöffnet und kann nicht ersetzt "
                                        "werden.|Beenden Sie das Programm und führen Sie den Restore in der "
                                        "Datenbankauswahl beim Programmstart aus, bevor eine Datenbank geöffnet ist.")});
    QCOMPARE(service.requests().size(), asked);
    // Still empty: P1 would be back if the backup had been restored.
    QVERIFY(db.rows(QStringLiteral("select persid from tblperson")).isEmpty());
    // Released, the same restore goes through.
    db.db()->Close();
    ui.clear();
    ui.pushAnswer(file);
    QVERIFY2(RestoreDatabase(QStringLiteral("LOCALHOST"), db.dir(), db.fileName(), false),
             qPrintable(ui.texts().join(QLatin1Char('/'))));
    // P1 is back, so the restore really ran. The '|' here separates the columns of QueryRows and
    // does not stand for a line break as in infos().
    QCOMPARE(persons(db.path()), QStringList{QStringLiteral("P1|bleibt")});
}

void TestDbBackup::localBackupProposesTheLastFolder()
{
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    QTemporaryDir other;
    ui.pushAnswer(other.filePath(QStringLiteral("Sicherung.snd")));
    QString file;
    // The last two flags are isBackup and sendReceive. This is a backup to send, so a save dialog
    // opens with the extension SND, in the database folder because none is remembered yet.
    ChooseBackupFile(QStringLiteral("LOCALHOST"), QStringLiteral("/data/Tav"), QStringLiteral("mydb.fdb"), true, true, file);
    QCOMPARE(file, other.filePath(QStringLiteral("SICHERUNG.SND")));
    // The chosen folder is written to the ini file, which is where the next call finds it.
    QCOMPARE(TIniFile(ConnectionIniName()).readString(QStringLiteral("Backup"), QStringLiteral("Directory")), other.path());

    // The next choice starts in the remembered folder with the proposed name; cancelled.
    ChooseBackupFile(QStringLiteral("LOCALHOST"), QStringLiteral("/data/Tav"), QStringLiteral("mydb.fdb"), false, false, file);
    // Cancelling clears the name left from the first choice.
    QVERIFY(file.isEmpty());
    // The database name is proposed in upper case, mydb.fdb becoming MYDB.SND. The second proposal
    // takes its folder from the first answer instead of /data/Tav.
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
    // Declining the question has to leave no file name, which the caller takes as nothing chosen.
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
    // A value from before the call shows that the output is overwritten also when the answer is
    // no.
    QString chosen = QStringLiteral("left over");
    // For a host other than the local one the path is built from the database's own: D:\Daten and
    // MyDb.fdb give D:/Daten/MYDB.BCK.
    ChooseBackupFile(QStringLiteral("srv1"), QStringLiteral("D:\\Daten"), QStringLiteral("MyDb.fdb"), isBackup, false, chosen);
    QCOMPARE(chosen, file);
    QCOMPARE(ui.texts(QStringLiteral("question")), QStringList{question});
    // No file dialog was opened; the question was the whole choice.
    QVERIFY(ui.proposed.isEmpty());
}

void TestDbBackup::failingDecryptStopsTheRestore()
{
    ScopedDbService service({QStringLiteral("--fail"), QStringLiteral("RCV=nicht lesbar")});
    QVERIFY(service.ok());
    ScopedTestDatabase db;
    QVERIFY(db.ok());
    // This database is created without the Upgraded option, so the test makes its own table T and
    // reads it with rows().
    db.exec(QStringLiteral("create table T (ID integer, NAME varchar(30))"));
    db.exec(QStringLiteral("insert into T values (7, 'bleibt')"));
    db.db()->Close();
    RecordingUi ui;
    ScopedHook scoped(SetUiServices, &ui);
    QTemporaryDir backups;
    const QString file = backups.filePath(QStringLiteral("DB.SND"));
    // Creates an empty file so that the chosen name exists. The temporary QFile closes it at the
    // end of the statement.
    QFile(file).open(QIODevice::WriteOnly);
    ui.pushAnswer(file);
    QVERIFY(!RestoreDatabase(QStringLiteral("LOCALHOST"), db.dir(), db.fileName(), true));
    // The failed decryption is the single request: no password was fetched and the database was
    // not opened.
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
    // The folder exists but NONE.FDB does not, so the error comes from the engine and not from the
    // service.
    QVERIFY(!BackupDatabase(QStringLiteral("LOCALHOST"), dir.path(), QStringLiteral("NONE.FDB"), false));
    const QStringList warnings = infos(ui, "warning");
    QCOMPARE(warnings.size(), 1);
    // The engine's lines, one per line of the box; the system's text of the missing file is in
    // the language the engine runs in, as the test does.
    const QString missing = QString::fromLocal8Bit(std::strerror(ENOENT));
    // The system's text must stand on a line of its own, with a separator on both sides, and the
    // three separators require engine lines beyond the heading.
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
    // /nowhere/Alias.fdb does not exist, so the backup can succeed only by using the path that the
    // service returned.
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
    // No answer is pushed, so the file dialog for the local host counts as cancelled.
    QVERIFY(!BackupDatabase(QStringLiteral("LOCALHOST"), QStringLiteral("/data"), QStringLiteral("DB.FDB"), false));
    // For the host SRV the choice is a yes or no question, answered here with no. Both ways end in
    // the same message.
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
        // A marker to show that a successful test leaves the error text untouched.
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
        // The service refuses the password request, so the test fails even for LOCALHOST, which
        // succeeded in the block above. The blocks keep the two services from running at the same
        // time.
        ScopedDbService service({QStringLiteral("--fail"), QStringLiteral("GET=kein Passwort")});
        QVERIFY(service.ok());
        ScopedScriptedUi ui;
        QString error;
        QVERIFY(!TestServer(QStringLiteral("LOCALHOST"), error));
    }
}

// No GUI application is needed, because the dialogs are replaced by scripted answers.
QTEST_GUILESS_MAIN(TestDbBackup)
#include "tst_dbbackup.moc"
