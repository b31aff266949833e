// The network library against an interface that answers the hello and then never reads again:
// each call waits its time-out for an answer, and once the send buffers are full a call's request
// can no longer be written. That call ends within its time-out too, with 512, and the connection
// counts as dead; the caller is never held.
#include "outside/tavapinet/simwire.h"
#include "outside/tavapinet/tavapinet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr uint16_t kAnswerTimeoutMs = 50;

// Accepts one connection, answers its hello and reads nothing after it. Its receive buffer is
// as small as the system allows, so the library's requests soon stay unread.
class StalledPeer {
public:
    StalledPeer()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 1;
        ::setsockopt(m_listen, SOL_SOCKET, SO_RCVBUF, &small, sizeof small); // inherited by the accepted one
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        m_ok = ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
               ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) == 0 && ::listen(m_listen, 1) == 0;
        m_port = ntohs(a.sin_port);
        if (m_ok)
            m_thread = std::thread([this] { answerHello(); });
    }
    ~StalledPeer()
    {
        close();
        ::close(m_listen);
    }
    // Closed with the requests unread, the connection is reset: a write blocked on it fails.
    void close()
    {
        if (m_thread.joinable())
            m_thread.join();
        if (m_peer >= 0)
            ::close(m_peer);
        m_peer = -1;
    }
    bool ok() const { return m_ok; }
    uint16_t port() const { return m_port; }
    // Once the hello was answered (or could not be) the peer does nothing more.
    bool helloAnswered()
    {
        if (m_thread.joinable())
            m_thread.join();
        return m_helloAnswered;
    }
    // The library's end of the connection, as its local port (after helloAnswered).
    uint16_t clientPort() const
    {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        return m_peer >= 0 && ::getpeername(m_peer, reinterpret_cast<sockaddr*>(&a), &len) == 0 ? ntohs(a.sin_port) : 0;
    }

private:
    void answerHello()
    {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0 || (m_peer = ::accept(m_listen, nullptr, nullptr)) < 0)
            return;
        std::vector<uint8_t> got;
        uint16_t seq = 0;
        std::vector<uint8_t> payload;
        while (!tavsim::TakeFrame(got, 'Q', seq, payload)) {
            pollfd q{m_peer, POLLIN, 0};
            uint8_t buf[256];
            const ssize_t n = ::poll(&q, 1, 10000) > 0 ? ::read(m_peer, buf, sizeof buf) : -1;
            if (n <= 0)
                return;
            got.insert(got.end(), buf, buf + n);
        }
        tavsim::Writer status;
        status.i32(TAV_STATUS_OK);
        const std::vector<uint8_t> reply = tavsim::MakeFrame('A', seq, status.bytes);
        m_helloAnswered = ::write(m_peer, reply.data(), reply.size()) == ssize_t(reply.size());
    }

    int m_listen = -1;
    int m_peer = -1;
    uint16_t m_port = 0;
    bool m_ok = false;
    bool m_helloAnswered = false;
    std::thread m_thread;
};

// This process's socket whose local port is the given one: the library's connection.
int socketOfLocalPort(uint16_t port)
{
    DIR* dir = ::opendir("/proc/self/fd");
    int found = -1;
    while (dir && found < 0) {
        const dirent* e = ::readdir(dir);
        if (!e)
            break;
        const int fd = std::atoi(e->d_name);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        if (fd > 2 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0 && a.sin_family == AF_INET &&
            ntohs(a.sin_port) == port)
            found = fd;
    }
    if (dir)
        ::closedir(dir);
    return found;
}

} // namespace

class TestTavApiNetStalled : public QObject {
    Q_OBJECT

    QLibrary library;

private slots:
    void initTestCase()
    {
        const QString bin = qEnvironmentVariable("TAV_BIN", QCoreApplication::applicationDirPath());
        library.setFileName(bin + "/libtavapinet.so");
        QVERIFY2(library.load(), qPrintable(library.errorString()));
    }

    void peerThatNeverReads()
    {
        const auto connectNet = reinterpret_cast<decltype(&TavConnectNet)>(library.resolve("TavConnectNet"));
        const auto setCallnr = reinterpret_cast<decltype(&TavSetCallnrRemote)>(library.resolve("TavSetCallnrRemote"));
        const auto deadly = reinterpret_cast<decltype(&TavGetDeadlyError)>(library.resolve("TavGetDeadlyError"));
        const auto disconnect = reinterpret_cast<decltype(&TavDisconnect)>(library.resolve("TavDisconnect"));
        QVERIFY(connectNet && setCallnr && deadly && disconnect);
        StalledPeer peer;
        QVERIFY(peer.ok());
        int32_t handle = 0;
        QCOMPARE(connectNet(3, 4, "127.0.0.1", peer.port(), 1, 2000, kAnswerTimeoutMs, 0, &handle), TAV_STATUS_OK);
        QVERIFY(peer.helloAnswered());
        // The library's send buffer as small as the system allows: it fills after a few requests
        // instead of some megabytes.
        const int libraryEnd = socketOfLocalPort(peer.clientPort());
        QVERIFY(libraryEnd >= 0);
        const int small = 1;
        QCOMPARE(::setsockopt(libraryEnd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);

        // Requests of the largest kind until the connection is given up, on a thread of their
        // own: a write that blocked would hold it, not the test.
        const std::string number(255, '7');
        std::atomic_bool ended{false};
        int32_t lastStatus = -1;
        int calls = 0;
        qint64 longestMs = 0;
        std::thread caller([&] {
            while (calls < 100000 && deadly(handle) != TAV_STATUS_DEADLY) {
                QElapsedTimer call;
                call.start();
                lastStatus = setCallnr(handle, number.c_str());
                longestMs = std::max(longestMs, call.elapsed());
                ++calls;
            }
            ended = true;
        });
        const bool returned = QTest::qWaitFor([&] { return ended.load(); }, 60000);
        peer.close(); // a write that blocked fails now
        caller.join();
        QVERIFY2(returned, "a call blocked in its write");
        QCOMPARE(deadly(handle), TAV_STATUS_DEADLY);
        QCOMPARE(lastStatus, TAV_STATUS_TRANSFER_FAILED);
        qInfo("%d calls until the request stayed unwritten; the longest took %lld ms (time-out %d ms)", calls, longestMs,
              int(kAnswerTimeoutMs));
        QCOMPARE(setCallnr(handle, "1"), TAV_STATUS_TRANSFER_FAILED);
        QCOMPARE(disconnect(handle), TAV_STATUS_OK);
    }
};

QTEST_GUILESS_MAIN(TestTavApiNetStalled)
#include "tst_tavapinet_stalled.moc"
