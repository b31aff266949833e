/*
 * Cuts, pads, checks and converts text for masks, fixed-width fields, numbers, exports, XML and
 * sorting. The functions keep no state between calls except GermanCompare, which holds one
 * collator per thread. The refusal functions return a message template with its arguments, and an
 * empty refusal means the text is accepted. XmlEscape and XmlUnescape share one entity table, so
 * an entry changed there affects both directions.
 */
#include "foundation/strhelpers.h"

#include "foundation/database.h"

#include <QCollator>
#include <QLocale>
#include <array>
#include <utility>

namespace tav {
namespace {
// One character and the entity written for it. The text is plain ASCII, as both users read it as
// Latin-1.
struct Entity {
    const char* text;
    char16_t ch;
};

// The order is that of the entity table the files were written with; escaping and unescaping
// both use it.
constexpr std::array<Entity, 12> kEntities{{
    {"&amp;", u'&'},
    {"&apos;", u'\''},
    {"&lt;", u'<'},
    {"&gt;", u'>'},
    {"&quot;", u'"'},
    {"&#196;", u'\u00C4'},
    {"&#214;", u'\u00D6'},
    {"&#220;", u'\u00DC'},
    {"&#228;", u'\u00E4'},
    {"&#246;", u'\u00F6'},
    {"&#252;", u'\u00FC'},
    {"&#223;", u'\u00DF'},
}};
} // namespace

// Only the first placeholder is filled, and the text keeps its length. "No ### end" with "7" and
// "###" gives "No   7 end"; "12345" is cut to "123". A missing placeholder gives an empty result,
// not the unchanged text.
QString PutIntoMask(const QString& text, const QString& value, const QString& placeholder)
{
    if (placeholder.isEmpty())
        return {};
    const qsizetype pos = text.indexOf(placeholder);
    if (pos < 0)
        return {};
    const qsizetype len = placeholder.size();
    const QString filled = value.rightJustified(len, QLatin1Char(' '), true);
    QString result = text;
    result.replace(pos, len, filled);
    return result;
}

// Takes the part before the first delimiter off s: "a;b;c" gives token "a" and leaves "b;c".
// Without a delimiter the whole rest is the token and s becomes empty. "a;" also leaves s empty,
// so a last empty field cannot be told from the end.
void CutToken(QString& s, const QString& delimiter, QString& token)
{
    const qsizetype pos = delimiter.isEmpty() ? -1 : s.indexOf(delimiter);
    if (pos < 0) {
        token = s;
        s.clear();
        return;
    }
    token = s.left(pos);
    s.remove(0, pos + delimiter.size());
}

QString RepeatChar(QChar ch, int count) { return count > 0 ? QString(count, ch) : QString(); }

int StrToIntOrZero(const QString& text)
{
    bool ok = false;
    // Base 10 is fixed, so "0x10" gives 0, as does a number beyond the int range.
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

QString IntToStrZero(qint64 value, int width)
{
    if (value < 0) {
        // Keep the sign in front of the zeros: -7 at width 4 is "-007".
        const QString digits = QString::number(value).mid(1);
        // The sign takes one place of the width. Longer numbers are not cut: 12345 at width 4
        // stays "12345".
        return QLatin1Char('-') + digits.rightJustified(width - 1, QLatin1Char('0'));
    }
    return QString::number(value).rightJustified(width, QLatin1Char('0'));
}

QString RemoveChar(const QString& text, QChar ch)
{
    QString result = text;
    result.remove(ch);
    return result;
}

QString FixWidth(const QString& text, int width)
{
    if (width <= 0)
        return {};
    // The last argument also cuts: at width 4 "abcdef" becomes "abcd" and "ab" gets two blanks.
    return text.leftJustified(width, QLatin1Char(' '), true);
}

QString CutAtWord(const QString& text, int width)
{
    if (width <= 0)
        return {};
    if (text.size() <= width)
        return text;
    qsizetype end = width;
    // The text is longer than width here, so this index exists. "Hello big world" at width 9 has a
    // blank there and gives "Hello big"; at width 7 it goes back to the blank at 5 and gives
    // "Hello".
    if (text.at(width) != QLatin1Char(' ')) {
        const qsizetype blank = text.lastIndexOf(QLatin1Char(' '), width - 1);
        // Without a blank, or with one only at position 0, the text is cut hard at width; cutting
        // at 0 would leave nothing.
        if (blank > 0)
            end = blank;
    }
    QString out = text.left(end);
    while (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

// Everything else is dropped, a leading plus included: "+49 (0)30-12" gives "4903012".
QString FilterDialString(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('#') || c == QLatin1Char('*'))
            result.append(c);
    }
    return result;
}

// True for an empty text, so a caller that needs at least one digit must check that itself. Digits
// of other scripts are refused.
bool IsAsciiDigits(const QString& text)
{
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool IsAsciiHexDigits(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

// Reads at most maxDigits digits from at: "2024-05" with 4 and 4 gives 2024 and moves at to the
// "-". With too few digits at and value stay unchanged. A maxDigits of up to 9 keeps the number
// within int.
bool ReadBoundedNumber(const QString& text, qsizetype& at, int minDigits, int maxDigits, int& value)
{
    qsizetype end = at;
    int number = 0;
    while (end < text.size() && end - at < maxDigits && text[end] >= u'0' && text[end] <= u'9')
        number = number * 10 + (text[end++].unicode() - u'0');
    if (end - at < minDigits)
        return false;
    at = end;
    value = number;
    return true;
}

// At least four hex digits, so a tab is "U+0009" and longer codes keep their length.
QString CodePointName(char32_t code) { return QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper(); }

TTextRefusal NameTextRefusal(const QString& text, const QString& fieldName)
{
    // Tab and line breaks are control characters too. The first one found is reported, before the
    // check for unstorable characters.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            return {QStringLiteral("Das Feld \"%\" enthält das Steuerzeichen % und kann so nicht gespeichert werden."),
                    {fieldName, CodePointName(c.unicode())}};
    return UnstorableTextRefusal(text);
}

TTextRefusal UnstorableTextRefusal(const QString& text)
{
    const QString args = UnstorableTextArgs(text);
    if (args.isEmpty())
        return {};
    // The character and its code point, then the text, which may hold "|" itself.
    const QStringList parts = args.split(u'|');
    // The rest is joined again: arguments ending in "a|b" are split into two parts and put back as
    // "a|b".
    return {UnstorableTextTemplate, {parts[0], parts[1], parts.mid(2).join(u'|')}};
}

TTextRefusal TooLongTextRefusal(const QString& text, const QString& fieldName, int width)
{
    // Exactly width is accepted. Counted are UTF-16 units, so a character outside the basic plane
    // counts as two.
    if (text.size() <= width)
        return {};
    return {QStringLiteral("Das Feld \"%\" ist zu lang: es fasst höchstens % Zeichen, eingegeben sind %."),
            {fieldName, QString::number(width), QString::number(text.size())}};
}

// Makes control characters readable in messages: a tab between a and b shows as "a[U+0009]b".
QString VisibleText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control)
            out += u'[' + CodePointName(c.unicode()) + u']';
        else
            out += c;
    return out;
}

// Replaces one for one, so the field cannot break the line or column of an export. A CR LF pair
// becomes two blanks.
QString ExportField(QString text, QChar separator)
{
    for (QChar& c : text)
        if (c == separator || c == u'\r' || c == u'\n')
            c = u' ';
    return text;
}

QString XmlEscape(const QString& text)
{
    QString result;
    result.reserve(text.size() + text.size() / 4);
    // Works on the source characters in one pass, so the "&" of an inserted entity is not escaped
    // again.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        bool replaced = false;
        for (const Entity& e : kEntities) {
            if (e.ch == u) {
                result.append(QLatin1String(e.text));
                replaced = true;
                break;
            }
        }
        if (!replaced)
            result.append(c);
    }
    return result;
}

QString XmlUnescape(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('&')) {
            bool matched = false;
            for (const Entity& e : kEntities) {
                const QLatin1String ent(e.text);
                if (QStringView(text).mid(i).startsWith(ent)) {
                    result.append(QChar(e.ch));
                    // Goes on after the entity, so its result is not decoded twice: "&amp;lt;"
                    // gives "&lt;", not "<".
                    i += ent.size();
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        // An "&" that starts no entity of the table is kept as it stands.
        result.append(c);
        ++i;
    }
    return result;
}

int GermanCompare(const QString& a, const QString& b)
{
    // A collator is not safe to share between threads: one per thread.
    thread_local const QCollator collator = [] {
        QCollator c(QLocale(QLocale::German, QLocale::Germany));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    // Negative, zero or positive, as for sorting. Zero does not mean identical text, since case is
    // ignored.
    return collator.compare(a, b);
}

} // namespace tav
