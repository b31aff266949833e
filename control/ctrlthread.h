#pragma once
// One long-lived connection per network of the installation (TCtrl, a thread that polls the
// controllers behind it round-robin) and the container of at most 20 of them. Every record hook
// runs on the main thread through the connection's MainThreadSync. The thread's own device
// calls and those the hooks make are serialised by one lock per connection, which is never held
// while waiting for the main thread.
#include "control/silentprobe.h"
#include "control/zelrec.h"
#include "foundation/mainthreadsync.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

#include <array>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tav {

class tcommparam;

// The wait after a network interface answers again, from its "TOT" reply: the reply's two
// bytes (low first) when it has exactly two, else 30000; plus 2000, at most 65535.
quint16 RebootWaitFromReply(bool replied, const QByteArray& reply);
// How long to wait when the interface answers at `now`, the connection having been closed at
// `t0` (both milliseconds): what is left of the reboot wait; nothing once it has passed.
qint64 RebootWaitLeft(quint16 rebootWait, qint64 now, qint64 t0);

class TCtrl : public QThread {
public:
    // The same classes serve three programs; set once at program start.
    //  Control:  the control centre.
    //  Turnward: CollectUnavailable / StartAll need every record / connection.
    //  Pass:     as Turnward; state 0 asks for a deadly network error first, a single record
    //            that answers but cannot be activated keeps the thread in state 0, and
    //            RefreshAll calls Spare3 only.
    enum class Variant { Control, Turnward, Pass };
    static void SetVariant(Variant variant);
    static Variant GetVariant();

    // Shortest turn of the loop in milliseconds: on loopback the device calls alone would spin.
    // It paces the thread while a controller has something to report, while a record in error is
    // revived on the connection itself (a serial line), and on a connection that cannot be
    // waited on (see IdlePollMs).
    static constexpr int MinTurnMs = 10;
    // While every controller of a connection is quiet the thread waits on the connection until
    // its interface tells of a service request, another thread wakes it, or this time passes;
    // then it asks each controller once (a controller that stopped answering is found so).
    static constexpr int IdlePollMs = 1000;
    // At most one connect retry and one revival of a record per this time; a controller in
    // error behind a network interface is probed aside at this pace.
    static constexpr int RetryPauseMs = 1000;
    // The framing argument of every connect to a connection's port.
    static constexpr quint8 ConnectBits = 1;

    TCtrl(quint16 plantPassword, const QString& rpcServer, const QString& port, int connectionType);
    ~TCtrl() override; // ends the thread first when it runs

    // Adds the record (set up at its controller) and returns it; nullptr, the record dropped,
    // when the name is there already.
    tzelbaserec* AddController(const QString& name, std::unique_ptr<tzelbaserec> rec, bool kind1, bool kind2,
                               bool kind3, bool kind4, const std::array<qint16, 4>& params);
    bool ActivateServiceRequest(tzelbaserec* rec);
    int GetControllerCount() const { return int(Records.size()); }
    tzelbaserec* GetController(int index) const;
    tzelbaserec* FindController(const QString& name) const;
    QString GetPort() const { return Port; }
    QString GetRpcServer() const { return RpcServer; }
    bool CollectUnavailable(QString& list) const;

    // Asks the thread to end: every wait ends at once, pending main-thread calls are cancelled.
    void Terminate();
    // Ends the thread's wait on the connection: its next turn asks every controller.
    void Wake();
    bool Terminated() const { return m_terminated.load(); }
    // Runs fn holding the connection's device lock (for device calls on the main thread), then
    // wakes the thread.
    void WithDevice(const std::function<void()>& fn);
    // The same when the lock is free at once; false (fn not run) while it is held.
    bool TryWithDevice(const std::function<void()>& fn);

    bool Connected = false;
    bool Started = false;
    quint16 RebootWait = 0;
    QString RpcServer;
    QString Port;
    quint16 PlantPassword = 0;
    int ConnectionType = 0;
    std::unique_ptr<TTavikApi> Api;
    std::unique_ptr<tcommparam> CommParam;
    std::vector<std::pair<QString, std::unique_ptr<tzelbaserec>>> Records;

protected:
    void run() override;

private:
    // The thread's states; each turn acts on one and goes on with the one it returns.
    enum class State {
        Poll,           // the round-robin turn over the records
        NetworkDown,    // every record in error: the connection is closed
        AwaitInterface, // a network interface answers the ping again, then its reboot wait
        Connect,        // the connection is made again
        Reactivate,     // the service requests of each record are activated again
    };
    State poll();
    State networkDown();
    State awaitInterface();
    State reconnect();
    State reactivate();
    // The round-robin step of a turn in state Poll.
    State pollRecords();
    // What a turn found, for its pace.
    struct Turn {
        bool polled = false;   // the round-robin step ran
        bool reported = false; // a controller had something to report
        bool retrying = false; // a record in error is revived on this connection, at the turns' pace
    };
    // The one place that paces the turns: waits on the connection or sleeps after the turn that
    // began at turnStart; false when terminated.
    bool pace(qint64 turnStart, const Turn& turn);

