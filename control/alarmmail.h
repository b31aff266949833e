#pragma once
// Alarm e-mail: the SMTP client (TSSLEmail, on libcurl), the worker thread that sends the mails
// one after the other so a dead server holds neither the window nor the control threads, and
// SendAlarmEmail, which reads the user's settings and the port's text on the main thread.
#include "foundation/mainthreadsync.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace tav {

class MYALARM;
class TAlarmEngine;

// Terminal name of a port: inputs 0 to 10, outputs 0 to 13; empty outside.
QString TerminalName(bool input, int port);

// Breaks a send off from another thread: the exchange checks the flag between its steps, and
// the sockets of the connection are shut down, so that no wait for a reply (the one to QUIT
// included) outlasts the request. Once aborted, every later send fails at once.
class TMailAbort {
public:
    void Abort();
    bool Aborted() const;

    // The sockets of the exchange: a socket opened after the abort is closed at once (false).
    bool Opened(int fd);
    void Close(int fd);

private:
    mutable std::mutex m_lock;
    bool m_aborted = false;
    std::set<int> m_sockets;
};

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
    // empty. The mail goes to every recipient the server accepts; each refused one (and each
    // address that is not allowed) is added to `refused` as "address reason". True when the
    // server took the mail for at least one recipient. False with ErrorText: the server's reply
    // that failed, else the client's text. `abort` (may be null) breaks the exchange off.
    bool Send(QString& errorText, TMailAbort* abort = nullptr, QStringList* refused = nullptr) const;

    // The message as it goes out (headers and body, CRLF line ends), dated `now`.
    QByteArray Message(const QDateTime& now = QDateTime::currentDateTime()) const;
    QStringList Recipients() const;
    // An address (or a comma separated list of them) may go into a command and a header: no
    // control character, no "<" or ">".
    static bool AddressAllowed(const QString& address);
    // A reply or error text on one line: control characters become blanks, runs of blanks one.
    static QString CleanErrorText(const QString& text);
    // The date of a header: "Sun, 13 Dec 2026 21:05:00 +0100", the offset of the local zone.
    static QByteArray HeaderDate(const QDateTime& time);
    // A header value: line breaks become blanks; text that is not plain ASCII as encoded words
    // short enough for a header line, folded between them.
    static QByteArray HeaderText(const QString& text);
};

// One worker thread that sends queued mails in order. Failures and refused recipients are
// logged through the handler on the main thread. Destroying it breaks off a send under way at
// once and writes a logbook row for every mail that was not sent, with the reason.
class TAlarmMailer {
public:
    using FailureHandler = std::function<void(const QString& errorText)>; // runs on the main thread, once per text

    TAlarmMailer();
    ~TAlarmMailer();
    // `label` names the mail in the logbook ("Z1 X15").
    void Enqueue(const TSSLEmail& mail, FailureHandler onFailure, const QString& label = QString());
    // The queue is empty and no send runs.
    bool Idle();

    // The logbook text of a mail that was not sent: "label: reason", cut to the column at a word.
    static QString NotSentText(const QString& label, const QString& reason);

private:
    void run();
    struct Job {
        TSSLEmail mail;
        FailureHandler onFailure;
        QString label;
    };
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    std::atomic<bool> m_stop{false};
    TMailAbort m_abort;
    // label and reason of every mail that ended unsent and could not be logged any more
    std::vector<std::pair<QString, QString>> m_unsent;
    MainThreadSync m_sync;
    std::thread m_thread;
};

// Sends the alarm e-mail of type 1 (pre-alarm) or 2 (main alarm) for the alarm's port, when the
// current user has a tblemail row (main thread; the send itself runs on the mailer).
void SendAlarmEmail(TAlarmEngine& engine, TAlarmMailer& mailer, const MYALARM& alarm, int type);

} // namespace tav
