/*
 * Converts between calendar dates and their cells on Sunday-first month sheets, corrects the grid
 * settings, and writes and reads the text of a day cell, working from its arguments alone.
 */
#include "authorization/calendars.h"

namespace tav {

int FirstWeekdayOfMonth(int year, int month)
{
    // Qt counts Monday as 1 and Sunday as 7; the remainder makes Sunday 0, so it ends as 1 and
    // Saturday as 7.
    return QDate(year, month, 1).dayOfWeek() % 7 + 1;
}

int CalendarDayAt(int year, int month, int column, int row)
{
    if (column < 0 || column > 6 || row < 1 || row > 6)
        return 0;
    // With a first weekday of 4, column 3 in row 1 gives 0 + 3 + 2 - 4 = 1.
    const int d = (row - 1) * 7 + column + 2 - FirstWeekdayOfMonth(year, month);
    return d >= 1 && d <= QDate(year, month, 1).daysInMonth() ? d : 0;
}

int SheetOfDate(const QDate& date, int firstYear)
{
    if (!date.isValid() || date.year() < firstYear || date.year() >= firstYear + CalendarYears)
        return -1;
    return (date.year() - firstYear) * 12 + date.month() - 1;
}

int CorrectMonthCol(int value) { return value < 1 || value > 4 ? 3 : value; }

int CorrectMonthRow(int value) { return value <= 0 ? 2 : value; }

QString TCalendarCell::Text() const
{
    if (day <= 0)
        return QString();
    if (!marked)
        return QString::number(day);
    if (name.isEmpty())
        return QLatin1Char('*') + QString::number(day);
    return QLatin1Char('*') + name + QLatin1Char('*') + QString::number(day);
}

QString CalendarMarkName(const QString& cellText)
{
    if (!cellText.startsWith(QLatin1Char('*')))
        return QString();
    const qsizetype second = cellText.indexOf(QLatin1Char('*'), 1);
    return second < 0 ? QString() : cellText.mid(1, second - 1);
}

} // namespace tav
