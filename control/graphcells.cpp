/*
 * Computes strip cells, permitted values, click order and shortened names for the port buttons,
 * with no state kept between calls. The cell functions don't clamp: GraphAlarmCell adds 4 to
 * whatever it gets, so it needs the 0 to 3 that ClampAlarmState yields.
 */
#include "control/graphcells.h"

#include "control/zelrec.h"

namespace tav {

int GraphStateCellWidth(GraphKind kind) { return kind == GraphKind::Image ? 32 : 64; }

int GraphStateCell(GraphKind kind, quint8 state, bool disabled, bool pressed) {
    if (kind == GraphKind::TriState) {
        if (disabled)
            return 3;
        const int cell = state == PortOff ? 0 : state == PortOn ? 1 : 2;
        // Cell 3 is the disabled one, so pressed cells start at 4: pressed neutral gives 2 + 4 =
        // 6. States above PortOn keep cell 2.
        return pressed && state <= PortOn ? cell + 4 : cell;
    }
    if (disabled)
        return 2;
    const int cell = state == PortOn ? 0 : 1;
    return pressed && (state == PortOff || state == PortOn) ? cell + 3 : cell;
}

int GraphAlarmCell(quint8 alarmState, bool pressed) { return pressed ? alarmState + 4 : alarmState; }

quint8 ClampGraphState(GraphKind kind, quint8 state) {
    if (kind == GraphKind::TriState)
        return state > PortOn ? quint8(PortOff) : state;
    return state == PortOff || state == PortOn ? state : quint8(PortOff);
}

quint8 ClampAlarmState(quint8 alarmState) { return alarmState > 3 ? 0 : alarmState; }

quint8 NextGraphState(GraphKind kind, quint8 state) {
    if (kind == GraphKind::TriState)
        return state == PortNeutral ? PortOff : state == PortOff ? PortOn : PortNeutral;
    return state == PortOff ? PortOn : PortOff;
}

QString CutGraphText(const QString& text, int clientWidth, const std::function<int(const QString&)>& textWidth) {
    const int room = clientWidth - GraphTextMargin;
    if (text.isEmpty() || textWidth(text) <= room)
        return text;
    QString cut = text;
    while (!cut.isEmpty() && textWidth(cut) > room)
        cut.chop(1);
    // Makes room for the dots; on an already empty text this does nothing and "..." remains.
    cut.chop(2);
    return cut + QStringLiteral("...");
}

} // namespace tav
