// The month calendars offscreen: day positions, cell texts and hints, the corrected grid
// settings, marks outside the three years, and drags within and across sheets, reversed and
// ending off a day.
#include "authorization/calendars.h"
#include "authorization/forms/calendars.h"

#include <QTest>

using namespace tav;

namespace {
// Tests of a single month sheet and of the scrolling grid built from such sheets, without a
// database. The position functions turn a day into a column and row, and the tests use them to
// find the cells they check. For drags, makeGrid connects the grid's MarkDays callback to a list
// of Reported entries, and simulated mouse events on a sheet's viewport then have to produce the
// right entry as well as the right marks in the cells.
struct Reported {
    // Both days belong to the range, and first is the earlier one whichever way the mouse moved.
    QDate first, last;
    bool holiday = false;
};
} // namespace

class TestCalendars : public QObject {
    Q_OBJECT
private slots:
    void dayPositions_data();
    void dayPositions();
    void cellTextAndHint();
    void gridSettings();
    void dragAcrossSheets_data();
    void dragAcrossSheets();
    void dragEndingOffADayRestoresTheCell();

private:
    void makeGrid(THolidayCalendars& grid, QList<Reported>& reports);
};

void TestCalendars::dayPositions_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::newRow("June 2025 begins on Sunday") << 2025 << 6 << 1 << 0 << 1;
    // Column 0 is Sunday and rows count from 1. Day 30 lies 29 cells after the first cell: 29 = 4
    // * 7 + 1, which gives column 1 in row 5.
    QTest::newRow("June 2025, day 30") << 2025 << 6 << 30 << 1 << 5;
    QTest::newRow("March 2025 begins on Saturday") << 2025 << 3 << 1 << 6 << 1;
    // The month starts in column 6, so day 31 is at offset 6 + 30 = 36 = 5 * 7 + 1: column 1, row
    // 6, the most rows a month can need.
    QTest::newRow("March 2025, day 31 in row 6") << 2025 << 3 << 31 << 1 << 6;
    QTest::newRow("February 2026") << 2026 << 2 << 28 << 6 << 4;
    QTest::newRow("December 2008") << 2008 << 12 << 24 << 3 << 4;
}

void TestCalendars::dayPositions()
{
    QFETCH(int, year);
    QFETCH(int, month);
    QFETCH(int, day);
    QFETCH(int, column);
    QFETCH(int, row);
    const int w = FirstWeekdayOfMonth(year, month);
    QCOMPARE(CalendarColumn(day, w), column);
    QCOMPARE(CalendarRow(day, w), row);
    // The way back from cell to day must agree with the two functions above, as a mouse position
    // is resolved in that direction.
    QCOMPARE(CalendarDayAt(year, month, column, row), day);
    THolidayCalendar sheet;
    sheet.SetMonth(year, month, day);
    QCOMPARE(sheet.GetDay(column, row), day);
    QCOMPARE(sheet.CellText(column, row), QString::number(day));
}

