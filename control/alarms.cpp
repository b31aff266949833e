/*
 * Turns port changes and controller failures into alarms that escalate with time. A controller
 * record hands its port changes to PortAlarmCheck, which compares them with the port's definition
 * and arms or clears a MYALARM in the thread's list. Arming and clearing set only times and flags;
 * the next tick acts on them, and the MYALARM overrides then call back into the engine for the
 * button, the row, the sound, the mail and the tree mark. The engine keeps its last-read
 * definitions and mark positions, so alarms still work while the database is away and the store
 * holds their rows.
 */
#include "control/alarms.h"

#include "control/alarmsound.h"
#include "control/ctrlsettings.h"
#include "control/ctrlthread.h"
#include "control/portdefs.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/sound.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"

#include <QDir>
#include <QMutex>

namespace tav {

namespace {

// Guards g_clock. AlarmNow calls the clock with this lock held, and QMutex is not recursive, so a
// clock function must not call AlarmNow or SetAlarmClock itself or it would deadlock.
QMutex g_clockLock;
std::function<QDateTime()> g_clock;

constexpr int LineEventNoPort = -1;  // tblalarm.zelno and portno of a line event

// The same letters serve as the input parameter of the SQL reads and as the middle part of the
// alarm key, so a change here affects both.
QString InputFlag(bool input) { return input ? QStringLiteral("T") : QStringLiteral("F"); }


QString StationName() {
    const QString host = GetComputerName();
    // A longer computer name is cut as the action text is, or the row would be refused.
    return host.isEmpty() ? QStringLiteral("unknown") : host.left(AlarmStationSize);
}

// Gives an empty user name when no UserRights object exists, so alarms can be logged before anyone
// is logged on.
QString CurrentUserName() { return UserRights ? UserRights->GetCurrentUser() : QString(); }

} // namespace

// Group 0 gives sub-unit 1 input, 1 gives sub-unit 2 input, 2 gives sub-unit 1 with input false,
// and 3 gives sub-unit 2 with input false.
void GroupToPort(quint8 group, quint8& zelNo, bool& input) {
    zelNo = (group == 0 || group == 2) ? 1 : 2;
    input = group < 2;
}

int AlarmDelaySeconds(int code) {
    static constexpr int seconds[] = {0, 1, 10, 30, 60, 120, 300, 600, 1800, 3600};
    // The range check keeps a code read from the database from indexing past the ten entries.
    return code >= 1 && code <= 9 ? seconds[code] : 0;
}

void SetAlarmClock(std::function<QDateTime()> clock) {
    QMutexLocker lock(&g_clockLock);
    g_clock = std::move(clock);
}

QDateTime AlarmNow() {
    QMutexLocker lock(&g_clockLock);
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

// ---------------------------------------------------------------------------------------------

void TALARMDEF::ArmDelays(quint16 first, quint16 second) {
    // One reading of the clock serves both steps, so their distance is exact. The main alarm
    // counts from the end of the first delay: codes 2 and 4 put the pre-alarm at 10 s and the main
    // alarm at 10 + 60 = 70 s, while codes 0 and 4 give no pre-alarm and a main alarm at 60 s.
    // AlarmState is left alone, so arming neither raises nor ends an alarm that is already shown.
    const QDateTime now = AlarmNow();
    FirstDelay = first;
    SecondDelay = second;
    if (first != 0) {
        PreTime = now.addSecs(AlarmDelaySeconds(first));
        PreDone = false;
    } else {
        // A step that does not exist counts as done, so tick passes it over and its old time no
        // longer matters. ArmDelays(0, 0) thereby cancels whatever was still pending.
        PreDone = true;
    }
    if (second != 0) {
        MainTime = now.addSecs(AlarmDelaySeconds(first) + AlarmDelaySeconds(second));
        MainDone = false;
    } else {
        MainDone = true;
    }
}

void TALARMDEF::ClearAlarm() {
    // A hardware alarm lies on top of the port's own alarm, so clearing takes off just that layer
    // and leaves the port's state and steps as they are. Without one, the port's own alarm ends
    // and a reset is requested.
    if (HardwareAlarmOn) {
        HardwareAlarmOn = false;
    } else {
        PreDone = true;
        MainDone = true;
        AlarmState = AlarmNone;
        ForceReset = true;
    }
    // Set in both cases, because the tree mark depends on the hardware alarm too and a cleared
    // hardware alarm requests no reset that would redraw it.
    ForceDisplay = true;
}

// Starts the escalation again from now with the delays last armed. After ArmDelays(0, 0) those are
// zero, so the alarm is then cleared and stays quiet.
void TALARMDEF::Rearm() {
    ClearAlarm();
    ArmDelays(FirstDelay, SecondDelay);
}

void TALARMDEF::SetHardwareAlarm(bool on) {
    if (on == HardwareAlarmOn)
        return;
    // Off again before a turn showed it (a fault shorter than a turn): nothing was signalled,
    // so nothing is reset and the port's own state goes on unchanged.
    const bool unseen = !on && !HardwareShown;
    HardwareAlarmOn = on;
    // False asks the next tick to signal the failure. Switching off sets it to true, so nothing is
    // left to signal.
    HardwareShown = !on;
    if (on) {
        // Kept because port reports may still arm or clear steps while the hardware alarm is on;
        // switching off goes back to these values.
        SavedState = AlarmState;
        SavedPreDone = PreDone;
        SavedMainDone = MainDone;
        SavedFirstDelay = FirstDelay;
        SavedSecondDelay = SecondDelay;
        return;
    }
    // Only states, flags and delay codes come back, not PreTime and MainTime. A step whose time
    // passed while the hardware alarm held it back is therefore due at the next turn.
    AlarmState = SavedState;
    PreDone = SavedPreDone;
    MainDone = SavedMainDone;
    FirstDelay = SavedFirstDelay;
    SecondDelay = SavedSecondDelay;
    if (unseen)
        return;
    // The restored state is signalled by the next tick, not here. Only the reset goes on to
    // ShowAlarm there: with a restored pre-alarm or main alarm the tree mark stays on, without one
    // it has to be taken off.
    if (AlarmState == AlarmPre)
        ForcePre = true;
    else if (AlarmState == AlarmMain)
        ForceMain = true;
    else
        ForceReset = true;
}

// ---------------------------------------------------------------------------------------------

MYALARM::MYALARM(TAlarmEngine* engine, const QString& name, bool emailMain, bool emailPre, bool soundMain,
                 bool soundPre, quint16 secondDelay, quint16 firstDelay, quint8 port, bool input, quint8 zelNo)
    : Name(name), ZelNo(zelNo), Input(input), Port(port), SoundPre(soundPre), SoundMain(soundMain),
      EmailPre(emailPre), EmailMain(emailMain), m_engine(engine) {
    // The delays start counting at construction, so the creator need not arm the alarm. Note the
    // parameter order: main before pre and second before first. Swapped arguments would still
    // compile.
    ArmDelays(firstDelay, secondDelay);
}

// Passes the current AlarmState to the button, so the caller must set the state before it signals.
// The step number picks the sound (Sound1 or Sound2 of the ini, with the default sound when none
// is set) and also the mail type.
void MYALARM::signalStep(const QString& text, bool sound, bool email, int step) {
    m_engine->View()->ShowPortAlarm(Name, ZelNo, Input, Port, AlarmState);
    m_engine->LogAlarm(Name, ZelNo, TranslateText(text), Port, Input);
    if (sound)
        PlaySound(step, true);
    if (email)
        m_engine->SendMail(step, *this);
}

void MYALARM::PreAlarm() { signalStep(QStringLiteral("Voralarm"), SoundPre, EmailPre, AlarmPre); }

void MYALARM::MainAlarm() { signalStep(QStringLiteral("Hauptalarm"), SoundMain, EmailMain, AlarmMain); }

// Shares the sound and mail switches of the main alarm, but its sound comes from the kept defaults
// and not from the ini. An alarm made by ControllerError has both switches off and is just logged
// and shown.
void MYALARM::HardwareAlarm() {
    m_engine->DoWindowAction();
    m_engine->LogAlarm(Name, ZelNo, TranslateText(QStringLiteral("Hardware")), Port, Input);
    if (SoundMain)
        SoundPlayer().Play(KeptDefault(HardwareSoundKey, DefaultAlarmSound()));
    if (EmailMain)
        m_engine->SendMail(2, *this);
}

void MYALARM::ResetAlarm() {
    // Passes AlarmNone itself, so the button is cleared whatever AlarmState holds at that moment.
    m_engine->View()->ShowPortAlarm(Name, ZelNo, Input, Port, AlarmNone);
    m_engine->LogAlarm(Name, ZelNo, TranslateText(QStringLiteral("Rücksetzen")), Port, Input);
}

void MYALARM::ShowAlarm() {
    // The window is brought up for a pre-alarm or main alarm, not for a reset; the tree mark is
    // updated either way, as it may have to go off.
    if (AlarmState == AlarmPre || AlarmState == AlarmMain)
        m_engine->DoWindowAction();
    m_engine->UpdateTreeMark(*this);
}

// ---------------------------------------------------------------------------------------------

TAlarmThread::TAlarmThread() = default;

TAlarmThread::~TAlarmThread() {
    // Must come before wait(), which has no time limit: run() leaves its loop only once it is told
    // to end or its call is cancelled.
    Terminate();
    wait();
}

QString TAlarmThread::AlarmKey(const QString& name, int zelNo, bool input, int port) {
    // For example name "A", sub-unit 2, input true and port 13 give "A2T13". The letter keeps the
    // digits of sub-unit and port apart. The alarm list, the definitions, the mark positions and
    // the display sets share this format, so they must be built here.
    return name + QString::number(zelNo) + InputFlag(input) + QString::number(port);
}

MYALARM* TAlarmThread::AddAlarm(const QString& name, quint8 zelNo, std::unique_ptr<MYALARM> alarm, quint8 port,
                                bool input) {
    DebugTrace(QStringLiteral("addalarm %"), QString::number(port));
    // try_emplace does not move from the argument when the key is taken, so the parameter frees
    // the new alarm on return. Nothing takes an alarm out of the list again, so the returned
    // pointer stays valid as long as the thread object lives.
    return m_alarms.try_emplace(AlarmKey(name, zelNo, input, port), std::move(alarm)).first->second.get();
}

// Takes port before input, unlike AlarmKey; both convert to each other silently, so swapped
// arguments would go unnoticed.
MYALARM* TAlarmThread::FindAlarm(const QString& name, int zelNo, int port, bool input) const {
    const auto it = m_alarms.find(AlarmKey(name, zelNo, input, port));
    return it == m_alarms.end() ? nullptr : it->second.get();
}

void TAlarmThread::tick(const QDateTime& now) {
    for (auto& [key, a] : m_alarms) {
        // Requests set since the last tick are served first. Each flag is cleared before its call,
        // so a call that throws is not repeated at every turn; the rest of that walk and the hook
        // are then left to the next tick.
        if (a->ForceReset) {
            DebugTrace(QStringLiteral("forcereset markdel"));
            a->ForceReset = false;
            a->ResetAlarm();
            a->ShowAlarm();
        }
        if (a->ForcePre) {
            DebugTrace(QStringLiteral("forcefirst"));
            a->ForcePre = false;
            a->PreAlarm();
        }
        if (a->ForceMain) {
            DebugTrace(QStringLiteral("forcesecond"));
            a->ForceMain = false;
            a->MainAlarm();
        }
        // Needed on its own for a cleared hardware alarm, which sets no other request.
        if (a->ForceDisplay) {
            DebugTrace(QStringLiteral("forcedsp"));
            a->ForceDisplay = false;
            a->ShowAlarm();
        }
        // Setting HardwareShown first makes this happen once per failure, however many ticks the
        // failure lasts.
        if (a->HardwareAlarmOn && !a->HardwareShown) {
            a->HardwareShown = true;
            a->HardwareAlarm();
            a->ShowAlarm();
        }
        // While the controller is in failure the port's own steps wait. Their done flags stay
        // false, so they are held back and not lost.
        if (!a->HardwareAlarmOn) {
            // A turn that comes late (a busy machine, a blocked main thread) may find both steps
            // due: the pre-alarm is raised all the same, before the main alarm, so that every
            // configured step is signalled and the state only ever rises.
            if (now > a->PreTime && !a->PreDone) {
                // Flag and state are set before the signal, because PreAlarm shows AlarmState on
                // the button and a throwing call must not raise the step again. With steps due at
                // 10 s and 70 s, a turn at 75 s signals both, one after the other.
                a->PreDone = true;
                a->AlarmState = AlarmPre;
                a->PreAlarm();
                a->ShowAlarm();
            }
            if (now > a->MainTime && !a->MainDone) {
                a->MainDone = true;
                a->AlarmState = AlarmMain;
                a->MainAlarm();
                a->ShowAlarm();
            }
        }
    }
    if (m_turnHook)
        m_turnHook(now);
}

void TAlarmThread::Terminate() {
    {
        // The flag changes under the lock that run() holds while it tests it. Otherwise the
        // notification could fall between the test and the wait, and the thread would sleep out
        // its interval.
        std::lock_guard<std::mutex> lock(m_waitLock);
        m_terminated = true;
    }
    m_wake.notify_all();
    // The thread may be in a call to the main thread instead of in its wait, where notify_all does
    // not reach it.
    m_sync.Cancel();
}

void TAlarmThread::run() {
    while (!m_terminated) {
        {
            std::unique_lock<std::mutex> lock(m_waitLock);
            // Returns true only when the end was requested; a timeout gives false and leads to the
            // tick. The interval starts after the previous call returned, so ticks are at least
            // TickMs apart.
            if (m_wake.wait_for(lock, std::chrono::milliseconds(TickMs), [this] { return m_terminated.load(); }))
                break;
        }
        // A tick that threw is traced and the next one runs; only the end stops the thread.
        if (!m_sync.Call([this] { tick(AlarmNow()); }) && m_sync.Cancelled())
            break;
    }
}

// ---------------------------------------------------------------------------------------------

QString DefaultAlarmSound() { return QDir::currentPath() + QLatin1Char('/') + DefaultAlarmSoundFile; }

static QString SoundIniName() { return GetIniDir() + QLatin1Char('/') + GetProgramIniName(); }

QString GetSound(int n, bool withDefault) {
    const TIniFile ini(SoundIniName());
    // Without the default a sound that is not set comes back empty, which PlaySound takes as
    // silence.
    return ini.readString(QStringLiteral("Alarm"), QStringLiteral("Sound%1").arg(n),
                          withDefault ? DefaultAlarmSound() : QString());
}

void SetSound(int n, const QString& fileName) {
    TIniFile ini(SoundIniName());
    ini.writeString(QStringLiteral("Alarm"), QStringLiteral("Sound%1").arg(n), fileName);
    ini.updateFile();
}

void PlaySound(int n, bool withDefault) {
    // Read from the ini each time, so a newly chosen file is used from the next alarm on.
    const QString file = GetSound(n, withDefault);
    if (!file.isEmpty())
        SoundPlayer().Play(file);
}

// ---------------------------------------------------------------------------------------------

namespace {

// Shared by the reads of all ports, of one port and of one controller. The trailing space is
// needed because a where clause is appended, and PortDefOfRow looks the columns up by these names.
constexpr char PortDefColumns[] =
    "select zelid, zelno, input, portno, portname, alarmstate, resetalarm, firstalarm, secondalarm, secondport, "
    "playfirstsound, playsecondsound, emailfirst, emailsecond from tblportdef ";

TPortAlarmDef PortDefOfRow(const TQueryResult::Row& row) {
    TPortAlarmDef d;
    d.ZelId = row["zelid"].AsString();
    d.ZelNo = quint8(row["zelno"].AsInteger());
    d.Input = row["input"].AsBoolean();
    d.PortNo = quint8(row["portno"].AsInteger());
    d.PortName = row["portname"].AsString();
    d.AlarmState = row["alarmstate"].AsInteger();
    d.ResetAlarm = row["resetalarm"].AsInteger();
    d.FirstAlarm = row["firstalarm"].AsInteger();
    d.SecondAlarm = row["secondalarm"].AsInteger();
    d.SecondPort = row["secondport"].AsInteger();
    d.PlayFirstSound = row["playfirstsound"].AsBoolean();
    d.PlaySecondSound = row["playsecondsound"].AsBoolean();
    d.EmailFirst = row["emailfirst"].AsBoolean();
    d.EmailSecond = row["emailsecond"].AsBoolean();
    return d;
}

QString PortDefKey(const TPortAlarmDef& d) { return TAlarmThread::AlarmKey(d.ZelId, d.ZelNo, d.Input, d.PortNo); }

} // namespace

// Both callbacks capture this. They are set before Start() runs the thread, so the first tick
// already finds its hook. The view is not owned and has to outlive the engine.
TAlarmEngine::TAlarmEngine(IControlView* view) : m_view(view), m_thread(std::make_unique<TAlarmThread>()) {
    m_store.OnChange = [this](bool away) { databaseChanged(away); };
    m_thread->SetTurnHook([this](const QDateTime& now) { Turn(now); });
}

// The thread must end first. Members are destroyed in reverse order of declaration, so without
// this line the store and the maps that a tick uses would be gone before the thread.
TAlarmEngine::~TAlarmEngine() { m_thread.reset(); }

void TAlarmEngine::Start() {
    // The settings the alarms and line events use are read now, before the first of them.
    KeptDefaultInt(AlarmActionKey, 0);
    KeptDefault(HardwareSoundKey, DefaultAlarmSound());
    PictureTimeoutSeconds();
    m_thread->start(QThread::NormalPriority);
}

bool TAlarmEngine::Ready() const { return !m_acknowledging && m_view->Ready(); }

void TAlarmEngine::DoWindowAction() {
    // Keeps the window from jumping up during an acknowledgement or while the view is not ready.
    // Action values other than 1 and 2 do nothing.
    if (!Ready())
        return;
    const int action = KeptDefaultInt(AlarmActionKey, 0);
    if (action == 1 || action == 2)
        m_view->WindowAction(action);
}

void TAlarmEngine::SendMail(int type, const MYALARM& alarm) {
    if (m_mail)
        m_mail(type, alarm);
}

qint64 TAlarmEngine::nowMs() const { return AlarmNow().toMSecsSinceEpoch(); }

bool TAlarmEngine::LoadPortDefs() {
    try {
        // Definitions and marks are collected in locals and put in place together at the end, so a
        // read that fails halfway leaves the previous copies usable.
        std::map<QString, TPortAlarmDef> defs;
        for (const auto& row : SqlRead(QString::fromLatin1(PortDefColumns))) {
            const TPortAlarmDef d = PortDefOfRow(row);
            defs[PortDefKey(d)] = d;
        }
        // Where each port is marked in the tree, as UpdateTreeMark finds it.
        const TNodeTable nodes = TNodeTable::Load();
        std::map<QString, QList<int>> marks;
        for (const auto& row : SqlRead("select id, zelid, zelno, input, portno from tblnodeport")) {
            const QString key = TAlarmThread::AlarmKey(row["zelid"].AsString(), row["zelno"].AsInteger(),
                                                       row["input"].AsBoolean(), row["portno"].AsInteger());
            // Creates the entry even when no folder is found above the port. UpdateTreeMark then
            // knows that there is nothing to mark and does not keep the alarm waiting.
            QList<int>& list = marks[key];
            const TNodeRow* node = nodes.Find(row["id"].AsInteger());
            // Starts with the parent, so the port's own node is not a candidate. With entry 12
            // under node 7 under folder 3, the list gets 3. The limit of 64 steps ends the walk if
            // the parent links form a circle.
            for (int depth = 0; node && depth < 64; ++depth) {
                node = nodes.Find(node->Parent);
                if (node && node->RecType == NodeFolder) {
                    list << node->Id;
                    break;
                }
            }
        }
        m_portDefs = std::move(defs);
        m_markNodes = std::move(marks);
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("LoadPortDefs %"), e.message());
        m_store.Failed(e, nowMs());
        return false;
    }
}

bool TAlarmEngine::UseAlarmFile(const QString& fileName) {
    return m_store.UseFile(fileName, ClientDatabase ? ClientDatabase->ConnectionString() : QString());
}

// Answers from the database when it can and refreshes the kept copy on the way. A failed read is
// reported to the store and falls through to that copy, so a port goes on alarming during an
// outage.
std::optional<TPortAlarmDef> TAlarmEngine::portDef(const QString& name, quint8 zelNo, bool input, quint8 port) {
    const QString key = TAlarmThread::AlarmKey(name, zelNo, input, port);
    if (!m_store.DatabaseAway()) {
        try {
            const TQueryResult r = SqlRead(QString::fromLatin1(PortDefColumns) +
                                               "where zelid = :zelid and zelno = :zelno and input = :input and "
                                               "portno = :portno",
                                           {{"zelid", name}, {"zelno", zelNo}, {"input", InputFlag(input)}, {"portno", port}});
            if (r.IsEmpty()) {
                // A definition that was deleted must leave the copy too, or the port would alarm
                // again by its old definition during the next outage.
                m_portDefs.erase(key);
                return std::nullopt;
            }
            return m_portDefs[key] = PortDefOfRow(r.First());
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("PortAlarmCheck %"), e.message());
            m_store.Failed(e, nowMs());
        }
    }
    // The database is away: the port alarms as it was defined when last read.
    const auto it = m_portDefs.find(key);
    return it == m_portDefs.end() ? std::nullopt : std::optional<TPortAlarmDef>(it->second);
}

