#include "authorization/forms/navigation.h"

#include "authorization/forms/arealinkdlg.h"
#include "authorization/forms/areadlg.h"
#include "authorization/forms/configlistform.h"
#include "authorization/forms/configuredlg.h"
#include "foundation/forms/navtree.h"
#include "foundation/navigation.h"

namespace tav {

void RegisterAuthorizationNavigation()
{
    RegisterNavigationPage(QStringLiteral("Tfareainfo"), [](QWidget* parent) { return new Tfareainfo(parent); });
    RegisterNavigationPage(QStringLiteral("Tfarealinkinfo"), [](QWidget* parent) { return new Tfarealinkinfo(parent); });
    RegisterNavigationPage(QStringLiteral("TfConfigureInfo"), [](QWidget* parent) { return new TfConfigureInfo(parent); });
    RegisterNavigationPage(QStringLiteral("TFormConfigureVw"), [](QWidget* parent) { return new TFormConfigureVw(parent); });
    SetNavigationHandler(NavAction::AuthorizationList, [](int mode) {
        PrintConfigurationList(mode);
        return true;
    });
}

} // namespace tav
