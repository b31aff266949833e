#pragma once
// The tray collector TavPass: one control thread per network connection of the anti-passback
// controllers, the permit and commit passes of the core answered from the database (transaction 0
// reads, transaction 5 commits), the directions in tblpasspers, each controller's last access in
// tblpasszel and the free places in tblpass. Only one collector runs in the installation (the
// row lock of TBLLCKPASS). No widgets: the tray form shows what ITrayHost is told.
#include "antipassback/permit.h"
#include "control/ctrlthread.h"
#include "foundation/locks.h"

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace tav {

extern const QString TavPassActiveText;     // another collector holds the lock
extern const QString TrayTipStart;          // "TavPass"
extern const QString TrayTipPlay;           // "TavPass (Play)"
extern const QString TrayTipPause;          // "TavPass (Pause)"
extern const QString TrayTipErrorPrefix;    // "Fehler : "
extern const QString TrayTipEnding;         // "Programm wird beendet"
extern const QString TrayAbortTrace;        // "Programm wird abgebrochen"
extern const QString TrayControllerErrorTrace; // "AN ERROR OCCURED"

extern const QString TrayRestartQuestion;  // after another database was chosen

enum class TrayIconKind { Normal, Pause, Error };

// The program's ini file: the ini folder and the program's ini name.
QString TrayIniFile();
// The database chosen for the next start goes to the ini file's [Database] section; true when the
// operator then wants the program to end.
bool RememberTrayDatabase(const QString& iniFile, const QString& server, const QString& dir, const QString& name);

// What the collector needs of its tray: the icon with its tip, and the end of the program.
class ITrayHost {
public:
    virtual ~ITrayHost() = default;
    virtual void ShowIndication(TrayIconKind icon, const QString& tip) = 0;
    virtual void Terminate() = 0;
};

// The anti-passback rules on the database. Lookups read transaction 0; a commit runs in
// transaction 5. The direction a decision and a commit use is the one the controller's record
// holds for the line (LineDirection); the free places use the pass's own direction.
class TPassDbStore : public IPassStore {
public:
    using LineDirectionFn = std::function<int(const QString& controlName, int lineIndex)>;

    TPassDbStore(IAlarmOutput& output, LineDirectionFn lineDirection)
        : m_output(output), m_lineDirection(std::move(lineDirection))
    {
    }

    // The configuration's pass type: the one type of all passes, else 0.
    void ReadPassType();
    int PassType() const { return m_passType; }
    void SetPlantPassword(int password) { m_plantPassword = password; }

    void Lock() override {}
    void Unlock() override {}
    // The person's own pass holding the line ends the search; a group's pass may be replaced
    // by a later row. A database error is traced and finds nothing.
    bool Lookup(const QString& keyText, const QString& controlName, int lineIndex, TPassHit& hit) override;
    // No lookup: the pending state's pass, id and type with the record's direction of the line.
    bool LineEventHit(const QString& keyText, const QString& controlName, int lineIndex, const tstate& pending,
                      TPassHit& hit) override;
    bool ContingentFree(const QString& passId, int event) override;
    // The direction and its time, the controller's last access, the free places; in
    // transaction 5, rolled back and reported in an information box when it fails. The
    // controller's last access holds whole seconds; its milliseconds count the accesses of that
    // second committed at each line (SyncWithCommitted), so a replay tells them from the others.
    void CommitAccess(const TPassHit& hit, const QString& controlName, TDateTime time) override;
    // The collector's replay commits each access with CommitAccess: nothing else to keep.
    void ReplayAccess(const TPassHit& hit, TDateTime time) override;
    void ControllerSynced(const QString& controlName, TDateTime time, const QStringList& taken) override;

    // The controller's last committed access; false unless tblpasszel has exactly one row.
    bool ReadControllerSync(const QString& controlName, TDateTime& sync);
    // Every direction undetermined (no replay possible).
    void ClearDirections();
    // The alarm output of the pass: the state for alarm or normal on the pass's alarm port.
    void SendAlarmSignal(const QString& passId, bool alarm);
    // Contingents: each pass's output after its free places (none free: alarm).
    void InitAlarmOutputs();

private:
    IAlarmOutput& m_output;
    LineDirectionFn m_lineDirection;
    int m_passType = 0;
    int m_plantPassword = 0;
};

// A controller's last access in tblpasszel: the second of the time, and in its milliseconds
// 1 + the number of accesses of that second committed at each line (at most
// MaxCommittedPerLine a line, the digits of base MaxCommittedPerLine + 1). A time of whole
// seconds (written before the count was kept) stands for every access of its second.
constexpr int MaxCommittedPerLine = 4;
TDateTime SyncWithCommitted(TDateTime time, const std::array<int, 4>& committed);
std::array<int, 4> CommittedAtSync(TDateTime sync);

// One access of the start-up replay.
struct oprotocol {
    QString ControlName;
    int LineIndex = 0;
    TDateTime Time; // controller time + clock offset
    TPassKeyCode Key{};
    TDateTime ControllerTime; // as the protocol holds it: what a commit stores
    bool AtSync = false;      // in the second of the controller's last commit: it may be committed
    QString SortKey() const; // yyyyMMddhhmmss
};

// The accesses of the controller's protocol from the newest item back while the item is not
// older than the second of sync (the controller's last commit holds whole seconds: another access
// of that second may not have been committed); each with the offset added. An item of another
// type or text is passed over.
void CollectReplayEntries(IEventSource& source, const QString& controlName, TDateTime sync, double offsetDays,
                          std::vector<oprotocol>& entries);
// Looks each access up and commits it with its controller time, oldest first (of equal times the
// one read later first: items are read newest first); of the accesses of the second of a
// controller's last commit, a line's first ones as many as were committed are passed over (the
// accesses of one line follow each other, in the protocol as in the commits).
void ApplyReplayEntries(std::vector<oprotocol> entries, TPassDbStore& store);

class TTavPassCollector;

namespace traypass {
// The collector's controller record: its last access (for the start-up replay) and the
// direction of each of its four lines.
class tmyrec : public tzelbaserec {
public:
    tmyrec(const QString& name, quint8 address, TTavPassCollector& collector)
        : tzelbaserec(name, address), m_collector(collector)
    {
    }

    void Poll() override;
    void ControllerError() override;
    void DayChanged() override;

    TDateTime Sync;
    std::array<int, 4> LineEvents{};

private:
    TTavPassCollector& m_collector;
};
} // namespace traypass

class TTavPassCollector {
public:
    // output: the alarm outputs (the device in the program); folder: where Notabox is looked
    // for first (the program's folder).
    TTavPassCollector(ITrayHost& host, IAlarmOutput& output, const QString& programFolder);
    ~TTavPassCollector(); // Stop
    TTavPassCollector(const TTavPassCollector&) = delete;
    TTavPassCollector& operator=(const TTavPassCollector&) = delete;

    // The lock, the controllers, the replay, the threads; false when the collector cannot run
    // (the host was told to terminate where the program ends).
    bool Start();
    // Pause icon, the threads end, the lock is released.
    void Stop();
    bool Running() const { return m_running; }
    bool Aborting() const { return m_aborted; }

    // The error icon with the tip and the trace block; the next poll clears it.
    void ShowError(const QString& controlName, const QString& text);
    void ClearError();
    // A fatal controller error: trace, Notabox once, the program ends.
    void ControllerFailed();
    // A record's requests (unless aborting); an unreadable request is shown as an error.
    void PollRecord(traypass::tmyrec& rec);

    int LineDirection(const QString& controlName, int lineIndex) const;
    TPassDbStore& Store() { return m_store; }
    TSetState* States() const { return m_states.get(); }
    TCtrlContainer* Container() const { return m_container.get(); }

private:
    bool buildControllers();
    void startupReplay();
    void replayRecord(TCtrl& connection, traypass::tmyrec& rec, std::vector<oprotocol>& entries);
    std::vector<traypass::tmyrec*> records() const;
    void startNotabox();

    ITrayHost& m_host;
    QString m_programFolder;
    TPassDbStore m_store;
    std::unique_ptr<tlock> m_lock;
    std::unique_ptr<TCtrlContainer> m_container;
    std::unique_ptr<TSetState> m_states;
    bool m_running = false;
    bool m_errorShown = false;
    bool m_aborted = false;
};

} // namespace tav
