/*
 * Makes a Model reachable over real sockets and pseudo terminals inside the Qt event loop. Bytes
 * from a TCP connection or a serial line collect in a Stream, onData cuts them into request
 * frames, lets the model answer each under that Stream's session, and send and write return the
 * reply on the transport it came from. The list of streams is the shared state: notices,
 * connection counts and address changes find their streams by the bus name in the session. Text
 * commands over UDP and the control socket act on the same model and may cause interfaces to be
 * rebound or new notices to go out. Nothing is served until start has run.
 */
#include "outside/zelsim/simserver.h"
#include "outside/tavapinet/simwire.h"

#include <QFile>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <QPointer>
#include <QSet>
#include <QCoreApplication>

#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace zelsim {

// A stream has either a socket or a terminal, and write picks the transport by which of the two is
// set. A connection's stream is erased when its socket disconnects; a line's stream stays for the
// life of the server.
struct Server::Stream {
    Session session;
    std::vector<uint8_t> buffer;
    QPointer<QTcpSocket> socket;          // network interface connection
    int ptyMaster = -1;                   // serial line
    int ptySlave = -1;                    // kept open so the line survives its clients
    std::unique_ptr<QSocketNotifier> notifier;
    QSet<quint8> told;                    // notices sent since the controller was last asked
    // The notifier goes first, so that it never watches a descriptor that is already closed or
    // whose number has been reused.
    ~Stream() {
        notifier.reset();
        if (ptyMaster >= 0)
            ::close(ptyMaster);
        if (ptySlave >= 0)
            ::close(ptySlave);
    }
};

Server::Server(Model& model, QObject* parent) : QObject(parent), m_model(model) {}
Server::~Server() = default;

// Stops at the first failure with the reason in error. The interfaces come first, then the serial
// lines, and the control socket last, so a client that finds the port file of this run meets a
// server that is fully open.
bool Server::start(QString& error) {
    for (const auto& ifc : m_model.interfaces())
        if (!bindInterface(ifc.ip, error))
            return false;
    writeInterfaceList();

    for (const auto& line : m_model.lines()) {
        auto stream = std::make_shared<Stream>();
        // The bus is the line's name here and the IP address for a connection; the model and
        // notify use it to tell which controllers a session reaches.
        stream->session.bus = line.name;
        char name[256] = {0};
        if (::openpty(&stream->ptyMaster, &stream->ptySlave, name, nullptr, nullptr) != 0) {
            error = "cannot open a pseudo terminal for " + line.name;
            return false;
        }
        // Raw mode switches off echo, line editing and newline translation, which would alter
        // binary frames. The master is made non-blocking because the read loop below runs until
        // nothing is left and would otherwise halt the event loop.
        termios tio{};
        ::tcgetattr(stream->ptySlave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(stream->ptySlave, TCSANOW, &tio);
        ::fcntl(stream->ptyMaster, F_SETFL, ::fcntl(stream->ptyMaster, F_GETFL) | O_NONBLOCK);
        // The system picks the terminal's device name, so clients open a link named after the line
        // instead. A link left by an earlier run has to go first, as QFile::link does not
        // overwrite.
        const QString link = m_model.folder() + "/" + line.name;
        QFile::remove(link);
        if (!QFile::link(QString::fromLocal8Bit(name), link)) {
            error = "cannot publish " + link;
            return false;
        }
        // The plain pointer stays valid: the list holds shared pointers, so its growth does not
        // move the Stream, and the notifier that uses it belongs to the same Stream.
        Stream* s = stream.get();
        stream->notifier = std::make_unique<QSocketNotifier>(stream->ptyMaster, QSocketNotifier::Read);
        connect(stream->notifier.get(), &QSocketNotifier::activated, this, [this, s] {
            char buf[4096];
            for (;;) {
                const ssize_t n = ::read(s->ptyMaster, buf, sizeof buf);
                if (n <= 0)
                    break;
                onData(*s, QByteArray(buf, int(n)));
            }
        });
        m_streams.push_back(stream);
    }

    // Port 0 lets the system choose a free port, so the number can be written to the port file
    // only after listen has succeeded.
    if (!m_control.listen(QHostAddress::LocalHost, 0)) {
        error = "cannot open the control socket";
        return false;
    }
    connect(&m_control, &QTcpServer::newConnection, this, &Server::onControlConnection);
    QFile portFile(m_model.folder() + "/control.port");
    if (portFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        portFile.write(QByteArray::number(m_control.serverPort()) + "\n");
    return true;
}

// Opens the TCP listener and the UDP command socket of one address, both at start and after an
// address change. The handlers keep the address rather than the Interface pointer and look the
// interface up when they need it.
bool Server::bindInterface(const QString& ip, QString& error) {
    const Interface* ifc = m_model.findInterface(ip);
    if (!ifc) {
        error = "no interface " + ip;
        return false;
    }
    auto server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress(ifc->ip), ifc->port)) {
        error = QString("cannot listen on %1:%2: %3").arg(ifc->ip).arg(ifc->port).arg(server->errorString());
        return false;
    }
    QTcpServer* raw = server.get();
    connect(raw, &QTcpServer::newConnection, this, [this, raw, ip] {
        while (QTcpSocket* sock = raw->nextPendingConnection()) {
            // Looked up for each connection, so a change of the refuse flag counts from the next
            // client on. A refused client sees its connection open and then break, since the
            // system has already accepted it.
            Interface* i = m_model.findInterface(ip);
            if (i && i->refuse) {
                sock->abort();
                sock->deleteLater();
                continue;
            }
            // Sends small frames at once instead of holding them back to be merged with later
            // ones.
            sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            auto stream = std::make_shared<Stream>();
            stream->session.bus = ip;
            stream->socket = sock;
            m_streams.push_back(stream);
            Stream* s = stream.get();
            connect(sock, &QTcpSocket::readyRead, this, [this, s, sock] { onData(*s, sock->readAll()); });
            connect(sock, &QTcpSocket::disconnected, this, [this, s, sock] {
                sock->deleteLater();
                std::erase_if(m_streams, [s](const auto& p) { return p.get() == s; });
            });
        }
    });
    m_tcp.push_back(std::move(server));

    auto udp = std::make_unique<QUdpSocket>();
    if (!udp->bind(QHostAddress(ifc->ip), ifc->commandPort)) {
        error = QString("cannot bind %1:%2/udp: %3").arg(ifc->ip).arg(ifc->commandPort).arg(udp->errorString());
        return false;
    }
    QUdpSocket* u = udp.get();
    connect(u, &QUdpSocket::readyRead, this, [this, u, ip] {
        while (u->hasPendingDatagrams()) {
            QByteArray d(int(u->pendingDatagramSize()), '\0');
            QHostAddress from;
            quint16 port = 0;
            u->readDatagram(d.data(), d.size(), &from, &port);
            // The model also learns whether the address has open connections at this moment. An
            // empty answer means that the sender gets no datagram back.
            const QByteArray answer = m_model.command(ip, d, connectionsOf(ip) > 0);
            if (!answer.isEmpty())
                u->writeDatagram(answer, from, port);
        }
        QString movedFrom, movedTo;
        if (m_model.takeMoved(movedFrom, movedTo)) {
            // The interface restarted under its new address: serve it there, not inside the
            // handler of the socket that is replaced.
            QTimer::singleShot(0, this, [this, movedFrom, movedTo] { moveInterface(movedFrom, movedTo); });
        }
    });
    m_udp.push_back(std::move(udp));
    return true;
}

