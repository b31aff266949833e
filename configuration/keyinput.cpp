/*
 * Turns what a desktop reader types, or what a controller stores in key.sta, into a key number and
 * decides when a reading is complete. For desktop readers a capture callback returns raw text and
 * ConvertReaderText makes the key number from it; an empty number means no key. For a controller
 * line, Prepare has to succeed before Start, and Poll gives nothing until Start has connected.
 * Stop ends the connection, and m_connected tells Poll and Stop whether there is one. With Double
 * both paths read twice and accept the key only when the two key numbers agree.
 */
#include "configuration/keyinput.h"

#include "controllers/deviceapi.h"
#include "controllers/fileapi.h"
#include "controllers/zelconnection.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QDir>
#include <QFile>
#include <QtCore/qnamespace.h>

#include <utility>

namespace tav {
namespace {

constexpr int ContactKeyModeLength = 15; // mode 1 closes when the field holds more
constexpr int EmReaderModeLength = 14;   // mode 2 closes at exactly this length

QString keyText(const TKeyBytes& key) { return FormatKeyNumber(key); }

} // namespace

int ReaderMode(int kind)
{
    switch (kind) {
    case 1:
        return 1;
    case 2:
        return 2;
    default:
        return 3;
    }
}

QString ConvertReaderText(int kind, const QString& text)
{
    // An empty text comes from a cancelled capture and must stay empty, because the caller takes
    // an empty key number as "no key".
    if (text.isEmpty())
        return QString();
    switch (kind) {
    case 1:
        return keyText(HexTextToKey(text));
    case 2:
    case 3:
        return keyText(ReaderCodeToKey(text));
    case 4: {
        // Same code as kinds 2 and 3, but bytes 1 to 4 are mirrored: 11 22 33 44 becomes 44 33 22
        // 11. The other bytes keep their places.
        TKeyBytes key = ReaderCodeToKey(text);
        std::swap(key[1], key[4]);
        std::swap(key[2], key[3]);
        return keyText(key);
    }
    case 5:
        return ConvertKeyText(text, QStringLiteral("H;D;S;$A1;1;2;3;4;$0;$0;$FF"));
    case 6:
        // The first typed character is dropped before the pattern is applied, so the pattern's
        // positions count from the second one.
        return ConvertKeyText(text.mid(1), QStringLiteral("H;D;S;1;2;3;4;5;$0;$0;$FF"));
    case 7:
        return ConvertKeyText(text, QStringLiteral("H;D;S;$B6;1;2;3;4;$0;$0;$FF"));
    default:
        return QString();
    }
}

QString ReaderWarning(int kind)
{
    return kind == 1 ? QStringLiteral("Beim Schlüssel einlesen Tastatur nicht betätigen")
                     : QStringLiteral("Beim Karten einlesen Tastatur nicht betätigen");
}

QString ReaderPrompt(int kind, bool second)
{
    if (kind == 1)
        return second ? QStringLiteral("Schlüssel nochmal auflegen. Abbruch mit ESC") : QStringLiteral("Bitte Schlüssel auflegen. Abbruch mit ESC");
    return second ? QStringLiteral("Karte nochmal auflegen. Abbruch mit ESC") : QStringLiteral("Bitte Karte auflegen. Abbruch mit ESC");
}

int VirtualKeyOfQtKey(int qtKey)
{
    if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z))
        return qtKey; // the same values
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VkEnter;
    case Qt::Key_Shift:
        return VkShift;
    case Qt::Key_Escape:
        return 27;
    default:
        return 0;
    }
}

bool TDesktopCapture::TextChanged(const QString& text)
{
    // In mode 3 the text is built by KeyPressed; taking over the field's text here would overwrite
    // the collected codes.
    if (m_mode == 3)
        return false;
    // Stored before the length test, so that Text() already holds the complete reading when the
    // window closes.
    m_text = text;
    return m_mode == 1 ? text.size() > ContactKeyModeLength : text.size() == EmReaderModeLength;
}

bool TDesktopCapture::KeyPressed(int qtKey)
{
    // Tested before the mode, so ESC works in every window. Text() is empty from then on, even if
    // characters had already been collected.
    if (qtKey == Qt::Key_Escape) {
        m_cancelled = true;
        return true;
    }
    if (m_mode != 3)
        return false;
    const int vk = VirtualKeyOfQtKey(qtKey);
    if (vk == VkEnter)
        return true;
    // Shift arrives as a key of its own and would otherwise add character 16 to the text. Shift,
    // A, 1, Enter therefore gives "A1".
    if (vk != 0 && vk != VkShift)
        m_text += QChar(vk);
    return false;
}

// On every failure the caller's KeyNr, RawText and KeyType stay unchanged. RawText is written only
// with Double, from the second reading.
bool ReadDesktopReaderWith(int kind, bool Double, QString& KeyNr, QString& RawText, int& KeyType, const TReaderCapture& capture)
{
    if (kind < 1 || kind > ReaderKindCount)
        return false;
    ShowWarning(ReaderWarning(kind));
    const QString first = capture(TranslateText(ReaderPrompt(kind, false)));
    const QString key = ConvertReaderText(kind, first);
    if (key.isEmpty())
        return false;
    if (Double) {
        const QString second = capture(TranslateText(ReaderPrompt(kind, true)));
        // Compares the converted numbers, not the typed texts. ESC at the second prompt gives an
        // empty number, which differs from the first one and so also ends here.
        if (ConvertReaderText(kind, second) != key)
            return false;
        RawText = second;
    }
    KeyNr = key;
    KeyType = 0;
    return true;
}

