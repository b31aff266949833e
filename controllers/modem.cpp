/*
 * Drives a modem with AT commands over a serial descriptor, and edits the database rows that hold
 * the dial settings. Received bytes collect in m_input, are cut into lines, and become call states
 * that set the shared flags m_call, m_connected, m_busy and m_answering. A connection is made in
 * the order OpenLine, MakeCall, ProcessMessages until Connected() or Busy(), then GetCommHandle;
 * Close ends it. A dial entry is edited inside one transaction, from Begin to Save or Cancel.
 */
#include "controllers/modem.h"

#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"
#include "foundation/strhelpers.h"
#include "foundation/translate.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace tav {
namespace {

const QString kNoEntry = QStringLiteral("NoEntry");
constexpr int kTransDial = 5;
// Has to agree with the B115200 that OpenLine sets, since GetDevCaps reports this value as the
// rate of the device.
constexpr quint32 kMaxRate = 115200;

// The monotonic clock keeps the command deadlines right when the system time is changed while a
// command waits.
qint64 nowMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// BUSY is not in this list because handleResult treats it separately, to set m_busy.
bool isFinalFailure(const QByteArray& line) {
    return line == "NO CARRIER" || line == "NO ANSWER" || line == "NO DIALTONE" || line == "NO DIAL TONE" ||
           line == "ERROR";
}

// Characters a dial string may carry after ATD; anything else (";", a carriage return) could
// end the dial command and start another one.
bool isDialable(const QString& number) {
    if (number.isEmpty())
        return false;
    for (QChar c : number) {
        const char a = c.toLatin1();
        // strchr also finds the terminating zero of its string, so a zero character would pass
        // without the last test. toLatin1 gives 0 for characters outside Latin-1, which are
        // refused the same way.
        if (!((a >= '0' && a <= '9') || std::strchr("*#,WwPpTt!@ABCDabcd", a) != nullptr) || a == 0)
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- the line

TTapi::TTapi(const QStringList& devices) : m_devices(devices) {
    if (m_devices.isEmpty())
        m_devices = DefaultModemDevices();
}

TTapi::~TTapi() { Close(); }

QStringList TTapi::DefaultModemDevices() {
    const QString env = qEnvironmentVariable("TAV_MODEMS");
    // The variable replaces the search completely: "/dev/ttyS0:/dev/ttyUSB1" gives exactly these
    // two devices, with the indexes 0 and 1.
    if (!env.isEmpty())
        return env.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QStringList list;
    if (QFile::exists(QStringLiteral("/dev/modem")))
        list << QStringLiteral("/dev/modem");
    const QDir dev(QStringLiteral("/dev"));
    // Device nodes are not regular files, so QDir lists them only with QDir::System. Indexes
    // follow the names found now and can shift when a device is plugged in, which is why a line is
    // looked up by its permanent id.
    for (const QString& name :
         dev.entryList({QStringLiteral("ttyACM*"), QStringLiteral("ttyUSB*")}, QDir::System, QDir::Name))
        list << dev.filePath(name);
    return list;
}

quint32 TTapi::PermanentLineId(const QString& device) {
    // The byte is mixed in before the multiplication, and the product wraps at 32 bits. Any change
    // to the order or the constants gives other ids, and ids kept in the system parameters would
    // no longer find their device.
    quint32 h = 2166136261u;
    for (char c : device.toUtf8()) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return h == 0 ? 1 : h;
}

// Close must come first because it hangs up a running call through the modem; Reset only closes
// the descriptors.
bool TTapi::Create(const QString& appName) {
    Close();
    Reset();
    m_appName = appName;
    return true;
}

// Sends nothing to the modem. m_nextCall goes on counting, so a call number is not used again
// after a reset.
void TTapi::Reset() {
    m_connected = false;
    m_busy = false;
    m_answering = false;
    m_result = false;
    // A line, call or handle still open is closed first, so that nothing is left behind.
    if (m_commFd >= 0)
        ::close(m_commFd);
    if (m_lineFd >= 0)
        ::close(m_lineFd);
    m_lineFd = -1;
    m_openDevice = -1;
    m_call = -1;
    m_commFd = -1;
    m_input.clear();
}

// Every value from 0 up is a success. m_lastError is written only on failure, so it still holds
// the previous error after a later success; ResultOk tells about the latest result.
bool TTapi::CheckResult(qint32 result) {
    m_result = result >= 0;
    if (!m_result) {
        m_lastError = result;
        const QString text = ErrorText(result);
        if (!text.isEmpty())
            ShowInfo(text);
    }
    return m_result;
}

QString TTapi::ErrorText(qint32 code) {
    if (code >= 0)
        return QString();
    return QString::fromLocal8Bit(std::strerror(-code)).left(1000);
}

std::optional<TLineDevCaps> TTapi::GetDevCaps(int device) {
    if (device < 0 || device >= m_devices.size()) {
        CheckResult(-ENODEV);
        return std::nullopt;
    }
    TLineDevCaps caps;
    caps.LineName = m_devices.at(device);
    caps.PermanentLineId = PermanentLineId(caps.LineName);
    caps.MaxRate = kMaxRate;
    m_result = true;
    return caps;
}

int TTapi::FindLine(quint32 permanentLineId) {
    for (int i = 0; i < m_devices.size(); ++i)
        if (PermanentLineId(m_devices.at(i)) == permanentLineId)
            return i;
    return -1;
}

// One write may take only a part of the data, so the loop goes on from where it stopped. An
// interrupted write is repeated; another error is returned as a negative errno.
qint32 TTapi::writeAll(const QByteArray& data) {
    const char* p = data.constData();
    qint64 left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(m_lineFd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        p += n;
        left -= n;
    }
    return 0;
}

bool TTapi::readInput(int ms) {
    if (m_lineFd < 0)
        return false;
    pollfd p{m_lineFd, POLLIN, 0};
    const int r = ::poll(&p, 1, ms);
    // A timeout leaves both r and revents at 0 and counts as success. Callers therefore learn from
    // m_input, not from the result, whether anything arrived.
    if (r <= 0 || !(p.revents & POLLIN))
        return r >= 0 && !(p.revents & (POLLERR | POLLNVAL));
    char buf[512];
    const ssize_t n = ::read(m_lineFd, buf, sizeof buf);
    if (n < 0)
        return errno == EINTR || errno == EAGAIN;
    m_input.append(buf, int(n));
    // Zero bytes after poll reported input mean that the device has reached its end, for example
    // after being unplugged, so this is a failure.
    return n > 0;
}

QByteArray TTapi::takeLine() {
    for (;;) {
        // Verbose results come wrapped in CR LF, and the empty pieces are skipped. From
        // "\r\nOK\r\nCONN" the first call returns "OK"; the next drops the leftover "\n" and
        // returns an empty array, while "CONN" stays in m_input until its line end arrives.
        int end = -1;
        for (int i = 0; i < m_input.size(); ++i)
            if (m_input.at(i) == '\r' || m_input.at(i) == '\n') {
                end = i;
                break;
            }
        if (end < 0)
            return QByteArray();
        const QByteArray line = m_input.left(end).trimmed();
        m_input.remove(0, end + 1);
        if (!line.isEmpty())
            return line;
    }
}

qint32 TTapi::command(const QByteArray& text, bool handleOthers) {
    if (m_lineFd < 0)
        return -EBADF;
    if (const qint32 w = writeAll(text + "\r"); w < 0)
        return w;
    // The deadline is fixed once, so other lines that arrive meanwhile do not prolong the wait.
    const qint64 deadline = nowMs() + m_commandTimeout;
    for (;;) {
        for (QByteArray line = takeLine(); !line.isEmpty(); line = takeLine()) {
            if (line == "OK")
                return 0;
            if (line == "ERROR")
                return -EIO;
            // The echo of the command, or a result of the call that comes in between.
            if (handleOthers && !line.startsWith("AT"))
                handleResult(line);
        }
        const qint64 left = deadline - nowMs();
        // This test has to precede readInput, because poll takes a negative time as a wait without
        // end.
        if (left <= 0)
            return -ETIMEDOUT;
        if (!readInput(int(left)))
            return -EIO;
    }
}

qint32 TTapi::OpenLine(int device, quint32 mediaMode) {
    if (mediaMode != MediaModeDataModem) {
        CheckResult(-EINVAL);
        return -EINVAL;
    }
    if (device < 0 || device >= m_devices.size()) {
        CheckResult(-ENODEV);
        return -ENODEV;
    }
    // The arguments are checked before this point, so a wrong index or media mode leaves the line
    // that is open now untouched.
    CloseLine();
    const QByteArray path = QFile::encodeName(m_devices.at(device));
    // O_NOCTTY keeps the port from becoming the controlling terminal of the process, and O_CLOEXEC
    // keeps it out of programs started later.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const qint32 err = -errno;
        CheckResult(err);
        return err;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B115200);
        // CLOCAL ignores the carrier signal, which is absent while the modem is only taking
        // commands. HUPCL lowers DTR when the last descriptor of the device is closed.
        tio.c_cflag |= CLOCAL | CREAD | HUPCL;
        // A read returns as soon as one byte is there; readInput polls first and so does not block
        // in it.
        tio.c_cc[VMIN] = 1;
        tio.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &tio);
    }
    ::tcflush(fd, TCIOFLUSH);
    // command writes to m_lineFd, so the descriptor must be stored before the first command is
    // sent. The input was flushed just before, so an old OK is not taken for the answer to ATZ.
    m_lineFd = fd;
    m_openDevice = device;
    m_input.clear();
    // Factory settings, then no echo, verbose results and our guard time for the escape.
    qint32 result = command("ATZ", false);
    // ATZ comes first because it would undo these settings. With the default guard of 10 the
    // command reads "ATE0V1Q0S12=10", a guard time of 10/50 s = 200 ms.
    if (result == 0)
        result = command("ATE0V1Q0S12=" + QByteArray::number(m_guard), false);
    if (!CheckResult(result)) {
        CloseLine();
        return result;
    }
    m_mediaMode = mediaMode;
    return 0;
}