void TAlarmEngine::PortAlarmCheck(const QString& name, quint8 group, quint8 port, quint8 state) {
    quint8 zelNo = 1;
    bool input = true;
    GroupToPort(group, zelNo, input);
    const std::optional<TPortAlarmDef> def = portDef(name, zelNo, input, port);
    // A port without a definition has no alarm state to compare with, so its changes are ignored
    // here.
    if (!def)
        return;
    DebugTrace(QStringLiteral("setalarms % % %"),
               QStringLiteral("%1|%2|%3").arg(def->PortName).arg(state).arg(def->AlarmState));
    MYALARM* alarm = m_thread->FindAlarm(name, zelNo, port, input);
    const quint16 first = quint16(def->FirstAlarm);
    const quint16 second = quint16(def->SecondAlarm);
    if (state != def->AlarmState) {
        DebugTrace(QStringLiteral("NOALARMSTATE"));
        if (!alarm)
            return;
        // Below 1 the alarm does not end with its cause: steps still pending are cancelled, but a
        // pre-alarm or main alarm already raised stays until it is acknowledged. From 1 on,
        // leaving the alarm state clears it.
        if (def->ResetAlarm < 1) {
            DebugTrace(QStringLiteral("set alarm 0"));
            alarm->ArmDelays(0, 0);
        } else {
            alarm->ClearAlarm();
        }
        return;
    }
    DebugTrace(QStringLiteral("ALARMSTATE"));
    if (alarm) {
        DebugTrace(QStringLiteral("set alarm"));
        // The delay codes come from the definition just read, and counting starts again from this
        // report.
        alarm->ArmDelays(first, second);
    } else if (first >= 1 || second >= 1) {
        // The constructor arms the delays. Ports with neither delay get no alarm object here, as
        // there would be no step to raise.
        m_thread->AddAlarm(name, zelNo,
                           std::make_unique<MYALARM>(this, name, def->EmailSecond, def->EmailFirst, def->PlaySecondSound,
                                                     def->PlayFirstSound, second, first, port, input, zelNo),
                           port, input);
    }
}

