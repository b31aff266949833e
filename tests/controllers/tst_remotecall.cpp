// The remote-call message buffer, its block framing as bytes on the wire, and the client's
// exchange against a scripted server on loopback.
#include "controllers/remotecall.h"
#include "foundation/filehelpers.h"
#include "foundation/platform/eventlog.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <mutex>
#include <cstring>
#include <thread>
#include <vector>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tav;

namespace {

// One 1024-byte block written out by hand: header bytes, payload bytes, then the sum as given.
QByteArray handBlock(const QByteArray& content, quint16 sum)
{
    QByteArray b = content;
    b.resize(1022, '\0');
    b.append(char(sum & 0xFF));
    b.append(char(sum >> 8));
    return b;
}

QByteArray hex(const char* text) { return QByteArray::fromHex(text); }

// A server that accepts one client and answers each request with the next scripted reply.
class ScriptedServer {
public:
    enum Action { Reply, Close, Silent };
    struct Step {
        Action action = Reply;
        QByteArray bytes; // the raw reply stream
        int delayMs = 0;  // pause before the reply
    };

    ScriptedServer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_listen, 4);
    }
    ~ScriptedServer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listen);
    }

    quint16 port() const { return m_port; }
    void reply(const QByteArray& stream) { m_steps.push_back({Reply, stream}); }
    void replyMessage(const QByteArray& payload)
    {
        tdatabuffer b;
        b.Put(payload.constData(), int(payload.size()));
        reply(EncodeBlocks(b));
    }
    void replyLate(const QByteArray& payload, int delayMs)
    {
        replyMessage(payload);
        m_steps.back().delayMs = delayMs;
    }
    void close() { m_steps.push_back({Close, {}}); }
    void silent() { m_steps.push_back({Silent, {}}); }
    void start() { m_thread = std::thread([this] { run(); }); }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // The payloads of the requests received, in order.
    QList<QByteArray> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    bool readExact(int fd, char* p, int n)
    {
        int done = 0;
        while (done < n && !m_stop) {
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, 50) <= 0)
                continue;
            const ssize_t r = ::recv(fd, p + done, size_t(n - done), 0);
            if (r <= 0)
                return false;
            done += int(r);
        }
        return done == n;
    }

    void run()
    {
        int fd = -1;
        while (!m_stop && fd < 0) {
            pollfd pf{m_listen, POLLIN, 0};
            if (::poll(&pf, 1, 50) > 0)
                fd = ::accept(m_listen, nullptr, nullptr);
        }
        for (const Step& step : m_steps) {
            // One request: the first block names the length, which gives the number of blocks.
            char block[1024];
            if (!readExact(fd, block, 1024))
                break;
            const int length = quint8(block[0]) | (quint8(block[1]) << 8);
            QByteArray payload(block + 2, qMin(length, 1020));
            int remaining = length - 1020;
            bool more = length >= 1020;
            while (more) {
                if (!readExact(fd, block, 1024))
                    break;
                payload.append(block, qMax(0, qMin(remaining, 1022)));
                more = remaining >= 1022;
                remaining -= 1022;
            }
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_requests.append(payload);
            }
            if (step.action == Close)
                break;
            if (step.action == Silent)
                continue;
            if (step.delayMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(step.delayMs));
            ::send(fd, step.bytes.constData(), size_t(step.bytes.size()), MSG_NOSIGNAL);
        }
        // Keep the connection until the test ends (a silent step must not look like a close).
        while (!m_stop && fd >= 0 && !m_steps.empty() && m_steps.back().action == Silent) {
            pollfd pf{fd, POLLIN, 0};
            ::poll(&pf, 1, 50);
            char c;
            if ((pf.revents & POLLIN) && ::recv(fd, &c, 1, MSG_PEEK) == 0)
                break;
        }
        if (fd >= 0)
            ::close(fd);
    }

    int m_listen = -1;
    quint16 m_port = 0;
    std::vector<Step> m_steps;
    QList<QByteArray> m_requests;
    mutable std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

