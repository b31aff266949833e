// Remote calls through the real comm server to simulated controllers: connect, hardware status,
// a file written and read back in TFTP blocks, an output switched, service requests, a network
// interface that one client holds while another one waits, a handle that serves only the client
// that opened it, and file names the controller checks on every TFTP block.
#include "controllers/deviceapi.h"
#include "controllers/remotecall.h"
#include "tests/scenarios/tavcommprocess.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tavtest::TavComm;
using tavtest::ZelSim;

namespace {

constexpr quint16 kInterfacePort = 41796;

struct Block {
    quint8 bytes[RecTftpBlockSize] = {};
    int count() const { return bytes[0]; }
    int code() const { return bytes[58] | (bytes[59] << 8); }
};

qint32 le32(const char* p)
{
    return qint32(quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16
                  | quint32(quint8(p[3])) << 24);
}

} // namespace

class TestTavCommSim : public QObject {
    Q_OBJECT

    ZelSim sim;
    TavComm comm;
    QString ip;
    QString controller; // the simulator's id of the controller at address 1

    std::unique_ptr<TClient> client(int timeoutMs = 5000)
    {
        return std::make_unique<TClient>(QStringLiteral("127.0.0.1"), comm.port(), timeoutMs);
    }

private slots:
    void initTestCase();
    void cleanupTestCase();

    void connectAndReadHardwareStatus();
    void fileByTftpBlocks();
    void outputAndServiceRequests();
    void interfaceHeldByAnotherClient();
    void controllerFaultsPassThrough();
    void deviceApiThroughCommServer();
    void handleServesOnlyItsClient_data();
    void handleServesOnlyItsClient();
    void tftpNamesCheckedOnEveryBlock_data();
    void tftpNamesCheckedOnEveryBlock();
};

void TestTavCommSim::initTestCase()
{
    ip = ZelSim::LoopbackAddress(4);
    controller = ip + "/1";
    QJsonObject cfg;
    cfg["interfaces"] = QJsonArray{ZelSim::Interface(
        ip, kInterfacePort,
        QJsonArray{QJsonObject{{"address", 1}, {"serial", "0000000000004711"}}, QJsonObject{{"address", 2}}})};
    QVERIFY(sim.start(cfg));
    qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
    QVERIFY(comm.start());
}

void TestTavCommSim::cleanupTestCase()
{
    TTavikApi::SetClientFactory(nullptr);
    TTavikApi::SetSleepFunction(nullptr);
    comm.stop();
    sim.stop();
}

void TestTavCommSim::connectAndReadHardwareStatus()
{
    auto c = client();
    QVERIFY(c->IsConnected());
    QCOMPARE(c->CheckVersion(3, 4), 0);
    qint32 handle = 0;
    QCOMPARE(c->ConnectNet(3, 4, ip.toLatin1(), kInterfacePort, 0, handle), 0);
    QVERIFY(handle != 0);
    QCOMPARE(c->IsZelUp(handle, 1), 0);
    QVERIFY(c->IsZelUp(handle, 9) != 0); // nobody at address 9

    char hw[RecHwInfoSize] = {};
    QCOMPARE(c->GetHwSta(handle, 1, hw), 0);
    QCOMPARE(QByteArray(hw + 9, 16), QByteArray("0000000000004711"));
    char version[RecVersionSize] = {};
    QCOMPARE(c->GetVersion(handle, 1, version), 0);
    QVERIFY(version[0] != 0);
    QCOMPARE(c->DisconnectHandle(handle), 0);
}

