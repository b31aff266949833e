#pragma once
// The probe of controllers behind a network interface that stopped answering. A probe waits for
// the connection's whole time-out; asked on the connection itself it would hold up every other
// controller behind the interface that long, turn after turn. So the controllers in error are
// asked on a connection and a thread of the probe's own, and the connection's thread only takes
// the answer.
#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

namespace tav {

class TSilentProbe {
public:
    enum class Result {
        Asking,      // the probe is under way (or waits for its next try)
        Answers,     // the controller answered a probe since it was asked
        Unreachable, // the probe's own connection cannot be made: ask on the connection itself
    };

    // The probe's connection is made as the connection's own (comm server, port, kind, framing,
    // installation password), when there is something to ask. `told` is called on the probe's
    // thread when a controller answered or the probe's connection could not be made. A
    // controller that did not answer is asked again after pauseMs.
    TSilentProbe(quint16 plantPassword, const QString& server, const QString& port, int kind, quint8 bits,
                 int pauseMs, std::function<void()> told);
    ~TSilentProbe(); // ends the thread once the probe under way has ended
    TSilentProbe(const TSilentProbe&) = delete;
    TSilentProbe& operator=(const TSilentProbe&) = delete;

    // Where the probe of the controller at address stands; Asking starts it when it is not under
    // way. Answers is given once: the next ask starts a new probe.
    Result Ask(quint8 address);
    // The controller is not asked any more (it answers on the connection again).
    void Forget(quint8 address);
    void ForgetAll();
    // Asks the thread to end, without waiting for it.
    void Stop();

private:
    void run();

    const quint16 m_password;
    const QString m_server, m_port;
    const int m_kind;
    const quint8 m_bits;
    const int m_pauseMs;
    const std::function<void()> m_told;

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::set<quint8> m_asked, m_answered;
    bool m_unreachable = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace tav
