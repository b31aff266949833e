#pragma once
// The port picture buttons: an alarm picture on the left, the state picture on the right and the
// port name in a strip at the bottom. The cell choice lives in control/graphcells.h, the
// pictures drawn when a skin has none in control/ctrlpictures.h.
#include "control/graphcells.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>
#include <functional>

namespace tav {

class TImageGraph : public QWidget {
    Q_OBJECT
public:
    explicit TImageGraph(QWidget* parent = nullptr);

    quint8 State() const { return FState; }
    void SetState(quint8 state);
    quint8 AlarmState() const { return FAlarmState; }
    void SetAlarmState(quint8 alarmState);
    const QPixmap& Images() const { return FImages; }
    void SetImages(const QPixmap& strip);
    void SetAlarms(const QPixmap& strip);
    bool Disabled() const { return FDisabled; }
    void SetDisabled(bool disabled);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);
    QString Text() const { return FText; }
    void SetText(const QString& text);
    // The state last asked for by a switch; only kept.
    quint8 Exspected = 0;
    std::function<void()> On_AlarmClick;

    // The state after a click of this kind of button.
    quint8 NextState() const { return NextGraphState(Kind, FState); }
    // Blinking: the current alarm cell, or alarm cell 0.
    void BlinkOn();
    void BlinkOff();
    GraphKind Kind = GraphKind::Image;
    // The name as drawn in the strip.
    QString ShownText() const;

protected:
    TImageGraph(GraphKind kind, QWidget* parent);
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    virtual void StateClicked() {}

    quint8 FState = 1;
    quint8 FAlarmState = 0;
    QPixmap FImages;
    QPixmap FAlarms;
    bool FDisabled = false;
    QColor FColor = Qt::black;
    QString FText;
    bool StatePressed = false;
    bool AlarmPressed = false;
    bool BlinkDark = false;
};

class TButtonGraph : public TImageGraph {
    Q_OBJECT
public:
    explicit TButtonGraph(QWidget* parent = nullptr) : TImageGraph(GraphKind::Button, parent) {}
    std::function<void()> On_Click;

protected:
    TButtonGraph(GraphKind kind, QWidget* parent) : TImageGraph(kind, parent) {}
    void StateClicked() override;
};

class TTriStateGraph : public TButtonGraph {
    Q_OBJECT
public:
    explicit TTriStateGraph(QWidget* parent = nullptr) : TButtonGraph(GraphKind::TriState, parent) {}
};

} // namespace tav
