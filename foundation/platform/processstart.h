#pragma once
// Starting another program or opening a document, without waiting for it. The program installs
// nothing: the desktop starter below is the default; tests install a recorder.
#include <QString>
#include <QStringList>

namespace tav {

class IProcessStarter {
public:
    virtual ~IProcessStarter() = default;
    // Starts File (a program, a document, a folder or a URL) with its parameters in Directory.
    // runAs asks the system for elevated rights. 0 on success, else a shell error code:
    // 2 file not found, 3 folder not found, 5 access denied, 31 nothing to open the file with.
    virtual int start(const QString& file, const QStringList& params, const QString& directory, bool runAs) = 0;
};

// Programs are started detached (elevated through pkexec); documents, folders and URLs are
// handed to the desktop's opener.
class DesktopProcessStarter : public IProcessStarter {
public:
    int start(const QString& file, const QStringList& params, const QString& directory, bool runAs) override;
};

IProcessStarter& ProcessStarter();
void SetProcessStarter(IProcessStarter* starter); // not owned; nullptr restores the desktop one

} // namespace tav