// Serial lines have no socket and so never count, even if a line's name were equal to the address.
int Server::connectionsOf(const QString& ip) const {
    int n = 0;
    for (const auto& stream : m_streams)
        if (stream->socket && stream->session.bus == ip)
            ++n;
    return n;
}

void Server::moveInterface(const QString& from, const QString& to) {
    // A restart drops the connections; the old address answers no more.
    QList<QPointer<QTcpSocket>> drop;
    // Collected first and aborted afterwards: an abort emits disconnected, whose handler erases
    // the stream from the list this loop walks through.
    for (const auto& stream : m_streams)
        if (stream->socket && stream->session.bus == from)
            drop << stream->socket;
    for (const auto& socket : drop)
        if (socket)
            socket->abort();
    const QHostAddress old(from);
    // Erasing the owners closes the sockets. This comes before the new bind, so the old and new
    // sockets of the interface are never open side by side.
    std::erase_if(m_tcp, [&](const auto& server) { return server->serverAddress() == old; });
    std::erase_if(m_udp, [&](const auto& udp) { return udp->localAddress() == old; });
    QString error;
    // There is no caller to report to here, so a failed bind is printed and the server carries on
    // with its other interfaces.
    if (!bindInterface(to, error))
        std::fprintf(stderr, "zelsim: %s\n", qPrintable(error));
    writeInterfaceList();
}

void Server::writeInterfaceList() {
    QFile list(m_model.folder() + "/zelnet.lst");
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    for (const auto& ifc : m_model.interfaces())
        if (!ifc.silent)
            list.write(ifc.ip.toLatin1() + "\n");
}

