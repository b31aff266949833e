// The controller network library: connections to network interfaces (TCP) and serial lines,
// one framed request per operation (simwire.h), blocking, usable from any thread.
#include "outside/tavapinet/tavapinet.h"
#include "outside/tavapinet/simwire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

namespace {

using namespace tavsim;

constexpr int32_t kOk = TAV_STATUS_OK;
constexpr int32_t kInvalidConnection = TAV_STATUS_INVALID_CONNECTION;
constexpr int32_t kTransferFailed = TAV_STATUS_TRANSFER_FAILED;
constexpr int32_t kBadParameters = TAV_STATUS_BAD_PARAMETERS;
constexpr int32_t kConnectFailed = TAV_STATUS_CONNECT_FAILED;
constexpr int32_t kWrongVersion = TAV_STATUS_WRONG_VERSION;
constexpr int32_t kNotSupported = TAV_STATUS_NOT_SUPPORTED;
constexpr int32_t kDeadly = TAV_STATUS_DEADLY;

struct Connection {
    int fd = -1;
    bool ownsFd = true;
    int answerTimeoutMs = 2000;
    uint16_t seq = 0;
    bool deadly = false; // the peer closed the connection
    std::vector<uint8_t> pending;
    std::mutex lock;
    // Service-request notices: asked for, one arrived since the last wait took it, and the
    // event that tells a waiting thread when another thread's call read one.
    bool watching = false;
    bool told = false;
    int toldEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ~Connection() {
        if (fd >= 0 && ownsFd)
            ::close(fd);
        if (toldEvent >= 0)
            ::close(toldEvent);
    }
};

std::mutex g_tableLock;
std::map<int32_t, std::shared_ptr<Connection>> g_connections;
int32_t g_nextHandle = 1;

std::shared_ptr<Connection> Find(int32_t handle) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    auto it = g_connections.find(handle);
    return it == g_connections.end() ? nullptr : it->second;
}

int32_t Register(std::shared_ptr<Connection> c) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    const int32_t h = g_nextHandle++;
    if (g_nextHandle <= 0)
        g_nextHandle = 1;
    g_connections[h] = std::move(c);
    return h;
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Writes the whole frame within timeoutMs, as a reply is awaited: a peer that stops reading
// fills the send buffer, and the call then ends instead of waiting for ever. False on an error
// or when the time ran out.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes, int timeoutMs) {
    const int64_t deadline = NowMs() + timeoutMs;
    // A socket's send never blocks. A line of the caller's (TavConnectRemote) may be another kind
    // of descriptor, in blocking mode: it is written only once poll says it takes bytes.
    bool socket = true;
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = -1;
        errno = EAGAIN;
        if (socket) {
            n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == ENOTSOCK) {
                socket = false;
                errno = EAGAIN;
            }
        } else {
            pollfd ready{fd, POLLOUT, 0};
            if (::poll(&ready, 1, 0) > 0)
                n = ::write(fd, bytes.data() + done, bytes.size() - done);
        }
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return false;
        pollfd p{fd, POLLOUT, 0};
        const int64_t left = deadline - NowMs();
        if (left <= 0 || (::poll(&p, 1, int(left)) < 0 && errno != EINTR))
            return false;
    }
    return true;
}

// A notice taken off the wire: kept for the next wait, and a waiting thread is woken.
void Told(Connection& c) {
    c.told = true;
    if (c.toldEvent >= 0) {
        const uint64_t one = 1;
        (void)!::write(c.toldEvent, &one, sizeof one);
    }
}

