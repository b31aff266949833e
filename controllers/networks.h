#pragma once
// Networks: the rows of tblnetwork through which the system reaches its controllers (a modem
// line, a serial port here or on a comm server, a ZEL-Net interface directly or through a comm
// server), the assignment of controllers to them, and the rules of the network editor and the
// comm-server dialog. No widgets here: the editor's choices (dial entry, ports, comm server,
// ZEL-Net interface) are asked through INetworkChoices, which the forms implement.
#include "foundation/interfaceversions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace tav {

class TTavTable;

// The zone of a controller that belongs to no network.
inline const QString NoNet = QStringLiteral("NoNet");

// The versions a new comm-server or ZEL-Net network is stored with.

// Sets the controller's zoneid (in transaction 1, left open); a failure shows
// "Kann Steuerung % dem Netzwerk % nicht zuordnen.|%".
bool AssignController(const QString& zelId, const QString& network);

// The overview page: every zoneid, and the zelids of a network's controllers (transaction 0). A
// failed read throws EDatabaseError: the page says so instead of showing no networks.
QStringList NetworkZoneIds();
QStringList NetworkControllerIds(const QString& network);

// The ports of Ports that no network of Table uses on Server. A row uses a port when its port
// equals it and, for a remote server, its rpcserver is that server (any case); for this computer
// ("LOCALHOST", empty or its own name) when its rpcserver also means this computer.
QStringList FreeServerComPorts(TTavTable& table, const QString& server, const QStringList& ports);

// Where the comm-server dialog gets a server's ports (default: GetComPorts of a silent device
// API object); tests replace it. False when the query failed.
using ServerPortSource = std::function<bool(const QString& server, QStringList& ports)>;
void SetServerPortSource(ServerPortSource source);
bool QueryServerComPorts(const QString& server, QStringList& ports);

// The texts of the comm-server dialog.
QString CommServerStartName(const QString& server); // an empty server becomes this computer's name
bool IsLocalhostName(const QString& server);      // "LOCALHOST" in any case
QString LocalhostHint();                            // the information shown for LOCALHOST

// What the network editor asks the user beyond message boxes and name input.
class INetworkChoices {
public:
    virtual ~INetworkChoices() = default;
    // The dial-entry dialog for the entry Name; true when it was saved.
    virtual bool EditDialEntry(const QString& name) = 0;
    virtual bool ChooseComPortForNetwork(TTavTable& networks, QString& port) = 0;
    virtual bool ShowCommServerDialog(TTavTable& networks, QString& server, QString& port) = 0;
    virtual bool ChooseZelNet(TTavTable& networks, QString& server, QString& serial, QString& ip, bool showUsed,
                              bool& direct) = 0;
    // "IPG" at Ip through Server: the four-byte answer, empty without one.
    virtual QByteArray QueryConfiguredIp(const QString& server, const QString& ip) = 0;
    // The IP query by serial number: true with the address and whether it came by DHCP.
    virtual bool QueryZelNetIp(const QString& server, const QString& serial, bool& dhcp, QString& ip) = 0;
    // The configuration dialog; NewIp is an address changed there, empty when none.
    virtual void ShowZelNetConfig(const QString& network, const QString& server, const QString& serial,
                                  QString& newIp, bool dhcp, const QString& ip) = 0;
};

// The network editor without its widgets. Every change happens in transaction 1 and reaches the
// database only with Ok.
class TNetworkEditor {
public:
    explicit TNetworkEditor(INetworkChoices& choices);
    ~TNetworkEditor();
    TNetworkEditor(const TNetworkEditor&) = delete;
    TNetworkEditor& operator=(const TNetworkEditor&) = delete;

    // Starts transaction 1 and opens the network table; false when it cannot be opened.
    bool Open();
    TTavTable& Networks() { return *m_networks; }
    bool ModemAllowed() const; // the setting ModemPort is not -1

    QStringList NetworkNames();
    // The controllers of a network (or NoNet) as "zelid|address", by zelid.
    QStringList Controllers(const QString& network);
    // The lines of the group "Eigenschaften" for a network.
    QStringList Properties(const QString& network);

    // Moving a "zelid|address" entry into Network: refused with a warning when another
    // controller there has the same address above 0.
    bool MoveIn(const QString& item, const QString& network);
    bool MoveOut(const QString& item);

    // Creating: each asks for the name and returns it when a network was created, else empty.
    QString NewModem();
    QString NewDirect();
    QString NewCommServer();
    QString NewZelNet();

    // "Bearbeiten.." of the network; true when its row was written.
    bool Edit(const QString& network);
    // "Löschen"; true when the network was deleted.
    bool Delete(const QString& network);

    // OK: commit (rollback and "Datensatz nicht gespeichert" on error); Cancel: rollback.
    bool Ok();
    void Cancel();

private:
    struct Row;
    bool askName(const QString& caption, QString& name);
    bool networkExists(const QString& name);
    bool dialEntryExists(const QString& name);
    bool readRow(const QString& network, Row& row);
    void writeRow(const Row& row, bool insert);
    QString create(const QString& caption, const std::function<bool(Row&)>& fill, bool modem);
    void refresh();

    INetworkChoices& m_choices;
    std::unique_ptr<TTavTable> m_networks;
};

} // namespace tav
