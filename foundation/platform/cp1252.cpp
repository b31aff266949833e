/*
 * Converts both ways between UTF-16 text and single bytes through one table for 0x80 to 0x9F, so
 * bytes decoded and encoded again come back unchanged.
 */
#include "foundation/platform/cp1252.h"

namespace tav {
namespace {
// Code points of bytes 0x80..0x9F; 0 where the byte is unassigned (mapped to the C1 control of the same value).
const char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Code points below 0x80 and from 0xA0 to 0xFF equal their byte. The rest are looked up: U+20AC at
// index 0 gives 0x80, while U+0080, absent from the table, gives '?'.
char encodeOne(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}
} // namespace

QByteArray ToCp1252(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar ch : text)
        out.append(encodeOne(ch.unicode()));
    return out;
}

qsizetype FirstNonCp1252(const QString& text)
{
    // '?' is also a character of its own, so it marks a failure only when the input was something
    // else.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (encodeOne(text[i].unicode()) == '?' && text[i] != QLatin1Char('?'))
            return i;
    return -1;
}

QString FromCp1252(const char* bytes, qsizetype length)
{
    QString out(length, Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        to[i] = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b);
    }
    return out;
}

QString FromCp1252(const QByteArray& bytes) { return FromCp1252(bytes.constData(), bytes.size()); }

} // namespace tav
