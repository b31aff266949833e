/*
 * Carries out remote procedure calls over a TCP connection: a call is packed into a byte buffer,
 * cut into fixed-size blocks with checksums, sent, and its reply is read back the same way. The
 * call methods list their fields in a Call and hand it to runCall, which packs them, lets
 * TClient::Transact exchange the buffer, and unpacks the reply from that same buffer. The order in
 * which fields are added is the wire format, for request and reply alike. Transport and framing
 * failures close the socket and come back as status codes that depend on the ErrorMode. Nothing
 * here reconnects, so later calls then fail at once until a new TClient is made. A client has one
 * socket and takes no lock, so calls on it must not overlap.
 */
#include "controllers/remotecall.h"

#include "foundation/commparam.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace tav {

namespace {

const QString kRpcSource = QStringLiteral("RPC Client");

// The sum wraps at 16 bits, as the two checksum bytes of a block demand: a total of 76500 becomes
// 10964.
quint16 blockSum(const quint8* block, int count)
{
    quint16 sum = 0;
    for (int i = 0; i < count; ++i)
        sum = quint16(sum + block[i]);
    return sum;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// tdatabuffer

tdatabuffer::tdatabuffer() = default;

// Wipes the payload as well as the length, so nothing of a longer earlier message remains behind a
// shorter one.
void tdatabuffer::Clear()
{
    m_payload.fill(0);
    m_length = 0;
    m_position = 0;
    ResetTransfer();
}

// An offset of -1 means that no message is under way, so the next block is treated as a first
// block with the length in front. Payload, length and position stay as they are.
void tdatabuffer::ResetTransfer()
{
    m_sendOffset = -1;
    m_recvOffset = -1;
}

// Writes at the current position and advances it. On failure nothing is copied and the position
// stays where it was.
bool tdatabuffer::Put(const void* data, int size)
{
    if (size < 0 || int(m_position) + size > Capacity) {
        DebugTrace(QStringLiteral("Error databuffer put %"), QString::number(int(m_position) + size));
        return false;
    }
    // With size 0 the copy is skipped, so data may then be null.
    if (size > 0)
        std::memcpy(m_payload.data() + m_position, data, size_t(size));
    m_position = quint16(m_position + size);
    // The payload ends where the last write ended. Writing after moving back therefore cuts off
    // what followed: with 10 bytes stored and the position at 4, a PutWord leaves a length of 6.
    m_length = m_position;
    return true;
}

bool tdatabuffer::Get(void* data, int size)
{
    // Reading stops at the valid payload: bytes past the length were never received, so a
    // short reply fails here instead of yielding zeros.
    if (size < 0 || int(m_position) + size > Capacity || int(m_position) + size > int(m_length)) {
        DebugTrace(QStringLiteral("Error databuffer get %"), QString::number(int(m_position) + size));
        return false;
    }
    if (size > 0)
        std::memcpy(data, m_payload.data() + m_position, size_t(size));
    m_position = quint16(m_position + size);
    return true;
}

bool tdatabuffer::PutWord(quint16 v)
{
    // Low byte first, whatever the byte order of the machine: 0x1234 goes out as 34 12.
    const quint8 b[2] = {quint8(v & 0xFF), quint8(v >> 8)};
    return Put(b, 2);
}

bool tdatabuffer::PutInt(qint32 v)
{
    // Shifting is done on the unsigned value, so negative numbers keep their bit pattern: -2 is
    // written as FE FF FF FF.
    const quint32 u = quint32(v);
    const quint8 b[4] = {quint8(u), quint8(u >> 8), quint8(u >> 16), quint8(u >> 24)};
    return Put(b, 4);
}

bool tdatabuffer::GetWord(quint16& v)
{
    // The caller's variable is assigned only after both bytes were read, so a failed read leaves
    // it unchanged.
    quint8 b[2];
    if (!Get(b, 2))
        return false;
    v = quint16(b[0] | (b[1] << 8));
    return true;
}

bool tdatabuffer::GetInt(qint32& v)
{
    quint8 b[4];
    if (!Get(b, 4))
        return false;
    // The bytes are widened to unsigned before shifting, because moving a high byte such as 0xFF
    // up by 24 bits would overflow a signed int.
    v = qint32(quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24));
    return true;
}

// Stores a 16-bit length followed by the bytes without a terminator, so "abc" takes 5 bytes: 03 00
// 61 62 63.
bool tdatabuffer::PutString(const QByteArray& text)
{
    const int n = int(text.size());
    // Length word and text are checked together before either is written. Otherwise a text that
    // does not fit would leave a lone length word in the buffer.
    if (n > 0xFFFF || n + int(m_position) + 2 > Capacity) {
        DebugTrace(QStringLiteral("Error databuffer putstr %"), QString::number(n + int(m_position) + 2));
        return false;
    }
    PutWord(quint16(n));
    return Put(text.constData(), n);
}

bool tdatabuffer::GetString(QByteArray& text)
{
    // Remembered so that a failure after the length word was read can go back in front of it. The
    // reader then stands where it was before the call, and text is unchanged.
    const quint16 start = m_position;
    quint16 n = 0;
    if (!GetWord(n) || int(m_position) + n > Capacity || int(m_position) + n > int(m_length)) {
        DebugTrace(QStringLiteral("Error databuffer getstr  %"), QString::number(int(start) + 2 + n));
        m_position = start;
        return false;
    }
    text = QByteArray(reinterpret_cast<const char*>(m_payload.data() + m_position), n);
    m_position = quint16(m_position + n);
    return true;
}

// Saves only the length and the valid bytes. Position and transfer offsets are not part of the
// copy, so RestoreFrom starts with them reset.
void tdatabuffer::SaveTo(Saved& saved) const
{
    saved.length = m_length;
    saved.payload = Payload();
}

void tdatabuffer::RestoreFrom(const Saved& saved)
{
    Clear();
    // Both limits matter: the copy must not run past the array, and the length must not claim more
    // bytes than were really restored.
    const int n = qMin(int(saved.payload.size()), int(Capacity));
    std::memcpy(m_payload.data(), saved.payload.constData(), size_t(n));
    m_length = quint16(qMin(int(saved.length), n));
    m_position = 0;
}

QByteArray tdatabuffer::Payload() const
{
    return QByteArray(reinterpret_cast<const char*>(m_payload.data()), m_length);
}

// Fills one block and returns whether another must follow. The first block carries the total
// length in its first two bytes and so has its own payload capacity; later ones hold payload from
// the first byte. The last two bytes of each block are its checksum. An empty message still yields
// one block.
bool tdatabuffer::NextSendBlock(quint8* block)
{
    // Unused bytes must be zero: the checksum below covers the whole block, while the receiver
    // adds up only the length bytes and the real payload. Any other padding would make the two
    // sums differ.
    std::memset(block, 0, BlockSize);
    int capacity;
    quint8* dest;
    if (m_sendOffset < 0) {
        block[0] = quint8(m_length & 0xFF);
        block[1] = quint8(m_length >> 8);
        capacity = FirstBlockPayload;
        dest = block + 2;
        m_sendOffset = 0;
    } else {
        capacity = NextBlockPayload;
        dest = block;
    }
    // Taken before the offset moves, since the decision about a further block depends on what was
    // left at the start of this one. It is 0 in the extra block after an exact fit.
    const int remaining = int(m_length) - m_sendOffset;
    const int take = qMin(remaining, capacity);
    if (take > 0)
        std::memcpy(dest, m_payload.data() + m_sendOffset, size_t(take));
    m_sendOffset += take;
    const quint16 sum = blockSum(block, BlockSize - 2);
    block[BlockSize - 2] = quint8(sum & 0xFF);
    block[BlockSize - 1] = quint8(sum >> 8);
    // A block that the remaining payload fills exactly does not end the message: one more
    // block follows, so the receiver's rule (more while remaining >= capacity) stays in step.
    const bool more = remaining >= capacity;
    // Going back to -1 makes the buffer ready to send the same message again from the start.
    if (!more)
        m_sendOffset = -1;
    return more;
}

// Counterpart of NextSendBlock, called once per received block until it returns something other
// than BlockMore. After BlockComplete the position is 0 and the payload can be read. After a bad
// length or checksum the transfer is reset, so the next block would be taken as the start of a new
// message.
int tdatabuffer::TakeReceivedBlock(const quint8* block)
{
    quint16 sum = 0;
    int capacity;
    const quint8* src;
    if (m_recvOffset < 0) {
        // A first block discards whatever the buffer held, including a request that was just sent
        // from it.
        Clear();
        const quint16 length = quint16(block[0] | (block[1] << 8));
        // Must come before the length is stored, because later copies rely on m_length never
        // exceeding the payload array.
        if (length > Capacity) {
            DebugTrace(QStringLiteral("wrong length %"), QString::number(length));
            ResetTransfer();
            return BlockBadLength;
        }
        m_length = length;
        m_recvOffset = 0;
        // The length bytes are part of the sender's checksum, so they are counted here; the
        // payload is added below.
        sum = quint16(block[0] + block[1]);
        capacity = FirstBlockPayload;
        src = block + 2;
    } else {
        capacity = NextBlockPayload;
        src = block;
    }
    const int remaining = int(m_length) - m_recvOffset;
    const int take = qMin(remaining, capacity);
    if (take > 0) {
        std::memcpy(m_payload.data() + m_recvOffset, src, size_t(take));
        sum = quint16(sum + blockSum(src, take));
    }
    m_recvOffset += take;
    const quint16 sent = quint16(block[BlockSize - 2] | (block[BlockSize - 1] << 8));
    if (sum != sent) {
        ResetTransfer();
        return BlockBadSum;
    }
    // Same rule as in NextSendBlock. If the payload fills this block exactly, one more block with
    // no payload is awaited, and its sum must be 0.
    if (remaining >= capacity)
        return BlockMore;
    m_recvOffset = -1;
    m_position = 0;
    return BlockComplete;
}

QByteArray EncodeBlocks(const tdatabuffer& buffer)
{
    // Works on a copy with fresh offsets, so the caller's buffer keeps its own transfer state even
    // if it is in the middle of sending.
    tdatabuffer copy = buffer;
    copy.ResetTransfer();
    QByteArray out;
    quint8 block[tdatabuffer::BlockSize];
    bool more = true;
    while (more) {
        more = copy.NextSendBlock(block);
        out.append(reinterpret_cast<const char*>(block), tdatabuffer::BlockSize);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// TClient: a POSIX socket whose every wait is bounded, usable from whichever thread makes the call.

struct TClient::Socket {
    int fd = -1;
    ~Socket() { close(); }
    void close()
    {
        if (fd >= 0)
            ::close(fd);
        // Marks the descriptor as closed. Without it the destructor would close the same number
        // again, which by then may belong to another file or socket.
        fd = -1;
    }
};

namespace {

// Thrown inside the exchange; mapped to a status by the client.
struct TransportError {
    // True when the other end dropped the connection; time-outs and other errors leave it false.
    // Outside the Older mode it selects the status returned.
    bool closedByPeer;
    QString text;
};

// Bounded as a read is: a server that stops reading fills the send buffer, and the call then
// ends as one that got no answer.
void sendAll(int fd, const quint8* data, int size, int timeoutMs)
{
    // The limit covers the whole amount to be sent and is not restarted by partial progress.
    QElapsedTimer timer;
    timer.start();
    int done = 0;
    while (done < size) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE; otherwise SIGPIPE would by
        // default end the process. Sending is tried first, and poll is used only when the socket
        // buffer is full.
        const ssize_t n = ::send(fd, data + done, size_t(size - done), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            done += int(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            // Kept in a local variable because building the error text may itself change errno.
            const int e = errno;
            throw TransportError{e == EPIPE || e == ECONNRESET, QString::fromLocal8Bit(std::strerror(e))};
        }
        const qint64 left = qint64(timeoutMs) - timer.elapsed();
        pollfd p{fd, POLLOUT, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) == 0)
            throw TransportError{false, QStringLiteral("Write timed out.")};
    }
}

// Reads exactly size bytes or throws. TCP may deliver a block in pieces, so the loop goes on until
// it is complete. The time limit applies to one call, meaning one block: with 1000 ms, a reply of
// three blocks can take almost 3 seconds.
void receiveAll(int fd, quint8* data, int size, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    int done = 0;
    while (done < size) {
        // Recomputed on each round, so a server that trickles single bytes cannot stretch the
        // limit.
        const qint64 left = qint64(timeoutMs) - timer.elapsed();
        if (left <= 0)
            throw TransportError{false, QStringLiteral("Read timed out.")};
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            throw TransportError{false, QString::fromLocal8Bit(std::strerror(errno))};
        }
        if (r == 0)
            throw TransportError{false, QStringLiteral("Read timed out.")};
        const ssize_t n = ::recv(fd, data + done, size_t(size - done), 0);
        // A return of 0 is the orderly end of the stream, here in the middle of an exchange, and
        // is therefore reported as closed by the peer.
        if (n == 0)
            throw TransportError{true, QStringLiteral("Connection Closed Gracefully.")};
        if (n < 0) {
            // EAGAIN can follow even after poll reported data, as the socket is non-blocking. The
            // loop then simply waits again for the remaining time.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            const int e = errno;
            throw TransportError{e == ECONNRESET, QString::fromLocal8Bit(std::strerror(e))};
        }
        done += int(n);
    }
}

} // namespace

// Port and time-out come from the communication parameters, whose variant depends on the error
// mode. A failed connection does not throw: it is logged, and IsConnected() then returns false.
TClient::TClient(const QString& host, ErrorMode mode)
    : m_host(host.compare(QLatin1String("LOCALHOST"), Qt::CaseInsensitive) == 0 ? GetComputerNameUpper() : host)
    , m_mode(mode)
{
    const tcommparam params(mode == ErrorMode::Older ? tcommparam::Variant::Pass : tcommparam::Variant::Current);
    m_port = params.Port;
    m_readTimeoutMs = params.RPCTimeout;
    open();
}

// Connects in the same way, but with the given port and time-out instead of the stored parameters.
// The time-out also bounds the connection attempt, each block sent or received, and the retries
// after a busy reply.
TClient::TClient(const QString& host, quint16 port, int readTimeoutMs, ErrorMode mode)
    : m_host(host.compare(QLatin1String("LOCALHOST"), Qt::CaseInsensitive) == 0 ? GetComputerNameUpper() : host)
    , m_port(port)
    , m_readTimeoutMs(readTimeoutMs)
    , m_mode(mode)
{
    open();
}

TClient::~TClient()
{
    Disconnect();
}

void TClient::Disconnect()
{
    if (!m_socket)
        return;
    // After a transport or framing failure the descriptor is already closed and shutdown is
    // skipped. ENOTCONN only says that the connection is gone already, so it is not logged.
    if (m_socket->fd >= 0 && ::shutdown(m_socket->fd, SHUT_RDWR) != 0 && errno != ENOTCONN)
        LogEventError(kRpcSource, QStringLiteral("error disconnecting from server ")
                                      + QString::fromLocal8Bit(std::strerror(errno)));
    m_socket.reset();
}

bool TClient::IsConnected() const
{
    // Both parts are needed: a failed exchange closes the descriptor but keeps the Socket object.
    return m_socket && m_socket->fd >= 0;
}

// Replaces the pause between busy retries; the function receives the milliseconds to wait. An
// empty function brings back QThread::msleep.
void TClient::SetBusySleep(std::function<void(int)> sleep)
{
    m_busySleep = std::move(sleep);
}

// Tries the IPv4 addresses of the host in turn and keeps the first that connects. m_socket is set
// only on success, so a failure leaves the client without a socket.
void TClient::open()
{
    auto fail = [this](const QString& text) {
        LogEventError(kRpcSource, QStringLiteral("error connecting to server ") + m_host + QStringLiteral(" ") + text);
        m_socket.reset();
    };
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = m_host.toLocal8Bit();
    const QByteArray service = QByteArray::number(m_port);
    const int rc = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (rc != 0 || !found) {
        fail(QString::fromLocal8Bit(gai_strerror(rc)));
        return;
    }
    auto sock = std::make_unique<Socket>();
    QString lastError;
    for (addrinfo* ai = found; ai; ai = ai->ai_next) {
        sock->fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (sock->fd < 0)
            continue;
        // Connect without blocking longer than the read time-out.
        const int flags = ::fcntl(sock->fd, F_GETFL, 0);
        ::fcntl(sock->fd, F_SETFL, flags | O_NONBLOCK);
        int r = ::connect(sock->fd, ai->ai_addr, ai->ai_addrlen);
        // EINPROGRESS is the normal answer of a non-blocking connect. The socket becomes writable
        // once the attempt has ended, whether well or badly, so SO_ERROR has to be asked for the
        // outcome.
        if (r != 0 && errno == EINPROGRESS) {
            pollfd p{sock->fd, POLLOUT, 0};
            // At least 1 ms, because a negative value would make poll wait without limit. The
            // limit applies to each address separately.
            r = ::poll(&p, 1, qMax(1, m_readTimeoutMs));
            int err = 0;
            socklen_t len = sizeof err;
            if (r == 1 && ::getsockopt(sock->fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                r = 0;
            else {
                // Puts the real cause into errno for the text below: no answer in time gives
                // ETIMEDOUT, a refused connection gives the ECONNREFUSED found in SO_ERROR.
                errno = (r == 0) ? ETIMEDOUT : (err ? err : errno);
                r = -1;
            }
        }
        if (r == 0) {
            // It stays non-blocking: every send and receive waits in poll, bounded by the time-out.
            int one = 1;
            ::setsockopt(sock->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            break;
        }
        // The text must be taken before close, which may change errno.
        lastError = QString::fromLocal8Bit(std::strerror(errno));
        sock->close();
    }
    ::freeaddrinfo(found);
    // The descriptor is still open only if the loop was left by a successful connection; each
    // failed attempt closed its own.
    if (sock->fd < 0) {
        fail(lastError);
        return;
    }
    m_socket = std::move(sock);
}

qint32 TClient::transportFailure(bool closedByPeer, const QString& errorText)
{
    // The stream is no longer in step with the calls: a late reply must not answer the next one.
    if (m_socket)
        m_socket->close();
    // The Older mode has a single code for all transport failures and only traces a closed
    // connection. The other mode tells a closed connection from the remaining errors.
    if (m_mode == ErrorMode::Older) {
        if (closedByPeer)
            DebugTrace(QStringLiteral("closed|%"), errorText);
        return RpcError;
    }
    return closedByPeer ? RpcConnectionClosed : RpcException;
}

// For replies that arrived but cannot be used: bad length, bad checksum or no content. The
// position in the stream can no longer be relied on, so the connection is closed here too.
qint32 TClient::framingFailure()
{
    if (m_socket)
        m_socket->close();
    return m_mode == ErrorMode::Older ? RpcError : RpcReadError;
}

// Sends the request in the buffer and replaces it with the reply; returns 0 when a reply is ready
// to be read from position 0. Any other value is a status, and the buffer content must then not be
// used.
qint32 TClient::Transact(tdatabuffer& buffer)
{
    if (!IsConnected())
        return transportFailure(true, QStringLiteral("not connected"));
    // The reply overwrites the request in the same buffer, so a copy is needed in case the server
    // is busy and the request has to go out again.
    tdatabuffer::Saved request;
    buffer.SaveTo(request);
    QElapsedTimer busySince;
    try {
        for (;;) {
            buffer.ResetTransfer();
            quint8 block[tdatabuffer::BlockSize];
            bool more = true;
            while (more) {
                more = buffer.NextSendBlock(block);
                sendAll(m_socket->fd, block, tdatabuffer::BlockSize, m_readTimeoutMs);
            }
            buffer.Clear();
            int answer = tdatabuffer::BlockMore;
            while (answer == tdatabuffer::BlockMore) {
                receiveAll(m_socket->fd, block, tdatabuffer::BlockSize, m_readTimeoutMs);
                answer = buffer.TakeReceivedBlock(block);
            }
            if (answer != tdatabuffer::BlockComplete)
                return framingFailure();
            // Even the shortest reply to a call has a function code, so an empty message counts as
            // a framing error.
            if (buffer.Length() == 0)
                return framingFailure();
            // A real reply has at least 5 bytes, the function code and a 32-bit result, so a
            // single byte can be a bare status. A single byte with another value is passed on, and
            // unpack then rejects it.
            if (buffer.Length() == 1) {
                const quint8 only = buffer.Data()[0];
                if (only == RemoteReplyServerError) {
                    if (m_mode == ErrorMode::Older) {
                        LogEventError(kRpcSource, QStringLiteral("got IO error"));
                        return RpcError;
                    }
                    // The exchange itself was complete, so the connection stays open and the next
                    // call can use it.
                    return RpcServerError;
                }
                if (only == RemoteReplyBusy) {
                    // Busy: send the same request again after a short pause, but not beyond the
                    // read time-out, so a port that stays taken cannot hold the caller forever.
                    if (!busySince.isValid())
                        busySince.start();
                    else if (busySince.elapsed() >= m_readTimeoutMs)
                        return m_mode == ErrorMode::Older ? RpcError : RpcServerError;
                    // Brings back the request that the busy reply has overwritten. With a time-out
                    // of 1000 ms and a pause of 20 ms, it is repeated about 50 times at most; the
                    // time for each exchange lowers that number.
                    buffer.RestoreFrom(request);
                    buffer.SeekEnd();
                    if (m_busySleep)
                        m_busySleep(20);
                    else
                        QThread::msleep(20);
                    continue;
                }
            }
            buffer.SetPosition(0);
            return 0;
        }
    } catch (const TransportError& e) {
        return transportFailure(e.closedByPeer, e.text);
    }
}

// ---------------------------------------------------------------------------------------------
// The calls. Each field of the request comes back in the reply with the same width; the reply
// ends with the result. Output fields are taken into the caller's variables only when the whole
// reply was read.

namespace {

// One field of a call, used in both directions: it holds the value to send, the place for the
// answer, and the reply value in between. The pointers are only borrowed, so the caller's
// variables must live until unpack has run.
struct Field {
    enum Kind { Byte, Word, Int, String, Record } kind = Byte;
    qint64 value = 0;             // Byte, Word, Int input
    void* out = nullptr;          // Byte/Word/Int/Record output (nullptr: input only)
    const void* in = nullptr;     // Record input (nullptr: zeros)
    int size = 0;                 // Record size
    QByteArray text;              // String input
    QByteArray* textOut = nullptr;
    // reply values
    qint64 replyValue = 0;
    QByteArray replyBytes;
};

// The field list of one call. The adding methods return the object itself so that fields can be
// chained, and their order fixes the layout. pack writes the code and the fields; unpack expects
// the same code and fields back, followed by the result.
class Call {
public:
    explicit Call(quint8 code) : m_code(code) {}
    Call& byte(quint8 v, quint8* out = nullptr) { return add(number(Field::Byte, v, out)); }
    Call& word(quint16 v, quint16* out = nullptr) { return add(number(Field::Word, v, out)); }
    Call& integer(qint32 v, qint32* out = nullptr) { return add(number(Field::Int, v, out)); }
    Call& string(const QByteArray& v, QByteArray* out = nullptr)
    {
        Field f;
        f.kind = Field::String;
        f.text = v;
        f.textOut = out;
        return add(f);
    }
    // Sends size bytes from in and reads as many back. Both pointers may name the same memory,
    // since pack has copied the input before unpack writes the output.
    Call& record(const void* in, int size, void* out = nullptr)
    {
        Field f;
        f.kind = Field::Record;
        f.in = in;
        f.size = size;
        f.out = out;
        return add(f);
    }

    bool pack(tdatabuffer& b) const
    {
        // Once a write has failed, ok stays false and the remaining fields are skipped. The buffer
        // is then incomplete and must not be sent.
        bool ok = b.PutByte(m_code);
        for (const Field& f : m_fields) {
            switch (f.kind) {
            case Field::Byte: ok = ok && b.PutByte(quint8(f.value)); break;
            case Field::Word: ok = ok && b.PutWord(quint16(f.value)); break;
            case Field::Int: ok = ok && b.PutInt(qint32(f.value)); break;
            case Field::String: ok = ok && b.PutString(f.text); break;
            case Field::Record:
                if (f.in) {
                    // Records go out byte for byte as they lie in memory, without the byte order
                    // handling of PutWord and PutInt.
                    ok = ok && b.Put(f.in, f.size);
                } else {
                    const QByteArray zeros(f.size, '\0');
                    ok = ok && b.Put(zeros.constData(), f.size);
                }
                break;
            }
        }
        return ok;
    }

    // 0: read; RpcError: short reply; -1: the reply carries another function code
    qint32 unpack(tdatabuffer& b, qint32& result)
    {
        quint8 code = 0;
        if (!b.GetByte(code))
            return RpcError;
        if (code != m_code)
            return -1;
        // First pass: values are only parked in the fields. The kind and size come from the
        // request, so a reply with another layout is read wrongly or ends too early.
        for (Field& f : m_fields) {
            bool ok = true;
            switch (f.kind) {
            case Field::Byte: { quint8 v = 0; ok = b.GetByte(v); f.replyValue = v; break; }
            case Field::Word: { quint16 v = 0; ok = b.GetWord(v); f.replyValue = v; break; }
            case Field::Int: { qint32 v = 0; ok = b.GetInt(v); f.replyValue = v; break; }
            case Field::String: ok = b.GetString(f.replyBytes); break;
            case Field::Record:
                f.replyBytes.resize(f.size);
                ok = b.Get(f.replyBytes.data(), f.size);
                break;
            }
            if (!ok)
                return RpcError;
        }
        if (!b.GetInt(result))
            return RpcError;
        // Second pass, reached only when the result was read too, so a short reply never leaves
        // the caller with half of the outputs changed. The result's value is not looked at:
        // outputs are stored even if it reports an error.
        for (Field& f : m_fields) {
            switch (f.kind) {
            case Field::Byte: if (f.out) *static_cast<quint8*>(f.out) = quint8(f.replyValue); break;
            case Field::Word: if (f.out) *static_cast<quint16*>(f.out) = quint16(f.replyValue); break;
            case Field::Int: if (f.out) *static_cast<qint32*>(f.out) = qint32(f.replyValue); break;
            case Field::String: if (f.textOut) *f.textOut = f.replyBytes; break;
            case Field::Record:
                if (f.out)
                    std::memcpy(f.out, f.replyBytes.constData(), size_t(f.size));
                break;
            }
        }
        return 0;
    }

    quint8 code() const { return m_code; }

private:
    static Field number(Field::Kind kind, qint64 value, void* out)
    {
        Field f;
        f.kind = kind;
        f.value = value;
        f.out = out;
        return f;
    }
    Call& add(Field f)
    {
        m_fields.push_back(std::move(f));
        return *this;
    }
    quint8 m_code;
    std::vector<Field> m_fields;
};

} // namespace

// Runs one call: packs, exchanges, unpacks. Used by every method below.
static qint32 runCall(TClient& client, Call& call, quint8& currentCode)
{
    // Set before packing, so the client shows this call's code even if the request does not fit
    // and is never sent.
    currentCode = call.code();
    auto buffer = std::make_unique<tdatabuffer>();
    if (!call.pack(*buffer))
        return RpcError; // a field that does not fit: nothing is sent
    const qint32 exchange = client.Transact(*buffer);
    if (exchange != 0)
        return exchange;
    qint32 result = 0;
    const qint32 read = call.unpack(*buffer, result);
    if (read == -1) {
        // A reply to some other call: the stream is out of step, so drop the connection.
        client.Disconnect();
        return client.Mode() == TClient::ErrorMode::Older ? RpcError : RpcReadError;
    }
    // A reply that is too short was still received in complete blocks, so the connection remains
    // usable and is not dropped.
    if (read != 0)
        return read;
    // From here on the value is the server's own result for the call, passed on unchanged.
    return result;
}


// The caller's handle goes out as a field and is replaced by the one in the reply. If the exchange
// fails, it keeps its old value.
qint32 TClient::Connect9Bit(qint32 major, qint32 minor, const QByteArray& port, qint32 userId, qint32& handle)
{
    Call c(RfConnect9Bit);
    c.integer(major).integer(minor).string(port).integer(userId).integer(handle, &handle);
    return runCall(*this, c, m_code);
}

qint32 TClient::Connect8Bit(qint32 major, qint32 minor, const QByteArray& port, qint32 userId, qint32& handle)
{
    Call c(RfConnect8Bit);
    c.integer(major).integer(minor).string(port).integer(userId).integer(handle, &handle);
    return runCall(*this, c, m_code);
}

// The port travels as a 16-bit word between the address text and the user id, unlike the serial
// calls above, where the port is a text.
qint32 TClient::ConnectNet(qint32 major, qint32 minor, const QByteArray& ip, quint16 port, qint32 userId,
                           qint32& handle)
{
    Call c(RfConnectNet);
    c.integer(major).integer(minor).string(ip).word(port).integer(userId).integer(handle, &handle);
    return runCall(*this, c, m_code);
}

// Sends the handle to the server but leaves the TCP connection open, unlike Disconnect().
qint32 TClient::DisconnectHandle(qint32 handle)
{
    Call c(RfDisconnect);
    c.integer(handle);
    return runCall(*this, c, m_code);
}

qint32 TClient::SetAddress(qint32 handle, quint8 address, quint8 newAddress)
{
    Call c(RfSetAddress);
    // The final 0 is a field of the call as well: it takes 4 bytes in the request and is read and
    // dropped in the reply, so it cannot be left out.
    c.integer(handle).byte(address).byte(newAddress).integer(0);
    return runCall(*this, c, m_code);
}

qint32 TClient::SetUserId(qint32 handle, quint8 address, qint32 newUserId)
{
    Call c(RfSetUserId);
    c.integer(handle).byte(address).integer(newUserId);
    return runCall(*this, c, m_code);
}

// Shared form of the calls with handle, address and one record. The record's current content is
// sent even when it serves as output, so rec must point to size readable bytes, or be null to send
// zeros and drop the answer. With output set, those bytes are overwritten by the reply.
qint32 TClient::recordCall(quint8 code, qint32 handle, quint8 address, void* rec, int size, bool output)
{
    Call c(code);
    c.integer(handle).byte(address).record(rec, size, output ? rec : nullptr);
    return runCall(*this, c, m_code);
}

qint32 TClient::GetVersion(qint32 handle, quint8 address, void* version)
{
    return recordCall(RfGetVersion, handle, address, version, RecVersionSize, true);
}

qint32 TClient::TftpRead(qint32 handle, quint8 address, const QByteArray& fileName, quint16 block, void* rec)
{
    Call c(RfTftpRead);
    c.integer(handle).byte(address).string(fileName).word(block).record(rec, RecTftpBlockSize, rec);
    return runCall(*this, c, m_code);
}

// Same layout as TftpRead, and the record is also written back from the reply. The caller's block
// must therefore be writable and may have changed after the call.
qint32 TClient::TftpWrite(qint32 handle, quint8 address, const QByteArray& fileName, quint16 block, void* rec)
{
    Call c(RfTftpWrite);
    c.integer(handle).byte(address).string(fileName).word(block).record(rec, RecTftpBlockSize, rec);
    return runCall(*this, c, m_code);
}

qint32 TClient::GetHwSta(qint32 handle, quint8 address, void* info)
{
    return recordCall(RfGetHwSta, handle, address, info, RecHwInfoSize, true);
}

qint32 TClient::SetName(qint32 handle, quint8 address, const void* name)
{
    // The const_cast is needed only because recordCall takes one pointer for both directions; with
    // output false nothing is written through it.
    return recordCall(RfSetName, handle, address, const_cast<void*>(name), RecNameSize, false);
}

qint32 TClient::GetDeviceStatus(qint32 handle, quint8 address, void* rec)
{
    return recordCall(RfGetDeviceStatus, handle, address, rec, RecDeviceStatusSize, true);
}

qint32 TClient::GetServiceRequest(qint32 handle, quint8 address, void* rec)
{
    return recordCall(RfGetServiceRequest, handle, address, rec, RecServiceRequestSize, true);
}

qint32 TClient::SetAddressWithSerial(qint32 handle, quint8 address, quint8 newAddress, const void* serial)
{
    Call c(RfSetAddressWithSerial);
    c.integer(handle).byte(address).byte(newAddress).record(serial, RecSerialSize);
    return runCall(*this, c, m_code);
}

qint32 TClient::IsZelUp(qint32 handle, quint8 address)
{
    Call c(RfIsZelUp);
    c.integer(handle).byte(address);
    return runCall(*this, c, m_code);
}

qint32 TClient::SetRtc(qint32 handle, quint8 address, quint8 weekday, quint16 year, quint8 month, quint8 day,
                       quint8 hour, quint8 minute, quint8 second)
{
    Call c(RfSetRtc);
    // Only the year takes two bytes. The request has 14 bytes: 1 for the code, 4 for the handle, 7
    // for the single-byte fields and 2 for the year. The reply adds the 4-byte result, giving 18.
    c.integer(handle).byte(address).byte(weekday).word(year).byte(month).byte(day).byte(hour).byte(minute).byte(second);
    return runCall(*this, c, m_code);
}

qint32 TClient::SrqActivation(qint32 handle, quint8 address, const void* mask)
{
    return recordCall(RfSrqActivation, handle, address, const_cast<void*>(mask), RecSrqMaskSize, false);
}

qint32 TClient::Output(qint32 handle, quint8 address, const void* rec)
{
    return recordCall(RfOutput, handle, address, const_cast<void*>(rec), RecOutputSize, false);
}

qint32 TClient::GetKeycodesOfAllLines(qint32 handle, quint8 address, void* l1, void* l2, void* l3, void* l4, void* x)
{
    Call c(RfGetKeycodesOfAllLines);
    c.integer(handle).byte(address);
    // The four line records come first and the extra record last, in the request and in the reply.
    // Each is sent with its present content and then overwritten; a null pointer sends zeros and
    // drops that part of the answer.
    for (void* l : {l1, l2, l3, l4})
        c.record(l, RecLineSize, l);
    c.record(x, RecLineExtraSize, x);
    return runCall(*this, c, m_code);
}

qint32 TClient::Permit(qint32 handle, quint8 address, const std::array<quint16, 8>& values)
{
    Call c(RfPermit);
    c.integer(handle).byte(address);
    // The eight values follow each other without a count, 16 bytes in all, so their number is part
    // of the layout.
    for (quint16 v : values)
        c.word(v);
    return runCall(*this, c, m_code);
}

qint32 TClient::GetComPorts(QByteArray& text)
{
    Call c(RfGetComPorts);
    // The empty text holds the place of the answer: the request carries just its zero length word,
    // and the reply returns the filled text in the same position.
    c.string(QByteArray(), &text);
    return runCall(*this, c, m_code);
}

qint32 TClient::SearchZelNet(const QByteArray& localAddress, const QByteArray& targetAddress, qint32 mode,
                             quint16 port2, quint16 port1, QByteArray& text)
{
    Call c(RfSearchZelNet);
    // port2 goes out before port1, as in the parameter list. Both are 16-bit words, so swapping
    // them would raise no error.
    c.string(localAddress).string(targetAddress).integer(mode).word(port2).word(port1).string(QByteArray(), &text);
    return runCall(*this, c, m_code);
}

qint32 TClient::ZelNetCommand(const QByteArray& localAddress, const QByteArray& targetAddress, quint16 port,
                              const QByteArray& command, QByteArray& reply)
{
    Call c(RfZelNetCommand);
    c.string(localAddress).string(targetAddress).word(port).string(command).string(QByteArray(), &reply);
    return runCall(*this, c, m_code);
}

qint32 TClient::GetMacAddresses(QByteArray& text)
{
    Call c(RfGetMacAddresses);
    c.string(QByteArray(), &text);
    return runCall(*this, c, m_code);
}

qint32 TClient::CheckVersion(qint32 major, qint32 minor)
{
    Call c(RfCheckVersion);
    c.integer(major).integer(minor);
    return runCall(*this, c, m_code);
}

qint32 TClient::SrqActivationExt(qint32 handle, quint8 address, const void* mask, const void* params)
{
    Call c(RfSrqActivationExt);
    // Two input records follow each other; the reply carries both again, but without output
    // pointers they are read and dropped.
    c.integer(handle).byte(address).record(mask, RecSrqMaskSize).record(params, RecSrqParamsSize);
    return runCall(*this, c, m_code);
}

qint32 TClient::GetEolOfAllLines(qint32 handle, quint8 address, void* l1, void* l2, void* l3, void* l4, void* x)
{
    Call c(RfGetEolOfAllLines);
    c.integer(handle).byte(address);
    for (void* l : {l1, l2, l3, l4})
        c.record(l, RecLineSize, l);
    c.record(x, RecLineExtraSize, x);
    return runCall(*this, c, m_code);
}

qint32 TClient::GetLastEventItemNoSrq2(qint32 handle, quint8 address, void* entry)
{
    return recordCall(RfGetLastEventItemNoSrq2, handle, address, entry, RecEventEntrySize, true);
}

qint32 TClient::GetPrevEventItem2(qint32 handle, quint8 address, void* entry)
{
    return recordCall(RfGetPrevEventItem2, handle, address, entry, RecEventEntrySize, true);
}

qint32 TClient::GetFileLength(qint32 handle, quint8 address, const void* name, qint32& length)
{
    Call c(RfGetFileLength);
    // The name is a record of fixed size, not a length-prefixed text, so name must point to
    // RecFileNameSize readable bytes or be null.
    c.integer(handle).byte(address).record(name, RecFileNameSize).integer(length, &length);
    return runCall(*this, c, m_code);
}

qint32 TClient::Ping(const QByteArray& address)
{
    Call c(RfPing);
    c.string(address);
    return runCall(*this, c, m_code);
}

qint32 TClient::GetDeadlyError(qint32 handle)
{
    Call c(RfGetDeadlyError);
    c.integer(handle);
    const qint32 result = runCall(*this, c, m_code);
    // The trace is an extra of the Older mode; the result is returned unchanged in both modes.
    if (m_mode == ErrorMode::Older && result == 0x80000)
        DebugTrace(QStringLiteral("Client get deadly error"));
    return result;
}


} // namespace tav
