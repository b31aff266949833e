#pragma once
// The embedded database engine. By default the programs run the engine in-process; several
// programs can open the same database file at once when every one of them points FIREBIRD at a
// folder whose firebird.conf sets "ServerMode = SuperClassic" and FIREBIRD_LOCK at one shared
// lock folder. Both must be set before the client library is first used.
#include <QString>

namespace tav {

// Writes the configuration into folder (created when missing) and sets FIREBIRD to it, and
// FIREBIRD_LOCK to lockFolder (created when missing). Empty names take the defaults below.
// Values already present in the environment are kept, so a caller (a test, the demo, a user
// with a configured server installation) decides first. False, leaving the variable unset, when
// a folder or the configuration cannot be written, or a folder is a link or belongs to another
// user. Group and others lose their write right on the folders used.
bool PrepareEmbeddedEngine(const QString& folder = QString(), const QString& lockFolder = QString());

// The defaults: a folder below the system's temporary folder shared by every program of the
// user, with the lock folder inside it.
QString DefaultEmbeddedEngineFolder();
QString DefaultEmbeddedLockFolder();

} // namespace tav
