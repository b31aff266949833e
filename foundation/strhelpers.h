#pragma once
// Small text helpers shared by all programs: masks, fixed widths, tokens, XML entities and
// dial strings.
#include <QString>

namespace tav {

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

// Replaces " & ' < > and the German umlauts and sharp s by their entities.
QString XmlEscape(const QString& text);
// Replaces the entities that XmlEscape writes by their characters, in one pass from left to
// right: text produced by a replacement is not looked at again ("&amp;lt;" gives "&lt;").
QString XmlUnescape(const QString& text);

} // namespace tav