// Reads what the connection holds now, without waiting; false when the far end closed it.
bool ReadAvailable(Connection& c) {
    pollfd p{c.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return true;
    uint8_t buf[4096];
    const ssize_t n = ::read(c.fd, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        c.deadly = true;
        return false;
    }
    if (n > 0)
        c.pending.insert(c.pending.end(), buf, buf + n);
    return true;
}

// One request and its reply, with the connection's lock held. Replies with another sequence
// number (late answers to a request that timed out) are dropped; notices read meanwhile are kept
// for the next wait. No answer within the time-out: 512, and answered (when given) false.
int32_t ExchangeLocked(Connection& c, uint8_t op, uint8_t address, const std::vector<uint8_t>& data,
                       std::vector<uint8_t>& reply, bool* answered = nullptr) {
    reply.clear();
    if (answered)
        *answered = false;
    if (c.fd < 0 || c.deadly)
        return kTransferFailed;
    Writer w;
    w.u8(op);
    w.u8(address);
    w.raw(data.data(), data.size());
    const uint16_t seq = ++c.seq;
    if (!WriteAll(c.fd, MakeFrame('Q', seq, w.bytes), c.answerTimeoutMs)) {
        // An error, or a peer that has not read for the whole time-out: the frame may be cut
        // off, so the connection is given up; the call reports the peer as not answering.
        c.deadly = true;
        return kTransferFailed;
    }
    const int64_t deadline = NowMs() + c.answerTimeoutMs;
    const char kinds[] = {'A', kNotice, '\0'};
    for (;;) {
        char kind = 0;
        uint16_t gotSeq = 0;
        std::vector<uint8_t> payload;
        while (TakeFrameOf(c.pending, kinds, kind, gotSeq, payload)) {
            if (kind == kNotice) {
                Told(c);
                continue;
            }
            if (gotSeq != seq)
                continue;
            Reader r(payload.data(), payload.size());
            const int32_t status = r.i32();
            if (!r.ok())
                return kTransferFailed;
            if (answered)
                *answered = true;
            reply.assign(payload.begin() + 4, payload.end());
            return status;
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0)
            return kTransferFailed;
        pollfd p{c.fd, POLLIN, 0};
        const int pr = ::poll(&p, 1, int(left));
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr <= 0)
            return kTransferFailed;
        uint8_t buf[4096];
        const ssize_t n = ::read(c.fd, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            c.deadly = true;
            return kTransferFailed;
        }
        c.pending.insert(c.pending.end(), buf, buf + n);
    }
}

int32_t Exchange(Connection& c, uint8_t op, uint8_t address, const std::vector<uint8_t>& data,
                 std::vector<uint8_t>& reply) {
    std::lock_guard<std::mutex> guard(c.lock);
    return ExchangeLocked(c, op, address, data, reply);
}

// Exchange on a handle; copies the fixed-size reply parts into the caller's records.
int32_t Call(int32_t handle, uint8_t op, uint8_t address, const std::vector<uint8_t>& data,
             std::initializer_list<std::pair<void*, size_t>> outputs = {}) {
    auto c = Find(handle);
    if (!c)
        return kInvalidConnection;
    std::vector<uint8_t> reply;
    const int32_t status = Exchange(*c, op, address, data, reply);
    // Records come back also with an error status when the controller sent them (a TFTP block
    // reply carries its error code in the record).
    size_t expected = 0;
    for (const auto& out : outputs)
        expected += out.second;
    if (status != kOk && reply.size() < expected)
        return status;
    Reader r(reply.data(), reply.size());
    for (const auto& out : outputs)
        r.raw(out.first, out.second);
    if (status != kOk)
        return status;
    return r.ok() ? kOk : kTransferFailed;
}

int32_t Hello(const std::shared_ptr<Connection>& c, int32_t userId, int32_t major, int32_t minor, uint8_t bits,
              int32_t* handle) {
    Writer w;
    w.i32(userId);
    w.i32(major);
    w.i32(minor);
    w.u8(bits);
    std::vector<uint8_t> reply;
    const int32_t status = Exchange(*c, OpHello, 0, w.bytes, reply);
    if (status != kOk)
        return status == kTransferFailed ? kConnectFailed : status;
    *handle = Register(c);
    return kOk;
}

std::string SimDir() {
    const char* d = std::getenv("TAVSIM_DIR");
    return d ? std::string(d) : std::string();
}

