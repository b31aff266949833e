#pragma once
// File, folder and path helpers, and the database connection strings. Paths use "/" as the
// separator and are joined with JoinPath of foundation/platform/paths.h.
#include "foundation/platform/paths.h"
#include "foundation/platform/tavdatetime.h"

#include <QString>
#include <QStringList>

namespace tav {

// Path without one trailing separator ("/" or "\").
QString RemoveTrailingBackslash(const QString& path);

// Server + "/" + Port + ":" + Dir, or Dir alone when Server is empty; Dir loses a trailing separator.
QString MakeConnectionString(const QString& server, const QString& dir, int port);
// MakeConnectionString + "/" + FileName.
QString MakeDatabaseName(const QString& server, const QString& dir, const QString& fileName, int port);

// Copies Source to Dest, replacing an existing Dest; false on failure.
bool CopyFileOverwrite(const QString& source, const QString& dest);
// The file's modification time; TDateTime(0) when it cannot be read.
TDateTime GetFileDateTime(const QString& fileName);
// The current folder; it ends in "/" only at the root.
QString GetCurrentFolder();
QString GetCurrentFolderNoSlash();
// True when the file is missing or was erased.
bool DeleteFileIfExists(const QString& fileName);
// Appends Dir + "/" + name of every file (not folder) of Dir in name order; with Recursive
// also the files of every subfolder (symbolic links to folders are not followed).
void ListFiles(QStringList& list, const QString& dir, bool recursive);
// Erases every file that ListFiles gives (folders stay); false at the first failure, which
// ends the run. An empty Dir erases nothing and gives false.
bool DeleteFiles(const QString& dir, bool recursive);
// Erases every file under DestDir (recursive), then copies every file under SourceDir
// (recursive) into DestDir itself, without subfolders; same-named files overwrite each other.
// False when a file could not be erased or copied; false without touching anything when a
// folder is empty or the source is the destination or lies within it.
bool ReplaceFolderFiles(const QString& sourceDir, const QString& destDir);
// Creates the folder and any missing parents; true when it exists afterwards.
bool MakeDir(const QString& path);
// Renames or moves a file; false on failure, also when NewName exists.
bool RenameFileTo(const QString& oldName, const QString& newName);
// The name of this computer: $TAV_COMPUTERNAME when set, otherwise the host name. Several
// workstations on one host (the tests' server scenario) take different names there.
QString GetComputerName();
QString GetComputerNameUpper();

} // namespace tav
