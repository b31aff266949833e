/*
 * Turns an alarm into an e-mail and sends it over SMTP without holding up the thread that raised
 * it. SendAlarmEmail reads settings and text from the database and queues a job; the worker's loop
 * takes the jobs in order and gives each to Send, which drives libcurl through the callbacks
 * below. Refusals and errors travel back as texts and reach the alarm log through the main thread.
 * The queue and the busy flag share one mutex, while the abort object has its own, so the
 * destructor can break off a running send before it joins the worker.
 */
#include "control/alarmmail.h"

#include "control/alarms.h"
#include "foundation/database.h"
#include "foundation/logbook.h"
#include "foundation/messages.h"
#include "foundation/strhelpers.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <sys/socket.h>
#include <unistd.h>

namespace tav {

namespace {
// Send reports an abort with this text and the worker recognises the abort by comparing with its
// translation, so both places must use the same constant.
const QString AbortedText = QStringLiteral("abgebrochen");
const QString ProgramEndText = QStringLiteral("Programmende");
} // namespace

// The position in each table is the port number, and the two directions count differently: input 6
// is "X3", output 6 is "X7_2". The range tests repeat the table lengths (11 and 14) and must
// change with them.
QString TerminalName(bool input, int port) {
    static const char* const inputs[] = {"X15", "X16", "X17", "X18", "X19", "X20", "X3", "X4", "X7", "S3", "S4"};
    static const char* const outputs[] = {"X2", "X3", "X4", "X5", "X6", "X7_1", "X7_2",
                                          "X8", "X15", "X16", "X17", "X18", "X19", "X20"};
    if (input)
        return port >= 0 && port <= 10 ? QString::fromLatin1(inputs[port]) : QString();
    return port >= 0 && port <= 13 ? QString::fromLatin1(outputs[port]) : QString();
}

// ---------------------------------------------------------------------------------------------

void TMailAbort::Abort() {
    // The sockets are only shut down here, not closed: libcurl still owns the numbers and gives
    // them back through Close. The shutdown wakes a wait on the connection. The flag is never
    // reset, so the object serves for one abort.
    std::lock_guard<std::mutex> lock(m_lock);
    m_aborted = true;
    for (const int fd : m_sockets)
        ::shutdown(fd, SHUT_RDWR);
}

bool TMailAbort::Aborted() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_aborted;
}

// Test and insert happen under the same lock that Abort takes. A new socket is therefore either in
// the set when Abort walks it or refused here; none slips between the two.
bool TMailAbort::Opened(int fd) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_aborted)
        return false;
    m_sockets.insert(fd);
    return true;
}

void TMailAbort::Close(int fd) {
    // Under the lock: the number is not handed out again while Abort may still shut it down.
    std::lock_guard<std::mutex> lock(m_lock);
    // The number must leave the set together with the close, since the system may reuse it for an
    // unrelated file that a later Abort would then shut down.
    m_sockets.erase(fd);
    ::close(fd);
}

// ---------------------------------------------------------------------------------------------

QString TSSLEmail::CleanErrorText(const QString& text) {
    // A blank is added only after a visible character, so leading blanks vanish and runs shrink to
    // one: "550 no", CR, LF, tab, "user" becomes "550 no user". The one blank that may remain at
    // the end goes with the final trim.
    QString out;
    for (const QChar c : text) {
        const bool blank = c.unicode() <= 32 || c.unicode() == 127;
        if (!blank)
            out += c;
        else if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')))
            out += QLatin1Char(' ');
    }
    return out.trimmed();
}

// Empty parts are dropped, so "a, ,b," gives the two entries a and b. Duplicates stay, and the
// worker compares the size of this list with the number of refusals.
QStringList TSSLEmail::Recipients() const {
    QStringList out;
    for (const QString& r : MailTo.split(QLatin1Char(',')))
        if (!r.trimmed().isEmpty())
            out << r.trimmed();
    return out;
}

