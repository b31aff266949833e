/*
 * Keeps an open flag and a borrowed back end in file-level variables; the flag also changes
 * without a back end.
 */
#include "controllers/statuswindow.h"

#include "foundation/translate.h"

namespace tav {

namespace {
IStatusWindowBackend* g_backend = nullptr;
bool g_open = false;
} // namespace

void SetStatusWindowBackend(IStatusWindowBackend* backend)
{
    g_backend = backend;
}

bool StatusWindowOpen()
{
    return g_open;
}

void ShowStatusWindow()
{
    CloseStatusWindow();
    g_open = true;
    if (g_backend)
        g_backend->open();
}

void SetStatusText(const QString& text)
{
    if (g_open && g_backend)
        g_backend->setText(TranslateText(text));
}

void CloseStatusWindow()
{
    // ShowStatusWindow closes first, so without this test the back end would get a close before
    // its first open.
    if (!g_open)
        return;
    g_open = false;
    if (g_backend)
        g_backend->close();
}

} // namespace tav
