/*
 * Carries transfer progress to a window that need not exist. A sink gets its IApiInfoWindow once,
 * in its constructor, from the installed factory, from the caller or as the headless fallback, so
 * the methods use m_window without a null test. The standard sink lets Start decide through
 * m_active whether Progress and Finish reach the window, while the protocol-status sink leaves
 * that flag alone and goes to the window directly.
 */
#include "controllers/apiinfo.h"

#include <QMutex>

namespace tav {

namespace {
QMutex g_factoryLock;
ApiInfoWindowFactory& Factory() {
    static ApiInfoWindowFactory factory;
    return factory;
}

std::unique_ptr<IApiInfoWindow> MakeWindow(const QString& caption, bool barMode) {
    // The factory is copied under the lock and called after it is released, so a slow factory, or
    // one that installs another, cannot block on g_factoryLock.
    const ApiInfoWindowFactory f = GetApiInfoWindowFactory();
    std::unique_ptr<IApiInfoWindow> w = f ? f(caption, barMode) : nullptr;
    if (!w) {
        auto headless = std::make_unique<HeadlessApiInfoWindow>();
        headless->SetBarMode(barMode);
        w = std::move(headless);
    }
    return w;
}
} // namespace

void SetApiInfoWindowFactory(ApiInfoWindowFactory factory) {
    QMutexLocker lock(&g_factoryLock);
    Factory() = std::move(factory);
}

ApiInfoWindowFactory GetApiInfoWindowFactory() {
    QMutexLocker lock(&g_factoryLock);
    return Factory();
}

Tapiinfo::Tapiinfo() { Tapiinfo::Finish(); }

void Tapiinfo::Start(int total, quint8 direction) {
    m_total = total;
    m_direction = direction;
    m_active = true;
}

void Tapiinfo::Finish() { m_active = false; }

Tstdapiinfo::Tstdapiinfo(const QString& caption) : m_window(MakeWindow(caption, true)) {}

Tstdapiinfo::Tstdapiinfo(std::unique_ptr<IApiInfoWindow> window)
    : m_window(window ? std::move(window) : std::make_unique<HeadlessApiInfoWindow>()) {}

void Tstdapiinfo::ShowText(const QString& text) { m_window->SetText(text); }

bool Tstdapiinfo::Progress(int position) { return m_active ? m_window->SetProgress(position, m_total) : true; }

void Tstdapiinfo::Start(int total, quint8 direction) {
    // The base call sets m_active to true, so it must run before the threshold overwrites it: a
    // total of 500 leaves the sink inactive, 501 starts the bar.
    Tapiinfo::Start(total, direction);
    // Small transfers are over before a bar would mean anything: no bar, no cancel.
    m_active = total > 500;
    if (m_active)
        m_window->StartProgress(direction);
    else
        m_window->StopAnimation();
}

void Tstdapiinfo::Finish() {
    // Tested before the base call, which clears m_active.
    if (m_active)
        m_window->StopAnimation();
    Tapiinfo::Finish();
}

void Tstdapiinfo::Show() { m_window->ShowWindow(); }
void Tstdapiinfo::Hide() { m_window->HideWindow(); }
void Tstdapiinfo::Tick() { m_window->ProcessMessages(); }

Tapiinfoevtsta::Tapiinfoevtsta(const QString& caption) : Tstdapiinfo(MakeWindow(caption, false)) { init(); }

Tapiinfoevtsta::Tapiinfoevtsta(std::unique_ptr<IApiInfoWindow> window) : Tstdapiinfo(std::move(window)) { init(); }

void Tapiinfoevtsta::init() {
    m_window->SetBarMode(false);
    m_window->SetPictureModeLayout();
    m_window->SetText(QStringLiteral("Lese Protokollstatus.."));
}

void Tapiinfoevtsta::ShowText(const QString&) {}
// m_active stays false here because Start does not call the base, so the inherited Progress would
// return true without asking the window and the cancel button would have no effect.
bool Tapiinfoevtsta::Progress(int position) { return m_window->SetProgress(position, 0); }
void Tapiinfoevtsta::Start(int, quint8 direction) { m_direction = direction; }
void Tapiinfoevtsta::Finish() {}

} // namespace tav
