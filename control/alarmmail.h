#pragma once
// Alarm e-mail: the SMTP client (TSSLEmail, on libcurl), the worker thread that sends the mails
// one after the other so a dead server holds neither the window nor the control threads, and
// SendAlarmEmail, which reads the user's settings and the port's text on the main thread.
#include "foundation/mainthreadsync.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tav {

class MYALARM;
class TAlarmEngine;

// Terminal name of a port: inputs 0 to 10, outputs 0 to 13; empty outside.
QString TerminalName(bool input, int port);

class TSSLEmail {
public:
    static constexpr int ConnectTimeoutMs = 30000;
    static constexpr int ExchangeTimeoutMs = 120000; // the whole exchange

    QStringList Body;
    int Port = 25;
    QString MailTo; // recipients separated by commas
    QString Subject;
    QString Host;
    QString Cc;
    QString Password;
    QString Bcc;
    QString FromName;
    QString UserName;
    QString Sender;

    // Port 25 plain, 587 with STARTTLS (required), any other port TLS from the start; no
    // certificate check. SASL (CRAM-MD5, EXTERNAL, LOGIN, PLAIN) when user or password is not
    // empty. False with ErrorText: the server's last reply, else the client's text, without any
    // character of code 32 or below. `abort` (may be null) breaks the exchange off when set.
    bool Send(QString& errorText, const std::atomic<bool>* abort = nullptr) const;

    // The message as it goes out (headers and body, CRLF line ends).
    QByteArray Message() const;
    QStringList Recipients() const;
    static QString CleanErrorText(const QString& text);
};

// One worker thread that sends queued mails in order. A failure is logged through the engine
// on the main thread ("EMail %"). Destroying it breaks off a send under way at once.
class TAlarmMailer {
public:
    using FailureHandler = std::function<void(const QString& errorText)>; // runs on the main thread

    TAlarmMailer();
    ~TAlarmMailer();
    void Enqueue(const TSSLEmail& mail, FailureHandler onFailure);
    // The queue is empty and no send runs.
    bool Idle();

private:
    void run();
    struct Job {
        TSSLEmail mail;
        FailureHandler onFailure;
    };
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    std::atomic<bool> m_stop{false};
    MainThreadSync m_sync;
    std::thread m_thread;
};

// Sends the alarm e-mail of type 1 (pre-alarm) or 2 (main alarm) for the alarm's port, when the
// current user has a tblemail row (main thread; the send itself runs on the mailer).
void SendAlarmEmail(TAlarmEngine& engine, TAlarmMailer& mailer, const MYALARM& alarm, int type);

} // namespace tav
