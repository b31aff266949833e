#include "control/ctrlthread.h"

#include "foundation/cmdline.h"
#include "foundation/commparam.h"
#include "foundation/messages.h"
#include "foundation/shareddialogs.h"

#include <QDate>

#include <algorithm>
#include <exception>

#include <sys/eventfd.h>
#include <unistd.h>

namespace tav {

namespace {

std::atomic<TCtrl::Variant> g_variant{TCtrl::Variant::Control};

constexpr quint16 DefaultRebootWait = 30000;
constexpr int RebootWaitExtra = 2000;

bool NetKind(int kind) { return kind == KindNet || kind == KindNetOnServer; }

QString Args(const QString& a, const QString& b) { return a + QLatin1Char('|') + b; }

// Runs calls on the connection's thread; an exception is traced and gives onThrow, as it would
// otherwise end the thread and with it the program.
bool Caught(const std::function<bool()>& calls, bool onThrow) {
    try {
        return calls();
    } catch (const std::exception& e) {
        DebugTrace(QStringLiteral("Device call failed: %"), QString::fromLocal8Bit(e.what()));
    } catch (...) {
        DebugTrace(QStringLiteral("Device call failed: %"), QStringLiteral("unknown exception"));
    }
    return onThrow;
}

} // namespace

quint16 RebootWaitFromReply(bool replied, const QByteArray& reply) {
    int wait = DefaultRebootWait;
    if (replied && reply.size() == 2)
        wait = quint8(reply[0]) + 256 * quint8(reply[1]);
    return quint16(qMin(wait + RebootWaitExtra, 65535));
}

qint64 RebootWaitLeft(quint16 rebootWait, qint64 now, qint64 t0) {
    if (now <= t0)
        return rebootWait;
    return qMax<qint64>(0, rebootWait - (now - t0));
}

void TCtrl::SetVariant(Variant variant) { g_variant = variant; }
TCtrl::Variant TCtrl::GetVariant() { return g_variant.load(); }

TCtrl::TCtrl(quint16 plantPassword, const QString& rpcServer, const QString& port, int connectionType)
    : RpcServer(rpcServer), Port(port), PlantPassword(plantPassword), ConnectionType(connectionType) {
    m_clock.start();
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    CommParam = std::make_unique<tcommparam>();
    // No progress window, no transfer log, no retry question, errors only to the program log.
    Api = std::make_unique<TTavikApi>(plantPassword, false, false, true, true);
    if (Api->IsOk())
        Connected = Api->Connect(RpcServer, Port, ConnectionType, ConnectBits);
    if (Connected && NetKind(ConnectionType)) {
        QByteArray reply;
        const bool ok = Api->ZelNetCommand(RpcServer, QString(), Port, CommParam->SearchPort,
                                           QByteArrayLiteral("TOT########"), reply);
        if (!ok)
            DebugTrace(QStringLiteral("Command % failed"), Port);
        RebootWait = RebootWaitFromReply(ok, reply);
    }
}

TCtrl::~TCtrl() {
    Terminate();
    wait();
    sendZeroMasks();
    Records.clear();
    Api.reset();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void TCtrl::Terminate() {
    {
        std::lock_guard<std::mutex> lock(m_waitLock);
        m_terminated = true;
    }
    m_wake.notify_all();
    Wake();
    {
        std::lock_guard<std::mutex> lock(m_probeLock);
        if (m_probe)
            m_probe->Stop();
    }
    m_sync.Cancel();
}

void TCtrl::Wake() {
    if (m_wakeFd < 0)
        return;
    const quint64 one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
}

void TCtrl::WithDevice(const std::function<void()>& fn) {
    {
        std::lock_guard<std::mutex> lock(m_device);
        fn();
    }
    Wake();
}

bool TCtrl::TryWithDevice(const std::function<void()>& fn) {
    {
        std::unique_lock<std::mutex> lock(m_device, std::try_to_lock);
        if (!lock.owns_lock())
            return false;
        fn();
    }
    Wake();
    return true;
}

tzelbaserec* TCtrl::AddController(const QString& name, std::unique_ptr<tzelbaserec> owned, bool kind1, bool kind2,
                                  bool kind3, bool kind4, const std::array<qint16, 4>& params) {
    if (FindController(name)) {
        DebugTrace(QStringLiteral("% allready exists"), name);
        return nullptr;
    }
    tzelbaserec* rec = owned.get();
    if (kind4)
        rec->SetSrqParams(params[0], params[1], params[2], params[3]);
    else
        rec->SetSrqParams(-1, -1, -1, -1);
    DebugTrace(QStringLiteral("SRQPARAMETER % % % %"), QStringLiteral("%1|%2|%3|%4")
                                                          .arg(params[0]).arg(params[1]).arg(params[2]).arg(params[3]));
    {
        std::lock_guard<std::mutex> lock(m_device);
        if (Api->SelectController(name, rec->Address)) {
            rec->SetSrqMask(kind1, kind2, kind3, kind4);
            TSrqParams given;
            given.params = {quint16(params[0]), quint16(params[1]), quint16(params[2]), quint16(params[3])};
            if (!Api->SrqActivationExt(rec->SrqMask, given))
                rec->SetError(QStringLiteral("% error activateservicerequest %"), Args(name, Api->GetStatusText()));
        } else {
            rec->SetError(QStringLiteral("% error connect %"), Args(name, Api->GetStatusText()));
        }
    }
    rec->SetApi(Api);
    rec->Active = !rec->Error;
    const auto& w = rec->SrqMask.words;
    DebugTrace(QStringLiteral("SRQmask : % % % %"), QStringLiteral("%1|%2|%3|%4").arg(w[0]).arg(w[1]).arg(w[2]).arg(w[3]));
    Records.emplace_back(name, std::move(owned));
    m_lastRevive.push_back(-RetryPauseMs);
    m_dayStart.push_back(0);
    m_faultReported.push_back(rec->Error); // the failed set-up call went to the event log
    m_dayEnd.push_back(0);
    return rec;
}

bool TCtrl::ActivateServiceRequest(tzelbaserec* rec) {
    if (!rec->Active)
        return false;
    std::lock_guard<std::mutex> lock(m_device);
    return activate(rec);
}

bool TCtrl::activate(tzelbaserec* rec) {
    if (!rec->Active)
        return false;
    Api->SetController(rec->Name, rec->Address);
    const bool ok = rec->SrqMask.words[3] == 1 ? Api->SrqActivationExt(rec->SrqMask, rec->SrqParams)
                                               : Api->SrqActivation(rec->SrqMask);
    rec->Error = !ok;
    return ok;
}

tzelbaserec* TCtrl::GetController(int index) const {
    if (index < 0 || index >= int(Records.size()))
        return nullptr;
    return Records[std::size_t(index)].second.get();
}

tzelbaserec* TCtrl::FindController(const QString& name) const {
    for (const auto& [n, rec] : Records)
        if (n == name)
            return rec.get();
    return nullptr;
}

bool TCtrl::CollectUnavailable(QString& list) const {
    if (GetVariant() == Variant::Control) {
        bool anyActive = false;
        for (const auto& [name, rec] : Records) {
            if (rec->Active)
                anyActive = true;
            else
                list += name + QLatin1Char(';');
        }
        return anyActive;
    }
    for (const auto& [name, rec] : Records) {
        if (!rec->Active) {
            list += name + QLatin1Char(';');
            return false;
        }
    }
    return true;
}

bool TCtrl::hook(tzelbaserec* rec, void (tzelbaserec::*fn)()) {
    return m_sync.Call([&] {
        std::lock_guard<std::mutex> lock(m_device);
        // A failure in a hook puts the record in error; the thread reports that once.
        const TQuietErrorEvents quietErrors(*Api);
        (rec->*fn)();
    });
}

bool TCtrl::quiet(const std::function<bool()>& calls) {
    std::lock_guard<std::mutex> lock(m_device);
    const TQuietErrorEvents quietErrors(*Api);
    return Caught(calls, false);
}

void TCtrl::faultBegins(std::size_t index) {
    if (m_faultReported[index])
        return;
    m_faultReported[index] = true;
    LogEventError(GetAppName(), Records[index].second->ErrorText.left(255));
}

void TCtrl::up(std::size_t index) {
    tzelbaserec* rec = Records[index].second.get();
    const QString text = ExpandMessage(QStringLiteral("% is up again"), rec->Name, false);
    DebugTrace(QStringLiteral("%"), text);
    if (m_faultReported[index]) {
        m_faultReported[index] = false;
        LogEventInfo(GetAppName(), text);
    }
    if (m_probe)
        m_probe->Forget(rec->Address);
    hook(rec, &tzelbaserec::ControllerUp);
}

void TCtrl::down(std::size_t index, const QString& templ) {
    tzelbaserec* rec = Records[index].second.get();
    rec->SetError(templ, Args(rec->Name, Api->GetStatusText()));
    faultBegins(index);
    hook(rec, &tzelbaserec::ControllerError);
}

bool TCtrl::sleepMs(qint64 ms) {
    std::unique_lock<std::mutex> lock(m_waitLock);
    m_wake.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(0, ms)), [this] { return m_terminated.load(); });
    return !m_terminated;
}

