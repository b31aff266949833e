/*
 * Starts programs and opens documents through one replaceable starter. The desktop starter checks
 * the working folder, tries the text as a URL, then resolves it to a path. An executable file
 * becomes a detached process, and anything else readable goes to the desktop's opener. Parameters
 * and runAs take effect only for executable files.
 */
#include "foundation/platform/processstart.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tav {
namespace {
DesktopProcessStarter g_desktop;
IProcessStarter* g_starter = nullptr;

bool looksLikeUrl(const QString& file)
{
    const QUrl url(file, QUrl::StrictMode);
    return url.isValid() && url.scheme().size() > 1 && !file.startsWith(QLatin1Char('/'));
}

// The file as the shell would find it: a path (relative ones against the working folder) or a
// bare program name on the search path.
QString resolve(const QString& file, const QString& directory)
{
    if (file.contains(QLatin1Char('/'))) {
        if (QFileInfo(file).isRelative() && !directory.isEmpty())
            return QDir(directory).absoluteFilePath(file);
        return QFileInfo(file).absoluteFilePath();
    }
    // A bare name is tried in the working folder, then in the process's current folder, then on
    // the search path; an empty result means none of them had it.
    if (!directory.isEmpty() && QFileInfo::exists(QDir(directory).filePath(file)))
        return QDir(directory).absoluteFilePath(file);
    if (QFileInfo::exists(file))
        return QFileInfo(file).absoluteFilePath();
    return QStandardPaths::findExecutable(file);
}
} // namespace

int DesktopProcessStarter::start(const QString& file, const QStringList& params, const QString& directory, bool runAs)
{
    if (!directory.isEmpty() && !QFileInfo(directory).isDir())
        return 3;
    if (looksLikeUrl(file))
        return QDesktopServices::openUrl(QUrl(file)) ? 0 : 31;
    const QString path = resolve(file, directory);
    if (path.isEmpty())
        return 2;
    const QFileInfo info(path);
    // For a missing "/opt/a/b" the result is 2 when "/opt/a" exists and 3 when it does not.
    if (!info.exists())
        return info.dir().exists() ? 2 : 3;
    // Folders usually carry the execute bit too, so isFile keeps them out of this branch and
    // leaves them to the opener.
    if (info.isFile() && info.isExecutable()) {
        bool started = false;
        if (runAs)
            started = QProcess::startDetached(QStringLiteral("pkexec"), QStringList{path} + params, directory);
        else
            started = QProcess::startDetached(path, params, directory);
        return started ? 0 : 5;
    }
    if (!info.isReadable())
        return 5;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path)) ? 0 : 31;
}

IProcessStarter& ProcessStarter()
{
    return g_starter ? *g_starter : g_desktop;
}

void SetProcessStarter(IProcessStarter* starter)
{
    g_starter = starter;
}

} // namespace tav
