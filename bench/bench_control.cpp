// The control centre's connections against the simulator as TavControl runs them: its start
// without the window (TControlCentre on a fresh database: the alarm engine with its thread, the
// records of the node tree, the first report of every port, the connection threads), with 1, 10
// and 20 network interfaces of two controllers each, line parameters on every controller. For
// each: the process's processor time while every controller is quiet (5 s), the time from an
// input change at the simulator to PortChanged in the window (200 changes), and from the end of a
// door cycle at a line to its read by the control centre (the line event, three keys at each
// controller, as the simulator reports it); p50 and p99 of both, against the simulator's bare
// GetServiceRequest round trip in the same run.
//   bench_control [earlier build: its folder or its libtavapinet.so] [samples]
// With an earlier build named, the same runs go through its network library in turns with this
// build's, at least three samples each in alternating order: a library without service-request
// notices makes the connection threads turn every TCtrl::MinTurnMs and ask each controller at
// each turn, as the build before did. Min and median of each figure, the machine's load, the
// targets checked.
#include "bench/samples.h"
#include "bench/silentlog.h"
#include "control/ctrlstart.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/sound.h"
#include "foundation/platform/uiservices.h"
#include "foundation/userrights.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>


#include <algorithm>
#include <cstdio>
#include <map>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tavtest::ZelSim;

namespace {

constexpr int Interfaces = 20;
constexpr int Changes = 200;
constexpr int IdleMs = 5000;
constexpr int KeyRounds = 3;

QString Ip(int i) { return ZelSim::LoopbackAddress(100 + i); }
QString Zel(int i, int a) { return QStringLiteral("Z%1_%2").arg(i).arg(a); }
QString SimId(int i, int a) { return Ip(i) + QStringLiteral("/%1").arg(a); }

QElapsedTimer g_clock;

// The window: notes when the awaited port report arrives.
class BenchView : public IControlView {
public:
    QString wanted; // "name group port state"
    qint64 arrived = -1;
    QEventLoop* loop = nullptr;
    void PortChanged(const QString& name, quint8 group, quint8 port, quint8 state) override {
        if (arrived < 0 && QStringLiteral("%1 %2 %3 %4").arg(name).arg(group).arg(port).arg(state) == wanted) {
            arrived = g_clock.nsecsElapsed();
            if (loop)
                loop->quit();
        }
    }
    void AddAlarmLine(const QString&) override {}
    void ShowPortAlarm(const QString&, quint8, bool, quint8, quint8) override {}
    void EnableControllerButtons(const QString&, bool) override {}
    void SetStateLine(const QString&) override {}
    void WindowAction(int) override {}
    void SetTreeMark(int, bool) override {}
    bool Ready() const override { return true; }
};

// Runs the main thread's event loop for ms milliseconds or until the view quits it.
void RunEvents(BenchView& view, int ms) {
    QEventLoop loop;
    view.loop = &loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    view.loop = nullptr;
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Run {
    bool ok = false;
    double idleMsPerS = 0, p50 = 0, p99 = 0, eventP50 = 0, eventP99 = 0;
};

// Every interface with its network and two controllers, each with a node of the tree and line
// parameters; Measure puts the controllers of a run into the tree.
void FillInstallation(ScopedTestDatabase& db) {
    int node = 1;
    for (int i = 0; i < Interfaces; ++i) {
        db.exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('N%1', %2, '%3', '')")
                    .arg(i).arg(KindNet).arg(Ip(i)));
        for (int a = 1; a <= 2; ++a) {
            db.exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('%1', 'N%2', %3)")
                        .arg(Zel(i, a)).arg(i).arg(a));
            db.exec(QStringLiteral("insert into tblnodes (id, nodeparent, nodetext, rectype, hctrl, hinfo) values "
                                   "(%1, 0, 'p', 1, 0, 0)").arg(node++));
            db.exec(QStringLiteral("insert into tblzelprotocol (zelid, line1, line2, line3, line4) values ('%1', 6, 6, 6, 6)")
                        .arg(Zel(i, a)));
        }
    }
}

