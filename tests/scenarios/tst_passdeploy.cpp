// The pass configuration's OK against the real stand-ins: the daemon Turnward installed and run
// by the service keeper, two simulated controllers. OK stops the running daemon, uploads the new
// configuration and starts it again, and the controllers are then answered by that
// configuration; a stopped daemon is started without a stop; the keeper's faults give the
// warnings and leave the uploaded file as it was when the daemon does not stop.
#include "antipassback/passconfig.h"
#include "antipassback/passeditor.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/uiservices.h"
#include "foundation/servicekeeper.h"
#include "tests/scenarios/servicekeeperprocess.h"
#include "tests/scenarios/turnwardsetup.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"
#include "tests/support/testfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

using namespace tav;
using namespace tav::test;
using tavtest::ServiceKeeperProcess;
using tavtest::TurnwardWaitMs;
using tavtest::ZelSim;

namespace {

QString Ip() { return ZelSim::LoopbackAddress(34); }
QString Sim(int address) { return Ip() + "/" + QString::number(address); }
QString KeyHex(int n) { return tavtest::PassKeyHex(n); }
QString KeyText(int n) { return FormatKeyNumber(TKeyBytes{161, 0, 0, 0, 0, 0, std::uint8_t(n), 255}); }

// The configuration program's keeper, on the stand-in's port with the test's certificates.
std::unique_ptr<IPassServiceKeeper> KeeperAt(const QString& certDir, int port)
{
    tservicekeeper::Options o;
    o.certDir = certDir;
    o.port = port;
    return MakePassServiceKeeper("127.0.0.1", o);
}
} // namespace

class PassDeployScenario : public QObject {
    Q_OBJECT

    ZelSim sim;
    ServiceKeeperProcess keeper;
    QTemporaryDir root;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    QString execStart;

    QString path(const QString& rel) const { return root.filePath(rel); }
    QString dataFile() const { return path("common/Firma/AntipassbackService/AntipassbackService.cfg"); }
    QString serviceLog() const { return QString::fromUtf8(ReadTestFile(path("keeper/services.log"))); }
    QString plain(const QString& file) const
    {
        QByteArray text;
        return DecryptConfigFile(file, text, PassKeyFromPassword(PassConfigPassword)) ? QString::fromUtf8(text)
                                                                                       : QString();
    }

    QString present(int address, int key)
    {
        return sim.present(Sim(address), KeyHex(key), [](int ms) { QThread::msleep(ulong(ms)); }, TurnwardWaitMs);
    }

    // OK of the configuration program with the keeper; the warnings it showed.
    QStringList ok(IPassServiceKeeper& keeperClient, const std::function<void(int)>& sleep = {})
    {
        TPassEditor editor(0);
        editor.Begin();
        QTemporaryDir folder;
        m_ui->clear();
        m_ui->pushAnswer(true);
        TPassEditor::OkContext ctx;
        ctx.plantPassword = "0";
        ctx.useStartValues = false;
        ctx.configFolder = folder.path();
        ctx.keeper = &keeperClient;
        ctx.sleep = sleep ? sleep : [](int ms) { QThread::msleep(ulong(qMin(ms, 200))); };
        if (!editor.Ok(ctx))
            return {"form stays open"};
        return m_ui->texts("warning");
    }

    std::unique_ptr<IPassServiceKeeper> client() { return KeeperAt(path("certs"), keeper.port()); }

