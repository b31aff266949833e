#pragma once
// The file dialogs and the computer choice, asked through the UI services.
#include <QString>

namespace tav {

// Asks for a computer name (title translated); the chosen name, empty on cancel.
QString BrowseForComputer(const QString& title);

// Filter in the form "Description|pattern;pattern|Description|pattern". InitialDir loses a
// trailing separator and is replaced by the documents folder when it does not exist.
// True and FileName set when a file was chosen.
bool OpenFileDialog(const QString& title, const QString& filter, QString& fileName, const QString& initialDir);
// The same for saving; the dialog proposes InitialDir + "/" + FileName.
bool SaveFileDialog(const QString& title, const QString& filter, QString& fileName, const QString& initialDir);

} // namespace tav
