#include "control/alarmmail.h"

#include "control/alarms.h"
#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"

#include <QDateTime>
#include <QLocale>
#include <QUuid>

#include <curl/curl.h>

#include <chrono>

namespace tav {

QString TerminalName(bool input, int port) {
    static const char* const inputs[] = {"X15", "X16", "X17", "X18", "X19", "X20", "X3", "X4", "X7", "S3", "S4"};
    static const char* const outputs[] = {"X2", "X3", "X4", "X5", "X6", "X7_1", "X7_2",
                                          "X8", "X15", "X16", "X17", "X18", "X19", "X20"};
    if (input)
        return port >= 0 && port <= 10 ? QString::fromLatin1(inputs[port]) : QString();
    return port >= 0 && port <= 13 ? QString::fromLatin1(outputs[port]) : QString();
}

// ---------------------------------------------------------------------------------------------

QString TSSLEmail::CleanErrorText(const QString& text) {
    QString out;
    for (const QChar c : text)
        if (c.unicode() > 32)
            out += c;
    return out;
}

QStringList TSSLEmail::Recipients() const {
    QStringList out;
    for (const QString& r : MailTo.split(QLatin1Char(',')))
        if (!r.trimmed().isEmpty())
            out << r.trimmed();
    return out;
}

namespace {

// A header value: line breaks become blanks; non-ASCII text as an encoded word.
QByteArray HeaderText(const QString& text) {
    QString flat = text;
    flat.replace(QLatin1String("\r\n"), QLatin1String(" "));
    flat.replace(QLatin1Char('\r'), QLatin1Char(' '));
    flat.replace(QLatin1Char('\n'), QLatin1Char(' '));
    bool ascii = true;
    for (const QChar c : flat)
        if (c.unicode() > 126 || c.unicode() < 32)
            ascii = false;
    if (ascii)
        return flat.toLatin1();
    return "=?UTF-8?B?" + flat.toUtf8().toBase64() + "?=";
}

QByteArray Address(const QString& a) { return "<" + a.trimmed().toUtf8() + ">"; }

struct Upload {
    QByteArray data;
    qsizetype pos = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* u = static_cast<Upload*>(user);
    const size_t n = std::min<size_t>(size * count, size_t(u->data.size() - u->pos));
    memcpy(buffer, u->data.constData() + u->pos, n);
    u->pos += qsizetype(n);
    return n;
}

// The server's replies arrive as "header" data: the last one is kept.
int Debug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    if (type == CURLINFO_HEADER_IN) {
        const QString line = QString::fromUtf8(data, qsizetype(size)).trimmed();
        if (!line.isEmpty())
            *static_cast<QString*>(user) = line;
    }
    return 0;
}

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

} // namespace

QByteArray TSSLEmail::Message() const {
    QByteArray m;
    const auto header = [&](const char* name, const QByteArray& value) { m += QByteArray(name) + ": " + value + "\r\n"; };
    header("Date", QLocale::c().toString(QDateTime::currentDateTime(), "ddd, dd MMM yyyy HH:mm:ss t").toLatin1());
    QByteArray to;
    for (const QString& r : Recipients())
        to += (to.isEmpty() ? "" : ", ") + Address(r);
    header("To", to);
    header("From", FromName.isEmpty() ? Address(Sender) : HeaderText(FromName) + " " + Address(Sender));
    header("Reply-To", Address(Sender));
    if (!Cc.isEmpty())
        header("Cc", Address(Cc));
    header("Subject", HeaderText(Subject));
    header("Message-ID", "<" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + "@tav>");
    header("X-Priority", "1");
    header("Importance", "high");
    header("MIME-Version", "1.0");
    header("Content-Type", "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", "8bit");
    m += "\r\n";
    for (const QString& line : Body)
        m += line.toUtf8() + "\r\n";
    return m;
}

