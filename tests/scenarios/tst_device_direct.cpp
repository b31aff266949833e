// The device API against the simulated controllers, directly through the network library:
// real processes and sockets on loopback.
#include "controllers/deviceapi.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/uiservices.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QTemporaryDir>
#include <QTest>

#include <sys/eventfd.h>
#include <unistd.h>

using namespace tav;
using tavtest::ZelSim;

namespace {

constexpr int Wait = 10000;

QByteArray Key(quint8 last) { return QByteArray::fromHex("a1000000123456ff").replace(4, 1, QByteArray(1, char(last))); }

} // namespace

class DeviceDirect : public QObject {
    Q_OBJECT

    ZelSim sim;
    QString ip;
    QString otherIp;
    QList<int> sleeps;
    QTemporaryDir work;

    std::unique_ptr<TTavikApi> connectedApi(int userId = 0) {
        auto api = std::make_unique<TTavikApi>(userId, false, false, true, false);
        if (!api->IsOk() || !api->Connect(QString(), ip, KindNet, 0))
            return nullptr;
        return api;
    }

private slots:
    void initTestCase() {
        ip = ZelSim::LoopbackAddress(2);
        otherIp = ZelSim::LoopbackAddress(3);
        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{
            ZelSim::Interface(ip, 41796,
                              QJsonArray{QJsonObject{{"address", 1}, {"serial", "0000000000004711"}},
                                         QJsonObject{{"address", 2}, {"serial", "12AB"}},
                                         QJsonObject{{"address", 3}, {"serial", "0000000000000003"}, {"userId", 77}}}),
            ZelSim::Interface(otherIp, 41796, QJsonArray{QJsonObject{{"address", 1}}})};
        cfg["lines"] = QJsonArray{QJsonObject{{"name", "COM3"}, {"controllers", QJsonArray{QJsonObject{{"address", 5}, {"serial", "0000000000000505"}}}}}};
        QVERIFY(sim.start(cfg));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        TTavikApi::SetSleepFunction([this](int ms) { sleeps.append(ms); });
    }

    void cleanupTestCase() {
        TTavikApi::SetSleepFunction(nullptr);
        sim.stop();
    }

    void init() { sleeps.clear(); }