// "COM3:", "\\.\COM3", "COM3" -> the device of that line. With a simulator folder the line is
// the pseudo terminal the simulator published there; otherwise the n-th serial device.
std::string SerialDevice(const std::string& port) {
    std::string p = port;
    if (!p.empty() && p.back() == ':')
        p.pop_back();
    const auto pos = p.rfind("COM");
    if (pos == std::string::npos && p.find("/dev/") == 0)
        return p;
    if (pos == std::string::npos)
        return std::string();
    const std::string number = p.substr(pos + 3);
    if (number.empty() || !std::all_of(number.begin(), number.end(), ::isdigit))
        return std::string();
    const std::string dir = SimDir();
    if (!dir.empty()) {
        const std::string link = dir + "/COM" + number;
        if (::access(link.c_str(), F_OK) == 0)
            return link;
    }
    const int n = std::atoi(number.c_str());
    return n >= 1 ? "/dev/ttyS" + std::to_string(n - 1) : std::string();
}

// True when a folder of the name is "..", with "/" or "\\" between folders.
bool NamesParentFolder(const std::string& name) {
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", start);
        if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

// The device a serial port name stands for, with every link resolved; empty unless it is a
// character device under /dev (a pseudo terminal for the simulator's lines). Nothing else is
// ever opened for writing: a port name must not reach a file.
std::string CharacterDevice(const std::string& port) {
    if (NamesParentFolder(port))
        return std::string();
    const std::string dev = SerialDevice(port);
    if (dev.empty())
        return std::string();
    char* resolved = ::realpath(dev.c_str(), nullptr);
    if (!resolved)
        return std::string();
    const std::string real(resolved);
    std::free(resolved);
    struct stat st{};
    if (real.rfind("/dev/", 0) != 0 || ::stat(real.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return std::string();
    return real;
}

int32_t SerialConnect(int32_t major, int32_t minor, const char* port, int32_t userId, uint16_t t1,
                      uint16_t t2, uint8_t bits, int32_t* handle) {
    if (!handle || !port)
        return kBadParameters;
    *handle = 0;
    if (TavIsVersionValid(major, minor) != kOk)
        return kWrongVersion;
    const std::string dev = CharacterDevice(port);
    if (dev.empty())
        return kConnectFailed;
    // Non-blocking, as a network connection: reads and writes wait in poll, within the time-outs.
    const int fd = ::open(dev.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return kConnectFailed;
    // The path may have been replaced since it was checked: what was opened counts.
    struct stat opened{};
    if (::fstat(fd, &opened) != 0 || !S_ISCHR(opened.st_mode)) {
        ::close(fd);
        return kConnectFailed;
    }
    // A serial line has one user: a second opener, in this process or another, would read the
    // first one's replies. It fails until the first one closes the line.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return kConnectFailed;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->answerTimeoutMs = std::max<int>(t1, t2);
    return Hello(c, userId, major, minor, bits, handle);
}

void CopyText(char* buffer, size_t size, const std::string& text) {
    if (!buffer || size == 0)
        return;
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

std::string Str(const char* s) { return s ? std::string(s) : std::string(); }

// One datagram to a network interface and its answer (text commands, search).
bool Datagram(const std::string& target, uint16_t port, const std::string& request, std::string& answer,
              int timeoutMs) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, target.c_str(), &to.sin_addr) != 1) {
        ::close(fd);
        return false;
    }
    bool ok = ::sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
              ssize_t(request.size());
    if (ok) {
        pollfd p{fd, POLLIN, 0};
        ok = ::poll(&p, 1, timeoutMs) > 0;
        if (ok) {
            char buf[10000];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            ok = n >= 0;
            if (ok)
                answer.assign(buf, size_t(n));
        }
    }
    ::close(fd);
    return ok;
}

// Where a datagram to Target goes: a broadcast target (empty or ending in ".255") reaches each
// interface the simulator lists in its folder ("zelnet.lst": one address a line), which stands in
// for the LAN broadcast on this machine; any other target is itself.
std::vector<std::string> DatagramTargets(const std::string& target) {
    std::vector<std::string> targets;
    const bool broadcast = target.empty() || (target.size() >= 4 && target.compare(target.size() - 4, 4, ".255") == 0);
    if (!broadcast) {
        targets.push_back(target);
        return targets;
    }
    std::ifstream in(SimDir().empty() ? std::string() : SimDir() + "/zelnet.lst");
    std::string line;
    while (in && std::getline(in, line))
        if (!line.empty())
            targets.push_back(line);
    return targets;
}

} // namespace

extern "C" {

TavStatus TavIsVersionValid(int32_t major, int32_t minor) {
    return (major == 3 && minor == 4) ? kOk : kWrongVersion;
}

TavStatus TavConnect(int32_t major, int32_t minor, const char* port, int32_t userId, uint16_t commTimeout1,
                     uint16_t commTimeout2, int32_t* handle) {
    return SerialConnect(major, minor, port, userId, commTimeout1, commTimeout2, 9, handle);
}

TavStatus TavConnect8Bit(int32_t major, int32_t minor, const char* port, int32_t userId, uint16_t commTimeout1,
                         uint16_t commTimeout2, int32_t* handle) {
    return SerialConnect(major, minor, port, userId, commTimeout1, commTimeout2, 8, handle);
}

TavStatus TavConnectNet(int32_t major, int32_t minor, const char* ipAddress, uint16_t port, int32_t userId,
                        uint16_t netTimeout1, uint16_t netTimeout2, uint16_t ping, int32_t* handle) {
    (void)ping;
    if (!handle || !ipAddress)
        return kBadParameters;
    *handle = 0;
    if (TavIsVersionValid(major, minor) != kOk)
        return kWrongVersion;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipAddress, &to.sin_addr) != 1)
        return kConnectFailed;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return kConnectFailed;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, std::max<int>(netTimeout1, 1)) > 0 ? 0 : -1;
        int err = 0;
        socklen_t len = sizeof err;
        if (rc == 0 && (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0))
            rc = -1;
    }
    if (rc < 0) {
        ::close(fd);
        return kConnectFailed;
    }
    // The socket stays non-blocking: every read and write waits in poll, bounded by the time-out.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_shared<Connection>();
    c->fd = fd;
    c->answerTimeoutMs = std::max<int>(netTimeout2, 1);
    return Hello(c, userId, major, minor, 0, handle);
}

