#pragma once
// The arithmetic of the day bars: where a minute of the day lies on a bar, which spans of the
// day a time range covers, and which hours a bar of a given width labels. The bar widgets and
// the range list of the time-model editor draw with these functions.
#include "foundation/platform/tavdatetime.h"

#include <QList>

namespace tav {

constexpr int MinutesPerDay = 1440;
constexpr int BarVerticalMargin = 3;
constexpr int BarHorizontalMargin = 5;
constexpr int BarEntryVerticalMargin = 8;
// A bar this wide or narrower labels only every sixth hour.
constexpr int BarNarrowWidth = 500;

struct TMinuteSpan {
    int from = 0;
    int to = 0;
    bool operator==(const TMinuteSpan&) const = default;
};

// horizontal margin + integer part of (width - 2 x margin) x minute / 1440.
int BarMinuteToX(int minute, int clientWidth, int horizontalMargin = BarHorizontalMargin);
// The spans a range from minute a to minute b covers: a < b one span, b < a two spans over
// midnight (0..b and a..1440), a = b the whole day.
QList<TMinuteSpan> RangeSpans(int a, int b);
// A range whose end equals its start is the whole day.
inline bool RangeIsWholeDay(int a, int b) { return a == b; }
// The spans of a range given as date-time values (only hour and minute count).
QList<TMinuteSpan> RangeSpans(TDateTime start, TDateTime end);
// The hours a bar of this client width labels: 0, 6, 12, 18, 24 up to 500 pixels, else 0 .. 24.
QList<int> BarLabelHours(int clientWidth);
// How far left of its tick an hour's label starts: 3 pixels for one digit, 7 for two.
int BarLabelOffset(int hour);
// The hours with a tick (1 .. 23) and the tick's half length: 4 every sixth hour, else 2.
int BarTickHalfLength(int hour);

} // namespace tav
