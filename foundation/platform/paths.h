#pragma once
// Special folders of the platform and the one way file names are built: "/" separators, and a
// name the programs spell in different cases ("Trans.DE", "trans.de") found ignoring case.
#include <QString>

namespace tav {

enum class SpecialFolder {
    AppData,       // the user's application data (XDG data home)
    CommonAppData, // application data shared by all users (the service's)
    MyDocuments,   // the user's documents
    Program,       // the folder of the running program file
};

// Without a trailing separator; the empty text when the platform does not know the folder.
QString GetSpecialFolder(SpecialFolder folder);
// Replaces a folder for this process (tests); an empty path restores the platform's.
void SetSpecialFolder(SpecialFolder folder, const QString& path);

// The full path of the running program file (overridable for tests; empty restores).
QString ProgramFilePath();
void SetProgramFilePath(const QString& path);

// folder + "/" + name, with "\" turned into "/" and no doubled separator.
QString JoinPath(const QString& folder, const QString& name);
// The entry of folder whose name equals name ignoring case (the exact spelling wins when both
// exist); folder + "/" + name as given when there is none, so callers can create it.
QString FindFileIgnoreCase(const QString& folder, const QString& name);
// Creates the folder and its parents when missing; false when it cannot.
bool ForceFolder(const QString& path);

} // namespace tav
