#include "foundation/forms/programsetup.h"

#include "foundation/forms/access.h"
#include "foundation/forms/fdbchoose.h"
#include "foundation/forms/infownd.h"
#include "foundation/forms/qtuiservices.h"
#include "foundation/forms/splash.h"
#include "foundation/forms/transferlogwnd.h"
#include "foundation/messages.h"
#include "foundation/servicekeeper.h"
#include "foundation/translate.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace tav {

bool InstallQtTranslations()
{
    const QString file = QtTranslationFile(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (file.isEmpty())
        return true; // Qt's own texts are English already
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(file)) {
        DebugTrace(QStringLiteral("Qt texts % not found"), file);
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void InstallDesktopServices()
{
    InstallQtTranslations();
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
