// The time-recording program: start-up without login, then the identification and session loop
// (one session at a workstation; sessions until an administrator session in central mode).
#include "control/rights/userrightsdlg.h"
#include "foundation/cmdline.h"
#include "foundation/embedded.h"
#include "foundation/forms/access.h"
#include "foundation/forms/programsetup.h"
#include "foundation/messages.h"
#include "foundation/startup.h"
#include "foundation/translate.h"
#include "timerec/forms/accessctrl.h"
#include "timerec/forms/timerecdialogs.h"
#include "timerec/session.h"
#include "timerec/timerecsettings.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    tav::AnswerHelpRequest(argc, argv);
    tav::PrepareEmbeddedEngine();
    QApplication app(argc, argv);
    tav::InstallDesktopServices();
    tav::InstallTerminationHandlers();
    const bool started = tav::initapplication(true, false, false, 0, QString());
    if (started) {
        // The background is a tool window: the program gets no taskbar entry of its own.
        auto background = std::make_unique<tav::TFMain>();
        background->setWindowFlag(Qt::Tool);
        auto mainForm = std::make_unique<tav::TFAccessCtrl>();
        mainForm->OpenRightsDialog = [] {
            tav::ShowUserRightsDialog(tav::TranslateText(QStringLiteral("Berechtigung")) + QStringLiteral(" TAVTimerec"),
                                      tav::RightTavTimeRec);
        };
        const bool workstation = tav::ReadWorkstation();
        if (!workstation)
            background->show();
        // RunSessions works through two callbacks: the first identifies a user, the second runs
        // that user's modal session. Both use objects that outlive the single session, so mainForm
        // is built once and reused.
        tav::RunSessions(
            workstation,
            [] {
                // A pending termination request is answered with Terminate and an empty person ID,
                // so no further login is opened.
                if (tav::TerminationRequested())
                    return tav::TIdentification{tav::TIdentification::Terminate, QString()};
                return tav::IdentifyUser([] { return tav::Login(); });
            },
            [&](bool isAdmin, const QString& persId) {
                // The request can also arrive while the login is open, so it is checked again
                // before the modal window would block in exec.
                if (!tav::TerminationRequested())
                    mainForm->ShowAccessControl(isAdmin, persId, workstation);
            });
        // Both windows must go while the QApplication still exists, and they go before
        // DoneApplication runs.
        mainForm.reset();
        background.reset();
    }
    // A failed start gets DoneApplication only if termination was requested; the exit code is 1
    // either way.
    if (started || tav::TerminationRequested())
        tav::DoneApplication();
    tav::DoneDesktopServices();
    return started ? 0 : 1;
}
