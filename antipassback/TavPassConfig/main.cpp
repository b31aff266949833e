// TavPassConfig: the anti-passback passes, their lines and persons; OK restarts the service with
// the new configuration.
#include "antipassback/forms/tavpassconfigform.h"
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
    const bool started = tav::initapplication(false, true, false, 1, QStringLiteral("TAVPASS"));
    int exitCode = 1;
    if (started) {
        auto mainForm = std::make_unique<tav::TFTavPassConfig>();
        mainForm->show();
        if (!tav::TerminationRequested())
            exitCode = app.exec();
        mainForm.reset(); // rolls back what OK did not commit, while the database is open
        tav::DoneApplication();
    } else if (tav::TerminationRequested())
        tav::DoneApplication();
    tav::DoneDesktopServices();
    return started ? exitCode : 1;
}