// The definition is needed for the port name in the list line. Without one nothing is logged and
// the result is still true, since false stands for a row that had to be kept.
bool TAlarmEngine::LogAlarm(const QString& name, quint8 zelNo, const QString& text, quint8 port, bool input) {
    const std::optional<TPortAlarmDef> def = portDef(name, zelNo, input, port);
    if (!def)
        return true;
    return logRow(name, zelNo, input, port, text, def->PortName);
}

bool TAlarmEngine::logRow(const QString& name, int zelNo, bool input, int port, const QString& text,
                          const QString& portName, const QString& personKey) {
    // Read once, so the row, the list line and the store work with the same moment.
    const QDateTime now = AlarmNow();
    const QString format = QString::fromLatin1(ControlTimeFormat);
    TAlarmRow row;
    row.ZelId = name;
    row.ZelNo = zelNo;
    row.Input = input;
    row.PortNo = port;
    row.Time = now;
    // Only the column is limited to AlarmActionSize characters; the list line below shows the full
    // text.
    row.Action = text.left(AlarmActionSize);
    row.User = CurrentUserName();
    row.Station = StationName();
    row.PersonKey = personKey;
    // A row of its own, committed at once: other programs see it, a crash keeps it. While the
    // database is away the store keeps it until it can be written. The line follows the
    // attempt, so a window that lists it says already whether the database answered.
    const bool written = m_store.Add(row, now.toMSecsSinceEpoch());
    // The position in the line tells the fields apart, so a line event passes an empty port name
    // instead of leaving the field out.
    m_view->AddAlarmLine(QStringList{name, text, now.toString(format), portName, row.User}.join(QLatin1Char('|')));
    DebugTrace(written ? QStringLiteral("SET ALARM % % % % % % % % ") : QStringLiteral("KEEP ALARM % % % % % % % % "),
               QStringList{name, QString::number(zelNo), BoolToJaNein(input), QString::number(port),
                           now.toString(format), row.Action, row.User, row.Station}
                   .join(QLatin1Char('|')));
    return written;
}