TTavikApi::Wait TCtrl::waitOnConnection(qint64 ms) {
    if (!m_canWait)
        return TTavikApi::Wait::NotSupported;
    // Without the device lock: the main thread's calls on this connection go on meanwhile.
    const TTavikApi::Wait w = Api->WaitServiceRequest(m_wakeFd, int(ms));
    if (w == TTavikApi::Wait::NotSupported)
        m_canWait = false;
    if (w == TTavikApi::Wait::Woken) {
        quint64 count = 0;
        (void)!::read(m_wakeFd, &count, sizeof count);
    }
    return w;
}

bool TCtrl::reviveDue(std::size_t index) {
    if (now() - m_lastRevive[index] < RetryPauseMs)
        return false;
    m_lastRevive[index] = now();
    return true;
}

// The fault of a record in error was reported when it began; its retries stay out of the event
// log, and only its end is reported.
TCtrl::Revival TCtrl::revive(std::size_t index) {
    tzelbaserec* rec = Records[index].second.get();
    const bool answers = quiet([&] { return Api->CheckControllerUp(rec->Address); });
    rec->Error = !answers;
    if (!answers)
        return Revival::NoAnswer;
    if (quiet([&] { return activate(rec); })) {
        up(index);
        return Revival::Up;
    }
    down(index, QStringLiteral("% SRQ activation failed %"));
    return Revival::NotActivated;
}