TavStatus TavConnectRemote(int32_t major, int32_t minor, intptr_t commHandle, int32_t userId, int32_t* handle) {
    if (!handle)
        return kBadParameters;
    *handle = 0;
    if (TavIsVersionValid(major, minor) != kOk)
        return kWrongVersion;
    if (commHandle < 0)
        return kConnectFailed;
    auto c = std::make_shared<Connection>();
    c->fd = int(commHandle);
    c->ownsFd = false; // the line belongs to the caller's call
    c->answerTimeoutMs = 15000;
    return Hello(c, userId, major, minor, 9, handle);
}

TavStatus TavDisconnect(int32_t handle) {
    std::lock_guard<std::mutex> guard(g_tableLock);
    return g_connections.erase(handle) ? kOk : kInvalidConnection;
}

TavStatus TavSetCallnrRemote(int32_t handle, const char* number) {
    Writer w;
    w.str(number ? std::string(number, strnlen(number, TAV_CALLNUMBER_SIZE)) : std::string());
    return Call(handle, OpSetCallNumber, 0, w.bytes);
}

TavStatus TavIsZelUp(int32_t handle, uint8_t address) { return Call(handle, OpIsUp, address, {}); }

TavStatus TavGetVersion(int32_t handle, uint8_t address, void* version) {
    return Call(handle, OpGetVersion, address, {}, {{version, TAV_VERSION_SIZE}});
}

TavStatus TavSetAddress(int32_t handle, uint8_t address, uint8_t newAddress, int32_t reserved) {
    (void)reserved;
    return Call(handle, OpSetAddress, address, {newAddress});
}

TavStatus TavSetAddressWithSerialnumber(int32_t handle, uint8_t address, uint8_t newAddress, const void* serial) {
    Writer w;
    w.u8(newAddress);
    w.raw(serial, TAV_SERIAL_SIZE);
    return Call(handle, OpSetAddressSerial, address, w.bytes);
}

TavStatus TavSetUserID(int32_t handle, uint8_t address, int32_t newUserId) {
    Writer w;
    w.i32(newUserId);
    return Call(handle, OpSetUserId, address, w.bytes);
}

TavStatus TavGetHWSTA(int32_t handle, uint8_t address, void* hwInfo) {
    return Call(handle, OpGetHwSta, address, {}, {{hwInfo, TAV_HWSTA_SIZE}});
}

