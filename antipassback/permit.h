#pragma once
// The anti-passback decisions at the door, free of devices: the permit pass answers the keys
// waiting at the four lines of a controller, the commit pass stores the directions of granted
// accesses, the replay applies accesses read from a controller's protocol. They work over a small
// store interface (the in-memory model in the service, the database in the tray program).
#include "antipassback/passmodel.h"
#include "antipassback/pendingstates.h"

#include <QByteArray>
#include <QHash>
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
    int Event = DirectionUndefined;  // the line's direction the decision and the commit use
    int PassEvent = DirectionUndefined; // the pass's own direction of the line: the free places
    tpersparam* PersParam = nullptr; // the model's state record (service), valid under the lock
    QString KeyText;                 // of a committed line event: the key and its line
    int LineIndex = 0;
};

// An access as a controller's protocol position remembers it: line index and key text.
QString ProtocolAccessId(int lineIndex, const QString& keyText);

class IPassStore {
public:
    virtual ~IPassStore() = default;
    virtual void Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool Lookup(const QString& keyText, const QString& controlName, int lineIndex, TPassHit& hit) = 0;
    // What a line event of a pending state commits; false skips the line. Here: the lookup.
    virtual bool LineEventHit(const QString& keyText, const QString& controlName, int lineIndex,
                              const tstate& pending, TPassHit& hit)
    {
        Q_UNUSED(pending)
        return Lookup(keyText, controlName, lineIndex, hit);
    }
    virtual bool ContingentFree(const QString& passId, int event) = 0;
    // A granted access: the person's direction, the controller's sync time (its own clock), the counter.
    virtual void CommitAccess(const TPassHit& hit, const QString& controlName, TDateTime time) = 0;
    // An access read from the protocol, applied oldest first: direction (older ones leave it) and counter.
    virtual void ReplayAccess(const TPassHit& hit, TDateTime time) = 0;
    // The controller's protocol has been replayed up to the time (the controller's clock); taken:
    // the accesses of that second already counted (ProtocolAccessId).
    virtual void ControllerSynced(const QString& controlName, TDateTime time, const QStringList& taken) = 0;
    // The end of one replay (under the lock): what it changed is settled.
    virtual void ReplayFinished() {}
};

// Where the service keeps its state durably: each call appends whole lines and returns once they
// are on the disk.
class IPassJournal {
public:
    virtual ~IPassJournal() = default;
    virtual bool Append(const QByteArray& lines) = 0;
    // Called after an append under the model's lock: the journal may write itself anew from the
    // model when it has grown.
    virtual void Compact(const tpassdb& model) { Q_UNUSED(model) }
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

// One access read from a controller's protocol.
struct TReplayEntry {
    QString ControlName;
    int Number = 0;
    int LineIndex = 0;
    TPassKeyCode Key{}; // eighth byte 255
    TDateTime Time;     // item time + the controller's clock offset
};

// The protocol position of a controller after its entries were collected: the newest item's time
// (the controller's clock) and the accesses of that second.
struct TReplayPosition {
    QString ControlName;
    TDateTime Newest;
    QStringList Taken = {};
};

// Reads the protocol from the newest item back while the item time is later than the limit, or
// equal to it for an access not among takenAtLimit (controller times count whole seconds: another
// access of the second last counted is still read), and appends its accesses oldest first; the
// position is where the protocol stands then. offsetDays is added to the time of an access. False
// only when the newest item cannot be read; an older item that cannot be read ends the reading
// like the limit (no older entry).
bool CollectProtocol(IEventSource& source, const QString& controlName, TDateTime limit,
                     const QStringList& takenAtLimit, double offsetDays, std::vector<TReplayEntry>& entries,
                     TReplayPosition& position);

// Applies the accesses of one or more controllers (each controller's entries oldest first, the
// controllers in the order of the list) under the store's lock: merged by their corrected time,
// oldest first, so the last access decides a direction whichever controller it was made at;
// equal times keep the order of the list. Then each controller's position and ReplayFinished.
void ApplyReplay(IPassStore& store, const std::vector<TReplayEntry>& entries,
                 const std::vector<TReplayPosition>& positions);

// Collects and applies one controller's protocol.
bool ReplayProtocol(IEventSource& source, IPassStore& store, const QString& controlName, TDateTime limit,
                    double offsetDays, const QStringList& takenAtLimit = {});

// The output that drives a contingent's alarm (a device in the service, a recorder in tests).
class IAlarmOutput {
public:
    virtual ~IAlarmOutput() = default;
    virtual bool Switch(const tcontrol& alarmControl, int userId, int port, int state) = 0;
};

// The output state for normal or alarm: normal is the alarm's normal state, alarm its opposite.
// 0 when the normal state is neither 1 nor 2: such an output is not switched.
int AlarmOutputState(int normalState, bool alarm);

// The service's rules on the model: free places, the counter and the alarm outputs. With a
// journal every change of a commit or a replay is written to it before the call returns.
class TPassRules : public IPassStore {
public:
    TPassRules(tpassdb& model, IAlarmOutput& output, IPassJournal* journal = nullptr)
        : m_model(model), m_output(output), m_journal(journal)
    {
    }

    bool ContingentFree(const QString& passId, int event) override;
    void CountAccess(const QString& passId, int event);
    void SendAlarmSignal(const QString& passId, bool alarm);
    void InitAlarmOutputs(bool allNormal);

    void Lock() override { m_model.Lock(); }
    void Unlock() override { m_model.Unlock(); }
    bool Lookup(const QString& keyText, const QString& controlName, int lineIndex, TPassHit& hit) override;
    void CommitAccess(const TPassHit& hit, const QString& controlName, TDateTime time) override;
    void ReplayAccess(const TPassHit& hit, TDateTime time) override;
    void ControllerSynced(const QString& controlName, TDateTime time, const QStringList& taken) override;
    // A replay's accesses move a counter by their sum, kept in range once at the end: a go read
    // before a come of the same replay can never be lost against the limits.
    void ReplayFinished() override;

    tpassdb& Model() const { return m_model; }

private:
    void sendState(const talarm& alarm, bool alarm_);
    void notePerson(const TPassHit& hit);
    void notePass(const QString& passId);
    void noteControl(const QString& controlName);
    void flushJournal();

    tpassdb& m_model;
    IAlarmOutput& m_output;
    IPassJournal* m_journal;
    QByteArray m_changes;              // journal lines not yet written
    QHash<QString, int> m_replayCount; // pass -> the sum of the replay's accesses (come -1, go +1)
};

} // namespace tav