// Reply payload of a version call (code 8): the echoed fields, the 32-byte record, the result.
QByteArray versionReply(qint32 handle, quint8 address, const QByteArray& record, qint32 result, quint8 code = 8)
{
    tdatabuffer b;
    b.PutByte(code);
    b.PutInt(handle);
    b.PutByte(address);
    b.Put(record.constData(), 32);
    b.PutInt(result);
    return b.Payload();
}

} // namespace

class TestRemoteCall : public QObject {
    Q_OBJECT

private slots:
    void framing_data();
    void framing();
    void receiveRefuses_data();
    void receiveRefuses();
    void fieldEncodings();
    void bufferBounds();
    void saveRestoreResends();

    void callRoundTrip();
    void outputsTakenWithNonZeroResult();
    void busyResendsIdenticalRequest();
    void busyStopsAfterTimeout();
    void failedExchanges_data();
    void failedExchanges();
    void lateReplyNeverAnswersNextCall();
    void olderErrorMapping();
    void fieldTooLargeIsNotSent();
    void connectFailureIsLogged();
};

void TestRemoteCall::framing_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("wire");

    // Version check: code 36, int 3, int 4; sum = 9 + 36 + 3 + 4.
    QTest::newRow("version check")
        << hex("240300000004000000") << handBlock(hex("0900" "240300000004000000"), 0x0034);

    // Empty string field (code 32): length 3, code, word 0.
    QTest::newRow("empty string field") << hex("200000") << handBlock(hex("0300" "200000"), 0x0023);

    // 1020 bytes fill the first block exactly: a second block follows with no payload, sum 0.
    const QByteArray full(1020, '\x01');
    QTest::newRow("payload fills a block, closing empty block")
        << full << handBlock(hex("FC03") + full, 0xFC + 0x03 + 1020) + handBlock(QByteArray(), 0);

    // 1021 bytes: the second block carries one byte.
    const QByteArray over = QByteArray(1020, '\x01') + QByteArray(1, '\x07');
    QTest::newRow("one byte into the second block")
        << over << handBlock(hex("FD03") + QByteArray(1020, '\x01'), 0xFD + 0x03 + 1020) + handBlock(hex("07"), 7);

    // The sum wraps at 16 bits: 0xFC + 0x03 + 1020 * 0xFF = 260355 -> 0xF903.
    const QByteArray ff(1020, '\xFF');
    QTest::newRow("sum wraps") << ff << handBlock(hex("FC03") + ff, 0xF903) + handBlock(QByteArray(), 0);

    // 2042 = 1020 + 1022: the second block is full too, so a third, empty one closes.
    const QByteArray two = QByteArray(1020, '\x02') + QByteArray(1022, '\x03');
    QTest::newRow("two full blocks")
        << two
        << handBlock(hex("FA07") + QByteArray(1020, '\x02'), quint16(0xFA + 0x07 + 2040))
               + handBlock(QByteArray(1022, '\x03'), quint16(3 * 1022)) + handBlock(QByteArray(), 0);
}

void TestRemoteCall::framing()
{
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, wire);

    tdatabuffer out;
    QVERIFY(out.Put(payload.constData(), int(payload.size())));
    QCOMPARE(EncodeBlocks(out).toHex(), wire.toHex());

    // The same bytes taken block by block rebuild the message: "more" until the last block.
    tdatabuffer in;
    const int blocks = int(wire.size() / 1024);
    for (int i = 0; i < blocks; ++i) {
        const int answer = in.TakeReceivedBlock(reinterpret_cast<const quint8*>(wire.constData()) + 1024 * i);
        QCOMPARE(answer, i + 1 < blocks ? int(tdatabuffer::BlockMore) : int(tdatabuffer::BlockComplete));
    }
    QCOMPARE(in.Payload(), payload);
    QCOMPARE(int(in.Position()), 0);
}

void TestRemoteCall::receiveRefuses_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("answer");

    QTest::newRow("bad sum") << handBlock(hex("0900" "240300000004000000"), 0x0035) << int(tdatabuffer::BlockBadSum);
    QTest::newRow("sum bytes swapped") << handBlock(hex("0900" "240300000004000000"), 0x3400)
                                       << int(tdatabuffer::BlockBadSum);
    // 10001 = 0x2711 announced: refused before anything is copied.
    QTest::newRow("length above 10000") << handBlock(hex("1127"), 0x0038) << int(tdatabuffer::BlockBadLength);
    QTest::newRow("length 10000 accepted") << handBlock(hex("1027"), 0x0037) << int(tdatabuffer::BlockMore);
}

