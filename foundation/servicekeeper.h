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

    // Error reports of LogEventError go out as ERRADD; the result is ignored.
    void reportError(const QString& source, const QString& message) override;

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
};

// The program-wide client for "localhost" (null unless installed).
tservicekeeper* ServiceKeeper();
// Makes the program-wide client and sends the error reports of LogEventError through it.
void InstallServiceKeeper();
// Stops the error reports and frees the program-wide client.
void DoneServiceKeeper();

} // namespace tav