    bool hook(tzelbaserec* rec, void (tzelbaserec::*fn)());
    bool sleepMs(qint64 ms); // false when terminated
    // Waits on the connection for ms at most; NotSupported when it cannot be waited on.
    TTavikApi::Wait waitOnConnection(qint64 ms);
    qint64 now() const { return m_clock.elapsed(); }
    enum class Revival { NoAnswer, NotActivated, Up };
    Revival revive(std::size_t index);
    bool activate(tzelbaserec* rec); // with the device lock held
    // Device calls under the device lock whose failures go to the program log only; false also
    // when they threw (traced).
    bool quiet(const std::function<bool()>& calls);
    // A record's fault goes to the event log (and the service keeper) once when it begins, its
    // end once when the record is up again.
    void faultBegins(std::size_t index);
    void up(std::size_t index);                          // the end of its fault, ControllerUp
    void down(std::size_t index, const QString& templ); // SetError with name|status, ControllerError
    bool reviveDue(std::size_t index);
    enum class Polled { Quiet, Reported, Retrying };
    // Polls one record, or asks whether a record in error answers again.
    Polled roundRobin(std::size_t index);
    Polled retry(std::size_t index);
    // The probe of a connection's controllers in error on a connection of its own (a network
    // interface with more than one controller); nullptr where their neighbours would wait for
    // nothing or a second connection cannot be made (a serial line has one user).
    TSilentProbe* probe();
    void sendZeroMasks();

    MainThreadSync m_sync;
    std::mutex m_device;
    std::atomic<bool> m_terminated{false};
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    int m_wakeFd = -1;      // an event: Wake and Terminate end the wait on the connection
    bool m_canWait = true;  // the connection gives notices (until a wait finds it does not)
    QElapsedTimer m_clock;
    std::vector<qint64> m_lastRevive;
    std::vector<qint64> m_dayStart, m_dayEnd; // the day of each record's LastPoll, ms since the epoch
    std::vector<char> m_faultReported; // per record: its fault is in the event log
    bool m_zeroSent = false;
    // The turn's state between turns.
    std::size_t m_next = 0;       // the round-robin index
    std::size_t m_reactivate = 0; // the next record to activate after a connect
    qint64 m_downAt = 0;          // when the connection was closed or the last connect failed
    qint64 m_lastConnect = -RetryPauseMs;
    // The next turn asks every controller (after a wait on the connection), and the turn before
    // was an early one (a notice ended the rest of a busy turn).
    bool m_round = false, m_early = false;
    Turn m_turn; // what the current turn found
    std::mutex m_probeLock; // guards m_probe against Terminate on another thread
    std::unique_ptr<TSilentProbe> m_probe;
};

class TCtrlContainer {
public:
    static constexpr int MaxConnections = 20;

    // A negative password: the USRID parameter, else the operator is asked.
    explicit TCtrlContainer(int plantPassword);
    virtual ~TCtrlContainer(); // ends every thread, cancels their main-thread calls, joins them
    TCtrlContainer(const TCtrlContainer&) = delete;
    TCtrlContainer& operator=(const TCtrlContainer&) = delete;

    int AddConnection(const QString& rpcServer, const QString& port, int connectionType);
    TCtrl* FindConnection(const QString& rpcServer, const QString& port) const;
    TCtrl* GetConnection(int index) const; // 1-based
    int Count() const { return int(m_connections.size()); }
    bool StartAll(QString& unavailable);
    void RefreshAll();
    int GetPlantPassword() const { return PlantPassword; }
    tzelbaserec* FindController(const QString& name) const;
    bool LocateController(const QString& name, tzelbaserec*& rec, TCtrl*& ctrl) const;

    int PlantPassword = 0;
    bool PasswordGiven = true;

private:
    std::vector<std::unique_ptr<TCtrl>> m_connections;
};

} // namespace tav
