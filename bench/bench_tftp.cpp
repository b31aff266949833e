// File transfer throughput to the simulated controller, measured in one run:
//   raw     the block calls of the network library in a loop (the floor of every transfer),
//   direct  the device API's WriteFile/ReadFile through the library (transfer thread, file I/O),
//   remote  the same through the comm server.
// The 50 ms pause after every block is left out here (it is the same for all three and would
// hide the differences); the paced rate is printed as the figure a user sees.
//   bench_tftp [kilobytes]
#include "controllers/deviceapi.h"
#include "controllers/remotecall.h"
#include "outside/tavapinet/tavapinet.h"
#include "tests/scenarios/tavcommprocess.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>

using namespace tav;

namespace {

// Rate in KiB/s from a byte count and nanoseconds: 65536 bytes in 2,000,000,000 ns are 64 KiB in 2
// s, so 32. A time of zero or less gives 0 instead of a division by zero.
double KBps(qint64 bytes, qint64 nsecs) { return nsecs > 0 ? bytes / 1024.0 * 1e9 / double(nsecs) : 0.0; }

} // namespace

// Sends the same content to one simulated controller three ways, one after the other, so that the
// ratios compare equal work. A failed setup step or transfer ends the run with 1 before any figure
// is printed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is no number reads as 0 and is raised to 1 KiB, so the content is never empty.
    const int kilobytes = argc > 1 ? qMax(1, atoi(argv[1])) : 64;
    const QByteArray content(kilobytes * 1024, 'x');

    tavtest::ZelSim sim;
    const QString ip = tavtest::ZelSim::LoopbackAddress(11);
    QJsonObject cfg;
    cfg["interfaces"] = QJsonArray{tavtest::ZelSim::Interface(ip, 41796, QJsonArray{QJsonObject{{"address", 1}}})};
    if (!sim.start(cfg)) {
        std::fprintf(stderr, "bench_tftp: the simulator did not start\n");
        return 1;
    }
    // Has to come before comm.start(), because a child process gets its environment when it is
    // started.
    qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
    tavtest::TavComm comm;
    if (!comm.start()) {
        std::fprintf(stderr, "bench_tftp: the comm server did not start\n");
        return 1;
    }
    const quint16 commPort = comm.port();
    // The server name is ignored: whatever name Connect is given, the client goes to the local
    // comm server.
    TTavikApi::SetClientFactory([commPort](const QString&) { return std::make_unique<TClient>("127.0.0.1", commPort, 10000); });
    TTavikApi::SetSleepFunction([](int) {});

    // raw: block writes straight through the library
    void* module = dlopen(QFile::encodeName(TTavikApi::LibraryPath()).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::fprintf(stderr, "bench_tftp: %s\n", dlerror());
        return 1;
    }
    auto connectNet = reinterpret_cast<decltype(&TavConnectNet)>(dlsym(module, "TavConnectNet"));
    auto tftpWrite = reinterpret_cast<decltype(&TavTftpWrite)>(dlsym(module, "TavTftpWrite"));
    auto disconnect = reinterpret_cast<decltype(&TavDisconnect)>(dlsym(module, "TavDisconnect"));
    int32_t handle = 0;
    if (connectNet(3, 4, ip.toLatin1().constData(), 41796, 0, 750, 2000, 1000, &handle) != 0) {
        std::fprintf(stderr, "bench_tftp: no connection to the simulator\n");
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    uint8_t rec[60] = {0};
    // Block 0 goes out with an all-zero record; the data blocks count from 1.
    tftpWrite(handle, 1, "RAW.BIN", 0, rec);
    // The <= adds an empty closing block when the size is a multiple of 56: 7 KiB are 7168 bytes,
    // 128 full blocks and a 129th with count 0. 64 KiB end with block 1171, which holds 16 bytes.
    for (int pos = 0, n = 1; pos <= content.size(); pos += 56, ++n) {
        const int count = qMin(56, int(content.size()) - pos);
        // The first byte says how many of the 56 data bytes count; behind a short last block the
        // bytes of the previous one remain.
        rec[0] = uint8_t(count);
        std::memcpy(rec + 1, content.constData() + pos, size_t(count));
        tftpWrite(handle, 1, "RAW.BIN", uint16_t(n), rec);
    }
    const qint64 rawNs = timer.nsecsElapsed();
    disconnect(handle);

    QTemporaryDir dir;
    const QString path = dir.filePath("BENCH.BIN");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    // Closing flushes the content to disk before WriteFile reads it by path.
    f.close();
    // Connecting stays outside both times. An empty server name selects the direct connection, any
    // other the comm server.
    auto transfer = [&](const QString& server, qint64& writeNs, qint64& readNs) {
        TTavikApi api(0, false, false, true, true);
        if (!api.Connect(server, ip, server.isEmpty() ? KindNet : KindNetOnServer, 0))
            return false;
        api.SetController("B", 1);
        QElapsedTimer t;
        t.start();
        const bool written = api.WriteFile(path);
        writeNs = t.nsecsElapsed();
        t.restart();
        const bool read = api.ReadFile(path, int(content.size()));
        readNs = t.nsecsElapsed();
        return written && read;
    };
    qint64 directWrite = 0, directRead = 0, remoteWrite = 0, remoteRead = 0;
    if (!transfer(QString(), directWrite, directRead) || !transfer("BENCHSERVER", remoteWrite, remoteRead)) {
        std::fprintf(stderr, "bench_tftp: a transfer failed\n");
        return 1;
    }
    const double blocks = double(content.size()) / 56.0 + 1;
    // Adds the pause left out above back to the measured time: 64 KiB make about 1171 blocks, so
    // 58.6 s of pauses; with 1 s of transfer that is about 1.07 KiB/s.
    const double pacedKBps = content.size() / 1024.0 / (blocks * 0.050 + double(directWrite) / 1e9);
    std::printf("file %d KiB in %d blocks of 56 bytes\n", kilobytes, int(blocks));
    std::printf("raw library writes      %9.1f KiB/s\n", KBps(content.size(), rawNs));
    // With equal bytes, the inverse ratio of the times is the ratio of the rates.
    std::printf("device API write direct %9.1f KiB/s  (%.2f of raw)\n", KBps(content.size(), directWrite),
                double(rawNs) / double(directWrite));
    std::printf("device API read direct  %9.1f KiB/s  (%.2f of raw)\n", KBps(content.size(), directRead),
                double(rawNs) / double(directRead));
    std::printf("device API write remote %9.1f KiB/s  (%.2f of direct)\n", KBps(content.size(), remoteWrite),
                double(directWrite) / double(remoteWrite));
    std::printf("device API read remote  %9.1f KiB/s  (%.2f of direct)\n", KBps(content.size(), remoteRead),
                double(directRead) / double(remoteRead));
    std::printf("with the 50 ms pause per block: about %.2f KiB/s\n", pacedKBps);
    // Both hooks are static and outlive this function's locals, so they are reset while the comm
    // server still exists.
    TTavikApi::SetClientFactory(nullptr);
    TTavikApi::SetSleepFunction(nullptr);
    return 0;
}
