#pragma once
// The device API: the one object through which the programs talk to the door controllers and
// the network interfaces. One connection at a time (serial line, network interface, or either
// through a comm server) and a current controller address on it. Every operation calls an entry
// point of the network library, loaded at run time, or the same operation as a remote call
// when a comm server was named; every operation leaves a status (0 = success) whose German text
// GetStatusText gives.
#include "controllers/apiinfo.h"
#include "foundation/interfaceversions.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>

namespace tav {

class TClient;
class tcommparam;

// Status codes of the device API.
enum DeviceStatus : qint32 {
    DevOk = 0,
    DevInvalidConnection = 1,
    DevInvalidAddress = 2,
    DevAccessDenied = 4,
    DevTransferFailed = 512, // also: cancelled, or the controller does not answer
    DevBadParameters = 1024,
    DevConnectFailed = 2048,
    DevWrongVersion = 8192,
    DevModemFailed = 0x4000,
    DevUnknown = 0x8000,
    DevRpcError = 0x10000,
    DevLibraryMissing = 0x20000,
    DevTftpError = 0x40000,
    DevDeadly = 0x80000,
};

// Connection kinds (tblnetwork.localport).
enum ConnectionKind : qint32 {
    KindModem = 0,
    KindSerial = 1,
    KindSerialOnServer = 2,
    KindNet = 3,
    KindNetOnServer = 4,
};

// Hardware status, 28 bytes: 9 leading bytes, the 16-character serial number, 3 trailing bytes.
struct TZelHwInfo {
    std::array<quint8, 28> bytes{};
    static constexpr int SerialOffset = 9;
    static constexpr int SerialSize = 16;
    QString Serial() const; // the serial text up to the first zero byte
    // Keeps a serial of digits (ending early with a zero byte); anything else becomes zeros.
    void CleanSerial();
};

struct TServiceRequest {
    std::array<quint32, 4> words{}; // word k (1..4 as index 0..3) = 1: request of kind k pending
};
struct TSrqMask {
    std::array<quint32, 4> words{}; // 0 / 1
};
struct TSrqParams {
    std::array<quint16, 4> params{}; // one per line
};

// One network card of a computer (GetMacAddresses).
struct oadapter {
    QString hidden;
    QString name;
    QString mac; // upper case; the key
    QString ip;
    QString mask;
    QString gateway;
    QString dhcp;
    QString wins;
};

// One network interface found by SearchZelNet.
struct osearch {
    QString serial;
    std::array<quint8, 4> ip{};
};

// The transfer log a device API writes its result lines to (the program's log window).
class ITransferLog {
public:
    virtual ~ITransferLog() = default;
    virtual void AddLine(const QString& templ, const QString& args) = 0;
    virtual void AddError(const QString& templ, const QString& args) = 0;
};
using TransferLogFactory = std::function<std::unique_ptr<ITransferLog>()>;

// The telephony line a modem connection is made on: one line, one call, and the communication
// handle of the call that the network library talks through. The program installs one for the
// whole run (TTavikApi::SetModemLine); its state flags change while the device API pumps
// messages during its waits.
class IModemLine {
public:
    virtual ~IModemLine() = default;
    virtual void Reset() = 0;                              // flags false, no line, call or handle
    virtual int FindLine(quint32 permanentLineId) = 0;     // device index, -1 when none
    virtual qint32 OpenLine(int device) = 0;               // data modem; 0 or a negative error
    virtual qint32 MakeCall(int device, const QString& number) = 0; // 0 started, or a negative error
    virtual bool Busy() const = 0;
    virtual bool Connected() const = 0;
    virtual void Drop() = 0;                               // drops the call, if any
    virtual qint64 GetCommHandle() = 0;                    // -1 after an error
    virtual bool Close() = 0;                              // comm handle, call and line; true when all closed
    virtual void ProcessMessages() {}                      // one pass of the line's pending messages
};

class TTavikApi {
public:
    static constexpr qint32 InterfaceMajor = InterfaceVersionMajor;
    static constexpr qint32 InterfaceMinor = InterfaceVersionMinor;