void TestRemoteCall::receiveRefuses()
{
    QFETCH(QByteArray, block);
    QFETCH(int, answer);
    tdatabuffer in;
    QCOMPARE(in.TakeReceivedBlock(reinterpret_cast<const quint8*>(block.constData())), answer);
}

void TestRemoteCall::fieldEncodings()
{
    tdatabuffer b;
    QVERIFY(b.PutByte(0xAB));
    QVERIFY(b.PutWord(0x1234));
    QVERIFY(b.PutInt(-2));
    QVERIFY(b.PutString(QByteArray()));
    QVERIFY(b.PutString("COM1:"));
    QCOMPARE(b.Payload().toHex(), QByteArray("ab" "3412" "feffffff" "0000" "0500434f4d313a"));

    b.SetPosition(0);
    quint8 by = 0;
    quint16 w = 0;
    qint32 i = 0;
    QByteArray s1 = "x", s2;
    QVERIFY(b.GetByte(by) && b.GetWord(w) && b.GetInt(i) && b.GetString(s1) && b.GetString(s2));
    QCOMPARE(by, quint8(0xAB));
    QCOMPARE(w, quint16(0x1234));
    QCOMPARE(i, -2);
    QVERIFY(s1.isEmpty());
    QCOMPARE(s2, QByteArray("COM1:"));
    // Nothing more was written: reading on fails instead of inventing zeros.
    QVERIFY(!b.GetByte(by));
}

void TestRemoteCall::bufferBounds()
{
    tdatabuffer b;
    const QByteArray big(9998, 'a');
    QVERIFY(b.Put(big.constData(), int(big.size())));
    // 9998 + 2 + 1 > 10000: the string is refused and nothing of it is written.
    QVERIFY(!b.PutString("z"));
    QCOMPARE(int(b.Length()), 9998);
    QVERIFY(b.PutString(QByteArray())); // exactly 10000
    QCOMPARE(int(b.Length()), 10000);
    QVERIFY(!b.PutByte(1));
    QCOMPARE(int(b.Length()), 10000);

    // A string whose announced length runs past the valid bytes is not read.
    tdatabuffer c;
    c.PutWord(5);
    c.Put("abc", 3);
    c.SetPosition(0);
    QByteArray s;
    QVERIFY(!c.GetString(s));
    QCOMPARE(int(c.Position()), 0);
}

void TestRemoteCall::saveRestoreResends()
{
    tdatabuffer b;
    b.Put(QByteArray(1500, 'q').constData(), 1500);
    tdatabuffer::Saved saved;
    b.SaveTo(saved);
    const QByteArray first = EncodeBlocks(b);
    b.Clear();
    QCOMPARE(int(b.Length()), 0);
    b.RestoreFrom(saved);
    b.SeekEnd();
    QCOMPARE(int(b.Position()), 1500);
    QCOMPARE(EncodeBlocks(b), first);
}

void TestRemoteCall::callRoundTrip()
{
    ScriptedServer server;
    const QByteArray record = QByteArray("V4.37").leftJustified(32, '\0');
    server.replyMessage(versionReply(7, 3, record, 0));
    // String output: COM ports of the server.
    tdatabuffer ports;
    ports.PutByte(32);
    ports.PutString("COM1: COM2:");
    ports.PutInt(0);
    server.replyMessage(ports.Payload());
    server.start();

    TClient client(QStringLiteral("127.0.0.1"), server.port(), 2000);
    QVERIFY(client.IsConnected());
    char version[32];
    std::memset(version, 'x', sizeof version);
    QCOMPARE(client.GetVersion(7, 3, version), 0);
    QCOMPARE(QByteArray(version, 32), record);
    QByteArray text;
    QCOMPARE(client.GetComPorts(text), 0);
    QCOMPARE(text, QByteArray("COM1: COM2:"));
    server.join();

    // The request carried the code, the handle, the address and the caller's record as it was.
    const QList<QByteArray> req = server.requests();
    QCOMPARE(req.size(), 2);
    QCOMPARE(req[0].toHex(), (hex("08" "07000000" "03") + QByteArray(32, 'x')).toHex());
    QCOMPARE(req[1].toHex(), QByteArray("20" "0000"));
}