void TestCalendars::cellTextAndHint()
{
    THolidayCalendar sheet;
    sheet.resize(210, 160);
    sheet.SetMonth(2025, 1, 1);
    // Hints are looked up by pixel position, so the sheet needs a size and has to be on screen
    // first.
    sheet.show();
    QVERIFY(QTest::qWaitForWindowExposed(&sheet));
    sheet.MarkDay(1, true, QStringLiteral("Neujahr"));
    // A mark without a name: the text has only the leading star, and there is no hint.
    sheet.MarkDay(2, true, QString());
    sheet.MarkDay(3, true, QStringLiteral("A*B"));
    sheet.MarkDay(40, true, QStringLiteral("x")); // outside the month
    // January 2025 begins on a Wednesday, so days 1 to 3 are in columns 3 to 5, all in row 1.
    const int w = FirstWeekdayOfMonth(2025, 1);
    QCOMPARE(sheet.CellText(CalendarColumn(1, w), 1), QStringLiteral("*Neujahr*1"));
    QCOMPARE(sheet.CellText(CalendarColumn(2, w), 1), QStringLiteral("*2"));
    bool marked = false;
    QCOMPARE(sheet.GetDay(CalendarColumn(3, w), 1, &marked), 3); // a "*" in the name keeps the day
    QVERIFY(marked);
    // The name is what stands between the stars; a text without a mark gives an empty name.
    QCOMPARE(THolidayCalendar::MarkName(QStringLiteral("*Neujahr*1")), QStringLiteral("Neujahr"));
    QCOMPARE(THolidayCalendar::MarkName(QStringLiteral("17")), QString());
    QCOMPARE(sheet.HintAt(sheet.DayPosition(1)), QStringLiteral("Neujahr"));
    QCOMPARE(sheet.HintAt(sheet.DayPosition(2)), QString());
    QCOMPARE(sheet.HintAt(sheet.DayPosition(4)), QString());
    sheet.ClearMarks();
    QCOMPARE(sheet.CellText(CalendarColumn(1, w), 1), QStringLiteral("1"));
}

// The callback holds a reference to reports, so the list must live as long as the grid can still
// report. The year and the edit mode are set before Load(), and the grid is shown because the
// drags need real positions on screen.
void TestCalendars::makeGrid(THolidayCalendars& grid, QList<Reported>& reports)
{
    grid.EditCalendar = true;
    grid.CalendarYear = 2025;
    grid.resize(660, 400);
    grid.MarkDays = [&](const QDate& f, const QDate& l, bool h) { reports << Reported{f, l, h}; };
    grid.Load();
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
}

void TestCalendars::gridSettings()
{
    THolidayCalendars grid;
    // Five columns and zero rows are not accepted; the grid corrects them to 3 and 2, as checked
    // after loading.
    grid.MonthCol = 5;
    grid.MonthRow = 0;
    grid.CalendarYear = 2025;
    QList<int> firstMonths;
    // Year and month are packed into one number, so October 2025 becomes 202510.
    grid.FirstMonthChanged = [&](QObject*, int year, int month) { firstMonths << year * 100 + month; };
    grid.resize(660, 400);
    grid.Load();
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    QCOMPARE(grid.MonthCol, 3);
    QCOMPARE(grid.MonthRow, 2);
    // Three years of twelve months from CalendarYear on: sheet 11 is December 2025 and sheet 12 is
    // January 2026.
    QCOMPARE(grid.SheetCount(), 36);
    QCOMPARE(grid.Sheet(11)->Month(), 12);
    QCOMPARE(grid.Sheet(12)->Year(), 2026);
    // This date would fall on sheet 36, one past the last, and the next one on sheet -1; both must
    // be ignored without marking a cell.
    grid.MarkDate(true, QStringLiteral("zu spät"), QDate(2028, 1, 1)); // the fourth year
    grid.MarkDate(true, QStringLiteral("zu früh"), QDate(2024, 12, 31));
    for (int i = 0; i < grid.SheetCount(); ++i)
        for (int r = 1; r <= 6; ++r)
            for (int c = 0; c < 7; ++c)
                QVERIFY(!grid.Sheet(i)->Cell(c, r).marked);
    // Scrolling hides the sheets out of view and reports the first month shown.
    QVERIFY(!grid.Sheet(0)->isHidden());
    // With 3 columns and 2 rows, sheets 0 to 5 are in view.
    QVERIFY(grid.Sheet(6)->isHidden());
    // Rows count from 0, so row 3 begins with sheet 3 * 3 = 9, October 2025, and the view reaches
    // to sheet 14.
    grid.ScrollToRow(3);
    QVERIFY(grid.Sheet(0)->isHidden());
    QVERIFY(!grid.Sheet(9)->isHidden());
    QCOMPARE(firstMonths.last(), 202510);
}

