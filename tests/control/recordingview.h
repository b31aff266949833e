/*
 * Turns the calls of IControlView into strings that a test can compare as a list. Alarm lines go
 * to one list and the other calls to a second, so the order between the two isn't kept.
 */
#pragma once
// A window of the control centre for tests: records what the alarm engine shows.
#include "control/alarms.h"

#include <QStringList>

namespace tav::test {

class RecordingView : public IControlView {
public:
    // An event is a keyword followed by the arguments, with flags as 1 or 0: PortChanged for Z1
    // with 1, 4 and 2 gives "port Z1 1 4 2".
    QStringList lines, events;
    // Returned by Ready(); a test sets it to false to play a window that isn't ready.
    bool ready = true;
    void PortChanged(const QString& name, quint8 group, quint8 port, quint8 state) override {
        events << QStringLiteral("port %1 %2 %3 %4").arg(name).arg(group).arg(port).arg(state);
    }
    void AddAlarmLine(const QString& line) override { lines << line; }
    void ShowPortAlarm(const QString& name, quint8 zelNo, bool input, quint8 port, quint8 state) override {
        events << QStringLiteral("alarm %1 %2 %3 %4 %5").arg(name).arg(zelNo).arg(input).arg(port).arg(state);
    }
    void EnableControllerButtons(const QString& name, bool enabled) override {
        events << QStringLiteral("buttons %1 %2").arg(name).arg(enabled);
    }
    void SetStateLine(const QString& text) override { events << "state " + text; }
    void WindowAction(int action) override { events << QStringLiteral("window %1").arg(action); }
    void SetTreeMark(int nodeId, bool on) override { events << QStringLiteral("mark %1 %2").arg(nodeId).arg(on); }
    bool Ready() const override { return ready; }
    void ShowDatabaseAway(bool away) override { events << QStringLiteral("database away %1").arg(away); }
};

} // namespace tav::test
