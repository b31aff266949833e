/*
 * Keeps the state of the info window and forwards calls to the back end. g_alive is both the
 * keep-alive timer and the open flag, so opening and closing work the same with no back end
 * installed.
 */
#include "foundation/infowindow.h"

#include "foundation/translate.h"

#include <memory>

namespace tav {
namespace {
IInfoWindowBackend* g_backend = nullptr;
std::unique_ptr<TAlive> g_alive; // exists exactly while the window is open
int g_interval = 1000;
} // namespace

// The thread starts in this initializer. m_thread is declared last in the class, so the mutex, the
// condition and the flags that run uses exist before it.
TAlive::TAlive(int intervalMs) : m_interval(intervalMs), m_thread([this] { run(); }) {}

TAlive::~TAlive()
{
    Stop();
}

void TAlive::Stop()
{
    {
        // Set under the mutex so that the thread cannot miss the wake-up between testing m_stop
        // and going to sleep.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TAlive::run()
{
    std::unique_lock lock(m_mutex);
    // False means the interval passed without a stop. Several periods without a pass leave just
    // one mark, because m_due is a flag.
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(m_interval), [this] { return m_stop; })) {
        m_due = true;
        ++m_ticks;
    }
}

void SetInfoWindowBackend(IInfoWindowBackend* backend)
{
    g_backend = backend;
}

void SetInfoWindowAliveInterval(int ms)
{
    g_interval = ms > 0 ? ms : 1000;
}

bool InfoWindowOpen()
{
    return g_alive != nullptr;
}

void ShowInfoWindow(const QString& text)
{
    CloseInfoWindow();
    const QString message = TranslateText(text) + QStringLiteral("...");
    g_alive = std::make_unique<TAlive>(g_interval);
    if (g_backend)
        g_backend->open(message);
}

void UpdateInfoWindow(const QString& text)
{
    if (!InfoWindowOpen())
        return;
    if (g_backend)
        g_backend->setText(TranslateText(text));
    KeepInfoWindowAlive();
}

void KeepInfoWindowAlive()
{
    if (InfoWindowOpen() && g_alive->TakeDue() && g_backend)
        g_backend->keepAlive();
}

void CloseInfoWindow()
{
    if (!InfoWindowOpen())
        return;
    // The thread is joined and the open flag cleared before the back end closes, so a nested
    // CloseInfoWindow returns at once.
    g_alive->Stop();
    g_alive.reset();
    if (g_backend)
        g_backend->close();
}

TInfoWindowScope::TInfoWindowScope(const QString& text, bool show) : m_open(show)
{
    if (m_open)
        ShowInfoWindow(text);
}

TInfoWindowScope::~TInfoWindowScope() { Close(); }

void TInfoWindowScope::Close()
{
    if (m_open)
        CloseInfoWindow();
    // Makes a second Close, or the destructor after an early Close, do nothing, so it cannot close
    // a window opened since.
    m_open = false;
}

} // namespace tav
