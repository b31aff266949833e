// The text commands of the simulated network interfaces through the device API: what each
// answers, its errors, and an address change that moves the interface with its controllers.
#include "controllers/deviceapi.h"
#include "controllers/remotecall.h"
#include "tests/scenarios/tavcommprocess.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/scopedhook.h"

#include <QHostAddress>
#include <QTest>

using namespace tav;
using tavtest::ZelSim;
using tav::test::ScopedHook;

namespace {

// Sends text commands to one simulated interface on a loopback address and compares the raw reply
// bytes, first directly and at the end through a comm server. Expected addresses are built as four
// bytes, highest octet first, the form in which the commands carry and return them. Qt Test runs
// the slots in the order they are declared, and they share one simulator: settings changed in one
// slot are put back for the next, while the address change is kept and the last slot works at the
// new address.
QByteArray Bytes(const QString& ip) {
    const quint32 v = QHostAddress(ip).toIPv4Address();
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

} // namespace

class ZelNetCommands : public QObject {
    Q_OBJECT

    ZelSim sim;
    // The interface's current address. It is set once the simulator's configuration is built and
    // replaced after the move, so slots must read it instead of assuming the first address.
    QString ip;

    // Uses a new api object for each command, so a caller can hold its own connection meanwhile.
    // The call's bool result is dropped; pass status to tell an empty reply from a failed
    // transfer.
    QByteArray command(const QString& target, const QByteArray& text, qint32* status = nullptr) {
        TTavikApi api(0, false, false, true, true);
        QByteArray reply;
        api.ZelNetCommand(QString(), "127.0.0.1", target, 41796, text, reply);
        if (status)
            *status = api.Status();
        return reply;
    }

private slots:
    void initTestCase() {
        ip = ZelSim::LoopbackAddress(4);
        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{ZelSim::Interface(
            ip, 41796, QJsonArray{QJsonObject{{"address", 1}, {"serial", "0000000000000401"}}}, "00000042")};
        QVERIFY(sim.start(cfg));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        // Waits made through this hook take no time; the QTest::qWait polls below still wait for
        // real.
        TTavikApi::SetSleepFunction([](int) {});
    }

    void cleanupTestCase() {
        TTavikApi::SetSleepFunction(nullptr);
        sim.stop();
    }

