#pragma once
// What the date and time edits of the form kit do with their text, without the widget: the
// pattern and edit mask, reading the fields at the pattern's positions, the century rule of
// the two-digit year, and writing a value back. "Today" comes from the injectable clock.
#include "foundation/platform/tavdatetime.h"

#include <QString>

namespace tav {

enum class TDateEditKind {
    ShortDate, // the locale's order with a two-digit year ("DD.MM.YY")
    LongDate,  // the same with a four-digit year ("DD.MM.YYYY")
    Time,      // "HH:MM"
};

class TDateEditLogic {
public:
    // pattern: as the edit shows it ("DD.MM.YY", "MM/DD/YYYY", "HH:MM"); empty takes the
    // locale's pattern for the kind (the time pattern is always "HH:MM").
    explicit TDateEditLogic(TDateEditKind kind, const QString& pattern = QString());

    TDateEditKind kind() const { return m_kind; }
    const QString& Pattern() const { return m_pattern; }
    // The edit mask: "0" required digit, "9" optional digit, "\" before a literal colon.
    QString EditMask() const;

    bool IsValid(const QString& text) const;
    // The value of a valid text; otherwise today (dates) or 00:00 (times). Never fails.
    TDateTime GetValue(const QString& text) const;
    QString SetValue(TDateTime value) const;

    // The decimal number at the positions where the pattern holds the letter (from its first
    // position on, while the pattern holds it and the text is long enough); false when the
    // pattern lacks the letter or the characters are no number.
    bool ReadField(const QString& text, QChar letter, int& value) const;

    static QString PatternFor(TDateEditKind kind);
    static QString EditMaskFor(const QString& pattern, TDateEditKind kind);

private:
    bool readDate(const QString& text, int& year, int& month, int& day) const;
    bool readTime(const QString& text, int& hour, int& minute) const;

    TDateEditKind m_kind;
    QString m_pattern;
};

} // namespace tav
