#pragma once
// The protocol fetch as the synchronisation engine calls it for action 5: on the engine's open
// connection, with the controller files in the engine's folder.
#include "controllers/sync.h"

namespace tav {

class TSyncProtocolFetch : public ISyncProtocolFetch {
public:
    bool FetchProtocol(todofile& engine, const QString& zelId, bool ask) override;
};

// One shared instance for todofile::SetProtocolFetch.
ISyncProtocolFetch* SyncProtocolFetch();

} // namespace tav
