/*
 * Draws month sheets whose days can be marked, and arranges 36 of them in a scrolling grid. A
 * sheet keeps no separate list of days: day, mark and name live in the item data of its table
 * cells, written through writeCell and read back through Cell. A press toggles one cell at once,
 * and the release hands the range up to the cell under the mouse to MarkDays. The grid supplies
 * that callback, marks the range on the sheets it touches and then tells its own owner. Load
 * creates the sheets, so marks set before it are dropped.
 */
#include "authorization/forms/calendars.h"

#include "foundation/datehelpers.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QToolTip>

namespace tav {

namespace {
// These item data roles hold the parts of a cell's TCalendarCell, since the visible text carries
// only the day number.
constexpr int DayRole = Qt::UserRole;
constexpr int MarkedRole = Qt::UserRole + 1;
constexpr int NameRole = Qt::UserRole + 2;
const QColor MarkedColour(255, 0, 0);
const QColor DayColour(0, 200, 0);
} // namespace

// Six rows are enough for a month: 31 days starting in the last column take 1 + 28 + 2 cells, the
// last two in row six. The items are created here once, and writeCell and Cell use them without a
// null check.
THolidayCalendar::THolidayCalendar(QWidget* parent) : QTableWidget(6, 7, parent)
{
    QStringList names;
    for (int d = 1; d <= 7; ++d)
        names << TranslateText(GermanShortDayName(d));
    setHorizontalHeaderLabels(names);
    verticalHeader()->hide();
    // Small sheets: the seven columns always fit, so the sheet never scrolls sideways.
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Without tracking, move events would come only while a button is held, and hovering over a
    // marked day would show no hint.
    setMouseTracking(true);
    setTextElideMode(Qt::ElideNone);
    setWordWrap(false);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 7; ++c)
            setItem(r, c, new QTableWidgetItem);
}

void THolidayCalendar::resizeEvent(QResizeEvent* e)
{
    QTableWidget::resizeEvent(e);
    QFont f = font();
    // The tighter side decides the font, within 7 to 12 pixels: a sheet of 150 by 150 gives
    // min(150 / 12, 150 / 17) = min(12, 8) = 8.
    f.setPixelSize(qBound(7, qMin(height() / 12, width() / 17), 12));
    setFont(f);
    horizontalHeader()->setFont(f);
}

// Rows count from 1 here, while table items count from 0, hence row - 1. The position is not
// checked, so callers must pass column 0 to 6 and row 1 to 6.
void THolidayCalendar::writeCell(int column, int row, const TCalendarCell& cell)
{
    QTableWidgetItem* it = item(row - 1, column);
    it->setData(DayRole, cell.day);
    it->setData(MarkedRole, cell.marked);
    it->setData(NameRole, cell.name);
    it->setText(cell.day > 0 ? QString::number(cell.day) : QString());
    it->setTextAlignment(Qt::AlignCenter);
    it->setForeground(Qt::black);
    // The empty brush gives a cell without a day the table's own background; a reused cell would
    // otherwise keep its red or green.
    if (cell.day <= 0)
        it->setBackground(QBrush());
    else
        it->setBackground(cell.marked ? MarkedColour : DayColour);
}

TCalendarCell THolidayCalendar::Cell(int column, int row) const
{
    TCalendarCell cell;
    // Outside the sheet item() returns null, so a default cell is returned instead and callers
    // need no range check.
    if (column < 0 || column > 6 || row < 1 || row > 6)
        return cell;
    const QTableWidgetItem* it = item(row - 1, column);
    cell.day = it->data(DayRole).toInt();
    cell.marked = it->data(MarkedRole).toBool();
    cell.name = it->data(NameRole).toString();
    return cell;
}

void THolidayCalendar::SetMonth(int year, int month, int daySelect)
{
    m_year = year;
    m_month = month;
    // Every cell is emptied first, because the new month can start in another column and be
    // shorter, which would leave old days at the edges.
    for (int r = 1; r <= 6; ++r)
        for (int c = 0; c < 7; ++c)
            writeCell(c, r, TCalendarCell{});
    const int w = FirstWeekdayOfMonth(year, month);
    for (int d = 1; d <= DaysInMonth(year, month); ++d)
        writeCell(CalendarColumn(d, w), CalendarRow(d, w), TCalendarCell{d, false, QString()});
    // A daySelect outside the month, such as 31 in April, leaves the current cell as it is.
    if (daySelect >= 1 && daySelect <= DaysInMonth(year, month))
        setCurrentCell(CalendarRow(daySelect, w) - 1, CalendarColumn(daySelect, w));
}

void THolidayCalendar::MarkDay(int day, bool marked, const QString& name)
{
    if (day < 1 || day > DaysInMonth(m_year, m_month))
        return;
    const int w = FirstWeekdayOfMonth(m_year, m_month);
    writeCell(CalendarColumn(day, w), CalendarRow(day, w), TCalendarCell{day, marked, marked ? name : QString()});
}

