/*
 * Serves the calls of the controller library to programs on the same computer over TCP. Run
 * accepts connections and gives each admitted client a detached thread in serveClient, which reads
 * a request, has handle decode it by its layout, lets dispatch call the library, and sends the
 * same fields back with the results filled in and the status behind them. Handles and ports belong
 * to the client that opened them, recorded under m_portMutex, while library calls are made one at
 * a time under m_libraryMutex. When a connection ends, releaseClient closes what the client left
 * open. A fault can be set to spoil replies on purpose. Listen has to succeed before Run, and Run
 * returns after Stop.
 */
#include "outside/tavcomm/commserver.h"

#include "outside/tavapinet/tavapinet.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavcomm {

namespace {

// Messages travel in whole blocks of 1024 bytes, the last two of which hold the sum. That leaves
// 1022 bytes for payload, or 1020 in the first block, which begins with the two-byte message
// length.
constexpr int kBlock = 1024;
// Largest payload in either direction: readMessage refuses a longer request, and handle replaces a
// longer reply by kServerError.
constexpr int kCapacity = 10000;
constexpr int kFirstPayload = 1020;
constexpr int kNextPayload = 1022;
// This and kBusy are sent as a one-byte reply, in the place of the function code. The codes in
// Layouts end at 44, so neither value can be taken for an echoed code.
constexpr uint8_t kServerError = 254;
constexpr uint8_t kBusy = 255;

// Field layouts of the requests, by function code: i int, w word, b byte, s string, rN record.
const std::map<int, std::string>& Layouts()
{
    // The field order fixes the indexes that dispatch uses. Each record length must equal the size
    // the library works with, because dispatch hands it the decoded bytes directly. Results have
    // their place in the request too: code 8 takes 1 + 4 + 1 + 32 = 38 bytes, of which the last 32
    // are room for the version record.
    static const std::map<int, std::string> layouts = {
        {1, "i i s i i"},       {2, "i i s i i"},
        {4, "i i s w i i"},     {5, "i"},
        {6, "i b b i"},         {7, "i b i"},
        {8, "i b r32"},         {11, "i b s w r60"},
        {12, "i b s w r60"},    {14, "i b r28"},
        {16, "i b r29"},        {17, "i b r20"},
        {21, "i b r16"},        {22, "i b b r16"},
        {23, "i b"},            {24, "i b b w b b b b b"},
        {25, "i b r16"},        {28, "i b r12"},
        {29, "i b r10 r10 r10 r10 r8"},
        {30, "i b w w w w w w w w"},
        {32, "s"},              {33, "s s i w w s"},
        {34, "s s w s s"},      {35, "s"},
        {36, "i i"},            {37, "i b r16 r8"},
        {38, "i b r10 r10 r10 r10 r8"},
        {39, "i b r116"},       {40, "i b r116"},
        {42, "i b r10 i"},      {43, "s"},
        {44, "i"},
    };
    return layouts;
}

uint32_t le32(const uint8_t* p)
{
    // The casts to 32 bits come before the shifts, since a byte of 0x80 or more shifted by 24
    // would not fit a signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Codes whose first field is a connection handle (all but the connects and the calls that need
// no connection).
bool TakesHandle(uint8_t code)
{
    // A new call without a connection has to be listed here. Otherwise dispatch checks its first
    // field as a handle and answers with the invalid connection status.
    switch (code) {
    case 1: case 2: case 4: case 32: case 33: case 34: case 35: case 36: case 43:
        return false;
    default:
        return true;
    }
}

int64_t NowMs()
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so idle times stay right.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Reads n bytes; false when the connection ends, the server stops, or nothing arrives for
// idleMs milliseconds.
bool readExact(int fd, uint8_t* p, size_t n, const std::atomic<bool>& stop, int idleMs)
{
    size_t done = 0;
    // The idle time counts from the last bytes received, not from the start of the read, so a slow
    // sender is kept as long as each gap stays below idleMs.
    int64_t lastData = NowMs();
    while (done < n) {
        if (stop)
            return false;
        const int64_t idleLeft = lastData + idleMs - NowMs();
        if (idleLeft <= 0)
            return false;
        pollfd pf{fd, POLLIN, 0};
        // Waits at most 200 ms at a time so that the stop flag is looked at again even when the
        // client sends nothing.
        const int r = ::poll(&pf, 1, int(std::min<int64_t>(idleLeft, 200)));
        if (r < 0 && errno != EINTR)
            return false;
        // Covers both a poll that ran out and one interrupted by a signal; the loop then checks
        // the stop flag and the idle time again.
        if (r <= 0)
            continue;
        const ssize_t got = ::recv(fd, p + done, n - done, 0);
        // Zero means that the peer has closed its side. A negative result ends the read too,
        // unless it only says to try again.
        if (got <= 0) {
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            return false;
        }
        done += size_t(got);
        lastData = NowMs();
    }
    return true;
}

bool sendAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // One send may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL
        // turns a write to a closed connection into an error return instead of a SIGPIPE, which by
        // default ends the whole process.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Reads one message in the block framing. 0 ok, 1 connection gone, 2 bad sum, 3 bad length.
int readMessage(int fd, std::vector<uint8_t>& payload, const std::atomic<bool>& stop, int idleMs)
{
    uint8_t block[kBlock];
    bool first = true;
    size_t length = 0;
    payload.clear();
    for (;;) {
        if (!readExact(fd, block, kBlock, stop, idleMs))
            return 1;
        uint16_t sum = 0;
        const uint8_t* src = block;
        size_t capacity = kNextPayload;
        if (first) {
            length = size_t(block[0] | (block[1] << 8));
            // Checked before any payload is stored, so a request cannot make the buffer grow
            // beyond kCapacity.
            if (length > size_t(kCapacity))
                return 3;
            // The two length bytes count towards the sum of the first block. The sum is kept to 16
            // bits and wraps, since 1022 bytes of 255 already give 260610.
            sum = uint16_t(block[0] + block[1]);
            src = block + 2;
            capacity = kFirstPayload;
            first = false;
        }
        const size_t remaining = length - payload.size();
        // Only payload bytes are added up, not the filler behind them. The sum still matches that
        // of encodeMessage, which covers the whole block, because the filler there is zero.
        const size_t take = std::min(remaining, capacity);
        for (size_t i = 0; i < take; ++i)
            sum = uint16_t(sum + src[i]);
        payload.insert(payload.end(), src, src + take);
        if (sum != uint16_t(block[kBlock - 2] | (block[kBlock - 1] << 8)))
            return 2;
        // A block that is not full ends the message. 2000 bytes arrive as 1020 and 980, and 980 <
        // 1022 stops the loop. Exactly 1020 bytes fill the first block, so a second block without
        // payload must follow; encodeMessage ends its messages by the same rule, and the two must
        // stay alike.
        if (remaining < capacity)
            return 0;
    }
}

std::vector<uint8_t> encodeMessage(const std::vector<uint8_t>& payload, bool corruptSum)
{
    std::vector<uint8_t> out;
    size_t offset = 0;
    bool first = true;
    for (;;) {
        // Zeroed anew for each block, so the filler adds nothing to the sum and no bytes of the
        // previous block are sent along.
        uint8_t block[kBlock] = {};
        uint8_t* dest = block;
        size_t capacity = kNextPayload;
        if (first) {
            // Two bytes are enough for the length because handle keeps replies within kCapacity.
            block[0] = uint8_t(payload.size());
            block[1] = uint8_t(payload.size() >> 8);
            dest = block + 2;
            capacity = kFirstPayload;
        }
        const size_t remaining = payload.size() - offset;
        const size_t take = std::min(remaining, capacity);
        std::memcpy(dest, payload.data() + offset, take);
        offset += take;
        uint16_t sum = 0;
        for (int i = 0; i < kBlock - 2; ++i)
            sum = uint16_t(sum + block[i]);
        // Spoils the first block only, which is enough for a reader that checks sums to reject the
        // message.
        if (corruptSum && first)
            sum = uint16_t(sum + 1);
        block[kBlock - 2] = uint8_t(sum);
        block[kBlock - 1] = uint8_t(sum >> 8);
        out.insert(out.end(), block, block + kBlock);
        first = false;
        // Tests what was left before this block was filled, so a payload that exactly fills a
        // block, and an empty one too, still ends with a block that is not full.
        if (remaining < capacity)
            return out;
    }
}

} // namespace

// One decoded field. The kinds i, w and b use number; s and r use bytes. dispatch writes results
// into the same values, which encodeFields then sends back.
struct Value {
    char kind = 'i'; // i, w, b, s, r
    int64_t number = 0;
    std::vector<uint8_t> bytes; // string text or record bytes
};

namespace {

// Walks the layout and the request side by side, starting at pos. Each field is checked against
// the end of the request before it is read, and on false the values decoded so far are of no use
// to the caller.
bool decodeFields(const std::string& layout, const std::vector<uint8_t>& p, size_t pos, std::vector<Value>& values)
{
    size_t i = 0;
    while (i < layout.size()) {
        if (layout[i] == ' ') {
            ++i;
            continue;
        }
        Value v;
        v.kind = layout[i++];
        switch (v.kind) {
        case 'i':
            if (pos + 4 > p.size())
                return false;
            // Goes through int32_t to keep the sign: the bytes FF FF FF FF become -1, not
            // 4294967295.
            v.number = int32_t(le32(p.data() + pos));
            pos += 4;
            break;
        case 'w':
            if (pos + 2 > p.size())
                return false;
            v.number = p[pos] | (p[pos + 1] << 8);
            pos += 2;
            break;
        case 'b':
            if (pos + 1 > p.size())
                return false;
            v.number = p[pos++];
            break;
        case 's': {
            if (pos + 2 > p.size())
                return false;
            const size_t n = size_t(p[pos] | (p[pos + 1] << 8));
            pos += 2;
            if (pos + n > p.size())
                return false;
            v.bytes.assign(p.begin() + long(pos), p.begin() + long(pos + n));
            pos += n;
            break;
        }
        case 'r': {
            size_t n = 0;
            // Reads the decimal length behind the r: for r116 n becomes 1, 11 and then 116.
            while (i < layout.size() && layout[i] >= '0' && layout[i] <= '9')
                n = n * 10 + size_t(layout[i++] - '0');
            if (pos + n > p.size())
                return false;
            v.bytes.assign(p.begin() + long(pos), p.begin() + long(pos + n));
            pos += n;
            break;
        }
        default:
            return false;
        }
        values.push_back(std::move(v));
    }
    // Bytes left over make the request invalid as well, so it has to match its layout exactly.
    return pos == p.size();
}

void encodeFields(const std::vector<Value>& values, std::vector<uint8_t>& out)
{
    for (const Value& v : values) {
        switch (v.kind) {
        case 'i':
            for (int k = 0; k < 4; ++k)
                out.push_back(uint8_t(uint32_t(v.number) >> (8 * k)));
            break;
        case 'w':
            out.push_back(uint8_t(v.number));
            out.push_back(uint8_t(v.number >> 8));
            break;
        case 'b':
            out.push_back(uint8_t(v.number));
            break;
        case 's':
            out.push_back(uint8_t(v.bytes.size()));
            out.push_back(uint8_t(v.bytes.size() >> 8));
            out.insert(out.end(), v.bytes.begin(), v.bytes.end());
            break;
        case 'r':
            // Records go out without a length, since both sides know it from the layout. They must
            // therefore keep the size they were decoded with.
            out.insert(out.end(), v.bytes.begin(), v.bytes.end());
            break;
        }
    }
}

std::string text(const Value& v) { return std::string(v.bytes.begin(), v.bytes.end()); }

// Changes ASCII letters only, independent of the locale, so that port names compare alike whatever
// case the client wrote.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

// A text answer of the library: up to its terminator, at most the buffer.
std::vector<uint8_t> bufferText(const std::vector<char>& buffer)
{
    // strnlen stops at the end of the buffer even if no terminator was written.
    const size_t n = strnlen(buffer.data(), buffer.size());
    return std::vector<uint8_t>(buffer.begin(), buffer.begin() + long(n));
}

} // namespace

bool ParseFault(const std::string& name, Fault& fault)
{
    static const std::map<std::string, Fault> names = {
        {"none", Fault::None},         {"error", Fault::Error},       {"busy", Fault::Busy},
        {"silent", Fault::Silent},     {"slow", Fault::Slow},         {"badsum", Fault::BadSum},
        {"truncate", Fault::Truncate}, {"wrongcode", Fault::WrongCode}, {"close", Fault::Close},
    };
    const auto it = names.find(name);
    // An unknown name leaves fault as the caller had it.
    if (it == names.end())
        return false;
    fault = it->second;
    return true;
}

CommServer::CommServer(const Options& options) : m_options(options), m_fault(options.fault) {}

CommServer::~CommServer()
{
    Stop();
    if (m_listen >= 0)
        ::close(m_listen);
}

bool CommServer::Listen()
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0) {
        std::perror("tavcomm: socket");
        return false;
    }
    int one = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(m_options.port);
    // This stand-in serves this computer only: loopback addresses (127.0.0.0/8).
    if (::inet_pton(AF_INET, m_options.bindAddress.c_str(), &a.sin_addr) != 1
        || (ntohl(a.sin_addr.s_addr) >> 24) != 127) {
        std::fprintf(stderr, "tavcomm: bind address %s is not a loopback address\n", m_options.bindAddress.c_str());
        return false;
    }
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 16) != 0) {
        std::fprintf(stderr, "tavcomm: cannot listen on %s:%u: %s\n", m_options.bindAddress.c_str(),
                     unsigned(m_options.port), std::strerror(errno));
        return false;
    }
    // Asks for the address actually bound: with port 0 in the options the system picks a free
    // port, and m_port then holds the real one.
    socklen_t len = sizeof a;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    return true;
}

