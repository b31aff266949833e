// Turnward's permits never wait on a side path: error reports while the service keeper stands
// still (SIGSTOP), a data folder that is full when the daemon starts again after a crash, and the
// autumn switch of summer time soon after the start. The daemon runs as a real process started by
// the service keeper; its trace goes to a file of the test, so the test can wait for what the
// daemon did.
#include "antipassback/passconfig.h"
#include "foundation/platform/registry.h"
#include "foundation/servicekeeper.h"
#include "tests/scenarios/servicekeeperprocess.h"
#include "tests/scenarios/turnwardsetup.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/scopedtimezone.h"
#include "tests/support/smalldisk.h"
#include "tests/support/testfiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>

using namespace tav;
using tavtest::ServiceKeeperProcess;
using tavtest::TurnwardWaitMs;
using tavtest::ZelSim;

namespace {

// Z1 (come) and Z2 (go) on one interface, Z3 alone on another.
QString IpA() { return ZelSim::LoopbackAddress(36); }
QString IpB() { return ZelSim::LoopbackAddress(37); }
QString Sim(int address) { return (address == 3 ? IpB() : IpA()) + "/" + QString::number(address); }

QByteArray Config()
{
    return tavtest::PassConfig({{IpA(), 1}, {IpA(), 2}, {IpB(), 3}}, {IpA(), 2}, 1);
}

// Continues a process stopped with SIGSTOP when the scope ends, also when a check failed.
struct ScopedStop {
    explicit ScopedStop(qint64 pid) : Pid(pid), Stopped(pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0) {}
    ~ScopedStop() { resume(); }
    void resume()
    {
        if (Stopped)
            ::kill(pid_t(Pid), SIGCONT);
        Stopped = false;
    }
    qint64 Pid;
    bool Stopped;
};
} // namespace

class TurnwardSidePaths : public QObject {
    Q_OBJECT

    ZelSim sim;
    ServiceKeeperProcess keeper;
    QTemporaryDir root;

    QString path(const QString& rel) const { return root.filePath(rel); }
    QString dataFolder() const { return path("common/Firma/AntipassbackService"); }
    QString stateFile() const { return dataFolder() + "/AntipassbackService.state"; }
    QString traceFile() const { return path("turnward.trace"); }
    QString trace() const { return QString::fromUtf8(tav::test::ReadTestFile(traceFile())); }

    // The keeper (in the test's present time zone) runs the daemon with its trace in traceFile().
    bool startKeeper()
    {
        keeper.stop();
        const QString command = "/bin/sh -c \"exec " + path("prog/Turnward") + " SVCNAME=" + AntipassbackServiceName + " 2>>" +
                                traceFile() + "\"";
        QFile::remove(path("prog/server.crt"));
        QFile::remove(path("prog/server.key"));
        return keeper.start(path("keeper"), path("certs"),
                            {"--alluser", path("common"), "--stop-timeout", "30000", "--service", AntipassbackServiceName + "=" + command}) &&
               tavtest::HandKeeperToTurnward(QDir(root.path()), keeper);
    }

    std::unique_ptr<tservicekeeper> client()
    {
        tservicekeeper::Options o;
        o.certDir = path("certs");
        o.port = keeper.port();
        return std::make_unique<tservicekeeper>("127.0.0.1", o);
    }

    bool upload()
    {
        const QString local = path("upload.cfg");
        return EncryptConfigFile(Config(), local, PassKeyFromPassword(PassConfigPassword)) &&
               client()->UploadFile(local, "$ALLUSER\\Firma\\AntipassbackService\\AntipassbackService.cfg");
    }

    // Presents the key at line 1 and waits until its door cycle has ended and the daemon has read
    // that end; the two answer words of the line.
    QString present(int address, int person)
    {
        return sim.present(Sim(address), tavtest::PassKeyHex(person), [](int ms) { QThread::msleep(ulong(ms)); }, TurnwardWaitMs);
    }

    // The key-to-permit times at the controller since the last look, in milliseconds.
    QList<double> latencies(int address)
    {
        QList<double> out;
        const QString reply = sim.control(QString("get %1 latency").arg(Sim(address)));
        for (const QString& us : reply.mid(3).split(',', Qt::SkipEmptyParts))
            out << us.toDouble() / 1000.0;
        return out;
    }

    QString serviceLog() const { return QString::fromUtf8(tav::test::ReadTestFile(path("keeper/services.log"))); }

