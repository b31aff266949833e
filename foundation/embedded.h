#pragma once
// The embedded database engine. By default the programs run the engine in-process; several
// programs can open the same database file at once when every one of them points FIREBIRD at a
// folder whose firebird.conf sets "ServerMode = SuperClassic" and FIREBIRD_LOCK at one shared
// lock folder. Both must be set before the engine is first used in the process: it reads them
// once.
//
// The lock folder is the danger. Two processes that open one file with two lock folders are not
// refused by the engine: they corrupt the file. So the lock folder follows from the database
// file, never from the user or the temporary folder: it is the folder ".tavlock" beside the file,
// made with the file's group and, as far as the file allows its group to write, group-writable
// (its lock files get that group), so every user who may write the file shares it.
//
// Run by root, the engine gives the lock files it makes to its own service user, which the
// file's group cannot open: a program running as root does not open a file that other users
// share (owned by another user, or writable by a group other than root's).
//
// The engine of a process has one lock folder, fixed when it is first used. The rule for a
// process that opens several database files:
//   - the first local database file the process opens (UseEmbeddedLockFolderFor) fixes the lock
//     folder to its own; the programs do this before the engine is first used, with the database
//     they were started for, or the one last chosen in the selection dialog;
//   - every later local file is opened only when its lock folder is that one, which holds for
//     every file in the same folder; a file in another folder is refused with a message and can
//     be opened after a restart of the program;
//   - when the engine was used before any file fixed the folder (the selection dialog asked it
//     for its services), nothing is opened: the program says so and opens it after a restart;
//   - a FIREBIRD_LOCK set in the environment before the program started must name the lock
//     folder of the file (it then fixes it as above); for any other file the program says so and
//     does not open it: a program started without the variable would use another lock folder on
//     the same file;
//   - a lock folder the process gave PrepareEmbeddedEngine itself is its choice for every file
//     (a test's engine), also in the processes it starts, which adopt it the same way.
#include <QString>

namespace tav {

// Writes the configuration into folder (created when missing) and sets FIREBIRD to it. An empty
// folder takes the default below. A lockFolder given sets FIREBIRD_LOCK to it (created when
// missing) and is then used for every file; an empty one leaves the lock folder to
// UseEmbeddedLockFolderFor. Values already present in the environment are kept, so a caller (a
// test, the demo, a user with a configured server installation) decides first; a lockFolder equal
// to the FIREBIRD_LOCK present is adopted as this process's choice. False, leaving the variable unset, when a folder or the
// configuration cannot be written, or a folder is a link or belongs to another user. Group and
// others lose their write right on the folders used.
bool PrepareEmbeddedEngine(const QString& folder = QString(), const QString& lockFolder = QString());

// The engine's configuration of its international module (character sets and collations) names
// the module "intl/fbintl" below the engine's root folder (FIREBIRD): puts it there, into a root
// of ours. Without it every attachment writes "Can't load INTL module" into the machine's engine
// log and the module's character sets are missing. False when it cannot be copied.
bool InstallEngineIntlModule(const QString& rootFolder);

// The default configuration folder: below the system's temporary folder, one per user (it holds
// only the configuration, which is the same for everybody).
QString DefaultEmbeddedEngineFolder();

// The lock folder of a database file: ".tavlock" in the file's folder.
QString EmbeddedLockFolderFor(const QString& databaseFile);

// Makes this process's engine use the lock folder of the local database file, following the rule
// above. False with a German message in error (lines separated by "|") when the file must not be
// opened by this process: it runs as root on a file other users share, the lock folder cannot
// be made or used by this user, another file fixed another lock folder, or the engine was used
// before.
bool UseEmbeddedLockFolderFor(const QString& databaseFile, QString& error);

// Before a database file is touched: for a file of this machine's engine (empty server)
// UseEmbeddedLockFolderFor, whose message is shown as a warning when the file must not be
// opened. True for a server's file.
bool CheckEmbeddedLockFolder(const QString& server, const QString& databaseFile);

} // namespace tav
