#pragma once
// A Firebird server of the test's own: its own configuration, security database (SYSDBA with the
// password the test gives), lock, temporary and data folders, listening on the programs' server
// port 41800 of a loopback address of its own, so a server this machine runs is never touched;
// its root holds the engine's international module, so its attachments leave the machine's engine
// log alone.
// Started as a child process and killed when the fixture ends. Header only.
#include "foundation/database.h"
#include "foundation/embedded.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

namespace tavtest {

class FirebirdServerProcess {
public:
    static QString ServerBinary() { return QStringLiteral("/usr/sbin/firebird"); }

    FirebirdServerProcess(const QString& address, const QString& password) : m_address(address)
    {
        if (!QFileInfo(ServerBinary()).isExecutable()) {
            m_error = ServerBinary() + QStringLiteral(" is missing (package firebird3.0-server)");
            return;
        }
        if (portAnswers()) {
            m_error = QStringLiteral("%1:%2 is in use").arg(address).arg(tav::DatabaseServerPort);
            return;
        }
        const QString root = m_dir.path();
        QDir(root).mkpath(QStringLiteral("lock"));
        QDir(root).mkpath(QStringLiteral("data"));
        QFile conf(root + QStringLiteral("/firebird.conf"));
        if (!conf.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write ") + conf.fileName();
            return;
        }
        conf.write(QStringLiteral("ServerMode = Super\n"
                                  "RemoteServicePort = %1\n"
                                  "RemoteBindAddress = %2\n"
                                  "SecurityDatabase = %3/security.fdb\n"
                                  "DatabaseAccess = Full\n"
                                  "AuthServer = Srp\n"
                                  "UserManager = Srp\n")
                       .arg(tav::DatabaseServerPort)
                       .arg(address, root)
                       .toUtf8());
        conf.close();
        // The engine's log is the machine's: without the module every attachment would add
        // "Can't load INTL module" there.
        if (!tav::InstallEngineIntlModule(root)) {
            m_error = QStringLiteral("cannot put the international module into ") + root;
            return;
        }
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("FIREBIRD"), root);
        m_env.insert(QStringLiteral("FIREBIRD_LOCK"), root + QStringLiteral("/lock"));
        m_env.insert(QStringLiteral("FIREBIRD_TMP"), root);
        // The security database is made by the engine itself, then SYSDBA is given the password.
        if (!isql(QString(), QStringLiteral("create database '%1/security.fdb';\n").arg(root)) ||
            !isql(root + QStringLiteral("/security.fdb"),
                  QStringLiteral("create or alter user SYSDBA password '%1' using plugin Srp;\ncommit;\n").arg(password)))
            return;
        m_process.setProcessEnvironment(m_env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_ok = start();
    }

    ~FirebirdServerProcess() { stop(); }

    // The server stopped as a service stop does (its clients lose their connections) ...
    void stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
    // ... and started again with the same folders; true once it listens.
    bool start()
    {
        m_process.start(ServerBinary(), {});
        if (!m_process.waitForStarted(5000)) {
            m_error = QStringLiteral("the server does not start");
            return false;
        }
        QElapsedTimer waited;
        waited.start();
        while (!portAnswers() && waited.elapsed() < 15000 && m_process.state() == QProcess::Running)
            QThread::msleep(100);
        if (portAnswers())
            return true;
        m_error = QStringLiteral("the server does not listen: ") + QString::fromLocal8Bit(m_process.readAll());
        return false;
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString address() const { return m_address; }
    // The server's root folder (its FIREBIRD).
    QString root() const { return m_dir.path(); }
    // The server's data folder: a path on the server host, as the programs name it in DBDIR.
    QString dataDir() const { return m_dir.path() + QStringLiteral("/data"); }
    QString lockDir() const { return m_dir.path() + QStringLiteral("/lock"); }
    // The server's own log (firebird.log in its folder).
    QString log() const
    {
        QFile f(m_dir.path() + QStringLiteral("/firebird.log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    bool portAnswers() const
    {
        QTcpSocket socket;
        socket.connectToHost(m_address, tav::DatabaseServerPort);
        return socket.waitForConnected(500);
    }

    // Runs isql-fb on the embedded engine of the server's folder.
    bool isql(const QString& database, const QString& script)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA")};
        if (!database.isEmpty())
            args << database;
        p.start(QStringLiteral("isql-fb"), args);
        if (!p.waitForStarted(5000)) {
            m_error = QStringLiteral("isql-fb does not start");
            return false;
        }
        p.write(script.toUtf8() + "exit;\n");
        p.closeWriteChannel();
        p.waitForFinished(30000);
        const QString out = QString::fromLocal8Bit(p.readAll());
        if (p.exitCode() != 0 || out.contains(QStringLiteral("error"), Qt::CaseInsensitive)) {
            m_error = QStringLiteral("isql-fb: ") + out;
            return false;
        }
        return true;
    }

    QTemporaryDir m_dir;
    QString m_address;
    QProcessEnvironment m_env;
    QProcess m_process;
    QString m_error;
    bool m_ok = false;
};

// The database service stand-in on UDP port 41799 of the server's address, where programs
// started with DBSVR= ask for the server's SYSDBA password. Killed when the object ends.
class DbServiceBesideServer {
public:
    DbServiceBesideServer(const QString& address, const QString& password)
    {
        QFile settings(m_dir.filePath(QStringLiteral("dbservice.ini")));
        if (settings.open(QIODevice::WriteOnly))
            settings.write("[Service]\nPassword=" + password.toUtf8() + "\n");
        settings.close();
        m_process.start(tav::test::BinaryFolder() + QStringLiteral("/dbservice"),
                        {QStringLiteral("--address"), address, QStringLiteral("--port"), QStringLiteral("41799"),
                         QStringLiteral("--settings"), settings.fileName(), QStringLiteral("--lifetime"),
                         QStringLiteral("300")});
        QByteArray line;
        while (m_process.waitForReadyRead(10000) && !line.contains('\n'))
            line += m_process.readAllStandardOutput();
        m_ok = line.startsWith("READY");
    }
    ~DbServiceBesideServer()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool ok() const { return m_ok; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    bool m_ok = false;
};

} // namespace tavtest