void TestTavCommSim::fileByTftpBlocks()
{
    auto c = client();
    qint32 handle = 0;
    QCOMPARE(c->ConnectNet(3, 4, ip.toLatin1(), kInterfacePort, 0, handle), 0);

    // 130 bytes: the announce, two full blocks, one of 18 bytes.
    QByteArray data;
    for (int i = 0; i < 130; ++i)
        data.append(char(i * 3));
    Block b;
    QCOMPARE(c->TftpWrite(handle, 1, "TEST.CFG", 0, b.bytes), 0);
    QCOMPARE(b.code(), 0);
    for (int n = 1, offset = 0; offset <= data.size(); ++n, offset += 56) {
        const QByteArray part = data.mid(offset, 56);
        b.bytes[0] = quint8(part.size());
        std::memcpy(b.bytes + 1, part.constData(), size_t(part.size()));
        QCOMPARE(c->TftpWrite(handle, 1, "TEST.CFG", quint16(n), b.bytes), 0);
        QCOMPARE(b.code(), 0);
        if (part.size() < 56)
            break;
    }
    QCOMPARE(sim.control("get " + controller + " file TEST.CFG"), "OK " + QString::fromLatin1(data.toHex()));

    // Read back: code 100 while data comes, 0 at the end.
    qint32 length = 0;
    const QByteArray field = QByteArray("TEST.CFG").leftJustified(RecFileNameSize, '\0');
    QCOMPARE(c->GetFileLength(handle, 1, field.constData(), length), 0);
    QCOMPARE(length, qint32(data.size()));
    QByteArray got;
    for (quint16 n = 0; n < 20; ++n) {
        Block r;
        QCOMPARE(c->TftpRead(handle, 1, "TEST.CFG", n, r.bytes), 0);
        if (r.code() == 100)
            got.append(reinterpret_cast<const char*>(r.bytes + 1), r.count());
        if (r.code() == 0)
            break;
        QCOMPARE(r.code(), 100);
    }
    QCOMPARE(got.toHex(), data.toHex());
    QCOMPARE(c->DisconnectHandle(handle), 0);
}

void TestTavCommSim::outputAndServiceRequests()
{
    auto c = client();
    qint32 handle = 0;
    QCOMPARE(c->ConnectNet(3, 4, ip.toLatin1(), kInterfacePort, 0, handle), 0);

    // Output 3 of the first unit on.
    QByteArray out(RecOutputSize, '\0');
    out[0] = 3;
    out[4] = 2;
    QCOMPARE(c->Output(handle, 1, out.constData()), 0);
    QVERIFY(sim.control("get " + controller + " outputs").startsWith("OK "));
    QCOMPARE(sim.control("get " + controller + " outputs").mid(3).split(',').value(3), QStringLiteral("2"));

    // Service requests for state changes; an input change raises one.
    QByteArray mask(RecSrqMaskSize, '\0');
    mask[4] = 1;
    QCOMPARE(c->SrqActivation(handle, 1, mask.constData()), 0);
    QByteArray srq(RecServiceRequestSize, '\0');
    QCOMPARE(c->GetServiceRequest(handle, 1, srq.data()), 0); // the first report after activation
    QCOMPARE(c->GetServiceRequest(handle, 1, srq.data()), 0);
    QCOMPARE(le32(srq.constData() + 4), 0);
    QCOMPARE(sim.control("input " + controller + " 1 2 2"), QStringLiteral("OK"));
    QCOMPARE(c->GetServiceRequest(handle, 1, srq.data()), 0);
    QCOMPARE(le32(srq.constData() + 4), 1);

    QByteArray status(RecDeviceStatusSize, '\0');
    QCOMPARE(c->GetDeviceStatus(handle, 1, status.data()), 0);
    QVERIFY(status.mid(4) != QByteArray(16, '\0'));
    QCOMPARE(c->DisconnectHandle(handle), 0);
}

void TestTavCommSim::interfaceHeldByAnotherClient()
{
    auto first = client();
    qint32 h1 = 0;
    QCOMPARE(first->ConnectNet(3, 4, ip.toLatin1(), kInterfacePort, 0, h1), 0);

    // While the first client holds the interface the server answers busy; the second client
    // keeps asking until its time-out and then gives up.
    auto second = client(400);
    int busyRounds = 0;
    second->SetBusySleep([&busyRounds](int ms) {
        ++busyRounds;
        QThread::msleep(ulong(ms));
    });
    qint32 h2 = 0;
    QCOMPARE(second->ConnectNet(3, 4, ip.toLatin1(), kInterfacePort, 0, h2), qint32(RpcServerError));
    QVERIFY(busyRounds >= 2);
    QVERIFY(second->IsConnected());

    // Released by its disconnect: now the second one gets it.
    QCOMPARE(first->DisconnectHandle(h1), 0);
    QCOMPARE(second->ConnectNet(3, 4, ip.toLatin1(), kInterfacePort, 0, h2), 0);
    QCOMPARE(second->IsZelUp(h2, 1), 0);

    // A client that goes away without disconnecting releases what it held.
    second.reset();
    auto third = client(2000);
    qint32 h3 = 0;
    for (int i = 0; i < 50 && third->ConnectNet(3, 4, ip.toLatin1(), kInterfacePort, 0, h3) != 0; ++i)
        QThread::msleep(20);
    QVERIFY(h3 != 0);
    QCOMPARE(third->DisconnectHandle(h3), 0);
}

