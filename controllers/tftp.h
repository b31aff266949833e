#pragma once
// Controller file transfer in 56-byte blocks. The block loops (TTavikApi::TftpReadFile and
// TftpWriteFile) run on a thread of their own while the caller waits; the caller's thread
// meanwhile carries out what the loop asks of the progress sink (texts, progress, ticks), so the
// sink's window is only ever touched from its own thread.
#include "controllers/deviceapi.h"

#include <QThread>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace tav {

// The block record exchanged with every block call (60 bytes).
struct TTftpBlock {
    static constexpr int Size = 60;
    static constexpr int DataSize = 56;
    static constexpr int CodeOffset = 58;
    static constexpr quint16 CodeData = 100;
    static constexpr quint16 CodeEnd = 0;
    static constexpr quint16 CodeBusy = 6;
    static constexpr quint16 CodeNotReady = 4;
};

// One transfer thread and the caller waiting for it.
class TransferRun {
public:
    explicit TransferRun(TTavikApi& api);
    ~TransferRun();
    // Starts the thread (one priority step above normal) and waits for it, carrying out the
    // calls it hands over meanwhile. A call that throws fails the transfer: the exception leaves
    // Run once the thread has ended.
    void Run(QThread& thread);
    // Called on the transfer thread: runs fn on the waiting thread and returns when it ran or
    // failed; false when it (or an earlier call) threw, and fn was then not run.
    bool Call(const std::function<void()>& fn);
    bool OnTransferThread() const;

private:
    struct TCall {
        const std::function<void()>& fn;
        bool done = false;
        bool ran = false;
    };

    TTavikApi& m_api;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<TCall*> m_calls;
    bool m_done = false;
    std::exception_ptr m_failure; // of the first call that threw
    QThread* m_thread = nullptr;
};

class TReadThread : public QThread {
public:
    TReadThread(TTavikApi& api, int expectedLength, const QString& fileName)
        : m_api(api), m_expectedLength(expectedLength), m_fileName(fileName) {}

protected:
    void run() override { m_api.TftpReadFile(m_fileName, m_expectedLength); }

private:
    TTavikApi& m_api;
    int m_expectedLength;
    QString m_fileName;
};

class TWriteThread : public QThread {
public:
    TWriteThread(TTavikApi& api, const QString& fileName) : m_api(api), m_fileName(fileName) {}

protected:
    void run() override { m_api.TftpWriteFile(m_fileName); }

private:
    TTavikApi& m_api;
    QString m_fileName;
};

} // namespace tav
