// The configuration program: start-up (database connect, upgrade, login, location and network
// checks), then the main window.
#include "authorization/forms/navigation.h"
#include "configuration/forms/helpwindow.h"
#include "configuration/forms/mainwindow.h"
#include "configuration/forms/personservices.h"
#include "controllers/forms/programsetup.h"
#include "foundation/cmdline.h"
#include "foundation/embedded.h"
#include "foundation/forms/programsetup.h"
#include "foundation/messages.h"
#include "foundation/startup.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    tav::AnswerHelpRequest(argc, argv);
    // The embedded engine reads its configuration when the client library is first used.
    tav::PrepareEmbeddedEngine();
    QApplication app(argc, argv);
    tav::InstallDesktopServices();
    tav::InstallControllerServices();
    tav::InstallTerminationHandlers();
    const bool started = tav::initapplication(false, true, true, 2, QString());
    int exitCode = 1;
    if (started) {
        tav::DebugTrace(QStringLiteral("initapplication OK"));
        tav::RegisterConfigurationNavigation();
        tav::RegisterAuthorizationNavigation();
        tav::InstallPersonEditorServices();
        auto mainForm = std::make_unique<tav::Tftavik>();
        tav::DebugTrace(QStringLiteral("Tftavik OK"));
        tav::Tfhelp help;
        tav::DebugTrace(QStringLiteral("Tfhelp OK"));
        help.HelpFolder = tav::ConfigHelpFolder;
        help.InstallAsHelpHandler();
        tav::DebugTrace(QStringLiteral("sethelp OK"));
        mainForm->show();
        mainForm->activateWindow();
        // A signal during the start-up's boxes ended their loops before this one started.
        if (!tav::TerminationRequested())
            exitCode = app.exec();
        mainForm.reset(); // the window writes its geometry while the database is still open
        // Commits, closes the database and tells the database service that the file is closed.
        tav::DoneApplication();
    }
    // Ended by SIGTERM or SIGINT during the start-up: the database is closed and the service told.
    else if (tav::TerminationRequested())
        tav::DoneApplication();
    tav::DoneDesktopServices();
    return started ? exitCode : 1;
}