// Returns as soon as the dial command is written. The outcome arrives later as a result line, so
// the caller has to keep calling ProcessMessages and look at Connected() and Busy().
qint32 TTapi::MakeCall(int device, const QString& number, quint32 bearerMode) {
    (void)bearerMode; // a data modem has only the one bearer
    qint32 result = 0;
    if (m_lineFd < 0 || device != m_openDevice)
        result = -EBADF;
    else if (m_call >= 0)
        result = -EBUSY;
    else if (!isDialable(number))
        result = -EINVAL;
    else
        result = writeAll("ATD" + number.toLatin1() + "\r");
    if (!CheckResult(result))
        return result;
    // m_busy outlives the Idle state that follows a busy signal, so that the caller can still see
    // it; a new call clears it here.
    m_busy = false;
    m_connected = false;
    // Numbers start at 1, which leaves -1 to mean that there is no call.
    m_call = ++m_nextCall;
    LineCallback(TLineMessage::CallState, CallStateDialing, m_call);
    return 0;
}

void TTapi::ProcessMessages() {
    // In data mode the device carries the library's frames; nothing of it is read here.
    if (m_lineFd < 0 || m_connected)
        return;
    // A time of 0 takes only what has already arrived, so pumping messages does not hold up the
    // caller.
    readInput(0);
    for (QByteArray line = takeLine(); !line.isEmpty(); line = takeLine())
        handleResult(line);
}