void TAlarmEngine::LineEvent(const QString& name, int line, const TCtrlTimeStamp& stamp, const QString& caption,
                             const TKeyBytes& key) {
    // The last argument says whether the person may be looked up now. While the database is away
    // the event comes back with Unread set, and its key is stored in place of the text.
    const TLineEvent ev =
        ReadLineEvent(name, line, stamp, TranslateText(caption), key, !m_store.DatabaseAway());
    // Asks for no default, so lines stay silent until a file is chosen for Sound3.
    PlaySound(3, false);
    m_view->ShowPersonPicture(ev);
    if (ev.Unread)
        // The person is read when the row is written.
        logRow(name, LineEventNoPort, false, LineEventNoPort, QString(), QString(), ev.KeyText);
    else
        LogLineEvent(name, ev.PersId);
}

bool TAlarmEngine::LogLineEvent(const QString& name, const QString& text) {
    return logRow(name, LineEventNoPort, false, LineEventNoPort, text, QString());
}

void TAlarmEngine::forHardwarePorts(const QString& name, const std::function<void(quint8, bool, quint8)>& fn) {
    // The ports a controller failure alarms: those without a second port.
    if (!m_store.DatabaseAway()) {
        try {
            const TQueryResult r = SqlRead(QString::fromLatin1(PortDefColumns) + "where zelid = :zelid",
                                           {{"zelid", name}});
            std::map<QString, TPortAlarmDef> defs;
            for (const auto& row : r) {
                const TPortAlarmDef d = PortDefOfRow(row);
                defs[PortDefKey(d)] = d;
            }
            // The old entries have to go first, because merge() keeps an entry whose key exists
            // already, and deleted ports would otherwise remain. This happens after the whole
            // read, so a failure leaves the copy as it was.
            std::erase_if(m_portDefs, [&](const auto& entry) { return entry.second.ZelId == name; });
            m_portDefs.merge(defs);
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("hardware alarm %"), e.message());
            m_store.Failed(e, nowMs());
        }
    }
    // The ports are copied out before the calls, so fn may change m_portDefs without disturbing
    // the loop.
    std::vector<TPortAlarmDef> ports;
    for (const auto& [key, d] : m_portDefs)
        if (d.ZelId == name && d.SecondPort == -1)
            ports.push_back(d);
    for (const TPortAlarmDef& d : ports)
        fn(d.ZelNo, d.Input, d.PortNo);
}

