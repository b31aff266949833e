#pragma once
// What every desktop program installs before its start-up: the Qt message boxes and input
// dialogs, the splash window, user rights and login, the database selection, the info and log
// windows and the service-keeper client that receives the error reports.
namespace tav {

// Call once after the QApplication exists, before initapplication.
void InstallDesktopServices();
// Loads Qt's own texts (Yes/No, Cancel, file, print and preview dialogs) in the language of the
// program's texts; false when Qt's table is not installed. Part of InstallDesktopServices.
bool InstallQtTranslations();
// The rows of lists and trees get room for the accents that reach above a capital ("Ö" keeps
// its dots). Part of InstallDesktopServices.
void InstallAccentRoomStyle();
// Call once at the end of the program, after its closing routine.
void DoneDesktopServices();

} // namespace tav