    // UserId < 0: taken from the USRID parameter, else asked ("Anlagenpasswort eingeben").
    TTavikApi(int userId, bool withProgressWindow, bool withLog, bool noRetryDialog, bool errorsOnlyToLog);
    ~TTavikApi();
    TTavikApi(const TTavikApi&) = delete;
    TTavikApi& operator=(const TTavikApi&) = delete;

    // Where the network library is loaded from: the path set here, else TAV_APINET_LIBRARY,
    // else libtavapinet.so in the program folder.
    static void SetLibraryPath(const QString& path);
    static QString LibraryPath();
    // The waits of the file transfers (retries, pacing); tests replace them. Empty: real sleeps.
    static void SetSleepFunction(std::function<void(int ms)> sleep);
    // The transfer log made for an object created with WithLog. Empty: no log.
    static void SetTransferLogFactory(TransferLogFactory factory);
    // The anti-passback programs carry an older form of the API: a negative user id is always
    // asked for (USRID is not read), the remote-call client maps every transport failure to
    // 0x10000, and the status table has no texts for 32769 to 32773. Set once at program start.
    enum class Variant { Current, Pass };
    static void SetVariant(Variant variant);
    static Variant GetVariant();
    // The remote-call client for a comm server (tests point it at their server's port).
    using ClientFactory = std::function<std::unique_ptr<TClient>(const QString& host)>;
    static void SetClientFactory(ClientFactory factory);
    // The telephony line of modem connections (none: every modem connection fails with 2048).
    static void SetModemLine(std::shared_ptr<IModemLine> line);
    static std::shared_ptr<IModemLine> ModemLine();

    bool IsOk() const { return m_status == 0; }
    void ClearStatus() { m_status = 0; }
    qint32 Status() const { return m_status; }
    void SetStatus(qint32 status) { m_status = status; }
    void GetStatusText(QString& text) const { text = StatusText(m_status); }
    QString GetStatusText() const { return StatusText(m_status); }
    static QString StatusText(qint32 status); // translated
    int GetUserId() const { return m_userId; }

    void SetProgressSink(Tapiinfo* sink, bool visible); // takes ownership; nullptr ignored
    Tapiinfo* ProgressSink() const { return m_sink.get(); }
    bool Reporting() const { return m_reporting; }
    // Whether a failed call goes to the event log (and the service keeper) besides the program
    // log; a caller that already reported a lasting fault turns it off while it retries.
    void SetErrorEvents(bool on) { m_errorEvents = on; }
    bool ErrorEvents() const { return m_errorEvents; }
    // Off: a failed call makes no log or event-log entry (the caller reports it in its own words).
    void SetReporting(bool on) { m_reporting = on; }
    ITransferLog* TransferLog() const { return m_log.get(); }
    void SetController(const QString& name, quint8 address);
    QString ControllerName() const { return m_zelName; }
    quint8 Address() const { return m_address; }
    QString PortName() const { return m_portName; }
    QString CommServerName() const { return m_serverName; }
    qint32 Handle() const { return m_handle; }
    qint32 Kind() const { return m_kind; }
    void LogOk(const QString& text, const QString& statusText);
    void LogError(const QString& text, const QString& statusText);
    // The error blocks written into the transfer log so far.
    int ErrorsLogged() const { return m_errorsLogged; }
    static void GetFileCaption(const QString& fileName, QString& caption);

    void TraceBegin(const QString& msg, const QString& args = QString());
    bool TraceEnd(const QString& msg, const QString& args = QString());

    // Connection.
    bool ConnectCommServer(const QString& server);
    void CloseCommServer();
    bool Connect(const QString& server, const QString& port, qint32 kind, quint8 bits);
    // Calls the controller's modem on the line with the permanent id LineId and opens the
    // connection through the call; with WaitForCallback the controller is expected to hang up
    // and call back.
    bool ConnectModem(quint32 lineId, const QString& number, bool waitForCallback);
    QString DialNumber() const { return m_dialNumber; }
    bool Disconnect();
    bool ChangeUserId(int newUserId, quint8 bits);
    bool CheckVersion(qint32 major, qint32 minor);

