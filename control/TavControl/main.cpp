// The control centre: start-up (database connect, login, comm-server and ZEL-Net test fatal),
// then the main window.
#include "control/forms/tavctrl.h"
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
    tav::PrepareEmbeddedEngine();
    QApplication app(argc, argv);
    tav::InstallDesktopServices();
    tav::InstallControllerServices();
    tav::InstallTerminationHandlers();
    // The termination handlers are installed before this step, so a request made during start-up
    // is seen by the tests below.
    const bool started = tav::initapplication(false, true, false, 1, QString());
    int exitCode = 1;
    if (started) {
        auto mainForm = std::make_unique<tav::TFTavCtrl>();
        if (mainForm->FormCreate()) {
            mainForm->show();
            // With a request already pending the event loop is not entered and exitCode keeps its
            // 1, as it does when FormCreate fails.
            if (!tav::TerminationRequested())
                exitCode = app.exec();
        }
        // The window is destroyed before DoneApplication, so its destructor still finds what
        // initapplication set up.
        mainForm.reset();
        tav::DoneApplication();
    } else if (tav::TerminationRequested())
        tav::DoneApplication();
    tav::DoneDesktopServices();
    return started ? exitCode : 1;
}