// Looks at single characters only, not at the form of an address; an empty text passes. The range
// 0x80 to 0x9f holds the second block of control characters.
bool TSSLEmail::AddressAllowed(const QString& address) {
    for (const QChar c : address)
        if (c.unicode() < 32 || c.unicode() == 127 || (c.unicode() >= 0x80 && c.unicode() < 0xa0) ||
            c == QLatin1Char('<') || c == QLatin1Char('>'))
            return false;
    return true;
}

QByteArray TSSLEmail::HeaderDate(const QDateTime& time) {
    // The offset is needed in minutes, and its sign is written apart from the digits because the
    // division by 60 would lose it: -30 minutes has the hour part 0 and must still give "-0030".
    // The C locale keeps day and month names English whatever the user's language.
    const QDateTime local = time.toLocalTime();
    const int offset = local.offsetFromUtc() / 60;
    const int minutes = std::abs(offset);
    return QLocale::c().toString(local, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss ")).toLatin1() +
           (offset < 0 ? "-" : "+") + QByteArray::number(minutes / 60).rightJustified(2, '0') +
           QByteArray::number(minutes % 60).rightJustified(2, '0');
}

QByteArray TSSLEmail::HeaderText(const QString& text) {
    QString flat = text;
    // The pair goes first, so that a CR LF becomes one blank and not two.
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Other control characters, such as a tab, also count as not plain; they force the encoded
    // form and never stand raw in the header.
    bool ascii = true;
    for (const QChar c : flat)
        if (c.unicode() > 126 || c.unicode() < 32)
            ascii = false;
    if (ascii)
        return flat.toLatin1();
    // An encoded word holds whole characters and stays within a header line of 76 characters
    // ("Subject: " in front of the first): 39 bytes of UTF-8 give 52 of base 64.
    constexpr qsizetype WordBytes = 39;
    QList<QByteArray> words;
    QByteArray chunk;
    // Walks by whole characters: a surrogate pair is taken as two units, so no character is split
    // between words. Twenty "ä" make 40 bytes: the first word takes 19 of them (38 bytes), and the
    // last one opens a second word. A character has at most 4 bytes, so the chunk is never empty
    // when it is stored here.
    for (qsizetype i = 0; i < flat.size();) {
        const qsizetype n = flat.at(i).isHighSurrogate() && i + 1 < flat.size() ? 2 : 1;
        const QByteArray c = flat.mid(i, n).toUtf8();
        if (chunk.size() + c.size() > WordBytes) {
            words << chunk;
            chunk.clear();
        }
        chunk += c;
        i += n;
    }
    if (!chunk.isEmpty())
        words << chunk;
    // Each word adds 12 characters of frame to its 52 at most, which makes 64, or 73 with
    // "Subject: " in front. The line break plus blank between words is header folding; decoders
    // drop it, so the text joins without a gap.
    QByteArray out;
    for (const QByteArray& w : words)
        out += (out.isEmpty() ? "" : "\r\n ") + QByteArray("=?UTF-8?B?") + w.toBase64() + "?=";
    return out;
}

namespace {

// Used for the envelope commands as well as the headers, so both carry the same spelling. It does
// not check the text; recipients and sender have to pass AddressAllowed first.
QByteArray Address(const QString& a) { return "<" + a.trimmed().toUtf8() + ">"; }

struct Upload {
    QByteArray data;
    qsizetype pos = 0;
};

// libcurl calls this again and again until it returns 0, which marks the end of the mail. pos
// never passes the data size, so the remainder cannot become negative. A mail of 100 bytes read
// through a buffer of 64 gives 64, 36 and then 0.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* u = static_cast<Upload*>(user);
    const size_t n = std::min<size_t>(size * count, size_t(u->data.size() - u->pos));
    memcpy(buffer, u->data.constData() + u->pos, n);
    u->pos += qsizetype(n);
    return n;
}

// What the server answered: the reply to each RCPT TO, and the first other reply that refused.
struct Exchange {
    QByteArray pendingRecipient; // RCPT TO sent, its reply not yet read
    // Entries have the form "address reply"; Send cuts the address off again when it needs the
    // reply alone.
    QStringList refused;
    int accepted = 0;
    QString failedReply;
};

// Follows the SMTP dialogue through libcurl's trace, because the transfer's single result code
// does not tell which recipient was refused. An outgoing RCPT TO sets the pending recipient, and
// the next complete reply settles it. This relies on each reply being read before the next RCPT TO
// goes out.
int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* x = static_cast<Exchange*>(user);
    const QByteArray text(data, qsizetype(size));
    if (type == CURLINFO_HEADER_OUT) {
        if (text.startsWith("RCPT TO:")) {
            const qsizetype open = text.indexOf('<'), close = text.lastIndexOf('>');
            // Takes what stands between the brackets, so parameters after the address are left
            // out; without brackets it takes all that follows the 8 characters of "RCPT TO:".
            x->pendingRecipient = open >= 0 && close > open ? text.mid(open + 1, close - open - 1) : text.mid(8).trimmed();
        }
        return 0;
    }
    if (type != CURLINFO_HEADER_IN)
        return 0;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        // "250-..." continues a reply; its last line counts.
        if (line.size() < 3 || (line.size() > 3 && line.at(3) == '-'))
            continue;
        // Codes starting with 4 (temporary) and 5 (permanent) both count as refusals; nothing is
        // tried again later.
        const bool refusal = line.at(0) == '4' || line.at(0) == '5';
        if (!x->pendingRecipient.isEmpty()) {
            if (refusal)
                x->refused << QString::fromUtf8(x->pendingRecipient) + QLatin1Char(' ') +
                                  TSSLEmail::CleanErrorText(QString::fromUtf8(line));
            else
                ++x->accepted;
            x->pendingRecipient.clear();
        } else if (refusal && x->failedReply.isEmpty()) {
            // Only the first refusal outside RCPT TO is kept, since later replies would hide the
            // one that caused the failure.
            x->failedReply = QString::fromUtf8(line);
        }
    }
    return 0;
}

