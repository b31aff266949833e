#pragma once
// The network interfaces of controller lines: short text commands to an interface (version,
// configured and current address, serial number, new address, mask, gateway, restart) and the
// search for interfaces, sent from the computer of a comm server (empty name = this computer)
// through the network card that tbladapter records for it. Besides the command layer
// `tnetcommand` this unit holds the logic of the dialogs built on it: the address change, the
// usage check against the network table, the pending address changes of the choice dialog and
// the address query.
#include "controllers/deviceapi.h"
#include "foundation/commparam.h"
#include "foundation/interfaceversions.h"
#include "foundation/iphelpers.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace tav {

class TTavTable;

// The LAN driver the interfaces should run and its file in the working folder.
QString LanDriverFileName(); // "iplan2V9.rom"
QString LanDriverPath();     // in the working folder

// Puts a file to an interface under the remote name "AU"; tests replace it. Empty: TFTP put.
using DriverUpload = std::function<bool(const QString& host, const QString& fileName)>;
void SetDriverUpload(DriverUpload upload);
bool UploadLanDriver(const QString& host, const QString& fileName);

// One pending address change of the choice dialog.
struct oip {
    QString newIp;
    QString oldIp;
    // When the interface was told (a monotonic clock: a clock step moves no wait).
    std::chrono::steady_clock::time_point changed;
};

class tnetcommand {
public:
    // Makes the silent device API object and determines the network card.
    explicit tnetcommand(const QString& server);
    ~tnetcommand();
    tnetcommand(const tnetcommand&) = delete;
    tnetcommand& operator=(const tnetcommand&) = delete;

    // The card recorded for Server in tbladapter (transaction 13), checked against the cards the
    // computer lists when a MAC address is stored; a card that is missing is chosen anew
    // (ChooseAdapter, not always) and recorded. False when no card is known.
    bool GetAdapter(const QString& server, QString& ip, QString& gateway, QString& mask);

    // Command + addressing part + argument; true when the call succeeded and the reply is not
    // empty. Tried by address, then by serial number through the card, then by serial number to
    // the card's broadcast address.
    bool SendCommand(const QString& ip, const QString& serial, QByteArray& reply, const QByteArray& argument,
                     const QString& command);
    // The search in up to three passes; List is rebuilt, keyed by serial number.
    bool SearchInterfaces(QMap<QString, osearch>& list, bool extended);

    bool IsInSubnet(const QString& ip) const;
    QString Broadcast() const;

    TTavikApi& Api() { return *m_api; }
    QString Server() const { return m_server; }
    QString AdapterIp() const { return m_ip; }
    QString AdapterMask() const { return m_mask; }
    QString AdapterGateway() const { return m_gateway; }
    bool AdapterPresent() const { return m_present; }
    quint16 SearchPort() const { return m_searchPort; }

private:
    std::unique_ptr<TTavikApi> m_api;
    QString m_server;
    QString m_ip;
    QString m_mask;
    QString m_gateway;
    bool m_present = false;
    quint16 m_searchPort = 41797;
};

// Version of a two-byte "VER" reply (major × 10 + minor); -1 for any other reply.
int LanVersion(const QByteArray& reply);
// The address of a four-byte reply in dotted form; empty for any other reply.
QString ReplyAddress(const QByteArray& reply);
// The four bytes of a dotted address, first octet first.
QByteArray AddressBytes(IpAddress ip);

// The input of the address change dialog.
struct IpChangeInput {
    QString ip;
    QString mask;
    QString gateway;
};

// The checks of the address change dialog on OK. Which field must take the focus (0 ip,
// 1 mask, 2 gateway, -1 none) and the message template and arguments of a refusal.
struct IpChangeCheck {
    bool ok = false;
    int focus = -1;
    QString templ;
    QString args;
};
IpChangeCheck CheckIpChangeInput(const IpChangeInput& input);

// Runs the change after OK (version, segment question, ping, IPS/MKS/GWS/RST) and shows its
// messages. True when the last reply was "OK"; NewIp is then the new address.
bool RunIpChange(tnetcommand& command, const QString& ip, const QString& serial, const IpChangeInput& input,
                 QString& newIp);

// The dialog: asks for address, mask and gateway and runs the change. The program installs it;
// without one no change is made.
using IpChangeDialog = std::function<bool(tnetcommand& command, const QString& ip, const QString& serial,
                                          QString& newIp, bool flag)>;
void SetIpChangeDialog(IpChangeDialog dialog);
bool ChangeZelNetIp(tnetcommand& command, const QString& ip, const QString& serial, QString& newIp, bool flag);

// Usage of an interface in the network table: bit 1 a row has its address, bit 2 a row has its
// serial number; a row with only the serial number gets the address (the interface moved) and
// the state becomes 3.
enum ZelNetUsage { UsageFree = 0, UsageIpTaken = 1, UsageSerialElsewhere = 2, UsageInUse = 3 };
int CheckUsage(TTavTable& networks, const QString& ip, const QString& serial);
QString UsageText(int state); // untranslated

// "feste IP", "automatisch" or "----" from an "IPG" reply.
QString IpModeText(const QByteArray& ipgReply);

// Verifies the pending changes after the interfaces restarted: waits until 20 s have passed
// since each change, asks "IPG" at the new address and records the address in the network
// table (transaction 5), or reports a wrong address. The changes are emptied.
// Wrong is called for every interface that configured another address than the one sent.
using WaitFunction = std::function<void(qint64 ms)>;
void SetPendingChangeWait(WaitFunction wait); // empty: a real wait
void ApplyPendingIpChanges(tnetcommand& command, QMap<QString, oip>& changes,
                           const std::function<void(const QString& serial, const QString& ip)>& wrong = {});

// Records the changed address of a network (transaction 5); false when the database refused it.
bool StoreNetworkAddress(const QString& network, const QString& ip);

// "IPG" at Ip through Server's computer: the four-byte answer, empty without one.
QByteArray QueryConfiguredIp(const QString& server, const QString& ip);

// One round of the address query: "IPG" by serial; a DHCP interface is asked "IPR". True when
// an address is known.
bool QueryZelNetIpOnce(const QString& server, const QString& serial, bool& dhcp, QString& ip);

} // namespace tav
