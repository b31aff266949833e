// The configuration program itself, run offscreen as a user would start it without a display: a
// failing start writes its message and ends, SIGTERM while the login waits ends it cleanly, and
// with a user on the command line it comes up to its main window.
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"
#include "tests/support/testfiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace tav;
using namespace tav::test;

namespace {

// The database-service stand-in on a fixed address and the service's own port, as the program
// reaches it without a route.
class FixedDbService {
public:
    explicit FixedDbService(const QString& address)
    {
        QFile settings(m_dir.filePath(QStringLiteral("dbservice.ini")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[Service]\nPassword=masterkey\n");
        settings.close();
        m_process.start(BinaryFolder() + QStringLiteral("/dbservice"),
                        {QStringLiteral("--address"), address, QStringLiteral("--port"), QStringLiteral("41799"),
                         QStringLiteral("--settings"), settings.fileName(), QStringLiteral("--log"),
                         m_dir.filePath(QStringLiteral("requests.log")), QStringLiteral("--lifetime"),
                         QStringLiteral("120")});
        QByteArray line;
        while (m_process.waitForReadyRead(10000) && !line.contains('\n'))
            line += m_process.readAllStandardOutput();
        m_ok = line.startsWith("READY");
    }
    ~FixedDbService()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool ok() const { return m_ok; }
    QString requests() const
    {
        QFile f(m_dir.filePath(QStringLiteral("requests.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ok = false;
};

} // namespace

class TestOffscreenProgram : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_home;

    void startProgram(QProcess& program, const QStringList& args, const QString& presetLockFolder = QString())
    {
        QProcessEnvironment env = ProgramEnvironment(m_home.path());
        if (!presetLockFolder.isEmpty())
            env.insert(QStringLiteral("FIREBIRD_LOCK"), presetLockFolder);
        env.insert(QStringLiteral("TMPDIR"), m_home.path());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::SeparateChannels);
        program.start(BinaryFolder() + QStringLiteral("/TavConfigPro"),
                      args + QStringList{QStringLiteral("INIDIR=") + m_home.filePath(QStringLiteral("ini"))});
    }

    // Reads stderr into err until it holds the trace, the program ends, or 90 s have passed.
    static bool waitForTrace(QProcess& program, QString& err, const QString& trace)
    {
        QElapsedTimer waited;
        waited.start();
        while (!err.contains(trace) && program.state() == QProcess::Running && waited.elapsed() < 90000) {
            program.waitForReadyRead(1000);
            err += QString::fromLocal8Bit(program.readAllStandardError());
        }
        err += QString::fromLocal8Bit(program.readAllStandardError());
        return err.contains(trace);
    }

    // SIGTERM: the program ends by itself with 1.
    static void terminate(QProcess& program, QString& err)
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        const bool ended = program.waitForFinished(60000);
        err += QString::fromLocal8Bit(program.readAllStandardError());
        if (!ended)
            program.kill();
        QVERIFY2(ended, qPrintable(QStringLiteral("still running; stderr: ") + err));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
    }

private slots:
    void initTestCase() { QVERIFY(m_home.isValid()); }

    // The server does not answer: the boxes that say so are written to stderr, nothing waits for
    // an answer, and the program ends with a failure.
    void failingStartWritesItsMessageAndEnds()
    {
        // A loopback address of its own, so no other database service on this machine answers.
        FixedDbService service(QStringLiteral("127.0.0.57"));
        if (!service.ok())
            QSKIP("the database-service stand-in cannot listen on 127.0.0.57:41799");
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        db.db()->Close();
        QProcess program;
        // No database server listens on 127.0.0.57:41800.
        startProgram(program, {QStringLiteral("DBSVR=127.0.0.57"), QStringLiteral("DBDIR=") + db.dir(),
                               QStringLiteral("DBASE=") + db.fileName()});
        QVERIFY(program.waitForStarted(10000));
        const bool ended = program.waitForFinished(90000);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        if (!ended)
            program.kill();
        QVERIFY2(ended, qPrintable(QStringLiteral("still waiting; stderr: ") + err));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("Datenbankverbindung zu Datenbank DB.FDB nicht möglich.")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("Datenbankverbindung nicht erfolgreich.\nProgramm wird abgebrochen [OK]")),
                 qPrintable(err));
    }

    // SIGTERM while the login dialog waits: the dialog closes as cancelled, the database is closed
    // and the database service is told, and the program ends by itself.
    void terminateWhileTheLoginWaits()
    {
        // The embedded engine's files are opened through the service of this machine.
        FixedDbService service(QStringLiteral("127.0.0.1"));
        if (!service.ok())
            QSKIP("port 41799 of 127.0.0.1 is in use (another database service runs on this machine)");
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        db.db()->Close();
        QProcess program;
        startProgram(program, {QStringLiteral("DBDIR=") + db.dir(), QStringLiteral("DBASE=") + db.fileName()});
        QVERIFY(program.waitForStarted(10000));
        QString err;
        QVERIFY2(waitForTrace(program, err, QStringLiteral("Init User OK")), qPrintable(err));
        QTest::qWait(500); // into the login dialog's wait
        QVERIFY(program.state() == QProcess::Running);
        terminate(program, err);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(err.contains(QStringLiteral("CheckAccess False")), qPrintable(err));
        QVERIFY2(service.requests().contains(QStringLiteral("CDB ") + db.path()), qPrintable(service.requests()));
        // The engine's lock folder lay beside the database file.
        QVERIFY(QFileInfo(db.dir() + QStringLiteral("/.tavlock")).isDir());
    }

