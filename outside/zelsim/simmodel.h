#pragma once
// The simulated controllers: their state, the operations the network library sends, and the
// scripted events (keys at a line, inputs, faults). No I/O here; the server feeds requests in.
#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zelsim {

struct Event {
    quint16 number = 0;
    QDateTime time;
    qint32 type = 2;     // 1 key registration, 2 access, 16 alarm, 32 message
    quint8 line = 255;   // 0..3, 255 none
    QByteArray key;      // 8 bytes
    QByteArray text;     // up to 32 bytes
    QByteArray fileName; // configuration entries: the file concerned
    QByteArray function; // messages: the alarm function (up to 20 bytes)
    quint8 code = 0;     // error entries: the error code (byte 92)
};

struct Controller {
    QString bus;            // the interface address or the serial line name it hangs on
    quint8 address = 1;
    QByteArray serial;      // 16 bytes text, zero-padded
    qint32 userId = 0;      // 0: factory state, every user id is accepted
    // After a change of the user id the previous one is still accepted until the next restart.
    std::optional<qint32> previousUserId;
    QByteArray syncId = QByteArray(16, '\0'); // the synchronisation id of SNC.STA
    quint16 syncNumber = 0;
    qint32 traStatus = 0xffff;  // TRA.STA: status and file of the last processed file
    QByteArray traName;
    int forceTraStatus = -1;    // switch: the next processed file gets this status
    QByteArray swRule = QByteArray(10, '\0');
    QByteArray protocol;        // EVT.REP prepared by the last EVT.CFG (116 bytes per entry)
    bool protocolPrepared = false;
    int keyLine = -1;           // key.sta: the last key read and its line index
    QByteArray lastKey;
    QByteArray name;        // 29 bytes
    QByteArray version;     // 32 bytes
    QByteArray hwInfo;      // 28 bytes (serial at offset 9 comes from `serial`)
    // The controller's clock runs as a wall clock without a time zone: it never switches to or
    // from summer time. Its time is the computer's UTC time plus this offset; unset, it shows the
    // computer's local time.
    std::optional<qint64> wallClockOffsetMs;
    QByteArray callNumber;  // the dial string of its call-back, as the last call gave it
    std::array<std::array<quint8, 11>, 2> inputs{};  // per sub-unit, ports 0..10: 1 off, 2 on
    std::array<std::array<quint8, 14>, 2> outputs{}; // per sub-unit, ports 0..13: 0 neutral, 1 off, 2 on
    std::array<quint32, 4> srqMask{};
    std::array<quint32, 4> srqPending{};
    QByteArray srqParams = QByteArray(8, '\0');
    std::array<QByteArray, 4> permitKey;   // a key waiting for a permit answer per line
    std::array<bool, 4> permitMode{};      // lines that ask before they open
    std::array<bool, 4> holdCycle{};       // lines whose door cycle waits after the permit answer (not saved)
    std::array<QByteArray, 4> heldKey;     // the key of a held door cycle per line
    std::array<bool, 4> heldGranted{};     // and whether the answer granted it
    std::array<qint64, 4> keyAtNs{};       // when the waiting key was read (monotonic clock, not saved)
    QList<qint64> permitLatencyUs;         // key read to permit answer, microseconds (not saved)
    std::array<qint64, 4> eventAtNs{};     // when each line's unread end of cycle came (monotonic clock, not saved)
    QList<qint64> eventLatencyUs;          // end of a door cycle to its read (GetEol), microseconds (not saved)
    int asked = 0;                         // service-request reads since the last query (not saved)
    std::array<QByteArray, 4> lineEvent;   // 10-byte end-of-line record per line
    QByteArray stampOfLines = QByteArray(8, '\0');
    bool firmwarePending = false;          // a firmware file arrived; the next cold start loads it
    // The framing it answers on a serial line: 8 or 9 bits, 0 either. At bus address 0 it hears
    // both; given an address, it takes the framing of the connection that gave it.
    int bits = 0;
    QList<quint16> lastPermit;             // the last eight permit words
    quint16 nextEventNumber = 0;
    QList<Event> events;                   // newest last
    // fault switches
    bool silent = false;
    int slowMs = 0;
    int tftpBusy = 0;       // the next n block calls answer "busy" (status 512, code 6)
    int tftpInit = 0;       // the next n calls on block 0 answer status 512, code 4
    int tftpRefuseBlock = -1; // this block number is refused (status 0, code 5)
    int tftpFailBlock = -1;   // this block number fails (status 512)
    int evtNotReady = 0;      // the next n reads of EVT.STA report "not ready"
    // transfer in progress
    QString uploadName;
    QByteArray upload;
    int uploadNext = -1;
    QMap<QString, QByteArray> readCache; // files being read, taken at block 0
    int reboots = 0;
    mutable QByteArray savedText;          // its entry in the state file as last written

