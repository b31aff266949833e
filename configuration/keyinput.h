#pragma once
// Reading a key for the person editor: at a reader line of a controller (the controller's key
// status file key.sta is reset and then polled), or with a desktop reader that types the key
// like a keyboard; and the rules of the three choosers (line, reader kind, code type).
//
// The windows (configuration/forms/keyinput.h) only show prompts and pass keystrokes on; every
// check, text and conversion is here.
#include "foundation/keynumbers.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tav {

class TTavikApi;

// --- desktop readers -------------------------------------------------------------------------

constexpr int ReaderKindCount = 7;
// The capture window's mode of a reader kind: 1 closes after 16 characters, 2 at exactly 14,
// 3 collects virtual-key codes up to Enter.
int ReaderMode(int kind);
// The key number of a text typed by a reader of the kind; empty when it gives none.
QString ConvertReaderText(int kind, const QString& text);
// The warning before reading and the prompt of the first and the second reading.
QString ReaderWarning(int kind);
QString ReaderPrompt(int kind, bool second);

// The virtual-key code a key of the desktop would have had: digits and letters are their upper
// case character, Enter 13, Shift 16, ESC 27; 0 for the others.
int VirtualKeyOfQtKey(int qtKey);
constexpr int VkEnter = 13;
constexpr int VkShift = 16;

// What the capture window has seen so far.
class TDesktopCapture {
public:
    explicit TDesktopCapture(int mode) : m_mode(mode) {}
    // Modes 1 and 2: the edit field's text changed; true when the window closes now.
    bool TextChanged(const QString& text);
    // A key pressed (Qt key code); true when the window closes now. ESC closes in every mode.
    bool KeyPressed(int qtKey);
    bool Cancelled() const { return m_cancelled; }
    // The text read: the edit field's (modes 1 and 2) or the collected codes (mode 3); empty
    // after ESC.
    QString Text() const { return m_cancelled ? QString() : m_text; }

private:
    int m_mode;
    QString m_text;
    bool m_cancelled = false;
};

// One reading of a desktop reader: shows the prompt and returns the typed text (empty: none).
using TReaderCapture = std::function<QString(const QString& prompt)>;
// The reading of the kind with the warning before it; with Double a second reading must give the
// same key number (a difference gives no key and no message). KeyType is 0.
bool ReadDesktopReaderWith(int kind, bool Double, QString& KeyNr, QString& RawText, int& KeyType, const TReaderCapture& capture);

// --- the reader kind chooser ----------------------------------------------------------------

struct TReaderChoice {
    bool ps2Contact = false;
    bool ps2Em = false;
    bool usbEm = false;
    bool usbSpecial = false;
    bool usbMifare = false;
    bool mifareUnencrypted = false;
    bool mifareEncrypted = false;
};
// The kind chosen (1 to 7), 0 for none. The Mifare sub-choice counts only while the Mifare family
// is checked.
int DecideReaderKind(const TReaderChoice& choice);
// The Mifare kind a test key shows: 5 unencrypted ("161…"), 7 encrypted ("182…"), 0 unknown.
int MifareKindOfKey(const QString& keyNr);

// --- the line chooser -----------------------------------------------------------------------

// The number a line node carries, and back.
inline int LineNodeNumber(int gateId, int lineNo) { return 10 + gateId * 10 + lineNo; }
inline int GateOfLineNode(int number) { return number / 10; } // the gate number + 1
inline int LineOfLineNode(int number) { return number % 10; }

// --- reading at a controller line -----------------------------------------------------------

// Size of the key status record and the family byte of a code typed at a reader's keypad.
constexpr int KeyStaRecordSize = 20;
constexpr std::uint8_t KeypadCodeFamily = 0x81;
inline const QString KeyStaFileName = QStringLiteral("key.sta");

// A key status record: the key when it holds one read at the line.
struct TLineKey {
    QString keyNr;
    int keyType = 0;
};
std::optional<TLineKey> KeyOfStatusRecord(const QByteArray& record, int line);

// Reads one key at a line of a controller.
class TLineReader {
public:
    TLineReader();
    ~TLineReader();
    TLineReader(const TLineReader&) = delete;
    TLineReader& operator=(const TLineReader&) = delete;

    // The checks before any connection, with their texts: the line (from the settings -1 is
    // refused, given explicitly only 0 to 3), the controller and its bus address, the network.
    bool Prepare(int plantPassword, const QString& zelId, int line, bool fromSettings);
    // Connects, selects the controller and resets its key.sta; false when it failed.
    bool Start();
    // One poll: reads key.sta into the configuration folder; the key when one of the line is there.
    std::optional<TLineKey> Poll();
    void Stop();
    int Line() const { return m_line; }

private:
    std::unique_ptr<TTavikApi> m_api;
    QString m_zelId;
    int m_address = 0;
    int m_line = -1;
    QString m_server;
    QString m_port;
    int m_kind = 0;
    bool m_connected = false;
};

// One reading in a window: shows the prompt, polls the reader until a key or ESC. Nothing when
// ESC ended it or the connection failed.
using TLineCapture = std::function<std::optional<TLineKey>(TLineReader& reader, const QString& prompt)>;
// The whole reading at a line, with Double ("Codes stimmen nicht überein !" on a difference).
bool ReadKeyAtLineWith(TLineReader& reader, bool Double, QString& KeyNr, int& KeyType, const TLineCapture& capture);

} // namespace tav