    bool waitForStatus(int status)
    {
        QDeadlineTimer deadline(TurnwardWaitMs);
        while (client()->ServiceStatus(AntipassbackServiceName) != status && !deadline.hasExpired())
            QThread::msleep(50);
        return client()->ServiceStatus(AntipassbackServiceName) == status;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        QVERIFY(tavtest::StartPassControllers(sim, Ip()));

        // The programs' folder: the daemon and sys.ini; this process takes it as its own too, so
        // both see the same company and registry.
        QVERIFY(tavtest::PrepareTurnwardFolder(QDir(root.path()), sim));
        SetSpecialFolder(SpecialFolder::Program, path("prog"));

        QCOMPARE(QProcess::execute(path("prog/Turnward"), {"--install", "SVCNAME=" + AntipassbackServiceName, "--unitdir", path(".")}), 0);
        const QString unit = QString::fromUtf8(ReadTestFile(path(AntipassbackServiceName + ".service")));
        for (const QString& line : unit.split('\n'))
            if (line.startsWith("ExecStart="))
                execStart = line.mid(10);
        QVERIFY(!execStart.isEmpty());
        QVERIFY(keeper.start(path("keeper"), path("certs"),
                             {"--alluser", path("common"), "--stop-timeout", "30000", "--service", AntipassbackServiceName + "=" + execStart}));
        QVERIFY(tavtest::HandKeeperToTurnward(QDir(root.path()), keeper));

        // Pass P: come line Z1/1, go line Z2/1; person 1 in it, persons 2 and 3 not yet.
        PrepareTestEngine();
        m_ui = std::make_unique<ScopedScriptedUi>();
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        ScopedTestDatabase& db = *m_db;
        db.exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('NET1', 3, '%1', '')")
                    .arg(Ip()));
        db.exec("insert into tblzel (zelid, zoneid, address, version) values ('Z1', 'NET1', 1, '5.37')");
        db.exec("insert into tblzel (zelid, zoneid, address, version) values ('Z2', 'NET1', 2, '5.37')");
        db.exec("insert into tblpass (passid, passtype, accesscount, actual) values ('P', 1, 2, 2)");
        db.exec("insert into tblpassline (zelid, lineno, passid, event, duration) values ('Z1', 0, 'P', 1, 0)");
        db.exec("insert into tblpassline (zelid, lineno, passid, event, duration) values ('Z2', 0, 'P', 2, 0)");
        for (int p = 1; p <= 3; ++p) {
            db.exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('%1', 'F', 'L%1')").arg(p));
            db.exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate) values ('%1', '%2', 0, 0)")
                        .arg(KeyText(p))
                        .arg(p));
        }
        db.exec("insert into tblpasspers (passid, persid, typefield) values ('P', '1', 5)");
    }

    void cleanupTestCase()
    {
        keeper.control("fault none");
        if (client()->ServiceStatus(AntipassbackServiceName) == 0)
            client()->StopService(AntipassbackServiceName);
        keeper.stop();
        sim.stop();
        m_db.reset();
        m_ui.reset();
        SetSpecialFolder(SpecialFolder::Program, QString());
        SetRegistryFolders(QString(), QString());
    }

    void cleanup() { keeper.control("fault none"); }

    // With the daemon stopped OK uploads and starts it, without a stop.
    void stoppedServiceIsStarted()
    {
        const auto keeperClient = client();
        QCOMPARE(keeperClient->ServiceStatus(AntipassbackServiceName), 1);
        const QString endsBefore = serviceLog();
        QCOMPARE(ok(*keeperClient), QStringList());
        QVERIFY(waitForStatus(0));
        QCOMPARE(serviceLog(), endsBefore); // nothing was stopped
        QVERIFY(plain(dataFile()).contains(KeyText(1)));
        QCOMPARE(present(1, 1), QString("65535,65535"));
        QCOMPARE(present(1, 1), QString("65535,0"));
        QCOMPARE(present(1, 3), QString("65535,65535")); // person 3 is no business of the pass yet
        QCOMPARE(present(1, 3), QString("65535,65535"));
    }

    // With the daemon running OK stops it, uploads the new configuration and starts it; person 3
    // is then decided by the pass.
    void runningServiceIsRestarted()
    {
        const auto keeperClient = client();
        if (keeperClient->ServiceStatus(AntipassbackServiceName) != 0)
            QVERIFY(keeperClient->StartService(AntipassbackServiceName));
        m_db->exec("insert into tblpasspers (passid, persid, typefield) values ('P', '3', 5)");
        const int endsBefore = serviceLog().count('\n');
        QCOMPARE(ok(*keeperClient), QStringList());
        const QStringList ends = serviceLog().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(ends.size(), endsBefore + 1);
        QCOMPARE(ends.last(), QString("ANTIPASSBACKSERVICE\texit\t0"));
        QVERIFY(waitForStatus(0));
        QVERIFY(plain(dataFile()).contains(KeyText(3)));
        // The daemon's start replayed person 3's earlier accesses at the come line into the pass.
        QCOMPARE(present(1, 3), QString("65535,0"));
        QCOMPARE(present(2, 3), QString("65535,65535"));
        QCOMPARE(present(2, 3), QString("65535,0"));
    }

    // The keeper's faults: each gives its warning; the form closes committed all the same.
    void keeperFaults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("stop refused") << "fault reply RUN"
                                      << QStringList{"Kann AntipassbackService nicht stoppen.\r"};
        QTest::newRow("upload refused") << "fault reply STOP"
                                        << QStringList{"Kopieren der Konfigurationdatei fehlgeschlagen."};
    }

    void keeperFaults()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, warnings);
        const QByteArray before = ReadTestFile(dataFile());
        QVERIFY(keeper.control(fault));
        const auto keeperClient = client();
        QCOMPARE(ok(*keeperClient), warnings);
        QVERIFY(keeper.control("fault none"));
        QCOMPARE(ReadTestFile(dataFile()), before);
    }

    // The daemon is stopped, but the status stays "RUN": after 60 asks OK warns that it did not
    // stop in time and uploads nothing.
    void statusStaysRunning()
    {
        const auto keeperClient = client();
        if (keeperClient->ServiceStatus(AntipassbackServiceName) != 0)
            QVERIFY(keeperClient->StartService(AntipassbackServiceName));
        const QByteArray before = ReadTestFile(dataFile());
        int sleeps = 0;
        const QStringList warnings = ok(*keeperClient, [&](int) {
            if (sleeps++ == 0)
                QVERIFY(keeper.control("fault reply RUN"));
        });
        QCOMPARE(warnings,
                 QStringList{"Kann AntipassbackService nicht stoppen.\rDer Dienst wurde nicht rechtzeitig beendet."});
        QCOMPARE(sleeps, 61); // the wait after the stop, then one after each of the 60 asks
        QCOMPARE(ReadTestFile(dataFile()), before);
    }

    // A daemon the keeper cannot start.
    void startFails()
    {
        ServiceKeeperProcess broken;
        QVERIFY(broken.start(path("broken"), path("certs"),
                             {"--alluser", path("common"), "--service", AntipassbackServiceName + "=" + path("prog/missing")}));
        const auto keeperClient = KeeperAt(path("certs"), broken.port());
        QCOMPARE(ok(*keeperClient), QStringList{"Kann AntipassbackService nicht starten.\rDienst startet nicht"});
        broken.stop();
    }
};

QTEST_GUILESS_MAIN(PassDeployScenario)
#include "tst_passdeploy.moc"