    // A lock folder set in the environment that is not the database's own: the program says why
    // it does not open the file and ends, and the folder beside the file is not made.
    void presetLockFolderOfAnotherFileIsRefused()
    {
        FixedDbService service(QStringLiteral("127.0.0.1"));
        if (!service.ok())
            QSKIP("port 41799 of 127.0.0.1 is in use (another database service runs on this machine)");
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        db.db()->Close();
        QTemporaryDir elsewhere;
        QProcess program;
        startProgram(program, {QStringLiteral("DBDIR=") + db.dir(), QStringLiteral("DBASE=") + db.fileName()},
                     elsewhere.path());
        QVERIFY(program.waitForStarted(10000));
        const bool ended = program.waitForFinished(90000);
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        if (!ended)
            program.kill();
        QVERIFY2(ended, qPrintable(QStringLiteral("still running; stderr: ") + err));
        QCOMPARE(program.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("Der Sperrordner aus der Umgebung (FIREBIRD_LOCK=") + elsewhere.path() +
                              QStringLiteral(") ist nicht ihr Sperrordner ") + db.dir() + QStringLiteral("/.tavlock.")),
                 qPrintable(err));
        QVERIFY(!QFileInfo::exists(db.dir() + QStringLiteral("/.tavlock")));
    }

    // "--help" lists the command line's parameters and ends with 0 before anything else starts:
    // without a display (no platform plug-in can start) and with one.
    void helpWithAndWithoutDisplay_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("display");
        QTest::addColumn<QString>("parameter"); // one the program's list must name
        for (const char* program : {"TavConfigPro", "TavControl", "TavTimeRec", "TavPassConfig", "TavPass", "TavAvailConfig", "Notabox"})
            for (const bool display : {false, true})
                QTest::addRow("%s, %s", program, display ? "offscreen" : "no display")
                    << QString::fromLatin1(program) << display
                    << (qstrcmp(program, "Notabox") == 0 ? QStringLiteral("werden TavPass") : QStringLiteral("INIDIR=Ordner"));
    }
    void helpWithAndWithoutDisplay()
    {
        QFETCH(QString, program);
        QFETCH(bool, display);
        QFETCH(QString, parameter);
        QProcessEnvironment env = ProgramEnvironment(m_home.path());
        if (!display)
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(BinaryFolder() + u'/' + program, {QStringLiteral("--help")});
        QVERIFY2(process.waitForFinished(30000), qPrintable(program));
        const QString out = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, qPrintable(QStringLiteral("%1: %2").arg(process.exitCode()).arg(err)));
        QVERIFY2(out.startsWith(QStringLiteral("Aufruf: ") + program + QStringLiteral(" [Parameter ...]")), qPrintable(out));
        QVERIFY2(out.contains(parameter) && out.contains(QStringLiteral("--help")), qPrintable(out));
        QVERIFY2(err.isEmpty(), qPrintable(err));
    }

    // USER=ADMIN on the command line logs in without the dialog (the fresh database's ADMIN has
    // no password): the start-up goes through to the main window and its help, and the new
    // database holds what the programs make at their first start.
    void startsAsAdminUpToTheHelp()
    {
        FixedDbService service(QStringLiteral("127.0.0.1"));
        if (!service.ok())
            QSKIP("port 41799 of 127.0.0.1 is in use (another database service runs on this machine)");
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        db.db()->Close();
        QProcess program;
        startProgram(program, {QStringLiteral("DBDIR=") + db.dir(), QStringLiteral("DBASE=") + db.fileName(),
                               QStringLiteral("USER=ADMIN")});
        QVERIFY(program.waitForStarted(10000));
        QString err;
        const bool reached = waitForTrace(program, err, QStringLiteral("sethelp OK"));
        if (!reached && program.state() == QProcess::Running)
            program.kill();
        QVERIFY2(reached, qPrintable(err));
        for (const char* trace : {"CheckAccess True", "initapplication OK", "Tftavik OK", "Tfhelp OK"})
            QVERIFY2(err.contains(QString::fromLatin1(trace)), qPrintable(err));
        QVERIFY(err.indexOf(QStringLiteral("CheckAccess True")) < err.indexOf(QStringLiteral("sethelp OK")));
        terminate(program, err);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(err.contains(QStringLiteral("Signal 15 received")), qPrintable(err));
        // The first start left what the first synchronisation needs: the summer-time setting.
        db.db()->Open(db.path(), QStringLiteral("masterkey"));
        QCOMPARE(db.rows(QStringLiteral("select number, minutes, autocalc, usesummertime from tbldatetime")),
                 QStringList{QStringLiteral("1|60|T|T")});
    }
};

QTEST_GUILESS_MAIN(TestOffscreenProgram)
#include "tst_offscreenprogram.moc"
