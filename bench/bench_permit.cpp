// The permit decision on a large model against the simulator's own round trip measured in the
// same run (a bare GetServiceRequest through the device API), p50 and p99 of both, with ratios.
//   bench_permit [passes] [rounds] [another Turnward] [turns each, default 3]
// Model: 10,000 persons with 30,000 keys, 50 contingent passes, 100 controllers of four lines. Each
// permit pass asks at the four lines of one controller: a key of a person of the line's pass (one
// in ten unknown); persons come and go, so allowed and refused answers mix, and every answer is
// checked against the rules kept here. Allowed decisions stay pending until their line event is
// committed a few passes later (granted nine times in ten) through the durable state file, as in
// the service; traces go to a file as the service's go to its log. The decision is timed in the
// thread's CPU time; the commit (with the state written to the disk) in wall time.
// End to end: Turnward with 20 connections (20 simulated interfaces, one controller each) on a
// document of 10,000 persons; in each round a key is read at all 20 at once, half of them of
// persons who are in already (refused), and each answer is checked; the simulator reports the time
// from each key to its permit answer and from each end of a door cycle to its read (the line
// event). Another Turnward program named as the third argument (an earlier build) runs in turns
// with this one, three turns each (or as many as the fourth argument says) in alternating order,
// each on its own simulator and state, with the network library found beside it (else this
// build's), for ratios measured in the same run; both run on this build's simulator, which
// measures both alike (a client that asks for no service-request notices meets it as it met the
// simulator before). The machine's load is printed with the figures.
#include "antipassback/passstate.h"
#include "antipassback/permit.h"
#include "controllers/deviceapi.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/eventlog.h"
#include "tests/scenarios/zelsimcontrol.h"

#include "antipassback/passconfig.h"
#include "bench/samples.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <map>
#include <set>
#include <unistd.h>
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

qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

QString loadAverage()
{
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QString("?");
}

// The rules the bench expects of the service, kept apart from it.
struct Oracle {
    std::vector<int> status = std::vector<int>(kPersons, DirectionUndefined);
    std::set<int> pendingPersons;
    std::set<std::pair<int, int>> pendingLines; // controller, line
    struct Pending {
        int controller, line, keyNo, person;
    };
    std::deque<Pending> queue;

    static int passOfLine(int c, int l) { return (c * 4 + l) % kPasses; }
    static int eventOfLine(int l) { return 1 + l % 2; }
};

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

// Keys through one daemon program (10,000 persons, 20 connections): rounds of a key at every
// controller at once, each answer checked; the simulator's key-to-permit times.
struct EndToEnd {
    std::vector<qint64> times;
    std::vector<qint64> events; // end of a door cycle to its read, ns
    int allowed = 0, refused = 0, wrong = 0;
    std::vector<double> idleCpu; // the daemon's processor time per second while no key is read, ms
    std::vector<double> p99;     // of each turn's permits, ms
    std::vector<double> eventP99; // of each turn's line events, ms
};

// The file of that name beside the program, else this build's.
QString beside(const QString& program, const QString& name)
{
    const QString there = QFileInfo(program).absolutePath() + "/" + name;
    return QFileInfo::exists(there) ? there : tavtest::ZelSim::BinDir() + "/" + name;
}

