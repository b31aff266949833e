#pragma once
// Starts the mail server Exim for a test: configuration, spool, log and a self-signed certificate
// in a temporary folder, listening on one loopback address on three ports: 25 (plain, STARTTLS
// offered), 587 (STARTTLS) and one more with TLS from the start. Authenticators CRAM-MD5, LOGIN
// and PLAIN accept the user "alarmuser" with the password "secret" and any other user whose
// password equals the user name (a blank user name cannot pass CRAM-MD5). The sender
// "blocked@tav.test" is refused with "550 sender blocked", every recipient with the local part
// "refused" with "550 mailbox refused". Messages stay in the queue, where the test reads them. Ports below 1024
// need root; `privileged()` says whether the test may use them. Header only.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QElapsedTimer>
#include <unistd.h>
#include <sys/prctl.h>

#include <csignal>

#include <memory>

namespace tavtest {

class EximServer {
public:
    static constexpr const char* User = "alarmuser";
    static constexpr const char* Password = "secret";

    ~EximServer() { stop(); }

    static bool available() { return QFile::exists(program()); }
    static bool privileged() { return ::geteuid() == 0; }
    static QString program() { return QStringLiteral("/usr/sbin/exim4"); }

    // Listens on ip: 25 and 587 when privileged, and tlsPort always. True when it answers.
    bool start(const QString& ip, quint16 tlsPort) {
        m_ip = ip;
        m_tlsPort = tlsPort;
        const QString d = m_dir.path();
        QDir().mkpath(d + "/spool");
        QDir().mkpath(d + "/log");
        QProcess ssl;
        ssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=tavtest",
                              "-keyout", d + "/key.pem", "-out", d + "/cert.pem"});
        if (!ssl.waitForFinished(60000) || ssl.exitCode() != 0)
            return false;
        QStringList ports{QString::number(tlsPort)};
        if (privileged())
            ports = QStringList{"25", "587"} + ports;
        const QString conf = QStringLiteral(
                                 "primary_hostname = tavtest.local\n"
                                 "daemon_smtp_ports = %1\n"
                                 "local_interfaces = %2\n"
                                 "tls_on_connect_ports = %3\n"
                                 "tls_certificate = %4/cert.pem\n"
                                 "tls_privatekey = %4/key.pem\n"
                                 "tls_advertise_hosts = *\n"
                                 "auth_advertise_hosts = *\n"
                                 "spool_directory = %4/spool\n"
                                 // Its own pid file: in the system's one the init script of the
                                 // machine's mail service would take this daemon for its own
                                 // (status "running") and stop it, as a test run does when it
                                 // takes the mail service over, under a test still running.
                                 "pid_file_path = %4/exim.pid\n"
                                 "log_file_path = %4/log/%slog\n"
                                 "log_selector = +smtp_connection +tls_cipher\n"
                                 "queue_only = true\n"
                                 "exim_user = %5\n"
                                 "exim_group = %6\n"
                                 "never_users =\n"
                                 "host_lookup =\n"
                                 "rfc1413_hosts =\n"
                                 "acl_smtp_mail = acl_mail\n"
                                 "acl_smtp_rcpt = acl_rcpt\n"
                                 "begin acl\n"
                                 "acl_mail:\n"
                                 "  deny senders = blocked@tav.test\n"
                                 "       message = sender blocked\n"
                                 "  accept\n"
                                 "acl_rcpt:\n"
                                 "  deny local_parts = refused\n"
                                 "       message = mailbox refused\n"
                                 "  accept\n"
                                 "begin authenticators\n"
                                 "cram:\n"
                                 "  driver = cram_md5\n"
                                 "  public_name = CRAM-MD5\n"
                                 "  server_secret = ${if eq{$auth1}{alarmuser}{secret}{$auth1}}\n"
                                 "  server_set_id = $auth1\n"
                                 "login:\n"
                                 "  driver = plaintext\n"
                                 "  public_name = LOGIN\n"
                                 "  server_prompts = Username:: : Password::\n"
                                 "  server_condition = ${if eq{$auth2}{${if eq{$auth1}{alarmuser}{secret}{$auth1}}}}\n"
                                 "  server_set_id = $auth1\n"
                                 "plain:\n"
                                 "  driver = plaintext\n"
                                 "  public_name = PLAIN\n"
                                 "  server_prompts = :\n"
                                 "  server_condition = ${if eq{$auth3}{${if eq{$auth2}{alarmuser}{secret}{$auth2}}}}\n"
                                 "  server_set_id = $auth2\n")
                                 .arg(ports.join(" : "), ip, QString::number(tlsPort), d)
                                 .arg(::geteuid())
                                 .arg(::getegid());
        QFile f(d + "/exim.conf");
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(conf.toUtf8());
        f.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        // A test that dies (a fatal error, a time-out) takes its mail server with it.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start(program(), {"-C", d + "/exim.conf", "-bdf"});
        if (!m_process.waitForStarted(10000))
            return false;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000) {
            // Up when every port takes a connection and the plain ones greet.
            bool up = true;
            for (const QString& port : ports) {
                QTcpSocket s;
                s.connectToHost(ip, port.toUShort());
                up = up && s.waitForConnected(500) && greets(s);
            }
            if (up)
                return true;
            if (m_process.state() == QProcess::NotRunning)
                return false;
            QThread::msleep(100);
        }
        return false;
    }

    // The daemon answers a plain connection with its banner "220 ..." (the TLS port after the
    // handshake: there the accepted connection that stays open is enough).
    bool greets(QTcpSocket& s) {
        if (s.peerPort() == m_tlsPort)
            return true;
        QElapsedTimer t;
        t.start();
        QByteArray banner;
        while (t.elapsed() < 5000 && !banner.contains('\n'))
            if (s.waitForReadyRead(500))
                banner += s.readAll();
        return banner.startsWith("220");
    }

    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

    QString mainLog() const { return read(m_dir.path() + "/log/mainlog"); }
    // Every queued message: its header file and its body file, one after the other.
    QStringList messages() const {
        QStringList out;
        const QDir in(m_dir.path() + "/spool/input");
        for (const QString& h : in.entryList({"*-H"}, QDir::Files, QDir::Name)) {
            const QString id = h.left(h.size() - 2);
            out << read(in.filePath(h)) + "\n----\n" + read(in.filePath(id + "-D"));
        }
        return out;
    }
    QString dir() const { return m_dir.path(); }

private:
    static QString read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_ip;
    quint16 m_tlsPort = 0;
};

} // namespace tavtest
