/*
 * Provides the window behind the status text functions: an installed back end opens one TFDsp,
 * updates its text and closes it.
 */
#include "controllers/forms/fdsp.h"

#include <QApplication>
#include <QPointer>

namespace tav {
namespace {
// A QPointer turns null when its window is destroyed, so setText can test it.
QPointer<TFDsp> g_window;

class WindowBackend : public IStatusWindowBackend {
public:
    void open() override
    {
        auto* w = new TFDsp(QApplication::activeWindow());
        g_window = w;
        w->show();
        w->raise();
    }
    void setText(const QString& text) override
    {
        if (!g_window)
            return;
        g_window->SetMessage(text);
        // Paints at once, since a busy caller may not return to the event loop.
        g_window->repaint();
        QCoreApplication::processEvents();
    }
    void close() override
    {
        CloseAndFree(g_window);
        g_window = nullptr;
    }
};
} // namespace

TFDsp::TFDsp(QWidget* parent) : Tfinfownd(parent)
{
    setObjectName(QStringLiteral("FDsp"));
    setWindowTitle(QString());
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
}

TFDsp* CurrentStatusWindow()
{
    return g_window;
}

void InstallStatusWindow()
{
    // Static, because the registered pointer must stay valid after this function returns.
    static WindowBackend backend;
    SetStatusWindowBackend(&backend);
}

} // namespace tav
