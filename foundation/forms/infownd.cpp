/*
 * Shows a small message window for the program while it works, driven through the back end
 * interface. The back end and the free functions share one pointer to the open window. The window
 * ignores attempts to close it until CanClose is set, which CloseAndFree does before it closes and
 * deletes it.
 */
#include "foundation/forms/infownd.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPointer>
#include <QResizeEvent>

namespace tav {
namespace {
// Turns null by itself when the window is deleted elsewhere, for example together with its parent.
QPointer<Tfinfownd> g_window;

void bringToFront()
{
    if (g_window) {
        g_window->raise();
        g_window->activateWindow();
    }
}

class WindowBackend : public IInfoWindowBackend {
public:
    void open(const QString& message) override
    {
        auto* w = new Tfinfownd(QApplication::activeWindow());
        g_window = w;
        w->CanClose = false;
        w->show();
        bringToFront();
        w->SetMessage(message);
        // repaint draws at once, so the message appears even if the caller does not return to the
        // event loop.
        w->Panel()->repaint();
    }
    void setText(const QString& text) override
    {
        if (!g_window)
            return;
        bringToFront();
        g_window->Panel()->setText(text);
        g_window->Panel()->repaint();
    }
    void keepAlive() override
    {
        QCoreApplication::processEvents();
        // The events just processed may have deleted the window; bringToFront tests the pointer
        // again.
        bringToFront();
    }
    void close() override
    {
        CloseAndFree(g_window);
        g_window = nullptr;
    }
};
} // namespace

Tfinfownd::Tfinfownd(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("finfownd"));
    setWindowTitle(QStringLiteral("Info"));
    // CustomizeWindowHint drops the default title bar buttons, leaving only the title.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(false);
    resize(300, 80);
    m_panel = new QLabel(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setAlignment(Qt::AlignCenter);
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
}

void Tfinfownd::SetMessage(const QString& message)
{
    // A text 350 pixels wide needs 380 and widens the window; one of 200 needs 230 and leaves it
    // at 300. The window is not narrowed again.
    const int needed = m_panel->fontMetrics().horizontalAdvance(message) + 30;
    if (needed > width())
        resize(needed, height());
    m_panel->setGeometry(rect());
    m_panel->setText(message);
}

void Tfinfownd::closeEvent(QCloseEvent* e)
{
    if (!CanClose) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

void Tfinfownd::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    m_panel->setGeometry(rect());
}

void Tfinfownd::reject()
{
    // Escape reaches a dialog through reject, not closeEvent, so both have to refuse.
    if (CanClose)
        QDialog::reject();
}

void CloseAndFree(Tfinfownd* window)
{
    if (!window)
        return;
    window->CanClose = true;
    window->close();
    delete window;
}

Tfinfownd* CurrentInfoWindow()
{
    return g_window;
}

void InstallInfoWindow()
{
    // Static, because the address handed over has to stay valid after this function returns.
    static WindowBackend backend;
    SetInfoWindowBackend(&backend);
}

} // namespace tav