void CommServer::Run()
{
    int nextClient = 1;
    // The 200 ms limit of the poll bounds how long a stop goes unnoticed while no client connects.
    while (!m_stop) {
        pollfd pf{m_listen, POLLIN, 0};
        if (::poll(&pf, 1, 200) <= 0)
            continue;
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Sends small replies at once instead of letting TCP hold them back to join them with
        // later data.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const int id = nextClient++;
        {
            std::lock_guard<std::mutex> lock(m_threadsMutex);
            if (m_activeClients >= m_options.maxClients) {
                // Every client thread is taken: this connection is refused, the others go on.
                std::fprintf(stderr, "tavcomm: %d clients already, connection refused\n", m_activeClients);
                ::close(fd);
                continue;
            }
            // Counted before the thread starts, so that the limit already includes a client whose
            // thread is not running yet. The thread lowers the count when it is done, or the
            // handler below does when no thread could be started.
            ++m_activeClients;
        }
        try {
            // The detached thread uses this object until it ends, so the server has to outlive its
            // client threads.
            std::thread([this, fd, id] {
                serveClient(fd, id);
                std::lock_guard<std::mutex> lock(m_threadsMutex);
                --m_activeClients;
            }).detach();
        } catch (const std::system_error& e) {
            std::fprintf(stderr, "tavcomm: no thread for a client (%s), connection refused\n", e.what());
            ::close(fd);
            std::lock_guard<std::mutex> lock(m_threadsMutex);
            --m_activeClients;
        }
    }
    // Give the client threads a moment to see the stop flag.
    for (int i = 0; i < 50; ++i) {
        {
            std::lock_guard<std::mutex> lock(m_threadsMutex);
            if (m_activeClients == 0)
                break;
        }
        // Fifty rounds of 20 ms make about one second at most. The lock is released before the
        // sleep, as the client threads need it to lower the count.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CommServer::Stop()
{
    // Only sets the flag and does not wait; Run and the client threads see it at their next check.
    m_stop = true;
}

void CommServer::SetFault(const FaultSetting& setting)
{
    std::lock_guard<std::mutex> lock(m_faultMutex);
    m_fault = setting;
    // A new setting starts counting afresh, even when it equals the previous one.
    m_faultUsed = 0;
}

// Decides whether the fault applies to this request and counts the use. A negative code matches
// every function, and a count of zero or less sets no limit. With code 8 and count 2, the first
// two requests of code 8 from whichever clients are hit and the third is answered normally.
bool CommServer::takeFault(int code, FaultSetting& active)
{
    std::lock_guard<std::mutex> lock(m_faultMutex);
    if (m_fault.fault == Fault::None)
        return false;
    if (m_fault.code >= 0 && m_fault.code != code)
        return false;
    if (m_fault.count > 0 && m_faultUsed >= m_fault.count)
        return false;
    ++m_faultUsed;
    // Hands out a copy, so the caller can go on without the lock while SetFault changes the
    // setting.
    active = m_fault;
    return true;
}

void CommServer::serveClient(int fd, int clientId)
{
    std::vector<uint8_t> request;
    while (!m_stop) {
        // The idle limit also covers the wait for the next request, so a client that stays quiet
        // for idleTimeoutMs is disconnected.
        const int rc = readMessage(fd, request, m_stop, m_options.idleTimeoutMs);
        if (rc == 1)
            break;
        if (rc != 0) {
            // A damaged request: say so and go on with the next one.
            sendAll(fd, encodeMessage({kServerError}, false));
            continue;
        }
        bool closeAfter = false, corruptSum = false, silent = false;
        const std::vector<uint8_t> reply = handle(request, clientId, closeAfter, corruptSum, silent);
        if (closeAfter)
            break;
        if (silent)
            continue;
        if (!sendAll(fd, encodeMessage(reply, corruptSum)))
            break;
    }
    ::close(fd);
    // Reached on every way out of the loop, so handles the client did not close itself are closed
    // and its ports become free again.
    releaseClient(clientId);
}

std::vector<uint8_t> CommServer::handle(const std::vector<uint8_t>& request, int clientId, bool& closeAfter,
                                        bool& corruptSum, bool& silent)
{
    if (request.empty())
        return {kServerError};
    const uint8_t code = request[0];
    FaultSetting fault;
    const bool faulty = takeFault(code, fault);
    if (faulty) {
        // Error, Busy, Silent and Close answer before the library is called, so the request has no
        // effect on the controller. The other faults let the call run and only delay or spoil its
        // reply.
        switch (fault.fault) {
        case Fault::Error: return {kServerError};
        case Fault::Busy: return {kBusy};
        case Fault::Silent: silent = true; return {};
        case Fault::Close: closeAfter = true; return {};
        case Fault::Slow: std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs)); break;
        case Fault::BadSum: corruptSum = true; break;
        default: break;
        }
    }
    const auto layout = Layouts().find(code);
    if (layout == Layouts().end())
        return {kServerError};
    std::vector<Value> values;
    // Starts at 1, behind the function code.
    if (!decodeFields(layout->second, request, 1, values))
        return {kServerError};
    bool busy = false;
    const int32_t result = dispatch(code, values, clientId, busy);
    if (busy)
        return {kBusy};
    std::vector<uint8_t> reply;
    // Flipping the top bit gives a code that no layout has, for example 133 for 5, and that
    // differs from kServerError and kBusy.
    reply.push_back(faulty && fault.fault == Fault::WrongCode ? uint8_t(code ^ 0x80) : code);
    encodeFields(values, reply);
    // The status closes the reply as four bytes, so a truncated one ends right behind its fields.
    // A full reply to code 8 has 1 + 4 + 1 + 32 + 4 = 42 bytes.
    if (!(faulty && fault.fault == Fault::Truncate)) {
        for (int k = 0; k < 4; ++k)
            reply.push_back(uint8_t(uint32_t(result) >> (8 * k)));
    }
    // Text answers vary in length: a command reply of 10000 bytes no longer fits once the code,
    // the other fields and the status are added.
    if (reply.size() > size_t(kCapacity))
        return {kServerError};
    return reply;
}