void TestTavCommSim::controllerFaultsPassThrough()
{
    auto c = client();
    qint32 handle = 0;
    QCOMPARE(c->ConnectNet(3, 4, ip.toLatin1(), kInterfacePort, 0, handle), 0);
    // A refused TFTP block: the library's status and the block code both reach the caller.
    QCOMPARE(sim.control("tftpbusy " + controller + " 1"), QStringLiteral("OK"));
    Block r;
    QCOMPARE(c->TftpRead(handle, 1, "TEST.CFG", 0, r.bytes), qint32(512));
    QCOMPARE(r.code(), 6);
    // A controller that stops answering: 512 from the library, the remote call itself works.
    QCOMPARE(sim.control("silent " + controller + " on"), QStringLiteral("OK"));
    QCOMPARE(c->IsZelUp(handle, 1), qint32(512));
    QCOMPARE(sim.control("silent " + controller + " off"), QStringLiteral("OK"));
    QCOMPARE(c->IsZelUp(handle, 1), 0);
    QCOMPARE(c->DisconnectHandle(handle), 0);
}

void TestTavCommSim::deviceApiThroughCommServer()
{
    const quint16 port = comm.port();
    TTavikApi::SetClientFactory(
        [port](const QString& host) { return std::make_unique<TClient>(host, port, 5000); });
    TTavikApi::SetSleepFunction([](int) {});

    TTavikApi api(0, false, false, true, false);
    QVERIFY(api.IsOk());
    QVERIFY(api.Connect(QStringLiteral("127.0.0.1"), ip, KindNetOnServer, 0));
    QVERIFY(api.SelectController(QStringLiteral("ZEL1"), 1));
    TZelHwInfo info;
    QVERIFY(api.GetHwSta(info));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(info.bytes.data()) + 9, 16), QByteArray("0000000000004711"));

    // A file of exactly two blocks written and read back through the comm server.
    QTemporaryDir dir;
    QByteArray data;
    for (int i = 0; i < 112; ++i)
        data.append(char(255 - i));
    QVERIFY(QDir().mkpath(dir.filePath("out")) && QDir().mkpath(dir.filePath("in")));
    QFile out(dir.filePath("out/SCEN.CFG"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();
    QVERIFY(api.WriteFile(out.fileName()));
    QVERIFY(api.ReadFile(dir.filePath("in/SCEN.CFG"), 0));
    QFile in(dir.filePath("in/SCEN.CFG"));
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll().toHex(), data.toHex());

    // A server fault on the hardware status call reaches the caller as its status and text.
    QVERIFY(comm.control("fault error 14 1"));
    QVERIFY(!api.GetHwSta(info));
    QCOMPARE(api.GetStatusText(), QStringLiteral("RPC Serverfehler"));
    QVERIFY(api.GetHwSta(info));
    QVERIFY(api.Disconnect());
}

void TestTavCommSim::handleServesOnlyItsClient_data()
{
    QTest::addColumn<QString>("call");
    for (const char* call : {"output", "set user id", "set address", "set name", "tftp write", "service request",
                             "fatal error", "disconnect"})
        QTest::newRow(call) << QString::fromLatin1(call);
}