int THolidayCalendar::GetDay(int column, int row, bool* marked) const
{
    const TCalendarCell cell = Cell(column, row);
    if (marked)
        *marked = cell.marked;
    return cell.day;
}

void THolidayCalendar::ClearMarks()
{
    for (int r = 1; r <= 6; ++r)
        for (int c = 0; c < 7; ++c) {
            TCalendarCell cell = Cell(c, r);
            if (cell.marked)
                writeCell(c, r, TCalendarCell{cell.day, false, QString()});
        }
}

QPoint THolidayCalendar::DayPosition(int day) const
{
    const int w = FirstWeekdayOfMonth(m_year, m_month);
    return visualRect(model()->index(CalendarRow(day, w) - 1, CalendarColumn(day, w))).center();
}

bool THolidayCalendar::cellAt(const QPoint& pos, int& column, int& row) const
{
    // A drag may end outside this sheet, so the position is checked against the viewport before a
    // cell is looked up.
    if (!viewport()->rect().contains(pos))
        return false;
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return false;
    column = index.column();
    row = index.row() + 1;
    return true;
}

QString THolidayCalendar::HintAt(const QPoint& pos) const
{
    int c, r;
    if (!cellAt(pos, c, r))
        return QString();
    const TCalendarCell cell = Cell(c, r);
    return cell.marked ? cell.name : QString();
}

// Toggles the pressed day at once and remembers its cell; the release reads the new state from
// there. The name goes, as it belonged to the old mark. OnCalendarClick runs for other buttons and
// on read-only sheets too, which is how the grid learns its current sheet.
void THolidayCalendar::mousePressEvent(QMouseEvent* e)
{
    int c, r;
    if (CanEdit && e->button() == Qt::LeftButton && cellAt(e->position().toPoint(), c, r)) {
        TCalendarCell cell = Cell(c, r);
        if (cell.day > 0) {
            cell.marked = !cell.marked;
            cell.name.clear();
            writeCell(c, r, cell);
            m_dragging = true;
            m_dragColumn = c;
            m_dragRow = r;
        }
    }
    if (isVisible() && OnCalendarClick)
        OnCalendarClick(this);
}

void THolidayCalendar::mouseReleaseEvent(QMouseEvent* e)
{
    if (!m_dragging)
        return;
    m_dragging = false;
    const TCalendarCell source = Cell(m_dragColumn, m_dragRow);
    const QPoint global = viewport()->mapToGlobal(e->position().toPoint());
    // Qt sends the release to the sheet that got the press, even with the mouse over another one,
    // so the target sheet is found by its global position.
    THolidayCalendar* target = SheetAt ? SheetAt(global) : this;
    int c = -1, r = -1;
    int day = 0;
    if (target && target->cellAt(target->viewport()->mapFromGlobal(global), c, r))
        day = target->GetDay(c, r);
    // day stays 0 when no sheet lies under the mouse, so target is not null once this check is
    // passed.
    if (day <= 0 || source.day <= 0) {
        // A drag that ends off a day: the toggle of the press is undone.
        TCalendarCell restored = source;
        restored.marked = !restored.marked;
        writeCell(m_dragColumn, m_dragRow, restored);
        return;
    }
    QDate first(m_year, m_month, source.day);
    QDate last(target->Year(), target->Month(), day);
    // Dragging backwards works too: from the 20th to the 17th reports the 17th to the 20th. A
    // plain click ends on its own cell and reports a range of one day.
    if (last < first)
        std::swap(first, last);
    if (MarkDays)
        MarkDays(first, last, source.marked);
}

void THolidayCalendar::mouseMoveEvent(QMouseEvent* e)
{
    const QString hint = HintAt(e->position().toPoint());
    setToolTip(hint);
    if (hint.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(e->globalPosition().toPoint(), hint, this);
}

// ---------------------------------------------------------------------------------------------

THolidayCalendars::THolidayCalendars(QWidget* parent) : QScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWidgetResizable(false);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { topRowChanged(); });
}

void THolidayCalendars::Load()
{
    // Both counts are corrected first because layoutSheets and topRowChanged divide by them.
    MonthCol = CorrectMonthCol(MonthCol);
    MonthRow = CorrectMonthRow(MonthRow);
    if (CalendarYear <= 0)
        CalendarYear = CurrentYear();
    // The old sheets are children of m_inner and go with it, including their marks, so a caller
    // has to set the marks again after each Load.
    delete m_inner;
    m_sheets.clear();
    m_inner = new QWidget;
    for (int i = 0; i < CalendarSheetCount; ++i) {
        auto* sheet = new THolidayCalendar(m_inner);
        sheet->setObjectName(QStringLiteral("Sheet%1").arg(i + 1));
        sheet->CanEdit = EditCalendar;
        sheet->SetMonth(SheetYear(i, CalendarYear), SheetMonth(i), 1);
        sheet->SheetAt = [this](const QPoint& global) { return sheetAt(global); };
        // The press changed only the first cell of the drag. The whole range is marked here,
        // without a name, and may spread over several sheets.
        sheet->MarkDays = [this](const QDate& first, const QDate& last, bool holiday) {
            MarkRange(holiday, QString(), first, last);
            if (MarkDays)
                MarkDays(first, last, holiday);
        };
        sheet->OnCalendarClick = [this, i](QObject*) { m_current = i; };
        m_sheets << sheet;
    }
    setWidget(m_inner);
    layoutSheets();
    topRowChanged();
}

