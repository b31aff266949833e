/*
 * Sends commands to the database service over UDP and turns its answers into results or message
 * boxes. The public functions build a request, mostly through pathCommand, and hand it to
 * SendDbServiceCommand, which encrypts it, lets exchange do the network work and splits the reply
 * into status and payload. Socket failures are thrown as SocketError inside and come out as false
 * with an error text. The only state kept between calls is the optional route, guarded by a mutex;
 * a request copies it before it touches the network.
 */
#include "foundation/dbservice.h"

#include "foundation/commparam.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/paths.h"
#include "foundation/tavcrypt.h"

#include <QMutex>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace tav {
namespace {

// Held for each access to routeRef. Being a local static, the mutex is built on first use and does
// not depend on the start-up order of other globals.
QMutex& routeMutex()
{
    static QMutex m;
    return m;
}

std::optional<DbServiceRoute>& routeRef()
{
    static std::optional<DbServiceRoute> route;
    return route;
}

class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Owns the descriptor and closes it on every way out of exchange, exceptions included. Keep one
// object per descriptor, as a copy would close the same number again.
class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Reads errno, so it has to be called straight after the failing call, before another one can
// overwrite it.
std::string systemError(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// One datagram out, one back. Returns the raw reply bytes; throws SocketError.
QByteArray exchange(const QString& host, quint16 port, const QByteArray& datagram, int waitMs)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const QByteArray hostName = host.toLocal8Bit();
    const std::string service = std::to_string(port);
    const int rc = ::getaddrinfo(hostName.constData(), service.c_str(), &hints, &found);
    if (rc != 0)
        throw SocketError(std::string("Host not found: ") + hostName.constData() + " (" + gai_strerror(rc) + ")");
    // Frees the address list on return or throw. It must outlive the connect call, which reads its
    // first entry.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> guard(found, &freeaddrinfo);

    Socket sock(::socket(found->ai_family, SOCK_DGRAM, 0));
    if (sock.fd() < 0)
        throw SocketError(systemError("socket"));
    int bufferSize = 10000;
    ::setsockopt(sock.fd(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    // Connected, so that a refusing host is reported instead of waited for.
    if (::connect(sock.fd(), found->ai_addr, found->ai_addrlen) != 0)
        throw SocketError(systemError("connect"));
    // A datagram goes out whole or not at all, so any other count is a failure.
    if (::send(sock.fd(), datagram.constData(), size_t(datagram.size()), 0) != datagram.size())
        throw SocketError(systemError("send"));

    // A fixed deadline keeps interruptions from stretching the wait: with 500 ms and a signal
    // after 200 ms, the next poll gets about 300. The steady clock ignores changes of the system
    // time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        // Cut to whole milliseconds, so less than one left counts as 0 and ends the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            throw SocketError("Read timed out (" + std::to_string(waitMs) + " ms)");
        pollfd p{sock.fd(), POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw SocketError(systemError("poll"));
        }
        // Nothing arrived in time; the check at the top of the loop then throws the timeout.
        if (ready == 0)
            continue;
        // One byte more than the reply buffer: a longer reply is seen, never cut silently.
        QByteArray reply(DbServiceReplyBufferSize * 10 + 1, '\0');
        // MSG_TRUNC makes recv return the real length of the datagram, even beyond the buffer. A
        // reply of 1200 bytes gives 1200 and is refused below; exactly 1000 still passes.
        const ssize_t got = ::recv(sock.fd(), reply.data(), size_t(reply.size()), MSG_TRUNC);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // A refusal by the connected host can surface here, as an error of recv.
            throw SocketError(systemError("recv"));
        }
        if (got > DbServiceReplyBufferSize)
            throw SocketError("Reply of " + std::to_string(got) + " bytes exceeds the buffer of " +
                              std::to_string(DbServiceReplyBufferSize) + " bytes");
        reply.truncate(got);
        return reply;
    }
}

// Puts its text into reply, so callers show a refused path the same way as an error from the
// service.
bool pathAllowed(const QString& path, QString& reply)
{
    // "#" delimits the fields of a request: such a name cannot be sent unambiguously.
    if (path.contains(QLatin1Char('#'))) {
        reply = QStringLiteral("Der Pfad darf kein \"#\" enthalten: ") + path;
        return false;
    }
    return true;
}

// Wraps command and path in "#": ODB with /data/x.fdb becomes "/C=#ODB#/D=#/data/x.fdb#". A path
// containing "#" returns false with nothing sent.
bool pathCommand(const QString& command, const QString& host, const QString& path, bool shortWait, QString& reply)
{
    if (!pathAllowed(path, reply))
        return false;
    return SendDbServiceCommand(host, QStringLiteral("/C=#") + command + QStringLiteral("#/D=#") + path + QLatin1Char('#'),
                                reply, shortWait);
}

// For commands whose payload is not needed on success. With withPath the template must have two %
// marks, for path and error; without it, one for the error.
bool simpleCommand(const QString& command, const QString& host, const QString& path, bool shortWait,
                   const QString& templ, bool withPath)
{
    QString reply;
    if (pathCommand(command, host, path, shortWait, reply))
        return true;
    ShowInfo(templ, withPath ? path + QLatin1Char('|') + reply : reply);
    return false;
}

} // namespace

