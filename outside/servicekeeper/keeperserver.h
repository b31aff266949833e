#pragma once
// The service keeper: HTTPS with client certificates on loopback. A POST to "/" carries a
// command as form lines (START, STOP, STATUS, ERRADD); a POST to "/<target>" uploads a file into
// one of two roots. Fault switches make it refuse, stay silent, answer HTTP errors or fixed
// replies, or answer late.
#include <QHash>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpServer>

#include <map>
#include <memory>

class QProcess;
class QSslSocket;

namespace servicekeeper {

enum class Fault {
    None,
    NoAnswer, // takes the request and never answers
    Refuse,   // closes every connection at once
    Error,    // answers HTTP 500
    Reply,    // answers every request with a fixed text
};

struct Options {
    QHostAddress bindAddress = QHostAddress::LocalHost;
    quint16 port = 41802;
    QString certDir;       // server.crt and server.key
    QString logFile;       // ERRADD reports, one line each
    QString progDir;       // root of "$PROGDIR"
    QString allUserDir;    // root of "$ALLUSER"
    QString serviceLog;    // how each started daemon ended, one line each
    QHash<QString, QString> services; // name (upper case) -> command line
    int handshakeTimeoutMs = 10000; // a client that has not finished TLS by then is dropped
    int stopTimeoutMs = 5000;       // STOP waits this long after SIGTERM, then kills
};

class KeeperServer : public QTcpServer {
    Q_OBJECT
public:
    explicit KeeperServer(const Options& options);
    ~KeeperServer() override;

    // Loads the certificate pair (made when missing) and listens; false with Error.
    bool start(QString& error);

    void setFault(Fault fault, const QString& replyText = QString());
    void setDelay(int ms) { m_delayMs = ms < 0 ? 0 : ms; }
    // Kills a running daemon it started with SIGKILL; false when it does not run.
    bool killService(const QString& name);

    // The body answered to one command (the form lines decoded).
    QString command(const QStringList& lines);
    // The body answered to one upload; Target is the decoded path after the first "/".
    QString upload(const QString& target, const QByteArray& data);
    // The root a target names and the folders and file below it; false when it names no file
    // below one of the two roots.
    bool splitTarget(const QString& target, QString& root, QStringList& parts) const;

protected:
    void incomingConnection(qintptr handle) override;

private:
    struct Connection;
    void readRequest(QSslSocket* socket);
    void answer(QSslSocket* socket, int code, const QByteArray& body);
    void handle(QSslSocket* socket, const QByteArray& method, const QByteArray& path, const QByteArray& body);
    bool running(const QString& name) const;

    Options m_options;
    QSslCertificate m_cert;
    QSslKey m_key;
    Fault m_fault = Fault::None;
    QString m_replyText;
    int m_delayMs = 0;
    std::map<QSslSocket*, QByteArray> m_buffers;
    std::map<QString, std::unique_ptr<QProcess>> m_processes;
};

bool ParseFault(const QString& text, Fault& fault);

} // namespace servicekeeper
