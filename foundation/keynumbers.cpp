/*
 * Converts keys between text forms and an eight-byte array. FormatKeyNumber and ParseKeyNumber
 * work with three decimal digits per byte; the other conversions read hexadecimal or PIN digits,
 * and ConvertKeyText rearranges a text by a recipe without building a key. Unreadable input is
 * treated differently from one to the next: ParseKeyNumber returns nothing, ConvertKeyText an
 * empty text, and the hexadecimal and PIN conversions put a substitute value in the affected
 * place. Where a family code is passed in or read from keycode.ini, it becomes byte 0.
 */
#include "foundation/keynumbers.h"

#include "foundation/filehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/inifile.h"
#include "foundation/strhelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace tav {
namespace {

// A sign with no digit after it fails, as does an empty text, because the size must exceed the
// start of the digits.
bool allDigits(const QString& s, bool allowSign)
{
    const qsizetype start = allowSign && !s.isEmpty() && (s.at(0) == u'-' || s.at(0) == u'+') ? 1 : 0;
    return s.size() > start && IsAsciiDigits(s.mid(start));
}

bool allHexDigits(const QString& s) { return !s.isEmpty() && IsAsciiHexDigits(s); }

// Two hexadecimal digits (nothing else) -> 0..255; -1 when unreadable.
int hexPair(const QString& pair)
{
    if (pair.size() != 2 || !allHexDigits(pair))
        return -1;
    return pair.toInt(nullptr, 16);
}

// Removes the last two characters of text and reads them as a hexadecimal byte.
int takeLastPair(QString& text)
{
    const QString pair = text.right(2);
    text.chop(2);
    return hexPair(pair);
}

// Pairs are taken from the end of the text: "0102030405" gives 5, 4, 3, 2, 1, 0, 0, 255.
// Characters before the last ten are ignored, and a text of fewer than ten leaves the whole key
// zero, byte 7 included.
TKeyBytes hexTextBytes(const QString& input)
{
    TKeyBytes key{};
    if (input.size() <= 9)
        return key;
    QString text = input;
    for (int i = 0; i <= 4; ++i) {
        const int v = takeLastPair(text);
        // An unreadable pair counts as 0 but is still removed, so the pairs before it keep their
        // places.
        key[i] = std::uint8_t(v < 0 ? 0 : v);
    }
    key[7] = 255;
    return key;
}

// The value of a character of a PIN code: "0" to "9" and "A" to "F"; -1 for any other.
int pinDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

QString threeDigits(int value) { return QStringLiteral("%1").arg(value, 3, 10, QLatin1Char('0')); }

class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A recipe holds the input format, the output format and the bit order, then one field for each
// output byte: "$" with a hexadecimal constant, or the number of an input group, counted from 1.
// The text "0A1B" with "H;D;S;2;1;$FF" gives "027010255". Every failure is thrown as an exception,
// which ConvertKeyText turns into an empty result.
QString convertOrThrow(QString text, const QStringList& fields)
{
    if (fields.size() < 3)
        throw ConvertError("Wrong recipe");
    QString inFormat = fields.at(0).trimmed().toUpper();
    if (inFormat == u"N") {
        const QString t = text.trimmed();
        if (!allDigits(t, true))
            throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
        bool ok = false;
        const qlonglong v = t.toLongLong(&ok, 10);
        if (!ok)
            throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
        // A negative number becomes its 64-bit two's complement, so -1 gives sixteen F digits.
        // From here on the number is handled as hexadecimal text: 300 becomes "12C" and is padded
        // below to "012C".
        text = QString::number(qulonglong(v), 16).toUpper();
        if (text.size() < 2)
            text.prepend(u'0');
        inFormat = QStringLiteral("H");
    }
    if (inFormat == u"H") {
        // Zeros are added on the left so that the groups end with the text: "ABC" is read as 0A
        // and BC.
        if (text.size() % 2 != 0)
            text.prepend(u'0');
    } else if (inFormat == u"D") {
        while (text.size() % 3 != 0)
            text.prepend(u'0');
    }
    const QString outFormat = fields.at(1).trimmed().toUpper();
    const QString order = fields.at(2).trimmed().toUpper();
    if ((outFormat != u"H" && outFormat != u"D") || (order != u"S" && order != u"B"))
        throw ConvertError("Wrong recipe");

    QString result;
    for (int f = 3; f < fields.size(); ++f) {
        const QString field = fields.at(f).trimmed();
        if (field.isEmpty())
            continue;
        int value = 0;
        if (field.startsWith(u'$')) {
            const QString hex = field.mid(1);
            bool ok = allHexDigits(hex);
            value = ok ? hex.toInt(&ok, 16) : 0;
            if (!ok)
                throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(field).toStdString());
        } else {
            if (!allDigits(field, true))
                throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(field).toStdString());
            // A number too large for int reads as 0 and is therefore refused below as a byte
            // index.
            const int n = field.toInt();
            if (n < 1)
                throw ConvertError(QStringLiteral("Wrong byte index %1").arg(n).toStdString());
            bool ok = false;
            // Compared by division: 3 x n of a large index would overflow.
            if (inFormat == u"D") {
                if (text.size() / 3 < n)
                    throw ConvertError("Sourcestring too short");
                const QString group = text.mid(3 * n - 3, 3);
                ok = allDigits(group, false);
                value = ok ? group.toInt() : 0;
            } else {
                if (text.size() / 2 < n)
                    throw ConvertError("Sourcestring too short");
                const QString pair = text.mid(2 * n - 2, 2);
                ok = allHexDigits(pair);
                value = ok ? pair.toInt(&ok, 16) : 0;
            }
            if (!ok)
                throw ConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
            // A decimal group can be as high as 999, which would be cut to eight bits by the cast;
            // such a value stays unchanged and is refused by the range test below. Constants
            // written with "$" are not reversed.
            if (value >= 0 && value <= 255 && order == u"B")
                value = ReverseBits(std::uint8_t(value));
        }
        if (value < 0 || value > 255)
            throw ConvertError(QStringLiteral("Wrong number %1").arg(value).toStdString());
        if (outFormat == u"D")
            result += threeDigits(value);
        else
            result += QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper();
    }
    return result;
}

} // namespace

