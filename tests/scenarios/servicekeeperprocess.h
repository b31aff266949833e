#pragma once
// Starts the service keeper (outside/servicekeeper) for a test on a free loopback port, with its
// certificate pair, log and upload roots in a folder of the test, and switches its faults through
// its control input. Header only.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace tavtest {

class ServiceKeeperProcess {
public:
    ServiceKeeperProcess() = default;
    ~ServiceKeeperProcess() { stop(); }
    ServiceKeeperProcess(const ServiceKeeperProcess&) = delete;
    ServiceKeeperProcess& operator=(const ServiceKeeperProcess&) = delete;

    static QString BinDir()
    {
        const QString bin = qEnvironmentVariable("TAV_BIN");
        return bin.isEmpty() ? QCoreApplication::applicationDirPath() : bin;
    }

    // Starts the server with its state in Dir (certificates in CertDir); true when it listens.
    bool start(const QString& dir, const QString& certDir, const QStringList& options = {})
    {
        stop();
        m_dir = dir;
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(BinDir() + "/servicekeeper",
                         QStringList{"--port", "0", "--dir", dir, "--certdir", certDir} + options);
        if (!m_process->waitForStarted(5000))
            return false;
        const QByteArray line = readLine();
        if (!line.startsWith("servicekeeper listening on "))
            return false;
        m_port = quint16(line.mid(27).trimmed().toUInt());
        return m_port != 0;
    }

    // One control command ("fault noanswer", "fault reply ERR|x", "delay 300"); true when "ok".
    bool control(const QString& command)
    {
        if (!m_process)
            return false;
        m_process->write(command.toUtf8() + "\n");
        return readLine().trimmed() == "ok";
    }

    void stop()
    {
        if (!m_process)
            return;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->closeWriteChannel(); // the end of its input stops it
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(3000);
            }
        }
        m_process.reset();
    }

    quint16 port() const { return m_port; }
    QString logFile() const { return QDir(m_dir).filePath("erradd.log"); }
    QString progDir() const { return QDir(m_dir).filePath("progdir"); }
    QString allUserDir() const { return QDir(m_dir).filePath("alluser"); }

private:
    QByteArray readLine()
    {
        while (!m_process->canReadLine())
            if (!m_process->waitForReadyRead(10000))
                return QByteArray();
        return m_process->readLine();
    }

    std::unique_ptr<QProcess> m_process;
    QString m_dir;
    quint16 m_port = 0;
};

} // namespace tavtest
