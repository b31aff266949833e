#pragma once
// The scroll ranges of dialogs and pages: the range is the form's designed client size. When the
// form is made smaller than that, scroll bars appear at its right and bottom edges and scrolling
// moves the form's controls by the scrolled distance; controls that fill an edge of the form
// (the OK panel, an overview page's background) are placed in the whole range, moved likewise.
// A form placed by a layout needs none: its layout keeps it at its minimum size.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QSize>

class QWidget;

namespace tav {

class TScrollRange : public QObject {
    Q_OBJECT
public:
    // Made by the form when it is loaded; owned by the form.
    TScrollRange(QWidget* form, QSize range);

    // The range of the form the control belongs to, or none.
    static TScrollRange* Of(const QWidget* form);

    QSize Range() const { return m_range; }
    QPoint Position() const { return m_position; }
    // Made the first time the form is smaller than its range; none before.
    QScrollBar* HorzScrollBar() const { return m_horz.data(); }
    QScrollBar* VertScrollBar() const { return m_vert.data(); }

    // The area that controls filling an edge of the form are placed in: the whole range (at
    // least the visible client area), moved by the scrolled distance. The form's rectangle while
    // nothing is scrolled and the form is not smaller than its range.
    QRect AlignRect() const;

    // Shows or hides the scroll bars for the form's current size; scrolls back where the form
    // grew. Runs on every resize of the form.
    void Update();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QScrollBar* bar(Qt::Orientation orientation);
    void scrollTo(QPoint position);
    QSize visibleSize() const;

    QWidget* m_form;
    QSize m_range;
    QPoint m_position;
    QPointer<QScrollBar> m_horz;
    QPointer<QScrollBar> m_vert;
    bool m_updating = false;
};

} // namespace tav
