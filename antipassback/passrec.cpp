/*
 * Connects the pass rules to the controllers. A poll asks a controller for its service request,
 * reads the waiting key codes and line events, lets PermitPass and CommitPass decide, and sends
 * the answer back. tmyrec can split this: PollDue does the reading and leaves the results in
 * members, and the next Poll uses them once. At the start and after a controller comes back, its
 * protocol is read through TDeviceEventSource to catch up on missed accesses. Each operation
 * addresses its controller on the TTavikApi before using it.
 */
#include "antipassback/passrec.h"

#include "controllers/fileapi.h"
#include "foundation/messages.h"

#include <QDir>

#include <utility>

namespace tav {

namespace {
// The framing argument of Connect for network connections.
constexpr quint8 kConnectBits = 1;

TLineRecords readRecords(const quint8 (&raw)[4][10])
{
    TLineRecords lines{};
    for (int l = 0; l < 4; ++l)
        std::copy(raw[l], raw[l] + 10, lines[std::size_t(l)].begin());
    return lines;
}

} // namespace

// Tries twice and sets Error only when both attempts fail. It does not clear Error on success;
// Poll does that beforehand.
bool ReadPassRequest(tzelbaserec& rec, TTavikApi& api, TServiceRequest& request)
{
    api.SetController(rec.Name, rec.Address);
    if (!api.GetServiceRequest(request) && !api.GetServiceRequest(request)) {
        rec.Error = true;
        return false;
    }
    return true;
}

// Word 2 stands for waiting key codes and word 3 for waiting line events; the read and answer
// steps test the same two words for exactly 1.
bool PassRequestDue(const TServiceRequest& request)
{
    return request.words[2] == 1 || request.words[3] == 1;
}

void ReadPassLines(tzelbaserec& rec, TTavikApi& api, const TServiceRequest& request, TPassLineReads& reads)
{
    api.SetController(rec.Name, rec.Address);
    // Nothing from an earlier poll may remain, because the answer step relies on the two Read
    // flags.
    reads = TPassLineReads{};
    quint8 raw[4][10] = {};
    if (request.words[2] == 1) {
        DebugTrace(QStringLiteral("PermitSRQ"));
        reads.KeysRead = api.GetKeycodesOfAllLines(raw[0], raw[1], raw[2], raw[3], reads.KeyStamp.data());
        rec.Error = !reads.KeysRead;
        // Copied out before the event read reuses raw. The records are filled even after a failed
        // read, so they count only if KeysRead is true.
        reads.Keys = readRecords(raw);
    }
    if (request.words[3] == 1) {
        reads.EventsRead = api.GetEolOfAllLines(raw[0], raw[1], raw[2], raw[3], reads.EventStamp.data());
        rec.Error = !reads.EventsRead;
        reads.Events = readRecords(raw);
    }
}

void AnswerPassRequest(tzelbaserec& rec, TTavikApi& api, const TServiceRequest& request, const TPassLineReads& reads,
                       IPassStore& store, TSetState& states)
{
    api.SetController(rec.Name, rec.Address);
    if (request.words[2] == 1) {
        // Poll clears Error before calling this, so a failure of the earlier read is set again
        // from the flags in reads.
        rec.Error = !reads.KeysRead;
        if (reads.KeysRead) {
            TPermitResult result = PermitPass(store, states, rec.Name, reads.Keys, reads.KeyStamp);
            bool sent = false;
            if (result.AnyAsking) {
                sent = api.Permit(result.Words);
                rec.Error = !sent;
            }
            // Called after the sending, as it needs to know whether the answer went out. When no
            // line asked, nothing is sent and sent stays false.
            KeepPermitStates(states, result, sent);
        }
    }
    if (request.words[3] == 1) {
        rec.Error = !reads.EventsRead;
        if (reads.EventsRead)
            CommitPass(store, states, rec.Name, reads.Events, reads.EventStamp);
    }
}

// The undivided form, for a Poll without a preceding PollDue. False means the service request
// itself failed; a failed line read shows only in rec.Error.
bool PollPassRequests(tzelbaserec& rec, TTavikApi& api, IPassStore& store, TSetState& states)
{
    TServiceRequest request;
    if (!ReadPassRequest(rec, api, request))
        return false;
    TPassLineReads reads;
    ReadPassLines(rec, api, request, reads);
    AnswerPassRequest(rec, api, request, reads, store, states);
    return true;
}

bool SetControllerClock(tzelbaserec& rec, TTavikApi& api)
{
    // Date and time come from one reading, so they match even around midnight.
    const QDateTime now = CurrentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    api.SetController(rec.Name, rec.Address);
    // Qt counts the days from Monday 1 to Sunday 7, the call gets 0 to 6: Wednesday is 3 and is
    // sent as 2.
    const bool ok = api.SetRtc(quint8(d.dayOfWeek() - 1), quint16(d.year()), quint8(d.month()), quint8(d.day()),
                               quint8(t.hour()), quint8(t.minute()), quint8(t.second()));
    rec.Error = !ok;
    return ok;
}

bool tmyrec::PollDue(TTavikApi& api)
{
    // A failed read is reported by the poll, once, as a failure inside it is.
    bool read = false;
    {
        const TQuietErrorEvents quietErrors(api);
        read = ReadPassRequest(*this, api, m_request);
        if (read && PassRequestDue(m_request))
            ReadPassLines(*this, api, m_request, m_lines); // the main thread then only decides and answers
    }
    if (!read) {
        m_preRead = PreRead::Failed;
        // Kept at once, because further calls on the api can replace its status text before Poll
        // logs it. Returning true after a failure makes the poll run and report it.
        m_readError = api.GetStatusText();
        return true;
    }
    m_preRead = PreRead::Read;
    return PassRequestDue(m_request);
}

void tmyrec::Poll()
{
    // Taking the state resets it, so one pre-read is answered once, and it is dropped even if
    // there is no api below. A further Poll then reads for itself.
    const PreRead pre = std::exchange(m_preRead, PreRead::None);
    Error = false;
    TTavikApi* api = GetApi();
    if (!api)
        return;
    bool read = true;
    if (pre == PreRead::Read) {
        AnswerPassRequest(*this, *api, m_request, m_lines, m_host.Rules(), m_host.States());
    } else if (pre == PreRead::Failed) {
        Error = true;
        read = false;
    } else {
        read = PollPassRequests(*this, *api, m_host.Rules(), m_host.States());
        m_readError = api->GetStatusText();
    }
    if (!read)
        m_host.LogError(Name + QStringLiteral(" Protocol: ") + m_readError);
}

void tmyrec::ControllerUp()
{
    m_host.LogInfo(QStringLiteral("Startup ") + Name);
    // Line events of answers given before the restart may never come: those states stop blocking.
    m_host.States().MarkControllerStale(Name);
    TTavikApi* api = GetApi();
    if (!api)
        return;
    api->SetController(Name, Address);
    TDateTime limit;
    QStringList taken;
    double offset = 0.0;
    {
        TPassRules& rules = m_host.Rules();
        // The lock covers only the copying of the three values; the lengthy replay starts after
        // Unlock. The control pointer is not used beyond that point, hence the separate flag
        // known.
        rules.Lock();
        const tcontrol* control = rules.Model().FindControl(Name);
        const bool known = control != nullptr;
        if (known) {
            limit = control->LastSync;
            taken = control->SyncTaken;
            offset = control->ClockOffset;
        }
        rules.Unlock();
        if (!known)
            return;
    }
    TDeviceEventSource source(*api, [this](const QString& m) { m_host.LogInfo(m); });
    // Starts from the stored position; a failed replay shows in Error.
    Error = !ReplayProtocol(source, m_host.Rules(), Name, limit, offset, taken);
}

void tmyrec::DayChanged()
{
    if (TTavikApi* api = GetApi())
        SetControllerClock(*this, *api);
}

// Measures the clock difference, collects the protocol since the last position and only then sets
// the controller's clock. This order matters: setting the clock first would wipe out the
// difference needed for the older entries.
bool tmyrec::InitialReplay(TTavikApi& api, const QString& folder, std::vector<TReplayEntry>& entries,
                           std::vector<TReplayPosition>& positions)
{
    DebugTrace(QStringLiteral("Check %"), Name);
    api.SetController(Name, Address);
    double offset = 0.0;
    QDir().mkpath(folder);
    const QString local = folder + QStringLiteral("/rtc.sta");
    if (!api.ReadFile(local, 0)) {
        Error = true;
        return false;
    }
    {
        TRTCSTAFILE sta(folder + QStringLiteral("/RTC.STA"));
        TCtrlTimeStamp clock{};
        // In days: PC 12:00:10 against controller 12:00:00 gives 10 / 86400, about 0.000116. If
        // the file cannot be read the offset stays 0 and the clocks count as equal.
        if (sta.IsOk() && sta.GetDate(clock.data()))
            offset = TDateTime::now() - DecodeEventTime(clock);
    }
    TPassRules& rules = m_host.Rules();
    TDateTime limit;
    QStringList taken;
    rules.Lock();
    tcontrol* control = rules.Model().FindControl(Name);
    if (control)
        control->ClockOffset = offset;
    // A LastSync of zero means nothing has been replayed yet; the search then goes back
    // InitialReplayWindowDays from now, with no accesses marked as taken.
    if (control && control->LastSync.value() > 0) {
        limit = control->LastSync;
        taken = control->SyncTaken;
    }
    else {
        limit = TDateTime::now() - InitialReplayWindowDays;
    }
    rules.Unlock();
    DebugTrace(QStringLiteral("test unitl %"), limit.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    TDeviceEventSource source(api, [this](const QString& m) { m_host.LogInfo(m); });
    TReplayPosition position;
    if (!CollectProtocol(source, Name, limit, taken, offset, entries, position)) {
        Error = true;
        return false;
    }
    // Reached only after a complete collection, so a failed controller adds no position and keeps
    // its clock. A failure to set the clock shows in Error, but the result is still true.
    positions.push_back(position);
    SetControllerClock(*this, api);
    return true;
}

bool TDeviceAlarmOutput::Switch(const tcontrol& alarmControl, int userId, int port, int state)
{
    // Each switching uses its own connection, independent of the polling ones, and ends with this
    // object.
    TTavikApi api(userId, false, false, true, true);
    if (!api.Connect(alarmControl.RpcServer, alarmControl.Port, alarmControl.LocalPort, kConnectBits))
        return false;
    api.SetController(QString(), quint8(alarmControl.Address));
    // Byte 0 is the port and byte 4 the state; the others stay zero. The casts keep only the low
    // eight bits.
    quint8 rec[12] = {};
    rec[0] = quint8(port);
    rec[4] = quint8(state);
    return api.Output(rec);
}

namespace {
// Shared by both reading directions; on failure item is left unchanged.
bool readItem(TTavikApi& api, bool (TTavikApi::*read)(quint8*), TEventItem& item)
{
    quint8 raw[EvtRepItemSize] = {};
    if (!(api.*read)(raw))
        return false;
    item = DecodeEventItem(raw);
    return true;
}
} // namespace

bool TDeviceEventSource::Newest(TEventItem& item)
{
    return readItem(m_api, &TTavikApi::GetLastEventItemNoSrq2, item);
}

bool TDeviceEventSource::Previous(TEventItem& item)
{
    // The previous setting is saved and put back, not simply switched on, as the caller may have
    // turned reporting off already.
    const bool reporting = m_api.Reporting();
    m_api.SetReporting(false);
    const bool read = readItem(m_api, &TTavikApi::GetPrevEventItem2, item);
    m_api.SetReporting(reporting);
    if (!read) {
        // Past its oldest item the controller answers as to a failed transfer: when it still
        // answers for its newest item, the protocol has been read to its start.
        const QString failure = m_api.GetStatusText();
        m_api.SetReporting(false);
        TEventItem newest;
        // The probe only chooses the wording. In both cases the function returns false and the
        // walk back ends here.
        const bool answers = readItem(m_api, &TTavikApi::GetLastEventItemNoSrq2, newest);
        m_api.SetReporting(reporting);
        const QString text = m_api.ControllerName() +
                             (answers ? QStringLiteral(": Protokoll bis zum ältesten Eintrag gelesen")
                                      : QStringLiteral(": kein älterer Protokolleintrag (") + failure +
                                            QStringLiteral("), Abgleich bis hier"));
        if (m_report)
            m_report(text);
        else
            DebugTrace(QStringLiteral("%"), text);
    }
    return read;
}

} // namespace tav
