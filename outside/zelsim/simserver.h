#pragma once
// The simulator's sockets: one TCP server per network interface, one pseudo terminal per
// serial line, one UDP socket per interface for text commands, and the control socket.
#include "outside/zelsim/simmodel.h"

#include <QObject>
#include <QTcpServer>
#include <QUdpSocket>
#include <memory>
#include <vector>

namespace zelsim {

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(Model& model, QObject* parent = nullptr);
    ~Server() override;
    // Opens everything; false with a reason when a socket or terminal cannot be opened.
    bool start(QString& error);
    quint16 controlPort() const { return m_control.serverPort(); }

private:
    struct Stream; // one connection or line with its session and receive buffer
    void onData(Stream& stream, const QByteArray& bytes);
    void send(Stream& stream, quint16 seq, const Reply& reply);
    void write(Stream& stream, const std::vector<uint8_t>& frame);
    // A notice to every watching client for each controller of its bus with a service request
    // due, unless it was told so and has sent that controller no request since.
    void notify();
    void onControlConnection();
    bool bindInterface(const QString& ip, QString& error);
    int connectionsOf(const QString& ip) const;
    void moveInterface(const QString& from, const QString& to);
    void writeInterfaceList();

    Model& m_model;
    std::vector<std::unique_ptr<QTcpServer>> m_tcp;
    std::vector<std::unique_ptr<QUdpSocket>> m_udp;
    std::vector<std::shared_ptr<Stream>> m_streams;
    QTcpServer m_control;
};

} // namespace zelsim
