/*
 * Turns date-time values into texts, numbers and parts, and builds such values from parts. The
 * date texts rest on the locale's short pattern, brought to fixed field widths once and then
 * varied for two-digit years or for Qt. Most functions take a value apart through its date() and
 * time(), so they agree on the day and time even where rounding to the millisecond matters. Apart
 * from the default locale and the current time, no state is shared.
 */
#include "foundation/datehelpers.h"

#include "foundation/strhelpers.h"

#include <QLocale>
#include <array>
#include <cmath>

namespace tav {
namespace {
constexpr qint64 kMsPerDay = 86400000;

// The umlaut is written as UTF-8 bytes, so these names must be read with fromUtf8; the day names
// below are plain ASCII.
const std::array<const char*, 12> kMonths{"Januar", "Februar", "M\xC3\xA4rz", "April",     "Mai",      "Juni",
                                          "Juli",   "August",  "September",  "Oktober", "November", "Dezember"};
// Sunday comes first to match DayOfWeek, which gives 1 for Sunday.
const std::array<const char*, 7> kShortDays{"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
const std::array<const char*, 7> kLongDays{"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                           "Donnerstag", "Freitag", "Samstag"};

// Brings every run of one pattern letter to the width the date texts use.
QString widenPattern(const QString& upper)
{
    // Each pass takes one run of equal characters, so "D.M.YY" becomes "DD.MM.YYYY" and separators
    // are copied as they are.
    QString result;
    qsizetype i = 0;
    while (i < upper.size()) {
        const QChar c = upper.at(i);
        qsizetype run = 1;
        while (i + run < upper.size() && upper.at(i + run) == c)
            ++run;
        if (c == QLatin1Char('Y'))
            result += run >= 4 ? QString(run, c) : QStringLiteral("YYYY");
        else if (c == QLatin1Char('M'))
            result += QStringLiteral("MM"); // month names ("MMM") are shown as numbers too
        else if (c == QLatin1Char('D') && run == 1)
            result += QStringLiteral("DD");
        else
            result += QString(run, c);
        i += run;
    }
    return result;
}

QTime timeOf(TDateTime t) { return t.time(); }
} // namespace

QString GermanMonthName(int month)
{
    return month >= 1 && month <= 12 ? QString::fromUtf8(kMonths[month - 1]) : QString();
}

QString GermanShortDayName(int dayOfWeek)
{
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? QString::fromLatin1(kShortDays[dayOfWeek - 1]) : QString();
}

QString GermanLongDayName(int dayOfWeek)
{
    return dayOfWeek >= 1 && dayOfWeek <= 7 ? QString::fromLatin1(kLongDays[dayOfWeek - 1]) : QString();
}

// The remainder moves Sunday to the front: 7 % 7 + 1 is 1, Monday gives 2 and Saturday 7.
int DayOfWeek(TDateTime d)
{
    // QDate counts Monday = 1 ... Sunday = 7.
    return d.date().dayOfWeek() % 7 + 1;
}

QString GetLongDateFormat() { return widenPattern(QLocale().dateFormat(QLocale::ShortFormat).toUpper()); }

QString GetShortYearDateFormat()
{
    QString pattern = GetLongDateFormat();
    pattern.replace(QStringLiteral("YYYY"), QStringLiteral("YY"));
    return pattern;
}

QString DisplayDateFormat()
{
    // The month stays in upper case because Qt reads "MM" as the month and "mm" as minutes.
    QString pattern = GetLongDateFormat();
    pattern.replace(QStringLiteral("YYYY"), QStringLiteral("yyyy"));
    pattern.replace(QStringLiteral("DD"), QStringLiteral("dd"));
    return pattern;
}

QString DisplayDateTimeFormat() { return DisplayDateFormat() + QStringLiteral(" HH:mm:ss"); }

QString DateToText(TDateTime date)
{
    // Day 0 is 1899-12-30, so a value holding only a time of day has no date text.
    if (DatePart(date) <= 0)
        return {};
    const QDate d = date.date();
    QString text = PutIntoMask(GetLongDateFormat(), IntToStrZero(d.day(), 2), QStringLiteral("DD"));
    text = PutIntoMask(text, IntToStrZero(d.month(), 2), QStringLiteral("MM"));
    return PutIntoMask(text, IntToStrZero(d.year(), 4), QStringLiteral("YYYY"));
}

QString DateTimeToText(TDateTime dateTime)
{
    return DateToText(dateTime) + QLatin1Char(' ') + dateTime.time().toString(QStringLiteral("HH:mm:ss"));
}

// Seconds are cut off, not rounded: 23:59:59 gives "23:59".
QString TimeToText(TDateTime time)
{
    const QTime t = timeOf(time);
    return IntToStrZero(t.hour(), 2) + QLatin1Char(':') + IntToStrZero(t.minute(), 2);
}

// Fixed widths with the largest unit first make stamps of four-digit years sort as text in time
// order; 2024-03-05 07:09 gives "202403050709".
QString DateTimeStamp(TDateTime dateTime)
{
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    return IntToStrZero(d.year(), 4) + IntToStrZero(d.month(), 2) + IntToStrZero(d.day(), 2) +
           IntToStrZero(t.hour(), 2) + IntToStrZero(t.minute(), 2);
}

int CurrentYear() { return CurrentDateTime().date().year(); }

// 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Checked before the table is indexed. The result 0 also makes a test such as "day <=
    // DaysInMonth" fail for each day from 1 on.
    if (month < 1 || month > 12)
        return 0;
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

int TimeToMinutes(TDateTime time)
{
    const QTime t = timeOf(time);
    return t.hour() * 60 + t.minute();
}

int TimeToMinutes24(TDateTime time)
{
    const QTime t = timeOf(time);
    // Only the exact midnight counts as 1440; 00:00:30 still gives 0.
    return t.msecsSinceStartOfDay() == 0 ? 1440 : t.hour() * 60 + t.minute();
}

// The parts are not range-checked: 24:00 is 1440 / 1440 = 1.0, and 06:00 is 0.25.
TDateTime EncodeHourMinute(int hour, int minute) { return TDateTime(double(hour * 60 + minute) / 1440.0); }

void DecodeTimeHMS(TDateTime time, std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second)
{
    const QTime t = timeOf(time);
    hour = std::uint16_t(t.hour());
    minute = std::uint16_t(t.minute());
    second = std::uint16_t(t.second());
}

void DecodeDateYMD(TDateTime date, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day)
{
    const QDate d = date.date();
    year = std::uint16_t(d.year());
    month = std::uint16_t(d.month());
    day = std::uint16_t(d.day());
}

qint64 DatePart(TDateTime d)
{
    // Through the date so that a value a hair below midnight that rounds up to it counts as
    // the next day, just as its date and time do.
    return qint64(std::floor(TDateTime::fromDate(d.date()).value()));
}

double TimePart(TDateTime d)
{
    // The time of day of the value as its date and time read it: a value before the epoch keeps
    // its time in the fraction's size (-1.25 is 06:00), and one that rounds up to midnight has none.
    return double(d.time().msecsSinceStartOfDay()) / kMsPerDay;
}

TDateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    // Parts are checked before encoding, so 29 February 2023 gives the current time.
    // CombineDateTime ends here as well.
    if (!QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second, msec))
        return TDateTime::now();
    return TDateTime::encode(year, month, day, hour, minute, second, msec);
}

TDateTime StartOfDay(TDateTime d) { return TDateTime::fromDate(d.date()); }

// Adds 86399999 of the day's 86400000 milliseconds to midnight, which leaves the result within the
// same day.
TDateTime EndOfDay(TDateTime d) { return TDateTime::fromDate(d.date()) + double(kMsPerDay - 1) / kMsPerDay; }

int YearOfDate(TDateTime d) { return d.date().year(); }
int MonthOfDate(TDateTime d) { return d.date().month(); }
int DayOfDate(TDateTime d) { return d.date().day(); }

// The time comes first and both parameters have the same type, so swapped arguments still compile.
// The date part of the first and the time part of the second are ignored.
TDateTime CombineDateTime(TDateTime time, TDateTime date)
{
    const QDate d = date.date();
    const QTime t = time.time();
    return MakeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

namespace {
// The month must have 31 days, as March and October do: an invalid QDate has weekday 0 and stays
// invalid in addDays, so the loop would not end. The 31st itself counts, as in March 2024; in
// October 2024 the search goes from Thursday the 31st back to the 27th.
TDateTime lastSundayBefore(int year, int month)
{
    QDate d(year, month, 31);
    while (d.dayOfWeek() != Qt::Sunday)
        d = d.addDays(-1);
    return TDateTime::fromDate(d);
}
} // namespace

TDateTime LastSundayOfMarch(int year) { return lastSundayBefore(year, 3); }
TDateTime LastSundayOfOctober(int year) { return lastSundayBefore(year, 10); }

} // namespace tav