// Creates the socket in libcurl's place so that the abort object knows it from the start, before
// any connect can block. Close-on-exec keeps it out of programs started meanwhile.
curl_socket_t OpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0)
        return CURL_SOCKET_BAD;
    if (!static_cast<TMailAbort*>(user)->Opened(fd)) {
        ::close(fd);
        // The abort object did not take the socket over, so it was closed directly; the bad value
        // makes libcurl give up the connection.
        return CURL_SOCKET_BAD;
    }
    return fd;
}

int CloseSocket(void* user, curl_socket_t fd) {
    static_cast<TMailAbort*>(user)->Close(fd);
    return 0;
}

// Exists for its constructor: as a static local in Send it runs the global initialisation once,
// before the first handle, even if several threads arrive together.
struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

} // namespace

QByteArray TSSLEmail::Message(const QDateTime& now) const {
    QByteArray m;
    const auto header = [&](const char* name, const QByteArray& value) { m += QByteArray(name) + ": " + value + "\r\n"; };
    header("Date", HeaderDate(now));
    QByteArray to;
    // Lists the same allowed recipients that Send puts into the envelope. Addresses the server
    // refuses later still stand here, since the message is built before the dialogue starts.
    for (const QString& r : Recipients())
        if (AddressAllowed(r))
            to += (to.isEmpty() ? "" : ", ") + Address(r);
    header("To", to);
    header("From", FromName.isEmpty() ? Address(Sender) : HeaderText(FromName) + " " + Address(Sender));
    header("Reply-To", Address(Sender));
    if (!Cc.isEmpty() && AddressAllowed(Cc))
        header("Cc", Address(Cc));
    header("Subject", HeaderText(Subject));
    header("Message-ID", "<" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@tav>");
    header("X-Priority", "1");
    header("Importance", "high");
    header("MIME-Version", "1.0");
    header("Content-Type", "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", "8bit");
    // The empty line ends the headers; whatever follows is body.
    m += "\r\n";
    for (const QString& line : Body)
        m += line.toUtf8() + "\r\n";
    return m;
}

bool TSSLEmail::Send(QString& errorText, TMailAbort* abort, QStringList* refused) const {
    static CurlGlobal global;
    errorText.clear();
    // Takes the refusals when the caller passed no list, so the code below needs no null test.
    QStringList refusedHere;
    QStringList& refusedList = refused ? *refused : refusedHere;
    // Sender and recipients go into commands and headers: a line break would add its own.
    if (!AddressAllowed(Sender)) {
        errorText = TranslateText(QStringLiteral("Absenderadresse ungültig"));
        return false;
    }
    QList<QByteArray> rcptTexts;
    for (const QString& r : Recipients()) {
        if (AddressAllowed(r))
            rcptTexts << Address(r);
        else
            refusedList << CleanErrorText(r) + QLatin1Char(' ') + TranslateText(QStringLiteral("ungültig"));
    }
    if (rcptTexts.isEmpty()) {
        errorText = TranslateText(QStringLiteral("Kein gültiger Empfänger"));
        return false;
    }
    TMailAbort localAbort;
    TMailAbort* const stop = abort ? abort : &localAbort;
    // An abort made before this send is caught here, before any handle exists that would have to
    // be released.
    if (stop->Aborted()) {
        errorText = TranslateText(AbortedText);
        return false;
    }
    CURL* curl = curl_easy_init();
    if (!curl) {
        errorText = QStringLiteral("curl");
        return false;
    }
    // Port 465, for example, gives "smtps", with TLS from the first byte. Ports 25 and 587 begin
    // in plain text, and only 587 then demands the switch to TLS.
    const QByteArray scheme = (Port == 25 || Port == 587) ? "smtp" : "smtps";
    const QByteArray url = scheme + "://" + Host.trimmed().toUtf8() + ":" + QByteArray::number(Port);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    if (Port == 587)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(ConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(ExchangeTimeoutMs));
    // Sends run on the worker thread, and libcurl must not use signals for its timeouts in a
    // program with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, stop);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, CloseSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, stop);
    const QByteArray user = UserName.toUtf8(), password = Password.toUtf8();
    // One of the two being filled is enough to ask for a login; SendAlarmEmail leaves both empty
    // when the settings have login switched off.
    if (!UserName.isEmpty() || !Password.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=CRAM-MD5;AUTH=EXTERNAL;AUTH=LOGIN;AUTH=PLAIN");
    }
    const QByteArray from = Address(Sender);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_slist* rcpt = nullptr;
    for (const QByteArray& r : rcptTexts)
        rcpt = curl_slist_append(rcpt, r.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    // A refused recipient does not stop the mail for the others.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
    // libcurl keeps only pointers to upload, exchange and curlError, so these locals must live
    // until the handle is cleaned up below.
    Upload upload{Message(), 0};
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    Exchange exchange;
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, Debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &exchange);
    // The debug callback is called only in verbose mode. Without this line no refusal would be
    // collected and every recipient would seem accepted.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    char curlError[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);

    // The multi interface lets a stop request break off any wait at once.
    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, curl);
    CURLcode result = CURLE_OK;
    bool aborted = false; // the loop was left for the abort
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        // Tested before the abort, so a transfer that has just finished keeps its real result.
        if (!running)
            break;
        if (stop->Aborted()) {
            aborted = true;
            break;
        }
        // Wakes on socket activity, which includes the shutdown done by Abort, and otherwise after
        // 100 ms. That limit bounds the delay in phases without a socket, such as the name lookup.
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    int left = 0;
    // The outcome of the transfer comes only through this message queue; the multi calls
    // themselves report just the state of the multi handle.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE)
            result = msg->data.result;
    // The easy handle leaves the multi handle before either is destroyed, and the recipient list
    // is freed last because the easy handle refers to it. A connection still open is closed during
    // the cleanup through CloseSocket, so the abort object is needed until then.
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(curl);
    curl_slist_free_all(rcpt);
    refusedList << exchange.refused;
    // A wait broken off by the shut-down socket ends as a read error: it was the abort.
    if (aborted || (result != CURLE_OK && stop->Aborted())) {
        errorText = TranslateText(AbortedText);
        return false;
    }
    // Success can come with entries in the refused list, when the server took the mail for some
    // recipients only.
    if (result == CURLE_OK)
        return true;
    // The reply that failed tells most (a refused login, sender or message); with every
    // recipient refused it is the last refusal; a failed connection has none.
    QString text = exchange.failedReply;
    // Drops the address in front: from "a 550 unknown user" the part after the first blank, "550
    // unknown user", remains.
    if (text.isEmpty() && exchange.accepted == 0 && !exchange.refused.isEmpty())
        text = exchange.refused.last().section(QLatin1Char(' '), 1);
    if (text.isEmpty())
        text = QString::fromUtf8(curlError);
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(result));
    errorText = CleanErrorText(text);
    // The chosen text may have held nothing but blanks; a failure should still leave something to
    // log.
    if (errorText.isEmpty())
        errorText = QStringLiteral("error");
    return false;
}

