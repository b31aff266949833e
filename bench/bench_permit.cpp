// The permit decision on a large model against the simulator's own round trip measured in the
// same run (a bare GetServiceRequest through the device API), p50 and p99 of both, with ratios.
//   bench_permit [passes]
// Model: 10,000 persons with 30,000 keys, 50 passes, 100 controllers of four lines; each permit
// pass has four asking lines with random keys (one in ten unknown) and makes no device call.
#include "antipassback/permit.h"
#include "controllers/deviceapi.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/eventlog.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QCoreApplication>
#include <QElapsedTimer>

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

    const Figures d = figures(decision), r = figures(roundTrip);
    std::printf("permit decision (4 lines, %d passes): p50 %.4f ms  p99 %.4f ms  (target p99 <= 1 ms)\n", passes, d.p50, d.p99);
    std::printf("simulator round trip (GetServiceRequest): p50 %.4f ms  p99 %.4f ms\n", r.p50, r.p99);
    std::printf("ratio decision/round trip: p50 %.3f  p99 %.3f\n", r.p50 > 0 ? d.p50 / r.p50 : 0.0,
                r.p99 > 0 ? d.p99 / r.p99 : 0.0);
    return 0;
}