void TAlarmEngine::ControllerError(tzelbaserec& rec) {
    m_view->EnableControllerButtons(rec.Name, false);
    // What the operator can act on; the failed call and the interface's text (ErrorText) are in
    // the trace and the event log.
    m_view->SetStateLine(TranslateText(QStringLiteral("Steuerung: ")) + rec.Name +
                         TranslateText(QStringLiteral(" Fehler: ")) + TranslateText(QStringLiteral("keine Verbindung")));
    // Remembered so that ControllerUp clears the line only for the controller named in it. If B
    // failed after A, the line names B, and the return of A leaves it standing.
    m_stateLineError = rec.Name;
    if (!rec.Error)
        return;
    forHardwarePorts(rec.Name, [&](quint8 zelNo, bool input, quint8 port) {
        // A port that has not alarmed before gets an alarm without delays, sound or mail, so that
        // the failure can still be shown and logged for it.
        MYALARM* alarm = m_thread->FindAlarm(rec.Name, zelNo, port, input);
        if (!alarm)
            alarm = m_thread->AddAlarm(
                rec.Name, zelNo, std::make_unique<MYALARM>(this, rec.Name, false, false, false, false, 0, 0, port, input, zelNo),
                port, input);
        // Repeated error reports are harmless: an alarm that is on already is not signalled again.
        alarm->SetHardwareAlarm(true);
    });
}