// ---------------------------------------------------------------------------------------------

TAlarmMailer::TAlarmMailer() : m_thread([this] { run(); }) {}

// The order matters. The flag is set and the queue emptied under the lock, so the worker can
// neither miss the wake-up nor take another job. Abort ends a send under way, and Cancel comes
// before the join because the worker may be waiting for this very thread to run a handler.
TAlarmMailer::~TAlarmMailer() {
    std::deque<Job> queued;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        queued.swap(m_jobs);
    }
    m_abort.Abort();
    m_changed.notify_all();
    m_sync.Cancel();
    m_thread.join();
    // On the main thread again: the mails that ended unsent go into the logbook.
    const QString programEnd = TranslateText(ProgramEndText);
    // Read without the lock, since the worker has ended and nobody else writes to it.
    for (const auto& [label, reason] : m_unsent)
        WriteLogbook(NotSentText(label, reason), LogbookMailNotSent, 2);
    for (const Job& job : queued)
        WriteLogbook(NotSentText(job.label, programEnd), LogbookMailNotSent, 2);
}

QString TAlarmMailer::NotSentText(const QString& label, const QString& reason) {
    // The event type says that a mail was not sent; the text names the port, then the reason.
    // A long port name gives way to a short reason ("Programmende"), down to its first words.
    constexpr int MinLabel = 20;
    const QString separator = QStringLiteral(": ");
    // Were the column 60 wide, the 12 letters of "Programmende" would leave 60 - 2 - 12 = 46 for
    // the label. A reason of 50 would leave 8, so the label keeps its minimum of 20 and the outer
    // cut shortens the reason instead.
    const int room = std::max<int>(MinLabel, LogbookActionSize - separator.size() - reason.size());
    return CutAtWord(CutAtWord(label, room) + separator + reason, LogbookActionSize);
}

