#pragma once
// The daemon's program block: install and uninstall, or run the service in the foreground until
// SIGTERM or SIGINT (or a failed start) stops it.
#include <QString>
#include <QStringList>

namespace tav {

// The daemon's options; NAME=value words (SVCNAME=, the program's own parameters) are no options.
struct TurnwardOptions {
    bool Help = false;
    bool Install = false;
    bool Uninstall = false;
    QString UnitDir;
    QString Error; // an unknown option or a missing value: the text names it
};
// args as QCoreApplication::arguments() (the program first).
TurnwardOptions ParseTurnwardOptions(const QStringList& args);
QString TurnwardUsage();

// SIGTERM and SIGINT start the stop once the service runs (a signal during the start-up waits for
// it). Called before anything else of the program (a stop asked for right after the start must
// not end the process by the signal's default action), then unblocks both: the service keeper
// starts the daemon with SIGTERM blocked, so a STOP during the loader's work waits for the
// handler. A second call does nothing. False when the handlers could not be installed.
bool InstallTurnwardSignalHandlers();

// "--install [SVCNAME=X] [--unitdir DIR]", "--uninstall [SVCNAME=X] [--unitdir DIR]", "--help", or
// no switch: run. Needs the application object. The exit code: 0; 1 after a failed start or
// install; 2 for an unknown option (named on stderr with the usage).
int RunTurnward();

} // namespace tav
