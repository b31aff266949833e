// The modem simulator as a child process: a Hayes modem on a pseudo terminal whose calls reach
// one serial line of the controller simulator (or a path that does not exist, when no call is
// made).
#pragma once

#include "tests/support/testfiles.h"

#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace tavtest {

class ModemSimProcess {
public:
    ~ModemSimProcess() { stop(); }
    // Starts the simulator with the serial line its calls reach; true once its terminal is there.
    bool start(const QString& line, const QStringList& switches = {}) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(tav::test::BinaryFolder() + "/modemsim",
                        QStringList{"--dir", m_dir.path(), "--line", line} + switches);
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_process.waitForReadyRead(5000))
                return false;
            out += m_process.readAllStandardOutput();
        }
        return out.startsWith("READY ");
    }
    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    // The link to the simulator's terminal: the device a program opens.
    QString device() const { return m_dir.path() + "/MODEM"; }
    qint64 pid() const { return m_process.processId(); }
    QStringList log() const {
        QFile f(m_dir.path() + "/MODEM.log");
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

} // namespace tavtest
