/*
 * Keeps a registry-like tree in two ini files, one per root, where a section name is a full key
 * path such as "Software\Firm". A TRegistry remembers its root, the open path and whether that was
 * opened read-only. Operations on keys and values load the file afresh, and changes are saved
 * before the call returns. g_mutex is held from load to save; RegistryFileName takes it as well,
 * so the file name must be fetched before locking.
 */
#include "foundation/platform/registry.h"

#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace tav {
namespace {
// One lock for both files: a read-modify-write of one process must not interleave with another
// thread's.
QMutex g_mutex;
QString g_machineFolder;
QString g_userFolder;

QString defaultFolder()
{
    const QString env = qEnvironmentVariable("TAV_REGISTRY_DIR");
    if (!env.isEmpty())
        return env;
    return JoinPath(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation), "tav-registry");
}

// "\Software\Firm\" -> "Software\Firm"; "/" accepted as separator.
QString normalize(const QString& key)
{
    QStringList parts =
        QString(key).replace(QLatin1Char('/'), QLatin1Char('\\')).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (QString& p : parts)
        p = p.trimmed();
    // Runs after the trimming, so parts of blanks alone go too: "/A/ /B " gives "A\B". The path
    // comparisons below rely on this form.
    parts.removeAll(QString());
    return parts.join(QLatin1Char('\\'));
}

// With "Software" open, "Firm" gives "Software\Firm" and "\Firm" gives "Firm"; an empty key means
// the open key itself.
QString join(const QString& base, const QString& key)
{
    const QString k = normalize(key);
    // A key starting with a separator is absolute (from the root).
    if (key.startsWith(QLatin1Char('\\')) || key.startsWith(QLatin1Char('/')) || base.isEmpty())
        return k;
    return k.isEmpty() ? base : base + QLatin1Char('\\') + k;
}

bool isBelow(const QString& section, const QString& key)
{
    // The separator test keeps "Software\Firma" from counting as below "Software\Firm". The size
    // test must come first so that the index stays inside the text.
    return section.size() > key.size() && section.startsWith(key, Qt::CaseInsensitive) &&
           section[key.size()] == QLatin1Char('\\');
}

bool keyExistsIn(const TIniFile& ini, const QString& path)
{
    if (path.isEmpty())
        return true;
    if (ini.sectionExists(path))
        return true;
    // A key also exists when only a deeper one has a section: "A\B" makes "A" exist.
    const QStringList sections = ini.readSections();
    for (const QString& s : sections)
        if (isBelow(s, path))
            return true;
    return false;
}
} // namespace

void SetRegistryFolders(const QString& machineFolder, const QString& userFolder)
{
    QMutexLocker lock(&g_mutex);
    g_machineFolder = machineFolder;
    g_userFolder = userFolder;
}

QString RegistryFileName(RegistryRoot root)
{
    QMutexLocker lock(&g_mutex);
    if (root == RegistryRoot::LocalMachine)
        return JoinPath(g_machineFolder.isEmpty() ? defaultFolder() : g_machineFolder, "machine.ini");
    return JoinPath(g_userFolder.isEmpty() ? defaultFolder() : g_userFolder, "user.ini");
}

TRegistry::TRegistry(RegistryRoot root) : m_root(root) {}

bool TRegistry::openKey(const QString& key, bool canCreate)
{
    const QString path = join(m_open ? m_path : QString(), key);
    const QString file = RegistryFileName(m_root);
    QMutexLocker lock(&g_mutex);
    TIniFile ini(file);
    if (!keyExistsIn(ini, path)) {
        if (!canCreate || path.isEmpty())
            return false;
        ini.addSection(path);
        // The folder must be there before saving, because updateFile does not create it.
        if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !ini.updateFile())
            return false;
    }
    // Reached only on success, so a failed open leaves the former key open as it was.
    m_path = path;
    m_open = true;
    m_readOnly = false;
    return true;
}

bool TRegistry::openKeyReadOnly(const QString& key)
{
    const QString path = join(m_open ? m_path : QString(), key);
    const QString file = RegistryFileName(m_root);
    QMutexLocker lock(&g_mutex);
    TIniFile ini(file);
    if (!keyExistsIn(ini, path))
        return false;
    m_path = path;
    m_open = true;
    // Makes writeString, writeInteger and deleteValue fail until a key is opened with openKey.
    m_readOnly = true;
    return true;
}