    // Controller operations on the open handle and the current address.
    bool SelectController(const QString& name, quint8 address);
    bool IsControllerUp(quint8 address);
    bool CheckControllerUp(quint8 address);
    bool IsZelUp(quint8 address);
    bool GetVersion(quint8* version /*32*/);
    bool SetAddress(quint8 newAddress);
    bool SetAddressWithSerial(quint8 newAddress, const QString& serial);
    bool SetUserId(int newUserId);
    bool GetHwSta(TZelHwInfo& info);
    bool SetName(const quint8* nameRec /*29*/);
    bool GetFileLength(const QString& fileName, int& length);
    bool SetCallbackNumber(const QString& number);
    bool ReadFile(const QString& fileName, int length);
    bool WriteFile(const QString& fileName);

    // Queries with their own comm-server name (empty = this computer).
    bool GetComPorts(const QString& server, QStringList& list);
    bool GetMacAddresses(const QString& server, QList<oadapter>& list);
    bool SearchZelNet(const QString& server, const QString& localAddress, const QString& targetAddress, qint32 mode,
                      quint16 port2, quint16 port1, bool searchBoth, QMap<QString, osearch>& list);
    bool ZelNetCommand(const QString& server, const QString& localAddress, const QString& targetAddress,
                       quint16 port, const QByteArray& command, QByteArray& reply);
    bool Ping(const QString& server, const QString& address, int timeout);

    // Control centre and anti-passback operations.
    bool GetEolOfAllLines(quint8* l1, quint8* l2, quint8* l3, quint8* l4 /*10 each*/, quint8* x /*8*/);
    bool SrqActivation(const TSrqMask& mask);
    bool SrqActivationExt(const TSrqMask& mask, const TSrqParams& params);
    bool Output(const quint8* rec /*12*/);
    bool GetDeviceStatus(quint8* rec /*20*/);
    bool GetServiceRequest(TServiceRequest& rec);
    bool SetRtc(quint8 weekday, quint16 year, quint8 month, quint8 day, quint8 hour, quint8 minute, quint8 second);
    bool GetKeycodesOfAllLines(quint8* l1, quint8* l2, quint8* l3, quint8* l4 /*10 each*/, quint8* x /*8*/);
    bool Permit(const std::array<quint16, 8>& values);
    bool GetLastEventItemNoSrq2(quint8* entry /*116*/);
    bool GetPrevEventItem2(quint8* entry /*116*/);
    bool GetDeadlyError();

    // Waiting on the connection instead of polling it: until its interface tells of a service
    // request, wakeFd becomes readable or timeoutMs pass. Through a comm server, with a library
    // without notices, or an interface that gives none: NotSupported, and the caller polls. Lost:
    // the connection broke (the next call finds out). Touches no state of the object but reads
    // its handle, so it may run while another thread makes calls under the caller's lock.
    enum class Wait { Told, Woken, TimedOut, Lost, NotSupported };
    Wait WaitServiceRequest(int wakeFd, int timeoutMs) const;

    // The block loops of the file transfer (run on the transfer thread by ReadFile/WriteFile).
    qint32 TftpReadFile(const QString& fileName, int expectedLength);
    qint32 TftpWriteFile(const QString& fileName);
    qint32 LastTftpCode() const { return m_lastTftpCode; }
    // One block call (remote code 11 / 12 or the library); leaves the status.
    qint32 TftpBlock(bool write, const QString& remoteName, quint16 block, quint8* rec /*60*/);

