// The day bars: the arithmetic of minutes, spans and labels, and what the bars paint (pixel
// colours at known minutes, a disabled bar, the marker of an entry, entries out of range).
#include "authorization/forms/timebars.h"
#include "authorization/timebars.h"
#include "foundation/datehelpers.h"

#include <QImage>
#include <QTest>

using namespace tav;

namespace {

// Tests the day bars on two levels: the minute, span and label functions directly, and the painted
// widgets by reading single pixels. A bar is filled through AddResult or SetEntry; colourAtMinute
// then turns a minute into a point and renders the widget anew with grab(), which needs no visible
// window. Each colour check therefore sees the bar's present state, also after it was cleared or
// disabled.
QColor pixelAt(QWidget& w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

// Colour of the bar at a minute, sampled half an hour away from any tick and above the labels.
QColor colourAtMinute(TTimeBasic& bar, int minute)
{
    // One pixel to the right steps past the exact edge of a range. Callers pass half hours such as
    // 30 or 1350, since a full hour could hit a tick.
    return pixelAt(bar, bar.MinuteToX(minute) + 1, bar.contentsRect().top() + bar.VerticalMargin());
}

} // namespace

class TestTimeBars : public QObject {
    Q_OBJECT
private slots:
    void minuteToX();
    void spans_data();
    void spans();
    void labels();
    void resultBarColours_data();
    void resultBarColours();
    void disabledBarIsGrey();
    void entryBarMarkerAndIndexes();
};

void TestTimeBars::minuteToX()
{
    // Five pixels stay free on either side, so 540 pixels hold 1440 minutes: 720 gives 5 + 270 =
    // 275, and 4 gives 5 + 1.5, cut to 6.
    QCOMPARE(BarMinuteToX(0, 550), 5);
    QCOMPARE(BarMinuteToX(1440, 550), 545);
    QCOMPARE(BarMinuteToX(720, 550), 275);
    QCOMPARE(BarMinuteToX(1, 550), 5); // the integer part
    QCOMPARE(BarMinuteToX(4, 550), 6);
}

void TestTimeBars::spans_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<QList<TMinuteSpan>>("expected");
    QTest::newRow("day") << 480 << 1020 << QList<TMinuteSpan>{{480, 1020}};
    // The end lies before the start, so the range is cut at midnight, with the morning part first.
    QTest::newRow("over midnight") << 1320 << 360 << QList<TMinuteSpan>{{0, 360}, {1320, 1440}};
    QTest::newRow("start equals end") << 480 << 480 << QList<TMinuteSpan>{{0, 1440}};
    // An end of 0 also counts as before the start, which leaves a first span without length.
    QTest::newRow("to midnight") << 1320 << 0 << QList<TMinuteSpan>{{0, 0}, {1320, 1440}};
}

void TestTimeBars::spans()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(QList<TMinuteSpan>, expected);
    QCOMPARE(RangeSpans(a, b), expected);
    // The overload for times must agree with the one for minutes; 1020 becomes 17:00.
    QCOMPARE(RangeSpans(EncodeHourMinute(a / 60, a % 60), EncodeHourMinute(b / 60, b % 60)), expected);
}

void TestTimeBars::labels()
{
    TTimeResultBar narrow, wide;
    narrow.resize(400, 22);
    wide.resize(550, 22);
    QCOMPARE(BarLabelHours(narrow.contentsRect().width()), (QList<int>{0, 6, 12, 18, 24}));
    QCOMPARE(BarLabelHours(wide.contentsRect().width()).size(), 25);
    // 500 is the last width with five labels; one pixel more gives every hour from 0 to 24.
    QCOMPARE(BarLabelHours(500), (QList<int>{0, 6, 12, 18, 24}));
    QCOMPARE(BarLabelHours(501).size(), 25);
    QCOMPARE(BarLabelOffset(6), 3);
    QCOMPARE(BarLabelOffset(12), 7);
    QCOMPARE(BarTickHalfLength(6), 4);
    QCOMPARE(BarTickHalfLength(7), 2);
}

