#pragma once
// The rules of the port picture buttons, free of widgets: which strip cell shows the state and
// which the alarm, how the written values are clamped, the next state of a click and the cut of
// the name to the strip.
#include <QString>
#include <functional>

namespace tav {

// The three button kinds: a display port, a two-state and a three-state switchable output.
enum class GraphKind { Image, Button, TriState };

// Geometry of a button: the alarm area, the state area and the name strip at the bottom.
constexpr int GraphAreaTop = 6;
constexpr int GraphAreaHeight = 32;
constexpr int GraphAlarmWidth = 32;
constexpr int GraphStateLeft = 32;
constexpr int GraphStateWidth = 64;
constexpr int GraphTextStrip = 15;
constexpr int GraphTextMargin = 10;
// The width of the cell's text face in percent of the font's own: as narrow as the face the cell
// was measured for, so a name such as "Tür Haupteingang" fits whole.
constexpr int GraphTextStretch = 85;
constexpr int GraphButtonWidth = 96;
constexpr int GraphButtonHeight = 58;

// Width of one state cell in the strip: 32 for a display port, 64 for the switchable ones.
int GraphStateCellWidth(GraphKind kind);
// State cell of the strip for the state, the disabled flag and a pressed state area.
int GraphStateCell(GraphKind kind, quint8 state, bool disabled, bool pressed);
// Alarm cell for the alarm state and a pressed alarm area.
int GraphAlarmCell(quint8 alarmState, bool pressed);
// The value a state write keeps: a display port or two-state button only 1 and 2 (else 1), a
// three-state button 0 to 2 (else 1).
quint8 ClampGraphState(GraphKind kind, quint8 state);
// The value an alarm-state write keeps: 0 to 3, anything above 3 becomes 0.
quint8 ClampAlarmState(quint8 alarmState);
// The state after a click: OFF <-> ON; three-state NEUTRAL -> OFF -> ON -> NEUTRAL.
quint8 NextGraphState(GraphKind kind, quint8 state);
// The name as drawn in a strip of the given client width: when wider than width - 10, characters
// come off its end until it fits, two more, then "..." follows. Ends at the empty text.
QString CutGraphText(const QString& text, int clientWidth, const std::function<int(const QString&)>& textWidth);

} // namespace tav
