#pragma once
// Client of the service keeper: the local service that starts, stops and queries services, takes
// file uploads into protected folders and collects error reports. It speaks HTTPS with a client
// certificate (server.crt / server.key in the program folder, the key protected by a fixed pass
// phrase); the server is trusted only when it shows that same certificate.
//
// A command is a list of lines (command word, then one line per argument) posted as a form to
// https://host:port; the reply is text fields separated by "|", the first the status. One lock
// per instance serialises requests and uploads, so worker threads and the main thread can share
// one instance. No command shows a box: a failure is an empty or unexpected status, visible
// through the result and GetLastError.
#include "foundation/messages.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tav {

// The pass phrase of the key file that goes with server.crt.
QString ServiceKeeperKeyPassphrase();

class tservicekeeper : public IErrorReporter {
public:
    struct Options {
        QString certDir;          // folder of server.crt and server.key; empty: the program folder
        int port = -1;            // -1: ServiceKeeperPort of CommParam.ini
        int connectTimeoutMs = 10000;
        int timeoutMs = 60000;    // a whole request, reply included
    };

    explicit tservicekeeper(const QString& host);
    tservicekeeper(const QString& host, const Options& options);
    ~tservicekeeper() override;
    tservicekeeper(const tservicekeeper&) = delete;
    tservicekeeper& operator=(const tservicekeeper&) = delete;

    // Posts the request lines; Status is the first field of the reply, empty on any failure
    // (which is traced as "tservicekeeper.cmd <text>").
    void cmd(const QStringList& request, QString& status);

    bool StartService(const QString& name);
    bool StopService(const QString& name);
    // 0 running, 1 stopped, 2 not available, 3 anything else (no answer included).
    int ServiceStatus(const QString& name);
    bool ErrAdd(const QString& source, const QString& message);
    // Posts the file's bytes to https://host:port/<Target>; Target must pass IsValidTarget.
    bool UploadFile(const QString& localFile, const QString& target);

    // Target begins with "$PROGDIR" or "$ALLUSER" (any case), then "\" or "/" and a path that
    // names no ".." folder.
    static bool IsValidTarget(const QString& target);

    // The fields of the last reply from the second on, joined by single blanks.
    void GetLastError(QString& text) const;
    QString GetLastError() const;
    // Splits Reply at each "|" into the reply list (a non-empty rest after the last "|" too);
    // Status is the first field or empty. Takes no lock: the commands call it under theirs.
    void SplitReply(const QString& reply, QString& status);
    QStringList ReplyList() const;

    QString host() const { return m_host; }
    int port() const { return m_port; }

    // Error reports of LogEventError go out as ERRADD; the result is ignored. The program-wide
    // client gets them through a TErrorReportQueue, on the queue's thread.
    void reportError(const QString& source, const QString& message) override;
    // Ends the request in progress at once; every later request fails at once ("cancelled").
    void Cancel();

private:
    void* CreateHttp() const;
    static void FreeHttp(void* http);
    QByteArray post(void* http, const QString& url, const QByteArray& body, const char* contentType) const;
    QString baseUrl() const;
    bool okCommand(const QString& word, const QString& name);

    QString m_host;
    int m_port = 41802;
    Options m_options;
    QString m_certDir;
    QStringList m_reply;
    mutable QMutex m_lock;
    void* m_http = nullptr;
    std::atomic<bool> m_cancelled{false};
};

// Error reports to a helper process (the service keeper's ERRADD) leave the reporting thread at
// once: they are queued and a thread of its own sends them, one after the other, each within the
// helper client's own time-outs, each tried again a few times when it did not go through (a keeper
// that was stopped drops the connections that waited meanwhile). A helper that hangs or is stopped
// therefore never holds up a permit, an alarm or a window; it only delays its own reports.
//
// The queue holds at most its capacity; a report beyond it is passed over and counted (its
// event-log entry and trace line were written before it reached the queue). Finish sends what is
// queued within a bounded time, then cancels the report in progress and passes over the rest.
class TErrorReportQueue : public IErrorReporter {
public:
    static constexpr int DefaultCapacity = 1000;
    // A report that did not go through is tried again after a pause, at most this often.
    static constexpr int Attempts = 3;
    static constexpr int RetryPauseMs = 1000;
    // Sends one report (blocking, within the client's own time-outs); false when it did not go
    // through. Cancel ends the report in progress at once (Finish calls it when time is up).
    using SendFunction = std::function<bool(const QString& source, const QString& message)>;
    explicit TErrorReportQueue(SendFunction send, std::function<void()> cancel = {}, int capacity = DefaultCapacity);
    ~TErrorReportQueue() override;
    TErrorReportQueue(const TErrorReportQueue&) = delete;
    TErrorReportQueue& operator=(const TErrorReportQueue&) = delete;

    // Queues the report and returns; never waits for the helper.
    void reportError(const QString& source, const QString& message) override;
    // Waits at most drainMs for the queued reports to be sent, then cancels the target's report
    // in progress, passes over what is left and ends the sender. Later reports are passed over.
    void Finish(int drainMs);

    // Reports queued and not yet sent (the one being sent included).
    int Pending() const;
    // Reports passed over: a full queue, or left at Finish.
    int Dropped() const;

private:
    struct Report {
        QString Source;
        QString Message;
    };
    void run();

    SendFunction m_send;
    std::function<void()> m_cancel;
    const int m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Report> m_reports;
    bool m_sending = false;
    bool m_finishing = false;
    int m_dropped = 0;
    int m_droppedTraced = 0;
    std::thread m_sender;
};

// The program-wide client for "localhost" (null unless installed).
tservicekeeper* ServiceKeeper();
// Makes the program-wide client and sends the error reports of LogEventError through it, queued
// (the reporting thread never waits for the keeper).
void InstallServiceKeeper();
// Stops the error reports (what is queued gets ServiceKeeperDrainMs to go out) and frees the
// program-wide client.
void DoneServiceKeeper();
constexpr int ServiceKeeperDrainMs = 2000;

} // namespace tav
