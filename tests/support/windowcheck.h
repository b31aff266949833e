#pragma once
// Windows as the user meets them: a screenshot to look at, and the controls a window cuts off.
// Header-only: only widget tests include it.
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QWidget>

namespace tav::test {

// Saves what the window shows as <build folder>/screenshots/<name>.png, to be looked at; the
// file's path, empty when it could not be written.
inline QString SaveScreenshot(QWidget* window, const QString& name)
{
    const QString folder = QStringLiteral(TAV_BINARY_DIR) + QStringLiteral("/screenshots");
    const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    return QDir().mkpath(folder) && window->grab().save(file) ? file : QString();
}

namespace detail {
inline QString describe(const QWidget* w, const QString& why)
{
    const QRect g = w->geometry();
    return QStringLiteral("%1 (%2) %3 at %4,%5 %6x%7")
        .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()), why)
        .arg(g.x())
        .arg(g.y())
        .arg(g.width())
        .arg(g.height());
}

// Inside a scroll area's viewport controls may lie beyond the visible part: the user scrolls there.
inline bool scrolledContent(const QWidget* w, const QWidget* root)
{
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()); area && area->viewport() == p)
            return true;
    return false;
}

// Where the group box draws its title.
inline QRect titleRect(const QGroupBox* box)
{
    QStyleOptionGroupBox opt;
    opt.initFrom(box);
    opt.text = box->title();
    opt.textAlignment = box->alignment();
    opt.lineWidth = 1;
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    opt.features = box->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
}

inline QString visibleText(const QString& text)
{
    QString t = text;
    return t.remove(QLatin1Char('&'));
}
} // namespace detail

// The controls shown in `root` that the user cannot see whole: a control reaching past its
// parent's edge (past `root`'s own edge for its direct children), a group box narrower than its
// title or with a control drawn over it, a label smaller than its text, a button narrower than
// its text. Empty when the window shows all of them.
inline QStringList CutControls(const QWidget* root)
{
    QStringList cut;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (w->isWindow() || !w->isVisibleTo(root) || detail::scrolledContent(w, root))
            continue;
        const QWidget* parent = w->parentWidget();
        if (w->width() > 0 && w->height() > 0 && !parent->rect().contains(w->geometry()))
            cut << detail::describe(w, QStringLiteral("reaches past its parent %1 %2x%3")
                                           .arg(parent->objectName())
                                           .arg(parent->width())
                                           .arg(parent->height()));
        const QFontMetrics fm = w->fontMetrics();
        if (const auto* box = qobject_cast<const QGroupBox*>(w)) {
            if (!box->title().isEmpty() && fm.horizontalAdvance(detail::visibleText(box->title())) + 16 > box->width())
                cut << detail::describe(w, QStringLiteral("cuts its title \"%1\"").arg(box->title()));
            // A control of the box drawn over its title hides it.
            const QRect title = detail::titleRect(box);
            for (const QWidget* child : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!box->title().isEmpty() && child->isVisibleTo(root) && child->geometry().intersects(title))
                    cut << detail::describe(child, QStringLiteral("covers the title \"%1\"").arg(box->title()));
        } else if (const auto* label = qobject_cast<const QLabel*>(w)) {
            const QSize need = label->minimumSizeHint();
            if (!label->text().isEmpty() && label->textFormat() != Qt::RichText &&
                ((!label->wordWrap() && need.width() > label->width()) || need.height() > label->height()))
                cut << detail::describe(w, QStringLiteral("cuts its text \"%1\"").arg(label->text()));
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            // Check boxes and radio buttons need their mark beside the text as well.
            const bool marked = qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w);
            const int need = marked ? button->minimumSizeHint().width()
                                    : fm.horizontalAdvance(detail::visibleText(button->text())) + 6;
            if (!button->text().isEmpty() && need > button->width())
                cut << detail::describe(w, QStringLiteral("cuts its text \"%1\"").arg(button->text()));
        }
    }
    return cut;
}

} // namespace tav::test
