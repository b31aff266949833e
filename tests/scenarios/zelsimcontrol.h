#pragma once
// Starts the controller simulator (outside/zelsim) for a test and scripts it through its
// control socket. Header only, so tests of any folder can use it.
#include "tests/support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace tavtest {

class ZelSim {
public:
    ZelSim() = default;
    ~ZelSim() { stop(); }
    ZelSim(const ZelSim&) = delete;
    ZelSim& operator=(const ZelSim&) = delete;

    // A loopback address of its own for each test process, so parallel tests do not meet.
    static QString LoopbackAddress(int n) {
        const qint64 pid = QCoreApplication::applicationPid();
        return QStringLiteral("127.%1.%2.%3").arg(1 + (pid >> 8) % 200).arg(pid % 256).arg(n);
    }

    static QString BinDir() { return tav::test::BinaryFolder(); }

    // Writes the configuration into a fresh folder and starts the simulator; true when it is
    // listening.
    bool start(const QJsonObject& config) {
        m_dir = std::make_unique<QTemporaryDir>();
        QFile f(m_dir->path() + "/zelsim.json");
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QJsonDocument(config).toJson());
        f.close();
        return launch();
    }

    // Starts the simulator again on the same folder (its state kept).
    bool launch() {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process->start(BinDir() + "/zelsim", {"--dir", m_dir->path()});
        if (!m_process->waitForStarted(5000))
            return false;
        QByteArray out;
        while (!out.contains('\n')) {
            if (!m_process->waitForReadyRead(5000))
                return false;
            out += m_process->readAllStandardOutput();
        }
        if (!out.startsWith("READY "))
            return false;
        m_controlPort = quint16(out.mid(6).trimmed().toUInt());
        m_control = std::make_unique<QTcpSocket>();
        m_control->connectToHost(QHostAddress::LocalHost, m_controlPort);
        return m_control->waitForConnected(5000);
    }

    // One control command; the reply line ("OK ..." or "ERR ...").
    QString control(const QString& command) {
        if (!m_control)
            return QStringLiteral("ERR not running");
        m_control->write(command.toUtf8() + "\n");
        m_control->flush();
        while (!m_control->canReadLine())
            if (!m_control->waitForReadyRead(5000))
                return QStringLiteral("ERR no answer");
        return QString::fromUtf8(m_control->readLine()).trimmed();
    }

    // The output states of a controller ("get <ctl> outputs") by output number; empty on an error.
    QStringList outputs(const QString& ctl) {
        const QString reply = control("get " + ctl + " outputs");
        return reply.startsWith(QStringLiteral("OK ")) ? reply.mid(3).split(QLatin1Char(',')) : QStringList{};
    }

    void stop() {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            control("quit");
            if (!m_process->waitForFinished(3000)) {
                m_process->kill();
                m_process->waitForFinished(3000);
            }
        }
        m_control.reset();
        m_process.reset();
    }

    QString dir() const { return m_dir ? m_dir->path() : QString(); }

    // One interface with the given controllers ({"address": n, "serial": "...", ...}).
    static QJsonObject Interface(const QString& ip, quint16 port, const QJsonArray& controllers,
                                 const QString& serial = "00000042") {
        return QJsonObject{{"ip", ip}, {"port", port}, {"serial", serial}, {"controllers", controllers}};
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTcpSocket> m_control;
    quint16 m_controlPort = 0;
};

} // namespace tavtest