void TestRemoteCall::outputsTakenWithNonZeroResult()
{
    // A refused TFTP block: status 512 and the code 6 in the record; the caller needs both.
    ScriptedServer server;
    QByteArray rec(60, '\0');
    rec[58] = 6;
    tdatabuffer r;
    r.PutByte(11);
    r.PutInt(1);
    r.PutByte(2);
    r.PutString("KTC.CFG");
    r.PutWord(0);
    r.Put(rec.constData(), 60);
    r.PutInt(512);
    server.replyMessage(r.Payload());
    server.start();

    TClient client(QStringLiteral("127.0.0.1"), server.port(), 2000);
    quint8 block[60] = {};
    QCOMPARE(client.TftpRead(1, 2, "KTC.CFG", 0, block), 512);
    QCOMPARE(int(block[58]), 6);
}

void TestRemoteCall::busyResendsIdenticalRequest()
{
    ScriptedServer server;
    server.replyMessage(hex("FF"));
    server.replyMessage(hex("FF"));
    server.replyMessage(versionReply(1, 1, QByteArray(32, 'v'), 0));
    server.start();

    TClient client(QStringLiteral("127.0.0.1"), server.port(), 5000);
    QList<int> sleeps;
    client.SetBusySleep([&sleeps](int ms) { sleeps.append(ms); });
    char version[32] = {};
    QCOMPARE(client.GetVersion(1, 1, version), 0);
    server.join();
    QCOMPARE(sleeps, QList<int>({20, 20}));
    const QList<QByteArray> req = server.requests();
    QCOMPARE(req.size(), 3);
    QCOMPARE(req[1], req[0]);
    QCOMPARE(req[2], req[0]);
}

void TestRemoteCall::busyStopsAfterTimeout()
{
    ScriptedServer server;
    for (int i = 0; i < 400; ++i)
        server.replyMessage(hex("FF"));
    server.start();
    TClient client(QStringLiteral("127.0.0.1"), server.port(), 150);
    client.SetBusySleep([](int) { QThread::msleep(5); });
    QCOMPARE(client.CheckVersion(3, 4), qint32(RpcServerError));
    QVERIFY(server.requests().size() >= 2);
}

void TestRemoteCall::failedExchanges_data()
{
    QTest::addColumn<int>("kind"); // 0 reply bytes, 1 close, 2 silent
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("stillConnected");

    auto message = [](const QByteArray& payload) {
        tdatabuffer b;
        b.Put(payload.constData(), int(payload.size()));
        return EncodeBlocks(b);
    };
    QByteArray badSum = message(versionReply(1, 1, QByteArray(32, 'v'), 0));
    badSum[1023] = char(badSum[1023] ^ 0x01);

    QTest::newRow("server error 254") << 0 << message(hex("FE")) << int(RpcServerError) << true;
    QTest::newRow("empty reply") << 0 << message(QByteArray()) << int(RpcReadError) << false;
    QTest::newRow("bad sum") << 0 << badSum << int(RpcReadError) << false;
    QTest::newRow("length above 10000") << 0 << handBlock(hex("1127"), 0x38) << int(RpcReadError) << false;
    // The result field is missing: never success.
    QTest::newRow("truncated reply") << 0 << message(versionReply(1, 1, QByteArray(32, 'v'), 0).left(38))
                                     << int(RpcError) << true;
    QTest::newRow("reply of another call") << 0 << message(versionReply(1, 1, QByteArray(32, 'v'), 0, 14))
                                           << int(RpcReadError) << false;
    QTest::newRow("server closes") << 1 << QByteArray() << int(RpcConnectionClosed) << false;
    QTest::newRow("server silent") << 2 << QByteArray() << int(RpcException) << false;
}