// Returns at once and keeps its own copy of the mail, so the caller may change or drop its object
// afterwards.
void TAlarmMailer::Enqueue(const TSSLEmail& mail, FailureHandler onFailure, const QString& label) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back({mail, std::move(onFailure), label});
    }
    m_changed.notify_all();
}

// The worker removes a job and sets the busy flag in one locked step, so there is no moment at
// which a mail just taken looks like an idle mailer.
bool TAlarmMailer::Idle() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_jobs.empty() && !m_busy;
}

void TAlarmMailer::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_changed.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // A stop wins over waiting jobs; the destructor has taken them out and logs them
            // itself.
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        QString error;
        QStringList refused;
        // Runs without the lock, so Enqueue and Idle never wait for a mail server.
        const bool sent = job.mail.Send(error, &m_abort, &refused);
        // A mail that reached two of three recipients yields one text, the refusal. If the
        // connection fails before any reply, the list holds only the general error.
        QStringList texts = refused;
        // With every recipient refused, the refusals tell it all.
        if (!sent && refused.size() < job.mail.Recipients().size())
            texts.prepend(error);
        // With nothing to report the mail counts as logged; otherwise the result of the call to
        // the main thread decides.
        bool logged = texts.isEmpty();
        if (!texts.isEmpty() && !m_stop && job.onFailure)
            logged = m_sync.Call([&] {
                for (const QString& t : texts)
                    job.onFailure(t);
            });
        {
            // A mail that was sent but had refused recipients is not recorded as unsent. The abort
            // comes only from the destructor, so its text is replaced by the reason a reader of
            // the logbook understands, the end of the program.
            std::lock_guard<std::mutex> lock(m_lock);
            // Broken off at the end, or failed while the end cancelled its alarm row.
            if (!sent && !logged)
                m_unsent.emplace_back(job.label, error == TranslateText(AbortedText) ? TranslateText(ProgramEndText) : error);
            m_busy = false;
        }
        m_changed.notify_all();
    }
}