void TestTimeBars::resultBarColours_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("greenMinutes");
    QTest::addColumn<QList<int>>("redMinutes");
    // The samples lie half an hour on either side of each edge: 330 and 390 around 06:00, 1290 and
    // 1350 around 22:00.
    QTest::newRow("22:00-06:00") << 22 * 60 << 6 * 60 << QList<int>{30, 330, 1350, 1410} << QList<int>{390, 720, 1290};
    // Equal times cover the whole day, so no minute is red, and 450 and 510 show no gap at 08:00.
    QTest::newRow("08:00-08:00") << 8 * 60 << 8 * 60 << QList<int>{30, 450, 510, 1410} << QList<int>{};
    QTest::newRow("08:00-17:00") << 8 * 60 << 17 * 60 << QList<int>{510, 990} << QList<int>{450, 1050};
}

void TestTimeBars::resultBarColours()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, greenMinutes);
    QFETCH(QList<int>, redMinutes);
    TTimeResultBar bar;
    bar.resize(550, 22);
    bar.AddResult(EncodeHourMinute(from / 60, from % 60), EncodeHourMinute(to / 60, to % 60));
    for (int m : greenMinutes)
        QCOMPARE(colourAtMinute(bar, m), BarOnColor);
    for (int m : redMinutes)
        QCOMPARE(colourAtMinute(bar, m), BarOffColor);
    bar.ClearResults();
    QCOMPARE(colourAtMinute(bar, 30), BarOffColor);
}

void TestTimeBars::disabledBarIsGrey()
{
    TTimeResultBar bar;
    bar.resize(550, 22);
    // Covers the whole day, so both minutes below would be green if the bar were enabled.
    bar.AddResult(EncodeHourMinute(0, 0), EncodeHourMinute(0, 0));
    bar.setEnabled(false);
    QCOMPARE(colourAtMinute(bar, 30), BarDisabledColor);
    QCOMPARE(colourAtMinute(bar, 750), BarDisabledColor);
}

void TestTimeBars::entryBarMarkerAndIndexes()
{
    TTimeBarEntry bar;
    bar.resize(330, 35);
    bar.SetEntry(0, true, EncodeHourMinute(8, 0), EncodeHourMinute(12, 0), true, true);
    bar.SetEntry(1, false, EncodeHourMinute(14, 0), EncodeHourMinute(16, 0), false, false);
    QCOMPARE(colourAtMinute(bar, 9 * 60 + 30), BarOnColor);
    QCOMPARE(colourAtMinute(bar, 15 * 60 + 30), BarOffColor); // not active
    const int x = bar.MinuteToX(8 * 60);
    const QRect c = bar.contentsRect();
    QCOMPARE(pixelAt(bar, x, c.bottom() - 1), QColor(Qt::white)); // the marker line
    QCOMPARE(pixelAt(bar, x + 2, c.top() + BarEntryVerticalMargin / 2), QColor(Qt::black)); // the circle

    // Indexes outside 0 .. 50 change nothing; 50 is the last entry.
    bar.SetEntry(51, true, EncodeHourMinute(1, 0), EncodeHourMinute(2, 0), false, false);
    bar.SetEntry(-1, true, EncodeHourMinute(1, 0), EncodeHourMinute(2, 0), false, false);
    QCOMPARE(colourAtMinute(bar, 90), BarOffColor);
    // The same hour as the refused entries: minute 90 turning green here shows that the check
    // before would have noticed them.
    bar.SetEntry(50, true, EncodeHourMinute(1, 0), EncodeHourMinute(2, 0), false, false);
    QCOMPARE(colourAtMinute(bar, 90), BarOnColor);
    bar.ClearEntries();
    QCOMPARE(colourAtMinute(bar, 9 * 60 + 30), BarOffColor);
    QVERIFY(!bar.EntryAt(0).active);
}

QTEST_MAIN(TestTimeBars)
#include "tst_timebars.moc"
