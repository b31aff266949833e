#pragma once
// The import from another database of this system (the rules: configuration/legacyimport.h).
namespace tav {

// Chooses the database, reads its persons and keys in a read transaction of its own and imports
// them; the transfer log is shown when anything was logged.
bool ImportFromOtherDatabase();

} // namespace tav