void TestTavCommSim::handleServesOnlyItsClient()
{
    QFETCH(QString, call);
    auto owner = client();
    qint32 handle = 0;
    QCOMPARE(owner->ConnectNet(3, 4, ip.toLatin1(), kInterfacePort, 0, handle), 0);
    QStringList before;
    for (const char* what : {"outputs", "userid", "address", "name"})
        before.append(sim.control("get " + controller + " " + what));

    // Another client names the owner's handle: to it the handle is not open, and the
    // controller sees nothing of the call.
    auto stranger = client();
    QCOMPARE(stranger->CheckVersion(3, 4), 0);
    qint32 got = -1;
    if (call == "output") {
        QByteArray out(RecOutputSize, '\0');
        out[0] = 3;
        out[4] = 2;
        got = stranger->Output(handle, 1, out.constData());
    } else if (call == "set user id") {
        got = stranger->SetUserId(handle, 1, 4242);
    } else if (call == "set address") {
        got = stranger->SetAddress(handle, 1, 9);
    } else if (call == "set name") {
        const QByteArray name = QByteArray("Fremd").leftJustified(RecNameSize, '\0');
        got = stranger->SetName(handle, 1, name.constData());
    } else if (call == "tftp write") {
        Block b;
        got = stranger->TftpWrite(handle, 1, "FREMD.CFG", 0, b.bytes);
        QCOMPARE(got, qint32(DevInvalidConnection));
        b.bytes[0] = 3;
        got = stranger->TftpWrite(handle, 1, "FREMD.CFG", 1, b.bytes);
        QVERIFY(sim.control("get " + controller + " file FREMD.CFG").startsWith("ERR"));
    } else if (call == "service request") {
        QByteArray srq(RecServiceRequestSize, '\0');
        got = stranger->GetServiceRequest(handle, 1, srq.data());
    } else if (call == "fatal error") {
        got = stranger->GetDeadlyError(handle);
    } else if (call == "disconnect") {
        got = stranger->DisconnectHandle(handle);
    }
    QCOMPARE(got, qint32(DevInvalidConnection));
    QStringList after;
    for (const char* what : {"outputs", "userid", "address", "name"})
        after.append(sim.control("get " + controller + " " + what));
    QCOMPARE(after, before);

    // The owner goes on with its handle.
    QCOMPARE(owner->IsZelUp(handle, 1), 0);
    QCOMPARE(owner->DisconnectHandle(handle), 0);
}

void TestTavCommSim::tftpNamesCheckedOnEveryBlock_data()
{
    QTest::addColumn<bool>("write");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<quint16>("block");

    QTest::newRow("read, first block") << false << QByteArray("../SECRET.TXT") << quint16(0);
    QTest::newRow("read, later block") << false << QByteArray("../SECRET.TXT") << quint16(1);
    QTest::newRow("read, later block, absolute") << false << QByteArray("/TMP/SECRET.TXT") << quint16(1);
    QTest::newRow("write, first block") << true << QByteArray("../SECRET.TXT") << quint16(0);
    QTest::newRow("write, later block") << true << QByteArray("../SECRET.TXT") << quint16(1);
}

void TestTavCommSim::tftpNamesCheckedOnEveryBlock()
{
    QFETCH(bool, write);
    QFETCH(QByteArray, name);
    QFETCH(quint16, block);

    // A file beside the controller's folder, longer than one block.
    QByteArray secret;
    for (int i = 0; i < 150; ++i)
        secret.append(char('a' + i % 26));
    QFile planted(sim.dir() + "/SECRET.TXT");
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write(secret);
    planted.close();

    auto c = client();
    qint32 handle = 0;
    QCOMPARE(c->ConnectNet(3, 4, ip.toLatin1(), kInterfacePort, 0, handle), 0);
    // A transfer under a good name runs first, so a later block is in sequence.
    Block good;
    if (write)
        QCOMPARE(c->TftpWrite(handle, 1, "GOOD.CFG", 0, good.bytes), 0);
    else
        QCOMPARE(c->TftpRead(handle, 1, "HW.STA", 0, good.bytes), 0);
    QCOMPARE(good.code(), write ? 0 : 100);

    Block b;
    b.bytes[0] = 5;
    std::memcpy(b.bytes + 1, "boese", 5);
    QCOMPARE(write ? c->TftpWrite(handle, 1, name, block, b.bytes) : c->TftpRead(handle, 1, name, block, b.bytes), 0);
    QCOMPARE(b.code(), 5); // refused
    if (!write)
        QCOMPARE(b.count(), 0);
    QVERIFY(planted.open(QIODevice::ReadOnly));
    QCOMPARE(planted.readAll(), secret);
    planted.close();
    QCOMPARE(c->DisconnectHandle(handle), 0);
}

QTEST_GUILESS_MAIN(TestTavCommSim)
#include "tst_tavcomm_sim.moc"