    // Runs fn on the thread that waits for the transfer (the sink's thread), or at once when
    // no transfer thread is running. When a call on the waiting thread threw, this one is not run
    // and the transfer fails (status 512); the waiting ReadFile/WriteFile passes the exception on.
    void RunOnCaller(const std::function<void()>& fn);
    void Tick();
    static void Sleep(int ms);

private:
    friend class TransferRun;
    void* resolve(const char* name) const;
public:
    // A library entry point: its prototype and its name (made by TAV_ENTRY).
    template <typename Fn>
    struct TEntry {
        const char* name;
    };

private:
    // The entry point, looked up at each call; nullptr with status 0x20000 when the library or
    // the name is missing.
    template <typename Fn>
    Fn lib(TEntry<Fn> entry) {
        const auto fn = reinterpret_cast<Fn>(resolve(entry.name));
        if (!fn)
            m_status = DevLibraryMissing;
        return fn;
    }
    // One operation: the remote call when a comm server is open, else the library entry point.
    // Each side returns the status; true when it is 0.
    template <typename Fn, typename OnServer, typename OnLibrary>
    bool call(TEntry<Fn> entry, OnServer&& onServer, OnLibrary&& onLibrary) {
        if (remote())
            m_status = onServer(*m_client);
        else if (const Fn fn = lib(entry))
            m_status = onLibrary(fn);
        return IsOk();
    }
    // The same between TraceBegin(msg) and TraceEnd (endMsg, or msg when empty).
    template <typename Fn, typename OnServer, typename OnLibrary>
    bool traced(const QString& msg, TEntry<Fn> entry, OnServer&& onServer, OnLibrary&& onLibrary,
                const QString& endMsg = QString()) {
        TraceBegin(msg);
        call(entry, onServer, onLibrary);
        return TraceEnd(endMsg.isEmpty() ? msg : endMsg);
    }
    bool openPort(int userId, quint8 bits);
    bool connectRemote(int userId);
    // Pumps messages for up to ms milliseconds of waiting, or until done() holds; true when it
    // held. The time counts the requested sleeps, so an injected sleep makes it instant.
    bool pumpUntil(int ms, const std::function<bool()>& done);
    bool closeHandle();
    bool remote() const { return m_client != nullptr; }
    // A second, silent object for a query on another computer's comm server.
    std::unique_ptr<TTavikApi> serverApi(const QString& server, bool versionCheck);

    QString m_serverName;
    std::unique_ptr<TClient> m_client;
    qint32 m_handle = 0;
    void* m_module = nullptr;
    int m_userId = -1;
    qint32 m_status = DevConnectFailed;
    quint8 m_address = 0;
    std::unique_ptr<Tapiinfo> m_sink;
    std::unique_ptr<ITransferLog> m_log;
    QString m_dialNumber;
    std::shared_ptr<IModemLine> m_line; // the line of the open modem call
    qint64 m_commHandle = -1;          // its communication handle
    QString m_portName;
    bool m_reporting = true;
    int m_errorsLogged = 0;
    bool m_errorsOnly = false;
    bool m_errorEvents = true;
    bool m_debug = false;
    bool m_noRetry = false;
    QString m_zelName;
    qint32 m_kind = KindNet;
    quint8 m_bits = 1;
    std::unique_ptr<tcommparam> m_commParam;
    qint32 m_lastTftpCode = -1;
    class TransferRun* m_run = nullptr; // the running transfer, if any
};

// Turns a device API's error events off while it lives and back to what they were after, also
// when a call in between throws: the retries of a fault its caller has already reported.
class TQuietErrorEvents {
public:
    explicit TQuietErrorEvents(TTavikApi& api) : m_api(api), m_was(api.ErrorEvents()) { api.SetErrorEvents(false); }
    ~TQuietErrorEvents() { m_api.SetErrorEvents(m_was); }
    TQuietErrorEvents(const TQuietErrorEvents&) = delete;
    TQuietErrorEvents& operator=(const TQuietErrorEvents&) = delete;

private:
    TTavikApi& m_api;
    bool m_was;
};

} // namespace tav

// The entry point of the network library named `name` (prototype from tavapinet.h), for the
// operations of TTavikApi.
#define TAV_ENTRY(name) ::tav::TTavikApi::TEntry<decltype(&::name)>{#name}
