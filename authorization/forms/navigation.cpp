#include "authorization/forms/navigation.h"

#include "authorization/forms/datetime.h"
#include "authorization/forms/eventtimes.h"
#include "authorization/forms/holidays.h"
#include "authorization/forms/timemodels.h"
#include "foundation/forms/navtree.h"

namespace tav {

void RegisterAuthorizationNavigation()
{
    RegisterNavigationPage(QStringLiteral("TFormTimeZonesVw"), [](QWidget* parent) { return CreateTimeControlOverview(parent); });
    RegisterNavigationPage(QStringLiteral("Tfshiftinfo"), [](QWidget* parent) { return new Tfshiftinfo(parent); });
    RegisterNavigationPage(QStringLiteral("Tfholidayinfo"), [](QWidget* parent) { return new Tfholidayinfo(parent); });
    RegisterNavigationPage(QStringLiteral("TFEvtTimeInfo"), [](QWidget* parent) { return new TFEvtTimeInfo(parent); });
    RegisterNavigationPage(QStringLiteral("TfDateInfo"), [](QWidget* parent) { return new TfDateInfo(parent); });
}

} // namespace tav
