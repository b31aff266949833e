/*
 * Paints the 24-hour bars. The base class turns minutes into pixels and offers fills, ticks and
 * labels; the two derived bars keep their ranges and paint background, active spans and scale in
 * that order, so the scale stays visible. Changing the ranges stores them and calls update(), and
 * the drawing follows later in paintEvent().
 */
#include "authorization/forms/timebars.h"

#include "foundation/datehelpers.h"

#include <QPainter>

namespace tav {

TTimeBasic::TTimeBasic(QWidget* parent) : QFrame(parent)
{
    resize(200, 25);
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setFocusPolicy(Qt::NoFocus);
}

int TTimeBasic::MinuteToX(int minute) const
{
    // BarMinuteToX() gets just a width, so the left edge inside the frame has to be added here.
    return contentsRect().left() + BarMinuteToX(minute, contentsRect().width(), m_horizontalMargin);
}

void TTimeBasic::FillRange(QPainter& p, int fromMinute, int toMinute, const QColor& colour) const
{
    const QRect c = contentsRect();
    const int x1 = MinuteToX(fromMinute);
    const int x2 = MinuteToX(toMinute);
    // A QRect made from two points includes both corners, hence x2 - 1: from x1 = 10 to x2 = 20 it
    // fills pixels 10 to 19, and a range that starts at 20 joins without overlap.
    p.fillRect(QRect(QPoint(x1, c.top() + m_verticalMargin), QPoint(x2 - 1, c.bottom() - m_verticalMargin)), colour);
}

void TTimeBasic::FillSpans(QPainter& p, const QList<TMinuteSpan>& spans, const QColor& colour) const
{
    for (const TMinuteSpan& s : spans)
        FillRange(p, s.from, s.to, colour);
}

void TTimeBasic::DrawScale(QPainter& p, int y) const
{
    p.setPen(Qt::black);
    p.drawLine(MinuteToX(0), y, MinuteToX(MinutesPerDay), y);
    for (int h = 1; h < 24; ++h) {
        const int x = MinuteToX(h * 60);
        const int len = BarTickHalfLength(h);
        p.drawLine(x, y - len, x, y + len);
    }
}

void TTimeBasic::DrawHourLabels(QPainter& p, int y) const
{
    QFont f = p.font();
    f.setPixelSize(9);
    p.setFont(f);
    p.setPen(Qt::black);
    const QFontMetrics fm(f);
    const QRect c = contentsRect();
    for (int h : BarLabelHours(c.width())) {
        // A label at the bar's end stays inside it ("0" and "24" whole).
        const QString text = QString::number(h);
        // The + 1 is there because right() is the last pixel inside. With contents from 0 to 199
        // and a label 10 pixels wide, the label starts at 190 at the latest.
        const int x = qBound(c.left(), MinuteToX(h * 60) - BarLabelOffset(h), c.right() + 1 - fm.horizontalAdvance(text));
        p.drawText(x, y + fm.ascent(), text);
    }
}

void TTimeBasic::DrawScaleAndLabels(QPainter& p) const
{
    const int y = contentsRect().top() + contentsRect().height() / 3;
    DrawScale(p, y);
    DrawHourLabels(p, y + 4);
}

TTimeResultBar::TTimeResultBar(QWidget* parent) : TTimeBasic(parent) {}

void TTimeResultBar::AddResult(TDateTime start, TDateTime end)
{
    m_results.append(TTimeResult{start, end});
    update();
}

void TTimeResultBar::ClearResults()
{
    m_results.clear();
    update();
}

void TTimeResultBar::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    // A disabled bar hides its results behind grey but keeps them for when it is enabled again.
    if (!isEnabled()) {
        FillRange(p, 0, MinutesPerDay, BarDisabledColor);
    } else {
        FillRange(p, 0, MinutesPerDay, BarOffColor);
        for (const TTimeResult& r : m_results) {
            const int a = TimeToMinutes(r.start);
            const int b = TimeToMinutes(r.end);
            FillSpans(p, RangeSpans(a, b), BarOnColor);
            // Later ranges could add nothing to a bar that is already green throughout.
            if (RangeIsWholeDay(a, b))
                break;
        }
    }
    DrawScaleAndLabels(p);
}

TTimeBarEntry::TTimeBarEntry(QWidget* parent) : TTimeBasic(parent) { m_verticalMargin = BarEntryVerticalMargin; }

void TTimeBarEntry::SetEntry(int index, bool active, TDateTime start, TDateTime end, bool showMarker, bool markerAtStart)
{
    if (index < 0 || index >= EntryCount)
        return;
    m_entries[std::size_t(index)] = Entry{start, end, active, markerAtStart, showMarker};
    update();
}

void TTimeBarEntry::ClearEntries()
{
    m_entries.fill(Entry{});
    update();
}

void TTimeBarEntry::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter p(this);
    const QRect c = contentsRect();
    FillRange(p, 0, MinutesPerDay, BarOffColor);
    for (const Entry& e : m_entries) {
        if (!e.active)
            continue;
        const int a = TimeToMinutes(e.start);
        const int b = TimeToMinutes(e.end);
        FillSpans(p, RangeSpans(a, b), BarOnColor);
        if (e.showMarker) {
            // The marker sits at the start or the end of the entry, a white line over the full
            // height.
            const int x = MinuteToX(e.markerAtStart ? a : b);
            p.save();
            p.setPen(Qt::white);
            p.drawLine(x, c.top(), x, c.bottom());
            p.setBrush(Qt::black);
            // The dot is as high as the vertical margin, so it fits in the strip above the
            // coloured bar.
            const int d = m_verticalMargin;
            p.drawEllipse(QRect(x - d / 2, c.top(), d, d));
            p.restore();
        }
        // Entries with a higher index are skipped after a whole-day entry, their markers included,
        // so the order of the entries matters.
        if (RangeIsWholeDay(a, b))
            break;
    }
    DrawScaleAndLabels(p);
}

} // namespace tav
