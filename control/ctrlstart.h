#pragma once
// The start and the end of the control centre without its window: the three start checks, the
// alarm thread, the connection container, one record per controller of the node tree, the first
// report of every port and the start of the connection threads. The window calls Start from its
// creation and Shutdown from its destruction.
#include "control/alarms.h"
#include "control/alarmmail.h"
#include "control/ctrlthread.h"

#include <array>
#include <map>
#include <memory>

namespace tav {

// The four line parameters of a controller (tblzelprotocol line1 to line4); -1: not used.
using TLineParams = std::array<qint16, 4>;
constexpr TLineParams NoLineParams{-1, -1, -1, -1};

class TControlCentre {
public:
    // The alarm engine reports to the view; the view outlives this object.
    explicit TControlCentre(IControlView* view);
    ~TControlCentre(); // Shutdown

    // Everything up to the running connection threads. False when the program ends: the reason
    // has been shown as a warning.
    bool Start();
    // Ends the alarm thread and every connection thread and waits for them.
    void Shutdown();

    TAlarmEngine& Engine() { return *m_engine; }
    // The database cannot be reached (the alarm engine keeps its rows meanwhile).
    bool DatabaseAway() const { return m_engine && m_engine->Store().DatabaseAway(); }
    TCtrlContainer* Container() const { return m_container.get(); }
    // zelid → line parameters of every controller that got a record.
    const std::map<QString, TLineParams>& ControllerParams() const { return m_params; }
    // The line parameters of the controller from tblzelprotocol: exactly one row, a negative or
    // empty value is -1.
    static TLineParams ReadLineParams(const QString& zelId);

private:
    bool checkInstallation() const;
    // One record per controller of tblnodeport with an address above 0 and a network. The
    // controllers of a network that cannot be reached are added to `unreachable`.
    void addControllers(QString& unreachable);

    IControlView* m_view;
    std::unique_ptr<TAlarmEngine> m_engine;
    std::unique_ptr<TAlarmMailer> m_mailer;
    std::unique_ptr<TCtrlContainer> m_container;
    std::map<QString, TLineParams> m_params;
};

} // namespace tav