TSilentProbe* TCtrl::probe() {
    if (!NetKind(ConnectionType) || Records.size() < 2)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_probeLock);
    if (!m_probe && !m_terminated)
        m_probe = std::make_unique<TSilentProbe>(PlantPassword, RpcServer, Port, ConnectionType, ConnectBits,
                                                 RetryPauseMs, [this] { Wake(); });
    return m_probe.get();
}

TCtrl::Polled TCtrl::retry(std::size_t index) {
    if (TSilentProbe* aside = probe()) {
        switch (aside->Ask(Records[index].second->Address)) {
        case TSilentProbe::Result::Asking:
            return Polled::Quiet; // the probe wakes the thread when the controller answers
        case TSilentProbe::Result::Answers:
            // It answers on this connection too, without a time-out.
            return revive(index) == Revival::Up ? Polled::Reported : Polled::Quiet;
        case TSilentProbe::Result::Unreachable:
            break; // asked here, at the pace of the turns
        }
    }
    if (!m_terminated && reviveDue(index))
        revive(index);
    return Polled::Retrying;
}

TCtrl::Polled TCtrl::roundRobin(std::size_t index) {
    tzelbaserec* rec = Records[index].second.get();
    if (rec->Error) {
        faultBegins(index); // also a fault a call outside the thread ran into
        return retry(index);
    }
    // The day's bounds are taken once a day: the turn reads the clock only, not the time zone.
    // A hook that threw was traced and counts as run; only the end breaks the turn off.
    const qint64 t = QDateTime::currentMSecsSinceEpoch();
    if (!rec->LastPoll.isValid() || t < m_dayStart[index] || t >= m_dayEnd[index]) {
        const QDateTime current = QDateTime::currentDateTime();
        if (!hook(rec, &tzelbaserec::DayChanged) && m_terminated)
            return Polled::Reported;
        rec->LastPoll = current;
        const QDate day = current.date();
        m_dayStart[index] = QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
        m_dayEnd[index] = QDateTime(day.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    }
    // An idle controller costs the turn one device call on this thread, no visit to the main
    // thread.
    bool due = true;
    {
        std::lock_guard<std::mutex> lock(m_device);
        due = Caught([&] { return rec->PollDue(*Api); }, true);
    }
    if (!due)
        return Polled::Quiet;
    if (!hook(rec, &tzelbaserec::Poll) && m_terminated)
        return Polled::Reported;
    if (rec->Error) {
        faultBegins(index); // with the text of the failed call
        rec->SetError(QStringLiteral("Error %"), rec->Name);
        hook(rec, &tzelbaserec::ControllerError);
    }
    return Polled::Reported;
}

TCtrl::State TCtrl::poll() {
    if (GetVariant() == Variant::Pass) {
        bool deadly = false;
        {
            std::lock_guard<std::mutex> lock(m_device);
            deadly = Api->GetDeadlyError();
        }
        if (deadly)
            return State::NetworkDown;
    }
    const bool allInError = std::all_of(Records.begin(), Records.end(), [](const auto& r) { return bool(r.second->Error); });
    if (!allInError)
        return pollRecords();
    if (Records.size() != 1)
        return State::NetworkDown;
    if (!reviveDue(0))
        return State::Poll; // the next attempt after the pause
    const Revival r = revive(0);
    // The anti-passback tray keeps polling a controller that answers but cannot be activated
    // instead of reconnecting.
    if (r == Revival::Up || (r == Revival::NotActivated && GetVariant() == Variant::Pass))
        return pollRecords();
    return State::NetworkDown;
}

TCtrl::State TCtrl::pollRecords() {
    // A turn asks one controller, or every controller after a wait on the connection.
    const std::size_t count = Records.size();
    m_turn.polled = true;
    for (std::size_t n = m_round ? count : 1; n > 0 && !m_terminated; --n) {
        const Polled p = roundRobin(m_next);
        m_turn.reported = m_turn.reported || p == Polled::Reported;
        m_turn.retrying = m_turn.retrying || p == Polled::Retrying;
        m_next = (m_next + 1) % count;
    }
    return State::Poll;
}

TCtrl::State TCtrl::networkDown() {
    DebugTrace(QStringLiteral("Network down %"), Port);
    if (m_probe)
        m_probe->ForgetAll(); // the reconnect asks every controller
    const bool ok = quiet([&] { return Api->Disconnect(); });
    DebugTrace(ok ? QStringLiteral("Disconnected %") : QStringLiteral("Disconnect failed %"), Port);
    m_downAt = now();
    return State::AwaitInterface;
}

TCtrl::State TCtrl::awaitInterface() {
    if (NetKind(ConnectionType)) {
        const bool answered = quiet([&] { return Api->Ping(RpcServer, Port, CommParam->Ping); });
        if (!answered)
            return State::AwaitInterface;
        const qint64 wait = RebootWaitLeft(RebootWait, now(), m_downAt);
        if (wait > 0) {
            DebugTrace(QStringLiteral("Wait for ZEL-Net reboot % ms"), QString::number(wait));
            if (!sleepMs(wait))
                return State::AwaitInterface;
        }
    } else if (now() - m_lastConnect < RetryPauseMs) {
        return State::AwaitInterface; // a serial line tries again after the pause
    }
    return State::Connect;
}

TCtrl::State TCtrl::reconnect() {
    DebugTrace(QStringLiteral("Try to connect %"), Port);
    const bool ok = quiet([&] { return Api->Connect(RpcServer, Port, ConnectionType, ConnectBits); });
    m_lastConnect = now();
    if (!ok) {
        DebugTrace(QStringLiteral("Connect failed %"), Port);
        m_downAt = now();
        return State::AwaitInterface;
    }
    DebugTrace(QStringLiteral("Connected %"), Port);
    m_canWait = true; // a new connection: its interface is asked for notices again
    m_reactivate = 0;
    return State::Reactivate;
}

TCtrl::State TCtrl::reactivate() {
    // One record a turn; every record is in error here, its fault reported when it began.
    const std::size_t k = m_reactivate++;
    tzelbaserec* rec = Records[k].second.get();
    const bool selected = quiet([&] { return Api->SelectController(rec->Name, rec->Address); });
    if (!selected)
        down(k, QStringLiteral("% No Connect %"));
    else if (quiet([&] { return activate(rec); }))
        up(k);
    else
        down(k, QStringLiteral("% SRQ activation failed %"));
    // After the last one the round-robin step runs in the same turn.
    return m_reactivate < Records.size() ? State::Reactivate : pollRecords();
}

bool TCtrl::pace(qint64 turnStart, const Turn& turn) {
    using W = TTavikApi::Wait;
    const bool early = std::exchange(m_early, false);
    m_round = false;
    if (m_terminated)
        return false;
    // Every controller quiet: wait on the connection, then ask every controller.
    if (turn.polled && !turn.reported && !turn.retrying && waitOnConnection(IdlePollMs) != W::NotSupported) {
        m_round = true;
        return true;
    }
    // Something reported: the rest of the turn is a wait that a notice ends at once (a line
    // event that follows a permit answer); the turn after such an early one keeps the pace, so
    // a request that stays pending is not asked for again and again without pause.
    const qint64 left = MinTurnMs - (now() - turnStart);
    if (turn.polled && turn.reported && !turn.retrying && !early && left > 0) {
        const W w = waitOnConnection(left);
        if (w != W::NotSupported) {
            m_early = w == W::Told || w == W::Woken;
            m_round = m_early;
            return true;
        }
    }
    return left <= 0 || sleepMs(left);
}

void TCtrl::run() {
    if (Records.empty())
        return;
    State state = State::Poll;
    while (!m_terminated) {
        const qint64 turnStart = now();
        m_turn = Turn{};
        switch (state) {
        case State::Poll:
            state = poll();
            break;
        case State::NetworkDown:
            state = networkDown();
            break;
        case State::AwaitInterface:
            state = awaitInterface();
            break;
        case State::Connect:
            state = reconnect();
            break;
        case State::Reactivate:
            state = reactivate();
            break;
        }
        if (!pace(turnStart, m_turn))
            break;
    }
    sendZeroMasks();
    // Each connection ends its own probe, side by side with the others.
    std::unique_ptr<TSilentProbe> aside;
    {
        std::lock_guard<std::mutex> lock(m_probeLock);
        aside = std::move(m_probe);
    }
}

void TCtrl::sendZeroMasks() {
    if (m_zeroSent)
        return;
    m_zeroSent = true;
    if (!Api || !Connected)
        return;
    std::lock_guard<std::mutex> lock(m_device);
    const TSrqMask zero;
    for (const auto& [name, rec] : Records) {
        if (rec->Error)
            continue; // it does not answer; its wait would only hold the shutdown
        Api->SetController(name, rec->Address);
        Api->SrqActivation(zero);
    }
}

// ---------------------------------------------------------------------------------------------

TCtrlContainer::TCtrlContainer(int plantPassword) : PlantPassword(plantPassword) {
    if (PlantPassword >= 0)
        return;
    bool ok = false;
    PlantPassword = GetParamValue(QStringLiteral("USRID"), QStringLiteral("-1")).toInt(&ok);
    if (!ok)
        PlantPassword = -1;
    if (PlantPassword == -1) {
        int value = 0;
        PasswordGiven = InputNumber(QStringLiteral(" Anlagenpasswort eingeben"), value);
        PlantPassword = value;
    }
}

TCtrlContainer::~TCtrlContainer() {
    // All threads are asked first, so their last device calls and zero masks run side by side.
    for (auto& c : m_connections)
        c->Terminate();
    for (auto& c : m_connections)
        c->wait();
    m_connections.clear();
}

int TCtrlContainer::AddConnection(const QString& rpcServer, const QString& port, int connectionType) {
    if (int(m_connections.size()) >= MaxConnections)
        return -1;
    auto ctrl = std::make_unique<TCtrl>(quint16(PlantPassword), rpcServer, port, connectionType);
    if (!ctrl->Connected)
        return -1;
    m_connections.push_back(std::move(ctrl));
    return int(m_connections.size());
}

TCtrl* TCtrlContainer::FindConnection(const QString& rpcServer, const QString& port) const {
    for (const auto& c : m_connections)
        if (c->RpcServer == rpcServer && c->Port == port)
            return c.get();
    return nullptr;
}

TCtrl* TCtrlContainer::GetConnection(int index) const {
    if (index < 1 || index > int(m_connections.size()))
        return nullptr;
    return m_connections[std::size_t(index - 1)].get();
}

bool TCtrlContainer::StartAll(QString& unavailable) {
    unavailable.clear();
    if (m_connections.empty())
        return false;
    bool any = false, all = true;
    for (auto& c : m_connections) {
        if (c->CollectUnavailable(unavailable)) {
            c->start(QThread::LowPriority);
            c->Started = true;
            any = true;
        } else {
            c->Started = false;
            all = false;
        }
    }
    return TCtrl::GetVariant() == TCtrl::Variant::Control ? any : all;
}

void TCtrlContainer::RefreshAll() {
    const bool pass = TCtrl::GetVariant() == TCtrl::Variant::Pass;
    for (auto& c : m_connections)
        for (auto& [name, rec] : c->Records) {
            if (pass) {
                c->WithDevice([&] { rec->Spare3(); });
                continue;
            }
            // The window answers at once: a full poll when the device is free, else (held for a
            // whole time-out by a call to a controller that stopped answering) the last known state now and
            // the full report with the connection's next poll, which the wake brings at once.
            rec->ForceRefresh();
            if (rec->Error || !c->TryWithDevice([&] { rec->Poll(); })) {
                rec->ShowKnownState();
                c->Wake();
            }
        }
}

tzelbaserec* TCtrlContainer::FindController(const QString& name) const {
    tzelbaserec* rec = nullptr;
    TCtrl* ctrl = nullptr;
    return LocateController(name, rec, ctrl) ? rec : nullptr;
}

bool TCtrlContainer::LocateController(const QString& name, tzelbaserec*& rec, TCtrl*& ctrl) const {
    for (const auto& c : m_connections) {
        if (tzelbaserec* r = c->FindController(name)) {
            rec = r;
            ctrl = c.get();
            return true;
        }
    }
    rec = nullptr;
    ctrl = nullptr;
    return false;
}

} // namespace tav
