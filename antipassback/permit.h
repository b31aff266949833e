#pragma once
// The anti-passback decisions at the door, free of devices: the permit pass answers the keys
// waiting at the four lines of a controller, the commit pass stores the directions of granted
// accesses, the replay applies accesses read from a controller's protocol. They work over a small
// store interface (the in-memory model in the service, the database in the tray program).
#include "antipassback/passmodel.h"
#include "antipassback/pendingstates.h"

#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <vector>

namespace tav {

// The answer words of one line.
constexpr quint16 PermitWordAll = 0xFFFF;
constexpr quint16 PermitWordWorking = 0xF0FF;

QString KeyText(const TPassKeyCode& key); // 24 decimal digits

// What a lookup of a key at a line yields.
struct TPassHit {
    QString PassId;
    QString Id;            // person (or person group in the tray program)
    int Type = StateTypeService;
    int Status = DirectionUndefined; // the person's current direction
    int Event = DirectionUndefined;  // the line's direction
    tpersparam* PersParam = nullptr; // the model's state record (service), valid under the lock
};

class IPassStore {
public:
    virtual ~IPassStore() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool Lookup(const QString& keyText, const QString& controlName, int lineIndex, TPassHit& hit) = 0;
    virtual bool ContingentFree(const QString& passId, int event) = 0;
    // A granted access: the person's direction, the controller's sync time, the counter.
    virtual void CommitAccess(const TPassHit& hit, const QString& controlName, TDateTime time) = 0;
    // An access read from the protocol: direction (older ones leave it) and counter.
    virtual void ReplayAccess(const TPassHit& hit, TDateTime time) = 0;
    // The controller's protocol has been replayed up to the time.
    virtual void ControllerSynced(const QString& controlName, TDateTime time) = 0;
};

// The outcome of a permit pass: the eight words for Permit and the states to keep once the answer
// reached the controller.
struct TPermitResult {
    std::array<quint16, 8> Words{};
    bool AnyAsking = false;
    std::vector<std::unique_ptr<tstate>> Keep;
};

// Decides the four lines under the store's lock. States kept earlier in the same pass count like
// pending ones; states of a controller that came back since (stale) do not block.
TPermitResult PermitPass(IPassStore& store, const TSetState& states, const QString& controlName,
                         const TLineRecords& lines, const TCtrlTimeStamp& stamp);
// After the answer: the kept states enter the pending list only when it was sent.
void KeepPermitStates(TSetState& states, TPermitResult& result, bool permitSent);
// Commits the line events under the store's lock.
void CommitPass(IPassStore& store, TSetState& states, const QString& controlName, const TLineRecords& lines,
                const TCtrlTimeStamp& stamp);

// One item of a controller's event protocol.
struct TEventItem {
    int Number = 0;
    TCtrlTimeStamp Stamp{};
    int Type = 0;
    int LineIndex = 0;
    TPassKeyCode Key{};
    QString Text;
};
constexpr int EventTypeAccess = 2;
// Decodes the 116-byte item of GetLastEventItemNoSrq2/GetPrevEventItem2.
TEventItem DecodeEventItem(const quint8* raw);

class IEventSource {
public:
    virtual ~IEventSource() = default;
    virtual bool Newest(TEventItem& item) = 0;
    virtual bool Previous(TEventItem& item) = 0;
};

// Replays the protocol from the newest item back while the item time is later than the limit.
// offsetDays is added to the time of an applied access. False only when the newest item cannot be
// read; an older item that cannot be read ends the replay like the limit (no older entry).
bool ReplayProtocol(IEventSource& source, IPassStore& store, const QString& controlName, TDateTime limit,
                    double offsetDays);

// The output that drives a contingent's alarm (a device in the service, a recorder in tests).
class IAlarmOutput {
public:
    virtual ~IAlarmOutput() = default;
    virtual bool Switch(const tcontrol& alarmControl, int userId, int port, int state) = 0;
};

// The output state for normal or alarm: normal is the alarm's normal state, alarm its opposite.
// 0 when the normal state is neither 1 nor 2: such an output is not switched.
int AlarmOutputState(int normalState, bool alarm);

// The service's rules on the model: free places, the counter and the alarm outputs.
class TPassRules : public IPassStore {
public:
    TPassRules(tpassdb& model, IAlarmOutput& output) : m_model(model), m_output(output) {}

    bool ContingentFree(const QString& passId, int event) override;
    void CountAccess(const QString& passId, int event);
    void SendAlarmSignal(const QString& passId, bool alarm);
    void InitAlarmOutputs(bool allNormal);

    void Lock() override { m_model.Lock(); }
    void Unlock() override { m_model.Unlock(); }
    bool Lookup(const QString& keyText, const QString& controlName, int lineIndex, TPassHit& hit) override;
    void CommitAccess(const TPassHit& hit, const QString& controlName, TDateTime time) override;
    void ReplayAccess(const TPassHit& hit, TDateTime time) override;
    void ControllerSynced(const QString& controlName, TDateTime time) override;

    tpassdb& Model() const { return m_model; }

private:
    void sendState(const talarm& alarm, bool alarm_);

    tpassdb& m_model;
    IAlarmOutput& m_output;
};

} // namespace tav
