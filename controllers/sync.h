#pragma once
// The synchronisation engine: brings controllers up to date from the pending-work queue. It owns
// one device API object and so one open connection at a time, connects to each controller
// through its network, builds the controller files in the configuration folder, transfers them
// and reports every step into the transfer log. A success flag, set at every connect and ANDed
// with every step, decides whether the run may delete a row of the queue.
#include "controllers/deviceapi.h"
#include "foundation/platform/tavdatetime.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tav {

class todofile;
class TKeyTableShared;

// The protocol fetch the engine calls for action 5; its result never touches the success flag.
class ISyncProtocolFetch {
public:
    virtual ~ISyncProtocolFetch() = default;
    virtual bool FetchProtocol(todofile& engine, const QString& zelId, bool ask) = 0;
};

// Opens the connection of a network: kinds 1 to 4 through Connect; kind 0 calls the modem of the
// tblmodem row named by Port (number, callback) on the line of the setting "ModemPort" (none set:
// fails). Reads in the transaction.
bool OpenNetworkConnection(TTavikApi& api, const QString& server, const QString& port, qint32 kind, quint8 bits,
                           int transaction);

// The summer-time settings as tbldatetime holds them (an empty date stays unset).
struct TSummerTimeRule {
    bool use = false;
    bool autoCalc = false;
    int minutes = 0;
    std::optional<TDateTime> start;
    std::optional<TDateTime> end;
};
// The SW.CFG record: start month, day, hour, minute, end month, day, hour, minute, shift hours and
// minutes; start month 255 = the controller computes the dates, 0 = no summer time. The dates are
// wall-clock times taken from the stored values themselves: the controller switches at 02:00 on
// the last Sunday of March although that hour does not exist in the computer's zone.
QByteArray SummerTimeRecord(const TSummerTimeRule& rule);
// The single row of tbldatetime read in the numbered transaction; none when the row is missing.
// Database errors are thrown.
std::optional<TSummerTimeRule> ReadSummerTimeRule(int transaction);

class todofile {
public:
    // UserId -1: the USRID start parameter, else the question for the installation password.
    todofile(bool showProgress, bool withLog, int transaction, bool errorsOnly, int userId);
    ~todofile();
    todofile(const todofile&) = delete;
    todofile& operator=(const todofile&) = delete;

    bool Success() const { return m_success; }
    TTavikApi& Api() { return *m_api; }
    // The folder the controller files are built in (default: the configuration folder).
    void SetFolder(const QString& folder) { m_folder = folder; }
    QString Folder() const { return m_folder; }
    void SetProtocolFetch(ISyncProtocolFetch* fetch) { m_fetch = fetch; }
    // Rows the key tables of all controllers share, read by the first key table built and used
    // by the others; none (the default): each key table reads its own.
    void ShareKeyTableRows(std::shared_ptr<TKeyTableShared> shared) { m_keyTableShared = std::move(shared); }

    bool Connect(const QString& zelId, const QString& portOverride, bool serialInit, bool checkFirmware, quint8 bits);
    bool WriteConfiguration(const QString& zelId);
    bool WriteKeyTable(const QString& zelId);
    bool WriteClock();
    bool WriteSummerTime();
    bool FetchProtocol(const QString& zelId, bool ask);
    // The error (kind 8) or configuration protocol (kind 4) of the connected controller as the
    // text file FileName: the header and one line per entry, or "Keine Daten vorhanden". A
    // failed status or protocol fetch clears the success flag.
    bool FetchTextProtocol(const QString& zelId, const QString& fileName, quint8 kind);
    bool WarmStart();
    bool ColdStart();
    bool LoadDrivers();
    bool SendSyncNumber(const QString& zelId);
    bool SendSignalling();
    bool SendFile(const QString& path);
    bool ReadHwStatus(TZelHwInfo& info);
    int GetUserId() const { return m_api->GetUserId(); }
    bool ChangeUserId(int userId);
    bool SetInstallationPassword(const QString& zelId, int newPassword);
    bool LoadFirmware();
    // Cold start, then waits up to 100 s for the controller to come back at address 0 (the
    // first 29 s probing it); tblzel.address := 0. True when the controller answered.
    bool RestartAtAddressZero(const QString& zelId, quint8 bits);

    void LogText(const QString& text, const QString& args = QString());
    void LogErrorText(const QString& text, const QString& args = QString());

private:
    bool step(bool ok) { m_success = m_success && ok; return ok; }
    bool connectInner(const QString& zelId, const QString& portOverride, bool serialInit, bool checkFirmware, quint8 bits);
    bool FirmwareKnowsVersion(const TZelHwInfo& info);
    // A controller on a serial bus that does not answer in 8-bit framing may still speak 9 bits:
    // reached in 9-bit mode it is set to address 0 and, in 8-bit mode again, given its address
    // back and selected. False when it is not found or cannot be readdressed.
    bool retryIn9Bit(const QString& zelId, quint8 address);
    bool addressNewController(const QString& zelId, const QString& zoneId, const QString& storedSerial, bool serialInit,
                              bool checkFirmware, quint8 bits);
    bool sendCommand(quint16 code, const QByteArray& params);
    QString path(const QString& name) const;

    std::unique_ptr<TTavikApi> m_api;
    int m_transaction;
    bool m_success = false;
    QString m_folder;
    ISyncProtocolFetch* m_fetch = nullptr;
    std::shared_ptr<TKeyTableShared> m_keyTableShared;
    // The open connection; kind -1 = none.
    QString m_port;
    QString m_server;
    qint32 m_kind = -1;
};

// The lowest bus address 1 to 63 not among the addresses (ascending, each above 0); 0 when
// all are taken.
int NextFreeBusAddress(const QList<int>& usedAscending);

// What is wrong with the interface versions stored for a network (tblnetwork.localport,
// rpcversion, zelnetversion): a comm server that is not the current one (kinds 2 and 4), or a
// ZEL-Net interface whose LAN driver is not (kinds 3 and 4). Shared by the synchronisation
// dialog, which marks such rows, and the run, which leaves their controllers unconnected.
enum class NetworkVersionFault { None, CommServer, ZelNet };
NetworkVersionFault WrongVersion(int networkKind, int rpcVersion, int zelnetVersion);

// One row of a synchronisation run.
struct TSyncRow {
    QString zelId;
    int action = 0;
    // Listed from the pending-work queue: carried out only while it is still queued when its
    // controller's turn comes (another workstation's run may have done it since it was listed).
    bool fromQueue = false;
};

struct TSyncOptions {
    QString portOverride;        // a serial port used instead of the controllers' networks
    bool serialInit = false;     // new controllers are addressed by their serial number
    bool alwaysSendClock = false;
    bool detailedLog = false;    // the log holds every step, not only the errors
    bool protocolDialog = false; // the run was started for protocol fetches
    QString folder;              // empty: the configuration folder
    bool showProgress = true;    // the progress window of the transfers
    // Called after a row's action was carried out, before the row may leave the queue (tests
    // change the data there, as another workstation could).
    std::function<void(const TSyncRow&)> afterAction;
};

// Carries out the rows in order, controller by controller, and deletes each row whose action
// succeeded while the controller's connection and every earlier action of it succeeded, and
// only while nobody queued the row again in the meantime. Each controller is held for the run
// while it talks to it (TControllerRunLock): a controller that another run holds is left out,
// and so are rows from the queue that another run has done meanwhile; the transfer log says so.
// Returns false when the engine could not be created.
bool RunSynchronisation(const QList<TSyncRow>& rows, const TSyncOptions& options, ISyncProtocolFetch* fetch = nullptr,
                        int userId = -1);

} // namespace tav