    bool waitFor(const std::function<bool()>& condition)
    {
        QDeadlineTimer deadline(TurnwardWaitMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(20);
        }
        return true;
    }

    bool killDaemon()
    {
        const int ends = serviceLog().count('\n');
        return keeper.control("kill " + AntipassbackServiceName) && serviceLog().count('\n') == ends + 1;
    }

    bool stopCleanly()
    {
        const int before = serviceLog().count('\n');
        if (!client()->StopService(AntipassbackServiceName))
            return false;
        const QStringList lines = serviceLog().split('\n', Qt::SkipEmptyParts);
        return lines.size() == before + 1 && lines.last() == "ANTIPASSBACKSERVICE\texit\t0";
    }

private slots:
    void initTestCase()
    {
        QVERIFY(root.isValid());
        QJsonObject a = ZelSim::Interface(IpA(), 41796, QJsonArray{QJsonObject{{"address", 1}}, QJsonObject{{"address", 2}}});
        QJsonObject b = ZelSim::Interface(IpB(), 41796, QJsonArray{QJsonObject{{"address", 3}}}, "00000043");
        for (QJsonObject* ifc : {&a, &b}) {
            (*ifc)["commandPort"] = 41797;
            (*ifc)["rebootWait"] = 300;
        }
        QVERIFY(sim.start(QJsonObject{{"interfaces", QJsonArray{a, b}}}));
        for (int z : {1, 2, 3}) {
            if (z != 3)
                QVERIFY(sim.control(QString("permitmode %1 1 on").arg(Sim(z))).startsWith("OK"));
            QVERIFY(sim.control(QString("event %1 1 Neustart").arg(Sim(z))).startsWith("OK"));
        }
        QVERIFY(tavtest::PrepareTurnwardFolder(QDir(root.path()), sim));
        QVERIFY(startKeeper());
    }

    void cleanupTestCase()
    {
        keeper.stop();
        sim.stop();
        SetRegistryFolders(QString(), QString());
    }

    void cleanup()
    {
        if (client()->ServiceStatus(AntipassbackServiceName) == 0)
            client()->StopService(AntipassbackServiceName);
        sim.control(QString("silent %1 off").arg(Sim(3)));
    }

