/*
 * Converts IPv4 addresses between text, raw bytes and a 32-bit value, and derives network and
 * broadcast addresses from a mask. Two addresses can be combined bit by bit as they are, but
 * counting bits across octets needs SwapIpBytes first, because the first octet sits in the lowest
 * byte.
 */
#include "foundation/iphelpers.h"

#include "foundation/strhelpers.h"

namespace tav {
namespace {
IpAddress octet(IpAddress ip, int index) { return (ip >> (8 * index)) & 0xFFu; }
} // namespace

bool TextToIp(const QString& text, IpAddress& ip)
{
    ip = 0;
    // The added dot ends the last octet like the others: "10.1" becomes "10.1." and gives
    // 10.1.0.0. An empty text becomes a single dot, whose empty octet is refused.
    const QString rest = text + QLatin1Char('.');
    IpAddress result = 0;
    qsizetype start = 0;
    for (int index = 0; index < 4; ++index) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'), start);
        if (dot < 0)
            break; // fewer than four octets: the missing ones stay 0
        const QStringView part = QStringView(rest).mid(start, dot - start);
        if (part.isEmpty())
            return false;
        unsigned value = 0;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            value = value * 10 + unsigned(c.unicode() - u'0');
            // Tested after each digit, so value never passes 2559 and a long run of digits cannot
            // overflow it.
            if (value > 255)
                return false;
        }
        result |= IpAddress(value) << (8 * index);
        start = dot + 1;
    }
    ip = result;
    return true;
}

QString NormalizeIpAddress(const QString& text)
{
    IpAddress ip = 0;
    return TextToIp(text, ip) ? IpToText(ip) : QString();
}

bool BytesToIp(const QByteArray& raw, IpAddress& ip)
{
    ip = 0;
    if (raw.size() != 4)
        return false;
    // Without the cast, a byte above 127 would be sign-extended where char is signed and would set
    // the bits of the later octets too.
    for (int i = 0; i < 4; ++i)
        ip |= IpAddress(static_cast<unsigned char>(raw.at(i))) << (8 * i);
    return true;
}

QString IpToText(IpAddress ip)
{
    return QStringLiteral("%1.%2.%3.%4").arg(octet(ip, 0)).arg(octet(ip, 1)).arg(octet(ip, 2)).arg(octet(ip, 3));
}

QString IpToText3(IpAddress ip)
{
    return IntToStrZero(octet(ip, 0), 3) + QLatin1Char('.') + IntToStrZero(octet(ip, 1), 3) + QLatin1Char('.') +
           IntToStrZero(octet(ip, 2), 3) + QLatin1Char('.') + IntToStrZero(octet(ip, 3), 3);
}

IpAddress SwapIpBytes(IpAddress ip)
{
    return (octet(ip, 0) << 24) | (octet(ip, 1) << 16) | (octet(ip, 2) << 8) | octet(ip, 3);
}

int HostBitCount(IpAddress mask)
{
    // In text order the last octet holds the host bits, so walk it first, lowest bit first.
    const IpAddress bits = SwapIpBytes(mask);
    int count = 0;
    bool seenOne = false;
    for (int bit = 0; bit < 32; ++bit) {
        const bool one = (bits >> bit) & 1u;
        if (one)
            seenOne = true;
        else if (seenOne)
            return -1;
        else
            ++count;
    }
    return count;
}

IpAddress NetworkAddress(IpAddress ip, IpAddress mask) { return ip & mask; }

IpAddress BroadcastAddress(IpAddress mask, IpAddress ip)
{
    const int hostBits = HostBitCount(mask);
    if (hostBits < 0)
        return 0;
    const IpAddress hostMask = hostBits >= 32 ? 0xFFFFFFFFu : ((IpAddress(1) << hostBits) - 1);
    return NetworkAddress(ip, mask) | SwapIpBytes(hostMask);
}

} // namespace tav