// The median of the samples (0 without any): the targets are judged on it, not on the best one.
double medianOf(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool runEndToEnd(const QString& program, int rounds, EndToEnd& out)
{
    std::vector<qint64>& endToEnd = out.times;
    int& e2eAllowed = out.allowed;
    int& e2eRefused = out.refused;
    int& e2eWrong = out.wrong;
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
        return false;
    }
    const auto ctl = [](int i) { return tavtest::ZelSim::LoopbackAddress(40 + i) + "/1"; };
    for (int i = 0; i < kInterfaces; ++i) {
        sims.control(QString("permitmode %1 1 on").arg(ctl(i)));
        sims.control(QString("event %1 1 Neustart").arg(ctl(i)));
    }
    QTemporaryDir dir;
    const QString data = dir.filePath("common/AntipassbackService");
    QDir().mkpath(data);
    if (!EncryptConfigFile(endToEndDocument(kPersons), data + "/AntipassbackService.cfg",
                           PassKeyFromPassword(PassConfigPassword))) {
        std::fprintf(stderr, "bench_permit: cannot write the configuration\n");
        return false;
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TAV_COMMON_APPDATA", dir.filePath("common"));
    env.insert("XDG_DATA_HOME", dir.filePath("home"));
    env.insert("TAV_REGISTRY_DIR", dir.filePath("reg"));
    env.insert("TAV_APINET_LIBRARY", beside(program, "libtavapinet.so"));
    env.insert("TAVSIM_DIR", sims.dir());
    QProcess daemon;
    daemon.setProcessEnvironment(env);
    daemon.setStandardErrorFile(dir.filePath("turnward.log")); // its traces, as in production
    daemon.setStandardOutputFile(QProcess::nullDevice());
    daemon.start(program, {});
    if (!daemon.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_permit: Turnward did not start\n");
        return false;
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
        return false;
    }
    for (int i = 0; i < kInterfaces; ++i) {
        sims.control(QString("get %1 latency").arg(ctl(i)));
        sims.control(QString("get %1 eventlatency").arg(ctl(i)));
    }
    // Idle: every connection polls its controller, no key is read.
    const qint64 cpuBefore = bench::ProcessCpuNs(pid_t(daemon.processId()));
    QElapsedTimer idle;
    idle.start();
    QThread::msleep(5000);
    out.idleCpu.push_back(double(bench::ProcessCpuNs(pid_t(daemon.processId())) - cpuBefore) / double(idle.nsecsElapsed()) * 1000.0);
    // Each round: at even controllers a person new to the door (allowed), at odd ones a
    // person of the previous round, who is in already (refused).
    const auto person = [&](int r, int i) { return i % 2 == 0 || r == 1 ? r * kInterfaces + i : (r - 1) * kInterfaces + i - 1; };
    for (int r = 1; r <= rounds && (r + 1) * kInterfaces < kPersons; ++r) {
        for (int i = 0; i < kInterfaces; ++i)
            sims.control(QString("key %1 1 %2").arg(ctl(i), keyHex(person(r, i))));
        if (!allIdle(60000)) {
            ++e2eWrong;
            break;
        }
        for (int i = 0; i < kInterfaces; ++i) {
            const bool expectAllowed = i % 2 == 0 || r == 1;
            const QString want = expectAllowed ? "OK 65535,65535" : "OK 65535,0";
            if (!sims.control(QString("get %1 permit").arg(ctl(i))).startsWith(want))
                ++e2eWrong;
            ++(expectAllowed ? e2eAllowed : e2eRefused);
        }
    }
    std::vector<qint64> turn, turnEvents;
    for (int i = 0; i < kInterfaces; ++i) {
        for (const QString& v : sims.control(QString("get %1 latency").arg(ctl(i))).mid(3).split(',', Qt::SkipEmptyParts))
            turn.push_back(v.toLongLong() * 1000);
        for (const QString& v : sims.control(QString("get %1 eventlatency").arg(ctl(i))).mid(3).split(',', Qt::SkipEmptyParts))
            turnEvents.push_back(v.toLongLong() * 1000);
    }
    out.p99.push_back(figures(turn).p99);
    out.eventP99.push_back(figures(turnEvents).p99);
    endToEnd.insert(endToEnd.end(), turn.begin(), turn.end());
    out.events.insert(out.events.end(), turnEvents.begin(), turnEvents.end());
    daemon.terminate();
    if (!daemon.waitForFinished(30000))
        daemon.kill();
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int passes = argc > 1 ? qMax(1, atoi(argv[1])) : 20000;

    // Traces as in production: every decision writes its lines (here into a file, not a terminal).
    QTemporaryDir work;
    const QString traceFile = work.filePath("traces.log");
    std::fflush(stderr);
    const int savedErr = ::dup(2);
    const int traceFd = ::open(QFile::encodeName(traceFile).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(traceFd, 2);
    ::close(traceFd);

    tpassdb model;
    if (!model.LoadDocument(document())) {
        ::dup2(savedErr, 2);
        std::fprintf(stderr, "bench_permit: %s\n", qPrintable(model.ErrorText()));
        return 1;
    }
    NoOutput output;
    TPassStateFile stateFile(work.filePath("AntipassbackService.state"));
    QString stateError;
    if (!stateFile.Rewrite(model, stateError)) {
        ::dup2(savedErr, 2);
        std::fprintf(stderr, "bench_permit: %s\n", qPrintable(stateError));
        return 1;
    }
    TPassRules rules(model, output, &stateFile);
    TSetState states;
    Oracle oracle;
    std::mt19937 random(4711);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> anyController(0, kControllers - 1);
    std::uniform_int_distribution<int> anyMember(0, kPersons / kPasses - 1);
    std::uniform_int_distribution<int> anyKeyOf(0, kKeysPerPerson - 1);
    std::vector<qint64> decision, commit;
    decision.reserve(std::size_t(passes));
    int allowed = 0, refused = 0, working = 0, unknown = 0, wrong = 0;
    QElapsedTimer timer;
    const auto commitOldest = [&] {
        const Oracle::Pending p = oracle.queue.front();
        oracle.queue.pop_front();
        const bool granted = percent(random) < 90;
        TLineRecords lines{};
        auto& rec = lines[std::size_t(p.line)];
        rec[0] = LineFlagSet;
        rec[1] = granted ? LineFlagSet : 0;
        const TPassKeyCode k = key(p.keyNo);
        std::copy(k.begin(), k.end(), rec.begin() + 2);
        timer.start();
        CommitPass(rules, states, QString("Z%1").arg(p.controller), lines, TCtrlTimeStamp{0xEA, 0x07, 5, 4, 11, 0, 0, 0});
        commit.push_back(timer.nsecsElapsed());
        if (granted)
            oracle.status[std::size_t(p.person)] = Oracle::eventOfLine(p.line);
        oracle.pendingPersons.erase(p.person);
        oracle.pendingLines.erase({p.controller, p.line});
    };
    for (int i = 0; i < passes; ++i) {
        const int c = anyController(random);
        TLineRecords lines{};
        std::array<int, 4> persons{};
        std::array<int, 4> keyNos{};
        for (int l = 0; l < 4; ++l) {
            auto& rec = lines[std::size_t(l)];
            rec[0] = LineFlagSet;
            const int person = Oracle::passOfLine(c, l) + kPasses * anyMember(random);
            const bool unknownKey = percent(random) < 10;
            persons[std::size_t(l)] = unknownKey ? -1 : person;
            keyNos[std::size_t(l)] = unknownKey ? kPersons * kKeysPerPerson + i * 4 + l
                                                : person * kKeysPerPerson + anyKeyOf(random);
            const TPassKeyCode k = key(keyNos[std::size_t(l)]);
            std::copy(k.begin(), k.end(), rec.begin() + 2);
        }
        const QString control = QString("Z%1").arg(c);
        const qint64 cpu = threadCpuNs();
        TPermitResult result = PermitPass(rules, states, control, lines, TCtrlTimeStamp{0xEA, 0x07, 5, 4, 11, 0, 0, 0});
        KeepPermitStates(states, result, true);
        decision.push_back(threadCpuNs() - cpu);
        // The expected answers, line by line.
        std::set<int> keptNow;
        for (int l = 0; l < 4; ++l) {
            const int person = persons[std::size_t(l)];
            const quint16 first = result.Words[std::size_t(2 * l)], second = result.Words[std::size_t(2 * l + 1)];
            quint16 wantFirst = PermitWordAll, wantSecond = 0;
            bool keep = false;
            if (person < 0) {
                wantSecond = PermitWordAll;
                ++unknown;
            }
            else if (oracle.pendingLines.count({c, l})) {
                wantFirst = PermitWordWorking;
                ++working;
            }
            else if (oracle.pendingPersons.count(person) || keptNow.count(person)) {
                ++refused;
            }
            else if (oracle.status[std::size_t(person)] != Oracle::eventOfLine(l)) {
                wantSecond = PermitWordAll;
                keep = true;
                ++allowed;
            }
            else {
                ++refused;
            }
            if (first != wantFirst || second != wantSecond)
                ++wrong;
            if (keep) {
                keptNow.insert(person);
                oracle.queue.push_back({c, l, keyNos[std::size_t(l)], person});
            }
        }
        for (std::size_t q = oracle.queue.size() - std::min(oracle.queue.size(), keptNow.size()); q < oracle.queue.size(); ++q) {
            oracle.pendingPersons.insert(oracle.queue[q].person);
            oracle.pendingLines.insert({oracle.queue[q].controller, oracle.queue[q].line});
        }
        // Line events come a few passes later: about 50 decisions stay pending.
        while (oracle.queue.size() > 50)
            commitOldest();
    }
    while (!oracle.queue.empty())
        commitOldest();
    std::fflush(stderr);
    ::dup2(savedErr, 2);
    ::close(savedErr);
    const qint64 traceBytes = QFileInfo(traceFile).size();
    if (wrong > 0) {
        std::fprintf(stderr, "bench_permit: %d answers differ from the rules\n", wrong);
        return 1;
    }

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

    // End to end through the daemon; with a second daemon named, the two take turns, each
    // with its own simulator and state, and each gets its own figures.
    const int rounds = argc > 2 ? qMax(1, atoi(argv[2])) : 50;
    const QString daemonProgram = tavtest::ZelSim::BinDir() + "/Turnward";
    const QString baselineProgram = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const int turns = baselineProgram.isEmpty() ? 1 : (argc > 4 ? qMax(1, atoi(argv[4])) : 3);
    EndToEnd e2e, baseline;
    const QString loadBefore = loadAverage();
    for (int t = 0; t < turns; ++t) {
        // Alternating which goes first, so that a change of the machine's load meets both alike.
        if (t % 2 == 1 && !runEndToEnd(baselineProgram, qMax(1, rounds / turns), baseline))
            return 1;
        if (!runEndToEnd(daemonProgram, qMax(1, rounds / turns), e2e))
            return 1;
        if (t % 2 == 0 && !baselineProgram.isEmpty() && !runEndToEnd(baselineProgram, qMax(1, rounds / turns), baseline))
            return 1;
    }
    const std::vector<qint64>& endToEnd = e2e.times;
    const int e2eAllowed = e2e.allowed, e2eRefused = e2e.refused, e2eWrong = e2e.wrong; // the earlier build's are its own line

    const Figures d = figures(decision), c = figures(commit), r = figures(roundTrip), e = figures(endToEnd);
    std::printf("machine load (1, 5, 15 min): %s before the runs through the daemons, %s after, on %d cores\n",
                qPrintable(loadBefore), qPrintable(loadAverage()), QThread::idealThreadCount());
    std::printf("permit decision (4 lines, %d passes; %d allowed, %d refused, %d working, %d unknown keys, all as "
                "expected; traces %lld bytes): CPU p50 %.4f ms  p99 %.4f ms  (target p99 <= 1 ms)\n",
                passes, allowed, refused, working, unknown, traceBytes, d.p50, d.p99);
    std::printf("line-event commit with the state synced to the disk (%zu): p50 %.4f ms  p99 %.4f ms\n", commit.size(),
                c.p50, c.p99);
    std::printf("simulator round trip (GetServiceRequest): p50 %.4f ms  p99 %.4f ms\n", r.p50, r.p99);
    std::printf("ratio decision/round trip: p50 %.3f  p99 %.3f\n", r.p50 > 0 ? d.p50 / r.p50 : 0.0,
                r.p99 > 0 ? d.p99 / r.p99 : 0.0);
    std::printf("end to end through Turnward (%d persons; %zu keys at %d controllers at once, %d allowed, %d refused, "
                "%d answers not as expected): p50 %.3f ms  p99 %.3f ms  (target p99 <= 20 ms, median of the turns' p99 "
                "%.3f ms: %s)\n",
                kPersons, endToEnd.size(), kInterfaces, e2eAllowed, e2eRefused, e2eWrong, e.p50, e.p99, medianOf(e2e.p99),
                bench::Verdict(medianOf(e2e.p99) <= 20.0));
    std::printf("ratio end to end/round trip: p50 %.1f  p99 %.1f\n", r.p50 > 0 ? e.p50 / r.p50 : 0.0,
                r.p99 > 0 ? e.p99 / r.p99 : 0.0);
    const Figures ev = figures(e2e.events);
    std::printf("line event (end of a door cycle to its read by Turnward, %zu): p50 %.3f ms  p99 %.3f ms  (target p99 <= "
                "30 ms, median of the turns' p99 %.3f ms: %s)\n",
                e2e.events.size(), ev.p50, ev.p99, medianOf(e2e.eventP99), bench::Verdict(medianOf(e2e.eventP99) <= 30.0));
    const auto samples = [](const std::vector<double>& v) {
        bench::Pair p;
        for (double x : v)
            p.a << x;
        QStringList all;
        for (double x : v)
            all << QString::number(x, 'f', 2);
        return QString("%1 min %2 median (%3)")
            .arg(bench::Pair::minOf(p.a), 0, 'f', 2)
            .arg(bench::Pair::medianOf(p.a), 0, 'f', 2)
            .arg(all.join(", "));
    };
    const auto perConnection = [](const std::vector<double>& v) {
        std::vector<double> out;
        for (double x : v)
            out.push_back(x / kInterfaces);
        return out;
    };
    std::printf("Turnward's processor time while idle (%d connections polling), ms per second: %s; per connection %s; "
                "target under 20 ms per second (2 %% of a core), median: %s\n",
                kInterfaces, qPrintable(samples(e2e.idleCpu)), qPrintable(samples(perConnection(e2e.idleCpu))),
                bench::Verdict(!e2e.idleCpu.empty() && medianOf(e2e.idleCpu) < 20.0));
    std::printf("end-to-end p99 of each turn, ms: %s\n", qPrintable(samples(e2e.p99)));
    if (!baselineProgram.isEmpty()) {
        const QString name = QFileInfo(baselineProgram).fileName();
        std::printf("%s (%s, its library %s), in turns with the above:\n", qPrintable(name),
                    qPrintable(baselineProgram), qPrintable(beside(baselineProgram, "libtavapinet.so")));
        std::printf("  processor time while idle, ms per second: %s; per connection %s\n",
                    qPrintable(samples(baseline.idleCpu)), qPrintable(samples(perConnection(baseline.idleCpu))));
        const Figures b = figures(baseline.times), bev = figures(baseline.events);
        std::printf("  end to end (%zu keys, %d answers not as expected): p50 %.3f ms  p99 %.3f ms; p99 of each turn, "
                    "ms: %s\n",
                    baseline.times.size(), baseline.wrong, b.p50, b.p99, qPrintable(samples(baseline.p99)));
        std::printf("  line event (%zu): p50 %.3f ms  p99 %.3f ms\n", baseline.events.size(), bev.p50, bev.p99);
        const auto median = medianOf;
        std::printf("ratio this build/%s: idle processor time %.3f (medians), end to end p50 %.2f  p99 %.2f, "
                    "line event p50 %.2f  p99 %.2f\n",
                    qPrintable(name), median(baseline.idleCpu) > 0 ? median(e2e.idleCpu) / median(baseline.idleCpu) : 0.0,
                    b.p50 > 0 ? e.p50 / b.p50 : 0.0, b.p99 > 0 ? e.p99 / b.p99 : 0.0,
                    bev.p50 > 0 ? ev.p50 / bev.p50 : 0.0, bev.p99 > 0 ? ev.p99 / bev.p99 : 0.0);
    }
    if (e2eWrong > 0)
        return 1;
    return 0;
}
