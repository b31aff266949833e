#pragma once
// Small text helpers shared by all programs: masks, fixed widths, tokens, XML entities and
// dial strings.
#include <QString>
#include <QStringList>
#include <algorithm>

namespace tav {

// The order of every list a person reads: German collation (Ö with O, ä with a, ß with ss),
// upper and lower case alike; whatever the process's locale. Negative, 0 or positive.
int GermanCompare(const QString& a, const QString& b);
inline bool GermanLess(const QString& a, const QString& b) { return GermanCompare(a, b) < 0; }
// Sorts rows by the text key(row) gives, keeping rows of equal keys in their order.
template <class List, class Key> void SortGerman(List& rows, Key key)
{
    std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return GermanLess(key(a), key(b)); });
}

// Replaces Placeholder in Text by Value, padded with blanks on the left to the placeholder's
// length and cut to it. The empty text when Placeholder does not occur in Text.
QString PutIntoMask(const QString& text, const QString& value, const QString& placeholder);

// Token := the text before the first Delimiter; it is removed from S together with the
// delimiter. Without a delimiter Token := S and S becomes empty.
void CutToken(QString& s, const QString& delimiter, QString& token);

QString RepeatChar(QChar ch, int count);

// The integer of Text (blanks around it allowed); 0 when Text is no integer.
int StrToIntOrZero(const QString& text);
// Decimal text padded with "0" on the left to Width (a minus sign stays in front).
QString IntToStrZero(qint64 value, int width);

QString RemoveChar(const QString& text, QChar ch);
// Padded with blanks on the right and cut to exactly Width characters.
QString FixWidth(const QString& text, int width);
// Text cut to at most Width characters at a blank, so that no word is cut in half; blanks at
// the end are dropped. A first word longer than Width is cut at Width.
QString CutAtWord(const QString& text, int width);
// Only the characters 0-9, "#" and "*" of Text, in order.
QString FilterDialString(const QString& text);

// Every character an ASCII digit 0-9 (true for the empty text). Other scripts' digits and
// full-width digits are not digits here: they would be read as another number or as none.
bool IsAsciiDigits(const QString& text);
// Every character 0-9, A-F or a-f (true for the empty text).
bool IsAsciiHexDigits(const QString& text);
// Reads an unsigned decimal number of ASCII digits at text[at]: at least minDigits and at most
// maxDigits (at most 9) of them (a digit after the last one is left for the caller, which then finds no
// separator there). Moves at behind the digits; false (at unchanged) with fewer digits.
bool ReadBoundedNumber(const QString& text, qsizetype& at, int minDigits, int maxDigits, int& value);

// A character's code point as messages name it: "U+0009", "U+1F511".
QString CodePointName(char32_t code);

// Why a text cannot go into an id or name field: the message's template and its arguments.
struct TTextRefusal {
    QString templ;
    QStringList args;
    bool refused() const { return !templ.isEmpty(); }
};
// A text fit for an id or name field (a person's id and names, a group's id): no control
// character (a NUL ends the text in the documents made from it, a line break or tab splits the
// lines and columns of files) and every character one the columns can hold. The refusal names
// the field (fieldName, as the user knows it) and the character: "Das Feld \"%\" enthält das
// Steuerzeichen % und kann so nicht gespeichert werden." or UnstorableTextTemplate (database.h).
// Checked where the text is entered; empty when the text is fit.
TTextRefusal NameTextRefusal(const QString& text, const QString& fieldName);
// A text with a character the columns cannot hold (any other character is fit).
TTextRefusal UnstorableTextRefusal(const QString& text);
// A text longer than its field's width in characters: "Das Feld \"%\" ist zu lang: es fasst
// höchstens % Zeichen, eingegeben sind %." (field, width, length); empty when it fits. A text is
// refused, never cut, so that nothing the user typed is lost without a word.
TTextRefusal TooLongTextRefusal(const QString& text, const QString& fieldName, int width);

// A text as a log or message shows it: a control character as its code point in brackets
// ("[U+0009]"), so that it neither breaks the line nor vanishes from it.
QString VisibleText(const QString& text);

// A field of a delimited export line: the separator and line breaks become blanks, so that a
// value can neither move the columns nor start a line of its own.
QString ExportField(QString text, QChar separator);

// Replaces " & ' < > and the German umlauts and sharp s by their entities.
QString XmlEscape(const QString& text);
// Replaces the entities that XmlEscape writes by their characters, in one pass from left to
// right: text produced by a replacement is not looked at again ("&amp;lt;" gives "&lt;").
QString XmlUnescape(const QString& text);

} // namespace tav
