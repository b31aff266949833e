#pragma once
// Switching an output of a controller from the control centre, free of widgets. The window
// calls Switch with the port of the clicked button and the button's next state.
#include "control/portdefs.h"

#include <QString>

#include <array>
#include <optional>

namespace tav {

class TCtrlContainer;

// Outputs 0 to 13 of sub-unit 1, then those of sub-unit 2.
constexpr int OutputsPerUnit = 14;
// The controller's number of an output: (ZelNo - 1) * 14 + PortNo.
int OutputNumber(int zelNo, int portNo);

// The output command: byte 0 the output number, bytes 4 to 7 the state (0 NEUTRAL, 1 OFF, 2 ON),
// bytes 8 and 9 the duration, low byte first; the rest zero.
using TOutputRecord = std::array<quint8, 12>;
TOutputRecord OutputRecord(int zelNo, int portNo, int state, int duration);

class TOutputSwitch {
public:
    explicit TOutputSwitch(const TCtrlContainer* container) : m_container(container) {}

    // A click on a switchable button showing its port: the button's next state, exchanged OFF
    // <-> ON for an inverted port, is sent. The state sent (the button's expected state), or
    // nothing when it could not be sent. The button shows a new state only when the
    // controller reports it.
    std::optional<quint8> Switch(const TPORTDEF& port, quint8 nextShownState) const;

    // Sends the state to the output. A serial line (kinds 1 and 2) has one user: the command
    // goes through the connection's own device API under its lock, between the connection
    // thread's calls. Other kinds open a short connection of their own. False when no
    // connection holds the controller or the command failed.
    bool SwitchOutput(const QString& zelId, int zelNo, int duration, int state, int portNo) const;

private:
    const TCtrlContainer* m_container;
};

} // namespace tav