void TTapi::handleResult(const QByteArray& line) {
    // The modem may add a rate, as in "CONNECT 9600", so only the start is compared.
    if (line.startsWith("CONNECT")) {
        // A ringing line is answered before its call has a number, so CONNECT may have to assign
        // one; GetCommHandle refuses to work without it.
        LineCallback(TLineMessage::CallState, CallStateConnected, m_call >= 0 ? m_call : ++m_nextCall);
    } else if (line == "BUSY") {
        LineCallback(TLineMessage::CallState, CallStateBusy, m_call);
        // Idle releases m_call; otherwise the next MakeCall would fail with -EBUSY.
        LineCallback(TLineMessage::CallState, CallStateIdle, m_call);
    } else if (isFinalFailure(line)) {
        // A failure line with neither a call nor an answer under way, such as a late ERROR, is
        // only traced and changes no state.
        if (m_call >= 0 || m_answering) {
            LineCallback(TLineMessage::CallState, CallStateDisconnected, m_call);
            LineCallback(TLineMessage::CallState, CallStateIdle, m_call);
        } else {
            LineCallback(TLineMessage::Other, 0, -1);
        }
    } else if (line == "RING") {
        LineCallback(TLineMessage::LineDevState, LineDevStateRinging, -1);
        if (m_call < 0 && !m_answering)
            LineCallback(TLineMessage::CallState, CallStateOffering, ++m_nextCall);
    } else if (line == "OK") {
        LineCallback(TLineMessage::Reply, 0, m_call);
    } else {
        LineCallback(TLineMessage::Other, 0, m_call);
    }
}

