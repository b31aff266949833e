#pragma once
// The help window: one page of the program's help at a time. Installed as the program's help
// handler, it serves the help key of every window and the main window's "&Hilfe".
#include "configuration/helppages.h"
#include "foundation/forms/formbases.h"

class QTextBrowser;

namespace tav {

class Tfhelp : public TSizeFormIcon {
    Q_OBJECT
public:
    explicit Tfhelp(QWidget* parent = nullptr);

    QString HelpFolder = ConfigHelpFolder;
    // Shows the context's page; false, and the window left as it is, when there is none.
    bool ShowContext(int context);
    QTextBrowser* Browser() const { return m_browser; }
    // Makes this window the handler of the help key and of ShowHelp.
    void InstallAsHelpHandler();

private:
    QTextBrowser* m_browser;
};

} // namespace tav
