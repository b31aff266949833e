/*
 * Keeps the last known port states of a controller and turns each status block read from it into
 * reports of single ports. The caller asks PollDue first, which may read the service request
 * ahead, and then calls Poll, which uses that request or reads one itself. When a status is
 * needed, Poll fetches it and ApplyStatus decodes it, compares it with the previous one and calls
 * PortChanged for each report. The force flags skip the service request and make the next status
 * report every port.
 */
#include "control/zelrec.h"

#include "foundation/messages.h"

#include <utility>

namespace tav {

tzelbaserec::tzelbaserec(const QString& name, quint8 address) : Name(name), Address(address) {
    SrqParams.params = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
}

void tzelbaserec::SetSrqMask(bool kind1, bool kind2, bool kind3, bool kind4) {
    SrqMask.words = {kind1 ? 1u : 0u, kind2 ? 1u : 0u, kind3 ? 1u : 0u, kind4 ? 1u : 0u};
}

// The sign is dropped bit for bit: -1 becomes 0xFFFF, the value the constructor sets.
void tzelbaserec::SetSrqParams(qint16 p1, qint16 p2, qint16 p3, qint16 p4) {
    SrqParams.params = {quint16(p1), quint16(p2), quint16(p3), quint16(p4)};
}

void tzelbaserec::SetError(const QString& templ, const QString& args) {
    const QString text = ExpandMessage(templ, args, false);
    DebugTrace(QStringLiteral("%"), text);
    // From here on Poll returns without asking the device for as long as Error is set.
    Error = true;
    ErrorText = text;
}

QString PortStateName(quint8 state) {
    switch (state) {
    case PortNeutral:
        return QStringLiteral("NEUTRAL");
    case PortOff:
        return QStringLiteral("OFF");
    case PortOn:
        return QStringLiteral("ON");
    default:
        return QStringLiteral("UNDEF");
    }
}

tzelrec::tzelrec(const QString& name, quint8 address) : tzelbaserec(name, address) {}

void tzelrec::ControllerUp() {
    ForceAll = true;
    ForceRefresh();
}

quint8 tzelrec::GetPortState(int group, int port) const {
    // An index outside the table reads as OFF rather than failing.
    if (group < 0 || group > 3 || port < 0 || port > 15)
        return PortOff;
    return NewState[group][port] == 1 ? PortOn : PortOff;
}

// Reads bytes 4 to 19 as eight words, high byte first and highest bit first. Byte 4 = 0x80 sets
// entry 0 of word 0, and byte 5 = 0x01 sets its entry 15.
TPortEntries tzelrec::DecodeStatus(const quint8* status) {
    TPortEntries e{};
    for (int w = 0; w < 8; ++w) {
        const quint8 hi = status[4 + 2 * w], lo = status[5 + 2 * w];
        for (int b = 0; b < 8; ++b) {
            e[w][b] = (hi >> (7 - b)) & 1;
            e[w][b + 8] = (lo >> (7 - b)) & 1;
        }
    }
    return e;
}

std::vector<TPortReport> tzelrec::Reports(const TPortEntries& oldState, const TPortEntries& newState, bool all) {
    std::vector<TPortReport> out;
    for (int g = 0; g < 4; ++g) {
        const bool outputs = g >= 2;
        const int last = outputs ? 14 : 10;
        for (int b = 0; b <= last; ++b) {
            // Besides a change, a difference between group g and its counterpart g + 4 is
            // reported, and again with each status for as long as it lasts.
            const bool report = all || newState[g][b] != oldState[g][b] || newState[g][b] != newState[g + 4][b];
            if (!report)
                continue;
            const quint8 state = newState[g][b] == 1 ? PortOn : PortOff;
            if (!outputs)
                out.push_back({quint8(g), quint8(b), state});
            else if (b >= 2)
                out.push_back({quint8(g), quint8(b - 1), state});
            else {
                // The three-state output port 0: entry 0 on, entry 1 off, neither neutral.
                const quint8 s = newState[g][0] ? PortOn : newState[g][1] ? PortOff : PortNeutral;
                // Entries 0 and 1 both lead here, so a full report names port 0 twice, with the
                // same state.
                out.push_back({quint8(g), 0, s});
            }
        }
    }
    return out;
}

void tzelrec::ApplyStatus(const quint8* status) {
    MarkPolled();
    NewState = DecodeStatus(status);
    const auto reports = Reports(OldState, NewState, ForceAll || ForceRefreshFlag);
    for (const TPortReport& r : reports)
        PortChanged(r.group, r.port, r.state);
    // The flags and OldState are updated after the PortChanged calls; if one of them throws, the
    // next status is still compared with the older state.
    ForceAll = false;
    ForceRefreshFlag = false;
    OldState = NewState;
}

void tzelrec::ShowKnownState() {
    if (!LastStatus.isValid())
        return;
    // Comparing the state with itself is harmless because all is true. The device is not asked,
    // and the force flags stay set for the next poll.
    for (const TPortReport& r : Reports(NewState, NewState, true))
        PortChanged(r.group, r.port, r.state);
}

// Tells whether Poll has work to do. A failed read also gives true, so that Poll can record the
// error.
bool tzelrec::PollDue(TTavikApi& api) {
    m_preRead = PreRead::None;
    if (Error || ForceAll || ForceRefreshFlag)
        return true;
    api.SetController(Name, Address);
    if (!api.GetServiceRequest(m_preRequest)) {
        m_preRead = PreRead::Failed;
        return true;
    }
    const auto& w = m_preRequest.words;
    if (!w[0] && !w[1] && !w[2] && !w[3])
        return false;
    m_preRead = PreRead::Read;
    return true;
}

void tzelrec::Poll() {
    // Only a request read for this poll counts: a forced poll reads none of its own.
    Request = TServiceRequest{};
    // Taken and reset before the early returns, so a request read ahead serves one poll only and
    // cannot turn up in a later one.
    const PreRead pre = std::exchange(m_preRead, PreRead::None);
    TTavikApi* api = GetApi();
    if (!api || Error)
        return;
    try {
        api->SetController(Name, Address);
        // A request read ahead is taken also when a full report was asked for meanwhile: the
        // controller has handed it over.
        if (pre == PreRead::Read)
            Request = m_preRequest;
        if (!ForceAll && !ForceRefreshFlag) {
            if (pre == PreRead::Failed || (pre == PreRead::None && !api->GetServiceRequest(Request))) {
                SetError(QStringLiteral("% error getting SRQ : %"), Name + QLatin1Char('|') + api->GetStatusText());
                return;
            }
            // Only word 1 calls for a status read: with words 1, 0, 0, 0 PollDue gives true, yet
            // the poll ends here with the words kept in Request.
            if (Request.words[1] != 1)
                return;
        }
        quint8 status[StatusSize] = {0};
        if (!api->GetDeviceStatus(status)) {
            SetError(QStringLiteral("% error getting device status %"), Name + QLatin1Char('|') + api->GetStatusText());
            return;
        }
        ApplyStatus(status);
    } catch (...) {
        // A poll never ends the watch.
    }
}

} // namespace tav
