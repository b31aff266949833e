#pragma once
// Runs one stand-in program (from the build's bin folder) for a test: started on a free loopback
// port, which it announces in its first output line, switched through its control input, and
// stopped by closing that input. Header only.
#include "tests/support/testfiles.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <memory>

namespace tavtest {

class StandInProcess {
public:
    StandInProcess() = default;
    ~StandInProcess() { stop(); }
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;

    static QString BinDir() { return tav::test::BinaryFolder(); }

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
            if (!m_process->waitForFinished(5000)) {
                m_process->kill();
                m_process->waitForFinished(3000);
            }
        }
        m_process.reset();
    }

    quint16 port() const { return m_port; }
    // The running program's process id (0 when none), for a test that stops it with SIGSTOP.
    qint64 processId() const { return m_process ? m_process->processId() : 0; }

protected:
    // Starts bin/<program> with the arguments (the environment is passed on); true when its first
    // line is readyPrefix followed by the port it listens on.
    bool startProgram(const QString& program, const QStringList& arguments, const QByteArray& readyPrefix)
    {
        stop();
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(BinDir() + "/" + program, arguments);
        if (!m_process->waitForStarted(5000))
            return false;
        const QByteArray line = readLine();
        if (!line.startsWith(readyPrefix))
            return false;
        m_port = quint16(line.mid(readyPrefix.size()).trimmed().toUInt());
        return m_port != 0;
    }

private:
    QByteArray readLine()
    {
        while (!m_process->canReadLine())
            if (!m_process->waitForReadyRead(10000))
                return QByteArray();
        return m_process->readLine();
    }

    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
};

} // namespace tavtest
