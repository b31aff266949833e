#pragma once
// The alarm engine of the control centre: ports whose definition (tblportdef) carries alarm
// delays escalate, once they reach their alarm state, to a pre-alarm and a main alarm; a
// controller that stops answering raises a hardware alarm on its ports. The alarm thread wakes
// every 500 ms and runs one tick on the main thread, so the alarm list and the request flags are
// only touched there. The window shows the results through IControlView.
#include "control/alarmstore.h"
#include "control/lineevents.h"
#include "control/zelrec.h"
#include "foundation/mainthreadsync.h"

#include <QDateTime>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace tav {

class TCtrlContainer;
class TAlarmEngine;

// The sub-unit and direction of a port report's group (0 to 3).
void GroupToPort(quint8 group, quint8& zelNo, bool& input);

// Widths of the text columns of tblalarm that the control centre fills.
constexpr int AlarmActionSize = 50;  // actionfield
constexpr int AlarmStationSize = 50; // station

enum AlarmStateValue : quint8 { AlarmNone = 0, AlarmPre = 1, AlarmMain = 2 };

// Seconds of a delay code (firstalarm, secondalarm): 1 → 1, 2 → 10, 3 → 30, 4 → 60, 5 → 120,
// 6 → 300, 7 → 600, 8 → 1800, 9 → 3600, anything else 0. Code 0 means the step does not exist.
int AlarmDelaySeconds(int code);

// The clock of the alarm engine (tests set their own; empty: the system clock).
void SetAlarmClock(std::function<QDateTime()> clock);
QDateTime AlarmNow();

class TALARMDEF {
public:
    virtual ~TALARMDEF() = default;

    virtual void PreAlarm() {}
    virtual void MainAlarm() {}
    virtual void HardwareAlarm() {}
    virtual void ResetAlarm() {}
    virtual void ShowAlarm() {}

    void ArmDelays(quint16 first, quint16 second);
    void ClearAlarm();
    void Rearm();
    // Switching on an alarm that is on (or off one that is off) changes nothing. Switching off
    // signals the restored state again (a reset for a port without alarm), unless no turn
    // showed the hardware alarm yet: then nothing was signalled and nothing is.
    void SetHardwareAlarm(bool on);
    quint8 GetAlarmState() const { return AlarmState; }
    void SetAlarmState(int state) { AlarmState = quint8(state >= 0 && state <= 2 ? state : 0); }

    QDateTime PreTime, MainTime;
    quint16 FirstDelay = 0, SecondDelay = 0;
    bool PreDone = true, MainDone = true;
    quint8 SavedState = 0;
    quint8 AlarmState = 0;
    bool ForceDisplay = false, ForceReset = false, ForcePre = false, ForceMain = false;
    bool HardwareAlarmOn = false;
    bool HardwareShown = true;
    bool SavedPreDone = true, SavedMainDone = true;
    quint16 SavedFirstDelay = 0, SavedSecondDelay = 0;
};

class MYALARM : public TALARMDEF {
public:
    MYALARM(TAlarmEngine* engine, const QString& name, bool emailMain, bool emailPre, bool soundMain, bool soundPre,
            quint16 secondDelay, quint16 firstDelay, quint8 port, bool input, quint8 zelNo);

    void PreAlarm() override;
    void MainAlarm() override;
    void HardwareAlarm() override;
    void ResetAlarm() override;
    void ShowAlarm() override;

    QString Name;
    quint8 ZelNo = 1;
    bool Input = true;
    quint8 Port = 0;
    bool SoundPre = false, SoundMain = false, EmailPre = false, EmailMain = false;

private:
    // Button, list and row, then sound and e-mail number `step` (1 pre-alarm, 2 main alarm).
    void signalStep(const QString& text, bool sound, bool email, int step);
    TAlarmEngine* m_engine;
};

// The alarm list and its thread. The list belongs to the main thread.
class TAlarmThread : public QThread {
public:
    static constexpr int TickMs = 500;

    TAlarmThread();
    ~TAlarmThread() override; // ends the thread and waits for it

