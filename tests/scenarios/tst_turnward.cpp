// The anti-passback daemon Turnward as a real process: installed (unit file and registry values),
// run by the service keeper (upload, START, STOP, kill), answering the permit requests of two
// simulated controllers on loopback.
#include "antipassback/passconfig.h"
#include "foundation/platform/registry.h"
#include "foundation/servicekeeper.h"
#include "tests/antipassback/passfixture.h"
#include "tests/scenarios/servicekeeperprocess.h"
#include "tests/scenarios/turnwardsetup.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <vector>

using namespace tav;
using tavtest::ServiceKeeperProcess;
using tavtest::TurnwardWaitMs;
using tavtest::ZelSim;

namespace {

QString Ip() { return ZelSim::LoopbackAddress(30); }
QString Sim(int address) { return Ip() + "/" + QString::number(address); }

QString KeyHex(int n) { return tavtest::PassKeyHex(n); }

// Pass P: come line Z1/1, go line Z2/1; persons 1 to 28 (the daemon's first start replays the last
// 30 minutes of the shared protocol: a test that needs persons without a past uses its own). Contingent: 2 places, alarm on Z2 output 5.
QByteArray Config(int passtype, bool withControls = true, int actual = -1)
{
    QList<tavtest::PassControl> controls;
    if (withControls)
        controls = {{Ip(), 1}, {Ip(), 2}};
    return tavtest::PassConfig(controls, {Ip(), 2}, passtype, actual);
}
} // namespace

class TurnwardScenario : public QObject {
    Q_OBJECT

    ZelSim sim;
    qint64 m_lastCaseEnded = 0; // in seconds since the epoch
    ServiceKeeperProcess keeper;
    QTemporaryDir root;
    QString execStart;

    QString path(const QString& rel) const { return root.filePath(rel); }
    QString dataFile() const { return path("common/Firma/AntipassbackService/AntipassbackService.cfg"); }
    QString stateFile() const { return path("common/Firma/AntipassbackService/AntipassbackService.state"); }

    // Kills the daemon as kill -9 would (through the keeper, which reports the crash).
    bool killDaemon()
    {
        const int ends = serviceLog().count('\n');
        return keeper.control("kill " + AntipassbackServiceName) && serviceLog().count('\n') == ends + 1 &&
               serviceLog().split(QLatin1Char(10), Qt::SkipEmptyParts).last().startsWith("ANTIPASSBACKSERVICE\tcrash");
    }

    // The controller's clock as "yyyy-MM-ddThh:mm:ss".
    QString clockOf(int address) { return sim.control(QString("get %1 clock").arg(Sim(address))).mid(3).left(19); }
    bool setClock(int address, const QDateTime& t)
    {
        return sim.control(QString("clock %1 %2").arg(Sim(address), t.toString(Qt::ISODate))).startsWith("OK");
    }

    std::unique_ptr<tservicekeeper> client()
    {
        tservicekeeper::Options o;
        o.certDir = path("certs");
        o.port = keeper.port();
        return std::make_unique<tservicekeeper>("127.0.0.1", o);
    }

    bool upload(const QByteArray& xml)
    {
        const QString local = path("upload.cfg");
        return EncryptConfigFile(xml, local, PassKeyFromPassword(PassConfigPassword)) &&
               client()->UploadFile(local, "$ALLUSER\\Firma\\AntipassbackService\\AntipassbackService.cfg");
    }

    int nextEvent(int address)
    {
        return sim.control(QString("get %1 events").arg(Sim(address))).section(' ', 2, 2).toInt();
    }

    // Presents the key once the line takes it (the end of its last cycle read): true when it did.
    bool press(int address, int key)
    {
        QDeadlineTimer deadline(TurnwardWaitMs);
        while (!deadline.hasExpired()) {
            const QString reply = sim.control(QString("key %1 1 %2").arg(Sim(address), KeyHex(key)));
            if (reply != "ERR line busy")
                return reply.startsWith("OK");
            QThread::msleep(20);
        }
        return false;
    }

