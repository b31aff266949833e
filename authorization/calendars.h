#pragma once
// The arithmetic of the month calendars: where a day lies on a month sheet (Sunday first),
// which year and month a sheet of the three-year grid shows, the corrected grid settings, and
// the text of a day cell built from its day, mark and name.
#include <QDate>
#include <QString>

namespace tav {

constexpr int CalendarSheetCount = 36;
constexpr int CalendarYears = 3;

// 1 = Sunday .. 7 = Saturday.
int FirstWeekdayOfMonth(int year, int month);
// Column 0 .. 6 and row 1 .. 6 of day d in a month whose first day has weekday w.
inline int CalendarColumn(int day, int firstWeekday) { return (day + firstWeekday - 2) % 7; }
inline int CalendarRow(int day, int firstWeekday) { return (day + firstWeekday - 2) / 7 + 1; }
// The day in a cell (0 when the cell holds none).
int CalendarDayAt(int year, int month, int column, int row);

// Sheet index 0 .. 35 of the grid and the month it shows.
inline int SheetYear(int index, int firstYear) { return firstYear + index / 12; }
inline int SheetMonth(int index) { return index % 12 + 1; }
// The sheet of a date; -1 outside the three years.
int SheetOfDate(const QDate& date, int firstYear);

// Sheets per row 1 .. 4 (0 or more than 4 become 3); visible rows (0 becomes 2).
int CorrectMonthCol(int value);
int CorrectMonthRow(int value);

// A day cell: "*name*day" for a marked day, "*day" for a mark without name, "day" otherwise.
struct TCalendarCell {
    int day = 0;
    bool marked = false;
    QString name;
    QString Text() const;
};
// The name between the first two asterisks of a cell text; empty for an unmarked text.
QString CalendarMarkName(const QString& cellText);

} // namespace tav
