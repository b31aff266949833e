#pragma once
// Where a controller is reached: the connection data of its network (tblnetwork), or the serial
// port of this workstation when networks are not allowed. One lookup for the synchronisation and
// the key input.
#include "foundation/database.h"

#include <QString>

namespace tav {

struct TZelConnectionData {
    QString server; // comm server, empty for this computer
    QString port;
    qint32 kind = 1; // ConnectionKind
};

// portOverride, when not empty, is the port (kind serial, no comm server). False when networks
// are allowed and the controller's zone has no network. Throws EDatabaseError.
bool ReadZelConnectionData(TSqlTarget where, const QString& zoneId, const QString& portOverride, TZelConnectionData& data);

} // namespace tav
