#pragma once
// Program start-up and shutdown: the splash window, the one connect to the installation's
// database (schema upgrade and version check included), the user-rights object, the login, the
// record of where the database lives, and the comm-server and ZEL-Net tests.
//
// The pieces that live in other modules (selection dialog, upgrade, user rights and login,
// network tests, the splash widget) are reached through StartupHooks, which those modules
// install; a hook left empty does what is written next to it.
#include "foundation/interfaceversions.h"

#include <QString>

#include <functional>
#include <memory>

namespace tav {

class TIniFile;

// The splash window as the start-up sees it.
class ISplashWindow {
public:
    virtual ~ISplashWindow() = default;
    virtual void Repaint() = 0;
};

struct StartupHooks {
    // Creates and shows the splash window. Empty: no splash window.
    std::function<std::unique_ptr<ISplashWindow>()> makeSplash;
    // The database selection dialog: fills server, folder and file name; false when cancelled.
    // Empty: no selection possible (as cancelled).
    std::function<bool(QString& server, QString& dir, QString& fileName)> chooseDatabase;
    // Brings the schema up to the target version; false when it failed (it showed why).
    // Empty: the schema upgrade of this build.
    std::function<bool(int target)> upgradeDatabase;
    // Makes and frees the global user-rights object. Empty: nothing.
    std::function<void()> createUserRights;
    std::function<void()> freeUserRights;
    // The login dialog; false when cancelled or failed. Empty: access granted.
    std::function<bool()> checkAccess;
    // Comm-server and ZEL-Net tests: whether one is due, and running it (true when it passed).
    // Either left empty: not due, nothing is run and no version is recorded as tested.
    std::function<bool()> commServerTestNeeded;
    std::function<bool()> testCommServers;
    std::function<bool()> zelNetTestNeeded;
    std::function<bool()> testZelNet;
};

// The hooks in force; programs and the modules behind them set their members.
StartupHooks& Startup();

// The remote-call and ZEL-Net interface versions stored after a passed test.

// The start-up of every desktop program; true when the program may make its main window.
bool initapplication(bool UseIni, bool CheckAccess, bool CheckDBLocation, int NetTest, const QString& AppName);

// The start-up connect (called by initapplication): location from the ini file (section
// [Database]) or the command line, the selection dialog when it is incomplete, the connect, the
// upgrade and the version check. ini may be null.
bool ConnectDatabase(TIniFile* ini);

// The database location in the [Database] section of a program ini file (Server, DataDir,
// Databasename), written to the file at once.
void WriteDatabaseLocation(TIniFile& ini, const QString& server, const QString& dir, const QString& name);

// Frees the user-rights object, then the client database (which commits, closes and tells the
// database service to close the file).
void DoneApplication();

// SIGTERM and SIGINT end the program cleanly instead of killing it: the running event loops (a
// modal dialog's as well, which then closes as cancelled) are asked to end, so the start-up gives
// false and the program block frees what it made: the client database commits, closes the file
// and tells the database service (DoneApplication). Call once the application object exists.
// The embedded engine installs handlers of its own for both signals when it is loaded; the
// start-up installs these again after its connect, so they stay the ones in force.
void InstallTerminationHandlers();
// True once SIGTERM or SIGINT has arrived in a program that installed the handlers.
bool TerminationRequested();

// The anti-passback tray program's older start-up and its closing routine (client database
// first, user rights after it).
bool initapplicationPass(bool UseIni, bool CheckAccess);
void DoneApplicationPass();

} // namespace tav
