#include "foundation/forms/programsetup.h"

#include "foundation/forms/access.h"
#include "foundation/forms/fdbchoose.h"
#include "foundation/forms/infownd.h"
#include "foundation/forms/qtuiservices.h"
#include "foundation/forms/splash.h"
#include "foundation/forms/transferlogwnd.h"
#include "foundation/servicekeeper.h"

namespace tav {

void InstallDesktopServices()
{
    InstallQtUiServices();
    InstallServiceKeeper();
    InstallSplashWindow();
    InstallUserRights();
    InstallDatabaseSelection();
    InstallInfoWindow();
    InstallTransferLogWindow();
}

void DoneDesktopServices() { DoneServiceKeeper(); }

} // namespace tav