bool TSSLEmail::Send(QString& errorText, const std::atomic<bool>* abort) const {
    static CurlGlobal global;
    errorText.clear();
    CURL* curl = curl_easy_init();
    if (!curl) {
        errorText = QStringLiteral("curl");
        return false;
    }
    const QByteArray scheme = (Port == 25 || Port == 587) ? "smtp" : "smtps";
    const QByteArray url = scheme + "://" + Host.trimmed().toUtf8() + ":" + QByteArray::number(Port);
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    if (Port == 587)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(ConnectTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(ExchangeTimeoutMs));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const QByteArray user = UserName.toUtf8(), password = Password.toUtf8();
    if (!UserName.isEmpty() || !Password.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
        curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=CRAM-MD5;AUTH=EXTERNAL;AUTH=LOGIN;AUTH=PLAIN");
    }
    const QByteArray from = Address(Sender);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.constData());
    curl_slist* rcpt = nullptr;
    QList<QByteArray> rcptTexts;
    for (const QString& r : Recipients())
        rcptTexts << Address(r);
    for (const QByteArray& r : rcptTexts)
        rcpt = curl_slist_append(rcpt, r.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    Upload upload{Message(), 0};
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    QString lastReply;
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, Debug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &lastReply);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    char curlError[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, curlError);

    // The multi interface lets a stop request break off any wait at once.
    CURLM* multi = curl_multi_init();
    curl_multi_add_handle(multi, curl);
    CURLcode result = CURLE_OK;
    bool aborted = false;
    for (;;) {
        int running = 0;
        curl_multi_perform(multi, &running);
        if (!running)
            break;
        if (abort && abort->load()) {
            aborted = true;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
        if (msg->msg == CURLMSG_DONE)
            result = msg->data.result;
    curl_multi_remove_handle(multi, curl);
    curl_multi_cleanup(multi);
    curl_easy_cleanup(curl);
    curl_slist_free_all(rcpt);
    if (aborted) {
        errorText = QStringLiteral("aborted");
        return false;
    }
    if (result == CURLE_OK)
        return true;
    // The server's last reply tells most (a refused login, a refused recipient); a failed
    // connection has none.
    const bool serverRefused = !lastReply.isEmpty() && !lastReply.startsWith(QLatin1Char('2')) &&
                               !lastReply.startsWith(QLatin1Char('3'));
    QString text = serverRefused ? lastReply : QString::fromUtf8(curlError);
    if (text.isEmpty())
        text = QString::fromUtf8(curl_easy_strerror(result));
    errorText = CleanErrorText(text);
    if (errorText.isEmpty())
        errorText = QStringLiteral("error");
    return false;
}

// ---------------------------------------------------------------------------------------------

TAlarmMailer::TAlarmMailer() : m_thread([this] { run(); }) {}

TAlarmMailer::~TAlarmMailer() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        m_jobs.clear();
    }
    m_changed.notify_all();
    m_sync.Cancel();
    m_thread.join();
}

void TAlarmMailer::Enqueue(const TSSLEmail& mail, FailureHandler onFailure) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_jobs.push_back({mail, std::move(onFailure)});
    }
    m_changed.notify_all();
}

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
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
            m_busy = true;
        }
        QString error;
        if (!job.mail.Send(error, &m_stop) && !m_stop && job.onFailure)
            m_sync.Call([&] { job.onFailure(error); });
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_busy = false;
        }
        m_changed.notify_all();
    }
}

// ---------------------------------------------------------------------------------------------

void SendAlarmEmail(TAlarmEngine& engine, TAlarmMailer& mailer, const MYALARM& alarm, int type) {
    try {
        const QString user = UserRights ? UserRights->GetCurrentUser() : QString();
        const TQueryResult settings = SqlQuery(0, "select * from tblemail where username = :usr", {{"usr", user}});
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
        try {
            const TQueryResult text = SqlQuery(0,
                                               "select * from tblportemail where zelid = :zel and zelno = :no and "
                                               "input = :in and portno = :port and  emailtype = :typ",
                                               {{"zel", alarm.Name}, {"no", alarm.ZelNo}, {"in", input},
                                                {"port", alarm.Port}, {"typ", type}});
            if (text.Count() == 1) {
                mail.Subject = text.First()["subject"].AsString();
                mail.Body = text.First()["memo"].AsString().split(QLatin1Char('\n'));
                for (QString& line : mail.Body)
                    if (line.endsWith(QLatin1Char('\r')))
                        line.chop(1);
            } else {
                mail.Body = QStringList{QStringLiteral("alarm ") + alarm.Name + QLatin1Char(' ') +
                                        TerminalName(alarm.Input, alarm.Port)};
            }
        } catch (const EDatabaseError& e) {
            ShowInfo(QStringLiteral("%"), e.message());
            mail.Body = QStringList{QStringLiteral("alarm ") + alarm.Name + QLatin1Char(' ') +
                                    TerminalName(alarm.Input, alarm.Port)};
        }
        const QString name = alarm.Name;
        const quint8 zelNo = alarm.ZelNo, port = alarm.Port;
        const bool isInput = alarm.Input;
        TAlarmEngine* target = &engine;
        mailer.Enqueue(mail, [target, name, zelNo, port, isInput](const QString& error) {
            target->LogAlarm(name, zelNo, ExpandMessageArgs(TranslateText(QStringLiteral("EMail %")), {error}, false), port,
                             isInput);
        });
    } catch (const std::exception& e) {
        DebugTrace(QStringLiteral("SendAlarmEmail %"), QString::fromUtf8(e.what()));
    }
}

} // namespace tav