// The control centre on the first `connections` interfaces (only their controllers in the node
// tree): its processor time while every controller is quiet, then the input
// changes and the line events.
Run Measure(ZelSim& sim, ScopedTestDatabase& db, ScriptedUiServices& ui, int connections) {
    Run run;
    db.exec(QStringLiteral("delete from tblnodeport"));
    for (int i = 0; i < connections; ++i)
        for (int a = 1; a <= 2; ++a)
            db.exec(QStringLiteral("insert into tblnodeport (id, zelid, zelno, input, portno) values (%1, '%2', 1, 'T', 3)")
                        .arg(2 * i + a).arg(Zel(i, a)));
    BenchView view;
    ui.pushAnswer(QStringLiteral("0")); // the plant password
    TControlCentre centre(&view);
    if (!centre.Start() || centre.Container()->Count() != connections) {
        std::fprintf(stderr, "the control centre did not start\n");
        return run;
    }
    RunEvents(view, 2000);
    for (int i = 0; i < connections; ++i)
        for (int a = 1; a <= 2; ++a)
            sim.control(QStringLiteral("get %1 eventlatency").arg(SimId(i, a)));

    const qint64 cpu0 = bench::ProcessCpuNs();
    QElapsedTimer idle;
    idle.start();
    RunEvents(view, IdleMs);
    run.idleMsPerS = double(bench::ProcessCpuNs() - cpu0) / double(idle.nsecsElapsed()) * 1000.0;

    std::vector<double> latency;
    std::vector<quint8> state(size_t(connections) * 2, 1);
    for (int n = 0; n < Changes; ++n) {
        const int k = int(QRandomGenerator::global()->bounded(connections * 2));
        const int i = k / 2, a = k % 2 + 1;
        state[size_t(k)] = state[size_t(k)] == 1 ? 2 : 1;
        view.wanted = QStringLiteral("%1 0 3 %2").arg(Zel(i, a)).arg(state[size_t(k)]);
        view.arrived = -1;
        const qint64 t = g_clock.nsecsElapsed();
        sim.control(QStringLiteral("input %1 1 3 %2").arg(SimId(i, a)).arg(state[size_t(k)]));
        if (view.arrived < 0)
            RunEvents(view, 10000);
        if (view.arrived < 0) {
            std::fprintf(stderr, "change %d not reported\n", n);
            return run;
        }
        latency.push_back(double(view.arrived - t) / 1e6);
    }
    // Every input back to off for the next run.
    for (int k = 0; k < connections * 2; ++k)
        if (state[size_t(k)] == 2)
            sim.control(QStringLiteral("input %1 1 3 1").arg(SimId(k / 2, k % 2 + 1)));
    // A key at line 1 of every controller, one controller after the other, three rounds.
    std::vector<double> events;
    for (int k = 0; k < KeyRounds * connections * 2; ++k) {
        const int i = k / 2 % connections, a = k % 2 + 1;
        sim.control(QStringLiteral("key %1 1 A100000000%2%3FF").arg(SimId(i, a)).arg(i, 2, 16, QLatin1Char('0')).arg(a, 2, 16, QLatin1Char('0')));
        QElapsedTimer wait;
        wait.start();
        QString got;
        while ((got = sim.control(QStringLiteral("get %1 eventlatency").arg(SimId(i, a))).mid(3)).isEmpty() &&
               wait.elapsed() < 10000)
            RunEvents(view, 2);
        if (got.isEmpty()) {
            std::fprintf(stderr, "the line event at %s was not read\n", qPrintable(Zel(i, a)));
            return run;
        }
        for (const QString& v : got.split(QLatin1Char(','), Qt::SkipEmptyParts))
            events.push_back(v.toDouble() / 1000.0);
    }
    run.p50 = Percentile(latency, 0.5);
    run.p99 = Percentile(latency, 0.99);
    run.eventP50 = Percentile(events, 0.5);
    run.eventP99 = Percentile(events, 0.99);
    run.ok = true;
    return run;
}

QString Figures(const QList<double>& v, int decimals = 1) {
    QStringList all;
    for (double x : v)
        all << QString::number(x, 'f', decimals);
    return QStringLiteral("%1 min %2 median (%3)")
        .arg(bench::Pair::minOf(v), 0, 'f', decimals)
        .arg(bench::Pair::medianOf(v), 0, 'f', decimals)
        .arg(all.join(QStringLiteral(", ")));
}

struct Side {
    QList<double> idle, p50, p99, eventP50, eventP99;
    void add(const Run& r) {
        idle << r.idleMsPerS;
        p50 << r.p50;
        p99 << r.p99;
        eventP50 << r.eventP50;
        eventP99 << r.eventP99;
    }
    void print(const char* name, int connections) const {
        QList<double> perConnection;
        for (double x : idle)
            perConnection << x / connections;
        std::printf("  %s: idle processor time %s ms per second, per connection %s ms per second\n", name,
                    qPrintable(Figures(idle)), qPrintable(Figures(perConnection, 2)));
        std::printf("  %s: input -> PortChanged p50 %s ms, p99 %s ms; line event p50 %s ms, p99 %s ms\n", name,
                    qPrintable(Figures(p50, 2)), qPrintable(Figures(p99, 2)), qPrintable(Figures(eventP50, 2)),
                    qPrintable(Figures(eventP99, 2)));
    }
};

} // namespace

