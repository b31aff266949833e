#include "authorization/forms/navigation.h"

#include "foundation/forms/navtree.h"

namespace tav {

void RegisterAuthorizationNavigation()
{
}

} // namespace tav
