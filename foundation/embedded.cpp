#include "foundation/embedded.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace tav {
namespace {

const char kConfig[] =
    "# Embedded engine of the access-control programs: several processes share one database file.\n"
    "ServerMode = SuperClassic\n";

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

bool writeConfig(const QString& folder)
{
    if (!ownFolder(folder))
        return false;
    const QString name = folder + QStringLiteral("/firebird.conf");
    QFile existing(name);
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == QByteArray(kConfig))
        return true;
    existing.close();
    // Written next to the target and renamed, so a program starting at the same moment never
    // reads a half-written file.
    const QString temp = name + QStringLiteral(".") + QString::number(::getpid());
    QFile out(temp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = out.write(kConfig) == qint64(sizeof kConfig - 1);
    out.close();
    if (!written || ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(name).constData()) != 0) {
        QFile::remove(temp);
        return false;
    }
    return true;
}

} // namespace

QString DefaultEmbeddedEngineFolder()
{
    return QDir::tempPath() + QStringLiteral("/tav-engine-") + QString::number(::getuid());
}

QString DefaultEmbeddedLockFolder() { return DefaultEmbeddedEngineFolder() + QStringLiteral("/lock"); }

bool PrepareEmbeddedEngine(const QString& folder, const QString& lockFolder)
{
    bool ok = true;
    if (qEnvironmentVariableIsEmpty("FIREBIRD")) {
        const QString root = folder.isEmpty() ? DefaultEmbeddedEngineFolder() : folder;
        ok = writeConfig(root);
        if (ok)
            qputenv("FIREBIRD", QFile::encodeName(root));
    }
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        const QString lock = lockFolder.isEmpty() ? DefaultEmbeddedLockFolder() : lockFolder;
        if (ownFolder(lock))
            qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
        else
            ok = false;
    }
    return ok;
}

} // namespace tav