int main(int argc, char** argv) {
    // Everything the control centre keeps (its alarm file) goes into a folder of the run.
    QTemporaryDir home;
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "TAV_COMMON_APPDATA"})
        qputenv(var, home.path().toLocal8Bit() + "/" + var);
    tav::test::PrepareTestEngine();
    QCoreApplication app(argc, argv);
    // The connections trace every service request: kept out of the output and the measurement.
    tav::bench::SilentLog silent;
    tav::SetEventLog(&silent);
    TRecordingSoundPlayer sound;
    SetSoundPlayer(&sound);
    g_clock.start();

    const QString thisLibrary = ZelSim::BinDir() + QStringLiteral("/libtavapinet.so");
    QString earlier = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!earlier.isEmpty() && QFileInfo(earlier).isDir())
        earlier += QStringLiteral("/libtavapinet.so");
    if (!earlier.isEmpty() && !QFileInfo::exists(earlier)) {
        std::fprintf(stderr, "bench_control: no network library %s\n", qPrintable(earlier));
        return 1;
    }
    const int samples = std::max(3, argc > 2 ? atoi(argv[2]) : 3);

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
    TTavikApi::SetLibraryPath(thisLibrary);

    ScopedTestDatabase db(ScopedTestDatabase::Upgraded);
    if (!db.ok()) {
        std::fprintf(stderr, "bench_control: %s\n", qPrintable(db.error()));
        return 1;
    }
    FillInstallation(db);
    ScopedScriptedUi ui;
    CreateUserRights();
    UserRights->SetCurrentUser(AdminUserName);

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
    std::printf("machine load (1, 5, 15 min) at the start: %s on %d cores\n", qPrintable(bench::Load()),
                QThread::idealThreadCount());
    std::printf("bare round trip (GetServiceRequest): p50 %.3f ms  p99 %.3f ms\n", b50, b99);
    if (!earlier.isEmpty())
        std::printf("earlier build: the network library %s, %d samples each, alternating\n", qPrintable(earlier), samples);

    bool allMet = true;
    for (const int connections : {1, 10, Interfaces}) {
        Side now, before;
        const auto sample = [&](const QString& library, Side& side) {
            TTavikApi::SetLibraryPath(library);
            const Run r = Measure(sim, db, ui, connections);
            TTavikApi::SetLibraryPath(thisLibrary);
            if (r.ok)
                side.add(r);
            return r.ok;
        };
        for (int s = 0; s < samples; ++s) {
            if (s % 2 == 1 && !earlier.isEmpty() && !sample(earlier, before))
                return 1;
            if (!sample(thisLibrary, now))
                return 1;
            if (s % 2 == 0 && !earlier.isEmpty() && !sample(earlier, before))
                return 1;
        }
        std::printf("%2d controllers (%2d connections), load %s:\n", 2 * connections, connections, qPrintable(bench::Load()));
        now.print("this build", connections);
        std::printf("  this build: ratio to the bare round trip p50 %.1f  p99 %.1f\n", bench::Pair::medianOf(now.p50) / b50,
                    bench::Pair::medianOf(now.p99) / b99);
        if (!earlier.isEmpty()) {
            before.print("earlier build", connections);
            std::printf("  ratio this/earlier (medians): idle processor time %.3f, input p99 %.2f, line event p99 %.2f\n",
                        bench::Pair::medianOf(now.idle) / std::max(bench::Pair::medianOf(before.idle), 0.001),
                        bench::Pair::medianOf(now.p99) / std::max(bench::Pair::medianOf(before.p99), 0.001),
                        bench::Pair::medianOf(now.eventP99) / std::max(bench::Pair::medianOf(before.eventP99), 0.001));
        }
        // The targets hold at every size, judged on the medians of this build's samples.
        const bool idleMet = bench::Pair::medianOf(now.idle) < 20.0, eventMet = bench::Pair::medianOf(now.eventP99) <= 30.0;
        std::printf("  targets at %d connections (medians): idle under 20 ms per second (2 %% of a core) %s, line event "
                    "p99 <= 30 ms %s\n",
                    connections, bench::Verdict(idleMet), bench::Verdict(eventMet));
        allMet = allMet && idleMet && eventMet;
    }
    FreeUserRights();
    std::printf("machine load at the end: %s; targets at every size: %s\n", qPrintable(bench::Load()),
                bench::Verdict(allMet));
    return 0;
}
