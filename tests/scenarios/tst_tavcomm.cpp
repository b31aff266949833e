// The remote-call client against the real comm server process on loopback: each fault switch
// of the server drives the matching error path of the client, with its status and text.
#include "controllers/deviceapi.h"
#include "controllers/remotecall.h"
#include "foundation/platform/eventlog.h"
#include "tests/scenarios/tavcommprocess.h"

#include <QTest>

using namespace tav;
using tavtest::TavComm;

// Runs the client's calls through an actual server process and checks what comes back: the status,
// its text and whether the connection survives. A data table feeds one test that starts the server
// with a given fault and makes a single call, while the other tests script longer sequences with
// changed faults, a stopped server or many clients. The tests share no state: each starts its own
// server, and a client can be created only after that, because it needs the server's port.
// CheckVersion(3, 4) serves throughout as the probe, giving 0 when the server answers normally.
class TestTavComm : public QObject {
    Q_OBJECT

private slots:
    void faultSwitches_data();
    void faultSwitches();
    void faultOnlyForItsCode();
    void switchedWhileRunning();
    void versionResultPassesThrough();
    void serverGoneClosesClient();
    void clientsBeyondTheLimitRefused();
    void idleClientDropped();
};

namespace {

std::unique_ptr<TClient> served(quint16 port)
{
    // The client comes back without a check that it is connected or served; the caller learns that
    // from its first call.
    return std::make_unique<TClient>(QStringLiteral("127.0.0.1"), port, 5000);
}

// A connection the server refused: its first call finds the connection closed.
bool refused(TClient& client)
{
    const qint32 status = client.CheckVersion(3, 4);
    // Both conditions are needed: a status from a server that did answer, such as 8192 for version
    // 3.3, does not count as a refusal.
    return (status == RpcConnectionClosed || status == RpcException) && !client.IsConnected();
}

// Waits (generously) until the server serves a new client again.
bool servedAgain(quint16 port)
{
    // The pauses alone add up to 20 seconds (400 times 50 ms) before this gives up.
    for (int i = 0; i < 400; ++i) {
        // The probing client is a temporary, destroyed at the end of the condition, so it is held
        // neither during the pause nor after a success.
        if (served(port)->CheckVersion(3, 4) == 0)
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

void TestTavComm::faultSwitches_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<bool>("older");
    // The column holds int, so the rows cast the Rpc constants: QTest checks the type of each
    // value against its column.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("connectedAfter");

    QTest::newRow("no fault") << QStringList() << 2000 << false << 0 << "OK" << true;
    QTest::newRow("error") << QStringList{"--fault", "error"} << 2000 << false << int(RpcServerError)
                           << "RPC Serverfehler" << true;
    QTest::newRow("busy for good") << QStringList{"--fault", "busy"} << 300 << false << int(RpcServerError)
                                   << "RPC Serverfehler" << true;
    // The test makes one call per row, so OK here means that the client itself repeated the
    // request until the three busy answers were used up.
    QTest::newRow("busy three times") << QStringList{"--fault", "busy", "--fault-count", "3"} << 2000 << false << 0
                                      << "OK" << true;
    QTest::newRow("silent") << QStringList{"--fault", "silent"} << 300 << false << int(RpcException)
                            << "RPC Ausnahmefehler" << false;
    QTest::newRow("slow within the time-out") << QStringList{"--fault", "slow", "--delay", "150"} << 2000 << false << 0
                                              << "OK" << true;
    // The delay of 800 ms exceeds the time-out of 300 ms, so the outcome equals that of a silent
    // server; 150 ms against 2000 ms above still gives OK.
    QTest::newRow("slow beyond the time-out") << QStringList{"--fault", "slow", "--delay", "800"} << 300 << false
                                              << int(RpcException) << "RPC Ausnahmefehler" << false;
    QTest::newRow("bad sum") << QStringList{"--fault", "badsum"} << 2000 << false << int(RpcReadError)
                             << "RPC Fehler beim Lesen der Daten" << false;
    QTest::newRow("truncated") << QStringList{"--fault", "truncate"} << 2000 << false << int(RpcError) << "RPC-Fehler"
                               << true;
    QTest::newRow("wrong code") << QStringList{"--fault", "wrongcode"} << 2000 << false << int(RpcReadError)
                                << "RPC Fehler beim Lesen der Daten" << false;
    QTest::newRow("close") << QStringList{"--fault", "close"} << 2000 << false << int(RpcConnectionClosed)
                           << "RPC-Verbindung geschlossen" << false;
    // The older client of the anti-passback programs: every failure is 0x10000.
    QTest::newRow("older: error") << QStringList{"--fault", "error"} << 2000 << true << int(RpcError) << "RPC-Fehler"
                                  << true;
    // Just the status is merged in this mode: the connection is still closed here and kept after a
    // plain error, as with the current client.
    QTest::newRow("older: close") << QStringList{"--fault", "close"} << 2000 << true << int(RpcError) << "RPC-Fehler"
                                  << false;
    QTest::newRow("older: bad sum") << QStringList{"--fault", "badsum"} << 2000 << true << int(RpcError)
                                    << "RPC-Fehler" << false;
}

void TestTavComm::faultSwitches()
{
    QFETCH(QStringList, options);
    QFETCH(int, timeoutMs);
    QFETCH(bool, older);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(bool, connectedAfter);

    ScopedCapturingEventLog log; // the older client logs a server error
    TavComm server;
    QVERIFY(server.start(options));
    TClient client(QStringLiteral("127.0.0.1"), server.port(), timeoutMs,
                   older ? TClient::ErrorMode::Older : TClient::ErrorMode::Current);
    QVERIFY(client.IsConnected());
    // Replaces the client's pause on a busy answer with 2 ms, whatever length it asks for, to keep
    // the busy rows short.
    client.SetBusySleep([](int) { QThread::msleep(2); });
    const qint32 got = client.CheckVersion(3, 4);
    QCOMPARE(got, qint32(status));
    QCOMPARE(TTavikApi::StatusText(got), text);
    QCOMPARE(client.IsConnected(), connectedAfter);
}

void TestTavComm::faultOnlyForItsCode()
{
    TavComm server;
    // The fault is tied to code 8, which hits GetVersion; the CheckVersion calls before and after
    // it must pass, the last one over the same connection.
    QVERIFY(server.start({"--fault", "error", "--fault-code", "8"}));
    TClient client(QStringLiteral("127.0.0.1"), server.port(), 2000);
    QCOMPARE(client.CheckVersion(3, 4), 0);
    char version[RecVersionSize] = {};
    QCOMPARE(client.GetVersion(1, 1, version), qint32(RpcServerError));
    QCOMPARE(client.CheckVersion(3, 4), 0);
}

void TestTavComm::switchedWhileRunning()
{
    TavComm server;
    QVERIFY(server.start());
    TClient client(QStringLiteral("127.0.0.1"), server.port(), 2000);
    QCOMPARE(client.CheckVersion(3, 4), 0);
    // The words give the fault, the code and the count: 36 hits CheckVersion, and 1 lets the call
    // after next succeed.
    QVERIFY(server.control("fault error 36 1"));
    QCOMPARE(client.CheckVersion(3, 4), qint32(RpcServerError));
    QCOMPARE(client.CheckVersion(3, 4), 0); // the switch was for one call
    QVERIFY(!server.control("fault nonsense"));
}

void TestTavComm::versionResultPassesThrough()
{
    TavComm server;
    QVERIFY(server.start());
    TClient client(QStringLiteral("127.0.0.1"), server.port(), 2000);
    // 8192 is the server's own verdict on version 3.3, not a failure of the transport, so it
    // reaches the caller unchanged and the connection stays open.
    QCOMPARE(client.CheckVersion(3, 3), qint32(8192));
    // A handle nobody opened is not open.
    char hw[RecHwInfoSize] = {};
    QCOMPARE(client.GetHwSta(12345, 1, hw), qint32(DevInvalidConnection));
    QVERIFY(client.IsConnected());
}

void TestTavComm::serverGoneClosesClient()
{
    TavComm server;
    QVERIFY(server.start());
    TClient client(QStringLiteral("127.0.0.1"), server.port(), 2000);
    QCOMPARE(client.CheckVersion(3, 4), 0);
    server.stop();
    QCOMPARE(client.CheckVersion(3, 4), qint32(RpcConnectionClosed));
    QVERIFY(!client.IsConnected());
}

void TestTavComm::clientsBeyondTheLimitRefused()
{
    TavComm server;
    QVERIFY(server.start()); // 64 clients at most
    std::vector<std::unique_ptr<TClient>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(served(server.port()));
        // The answered call proves that the server has really taken this client, so all 64 places
        // are occupied before the extra one tries.
        QCOMPARE(clients.back()->CheckVersion(3, 4), 0);
    }
    auto extra = served(server.port());
    QVERIFY(refused(*extra));
    // The served clients go on; one that leaves makes room for the next.
    for (const auto& client : clients)
        QCOMPARE(client->CheckVersion(3, 4), 0);
    // Destroys the last client; the server may notice that with a delay, hence the repeated
    // attempts that follow.
    clients.pop_back();
    QVERIFY(servedAgain(server.port()));
    QCOMPARE(clients.front()->CheckVersion(3, 4), 0);
}

void TestTavComm::idleClientDropped()
{
    TavComm server;
    QVERIFY(server.start({"--max-clients", "1", "--idle-timeout", "1000"}));
    auto idle = served(server.port());
    // From here on the client stays quiet but keeps its object, so the single place can be freed
    // only by the server's limit of 1000 ms.
    QCOMPARE(idle->CheckVersion(3, 4), 0);
    // The one place is free again once the idle client has been dropped.
    QVERIFY(servedAgain(server.port()));
    // The dropped client finds out at its next call, which must fail and leave it unconnected.
    QVERIFY(refused(*idle));
}

QTEST_GUILESS_MAIN(TestTavComm)
#include "tst_tavcomm.moc"
