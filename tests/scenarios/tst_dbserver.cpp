// The programs on a real Firebird server (DBSVR=host), as an installation with several
// workstations runs them: the server of the test's own on a loopback address, the database
// service stand-in beside it answering the server's SYSDBA password.
#include "tests/scenarios/fbserverprocess.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/badbackups.h"
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"
#include "tests/support/testfiles.h"

#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/locks.h"
#include "foundation/platform/uiservices.h"
#include "foundation/schema.h"
#include "foundation/upgrade.h"
#include "foundation/dbservice.h"
#include "foundation/dbbackup.h"
#include "foundation/dbselect.h"
#include "controllers/todo.h"
#include "controllers/zelsetup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <thread>
#include <QThread>
#include <memory>

using namespace tav;
using namespace tav::test;
using tavtest::FirebirdServerProcess;

Q_DECLARE_METATYPE(tav::test::BadBackup)

namespace {

const QString ServerAddress = QStringLiteral("127.0.0.58");
const QString ServerPassword = QStringLiteral("Srv-4711");

// The database service stand-in on port 41799 of the server's address, where child programs ask.
class ServiceBesideServer : public tavtest::DbServiceBesideServer {
public:
    explicit ServiceBesideServer(const QString& password) : DbServiceBesideServer(ServerAddress, password) {}
};

// A second workstation: this test program started again with TAV_TEST_WORKSTATION=lock and the
// arguments server, database path and dialog name. It attaches through the server (the password
// from the database service beside it), takes the dialog lock and prints LOCKED, or REFUSED and
// the warnings shown. A lock taken is held until its input ends, then freed.
int RunLockingWorkstation(const QStringList& args)
{
    if (args.size() < 4)
        return 2;
    PrepareTestEngine();
    ScopedScriptedUi ui;
    TTavClientDatabase db;
    ClientDatabase = &db;
    try {
        db.Open(args[2], GetSysdbaPassword(args[1]));
    }
    catch (const EDatabaseError& e) {
        printf("NOT ATTACHED %s\n", qPrintable(e.message()));
        return 2;
    }
    const bool locked = LockDialog(args[3]);
    printf("%s\n", locked ? "LOCKED" : "REFUSED");
    for (const QString& text : ui.texts(QStringLiteral("warning")))
        printf("%s\n", qPrintable(QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    fflush(stdout);
    if (locked) {
        char line[16];
        while (fgets(line, sizeof line, stdin)) {
        }
        UnlockDialog(args[3]);
    }
    db.Close();
    ClientDatabase = nullptr;
    return locked ? 0 : 1;
}

// A workstation whose synchronisation run holds a controller: this test program started again
// with TAV_TEST_WORKSTATION=controller and the arguments server, database path and controller
// id. It holds the controller as a run does, prints HELD and waits to be killed.
int RunHoldingWorkstation(const QStringList& args)
{
    if (args.size() < 4)
        return 2;
    PrepareTestEngine();
    TTavClientDatabase db;
    ClientDatabase = &db;
    try {
        db.Open(args[2], GetSysdbaPassword(args[1]));
    } catch (const EDatabaseError& e) {
        printf("NOT ATTACHED %s\n", qPrintable(e.message()));
        return 2;
    }
    TControllerRunLock lock;
    QString error;
    printf("%s\n", lock.Lock(args[3], error) == TControllerRunLock::Taken ? "HELD" : "REFUSED");
    fflush(stdout);
    for (;;)
        QThread::sleep(1);
}

} // namespace

class TestDbServer : public QObject {
    Q_OBJECT

    std::unique_ptr<FirebirdServerProcess> m_server;
    QTemporaryDir m_home;
    tavtest::ZelSim m_sim;

    QString serverName(const QString& file) const
    {
        return MakeDatabaseName(ServerAddress, m_server->dataDir(), file, DatabaseServerPort);
    }

private slots:
    void initTestCase()
    {
        PrepareTestEngine();
        m_server = std::make_unique<FirebirdServerProcess>(ServerAddress, ServerPassword);
        if (!m_server->ok())
            QSKIP(qPrintable(QStringLiteral("no Firebird server of the test's own: ") + m_server->error()));
    }

    void cleanupTestCase() { m_server.reset(); }

    // "New database" through the server: the file lies in the server's data folder, the tables
    // and the standard rows are there, and the attachment is a remote one.
    void createThroughServer()
    {
        ScopedDbService service({}, ServerPassword);
        QVERIFY(service.ok());
        QVERIFY(CreateNewDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("NEW.FDB")));
        QVERIFY(QFile::exists(m_server->dataDir() + QStringLiteral("/NEW.FDB")));
        TTavBaseDatabase db;
        db.Open(serverName(QStringLiteral("NEW.FDB")), ServerPassword);
        QCOMPARE(QueryRows(db, QStringLiteral("select trim(mon$remote_protocol) from mon$attachments "
                                              "where mon$attachment_id = current_connection")),
                 QStringList{QStringLiteral("TCPv4")});
        QCOMPARE(QueryRows(db, QStringLiteral("select count(*) from tbltimezone where timezoneid = 0")),
                 QStringList{QStringLiteral("1")});
        db.Close();
    }

    // A password the server does not know: nothing is created, and it is said.
    void wrongPasswordCreatesNothing()
    {
        ScopedDbService service({}, QStringLiteral("falsch"));
        QVERIFY(service.ok());
        QVERIFY(!CreateNewDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("WRONG.FDB")));
        QVERIFY(!QFile::exists(m_server->dataDir() + QStringLiteral("/WRONG.FDB")));
    }

