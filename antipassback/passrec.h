#pragma once
// The service's controller record: device calls around the permit and commit passes, the
// replay when a controller comes back and at the start, the clock at the change of day; and the
// device forms of the alarm output and the event source.
#include "antipassback/permit.h"
#include "control/zelrec.h"

#include <QString>

#include <functional>

namespace tav {

// What the records need of the service.
class IPassRecordHost {
public:
    virtual ~IPassRecordHost() = default;
    virtual TPassRules& Rules() = 0;
    virtual TSetState& States() = 0;
    virtual void LogInfo(const QString& message) = 0;
    virtual void LogError(const QString& message) = 0;
};

// What the lines held for the passes a service request asks for: the keys waiting for a permit
// and the line events of finished door cycles, each with the controller's time stamp.
struct TPassLineReads {
    bool KeysRead = false;
    TLineRecords Keys{};
    TCtrlTimeStamp KeyStamp{};
    bool EventsRead = false;
    TLineRecords Events{};
    TCtrlTimeStamp EventStamp{};
};

// One poll of a record: the service request (ReadPassRequest), the lines it asks about
// (ReadPassLines), then the passes (AnswerPassRequest). False when the service request could
// not be read.
bool PollPassRequests(tzelbaserec& rec, TTavikApi& api, IPassStore& store, TSetState& states);
// The record's service request, read twice before it counts as unreadable (then Error is set and
// the answer is false).
bool ReadPassRequest(tzelbaserec& rec, TTavikApi& api, TServiceRequest& request);
// True when the request asks for a permit or reports a finished door cycle.
bool PassRequestDue(const TServiceRequest& request);
// Reads the key codes when the request asks for a permit and the line events when it reports a
// finished door cycle; each read sets Error.
void ReadPassLines(tzelbaserec& rec, TTavikApi& api, const TServiceRequest& request, TPassLineReads& reads);
// The permit pass (the decision and its answer to the controller) and the commit pass on what
// was read, each setting Error as its read or its answer went.
void AnswerPassRequest(tzelbaserec& rec, TTavikApi& api, const TServiceRequest& request, const TPassLineReads& reads,
                       IPassStore& store, TSetState& states);
// Sets the controller's clock to the PC's local date and time; Error tells the outcome.
bool SetControllerClock(tzelbaserec& rec, TTavikApi& api);

// How far back the first replay of a controller reaches (1/48 day: 30 minutes).
constexpr double InitialReplayWindowDays = 1.0 / 48;

class tmyrec : public tzelbaserec {
public:
    tmyrec(const QString& name, quint8 address, IPassRecordHost& host) : tzelbaserec(name, address), m_host(host) {}

    // On the connection's thread before each poll: reads the service request and the lines it
    // asks about, so that only a permit request or a finished door cycle takes the poll to the
    // main thread, which then decides and answers.
    bool PollDue(TTavikApi& api) override;
    // The passes the request read ahead asks for; an unreadable request is logged.
    void Poll() override;
    void ControllerUp() override;
    void DayChanged() override;

    // The reading at the service start on the given device connection: the controller's clock
    // offset from RTC.STA fetched into the folder (one folder per thread, kept in the model for
    // later replays), the protocol's accesses back to LastSync or 30 minutes appended to entries
    // and the controller's position to positions, then the clock. The service applies the
    // entries of all controllers together (ApplyReplay). False when RTC.STA cannot be fetched or
    // the newest entry cannot be read.
    bool InitialReplay(TTavikApi& api, const QString& folder, std::vector<TReplayEntry>& entries,
                       std::vector<TReplayPosition>& positions);

private:
    IPassRecordHost& m_host;
    // What PollDue read for the next poll.
    enum class PreRead { None, Read, Failed } m_preRead = PreRead::None;
    TServiceRequest m_request;
    TPassLineReads m_lines;
    QString m_readError;
};

// A new device connection per signal, to the model's alarm controller.
class TDeviceAlarmOutput : public IAlarmOutput {
public:
    bool Switch(const tcontrol& alarmControl, int userId, int port, int state) override;
};

// The protocol of the controller selected on the connection.
// A failed read of an older item ends a replay (the protocol's first item has been passed, or the
// controller stopped answering): it makes no error entry of the device API but an information
// entry that says so (through report; without it, a trace).
class TDeviceEventSource : public IEventSource {
public:
    explicit TDeviceEventSource(TTavikApi& api, std::function<void(const QString&)> report = {})
        : m_api(api), m_report(std::move(report))
    {
    }
    bool Newest(TEventItem& item) override;
    bool Previous(TEventItem& item) override;

private:
    TTavikApi& m_api;
    std::function<void(const QString&)> m_report;
};

} // namespace tav
