#pragma once
// Calls from worker threads into the main thread (the thread of the application object). On the
// main thread a call runs at once; from another thread it is queued, the main thread is woken and
// the caller waits until it ran. One MainThreadSync belongs to one worker (or a group of them):
// Cancel() lets every pending and every later call of it return false without running, so a
// program can end its workers while they wait for the main thread.
#include <QtGlobal>

#include <functional>
#include <memory>

namespace tav {

class MainThreadSync {
public:
    MainThreadSync();
    ~MainThreadSync(); // cancels
    MainThreadSync(const MainThreadSync&) = delete;
    MainThreadSync& operator=(const MainThreadSync&) = delete;

    // Runs fn on the main thread and returns when it has run: true when it ran to its end. False
    // when cancelled (before or while waiting; fn then never runs) and when fn threw (the
    // exception is traced and goes no further). Without an application object fn runs at once
    // on the calling thread.
    bool Call(const std::function<void()>& fn);
    // Lets pending and later calls return false; a call already running on the main thread
    // finishes first when Cancel is called from another thread.
    void Cancel();
    bool Cancelled() const;

    static bool IsMainThread();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace tav