// Calls the library function for a code and puts its results into v, in place of what the client
// sent there. The result is the status for the end of the reply; when busy is set it is ignored,
// and the client gets kBusy alone.
int32_t CommServer::dispatch(uint8_t code, std::vector<Value>& v, int clientId, bool& busy)
{
    auto h = [&](size_t i) { return int32_t(v[i].number); };
    auto b = [&](size_t i) { return uint8_t(v[i].number); };
    auto w = [&](size_t i) { return uint16_t(v[i].number); };
    auto rec = [&](size_t i) { return static_cast<void*>(v[i].bytes.data()); };
    auto u32at = [&](size_t i, size_t off) { return le32(v[i].bytes.data() + off); };

    // A handle serves only the client that opened it; to any other it is not open.
    if (TakesHandle(code) && (v.empty() || !ownsHandle(clientId, h(0))))
        return TAV_STATUS_INVALID_CONNECTION;

    // Connect calls: a port that another client holds is busy until that client lets it go.
    if (code == 1 || code == 2 || code == 4) {
        // The key is the text in capitals, so com1 and COM1 are the same port. For code 4 it is
        // the address alone, without the port number. The library still gets the text as the
        // client wrote it.
        std::string port = upper(text(v[2]));
        {
            std::lock_guard<std::mutex> lock(m_portMutex);
            const auto owner = m_portOwner.find(port);
            if (owner != m_portOwner.end() && owner->second != clientId) {
                busy = true;
                return 0;
            }
        }
        int32_t handle = 0;
        int32_t rc;
        {
            std::lock_guard<std::mutex> lock(m_libraryMutex);
            const std::string name = text(v[2]);
            if (code == 4)
                rc = TavConnectNet(h(0), h(1), name.c_str(), w(3), h(4), m_options.netTimeout1,
                                   m_options.netTimeout2, m_options.ping, &handle);
            else if (code == 1)
                rc = TavConnect(h(0), h(1), name.c_str(), h(3), m_options.commTimeout1, m_options.commTimeout2,
                                &handle);
            else
                rc = TavConnect8Bit(h(0), h(1), name.c_str(), h(3), m_options.commTimeout1,
                                    m_options.commTimeout2, &handle);
        }
        // The handle is the last field in all three connect layouts. It stays 0, which is no valid
        // handle, when the library sets none.
        v.back().number = handle;
        // Only a successful connect is recorded; after a failed one the port stays open to other
        // clients.
        if (rc == 0) {
            std::lock_guard<std::mutex> lock(m_portMutex);
            m_portOwner[port] = clientId;
            m_handlePort[handle] = port;
            m_clientHandles[clientId].insert(handle);
        }
        return rc;
    }

    // Held for the whole call, so the library serves one client at a time and a slow call makes
    // the others wait. The ownership check above runs before it is taken.
    std::lock_guard<std::mutex> lock(m_libraryMutex);
    switch (code) {
    case 5: {
        const int32_t rc = TavDisconnect(h(0));
        // Taken while m_libraryMutex is held. Code that needs both locks must keep this order, or
        // two threads could wait for each other.
        std::lock_guard<std::mutex> plock(m_portMutex);
        const auto it = m_handlePort.find(h(0));
        if (it != m_handlePort.end()) {
            m_portOwner.erase(it->second);
            m_handlePort.erase(it);
        }
        m_clientHandles[clientId].erase(h(0));
        return rc;
    }
    case 6: return TavSetAddress(h(0), b(1), b(2), h(3));
    case 7: return TavSetUserID(h(0), b(1), h(2));
    case 8: return TavGetVersion(h(0), b(1), rec(2));
    case 11:
    case 12: {
        const std::string name = text(v[2]);
        return code == 11 ? TavTftpRead(h(0), b(1), name.c_str(), w(3), rec(4))
                          : TavTftpWrite(h(0), b(1), name.c_str(), w(3), rec(4));
    }
    case 14: return TavGetHWSTA(h(0), b(1), rec(2));
    case 16: return TavSetName(h(0), b(1), rec(2));
    case 17: return TavGetDeviceStatus(h(0), b(1), rec(2));
    case 21: return TavGetServiceRequest(h(0), b(1), rec(2));
    case 22: return TavSetAddressWithSerialnumber(h(0), b(1), b(2), rec(3));
    case 23: return TavIsZelUp(h(0), b(1));
    case 24: return TavSetRTC(h(0), b(1), b(2), w(3), b(4), b(5), b(6), b(7), b(8));
    // The 16-byte record holds four 32-bit masks, read at the offsets 0, 4, 8 and 12.
    case 25: return TavSrqActivation(h(0), b(1), u32at(2, 0), u32at(2, 4), u32at(2, 8), u32at(2, 12));
    case 28: return TavOutput(h(0), b(1), rec(2));
    case 29: return TavGetKeycodesOfAllLines(h(0), b(1), rec(2), rec(3), rec(4), rec(5), rec(6));
    case 30: return TavPermit(h(0), b(1), w(2), w(3), w(4), w(5), w(6), w(7), w(8), w(9));
    case 32: {
        std::vector<char> buffer(TAV_COMPORTS_BUFFER, '\0');
        const int32_t rc = TavGetAvailableComPorts(buffer.data());
        // Replaces the text that the client sent, which this call does not use; the string may
        // come back longer or shorter.
        v[0].bytes = bufferText(buffer);
        return rc;
    }
    case 33: {
        std::vector<char> buffer(TAV_SEARCH_BUFFER, '\0');
        const std::string local = text(v[0]), target = text(v[1]);
        const int32_t rc = TavGetAvailableZELNet(local.c_str(), target.c_str(), h(2), w(3), w(4), buffer.data());
        v[5].bytes = bufferText(buffer);
        return rc;
    }
    case 34: {
        std::vector<char> reply(TAV_CMDREPLY_BUFFER, '\0');
        const std::string local = text(v[0]), target = text(v[1]);
        const std::string command = text(v[3]);
        // Carries the command's length in and the reply's length out.
        int32_t length = int32_t(command.size());
        const int32_t rc = TavSetCmd(local.c_str(), target.c_str(), w(2), command.c_str(), reply.data(), &length);
        // The library's length is clamped to its buffer.
        length = std::clamp<int32_t>(length, 0, TAV_CMDREPLY_BUFFER);
        // Copied by length and not up to a zero byte, so a reply that contains zero bytes arrives
        // whole.
        v[4].bytes.assign(reply.begin(), reply.begin() + length);
        return rc;
    }
    case 35: {
        std::vector<char> buffer(TAV_MACADDRESS_BUFFER, '\0');
        const int32_t rc = TavGetMacAddress(buffer.data());
        v[0].bytes = bufferText(buffer);
        return rc;
    }
    case 36: return TavIsVersionValid(h(0), h(1));
    case 37:
        return TavSrqActivationExt(h(0), b(1), u32at(2, 0), u32at(2, 4), u32at(2, 8), u32at(2, 12), u32at(3, 0),
                                   u32at(3, 4));
    case 38: return TavGetEoLOfAllLines(h(0), b(1), rec(2), rec(3), rec(4), rec(5), rec(6));
    case 39: return TavGetLastEventItemNoSRQ2(h(0), b(1), rec(2));
    case 40: return TavGetPrevEventItem2(h(0), b(1), rec(2));
    case 42: {
        TavFileNameField field;
        // The layout guarantees ten bytes here. They are copied as they are, since the field is a
        // fixed record and need not have a terminator.
        std::memcpy(field.name, v[2].bytes.data(), TAV_FILENAME_FIELD_SIZE);
        int32_t length = h(3);
        const int32_t rc = TavGetFileLength(h(0), b(1), field, &length);
        v[3].number = length;
        return rc;
    }
    case 43: {
        const std::string address = text(v[0]);
        // The request carries only the address; the time limit comes from the options of the
        // server.
        return TavPing(address.c_str(), m_options.ping);
    }
    case 44: return TavGetDeadlyError(h(0));
    // handle turns away codes without a layout, so this is met only by a code that has a layout
    // but no case here. 128 is the status for not supported.
    default: return 128;
    }
}

bool CommServer::ownsHandle(int clientId, int32_t handle)
{
    std::lock_guard<std::mutex> lock(m_portMutex);
    const auto it = m_clientHandles.find(clientId);
    // Uses find instead of the index operator, which would add an empty entry for a client that
    // has no handles.
    return it != m_clientHandles.end() && it->second.count(handle) != 0;
}

void CommServer::releaseClient(int clientId)
{
    std::set<int32_t> handles;
    {
        std::lock_guard<std::mutex> lock(m_portMutex);
        // Copies the handles and clears the records under m_portMutex, then lets that lock go
        // before the library is called. Waiting for m_libraryMutex with it held would reverse the
        // order used in dispatch and could lock up both threads.
        handles = m_clientHandles[clientId];
        m_clientHandles.erase(clientId);
        for (int32_t handle : handles) {
            const auto it = m_handlePort.find(handle);
            if (it != m_handlePort.end()) {
                m_portOwner.erase(it->second);
                m_handlePort.erase(it);
            }
        }
    }
    std::lock_guard<std::mutex> lock(m_libraryMutex);
    for (int32_t handle : handles)
        TavDisconnect(handle);
}

} // namespace tavcomm
