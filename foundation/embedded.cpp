#include "foundation/embedded.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>
#include <unistd.h>

namespace tav {
namespace {

const char kConfig[] =
    "# Embedded engine of the access-control programs: several processes share one database file.\n"
    "ServerMode = SuperClassic\n";

bool writeConfig(const QString& folder)
{
    if (!QDir().mkpath(folder))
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
        if (QDir().mkpath(lock))
            qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
        else
            ok = false;
    }
    return ok;
}

} // namespace tav
