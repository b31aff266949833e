// TavPass: the anti-passback collector in the notification area; one in the whole installation.
#include "antipassback/forms/taskbarform.h"
#include "control/ctrlthread.h"
#include "controllers/deviceapi.h"
#include "controllers/forms/programsetup.h"
#include "controllers/netchecks.h"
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
    tav::PrepareEmbeddedEngine();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false); // the window stays hidden; the menu's "Beenden" ends it
    tav::SetMessageMode(tav::MessageMode::Pass);
    tav::TTavikApi::SetVariant(tav::TTavikApi::Variant::Pass);
    tav::TCtrl::SetVariant(tav::TCtrl::Variant::Pass);
    tav::InstallDesktopServices();
    tav::InstallControllerServices();
    // Its own, older interface checks: they record no versions, which its database (version 20)
    // has no columns for.
    tav::InstallNetworkChecksPass();
    tav::InstallTerminationHandlers();
    const bool started = tav::initapplicationPass(true, false);
    int exitCode = 1;
    if (started) {
        auto taskBar = std::make_unique<tav::TFTaskBar>();
        if (taskBar->Started() && !tav::TerminationRequested())
            exitCode = app.exec();
        taskBar.reset(); // the collector stops while the database is open
        tav::DoneApplicationPass();
    } else if (tav::TerminationRequested())
        tav::DoneApplicationPass();
    tav::DoneDesktopServices();
    return started ? exitCode : 1;
}
