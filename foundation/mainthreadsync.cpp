#include "foundation/mainthreadsync.h"

#include "foundation/messages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <exception>
#include <mutex>

namespace tav {

// One call waiting for the main thread.
struct Pending {
    enum Phase { Queued, Running, Done, Failed, Dropped };
    Phase phase = Queued;
    std::function<void()> fn;
};

namespace {

// Runs fn; false (and a trace line) when it throws: the exception never reaches the event loop
// nor the caller's thread, and the caller learns that the function did not run to its end.
bool RunCaught(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        DebugTrace(QStringLiteral("A call on the main thread failed: %"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        DebugTrace(QStringLiteral("A call on the main thread failed: %"), QStringLiteral("unknown exception"));
    }
    return false;
}

} // namespace

struct MainThreadSync::State {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    int running = 0; // calls running on the main thread now
};

MainThreadSync::MainThreadSync() : m_state(std::make_shared<State>()) {}

MainThreadSync::~MainThreadSync() { Cancel(); }

bool MainThreadSync::IsMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

bool MainThreadSync::Call(const std::function<void()>& fn) {
    const auto state = m_state;
    if (IsMainThread()) {
        {
            std::lock_guard<std::mutex> lock(state->mutex);
            if (state->cancelled)
                return false;
        }
        return RunCaught(fn);
    }
    auto pending = std::make_shared<Pending>();
    pending->fn = fn;
    {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (state->cancelled)
            return false;
    }
    // The queued functor keeps the state and the call alive; it looks at both before it runs.
    const bool posted = QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, pending]() {
            {
                std::lock_guard<std::mutex> lock(state->mutex);
                if (state->cancelled || pending->phase != Pending::Queued) {
                    pending->phase = Pending::Dropped;
                    state->changed.notify_all();
                    return;
                }
                pending->phase = Pending::Running;
                ++state->running;
            }
            const bool ran = RunCaught(pending->fn);
            std::lock_guard<std::mutex> lock(state->mutex);
            pending->phase = ran ? Pending::Done : Pending::Failed;
            --state->running;
            state->changed.notify_all();
        },
        Qt::QueuedConnection);
    if (!posted)
        return false;
    std::unique_lock<std::mutex> lock(state->mutex);
    state->changed.wait(lock, [&] {
        return pending->phase == Pending::Done || pending->phase == Pending::Failed ||
               pending->phase == Pending::Dropped ||
               (state->cancelled && pending->phase == Pending::Queued);
    });
    if (pending->phase == Pending::Queued)
        pending->phase = Pending::Dropped; // cancelled before it ran: never runs later
    return pending->phase == Pending::Done;
}

void MainThreadSync::Cancel() {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->cancelled = true;
    m_state->changed.notify_all();
    // From another thread, let a call that is running finish before returning.
    if (!IsMainThread())
        m_state->changed.wait(lock, [&] { return m_state->running == 0; });
}

bool MainThreadSync::Cancelled() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->cancelled;
}

} // namespace tav
