/*
 * Turns the signalling setting into a path inside the program's signal folder and gives an empty
 * path for names that point elsewhere.
 */
#include "controllers/signalling.h"

#include "foundation/cmdline.h"
#include "foundation/platform/paths.h"

#include <QFileInfo>
#include <QStringList>

namespace tav {

QString SignallingPath(const QString& name)
{
    const QString folderName = QStringLiteral("signal");
    const QString folder = JoinPath(GetAppDir(), folderName);
    if (name.isEmpty())
        return folder;
    const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    // With backslashes turned into slashes, signal\cmd[standard].cfg has two parts and passes;
    // a\b\c.cfg has three and fails.
    const bool plain = parts.size() == 1 || (parts.size() == 2 && parts.first().compare(folderName, Qt::CaseInsensitive) == 0);
    const QString file = parts.last();
    if (!plain || file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
        return QString();
    const QString path = FindFileIgnoreCase(folder, file);
    return QFileInfo(path).isFile() ? path : QString();
}

} // namespace tav