    // Presents the key and waits until its door cycle has ended and the daemon has read that end;
    // the two answer words of the line.
    QString present(int address, int key)
    {
        return sim.present(Sim(address), KeyHex(key), [](int ms) { QThread::msleep(ulong(ms)); }, TurnwardWaitMs);
    }

    QString serviceLog() const { return tav::test::ReadTestFile(path("keeper/services.log")); }

    // STOP through the keeper; true when the daemon ended by itself with code 0.
    bool stopCleanly()
    {
        const int before = serviceLog().count('\n');
        if (!client()->StopService(AntipassbackServiceName))
            return false;
        const QStringList lines = serviceLog().split('\n', Qt::SkipEmptyParts);
        return lines.size() == before + 1 && lines.last() == "ANTIPASSBACKSERVICE\texit\t0";
    }

    bool waitForLog(const QString& file, const QString& text)
    {
        QDeadlineTimer deadline(TurnwardWaitMs);
        while (!deadline.hasExpired()) {
            if (tav::test::ReadTestFile(file).contains(text.toUtf8()))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        QVERIFY(tavtest::StartPassControllers(sim, Ip()));

        // The daemon's program folder: the program, sys.ini; the rest of its world through the environment.
        QVERIFY(tavtest::PrepareTurnwardFolder(QDir(root.path()), sim));

        // Installed once; the keeper runs what the unit file would start.
        QCOMPARE(QProcess::execute(path("prog/Turnward"), {"--install", "SVCNAME=" + AntipassbackServiceName, "--unitdir", path(".")}), 0);
        const QString unit = QString::fromUtf8(tav::test::ReadTestFile(path(AntipassbackServiceName + ".service")));
        for (const QString& line : unit.split('\n'))
            if (line.startsWith("ExecStart="))
                execStart = line.mid(10);
        QCOMPARE(execStart, path("prog/Turnward") + " SVCNAME=" + AntipassbackServiceName);
        QVERIFY(unit.contains("Environment=TAV_COMMON_APPDATA=" + path("common") + "\n"));
        QVERIFY(unit.contains("Restart=on-abnormal\n") && unit.contains("Type=simple\n"));

        QVERIFY(keeper.start(path("keeper"), path("certs"),
                             {"--alluser", path("common"), "--stop-timeout", "30000", "--service", AntipassbackServiceName + "=" + execStart}));
        QVERIFY(tavtest::HandKeeperToTurnward(QDir(root.path()), keeper));
    }

    void cleanupTestCase()
    {
        if (client()->ServiceStatus(AntipassbackServiceName) == 0)
            client()->StopService(AntipassbackServiceName);
        keeper.stop();
        sim.stop();
        SetRegistryFolders(QString(), QString());
    }

    // Each test starts without the state of an earlier one.
    // A controller's protocol keeps whole seconds, so a start replays the accesses of its own
    // second again: each case starts in a later second than the one before ended, and never takes
    // over that case's last accesses.
    void init()
    {
        QFile::remove(stateFile());
        while (QDateTime::currentSecsSinceEpoch() <= m_lastCaseEnded)
            QThread::msleep(20);
    }

    void cleanup()
    {
        if (client()->ServiceStatus(AntipassbackServiceName) == 0)
            client()->StopService(AntipassbackServiceName);
        m_lastCaseEnded = QDateTime::currentSecsSinceEpoch();
    }

    void installWritesRegistry()
    {
        TRegistry reg(RegistryRoot::LocalMachine);
        QString value;
        QVERIFY(reg.openKeyReadOnly("SYSTEM\\CurrentControlSet\\services\\" + AntipassbackServiceName));
        QVERIFY(reg.readString("ImagePath", value));
        QCOMPARE(value, execStart);
        reg.closeKey();
        QVERIFY(reg.openKeyReadOnly("Software\\Tav\\Services\\" + AntipassbackServiceName));
        QVERIFY(reg.readString("ConfigFile", value));
        QCOMPARE(value, dataFile());
        QVERIFY(reg.readString("Type", value));
        QCOMPARE(value, QString("Antipassback"));
        reg.closeKey();

        // Another name, then its removal.
        QCOMPARE(QProcess::execute(path("prog/Turnward"), {"--install", "SVCNAME=X", "--unitdir", path(".")}), 0);
        QVERIFY(QFile::exists(path("X.service")));
        QVERIFY(reg.keyExists("Software\\Tav\\Services\\X"));
        QCOMPARE(QProcess::execute(path("prog/Turnward"), {"--uninstall", "SVCNAME=X", "--unitdir", path(".")}), 0);
        QVERIFY(!QFile::exists(path("X.service")));
        QVERIFY(!reg.keyExists("Software\\Tav\\Services\\X"));
        QVERIFY(!reg.keyExists("SYSTEM\\CurrentControlSet\\services\\X"));
        QVERIFY(reg.keyExists("Software\\Tav\\Services\\" + AntipassbackServiceName));
    }

    void failedStarts_data()
    {
        QTest::addColumn<QByteArray>("config"); // empty: no file
        QTest::addColumn<QString>("rtcFault");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("fileKept");
        QTest::newRow("no file") << QByteArray() << "" << "PASSDB file " << false;
        QTest::newRow("no controller") << Config(1, false) << "" << "Invalid configfile is deleted." << false;
        QTest::newRow("unreadable RTC.STA") << Config(1) << "tftprefuse " + Sim(2) + " 0" << "initpass failed" << true;
    }

    void failedStarts()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, rtcFault);
        QFETCH(QString, logged);
        QFETCH(bool, fileKept);
        QFile::remove(dataFile());
        if (!config.isEmpty())
            QVERIFY(upload(config));
        if (!rtcFault.isEmpty())
            QVERIFY(sim.control(rtcFault).startsWith("OK"));
        const int before = serviceLog().count('\n');
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QVERIFY2(waitForLog(keeper.logFile(), "Turnward\t" + logged), qPrintable(logged));
        QVERIFY(waitForLog(keeper.logFile(), "Turnward\tStop service"));
        QDeadlineTimer deadline(TurnwardWaitMs);
        while (serviceLog().count('\n') == before && !deadline.hasExpired())
            QThread::msleep(50);
        QCOMPARE(serviceLog().split('\n', Qt::SkipEmptyParts).last(), QString("ANTIPASSBACKSERVICE\texit\t1"));
        QCOMPARE(QFile::exists(dataFile()), fileKept);
        if (!rtcFault.isEmpty())
            QVERIFY(sim.control(rtcFault.section(' ', 0, 1) + " -1").startsWith("OK"));
    }

    void comeAndGo()
    {
        QVERIFY(upload(Config(1)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, 1), QString("65535,65535")); // in
        QCOMPARE(present(1, 1), QString("65535,0"));     // not in again
        QCOMPARE(present(2, 1), QString("65535,65535")); // out
        QCOMPARE(present(2, 1), QString("65535,0"));     // not out again
        QCOMPARE(present(1, 99), QString("65535,65535")); // a key of nobody is no business of the pass
        QVERIFY(stopCleanly());
        // The start read each protocol back to its first item: that is no failed transfer.
        QVERIFY(!tav::test::ReadTestFile(keeper.logFile()).contains("Protokoll abholen"));
    }

    void contingentSwitchesTheAlarm()
    {
        sim.control(QString("seteventnumber %1 1000").arg(Sim(1)));
        QVERIFY(upload(Config(3)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        const auto output5 = [&] {
            return sim.control(QString("get %1 outputs").arg(Sim(2))).mid(3).split(',').value(5);
        };
        QCOMPARE(present(1, 2), QString("65535,65535"));
        QCOMPARE(present(1, 3), QString("65535,65535")); // the last place: the alarm output switches
        QDeadlineTimer deadline(TurnwardWaitMs);
        while (output5() != "2" && !deadline.hasExpired())
            QThread::msleep(50);
        QCOMPARE(output5(), QString("2"));
        QCOMPARE(present(1, 1), QString("65535,0")); // full
        QCOMPARE(present(2, 2), QString("65535,65535"));
        deadline = QDeadlineTimer(TurnwardWaitMs);
        while (output5() != "1" && !deadline.hasExpired())
            QThread::msleep(50);
        QCOMPARE(output5(), QString("1"));
        QVERIFY(stopCleanly());
    }

    void stopWhileSilent()
    {
        QVERIFY(upload(Config(1)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(2, 3), QString("65535,65535"));
        QVERIFY(sim.control(QString("silent %1 on").arg(Sim(1))).startsWith("OK"));
        QThread::msleep(500);
        QVERIFY(stopCleanly());
        QVERIFY(sim.control(QString("silent %1 off").arg(Sim(1))).startsWith("OK"));
    }

    // A controller that stops answering is polled on its connection's thread; once it answers
    // again its replay and the permits go on where they were, the other controller undisturbed.
    void silentControllerAnswersAgain()
    {
        // Persons of its own: the simulator keeps its protocol from test to test, and a later
        // start replays what happened in the last 30 minutes.
        QVERIFY(upload(Config(1)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, 22), QString("65535,65535")); // in
        QVERIFY(sim.control(QString("silent %1 on").arg(Sim(1))).startsWith("OK"));
        QCOMPARE(present(2, 23), QString("65535,65535")); // the other controller answers meanwhile
        QThread::msleep(1000);
        QVERIFY(sim.control(QString("silent %1 off").arg(Sim(1))).startsWith("OK"));
        QCOMPARE(present(1, 22), QString("65535,0")); // still in
        QCOMPARE(present(2, 22), QString("65535,65535"));
        QCOMPARE(present(1, 22), QString("65535,65535"));
        QVERIFY(stopCleanly());
    }

    // A controller that stops answering delays only itself: it is asked aside whether it answers
    // again, so each permit at its neighbour on the same interface comes in its normal time, not
    // after a probe's time-out; once it answers again it takes part at once.
    void silentNeighbourDelaysOnlyItself()
    {
        QVERIFY(upload(Config(1)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        // Milliseconds from the key to its permit answer, for n keys of nobody at Z2.
        const auto permits = [&](int n) {
            std::vector<double> ms;
            sim.control(QString("get %1 latency").arg(Sim(2)));
            for (int k = 0; k < n; ++k)
                if (present(2, 99) != "65535,65535")
                    return std::vector<double>{};
            for (const QString& us : sim.control(QString("get %1 latency").arg(Sim(2))).mid(3).split(',', Qt::SkipEmptyParts))
                ms.push_back(us.toDouble() / 1000.0);
            std::sort(ms.begin(), ms.end());
            return ms;
        };
        const std::vector<double> answering = permits(10);
        const qsizetype logged = tav::test::ReadTestFile(keeper.logFile()).size();
        QVERIFY(sim.control(QString("silent %1 on").arg(Sim(1))).startsWith("OK"));
        // The daemon has found it silent: its fault is reported.
        QDeadlineTimer deadline(TurnwardWaitMs);
        while (!tav::test::ReadTestFile(keeper.logFile()).mid(logged).contains("Z1") && !deadline.hasExpired())
            QThread::msleep(50);
        const std::vector<double> besideSilent = permits(20);
        QVERIFY(sim.control(QString("silent %1 off").arg(Sim(1))).startsWith("OK"));
        QVERIFY(tav::test::ReadTestFile(keeper.logFile()).mid(logged).contains("Z1"));
        QCOMPARE(present(1, 99), QString("65535,65535")); // Z1 answers again
        QVERIFY(stopCleanly());
        QCOMPARE(answering.size(), std::size_t(10));
        QCOMPARE(besideSilent.size(), std::size_t(20));
        // The shortest answer time-out of a network connection (Nettimeout2).
        constexpr double timeoutMs = 1500;
        qInfo("key to permit answer at Z2, ms: Z1 answering median %.1f max %.1f; Z1 silent median %.1f max %.1f; "
              "a probe waits up to %.0f",
              answering[answering.size() / 2], answering.back(), besideSilent[besideSilent.size() / 2],
              besideSilent.back(), timeoutMs);
        // Asked on the connection itself, the probe held most permits for part of its time-out
        // (half of it on the median).
        QVERIFY2(besideSilent[besideSilent.size() / 2] < timeoutMs / 4,
                 qPrintable(QString::number(besideSilent[besideSilent.size() / 2])));
    }

    // A controller restarted while the daemon is down, with the end of a granted door cycle
    // that the daemon could not read: after the start the replay has the access, and the line
    // takes the next key at once.
    void rebootedWhileDown()
    {
        QVERIFY(upload(Config(1)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QVERIFY(sim.control(QString("hold %1 1 on").arg(Sim(1))).startsWith("OK"));
        QVERIFY(press(1, 11));
        QDeadlineTimer deadline(TurnwardWaitMs);
        while (sim.control(QString("get %1 held").arg(Sim(1))) != "OK 1" && !deadline.hasExpired())
            QThread::msleep(20);
        QVERIFY(killDaemon());
        QVERIFY(sim.control(QString("hold %1 1 off").arg(Sim(1))).startsWith("OK")); // P11 passes
        QVERIFY(sim.control(QString("reboot %1").arg(Sim(1))).startsWith("OK"));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, 26), QString("65535,65535"));
        QCOMPARE(present(1, 11), QString("65535,0")); // in, from the replay
        QCOMPARE(present(2, 11), QString("65535,65535"));
        QVERIFY(stopCleanly());
    }

    void startValuesAreConsumed()
    {
        QVERIFY(upload(Config(3, true, 1)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, 1), QString("65535,65535")); // 1 -> 0 free places
        QCOMPARE(present(1, 2), QString("65535,0"));
        // The stored file now carries no start values.
        QByteArray stored;
        QVERIFY(DecryptConfigFile(dataFile(), stored, PassKeyFromPassword(PassConfigPassword)));
        QVERIFY(stored.contains("<InitValues>FALSE</InitValues>"));
        QVERIFY(!stored.contains("<Actual>"));
        // A reconnection replays only what followed the start: the counter stays.
        QVERIFY(sim.control(QString("ifc %1 drop").arg(Ip())).startsWith("OK"));
        QThread::msleep(1000);
        QCOMPARE(present(1, 2), QString("65535,0"));
        QCOMPARE(present(2, 1), QString("65535,65535"));
        QCOMPARE(present(1, 2), QString("65535,65535"));
        QVERIFY(stopCleanly());
    }

    void killAndRestart()
    {
        QVERIFY(upload(Config(1)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, 4), QString("65535,65535")); // P4 in
        QCOMPARE(present(1, 5), QString("65535,65535")); // P5 in
        // P6 is answered at the come line, but the door cycle is held open.
        const QString held = QString("get %1 held").arg(Sim(1));
        QVERIFY(sim.control(QString("hold %1 1 on").arg(Sim(1))).startsWith("OK"));
        QVERIFY(press(1, 6));
        QDeadlineTimer deadline(TurnwardWaitMs);
        while (sim.control(held) != "OK 1" && !deadline.hasExpired())
            QThread::msleep(20);
        QCOMPARE(sim.control(held), QString("OK 1"));
        QVERIFY(sim.control(QString("get %1 permit").arg(Sim(1))).startsWith("OK 65535,65535"));

        const int ends = serviceLog().count('\n');
        QVERIFY(keeper.control("kill " + AntipassbackServiceName));
        QVERIFY(serviceLog().split(QLatin1Char(10), Qt::SkipEmptyParts).last().startsWith("ANTIPASSBACKSERVICE\tcrash"));
        QCOMPARE(serviceLog().count('\n'), ends + 1);
        // Meanwhile P4 wants out and waits for the answer; P6's door cycle completes.
        const int before = nextEvent(2);
        QVERIFY(press(2, 4));
        QVERIFY(sim.control(QString("hold %1 1 off").arg(Sim(1))).startsWith("OK"));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        deadline = QDeadlineTimer(TurnwardWaitMs);
        while (nextEvent(2) == before && !deadline.hasExpired())
            QThread::msleep(20);
        QVERIFY(sim.control(QString("get %1 permit").arg(Sim(2))).startsWith("OK 65535,65535")); // P4 out

        // Nobody blocked, no direction lost: P5 and P6 are in, P4 is out.
        QCOMPARE(present(1, 5), QString("65535,0"));
        QCOMPARE(present(1, 6), QString("65535,0"));
        QCOMPARE(present(2, 4), QString("65535,0"));
        QCOMPARE(present(2, 5), QString("65535,65535"));
        QCOMPARE(present(2, 6), QString("65535,65535"));
        QCOMPARE(present(1, 4), QString("65535,65535"));
        QVERIFY(stopCleanly());
    }

    void stopDuringTheInitialReplay()
    {
        QVERIFY(upload(Config(1)));
        QVERIFY(sim.control(QString("slow %1 300").arg(Sim(1))).startsWith("OK"));
        const QString mask = QString("get %1 srqmask").arg(Sim(1));
        for (int i = 0; i < 20; ++i) {
            QVERIFY(sim.control(QString("reboot %1").arg(Sim(1))).startsWith("OK")); // service requests off
            QVERIFY(client()->StartService(AntipassbackServiceName));
            // The daemon has made its connection (service requests on) and replays the slow controller.
            QDeadlineTimer deadline(TurnwardWaitMs);
            while (sim.control(mask) != "OK 0,0,1,1" && !deadline.hasExpired())
                QThread::msleep(10);
            QCOMPARE(sim.control(mask), QString("OK 0,0,1,1"));
            QThread::msleep(50 * (i % 5));
            QVERIFY2(stopCleanly(), qPrintable(QString::number(i)));
        }
        QVERIFY(sim.control(QString("slow %1 0").arg(Sim(1))).startsWith("OK"));
    }

    void contingentSurvivesKill()
    {
        // Start values: 2 places free, nothing replayed. P7 in, out, in again; P8 in: full.
        QVERIFY(upload(Config(3, true, 2)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, 7), QString("65535,65535"));
        QCOMPARE(present(2, 7), QString("65535,65535"));
        QCOMPARE(present(1, 7), QString("65535,65535"));
        QCOMPARE(present(1, 8), QString("65535,65535"));
        QCOMPARE(present(1, 9), QString("65535,0"));
        QVERIFY(killDaemon());
        QVERIFY(client()->StartService(AntipassbackServiceName));
        // Still full after the restart; a go frees the place it frees.
        QCOMPARE(present(1, 9), QString("65535,0"));
        QCOMPARE(present(2, 8), QString("65535,65535"));
        QCOMPARE(present(1, 9), QString("65535,65535"));
        // A clean restart (as every OK of the configuration program makes) keeps it all too.
        QVERIFY(stopCleanly());
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, 10), QString("65535,0"));
        QCOMPARE(present(2, 7), QString("65535,65535"));
        QCOMPARE(present(2, 7), QString("65535,0"));
        QCOMPARE(present(1, 10), QString("65535,65535"));
        QVERIFY(stopCleanly());
    }

    void controllerClockAhead()
    {
        QVERIFY(upload(Config(1)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(2, 99), QString("65535,65535")); // the daemon runs (and set both clocks)
        // Z1 runs ten minutes ahead: P12 comes in there and goes out at Z2.
        QVERIFY(setClock(1, QDateTime::currentDateTime().addSecs(600)));
        QCOMPARE(present(1, 12), QString("65535,65535"));
        QCOMPARE(present(2, 12), QString("65535,65535"));
        QCOMPARE(present(2, 12), QString("65535,0"));     // out already
        QCOMPARE(present(1, 12), QString("65535,65535")); // and in again
        QVERIFY(setClock(1, QDateTime::currentDateTime()));
        QVERIFY(stopCleanly());
    }

    void sameSecondPairAfterKill()
    {
        QVERIFY(upload(Config(1)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        // P13 goes out at Z2 and comes in at Z1, both accesses stamped with one second: each
        // controller's clock is set to that second right before its access, which must end
        // within it (tried again with the next person when the machine was too slow). The clocks
        // stay so: read back at the restart, Z1's runs ahead of Z2's by the time between.
        int person = 0;
        for (int p = 13; p <= 19 && person == 0; ++p) {
            const QDateTime now = QDateTime::currentDateTime().addSecs(-5);
            const QDateTime x(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
            QVERIFY(setClock(2, x));
            QCOMPARE(present(2, p), QString("65535,65535"));
            const bool first = clockOf(2) == x.toString(Qt::ISODate);
            QVERIFY(setClock(1, x));
            QCOMPARE(present(1, p), QString("65535,65535"));
            if (first && clockOf(1) == x.toString(Qt::ISODate))
                person = p;
        }
        QVERIFY2(person != 0, "no pair within one second");
        QVERIFY(killDaemon());
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, person), QString("65535,0"));     // in
        QCOMPARE(present(2, person), QString("65535,65535")); // may go out
        QVERIFY(stopCleanly());
    }

    void badConfigurationKeepsTheLastGood_data()
    {
        QTest::addColumn<QByteArray>("bad");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<int>("person");
        QByteArray control = Config(1);
        control.replace("Firstname=\"F\"", "Firstname=\"F\x01\x0b\"");
        QTest::newRow("control character") << control << "PASSDB XML" << 20;
        QByteArray deep = Config(1);
        deep.replace("<Controls>", "<Controls>" + QByteArray("<x>").repeated(5000) + QByteArray("</x>").repeated(5000));
        QTest::newRow("nested 5,000 levels") << deep << "PASSDB XML nested deeper than 8 levels" << 21;
        // Loads, but what would be written back (the file, the last good copy) cannot be read.
        QByteArray nul = Config(1);
        nul.replace("?><Configuration>", QByteArray("?><?ml") + '\0' + "?><Configuration>");
        QTest::newRow("NUL before the root") << nul << "PASSDB write-back does not load" << 24;
        // 2.3 MB of unknown attributes on one element: refused at once, not read for minutes.
        QByteArray crowded = Config(1);
        QByteArray attributes;
        for (int i = 0; i < 200000; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"\"";
        crowded.replace("<Passtype>", "<Passtype" + attributes + ">");
        QTest::newRow("200,000 attributes") << crowded << "PASSDB XML element with more than 32 attributes" << 25;
        // Attributes declared in a document type, on an element of the document and on one that
        // never appears: refused at once, not applied for minutes.
        QTest::newRow("160,000 attributes declared") << tav::test::WithDeclaredAttributes(Config(1), "Passtype", 160000)
                                                     << "PASSDB XML markup declaration DOCTYPE not allowed" << 27;
        QTest::newRow("80,000 attributes declared on an unused element")
            << tav::test::WithDeclaredAttributes(Config(1), "Unused", 80000)
            << "PASSDB XML markup declaration DOCTYPE not allowed" << 28;
    }

    void badConfigurationKeepsTheLastGood()
    {
        QFETCH(QByteArray, bad);
        QFETCH(QString, logged);
        QFETCH(int, person);
        QVERIFY(upload(Config(1)));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(2, 99), QString("65535,65535")); // running
        QVERIFY(stopCleanly());
        // What the configuration program's OK does: upload, start.
        QVERIFY(upload(bad));
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QVERIFY2(waitForLog(keeper.logFile(), "Turnward\t" + logged), qPrintable(logged));
        QVERIFY(waitForLog(keeper.logFile(), "Turnward\tthe last good configuration is used"));
        QCOMPARE(client()->ServiceStatus(AntipassbackServiceName), 0); // running
        QCOMPARE(present(1, person), QString("65535,65535"));
        QCOMPARE(present(1, person), QString("65535,0")); // the pass is in force
        QVERIFY(stopCleanly());
        // What the start stored back loads: the next start runs as well.
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, person), QString("65535,0"));
        QCOMPARE(client()->ServiceStatus(AntipassbackServiceName), 0);
        QVERIFY(stopCleanly());
    }

    void stopRightAfterStart_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("after 50 ms") << 50;
        QTest::newRow("after 100 ms") << 100;
    }

    // A STOP right after the START (the loader still mapping the daemon's libraries, its handler
    // not yet in place, the service not yet started) ends it as any stop does: exit 0, never by
    // the signal. The keeper starts it with SIGTERM blocked; the daemon unblocks it with its
    // handler in place.
    void stopRightAfterStart()
    {
        QFETCH(int, afterMs);
        QVERIFY(upload(Config(1)));
        for (int i = 0; i < 20; ++i) {
            QVERIFY(client()->StartService(AntipassbackServiceName));
            QThread::msleep(ulong(afterMs)); // the moment of the STOP is what this case is about
            QVERIFY2(stopCleanly(), qPrintable(QString::number(i) + ": " +
                                                serviceLog().split('\n', Qt::SkipEmptyParts).last()));
        }
    }

    void commandLine()
    {
        QProcess help;
        help.start(path("prog/Turnward"), {"--help"});
        QVERIFY(help.waitForFinished(TurnwardWaitMs));
        QCOMPARE(help.exitCode(), 0);
        QVERIFY(help.readAllStandardOutput().startsWith("Aufruf: Turnward"));

        QProcess unknown;
        unknown.start(path("prog/Turnward"), {"SVCNAME=X", "--frobnicate"});
        QVERIFY(unknown.waitForFinished(TurnwardWaitMs));
        QCOMPARE(unknown.exitCode(), 2);
        QVERIFY(unknown.readAllStandardError().contains("unbekannte Option: --frobnicate"));
    }

    void installNamesWithSpacesAndUmlauts()
    {
        const QString name = QString::fromUtf8("Anti Pass Tür");
        const QString units = path("units");
        QVERIFY(QDir().mkpath(units));
        QCOMPARE(QProcess::execute(path("prog/Turnward"), {"--install", "SVCNAME=" + name, "--unitdir", units}), 0);
        const QString unit = units + "/Anti\\x20Pass\\x20T\\xc3\\xbcr.service";
        QVERIFY2(QFile::exists(unit), qPrintable(QDir(units).entryList().join(',')));
        const QString text = QString::fromUtf8(tav::test::ReadTestFile(unit));
        QVERIFY(text.contains("\nExecStart=" + path("prog/Turnward") + " \"SVCNAME=" + name + "\"\n"));
        QProcess verify;
        verify.start("systemd-analyze", {"verify", unit});
        QVERIFY(verify.waitForFinished(TurnwardWaitMs));
        QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0,
                 verify.readAllStandardError().constData());
        QCOMPARE(QProcess::execute(path("prog/Turnward"), {"--uninstall", "SVCNAME=" + name, "--unitdir", units}), 0);
        QVERIFY(!QFile::exists(unit));
    }
};

QTEST_GUILESS_MAIN(TurnwardScenario)
#include "tst_turnward.moc"
