#pragma once
// The lasting copy of a controller's configuration files: the nine files the configuration tool
// works on live in the configuration folder only while they are used; the database keeps them
// in tblzelfiles, one blob per controller and file name, so every workstation can rebuild them.
//
// Every routine takes an open table on tblzelfiles; the caller commits or rolls back its
// transaction. The result is the only report: the callers show the messages.
#include <QString>
#include <QStringList>

namespace tav {

class TTavTable;

// The transfer-log texts of a file a controller needs that is missing from tblzelfiles, or is
// stored but not readable (arguments: file name, controller).
extern const char* const ControllerFileNotStoredText;
extern const char* const ControllerFileUnreadableText;

// The nine file names in their fixed order.
const QStringList& ControllerFileNames();
constexpr int ControllerFileCount = 9;

// The name of file Index on disk: with Unfinished every file but the first carries a leading
// "$" (the database row always has the plain name).
QString ControllerDiskName(int index, bool unfinished);
QString ControllerFilePath(const QString& folder, int index, bool unfinished);

// Reads the local file into the row (ZelId, name), inserting the row when it is missing. False
// when the local file is missing or unreadable, or the database refused the row.
bool StoreControllerFile(TTavTable& table, const QString& folder, const QString& zelId, bool unfinished, int index);
// All nine are attempted; false when any of them failed.
bool StoreControllerFiles(TTavTable& table, const QString& folder, const QString& zelId, bool unfinished);

// Deletes the local file first (failing when it cannot be deleted), then writes the row's blob
// to it. False when the row is missing (the local file stays deleted) or the write failed.
bool RestoreControllerFile(TTavTable& table, const QString& folder, const QString& zelId, bool unfinished, int index,
                           QString* error = nullptr);
bool RestoreControllerFiles(TTavTable& table, const QString& folder, const QString& zelId, bool unfinished);

// Deletes the rows of the nine names that exist; false when a delete failed.
bool DeleteControllerFiles(TTavTable& table, const QString& zelId);

} // namespace tav
