// The availability configuration: start-up with login, then the one dialog.
#include "availconfig/forms/availconfigdlg.h"
#include "foundation/cmdline.h"
#include "foundation/embedded.h"
#include "foundation/forms/programsetup.h"
#include "foundation/startup.h"

#include <QApplication>

int main(int argc, char** argv)
{
    tav::AnswerHelpRequest(argc, argv);
    tav::PrepareEmbeddedEngine();
    QApplication app(argc, argv);
    tav::InstallDesktopServices();
    tav::InstallTerminationHandlers();
    const bool started = tav::initapplication(false, true, false, 0, QString());
    int exitCode = 1;
    if (started) {
        {
            // The inner block destroys the form, and with it the group object, before
            // DoneApplication runs.
            tav::Tfavailconfig form;
            form.show();
            QObject::connect(&form, &QDialog::finished, &app, &QApplication::quit);
            // A termination request that came during start-up skips the event loop, which might
            // otherwise wait for a user who is not there. The exit code is then 1, and the form,
            // still visible, is rejected below.
            exitCode = tav::TerminationRequested() ? 1 : app.exec();
            if (form.isVisible())
                form.reject(); // ended by a signal: the group changes are rolled back
        }
        tav::DoneApplication();
    } else if (tav::TerminationRequested()) {
        tav::DoneApplication();
    }
    tav::DoneDesktopServices();
    return started ? exitCode : 1;
}