QString FormatKeyNumber(const TKeyBytes& key)
{
    QString s;
    s.reserve(24);
    for (const std::uint8_t b : key)
        s += threeDigits(b);
    return s;
}

QString FormatKeyShort(const TKeyBytes& key)
{
    return threeDigits(key[1]) + threeDigits(key[2]) + threeDigits(key[3]);
}

// Read in place: a key table asks this for every key of every person, so no text is copied.
std::optional<TKeyBytes> ParseKeyNumber(const QString& input)
{
    static constexpr char16_t fill[3] = {u'2', u'5', u'5'};
    const qsizetype size = input.size();
    // Positions past the end of the text read as "255" repeated, so "001002" gives the bytes 1 and
    // 2 and then six times 255. An empty text gives 255 in all eight bytes.
    const auto at = [&](qsizetype i) { return i < size ? input.at(i).unicode() : fill[(i - size) % 3]; };
    TKeyBytes key{};
    for (int i = 0; i < 8; ++i) {
        // A group is three characters: an optional sign, then decimal digits.
        int value = 0;
        bool negative = false;
        for (int j = 0; j < 3; ++j) {
            const char16_t c = at(3 * i + j);
            if (j == 0 && (c == u'-' || c == u'+')) {
                negative = c == u'-';
                continue;
            }
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c - u'0');
        }
        // Only the low eight bits are kept: "-01" gives 255 and "300" gives 44. A sign takes up
        // one of the three characters of its group.
        key[size_t(i)] = std::uint8_t((negative ? -value : value) & 0xFF);
    }
    return key;
}

// The first digit of each pair goes into the low half of the byte: "1234" gives 0x21 and 0x43
// after the family byte, then five times 0xFF from the padding. Characters after the fourteenth
// are dropped, and lower-case letters count as 0 because pinDigit knows only capitals.
TKeyBytes PinToKeyNumber(const QString& input)
{
    QString code = input.left(14);
    while (code.size() < 14)
        code += u'F';
    // Any other character counts as 0.
    auto digit = [](QChar c) { return std::max(pinDigit(c), 0); };
    TKeyBytes key{};
    key[0] = PinFamilyCode;
    for (int i = 0; i < 7; ++i)
        key[i + 1] = std::uint8_t(digit(code.at(2 * i)) | (digit(code.at(2 * i + 1)) << 4));
    return key;
}

// Bit 0 changes places with bit 7, bit 1 with bit 6 and so on: 0x16 becomes 0x68.
std::uint8_t ReverseBits(std::uint8_t value)
{
    std::uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (value & (1u << i))
            r |= std::uint8_t(0x80u >> i);
    return r;
}

QString ConvertKeyText(const QString& text, const QString& recipe)
{
    QString result;
    const QStringList fields = recipe.split(u';');
    // An unknown input format is sorted out here and gives an empty result without an exception;
    // the other recipe errors come from convertOrThrow.
    const QString first = fields.value(0).trimmed().toUpper();
    if (first == u"H" || first == u"D" || first == u"N") {
        try {
            result = convertOrThrow(text, fields);
        } catch (const std::exception& e) {
            DebugTrace(QStringLiteral("Convert error|%"), QString::fromUtf8(e.what()));
            result.clear();
        }
    }
    DebugTrace(QStringLiteral("reader2code = \"%\""), result);
    return result;
}

// Looks up and reads keycode.ini on each call; the overload with a family code does no file
// access.
TKeyBytes ReaderCodeToKey(const QString& text) { return ReaderCodeToKey(text, ReadFamilyCode()); }

