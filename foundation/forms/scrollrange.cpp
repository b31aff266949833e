/*
 * Lets a form be smaller than the area its controls need: scroll bars appear at the right and
 * bottom edges, and scrolling moves the child widgets themselves. A resize reaches Update through
 * the event filter; it decides which bars are needed and sets their ranges. A changed bar value
 * reaches scrollTo, which shifts the children by the difference to m_position. That member is
 * therefore the offset already applied to the children and must change only together with them.
 */
#include "foundation/forms/scrollrange.h"

#include <QEvent>
#include <QLayout>
#include <QSizeGrip>
#include <QStyle>
#include <QWidget>

namespace tav {

// As a child of the form the object is deleted with it and can be found again by Of.
TScrollRange::TScrollRange(QWidget* form, QSize range) : QObject(form), m_form(form), m_range(range)
{
    setObjectName(QStringLiteral("ScrollRange"));
    form->installEventFilter(this);
}

TScrollRange* TScrollRange::Of(const QWidget* form)
{
    // Direct children only, so that the range of a form nested inside this one is not taken for
    // its own.
    return form ? form->findChild<TScrollRange*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool TScrollRange::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_form && e->type() == QEvent::Resize)
        Update();
    // The event is not consumed; the form still handles its resize.
    return QObject::eventFilter(watched, e);
}

QScrollBar* TScrollRange::bar(Qt::Orientation orientation)
{
    QPointer<QScrollBar>& b = orientation == Qt::Horizontal ? m_horz : m_vert;
    if (!b) {
        b = new QScrollBar(orientation, m_form);
        b->setObjectName(orientation == Qt::Horizontal ? QStringLiteral("HorzScrollBar")
                                                        : QStringLiteral("VertScrollBar"));
        b->setRange(0, 0);
        b->hide();
        // Connected after the initial range, so setting up moves nothing. Both values are read
        // because scrollTo wants the whole position, though one bar moves one direction.
        connect(b, &QScrollBar::valueChanged, this, [this] {
            scrollTo(QPoint(m_horz ? m_horz->value() : 0, m_vert ? m_vert->value() : 0));
        });
    }
    return b;
}

QSize TScrollRange::visibleSize() const
{
    const int extent = m_form->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_form);
    // isHidden and not isVisible: on a form not yet shown, no child is visible, though the bar
    // already takes its room.
    const bool horz = m_horz && !m_horz->isHidden();
    const bool vert = m_vert && !m_vert->isHidden();
    return QSize(m_form->width() - (vert ? extent : 0), m_form->height() - (horz ? extent : 0));
}

QRect TScrollRange::AlignRect() const
{
    const QSize visible = visibleSize();
    // Range 800 x 600, visible 500 x 600, scrolled by 100 to the right: the rectangle starts at
    // -100, 0 and measures 800 x 600.
    return QRect(-m_position, QSize(qMax(visible.width(), m_range.width()), qMax(visible.height(), m_range.height())));
}

void TScrollRange::Update()
{
    if (m_updating)
        return;
    m_updating = true;
    const int w = m_form->width();
    const int h = m_form->height();
    const int extent = m_form->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_form);
    // A form with a layout gets no bars, since the layout fits the children to the form.
    const bool free = m_form->layout() == nullptr;
    bool horz = free && w < m_range.width();
    bool vert = free && h < m_range.height();
    // A bar takes room from the other direction and may make that one necessary too.
    if (horz && !vert)
        vert = free && h - extent < m_range.height();
    if (vert && !horz)
        horz = free && w - extent < m_range.width();
    const int visibleW = w - (vert ? extent : 0);
    const int visibleH = h - (horz ? extent : 0);
    // An existing bar is also handled when no longer needed: the range 0 to 0 pulls its value to
    // 0, and the children move back before it is hidden.
    if (horz || m_horz) {
        QScrollBar* b = bar(Qt::Horizontal);
        b->setGeometry(0, h - extent, qMax(0, visibleW), extent);
        b->setPageStep(qMax(1, visibleW));
        b->setRange(0, horz ? m_range.width() - visibleW : 0); // a smaller range scrolls back
        b->setVisible(horz);
        if (horz)
            b->raise();
    }
    if (vert || m_vert) {
        QScrollBar* b = bar(Qt::Vertical);
        b->setGeometry(w - extent, 0, extent, qMax(0, visibleH));
        b->setPageStep(qMax(1, visibleH));
        b->setRange(0, vert ? m_range.height() - visibleH : 0);
        b->setVisible(vert);
        if (vert)
            b->raise();
    }
    m_updating = false;
}

void TScrollRange::scrollTo(QPoint position)
{
    // Scrolling from 0 to 30 gives -30: the content moves against the bar.
    const QPoint delta = m_position - position;
    if (delta.isNull())
        return;
    m_position = position;
    // Every target is taken before anything moves: a control that places a sibling when it
    // moves (a list and its header) must not move that sibling twice.
    QList<QPair<QWidget*, QPoint>> targets;
    for (QObject* o : m_form->children()) {
        // Windows have their own place on the screen, and the two bars must stay at the edges.
        auto* w = qobject_cast<QWidget*>(o);
        // The dialog keeps its size grip in the corner itself.
        if (!w || w->isWindow() || w == m_horz || w == m_vert || qobject_cast<QSizeGrip*>(w))
            continue;
        targets.append({w, w->pos() + delta});
    }
    for (const auto& [w, target] : targets)
        w->move(target);
}

} // namespace tav
