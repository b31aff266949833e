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

#include <QApplication>
#include <QLibraryInfo>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTranslator>

namespace tav {

namespace {
// An item's height as the style measures it leaves no room above a capital's ascent, where the
// dots and accents of "ÄÖÜ" stand in many faces: they were cut ("Özdemir" read "Ozdemir").
class TAccentRoomStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size, const QWidget* widget) const override
    {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        if (type == CT_ItemViewItem && option) {
            const QFontMetrics& fm = option->fontMetrics;
            const int above = qMax(0, -fm.tightBoundingRect(QStringLiteral("ÄÖÜÉÅ")).top() - fm.ascent());
            result.rheight() = qMax(result.height(), fm.height() + 2 * above + 2);
        }
        return result;
    }
};
} // namespace

void InstallAccentRoomStyle()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || dynamic_cast<TAccentRoomStyle*>(QApplication::style()))
        return;
    // The proxy owns its base: a style of the same kind, not the application's own object.
    QApplication::setStyle(new TAccentRoomStyle(QStyleFactory::create(QApplication::style()->name())));
}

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
    InstallAccentRoomStyle();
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
