#pragma once
// Month calendars for holidays: THolidayCalendar is one month sheet (Sunday first, marked days
// red, other days green, the mark's name as hint); THolidayCalendars shows 36 sheets over three
// years in a scrollable grid. In the editable form a press toggles a day and a drag to another
// day, also on another sheet, reports the whole range once.
#include "authorization/calendars.h"

#include <QDate>
#include <QScrollArea>
#include <QTableWidget>

#include <functional>

class QGridLayout;
class QLabel;

namespace tav {

// (first date, last date, holiday): the days are now marked (true) or unmarked; first <= last.
using TMarkDays = std::function<void(const QDate& first, const QDate& last, bool holiday)>;

class THolidayCalendar : public QTableWidget {
    Q_OBJECT
public:
    explicit THolidayCalendar(QWidget* parent = nullptr);

    void SetMonth(int year, int month, int daySelect);
    int Year() const { return m_year; }
    int Month() const { return m_month; }
    // Days outside the month are ignored.
    void MarkDay(int day, bool marked, const QString& name);
    // The day in a cell (row 1 .. 6 under the weekday names); 0 when it holds none.
    int GetDay(int column, int row, bool* marked = nullptr) const;
    TCalendarCell Cell(int column, int row) const;
    QString CellText(int column, int row) const { return Cell(column, row).Text(); }
    void ClearMarks();
    static QString MarkName(const QString& cellText) { return CalendarMarkName(cellText); }
    // The centre of a day's cell in viewport coordinates.
    QPoint DayPosition(int day) const;
    // The hint at a viewport position: the name of a named mark, else empty.
    QString HintAt(const QPoint& pos) const;

    bool CanEdit = false;
    std::function<void(QObject*)> OnCalendarClick;
    TMarkDays MarkDays;
    // Finds the sheet under a global position when a drag ends; without it only this sheet.
    std::function<THolidayCalendar*(const QPoint& global)> SheetAt;

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void writeCell(int column, int row, const TCalendarCell& cell);
    bool cellAt(const QPoint& pos, int& column, int& row) const;
    int m_year = 2000;
    int m_month = 1;
    bool m_dragging = false;
    int m_dragColumn = -1;
    int m_dragRow = -1;
};

class THolidayCalendars : public QScrollArea {
    Q_OBJECT
public:
    explicit THolidayCalendars(QWidget* parent = nullptr);

    // Settings, applied by Load (MonthCol and MonthRow corrected there).
    bool EditCalendar = false;
    int MonthCol = 3;
    int MonthRow = 2;
    int CalendarYear = 0; // 0: the current year
    std::function<void(QObject* sender, int year, int firstMonth)> FirstMonthChanged;
    TMarkDays MarkDays;

    // Creates the 36 sheets.
    void Load();
    THolidayCalendar* Sheet(int index) const { return m_sheets.value(index); }
    int SheetCount() const { return int(m_sheets.size()); }
    int CurrentSheet() const { return m_current; }
    // Dates before the first year or after the third are ignored.
    void MarkDate(bool marked, const QString& name, const QDate& date);
    void MarkRange(bool marked, const QString& name, const QDate& from, const QDate& to);
    void ClearAllMarks();
    // Scrolls so that the row of sheets is the first one shown.
    void ScrollToRow(int row);
    int TopRow() const { return m_topRow; }
    // The month captions, one above each shown sheet (the upper row first); the calendar places
    // them and leaves room for them above the sheets. FirstMonthChanged sets their texts.
    void SetCaptions(const QList<QLabel*>& captions);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutSheets();
    void topRowChanged();
    THolidayCalendar* sheetAt(const QPoint& global) const;
    QWidget* m_inner = nullptr;
    QList<THolidayCalendar*> m_sheets;
    QList<QLabel*> m_captions;
    int m_current = 0;
    int m_topRow = 0;
};

} // namespace tav