void TestRemoteCall::failedExchanges()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, stream);
    QFETCH(int, status);
    QFETCH(bool, stillConnected);

    ScriptedServer server;
    if (kind == 0)
        server.reply(stream);
    else if (kind == 1)
        server.close();
    else
        server.silent();
    server.start();

    TClient client(QStringLiteral("127.0.0.1"), server.port(), 300);
    char version[32];
    std::memset(version, 'o', sizeof version);
    QCOMPARE(client.GetVersion(1, 1, version), qint32(status));
    // A failed call leaves the caller's record alone.
    QCOMPARE(QByteArray(version, 32), QByteArray(32, 'o'));
    QCOMPARE(client.IsConnected(), stillConnected);
}

void TestRemoteCall::lateReplyNeverAnswersNextCall()
{
    // The first call times out; its reply arrives late. The connection is dropped, so the
    // second call cannot take that reply for its own.
    ScriptedServer server;
    server.replyLate(versionReply(1, 1, QByteArray(32, 'A'), 0), 400);
    server.replyMessage(versionReply(1, 1, QByteArray(32, 'B'), 0));
    server.start();
    TClient client(QStringLiteral("127.0.0.1"), server.port(), 200);
    char version[32] = {};
    QCOMPARE(client.GetVersion(1, 1, version), qint32(RpcException));
    QVERIFY(!client.IsConnected());
    QThread::msleep(300); // the late reply is on its way now
    QCOMPARE(client.GetVersion(1, 1, version), qint32(RpcConnectionClosed));
    QCOMPARE(QByteArray(version, 32), QByteArray(32, '\0'));
}

void TestRemoteCall::olderErrorMapping()
{
    ScopedCapturingEventLog log;
    {
        ScriptedServer server;
        tdatabuffer b;
        b.PutByte(254);
        server.reply(EncodeBlocks(b));
        server.close();
        server.start();
        TClient client(QStringLiteral("127.0.0.1"), server.port(), 2000, TClient::ErrorMode::Older);
        QCOMPARE(client.CheckVersion(3, 4), qint32(RpcError));
        bool logged = false;
        for (const auto& e : log.entries())
            logged = logged || (e.source == "RPC Client" && e.message == "got IO error");
        QVERIFY(logged);
        // The server then closes: traced as "closed|..." and 0x10000 again.
        QCOMPARE(client.CheckVersion(3, 4), qint32(RpcError));
        QVERIFY(log.traces().join('\n').contains("closed"));
    }
    {
        ScriptedServer server;
        tdatabuffer r;
        r.PutByte(44);
        r.PutInt(9);
        r.PutInt(0x80000);
        server.reply(EncodeBlocks(r));
        server.start();
        TClient client(QStringLiteral("127.0.0.1"), server.port(), 2000, TClient::ErrorMode::Older);
        QCOMPARE(client.GetDeadlyError(9), qint32(0x80000));
        QVERIFY(log.traces().join('\n').contains("Client get deadly error"));
    }
}

void TestRemoteCall::fieldTooLargeIsNotSent()
{
    ScriptedServer server;
    server.replyMessage(hex("2300000000")); // would answer a ping
    server.start();
    TClient client(QStringLiteral("127.0.0.1"), server.port(), 300);
    QCOMPARE(client.Ping(QByteArray(10000, 'a')), qint32(RpcError));
    QVERIFY(server.requests().isEmpty());
}

void TestRemoteCall::connectFailureIsLogged()
{
    ScopedCapturingEventLog log;
    quint16 port;
    {
        ScriptedServer unused; // a port that nobody listens on once it is closed
        port = unused.port();
    }
    TClient client(QStringLiteral("127.0.0.1"), port, 1000);
    QVERIFY(!client.IsConnected());
    QCOMPARE(client.CheckVersion(3, 4), qint32(RpcConnectionClosed));
    QVERIFY(!log.entries().isEmpty());
    QCOMPARE(log.entries().first().source, QStringLiteral("RPC Client"));
    QVERIFY(log.entries().first().message.startsWith("error connecting to server 127.0.0.1 "));

    // "localhost" stands for this computer, named in upper case.
    TClient local(QStringLiteral("localhost"), port, 1000);
    QCOMPARE(local.Host(), GetComputerNameUpper());
}

QTEST_GUILESS_MAIN(TestRemoteCall)
#include "tst_remotecall.moc"
