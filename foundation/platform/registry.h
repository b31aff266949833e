#pragma once
// A key store with the key paths of the system registry ("Software\Firm\Product"), kept in two
// ini files: one for the machine and one for the user. Each key is a section named by its full
// path, each value a line in it. Every write goes to the file at once.
//
// The files live in <folder>/machine.ini and <folder>/user.ini. The folders default to
// $TAV_REGISTRY_DIR when set, otherwise "tav-registry" below the XDG config folder; tests point
// them elsewhere with SetRegistryFolders.
#include <QString>
#include <QStringList>

namespace tav {

enum class RegistryRoot { LocalMachine, CurrentUser };

// Empty texts restore the defaults.
void SetRegistryFolders(const QString& machineFolder, const QString& userFolder);
QString RegistryFileName(RegistryRoot root);

class TRegistry {
public:
    explicit TRegistry(RegistryRoot root = RegistryRoot::CurrentUser);

    RegistryRoot rootKey() const { return m_root; }
    // Opens a key (path relative to the root, "\" or "/" separated). With canCreate a missing
    // key is made; otherwise opening a missing key fails.
    bool openKey(const QString& key, bool canCreate);
    bool openKeyReadOnly(const QString& key);
    void closeKey();
    QString currentPath() const { return m_path; }

    bool keyExists(const QString& key) const;
    bool deleteKey(const QString& key); // with every key below it
    QStringList getKeyNames() const;    // the direct sub-keys of the open key
    QStringList getValueNames() const;

    bool valueExists(const QString& name) const;
    // Reads fail (false) when no key is open, the value is missing or, for integers, not a number.
    bool readString(const QString& name, QString& value) const;
    bool readInteger(const QString& name, int& value) const;
    // Writes fail when no key is open, it was opened read-only or the file cannot be written.
    bool writeString(const QString& name, const QString& value);
    bool writeInteger(const QString& name, int value);
    bool deleteValue(const QString& name);

private:
    RegistryRoot m_root;
    QString m_path;
    bool m_open = false;
    bool m_readOnly = false;
};

} // namespace tav
