#include "timerec/session.h"

#include "foundation/messages.h"
#include "foundation/userrights.h"
#include "timerec/timerecdb.h"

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
    id.PersId = TTimeRecorder::FindPersonByCode(code);
    if (id.PersId.isEmpty()) {
        ShowInfo(QStringLiteral("Ungültige Berechtigung"));
        return id;
    }
    id.outcome = TIdentification::Person;
    return id;
}

void RunSessions(bool workstation, const std::function<TIdentification()>& identify,
                 const std::function<void(bool isAdmin, const QString& persId)>& showSession)
{
    for (;;) {
        const TIdentification id = identify();
        if (id.Succeeded())
            showSession(id.IsAdmin(), id.PersId);
        if (workstation || id.IsAdmin() || id.outcome == TIdentification::Terminate)
            return;
    }
}

} // namespace tav
