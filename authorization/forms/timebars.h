#pragma once
// Day bars from 00:00 to 24:00: red where a time model is off, green where it is on, with an
// hour scale. TTimeResultBar draws a list of ranges; TTimeBarEntry holds 51 fixed entries and
// can mark the moment an entry or exit function switches. They draw only and take no input.
#include "authorization/timebars.h"
#include "foundation/platform/tavdatetime.h"

#include <QColor>
#include <QFrame>
#include <QList>

#include <array>

namespace tav {

inline const QColor BarOffColor{255, 0, 0};
inline const QColor BarOnColor{0, 128, 0};
inline const QColor BarDisabledColor{128, 128, 128};
// The narrowest a bar is laid out: its hour labels 0, 6, 12, 18 and 24 stay apart.
constexpr int MinimumDayBarWidth = 200;

class TTimeBasic : public QFrame {
public:
    explicit TTimeBasic(QWidget* parent = nullptr);

    int VerticalMargin() const { return m_verticalMargin; }
    int HorizontalMargin() const { return m_horizontalMargin; }
    int MinuteToX(int minute) const;

protected:
    void FillRange(QPainter& p, int fromMinute, int toMinute, const QColor& colour) const;
    void FillSpans(QPainter& p, const QList<TMinuteSpan>& spans, const QColor& colour) const;
    void DrawScale(QPainter& p, int y) const;
    void DrawHourLabels(QPainter& p, int y) const;
    // Scale at a third of the height and the labels 4 pixels below it.
    void DrawScaleAndLabels(QPainter& p) const;

    int m_verticalMargin = BarVerticalMargin;
    int m_horizontalMargin = BarHorizontalMargin;
};

struct TTimeResult {
    TDateTime start;
    TDateTime end;
};

class TTimeResultBar : public TTimeBasic {
public:
    explicit TTimeResultBar(QWidget* parent = nullptr);
    void AddResult(TDateTime start, TDateTime end);
    void ClearResults();
    const QList<TTimeResult>& Results() const { return m_results; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<TTimeResult> m_results; // owned by value, freed with the bar
};

class TTimeBarEntry : public TTimeBasic {
public:
    static constexpr int EntryCount = 51;
    struct Entry {
        TDateTime start;
        TDateTime end;
        bool active = false;
        bool markerAtStart = false;
        bool showMarker = false;
    };

    explicit TTimeBarEntry(QWidget* parent = nullptr);
    // An index outside 0 .. 50 is ignored.
    void SetEntry(int index, bool active, TDateTime start, TDateTime end, bool showMarker, bool markerAtStart);
    void ClearEntries();
    const Entry& EntryAt(int index) const { return m_entries.at(std::size_t(index)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<Entry, EntryCount> m_entries{};
};

} // namespace tav
