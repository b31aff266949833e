#pragma once
// Starts the controller simulator (outside/zelsim) for a test and scripts it through its
// control socket. Header only, so tests of any folder can use it.
#include "tests/support/testfiles.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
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

    // Presents the key (16 hex digits) at line 1 of the controller ("ip/address") once the line
    // takes it, waits until its door cycle has ended and that end was read, and gives the line's
    // two answer words; "another key pending" (61695,0) is tried again. pause(ms) waits between
    // looks: a test whose records run on its own thread lets its event loop run there.
    QString present(const QString& controller, const QString& keyHex, const std::function<void(int)>& pause,
                    int waitMs = 60000) {
        QDeadlineTimer deadline(waitMs);
        const auto events = [&] { return control("get " + controller + " events").section(' ', 2, 2).toInt(); };
        while (!deadline.hasExpired()) {
            const int before = events();
            const QString reply = control(QStringLiteral("key %1 1 %2").arg(controller, keyHex));
            if (reply == "ERR line busy") {
                pause(20);
                continue;
            }
            if (!reply.startsWith("OK"))
                return "key refused";
            while (events() == before && !deadline.hasExpired())
                pause(20);
            const QStringList words = control("get " + controller + " permit").mid(3).split(',');
            const QString answer = words.value(0) + "," + words.value(1);
            while (control("get " + controller + " busy").trimmed() != "OK" && !deadline.hasExpired())
                pause(10);
            if (answer != "61695,0")
                return answer;
            pause(100);
        }
        return "no answer";
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTcpSocket> m_control;
    quint16 m_controlPort = 0;
};

} // namespace tavtest
