/*
 * Calculates the geometry of the day bars: pixel positions, covered spans and hour labels.
 */
#include "authorization/timebars.h"

#include "foundation/datehelpers.h"

namespace tav {

int BarMinuteToX(int minute, int clientWidth, int horizontalMargin)
{
    // 64 bits keep the product from overflowing. Width 1010 and margin 5 give inner 1000, so
    // minute 720 lies at 5 + 500 = 505.
    const qint64 inner = clientWidth - 2 * horizontalMargin;
    return horizontalMargin + int(inner * minute / MinutesPerDay);
}

QList<TMinuteSpan> RangeSpans(int a, int b)
{
    if (RangeIsWholeDay(a, b))
        return {TMinuteSpan{0, MinutesPerDay}};
    if (a < b)
        return {TMinuteSpan{a, b}};
    // 22:00 to 06:00 (1320, 360) becomes 0..360 and 1320..1440.
    return {TMinuteSpan{0, b}, TMinuteSpan{a, MinutesPerDay}};
}

QList<TMinuteSpan> RangeSpans(TDateTime start, TDateTime end)
{
    return RangeSpans(TimeToMinutes(start), TimeToMinutes(end));
}

QList<int> BarLabelHours(int clientWidth)
{
    QList<int> hours;
    const int step = clientWidth <= BarNarrowWidth ? 6 : 1;
    for (int h = 0; h <= 24; h += step)
        hours << h;
    return hours;
}

int BarLabelOffset(int hour) { return hour < 10 ? 3 : 7; }

int BarTickHalfLength(int hour) { return hour % 6 == 0 ? 4 : 2; }

} // namespace tav