    // TavConfigPro started with DBSVR= attaches through the server to a database it made by
    // "New database" and reaches its user initialisation; the server sees its attachment.
    void programAttachesThroughServer()
    {
        {
            ScopedDbService service({}, ServerPassword);
            QVERIFY(CreateNewDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("DB.FDB")));
        }
        ServiceBesideServer service(ServerPassword);
        if (!service.ok())
            QSKIP("port 41799 of the server's address is in use");
        QProcess program;
        QProcessEnvironment env = ProgramEnvironment(m_home.path());
        env.insert(QStringLiteral("TMPDIR"), m_home.path());
        program.setProcessEnvironment(env);
        program.start(BinaryFolder() + QStringLiteral("/TavConfigPro"),
                      {QStringLiteral("DBSVR=") + ServerAddress, QStringLiteral("DBDIR=") + m_server->dataDir(),
                       QStringLiteral("DBASE=DB.FDB"), QStringLiteral("DEBUG"),
                       QStringLiteral("INIDIR=") + m_home.filePath(QStringLiteral("ini"))});
        QVERIFY(program.waitForStarted(10000));
        QString err;
        QElapsedTimer waited;
        waited.start();
        while (!err.contains(QStringLiteral("Init User OK")) && program.state() == QProcess::Running &&
               waited.elapsed() < 90000) {
            program.waitForReadyRead(1000);
            err += QString::fromLocal8Bit(program.readAllStandardError());
        }
        QVERIFY2(err.contains(QStringLiteral("Init User OK")), qPrintable(err));
        TTavBaseDatabase db;
        db.Open(serverName(QStringLiteral("DB.FDB")), ServerPassword);
        const QStringList seen = QueryRows(db, QStringLiteral("select trim(mon$remote_protocol), mon$remote_process "
                                                              "from mon$attachments where mon$remote_pid = %1")
                                                   .arg(program.processId()));
        db.Close();
        ::kill(pid_t(program.processId()), SIGTERM);
        if (!program.waitForFinished(60000))
            program.kill();
        QCOMPARE(seen.size(), 1);
        QVERIFY2(seen.first().startsWith(QStringLiteral("TCPv4|")) && seen.first().endsWith(QStringLiteral("TavConfigPro")),
                 qPrintable(seen.first()));
    }

    // The programs started as a user starts them (the user on the command line, offscreen, the
    // control centre against a simulated controller), then waiting for the user: none of them
    // holds a transaction open on the server, where it would hold back the garbage collection
    // of every program of the site for as long as it runs.
    void idleProgramsHoldNoTransaction_data()
    {
        QTest::addColumn<QString>("program");
        for (const char* program : {"TavControl", "TavConfigPro", "TavTimeRec"})
            QTest::newRow(program) << QString::fromLatin1(program);
    }
    void idleProgramsHoldNoTransaction()
    {
        QFETCH(QString, program);
        const QString file = QStringLiteral("IDLE.FDB");
        const QString name = serverName(file);
        ServiceBesideServer service(ServerPassword);
        if (!service.ok())
            QSKIP("port 41799 of the server's address is in use");
        // Once: the installation at the programs' version with one controller on the simulator.
        if (!QFile::exists(m_server->dataDir() + QLatin1Char('/') + file)) {
            ScopedDbService route({}, ServerPassword);
            ScopedScriptedUi ui;
            QVERIFY(CreateNewDatabase(ServerAddress, m_server->dataDir(), file));
            TTavClientDatabase db;
            ScopedClientDatabase attached(&db);
            db.Open(name, ServerPassword);
            QVERIFY(UpgradeDatabase());
            const QString ip = tavtest::ZelSim::LoopbackAddress(7);
            QVERIFY(m_sim.start(QJsonObject{{"interfaces", QJsonArray{tavtest::ZelSim::Interface(
                                                                ip, 41796, QJsonArray{QJsonObject{{"address", 1}}})}}}));
            InsertZelNetNetwork(QStringLiteral("NET"), ip);
            ExecStatement(db, QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Z1', 'NET', 1)"));
            ExecStatement(db, QStringLiteral("insert into tblnodeport (id, zelid, zelno, input, portno) "
                                             "values (1, 'Z1', 1, 'T', 0)"));
            db.Close();
        }

        QProcess process;
        QProcessEnvironment env = ProgramEnvironment(m_home.path());
        env.insert(QStringLiteral("TMPDIR"), m_home.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(BinaryFolder());
        process.start(BinaryFolder() + QLatin1Char('/') + program,
                      {QStringLiteral("DBSVR=") + ServerAddress, QStringLiteral("DBDIR=") + m_server->dataDir(),
                       QStringLiteral("DBASE=") + file, QStringLiteral("USER=ADMIN"), QStringLiteral("USRID=0"),
                       QStringLiteral("DEBUG"), QStringLiteral("INIDIR=") + m_home.filePath(QStringLiteral("ini"))});
        QVERIFY(process.waitForStarted(10000));
        const auto end = qScopeGuard([&] {
            ::kill(pid_t(process.processId()), SIGTERM);
            if (!process.waitForFinished(60000))
                process.kill();
        });
        QString err;
        QElapsedTimer waited;
        waited.start();
        while (!err.contains(QStringLiteral("initapplication ends")) && process.state() == QProcess::Running &&
               waited.elapsed() < 90000) {
            process.waitForReadyRead(1000);
            err += QString::fromLocal8Bit(process.readAllStandardError());
        }
        QVERIFY2(err.contains(QStringLiteral("initapplication ends")), qPrintable(err));

        // Idle: attached, and no transaction of it at three looks in a row.
        TTavBaseDatabase monitor;
        monitor.Open(name, ServerPassword);
        const QString pid = QString::number(process.processId());
        const QString attachments = QStringLiteral("select count(*) from mon$attachments where mon$remote_pid = %1").arg(pid);
        const QString transactions =
            QStringLiteral("select t.mon$transaction_id, t.mon$read_only, t.mon$timestamp, (select cast(list(s.mon$sql_text, "
                           "' ; ') as varchar(2000)) from mon$statements s where s.mon$transaction_id = t.mon$transaction_id) "
                           "from mon$transactions t "
                           "join mon$attachments a on a.mon$attachment_id = t.mon$attachment_id "
                           "where a.mon$remote_pid = %1")
                .arg(pid);
        QStringList open;
        int quiet = 0;
        while (quiet < 3 && waited.elapsed() < 120000 && process.state() == QProcess::Running) {
            open = QueryRows(monitor, transactions);
            quiet = QueryRows(monitor, attachments) == QStringList{QStringLiteral("1")} && open.isEmpty() ? quiet + 1 : 0;
            QTest::qWait(500);
        }
        monitor.Close();
        err += QString::fromLocal8Bit(process.readAllStandardError());
        QVERIFY2(process.state() == QProcess::Running, qPrintable(err));
        QVERIFY2(quiet == 3, qPrintable(QStringLiteral("open: ") + open.join(u' ') + QStringLiteral("\n") + err));
    }

    // The person dialog held by one workstation is refused to another process on the same
    // server, naming the computer that holds it; freed, the other takes it, and then the first
    // is refused until the other ends.
    void dialogLockAcrossWorkstations()
    {
        ScopedDbService route({}, ServerPassword);
        ServiceBesideServer service(ServerPassword);
        if (!service.ok())
            QSKIP("port 41799 of the server's address is in use");
        QVERIFY(CreateNewDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("LOCK.FDB")));
        const QString name = serverName(QStringLiteral("LOCK.FDB"));
        TTavClientDatabase db;
        ScopedClientDatabase attached(&db);
        db.Open(name, ServerPassword);
        QVERIFY(UpgradeDatabase());
        ScopedScriptedUi ui;
        const QString dialog = QStringLiteral("Person");
        const QString heldHere = QStringLiteral("Dialog Person ist auf Rechner %1 in Benutzung.").arg(GetComputerNameUpper());

        auto other = [&](QProcess& p) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("TAV_TEST_WORKSTATION"), QStringLiteral("lock"));
            p.setProcessEnvironment(env);
            p.start(QCoreApplication::applicationFilePath(), {ServerAddress, name, dialog});
            QVERIFY(p.waitForStarted(10000));
        };
        QVERIFY(LockDialog(dialog));
        {
            QProcess second;
            other(second);
            QVERIFY(second.waitForFinished(60000));
            const QString out = QString::fromLocal8Bit(second.readAllStandardOutput());
            QCOMPARE(second.exitCode(), 1);
            QVERIFY2(out.startsWith(QStringLiteral("REFUSED")) && out.contains(heldHere), qPrintable(out));
        }
        QVERIFY(UnlockDialog(dialog));
        {
            QProcess second;
            other(second);
            QByteArray out;
            while (!out.contains('\n') && second.waitForReadyRead(60000))
                out += second.readAllStandardOutput();
            QCOMPARE(out.trimmed(), QByteArray("LOCKED"));
            QVERIFY(!LockDialog(dialog));
            QVERIFY2(ui.texts(QStringLiteral("warning")).join(u' ').contains(QStringLiteral("Dialog Person ist auf Rechner")),
                     qPrintable(ui.texts().join(u'|')));
            second.closeWriteChannel();
            QVERIFY(second.waitForFinished(60000));
            QCOMPARE(second.exitCode(), 0);
        }
        QVERIFY(LockDialog(dialog)); // freed by the other when it ended
        QVERIFY(UnlockDialog(dialog));
        db.Close();
    }

    // A workstation killed (kill -9) while its synchronisation run holds a controller: the
    // server drops its attachment, and with it the hold; until then another run is refused
    // that controller and only that one.
    void killedRunFreesItsController()
    {
        ScopedDbService route({}, ServerPassword);
        ServiceBesideServer service(ServerPassword);
        if (!service.ok())
            QSKIP("port 41799 of the server's address is in use");
        QVERIFY(CreateNewDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("HOLD.FDB")));
        const QString name = serverName(QStringLiteral("HOLD.FDB"));
        TTavClientDatabase db;
        ScopedClientDatabase attached(&db);
        db.Open(name, ServerPassword);
        QVERIFY(UpgradeDatabase());

        QProcess holder;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TAV_TEST_WORKSTATION"), QStringLiteral("controller"));
        holder.setProcessEnvironment(env);
        holder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        holder.start(QCoreApplication::applicationFilePath(), {ServerAddress, name, QStringLiteral("Haupteingang")});
        QVERIFY(holder.waitForStarted(10000));
        const auto end = qScopeGuard([&] {
            holder.kill();
            holder.waitForFinished(10000);
        });
        QByteArray out;
        while (!out.contains('\n') && holder.waitForReadyRead(60000))
            out += holder.readAllStandardOutput();
        QCOMPARE(out.trimmed(), QByteArray("HELD"));

        TControllerRunLock lock;
        QString error;
        QCOMPARE(lock.Lock(QStringLiteral("HAUPTEINGANG"), error), TControllerRunLock::Busy); // ids ignore case
        QCOMPARE(lock.Lock(QStringLiteral("Nebeneingang"), error), TControllerRunLock::Taken);
        lock.Unlock();
        ::kill(pid_t(holder.processId()), SIGKILL);
        QVERIFY(holder.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(lock.Lock(QStringLiteral("Haupteingang"), error), TControllerRunLock::Taken, 30000);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        lock.Unlock();
        // A hold never leaves a row in the queue.
        QCOMPARE(QueryRows(db, QStringLiteral("select count(*) from tbltodo")), QStringList{QStringLiteral("0")});
        db.Close();
    }

    // Backup and restore through the server's services manager: the backup file lies next to the
    // database on the server host, and the restore brings back the rows of the backup.
    void backupAndRestoreThroughServer()
    {
        ScopedDbService service({}, ServerPassword);
        ScopedScriptedUi ui;
        QVERIFY(CreateNewDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("BCK.FDB")));
        const QString name = serverName(QStringLiteral("BCK.FDB"));
        const QString count = QStringLiteral("select count(*) from tbltimezone");
        auto rows = [&](const QString& sql) {
            TTavBaseDatabase db;
            db.Open(name, ServerPassword);
            const QStringList r = QueryRows(db, sql);
            db.Close();
            return r;
        };
        auto exec = [&](const QString& sql) {
            TTavBaseDatabase db;
            db.Open(name, ServerPassword);
            ExecStatement(db, sql);
            db.Close();
        };
        QCOMPARE(rows(count), QStringList{QStringLiteral("1")});

        ui.pushAnswer(true); // "Wollen Sie ein Backup der Datenbank BCK.FDB erstellen?"
        QVERIFY2(BackupDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("BCK.FDB"), false),
                 qPrintable(ui.texts().join(u'|')));
        const QString backupFile = m_server->dataDir() + QStringLiteral("/BCK.BCK");
        QVERIFY2(QFile::exists(backupFile), qPrintable(ui.texts().join(u'|')));
        QVERIFY(QFileInfo(backupFile).size() > 0);

        exec(QStringLiteral("delete from tbltimezone"));
        QCOMPARE(rows(count), QStringList{QStringLiteral("0")});

        ui.clear();
        ui.pushAnswer(true); // "Wollen Sie einen Restore der Datenbank BCK.FDB durchführen?"
        QVERIFY2(RestoreDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("BCK.FDB"), false),
                 qPrintable(ui.texts().join(u'|')));
        QCOMPARE(rows(count), QStringList{QStringLiteral("1")});
        QCOMPARE(ui.texts(QStringLiteral("information")), QStringList{QStringLiteral("Restore erfolgreich ausgeführt.")});
        QVERIFY(!QFile::exists(m_server->dataDir() + QStringLiteral("/BCK.FDB.restore")));
    }

    void badBackupThroughServerIsRefused_data()
    {
        QTest::addColumn<BadBackup>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("random bytes") << BadBackup::RandomBytes << "";
        QTest::newRow("flipped bytes") << BadBackup::FlippedBytes << "";
        // The server reads the file itself: it ends without an error, only short of the end.
        QTest::newRow("cut file") << BadBackup::CutFile
                                  << "Die Backupdatei ist unvollständig: der Restore endete vorzeitig.";
        QTest::newRow("foreign database") << BadBackup::ForeignDatabase
                                          << "Die Backupdatei enthält keine Datenbank dieses Systems";
    }

    // A bad backup restored through the server, where the services manager places the files: the
    // restore is refused with the reason and the database on the server stays as it was.
    void badBackupThroughServerIsRefused()
    {
        QFETCH(BadBackup, kind);
        QFETCH(QString, reason);
        ScopedDbService service({}, ServerPassword);
        ScopedScriptedUi ui;
        const QString file = QStringLiteral("BAD%1.FDB").arg(int(kind));
        const QString backup = m_server->dataDir() + QStringLiteral("/BAD%1.BCK").arg(int(kind));
        QVERIFY(CreateNewDatabase(ServerAddress, m_server->dataDir(), file));
        auto dropped = qScopeGuard([&] {
            DropDatabase(ServerAddress, m_server->dataDir(), file);
            QFile::remove(backup);
        });
        const QString name = serverName(file);
        {
            TTavClientDatabase db;
            ScopedClientDatabase attached(&db);
            db.Open(name, ServerPassword);
            QVERIFY(UpgradeDatabase());
            ExecStatement(db, QStringLiteral("insert into tblperson (persid, lastname) values ('P1', 'Mueller')"));
            db.Close();
        }
        ui.pushAnswer(true);
        QVERIFY(BackupDatabase(ServerAddress, m_server->dataDir(), file, false));
        QTemporaryDir work;
        const QString good = work.filePath(QStringLiteral("GOOD.BCK"));
        QVERIFY(QFile::rename(backup, good));
        QString error;
        QVERIFY2(WriteBadBackup(kind, good, backup, error), qPrintable(error));
        const QStringList figures = DatabaseFigures(name, ServerPassword);
        QVERIFY(figures.contains(QStringLiteral("TBLPERSON=1")));

        ui.clear();
        ui.pushAnswer(true); // "Wollen Sie einen Restore der Datenbank ... durchführen?"
        QVERIFY(!RestoreDatabase(ServerAddress, m_server->dataDir(), file, false));
        const QStringList warnings = ui.texts(QStringLiteral("warning"));
        QCOMPARE(warnings.size(), 1);
        const QString warning = QString(warnings[0]).replace(QChar(13), QLatin1Char('|'));
        QVERIFY2(warning.startsWith(QStringLiteral("Restore fehlgeschlagen.|")) &&
                     warning.endsWith(QStringLiteral("|Die Datenbank ist unverändert.")) &&
                     warning.count(QLatin1Char('|')) >= 2 && warning.contains(reason),
                 qPrintable(warning));
        QVERIFY(ui.texts(QStringLiteral("information")).isEmpty());
        QCOMPARE(DatabaseFigures(name, ServerPassword), figures);
        const QString problems = ValidationProblems(name, ServerPassword);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QVERIFY(!QFile::exists(m_server->dataDir() + QLatin1Char('/') + file + QStringLiteral(".restore")));
    }

    // The schema upgrade of a database made by an older version, run by one workstation while
    // another is attached and has read the tables the steps alter: the upgrade stops at a step,
    // says so, and the database keeps the last whole step (the next start goes on from there).
    void upgradeWhileAnotherIsAttached()
    {
        ScopedDbService service({}, ServerPassword);
        ScopedScriptedUi ui;
        QVERIFY(CreateNewDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("UPG.FDB")));
        const QString name = serverName(QStringLiteral("UPG.FDB"));
        TTavClientDatabase db;
        ScopedClientDatabase attached(&db);
        db.Open(name, ServerPassword);
        // The older version's data: persons in groups.
        {
            TTavBaseDatabase old;
            old.Open(name, ServerPassword);
            TTavTransaction t(&old);
            t.StartTransaction();
            for (const char* sql : {"insert into tblperson (persid, pgroupid) values ('Meier', 'Technik')",
                                    "insert into tblperson (persid, pgroupid) values ('Schulz', 'NoGroup')"}) {
                TTavQuery q;
                q.SetTransaction(&t);
                q.SetSQL(QString::fromLatin1(sql));
                q.ExecSQL();
            }
            t.Commit();
        }
        QVERIFY(UpgradeDatabase(25));

        // The other workstation: attached, a transaction open that has read the persons.
        TTavBaseDatabase other;
        other.Open(name, ServerPassword);
        TTavTransaction reading(&other);
        reading.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&reading);
        q.SetSQL(QStringLiteral("update tblperson set pgroupid = 'Verwaltung' where persid = 'Schulz'"));
        q.ExecSQL();

        // The other commits its change a while after the upgrade has begun.
        std::thread committer([&] {
            QThread::msleep(1500);
            reading.Commit();
        });
        const bool upgraded = UpgradeDatabase();
        committer.join();
        other.Close();
        const QStringList state = QueryRows(db, QStringLiteral("select valuefield from tbldefaults where keyfield = 'DBState'"));
        const QStringList groups = QueryRows(db, QStringLiteral("select pgroupid, persid from tblpgrouppers order by persid"));
        // Either the step waited for the change and migrated it, or it failed whole and runs
        // again: the group given by the other workstation is never lost.
        if (!upgraded) {
            QCOMPARE(state, QStringList{QStringLiteral("25")});
            QVERIFY(groups.isEmpty());
            QVERIFY(UpgradeDatabase());
        }
        QCOMPARE(QueryRows(db, QStringLiteral("select valuefield from tbldefaults where keyfield = 'DBState'")),
                 QStringList{QStringLiteral("28")});
        QCOMPARE(QueryRows(db, QStringLiteral("select pgroupid, persid from tblpgrouppers order by persid")),
                 (QStringList{QStringLiteral("Technik|Meier"), QStringLiteral("Verwaltung|Schulz")}));
        db.Close();
    }

    // A restore while another workstation is attached: the server refuses to replace the file in
    // use, the failure is said, and the database stays as it was.
    void restoreWhileAnotherIsAttachedKeepsTheDatabase()
    {
        ScopedDbService service({}, ServerPassword);
        ScopedScriptedUi ui;
        QVERIFY(CreateNewDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("BUSY.FDB")));
        ui.pushAnswer(true);
        QVERIFY(BackupDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("BUSY.FDB"), false));
        TTavBaseDatabase other;
        other.Open(serverName(QStringLiteral("BUSY.FDB")), ServerPassword);
        QCOMPARE(QueryRows(other, QStringLiteral("select count(*) from tbltimezone")), QStringList{QStringLiteral("1")});
        ui.clear();
        ui.pushAnswer(true);
        QVERIFY(!RestoreDatabase(ServerAddress, m_server->dataDir(), QStringLiteral("BUSY.FDB"), false));
        QVERIFY2(ui.texts(QStringLiteral("warning")).join(u' ').contains(QStringLiteral("Restore fehlgeschlagen.")),
                 qPrintable(ui.texts().join(u'|')));
        QCOMPARE(QueryRows(other, QStringLiteral("select count(*) from tbltimezone")), QStringList{QStringLiteral("1")});
        other.Close();
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariable("TAV_TEST_WORKSTATION") == QLatin1String("lock"))
        return RunLockingWorkstation(app.arguments());
    if (qEnvironmentVariable("TAV_TEST_WORKSTATION") == QLatin1String("controller"))
        return RunHoldingWorkstation(app.arguments());
    TestDbServer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_dbserver.moc"