QString TTapi::StateName(TLineMessage message, quint32 state) {
    switch (message) {
    case TLineMessage::CallState:
        switch (state) {
        case CallStateIdle: return QStringLiteral("IDLE");
        case CallStateOffering: return QStringLiteral("OFFER");
        case CallStateAccepted: return QStringLiteral("ACCEPT");
        case CallStateDialtone: return QStringLiteral("DIALTONE");
        case CallStateDialing: return QStringLiteral("DIALING");
        case CallStateBusy: return QStringLiteral("BUSY");
        case CallStateConnected: return QStringLiteral("CONNECT");
        case CallStateProceeding: return QStringLiteral("PROCEEDING");
        case CallStateDisconnected: return QStringLiteral("DISCONNECT");
        default: return QStringLiteral("UNKNOWN");
        }
    case TLineMessage::LineDevState:
        return state == LineDevStateRinging ? QStringLiteral("RING") : QString();
    case TLineMessage::Reply:
        return QStringLiteral("REPLY");
    case TLineMessage::Other:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

// Traces first and then changes state. Reply and Other messages end after the trace, and a ringing
// line is answered at once.
void TTapi::LineCallback(TLineMessage message, quint32 state, qint64 call) {
    const QString name = StateName(message, state);
    if (!name.isEmpty())
        DebugTrace(QStringLiteral("Modem %"), name);
    if (message == TLineMessage::LineDevState) {
        if (state == LineDevStateRinging)
            answer();
        return;
    }
    if (message != TLineMessage::CallState)
        return;
    switch (state) {
    case CallStateIdle:
        // Idle for a different call leaves the current one alone, while a negative number clears
        // whatever call is set.
        if (call == m_call || call < 0)
            m_call = -1;
        m_answering = false;
        break;
    case CallStateOffering:
        m_call = call;
        answer();
        break;
    case CallStateBusy:
        m_busy = true;
        break;
    case CallStateConnected:
        m_call = call;
        // From here on ProcessMessages stops reading, so it does not take bytes from the network
        // library.
        m_connected = true;
        m_answering = false;
        break;
    case CallStateDisconnected:
        // m_call stays set here; the Idle message that handleResult sends next clears it.
        m_connected = false;
        break;
    default:
        break;
    }
}

// Takes an incoming call; the modem's CONNECT then connects it.
void TTapi::answer() {
    // RING repeats until the call is connected. A second ATA would reach the modem while it is
    // answering and break that off, so further rings are ignored.
    if (m_lineFd < 0 || m_answering || m_connected)
        return;
    m_answering = true;
    CheckResult(writeAll("ATA\r"));
}

void TTapi::sleepMs(int ms) {
    if (ms > 0)
        QThread::msleep(ulong(ms));
}

// Does nothing without a call or an answer under way. Otherwise the way out depends on the mode,
// because a connected modem takes AT commands as data until the escape has worked.
void TTapi::Drop() {
    if (m_call < 0 && !m_answering)
        return;
    qint32 result = 0;
    if (m_lineFd < 0) {
        result = -EBADF;
    } else if (m_connected) {
        // Back to command mode: silence, the escape, silence; then hang up.
        const int guardMs = m_guard * 20;
        // One unit of the guard time is 20 ms, so the default of 10 gives 200 ms; half as much
        // again makes a pause of 300 ms that is clearly longer than the modem asks for.
        sleepMs(guardMs + guardMs / 2);
        // Lines buffered earlier are dropped so that an old OK does not pass for the answer to the
        // escape.
        m_input.clear();
        result = writeAll("+++");
        if (result == 0) {
            sleepMs(guardMs + guardMs / 2);
            const qint64 deadline = nowMs() + m_commandTimeout;
            // Starting from the timeout error means that the loop reports -ETIMEDOUT unless an OK
            // is read before the deadline.
            result = -ETIMEDOUT;
            while (result != 0 && nowMs() < deadline) {
                readInput(int(qMax<qint64>(1, deadline - nowMs())));
                for (QByteArray line = takeLine(); !line.isEmpty(); line = takeLine())
                    if (line == "OK")
                        result = 0;
            }
        }
        if (result == 0)
            result = command("ATH0", false);
        if (result != 0) {
            // The modem did not leave data mode: hang up by dropping DTR.
            int bits = TIOCM_DTR;
            ::ioctl(m_lineFd, TIOCMBIC, &bits);
            // DTR stays low for half a second so that the modem notices it, and is then raised
            // again for further use of the line.
            sleepMs(500);
            ::ioctl(m_lineFd, TIOCMBIS, &bits);
        }
    } else {
        // Dialling or answering: any character ends it, then the modem is put on hook.
        result = writeAll("\r");
        if (result == 0) {
            sleepMs(50);
            // With handleOthers off, a NO CARRIER caused by breaking off the call is skipped and
            // does not go through the call states.
            result = command("ATH0", false);
        }
    }
    // The fallback through DTR keeps its error in result, so after it the error is shown and the
    // call stays marked as open; Close clears it.
    if (CheckResult(result)) {
        m_call = -1;
        m_connected = false;
        m_answering = false;
    }
}

// Leaves m_call and the communication handle alone, so a call should be ended with Drop before
// this; Close keeps that order.
void TTapi::CloseLine() {
    if (m_lineFd < 0)
        return;
    ::close(m_lineFd);
    m_lineFd = -1;
    m_openDevice = -1;
    m_input.clear();
}

qint64 TTapi::GetCommHandle() {
    qint32 result = 0;
    if (m_lineFd < 0 || m_call < 0 || !m_connected)
        result = -ENOTCONN;
    int fd = -1;
    if (result == 0) {
        // The duplicate has its own descriptor number but refers to the same open device, so
        // closing it leaves the line open for the hang-up.
        fd = ::fcntl(m_lineFd, F_DUPFD_CLOEXEC, 0);
        if (fd < 0)
            result = -errno;
    }
    if (!CheckResult(result))
        return -1;
    // The earlier duplicate is closed only after the new one exists, so a failed call leaves the
    // old handle usable. The object keeps ownership of the handle it returns, and a second call
    // ends the first handle.
    CloseCommHandle();
    m_commFd = fd;
    if (fd == 0) {
        const quint32 v = quint32(fd);
        ShowInfo(QStringLiteral("%1,%2,%3,%4").arg(v & 0xFF).arg((v >> 8) & 0xFF).arg((v >> 16) & 0xFF).arg(v >> 24));
    }
    return fd;
}

void TTapi::CloseCommHandle() {
    if (m_commFd >= 0)
        ::close(m_commFd);
    m_commFd = -1;
}

// The order matters: Drop still needs the line to send its commands, so CloseLine comes last.
bool TTapi::Close() {
    CloseCommHandle();
    Drop();
    if (m_call >= 0) {
        // The modem would not hang up; the call ends with the line.
        m_call = -1;
        m_connected = false;
    }
    CloseLine();
    return m_commFd < 0 && m_call < 0 && m_lineFd < 0;
}

std::shared_ptr<TTapi> GlobalTapi() {
    // Built once, on the first call; this only resets the state and opens no device.
    static std::shared_ptr<TTapi> tapi = [] {
        auto t = std::make_shared<TTapi>();
        t->Create(QStringLiteral("TAVIK_DFUE"));
        return t;
    }();
    return tapi;
}

void InstallModemLine() { TTavikApi::SetModemLine(GlobalTapi()); }

// ---------------------------------------------------------------- dial entries

QString ReadEntry(TTavTable& table, const QString& column) {
    const QString text = table.FieldByName(column).AsString();
    return text == kNoEntry ? QString() : text;
}

void WriteEntry(TTavTable& table, const QString& column, const QString& text) {
    // Edit is called only from browsing, so a row already being edited or inserted keeps its
    // pending values, and Post stores them too.
    if (table.state() == TTavDataSet::dsBrowse)
        table.Edit();
    table.FieldByName(column).SetString(text.isEmpty() ? kNoEntry : text);
    table.Post();
}

// With pulse off, the prefix "0W", the number "12345" and no additional characters, the result is
// "ATDT0W12345".
QString GetDialString(TTavTable& table, const QString& number) {
    const bool pulse = table.FieldByName(QStringLiteral("pulse")).AsBoolean();
    return (pulse ? QStringLiteral("ATDP") : QStringLiteral("ATDT")) + ReadEntry(table, QStringLiteral("amtsholung")) +
           number + ReadEntry(table, QStringLiteral("inistr"));
}

TDialEntry::TDialEntry(const QString& name) : m_name(name) {}

TDialEntry::~TDialEntry() { Cancel(); }

QString TDialEntry::Caption() const { return TranslateText(QStringLiteral("Anlegen Modem: ")) + m_name; }

bool TDialEntry::Begin() {
    if (!ClientDatabase)
        return false;
    m_callbackAllowed = GetDefaultBool(QStringLiteral("CallBackAllowed"), false);
    // A transaction 5 that is already running is joined, and Save or Cancel then ends it as well.
    if (!ClientDatabase->InTransaction(kTransDial))
        ClientDatabase->StartTransaction(kTransDial);
    m_open = ClientDatabase->InTransaction(kTransDial);
    if (!m_open)
        return false;
    try {
        m_table = std::make_unique<TTavTable>();
        m_table->SetTableName(QStringLiteral("TBLMODEM"));
        m_table->SetTransactionIndex(kTransDial);
        if (!m_table->OpenTable()) {
            Cancel();
            return false;
        }
        if (!m_table->FindKey(m_name)) {
            m_table->Insert();
            m_table->FieldByName(QStringLiteral("name")).SetString(m_name);
            m_table->Post();
            // The search is repeated to place the table on the new row. If it fails, the exception
            // goes to the handler below, which warns and rolls back, so the inserted row does not
            // remain.
            if (!m_table->FindKey(m_name))
                throw EDatabaseError(QStringLiteral("tblmodem: ") + m_name);
        }
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Datensatz nicht gespeichert|%"), e.message());
        Cancel();
        return false;
    }
    return true;
}

// Gives empty default values when the table is not open, as before Begin or after Save and Cancel.
TDialEntryValues TDialEntry::Values() const {
    TDialEntryValues v;
    if (!m_table || !m_table->Active())
        return v;
    v.nummer = ReadEntry(*m_table, QStringLiteral("nummer"));
    v.callbacknr = ReadEntry(*m_table, QStringLiteral("callbacknr"));
    v.amtsholung = ReadEntry(*m_table, QStringLiteral("amtsholung"));
    v.inistr = ReadEntry(*m_table, QStringLiteral("inistr"));
    v.pulse = m_table->FieldByName(QStringLiteral("pulse")).AsBoolean();
    // Reads as false while the setting forbids callback, whatever the row holds.
    v.callback = m_callbackAllowed && m_table->FieldByName(QStringLiteral("callback")).AsBoolean();
    return v;
}

bool TDialEntry::Check(const TDialEntryValues& values, QString& templ, QString& args) const {
    templ.clear();
    args.clear();
    // Filtered the same way as in Save, so the query compares the number in the form in which it
    // is stored. The entry's own row is left out by name, so keeping its number is no conflict.
    const QString number = FilterDialString(values.nummer);
    if (number.isEmpty()) {
        templ = QStringLiteral("Sie müssen eine Rufnummer angeben");
        return false;
    }
    try {
        TTavQuery q;
        q.SetTransactionIndex(kTransDial);
        q.SetSQL(QStringLiteral("SELECT NAME FROM TBLMODEM WHERE NUMMER = :nummer AND NAME <> :name"));
        q.ParamByName(QStringLiteral("nummer")).SetString(number);
        q.ParamByName(QStringLiteral("name")).SetString(m_name);
        q.Open();
        if (!q.IsEmpty()) {
            templ = QStringLiteral("Rufnummer % bereits vergeben");
            args = number;
            return false;
        }
    } catch (const EDatabaseError& e) {
        templ = QStringLiteral("Datensatz nicht gespeichert|%");
        args = e.message();
        return false;
    }
    return true;
}

bool TDialEntry::Save(const TDialEntryValues& values) {
    if (!m_open || !m_table || !ClientDatabase || !ClientDatabase->InTransaction(kTransDial))
        return false;
    try {
        if (m_table->state() == TTavDataSet::dsBrowse)
            m_table->Edit();
        // An empty text is stored as "NoEntry", which ReadEntry turns back into an empty one.
        const auto text = [](const QString& s) { return s.isEmpty() ? kNoEntry : s; };
        m_table->FieldByName(QStringLiteral("nummer")).SetString(text(FilterDialString(values.nummer)));
        m_table->FieldByName(QStringLiteral("amtsholung")).SetString(text(FilterDialString(values.amtsholung)));
        m_table->FieldByName(QStringLiteral("inistr")).SetString(text(values.inistr));
        m_table->FieldByName(QStringLiteral("pulse")).SetString(TTavQuery::BoolText(values.pulse));
        m_table->FieldByName(QStringLiteral("callback")).SetString(TTavQuery::BoolText(values.callback));
        m_table->Post();
    } catch (const EDatabaseError& e) {
        // The transaction stays open after a failed store, so the caller can correct the values
        // and save again, or cancel.
        ShowWarning(QStringLiteral("Datensatz nicht gespeichert|%"), e.message());
        return false;
    }
    m_table->Close();
    ClientDatabase->Commit(kTransDial);
    m_open = false;
    // A transaction still active after Commit means that the commit did not go through; it is
    // rolled back and the save counts as failed. m_open is already false, so a later Cancel has
    // nothing left to roll back.
    if (ClientDatabase->InTransaction(kTransDial)) {
        ClientDatabase->Rollback(kTransDial);
        return false;
    }
    return true;
}

// May be called repeatedly, and the destructor relies on that: once m_open is false, only the
// table is closed again.
void TDialEntry::Cancel() {
    if (m_table)
        m_table->Close();
    if (m_open && ClientDatabase && ClientDatabase->InTransaction(kTransDial))
        ClientDatabase->Rollback(kTransDial);
    m_open = false;
}

} // namespace tav
