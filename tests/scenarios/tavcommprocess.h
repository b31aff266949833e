#pragma once
// Starts the comm server (outside/tavcomm) for a test on a free loopback port and switches its
// faults through its control input. Header only.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace tavtest {

class TavComm {
public:
    TavComm() = default;
    ~TavComm() { stop(); }
    TavComm(const TavComm&) = delete;
    TavComm& operator=(const TavComm&) = delete;

    static QString BinDir()
    {
        const QString bin = qEnvironmentVariable("TAV_BIN");
        return bin.isEmpty() ? QCoreApplication::applicationDirPath() : bin;
    }

    // Starts the server with extra options (for example {"--fault", "busy"}); true when it
    // listens. The environment (TAVSIM_DIR) is passed on to it.
    bool start(const QStringList& options = {})
    {
        stop();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(BinDir() + "/tavcomm", QStringList{"--port", "0"} + options);
        if (!m_process->waitForStarted(5000))
            return false;
        const QByteArray line = readLine();
        if (!line.startsWith("tavcomm listening on "))
            return false;
        m_port = quint16(line.mid(21).trimmed().toUInt());
        return m_port != 0;
    }

    // One control command ("fault busy 36 2", "delay 300"); true when answered "ok".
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
            if (!m_process->waitForFinished(3000)) {
                m_process->kill();
                m_process->waitForFinished(3000);
            }
        }
        m_process.reset();
    }

    quint16 port() const { return m_port; }

private:
    QByteArray readLine()
    {
        while (!m_process->canReadLine())
            if (!m_process->waitForReadyRead(5000))
                return QByteArray();
        return m_process->readLine();
    }

    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

} // namespace tavtest