// The buffer outlives the call, so a request may arrive split over several reads, and one read may
// carry several requests.
void Server::onData(Stream& stream, const QByteArray& bytes) {
    stream.buffer.insert(stream.buffer.end(), bytes.begin(), bytes.end());
    uint16_t seq = 0;
    std::vector<uint8_t> payload;
    while (tavsim::TakeFrame(stream.buffer, 'Q', seq, payload)) {
        // A request needs at least its op and address bytes; a shorter one gets no answer. A
        // payload of five bytes leaves three bytes of data.
        if (payload.size() < 2)
            continue;
        Request r;
        r.op = payload[0];
        r.address = payload[1];
        r.data = QByteArray(reinterpret_cast<const char*>(payload.data()) + 2, int(payload.size()) - 2);
        if (r.op == tavsim::OpHello) {
            // a new client on a serial line starts a new session
            stream.session.helloDone = false;
            stream.session.eventCursor = -1;
            stream.session.watching = false;
            stream.told.clear();
        }
        // Asked anything, a controller that still has a request due is told again: a full
        // report that reads no service request leaves none unseen.
        if (r.op != tavsim::OpHello && r.op != tavsim::OpWatch)
            stream.told.remove(r.address);
        const Reply reply = m_model.handle(stream.session, r);
        if (reply.silent)
            continue;
        // The timer keeps its own copy of the reply and the sequence number. Later requests are
        // served meanwhile, so replies can overtake each other and the client has to match them by
        // sequence number.
        if (reply.delayMs > 0) {
            QPointer<QTcpSocket> sock = stream.socket;
            Stream* s = &stream;
            // A line has no socket, so a null socket alone would not tell a closed connection from
            // a terminal.
            const bool isLine = stream.ptyMaster >= 0;
            QTimer::singleShot(reply.delayMs, this, [this, s, sock, isLine, seq, reply] {
                if (isLine || sock)
                    send(*s, seq, reply);
            });
        } else {
            send(stream, seq, reply);
        }
    }
    // Runs after the whole batch, when the requests have updated which addresses this client was
    // told of and whether it is watching.
    notify();
}

// The reply payload is the status as a 32-bit integer followed by the data, in a frame that
// repeats the request's sequence number.
void Server::send(Stream& stream, quint16 seq, const Reply& reply) {
    tavsim::Writer w;
    w.i32(reply.status);
    w.raw(reply.data.constData(), size_t(reply.data.size()));
    write(stream, tavsim::MakeFrame('A', seq, w.bytes));
}

void Server::write(Stream& stream, const std::vector<uint8_t>& frame) {
    if (stream.socket) {
        stream.socket->write(reinterpret_cast<const char*>(frame.data()), qint64(frame.size()));
        stream.socket->flush();
    } else if (stream.ptyMaster >= 0) {
        size_t done = 0;
        // A terminal may take a frame in pieces, so each write goes on from the bytes already
        // done.
        while (done < frame.size()) {
            const ssize_t n = ::write(stream.ptyMaster, frame.data() + done, frame.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
    }
}

// With address 3 due, the first call sends a notice and remembers 3, and further calls stay quiet.
// A request to 3 from that client removes the entry, so the call at the end of the same onData
// sends the notice again if 3 is still due.
void Server::notify() {
    for (const auto& stream : m_streams) {
        if (!stream->session.watching || (!stream->socket && stream->ptyMaster < 0))
            continue;
        for (const quint8 address : m_model.dueAddresses(stream->session.bus)) {
            if (stream->told.contains(address))
                continue;
            stream->told.insert(address);
            write(*stream, tavsim::MakeFrame(tavsim::kNotice, 0, {address}));
        }
    }
}

void Server::onControlConnection() {
    while (QTcpSocket* sock = m_control.nextPendingConnection()) {
        connect(sock, &QTcpSocket::readyRead, this, [this, sock] {
            while (sock->canReadLine()) {
                const QString line = QString::fromUtf8(sock->readLine()).trimmed();
                // The answer is flushed before the quit is queued, so the client gets its OK while
                // the event loop still runs.
                if (line == "quit") {
                    sock->write("OK\n");
                    sock->flush();
                    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
                    return;
                }
                const QStringList words = line.split(' ', Qt::SkipEmptyParts);
                // Handled here and not in the model, because the open sockets belong to the
                // server.
                if (words.size() == 3 && words[0] == "ifc" && words[2] == "drop") {
                    // Closes the open connections of an interface (a cable pulled).
                    QList<QPointer<QTcpSocket>> drop;
                    for (const auto& stream : m_streams)
                        if (stream->socket && stream->session.bus == words[1])
                            drop << stream->socket;
                    for (const auto& socket : drop) // each abort removes its stream
                        if (socket)
                            socket->abort();
                    sock->write("OK\n");
                    continue;
                }
                sock->write(m_model.control(line).toUtf8() + "\n");
                if (!words.isEmpty() && words[0] == "ifc")
                    writeInterfaceList(); // a silent interface is not found any more
                // A control command can make a service request due, and watching clients should
                // hear of it without having to send a request first.
                notify();
            }
        });
        connect(sock, &QTcpSocket::disconnected, sock, &QObject::deleteLater);
    }
}

} // namespace zelsim