void THolidayCalendars::layoutSheets()
{
    // Before Load there is nothing to place; captions set earlier get their places when Load calls
    // this.
    if (!m_inner)
        return;
    // With a viewport of 600 by 400, three columns and two rows, a cell is 199 by 199 and the 36
    // sheets take 12 rows, 2388 pixels in height. The sheet with index 4 is in column 1 of row 1,
    // so its left edge is at 199 + 5 = 204.
    const int cellW = viewport()->width() / MonthCol - 1;
    const int cellH = viewport()->height() / MonthRow - 1;
    const int rows = CalendarSheetCount / MonthCol;
    // Each sheet has its caption above it, within its cell; the rows scroll whole, so the
    // captions keep their places while the months under them change.
    const int captionH = m_captions.isEmpty() ? 0 : m_captions.first()->sizeHint().height();
    m_inner->resize(cellW * MonthCol, cellH * rows);
    verticalScrollBar()->setSingleStep(cellH);
    verticalScrollBar()->setPageStep(cellH * MonthRow);
    for (int i = 0; i < m_sheets.size(); ++i)
        m_sheets[i]->setGeometry((i % MonthCol) * cellW + 5, (i / MonthCol) * cellH + 5 + captionH, cellW - 10,
                                 cellH - 10 - captionH);
    for (int i = 0; i < m_captions.size(); ++i) {
        m_captions[i]->setGeometry((i % MonthCol) * cellW + 5, (i / MonthCol) * cellH + 3, cellW - 10, captionH);
        m_captions[i]->raise();
    }
}

void THolidayCalendars::SetCaptions(const QList<QLabel*>& captions)
{
    m_captions = captions;
    for (QLabel* c : m_captions) {
        // The viewport becomes the parent, not m_inner, so the captions stay put while the sheets
        // scroll. It also owns them from here on.
        c->setParent(viewport());
        c->setAlignment(Qt::AlignCenter);
        // Dark text on the window colour, whatever colour the page behind the sheets has.
        QPalette colours = c->palette();
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::WindowText})
            colours.setColor(role, QApplication::palette().color(role));
        c->setPalette(colours);
        c->setAutoFillBackground(true);
        c->show();
    }
    layoutSheets();
}

void THolidayCalendars::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    layoutSheets();
    topRowChanged();
}

void THolidayCalendars::ScrollToRow(int row)
{
    const int cellH = viewport()->height() / MonthRow - 1;
    verticalScrollBar()->setValue(row * cellH);
    // setValue sends no signal when the value stays the same, so the top row is worked out here in
    // any case.
    topRowChanged();
}

void THolidayCalendars::topRowChanged()
{
    const int cellH = qMax(1, viewport()->height() / MonthRow - 1);
    // Rounds to the nearest row: with cellH 199 a value of 99 still gives row 0, and 100 gives row
    // 1. Only the MonthRow rows from there on stay visible.
    const int top = (verticalScrollBar()->value() + cellH / 2) / cellH;
    for (int i = 0; i < m_sheets.size(); ++i) {
        const int row = i / MonthCol;
        m_sheets[i]->setVisible(row >= top && row <= top + MonthRow - 1);
    }
    const bool changed = top != m_topRow;
    m_topRow = top;
    // Scrolling that keeps the top row is not reported. With three columns and top row 2, the
    // first sheet shown has index 6.
    if (changed && FirstMonthChanged) {
        const int index = top * MonthCol;
        FirstMonthChanged(this, SheetYear(index, CalendarYear), SheetMonth(index));
    }
}

THolidayCalendar* THolidayCalendars::sheetAt(const QPoint& global) const
{
    // Hidden sheets keep their geometry, so they are skipped; a drag must not end on a month that
    // is not shown.
    for (THolidayCalendar* s : m_sheets)
        if (!s->isHidden() && s->rect().contains(s->mapFromGlobal(global)))
            return s;
    return nullptr;
}

void THolidayCalendars::MarkDate(bool marked, const QString& name, const QDate& date)
{
    const int index = SheetOfDate(date, CalendarYear);
    if (index < 0 || index >= m_sheets.size())
        return;
    m_sheets[index]->MarkDay(date.day(), marked, name);
}

void THolidayCalendars::MarkRange(bool marked, const QString& name, const QDate& from, const QDate& to)
{
    // An invalid start, or one after the end, marks nothing, and MarkDate skips days that have no
    // sheet.
    for (QDate d = from; d.isValid() && d <= to; d = d.addDays(1))
        MarkDate(marked, name, d);
}

void THolidayCalendars::ClearAllMarks()
{
    for (THolidayCalendar* s : m_sheets)
        s->ClearMarks();
}

} // namespace tav