    void answers_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("serial") << QByteArray("SER########") << QByteArray("00000042");
        QTest::newRow("serial addressed by serial") << QByteArray("SER00000042") << QByteArray("00000042");
        QTest::newRow("driver version 2.9") << QByteArray("VER########") << QByteArray("\x02\x09", 2);
        QTest::newRow("configured address") << QByteArray("IPG########") << QByteArray(); // filled in below
        QTest::newRow("address in use") << QByteArray("IPR########") << QByteArray();
        // Low byte first: 0x10 + 0x27 * 256 = 16 + 9984 = 10000.
        QTest::newRow("reboot wait 10000 ms") << QByteArray("TOT########") << QByteArray("\x10\x27", 2);
        QTest::newRow("unknown command") << QByteArray("XYZ########") << QByteArray("WP");
        QTest::newRow("too short") << QByteArray("SER") << QByteArray("WP");
        // The length is given because the text holds zero bytes, which would otherwise end it: 3
        // letters + 8 serial characters + 4 address bytes = 15, one less than the full form.
        QTest::newRow("address without its 0 byte") << QByteArray("IPS########\x7f\x00\x00\x09", 15)
                                                    << QByteArray("WP");
        // Well formed at 3 + 8 + 1 + 4 = 16 bytes, but the address is 192.168.1.5.
        QTest::newRow("address off loopback") << QByteArray("IPS########\x00\xc0\xa8\x01\x05", 16)
                                              << QByteArray("WP");
        // 0x28 is 40, more than the 32 bits of an IPv4 address.
        QTest::newRow("mask of 40 host bits") << QByteArray("MKS########\x28", 12) << QByteArray("WP");
        QTest::newRow("gateway of 3 bytes") << QByteArray("GWS########\x01\x02\x03", 14) << QByteArray("WP");
    }
    void answers() {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, reply);
        if (text.startsWith("IPG") || text.startsWith("IPR"))
            reply = Bytes(ip);
        qint32 status = -1;
        QCOMPARE(command(ip, text, &status), reply);
        // A refusal is an answer too, so the WP rows also end with DevOk.
        QCOMPARE(status, qint32(DevOk));
    }

    void otherSerialGetsNoAnswer() {
        qint32 status = 0;
        // The command reaches the right address but names another serial; the silence shows up as
        // an empty reply with a failed transfer.
        QVERIFY(command(ip, "SER00000043", &status).isEmpty());
        QCOMPARE(status, qint32(DevTransferFailed));
    }

    void settingsOfTheInterface() {
        QCOMPARE(sim.control(QString("ifc %1 lanversion 28").arg(ip)), QString("OK"));
        QCOMPARE(command(ip, "VER########"), QByteArray("\x02\x08", 2));
        QCOMPARE(sim.control(QString("ifc %1 rebootwait 300").arg(ip)), QString("OK"));
        // 300 is 0x012c, sent low byte first.
        QCOMPARE(command(ip, "TOT########"), QByteArray("\x2c\x01", 2));
        QCOMPARE(sim.control(QString("ifc %1 dhcp on").arg(ip)), QString("OK"));
        // With DHCP on, the configured address reads as four zero bytes while the address in use
        // stays.
        QCOMPARE(command(ip, "IPG########"), QByteArray(4, '\0'));
        QCOMPARE(command(ip, "IPR########"), Bytes(ip));
        // Later slots share this interface, and the last one expects version 2.9 again.
        for (const char* reset : {"lanversion 29", "rebootwait 10000", "dhcp off"})
            QCOMPARE(sim.control(QString("ifc %1 %2").arg(ip, reset)), QString("OK"));
    }

    void silentInterfaceIsNotFound() {
        TTavikApi api(0, false, false, true, true);
        // Silent comes first, so the second pass leaves the interface answering again.
        for (const bool silent : {true, false}) {
            QCOMPARE(sim.control(QString("ifc %1 silent %2").arg(ip, silent ? "on" : "off")), QString("OK"));
            QMap<QString, osearch> hits;
            // The search succeeds even when it finds nothing; only the hits, keyed by interface
            // serial, tell the difference.
            QVERIFY(api.SearchZelNet(QString(), "127.0.0.1", "255.255.255.255", 0, 41796, 41796, false, hits));
            QCOMPARE(hits.contains("00000042"), !silent);
            QCOMPARE(api.Ping(QString(), ip, 500), !silent);
        }
    }

    void lockedOrInUse() {
        // The zero byte is added as its own array, since inside a plain literal it would end the
        // text. The address is the present one, so taking the change moves nothing.
        const QByteArray change = "IPS########" + QByteArray(1, '\0') + Bytes(ip);
        QCOMPARE(sim.control(QString("ifc %1 lock on").arg(ip)), QString("OK"));
        QCOMPARE(command(ip, change), QByteArray("LK"));
        QCOMPARE(command(ip, "RST########"), QByteArray("LK"));
        QCOMPARE(sim.control(QString("ifc %1 lock off").arg(ip)), QString("OK"));
        {
            // This object holds the connection while command() sends from another one.
            TTavikApi api(0, false, false, true, true);
            QVERIFY(api.Connect(QString(), ip, KindNet, 0));
            QCOMPARE(command(ip, change), QByteArray("IC"));
            QVERIFY(api.Disconnect());
        }
        // Once the connection is gone the change is taken (it counts after a restart).
        QByteArray reply;
        // Polls for up to about 50 * 20 ms = 1 s, as the refusal may outlast the disconnect
        // briefly.
        for (int i = 0; i < 50 && reply != "OK"; ++i) {
            reply = command(ip, change);
            if (reply != "OK")
                QTest::qWait(20);
        }
        QCOMPARE(reply, QByteArray("OK"));
    }

    void addressChangeMovesTheInterface() {
        const QString next = ZelSim::LoopbackAddress(7);
        QCOMPARE(command(ip, "IPS00000042" + QByteArray(1, '\0') + Bytes(next)), QByteArray("OK"));
        // The mask is sent as its number of host bits: 8 leaves 24 network bits, read back below
        // as 255.255.255.0.
        QCOMPARE(command(ip, "MKS00000042" + QByteArray(1, char(8))), QByteArray("OK"));
        QCOMPARE(command(ip, "GWS00000042" + Bytes("127.0.0.1")), QByteArray("OK"));
        // Nothing counts before the restart.
        QCOMPARE(command(ip, "IPG########"), Bytes(ip));
        QCOMPARE(command(ip, "RST00000042"), QByteArray("OK"));

        QByteArray configured;
        // The restart takes effect some time after its OK, so the new address is polled until it
        // answers with itself.
        for (int i = 0; i < 50 && configured != Bytes(next); ++i) {
            configured = command(next, "IPG########");
            if (configured != Bytes(next))
                QTest::qWait(20);
        }
        QCOMPARE(configured, Bytes(next));
        // One restart is counted: the RST sent while locked was refused.
        QCOMPARE(sim.control(QString("ifc %1 get").arg(next)),
                 QString("OK ip=%1 dhcp=0 mask=255.255.255.0 gateway=127.0.0.1 restarts=1").arg(next));
        qint32 status = 0;
        QVERIFY(command(ip, "SER########", &status).isEmpty()); // the old address is gone
        QCOMPARE(status, qint32(DevTransferFailed));

        // Its controllers are served at the new address, and the search and ping see it there.
        TTavikApi api(0, false, false, true, true);
        QVERIFY(api.Connect(QString(), next, KindNet, 0));
        QVERIFY(api.SelectController("ZEL1", 1));
        TZelHwInfo info;
        QVERIFY(api.GetHwSta(info));
        QCOMPARE(info.Serial(), QString("0000000000000401"));
        QVERIFY(api.Disconnect());
        QMap<QString, osearch> hits;
        QVERIFY(api.SearchZelNet(QString(), "127.0.0.1", "255.255.255.255", 0, 41796, 41796, false, hits));
        QVERIFY(hits.contains("00000042"));
        QCOMPARE(QString("%1.%2.%3.%4").arg(hits["00000042"].ip[0]).arg(hits["00000042"].ip[1])
                     .arg(hits["00000042"].ip[2]).arg(hits["00000042"].ip[3]),
                 next);
        QVERIFY(api.Ping(QString(), next, 500));
        QVERIFY(!api.Ping(QString(), ip, 500));
        QCOMPARE(api.Status(), qint32(DevTransferFailed));
        // Reached only when the checks above passed, as a failing one returns from the slot.
        ip = next;
    }

    void throughTheCommServer() {
        tavtest::TavComm comm;
        QVERIFY(comm.start());
        const quint16 port = comm.port();
        // The factory ignores the server name it is given and connects to the port of the server
        // just started, so "commsrv" need not resolve.
        ScopedHook clientFactory(TTavikApi::SetClientFactory,
                                 [port](const QString&) { return std::make_unique<TClient>("127.0.0.1", port, 3000); });
        TTavikApi api(0, false, false, true, true);
        QByteArray reply;
        QVERIFY(api.ZelNetCommand("commsrv", "127.0.0.1", ip, 41796, "VER########", reply));
        QCOMPARE(reply, QByteArray("\x02\x09", 2));
        QVERIFY(api.ZelNetCommand("commsrv", "127.0.0.1", ip, 41796, "XYZ########", reply));
        QCOMPARE(reply, QByteArray("WP"));
        // The zero byte inside the command travels with it (without it the address is refused).
        QVERIFY(api.ZelNetCommand("commsrv", "127.0.0.1", ip, 41796, "IPS########" + QByteArray(1, '\0') + Bytes(ip),
                                  reply));
        QCOMPARE(reply, QByteArray("OK"));
        QVERIFY(api.Ping("commsrv", ip, 500));
        // No interface was set up at this address, so the ping must fail through the server as
        // well.
        QVERIFY(!api.Ping("commsrv", ZelSim::LoopbackAddress(8), 500));
    }
};

QTEST_MAIN(ZelNetCommands)
#include "tst_zelnet_commands.moc"
