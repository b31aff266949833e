#pragma once
// Entering a ZEL-Net network and its controllers straight into the database, as they stand after
// they were set up: used where an installation is prepared without the dialogs (the demo
// installation, the synchronisation test fixture).
#include <QByteArray>
#include <QString>

namespace tav {

// SNC.STA of a controller carrying the 16-byte synchronisation id, as the file library writes it;
// empty when it could not be written.
QByteArray SyncStatusFileWithId(const QByteArray& syncId);

// The network zoneId reached through the ZEL-Net interface at ip (local port 3, interface
// version 29), committed. Database errors are thrown.
void InsertZelNetNetwork(const QString& zoneId, const QString& ip);

// The controller zelId of network zoneId at the bus address with its serial: its row in tblzel,
// its synchronisation row and its SNC.STA with syncId in tblzelfiles, committed together.
// Database errors are thrown.
void InsertSyncedController(const QString& zelId, const QString& zoneId, int address, const QString& serial,
                            const QByteArray& syncId);

} // namespace tav
