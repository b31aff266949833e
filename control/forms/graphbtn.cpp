/*
 * Draws a port button from picture strips and turns mouse actions into callbacks. The setters
 * store a value and ask for a repaint; paintEvent then picks one cell from each strip by state,
 * pressed flag and blink phase. A click counts only when press and release fall in the same area.
 * The base class reports clicks on the alarm picture, and TButtonGraph adds those on the state
 * picture.
 */
#include "control/forms/graphbtn.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace tav {

namespace {
const QRect AlarmArea(0, GraphAreaTop, GraphAlarmWidth, GraphAreaHeight);
const QRect StateArea(GraphStateLeft, GraphAreaTop, GraphStateWidth, GraphAreaHeight);
const QColor StripColor(255, 255, 128);
// Edges included: the areas run from (0,6) to (32,38) and from (32,6) to (96,38).
bool InArea(const QRect& r, const QPoint& p) {
    // QRect::right() is left + width - 1 and would lose the last column, so the sums are written
    // out. Column 32 thus belongs to both areas.
    return p.x() >= r.left() && p.x() <= r.left() + r.width() && p.y() >= r.top() && p.y() <= r.top() + r.height();
}
} // namespace

TImageGraph::TImageGraph(QWidget* parent) : TImageGraph(GraphKind::Image, parent) {}

TImageGraph::TImageGraph(GraphKind kind, QWidget* parent) : QWidget(parent), Kind(kind) {
    QFont f(QStringLiteral("Sans Serif"));
    f.setPixelSize(11);
    f.setStretch(GraphTextStretch);
    setFont(f);
    resize(GraphButtonWidth, GraphButtonHeight);
}

void TImageGraph::SetState(quint8 state) {
    // The state is clamped before it is kept, because paintEvent computes a cell position in the
    // strip from it.
    FState = ClampGraphState(Kind, state);
    update();
}
void TImageGraph::SetAlarmState(quint8 alarmState) {
    FAlarmState = ClampAlarmState(alarmState);
    update();
}
void TImageGraph::SetImages(const QPixmap& strip) {
    FImages = strip;
    update();
}
void TImageGraph::SetAlarms(const QPixmap& strip) {
    FAlarms = strip;
    update();
}
void TImageGraph::SetDisabled(bool disabled) {
    FDisabled = disabled;
    update();
}
void TImageGraph::SetColor(const QColor& color) {
    FColor = color;
    update();
}
void TImageGraph::SetText(const QString& text) {
    FText = text.left(255);
    update();
}

void TImageGraph::BlinkOn() {
    BlinkDark = false;
    update();
}
void TImageGraph::BlinkOff() {
    BlinkDark = true;
    update();
}

QString TImageGraph::ShownText() const {
    const QFontMetrics fm(font());
    // The width is measured with the widget's own font, stretch included, so the text is cut for
    // what is really drawn.
    return CutGraphText(FText, width(), [&fm](const QString& s) { return fm.horizontalAdvance(s); });
}

void TImageGraph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), FColor);
    const QRect strip(0, height() - GraphTextStrip, width(), GraphTextStrip);
    p.fillRect(strip, StripColor);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(strip, Qt::AlignCenter, ShownText());
    if (!FImages.isNull()) {
        const int cw = GraphStateCellWidth(Kind);
        const int cell = GraphStateCell(Kind, FState, FDisabled, StatePressed);
        // The strip holds its cells side by side, so the cell number times the cell width gives
        // the left edge of the part to copy.
        p.drawPixmap(QPoint(GraphStateLeft, GraphAreaTop), FImages, QRect(cell * cw, 0, cw, GraphAreaHeight));
    }
    if (!FAlarms.isNull()) {
        // In the dark blink phase cell 0 is drawn whatever the alarm state. Otherwise cell 2, for
        // example, starts at 2 * 32 = 64 in the strip.
        const int cell = BlinkDark ? 0 : GraphAlarmCell(FAlarmState, AlarmPressed);
        p.drawPixmap(QPoint(0, GraphAreaTop), FAlarms,
                     QRect(cell * GraphAlarmWidth, 0, GraphAlarmWidth, GraphAreaHeight));
    }
}

void TImageGraph::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint p = e->position().toPoint();
    AlarmPressed = InArea(AlarmArea, p);
    // A plain picture button never sets StatePressed, so its state picture neither looks pressed
    // nor reports a click.
    if (Kind != GraphKind::Image)
        StatePressed = InArea(StateArea, p);
    update();
}

void TImageGraph::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // Dragging out of the area drops the press for good: the flag is only tested while set, so
    // moving back does not restore it.
    if (AlarmPressed)
        AlarmPressed = InArea(AlarmArea, p);
    if (StatePressed)
        StatePressed = InArea(StateArea, p);
    update();
}

void TImageGraph::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    const QPoint p = e->position().toPoint();
    if (AlarmPressed && InArea(AlarmArea, p)) {
        AlarmPressed = false;
        update();
        // Without a pending alarm the click is ignored, as there is nothing to acknowledge.
        if (FAlarmState != 0 && On_AlarmClick)
            On_AlarmClick();
    }
    if (StatePressed && InArea(StateArea, p))
        StateClicked();
    StatePressed = false;
    AlarmPressed = false;
    update();
}

void TButtonGraph::StateClicked() {
    // A disabled button still shows the press but does not run its callback.
    if (On_Click && !FDisabled) {
        On_Click();
        update();
    }
}

} // namespace tav
