/*
 * Shows the help page found for a context number in a browser widget and brings the window to the
 * front. Once installed as help handler, the window answers the help key through ShowContext().
 */
#include "configuration/forms/helpwindow.h"

#include "foundation/forms/helpkey.h"

#include <QPointer>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace tav {

Tfhelp::Tfhelp(QWidget* parent) : TSizeFormIcon(parent)
{
    setObjectName(QStringLiteral("fhelp"));
    setWindowTitle(QStringLiteral("Hilfe"));
    setAttribute(Qt::WA_QuitOnClose, false); // the program ends with its main window
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("WebBrowser1"));
    m_browser->setOpenLinks(true);
    layout->addWidget(m_browser);
    resize(600, 500);
}

bool Tfhelp::ShowContext(int context)
{
    const QString file = FindHelpFile(HelpFolder, context);
    if (file.isEmpty())
        return false;
    m_browser->setSource(QUrl::fromLocalFile(file));
    show();
    raise();
    activateWindow();
    return true;
}

void Tfhelp::InstallAsHelpHandler()
{
    // The handler can outlive the window. The QPointer turns null when the window is destroyed,
    // and the handler then reports false, as for a missing page.
    QPointer<Tfhelp> self(this);
    SetHelpHandler([self](int context) { return self && self->ShowContext(context); });
    InstallHelpKeyFilter();
}

} // namespace tav
