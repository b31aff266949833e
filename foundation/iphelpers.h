#pragma once
// IPv4 addresses as the suite stores and sends them: a 32-bit value with the first octet of
// the dotted text in the lowest byte (192.168.1.10 is 0x0A01A8C0).
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tav {

using IpAddress = std::uint32_t;

// Parses up to four dot-separated decimal octets (0-255); missing octets stay 0 and text after
// the fourth dot is ignored. An empty or non-numeric octet, or one above 255, gives false and 0.
bool TextToIp(const QString& text, IpAddress& ip);
// IpToText of the parsed address; empty when the text is no valid address.
QString NormalizeIpAddress(const QString& text);
// The four bytes of a four-byte value, in order, as octets; otherwise false and 0.
bool BytesToIp(const QByteArray& raw, IpAddress& ip);

QString IpToText(IpAddress ip);
// Each octet padded with zeros to three digits: 192.168.001.010.
QString IpToText3(IpAddress ip);
// The octets in reverse order (to and from network byte order).
IpAddress SwapIpBytes(IpAddress ip);

// The number of host bits of a mask: zero bits counted from the last octet's lowest bit up to
// the first one bit; -1 when a zero bit follows a one bit (the mask is not contiguous).
int HostBitCount(IpAddress mask);
IpAddress NetworkAddress(IpAddress ip, IpAddress mask);
// The network address with all host bits set; 0 when the mask is not contiguous.
IpAddress BroadcastAddress(IpAddress mask, IpAddress ip);

} // namespace tav