TavStatus TavSetName(int32_t handle, uint8_t address, const void* name) {
    Writer w;
    w.raw(name, TAV_NAME_SIZE);
    return Call(handle, OpSetName, address, w.bytes);
}

TavStatus TavGetFileLength(int32_t handle, uint8_t address, TavFileNameField name, int32_t* length) {
    Writer w;
    w.raw(name.name, TAV_FILENAME_FIELD_SIZE);
    int32_t value = 0;
    const int32_t status = Call(handle, OpGetFileLength, address, w.bytes, {{&value, 4}});
    if (status == kOk && length)
        *length = int32_t(le32toh(uint32_t(value)));
    return status;
}

TavStatus TavTftpRead(int32_t handle, uint8_t address, const char* fileName, uint16_t block, void* record) {
    Writer w;
    w.u16(block);
    w.str(Str(fileName));
    return Call(handle, OpTftpRead, address, w.bytes, {{record, TAV_TFTPBLOCK_SIZE}});
}

TavStatus TavTftpWrite(int32_t handle, uint8_t address, const char* fileName, uint16_t block, void* record) {
    Writer w;
    w.u16(block);
    w.str(Str(fileName));
    w.raw(record, TAV_TFTPBLOCK_SIZE);
    return Call(handle, OpTftpWrite, address, w.bytes, {{record, TAV_TFTPBLOCK_SIZE}});
}

TavStatus TavGetEoLOfAllLines(int32_t handle, uint8_t address, void* line1, void* line2, void* line3, void* line4,
                              void* extra) {
    return Call(handle, OpGetEol, address, {},
                {{line1, TAV_LINE_SIZE}, {line2, TAV_LINE_SIZE}, {line3, TAV_LINE_SIZE}, {line4, TAV_LINE_SIZE},
                 {extra, TAV_LINEX_SIZE}});
}

TavStatus TavGetKeycodesOfAllLines(int32_t handle, uint8_t address, void* line1, void* line2, void* line3,
                                   void* line4, void* extra) {
    return Call(handle, OpGetKeycodes, address, {},
                {{line1, TAV_LINE_SIZE}, {line2, TAV_LINE_SIZE}, {line3, TAV_LINE_SIZE}, {line4, TAV_LINE_SIZE},
                 {extra, TAV_LINEX_SIZE}});
}

static TavStatus Srq(int32_t handle, uint8_t address, const uint32_t mask[4], uint32_t p0, uint32_t p1, bool ext) {
    Writer w;
    for (int i = 0; i < 4; ++i)
        w.i32(int32_t(mask[i]));
    w.i32(int32_t(p0));
    w.i32(int32_t(p1));
    w.u8(ext ? 1 : 0);
    return Call(handle, OpSrqActivation, address, w.bytes);
}

TavStatus TavSrqActivation(int32_t handle, uint8_t address, uint32_t mask0, uint32_t mask1, uint32_t mask2,
                           uint32_t mask3) {
    const uint32_t mask[4] = {mask0, mask1, mask2, mask3};
    return Srq(handle, address, mask, 0, 0, false);
}

TavStatus TavSrqActivationExt(int32_t handle, uint8_t address, uint32_t mask0, uint32_t mask1, uint32_t mask2,
                              uint32_t mask3, uint32_t params0, uint32_t params1) {
    const uint32_t mask[4] = {mask0, mask1, mask2, mask3};
    return Srq(handle, address, mask, params0, params1, true);
}

TavStatus TavOutput(int32_t handle, uint8_t address, const void* output) {
    Writer w;
    w.raw(output, TAV_OUTPUT_SIZE);
    return Call(handle, OpOutput, address, w.bytes);
}

TavStatus TavGetDeviceStatus(int32_t handle, uint8_t address, void* status) {
    return Call(handle, OpGetDeviceStatus, address, {}, {{status, TAV_DEVICESTATUS_SIZE}});
}

TavStatus TavGetServiceRequest(int32_t handle, uint8_t address, void* request) {
    return Call(handle, OpGetServiceRequest, address, {}, {{request, TAV_SERVICEREQUEST_SIZE}});
}

