/*
 * Settles port, comm server and kind in a fixed order, the first match winning: the override, then
 * this workstation's serial port when networks are not allowed, then the zone's row in tblnetwork.
 */
#include "controllers/zelconnection.h"

#include "controllers/deviceapi.h"
#include "foundation/defaults.h"

namespace tav {

bool ReadZelConnectionData(TSqlTarget where, const QString& zoneId, const QString& portOverride, TZelConnectionData& data)
{
    // Reset first, so that a false return leaves the defaults with kind serial and nothing from an
    // earlier call.
    data = TZelConnectionData();
    data.kind = KindSerial;
    if (!portOverride.isEmpty()) {
        data.port = portOverride;
        return true;
    }
    if (!GetDefaultBool(QStringLiteral("Networkallowed"), true)) {
        data.port = GetDefault(QStringLiteral("SerialPort"), QStringLiteral("COM1:"));
        return true;
    }
    const TQueryResult net = SqlQuery(where, QStringLiteral("select localport, rpcserver, port from tblnetwork where zoneid = :zoneid"),
                                      {{QStringLiteral("zoneid"), zoneId}});
    if (net.IsEmpty())
        return false;
    const auto row = net.First();
    data.kind = row[QStringLiteral("localport")].AsInteger();
    data.server = row[QStringLiteral("rpcserver")].AsString();
    data.port = row[QStringLiteral("port")].AsString();
    return true;
}

} // namespace tav