    // The keeper stopped with SIGSTOP, Z3 on the other interface falls silent: the daemon's error
    // reports of it wait in their queue, and each permit at Z1 and Z2 comes in its normal time.
    // Before, the decisions waited for each report until the keeper's connection time-out (10 s).
    void permitsWhileTheKeeperStandsStill()
    {
        QVERIFY(upload());
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, 1), QString("65535,65535"));
        QCOMPARE(present(2, 1), QString("65535,65535"));
        const QList<double> normal = latencies(1) + latencies(2);

        ScopedStop stopped(keeper.processId());
        QVERIFY(stopped.Stopped);
        QVERIFY(sim.control(QString("silent %1 on").arg(Sim(3))).startsWith("OK"));
        // The daemon has found Z3 silent and reports it (the trace line comes before the report).
        QVERIFY(waitFor([&] { return trace().contains("Z3 Protocol: "); }));
        QList<double> stalled;
        for (int p = 2; p <= 5; ++p) {
            QCOMPARE(present(1, p), QString("65535,65535"));
            QCOMPARE(present(2, p), QString("65535,65535"));
            stalled += latencies(1) + latencies(2);
        }
        const auto text = [](const QList<double>& ms) {
            QStringList s;
            for (double v : ms)
                s << QString::number(v, 'f', 1);
            return s.join(' ');
        };
        qInfo("key to permit, ms, keeper running: %s", qPrintable(text(normal)));
        qInfo("key to permit, ms, keeper stopped, Z3 silent: %s", qPrintable(text(stalled)));
        QCOMPARE(stalled.size(), 8);
        // Far below the keeper client's connection time-out, which each report waited before.
        for (double ms : stalled)
            QVERIFY2(ms < 5000, qPrintable(text(stalled)));

        stopped.resume();
        // Nothing of what was reported meanwhile is lost.
        QVERIFY(waitFor([&] { return tav::test::ReadTestFile(keeper.logFile()).contains("Turnward\tZ3 Protocol: "); }));
        QVERIFY(sim.control(QString("silent %1 off").arg(Sim(3))).startsWith("OK"));
        QVERIFY(stopCleanly());
    }

    // Killed, then started again on a data folder that is full (a small file system of its own;
    // skipped without the right to mount one): the daemon starts, answers from the last state
    // and the protocols, reports the state it cannot write, and writes it once there is room.
    void fullDataFolderAfterACrash()
    {
        tav::test::ScopedSmallDisk disk(dataFolder(), 256);
        if (!disk.mounted())
            QSKIP(qPrintable(disk.error()));
        QVERIFY(upload());
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, 11), QString("65535,65535")); // P11 in
        QVERIFY(waitFor([&] { return tav::test::ReadTestFile(stateFile()).contains("\tP11\t1\t"); }));
        QVERIFY(killDaemon());
        QVERIFY(disk.fill());
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QVERIFY(waitFor([&] {
            return tav::test::ReadTestFile(keeper.logFile()).contains("Turnward\t" + stateFile().toUtf8() + ".new: ");
        }));
        QCOMPARE(client()->ServiceStatus(AntipassbackServiceName), 0); // running
        QCOMPARE(present(1, 11), QString("65535,0"));     // still in
        QCOMPARE(present(1, 12), QString("65535,65535")); // P12 in
        QCOMPARE(present(1, 12), QString("65535,0"));     // and kept so, in the daemon only
        QVERIFY(!tav::test::ReadTestFile(stateFile()).contains("\tP12\t"));
        QVERIFY(disk.free());
        QCOMPARE(present(1, 13), QString("65535,65535")); // the next change writes the whole state
        const QByteArray state = tav::test::ReadTestFile(stateFile());
        QVERIFY2(state.contains("\tP12\t1\t"), state.constData());
        QVERIFY(state.contains("\tP11\t1\t"));
        // The configuration the daemon ran with is still there whole.
        QVERIFY(tav::test::ReadTestFile(dataFolder() + "/AntipassbackService.lastgood.cfg").size() > 1000);
        // Written, not only kept: after another kill the directions hold.
        QVERIFY(killDaemon());
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QCOMPARE(present(1, 12), QString("65535,0"));
        QCOMPARE(present(2, 12), QString("65535,65535"));
        QVERIFY(stopCleanly());
    }

    // Summer time ends 45 s after the start (a zone written as a rule, so the switch comes to the
    // test): the daemon answers every permit before, at and after the switch in its normal time,
    // and reports no failed transfer.
    void autumnSwitchSoonAfterTheStart()
    {
        const QDateTime switchUtc = QDateTime::currentDateTimeUtc().addSecs(45);
        const QDateTime summer = switchUtc.addSecs(2 * 3600); // the switch in summer time, UTC+2
        const QByteArray rule = QStringLiteral("CET-1CEST,0/0,%1/%2")
                                    .arg(summer.date().dayOfYear() - 1)
                                    .arg(summer.time().toString("hh:mm:ss"))
                                    .toLatin1();
        const auto restoreKeeper = qScopeGuard([&] { startKeeper(); });
        {
            tav::test::ScopedTimeZone zone(rule.constData());
            QVERIFY2(QDateTime::currentDateTime().isDaylightTime(), rule.constData());
            QVERIFY(startKeeper()); // the keeper and the daemon it starts live in that zone
        }
        const qint64 reportsBefore = tav::test::ReadTestFile(keeper.logFile()).size();
        QVERIFY(upload());
        QVERIFY(client()->StartService(AntipassbackServiceName));
        QList<double> times;
        int person = 19;
        // Through the switch and a minute beyond it.
        while (QDateTime::currentDateTimeUtc() < switchUtc.addSecs(60)) {
            QCOMPARE(present(1, person), QString("65535,65535"));
            QCOMPARE(present(2, person), QString("65535,65535"));
            times += latencies(1) + latencies(2);
            person = person == 26 ? 19 : person + 1;
        }
        QVERIFY(stopCleanly());
        double slowest = 0;
        for (double ms : times)
            slowest = std::max(slowest, ms);
        qInfo("%d permits across the switch, the slowest %.1f ms", int(times.size()), slowest);
        QVERIFY2(slowest < 5000, qPrintable(QString::number(slowest)));
        const QByteArray reports = tav::test::ReadTestFile(keeper.logFile()).mid(reportsBefore);
        QVERIFY2(!reports.contains("Protocol: "), reports.constData());
    }
};

QTEST_GUILESS_MAIN(TurnwardSidePaths)
#include "tst_turnward_sidepaths.moc"