    void connectReadsHardwareStatus() {
        auto api = connectedApi();
        QVERIFY(api);
        QVERIFY(api->SelectController("ZEL1", 1));
        TZelHwInfo info;
        QVERIFY(api->GetHwSta(info));
        QCOMPARE(info.Serial(), QString("0000000000004711"));
        quint8 version[32] = {0};
        QVERIFY(api->GetVersion(version));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(version) + 4, 6), QByteArray("ZELSIM"));
        // A serial with letters is blanked.
        QVERIFY(api->SelectController("ZEL2", 2));
        QVERIFY(api->GetHwSta(info));
        QCOMPARE(info.Serial(), QString());
        QVERIFY(api->Disconnect());
        QVERIFY(api->PortName().isEmpty());
    }

    void serialLineOnPseudoTerminal() {
        auto api = std::make_unique<TTavikApi>(0, false, false, true, false);
        QVERIFY(api->Connect(QString(), "COM3:", KindSerial, 2));
        QVERIFY(api->SelectController("ZEL5", 5));
        TZelHwInfo info;
        QVERIFY(api->GetHwSta(info));
        QCOMPARE(info.Serial(), QString("0000000000000505"));
        QVERIFY(api->Disconnect());
        // A line that does not exist cannot be opened.
        QVERIFY(!api->Connect(QString(), "COM9:", KindSerial, 2));
        QCOMPARE(api->Status(), qint32(DevConnectFailed));
    }

    void fileRoundTripByBlocks_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("dataBlocks"); // blocks after the announcement
        QTest::newRow("empty") << 0 << 1;
        QTest::newRow("two full blocks end with an empty one") << 112 << 3;
        QTest::newRow("short last block") << 1000 << 18;
    }
    void fileRoundTripByBlocks() {
        QFETCH(int, size);
        QFETCH(int, dataBlocks);
        auto api = connectedApi();
        QVERIFY(api);
        QVERIFY(api->SelectController("ZEL1", 1));
        QByteArray content(size, '\0');
        for (int i = 0; i < size; ++i)
            content[i] = char((i * 7 + size) & 0xff);
        const QString local = work.filePath("key.cfg");
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QVERIFY2(api->WriteFile(local), qPrintable(api->GetStatusText()));
        QCOMPARE(sleeps.count(50), dataBlocks); // one pause after every data block
        QCOMPARE(sim.control("get 127.0.0.1/1 file KEY.CFG").left(3), QString("ERR")); // other controller untouched
        QCOMPARE(sim.control(QString("get %1/1 file KEY.CFG").arg(ip)), QString("OK " + QString(content.toHex())).trimmed());
        int length = -1;
        QVERIFY(api->GetFileLength("/some/folder/key.cfg", length));
        QCOMPARE(length, size);
        const QString back = work.filePath("back.cfg");
        QFile::remove(back);
        // The controller name comes from the local name: read KEY.CFG into another file.
        QVERIFY(QFile::copy(local, work.filePath("KEY.CFG.orig")));
        QVERIFY2(api->ReadFile(local, size), qPrintable(api->GetStatusText()));
        QFile r(local);
        QVERIFY(r.open(QIODevice::ReadOnly));
        QCOMPARE(r.readAll(), content);
        QFile::remove(work.filePath("KEY.CFG.orig"));
    }

    void outputsAndServiceRequests() {
        auto api = connectedApi();
        QVERIFY(api);
        api->SetController("ZEL1", 1);
        TSrqMask mask;
        mask.words = {1, 1, 1, 1};
        QVERIFY(api->SrqActivation(mask));
        TServiceRequest srq;
        QVERIFY(api->GetServiceRequest(srq));
        QCOMPARE(srq.words[1], 1u); // a fresh activation reports the state once
        QVERIFY(api->GetServiceRequest(srq));
        QCOMPARE(srq.words[1], 0u);
        // Switch port 3 of sub-unit 2 on: output number (2 - 1) * 14 + 3.
        quint8 rec[12] = {17, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0};
        QVERIFY(api->Output(rec));
        QCOMPARE(sim.control(QString("get %1/1 outputs").arg(ip)).section(',', 17, 17), QString("2"));
        QVERIFY(api->GetServiceRequest(srq));
        QCOMPARE(srq.words[1], 1u);
        quint8 status[20] = {0};
        QVERIFY(api->GetDeviceStatus(status));
        // Word 3 (outputs of sub-unit 2), entry 4 (port 3): bit 7 - 4 of byte 4 + 2 * 3.
        QVERIFY(status[10] & (1 << 3));
        QCOMPARE(status[10 + 8], status[10]); // words 4..7 repeat 0..3
        // An input change raises word 2 as well.
        QCOMPARE(sim.control(QString("input %1/1 1 4 2").arg(ip)), QString("OK"));
        QVERIFY(api->GetServiceRequest(srq));
        QCOMPARE(srq.words[1], 1u);
        QVERIFY(api->GetDeviceStatus(status));
        QVERIFY(status[4] & (1 << 3));
        // A bad output number is refused.
        rec[0] = 40;
        QVERIFY(!api->Output(rec));
        QCOMPARE(api->Status(), qint32(DevBadParameters));
    }

    // Waiting on the connection: told of a service request the mask lets through, again after each
    // request to the controller while it stays; woken by the caller's descriptor; a notice that
    // another call read on its way is kept for the wait; nothing told, the wait ends with its
    // time-out.
    void serviceRequestNotices() {
        auto api = connectedApi();
        QVERIFY(api);
        api->SetController("ZEL2", 2);
        TSrqMask mask;
        mask.words = {0, 1, 0, 0};
        QVERIFY(api->SrqActivation(mask));
        using W = TTavikApi::Wait;
        QCOMPARE(api->WaitServiceRequest(-1, Wait), W::Told); // the activation reports the state once
        TServiceRequest srq;
        QVERIFY(api->GetServiceRequest(srq));
        QCOMPARE(srq.words[1], 1u);
        QCOMPARE(api->WaitServiceRequest(-1, 50), W::TimedOut);
        // The caller's descriptor ends the wait.
        const int wake = ::eventfd(1, EFD_CLOEXEC);
        QCOMPARE(api->WaitServiceRequest(wake, Wait), W::Woken);
        ::close(wake);
        // A change that the mask does not let through (a new protocol entry: word 1) tells nothing.
        QCOMPARE(sim.control(QString("event %1/2 1 Neustart").arg(ip)), QString("OK"));
        QCOMPARE(api->WaitServiceRequest(-1, 50), W::TimedOut);
        QCOMPARE(sim.control(QString("input %1/2 1 4 2").arg(ip)), QString("OK"));
        QCOMPARE(api->WaitServiceRequest(-1, Wait), W::Told);
        // No request to the controller since: no second notice for the same request.
        QCOMPARE(api->WaitServiceRequest(-1, 50), W::TimedOut);
        // A request that leaves it pending (a full report reads no service request): told again.
        quint8 status[20] = {0};
        QVERIFY(api->GetDeviceStatus(status));
        QCOMPARE(api->WaitServiceRequest(-1, Wait), W::Told);
        QVERIFY(api->GetServiceRequest(srq));
        QCOMPARE(srq.words[1], 1u);
        // A notice that another call read on its way to its reply is kept for the wait.
        QCOMPARE(sim.control(QString("input %1/2 1 4 1").arg(ip)), QString("OK"));
        QVERIFY(api->GetDeviceStatus(status));
        QCOMPARE(api->WaitServiceRequest(-1, 0), W::Told);
        QVERIFY(api->GetServiceRequest(srq));
        // Through no library connection there is nothing to wait on.
        TTavikApi idle(0, false, false, true, false);
        QCOMPARE(idle.WaitServiceRequest(-1, 50), W::NotSupported);
    }

    // An interface that does not answer the notice request in time (busy for a moment) is not
    // taken for one that gives no notices: the wait ends as timed out, the next one asks again.
    void unansweredNoticeRequest() {
        using W = TTavikApi::Wait;
        TTavikApi api(0, false, false, true, false);
        QVERIFY(api.Connect(QString(), otherIp, KindNet, 0));
        api.SetController("OTHER1", 1);
        QCOMPARE(sim.control(QString("ifc %1 silent on").arg(otherIp)), QString("OK"));
        const W unanswered = api.WaitServiceRequest(-1, 50);
        QCOMPARE(sim.control(QString("ifc %1 silent off").arg(otherIp)), QString("OK"));
        QCOMPARE(unanswered, W::TimedOut);
        TSrqMask mask;
        mask.words = {0, 1, 0, 0};
        QVERIFY(api.SrqActivation(mask));
        QCOMPARE(api.WaitServiceRequest(-1, Wait), W::Told);
        QVERIFY(api.SrqActivation(TSrqMask{}));
    }

    void keyPermitAndProtocol_data() {
        QTest::addColumn<quint16>("first");
        QTest::addColumn<quint16>("second");
        QTest::addColumn<int>("outcome"); // 0 still waiting, 1 granted, 2 refused
        QTest::newRow("granted") << quint16(0xffff) << quint16(0xffff) << 1;
        QTest::newRow("refused") << quint16(1) << quint16(0) << 2;
        QTest::newRow("half a grant refuses") << quint16(0xffff) << quint16(0) << 2;
        QTest::newRow("no answer yet") << quint16(0) << quint16(0) << 0;
    }
    void keyPermitAndProtocol() {
        QFETCH(quint16, first);
        QFETCH(quint16, second);
        QFETCH(int, outcome);
        auto api = connectedApi();
        QVERIFY(api);
        api->SetController("ZEL1", 1);
        TSrqMask mask;
        mask.words = {1, 1, 1, 1};
        QVERIFY(api->SrqActivation(mask));
        TServiceRequest srq;
        QVERIFY(api->GetServiceRequest(srq)); // clears what the activation reported
        QCOMPARE(sim.control(QString("permitmode %1/1 2 on").arg(ip)), QString("OK"));
        QCOMPARE(sim.control(QString("key %1/1 2 %2").arg(ip, QString(Key(9).toHex()))), QString("OK waiting for a permit"));
        QVERIFY(api->GetServiceRequest(srq));
        QCOMPARE(srq.words[2], 1u); // permit request
        quint8 l[4][10], x[8];
        QVERIFY(api->GetKeycodesOfAllLines(l[0], l[1], l[2], l[3], x));
        QCOMPARE(l[1][0], quint8(255));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(l[1]) + 2, 8), Key(9));
        QCOMPARE(l[0][0], quint8(0));
        QVERIFY(api->Permit({0, 0, first, second, 0, 0, 0, 0}));
        QVERIFY(api->GetServiceRequest(srq));
        if (outcome == 0) {
            // The key still waits for its answer; no door cycle ended.
            QCOMPARE(srq.words[2], 1u);
            QCOMPARE(srq.words[3], 0u);
            QVERIFY(api->GetKeycodesOfAllLines(l[0], l[1], l[2], l[3], x));
            QCOMPARE(l[1][0], quint8(255));
            QVERIFY(api->Permit({0, 0, 1, 0, 0, 0, 0, 0})); // leave no key waiting for the next row
            QVERIFY(api->GetEolOfAllLines(l[0], l[1], l[2], l[3], x));
            return;
        }
        QCOMPARE(srq.words[2], 0u);
        QCOMPARE(srq.words[3], 1u); // line event
        QVERIFY(api->GetEolOfAllLines(l[0], l[1], l[2], l[3], x));
        QCOMPARE(l[1][0], quint8(255));
        QCOMPARE(l[1][1], quint8(outcome == 1 ? 255 : 0));
        quint8 entry[116];
        QVERIFY(api->GetLastEventItemNoSrq2(entry));
        QCOMPARE(qint32(entry[12]), 2);  // access
        QCOMPARE(int(entry[17]), 1);     // line index of line 2
        QCOMPARE(QByteArray(reinterpret_cast<char*>(entry) + 24, 8), Key(9));
        const int newest = entry[0] | entry[1] << 8;
        QVERIFY(api->GetPrevEventItem2(entry));
        QCOMPARE((entry[0] | entry[1] << 8), (newest + 65535) % 65536);
    }

    // A restart ends every door cycle of a line that asks for permits: a key waiting for its
    // answer, a cycle held after it, the end of a cycle that nobody read (its service request
    // is gone with the restart). The line takes the next key at once.
    void restartEndsEveryDoorCycle_data() {
        QTest::addColumn<bool>("answered");
        QTest::addColumn<bool>("held");
        QTest::newRow("key waiting for its permit") << false << false;
        QTest::newRow("end of the cycle unread") << true << false;
        QTest::newRow("cycle held open") << true << true;
    }
    void restartEndsEveryDoorCycle() {
        QFETCH(bool, answered);
        QFETCH(bool, held);
        auto api = connectedApi();
        QVERIFY(api);
        api->SetController("ZEL2", 2);
        const QString zel = ip + "/2";
        const QString key = QString("key %1 3 %2").arg(zel, QString(Key(3).toHex()));
        QCOMPARE(sim.control(QString("permitmode %1 3 on").arg(zel)), QString("OK"));
        QCOMPARE(sim.control(QString("hold %1 3 %2").arg(zel, held ? "on" : "off")), QString("OK"));
        QCOMPARE(sim.control(key), QString("OK waiting for a permit"));
        if (answered)
            QVERIFY(api->Permit({0, 0, 0, 0, 0xffff, 0xffff, 0, 0}));
        QCOMPARE(sim.control(QString("get %1 held").arg(zel)).trimmed(), QString(held ? "OK 3" : "OK"));
        QCOMPARE(sim.control(key), QString("ERR line busy"));
        QCOMPARE(sim.control(QString("reboot %1").arg(zel)), QString("OK"));
        QCOMPARE(sim.control(QString("get %1 busy").arg(zel)).trimmed(), QString("OK"));
        QCOMPARE(sim.control(QString("get %1 held").arg(zel)).trimmed(), QString("OK"));
        quint8 l[4][10], x[8];
        QVERIFY(api->GetEolOfAllLines(l[0], l[1], l[2], l[3], x));
        QCOMPARE(l[2][0], quint8(0));
        QCOMPARE(sim.control(key), QString("OK waiting for a permit"));
        // Leaves the line as it found it.
        QCOMPARE(sim.control(QString("hold %1 3 off").arg(zel)), QString("OK"));
        QVERIFY(api->Permit({0, 0, 0, 0, 1, 0, 0, 0}));
        QVERIFY(api->GetEolOfAllLines(l[0], l[1], l[2], l[3], x));
        QCOMPARE(sim.control(QString("permitmode %1 3 off").arg(zel)), QString("OK"));
    }

    void eventNumbersWrapAt16Bits() {
        auto api = connectedApi();
        QVERIFY(api);
        api->SetController("ZEL1", 1);
        QCOMPARE(sim.control(QString("seteventnumber %1/1 65535").arg(ip)), QString("OK"));
        QCOMPARE(sim.control(QString("event %1/1 32 eins").arg(ip)), QString("OK"));
        QCOMPARE(sim.control(QString("event %1/1 32 zwei").arg(ip)), QString("OK"));
        quint8 entry[116];
        QVERIFY(api->GetLastEventItemNoSrq2(entry));
        QCOMPARE((entry[0] | entry[1] << 8), 0);
        QVERIFY(api->GetPrevEventItem2(entry));
        QCOMPARE((entry[0] | entry[1] << 8), 65535);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(entry) + 44, 4), QByteArray("eins"));
    }

    void protocolEntriesWithLineKeyAndAlarmFunction() {
        auto api = connectedApi();
        QVERIFY(api);
        api->SetController("ZEL1", 1);
        QCOMPARE(sim.control(QString("event %1/1 32 line=3 function=Sirene Tür offen").arg(ip)), QString("OK"));
        quint8 entry[116];
        QVERIFY(api->GetLastEventItemNoSrq2(entry));
        QCOMPARE(qint32(entry[12]), 32);
        QCOMPARE(int(entry[17]), 2); // line 3
        QCOMPARE(QByteArray(reinterpret_cast<char*>(entry) + 44, 10), QByteArray("T\xfcr offen\0", 10));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(entry) + 93, 7), QByteArray("Sirene\0", 7));
        QCOMPARE(sim.control(QString("event %1/1 32 line=5 x").arg(ip)), QString("ERR bad line"));
        // A key registration names its key and, as text, the person.
        QCOMPARE(sim.control(QString("event %1/1 1 line=1 key=%2 P0042").arg(ip, QString(Key(7).toHex()))), QString("OK"));
        QVERIFY(api->GetLastEventItemNoSrq2(entry));
        QCOMPARE(qint32(entry[12]), 1);
        QCOMPARE(int(entry[17]), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(entry) + 24, 8), Key(7));
        QCOMPARE(QByteArray(reinterpret_cast<char*>(entry) + 44, 6), QByteArray("P0042\0", 6));
    }

    void clockUserIdAddressAndName() {
        auto api = connectedApi();
        QVERIFY(api);
        api->SetController("ZEL1", 1);
        QVERIFY(api->SetRtc(0, 2030, 6, 3, 12, 30, 0));
        const QString clock = sim.control(QString("get %1/1 clock").arg(ip));
        QVERIFY2(clock.startsWith("OK 2030-06-03T12:3"), qPrintable(clock));
        quint8 name[29] = {'T', 'o', 'r', ' ', '1'};
        QVERIFY(api->SetName(name));
        QVERIFY(sim.control(QString("get %1/1 name").arg(ip)).startsWith("OK 546f722031"));
        // Address 2 is taken on this bus.
        QVERIFY(!api->SetAddress(2));
        QCOMPARE(api->Status(), qint32(DevBadParameters));
        // A controller with a user id refuses other installations ...
        api->SetController("ZEL3", 3);
        QVERIFY(!api->SetUserId(5));
        QCOMPARE(api->Status(), qint32(DevAccessDenied));
        QCOMPARE(api->GetStatusText(), QString("Zugriff verwehrt"));
        // ... and takes a new one from its own installation. The old one still works until the
        // controller restarts; then only the new one does.
        auto own = connectedApi(77);
        QVERIFY(own);
        own->SetController("ZEL3", 3);
        QVERIFY(own->SetUserId(78));
        TZelHwInfo info;
        QVERIFY(own->GetHwSta(info));
        QVERIFY(own->ChangeUserId(78, 0));
        QCOMPARE(own->GetUserId(), 78);
        QVERIFY(own->GetHwSta(info));
        QCOMPARE(sim.control(QString("reboot %1/3").arg(ip)), QString("OK"));
        QVERIFY(own->GetHwSta(info));
        auto old = connectedApi(77);
        QVERIFY(old);
        old->SetController("ZEL3", 3);
        QVERIFY(!old->GetHwSta(info));
        QCOMPARE(old->Status(), qint32(DevAccessDenied));
        QCOMPARE(sim.control(QString("userid %1/3 77").arg(ip)), QString("OK"));
    }

    void textCommandsAndSearch() {
        auto api = std::make_unique<TTavikApi>(0, false, false, true, false);
        QByteArray reply;
        QVERIFY(api->ZelNetCommand(QString(), "127.0.0.1", ip, 41796, "SER########", reply));
        QCOMPARE(reply, QByteArray("00000042"));
        QMap<QString, osearch> hits;
        QVERIFY(api->SearchZelNet(QString(), "127.0.0.1", "255.255.255.255", 0, 41796, 41796, false, hits));
        QVERIFY(hits.contains("00000042"));
        const auto hit = hits.value("00000042");
        QCOMPARE(QString("127.%1.%2.%3").arg(hit.ip[1]).arg(hit.ip[2]).arg(hit.ip[3]), ip);
        // Searching on two ports finds the interface twice; it is listed once.
        hits.clear();
        QVERIFY(api->SearchZelNet(QString(), "127.0.0.1", ip, 0, 41000, 41796, true, hits));
        QCOMPARE(hits.keys(), QStringList{"00000042"});
        QStringList ports;
        QVERIFY(api->GetComPorts(QString(), ports));
        QCOMPARE(ports, QStringList{"COM3"});
        // Network cards: records of eight "|"-terminated fields.
        QFile adapters(sim.dir() + "/adapters");
        QVERIFY(adapters.open(QIODevice::WriteOnly));
        adapters.write("1|eth0|aa-bb-cc-00-11-22|10.0.0.5|255.255.255.0|10.0.0.1|10.0.0.2||"
                       "2|eth1|00-00-00-00-00-01|192.168.1.9|255.255.255.0||||");
        adapters.close();
        QList<oadapter> cards;
        QVERIFY(api->GetMacAddresses(QString(), cards));
        QCOMPARE(cards.size(), 2);
        QCOMPARE(cards[0].mac, QString("AA-BB-CC-00-11-22"));
        QCOMPARE(cards[0].dhcp, QString("10.0.0.2"));
        QCOMPARE(cards[1].name, QString("eth1"));
        QCOMPARE(cards[1].ip, QString("192.168.1.9"));
    }
};

QTEST_MAIN(DeviceDirect)
#include "tst_device_direct.moc"
