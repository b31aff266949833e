#pragma once
// The checks of the comm servers and network interfaces recorded in tblnetwork: whether one is
// due (a stored version is not the current one), the checks themselves (contact every comm
// server / every interface, record versions and addresses, renew outdated LAN drivers, report
// in one message), and the test of one comm server for the dialogs.
#include "foundation/interfaceversions.h"

#include <QString>

namespace tav {

class tnetcommand;

// The versions recorded after a passed check.

// The anti-passback tray program carries older forms of both checks: the comm-server check
// records no version and runs without a transaction; the interface check compares against LAN
// driver 2.6 (file "iplan2V6.rom") and records no driver version.
enum class NetCheckVariant { Current, Pass };

// True when a network names a comm server whose version is not recorded as current, and also
// when the query fails.
bool NeedsCommServerCheck();
// Contacts every comm server once; true when all answered with the right version.
bool CheckCommServers(NetCheckVariant variant = NetCheckVariant::Current);

enum CommServerTestResult : quint8 { CommServerOk = 0, CommServerException = 1, CommServerUnreachable = 2, CommServerWrongVersion = 3 };
quint8 TestCommServer(const QString& server, bool showStatus);

// True when the LAN driver version of a network interface (reached directly or through a comm
// server) is not recorded as current, and also when the query fails.
bool NeedsZelNetCheck();
// Asks every interface of the network table for its address and version; true when all were
// found and run the current driver (or had it renewed).
bool CheckZelNetInterfaces(NetCheckVariant variant = NetCheckVariant::Current);

// The address lists of the interface checks; each entry starts with a carriage return.
struct TZelNetAddressLists {
    QString changed, notFound, dhcp;
};
// The address step of one interface (zone, serial, stored address Port): "IPG"; when the
// interface obtains its address by DHCP also "IPR" and the zone listed under DHCP; an address
// other than Port is listed as changed and stored in tblnetwork (in the transaction), and Port
// follows it. False when the interface did not answer (listed as not found, Port kept).
bool CheckZelNetAddress(tnetcommand& command, const QString& zone, const QString& serial, QString& port,
                        int transaction, TZelNetAddressLists& lists);

// The message of the comm-server check from its two lists (empty when both are empty).
QString CommServerCheckMessage(const QString& wrongVersion, const QString& unreachable);
// One line of those lists.
QString CommServerCheckLine(const QString& server, bool wrongVersion);

// The message of the check of one network's interface before the administration menu: the
// address lists, each section closed by a single carriage return (empty when all are empty).
QString ZelNetAddressMessage(const TZelNetAddressLists& lists);

// The message of the interface check from its four lists.
QString ZelNetCheckMessage(bool driverFile, const QString& drivers, const QString& changed, const QString& notFound,
                           const QString& dhcp, NetCheckVariant variant = NetCheckVariant::Current);

// Sets the start-up hooks of the comm-server and interface checks.
void InstallNetworkChecks();
// The same with the older checks of the anti-passback tray program.
void InstallNetworkChecksPass();

} // namespace tav
