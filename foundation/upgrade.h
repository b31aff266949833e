#pragma once
// Schema upgrade: brings the connected database (ClientDatabase) up to the program's schema
// version one numbered step at a time. The version reached is kept in tbldefaults under DBState,
// and each finished step n stores the statement that would reverse it under DBUndo<n>.
//
// Every step looks at the metadata before it alters anything, so a step that was interrupted
// after its main statement (the program or the machine stopped before DBState was stored) is
// finished by the next start instead of failing on the change that is already there; its
// follow-up statement then only fills the values that the earlier run left empty.
#include <QString>

namespace tav {

// The schema version of the programs, and of the anti-passback tray program.
constexpr int SchemaVersion = 28;
constexpr int PassSchemaVersion = 20;

// The tbldefaults key of the version reached.
inline const QString DBStateKey = QStringLiteral("DBState");

// Runs the steps DBState + 1 … target in transaction 5. True when the database is at target
// afterwards (or was already at or above it); false at the first failing step, whose warning has
// been shown, with DBState left at the last step that succeeded. A database at target then gets
// the rows the programs need from their first start when they are missing (the summer-time row
// with its defaults); a failure there shows its warning and leaves the result true.
bool UpgradeDatabase(int target = SchemaVersion);

// The special action of step 26: person groups move from tblperson.pgroupid to tblpgrouppers
// (persons in "NoGroup" or no group get no row), then the column and its index are dropped.
// Runs in transaction 5, which the caller starts and ends. Errors are traced; false on error.
bool MigratePersonGroups();

// The special action of step 28: for every controller with a stored hardware description the
// dependency of each gate on its enclosing gate goes to tblgate.depon. Runs in transaction 5,
// which the caller starts and ends. Errors are traced; false on error.
bool LoadGateDependencies();

} // namespace tav
