#include "authorization/forms/navigation.h"

#include "authorization/forms/areadlg.h"
#include "authorization/forms/configuredlg.h"
#include "foundation/forms/navtree.h"

namespace tav {

void RegisterAuthorizationNavigation()
{
    RegisterNavigationPage(QStringLiteral("Tfareainfo"), [](QWidget* parent) { return new Tfareainfo(parent); });
    RegisterNavigationPage(QStringLiteral("TfConfigureInfo"), [](QWidget* parent) { return new TfConfigureInfo(parent); });
    RegisterNavigationPage(QStringLiteral("TFormConfigureVw"), [](QWidget* parent) { return new TFormConfigureVw(parent); });
}

} // namespace tav
