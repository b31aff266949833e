/*
 * Builds connection strings and wraps file system calls so that failures come back as return
 * values. The std::filesystem calls get an error_code for this, and their paths go through fsPath.
 * ListFiles supplies the work list for DeleteFiles, and ReplaceFolderFiles combines both with
 * CopyFileOverwrite. Nothing is rolled back: after a false result, part of the files may already
 * be erased or copied.
 */
#include "foundation/filehelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <filesystem>
#include <system_error>

namespace tav {
namespace {
bool isSeparator(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

std::filesystem::path fsPath(const QString& path)
{
    // Encoded the way Qt encodes its own file names, so both libraries reach the same file.
    const QByteArray encoded = QFile::encodeName(path);
    return std::filesystem::path(std::string(encoded.constData(), size_t(encoded.size())));
}
} // namespace

QString RemoveTrailingBackslash(const QString& path)
{
    if (!path.isEmpty() && isSeparator(path.back()))
        return path.left(path.size() - 1);
    return path;
}

QString MakeConnectionString(const QString& server, const QString& dir, int port)
{
    const QString folder = RemoveTrailingBackslash(dir);
    if (server.isEmpty())
        return folder;
    // Server "srv", port 3050 and folder "/data/" give "srv/3050:/data".
    return server + QLatin1Char('/') + QString::number(port) + QLatin1Char(':') + folder;
}

QString MakeDatabaseName(const QString& server, const QString& dir, const QString& fileName, int port)
{
    // The root folder "/" is reduced to the empty text, and the "/" added here restores it: "/"
    // and "a.fdb" give "/a.fdb".
    return MakeConnectionString(server, dir, port) + QLatin1Char('/') + fileName;
}

bool CopyFileOverwrite(const QString& source, const QString& dest)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fsPath(source), ec))
        return false;
    return std::filesystem::copy_file(fsPath(source), fsPath(dest), std::filesystem::copy_options::overwrite_existing,
                                      ec) &&
           !ec;
}

TDateTime GetFileDateTime(const QString& fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return TDateTime(0);
    const QDateTime modified = info.lastModified();
    return modified.isValid() ? TDateTime::fromLocalInstant(modified) : TDateTime(0);
}

QString GetCurrentFolder() { return QDir::currentPath(); }

QString GetCurrentFolderNoSlash() { return RemoveTrailingBackslash(GetCurrentFolder()); }

bool DeleteFileIfExists(const QString& fileName)
{
    std::error_code ec;
    const auto path = fsPath(fileName);
    // Looks at a link itself, not its target: a dangling link is not taken for missing, and a link
    // to a folder is removed as a link.
    const auto status = std::filesystem::symlink_status(path, ec);
    // A missing file can set ec as well, so the type decides between "already gone" and a real
    // error.
    if (ec || status.type() == std::filesystem::file_type::not_found)
        return status.type() == std::filesystem::file_type::not_found;
    if (status.type() == std::filesystem::file_type::directory)
        return false;
    return std::filesystem::remove(path, ec) && !ec;
}

void ListFiles(QStringList& list, const QString& dir, bool recursive)
{
    const QDir folder(dir);
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        const QString path = JoinPath(dir, entry.fileName());
        if (entry.isDir()) {
            // isDir follows links, so a link to a folder lands here and is neither entered nor
            // listed. This prevents endless loops and keeps DeleteFiles inside the tree.
            if (recursive && !entry.isSymLink())
                ListFiles(list, path, true);
        } else {
            list.append(path);
        }
    }
}

bool DeleteFiles(const QString& dir, bool recursive)
{
    // A folder getter that failed gives the empty text; that must not erase the current folder.
    if (dir.isEmpty())
        return false;
    QStringList files;
    ListFiles(files, dir, recursive);
    for (const QString& file : files) {
        if (!DeleteFileIfExists(file))
            return false;
    }
    return true;
}

bool ReplaceFolderFiles(const QString& sourceDir, const QString& destDir)
{
    if (sourceDir.isEmpty() || destDir.isEmpty())
        return false;
    // Erasing the destination first would erase the source too when it lies within.
    const QString source = QFileInfo(sourceDir).canonicalFilePath();
    QString dest = QFileInfo(destDir).canonicalFilePath();
    if (!source.isEmpty() && !dest.isEmpty()) {
        // The closing "/" makes the prefix test compare whole folder names: for destination
        // "/data", source "/data/new" is refused but "/database" is not.
        if (!dest.endsWith(QLatin1Char('/')))
            dest += QLatin1Char('/');
        if (source + QLatin1Char('/') == dest || source.startsWith(dest))
            return false;
    }
    if (!DeleteFiles(destDir, true))
        return false;
    QStringList files;
    // The list is complete before the first copy, so copies landing in a destination below the
    // source are not picked up again.
    ListFiles(files, sourceDir, true);
    bool ok = true;
    for (const QString& file : files) {
        // A failed copy is remembered but does not stop the others, unlike a failed erase.
        if (!CopyFileOverwrite(file, JoinPath(destDir, QFileInfo(file).fileName())))
            ok = false;
    }
    return ok;
}

bool MakeDir(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QDir().mkpath(path);
}

bool RenameFileTo(const QString& oldName, const QString& newName)
{
    if (oldName.isEmpty() || newName.isEmpty())
        return false;
    return QFile::rename(oldName, newName);
}

QString GetComputerName()
{
    // A value of blanks alone counts as not set.
    const QString named = qEnvironmentVariable("TAV_COMPUTERNAME").trimmed();
    return named.isEmpty() ? QSysInfo::machineHostName() : named;
}

QString GetComputerNameUpper() { return GetComputerName().toUpper(); }

} // namespace tav
