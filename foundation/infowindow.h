#pragma once
// The "Info" window that tells the user a long job is running on the main thread. One window at
// a time; it cannot be closed by the user while shown.
//
// While it is open a keep-alive thread marks every second that the program's windows are due to
// be repainted and brought to the front. Window work belongs to the main thread, so the thread
// only marks; the pass itself runs on the main thread at the job's next UpdateInfoWindow or
// KeepInfoWindowAlive.
//
// The window itself is foundation/forms/infownd.h, installed as the back end; without one the
// calls only keep their state.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tav {

class IInfoWindowBackend {
public:
    virtual ~IInfoWindowBackend() = default;
    virtual void open(const QString& message) = 0;   // create and show with the message
    virtual void setText(const QString& text) = 0;   // bring to the front and show the text
    virtual void keepAlive() = 0;                    // process pending events, bring to the front
    virtual void close() = 0;                        // close and free
};
void SetInfoWindowBackend(IInfoWindowBackend* backend); // not owned; nullptr: none

// The message is the translated text followed by "...". An open window is closed first.
void ShowInfoWindow(const QString& text);
// When the window is open: the translated text (without "...").
void UpdateInfoWindow(const QString& text);
// When the window is open: stops and joins the keep-alive thread, then closes the window.
void CloseInfoWindow();
bool InfoWindowOpen();
// Runs a keep-alive pass when one is due (main thread).
void KeepInfoWindowAlive();
// The keep-alive period in ms (1000; tests shorten it).
void SetInfoWindowAliveInterval(int ms);

// Shows the info window while the object lives (not at all when show is false), so a long job
// closes it on every way out; Close ends it earlier, for example before the job's result message.
class TInfoWindowScope {
public:
    explicit TInfoWindowScope(const QString& text, bool show = true);
    ~TInfoWindowScope();
    TInfoWindowScope(const TInfoWindowScope&) = delete;
    TInfoWindowScope& operator=(const TInfoWindowScope&) = delete;
    void Close();

private:
    bool m_open;
};

// Marks a pass as due every interval until stopped; Stop joins the thread.
class TAlive {
public:
    explicit TAlive(int intervalMs);
    ~TAlive();
    TAlive(const TAlive&) = delete;
    TAlive& operator=(const TAlive&) = delete;

    void Stop();
    bool Running() const { return m_thread.joinable(); }
    bool TakeDue() { return m_due.exchange(false); } // true once per marked period
    int Ticks() const { return m_ticks; }

private:
    void run();

    const int m_interval;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_due{false};
    std::atomic<int> m_ticks{0};
    std::thread m_thread;
};

} // namespace tav
