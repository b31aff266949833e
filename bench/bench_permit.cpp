// The permit decision on a large model against the simulator's own round trip measured in the
// same run (a bare GetServiceRequest through the device API), p50 and p99 of both, with ratios.
//   bench_permit [passes] [rounds]
// Model: 10,000 persons with 30,000 keys, 50 passes, 100 controllers of four lines; each permit
// pass has four asking lines with random keys (one in ten unknown) and makes no device call.
// End to end: Turnward with 20 connections (20 simulated interfaces, one controller each); in each
// round a key is read at all 20 at once; the simulator reports the time from each key to its
// permit answer.
#include "antipassback/permit.h"
#include "controllers/deviceapi.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/eventlog.h"
#include "tests/scenarios/zelsimcontrol.h"

#include "antipassback/passconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace tav;

namespace {
constexpr int kPersons = 10000, kKeysPerPerson = 3, kPasses = 50, kControllers = 100;

TPassKeyCode key(int n)
{
    return TPassKeyCode{161, 0, 0, 0, std::uint8_t(n >> 16), std::uint8_t(n >> 8), std::uint8_t(n), 255};
}

QByteArray document()
{
    QString xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Configuration><Passtype>3</Passtype><UserId>0</UserId>";
    for (int p = 0; p < kPasses; ++p) {
        xml += QString("<Antipassback PassId=\"P%1\"><Accesscount>100000</Accesscount><Lines>").arg(p);
        for (int c = 0; c < kControllers; ++c)
            for (int l = 0; l < 4; ++l)
                if ((c * 4 + l) % kPasses == p)
                    xml += QString("<Line><ZelId>Z%1</ZelId><LineNo>%2</LineNo><Event>%3</Event><Duration>0</Duration></Line>")
                               .arg(c)
                               .arg(l)
                               .arg(1 + l % 2);
        xml += "</Lines><Persons>";
        for (int i = p; i < kPersons; i += kPasses) {
            xml += QString("<Person PersId=\"%1\" Firstname=\"F\" Lastname=\"L\">").arg(i);
            for (int k = 0; k < kKeysPerPerson; ++k)
                xml += "<KeyNo>" + FormatKeyNumber(key(i * kKeysPerPerson + k)) + "</KeyNo>";
            xml += "</Person>";
        }
        xml += "</Persons></Antipassback>";
    }
    xml += "<Controls>";
    for (int c = 0; c < kControllers; ++c)
        xml += QString("<Control Name=\"Z%1\"><Address>1</Address><Port>127.0.0.2</Port><LocalPort>3</LocalPort></Control>").arg(c);
    xml += "</Controls></Configuration>";
    return xml.toUtf8();
}

class NoOutput : public IAlarmOutput {
public:
    bool Switch(const tcontrol&, int, int, int) override { return true; }
};

// Discards the traces (a trace line per decision would measure stderr).
class QuietLog : public IEventLog {
public:
    void write(EventType, const QString&, const QString&) override {}
    void trace(const QString&) override {}
};

constexpr int kInterfaces = 20;

QByteArray endToEndDocument(int persons)
{
    QString xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Configuration><Passtype>1</Passtype><UserId>0</UserId>"
                  "<Antipassback PassId=\"P\"><Lines>";
    for (int i = 0; i < kInterfaces; ++i)
        xml += QString("<Line><ZelId>Z%1</ZelId><LineNo>0</LineNo><Event>1</Event><Duration>0</Duration></Line>").arg(i);
    xml += "</Lines><Persons>";
    for (int p = 0; p < persons; ++p)
        xml += QString("<Person PersId=\"%1\" Firstname=\"F\" Lastname=\"L\"><KeyNo>%2</KeyNo></Person>")
                   .arg(p)
                   .arg(FormatKeyNumber(key(p)));
    xml += "</Persons></Antipassback><Controls>";
    for (int i = 0; i < kInterfaces; ++i)
        xml += QString("<Control Name=\"Z%1\"><Address>1</Address><RpcServer></RpcServer><Port>%2</Port>"
                       "<LocalPort>3</LocalPort></Control>")
                   .arg(i)
                   .arg(tavtest::ZelSim::LoopbackAddress(40 + i));
    xml += "</Controls></Configuration>";
    return xml.toUtf8();
}

QString keyHex(int n)
{
    const TPassKeyCode k = key(n);
    return QByteArray(reinterpret_cast<const char*>(k.data()), 8).toHex().toUpper();
}

struct Figures {
    double p50 = 0, p99 = 0;
};

Figures figures(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    if (ns.empty())
        return {};
    return {ns[ns.size() / 2] / 1e6, ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1e6};
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int passes = argc > 1 ? qMax(1, atoi(argv[1])) : 20000;

    QuietLog quiet;
    SetEventLog(&quiet);
    tpassdb model;
    if (!model.LoadDocument(document())) {
        std::fprintf(stderr, "bench_permit: %s\n", qPrintable(model.ErrorText()));
        return 1;
    }
    NoOutput output;
    TPassRules rules(model, output);
    TSetState states;
    std::mt19937 random(4711);
    std::uniform_int_distribution<int> anyKey(0, kPersons * kKeysPerPerson * 10 / 9);
    std::uniform_int_distribution<int> anyController(0, kControllers - 1);
    std::vector<qint64> decision;
    decision.reserve(std::size_t(passes));
    QElapsedTimer timer;
    for (int i = 0; i < passes; ++i) {
        TLineRecords lines{};
        for (auto& rec : lines) {
            rec[0] = LineFlagSet;
            const TPassKeyCode k = key(anyKey(random));
            std::copy(k.begin(), k.end(), rec.begin() + 2);
        }
        const QString control = QString("Z%1").arg(anyController(random));
        timer.start();
        TPermitResult result = PermitPass(rules, states, control, lines, TCtrlTimeStamp{});
        KeepPermitStates(states, result, false);
        decision.push_back(timer.nsecsElapsed());
    }
    SetEventLog(nullptr);

    // The simulator's own round trip.
    tavtest::ZelSim sim;
    const QString ip = tavtest::ZelSim::LoopbackAddress(8);
    if (!sim.start(QJsonObject{{"interfaces", QJsonArray{tavtest::ZelSim::Interface(ip, 41796, QJsonArray{QJsonObject{{"address", 1}}})}}})) {
        std::fprintf(stderr, "bench_permit: the simulator did not start\n");
        return 1;
    }
    qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
    TTavikApi::SetLibraryPath(tavtest::ZelSim::BinDir() + "/libtavapinet.so");
    TTavikApi api(0, false, false, true, true);
    if (!api.Connect(QString(), ip, KindNet, 1)) {
        std::fprintf(stderr, "bench_permit: no connection to the simulator\n");
        return 1;
    }
    api.SetController("Z", 1);
    std::vector<qint64> roundTrip;
    for (int i = 0; i < 2000; ++i) {
        TServiceRequest request;
        timer.start();
        api.GetServiceRequest(request);
        roundTrip.push_back(timer.nsecsElapsed());
    }

    api.Disconnect();
    sim.stop();

    // End to end through the daemon.
    const int rounds = argc > 2 ? qMax(1, atoi(argv[2])) : 50;
    std::vector<qint64> endToEnd;
    {
        tavtest::ZelSim sims;
        QJsonArray ifcs;
        for (int i = 0; i < kInterfaces; ++i) {
            QJsonObject o = tavtest::ZelSim::Interface(tavtest::ZelSim::LoopbackAddress(40 + i), 41796,
                                                       QJsonArray{QJsonObject{{"address", 1}}},
                                                       QString("%1").arg(200 + i, 8, 10, QLatin1Char('0')));
            o["commandPort"] = 41797;
            ifcs.append(o);
        }
        if (!sims.start(QJsonObject{{"interfaces", ifcs}})) {
            std::fprintf(stderr, "bench_permit: the simulator did not start\n");
            return 1;
        }
        const auto ctl = [](int i) { return tavtest::ZelSim::LoopbackAddress(40 + i) + "/1"; };
        for (int i = 0; i < kInterfaces; ++i) {
            sims.control(QString("permitmode %1 1 on").arg(ctl(i)));
            sims.control(QString("event %1 1 Neustart").arg(ctl(i)));
        }
        QTemporaryDir dir;
        const QString data = dir.filePath("common/AntipassbackService");
        QDir().mkpath(data);
        if (!EncryptConfigFile(endToEndDocument(kInterfaces * (rounds + 1)), data + "/AntipassbackService.cfg",
                               PassKeyFromPassword(PassConfigPassword))) {
            std::fprintf(stderr, "bench_permit: cannot write the configuration\n");
            return 1;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TAV_COMMON_APPDATA", dir.filePath("common"));
        env.insert("XDG_DATA_HOME", dir.filePath("home"));
        env.insert("TAV_REGISTRY_DIR", dir.filePath("reg"));
        env.insert("TAV_APINET_LIBRARY", tavtest::ZelSim::BinDir() + "/libtavapinet.so");
        env.insert("TAVSIM_DIR", sims.dir());
        QProcess daemon;
        daemon.setProcessEnvironment(env);
        daemon.setStandardErrorFile(QProcess::nullDevice());
        daemon.setStandardOutputFile(QProcess::nullDevice());
        daemon.start(tavtest::ZelSim::BinDir() + "/Turnward", {});
        if (!daemon.waitForStarted(5000)) {
            std::fprintf(stderr, "bench_permit: Turnward did not start\n");
            return 1;
        }
        const auto allIdle = [&](int timeoutMs) {
            QElapsedTimer wait;
            wait.start();
            for (int i = 0; i < kInterfaces; ++i)
                while (sims.control(QString("get %1 busy").arg(ctl(i))) != "OK") {
                    if (wait.elapsed() > timeoutMs)
                        return false;
                    QThread::msleep(2);
                }
            return true;
        };
        // Warm-up round (the daemon's start and its initial replay), not counted.
        for (int i = 0; i < kInterfaces; ++i)
            sims.control(QString("key %1 1 %2").arg(ctl(i), keyHex(i)));
        if (!allIdle(120000)) {
            std::fprintf(stderr, "bench_permit: Turnward does not answer\n");
            return 1;
        }
        for (int i = 0; i < kInterfaces; ++i)
            sims.control(QString("get %1 latency").arg(ctl(i)));
        for (int r = 1; r <= rounds; ++r) {
            for (int i = 0; i < kInterfaces; ++i)
                sims.control(QString("key %1 1 %2").arg(ctl(i), keyHex(r * kInterfaces + i)));
            if (!allIdle(60000))
                break;
        }
        for (int i = 0; i < kInterfaces; ++i)
            for (const QString& v : sims.control(QString("get %1 latency").arg(ctl(i))).mid(3).split(',', Qt::SkipEmptyParts))
                endToEnd.push_back(v.toLongLong() * 1000);
        daemon.terminate();
        if (!daemon.waitForFinished(30000))
            daemon.kill();
    }

    const Figures d = figures(decision), r = figures(roundTrip), e = figures(endToEnd);
    std::printf("permit decision (4 lines, %d passes): p50 %.4f ms  p99 %.4f ms  (target p99 <= 1 ms)\n", passes, d.p50, d.p99);
    std::printf("simulator round trip (GetServiceRequest): p50 %.4f ms  p99 %.4f ms\n", r.p50, r.p99);
    std::printf("ratio decision/round trip: p50 %.3f  p99 %.3f\n", r.p50 > 0 ? d.p50 / r.p50 : 0.0,
                r.p99 > 0 ? d.p99 / r.p99 : 0.0);
    std::printf("end to end through Turnward (%zu keys at %d controllers at once): p50 %.3f ms  p99 %.3f ms  "
                "(target p99 <= 20 ms)\n",
                endToEnd.size(), kInterfaces, e.p50, e.p99);
    std::printf("ratio end to end/round trip: p50 %.1f  p99 %.1f\n", r.p50 > 0 ? e.p50 / r.p50 : 0.0,
                r.p99 > 0 ? e.p99 / r.p99 : 0.0);
    return 0;
}