TavStatus TavSetRTC(int32_t handle, uint8_t address, uint8_t weekday, uint16_t year, uint8_t month, uint8_t day,
                    uint8_t hour, uint8_t minute, uint8_t second) {
    Writer w;
    w.u8(weekday);
    w.u16(year);
    w.u8(month);
    w.u8(day);
    w.u8(hour);
    w.u8(minute);
    w.u8(second);
    return Call(handle, OpSetRtc, address, w.bytes);
}

TavStatus TavPermit(int32_t handle, uint8_t address, uint16_t line1a, uint16_t line1b, uint16_t line2a,
                    uint16_t line2b, uint16_t line3a, uint16_t line3b, uint16_t line4a, uint16_t line4b) {
    Writer w;
    for (uint16_t v : {line1a, line1b, line2a, line2b, line3a, line3b, line4a, line4b})
        w.u16(v);
    return Call(handle, OpPermit, address, w.bytes);
}

TavStatus TavGetLastEventItemNoSRQ2(int32_t handle, uint8_t address, void* entry) {
    return Call(handle, OpLastEvent, address, {}, {{entry, TAV_EVENT_SIZE}});
}

TavStatus TavGetPrevEventItem2(int32_t handle, uint8_t address, void* entry) {
    return Call(handle, OpPrevEvent, address, {}, {{entry, TAV_EVENT_SIZE}});
}

TavStatus TavGetDeadlyError(int32_t handle) {
    auto c = Find(handle);
    if (!c)
        return kInvalidConnection;
    std::lock_guard<std::mutex> guard(c->lock);
    return c->deadly ? kDeadly : kOk;
}

