#pragma once
// The daemon's program block: install and uninstall, or run the service in the foreground until
// SIGTERM or SIGINT (or a failed start) stops it.
namespace tav {

// "--install [SVCNAME=X] [--unitdir DIR]", "--uninstall [SVCNAME=X] [--unitdir DIR]", or no switch:
// run. Needs the application object. The exit code: 0, or 1 after a failed start or install.
int RunTurnward();

} // namespace tav