    static QString AlarmKey(const QString& name, int zelNo, bool input, int port);
    // Takes the alarm; the alarm kept under its key: the one given, or the one that was there
    // already (the given one is then freed).
    MYALARM* AddAlarm(const QString& name, quint8 zelNo, std::unique_ptr<MYALARM> alarm, quint8 port, bool input);
    MYALARM* FindAlarm(const QString& name, int zelNo, int port, bool input) const;
    int Count() const { return int(m_alarms.size()); }

    // One walk over the alarms at `now` (main thread), then the turn's hook.
    void tick(const QDateTime& now);
    // Runs at the end of every tick (main thread).
    void SetTurnHook(std::function<void(const QDateTime& now)> hook) { m_turnHook = std::move(hook); }
    void Terminate();

protected:
    void run() override;

private:
    std::map<QString, std::unique_ptr<MYALARM>> m_alarms; // sorted by key
    std::function<void(const QDateTime&)> m_turnHook;
    MainThreadSync m_sync;
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    std::atomic<bool> m_terminated{false};
};

// What the control centre's window shows of the engine.
class IControlView {
public:
    virtual ~IControlView() = default;
    // A port as the controller reports it.
    virtual void PortChanged(const QString& name, quint8 group, quint8 port, quint8 state) = 0;
    // The alarm list's new line: name|text|time|port name|user.
    virtual void AddAlarmLine(const QString& line) = 0;
    // The alarm state on a port's button (when the port is displayed).
    virtual void ShowPortAlarm(const QString& name, quint8 zelNo, bool input, quint8 port, quint8 state) = 0;
    virtual void EnableControllerButtons(const QString& name, bool enabled) = 0;
    virtual void SetStateLine(const QString& text) = 0;
    // 1: restore the application window; 2: maximise the main window and restore.
    virtual void WindowAction(int action) = 0;
    // The alarm mark of the tree node with this tblnodes id.
    virtual void SetTreeMark(int nodeId, bool on) = 0;
    // The window is created and the operator is not picking a sound file or acknowledging.
    virtual bool Ready() const = 0;
    // A key read at a line: the picture window shows its owner (stays on top, not modal).
    virtual void ShowPersonPicture(const TLineEvent& event) { Q_UNUSED(event) }
    // The database cannot be reached (true) / answers again (false); the state line has been
    // told already.
    virtual void ShowDatabaseAway(bool away) { Q_UNUSED(away) }
};

// The alarm settings of a port (a tblportdef row) as the engine uses them.
struct TPortAlarmDef {
    QString ZelId;
    quint8 ZelNo = 1;
    bool Input = true;
    quint8 PortNo = 0;
    QString PortName;
    int AlarmState = 0, ResetAlarm = 0, FirstAlarm = 0, SecondAlarm = 0, SecondPort = 0;
    bool PlayFirstSound = false, PlaySecondSound = false, EmailFirst = false, EmailSecond = false;
};

// Sends an alarm e-mail of type 1 (pre-alarm) or 2 (main alarm) for a port.
using AlarmMailSender = std::function<void(int type, const MYALARM& alarm)>;

// The sound files of the program ini (section "Alarm", keys "Sound1" to "Sound3").
QString DefaultAlarmSound(); // current folder + "/alarm.wav"
// The tbldefaults key of the hardware alarm's sound (default DefaultAlarmSound()).
inline const QString HardwareSoundKey = QStringLiteral("Sound2");
QString GetSound(int n, bool withDefault);
void SetSound(int n, const QString& fileName);
void PlaySound(int n, bool withDefault);

class TAlarmEngine {
public:
    explicit TAlarmEngine(IControlView* view);
    ~TAlarmEngine();

    TAlarmThread& Thread() { return *m_thread; }
    void Start(); // starts the alarm thread
    void SetContainer(TCtrlContainer* container) { m_container = container; }
    void SetMailSender(AlarmMailSender sender) { m_mail = std::move(sender); }
    IControlView* View() const { return m_view; }

