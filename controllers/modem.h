#pragma once
// The telephony line of modem connections and the dial entries of the modem networks.
//
// TTapi drives a Hayes-compatible data modem on a serial device: it opens the device, dials
// with ATD, answers a ringing line with ATA and hangs up with the escape sequence and ATH. The
// modem's result codes are read while the device API pumps messages (ProcessMessages) and are
// turned into line messages and call states that LineCallback handles. Once the call is
// connected the device belongs to the network library, which gets a duplicate of its
// descriptor as the call's communication handle. Errors are negative errno values, so that
// the device API's status text shows the system's text for them.
//
// The dial entries live in tblmodem, one row per modem network; its text columns hold
// "NoEntry" for an empty value.
#include "controllers/deviceapi.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace tav {

class TTavTable;

// Call states of a call (LineCallback with TLineMessage::CallState).
enum TCallState : quint32 {
    CallStateIdle = 1,
    CallStateOffering = 2,
    CallStateAccepted = 4,
    CallStateDialtone = 8,
    CallStateDialing = 16,
    CallStateBusy = 64,
    CallStateConnected = 256,
    CallStateProceeding = 512,
    CallStateDisconnected = 0x4000,
};
constexpr quint32 LineDevStateRinging = 2;
constexpr quint32 MediaModeDataModem = 0x10;
constexpr quint32 BearerModeVoice = 1;

enum class TLineMessage { CallState, LineDevState, Reply, Other };

// What a line device offers.
struct TLineDevCaps {
    quint32 PermanentLineId = 0; // stable for the device path; the system parameters keep it
    QString LineName;            // the device path
    quint32 MaxRate = 0;         // bits per second the device is driven with
};

class TTapi : public IModemLine {
public:
    // The line devices in index order; empty: DefaultModemDevices().
    explicit TTapi(const QStringList& devices = QStringList());
    ~TTapi() override; // Close
    TTapi(const TTapi&) = delete;
    TTapi& operator=(const TTapi&) = delete;

    // The modem devices of this computer: the paths in TAV_MODEMS (separated by ":"), else
    // /dev/modem and the USB and ACM serial devices that exist.
    static QStringList DefaultModemDevices();
    // The permanent line id of a device: a 32-bit FNV-1a hash of its path (never 0).
    static quint32 PermanentLineId(const QString& device);

    // Resets the state and takes the device list; the application name only names the traces.
    bool Create(const QString& appName);
    int NumDevs() const { return int(m_devices.size()); }
    QString AppName() const { return m_appName; }

    void Reset() override;
    std::optional<TLineDevCaps> GetDevCaps(int device);
    int FindLine(quint32 permanentLineId) override;
    qint32 OpenLine(int device) override { return OpenLine(device, MediaModeDataModem); }
    qint32 OpenLine(int device, quint32 mediaMode);
    qint32 MakeCall(int device, const QString& number) override { return MakeCall(device, number, BearerModeVoice); }
    qint32 MakeCall(int device, const QString& number, quint32 bearerMode);
    bool Busy() const override { return m_busy; }
    bool Connected() const override { return m_connected; }
    void Drop() override;
    void CloseLine();
    qint64 GetCommHandle() override;
    void CloseCommHandle();
    bool Close() override;
    void ProcessMessages() override;

    // The system's text for an error code (a negative errno value), at most 1000 characters.
    static QString ErrorText(qint32 code);

    // The line's message handler: changes the flags and handles as the message says and traces
    // the state as "Modem %". Call is the call the message is about.
    void LineCallback(TLineMessage message, quint32 state, qint64 call);
    // The trace name of a message ("CONNECT", "RING", ...); empty for line device states that
    // are not traced.
    static QString StateName(TLineMessage message, quint32 state);

    qint64 LineHandle() const { return m_lineFd; }
    qint64 CallHandle() const { return m_call; }
    qint64 CommHandle() const { return m_commFd; }
    quint32 MediaMode() const { return m_mediaMode; }
    bool ResultOk() const { return m_result; }
    qint32 LastError() const { return m_lastError; }
    int OpenDevice() const { return m_openDevice; }

    // The guard time around the escape sequence, in fiftieths of a second (register S12);
    // the modem is told on every open.
    void SetGuardTime(int fiftieths) { m_guard = fiftieths; }
    // How long a command waits for the modem's final result.
    void SetCommandTimeout(int ms) { m_commandTimeout = ms; }

private:
    bool CheckResult(qint32 result);
    qint32 writeAll(const QByteArray& data);
    // Sends an AT command and waits for OK; other lines are handed to the result handling
    // only when handleOthers is set. 0, or a negative error (-EIO for ERROR, -ETIMEDOUT).
    qint32 command(const QByteArray& text, bool handleOthers);
    // Reads what the modem sent within ms milliseconds into m_input; false on a read error.
    bool readInput(int ms);
    QByteArray takeLine(); // the next complete line of m_input, or an empty array
    void handleResult(const QByteArray& line);
    void answer();
    void sleepMs(int ms);

    QStringList m_devices;
    QString m_appName;
    int m_lineFd = -1;
    int m_openDevice = -1;
    qint64 m_call = -1;
    qint64 m_nextCall = 0;
    int m_commFd = -1;
    quint32 m_mediaMode = 0;
    bool m_result = false;
    qint32 m_lastError = 0;
    bool m_connected = false;
    bool m_busy = false;
    bool m_answering = false;
    int m_guard = 10;
    int m_commandTimeout = 3000;
    QByteArray m_input;
};

// The line every modem connection of this program uses.
std::shared_ptr<TTapi> GlobalTapi();
// Creates the program's line ("TAVIK_DFUE") and makes it the device API's modem line.
void InstallModemLine();

// ---------------------------------------------------------------- dial entries

// The text of a column of the current row; empty for "NoEntry".
QString ReadEntry(TTavTable& table, const QString& column);
// Stores Text in the column of the current row, "NoEntry" for an empty text, and posts the row.
void WriteEntry(TTavTable& table, const QString& column, const QString& text);
// "ATDP" with pulse dialling, else "ATDT"; then the exchange-line prefix, Number and the
// additional characters of the current row.
QString GetDialString(TTavTable& table, const QString& number);

// The values of the dial entry dialog.
struct TDialEntryValues {
    QString nummer;
    QString callbacknr;
    QString amtsholung;
    QString inistr;
    bool pulse = false;
    bool callback = false;
};

// The logic of the dial entry dialog: works on the tblmodem row of one modem network inside
// transaction 5, which Begin starts and Save or Cancel end.
class TDialEntry {
public:
    explicit TDialEntry(const QString& name);
    ~TDialEntry(); // rolls back what was neither saved nor cancelled

    QString Name() const { return m_name; }
    QString Caption() const; // "Anlegen Modem: " + name
    // Starts transaction 5 and finds the row, inserting one with only the name when missing.
    bool Begin();
    // Whether the callback box may be used (setting CallBackAllowed).
    bool CallbackAllowed() const { return m_callbackAllowed; }
    TDialEntryValues Values() const;
    // The OK check: empty when the values may be saved, else the message template and its
    // argument (the filtered number).
    bool Check(const TDialEntryValues& values, QString& templ, QString& args) const;
    // Stores number, prefix (both filtered to dial characters), additional characters, pulse
    // and callback, and commits.
    bool Save(const TDialEntryValues& values);
    void Cancel();

private:
    QString m_name;
    std::unique_ptr<TTavTable> m_table;
    bool m_callbackAllowed = false;
    bool m_open = false;
};

} // namespace tav