void TAlarmEngine::ControllerUp(tzelbaserec& rec) {
    if (rec.Error)
        return;
    m_view->EnableControllerButtons(rec.Name, true);
    // The error it recovered from no longer stands in the state line.
    if (m_stateLineError == rec.Name) {
        m_view->SetStateLine(QString());
        m_stateLineError.clear();
    }
    forHardwarePorts(rec.Name, [&](quint8 zelNo, bool input, quint8 port) {
        MYALARM* alarm = m_thread->FindAlarm(rec.Name, zelNo, port, input);
        if (alarm && alarm->HardwareAlarmOn)
            alarm->SetHardwareAlarm(false);
    });
}

void TAlarmEngine::Acknowledge(const QString& name, quint8 zelNo, bool input, quint8 port) {
    // Makes Ready() false meanwhile, so that no window action interrupts the operator.
    m_acknowledging = true;
    if (MYALARM* alarm = m_thread->FindAlarm(name, zelNo, port, input)) {
        bool go = true;
        if (alarm->HardwareAlarmOn) {
            // A hardware alarm can be acknowledged only when its controller is found and is no
            // longer in error; without a container the lookup gives null and the alarm stays. The
            // port's own alarms need no such check.
            tzelbaserec* rec = m_container ? m_container->FindController(name) : nullptr;
            go = rec && !rec->Error;
        }
        if (go)
            alarm->Rearm();
    }
    m_acknowledging = false;
}

