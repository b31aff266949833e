/*
 * Talks to a local service over HTTPS with libcurl and carries the program's error reports to it
 * from a background thread. A command travels as a form through cmd and post, and its reply is
 * split into m_reply, from which the status and the last error text are read. The request paths
 * and the readers of that list share m_lock. Reports enter TErrorReportQueue, whose sender thread
 * calls ErrAdd and retries while that returns false. InstallServiceKeeper must run before
 * ServiceKeeper() returns a client, and DoneServiceKeeper takes the parts down in the reverse
 * order of their use.
 */
#include "foundation/servicekeeper.h"

#include "foundation/cmdline.h"
#include "foundation/commparam.h"
#include "foundation/platform/paths.h"
#include "foundation/strhelpers.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>

namespace tav {
namespace {

// Owned by InstallServiceKeeper and DoneServiceKeeper. A pointer obtained from ServiceKeeper()
// must not be used after DoneServiceKeeper, which deletes the object.
std::atomic<tservicekeeper*> g_serviceKeeper{nullptr};
TErrorReportQueue* g_reportQueue = nullptr; // set and cleared with g_serviceKeeper

// Can be called from several threads: call_once lets the first caller do the global libcurl set-up
// while the others wait until it is done.
void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Asked by the transfer about once a second and while it waits: non-zero ends it.
int abortWhenCancelled(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero result makes curl_easy_perform return an error, which post turns into an
    // exception, so a cancelled request ends like any other failed one.
    return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

// libcurl may deliver one reply in many pieces, so each is appended. The return value must equal
// the bytes received; any other count makes libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * count));
    return size * count;
}

// Only builds the exception; the caller throws it. The text is stored as UTF-8 and the catch
// blocks read it back with fromStdString, so umlauts survive.
std::runtime_error failure(const QString& text)
{
    return std::runtime_error(text.toStdString());
}

// The request lines as a form body: each line percent-encoded (so "&" and "=" inside a line
// stay part of it), the lines joined by "&".
QByteArray formBody(const QStringList& lines)
{
    QByteArray body;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            body.append('&');
        body.append(QUrl::toPercentEncoding(lines.at(i)));
    }
    return body;
}

// Expects text already in upper case. The character after the prefix must be a separator:
// "$PROGDIR\A" passes with "\" at index 8, while "$PROGDIR" alone and "$PROGDIRX\A" are refused.
bool hasPrefix(const QString& upper, QLatin1String prefix)
{
    if (!upper.startsWith(prefix))
        return false;
    if (upper.size() == prefix.size())
        return false;
    const QChar sep = upper.at(prefix.size());
    return sep == QLatin1Char('\\') || sep == QLatin1Char('/');
}

} // namespace

QString ServiceKeeperKeyPassphrase()
{
    return QStringLiteral("zugangsw");
}

tservicekeeper::tservicekeeper(const QString& host) : tservicekeeper(host, Options())
{
}

tservicekeeper::tservicekeeper(const QString& host, const Options& options)
    : m_host(host), m_options(options)
{
    // Any port from 0 up is taken as given; only a negative one falls back to the configured
    // value.
    m_port = options.port >= 0 ? options.port : int(tcommparam().ServiceKeeperPort);
    m_certDir = options.certDir.isEmpty() ? GetAppDir() : options.certDir;
    // Must come after m_certDir is set, because CreateHttp builds the certificate paths from it.
    m_http = CreateHttp();
}

// Takes no lock, so no request may still be running on another thread when the object is
// destroyed.
tservicekeeper::~tservicekeeper()
{
    FreeHttp(m_http);
}