    // A port change of a controller (main thread).
    void PortAlarmCheck(const QString& name, quint8 group, quint8 port, quint8 state);
    // One alarm step into the list and tblalarm (its own short transaction); false when the row
    // could not be written now (it is kept and written when the database is back).
    bool LogAlarm(const QString& name, quint8 zelNo, const QString& text, quint8 port, bool input);
    // A key read at a line (index 0 to 3): sound 3, the person picture, LogLineEvent.
    void LineEvent(const QString& name, int line, const TCtrlTimeStamp& stamp, const QString& caption,
                   const TKeyBytes& key);
    // A line event into the list (no port name) and tblalarm (zelno and portno -1), committed at
    // once; false when the row is kept for later (as LogAlarm).
    bool LogLineEvent(const QString& name, const QString& text);
    // The controller went into error / answers again (TavControl's record hooks).
    void ControllerError(tzelbaserec& rec);
    void ControllerUp(tzelbaserec& rec);
    // The operator acknowledges the port's alarm.
    void Acknowledge(const QString& name, quint8 zelNo, bool input, quint8 port);

    // Used by the alarms.
    bool Ready() const;
    void DoWindowAction();
    void UpdateTreeMark(const MYALARM& alarm);
    void SendMail(int type, const MYALARM& alarm);
    // Tree nodes that are marked now (tblnodes ids).
    std::set<int> MarkedNodes() const;

    // Reads every port definition and where each port is marked in the tree, so that ports
    // alarm and the tree shows them while the database cannot be reached. False (and traced)
    // when the read failed.
    bool LoadPortDefs();
    // The rows not yet written and whether the database is away.
    const TAlarmStore& Store() const { return m_store; }
    // Keeps the rows not yet written in the file as well (TAlarmStore::UseFile for the
    // database of ClientDatabase); the rows a killed program left there are written next.
    bool UseAlarmFile(const QString& fileName);
    // One turn of the alarm thread: kept rows are written when the database is back.
    void Turn(const QDateTime& now);

private:
    // The port's definition: read from tblportdef, or as last read while the database is away.
    std::optional<TPortAlarmDef> portDef(const QString& name, quint8 zelNo, bool input, quint8 port);
    void databaseChanged(bool away);
    // The tree marks that waited for the database.
    void showUnmarked();
    qint64 nowMs() const;
    // The list line and the committed tblalarm row of LogAlarm and LogLineEvent (kept while the
    // database is away); true when the row was written now. A line event whose person could
    // not be read gives its key (personKey): the person is read when the row is written.
    bool logRow(const QString& name, int zelNo, bool input, int port, const QString& text, const QString& portName,
                const QString& personKey = QString());
    void forHardwarePorts(const QString& name, const std::function<void(quint8 zelNo, bool input, quint8 port)>& fn);
    // The nearest ancestor with rectype 0 of each port entry of the port.
    QList<int> markNodes(const MYALARM& alarm) const;

    IControlView* m_view;
    std::unique_ptr<TAlarmThread> m_thread;
    TCtrlContainer* m_container = nullptr;
    AlarmMailSender m_mail;
    bool m_acknowledging = false;
    QString m_stateLineError; // the controller whose error the state line shows
    std::map<int, std::set<QString>> m_display; // node id → keys of its alarming ports
    TAlarmStore m_store;
    std::map<QString, TPortAlarmDef> m_portDefs; // by alarm key, as last read
    std::map<QString, QList<int>> m_markNodes; // by alarm key, as last read
    std::set<const MYALARM*> m_unmarked; // tree marks to show once the database is back
};

// TavControl's controller record: port changes to the view and the alarm check, hardware alarms,
// line events.
class TMyRec : public tzelrec {
public:
    TMyRec(const QString& name, quint8 address, TAlarmEngine* engine);
    // The port poll, then the line events when this poll read a request for them (service
    // request word 4): every line whose state bytes are both 255 is one event.
    void Poll() override;
    void PortChanged(quint8 group, quint8 port, quint8 state) override;
    void ControllerError() override;
    void ControllerUp() override; // no full report after a reconnect

private:
    TAlarmEngine* m_engine;
};

} // namespace tav
