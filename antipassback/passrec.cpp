#include "antipassback/passrec.h"

#include "controllers/fileapi.h"
#include "foundation/messages.h"

#include <QDir>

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

void permitPass(tzelbaserec& rec, TTavikApi& api, IPassStore& store, TSetState& states)
{
    DebugTrace(QStringLiteral("PermitSRQ"));
    quint8 raw[4][10] = {};
    TCtrlTimeStamp stamp{};
    const bool read = api.GetKeycodesOfAllLines(raw[0], raw[1], raw[2], raw[3], stamp.data());
    rec.Error = !read;
    if (!read)
        return;
    TPermitResult result = PermitPass(store, states, rec.Name, readRecords(raw), stamp);
    bool sent = false;
    if (result.AnyAsking) {
        sent = api.Permit(result.Words);
        rec.Error = !sent;
    }
    KeepPermitStates(states, result, sent);
}

void commitPass(tzelbaserec& rec, TTavikApi& api, IPassStore& store, TSetState& states)
{
    quint8 raw[4][10] = {};
    TCtrlTimeStamp stamp{};
    const bool read = api.GetEolOfAllLines(raw[0], raw[1], raw[2], raw[3], stamp.data());
    rec.Error = !read;
    if (!read)
        return;
    CommitPass(store, states, rec.Name, readRecords(raw), stamp);
}
} // namespace

bool PollPassRequests(tzelbaserec& rec, TTavikApi& api, IPassStore& store, TSetState& states)
{
    api.SetController(rec.Name, rec.Address);
    TServiceRequest request;
    if (!api.GetServiceRequest(request) && !api.GetServiceRequest(request)) {
        rec.Error = true;
        return false;
    }
    if (request.words[2] == 1)
        permitPass(rec, api, store, states);
    if (request.words[3] == 1)
        commitPass(rec, api, store, states);
    return true;
}

bool SetControllerClock(tzelbaserec& rec, TTavikApi& api)
{
    const QDateTime now = CurrentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    api.SetController(rec.Name, rec.Address);
    const bool ok = api.SetRtc(quint8(d.dayOfWeek() - 1), quint16(d.year()), quint8(d.month()), quint8(d.day()),
                               quint8(t.hour()), quint8(t.minute()), quint8(t.second()));
    rec.Error = !ok;
    return ok;
}

void tmyrec::Poll()
{
    Error = false;
    TTavikApi* api = GetApi();
    if (api && !PollPassRequests(*this, *api, m_host.Rules(), m_host.States()))
        m_host.LogError(Name + QStringLiteral(" Protocol: ") + api->GetStatusText());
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
    {
        TPassRules& rules = m_host.Rules();
        rules.Lock();
        const tcontrol* control = rules.Model().FindControl(Name);
        const bool known = control != nullptr;
        if (known)
            limit = control->LastSync;
        rules.Unlock();
        if (!known)
            return;
    }
    TDeviceEventSource source(*api);
    Error = !ReplayProtocol(source, m_host.Rules(), Name, limit, 0.0);
}

void tmyrec::DayChanged()
{
    if (TTavikApi* api = GetApi())
        SetControllerClock(*this, *api);
}

bool tmyrec::InitialReplay(TTavikApi& api, const QString& folder)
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
        if (sta.IsOk() && sta.GetDate(clock.data()))
            offset = TDateTime::now() - DecodeEventTime(clock);
    }
    TPassRules& rules = m_host.Rules();
    TDateTime limit;
    rules.Lock();
    if (const tcontrol* control = rules.Model().FindControl(Name); control && control->LastSync.value() > 0)
        limit = control->LastSync;
    else
        limit = TDateTime::now() - InitialReplayWindowDays;
    rules.Unlock();
    DebugTrace(QStringLiteral("test unitl %"), limit.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    TDeviceEventSource source(api);
    if (!ReplayProtocol(source, rules, Name, limit, offset)) {
        Error = true;
        return false;
    }
    SetControllerClock(*this, api);
    return true;
}

bool TDeviceAlarmOutput::Switch(const tcontrol& alarmControl, int userId, int port, int state)
{
    TTavikApi api(userId, false, false, true, true);
    if (!api.Connect(alarmControl.RpcServer, alarmControl.Port, alarmControl.LocalPort, kConnectBits))
        return false;
    api.SetController(QString(), quint8(alarmControl.Address));
    quint8 rec[12] = {};
    rec[0] = quint8(port);
    rec[4] = quint8(state);
    return api.Output(rec);
}

namespace {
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
    return readItem(m_api, &TTavikApi::GetPrevEventItem2, item);
}

} // namespace tav
