/*
 * Sends one output command to a controller and tells whether it went through. Switch turns the
 * state a button shows into the state to send; SwitchOutput looks up the controller's connection
 * in the container and hands over the record that OutputRecord builds. A serial connection is used
 * through the API it already holds, while other kinds get an API object that lives for this one
 * call.
 */
#include "control/outputswitch.h"

#include "control/ctrlthread.h"
#include "foundation/messages.h"

namespace tav {

namespace {
bool SerialKind(int kind) { return kind == KindSerial || kind == KindSerialOnServer; }
} // namespace

int OutputNumber(int zelNo, int portNo) { return (zelNo - 1) * OutputsPerUnit + portNo; }

// Numbers go low byte first: unit 2, port 3, state 2 and duration 300 give byte 0 = 17, byte 4 =
// 2, byte 8 = 44 and byte 9 = 1. Only the low 16 bits of the duration are sent.
TOutputRecord OutputRecord(int zelNo, int portNo, int state, int duration) {
    TOutputRecord rec{};
    rec[0] = quint8(OutputNumber(zelNo, portNo));
    const quint32 s = quint32(state);
    for (int i = 0; i < 4; ++i)
        rec[std::size_t(4 + i)] = quint8(s >> (8 * i));
    rec[8] = quint8(duration & 0xFF);
    rec[9] = quint8((duration >> 8) & 0xFF);
    return rec;
}

std::optional<quint8> TOutputSwitch::Switch(const TPORTDEF& port, quint8 nextShownState) const {
    // The exchange of an inverted port's display, backwards.
    const quint8 state = quint8(ShownPortState(port, nextShownState));
    if (!SwitchOutput(port.ZelId, port.ZelNo, port.Duration, state, port.PortNo))
        return std::nullopt;
    return state;
}

bool TOutputSwitch::SwitchOutput(const QString& zelId, int zelNo, int duration, int state, int portNo) const {
    tzelbaserec* rec = nullptr;
    TCtrl* ctrl = nullptr;
    if (!m_container || !m_container->LocateController(zelId, rec, ctrl))
        return false;
    const TOutputRecord command = OutputRecord(zelNo, portNo, state, duration);
    const QString args = QStringLiteral("%1|%2").arg(zelId).arg(OutputNumber(zelNo, portNo));
    bool ok = false;
    if (SerialKind(ctrl->ConnectionType)) {
        ctrl->WithDevice([&] {
            TTavikApi* api = ctrl->Api.get();
            // Without a device API ok stays false and nothing is traced.
            if (!api)
                return;
            api->SetController(zelId, rec->GetAddress());
            ok = api->Output(command.data());
            if (!ok)
                DebugTrace(QStringLiteral("Output % % %"), args + QLatin1Char('|') + api->GetStatusText());
        });
        return ok;
    }
    // No progress window, no transfer log, no retry question, errors only to the program log.
    TTavikApi api(m_container->GetPlantPassword(), false, false, true, true);
    if (api.Connect(ctrl->GetRpcServer(), ctrl->GetPort(), ctrl->ConnectionType, TCtrl::ConnectBits)) {
        api.SetController(zelId, rec->GetAddress());
        ok = api.Output(command.data());
    }
    // A failed Connect ends here too, since ok is still false then.
    if (!ok)
        DebugTrace(QStringLiteral("Output % % %"), args + QLatin1Char('|') + api.GetStatusText());
    return ok;
}

} // namespace tav
