/*
 * Hands the device API a factory that builds a fresh log per call.
 */
#include "controllers/devicelog.h"

namespace tav {

void InstallDeviceTransferLog()
{
    TTavikApi::SetTransferLogFactory([] { return std::make_unique<TDeviceTransferLog>(); });
}

} // namespace tav