// The order is the priority when several boxes are checked: the first match wins, so encrypted
// beats unencrypted. A Mifare family without a sub-choice falls through to the boxes below it.
// Kind 4 is not offered by this chooser.
int DecideReaderKind(const TReaderChoice& c)
{
    if (c.usbSpecial)
        return 6;
    if (c.usbMifare && c.mifareEncrypted)
        return 7;
    if (c.usbMifare && c.mifareUnencrypted)
        return 5;
    if (c.usbEm)
        return 3;
    if (c.ps2Em)
        return 2;
    if (c.ps2Contact)
        return 1;
    return 0;
}

int MifareKindOfKey(const QString& keyNr)
{
    // At least one character must follow the three-digit prefix; "161" alone gives 0.
    if (keyNr.size() <= 3)
        return 0;
    if (keyNr.startsWith(QLatin1String("161")))
        return 5;
    if (keyNr.startsWith(QLatin1String("182")))
        return 7;
    return 0;
}

std::optional<TLineKey> KeyOfStatusRecord(const QByteArray& record, int line)
{
    // The size test comes first because it guards the indexes below: the key occupies bytes 12 to
    // 19 of the 20. Byte 0 is the line, and a zero in byte 12 means that no key is stored.
    if (record.size() < KeyStaRecordSize || quint8(record[0]) != line || record[12] == 0)
        return std::nullopt;
    TKeyBytes key{};
    for (int i = 0; i < 8; ++i)
        key[i] = std::uint8_t(record[12 + i]);
    return TLineKey{FormatKeyNumber(key), key[0] == KeypadCodeFamily ? 1 : 0};
}

TLineReader::TLineReader() = default;

TLineReader::~TLineReader() { Stop(); }

// The connection values and m_api are set only after every check has passed, so a new reader whose
// Prepare failed is refused by Start.
bool TLineReader::Prepare(int plantPassword, const QString& zelId, int line, bool fromSettings)
{
    if ((fromSettings && line == -1) || (!fromSettings && (line < 0 || line > 3))) {
        ShowWarning(QStringLiteral("Ungültige Linie"));
        return false;
    }
    try {
        const TQueryResult zel =
            SqlQuery(transdlg, QStringLiteral("select zoneid, address from tblzel where zelid = :zel"), {{"zel", zelId}});
        if (zel.IsEmpty()) {
            ShowWarning(QStringLiteral("Ungültige Steuerung !!"));
            return false;
        }
        const int address = zel.First()[QStringLiteral("address")].AsInteger();
        if (address <= 0) {
            ShowWarning(QStringLiteral("Ungültige Steuerung !!|Bitte zuerst Steuerungsabgleich durchführen"));
            return false;
        }
        TZelConnectionData connection;
        // No connection data, a modem and a missing port all end with the same message. The data
        // is examined only after it was read successfully.
        if (!ReadZelConnectionData(transdlg, zel.First()[QStringLiteral("zoneid")].AsString(), QString(), connection) ||
            connection.kind == KindModem || connection.port.isEmpty()) {
            ShowInfo(QStringLiteral("Berechtigungen können nicht über DFÜ eingelesen werden"));
            return false;
        }
        m_zelId = zelId;
        m_address = address;
        m_line = line;
        m_server = connection.server;
        m_port = connection.port;
        m_kind = connection.kind;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ReadKeyAtLine|%"), e.message());
        return false;
    }
    // The plant password is the user id; no log, no progress window, no questions while polling.
    m_api = std::make_unique<TTavikApi>(plantPassword, false, false, true, true);
    return true;
}

bool TLineReader::Start()
{
    if (!m_api)
        return false;
    m_api->ClearStatus();
    m_connected = m_api->Connect(m_server, m_port, m_kind, 1);
    if (!m_connected)
        return false;
    // Overwrites the controller's key.sta with the copy from the application folder, so that the
    // first Poll does not report a key read earlier. m_connected is already true here, so Stop
    // really disconnects when one of the two steps fails.
    if (!m_api->SelectController(m_zelId, quint8(m_address)) || !m_api->WriteFile(QDir(GetAppDir()).filePath(KeyStaFileName))) {
        Stop();
        return false;
    }
    return true;
}

std::optional<TLineKey> TLineReader::Poll()
{
    if (!m_connected)
        return std::nullopt;
    const QString local = QDir(GetConfigDir()).filePath(KeyStaFileName);
    // A failed read counts as "no key yet": the connection stays open and the caller can poll
    // again.
    if (!m_api->ReadFile(local, 0)) {
        m_api->ClearStatus();
        return std::nullopt;
    }
    TKEYSTAFILE file(local);
    // GetKey receives a bare pointer, so the buffer must have the full record size beforehand.
    QByteArray record(KeyStaRecordSize, '\0');
    if (!file.IsOk() || !file.GetKey(record.data()))
        return std::nullopt;
    return KeyOfStatusRecord(record, m_line);
}

void TLineReader::Stop()
{
    if (m_connected && m_api)
        m_api->Disconnect();
    // Makes a second Stop harmless, for example the destructor's after a failed Start.
    m_connected = false;
}

bool ReadKeyAtLineWith(TLineReader& reader, bool Double, QString& KeyNr, int& KeyType, const TLineCapture& capture)
{
    const auto first = capture(reader, TranslateText(QStringLiteral("Bitte Berechtigung eingeben")));
    if (!first)
        return false;
    if (Double) {
        const auto second = capture(reader, TranslateText(QStringLiteral("Erneut eingeben..")));
        if (!second)
            return false;
        // Only the numbers are compared; the key type returned is that of the first reading. A
        // missing second reading ends above without this message.
        if (second->keyNr != first->keyNr) {
            ShowWarning(QStringLiteral("Codes stimmen nicht überein !"));
            return false;
        }
    }
    KeyNr = first->keyNr;
    KeyType = first->keyType;
    return true;
}

} // namespace tav
