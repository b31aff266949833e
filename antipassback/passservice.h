#pragma once
// The anti-passback daemon: loads the configuration file, opens one connection thread per network
// of the configured controllers, brings the directions up to date from the controllers' protocols
// and then answers their permit requests. Start and stop run on threads of their own; every record
// hook runs on the main thread (the connection threads' main-thread calls).
#include "antipassback/passconfig.h"
#include "antipassback/passrec.h"
#include "antipassback/passstate.h"
#include "control/ctrlthread.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace tav {

class TAntipassbackService;

class TStartThread : public QThread {
public:
    explicit TStartThread(TAntipassbackService& service) : m_service(service) {}

protected:
    void run() override;

private:
    TAntipassbackService& m_service;
};

class TInitThread : public QThread {
public:
    TInitThread(TAntipassbackService& service, TCtrl* connection, int slot)
        : Connection(connection), m_service(service), m_slot(slot)
    {
    }
    std::atomic<bool> Done{false};
    std::atomic<bool> Success{false};
    TCtrl* Connection;
    // What the thread read of its controllers' protocols (valid once Done).
    std::vector<TReplayEntry> Entries;
    std::vector<TReplayPosition> Positions;

protected:
    void run() override;

private:
    TAntipassbackService& m_service;
    int m_slot;
};

// Keeps the manager informed while the stop frees everything; here its reports are traces.
class TStopThread : public QThread {
public:
    void Finish();
    std::atomic<bool> StopRequested{false};
    std::atomic<bool> Finished{false};

protected:
    void run() override;
};

class TAntipassbackService : public IPassRecordHost {
public:
    struct Settings {
        QString DataDir;      // the configuration file's folder
        QString TempDir;      // the write-back's temporary file
        QString ConfigDir;    // the controllers' RTC.STA copies, one subfolder per thread
        QString UploadTarget; // where the write-back is uploaded (service-keeper target); empty: derived
        ConfigUploadFunction Upload;
        // Asked once when a start fails; the program then stops the service and ends non-zero.
        std::function<void()> StopSelf;
        std::shared_ptr<IAlarmOutput> AlarmOutput; // empty: the device
    };

    explicit TAntipassbackService(Settings settings);
    ~TAntipassbackService() override;

    // The name from SVCNAME (default "AntipassbackService").
    void ServiceCreate();
    QString Name() const { return m_name; }
    bool ServiceStart();
    // Asks the start thread to end and waits for it, then frees the connections, the model and
    // the pending states. Never call it on the main thread while connections run.
    void ServiceStop();
    bool StartFailed() const { return m_startFailed.load(); }
    bool Running() const { return m_running.load(); }

    // The unit file and the registry values of an installed service; the traces of the removal.
    static QString ServiceFileText(const QString& name, const QString& program, const QString& commonAppData);
    static bool ServiceAfterInstall(const QString& name, const QString& program, const QString& unitFolder,
                                    const QString& dataDir, QString& error);
    static void ServiceAfterUninstall(const QString& name, const QString& unitFolder);

    void LogInfo(const QString& message) override;
    void LogError(const QString& message) override;
    TPassRules& Rules() override { return *m_rules; }
    TSetState& States() override { return *m_states; }

    bool CreateControllers();
    bool RunInitThreads();

    QString ConfigFilePath() const;
    QString StateFilePath() const;
    // The last configuration that loaded, encrypted: what the service runs on when a new file
    // cannot be read.
    QString LastGoodFilePath() const;
    bool StopRequested() const { return m_stopRequested.load(); }
    tpassdb* Model() const { return m_model.get(); }
    TCtrlContainer* Container() const { return m_container.get(); }

private:
    friend class TStartThread;
    friend class TInitThread;
    void runStart();
    void failStart(const QString& text);

    Settings m_settings;
    QString m_name;
    std::unique_ptr<tpassdb> m_model;
    std::unique_ptr<TCtrlContainer> m_container;
    std::unique_ptr<TStartThread> m_startThread;
    std::unique_ptr<TStopThread> m_stopThread;
    std::unique_ptr<TSetState> m_states;
    std::unique_ptr<TPassStateFile> m_stateFile;
    bool m_stateRestored = false;
    std::shared_ptr<IAlarmOutput> m_output;
    std::unique_ptr<TPassRules> m_rules;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_startFailed{false};
    std::atomic<bool> m_running{false};
    std::once_flag m_stopSelfOnce;
};

// A service name as a unit name: "/" becomes "-"; every byte of the UTF-8 text other than a
// letter, digit, ":", "_" or a "." that does not begin it becomes "\xNN".
QString UnitNameEscape(const QString& name);
// One argument of ExecStart=: "%" and "$" doubled; double-quoted (with "\" and "\"" escaped)
// when it holds white space, quotes, a backslash or ";", or is empty.
QString UnitCommandArgument(const QString& argument);

// The event-log source of the daemon's entries.
extern const QString TurnwardEventSource; // "Turnward"

} // namespace tav
