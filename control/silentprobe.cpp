#include "control/silentprobe.h"

#include "controllers/deviceapi.h"

#include <memory>
#include <vector>

namespace tav {

TSilentProbe::TSilentProbe(quint16 plantPassword, const QString& server, const QString& port, int kind, quint8 bits,
                           int pauseMs, std::function<void()> told)
    : m_password(plantPassword), m_server(server), m_port(port), m_kind(kind), m_bits(bits), m_pauseMs(pauseMs),
      m_told(std::move(told)) {
    m_thread = std::thread([this] { run(); });
}

TSilentProbe::~TSilentProbe() {
    Stop();
    m_thread.join();
}

TSilentProbe::Result TSilentProbe::Ask(quint8 address) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_answered.erase(address))
        return Result::Answers;
    m_asked.insert(address);
    m_changed.notify_all();
    return m_unreachable ? Result::Unreachable : Result::Asking;
}

void TSilentProbe::Forget(quint8 address) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_asked.erase(address);
    m_answered.erase(address);
}

void TSilentProbe::ForgetAll() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_asked.clear();
    m_answered.clear();
}

void TSilentProbe::Stop() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
    m_changed.notify_all();
}

void TSilentProbe::run() {
    // The connection stays open while there is something to ask (made again when the interface
    // closed it), and is closed after.
    std::unique_ptr<TTavikApi> api;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || !m_asked.empty(); });
        if (m_stop)
            break;
        const std::vector<quint8> addresses(m_asked.begin(), m_asked.end());
        lock.unlock();
        if (!api) {
            // No window, no transfer log, no retry question; its failures are expected, the
            // fault was reported when it began.
            api = std::make_unique<TTavikApi>(m_password, false, false, true, true);
            api->SetErrorEvents(false);
            if (!api->IsOk() || !api->Connect(m_server, m_port, m_kind, m_bits))
                api.reset();
        }
        const bool reached = api != nullptr;
        std::vector<quint8> answered;
        for (std::size_t n = 0; reached && n < addresses.size(); ++n)
            if (api->CheckControllerUp(addresses[n]))
                answered.push_back(addresses[n]);
        // A connection the interface has closed answers nothing any more: the next round makes
        // a new one.
        if (reached && answered.empty() && api->GetDeadlyError())
            api.reset();
        lock.lock();
        m_unreachable = !reached;
        for (const quint8 address : answered)
            if (m_asked.erase(address))
                m_answered.insert(address);
        if (!reached || !answered.empty())
            m_told();
        if (m_asked.empty() && api) {
            lock.unlock();
            api.reset();
            lock.lock();
        }
        m_changed.wait_for(lock, std::chrono::milliseconds(m_pauseMs), [this] { return m_stop; });
    }
    lock.unlock();
    api.reset();
}

} // namespace tav
