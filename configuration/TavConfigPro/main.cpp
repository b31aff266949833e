// The configuration program: start-up (database connect, upgrade, login, location and network
// checks), then the main window.
#include "controllers/forms/programsetup.h"
#include "foundation/embedded.h"
#include "foundation/forms/programsetup.h"
#include "foundation/messages.h"
#include "foundation/startup.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // The embedded engine reads its configuration when the client library is first used.
    tav::PrepareEmbeddedEngine();
    QApplication app(argc, argv);
    tav::InstallDesktopServices();
    tav::InstallControllerServices();
    tav::InstallTerminationHandlers();
    const bool started = tav::initapplication(false, true, true, 2, QString());
    if (started) {
        tav::DebugTrace(QStringLiteral("initapplication OK"));
        // The main window is not built yet: the program ends after a successful start-up.
        std::fprintf(stderr, "TavConfigPro: start-up finished, main window not built yet\n");
    }
    // Ended by SIGTERM or SIGINT: the database is closed and the service told before the end.
    if (tav::TerminationRequested())
        tav::DoneApplication();
    tav::DoneDesktopServices();
    return started ? 0 : 1;
}