TavStatus TavWaitServiceRequest(int32_t handle, int32_t wakeFd, int32_t timeoutMs, int32_t* event) {
    if (!event)
        return kBadParameters;
    auto c = Find(handle);
    if (!c)
        return kInvalidConnection;
    const int64_t deadline = NowMs() + std::max<int32_t>(timeoutMs, 0);
    const char kinds[] = {'A', kNotice, '\0'};
    for (;;) {
        int fd = -1;
        {
            std::lock_guard<std::mutex> guard(c->lock);
            if (!c->watching) {
                std::vector<uint8_t> reply;
                bool answered = false;
                const int32_t status = ExchangeLocked(*c, OpWatch, 0, {1}, reply, &answered);
                if (c->deadly)
                    return kTransferFailed;
                // An interface that refuses the request gives no notices. One that did not
                // answer in time (busy for a moment) is asked again at the next wait; the
                // caller meanwhile asks its controllers as after any wait.
                if (!answered) {
                    *event = TAV_WAIT_TIMEOUT;
                    return kOk;
                }
                if (status != kOk)
                    return kNotSupported;
                c->watching = true;
            }
            if (!ReadAvailable(*c))
                return kTransferFailed;
            // No request is under way here: a reply now is a late one and is dropped.
            char kind = 0;
            uint16_t seq = 0;
            std::vector<uint8_t> payload;
            while (TakeFrameOf(c->pending, kinds, kind, seq, payload))
                if (kind == kNotice)
                    c->told = true;
            if (c->told) {
                c->told = false;
                uint64_t count = 0;
                (void)!::read(c->toldEvent, &count, sizeof count);
                *event = TAV_WAIT_TOLD;
                return kOk;
            }
            fd = c->fd;
        }
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            *event = TAV_WAIT_TIMEOUT;
            return kOk;
        }
        // Without the lock: the calls of other threads go on meanwhile; a notice that one of
        // them reads comes through the connection's event.
        pollfd p[3] = {{fd, POLLIN, 0}, {c->toldEvent, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int pr = ::poll(p, wakeFd >= 0 ? 3 : 2, int(std::min<int64_t>(left, 1 << 30)));
        if (pr < 0 && errno != EINTR)
            return kTransferFailed;
        if (pr > 0 && (p[2].revents & POLLIN)) {
            *event = TAV_WAIT_WOKEN;
            return kOk;
        }
    }
}

// The serial lines of this computer: the simulator's published lines, else /dev/ttyS*.
TavStatus TavGetAvailableComPorts(char* buffer) {
    std::string text;
    const std::string dir = SimDir();
    for (int n = 1; n <= 64; ++n) {
        const std::string link = dir.empty() ? "/dev/ttyS" + std::to_string(n - 1) : dir + "/COM" + std::to_string(n);
        if (::access(link.c_str(), F_OK) == 0) {
            if (!text.empty())
                text += ' ';
            text += "COM" + std::to_string(n);
        }
    }
    CopyText(buffer, TAV_COMPORTS_BUFFER, text);
    return kOk;
}

// Network cards: the simulator's adapter list ("adapters" in its folder, one record of eight
// "|"-terminated fields per line) or a loopback adapter.
TavStatus TavGetMacAddress(char* buffer) {
    std::string text;
    const std::string dir = SimDir();
    std::ifstream in(dir.empty() ? std::string() : dir + "/adapters");
    std::string line;
    while (in && std::getline(in, line))
        text += line;
    if (text.empty())
        text = "0|lo|00-00-00-00-00-00|127.0.0.1|255.0.0.0|||||";
    CopyText(buffer, TAV_MACADDRESS_BUFFER, text);
    return kOk;
}

// Search: a "SER" datagram with the serial "########" to the target (a broadcast target to each
// listed interface, DatagramTargets). Each answer (the 8-character serial) becomes a 23-character
// record: the address padded to 15 characters, then the serial.
TavStatus TavGetAvailableZELNet(const char* localAddress, const char* targetAddress, int32_t mode, uint16_t port2,
                                uint16_t port1, char* buffer) {
    (void)localAddress;
    (void)mode;
    (void)port2;
    std::string text;
    for (const auto& t : DatagramTargets(Str(targetAddress))) {
        std::string answer;
        if (Datagram(t, port1, "SER########", answer, 500) && answer.size() == 8) {
            std::string ip = t;
            ip.resize(15, ' ');
            text += ip + answer;
        }
    }
    CopyText(buffer, TAV_SEARCH_BUFFER, text);
    return kOk;
}

TavStatus TavSetCmd(const char* localAddress, const char* targetAddress, uint16_t port, const char* command,
                    char* reply, int32_t* length) {
    (void)localAddress;
    if (!command || !reply || !length || *length < 0)
        return kBadParameters;
    // A broadcast goes to every listed interface; only the one whose serial the command carries
    // answers, and the first answer is taken.
    const std::vector<std::string> targets = DatagramTargets(Str(targetAddress));
    const int timeoutMs = targets.size() == 1 ? 2000 : 500; // the interfaces that stay silent cost less
    std::string answer;
    bool answered = false;
    for (const auto& t : targets)
        if ((answered = Datagram(t, port, std::string(command, size_t(*length)), answer, timeoutMs)))
            break;
    if (!answered) {
        *length = 0;
        return kTransferFailed;
    }
    const size_t n = std::min(answer.size(), size_t(TAV_CMDREPLY_BUFFER));
    std::memcpy(reply, answer.data(), n);
    *length = int32_t(n);
    // Fault switch: report more reply bytes than the buffer holds.
    if (const char* fault = std::getenv("TAVAPINET_FAULT"); fault && std::string(fault) == "longreply")
        *length = TAV_CMDREPLY_BUFFER * 2;
    return kOk;
}

// Ping: a TCP connection attempt to the address; refused counts as reachable. Every loopback
// address answers on this machine, so with a simulator folder a loopback address counts as
// reachable only when the simulator lists an interface there.
TavStatus TavPing(const char* address, int32_t timeout) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(7);
    if (!address || ::inet_pton(AF_INET, address, &to.sin_addr) != 1)
        return kBadParameters;
    if ((ntohl(to.sin_addr.s_addr) >> 24) == 127 && !SimDir().empty()) {
        std::ifstream in(SimDir() + "/zelnet.lst");
        std::string line;
        while (in && std::getline(in, line))
            if (line == address)
                return kOk;
        return kTransferFailed;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return kTransferFailed;
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    bool reached = rc == 0 || errno == ECONNREFUSED;
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, std::max(timeout, 1)) > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            reached = err == 0 || err == ECONNREFUSED;
        }
    }
    ::close(fd);
    return reached ? kOk : kTransferFailed;
}

} // extern "C"
