#pragma once
// The wire between the network library and the simulated controllers (outside/zelsim).
// A connection (TCP to a network interface, or a serial line) carries frames:
//   request: 'Z' 'Q' seq(u16) length(u16) payload: op(u8) address(u8) data...
//   reply:   'Z' 'A' seq(u16) length(u16) payload: status(i32) data...
//   notice:  'Z' 'S' 0(u16) length(u16) payload: address(u8)
// The reply repeats the request's sequence number, so a late answer to an earlier request
// is recognised and dropped. A connection that asked for them with OpWatch also gets notices,
// unasked: a controller on it has a service request that its mask lets through. All integers
// are little-endian. Described in outside/README.md.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tavsim {

enum Op : uint8_t {
    OpHello = 1,           // data: i32 userId, i32 major, i32 minor, u8 bits (0 network, 8 or 9 serial)
    OpIsUp = 2,            // -
    OpGetVersion = 3,      // reply: 32 bytes
    OpSetAddress = 4,      // data: u8 new address
    OpSetAddressSerial = 5,// data: u8 new address, 16 bytes serial
    OpSetUserId = 6,       // data: i32 user id
    OpGetHwSta = 7,        // reply: 28 bytes
    OpSetName = 8,         // data: 29 bytes
    OpGetFileLength = 9,   // data: 10 bytes name; reply: i32 length
    OpTftpRead = 10,       // data: u16 block, str name; reply: 60 bytes
    OpTftpWrite = 11,      // data: u16 block, str name, 60 bytes; reply: 60 bytes
    OpGetEol = 12,         // reply: 4 x 10 bytes, 8 bytes
    OpGetKeycodes = 13,    // reply: 4 x 10 bytes, 8 bytes
    OpSrqActivation = 14,  // data: 16 bytes mask, 8 bytes parameters, u8 with parameters
    OpOutput = 15,         // data: 12 bytes
    OpGetDeviceStatus = 16,// reply: 20 bytes
    OpGetServiceRequest = 17, // reply: 16 bytes
    OpSetRtc = 18,         // data: u8 weekday, u16 year, u8 month, day, hour, minute, second
    OpPermit = 19,         // data: 8 x u16
    OpLastEvent = 20,      // reply: 116 bytes
    OpPrevEvent = 21,      // reply: 116 bytes
    OpSetCallNumber = 22,  // data: str number
    OpWatch = 23,          // data: u8 1 notices on, 0 off
};

constexpr char kNotice = 'S';

// Datagram commands of a network interface (UDP): the text command bytes as the suite sends
// them; the reply datagram is the interface's answer text.
constexpr uint16_t kMaxFrame = 4096;

class Writer {
public:
    std::vector<uint8_t> bytes;
    void u8(uint8_t v) { bytes.push_back(v); }
    void u16(uint16_t v) { u8(uint8_t(v)); u8(uint8_t(v >> 8)); }
    void i32(int32_t v) { const uint32_t u = uint32_t(v); for (int i = 0; i < 4; ++i) u8(uint8_t(u >> (8 * i))); }
    void raw(const void* p, size_t n) { const auto* b = static_cast<const uint8_t*>(p); bytes.insert(bytes.end(), b, b + n); }
    void str(const std::string& s) { const size_t n = s.size() > 255 ? 255 : s.size(); u8(uint8_t(n)); raw(s.data(), n); }
};

class Reader {
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    bool ok() const { return m_ok; }
    size_t remaining() const { return m_n - m_pos; }
    uint8_t u8() { uint8_t v = 0; raw(&v, 1); return v; }
    uint16_t u16() { uint8_t b[2] = {0, 0}; raw(b, 2); return uint16_t(b[0] | (b[1] << 8)); }
    int32_t i32() { uint8_t b[4] = {0, 0, 0, 0}; raw(b, 4); return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24)); }
    void raw(void* out, size_t n) {
        if (!m_ok || m_pos + n > m_n) { m_ok = false; std::memset(out, 0, n); return; }
        std::memcpy(out, m_p + m_pos, n);
        m_pos += n;
    }
    std::string str() { const uint8_t n = u8(); std::string s(n, '\0'); if (n) raw(s.data(), n); return s; }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
    bool m_ok = true;
};

// A whole frame: magic, sequence number, length, payload.
inline std::vector<uint8_t> MakeFrame(char kind, uint16_t seq, const std::vector<uint8_t>& payload) {
    Writer w;
    w.u8('Z');
    w.u8(uint8_t(kind));
    w.u16(seq);
    w.u16(uint16_t(payload.size()));
    w.raw(payload.data(), payload.size());
    return w.bytes;
}

// Takes one complete frame of one of the given kinds from the front of buf, if there is one,
// and tells its kind. Returns false when more bytes are needed; a buffer that does not start
// with a frame header is resynchronised by dropping bytes up to the next 'Z'.
inline bool TakeFrameOf(std::vector<uint8_t>& buf, const char* kinds, char& kind, uint16_t& seq,
                        std::vector<uint8_t>& payload) {
    const auto isKind = [kinds](uint8_t k) { return k != 0 && std::strchr(kinds, char(k)) != nullptr; };
    for (;;) {
        size_t skip = 0;
        while (skip < buf.size() && !(buf[skip] == 'Z' && (skip + 1 >= buf.size() || isKind(buf[skip + 1]))))
            ++skip;
        if (skip)
            buf.erase(buf.begin(), buf.begin() + long(skip));
        if (buf.size() < 6)
            return false;
        const uint16_t len = uint16_t(buf[4] | (buf[5] << 8));
        if (len > kMaxFrame) {
            buf.erase(buf.begin());
            continue;
        }
        if (buf.size() < size_t(6) + len)
            return false;
        kind = char(buf[1]);
        seq = uint16_t(buf[2] | (buf[3] << 8));
        payload.assign(buf.begin() + 6, buf.begin() + 6 + len);
        buf.erase(buf.begin(), buf.begin() + 6 + len);
        return true;
    }
}

// The same for one kind.
inline bool TakeFrame(std::vector<uint8_t>& buf, char kind, uint16_t& seq, std::vector<uint8_t>& payload) {
    const char kinds[2] = {kind, '\0'};
    char taken = 0;
    return TakeFrameOf(buf, kinds, taken, seq, payload);
}

} // namespace tavsim