void TRegistry::closeKey()
{
    m_path.clear();
    m_open = false;
    m_readOnly = false;
}

bool TRegistry::keyExists(const QString& key) const
{
    const QString path = join(m_open ? m_path : QString(), key);
    const QString file = RegistryFileName(m_root);
    QMutexLocker lock(&g_mutex);
    return keyExistsIn(TIniFile(file), path);
}

bool TRegistry::deleteKey(const QString& key)
{
    const QString path = join(m_open ? m_path : QString(), key);
    if (path.isEmpty())
        return false;
    const QString file = RegistryFileName(m_root);
    QMutexLocker lock(&g_mutex);
    TIniFile ini(file);
    if (!keyExistsIn(ini, path))
        return false;
    // This list is separate from ini, so erasing does not disturb the loop. Subkeys have sections
    // of their own and must go too, or keyExistsIn would still find the key through them.
    const QStringList sections = ini.readSections();
    for (const QString& s : sections)
        if (s.compare(path, Qt::CaseInsensitive) == 0 || isBelow(s, path))
            ini.eraseSection(s);
    return ini.updateFile();
}

QStringList TRegistry::getKeyNames() const
{
    QStringList out;
    if (!m_open)
        return out;
    const QString file = RegistryFileName(m_root);
    QMutexLocker lock(&g_mutex);
    const QStringList sections = TIniFile(file).readSections();
    for (const QString& s : sections) {
        // The root needs its own case: isBelow would look for a separator at position 0, where
        // normalized paths never have one.
        if (!m_path.isEmpty() && !isBelow(s, m_path))
            continue;
        // With "A" open, section "A\B\C" leaves "B\C", of which "B" is the direct child. Section
        // "A\B" yields "B" again, which the duplicate test drops.
        const QString rest = m_path.isEmpty() ? s : s.mid(m_path.size() + 1);
        const QString child = rest.section(QLatin1Char('\\'), 0, 0);
        if (!child.isEmpty() && !out.contains(child, Qt::CaseInsensitive))
            out << child;
    }
    return out;
}

QStringList TRegistry::getValueNames() const
{
    if (!m_open)
        return {};
    const QString file = RegistryFileName(m_root);
    QMutexLocker lock(&g_mutex);
    return TIniFile(file).readSection(m_path);
}

bool TRegistry::valueExists(const QString& name) const
{
    if (!m_open)
        return false;
    const QString file = RegistryFileName(m_root);
    QMutexLocker lock(&g_mutex);
    return TIniFile(file).valueExists(m_path, name);
}

bool TRegistry::readString(const QString& name, QString& value) const
{
    if (!m_open)
        return false;
    const QString file = RegistryFileName(m_root);
    QMutexLocker lock(&g_mutex);
    const TIniFile ini(file);
    // Tested apart from the read, so a value that exists but is empty succeeds, while a missing
    // one fails and leaves the caller's variable untouched.
    if (!ini.valueExists(m_path, name))
        return false;
    value = ini.readString(m_path, name);
    return true;
}

bool TRegistry::readInteger(const QString& name, int& value) const
{
    QString text;
    if (!readString(name, text))
        return false;
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok)
        return false;
    value = v;
    return true;
}

bool TRegistry::writeString(const QString& name, const QString& value)
{
    // The root holds no values, so an empty path is refused along with a closed or read-only key.
    if (!m_open || m_readOnly || m_path.isEmpty())
        return false;
    const QString file = RegistryFileName(m_root);
    QMutexLocker lock(&g_mutex);
    TIniFile ini(file);
    // Also adds the section when the key has none of its own yet, as when it exists only through a
    // subkey.
    ini.writeString(m_path, name, value);
    return QDir().mkpath(QFileInfo(file).absolutePath()) && ini.updateFile();
}

bool TRegistry::writeInteger(const QString& name, int value)
{
    return writeString(name, QString::number(value));
}

bool TRegistry::deleteValue(const QString& name)
{
    if (!m_open || m_readOnly)
        return false;
    const QString file = RegistryFileName(m_root);
    QMutexLocker lock(&g_mutex);
    TIniFile ini(file);
    if (!ini.valueExists(m_path, name))
        return false;
    // The section header stays even when its last value goes, so the key itself still exists.
    ini.deleteKey(m_path, name);
    return ini.updateFile();
}

} // namespace tav
