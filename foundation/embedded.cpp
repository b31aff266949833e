#include "foundation/embedded.h"

#include "foundation/messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {
namespace {

// Each attachment keeps its own page cache in this mode. The engine's default of 256 pages is
// far too small for the protocol tables: random-order inserts into their indexes then write
// most pages again and again; 2,048 pages (8 MB at 4 KB a page) keep the index pages of a large
// protocol in memory (see bench/README.md).
const char kConfig[] =
    "# Embedded engine of the access-control programs: several processes share one database file.\n"
    "ServerMode = SuperClassic\n"
    "DefaultDbCachePages = 2048\n";

// The engine reads its configuration, and through it the plug-ins it loads, from the FIREBIRD
// folder, and keeps its lock files in FIREBIRD_LOCK. The default folders lie below the shared
// temporary folder, where another user could have made them first: a folder is only used when it
// is a real folder (not a link) of this user, and nobody else may write into it.
bool ownFolder(const QString& folder)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray name = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    const mode_t othersWrite = S_IWGRP | S_IWOTH;
    if ((st.st_mode & othersWrite) != 0 && ::chmod(name.constData(), st.st_mode & 07777 & ~othersWrite) != 0)
        return false;
    return true;
}

// The file holds content afterwards: left alone when it does already, else written beside it and
// renamed, so a program starting at the same moment never reads it half-written.
bool replaceIfChanged(const QString& name, const QByteArray& content)
{
    QFile existing(name);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return true;
    existing.close();
    const QString temp = name + QStringLiteral(".") + QString::number(::getpid());
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = out.write(content) == content.size() && out.flush();
    out.close();
    if (!written || ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(name).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

bool writeConfig(const QString& folder)
{
    if (!ownFolder(folder))
        return false;
    // Without its module the engine still works, only without those character sets.
    if (!InstallEngineIntlModule(folder))
        DebugTrace(QStringLiteral("Embedded engine: no international module in %"), folder);
    return replaceIfChanged(folder + QStringLiteral("/firebird.conf"), QByteArray(kConfig));
}

// The lock folder this process fixed (empty until the first local file).
QString& fixedLockFolder()
{
    static QString folder;
    return folder;
}

// The lock folder this process chose itself through PrepareEmbeddedEngine, for every file it opens
// (a test's engine and the processes it starts).
QString& programLockFolder()
{
    static QString folder;
    return folder;
}

// Two names of one folder: equal once made absolute and clean, or leading to the same folder.
bool sameFolder(const QString& a, const QString& b)
{
    if (QDir::cleanPath(QDir(a).absolutePath()) == QDir::cleanPath(QDir(b).absolutePath()))
        return true;
    const QString ca = QFileInfo(a).canonicalFilePath();
    return !ca.isEmpty() && ca == QFileInfo(b).canonicalFilePath();
}

// True when the engine has been loaded into this process, so it read its lock folder already.
bool engineLoaded()
{
    void* engine = ::dlopen("libEngine12.so", RTLD_NOW | RTLD_NOLOAD);
    if (!engine)
        return false;
    ::dlclose(engine);
    return true;
}

// Makes the lock folder beside the database file, or checks the one there: a real folder (not a
// link) this user may write into. A new one gets the group of the file (of its folder while the
// file does not exist yet) and the set-group-ID bit, so the engine's lock files get that group,
// and the group may write into it when it may write the file.
bool makeLockFolder(const QString& lock, const QString& databaseFile, QString& reason)
{
    const QByteArray name = QFile::encodeName(lock);
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        struct stat file {};
        const QString model = QFile::exists(databaseFile) ? databaseFile : QFileInfo(databaseFile).absolutePath();
        if (::stat(QFile::encodeName(model).constData(), &file) != 0) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        mode_t mode = S_IRWXU | S_ISGID;
        if (file.st_mode & S_IWGRP)
            mode |= S_IRWXG;
        // Made complete under a name of its own and renamed into place, so a program starting at
        // the same moment never finds it half set up; when that program was first, its folder
        // is used.
        const QByteArray temp = name + ".new" + QByteArray::number(qint64(::getpid()));
        if (::mkdir(temp.constData(), S_IRWXU) != 0) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        const bool made = (::chown(temp.constData(), uid_t(-1), file.st_gid) == 0 || errno == EPERM) &&
                          ::chmod(temp.constData(), mode) == 0;
        const int madeErrno = errno;
        if (!made || ::renameat2(AT_FDCWD, temp.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) != 0) {
            ::rmdir(temp.constData());
            if (!made) {
                reason = QString::fromLocal8Bit(std::strerror(madeErrno));
                return false;
            }
        }
        if (::lstat(name.constData(), &st) != 0) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode)) {
        reason = QStringLiteral("kein Ordner");
        return false;
    }
    if (::access(name.constData(), R_OK | W_OK | X_OK) != 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// A file other users share (owned by another user, or writable by a group other than root's),
// or while it does not exist yet its folder.
bool sharedWithOtherUsers(const QString& databaseFile)
{
    const QString model = QFile::exists(databaseFile) ? databaseFile : QFileInfo(databaseFile).absolutePath();
    struct stat st {};
    if (::stat(QFile::encodeName(model).constData(), &st) != 0)
        return false;
    return st.st_uid != 0 || (st.st_gid != 0 && (st.st_mode & S_IWGRP) != 0);
}

} // namespace

QString DefaultEmbeddedEngineFolder()
{
    return QDir::tempPath() + QStringLiteral("/tav-engine-") + QString::number(::getuid());
}

QString EmbeddedLockFolderFor(const QString& databaseFile)
{
    return QFileInfo(databaseFile).absolutePath() + QStringLiteral("/.tavlock");
}

bool UseEmbeddedLockFolderFor(const QString& databaseFile, QString& error)
{
    QString& fixed = fixedLockFolder();
    const QString lock = EmbeddedLockFolderFor(databaseFile);
    // Started by root, the engine hands the lock files it makes to its own service user: no other
    // user could open the file afterwards, also after this program ended.
    if (::geteuid() == 0 && sharedWithOtherUsers(databaseFile)) {
        error = QStringLiteral("Die Datenbank ") + databaseFile +
                QStringLiteral(" wird nicht geöffnet:|Das Programm läuft als Benutzer root; die anderen Benutzer der "
                               "Datenbank könnten sie danach nicht mehr öffnen.|Bitte starten Sie das Programm als "
                               "normaler Benutzer.");
        return false;
    }
    const QString preset = fixed.isEmpty() ? qEnvironmentVariable("FIREBIRD_LOCK") : QString();
    if (!preset.isEmpty()) {
        if (preset == programLockFolder())
            return true;
        // Set before the program started. Another program that opens this file without it uses
        // the folder beside the file: two lock folders on one file lose committed rows.
        if (!sameFolder(preset, lock)) {
            error = QStringLiteral("Die Datenbank ") + databaseFile +
                    QStringLiteral(" wird nicht geöffnet:|Der Sperrordner aus der Umgebung (FIREBIRD_LOCK=") + preset +
                    QStringLiteral(") ist nicht ihr Sperrordner ") + lock + QStringLiteral(".");
            return false;
        }
    } else if (!fixed.isEmpty()) {
        if (fixed == lock)
            return true;
        error = QStringLiteral("Die Datenbank ") + databaseFile +
                QStringLiteral(" liegt nicht im Ordner der zuerst geöffneten Datenbank (") +
                QFileInfo(fixed).absolutePath() +
                QStringLiteral(").|Sie kann erst nach einem Neustart des Programms geöffnet werden.");
        return false;
    } else if (engineLoaded()) {
        error = QStringLiteral("Die Datenbank ") + databaseFile +
                QStringLiteral(" kann erst nach einem Neustart des Programms geöffnet werden:|"
                               "die Datenbankmaschine wurde vorher ohne ihren Sperrordner gestartet.");
        return false;
    }
    QString reason;
    if (!makeLockFolder(lock, databaseFile, reason)) {
        error = QStringLiteral("Die Datenbank ") + databaseFile + QStringLiteral(" wird nicht geöffnet:|Ihr Sperrordner ") +
                lock + QStringLiteral(" ist für diesen Benutzer nicht nutzbar (") + reason + QStringLiteral(").");
        return false;
    }
    if (preset.isEmpty())
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
    fixed = lock;
    return true;
}

bool PrepareEmbeddedEngine(const QString& folder, const QString& lockFolder)
{
    bool ok = true;
    if (qEnvironmentVariableIsEmpty("FIREBIRD")) {
        const QString root = folder.isEmpty() ? DefaultEmbeddedEngineFolder() : folder;
        ok = writeConfig(root);
        if (ok)
            qputenv("FIREBIRD", QFile::encodeName(root));
    }
    if (!lockFolder.isEmpty() && qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        if (ownFolder(lockFolder))
            qputenv("FIREBIRD_LOCK", QFile::encodeName(lockFolder));
        else
            ok = false;
    }
    if (!lockFolder.isEmpty() && qEnvironmentVariable("FIREBIRD_LOCK") == lockFolder)
        programLockFolder() = lockFolder;
    return ok;
}

bool CheckEmbeddedLockFolder(const QString& server, const QString& databaseFile)
{
    QString error;
    if (!server.isEmpty() || UseEmbeddedLockFolderFor(databaseFile, error))
        return true;
    ShowWarning(error); // the message is the template: its "|" break the lines
    return false;
}

// The engine only takes a module whose path holds no link, so the root gets a copy, renewed when
// the installed module changes.
bool InstallEngineIntlModule(const QString& folder)
{
    const QString intl = folder + QStringLiteral("/intl");
    if (!ownFolder(intl))
        return false;
    QFile installed(QStringLiteral(TAV_FIREBIRD_INTL_MODULE));
    if (!installed.open(QIODevice::ReadOnly))
        return false;
    return replaceIfChanged(intl + QStringLiteral("/fbintl"), installed.readAll());
}

} // namespace tav