// An empty optional restores the normal host and port. A request that has already copied its route
// is not affected.
void SetDbServiceRoute(const std::optional<DbServiceRoute>& route)
{
    QMutexLocker lock(&routeMutex());
    routeRef() = route;
}

bool SendDbServiceCommand(const QString& host, const QString& request, QString& reply, bool shortWait)
{
    // Everything that can throw lies inside this block, so standard exceptions reach the caller as
    // false plus a text in reply.
    try {
        const QString target = host.isEmpty() ? QStringLiteral("LOCALHOST") : host;
        const QByteArray plain = ToCp1252(request);
        if (plain.size() > DbServiceMaxRequestBytes)
            throw SocketError("Request of " + std::to_string(plain.size()) + " bytes exceeds the limit of " +
                              std::to_string(DbServiceMaxRequestBytes) + " bytes");
        const tcommparam params;
        int waitMs = shortWait ? params.Password1 : params.Password2;
        QString address = target;
        quint16 port = DbServicePort;
        std::function<void(int)> tellWait;
        {
            // The lock covers only the copying. Neither the callback nor the network wait runs
            // under it, so chosenWait may itself call SetDbServiceRoute without blocking on this
            // mutex.
            QMutexLocker lock(&routeMutex());
            if (routeRef()) {
                address = routeRef()->address;
                port = routeRef()->port;
                tellWait = routeRef()->chosenWait;
                if (routeRef()->waitMs > 0)
                    waitMs = routeRef()->waitMs;
            }
        }
        // Told the wait from the parameters, even when the route's own waitMs replaces it for the
        // exchange.
        if (tellWait)
            tellWait(shortWait ? params.Password1 : params.Password2);
        const QByteArray raw = exchange(address, port, EncryptText(request).toLatin1(), waitMs);
        QString text = FromCp1252(raw);
        // The text ends at the first NUL; whatever follows it in the datagram is dropped.
        const qsizetype nul = text.indexOf(QChar(0));
        if (nul >= 0)
            text.truncate(nul);
        // Too short for the two status characters, so what did arrive is passed on as the error
        // text.
        if (text.size() < 2) {
            reply = text;
            return false;
        }
        // The first two characters are the status: "OKabc" gives payload "abc" and true, while any
        // other pair gives false with the rest as the error text.
        reply = text.mid(2);
        return text.left(2) == QLatin1String("OK");
    } catch (const std::exception& e) {
        reply = QStringLiteral("Internal exception ") + QString::fromLocal8Bit(e.what());
        return false;
    }
}

QString GetSysdbaPassword(const QString& host)
{
    QString reply;
    if (!SendDbServiceCommand(host, QStringLiteral("/C=#GET#/U=#SYSDBA#"), reply, true)) {
        ShowInfo(QStringLiteral("Error getting password!|%"), reply);
        return QString();
    }
    // The payload arrives encrypted a second time, inside the reply, and is decrypted here.
    return DecryptText(reply);
}

