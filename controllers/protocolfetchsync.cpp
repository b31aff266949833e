/*
 * Passes the synchronisation engine's protocol fetch on to the free FetchProtocol, using the
 * engine's own connection and folder.
 */
#include "controllers/protocolfetchsync.h"

#include "controllers/protocolfetch.h"

namespace tav {

bool TSyncProtocolFetch::FetchProtocol(todofile& engine, const QString& zelId, bool ask) {
    return tav::FetchProtocol(engine.Api(), zelId, engine.Folder(), ask);
}

ISyncProtocolFetch* SyncProtocolFetch() {
    static TSyncProtocolFetch fetch;
    return &fetch;
}

} // namespace tav
