/*
 * Translates between the text of a date or time edit and a date-time value, steered by one
 * upper-case pattern. The pattern's letters mark where the fields stand: writing replaces them
 * with digits, reading takes the characters at the same positions. The validity check and the
 * conversion go through the same two private readers, so a text is valid exactly when the
 * conversion uses its fields and not a fallback.
 */
#include "foundation/dateeditlogic.h"

#include "foundation/datehelpers.h"

namespace tav {

// Upper case is needed because the fields are looked up by upper-case letters: "dd.mm.yy" works
// like "DD.MM.YY".
TDateEditLogic::TDateEditLogic(TDateEditKind kind, const QString& pattern)
    : m_kind(kind), m_pattern(pattern.isEmpty() ? PatternFor(kind) : pattern.toUpper())
{
}

QString TDateEditLogic::PatternFor(TDateEditKind kind)
{
    switch (kind) {
    case TDateEditKind::ShortDate:
        return GetShortYearDateFormat();
    case TDateEditKind::LongDate:
        return GetLongDateFormat();
    case TDateEditKind::Time:
        break;
    }
    return QStringLiteral("HH:MM");
}

QString TDateEditLogic::EditMaskFor(const QString& pattern, TDateEditKind kind)
{
    QString mask = pattern;
    if (kind == TDateEditKind::Time) {
        mask.replace(QStringLiteral("HH"), QStringLiteral("00"));
        mask.replace(QStringLiteral("MM"), QStringLiteral("00"));
        mask.replace(QStringLiteral(":"), QStringLiteral("\\:"));
        return mask;
    }
    // "DD.MM.YYYY" becomes "90.90.0000": day and month may leave a digit blank, the year may not.
    mask.replace(QStringLiteral("YYYY"), QStringLiteral("0000"));
    mask.replace(QStringLiteral("YY"), QStringLiteral("00"));
    mask.replace(QStringLiteral("MM"), QStringLiteral("90"));
    mask.replace(QStringLiteral("DD"), QStringLiteral("90"));
    return mask;
}

QString TDateEditLogic::EditMask() const { return EditMaskFor(m_pattern, m_kind); }

bool TDateEditLogic::ReadField(const QString& text, QChar letter, int& value) const
{
    const int first = m_pattern.indexOf(letter);
    if (first < 0)
        return false;
    QString digits;
    // The run ends where the pattern changes its letter, so in "DD.MM.YY" the letter M takes
    // positions 3 and 4 only. A text that ends before the field gives no digits, and the
    // conversion below fails.
    for (int i = first; i < m_pattern.size() && m_pattern.at(i) == letter && i < text.size(); ++i)
        digits += text.at(i);
    // Optional digits of the mask stay blank, so " 7" and "7 " both mean 7.
    bool ok = false;
    const int v = digits.trimmed().toInt(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

bool TDateEditLogic::readDate(const QString& text, int& year, int& month, int& day) const
{
    int y = 0;
    if (!ReadField(text, QLatin1Char('D'), day) || !ReadField(text, QLatin1Char('M'), month) ||
        !ReadField(text, QLatin1Char('Y'), y))
        return false;
    if (m_kind == TDateEditKind::ShortDate)
        year = (CurrentYear() / 100) * 100 + y; // the current century: "99" read in 2024 is 2099
    else
        year = y;
    // A two-digit "00" has become a year such as 2000 by now and passes; a four-digit "0000" is
    // refused.
    if (month < 1 || month > 12 || year < 1 || year > 9999)
        return false;
    // 29.02.23 fails here when read as 2023, whose February has 28 days.
    return day >= 1 && day <= DaysInMonth(year, month);
}

bool TDateEditLogic::readTime(const QString& text, int& hour, int& minute) const
{
    if (!ReadField(text, QLatin1Char('H'), hour) || !ReadField(text, QLatin1Char('M'), minute))
        return false;
    // 24:00 and minute 60 are refused: the value read would silently become 00:00.
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59;
}

bool TDateEditLogic::IsValid(const QString& text) const
{
    int a = 0, b = 0, c = 0;
    if (m_kind == TDateEditKind::Time)
        return readTime(text, a, b);
    return readDate(text, a, b, c);
}

TDateTime TDateEditLogic::GetValue(const QString& text) const
{
    if (m_kind == TDateEditKind::Time) {
        int hour = 0, minute = 0;
        // 00:00 is also a valid entry, so only IsValid tells it from this fallback.
        if (!readTime(text, hour, minute))
            return TDateTime(0.0);
        return TDateTime::fromTime(QTime(hour, minute, 0));
    }
    int year = 0, month = 0, day = 0;
    if (!readDate(text, year, month, day))
        return TDateTime::today();
    return TDateTime::fromDate(QDate(year, month, day));
}

QString TDateEditLogic::SetValue(TDateTime value) const
{
    // The digits put in contain no pattern letter, so a later replacement cannot touch a field
    // already filled.
    QString text = m_pattern;
    if (m_kind == TDateEditKind::Time) {
        const QTime t = value.time();
        text.replace(QStringLiteral("HH"), QStringLiteral("%1").arg(t.hour(), 2, 10, QLatin1Char('0')));
        text.replace(QStringLiteral("MM"), QStringLiteral("%1").arg(t.minute(), 2, 10, QLatin1Char('0')));
        return text;
    }
    const QDate d = value.date();
    // The long year is padded with blanks, which ReadField trims again; the short one keeps the
    // last two digits, 2024 giving "24".
    if (m_kind == TDateEditKind::LongDate)
        text.replace(QStringLiteral("YYYY"), QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char(' ')));
    else
        text.replace(QStringLiteral("YY"), QStringLiteral("%1").arg(d.year() % 100, 2, 10, QLatin1Char('0')));
    text.replace(QStringLiteral("MM"), QStringLiteral("%1").arg(d.month(), 2, 10, QLatin1Char('0')));
    text.replace(QStringLiteral("DD"), QStringLiteral("%1").arg(d.day(), 2, 10, QLatin1Char('0')));
    return text;
}

} // namespace tav