    QString id() const { return bus + "/" + QString::number(address); }
    QString folderName() const; // the folder of its files below the state folder
};

struct Interface {
    QString ip;
    quint16 port = 41796;      // TCP: the framed requests
    quint16 commandPort = 41796; // UDP: text commands and search
    QByteArray serial;         // 8 characters
    bool silent = false;
    bool refuse = false;
    // Its own settings, as the text commands read and change them.
    bool dhcp = false;            // the configured address is "obtained by DHCP" (IPG answers 0.0.0.0)
    quint8 hostBits = 8;          // the mask: 32 - prefix length
    QByteArray gateway{4, '\0'};  // four bytes, first octet first
    bool locked = false;          // changes are answered "LK"
    int lanVersion = 29;          // the LAN driver: VER answers major, minor
    quint16 rebootWait = 10000;   // TOT answers it, low byte first
    // Changes sent by IPS, MKS, GWS; RST makes them count (the interface restarts).
    QString pendingIp;            // "" none; "0.0.0.0" DHCP
    int pendingHostBits = -1;
    QByteArray pendingGateway;
    int restarts = 0;
};

struct Line {
    QString name; // "COM1"
};

// The framed request as the server received it.
struct Request {
    quint8 op = 0;
    quint8 address = 0;
    QByteArray data;
};

struct Session {
    QString bus;
    qint32 userId = 0;
    bool helloDone = false;
    int bits = 0;         // framing of a serial line's client: 8 or 9; 0 on a network interface
    int eventCursor = -1; // index into the controller's events for the previous-item walk
    bool watching = false; // the client asked for service-request notices
};

struct Reply {
    bool silent = false; // send nothing
    bool close = false;  // close the connection
    int delayMs = 0;
    qint32 status = 0;
    QByteArray data;
};

class Model {
public:
    explicit Model(const QString& folder);

    bool load(QString& error);  // reads <folder>/zelsim.json (created with defaults when missing)
    // Writes <folder>/zelsim.json after a change, before it is answered: a change of anything,
    // or of that controller alone (the others' entries are written as they were last time).
    void save() const;
    void save(const Controller& changed) const;

    const QList<Interface>& interfaces() const { return m_interfaces; }
    const QList<Line>& lines() const { return m_lines; }
    QString folder() const { return m_folder; }

    Reply handle(Session& session, const Request& request);
    // One control command line; the reply text starts with "OK" or "ERR".
    QString control(const QString& line);
    // A text command datagram to an interface.
    // inUse: a connection to the interface is open (an address change is then refused).
    QByteArray command(const QString& ip, const QByteArray& datagram, bool inUse = false);
    // After a restart that moved an interface: its previous and its new address (once).
    bool takeMoved(QString& from, QString& to);

    Controller* find(const QString& bus, quint8 address);
    // The addresses of the controllers on the bus that answer and have a service request their
    // mask lets through (a GetServiceRequest would find a word set).
    QList<quint8> dueAddresses(const QString& bus) const;
    Controller* findById(const QString& id);
    Interface* findInterface(const QString& ip);
    // The controller's wall clock, as a QDateTime in UTC whose date and time are what it shows.
    QDateTime clockOf(const Controller& c) const;
    void addEvent(Controller& c, qint32 type, int line, const QByteArray& key, const QByteArray& text);
    void restart(Controller& c, bool cold);
    // Sets the controller's wall clock to the date and time of t as they stand (local, UTC or with an offset).
    void setClock(Controller& c, const QDateTime& t);

    QByteArray fileOf(const Controller& c, const QString& name) const;
    bool hasFile(const Controller& c, const QString& name) const;
    void storeFile(const Controller& c, const QString& name, const QByteArray& data);

private:
    Reply tftpRead(Controller& c, const Request& r);
    Reply tftpWrite(Controller& c, const Request& r);
    // The answer to the key command: "granted", "refused: <why>" or "waiting for a permit".
    QString presentKey(Controller& c, int line, const QByteArray& key, std::optional<bool> decision);
    void lineDone(Controller& c, int line, const QByteArray& key, bool granted);
    // A permit line waiting for its answer, holding its cycle or with an unread end of cycle.
    bool lineBusy(const Controller& c, int line) const;
    void raise(Controller& c, int word);
    void write() const; // the state file from each controller's saved text

    QString m_folder;
    QList<Interface> m_interfaces;
    QString m_movedFrom, m_movedTo;
    QList<Line> m_lines;
    QList<Controller> m_controllers;
    mutable std::string m_text;     // the state file's text as last written
};

QByteArray EventRecord(const Event& e); // the 116-byte protocol entry

} // namespace zelsim