// Makes a handle with the settings that hold for every request; post adds those of the single
// request. libcurl copies the string options, so the local byte arrays may go out of scope here. A
// null result is passed on, and post reports it as "No HTTP client".
void* tservicekeeper::CreateHttp() const
{
    initCurl();
    CURL* http = curl_easy_init();
    if (!http)
        return nullptr;
    const QByteArray cert = QFile::encodeName(JoinPath(m_certDir, QStringLiteral("server.crt")));
    const QByteArray key = QFile::encodeName(JoinPath(m_certDir, QStringLiteral("server.key")));
    const QByteArray pass = ServiceKeeperKeyPassphrase().toLatin1();
    // Keeps libcurl from using signals for its time-outs, which matters because requests also run
    // on worker threads.
    curl_easy_setopt(http, CURLOPT_NOSIGNAL, 1L);
    // "*" matches every host, so a proxy set in the environment is not used.
    curl_easy_setopt(http, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(http, CURLOPT_SSLCERT, cert.constData());
    curl_easy_setopt(http, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(http, CURLOPT_SSLKEY, key.constData());
    curl_easy_setopt(http, CURLOPT_SSLKEYTYPE, "PEM");
    curl_easy_setopt(http, CURLOPT_KEYPASSWD, pass.constData());
    // The service keeper shows the installation's own certificate, whatever name it is reached by.
    curl_easy_setopt(http, CURLOPT_CAINFO, cert.constData());
    // Clears the default CA folder, which leaves server.crt as the configured source for checking
    // the peer.
    curl_easy_setopt(http, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(http, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(http, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(http, CURLOPT_CONNECTTIMEOUT_MS, long(m_options.connectTimeoutMs));
    curl_easy_setopt(http, CURLOPT_TIMEOUT_MS, long(m_options.timeoutMs));
    curl_easy_setopt(http, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(http, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(http, CURLOPT_XFERINFOFUNCTION, abortWhenCancelled);
    // The handle keeps this address, so m_cancelled must outlive it. The cast is needed because
    // this method is const; the callback only reads the flag.
    curl_easy_setopt(http, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(&m_cancelled));
    return http;
}

void tservicekeeper::FreeHttp(void* http)
{
    if (http)
        curl_easy_cleanup(static_cast<CURL*>(http));
}

QString tservicekeeper::baseUrl() const
{
    return QStringLiteral("https://") + m_host + QLatin1Char(':') + QString::number(m_port);
}

// One POST; the reply body, or an exception with the transport's or the server's error.
QByteArray tservicekeeper::post(void* handle, const QString& url, const QByteArray& body,
                                const char* contentType) const
{
    CURL* http = static_cast<CURL*>(handle);
    if (!http)
        throw failure(QStringLiteral("No HTTP client"));
    // The flag is not reset anywhere, so after Cancel a request stops here without a connection
    // being tried.
    if (m_cancelled.load())
        throw failure(QStringLiteral("cancelled"));
    QByteArray reply;
    char errorText[CURL_ERROR_SIZE] = {0};
    const QByteArray address = url.toUtf8();
    const QByteArray typeHeader = QByteArray("Content-Type: ") + contentType;
    curl_slist* headers = curl_slist_append(nullptr, typeHeader.constData());
    // An empty value removes the "Expect: 100-continue" header, which libcurl may otherwise add to
    // larger bodies and then wait for an answer to before sending them.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(http, CURLOPT_URL, address.constData());
    curl_easy_setopt(http, CURLOPT_POST, 1L);
    curl_easy_setopt(http, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    // libcurl does not copy the body, so it has to stay alive until curl_easy_perform has
    // returned.
    curl_easy_setopt(http, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(http, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(http, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(http, CURLOPT_ERRORBUFFER, errorText);
    const CURLcode rc = curl_easy_perform(http);
    long code = 0;
    curl_easy_getinfo(http, CURLINFO_RESPONSE_CODE, &code);
    // The handle may be used again, so it must not keep pointers to the header list freed below,
    // to the local error buffer or to the caller's body.
    curl_easy_setopt(http, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(http, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(http, CURLOPT_POSTFIELDS, nullptr);
    curl_slist_free_all(headers);
    if (rc != CURLE_OK) {
        const QString detail = errorText[0] ? QString::fromUtf8(errorText) : QString::fromUtf8(curl_easy_strerror(rc));
        throw failure(detail);
    }
    // libcurl counts an HTTP error page as a successful transfer, so the code is checked
    // separately. A 500 with the body "busy" becomes "HTTP 500 busy".
    if (code < 200 || code > 299)
        throw failure(QStringLiteral("HTTP %1 %2").arg(code).arg(QString::fromUtf8(reply).trimmed()));
    return reply;
}

// Leaves both the status and the reply list empty on failure, so GetLastError then returns an
// empty text and the reason is found only in the trace. The exception does not reach the caller.
void tservicekeeper::cmd(const QStringList& request, QString& status)
{
    // The lock covers the reply list too: callers on several threads share one instance.
    QMutexLocker lock(&m_lock);
    m_reply.clear();
    status.clear();
    try {
        const QByteArray reply = post(m_http, baseUrl(), formBody(request), "application/x-www-form-urlencoded");
        SplitReply(XmlUnescape(QString::fromUtf8(reply)), status);
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("tservicekeeper.cmd %"), QString::fromStdString(e.what()));
        status.clear();
        m_reply.clear();
    }
}

bool tservicekeeper::okCommand(const QString& word, const QString& name)
{
    QString status;
    cmd({word, name}, status);
    return status == QLatin1String("OK");
}

bool tservicekeeper::StartService(const QString& name)
{
    return okCommand(QStringLiteral("START"), name);
}

bool tservicekeeper::StopService(const QString& name)
{
    return okCommand(QStringLiteral("STOP"), name);
}

// The comparison is exact and case-sensitive; the empty status of a failed request falls through
// to 3.
int tservicekeeper::ServiceStatus(const QString& name)
{
    QString status;
    cmd({QStringLiteral("STATUS"), name}, status);
    if (status == QLatin1String("RUN"))
        return 0;
    if (status == QLatin1String("STOP"))
        return 1;
    if (status == QLatin1String("NA"))
        return 2;
    return 3;
}

bool tservicekeeper::ErrAdd(const QString& source, const QString& message)
{
    QString status;
    cmd({QStringLiteral("ERRADD"), XmlEscape(source), XmlEscape(message)}, status);
    return status == QLatin1String("OK");
}

// Uses a handle of its own but holds m_lock during the transfer, so commands on other threads wait
// until the upload ends. The whole file is read into memory. Unlike cmd, a failure stores "KO" and
// the reason in the reply list, where GetLastError finds the text.
bool tservicekeeper::UploadFile(const QString& localFile, const QString& target)
{
    void* http = CreateHttp();
    QFile file(localFile);
    QMutexLocker lock(&m_lock);
    bool ok = false;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw failure(QStringLiteral("Cannot open file \"%1\". %2").arg(localFile, file.errorString()));
        if (!IsValidTarget(target))
            throw failure(QStringLiteral("Invalid filename"));
        const QByteArray data = file.readAll();
        // "$" and "/" stay readable in the URL, while a "\" in the target is sent as "%5C".
        const QString url = baseUrl() + QLatin1Char('/')
                            + QString::fromLatin1(QUrl::toPercentEncoding(target, "$/"));
        const QByteArray reply = post(http, url, data, "application/octet-stream");
        QString status;
        SplitReply(QString::fromUtf8(reply), status);
        ok = status == QLatin1String("OK");
    }
    catch (const std::exception& e) {
        m_reply = QStringList{QStringLiteral("KO"), QString::fromStdString(e.what())};
        ok = false;
    }
    FreeHttp(http);
    file.close();
    return ok;
}

bool tservicekeeper::IsValidTarget(const QString& target)
{
    const QString upper = target.toUpper();
    if (!hasPrefix(upper, QLatin1String("$PROGDIR")) && !hasPrefix(upper, QLatin1String("$ALLUSER")))
        return false;
    // A ".." folder would take the file out of the folder the prefix names.
    const QStringList parts = target.split(QRegularExpression(QStringLiteral("[\\\\/]")));
    // Whole path parts are compared, so "$PROGDIR/a/../b" is refused but a name such as "a..b" is
    // accepted.
    return !parts.contains(QStringLiteral(".."));
}

// "OK|a|b" gives three fields and "OK|" just one, since an empty rest is not added. "|x" gives an
// empty first field and therefore an empty status; an empty reply gives an empty list.
void tservicekeeper::SplitReply(const QString& reply, QString& status)
{
    m_reply.clear();
    qsizetype start = 0;
    for (;;) {
        const qsizetype bar = reply.indexOf(QLatin1Char('|'), start);
        if (bar < 0)
            break;
        m_reply.append(reply.mid(start, bar - start));
        start = bar + 1;
    }
    if (start < reply.size())
        m_reply.append(reply.mid(start));
    status = m_reply.isEmpty() ? QString() : m_reply.first();
}

QStringList tservicekeeper::ReplyList() const
{
    QMutexLocker lock(&m_lock);
    return m_reply;
}

void tservicekeeper::GetLastError(QString& text) const
{
    QMutexLocker lock(&m_lock);
    // Skips the status field: "KO|no|access" gives "no access". With fewer than two fields the
    // text is empty.
    text = m_reply.mid(1).join(QLatin1Char(' '));
}

QString tservicekeeper::GetLastError() const
{
    QString text;
    GetLastError(text);
    return text;
}

void tservicekeeper::reportError(const QString& source, const QString& message)
{
    ErrAdd(source, message);
}

void tservicekeeper::Cancel()
{
    m_cancelled.store(true);
}

TErrorReportQueue::TErrorReportQueue(SendFunction send, std::function<void()> cancel, int capacity)
    : m_send(std::move(send)), m_cancel(std::move(cancel)), m_capacity(std::max(1, capacity))
{
    // Started in the body, when all members exist, because run uses them at once.
    m_sender = std::thread([this] { run(); });
}

// Finish(0) gives no time to drain: what is queued is passed over and the report in progress
// cancelled. After an earlier Finish the thread is already joined and the call does nothing.
TErrorReportQueue::~TErrorReportQueue()
{
    Finish(0);
}

void TErrorReportQueue::reportError(const QString& source, const QString& message)
{
    {
        std::lock_guard lock(m_mutex);
        // The report being sent has already left m_reports, so it does not count towards the
        // capacity.
        if (m_finishing || int(m_reports.size()) >= m_capacity) {
            ++m_dropped;
            return;
        }
        m_reports.push_back({source, message});
    }
    m_wake.notify_one();
}

// Body of the sender thread. m_mutex is released around each call of m_send, so reporting threads
// can keep queuing while a send blocks. The loop ends only when the queue is empty and m_finishing
// is set; reports still queued at Finish are therefore sent first, unless Finish clears them.
void TErrorReportQueue::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_finishing || !m_reports.empty(); });
        if (m_reports.empty())
            return;
        const Report report = m_reports.front();
        m_reports.pop_front();
        // Set under the same lock as the pop, so Finish cannot see an empty queue and take it for
        // drained while this report is still in hand.
        m_sending = true;
        // Only the increase since the last trace is reported: with 5 dropped and 3 already traced,
        // the line says 2.
        const int dropped = m_dropped - m_droppedTraced;
        m_droppedTraced = m_dropped;
        lock.unlock();
        if (dropped > 0)
            DebugTrace(QStringLiteral("error reports not sent (queue full): %"), QString::number(dropped));
        bool sent = m_send(report.Source, report.Message);
        lock.lock();
        // With Attempts at 3, the first send is followed by at most two more, each after a pause.
        // Finish cuts the pause short and stops the retries, so a hanging service cannot use up
        // the drain time with them. A report that fails to the end is given up and not counted in
        // m_dropped.
        for (int attempt = 1; !sent && attempt < Attempts && !m_finishing; ++attempt) {
            m_wake.wait_for(lock, std::chrono::milliseconds(RetryPauseMs), [this] { return m_finishing; });
            if (m_finishing)
                break;
            lock.unlock();
            sent = m_send(report.Source, report.Message);
            lock.lock();
        }
        m_sending = false;
        m_idle.notify_all();
    }
}

void TErrorReportQueue::Finish(int drainMs)
{
    std::unique_lock lock(m_mutex);
    // The thread is joinable until the first Finish has joined it, which makes a later call
    // harmless.
    if (!m_sender.joinable())
        return;
    m_finishing = true;
    m_wake.notify_all();
    // The condition is checked before waiting, so an idle queue returns at once, and a negative
    // drainMs counts as 0.
    const bool drained = m_idle.wait_for(lock, std::chrono::milliseconds(std::max(0, drainMs)),
                                         [this] { return m_reports.empty() && !m_sending; });
    if (!drained) {
        m_dropped += int(m_reports.size());
        m_reports.clear();
        // The cancel callback is foreign code and runs without the mutex, so it cannot block the
        // sender or a reporting thread.
        lock.unlock();
        // The helper does not answer: its report in progress ends now, not at its time-out.
        if (m_cancel)
            m_cancel();
        lock.lock();
    }
    // The sender needs the mutex to leave its loop; joining while holding it would deadlock.
    lock.unlock();
    m_sender.join();
    lock.lock();
    const int dropped = m_dropped - m_droppedTraced;
    m_droppedTraced = m_dropped;
    lock.unlock();
    if (dropped > 0)
        DebugTrace(QStringLiteral("error reports not sent: %"), QString::number(dropped));
}

int TErrorReportQueue::Pending() const
{
    std::lock_guard lock(m_mutex);
    return int(m_reports.size()) + (m_sending ? 1 : 0);
}

int TErrorReportQueue::Dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

tservicekeeper* ServiceKeeper()
{
    return g_serviceKeeper.load();
}

// A second call does nothing while a client is installed. The queue's two callbacks hold the bare
// keeper pointer, so the keeper must outlive the queue. ErrAdd's result tells the queue whether to
// try again, and the reporter is set last, when both objects are ready.
void InstallServiceKeeper()
{
    if (g_serviceKeeper.load())
        return;
    auto* keeper = new tservicekeeper(QStringLiteral("localhost"));
    g_serviceKeeper.store(keeper);
    g_reportQueue = new TErrorReportQueue([keeper](const QString& source, const QString& message) {
        return keeper->ErrAdd(source, message);
    }, [keeper] { keeper->Cancel(); });
    SetErrorReporter(g_reportQueue);
}

// The order matters: the reporter is detached first so that no new reports are directed to the
// queue, then Finish joins the sender thread, which still uses the keeper, and only then are queue
// and keeper deleted. The exchange makes a repeated call return at once.
void DoneServiceKeeper()
{
    tservicekeeper* keeper = g_serviceKeeper.exchange(nullptr);
    if (!keeper)
        return;
    SetErrorReporter(nullptr);
    g_reportQueue->Finish(ServiceKeeperDrainMs);
    delete g_reportQueue;
    g_reportQueue = nullptr;
    delete keeper;
}

} // namespace tav
