/*
 * Connects the pages of this area to the navigation of the configuration program. One function
 * registers a factory under each page name, and a factory creates its page under the parent it is
 * given when it is called. The same function installs the purge that follows a controller commit
 * and the handler that prints the authorization list.
 */
#include "authorization/forms/navigation.h"

#include "authorization/forms/arealinkdlg.h"
#include "authorization/forms/areadlg.h"
#include "authorization/forms/configlistform.h"
#include "authorization/forms/configuredlg.h"
#include "authorization/forms/datetime.h"
#include "authorization/forms/eventtimes.h"
#include "authorization/forms/holidays.h"
#include "authorization/forms/timemodels.h"
#include "authorization/areas.h"
#include "controllers/gateeditor.h"
#include "foundation/forms/navtree.h"
#include "foundation/navigation.h"

namespace tav {

void RegisterAuthorizationNavigation()
{
    // The controller editor leaves area functions behind that no gate offers any more.
    SetAfterControllerCommit([] { PurgeAreaPersonFunctions(); });
    // This page comes from a function that fills a general overview form; the name matches the
    // pageClass set there.
    RegisterNavigationPage(QStringLiteral("TFormTimeZonesVw"), [](QWidget* parent) { return CreateTimeControlOverview(parent); });
    RegisterNavigationPage(QStringLiteral("Tfshiftinfo"), [](QWidget* parent) { return new Tfshiftinfo(parent); });
    RegisterNavigationPage(QStringLiteral("Tfholidayinfo"), [](QWidget* parent) { return new Tfholidayinfo(parent); });
    RegisterNavigationPage(QStringLiteral("TFEvtTimeInfo"), [](QWidget* parent) { return new TFEvtTimeInfo(parent); });
    RegisterNavigationPage(QStringLiteral("TfDateInfo"), [](QWidget* parent) { return new TfDateInfo(parent); });
    RegisterNavigationPage(QStringLiteral("Tfareainfo"), [](QWidget* parent) { return new Tfareainfo(parent); });
    RegisterNavigationPage(QStringLiteral("Tfarealinkinfo"), [](QWidget* parent) { return new Tfarealinkinfo(parent); });
    RegisterNavigationPage(QStringLiteral("TfConfigureInfo"), [](QWidget* parent) { return new TfConfigureInfo(parent); });
    RegisterNavigationPage(QStringLiteral("TFormConfigureVw"), [](QWidget* parent) { return new TFormConfigureVw(parent); });
    // The handler reports true whatever happens during printing, as PrintConfigurationList() is
    // called without using a result.
    SetNavigationHandler(NavAction::AuthorizationList, [](int mode) {
        PrintConfigurationList(mode);
        return true;
    });
}

} // namespace tav
