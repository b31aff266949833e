// Remote calls per second through the comm server, against the same controller call made
// directly through the network library in the same run. Prints both rates and their ratio.
//   bench_remotecall [calls]
#include "controllers/remotecall.h"
#include "outside/tavapinet/tavapinet.h"
#include "tests/scenarios/tavcommprocess.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <dlfcn.h>

using namespace tav;

namespace {

using ConnectNetFn = decltype(&TavConnectNet);
using IsZelUpFn = decltype(&TavIsZelUp);
using DisconnectFn = decltype(&TavDisconnect);

// Yields 0 instead of dividing by zero when no time was measured. 2000 calls in 500,000,000 ns
// give 4000 per second.
double perSecond(int calls, qint64 nsecs) { return nsecs > 0 ? calls * 1e9 / double(nsecs) : 0.0; }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // atoi turns text that is not a number into 0, which qMax raises to 1, so each loop below
    // makes at least one call.
    const int calls = argc > 1 ? qMax(1, atoi(argv[1])) : 2000;

    tavtest::ZelSim sim;
    const QString ip = tavtest::ZelSim::LoopbackAddress(9);
    QJsonObject cfg;
    cfg["interfaces"] = QJsonArray{tavtest::ZelSim::Interface(ip, 41796, QJsonArray{QJsonObject{{"address", 1}}})};
    if (!sim.start(cfg)) {
        std::fprintf(stderr, "bench_remotecall: the simulator did not start\n");
        return 1;
    }
    // Set before the comm server starts and before the library is loaded, so that the variable is
    // already in the environment for both.
    qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
    tavtest::TavComm comm;
    if (!comm.start()) {
        std::fprintf(stderr, "bench_remotecall: the comm server did not start\n");
        return 1;
    }

    // Baseline: the library called in this process.
    const QByteArray lib = QFile::encodeName(tavtest::TavComm::BinDir() + "/libtavapinet.so");
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails the load
    // and not a timed call.
    void* module = dlopen(lib.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "bench_remotecall: %s\n", dlerror());
        return 1;
    }
    auto connectNet = reinterpret_cast<ConnectNetFn>(dlsym(module, "TavConnectNet"));
    auto isZelUp = reinterpret_cast<IsZelUpFn>(dlsym(module, "TavIsZelUp"));
    auto disconnect = reinterpret_cast<DisconnectFn>(dlsym(module, "TavDisconnect"));
    if (!connectNet || !isZelUp || !disconnect) {
        std::fprintf(stderr, "bench_remotecall: entry point missing\n");
        return 1;
    }
    const QByteArray address = ip.toLatin1();
    int32_t handle = 0;
    if (connectNet(3, 4, address.constData(), 41796, 0, 750, 2000, 1000, &handle) != 0) {
        std::fprintf(stderr, "bench_remotecall: direct connect failed\n");
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    // A failed call ends the run without a rate, since its duration would say nothing about a
    // successful one. The connect above stays outside the measured time.
    for (int i = 0; i < calls; ++i)
        if (isZelUp(handle, 1) != 0)
            return 1;
    const qint64 direct = timer.nsecsElapsed();
    // The direct connection is given up before the remote one is made, so the two never overlap.
    disconnect(handle);

    // The same call as a remote call through the comm server.
    TClient client(QStringLiteral("127.0.0.1"), comm.port(), 5000);
    qint32 remoteHandle = 0;
    // The version check comes first, and a non-zero result from it skips the connect.
    if (client.CheckVersion(3, 4) != 0 || client.ConnectNet(3, 4, address, 41796, 0, remoteHandle) != 0) {
        std::fprintf(stderr, "bench_remotecall: remote connect failed\n");
        return 1;
    }
    timer.restart();
    for (int i = 0; i < calls; ++i)
        if (client.IsZelUp(remoteHandle, 1) != 0)
            return 1;
    const qint64 remote = timer.nsecsElapsed();

    // The framing alone: a call the server answers without the controller.
    timer.restart();
    // Same client and same count as the loop before, so the gap between the two rates is roughly
    // the controller's share of a remote call.
    for (int i = 0; i < calls; ++i)
        if (client.CheckVersion(3, 4) != 0)
            return 1;
    const qint64 versionOnly = timer.nsecsElapsed();
    client.DisconnectHandle(remoteHandle);

    std::printf("calls per run                 %d\n", calls);
    std::printf("direct library calls/s       %.0f\n", perSecond(calls, direct));
    std::printf("remote calls/s (controller)  %.0f\n", perSecond(calls, remote));
    std::printf("remote calls/s (server only) %.0f\n", perSecond(calls, versionOnly));
    // Both loops make the same number of calls, so the inverted times equal the ratio of the
    // rates: 100 ms direct against 400 ms remote prints 0.250.
    std::printf("ratio remote/direct          %.3f\n", double(direct) / double(remote));
    return 0;
}
