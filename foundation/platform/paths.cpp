/*
 * Builds file names with "/" separators and finds the platform's special folders. GetSpecialFolder
 * looks for an override first and asks the platform only when there is none; the program folder
 * comes from ProgramFilePath, which has an override of its own. One mutex guards both kinds of
 * override. Joining, looking up and creating paths use no shared state.
 */
#include "foundation/platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <map>

namespace tav {
namespace {
QMutex g_mutex;
std::map<SpecialFolder, QString> g_overrides;
QString g_programFile;

QString withoutTrailingSeparator(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Stops at one character, since cutting a lone "/" would turn the root folder into the empty
    // text.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

QString commonAppDataDefault()
{
    // Set for daemons by their unit file; the system-wide state folder otherwise.
    const QString env = qEnvironmentVariable("TAV_COMMON_APPDATA");
    return env.isEmpty() ? QStringLiteral("/var/lib") : env;
}
} // namespace

QString GetSpecialFolder(SpecialFolder folder)
{
    {
        // The lock ends with this block because ProgramFilePath, called below, takes the same
        // non-recursive mutex; holding it longer would deadlock.
        QMutexLocker lock(&g_mutex);
        const auto it = g_overrides.find(folder);
        if (it != g_overrides.end())
            return it->second;
    }
    switch (folder) {
    case SpecialFolder::AppData:
        return withoutTrailingSeparator(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    case SpecialFolder::CommonAppData:
        return withoutTrailingSeparator(commonAppDataDefault());
    case SpecialFolder::MyDocuments:
        return withoutTrailingSeparator(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    case SpecialFolder::Program: {
        const QString file = ProgramFilePath();
        return file.isEmpty() ? QString() : withoutTrailingSeparator(QFileInfo(file).absolutePath());
    }
    }
    return QString();
}

void SetSpecialFolder(SpecialFolder folder, const QString& path)
{
    QMutexLocker lock(&g_mutex);
    if (path.isEmpty())
        g_overrides.erase(folder);
    else
        g_overrides[folder] = withoutTrailingSeparator(path);
}

QString ProgramFilePath()
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_programFile.isEmpty())
            return g_programFile;
    }
    // applicationFilePath needs an application object; without one the result is empty, and
    // GetSpecialFolder passes that on for Program.
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

void SetProgramFilePath(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_programFile = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/'));
}

QString JoinPath(const QString& folder, const QString& name)
{
    QString f = QString(folder).replace(QLatin1Char('\\'), QLatin1Char('/'));
    QString n = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A leading separator in name would double the one added below: "a\" and "\b" give "a/b".
    while (n.startsWith(QLatin1Char('/')))
        n.remove(0, 1);
    if (f.isEmpty())
        return n;
    if (n.isEmpty())
        return withoutTrailingSeparator(f);
    if (!f.endsWith(QLatin1Char('/')))
        f += QLatin1Char('/');
    return f + n;
}

QString FindFileIgnoreCase(const QString& folder, const QString& name)
{
    const QString exact = JoinPath(folder, name);
    if (QFileInfo::exists(exact))
        return exact;
    // An empty folder is listed as ".", but the result is still joined with the empty folder and
    // stays a bare name.
    const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
    const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Whole entry names are compared, so a name that contains a subfolder is found only in its
    // exact spelling.
    for (const QString& entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return JoinPath(folder, entry);
    return exact;
}

bool ForceFolder(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QDir().mkpath(path);
}

} // namespace tav