void TestCalendars::dragAcrossSheets_data()
{
    QTest::addColumn<bool>("reversed");
    QTest::newRow("forward") << false;
    QTest::newRow("reversed") << true;
}

void TestCalendars::dragAcrossSheets()
{
    QFETCH(bool, reversed);
    THolidayCalendars grid;
    QList<Reported> reports;
    makeGrid(grid, reports);
    grid.ScrollToRow(3); // December 2025 and January 2026 in view
    THolidayCalendar* dec = grid.Sheet(11);
    THolidayCalendar* jan = grid.Sheet(12);
    THolidayCalendar* from = reversed ? jan : dec;
    THolidayCalendar* to = reversed ? dec : jan;
    const QPoint start = from->DayPosition(reversed ? 2 : 30);
    // The sheet that received the press also gets the release, so the target day on the other
    // sheet is converted through global coordinates into the first sheet's own and lies outside
    // its viewport.
    const QPoint end = from->viewport()->mapFromGlobal(to->viewport()->mapToGlobal(to->DayPosition(reversed ? 30 : 2)));
    QTest::mousePress(from->viewport(), Qt::LeftButton, {}, start);
    QTest::mouseRelease(from->viewport(), Qt::LeftButton, {}, end);
    QCOMPARE(reports.size(), 1);
    // The same range is expected in both directions: a drag from 2 January back to 30 December is
    // reported with its ends swapped.
    QCOMPARE(reports[0].first, QDate(2025, 12, 30));
    QCOMPARE(reports[0].last, QDate(2026, 1, 2));
    QVERIFY(reports[0].holiday);
    const int wd = FirstWeekdayOfMonth(2025, 12);
    const int wj = FirstWeekdayOfMonth(2026, 1);
    for (int d : {30, 31})
        QVERIFY(dec->Cell(CalendarColumn(d, wd), CalendarRow(d, wd)).marked);
    for (int d : {1, 2})
        QVERIFY(jan->Cell(CalendarColumn(d, wj), CalendarRow(d, wj)).marked);
    // The day after the range stays plain, so the marking stops exactly at its end.
    QVERIFY(!jan->Cell(CalendarColumn(3, wj), CalendarRow(3, wj)).marked);
}

void TestCalendars::dragEndingOffADayRestoresTheCell()
{
    THolidayCalendars grid;
    QList<Reported> reports;
    makeGrid(grid, reports);
    THolidayCalendar* jan = grid.Sheet(0);
    const int w = FirstWeekdayOfMonth(2025, 1);
    // Off the sheets, and on an empty cell of the sheet (the first cell of January 2025 is empty).
    for (const QPoint& off : {QPoint(-500, -500), jan->visualRect(jan->model()->index(0, 0)).center()}) {
        // Day 8 is plain at the start of each pass, so the second pass also relies on the first
        // having restored it.
        QTest::mousePress(jan->viewport(), Qt::LeftButton, {}, jan->DayPosition(8));
        QVERIFY(jan->Cell(CalendarColumn(8, w), CalendarRow(8, w)).marked); // toggled by the press
        QTest::mouseRelease(jan->viewport(), Qt::LeftButton, {}, off);
        QVERIFY(!jan->Cell(CalendarColumn(8, w), CalendarRow(8, w)).marked);
    }
    // Neither of the two abandoned drags may reach the callback.
    QVERIFY(reports.isEmpty());
    // A click on a plain day marks it without name.
    QTest::mouseClick(jan->viewport(), Qt::LeftButton, {}, jan->DayPosition(8));
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports[0].first, QDate(2025, 1, 8));
    QCOMPARE(jan->CellText(CalendarColumn(8, w), CalendarRow(8, w)), QStringLiteral("*8"));
    QCOMPARE(jan->HintAt(jan->DayPosition(8)), QString());
}

QTEST_MAIN(TestCalendars)
#include "tst_calendars.moc"
