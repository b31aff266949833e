/*
 * Carries out the queued jobs of the controllers. A run walks the rows controller by controller,
 * takes a lock, checks the stored interface versions, connects, performs the actions and takes
 * finished rows off the queue. The engine below it holds one network connection, reused while
 * server, port and kind stay the same, and works through files in a local folder: a record is
 * written there and then sent, or a status file is fetched and then decoded. A connect sets the
 * engine's success state back to true, and the run looks at that state after an action to decide
 * whether its row may go.
 */
#include "controllers/sync.h"

#include "controllers/fileapi.h"
#include "controllers/filestore.h"
#include "controllers/keytable.h"
#include "controllers/modem.h"
#include "controllers/networks.h"
#include "controllers/protocolfetch.h"
#include "controllers/signalling.h"
#include "controllers/statuswindow.h"
#include "controllers/sysinfo.h"
#include "controllers/todo.h"
#include "controllers/zelconnection.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/tavdatetime.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cstring>

namespace tav {

namespace {

// The status in TRA.STA that WriteKeyTable takes as success; 0 and 1 have error messages of their
// own there.
constexpr qint32 TraProcessed = 0xffff;

// The minor number is not padded: 2 and 5 give "2.5", 2 and 10 give "2.10".
QString numberText(int major, int minor) { return QStringLiteral("%1.%2").arg(major).arg(minor); }

// Restores one controller file from tblzelfiles into the folder, in the given transaction. A
// failure leaves its reason (an error text, empty when the file is not stored).
bool restoreFile(int transaction, const QString& folder, const QString& zelId, const QString& name, QString& error)
{
    // Cleared first, so an unknown file name returns false with an empty text, which
    // WriteConfiguration reports as a file that is not stored.
    error.clear();
    int found = -1;
    // RestoreControllerFile takes the index in this list, not the name. Case is ignored because
    // the callers' spelling may differ from the list.
    for (int i = 0; i < ControllerFileNames().size(); ++i)
        if (ControllerFileNames().at(i).compare(name, Qt::CaseInsensitive) == 0)
            found = i;
    if (found < 0)
        return false;
    try {
        // The table joins the transaction of the caller, who must have started it and ends it. An
        // exception becomes the error text here, so the caller still reaches its commit.
        TTavTable t;
        t.SetTransactionIndex(transaction);
        t.SetTableName(QStringLiteral("tblzelfiles"));
        t.Open();
        const bool ok = RestoreControllerFile(t, folder, zelId, false, found, &error);
        t.Close();
        return ok;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

} // namespace

todofile::todofile(bool showProgress, bool withLog, int transaction, bool errorsOnly, int userId)
    : m_api(std::make_unique<TTavikApi>(userId, showProgress, withLog, false, errorsOnly))
    , m_transaction(transaction)
    , m_folder(GetConfigDir())
{
    // An api that is not ready makes the engine start as failed; TSyncRun::Run tests this before
    // it touches a row.
    m_success = m_api->IsOk();
}

todofile::~todofile() = default;

QString todofile::path(const QString& name) const { return QDir(m_folder).filePath(name); }

void todofile::LogText(const QString& text, const QString& args) { m_api->LogOk(text, args); }

void todofile::LogErrorText(const QString& text, const QString& args) { m_api->LogError(text, args); }

bool todofile::Connect(const QString& zelId, const QString& portOverride, bool serialInit, bool checkFirmware, quint8 bits)
{
    // A failure left over from the previous controller must not count against this one.
    m_success = true;
    TScopedTransaction t(m_transaction);
    bool ok = false;
    try {
        ok = connectInner(zelId, portOverride, serialInit, checkFirmware, bits);
        if (ok) // a controller without a synchronisation state gets one here
            SqlExec(m_transaction,
                    QStringLiteral("update or insert into tblzelsync (zelid, lastsync) values (:zelid, :now) matching (zelid)"),
                    {{QStringLiteral("zelid"), zelId}, {QStringLiteral("now"), TDateTime::now()}});
    } catch (const std::exception&) {
        return step(false);
    }
    // The commit runs also when connectInner returned false. By then addressNewController may have
    // given the controller its bus address, and the table has to keep that address or the next
    // connect would look at address 0. Success needs both the connection and the commit.
    const bool committed = t.Commit();
    return step(ok && committed);
}

bool OpenNetworkConnection(TTavikApi& api, const QString& server, const QString& port, qint32 kind, quint8 bits,
                           int transaction)
{
    // Kinds other than the modem need only this call. For a modem, port is the key of a row in
    // TBLMODEM that holds the number and the call-back settings, and bits is not used.
    if (kind != KindModem)
        return api.Connect(server, port, kind, bits);
    // The local modem line comes from the settings. -1 means that none is configured and must be
    // sorted out before the cast to an unsigned number below.
    const int line = GetDefaultInt(QStringLiteral("ModemPort"), -1);
    if (line == -1)
        return false;
    TTavTable modem;
    modem.SetTableName(QStringLiteral("TBLMODEM"));
    modem.SetTransactionIndex(transaction);
    if (!modem.OpenTable() || !modem.FindKey(port))
        return false;
    // The controller calls back only to a number it was given.
    const bool waitForCallback = !ReadEntry(modem, QStringLiteral("callbacknr")).isEmpty() &&
                                 modem.FieldByName(QStringLiteral("callback")).AsBoolean();
    if (!api.ConnectModem(quint32(line), ReadEntry(modem, QStringLiteral("nummer")), waitForCallback))
        return false;
    if (GetDefaultBool(QStringLiteral("CallBackAllowed"), false)) {
        // The controller keeps the dial string of its call-back; it is sent again only when the
        // installation's call-back number or this entry's dialling changed.
        const QString number = GetDefault(QStringLiteral("CallBackNumber"), QString());
        const QString dial = GetDialString(modem, number);
        // The stored string is replaced only after the controller took the new one, so a failed
        // attempt is repeated at the next connection. The carriage return goes to the controller
        // but not into the table, otherwise this comparison would differ at the next connect. The
        // result does not affect the connection, which is already open.
        if (dial != modem.FieldByName(QStringLiteral("atstring")).AsString() &&
            api.SetCallbackNumber(dial + QLatin1Char('\r'))) {
            WriteEntry(modem, QStringLiteral("callbacknr"), number);
            WriteEntry(modem, QStringLiteral("atstring"), dial);
        }
    }
    return true;
}

bool todofile::connectInner(const QString& zelId, const QString& portOverride, bool serialInit, bool checkFirmware,
                            quint8 bits)
{
    // The steps are: find the controller's row, open or reuse the connection of its network, then
    // either address a new controller or check a known one. A known one must answer, deliver its
    // hardware status, match the stored serial number and, on request, have recent enough
    // firmware.
    TTavQuery zel;
    zel.SetTransactionIndex(m_transaction);
    zel.SetSQL(QStringLiteral("select * from tblzel where zelid = :zelid"));
    zel.ParamByName(QStringLiteral("zelid")).SetString(zelId);
    zel.Open();
    if (zel.IsEmpty())
        return false;
    const QString zoneId = zel.FieldByName(QStringLiteral("zoneid")).AsString();
    const int address = zel.FieldByName(QStringLiteral("address")).AsInteger();

    TZelConnectionData connection;
    if (!ReadZelConnectionData(m_transaction, zoneId, portOverride, connection)) {
        LogErrorText(QStringLiteral("Steuerung ist keinem Netzwerk zugeordnet: %"), zelId);
        return false;
    }
    const QString server = connection.server;
    const QString port = connection.port;
    const qint32 kind = connection.kind;

    // A negative m_kind means that no connection is open. Two controllers on the same server, port
    // and kind share one connection, so the second skips this block. m_kind goes to -1 before the
    // new attempt and is set again only after it succeeded; a failed attempt is therefore not
    // taken for an open line by the next connect.
    if (m_kind < 0 || port != m_port || server != m_server || kind != m_kind) {
        m_api->ClearStatus();
        if (m_kind >= 0)
            m_api->Disconnect();
        m_kind = -1;
        if (!OpenNetworkConnection(*m_api, server, port, kind, bits, m_transaction))
            return false;
        m_port = port;
        m_server = server;
        m_kind = kind;
    }

    // Address 0 marks a controller without a bus address: a new one, or one that
    // RestartAtAddressZero has put back to this state.
    if (address == 0)
        return addressNewController(zelId, zoneId, zel.FieldByName(QStringLiteral("serial")).AsString(), serialInit,
                                    checkFirmware, bits);
    m_api->SetController(zelId, quint8(address));
    const bool serial = kind == KindSerial || kind == KindSerialOnServer;
    // A silent controller on a serial line gets a second chance with the other bit setting. This
    // applies only when bits is 1, because retryIn9Bit leaves the line at that setting. Other
    // kinds of connection go straight to the status read.
    if (bits == 1 && serial && !m_api->IsControllerUp(quint8(address)) && !retryIn9Bit(zelId, quint8(address)))
        return false;
    TZelHwInfo info;
    if (!ReadHwStatus(info))
        return false;
    const QString storedSerial = zel.FieldByName(QStringLiteral("serial")).AsString();
    TTavField* variantField = zel.FindField(QStringLiteral("zelvariant"));
    const bool fillSerial = storedSerial.isEmpty();
    const bool fillVariant = variantField && variantField->AsInteger() == -1;
    // Gaps in the table are filled from the controller itself: an empty serial number, and a
    // variant of -1. Values already stored are left alone, and variantField may be null, in which
    // case the variant is skipped.
    if (fillSerial || fillVariant) {
        TTavQuery upd;
        upd.SetTransactionIndex(m_transaction);
        if (fillSerial) {
            upd.SetSQL(QStringLiteral("update tblzel set serial = :serial where zelid = :zelid"));
            upd.ParamByName(QStringLiteral("serial")).SetString(info.Serial());
            upd.ParamByName(QStringLiteral("zelid")).SetString(zelId);
            upd.ExecSQL();
        }
        if (fillVariant) {
            upd.SetSQL(QStringLiteral("update tblzel set zelvariant = :variant where zelid = :zelid"));
            upd.ParamByName(QStringLiteral("variant")).SetInteger(info.bytes[4]);
            upd.ParamByName(QStringLiteral("zelid")).SetString(zelId);
            upd.ExecSQL();
        }
    }
    // A serial number filled in just now is not compared, since storedSerial still holds the old
    // empty text. On a mismatch the connect fails, so that no jobs go to a controller other than
    // the stored one.
    if (!fillSerial && info.Serial() != storedSerial) {
        LogErrorText(QStringLiteral("Fehler: Seriennummer der Steuerung falsch"));
        return false;
    }
    if (checkFirmware && !FirmwareKnowsVersion(info))
        return false;
    return true;
}

bool todofile::retryIn9Bit(const QString& zelId, quint8 address)
{
    // Looks for the controller with bit setting 2. If it answers, it is moved to address 0, the
    // line is reopened with setting 1, and the controller gets its own address back from there. On
    // return the line is either open with setting 1 or m_kind is -1, which connectInner relies on.
    m_api->Disconnect();
    bool found = m_api->Connect(m_server, m_port, m_kind, 2) && m_api->IsControllerUp(address);
    if (found) {
        m_api->SetController(zelId, address);
        found = m_api->SetAddress(0);
    }
    m_api->Disconnect();
    if (!m_api->Connect(m_server, m_port, m_kind, 1)) {
        m_kind = -1; // nothing open any more
        return false;
    }
    if (!found) {
        m_api->SetController(zelId, address);
        return false;
    }
    // The controller now listens at address 0, so it has to be called there first; its own address
    // is valid for a selection only after SetAddress has restored it.
    m_api->SetController(zelId, 0);
    return m_api->SetAddress(address) && m_api->SelectController(zelId, address);
}

int NextFreeBusAddress(const QList<int>& usedAscending)
{
    // Finds the lowest gap from 1 to 63, or 0 when there is none. For 1, 2, 4 the counter goes to
    // 2, then 3, and 3 < 4 returns 3; for 1, 2, 3 the loop ends with 4. The list must be
    // ascending: 3, 1 would return 1 although it is taken. An empty list gives 1, and duplicates
    // do no harm.
    int counter = 1;
    for (int used : usedAscending) {
        if (counter >= 64)
            break;
        if (counter < used)
            return counter;
        counter = used + 1;
    }
    return counter < 64 ? counter : 0;
}

bool todofile::addressNewController(const QString& zelId, const QString& zoneId, const QString& storedSerial,
                                    bool serialInit, bool checkFirmware, quint8 bits)
{
    // With networks allowed, addresses need to be unique only within a zone, and a controller in
    // "NoNet" cannot be addressed. Otherwise the whole table shares one range of addresses. Both
    // queries sort by address, as NextFreeBusAddress requires.
    const bool networkAllowed = GetDefaultBool(QStringLiteral("Networkallowed"), true);
    if (networkAllowed && zoneId == QLatin1String("NoNet"))
        return false;
    QList<int> used;
    {
        TTavQuery q;
        q.SetTransactionIndex(m_transaction);
        if (networkAllowed) {
            q.SetSQL(QStringLiteral("select address from tblzel where (address > 0) and (zoneid = :zone) order by address"));
            q.ParamByName(QStringLiteral("zone")).SetString(zoneId);
        } else {
            q.SetSQL(QStringLiteral("select address from tblzel where address > 0 order by address"));
        }
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            used << q.FieldByName(QStringLiteral("address")).AsInteger();
    }
    int candidate = NextFreeBusAddress(used);
    // The table calls this address free, but a device may still answer there. Addressing is then
    // given up, since two devices would share one address; the name of the other one is read only
    // for the log.
    if (candidate > 0 && m_api->IsControllerUp(quint8(candidate))) {
        QString name = QStringLiteral("unbekannt");
        m_api->SetController(QString(), quint8(candidate));
        const QString snc = path(QStringLiteral("SNC.STA"));
        if (m_api->ReadFile(snc, 0)) {
            QByteArray rec(SncStaSize, '\0');
            TSNCSTAFILE file(snc);
            // The name lies in the first 29 bytes and ends at the first zero byte. If the file
            // cannot be fetched or read, the name stays "unbekannt".
            if (file.IsOk() && file.GetStatus(rec.data()))
                name = QString::fromLatin1(rec.left(29).constData());
        }
        LogText(QStringLiteral("Adresse % bereits vergeben : Steuerung %"), QStringLiteral("%1|%2").arg(candidate).arg(name));
        candidate = 0;
    }
    if (candidate == 0) {
        LogErrorText(QStringLiteral("Keine freie Netzwerkaddresse oder Netzwerkadressenkonflikt"));
        return false;
    }

    // The new controller still answers to the factory password at address 0.
    const int password = m_api->GetUserId();
    if (!m_api->ChangeUserId(0, bits))
        return false;
    bool addressed = false;
    // With serialInit the address goes to the device with the entered serial number, otherwise to
    // what answers at address 0.
    if (serialInit) {
        QString serial = storedSerial;
        const bool net = m_kind == KindNet || m_kind == KindNetOnServer;
        // A network connection is closed while the dialog waits for the user. It is reopened
        // before the answer is looked at, so that after a cancelled dialog the line is open again,
        // as m_kind says.
        if (net)
            m_api->Disconnect();
        const bool entered = Ui().inputText(QString(), QStringLiteral("Seriennummer eingeben [") + zelId + QLatin1Char(']'), serial);
        if (net && !m_api->Connect(m_server, m_port, m_kind, bits))
            return false;
        if (!entered)
            return false;
        addressed = m_api->SetAddressWithSerial(quint8(candidate), serial);
    } else {
        addressed = m_api->SelectController(zelId, 0) && m_api->SetAddress(quint8(candidate));
    }
    if (!addressed) {
        LogErrorText(QStringLiteral("Fehler beim Setzen der Netzwerkaddresse %"), m_api->GetStatusText());
        return false;
    }
    // Stored as soon as the controller has accepted the address, because a later step may still
    // fail and Connect commits even then.
    TTavQuery upd;
    upd.SetTransactionIndex(m_transaction);
    upd.SetSQL(QStringLiteral("update tblzel set address = :address where zelid = :zelid"));
    upd.ParamByName(QStringLiteral("address")).SetInteger(candidate);
    upd.ParamByName(QStringLiteral("zelid")).SetString(zelId);
    upd.ExecSQL();
    m_api->SetController(zelId, quint8(candidate));

    // Latin-1 takes one byte per character, so at most 28 characters leave the last of the 29
    // zeroed bytes as the end mark. If the name cannot be set, this is logged and the addressing
    // goes on.
    quint8 nameRec[29] = {};
    const QByteArray name = zelId.left(28).toLatin1();
    memcpy(nameRec, name.constData(), size_t(name.size()));
    if (!m_api->SetName(nameRec))
        LogErrorText(QStringLiteral("Fehler beim Setzen des Steuerungnamens %"), zelId);

    TZelHwInfo info;
    if (!ReadHwStatus(info))
        return false;
    // Bytes 5 and 6 are the firmware version that FirmwareKnowsVersion checks, byte 7 is the type
    // by which LoadFirmware picks its file; 7 and 8 holding 2 and 1 are stored as "2.1". The
    // serial number is overwritten here even when one was stored, whereas connectInner fills only
    // an empty one.
    upd.SetSQL(QStringLiteral("update tblzel set zelvariant = :variant, typefield = :type, version = :version, serial = :serial, "
                              "single = :single where zelid = :zelid"));
    upd.ParamByName(QStringLiteral("variant")).SetInteger(info.bytes[4]);
    upd.ParamByName(QStringLiteral("type")).SetString(numberText(info.bytes[7], info.bytes[8]));
    upd.ParamByName(QStringLiteral("version")).SetString(numberText(info.bytes[5], info.bytes[6]));
    upd.ParamByName(QStringLiteral("serial")).SetString(info.Serial());
    upd.ParamByName(QStringLiteral("single")).SetString(info.bytes[0] == 1 ? QStringLiteral("T") : QStringLiteral("F"));
    upd.ParamByName(QStringLiteral("zelid")).SetString(zelId);
    upd.ExecSQL();
    if (m_api->SetUserId(password))
        m_api->ChangeUserId(0, bits);
    m_api->SetController(zelId, quint8(candidate));
    if (checkFirmware && !FirmwareKnowsVersion(info))
        return false;
    return true;
}

bool todofile::FirmwareKnowsVersion(const TZelHwInfo& info)
{
    const int major = info.bytes[5];
    const int minor = info.bytes[6];
    // Both connect paths ask this last, so for firmware that is too old the address and serial
    // number are already stored when the connect fails.
    if (FirmwareAtLeast(quint16(major), quint16(minor)))
        return true;
    LogErrorText(QStringLiteral("Firmware zu alt. Vorhandene Version % "), numberText(major, minor));
    return false;
}

bool todofile::ReadHwStatus(TZelHwInfo& info)
{
    // Reset first, so that a failed call leaves no values of another controller. HW.STA is fetched
    // into the folder and the local copy is decoded; the api must already point to the right
    // controller.
    info = TZelHwInfo();
    const QString file = path(QStringLiteral("HW.STA"));
    if (!m_api->ReadFile(file, 0))
        return false;
    THWSTAFILE hw(file);
    return hw.IsOk() && hw.GetStatus(info);
}

bool todofile::SendFile(const QString& filePath)
{
    // The file must be closed and complete by now. For this reason the methods that build a record
    // keep its writer in an inner block that ends before they call here.
    const bool ok = m_api->WriteFile(filePath);
    if (!ok)
        LogErrorText(QStringLiteral("Fehler beim Schreiben der Datei %"), filePath);
    return step(ok);
}

bool todofile::sendCommand(quint16 code, const QByteArray& params)
{
    // A command travels as the file cmd.cfg with a code and a parameter block of fixed size. Short
    // parameters are filled up with zero bytes, so an empty array stands for a block of zeros;
    // longer ones would be cut.
    QByteArray block = params;
    block.resize(CmdParamsSize, '\0');
    const QString file = path(QStringLiteral("cmd.cfg"));
    {
        TCMDFILE cmd(file);
        if (!cmd.IsOk() || !cmd.SetCommand(code, block.constData()))
            return step(false);
    } // closed: the file is complete
    return SendFile(file);
}

// Warm and cold start share command 1 and differ in the first two parameter bytes: both 0 here,
// both 255 for the cold start.
bool todofile::WarmStart() { return sendCommand(1, QByteArray()); }
bool todofile::ColdStart() { return sendCommand(1, QByteArray(2, char(255))); }
bool todofile::LoadDrivers() { return sendCommand(8, QByteArray()); }

bool todofile::SendSyncNumber(const QString& zelId)
{
    // Stays -1 when the controller has no row, the commit fails or the database throws, and then
    // nothing is sent. The mask below keeps a real number between 0 and 65535, so the two cannot
    // be confused.
    int number = -1;
    try {
        TScopedTransaction t(m_transaction);
        const TQueryResult rows = SqlQuery(m_transaction, QStringLiteral("select lastprotocolnr from tblzelsync where zelid = :zelid"),
                                           {{QStringLiteral("zelid"), zelId}});
        if (!rows.IsEmpty())
            number = (rows.First()[QStringLiteral("lastprotocolnr")].AsInteger() + 1) & 0xffff;
        if (!t.Commit())
            number = -1;
    } catch (const std::exception&) {
        number = -1;
    }
    if (number < 0)
        return step(false);
    QByteArray params(2, '\0');
    // High byte first, unlike the year in WriteClock. With 299 stored, 300 is sent as 1 and 44;
    // after 65535 the number starts again at 0.
    params[0] = char(number >> 8);
    params[1] = char(number & 0xff);
    return sendCommand(2, params);
}

bool todofile::WriteClock()
{
    // Date and time come from one reading of the clock; two readings around midnight could pair
    // the old day with the new time.
    const QDateTime now = CurrentDateTime();
    QByteArray rec(RtcCfgSize, '\0');
    const QDate d = now.date();
    const QTime t = now.time();
    // The year goes low byte first: 2024 gives 232 and 7. Bytes 5 to 7 are not set and stay zero.
    rec[0] = char(d.year() & 0xff);
    rec[1] = char(d.year() >> 8);
    rec[2] = char(d.month());
    rec[3] = char(d.day());
    rec[4] = char(d.dayOfWeek() - 1); // Monday 0 .. Sunday 6
    rec[8] = char(t.hour());
    rec[9] = char(t.minute());
    rec[10] = char(t.second());
    const QString file = path(QStringLiteral("RTC.CFG"));
    {
        TRTCCNFFILE rtc(file);
        if (!rtc.IsOk() || !rtc.SetDate(rec.constData()))
            return step(false);
    }
    return SendFile(file);
}

QByteArray SummerTimeRecord(const TSummerTimeRule& rule)
{
    // Bytes 0 to 3 hold the start as month, day, hour and minute, bytes 4 to 7 the end in the same
    // form, bytes 8 and 9 the shift. A rule that is switched off gives a record of zeros, which
    // WriteSummerTime still sends, so the controller learns of it. A missing start or end leaves
    // its bytes zero.
    QByteArray rec(SwCfgSize, '\0');
    if (!rule.use)
        return rec;
    const auto put = [&rec](int at, const TDateTime& when) {
        const QDate d = when.date();
        const QTime t = when.time();
        rec[at] = char(d.month());
        rec[at + 1] = char(d.day());
        rec[at + 2] = char(t.hour());
        rec[at + 3] = char(t.minute());
    };
    if (rule.start)
        put(0, *rule.start);
    if (rule.end)
        put(4, *rule.end);
    // 255 takes the place of the start month, which otherwise lies between 1 and 12, so the two
    // cannot be mixed up. This must follow the start date, which would overwrite the mark.
    if (rule.autoCalc)
        rec[0] = char(255);
    // The shift is split into hours and minutes: 60 gives 1 and 0, 90 gives 1 and 30.
    rec[8] = char(rule.minutes / 60);
    rec[9] = char(rule.minutes % 60);
    return rec;
}

std::optional<TSummerTimeRule> ReadSummerTimeRule(int transaction)
{
    // Only the first row counts. No row gives an empty result, which WriteSummerTime treats as an
    // error, while a null date in the row gives a rule without that date. The transaction must be
    // running already.
    const TQueryResult rows = SqlQuery(transaction, QStringLiteral("select * from tbldatetime"));
    if (rows.IsEmpty())
        return std::nullopt;
    const auto row = rows.First();
    const auto dateTime = [&row](const QString& name) -> std::optional<TDateTime> {
        const TTavField& f = row[name];
        if (f.IsNull())
            return std::nullopt;
        return f.AsDateTime();
    };
    TSummerTimeRule rule;
    rule.use = row[QStringLiteral("usesummertime")].AsString() == QLatin1String("T");
    rule.autoCalc = row[QStringLiteral("autocalc")].AsString() == QLatin1String("T");
    rule.minutes = row[QStringLiteral("minutes")].AsInteger();
    rule.start = dateTime(QStringLiteral("summerstart"));
    rule.end = dateTime(QStringLiteral("summerend"));
    return rule;
}

bool todofile::WriteSummerTime()
{
    QByteArray rec;
    try {
        TScopedTransaction t(m_transaction);
        const std::optional<TSummerTimeRule> rule = ReadSummerTimeRule(m_transaction);
        if (!rule) {
            // Without the row the controller keeps its old rule; the queue row stays, and the log
            // says why instead of closing "fehlerfrei".
            LogErrorText(QStringLiteral("Sommerzeiteinstellung nicht gefunden (Uhrzeit/Datum)"));
            return step(false);
        }
        // The transaction ends before the file is built and sent, so a slow line does not keep it
        // open.
        if (!t.Commit())
            return step(false);
        rec = SummerTimeRecord(*rule);
    } catch (const std::exception&) {
        return step(false);
    }
    const QString file = path(QStringLiteral("SW.CFG"));
    {
        TSWCNFFILE sw(file);
        if (!sw.IsOk() || !sw.SetTimeConversion(rec.constData()))
            return step(false);
    }
    return SendFile(file);
}

bool todofile::WriteKeyTable(const QString& zelId)
{
    // Builds KTC.CFG from the database, sends it and then fetches TRA.STA. A complete transfer is
    // not enough for success, since the controller can receive the table and still refuse to
    // process it.
    TKeyTableReport report;
    const bool built = WriteKeyTableFile(zelId, m_folder, m_transaction, TKeyTableMethod::Cached, &report, m_keyTableShared);
    // A key that is no key number is missing from the controller's table: the run says so,
    // although the table of everybody else is sent.
    for (const QString& key : std::as_const(report.leftOut))
        LogErrorText(QString::fromUtf8(InvalidKeyNumberText), key);
    if (!built) {
        if (!report.failure.isEmpty())
            LogErrorText(report.failure, report.failureArgs);
        return step(false);
    }
    const QString ktc = path(QStringLiteral("KTC.CFG"));
    if (!SendFile(ktc))
        return false;
    const QString traFile = path(QStringLiteral("TRA.STA"));
    if (!m_api->ReadFile(traFile, 0))
        return step(false);
    QByteArray rec(TraStaSize, '\0');
    {
        TTRASTAFILE tra(traFile);
        if (!tra.IsOk() || !tra.GetStatus(rec.data()))
            return step(false);
    }
    // The status is put together from four bytes, lowest first: ff ff 00 00 gives 65535, which is
    // TraProcessed. The casts to quint8 keep bytes from 128 upwards from turning negative and
    // setting higher bits, and the cast to quint32 allows the shift into the top bit.
    const qint32 status = qint32(quint8(rec[0]) | quint8(rec[1]) << 8 | quint8(rec[2]) << 16 | quint32(quint8(rec[3])) << 24);
    const QString name = QString::fromLatin1(rec.mid(4, 16).constData()); // up to the first zero byte
    if (status == TraProcessed)
        return step(true);
    if (status == 0)
        LogErrorText(QStringLiteral("Datei % wurde übertragen, aber nicht verarbeitet(Syncerror).|Das System wurde angehalten."), name);
    else if (status == 1)
        LogErrorText(QStringLiteral("Datei % wurde übertragen, aber nicht verarbeitet(Syncerror).|Mögliche Ursache: Die Steuerung ist "
                                    "scharfgeschaltet"),
                     name);
    // Statuses other than TraProcessed end here as a failure. One that is neither 0 nor 1 has no
    // message of its own; WriteConfiguration or carryOut then adds a general one if needed.
    return step(false);
}

bool todofile::SendSignalling()
{
    // The file is sent straight from the signal folder and is not copied into the engine's folder.
    // The error shows the value of the setting, since the path is empty when the lookup fails.
    const QString name = GetDefault(QStringLiteral("Signal"), QLatin1String(DefaultSignallingFile));
    const QString file = SignallingPath(name);
    if (file.isEmpty()) {
        LogErrorText(QStringLiteral("Signalisierungsdatei % nicht gefunden"), name);
        return step(false);
    }
    return SendFile(file);
}

bool todofile::WriteConfiguration(const QString& zelId)
{
    // The order is number, hw.cfg, key table, clock, summer time, signalling. A failure in the
    // first three or the last ends the method at once. Clock and summer time do not stop the
    // sequence; the final return gives the engine's success state instead of a plain true. A false
    // result makes the run skip the controller's remaining rows.
    if (!SendSyncNumber(zelId))
        return false;
    const QString configFile = QStringLiteral("hw.cfg");
    bool restored = false;
    QString error;
    {
        TScopedTransaction t(m_transaction);
        restored = restoreFile(m_transaction, m_folder, zelId, configFile, error);
        // Commit stands first so that the transaction is ended even when the restore failed; the
        // other way round, && would skip it.
        restored = t.Commit() && restored;
    }
    if (!restored) {
        // A controller that was never configured through the editor has none stored.
        if (error.isEmpty())
            LogErrorText(QString::fromUtf8(ControllerFileNotStoredText), configFile + QLatin1Char('|') + zelId);
        else
            LogErrorText(QStringLiteral("Konfigurationsdatei konnte nicht geschrieben werden|%"), error);
        return step(false);
    }
    if (!SendFile(path(QStringLiteral("hw.cfg")))) {
        LogErrorText(QStringLiteral("Konfigurationsdatei konnte nicht geschrieben werden"));
        return false;
    }
    if (!WriteKeyTable(zelId)) {
        LogErrorText(QStringLiteral("Schlüsseltabelle konnte nicht geschrieben werden"));
        return false;
    }
    WriteClock();
    WriteSummerTime();
    if (!SendSignalling())
        return false;
    return m_success;
}

bool todofile::FetchProtocol(const QString& zelId, bool ask)
{
    // The work is done by the handler given with SetProtocolFetch; without one nothing is fetched
    // and the result is false.
    return m_fetch ? m_fetch->FetchProtocol(*this, zelId, ask) : false;
}

namespace {

constexpr int TextProtocolWidth = 80;
const QString TextProtocolDateFormat = QStringLiteral("dd.MM.yyyy hh:mm:ss");

QStringList textProtocolHeader()
{
    // The framed lines reach the width of 80 through fixed fillers: 1 + 34 + 9 + 35 + 1 for the
    // title and 1 + 26 + 8 + 19 + 25 + 1 for the date. A change to a caption or to the date format
    // needs other fillers.
    const QString stars(TextProtocolWidth, QLatin1Char('*'));
    return {stars,
            QLatin1Char('*') + QString(34, QLatin1Char(' ')) + QStringLiteral("Protokoll") + QString(35, QLatin1Char(' ')) +
                QLatin1Char('*'),
            QLatin1Char('*') + QString(26, QLatin1Char(' ')) + QStringLiteral("Datum : ") +
                CurrentDateTime().toString(TextProtocolDateFormat) + QString(25, QLatin1Char(' ')) + QLatin1Char('*'),
            stars, QString(), QString()};
}

QString textProtocolLine(const TProtocolEntry& e, quint8 kind)
{
    // Numbers are filled with zeros to a fixed width, so 5 March appears as 05.03. and the columns
    // line up. The configuration kind ends with the name of the file sent, other kinds with the
    // error code and function.
    const QString when = QStringLiteral("Datum : %1.%2.%3 %4:%5:%6")
                             .arg(e.day, 2, 10, QLatin1Char('0'))
                             .arg(e.month, 2, 10, QLatin1Char('0'))
                             .arg(e.year, 4, 10, QLatin1Char('0'))
                             .arg(e.hour, 2, 10, QLatin1Char('0'))
                             .arg(e.minute, 2, 10, QLatin1Char('0'))
                             .arg(e.second, 2, 10, QLatin1Char('0'));
    if (kind == TextProtocolConfiguration)
        return when + QStringLiteral("  übertragene Datei : ") + e.fileName;
    return when + QStringLiteral("  Code : ") + QString::number(e.errorCode) + QStringLiteral("  Fehler : ") + e.function;
}

} // namespace

bool todofile::FetchTextProtocol(const QString& zelId, const QString& fileName, quint8 kind)
{
    // The target is opened and emptied before the controller is asked, so a file that cannot be
    // written ends the call without traffic. A failure further down leaves the file empty. The
    // request goes out as EVT.CFG and the reply comes back as EVT.REP.
    QFile out(fileName);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return step(false);
    auto write = [&out](const QStringList& lines) {
        for (const QString& line : lines)
            out.write(line.toUtf8() + '\n');
    };
    {
        TEVTCFGFILE cfg(path(QStringLiteral("EVT.CFG")));
        // The range from 1970 to today asks in effect for the whole past.
        const QByteArray rec = ProtocolRequestRecord(kind, QDate(1970, 1, 1), TDateTime::today().date());
        if (cfg.IsOk())
            cfg.SetRequest(rec.constData());
    }
    m_api->WriteFile(path(QStringLiteral("EVT.CFG"))); // a failure shows in the status poll
    qint32 size = 0;
    if (!WaitForProtocolStatus(*m_api, m_folder, size))
        return step(false);
    // A protocol without entries is no failure: the file then holds one line that says so.
    if (size <= 0) {
        write({TranslateText(QStringLiteral("Keine Daten vorhanden"))});
        return true;
    }
    if (!AskProtocolTransfer(zelId, size))
        return true; // the file stays empty
    if (!step(m_api->ReadFile(path(QStringLiteral("EVT.REP")), size)))
        return false;
    TEVTREPFILE rep(path(QStringLiteral("EVT.REP")));
    qint32 number = 0;
    if (!rep.IsOk() || !rep.GetNumber(number))
        return step(false);
    QStringList lines = textProtocolHeader();
    QByteArray entry(EvtRepItemSize, '\0');
    // An entry that cannot be read ends the loop early, and the lines gathered until then are
    // still written.
    for (qint32 i = 0; i < number && rep.GetItem(i, entry.data()); ++i)
        lines << textProtocolLine(TProtocolEntry::Decode(entry), kind);
    write(lines);
    return true;
}

bool todofile::ChangeUserId(int userId)
{
    return step(m_api->ChangeUserId(userId, 0));
}

bool todofile::SetInstallationPassword(const QString& zelId, int newPassword)
{
    bool ok = false;
    try {
        TScopedTransaction t(m_transaction);
        const TQueryResult rows =
            SqlQuery(m_transaction, QStringLiteral("select address from tblzel where zelid = :zelid"), {{QStringLiteral("zelid"), zelId}});
        if (!rows.IsEmpty()) {
            const int address = rows.First()[QStringLiteral("address")].AsInteger();
            // The order matters: the controller gets the new password while the api still works
            // with the old one, then the api changes over, then the controller is selected again
            // for the calls that follow. The chain stops at the first failure.
            ok = m_api->SetUserId(newPassword) && m_api->ChangeUserId(newPassword, 1) &&
                 m_api->SelectController(zelId, quint8(address));
        }
        // As in WriteConfiguration, the commit comes first so that it also runs after a failed
        // step.
        ok = t.Commit() && ok;
    } catch (const std::exception&) {
        ok = false;
    }
    return step(ok);
}

bool todofile::LoadFirmware()
{
    TZelHwInfo info;
    if (!ReadHwStatus(info))
        return step(false);
    // The type picks the file: type 2 needs fw[2].hex in the folder. Types outside 1 to 3 are
    // refused before a file name is built.
    const int type = info.bytes[7];
    if (type < 1 || type > 3)
        return step(false);
    const QString name = QStringLiteral("fw[%1].hex").arg(type);
    if (!QFileInfo(path(name)).isFile())
        return step(false);
    QString target;
    MapFirmwareFile(m_folder, name, target); // a plain file name of the folder
    const QString sent = path(target);
    const bool ok = SendFile(sent);
    // The mapped file serves only this transfer and is deleted whether or not the sending worked;
    // the result was saved before.
    QFile::remove(sent);
    return ok;
}

bool todofile::RestartAtAddressZero(const QString& zelId, quint8 bits)
{
    // Restarts the controller cold, waits until it answers at address 0 and then stores 0 as its
    // address, so that the next connect treats it as a new one. True needs both the answer and the
    // stored address.
    if (!ColdStart())
        return false;
    const int password = m_api->GetUserId(); // given to the controller again when it is addressed
    m_api->ChangeUserId(0, bits);
    bool answered = false;
    {
        TStatusWindowScope status; // closed when the countdown ends, whichever way
        SetStatusText(QStringLiteral("Verbindung zur Steuerung"));
        m_api->Disconnect();
        int left = 100;
        // One round lasts at least a second, and the controller is probed only in the first 29. An
        // answer cuts the wait to 20 rounds including the current one: if it comes when 95 are
        // left, the next text shows 19. Without an answer the full 100 rounds pass.
        for (int elapsed = 0; left > 0; ++elapsed, --left) {
            SetStatusText(TranslateText(QStringLiteral("Neustart in ")) + QString::number(left) +
                          TranslateText(QStringLiteral(" Sekunden")));
            if (!answered && elapsed < 29) {
                if (m_api->Connect(m_server, m_port, m_kind, bits)) {
                    answered = m_api->IsControllerUp(0);
                    m_api->Disconnect();
                }
                if (answered)
                    left = 20;
            }
            TTavikApi::Sleep(1000);
        }
    }
    // Clears what failed probes left behind in the api. The connection is then reopened with the
    // old password, because addressNewController reads the installation password from the api with
    // GetUserId.
    m_api->ClearStatus();
    const bool reopened = m_api->Connect(m_server, m_port, m_kind, bits) && m_api->ChangeUserId(password, bits);
    // Makes the next connect open a new connection instead of relying on this one.
    if (!reopened)
        m_kind = -1;
    // A controller that did not come back at address 0 is still at its own: the stored address
    // stays, so the next connect finds it.
    if (!answered)
        return step(false);
    try {
        TScopedTransaction t(m_transaction);
        SqlExec(m_transaction, QStringLiteral("update tblzel set address = 0 where zelid = :zelid"), {{QStringLiteral("zelid"), zelId}});
        if (!t.Commit())
            return step(false);
    } catch (const std::exception&) {
        return step(false);
    }
    return step(answered);
}

NetworkVersionFault WrongVersion(int networkKind, int rpcVersion, int zelnetVersion)
{
    // The comm server matters for the two kinds that run through it, the LAN driver for the two
    // ZEL-Net kinds. KindNetOnServer needs both, and there a wrong comm server is reported first.
    // Direct serial and modem connections have nothing to check.
    if ((networkKind == KindSerialOnServer || networkKind == KindNetOnServer) && rpcVersion != CommServerVersion)
        return NetworkVersionFault::CommServer;
    if ((networkKind == KindNet || networkKind == KindNetOnServer) && zelnetVersion != LanDriverVersion)
        return NetworkVersionFault::ZelNet;
    return NetworkVersionFault::None;
}

namespace {

// One synchronisation run: the rows in list order, controller by controller.
class TSyncRun {
public:
    TSyncRun(const TSyncOptions& options, ISyncProtocolFetch* fetch, int userId)
        : m_options(options)
        , m_engine(options.showProgress, true, transtodo, !options.detailedLog, userId)
    {
        // An empty folder option keeps the configuration folder that the engine chose for itself.
        if (!options.folder.isEmpty())
            m_engine.SetFolder(options.folder);
        m_engine.SetProtocolFetch(fetch);
        // Each run starts with an empty store, so rows read for the key tables of an earlier run
        // are not used again.
        m_engine.ShareKeyTableRows(std::make_shared<TKeyTableShared>());
    }

    bool Run(const QList<TSyncRow>& rows)
    {
        // This is the only way to a false result. Failures of single controllers or rows go into
        // the log and the run still returns true; an empty list passes through the loops without
        // effect.
        if (!m_engine.Success()) {
            m_engine.LogErrorText(QStringLiteral("Abbruch durch Benutzer."));
            return false;
        }
        bool passwordChange = false;
        for (const TSyncRow& r : rows) {
            // carryOutAction hands this flag to FetchProtocol as its ask argument, so it is set
            // only when the whole run concerns one controller.
            if (r.zelId.compare(rows.first().zelId, Qt::CaseInsensitive) != 0)
                m_oneController = false;
            if (r.action == TodoPlantPassword)
                passwordChange = true;
        }
        // Kept because a password action changes the one the api uses, while the controllers that
        // follow still expect the old one.
        m_oldPassword = m_engine.GetUserId();
        if (passwordChange)
            askNewPassword();
        // The key tables of the run share the rows read for the first one. A row that builds a
        // key table therefore leaves the queue only in the version it had before that read: one
        // queued again later, after a change the shared rows may lack, stays for the next run.
        for (const TSyncRow& row : rows) {
            if (!buildsKeyTable(row.action))
                continue;
            TTodoStamp stamp;
            GetTodoStamp(row.zelId, row.action, stamp); // a failed read leaves the row queued
            m_stampsBeforeRun.insert(stampKey(row), stamp);
        }
        // The rows of one controller follow each other: the controller is held while they run.
        for (qsizetype first = 0; first < rows.size();) {
            // A block runs up to the next different controller: A, A, B, B, B gives the rows 0 to
            // 1 and 2 to 4. The list must keep a controller's rows together; otherwise it would be
            // locked and connected once per group.
            qsizetype end = first + 1;
            while (end < rows.size() && rows[end].zelId.compare(rows[first].zelId, Qt::CaseInsensitive) == 0)
                ++end;
            const QList<TSyncRow> block = rows.mid(first, end - first);
            startController(block);
            // Tested before each row, because the row before may have changed the flags: after a
            // failed configuration, the controller's remaining rows stay queued.
            for (const TSyncRow& row : block)
                if (m_connected && !m_coreFailure && !m_doneElsewhere.contains(row.action))
                    carryOut(row);
            m_lock.Unlock();
            first = end;
        }
        return true;
    }

private:
    // "Anlagenpasswort": asked once for the whole run; without an answer action 4 is left out.
    void askNewPassword()
    {
        if (!Ui().question(QString(), QStringLiteral("Das Anlagenpasswort wird geändert.|Haben Sie alle Online Dienste gestoppt?")))
            return;
        Ui().information(QString(), QStringLiteral("Geben Sie nachfolgend bitte Ihr neues Anlagenpasswort ein"));
        QString text;
        bool number = false;
        if (Ui().inputText(QString(), QStringLiteral("Neues Anlagenpasswort"), text, true)) {
            // A cancelled dialog, text that is no number and a negative number leave m_newPassword
            // at -1, and carryOutAction then keeps the password rows queued. 0 is accepted.
            const int value = text.trimmed().toInt(&number);
            if (number && value >= 0)
                m_newPassword = value;
        }
    }

    // The interface versions stored for the controller's network; a wrong one is logged.
    bool versionOk(const QString& zelId)
    {
        NetworkVersionFault fault = NetworkVersionFault::None;
        try {
            TScopedTransaction t(transtodo);
            const TQueryResult rows = SqlQuery(transtodo,
                                               QStringLiteral("select n.localport, n.rpcversion, n.zelnetversion from tblzel z "
                                                              "join tblnetwork n on n.zoneid = z.zoneid where z.zelid = :zelid"),
                                               {{QStringLiteral("zelid"), zelId}});
            // The stored versions describe the controller's own network, so they say nothing about
            // a port given for this run. In that case, and when no network row matches, there is
            // no fault. A database error counts as a failed check.
            if (m_options.portOverride.isEmpty() && !rows.IsEmpty()) {
                const auto row = rows.First();
                fault = WrongVersion(row[QStringLiteral("localport")].AsInteger(), row[QStringLiteral("rpcversion")].AsInteger(),
                                     row[QStringLiteral("zelnetversion")].AsInteger());
            }
            if (!t.Commit())
                return false;
        } catch (const std::exception&) {
            return false;
        }
        if (fault == NetworkVersionFault::CommServer)
            m_engine.LogErrorText(QStringLiteral("TAVComm Server der Steuerung % hat die falsche Version."), zelId);
        else if (fault == NetworkVersionFault::ZelNet)
            m_engine.LogErrorText(QStringLiteral("ZEL-Net Steuerung % hat die falsche Version."), zelId);
        return fault == NetworkVersionFault::None;
    }

    // The rows of another controller begin: its heading in the log, the hold on it, the rows
    // another run has done meanwhile, the version check, the connection.
    void startController(const QList<TSyncRow>& block)
    {
        const QString zelId = block.first().zelId;
        // Cleared before the early returns below: a controller that cannot be held, has the wrong
        // version or does not answer stays unconnected, and Run skips its rows.
        m_coreFailure = false;
        m_connected = false;
        m_doneElsewhere.clear();
        // The controller before took the new password and the api changed with it. This one still
        // has the old password, so the api must go back before connecting.
        if (m_passwordSent && m_engine.GetUserId() != m_oldPassword) {
            m_engine.ChangeUserId(m_oldPassword);
            m_passwordSent = false;
        }
        m_engine.LogText(QStringLiteral(" "));
        m_engine.LogText(QStringLiteral(" "));
        m_engine.LogText(QStringLiteral("Progammierung der Steuerung %"), zelId);
        // The heading text before the id has 28 characters, so an id of 5 characters gets a line
        // of 33 dashes.
        m_engine.LogText(QString(zelId.size() + 28, QLatin1Char('-')));
        if (!holdController(block))
            return;
        if (!versionOk(zelId))
            return;
        m_connected = connect(zelId);
        if (!m_connected)
            m_engine.LogErrorText(QStringLiteral("Keine Verbindung zur Steuerung %."), zelId);
    }

    // Holds the controller for this run. False when another run holds it, when the hold
    // cannot be taken, or when another run has done every queued row of it meanwhile.
    bool holdController(const QList<TSyncRow>& block)
    {
        const QString zelId = block.first().zelId;
        QString error;
        // On a later false return the lock may already be taken; Run releases it after the block
        // in either case.
        switch (m_lock.Lock(zelId, error)) {
        case TControllerRunLock::Taken:
            break;
        case TControllerRunLock::Busy:
            m_engine.LogErrorText(QStringLiteral("Steuerung % wird gerade von einem anderen Abgleich bearbeitet "
                                                 "und wird ausgelassen."),
                                  zelId);
            return false;
        case TControllerRunLock::Failed:
            m_engine.LogErrorText(QStringLiteral("Steuerung % kann nicht für den Abgleich gesperrt werden.|%"),
                                  zelId + QLatin1Char('|') + error);
            return false;
        }
        bool rowsLeft = false;
        for (const TSyncRow& row : block) {
            TTodoStamp now;
            // Asked only once the lock is held, when another run can no longer be working on this
            // controller. A row is left out only if it came from the queue, its stamp could be
            // read and it is no longer queued; after a failed read it counts as still to do.
            if (row.fromQueue && GetTodoStamp(row.zelId, row.action, now) && !now.queued) {
                m_doneElsewhere.insert(row.action);
                QString name;
                GetTodoActionName(row.action, name);
                m_engine.LogText(QStringLiteral("Aktion \"%\" der Steuerung % steht nicht mehr an und wird ausgelassen."),
                                 name + QLatin1Char('|') + zelId);
            } else {
                rowsLeft = true;
            }
        }
        return rowsLeft;
    }

    // Asks for the firmware check and uses bit setting 1, the one for which connectInner may call
    // retryIn9Bit on a serial line.
    bool connect(const QString& zelId) { return m_engine.Connect(zelId, m_options.portOverride, m_options.serialInit, true, 1); }

    // Carries out one row of the connected controller. Its row leaves the queue when the
    // controller's flag is still set, and only in the version read before the action: a row
    // queued again meanwhile stays for the next run.
    void carryOut(const TSyncRow& row)
    {
        TTodoStamp stamp;
        if (buildsKeyTable(row.action))
            stamp = m_stampsBeforeRun.value(stampKey(row));
        else
            GetTodoStamp(row.zelId, row.action, stamp); // a failed read leaves the row queued
        // Both values are taken before the action, so that a failure still standing from an
        // earlier row, or errors logged before, are not put down to this one.
        const bool successBefore = m_engine.Success();
        const int errorsBefore = m_engine.Api().ErrorsLogged();
        if (!carryOutAction(row))
            return;
        // Every step that keeps its row says so: a failure without its own message still ends
        // the run with the log instead of "fehlerfrei".
        if (successBefore && !m_engine.Success() && m_engine.Api().ErrorsLogged() == errorsBefore) {
            QString name;
            GetTodoActionName(row.action, name);
            m_engine.LogErrorText(QStringLiteral("Aktion \"%\" der Steuerung % ist fehlgeschlagen"), name + QLatin1Char('|') + row.zelId);
        }
        // Called after failed actions too, but not for rows that carryOutAction declined.
        if (m_options.afterAction)
            m_options.afterAction(row);
        // A failed row stays in the queue. The connection is tested as well, because the connect
        // after a firmware restart may have failed.
        if (!m_engine.Success() || !m_connected)
            return;
        DeleteTodo(row.zelId, row.action, stamp);
        // The row is already gone, so a clock that cannot be sent does not bring it back.
        if (m_options.alwaysSendClock && !m_options.protocolDialog)
            m_engine.WriteClock();
    }

    // The action of one row; false when the row is not carried out here (it stays queued).
    bool carryOutAction(const TSyncRow& row)
    {
        // Only configuration and key table set m_coreFailure, including the configuration sent
        // after a firmware restart; it makes Run leave out the controller's remaining rows. After
        // other failures the next row is still tried.
        switch (row.action) {
        case TodoConfiguration:
            m_coreFailure = !m_engine.WriteConfiguration(row.zelId);
            break;
        case TodoKeyTable:
            m_coreFailure = !m_engine.WriteKeyTable(row.zelId);
            break;
        case TodoSummerTime:
            m_engine.WriteSummerTime();
            break;
        case TodoPlantPassword:
            if (m_newPassword < 0)
                return false; // no new password entered: the row stays
            // Set before the call, since SetInstallationPassword can fail after the api has
            // already changed over. startController compares the passwords and goes back only if
            // they differ.
            m_passwordSent = true;
            m_engine.SetInstallationPassword(row.zelId, m_newPassword);
            break;
        case TodoFirmware:
            if (m_engine.LoadFirmware())
                m_engine.LogText(QStringLiteral("Rücksetzen nötig. Steuerung : %"), row.zelId);
            break;
        case TodoFirmwareRestart:
            // Without its firmware the controller is not restarted: it would only lose its address.
            if (!m_engine.LoadFirmware())
                break;
            m_engine.RestartAtAddressZero(row.zelId, 1);
            // After the restart the stored address is 0, so this connect gives the controller a
            // bus address again; then the whole configuration is sent anew. If it stayed at its
            // old address, the connect uses that one.
            m_connected = connect(row.zelId);
            if (m_connected)
                m_coreFailure = !m_engine.WriteConfiguration(row.zelId);
            break;
        case TodoFetchProtocol:
            m_engine.FetchProtocol(row.zelId, m_oneController);
            break;
        case TodoWarmStart:
            m_engine.WarmStart();
            break;
        case TodoColdStart:
            m_engine.ColdStart();
            break;
        case TodoDriver:
            m_engine.LoadDrivers();
            break;
        case TodoSignalling:
            m_engine.SendSignalling();
            break;
        default:
            return false; // not carried out here: the row stays queued
        }
        return true;
    }

    static bool buildsKeyTable(int action)
    {
        // These three reach WriteKeyTable, two of them through WriteConfiguration. Another action
        // that builds a key table must be added here; otherwise its stamp would be read after the
        // shared rows, and a change queued in between could be removed unsent.
        return action == TodoConfiguration || action == TodoKeyTable || action == TodoFirmwareRestart;
    }
    // The separator keeps id and action apart: without it, "A1" with action 2 and "A" with action
    // 12 would both give "A12".
    static QString stampKey(const TSyncRow& row) { return row.zelId + QChar(0x1f) + QString::number(row.action); }

    // Only a reference, so the options must outlive the run; RunSynchronisation ensures this by
    // finishing the run within its own call.
    const TSyncOptions& m_options;
    todofile m_engine;
    QHash<QString, TTodoStamp> m_stampsBeforeRun; // of the rows that build a key table
    TControllerRunLock m_lock; // the controller whose rows run
    QSet<int> m_doneElsewhere; // its queued actions that another run has done since they were listed
    bool m_oneController = true;
    int m_oldPassword = 0;
    int m_newPassword = -1;
    bool m_passwordSent = false;
    bool m_connected = false;
    bool m_coreFailure = false;
};

} // namespace

bool RunSynchronisation(const QList<TSyncRow>& rows, const TSyncOptions& options, ISyncProtocolFetch* fetch, int userId)
{
    TSyncRun run(options, fetch, userId);
    return run.Run(rows);
}

} // namespace tav