// Database counterpart of the walk in LoadPortDefs, whose rule it must match. A port entered twice
// under one folder lists that folder twice, which the sets in UpdateTreeMark absorb. Database
// errors go to the caller.
QList<int> TAlarmEngine::markNodes(const MYALARM& alarm) const {
    QList<int> nodes;
    const TQueryResult ports = SqlRead(
                                        "select id from tblnodeport where zelid = :zelid and zelno = :zelno and "
                                        "input = :input and portno = :portno",
                                        {{"zelid", alarm.Name}, {"zelno", alarm.ZelNo}, {"input", InputFlag(alarm.Input)},
                                         {"portno", alarm.Port}});
    for (const auto& p : ports) {
        int id = p["id"].AsInteger();
        // Up the port entry's parent chain to the first folder (rectype 0).
        for (int depth = 0; depth < 64; ++depth) {
            const TQueryResult n = SqlRead(
                                            "select parent.id, parent.rectype from tblnodes child join tblnodes parent "
                                            "on parent.id = child.nodeparent where child.id = :id",
                                            {{"id", id}});
            // No parent row means the top was reached without a folder, so this entry adds no
            // mark.
            if (n.IsEmpty())
                break;
            id = n.First()["id"].AsInteger();
            if (n.First()["rectype"].AsInteger() == 0) {
                nodes << id;
                break;
            }
        }
    }
    return nodes;
}

