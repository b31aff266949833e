#include "foundation/tftpupload.h"

#include "foundation/messages.h"

#include <QByteArray>
#include <QFile>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tav {
namespace {
constexpr std::uint16_t kOpWrq = 2;
constexpr std::uint16_t kOpData = 3;
constexpr std::uint16_t kOpAck = 4;
constexpr std::uint16_t kOpError = 5;
constexpr int kBlockSize = 512;
const char* const kRemoteName = "AU";

using Clock = std::chrono::steady_clock;

class Socket {
public:
    Socket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

void put16(QByteArray& packet, std::uint16_t value)
{
    packet.append(char(value >> 8));
    packet.append(char(value & 0xFF));
}

std::uint16_t get16(const unsigned char* p) { return std::uint16_t((p[0] << 8) | p[1]); }

bool resolve(const QString& host, sockaddr_in& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (host.isEmpty() || ::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    ::freeaddrinfo(found);
    return true;
}

// One transfer: the server answers the request from a port of its own (its transfer id), which
// every later packet must come from.
class Transfer {
public:
    Transfer(int fd, const sockaddr_in& server, const TftpTiming& timing)
        : m_fd(fd), m_peer(server), m_timing(timing)
    {
    }

    // Sends the packet and waits for the acknowledgement of Block, sending again after each
    // time-out. False on an error packet, a socket error or when no answer came.
    bool exchange(const QByteArray& packet, std::uint16_t block)
    {
        for (int attempt = 0; attempt <= m_timing.retries; ++attempt) {
            if (::sendto(m_fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<const sockaddr*>(&m_peer),
                         sizeof m_peer) != packet.size()) {
                DebugTrace(QStringLiteral("TFTP: Senden fehlgeschlagen (%)"), QString::number(errno));
                return false;
            }
            switch (awaitAck(block)) {
            case Result::Acked:
                return true;
            case Result::Failed:
                return false;
            case Result::TimedOut:
                break;
            }
        }
        DebugTrace(QStringLiteral("TFTP: keine Antwort auf Block %"), QString::number(block));
        return false;
    }

private:
    enum class Result { Acked, Failed, TimedOut };

    Result awaitAck(std::uint16_t block)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(m_timing.timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Result::TimedOut;
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, int(left));
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return Result::Failed;
            }
            if (ready == 0)
                return Result::TimedOut;

            unsigned char buffer[kBlockSize + 4];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n =
                ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                // A refused or unreachable peer (reported through the socket's error queue).
                DebugTrace(QStringLiteral("TFTP: Fehler %"), QString::number(errno));
                return Result::Failed;
            }
            if (from.sin_addr.s_addr != m_peer.sin_addr.s_addr)
                continue; // not from the server at all
            if (m_haveTid && from.sin_port != m_peer.sin_port) {
                rejectStranger(from);
                continue;
            }
            if (n < 4)
                continue;
            const std::uint16_t opcode = get16(buffer);
            if (opcode == kOpError) {
                const QByteArray message(reinterpret_cast<const char*>(buffer + 4), qsizetype(n - 4));
                DebugTrace(QStringLiteral("TFTP: Fehler % vom Server: %"),
                           QString::number(get16(buffer + 2)) + QLatin1Char('|') +
                               QString::fromLatin1(message.left(message.indexOf('\0'))));
                return Result::Failed;
            }
            if (opcode != kOpAck)
                continue;
            if (!m_haveTid) {
                m_haveTid = true;
                m_peer.sin_port = from.sin_port;
            }
            if (get16(buffer + 2) == block)
                return Result::Acked;
            // An older, repeated acknowledgement: keep waiting and do not send again, so that
            // one delayed packet does not double every later one.
        }
    }

    void rejectStranger(const sockaddr_in& to)
    {
        QByteArray packet;
        put16(packet, kOpError);
        put16(packet, 5);
        packet.append("Unknown transfer ID");
        packet.append('\0');
        ::sendto(m_fd, packet.constData(), size_t(packet.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    int m_fd;
    sockaddr_in m_peer;
    TftpTiming m_timing;
    bool m_haveTid = false;
};
} // namespace

bool TftpUploadFile(const QString& host, const QString& fileName, std::uint16_t port, const TftpTiming& timing)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        DebugTrace(QStringLiteral("TFTP: Datei % nicht lesbar"), fileName);
        return false;
    }
    const QByteArray content = file.readAll();
    file.close();

    sockaddr_in server{};
    if (!resolve(host, server)) {
        DebugTrace(QStringLiteral("TFTP: Host % unbekannt"), host);
        return false;
    }
    server.sin_port = htons(port);

    Socket socket;
    if (socket.fd() < 0)
        return false;
    // Lets an unconnected socket see the ICMP errors of its peer, so that a refused request
    // fails at once instead of after every time-out.
    const int on = 1;
    ::setsockopt(socket.fd(), IPPROTO_IP, IP_RECVERR, &on, sizeof on);

    Transfer transfer(socket.fd(), server, timing);

    QByteArray request;
    put16(request, kOpWrq);
    request.append(kRemoteName);
    request.append('\0');
    request.append("octet");
    request.append('\0');
    if (!transfer.exchange(request, 0))
        return false;

    // The last block is shorter than 512 bytes; a file of a multiple of 512 bytes (also an
    // empty one) ends with an empty block. Block numbers wrap from 65535 to 0.
    qsizetype offset = 0;
    std::uint16_t block = 0;
    for (;;) {
        const qsizetype length = std::min<qsizetype>(kBlockSize, content.size() - offset);
        ++block;
        QByteArray packet;
        packet.reserve(4 + length);
        put16(packet, kOpData);
        put16(packet, block);
        packet.append(content.constData() + offset, length);
        if (!transfer.exchange(packet, block))
            return false;
        offset += length;
        if (length < kBlockSize)
            return true;
    }
}

} // namespace tav
