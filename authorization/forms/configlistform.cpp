/*
 * Builds the authorization list into a report while an info window is up, then opens the preview
 * if the report holds anything.
 */
#include "authorization/forms/configlistform.h"

#include "authorization/configlist.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/infowindow.h"
#include "foundation/messages.h"
#include "foundation/report.h"

#include <QApplication>
#include <QDir>

namespace tav {

void PrintConfigurationList(int mode)
{
    // Kept so that the current folder can be set back once the preview has closed.
    const QString folder = QDir::currentPath();
    TReport report;
    ShowInfoWindow(QStringLiteral("Bericht wird vorbereitet"));
    try {
        BuildConfigurationListReport(report, GetDefaultBool(QStringLiteral("UseArea"), false), mode, transmain);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("PrintConfigurationList|%"), e.message());
    }
    CloseInfoWindow();
    if (!report.IsEmpty())
        ShowReportPreview(report, QApplication::activeWindow());
    QDir::setCurrent(folder);
}

} // namespace tav