// The last pair of the text goes into byte 1: "12345678" gives 0x78, 0x56, 0x34, 0x12 in the bytes
// 1 to 4, and characters before the last eight are ignored. With fewer than eight characters only
// the family code is set and byte 7 stays 0.
TKeyBytes ReaderCodeToKey(const QString& input, std::uint8_t familyCode)
{
    TKeyBytes key{};
    key[0] = familyCode;
    if (input.size() <= 7)
        return key;
    QString text = input;
    for (int i = 1; i <= 4; ++i) {
        const int v = takeLastPair(text);
        key[i] = std::uint8_t(v < 0 ? 0 : v);
    }
    key[5] = 0;
    key[6] = 0;
    key[7] = 255;
    return key;
}

TKeyBytes HexTextToKey(const QString& text) { return hexTextBytes(text); }

TKeyBytes ImportHexTextToKey(const QString& text)
{
    TKeyBytes key = hexTextBytes(text);
    // The same limit as in hexTextBytes, so a text too short to be read keeps its all-zero key.
    // The two limits have to change together.
    if (text.size() > 9) {
        key[5] = 255;
        key[6] = 255;
    }
    return key;
}

// fillRight decides three things at once: the side that is padded, the end that is kept of a text
// that is too long, and the byte order. The pairs 12 34 56 78 go into the bytes 1 to 4 in this
// order without it, and as 78 56 34 12 with it.
TKeyBytes HexCodeToKey(std::uint8_t familyCode, const QString& input, std::uint8_t fillByte, bool fillRight)
{
    TKeyBytes key{};
    key[0] = familyCode;
    key[7] = 255;
    // Filled digit by digit with the fill byte's digits, so that a text of odd length keeps
    // every digit (a whole pair would push its last or first digit out).
    const QString fill = QStringLiteral("%1").arg(int(fillByte), 2, 16, QLatin1Char('0')).toUpper().repeated(HexCodeDigits / 2);
    QString text = input;
    if (fillRight) {
        if (text.size() < HexCodeDigits)
            text += fill.left(HexCodeDigits - text.size());
        text = text.right(HexCodeDigits);
    } else {
        if (text.size() < HexCodeDigits)
            text.prepend(fill.left(HexCodeDigits - text.size()));
        text = text.left(HexCodeDigits);
    }
    for (int i = 0; i < 4; ++i) {
        const int v = hexPair(text.mid(2 * i, 2));
        // An unreadable pair becomes 255, whatever the fill byte is.
        key[i + 1] = std::uint8_t(v < 0 ? 255 : v);
    }
    if (fillRight) {
        std::swap(key[1], key[4]);
        std::swap(key[2], key[3]);
    }
    return key;
}

// Shortens a code only by leading zeros, since dropping any other digit would change its value.
// The text is altered only when the result is true; a shorter one is accepted without padding, an
// empty one refused.
bool FitHexCode(QString& text)
{
    if (!allHexDigits(text))
        return false;
    const qsizetype surplus = text.size() - HexCodeDigits;
    if (surplus <= 0)
        return true;
    for (qsizetype i = 0; i < surplus; ++i)
        if (text[i] != u'0')
            return false;
    text.remove(0, surplus);
    return true;
}

bool IsPinCode(const QString& code)
{
    if (code.isEmpty() || code.size() > PinCodeDigits)
        return false;
    // Only capital letters pass, so "12a" is refused, although PinToKeyNumber would read its last
    // character as 0.
    return std::all_of(code.begin(), code.end(), [](QChar c) { return pinDigit(c) >= 0; });
}

std::uint8_t ReadFamilyCode(const QString& folder)
{
    const QDir dir(folder.isEmpty() ? GetCurrentFolder() : folder);
    QString path = dir.filePath(QStringLiteral("keycode.ini"));
    // The exact name is tried first; the folder is listed only if that fails, and the first match
    // in any letter case is taken.
    if (!QFileInfo::exists(path)) {
        // The name may be written in another case.
        path.clear();
        const QStringList names = dir.entryList(QDir::Files);
        for (const QString& name : names)
            if (name.compare(QStringLiteral("keycode.ini"), Qt::CaseInsensitive) == 0) {
                path = dir.filePath(name);
                break;
            }
        if (path.isEmpty())
            return DefaultFamilyCode;
    }
    const TIniFile ini(path);
    const QString value = ini.readString(QStringLiteral("Code"), QStringLiteral("Familycode")).trimmed();
    // An empty value is no hexadecimal number and leads to the default. Up to eight digits are
    // read, so "0000001F" gives 31, while "100" is 256 and too large for a byte, which gives the
    // default again.
    bool ok = allHexDigits(value) && value.size() <= 8;
    const int code = ok ? value.toInt(&ok, 16) : 0;
    if (!ok || code > 255)
        return DefaultFamilyCode;
    return std::uint8_t(code);
}

} // namespace tav