// ---------------------------------------------------------------------------------------------

void SendAlarmEmail(TAlarmEngine& engine, TAlarmMailer& mailer, const MYALARM& alarm, int type) {
    // Whatever goes wrong here ends in the trace, so a failing mail does not disturb the handling
    // of the alarm itself.
    try {
        const QString user = UserRights ? UserRights->GetCurrentUser() : QString();
        const TQueryResult settings = SqlRead("select * from tblemail where username = :usr", {{"usr", user}});
        // No row for the current user means that this user wants no mail, and nothing is logged.
        if (settings.Count() != 1)
            return;
        const auto row = settings.First();
        TSSLEmail mail;
        mail.Host = row["server"].AsString();
        if (row["login"].AsBoolean()) {
            mail.UserName = row["emailuser"].AsString();
            mail.Password = row["emailpassword"].AsString();
        }
        mail.Port = row["port"].AsInteger();
        mail.Sender = row["sender"].AsString();
        mail.MailTo = row["mailto"].AsString();
        const QString input = alarm.Input ? QStringLiteral("T") : QStringLiteral("F");
        // Has a handler of its own: if only the port's text cannot be read, the mail still goes
        // out with the standard line. The outer handler would drop it.
        try {
            const TQueryResult text = SqlRead("select * from tblportemail where zelid = :zel and zelno = :no and "
                                              "input = :in and portno = :port and  emailtype = :typ",
                                              {{"zel", alarm.Name}, {"no", alarm.ZelNo}, {"in", input},
                                               {"port", alarm.Port}, {"typ", type}});
            if (text.Count() == 1) {
                mail.Subject = text.First()["subject"].AsString();
                mail.Body = text.First()["memo"].AsString().split(QLatin1Char('\n'));
                // Message adds CR LF to every line, so a CR left over from splitting at LF would
                // be doubled.
                for (QString& line : mail.Body)
                    if (line.endsWith(QLatin1Char('\r')))
                        line.chop(1);
            } else {
                // The subject stays empty in this case; the standard line names the device and the
                // terminal.
                mail.Body = QStringList{QStringLiteral("alarm ") + alarm.Name + QLatin1Char(' ') +
                                        TerminalName(alarm.Input, alarm.Port)};
            }
        } catch (const EDatabaseError& e) {
            // No box: it would hold the alarm thread and the control threads until answered.
            DebugTrace(QStringLiteral("SendAlarmEmail %"), e.message());
            mail.Body = QStringList{QStringLiteral("alarm ") + alarm.Name + QLatin1Char(' ') +
                                    TerminalName(alarm.Input, alarm.Port)};
        }
        // The handler runs later, when the alarm object may be gone, so it gets copies. The engine
        // is held by pointer and must outlive the mailer's use of it.
        const QString name = alarm.Name;
        const quint8 zelNo = alarm.ZelNo, port = alarm.Port;
        const bool isInput = alarm.Input;
        TAlarmEngine* target = &engine;
        mailer.Enqueue(
            mail,
            [target, name, zelNo, port, isInput](const QString& error) {
                const QString text = ExpandMessageArgs(TranslateText(QStringLiteral("EMail %")), {error}, false);
                // Runs once per text, so a mail with two refused recipients leaves two alarm rows,
                // each cut to the column size at a word.
                target->LogAlarm(name, zelNo, CutAtWord(text, AlarmActionSize), port, isInput);
            },
            name + QLatin1Char(' ') + TerminalName(isInput, port));
    } catch (const std::exception& e) {
        DebugTrace(QStringLiteral("SendAlarmEmail %"), QString::fromUtf8(e.what()));
    }
}

} // namespace tav
