#include "authorization/forms/navigation.h"

#include "authorization/forms/areadlg.h"
#include "foundation/forms/navtree.h"

namespace tav {

void RegisterAuthorizationNavigation()
{
    RegisterNavigationPage(QStringLiteral("Tfareainfo"), [](QWidget* parent) { return new Tfareainfo(parent); });
}

} // namespace tav
