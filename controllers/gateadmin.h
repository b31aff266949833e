#pragma once
// The service tasks of the controller editor's "Administrieren": prepare a replaced or
// cold-started controller for a new configuration, read its error or configuration protocol or
// its logbook as text, load line drivers and, for service technicians (start switch ADMIN),
// reset its bus address or send a user-defined configuration. Unlike the synchronisation these
// tasks talk to the controller at once; each makes its own device API object or engine.
#include <QString>
#include <QStringList>

#include <functional>

namespace tav {

enum TAdminItem : int {
    AdminReprogram = 0,
    AdminErrorProtocol = 1,
    AdminConfigurationProtocol = 2,
    AdminLogbook = 3,
    AdminLoadDrivers = 4,
    AdminDatabaseAddressZero = 5,
    AdminResetAddress = 6,
    AdminUserConfiguration = 7,
    AdminCancelled = 8,
};

// The menu's items: five, and three more with the start switch ADMIN.
QStringList AdminMenuItems(bool withAdmin);

// The menu form: the controller id, the items; the chosen index or AdminCancelled.
using AdminMenuDialog = std::function<int(const QString& zelId, const QStringList& items)>;
void SetAdminMenuDialog(AdminMenuDialog dialog);
// The check of the controller's network interface (for a network through a comm server), then
// the menu. Without an installed dialog: AdminCancelled.
int ShowAdminMenu(const QString& zelId);
// The interface check alone: the information text it showed (empty when nothing to report).
QString CheckAdminInterface(const QString& zelId);

struct TNetworkConnection {
    QString server;
    QString port;
    int kind = 1;
};
// The connection of the controller's network; the warning "Steuerung ist keinem Netzwerk
// zugeordnet: %" and false unless exactly one network row fits.
bool GetNetworkConnection(const QString& zelId, TNetworkConnection& connection);

// Finds the controller with the serial number at Address, then at 0; queues action 1 in
// transdlg. Address becomes 0 when it was found there. False (after "Steuerung % nicht
// gefunden") when it was not found, had another serial number or its replacement was denied.
bool CheckControllerIdentity(int userId, const TNetworkConnection& connection, int& address, const QString& serial,
                             const QString& zelId);

// Item 0: the identity check; a controller found at address 0 gets address 0 in tblzel.
bool ReprogramController(const QString& zelId);
// Items 1 and 2: kind TextProtocolError or TextProtocolConfiguration into admin.log, shown.
void FetchAdminLog(const QString& zelId, quint8 kind);
// Item 3: "trm.sta" read and shown.
void FetchLogbook(const QString& zelId);
// Item 4: drivers sent, their names stored, cmd.cfg command 8.
bool LoadDriversNow(const QString& zelId);
// Item 5: tblzel.address 0 (database only).
bool SetDatabaseAddressZero(const QString& zelId);
// Item 6: the controller's bus address set to 0, then tblzel.address 0.
bool ResetControllerAddress(const QString& zelId);
// Item 7: a chosen "zel*.ini" sent.
bool LoadUserConfiguration(const QString& zelId);
// Runs an item's task; true when the controller's rows may have changed (the editor rereads).
bool RunAdminTask(const QString& zelId, int item);

// The text protocol file: Log folder + "admin.log".
QString AdminLogFile();
// Whether the tasks' device API objects show a progress window (tests switch it off).
void SetAdminProgressWindow(bool on);

} // namespace tav
