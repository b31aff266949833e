/*
 * Provides an OK and Cancel bar that stays at the bottom of its parent and closes the dialog it
 * sits in. A click first runs the caller's handler and then accepts or rejects the dialog, so a
 * handler can still influence the closing. The helper at the end uses that order to keep a form
 * open when its input is refused. Position follows the parent's resize events, and the buttons
 * follow the panel's own.
 */
#include "foundation/forms/okpanel.h"

#include "foundation/forms/scrollrange.h"
#include "foundation/translate.h"

#include <QDialog>
#include <QResizeEvent>
#include <QStyle>

#include <memory>

namespace tav {

namespace {
constexpr int kPanelHeight = 41;
}

TOKPanel::TOKPanel(QWidget* parent)
    : TKitWidget<QWidget>(parent), m_ok(new QPushButton(QStringLiteral("OK"), this)),
      m_cancel(new QPushButton(QStringLiteral("Abbrechen"), this))
{
    m_ok->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    m_cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    m_ok->setObjectName(QStringLiteral("OKBtn"));
    m_cancel->setObjectName(QStringLiteral("CancelBtn"));
    m_ok->setDefault(true);
    m_ok->setAutoDefault(false);
    // With auto-default off, Cancel does not become the default button when it gets the focus, so
    // Enter in a dialog still means OK.
    m_cancel->setAutoDefault(false);
    setMinimumHeight(kPanelHeight);
    resize(parent ? parent->width() : 300, kPanelHeight);
    connect(m_ok, &QPushButton::clicked, this, [this] {
        if (ClickOK)
            ClickOK(m_ok);
        finish(true);
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (ClickKO)
            ClickKO(m_cancel);
        finish(false);
    });
    // Kept at the bottom edge of the parent, full width.
    if (parent)
        parent->installEventFilter(this);
    alignToParent();
    placeButtons();
}

// In a window that is not a QDialog nothing is closed, and only the click handlers take effect.
void TOKPanel::finish(bool ok)
{
    if (auto* dlg = qobject_cast<QDialog*>(window()))
        ok ? dlg->accept() : dlg->reject();
}

void TOKPanel::placeButtons()
{
    // Cancel stands to the left of OK: in a panel 300 wide it spans 100 to 190 and OK 200 to 290.
    m_cancel->setGeometry(width() - 200, 10, 90, 25);
    m_ok->setGeometry(width() - 100, 10, 90, 25);
}

void TOKPanel::alignToParent()
{
    QWidget* p = parentWidget();
    if (!p || p->layout())
        return; // a layout places the panel itself
    // In a form made smaller than designed the panel sits at the bottom of the scroll range.
    QRect area = p->rect();
    if (TScrollRange* range = TScrollRange::Of(p)) {
        range->Update();
        area = range->AlignRect();
    }
    setGeometry(area.left(), area.top() + area.height() - height(), area.width(), height());
}

bool TOKPanel::eventFilter(QObject* watched, QEvent* e)
{
    // The event is only observed; the parent still handles its own resize.
    if (watched == parentWidget() && e->type() == QEvent::Resize)
        alignToParent();
    return QWidget::eventFilter(watched, e);
}

void TOKPanel::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeButtons();
}

void TOKPanel::DoLoaded()
{
    placeButtons();
    m_ok->setText(TranslateText(m_ok->text()));
    m_cancel->setText(TranslateText(m_cancel->text()));
}

// Replaces both click handlers of the panel and the form's close query, which share one flag. If
// accept returns false, the flag is set and the query that finds the result Accepted refuses once.
// It clears the flag as it does so, so that the refusal does not carry over to a later attempt.
// The accept function must not be empty, as calling it would throw.
void CloseOnlyWhenAccepted(TDefaultForm& form, TOKPanel& panel, std::function<bool()> accept)
{
    auto keepOpen = std::make_shared<bool>(false);
    panel.ClickOK = [keepOpen, accept = std::move(accept)](QObject*) { *keepOpen = !accept(); };
    panel.ClickKO = [keepOpen](QObject*) { *keepOpen = false; };
    form.OnCloseQuery = [keepOpen, &form] {
        if (form.ModalResult() != QDialog::Accepted || !*keepOpen)
            return true;
        *keepOpen = false;
        return false;
    };
}

} // namespace tav