void TAlarmEngine::UpdateTreeMark(const MYALARM& alarm) {
    const bool on = alarm.AlarmState == AlarmPre || alarm.AlarmState == AlarmMain || alarm.HardwareAlarmOn;
    const QString key = TAlarmThread::AlarmKey(alarm.Name, alarm.ZelNo, alarm.Input, alarm.Port);
    QList<int> nodes;
    bool known = false;
    if (!m_store.DatabaseAway()) {
        try {
            // The right side is evaluated before the map entry is created. When markNodes throws,
            // no empty entry is left behind that would pass for a port without marks.
            nodes = m_markNodes[key] = markNodes(alarm);
            known = true;
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("ShowAlarm %"), e.message());
            m_store.Failed(e, nowMs());
        }
    }
    if (!known) {
        const auto it = m_markNodes.find(key);
        if (it == m_markNodes.end()) {
            // Shown once the database can tell where the port is.
            m_unmarked.insert(&alarm);
            return;
        }
        nodes = it->second;
    }
    // The position is known now, so the alarm no longer waits, whether it is being marked or
    // unmarked.
    m_unmarked.erase(&alarm);
    for (int node : nodes) {
        // A folder is marked while at least one port below it alarms. With A1T3 and A1T5 under
        // folder 7, the first sets the mark, clearing A1T3 leaves A1T5 in the set, and clearing
        // that one takes the mark off.
        auto it = m_display.find(node);
        if (on) {
            if (it == m_display.end()) {
                it = m_display.emplace(node, std::set<QString>{}).first;
                m_view->SetTreeMark(node, true);
            }
            it->second.insert(key);
        } else if (it != m_display.end()) {
            it->second.erase(key);
            if (it->second.empty()) {
                m_display.erase(it);
                m_view->SetTreeMark(node, false);
            }
        }
    }
}

void TAlarmEngine::Turn(const QDateTime& now) {
    // Kept rows go first; the waiting marks follow once the database answers and no row is left
    // over.
    m_store.Retry(now.toMSecsSinceEpoch());
    if (!m_unmarked.empty() && !m_store.DatabaseAway() && m_store.Kept() == 0)
        showUnmarked();
}

void TAlarmEngine::showUnmarked() {
    // The set is emptied before the walk because UpdateTreeMark inserts into and erases from
    // m_unmarked. Alarms that still cannot be placed put themselves back for a later turn.
    const std::set<const MYALARM*> unmarked = std::exchange(m_unmarked, {});
    for (const MYALARM* alarm : unmarked)
        UpdateTreeMark(*alarm);
}

void TAlarmEngine::databaseChanged(bool away) {
    m_view->SetStateLine(TranslateText(away ? DatabaseUnreachableText : DatabaseBackText));
    m_view->ShowDatabaseAway(away);
    if (away)
        return;
    // The copies are renewed before the waiting marks are drawn, so a read that fails there can
    // fall back on fresh positions.
    ReloadKeptDefaults();
    LoadPortDefs();
    showUnmarked();
}

std::set<int> TAlarmEngine::MarkedNodes() const {
    std::set<int> out;
    // An entry is removed with its last key, so each node found here is marked at present.
    for (const auto& [node, keys] : m_display)
        out.insert(node);
    return out;
}

// ---------------------------------------------------------------------------------------------

TMyRec::TMyRec(const QString& name, quint8 address, TAlarmEngine* engine) : tzelrec(name, address), m_engine(engine) {}

void TMyRec::PortChanged(quint8 group, quint8 port, quint8 state) {
    // The view hears of each change. The alarm check is left out only when ForceRefreshFlag is set
    // without ForceAll.
    m_engine->View()->PortChanged(Name, group, port, state);
    // A refresh the operator asked for only redraws.
    if (ForceAll || !ForceRefreshFlag)
        m_engine->PortAlarmCheck(Name, group, port, state);
}

void TMyRec::Poll() {
    // Must run first: the checks below use the request words and the error state that this poll
    // leaves.
    tzelrec::Poll();
    TTavikApi* api = GetApi();
    if (!api || Error || Request.words[3] != 1)
        return;
    TLineRecords lines{};
    TCtrlTimeStamp stamp{};
    if (!api->GetEolOfAllLines(lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data(), stamp.data())) {
        // Returning here drops the events of all four lines for this poll, as the records cannot
        // be relied on after a failed call.
        Error = true; // the connection thread reports it
        return;
    }
    for (int n = 0; n < 4; ++n) {
        const TLineRecord& rec = lines[std::size_t(n)];
        if (!LineEventReported(rec))
            continue;
        // Without line parameters every parameter is 0xFFFF: no caption.
        const QString caption = LineStateText(SrqParams.params[std::size_t(n)]);
        // The line number passed on is zero-based and also selects the caption's parameter, so
        // record, caption and event belong to the same line.
        m_engine->LineEvent(Name, n, stamp, caption, KeyOfRecord(rec));
    }
}

void TMyRec::ControllerError() { m_engine->ControllerError(*this); }

void TMyRec::ControllerUp() { m_engine->ControllerUp(*this); }

} // namespace tav
