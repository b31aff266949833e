/*
 * Decides the outcome of an identification and runs sessions one after another. RunSessions calls
 * identify, shows the session on success, and after a wrong code passes a growing delay to wait.
 * Login, identification, display and waiting come in as callables, so the loop depends on no
 * particular dialog.
 */
#include "timerec/session.h"

#include "foundation/infowindow.h"
#include "foundation/messages.h"
#include "foundation/strhelpers.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"
#include "timerec/timerecdb.h"

#include <QEventLoop>
#include <QTimer>

namespace tav {

TIdentification CheckIdentification(const QString& code, bool asAdmin, const std::function<bool()>& login)
{
    TIdentification id;
    if (asAdmin) {
        if (!login || !login())
            return id;
        if (!UserRights || !UserRights->RightEnabled(TimeRecRightName)) {
            ShowWarning(QStringLiteral("Sie haben keine Berechtigung das Programm zu starten"));
            id.outcome = TIdentification::Terminate;
            return id;
        }
        id.outcome = TIdentification::Admin;
        return id;
    }
    // The digit check comes first, so other text never reaches the lookup. Empty, malformed and
    // unknown codes all leave PersId empty and end in the same refusal.
    if (!code.isEmpty() && IsAsciiHexDigits(code))
        id.PersId = TTimeRecorder::FindPersonByCode(code);
    if (id.PersId.isEmpty()) {
        ShowInfo(QStringLiteral("Ungültige Berechtigung"));
        id.WrongCode = true;
        return id;
    }
    id.outcome = TIdentification::Person;
    return id;
}

int WrongCodeDelayMs(int wrongCodesInARow)
{
    if (wrongCodesInARow <= 0)
        return 0;
    // Compares the count with 30000 / 1000 = 30 before multiplying, so a large count cannot
    // overflow: 4 gives 4000, 30 and more give 30000.
    return wrongCodesInARow >= WrongCodeDelayMaxMs / WrongCodeDelayStepMs ? WrongCodeDelayMaxMs
                                                                           : wrongCodesInARow * WrongCodeDelayStepMs;
}

void WaitProcessingEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString WrongCodeWaitText(int ms)
{
    // Rounds up to whole seconds, so 1500 ms is announced as 2 s, not 1.
    return TranslateText(QStringLiteral("Ungültige Berechtigung. Die nächste Anmeldung ist in %1 s möglich"))
        .arg((ms + 999) / 1000);
}

void WaitAfterWrongCode(int ms)
{
    if (ms <= 0)
        return;
    // Not a blank screen: the window says why nothing happens.
    ShowInfoWindow(WrongCodeWaitText(ms));
    WaitProcessingEvents(ms);
    CloseInfoWindow();
}

void RunSessions(bool workstation, const std::function<TIdentification()>& identify,
                 const std::function<void(bool isAdmin, const QString& persId)>& showSession,
                 const std::function<void(int ms)>& wait)
{
    int wrongCodes = 0;
    for (;;) {
        const TIdentification id = identify();
        if (id.Succeeded()) {
            wrongCodes = 0;
            showSession(id.IsAdmin(), id.PersId);
        }
        // Tested after showSession, so an administrator's session has run before the loop ends.
        if (workstation || id.IsAdmin() || id.outcome == TIdentification::Terminate)
            return;
        // A cancel neither raises nor resets the count; three wrong codes wait 1000, 2000 and 3000
        // ms.
        if (id.WrongCode && wait)
            wait(WrongCodeDelayMs(++wrongCodes));
    }
}

} // namespace tav
