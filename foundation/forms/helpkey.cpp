/*
 * Catches F1 for the whole application, finds the help context of the active window by climbing
 * its parents, and passes it to the one installed handler.
 */
#include "foundation/forms/helpkey.h"

#include "foundation/forms/formbases.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

namespace tav {
namespace {
HelpHandler& handler()
{
    static HelpHandler h;
    return h;
}

template <class Base>
int contextOf(const QWidget* w)
{
    // Each TFormBase instance is a separate type without a meta object of its own, so dynamic_cast
    // is needed, once per base.
    const auto* form = dynamic_cast<const TFormBase<Base>*>(w);
    return form ? form->HelpContext : 0;
}
} // namespace

void SetHelpHandler(HelpHandler h)
{
    handler() = std::move(h);
}

bool ShowHelp(int context)
{
    return context > 0 && handler() && handler()(context);
}

int HelpContextOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const int context = qMax(qMax(contextOf<QDialog>(w), contextOf<QMainWindow>(w)), contextOf<QWidget>(w));
        if (context > 0)
            return context;
    }
    return 0;
}

bool THelpKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        // Every widget on the way up sees the key: answer it once, for the window it was typed in.
        QWidget* window = QApplication::activeModalWidget();
        if (!window)
            window = QApplication::activeWindow();
        if (!window) {
            if (auto* w = qobject_cast<QWidget*>(watched))
                window = w->window();
        }
        if (window) {
            ShowHelp(HelpContextOf(window));
            // The key is used up even when no page was found.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void InstallHelpKeyFilter()
{
    // The application owns the filter. When it is destroyed the QPointer turns null, so a later
    // application can get a new filter.
    static QPointer<THelpKeyFilter> filter;
    if (filter || !qApp)
        return;
    filter = new THelpKeyFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace tav
