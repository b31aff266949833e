// Control threads against the simulator: 1, 10 and 20 network interfaces of two controllers each,
// one connection thread per interface. For each: the process's CPU share while the threads watch
// idle controllers for 5 s, and the time from an input change at the simulator to PortChanged on
// the main thread (p50, p99 over 200 changes) against the simulator's bare round trip
// (GetServiceRequest on a connection of its own, same run).
//   build/bin/bench_control
#include "bench/silentlog.h"
#include "control/ctrlthread.h"
#include "foundation/platform/eventlog.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>

using namespace tav;
using tavtest::ZelSim;

namespace {

constexpr int Interfaces = 20;
constexpr int Changes = 200;

QString Ip(int i) { return ZelSim::LoopbackAddress(100 + i); }

QElapsedTimer g_clock;
QString g_wanted;    // "name group port state" awaited
qint64 g_arrived = -1;
QEventLoop* g_loop = nullptr;

// Runs the main thread's event loop for ms milliseconds or until quit.
void RunEvents(int ms) {
    QEventLoop loop;
    g_loop = &loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    g_loop = nullptr;
}

class BenchRec : public tzelrec {
public:
    using tzelrec::tzelrec;
    void PortChanged(quint8 group, quint8 port, quint8 state) override {
        if (QStringLiteral("%1 %2 %3 %4").arg(Name).arg(group).arg(port).arg(state) == g_wanted) {
            g_arrived = g_clock.nsecsElapsed();
            if (g_loop)
                g_loop->quit();
        }
    }
};

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Run {
    bool ok = false;
    double idleShare = 0, p50 = 0, p99 = 0;
};

// The connection threads of `connections` interfaces, two controllers each: the process's CPU
// share while they watch idle controllers for 5 s, then the time from an input change at the
// simulator to PortChanged on the main thread over 200 changes.
Run Measure(ZelSim& sim, int connections) {
    Run run;
    TCtrlContainer c(0);
    for (int i = 0; i < connections; ++i) {
        if (c.AddConnection(QString(), Ip(i), KindNet) != i + 1)
            return run;
        for (int a = 1; a <= 2; ++a) {
            const QString name = QStringLiteral("Z%1_%2").arg(i).arg(a);
            c.GetConnection(i + 1)->AddController(name, new BenchRec(name, quint8(a)), false, true, false, false,
                                                  {-1, -1, -1, -1});
        }
    }
    QString list;
    c.StartAll(list);
    RunEvents(2000);

    const double cpu0 = CpuSeconds();
    QElapsedTimer idle;
    idle.start();
    RunEvents(5000);
    run.idleShare = (CpuSeconds() - cpu0) / (double(idle.elapsed()) / 1000.0);

    std::vector<double> latency;
    std::vector<quint8> state(size_t(connections) * 2, 1);
    for (int n = 0; n < Changes; ++n) {
        const int k = int(QRandomGenerator::global()->bounded(connections * 2));
        const int i = k / 2, a = k % 2 + 1;
        state[size_t(k)] = state[size_t(k)] == 1 ? 2 : 1;
        g_wanted = QStringLiteral("Z%1_%2 0 3 %3").arg(i).arg(a).arg(state[size_t(k)]);
        g_arrived = -1;
        const qint64 t = g_clock.nsecsElapsed();
        sim.control(QStringLiteral("input %1/%2 1 3 %3").arg(Ip(i)).arg(a).arg(state[size_t(k)]));
        if (g_arrived < 0)
            RunEvents(10000);
        if (g_arrived < 0) {
            std::fprintf(stderr, "change %d not reported\n", n);
            return run;
        }
        latency.push_back(double(g_arrived - t) / 1e6);
    }
    // Every input back to off for the next run.
    for (int k = 0; k < connections * 2; ++k)
        if (state[size_t(k)] == 2)
            sim.control(QStringLiteral("input %1/%2 1 3 1").arg(Ip(k / 2)).arg(k % 2 + 1));
    run.p50 = Percentile(latency, 0.5);
    run.p99 = Percentile(latency, 0.99);
    run.ok = true;
    return run;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The connections trace every service request: kept out of the output and the measurement.
    tav::bench::SilentLog silent;
    tav::SetEventLog(&silent);
    g_clock.start();
    ZelSim sim;
    QJsonArray ifcs;
    for (int i = 0; i <= Interfaces; ++i) { // the last one for the bare round trip
        QJsonObject o = ZelSim::Interface(Ip(i), 41796, QJsonArray{QJsonObject{{"address", 1}}, QJsonObject{{"address", 2}}},
                                          QStringLiteral("%1").arg(500 + i, 8, 10, QLatin1Char('0')));
        o["commandPort"] = 41797;
        ifcs.append(o);
    }
    if (!sim.start(QJsonObject{{"interfaces", ifcs}})) {
        std::fprintf(stderr, "zelsim did not start\n");
        return 1;
    }
    qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());

    // Baseline: the bare round trip of one device call.
    std::vector<double> bare;
    {
        TTavikApi api(0, false, false, true, true);
        if (!api.Connect(QString(), Ip(Interfaces), KindNet, 1))
            return 1;
        api.SetController("B", 1);
        TSrqMask mask;
        mask.words = {0, 1, 0, 0};
        api.SrqActivation(mask);
        TServiceRequest r;
        for (int i = 0; i < 2000; ++i) {
            const qint64 t = g_clock.nsecsElapsed();
            api.GetServiceRequest(r);
            bare.push_back(double(g_clock.nsecsElapsed() - t) / 1e6);
        }
    }

    const double b50 = Percentile(bare, 0.5), b99 = Percentile(bare, 0.99);
    std::printf("bare round trip (GetServiceRequest): p50 %.3f ms  p99 %.3f ms\n", b50, b99);
    // 2, 20 and 40 controllers: two behind each interface.
    for (const int connections : {1, 10, Interfaces}) {
        const Run r = Measure(sim, connections);
        if (!r.ok)
            return 1;
        std::printf("%2d controllers (%2d connections): idle CPU %.1f %% of one core   input -> PortChanged p50 %.2f ms  "
                    "p99 %.2f ms (ratio to the bare round trip p50 %.1f  p99 %.1f)\n",
                    2 * connections, connections, r.idleShare * 100.0, r.p50, r.p99, r.p50 / b50, r.p99 / b99);
    }
    std::printf("targets: idle CPU <= 30 %% with 20 controllers, p99 <= 30 ms\n");
    return 0;
}
