/*
 * Talks to door controllers through a vendor library loaded with dlopen, or through a client
 * object when a comm server is named. A connect method settles the route, the connection kind and
 * the handle; later controller calls pass that handle, mostly with the address chosen in
 * SelectController. Results go into m_status, which the trace pair turns into progress text and
 * log lines, so a status must be set before its trace is ended. Process-wide settings sit behind
 * one mutex. Queries on another computer run through a short-lived second object with its own
 * client.
 */
#include "controllers/deviceapi.h"

#include "controllers/remotecall.h"
#include "foundation/cmdline.h"
#include "foundation/commparam.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "outside/tavapinet/tavapinet.h" // prototypes only: the library is loaded at run time

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <cstring>
#include <dlfcn.h>

namespace tav {

namespace {

// Guards the library path, the sleep function, both factories and the modem line below. QMutex is
// not recursive, so code running under it must not call a static setter or getter that takes it
// again. g_variant is atomic and stays outside the lock.
QMutex g_settingsLock;
QString g_libraryPath;
std::function<void(int)> g_sleep;
TransferLogFactory g_logFactory;
TTavikApi::ClientFactory g_clientFactory;
std::shared_ptr<IModemLine> g_modemLine;
std::atomic<TTavikApi::Variant> g_variant{TTavikApi::Variant::Current};

QString BitsText(quint8 bits) { return bits == 2 ? QStringLiteral("(9 Bit)") : QStringLiteral("(8 Bit)"); }

// Zero-terminated CP1252 text for the library.
QByteArray CText(const QString& s) { return ToCp1252(s); }

// A zero-terminated reply buffer of the library as text, never past its end.
QByteArray BufferText(const QByteArray& buffer) {
    // A buffer filled to its last byte has no terminator; indexOf then gives -1 and the whole
    // buffer is taken as text.
    const int end = buffer.indexOf('\0');
    return end < 0 ? buffer : buffer.left(end);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Records

QString TZelHwInfo::Serial() const {
    // The copy takes exactly SerialSize bytes, because the serial sits inside a larger record and
    // need not end with a zero.
    QByteArray s(reinterpret_cast<const char*>(bytes.data()) + SerialOffset, SerialSize);
    return FromCp1252(BufferText(s));
}

// Keeps a serial of digits that ends at the first zero byte or fills the field, and wipes the
// field otherwise. "1234" followed by zeros stays as it is; "12A4" is zeroed completely, so
// Serial() then yields an empty text.
void TZelHwInfo::CleanSerial() {
    for (int i = 0; i < SerialSize; ++i) {
        const quint8 b = bytes[size_t(SerialOffset + i)];
        if (b >= '0' && b <= '9')
            continue;
        // A zero ends the serial: what follows it is not examined, and a field that starts with
        // zero is left alone.
        if (b != 0)
            std::fill(bytes.begin() + SerialOffset, bytes.begin() + SerialOffset + SerialSize, quint8(0));
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// Construction and settings

TTavikApi::TTavikApi(int userId, bool withProgressWindow, bool withLog, bool noRetryDialog, bool errorsOnlyToLog)
    : m_errorsOnly(errorsOnlyToLog), m_noRetry(noRetryDialog) {
    m_commParam = std::make_unique<tcommparam>();
    m_debug = HasParamSwitch(QStringLiteral("DEBUG"));
    {
        // The log factory is called with the settings lock held, so it must not use the static
        // settings of this class itself.
        QMutexLocker lock(&g_settingsLock);
        if (withLog && g_logFactory)
            m_log = g_logFactory();
    }
    if (withProgressWindow)
        SetProgressSink(new Tstdapiinfo(QStringLiteral("Info")), true);
    // Starts pessimistic: the status turns to DevOk only once a user id is found, and a failed
    // library load at the end overrides even that.
    m_status = DevConnectFailed;
    // The user id is looked for in a fixed order: the argument, then the USRID parameter (Current
    // variant only), then a prompt. A negative argument means "not given", so callers that must
    // not raise a dialog have to pass zero or more.
    if (userId >= 0) {
        m_userId = userId;
        m_status = DevOk;
    } else {
        bool ok = false;
        int fromParam = -1;
        if (GetVariant() == Variant::Current) {
            fromParam = GetParamValue(QStringLiteral("USRID"), QStringLiteral("-1")).toInt(&ok);
            // Text that is no number counts like the default -1 and leads to the prompt.
            if (!ok)
                fromParam = -1;
        }
        if (fromParam >= 0) {
            m_userId = fromParam;
            m_status = DevOk;
        } else {
            const QString prompt = TranslateText(QStringLiteral("Anlagenpasswort eingeben"));
            QString value = QStringLiteral("0");
            bool isNumber = false;
            int entered = 0;
            if (Ui().inputText(prompt, prompt, value))
                entered = value.trimmed().toInt(&isNumber);
            // A cancelled prompt leaves isNumber false just as unreadable input does; both end
            // with user id -1 and the status DevConnectFailed set above.
            if (isNumber) {
                m_userId = entered;
                m_status = DevOk;
            } else {
                m_userId = -1;
            }
        }
    }
    const QByteArray path = QFile::encodeName(LibraryPath());
    // RTLD_NOW makes a library with unresolved symbols fail here instead of at a later call.
    // RTLD_LOCAL keeps its symbols out of the global scope, so they are reached through the handle
    // with dlsym.
    m_module = ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_module)
        m_status = DevLibraryMissing;
}

TTavikApi::~TTavikApi() {
    // Has to come first: freeing the port calls into the library and writes traces, so the module,
    // the sink and the log must still exist. The module may be unloaded only after that.
    Disconnect();
    m_sink.reset();
    m_log.reset();
    if (m_module)
        ::dlclose(m_module);
    CloseCommServer();
    m_commParam.reset();
}

void TTavikApi::SetLibraryPath(const QString& path) {
    QMutexLocker lock(&g_settingsLock);
    g_libraryPath = path;
}

// The first non-empty source wins: the path set by SetLibraryPath, the environment variable, then
// the file beside the application. An empty set path therefore means "use the defaults".
QString TTavikApi::LibraryPath() {
    {
        QMutexLocker lock(&g_settingsLock);
        if (!g_libraryPath.isEmpty())
            return g_libraryPath;
    }
    const QString env = qEnvironmentVariable("TAV_APINET_LIBRARY");
    if (!env.isEmpty())
        return env;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libtavapinet.so");
}

void TTavikApi::SetSleepFunction(std::function<void(int)> sleep) {
    QMutexLocker lock(&g_settingsLock);
    g_sleep = std::move(sleep);
}

void TTavikApi::SetTransferLogFactory(TransferLogFactory factory) {
    QMutexLocker lock(&g_settingsLock);
    g_logFactory = std::move(factory);
}

// Affects objects that already exist too, since the variant is read anew at each decision and not
// stored per object.
void TTavikApi::SetVariant(Variant variant) { g_variant.store(variant); }

TTavikApi::Variant TTavikApi::GetVariant() { return g_variant.load(); }

void TTavikApi::SetClientFactory(ClientFactory factory) {
    QMutexLocker lock(&g_settingsLock);
    g_clientFactory = std::move(factory);
}

void TTavikApi::SetModemLine(std::shared_ptr<IModemLine> line) {
    QMutexLocker lock(&g_settingsLock);
    g_modemLine = std::move(line);
}

// Returns a shared copy, so a connection keeps its line alive even when SetModemLine puts another
// one in place meanwhile.
std::shared_ptr<IModemLine> TTavikApi::ModemLine() {
    QMutexLocker lock(&g_settingsLock);
    return g_modemLine;
}

void TTavikApi::Sleep(int ms) {
    std::function<void(int)> sleep;
    {
        // The function is copied under the lock and run after its release; otherwise a long sleep
        // would block all other users of the settings.
        QMutexLocker lock(&g_settingsLock);
        sleep = g_sleep;
    }
    if (sleep)
        sleep(ms);
    else
        QThread::msleep(ulong(ms));
}

// Without a loaded module the answer is null, the same as for a symbol that the library does not
// have.
void* TTavikApi::resolve(const char* name) const { return m_module ? ::dlsym(m_module, name) : nullptr; }

// ---------------------------------------------------------------------------------------------
// Status, sink, log, traces

QString TTavikApi::StatusText(qint32 status) {
    QString text;
    // The Pass variant has no texts of its own for this range and shows the bare number, so 32770
    // reads "unbekannter Fehler(32770)" there. 32768 lies just below the range and keeps its text
    // in both variants.
    if (GetVariant() == Variant::Pass && status >= 32769 && status <= 32773)
        return TranslateText(QStringLiteral("unbekannter Fehler(")) + QString::number(status) + QStringLiteral(")");
    // Codes are matched whole, not as bit sets: a value of 3 is not split into 1 and 2 but ends in
    // the default branch with its number.
    switch (status) {
    case 0: text = QStringLiteral("OK"); break;
    case 1: text = QStringLiteral("Ungültige Verbindung"); break;
    case 2: text = QStringLiteral("Ungültige Steuerungsadresse"); break;
    case 4: text = QStringLiteral("Zugriff verwehrt"); break;
    case 8: text = QStringLiteral("Ungültiger Schlüssel"); break;
    case 16: text = QStringLiteral("Schlüsseltabelle voll"); break;
    case 32: text = QStringLiteral("Sortierung falsch"); break;
    case 64: text = QStringLiteral("Schlüsseleingabe falsch"); break;
    case 128: text = QStringLiteral("Befehl nicht unterstützt"); break;
    case 512: text = QStringLiteral("Übertragung  fehlgeschlagen"); break;
    case 1024: text = QStringLiteral("falsche Parameter"); break;
    case 2048: text = QStringLiteral("Verbindungsaufbau fehlgeschlagen"); break;
    case 4096: text = QStringLiteral("falsche Speicherzuweisung"); break;
    case 8192: text = QStringLiteral("falsche Version"); break;
    case 0x4000: text = QStringLiteral("DFÜ-Verbindung fehlgeschlagen"); break;
    case 0x8000: text = QStringLiteral("unbekannter Fehler"); break;
    case 32769: text = QStringLiteral("RPC-Verbindung geschlossen"); break;
    case 32770: text = QStringLiteral("RPC Ausnahmefehler"); break;
    case 32771: text = QStringLiteral("RPC Fehler beim Lesen der Daten"); break;
    case 32772: text = QStringLiteral("RPC Fehler beim Schreiben der Daten"); break;
    case 32773: text = QStringLiteral("RPC Serverfehler"); break;
    case 0x10000: text = QStringLiteral("RPC-Fehler"); break;
    case 0x20000: text = QStringLiteral("DLL-Funktion nicht gefunden"); break;
    case 0x40000: text = QStringLiteral("Fehler bei Dateiübertragung (TFTP Error)"); break;
    default:
        // Negative values are negated errno numbers, for example -2 gives the system text for
        // ENOENT. That text is returned as it comes, without a lookup in the translations.
        if (status < 0)
            return QString::fromLocal8Bit(std::strerror(-status)); // the system's text for the line error
        return TranslateText(QStringLiteral("unbekannter Fehler(")) + QString::number(status) + QStringLiteral(")");
    }
    return TranslateText(text);
}

// Hands the sink over to m_sink, which drops the previous one. A null pointer changes nothing, so
// it cannot be used to remove a sink.
void TTavikApi::SetProgressSink(Tapiinfo* sink, bool visible) {
    if (!sink)
        return;
    m_sink.reset(sink);
    if (visible)
        m_sink->Show();
    // Also switches the log: TraceEnd writes log lines only while m_reporting is set, so a hidden
    // sink silences both.
    m_reporting = visible;
}

void TTavikApi::SetController(const QString& name, quint8 address) {
    m_zelName = name;
    m_address = address;
}

void TTavikApi::LogOk(const QString& text, const QString& statusText) {
    if (m_log)
        m_log->AddLine(text, statusText);
}

// The counter goes up even when no log exists, so it tells of errors independently of logging.
void TTavikApi::LogError(const QString& text, const QString& statusText) {
    ++m_errorsLogged;
    if (m_log)
        m_log->AddError(text, statusText);
}

void TTavikApi::GetFileCaption(const QString& fileName, QString& caption) {
    static const std::pair<const char*, const char*> table[] = {
        {"HW.CFG", "Konfiguration"},         {"HW.INF", "Steuerungsinformation"},
        {"HW.STA", "Steuerungsinformation"}, {"KTC.CFG", "Schlüsseltabelle"},
        {"EVT.CFG", "Protokollanforderung"}, {"EVT.REP", "Protokoll"},
        {"EVT.STA", "Protokollstatus"},      {"SW.CFG", "Sommerzeit"},
        {"RTC.CFG", "Echtzeituhr"},          {"TRA.STA", "Übertragungsstatus"},
        {"TRM.STA", "Steuerungsprotokoll"},  {"SCF.JAR", "Einstellungen"},
    };
    const QString name = fileName.toUpper();
    caption = fileName;
    // Every string starts with the empty string, so without this test an empty name would get the
    // first caption of the table.
    if (!name.isEmpty()) {
        for (const auto& entry : table) {
            if (QString::fromLatin1(entry.first).startsWith(name)) {
                caption = QString::fromUtf8(entry.second);
                break;
            }
        }
    }
    caption = TranslateText(caption);
}

// Announces a step; the matching TraceEnd must get the same msg and args to report on it. The args
// hold one part for each % in the message, parted by "|", as in "port|(8 Bit)".
void TTavikApi::TraceBegin(const QString& msg, const QString& args) {
    if (m_reporting && m_sink) {
        const QString text = ExpandMessage(TranslateText(msg), args, false);
        // The lambda refers to a local text, so the call must be finished before this method
        // returns.
        RunOnCaller([&] { m_sink->ShowText(text); });
    }
    if (m_debug)
        EventLog().trace(m_zelName + QLatin1Char(' ') + msg);
}

// Reports the outcome held in m_status and returns whether it is zero, which lets methods end with
// "return TraceEnd(...)". Any call that changes m_status between the work and this line would
// falsify the report.
bool TTavikApi::TraceEnd(const QString& msg, const QString& args) {
    const QString expanded = ExpandMessage(TranslateText(msg), args, false);
    if (m_reporting) {
        // The text is padded or cut to exactly 56 characters so that the status column lines up in
        // the log.
        const QString logLine = expanded.leftJustified(56, QLatin1Char(' '), true) + QStringLiteral("    %");
        const QString statusText = GetStatusText();
        if (m_status == 0) {
            if (!m_errorsOnly)
                LogOk(logLine, statusText);
        } else {
            LogError(logLine, statusText);
            // The entry for the system's event log is limited to 255 characters, with the status
            // text at the end and so the first to be cut.
            if (m_errorEvents)
                LogEventError(GetAppName(), (expanded + QLatin1Char(' ') + statusText).left(255));
        }
        if (m_sink)
            RunOnCaller([&] { m_sink->ShowText(statusText); });
    }
    if (m_debug && m_status != 0)
        EventLog().trace(expanded);
    return m_status == 0;
}

// ---------------------------------------------------------------------------------------------
// Connection

bool TTavikApi::ConnectCommServer(const QString& server) {
    // Server names are compared in upper case, and LOCALHOST becomes the real computer name, so
    // different spellings of one server share the open client.
    QString name = server.toUpper();
    if (name == QLatin1String("LOCALHOST"))
        name = GetComputerNameUpper();
    m_status = DevOk;
    // No name means working on this computer: an earlier client is dropped, and the call succeeds.
    if (name.isEmpty()) {
        CloseCommServer();
        return true;
    }
    // An existing client is kept if the name is the same; its connection and version are still
    // checked again below.
    if (!m_client || name != m_serverName) {
        CloseCommServer();
        ClientFactory factory;
        {
            QMutexLocker lock(&g_settingsLock);
            // Only the copy is made under the lock. Creating a client may take long and must not
            // hold up the settings.
            factory = g_clientFactory;
        }
        m_client = factory ? factory(name)
                           : std::make_unique<TClient>(name, GetVariant() == Variant::Pass ? TClient::ErrorMode::Older
                                                                                        : TClient::ErrorMode::Current);
    }
    if (!m_client || !m_client->IsConnected())
        m_status = DevRpcError;
    else
        m_status = m_client->CheckVersion(InterfaceMajor, InterfaceMinor);
    // The name is remembered only after success. On failure client and name go together, so no
    // half-open server is left for a later call to reuse.
    if (m_status == DevOk)
        m_serverName = name;
    else
        CloseCommServer();
    return IsOk();
}

void TTavikApi::CloseCommServer() {
    m_client.reset();
    m_serverName.clear();
}

// Runs in order: comm server, version check, then opening the port by the connection kind. The
// library must be loaded even when a server does the work. Zero bits count as 1, which selects the
// 8-bit form; 2 selects the 9-bit form.
bool TTavikApi::Connect(const QString& server, const QString& port, qint32 kind, quint8 bits) {
    m_kind = kind;
    if (bits == 0)
        bits = 1;
    m_bits = bits;
    const QString msg = QStringLiteral("Schnittstelle % belegen %");
    const QString args = port + QLatin1Char('|') + BitsText(bits);
    TraceBegin(msg, args);
    m_status = DevOk;
    const bool serverOk = ConnectCommServer(server);
    if (!m_module || !serverOk) {
        // Replaces the status ConnectCommServer has set, so callers see the same code for a
        // missing library and an unreachable server.
        m_status = DevLibraryMissing;
        return TraceEnd(msg, args);
    }
    if (!CheckVersion(InterfaceMajor, InterfaceMinor))
        return TraceEnd(msg, args);
    m_handle = 0;
    // Set only after the version check. Disconnect takes a non-empty port name as the sign that
    // something has to be freed.
    m_portName = port;
    if (!port.isEmpty() && m_kind >= KindSerial && m_kind <= KindNetOnServer)
        openPort(m_userId, bits); // other kinds open nothing here
    return TraceEnd(msg, args);
}

// Opens the remembered port with the given user id in the way of the connection kind.
bool TTavikApi::openPort(int userId, quint8 bits) {
    // Used by Connect and by ChangeUserId, which relies on m_kind and m_portName still describing
    // the port that was just closed. The new handle is stored only on success.
    m_status = DevOk;
    qint32 handle = 0;
    if (m_kind == KindSerial || m_kind == KindSerialOnServer) {
        const QByteArray port = CText(m_portName);
        if (remote()) {
            m_status = bits == 2 ? m_client->Connect9Bit(InterfaceMajor, InterfaceMinor, port, userId, handle)
                                 : m_client->Connect8Bit(InterfaceMajor, InterfaceMinor, port, userId, handle);
        } else if (bits == 2) {
            if (auto fn = lib(TAV_ENTRY(TavConnect)))
                m_status = fn(InterfaceMajor, InterfaceMinor, port.constData(), userId, m_commParam->Commtimeout1,
                              m_commParam->Commtimeout2, &handle);
        } else {
            if (auto fn = lib(TAV_ENTRY(TavConnect8Bit)))
                m_status = fn(InterfaceMajor, InterfaceMinor, port.constData(), userId, m_commParam->Commtimeout1,
                              m_commParam->Commtimeout2, &handle);
        }
    } else if (m_kind == KindNet || m_kind == KindNetOnServer) {
        const QByteArray ip = CText(m_portName);
        // For network kinds the port name is the IP address; the port number is looked up for it
        // in the communication parameters.
        const quint16 netPort = m_commParam->GetCommPort(m_portName);
        if (remote()) {
            m_status = m_client->ConnectNet(InterfaceMajor, InterfaceMinor, ip, netPort, userId, handle);
        } else {
            if (auto fn = lib(TAV_ENTRY(TavConnectNet)))
                m_status = fn(InterfaceMajor, InterfaceMinor, ip.constData(), netPort, userId,
                              m_commParam->Nettimeout1, m_commParam->Nettimeout2, m_commParam->Ping, &handle);
        }
    } else if (m_kind == KindModem) {
        // With a modem the running call is reused through its communication handle, so a change of
        // the user id needs no new dialling.
        return connectRemote(userId);
    }
    if (m_status == DevOk)
        m_handle = handle;
    return IsOk();
}

// Opens the connection through the communication handle of the modem call.
bool TTavikApi::connectRemote(int userId) {
    qint32 handle = 0;
    if (auto fn = lib(TAV_ENTRY(TavConnectRemote)))
        m_status = fn(InterfaceMajor, InterfaceMinor, intptr_t(m_commHandle), userId, &handle);
    // Unlike openPort this clears the handle on failure, so no older handle survives a failed
    // attempt.
    m_handle = m_status == DevOk ? handle : 0;
    return IsOk();
}

// Waits while the modem line and the Qt event loop keep running. The condition is tested before
// the time limit, so even 0 ms gives it one chance. Time is counted in sleeps of 10 ms: a limit of
// 45 ends after five sleeps, at 50. Time spent handling events is not counted, so the real wait
// can be longer. Events handled here may run other code of the program.
bool TTavikApi::pumpUntil(int ms, const std::function<bool()>& done) {
    const int step = 10;
    for (int waited = 0;; waited += step) {
        if (m_line)
            m_line->ProcessMessages();
        QCoreApplication::processEvents();
        if (done())
            return true;
        if (waited >= ms)
            return false;
        Sleep(step);
    }
}

// Goes through choosing the modem, opening the line, dialling, an optional pause and opening the
// controller connection over the call. A stage starts only if TraceEnd confirmed the one before;
// any failure falls through to the common clean-up at the end.
bool TTavikApi::ConnectModem(quint32 lineId, const QString& number, bool waitForCallback) {
    m_status = DevConnectFailed;
    m_kind = KindModem;
    // The fixed name also makes Disconnect take its modem branch, which skips connections without
    // a port name.
    m_portName = QStringLiteral("DFÜ");
    m_dialNumber = number;
    m_handle = 0;
    m_commHandle = -1;
    m_line = ModemLine();
    if (m_line)
        m_line->Reset();
    // A modem connection works on this computer only, so a client left from an earlier connection
    // must not take over the calls.
    CloseCommServer();

    bool ok = false;
    int device = -1;
    const QString selectMsg = QStringLiteral("Modemauswahl");
    TraceBegin(selectMsg);
    if (m_line)
        device = m_line->FindLine(lineId);
    // Without a modem line device stays -1 and the first stage fails; the later stages can
    // therefore use m_line without testing it.
    m_status = device >= 0 ? DevOk : DevConnectFailed;
    if (TraceEnd(selectMsg)) {
        const QString lineMsg = QStringLiteral("Verbindung zu Modem");
        TraceBegin(lineMsg);
        m_status = m_line->OpenLine(device);
        if (m_status != DevOk) {
            // The condition never comes true, so this is a plain pause of six seconds with events
            // still handled, before the line is tried a second and last time.
            pumpUntil(6000, [] { return false; });
            m_status = m_line->OpenLine(device);
        }
        if (TraceEnd(lineMsg)) {
            const QString dialMsg = QStringLiteral("Wähle");
            TraceBegin(dialMsg);
            m_status = m_line->MakeCall(device, number);
            if (m_status == DevOk) {
                IModemLine* line = m_line.get();
                bool connected = false;
                if (waitForCallback) {
                    // The controller hangs up (busy) and calls back; the incoming call is
                    // answered by the line. A call-back that comes while the dialled call is
                    // still awaited is the connection: it is kept, not hung up.
                    pumpUntil(45000, [line] { return line->Busy() || line->Connected(); });
                    connected = line->Connected();
                    if (!connected) {
                        const bool busy = line->Busy();
                        line->Drop();
                        if (!busy) {
                            TraceBegin(QStringLiteral("Warte auf Rückruf"));
                            connected = pumpUntil(60000, [line] { return line->Connected(); });
                        }
                    }
                } else {
                    // A busy signal ends the wait early; whether the call succeeded is then asked
                    // of the line itself.
                    pumpUntil(45000, [line] { return line->Busy() || line->Connected(); });
                    connected = line->Connected();
                }
                if (connected)
                    pumpUntil(2000, [] { return false; });
                else
                    m_status = DevConnectFailed;
            }
            if (TraceEnd(dialMsg)) {
                bool isNumber = false;
                int delay = GetParamValue(QStringLiteral("DFUE"), QStringLiteral("0")).toInt(&isNumber);
                // The pause is in milliseconds. Text that is no number and negative values both
                // mean no pause.
                if (!isNumber || delay < 0)
                    delay = 0;
                TraceBegin(QStringLiteral("DFÜ Timeout %"), QString::number(delay));
                if (delay > 0)
                    Sleep(delay);
                const QString remoteMsg = QStringLiteral("Connectremote");
                TraceBegin(remoteMsg);
                // Must be fetched before connectRemote, which passes m_commHandle to the library.
                m_commHandle = m_line->GetCommHandle();
                connectRemote(m_userId);
                ok = TraceEnd(remoteMsg);
            }
        }
    }
    if (!ok) {
        // Disconnect sets m_status anew, so the cause of the failure is saved first and put back
        // for the caller.
        const qint32 failure = m_status;
        Disconnect();
        m_status = failure;
        if (m_line)
            m_line->Close();
        m_line.reset();
        m_commHandle = -1;
    }
    return ok;
}

// The two lambdas are the two routes of one operation: the first goes through the client of a comm
// server, the second calls the library function. The handle is kept if closing fails, so that a
// caller can see it was not released.
bool TTavikApi::closeHandle() {
    call(TAV_ENTRY(TavDisconnect), [&](TClient& c) { return c.DisconnectHandle(m_handle); },
         [&](auto fn) { return fn(m_handle); });
    if (m_status == DevOk)
        m_handle = 0;
    return IsOk();
}

// Frees the port or the modem line and then forgets the connection whatever the outcome; the
// return value tells whether all steps worked. As the port name is cleared, a second call finds
// nothing to free and returns true, which the destructor relies on after an explicit Disconnect.
bool TTavikApi::Disconnect() {
    m_status = DevOk;
    bool result = true;
    if (!m_portName.isEmpty() && m_kind >= KindSerial && m_kind <= KindNetOnServer) {
        const QString msg = QStringLiteral("Schnittstelle freigeben");
        TraceBegin(msg);
        closeHandle();
        result = TraceEnd(msg);
    } else if (!m_portName.isEmpty() && m_kind == KindModem) {
        // The controller connection runs over the modem call, so its handle is closed before the
        // line. The line is closed even if that fails.
        if (m_handle != 0)
            result = closeHandle();
        const bool lineClosed = m_line ? m_line->Close() : true;
        result = result && lineClosed;
        m_line.reset();
        m_commHandle = -1;
    }
    m_handle = 0;
    m_portName.clear();
    m_dialNumber.clear();
    CloseCommServer();
    return result;
}

// The user id is given when a port is opened, so changing it means closing and opening again. If
// closing fails nothing is opened; if opening fails the old id stays in m_userId but the port
// remains closed.
bool TTavikApi::ChangeUserId(int newUserId, quint8 bits) {
    if (bits == 0)
        bits = 1;
    const QString msg = QStringLiteral("ID-Änderung %");
    const QString args = BitsText(bits);
    TraceBegin(msg, args);
    if (closeHandle() && openPort(newUserId, bits)) {
        m_userId = newUserId;
        m_bits = bits;
    }
    return TraceEnd(msg, args);
}

bool TTavikApi::CheckVersion(qint32 major, qint32 minor) {
    // The library function answers 0 for a fitting version; any other value is turned into
    // DevWrongVersion, so both routes deliver a status.
    return traced(QStringLiteral("Ermittle DLL Version"), TAV_ENTRY(TavIsVersionValid),
                  [&](TClient& c) { return c.CheckVersion(major, minor); },
                  [&](auto fn) { return fn(major, minor) != 0 ? qint32(DevWrongVersion) : qint32(DevOk); });
}

// ---------------------------------------------------------------------------------------------
// Controller operations

bool TTavikApi::SelectController(const QString& name, quint8 address) {
    m_zelName = name;
    m_address = address;
    TraceBegin(QStringLiteral("Setze Steuerungsadresse"));
    m_status = DevOk;
    // Saved before the loop because Disconnect clears both names and the reconnect needs them.
    const QString server = m_serverName;
    const QString port = m_portName;
    const bool network = m_kind == KindNet || m_kind == KindNetOnServer;
    bool up = false;
    for (;;) {
        if (m_kind == KindModem) {
            // On a modem connection contact is tested by reading the version; the content is
            // thrown away and only the result counts.
            quint8 scratch[TAV_VERSION_SIZE];
            up = GetVersion(scratch);
        } else {
            up = IsZelUp(address);
        }
        if (up || m_noRetry)
            break;
        // A network connection is released while the question is on screen and opened again after
        // it, even if the user declines, so the caller still finds the port connected when that
        // works.
        if (network)
            Disconnect();
        const bool again = AskQuestion(QStringLiteral("Keine Verbindung zur Steuerung: %|Versuch wiederholen?"), name);
        if (network)
            Connect(server, port, m_kind, 0);
        if (!again)
            break;
    }
    // Gives one status for a missing controller, replacing what the last attempt or the reconnect
    // left behind. The name is then cleared, while the address stays.
    if (!up)
        m_status = DevTransferFailed;
    if (m_status != DevOk)
        m_zelName.clear();
    return IsOk();
}

bool TTavikApi::IsControllerUp(quint8 address) {
    if (m_kind == KindModem) {
        // GetVersion takes the address from m_address and not as an argument, so it has to be
        // stored first. The controller name is emptied by this.
        SetController(QString(), address);
        quint8 scratch[TAV_VERSION_SIZE];
        return GetVersion(scratch);
    }
    return IsZelUp(address);
}

bool TTavikApi::CheckControllerUp(quint8 address) {
    const QString msg = QStringLiteral("Kontakt zur Steuerung");
    TraceBegin(msg);
    // The result is not needed here: IsZelUp leaves it in m_status, from which TraceEnd reports
    // and returns.
    IsZelUp(address);
    return TraceEnd(msg);
}

bool TTavikApi::IsZelUp(quint8 address) {
    return call(TAV_ENTRY(TavIsZelUp), [&](TClient& c) { return c.IsZelUp(m_handle, address); },
                [&](auto fn) { return fn(m_handle, address); });
}

bool TTavikApi::GetVersion(quint8* version) {
    return call(TAV_ENTRY(TavGetVersion), [&](TClient& c) { return c.GetVersion(m_handle, m_address, version); },
                [&](auto fn) { return fn(m_handle, m_address, version); });
}

bool TTavikApi::SetAddress(quint8 newAddress) {
    return traced(QStringLiteral("Setze Adresse"), TAV_ENTRY(TavSetAddress),
                  [&](TClient& c) { return c.SetAddress(m_handle, m_address, newAddress); },
                  [&](auto fn) { return fn(m_handle, m_address, newAddress, 0); });
}

bool TTavikApi::SetAddressWithSerial(quint8 newAddress, const QString& serial) {
    // The library expects a record of fixed size: longer serials are cut and shorter ones filled
    // with zeros. A serial of full length has no terminator.
    QByteArray rec = ToCp1252(serial).left(TAV_SERIAL_SIZE);
    rec.append(QByteArray(TAV_SERIAL_SIZE - rec.size(), '\0'));
    return traced(QStringLiteral("Setze Adresse"), TAV_ENTRY(TavSetAddressWithSerialnumber),
                  [&](TClient& c) { return c.SetAddressWithSerial(m_handle, m_address, newAddress, rec.constData()); },
                  [&](auto fn) { return fn(m_handle, m_address, newAddress, rec.constData()); });
}

bool TTavikApi::SetUserId(int newUserId) {
    return traced(QStringLiteral("Setze UserID"), TAV_ENTRY(TavSetUserID),
                  [&](TClient& c) { return c.SetUserId(m_handle, m_address, newUserId); },
                  [&](auto fn) { return fn(m_handle, m_address, newUserId); });
}

bool TTavikApi::GetHwSta(TZelHwInfo& info) {
    const QString msg = QStringLiteral("Ermittle Hardwareinfo");
    TraceBegin(msg);
    call(TAV_ENTRY(TavGetHWSTA), [&](TClient& c) { return c.GetHwSta(m_handle, m_address, info.bytes.data()); },
         [&](auto fn) { return fn(m_handle, m_address, info.bytes.data()); });
    // Done before the trace ends and also after a failed call; it changes only the record, so the
    // status reported is still that of the call.
    info.CleanSerial();
    return TraceEnd(msg);
}

bool TTavikApi::SetName(const quint8* nameRec) {
    return traced(QStringLiteral("Setze Name"), TAV_ENTRY(TavSetName),
                  [&](TClient& c) { return c.SetName(m_handle, m_address, nameRec); },
                  [&](auto fn) { return fn(m_handle, m_address, nameRec); });
}

// Asks by the bare upper-case file name, so "data/hw.cfg" becomes "HW.CFG": six bytes followed by
// four zeros in the field. A name of exactly 10 bytes fills it without a terminator.
bool TTavikApi::GetFileLength(const QString& fileName, int& length) {
    const QByteArray name = ToCp1252(QFileInfo(fileName).fileName().toUpper());
    // The name field holds 10 bytes; a longer name would reach the controller cut off and be
    // answered for another file, so it is not asked at all.
    if (name.size() > TAV_FILENAME_FIELD_SIZE)
        return IsOk();
    TavFileNameField field{};
    std::memcpy(field.name, name.constData(), size_t(name.size()));
    // The library writes into a copy, so length keeps the caller's value unless the call succeeds.
    qint32 value = length;
    call(TAV_ENTRY(TavGetFileLength), [&](TClient& c) { return c.GetFileLength(m_handle, m_address, field.name, value); },
         [&](auto fn) { return fn(m_handle, m_address, field, &value); });
    if (m_status == DevOk)
        length = value;
    return IsOk();
}

bool TTavikApi::SetCallbackNumber(const QString& number) {
    const QString msg = QStringLiteral("Neue Callbacknummer");
    TraceBegin(msg);
    char buffer[TAV_CALLNUMBER_SIZE] = {0};
    // One byte is left free, so the number is cut if necessary and the zeroed buffer still ends
    // with a terminator.
    const QByteArray text = ToCp1252(number).left(TAV_CALLNUMBER_SIZE - 1);
    std::memcpy(buffer, text.constData(), size_t(text.size()));
    // This operation has only the library route and does not look for a comm server.
    if (auto fn = lib(TAV_ENTRY(TavSetCallnrRemote)))
        m_status = fn(m_handle, buffer);
    return TraceEnd(msg);
}

// ---------------------------------------------------------------------------------------------
// Queries on this computer or a comm server

std::unique_ptr<TTavikApi> TTavikApi::serverApi(const QString& server, bool versionCheck) {
    // A negative user id would make the constructor open the prompt, so 0 is passed and the real
    // id put in afterwards. The helper has neither window nor log; the caller owns it, and its
    // client closes with it.
    auto api = std::make_unique<TTavikApi>(m_userId < 0 ? 0 : m_userId, false, false, true, true);
    api->m_userId = m_userId;
    if (!api->ConnectCommServer(server)) {
        // The status is set on this object, not on the helper, so the caller's TraceEnd reports
        // why no server was available.
        m_status = versionCheck ? DevWrongVersion : DevRpcError;
        return nullptr;
    }
    return api;
}

// The list is emptied first and filled only on success. Names arrive parted by spaces and are
// sorted as text, so COM10 comes before COM2.
bool TTavikApi::GetComPorts(const QString& server, QStringList& list) {
    const QString msg = QStringLiteral("Ermittle COMM-Ports...");
    TraceBegin(msg);
    list.clear();
    m_status = DevOk;
    QByteArray text;
    if (!server.isEmpty()) {
        if (auto api = serverApi(server, false))
            m_status = api->m_client->GetComPorts(text);
    } else {
        if (auto fn = lib(TAV_ENTRY(TavGetAvailableComPorts))) {
            QByteArray buffer(TAV_COMPORTS_BUFFER, '\0');
            m_status = fn(buffer.data());
            // The buffer is cut at its first zero before it is split; otherwise the unused zeros
            // would stick to the last port name.
            text = BufferText(buffer);
        }
    }
    if (m_status == DevOk) {
        for (const QString& port : FromCp1252(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            list.append(port);
        list.sort();
    }
    return TraceEnd(msg);
}

bool TTavikApi::GetMacAddresses(const QString& server, QList<oadapter>& list) {
    const QString msg = QStringLiteral("Get MacAddress");
    TraceBegin(msg);
    list.clear();
    m_status = DevOk;
    QByteArray text;
    if (!server.isEmpty()) {
        if (auto api = serverApi(server, false))
            m_status = api->m_client->GetMacAddresses(text);
    } else {
        if (auto fn = lib(TAV_ENTRY(TavGetMacAddress))) {
            QByteArray buffer(TAV_MACADDRESS_BUFFER, '\0');
            m_status = fn(buffer.data());
            text = BufferText(buffer);
        }
    }
    if (m_status == DevOk) {
        QStringList fields = FromCp1252(text).split(QLatin1Char('|'));
        // An adapter gives eight fields, each closed by "|", so splitting one adapter yields nine
        // parts with the last one empty. Splitting an empty text still yields one part; it is
        // removed here, and the list stays empty.
        fields.removeLast(); // the text after the last "|"
        for (int i = 0; i < fields.size(); i += 8) {
            // Fields missing from a short last group become empty texts instead of reading past
            // the list.
            auto field = [&](int k) { return i + k < fields.size() ? fields[i + k] : QString(); };
            oadapter a;
            a.hidden = field(0);
            a.name = field(1);
            a.mac = field(2).toUpper();
            a.ip = field(3);
            a.mask = field(4);
            a.gateway = field(5);
            a.dhcp = field(6);
            a.wins = field(7);
            list.append(a);
        }
    }
    return TraceEnd(msg);
}

// Collects hits by serial number, from the named server or from this computer. The same lambda
// serves both routes and leaves its result in m_status and in the text passed to it.
bool TTavikApi::SearchZelNet(const QString& server, const QString& localAddress, const QString& targetAddress,
                             qint32 mode, quint16 port2, quint16 port1, bool searchBoth,
                             QMap<QString, osearch>& list) {
    const QString msg = QStringLiteral("Suche ZEL-Net...");
    TraceBegin(msg);
    m_status = DevOk;
    std::unique_ptr<TTavikApi> api;
    if (!server.isEmpty()) {
        api = serverApi(server, true);
        if (!api)
            return TraceEnd(msg);
    } else if (!CheckVersion(InterfaceMajor, InterfaceMinor)) {
        m_status = DevWrongVersion;
        return TraceEnd(msg);
    }
    auto search = [&](quint16 p2, quint16 p1, QByteArray& text) {
        const QByteArray local = CText(localAddress), target = CText(targetAddress);
        if (api) {
            m_status = api->m_client->SearchZelNet(local, target, mode, p2, p1, text);
        } else {
            if (auto fn = lib(TAV_ENTRY(TavGetAvailableZELNet))) {
                QByteArray buffer(TAV_SEARCH_BUFFER, '\0');
                m_status = fn(local.constData(), target.constData(), mode, p2, p1, buffer.data());
                text = BufferText(buffer);
            }
        }
    };
    QByteArray answer;
    search(port2, port1, answer);
    // The second search uses port1 for both ports, so it is left out when the ports are equal. Its
    // status replaces the first one: if it fails, the hits of the first search are not entered
    // either.
    if (m_status == DevOk && searchBoth && port1 != port2) {
        QByteArray second;
        search(port1, port1, second);
        answer += second;
    }
    if (m_status == DevOk) {
        const QString text = FromCp1252(answer);
        // A hit takes 23 characters: 15 for the address, filled up with spaces, and 8 for the
        // serial. With 50 characters the loop reads at 0 and 23 and ignores the remaining 4.
        // Appending the second answer fits this grid only if the first consists of whole records.
        for (int pos = 0; text.size() - pos >= 23; pos += 23) {
            osearch hit;
            const QStringList octets = text.mid(pos, 15).trimmed().split(QLatin1Char('.'));
            // An octet that is no number becomes 0, and missing ones keep the value that osearch
            // starts with.
            for (int k = 0; k < 4 && k < octets.size(); ++k)
                hit.ip[size_t(k)] = quint8(octets[k].trimmed().toUInt());
            hit.serial = text.mid(pos + 15, 8);
            // A controller may answer in both searches; the first hit for a serial is kept.
            if (!list.contains(hit.serial))
                list.insert(hit.serial, hit);
        }
    }
    return TraceEnd(msg);
}

bool TTavikApi::ZelNetCommand(const QString& server, const QString& localAddress, const QString& targetAddress,
                              quint16 port, const QByteArray& command, QByteArray& reply) {
    TraceBegin(QStringLiteral("ZEL-Net Kommando..."));
    // The closing text differs from the opening one, so it is the one that appears in the log.
    const QString endMsg = QStringLiteral("ZEL Net Kommando");
    reply.clear();
    m_status = DevOk;
    const QByteArray local = CText(localAddress), target = CText(targetAddress);
    if (!server.isEmpty()) {
        auto api = serverApi(server, true);
        if (api)
            m_status = api->m_client->ZelNetCommand(local, target, port, command, reply);
        return TraceEnd(endMsg);
    }
    if (!CheckVersion(InterfaceMajor, InterfaceMinor)) {
        m_status = DevWrongVersion;
        return TraceEnd(endMsg);
    }
    if (auto fn = lib(TAV_ENTRY(TavSetCmd))) {
        QByteArray buffer(TAV_CMDREPLY_BUFFER, '\0');
        QByteArray cmd = command;
        // The terminator is added to a copy and not counted in length, which starts as the size of
        // the command and comes back as the size of the reply.
        cmd.append('\0');
        qint32 length = qint32(command.size());
        m_status = fn(local.constData(), target.constData(), port, cmd.constData(), buffer.data(), &length);
        // The reported length is taken only as far as the buffer reaches.
        length = qBound<qint32>(0, length, qint32(TAV_CMDREPLY_BUFFER));
        // The reply was cleared at the start, so after a failed library call it is empty and holds
        // no partial data.
        if (m_status == DevOk)
            reply = buffer.left(length);
    }
    return TraceEnd(endMsg);
}

// The timeout reaches only the library on this computer; a comm server is given the address alone.
bool TTavikApi::Ping(const QString& server, const QString& address, int timeout) {
    const QString msg = QStringLiteral("Ping");
    TraceBegin(msg);
    m_status = DevOk;
    if (!server.isEmpty()) {
        if (auto api = serverApi(server, false))
            m_status = api->m_client->Ping(CText(address));
    } else {
        if (auto fn = lib(TAV_ENTRY(TavPing)))
            m_status = fn(CText(address).constData(), timeout);
    }
    return TraceEnd(msg);
}

// ---------------------------------------------------------------------------------------------
// Control centre and anti-passback

bool TTavikApi::GetEolOfAllLines(quint8* l1, quint8* l2, quint8* l3, quint8* l4, quint8* x) {
    return traced(QStringLiteral("GetEoLState"), TAV_ENTRY(TavGetEoLOfAllLines),
                  [&](TClient& c) { return c.GetEolOfAllLines(m_handle, m_address, l1, l2, l3, l4, x); },
                  [&](auto fn) { return fn(m_handle, m_address, l1, l2, l3, l4, x); });
}

bool TTavikApi::GetKeycodesOfAllLines(quint8* l1, quint8* l2, quint8* l3, quint8* l4, quint8* x) {
    return traced(QStringLiteral("GetKeyState"), TAV_ENTRY(TavGetKeycodesOfAllLines),
                  [&](TClient& c) { return c.GetKeycodesOfAllLines(m_handle, m_address, l1, l2, l3, l4, x); },
                  [&](auto fn) { return fn(m_handle, m_address, l1, l2, l3, l4, x); });
}

namespace {
// Writes each word with its lowest byte first, independent of the byte order of the machine:
// 0x01020304 becomes 04 03 02 01. GetServiceRequest reads its words in the same order.
QByteArray MaskBytes(const TSrqMask& mask) {
    QByteArray b;
    for (quint32 w : mask.words)
        for (int i = 0; i < 4; ++i)
            b.append(char((w >> (8 * i)) & 0xff));
    return b;
}
// The same order for 16-bit values: 0x1234 becomes 34 12.
QByteArray ParamBytes(const TSrqParams& params) {
    QByteArray b;
    for (quint16 p : params.params) {
        b.append(char(p & 0xff));
        b.append(char(p >> 8));
    }
    return b;
}
} // namespace

bool TTavikApi::SrqActivation(const TSrqMask& mask) {
    const auto& w = mask.words;
    // The client takes the mask as bytes, the library as four words. The byte array is a temporary
    // that lives until the client call has returned.
    return traced(QStringLiteral("Aktiviere SRQ"), TAV_ENTRY(TavSrqActivation),
                  [&](TClient& c) { return c.SrqActivation(m_handle, m_address, MaskBytes(mask).constData()); },
                  [&](auto fn) { return fn(m_handle, m_address, w[0], w[1], w[2], w[3]); });
}

bool TTavikApi::SrqActivationExt(const TSrqMask& mask, const TSrqParams& params) {
    const auto& w = mask.words;
    // The parameter record travels to the library as two 32-bit words, as it lies in memory.
    const quint32 p0 = quint32(params.params[0]) | (quint32(params.params[1]) << 16);
    // The lower index goes into the low half: the values 3 and 4 give 0x00040003. The byte order
    // matches that of ParamBytes, so both routes carry the same record.
    const quint32 p1 = quint32(params.params[2]) | (quint32(params.params[3]) << 16);
    return traced(QStringLiteral("Aktiviere SRQ"), TAV_ENTRY(TavSrqActivationExt),
                  [&](TClient& c) {
                      return c.SrqActivationExt(m_handle, m_address, MaskBytes(mask).constData(),
                                                ParamBytes(params).constData());
                  },
                  [&](auto fn) { return fn(m_handle, m_address, w[0], w[1], w[2], w[3], p0, p1); });
}

bool TTavikApi::Output(const quint8* rec) {
    return traced(QStringLiteral("IO Output"), TAV_ENTRY(TavOutput),
                  [&](TClient& c) { return c.Output(m_handle, m_address, rec); },
                  [&](auto fn) { return fn(m_handle, m_address, rec); });
}

bool TTavikApi::GetDeviceStatus(quint8* rec) {
    return traced(QStringLiteral("Status"), TAV_ENTRY(TavGetDeviceStatus),
                  [&](TClient& c) { return c.GetDeviceStatus(m_handle, m_address, rec); },
                  [&](auto fn) { return fn(m_handle, m_address, rec); }, QStringLiteral("Status abholen"));
}

// Reads into a raw buffer first, so rec keeps its old words if the call fails. It writes no trace
// text of its own.
bool TTavikApi::GetServiceRequest(TServiceRequest& rec) {
    quint8 raw[TAV_SERVICEREQUEST_SIZE] = {0};
    call(TAV_ENTRY(TavGetServiceRequest), [&](TClient& c) { return c.GetServiceRequest(m_handle, m_address, raw); },
         [&](auto fn) { return fn(m_handle, m_address, raw); });
    if (m_status == DevOk)
        for (int k = 0; k < 4; ++k)
            rec.words[size_t(k)] = quint32(raw[4 * k]) | quint32(raw[4 * k + 1]) << 8 |
                                   quint32(raw[4 * k + 2]) << 16 | quint32(raw[4 * k + 3]) << 24;
    return IsOk();
}

bool TTavikApi::SetRtc(quint8 weekday, quint16 year, quint8 month, quint8 day, quint8 hour, quint8 minute,
                       quint8 second) {
    return traced(QStringLiteral("Setze RTC"), TAV_ENTRY(TavSetRTC),
                  [&](TClient& c) { return c.SetRtc(m_handle, m_address, weekday, year, month, day, hour, minute, second); },
                  [&](auto fn) { return fn(m_handle, m_address, weekday, year, month, day, hour, minute, second); });
}

bool TTavikApi::Permit(const std::array<quint16, 8>& v) {
    return traced(QStringLiteral("Permit"), TAV_ENTRY(TavPermit),
                  [&](TClient& c) { return c.Permit(m_handle, m_address, v); },
                  [&](auto fn) { return fn(m_handle, m_address, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]); });
}

bool TTavikApi::GetLastEventItemNoSrq2(quint8* entry) {
    return traced(QStringLiteral("GetLastEventNoSRQ2"), TAV_ENTRY(TavGetLastEventItemNoSRQ2),
                  [&](TClient& c) { return c.GetLastEventItemNoSrq2(m_handle, m_address, entry); },
                  [&](auto fn) { return fn(m_handle, m_address, entry); }, QStringLiteral("Protokoll abholen"));
}

bool TTavikApi::GetPrevEventItem2(quint8* entry) {
    return traced(QStringLiteral("GetPrevEvent2"), TAV_ENTRY(TavGetPrevEventItem2),
                  [&](TClient& c) { return c.GetPrevEventItem2(m_handle, m_address, entry); },
                  [&](auto fn) { return fn(m_handle, m_address, entry); }, QStringLiteral("Protokoll abholen"));
}

// Answers true only for the status DevDeadly. False therefore does not mean that the query worked;
// m_status tells the two apart.
bool TTavikApi::GetDeadlyError() {
    call(TAV_ENTRY(TavGetDeadlyError), [&](TClient& c) { return c.GetDeadlyError(m_handle); },
         [&](auto fn) { return fn(m_handle); });
    if (m_status != DevDeadly)
        return false;
    DebugTrace(QStringLiteral("deadly network error"));
    return true;
}

// Leaves m_status untouched and hands its result back as a Wait value. It needs an open handle in
// the library on this computer; over a comm server, or with a library lacking the function, it
// returns NotSupported and the caller has to find out about events in another way.
TTavikApi::Wait TTavikApi::WaitServiceRequest(int wakeFd, int timeoutMs) const {
    if (remote() || !m_module || m_handle == 0)
        return Wait::NotSupported;
    // The type is taken from the prototype with decltype, which needs no symbol at link time; the
    // address comes from the loaded module.
    const auto fn = reinterpret_cast<decltype(&::TavWaitServiceRequest)>(resolve("TavWaitServiceRequest"));
    if (!fn)
        return Wait::NotSupported;
    // Preset to the timeout value, so a successful call that leaves event alone counts as timed
    // out, as does any value other than told or woken.
    qint32 event = TAV_WAIT_TIMEOUT;
    switch (fn(m_handle, wakeFd, timeoutMs, &event)) {
    case DevOk:
        return event == TAV_WAIT_TOLD ? Wait::Told : event == TAV_WAIT_WOKEN ? Wait::Woken : Wait::TimedOut;
    case DevTransferFailed:
        return Wait::Lost;
    default:
        return Wait::NotSupported;
    }
}

} // namespace tav