// path changes only on success; after a failure it still holds what the caller passed.
bool OpenDatabaseFile(const QString& host, QString& path)
{
    QString reply;
    if (!pathCommand(QStringLiteral("ODB"), host, path, true, reply)) {
        ShowInfo(QStringLiteral("Error opening database!|%"), reply);
        return false;
    }
    const QString answered = DecryptText(reply);
    QString refused;
    // The answered path will be used in later commands, and pathCommand would refuse it there, so
    // it is rejected at once.
    if (!pathAllowed(answered, refused)) {
        ShowInfo(QStringLiteral("Error opening database!|%"), refused);
        return false;
    }
    path = answered;
    return true;
}

bool CloseDatabaseFile(const QString& host, const QString& path)
{
    return simpleCommand(QStringLiteral("CDB"), host, path, true, QStringLiteral("Error closing database!|%"), false);
}

bool DropDatabaseFile(const QString& host, const QString& path)
{
    return simpleCommand(QStringLiteral("DDB"), host, path, true, QStringLiteral("Error dropping database!|%"), false);
}

// The false selects Password2 as the wait, where opening, closing and dropping use Password1. The
// file commands below do the same.
bool ProtectDatabaseFile(const QString& host, const QString& path)
{
    return simpleCommand(QStringLiteral("CRT"), host, path, false, QStringLiteral("Error encrypting database %!|%"), true);
}

bool EncryptBackupFile(const QString& host, const QString& path)
{
    return simpleCommand(QStringLiteral("CRF"), host, path, false, QStringLiteral("Error encrypting file %!|%"), true);
}

bool EncryptSendFile(const QString& host, const QString& path)
{
    return simpleCommand(QStringLiteral("SND"), host, path, false, QStringLiteral("Error encrypting file %!|%"), true);
}

bool DecryptBackupFile(const QString& host, const QString& path)
{
    return simpleCommand(QStringLiteral("DRF"), host, path, false, QStringLiteral("Error decrypting file %!|%"), true);
}

bool DecryptReceivedFile(const QString& host, const QString& path)
{
    return simpleCommand(QStringLiteral("RCV"), host, path, false, QStringLiteral("Error decrypting file %!|%"), true);
}

bool ListDatabaseFiles(const QString& host, const QString& folder, QStringList& names)
{
    names.clear();
    QString base = JoinPath(folder, QString());
    // The slash must be there because the last name is appended directly to base; an empty name on
    // the first page leaves just the folder.
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    // Empties the list so that a caller never sees part of one after a failure.
    const auto fail = [&](const QString& why) {
        names.clear();
        ShowInfo(QStringLiteral("Error listing databases!|%"), why);
        return false;
    };
    for (;;) {
        QString reply;
        const QString after = names.isEmpty() ? QString() : names.last();
        if (!pathCommand(QStringLiteral("LDB"), host, base + after, true, reply))
            return fail(reply);
        const QString page = DecryptText(reply);
        if (page.isEmpty())
            return true;
        // The closing "/" shows that the last name is complete; a page cut short is refused.
        if (!page.endsWith(QLatin1Char('/')))
            return fail(QStringLiteral("Unvollständige Antwort: ") + page);
        // Without removing the final "/", split would return an empty last name and fail the check
        // below: "A.FDB/B.FDB/" gives exactly two names.
        for (const QString& name : page.chopped(1).split(QLatin1Char('/'))) {
            // Every page goes on after the last name, so the list cannot repeat itself.
            if (name.isEmpty() || (!names.isEmpty() && name <= names.last()))
                return fail(QStringLiteral("Ungeordnete Antwort: ") + page);
            names.append(name);
        }
        // Checked after each page. Every accepted page adds at least one name, so together with
        // this limit the loop must end; exactly 10000 names are still allowed.
        if (names.size() > DbServiceMaxListedFiles)
            return fail(QStringLiteral("Mehr als %1 Dateien").arg(DbServiceMaxListedFiles));
    }
}

} // namespace tav
