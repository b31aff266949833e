#pragma once
// The help key of every window: one handler for the whole program maps a help context to its
// page. F1 in any window hands the help context of the active form to it.
#include <QObject>

#include <functional>

class QWidget;

namespace tav {

// True when the handler found a page for the context.
using HelpHandler = std::function<bool(int context)>;
void SetHelpHandler(HelpHandler handler); // empty removes it
// The installed handler's answer; false without one or for context 0.
bool ShowHelp(int context);

// The help context of the kit form that holds the widget (the widget itself or a parent);
// 0 when none of them is a kit form or none has a context.
int HelpContextOf(const QWidget* widget);

// Installed on the application: F1 asks the handler for the active window's help context.
class THelpKeyFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Installs one filter on the application (again: nothing).
void InstallHelpKeyFilter();

} // namespace tav
