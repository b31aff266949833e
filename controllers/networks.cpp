/*
 * Maintains the networks in tblnetwork and the assignment of controllers to them in tblzel.
 * TNetworkEditor::Open starts transaction 1, each edit is written into it at once, and Ok commits
 * or Cancel rolls back the lot; AssignController and exec1 write there too. The New methods share
 * create, which asks for a name, refuses duplicates, lets a lambda fill the row from a dialog and
 * inserts it. Edit reads a row, runs the dialog that fits its kind and writes the row back. The
 * free functions around the editor list ids and work out comm-server ports and names.
 */
#include "controllers/networks.h"

#include "controllers/deviceapi.h"
#include "controllers/sysinfo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/filehelpers.h"
#include "foundation/listmovelogic.h"
#include "foundation/messages.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QVariant>

namespace tav {

namespace {

// Shared by the whole process. While it is empty, QueryServerComPorts asks the comm server itself.
ServerPortSource g_portSource;

const QString Zoneid = QStringLiteral("zoneid");

// Takes the common base class, so the same helper reads from open tables and from queries.
QString field(TTavDataSet& set, const char* name)
{
    return set.FieldByName(QString::fromLatin1(name)).AsString();
}

// One statement in transaction 1.
void exec1(const QString& sql, const QVariantMap& params)
{
    // Database errors are not caught here; they reach the caller, which decides on trace or
    // warning. Each key of params must be a placeholder in the statement.
    TTavQuery q;
    q.SetTransactionIndex(1);
    q.SetSQL(sql);
    for (auto it = params.begin(); it != params.end(); ++it)
        q.ParamByName(it.key()).SetValue(it.value());
    q.ExecSQL();
}

} // namespace

// Works in transaction 1, so the assignment is final only after that is committed. An exception
// and an update that hits no row end in the same warning; in the second case the error part is
// empty.
bool AssignController(const QString& zelId, const QString& network)
{
    QString error;
    try {
        TTavQuery q;
        q.SetTransactionIndex(1);
        q.SetSQL(QStringLiteral("update tblzel set zoneid = :zone where zelid = :zel"));
        q.ParamByName(QStringLiteral("zone")).SetString(network);
        q.ParamByName(QStringLiteral("zel")).SetString(zelId);
        q.ExecSQL();
        // A controller that is not there was not assigned either.
        if (q.RowsAffected() > 0)
            return true;
    } catch (const EDatabaseError& e) {
        error = e.message();
    }
    // The values are passed as one string with a bar between them, one part for each % of the
    // text.
    ShowWarning(QStringLiteral("Kann Steuerung % dem Netzwerk % nicht zuordnen.|%"),
                zelId + QLatin1Char('|') + network + QLatin1Char('|') + error);
    return false;
}

namespace {

// A null network means that the statement has no :zone to bind; an empty but non-null name is
// bound like any other.
QStringList column(const QString& sql, const QString& network, const char* name)
{
    QStringList values;
    TTavQuery q;
    q.SetSQL(sql);
    if (!network.isNull())
        q.ParamByName(QStringLiteral("zone")).SetString(network);
    q.Open();
    for (q.First(); !q.Eof(); q.Next())
        values.append(field(q, name));
    return values;
}

} // namespace

QStringList NetworkZoneIds()
{
    return column(QStringLiteral("select zoneid from tblnetwork order by zoneid"), QString(), "zoneid");
}

QStringList NetworkControllerIds(const QString& network)
{
    // A null name is turned into an empty one, because column would take null as "no parameter"
    // and leave :zone unbound.
    return column(QStringLiteral("select zelid from tblzel where zoneid = :zone order by zelid"),
                  network.isNull() ? QStringLiteral("") : network, "zelid");
}

// Collects the ports that the table's rows already use on this server and returns the rest in
// their given order. With a closed table nothing counts as used, so all ports come back.
QStringList FreeServerComPorts(TTavTable& table, const QString& server, const QStringList& ports)
{
    // This computer can be entered under more than one name, so for a local server every row that
    // IsLocalServer accepts counts as the same server. Other names are compared without regard to
    // case or outer blanks: " pc1" equals "PC1".
    const bool local = IsLocalServer(server);
    QStringList used;
    if (table.Active()) {
        // The scan moves the caller's cursor, so its position is noted here and restored below by
        // going to the first row and stepping forward that many times: 0 stays on the first row, 2
        // steps twice.
        const int keep = table.RecNo();
        for (table.First(); !table.Eof(); table.Next()) {
            const QString rowServer = field(table, "rpcserver");
            const bool sameServer =
                local ? IsLocalServer(rowServer) : rowServer.trimmed().compare(server.trimmed(), Qt::CaseInsensitive) == 0;
            if (sameServer)
                used.append(field(table, "port"));
        }
        table.First();
        for (int i = 0; i < keep; ++i)
            table.Next();
    }
    QStringList free;
    // The comparison is exact, so a port counts as used only if it is stored in the same spelling,
    // including case.
    for (const QString& port : ports)
        if (!used.contains(port))
            free.append(port);
    return free;
}

// Passing an empty function brings back the query to the comm server.
void SetServerPortSource(ServerPortSource source) { g_portSource = std::move(source); }

bool QueryServerComPorts(const QString& server, QStringList& ports)
{
    // Cleared first, so that entries from an earlier call cannot be taken for ports of this
    // server.
    ports.clear();
    if (g_portSource)
        return g_portSource(server, ports);
    TTavikApi api(0, false, false, true, true);
    return api.GetComPorts(server, ports);
}

// A blank name stands for this computer. Any other name is returned unchanged, including outer
// blanks.
QString CommServerStartName(const QString& server)
{
    return server.trimmed().isEmpty() ? GetComputerNameUpper() : server;
}

// Matches only the word itself, ignoring case and outer blanks, not the computer's own name.
bool IsLocalhostName(const QString& server)
{
    return server.trimmed().compare(QLatin1String("LOCALHOST"), Qt::CaseInsensitive) == 0;
}

// The % stays in the text; the caller has to fill in the computer name.
QString LocalhostHint()
{
    return QStringLiteral("Sie haben als TAVComm Server LOCALHOST angegeben.|Bei dieser Einstellung können Sie nur mit "
                          "diesem Rechner|Kontakt zu den Steuerungen aufnehmen.|Wollen Sie auch von anderen Rechnern "
                          "auf die Steuerungen zugreifen,|so geben Sie stattdessen Ihren Rechnernamen % an.");
}

// ---- the editor -------------------------------------------------------------------------------

struct TNetworkEditor::Row {
    // Key of the row: writeRow uses it to find the record and does not change it in an update.
    QString zoneid;
    // Stored in the column localport; it decides what port means.
    int kind = KindSerial;
    // A COM port for the serial kinds, an IP address for the interface kinds, and the name of the
    // tblmodem entry for a modem.
    QString port;
    QString rpcserver;
    QString serial;
    bool conndirect = false;
    // Held as variants, so that a version that is null in the table can be told from a number and
    // goes back the way it was read.
    QVariant rpcversion;
    QVariant zelnetversion;
};

// The dialogs are called through this reference later on, so choices must outlive the editor.
TNetworkEditor::TNetworkEditor(INetworkChoices& choices)
    : m_choices(choices)
{
}

// After Ok the transaction is already closed and there is nothing left to undo.
TNetworkEditor::~TNetworkEditor()
{
    // Nothing reaches the database without Ok.
    if (m_networks && ClientDatabase && ClientDatabase->InTransaction(1))
        Cancel();
}

bool TNetworkEditor::Open()
{
    if (!ClientDatabase)
        return false;
    // Started before m_networks is set: if this throws, m_networks stays null and Cancel leaves
    // the transaction alone. If the table fails to open, the transaction keeps running until
    // Cancel or the destructor ends it.
    ClientDatabase->StartTransaction(1);
    m_networks = std::make_unique<TTavTable>();
    m_networks->SetTableName(QStringLiteral("tblnetwork"));
    m_networks->SetTransactionIndex(1);
    return m_networks->OpenTable();
}

bool TNetworkEditor::ModemAllowed() const
{
    // A missing setting and a stored -1 both mean no modem; any other number, 0 included, allows
    // it.
    return GetDefaultInt(QStringLiteral("ModemPort"), -1) != -1;
}

void TNetworkEditor::refresh()
{
    // By now the change itself has been written, so a failed refresh is only traced and does not
    // turn the edit into a failure. Needs a successful start through Open, since m_networks is
    // used untested.
    try {
        m_networks->Refresh();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("tblnetwork: %"), e.message());
    }
}

// Gives an empty list before Open. The names come in the table's own order, and the cursor is left
// at the end.
QStringList TNetworkEditor::NetworkNames()
{
    QStringList names;
    if (!m_networks || !m_networks->Active())
        return names;
    for (m_networks->First(); !m_networks->Eof(); m_networks->Next())
        names.append(field(*m_networks, "zoneid"));
    return names;
}

// Builds items of the form "id|address", for example "Z7|12", which MoveIn and MoveOut take apart
// by column. Reading in transaction 1 makes assignments visible that are not yet committed. An
// error returns what was read so far.
QStringList TNetworkEditor::Controllers(const QString& network)
{
    QStringList items;
    try {
        TTavQuery q;
        q.SetTransactionIndex(1);
        q.SetSQL(QStringLiteral("select zelid, address from tblzel where zoneid = :zone order by zelid"));
        q.ParamByName(QStringLiteral("zone")).SetString(network);
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            items.append(field(q, "zelid") + QLatin1Char('|') +
                         QString::number(q.FieldByName(QStringLiteral("address")).AsInteger()));
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("tblzel: %"), e.message());
    }
    return items;
}

// False means that there is no such network, and row is then untouched. Database errors go to the
// caller.
bool TNetworkEditor::readRow(const QString& network, Row& row)
{
    TTavQuery q;
    q.SetTransactionIndex(1);
    q.SetSQL(QStringLiteral("select * from tblnetwork where zoneid = :zone"));
    q.ParamByName(QStringLiteral("zone")).SetString(network);
    q.Open();
    if (q.IsEmpty())
        return false;
    row.zoneid = field(q, "zoneid");
    row.kind = q.FieldByName(QStringLiteral("localport")).AsInteger();
    row.port = field(q, "port");
    row.rpcserver = field(q, "rpcserver");
    row.serial = field(q, "serial");
    row.conndirect = q.FieldByName(QStringLiteral("conndirect")).AsBoolean();
    row.rpcversion = q.FieldByName(QStringLiteral("rpcversion")).Value();
    row.zelnetversion = q.FieldByName(QStringLiteral("zelnetversion")).Value();
    return true;
}

// Writes all columns at once, so an update must start from a row filled by readRow; fields left at
// their defaults would overwrite stored values.
void TNetworkEditor::writeRow(const Row& row, bool insert)
{
    const QString sql = insert
        ? QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver, serial, conndirect, rpcversion, "
                         "zelnetversion) values (:zone, :kind, :port, :rpc, :ser, :direct, :rpcv, :zelv)")
        : QStringLiteral("update tblnetwork set localport = :kind, port = :port, rpcserver = :rpc, serial = :ser, "
                         "conndirect = :direct, rpcversion = :rpcv, zelnetversion = :zelv where zoneid = :zone");
    // Both statements use the same eight placeholders, so one set of values serves either; a new
    // column has to be added to both.
    exec1(sql, {{QStringLiteral("zone"), row.zoneid},
                {QStringLiteral("kind"), row.kind},
                {QStringLiteral("port"), row.port},
                {QStringLiteral("rpc"), row.rpcserver},
                {QStringLiteral("ser"), row.serial},
                {QStringLiteral("direct"), TTavQuery::BoolText(row.conndirect)},
                {QStringLiteral("rpcv"), row.rpcversion},
                {QStringLiteral("zelv"), row.zelnetversion}});
}

QStringList TNetworkEditor::Properties(const QString& network)
{
    QStringList lines;
    Row row;
    try {
        if (!readRow(network, row))
            return lines;
        const auto tr = [](const char* text) { return TranslateText(QString::fromUtf8(text)); };
        switch (row.kind) {
        // A modem network keeps the name of its dial entry in port, so the number has to be
        // fetched from tblmodem. A missing entry still gives the type line, followed by "Rufnummer
        // unbekannt".
        case KindModem: {
            TTavQuery q;
            q.SetTransactionIndex(1);
            q.SetSQL(QStringLiteral("select nummer from tblmodem where name = :name"));
            q.ParamByName(QStringLiteral("name")).SetString(row.port);
            q.Open();
            lines << tr("Typ: DFÜ-Verbindung")
                  << (q.IsEmpty() ? tr("Rufnummer unbekannt") : tr("Rufnummer : ") + field(q, "nummer"));
            break;
        }
        case KindSerial:
            lines << tr("Typ: lokale Verbindung") << tr("Port: ") + row.port;
            break;
        case KindSerialOnServer:
            lines << tr("Typ: TavComm Verbindung") << tr("Server: ") + row.rpcserver << tr("Port: ") + row.port;
            break;
        case KindNet:
            lines << tr("Typ: ZEL-Net Verbindung") << tr("IP Adresse: ") + row.port << tr("Seriennr.: ") + row.serial;
            break;
        case KindNetOnServer:
            lines << tr("Typ: ZEL-Net Verbindung") << tr("Server: ") + row.rpcserver << tr("IP Adresse: ") + row.port
                  << tr("Seriennr.: ") + row.serial;
            break;
        // An unknown kind gives an empty list, the same as a network that does not exist.
        default:
            break;
        }
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("tblnetwork: %"), e.message());
    }
    return lines;
}

// Two controllers in one network must not share an address. With "Z3|12" already there, "Z7|12" is
// refused because the ids differ and both addresses are 12, while dropping "Z3|12" again passes.
bool TNetworkEditor::MoveIn(const QString& item, const QString& network)
{
    const QString zelId = TListMoveLogic::GetColumnText(item, 0);
    const int address = TListMoveLogic::GetColumnText(item, 1).trimmed().toInt();
    // An address of 0, or text that is no number and so converts to 0, counts as not set and is
    // not compared.
    if (address > 0) {
        for (const QString& other : Controllers(network)) {
            if (TListMoveLogic::GetColumnText(other, 0) != zelId &&
                TListMoveLogic::GetColumnText(other, 1).trimmed().toInt() == address) {
                ShowWarning(QStringLiteral("Es gibt bereits eine Steuerung mit gleicher Adresse(%)"),
                            QString::number(address));
                return false;
            }
        }
    }
    return AssignController(zelId, network);
}

// The controller stays in tblzel; it is only assigned to NoNet, the value for having no network.
bool TNetworkEditor::MoveOut(const QString& item)
{
    return AssignController(TListMoveLogic::GetColumnText(item, 0), NoNet);
}

// Cancelling and entering only blanks both give false. The name is trimmed because it becomes a
// key, where outer blanks would make two names that look the same.
bool TNetworkEditor::askName(const QString& caption, QString& name)
{
    name.clear();
    const QString text = TranslateText(caption);
    if (!Ui().inputText(text, text, name))
        return false;
    name = name.trimmed();
    return !name.isEmpty();
}

// Goes through readRow and therefore also finds networks added earlier in the same uncommitted
// transaction.
bool TNetworkEditor::networkExists(const QString& name)
{
    Row row;
    return readRow(name, row);
}

bool TNetworkEditor::dialEntryExists(const QString& name)
{
    TTavQuery q;
    q.SetTransactionIndex(1);
    q.SetSQL(QStringLiteral("select name from tblmodem where name = :name"));
    q.ParamByName(QStringLiteral("name")).SetString(name);
    q.Open();
    return !q.IsEmpty();
}

// Returns the new name, or an empty string when the user cancels, the name is taken or the
// database fails. Nothing is inserted unless fill returns true.
QString TNetworkEditor::create(const QString& caption, const std::function<bool(Row&)>& fill, bool modem)
{
    QString name;
    if (!askName(caption, name))
        return QString();
    try {
        // A modem name is checked against tblmodem, because NewModem uses it as the name of a new
        // dial entry.
        if (modem ? dialEntryExists(name) : networkExists(name)) {
            ShowWarning(QStringLiteral("Netzwerk % existiert bereits"), name);
            return QString();
        }
        Row row;
        // Set before fill runs, since the modem lambda reads the name from the row.
        row.zoneid = name;
        if (!fill(row))
            return QString();
        writeRow(row, true);
    } catch (const EDatabaseError& e) {
        // Also catches errors from the duplicate check and from statements that fill runs, not
        // just from the insert.
        DebugTrace(QStringLiteral("tblnetwork: %"), e.message());
        ShowWarning(QStringLiteral("Netzwerk % kann nicht angelegt werden"), name);
        return QString();
    }
    refresh();
    return name;
}

QString TNetworkEditor::NewModem()
{
    return create(
        QStringLiteral("Modem anlegen"),
        [this](Row& row) {
            // The deletion after a cancelled dialog cannot hit an older entry, as create has
            // already refused names found in tblmodem.
            if (!m_choices.EditDialEntry(row.zoneid)) {
                // The dialog may have stored the entry before it was cancelled.
                exec1(QStringLiteral("delete from tblmodem where name = :name"), {{QStringLiteral("name"), row.zoneid}});
                return false;
            }
            row.kind = KindModem;
            // Links the network to its dial entry; Properties and Edit look the entry up through
            // port.
            row.port = row.zoneid;
            return true;
        },
        true);
}

QString TNetworkEditor::NewDirect()
{
    return create(
        QStringLiteral("Direkte Verbindung anlegen"),
        [this](Row& row) {
            QString port;
            // An empty port is treated like a cancelled dialog, so no network without a port is
            // created.
            if (!m_choices.ChooseComPortForNetwork(*m_networks, port) || port.isEmpty())
                return false;
            row.kind = KindSerial;
            row.port = port;
            return true;
        },
        false);
}

QString TNetworkEditor::NewCommServer()
{
    return create(
        QStringLiteral("TAVComm Verbindung anlegen"),
        [this](Row& row) {
            QString server, port;
            if (!m_choices.ShowCommServerDialog(*m_networks, server, port) || port.isEmpty())
                return false;
            row.kind = KindSerialOnServer;
            row.port = port;
            row.rpcserver = server;
            // Recorded as current right away, so that NeedsCommServerCheck does not count the new
            // network as due.
            row.rpcversion = CommServerVersion;
            return true;
        },
        false);
}

QString TNetworkEditor::NewZelNet()
{
    return create(
        QStringLiteral("Netzwerk Verbindung anlegen"),
        [this](Row& row) {
            QString server, serial, ip;
            bool direct = false;
            if (!m_choices.ChooseZelNet(*m_networks, server, serial, ip, true, direct) || ip.isEmpty())
                return false;
            // New interface networks are stored with this kind even when direct is set; the choice
            // is kept in conndirect, by which Edit later decides how to ask for the address.
            row.kind = KindNetOnServer;
            row.port = ip;
            row.rpcserver = server;
            row.serial = serial;
            row.conndirect = direct;
            // Both versions are entered as current, so neither start-up check becomes due because
            // of this row.
            row.rpcversion = CommServerVersion;
            row.zelnetversion = LanDriverVersion;
            return true;
        },
        false);
}

// True when at least one write to tblnetwork succeeded. The dialogs get local copies, so
// cancelling one leaves the row as it was read.
bool TNetworkEditor::Edit(const QString& network)
{
    Row row;
    try {
        if (!readRow(network, row))
            return false;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("tblnetwork: %"), e.message());
        return false;
    }
    bool changed = false;
    // Each change is written at once; a failed write leaves the row as it was.
    const auto write = [&]() {
        try {
            writeRow(row, false);
            changed = true;
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("tblnetwork: %"), e.message());
        }
    };
    switch (row.kind) {
    case KindModem:
        // The dialog works on the dial entry and the network row does not change, so the result
        // stays false.
        m_choices.EditDialEntry(row.port);
        break;
    case KindSerial: {
        QString port;
        if (m_choices.ChooseComPortForNetwork(*m_networks, port) && !port.isEmpty()) {
            row.port = port;
            // A local port has neither server nor serial number, so values left in the row are
            // emptied.
            row.rpcserver.clear();
            row.serial.clear();
            write();
        }
        break;
    }
    case KindSerialOnServer: {
        QString server = row.rpcserver, port;
        if (m_choices.ShowCommServerDialog(*m_networks, server, port) && !port.isEmpty()) {
            row.port = port;
            row.rpcserver = server;
            row.serial.clear();
            write();
        }
        break;
    }
    case KindNet: {
        QString server = row.rpcserver, serial = row.serial, ip = row.port;
        bool direct = row.conndirect;
        // The dialog starts with the stored values; server, serial number, address and connection
        // type are taken over together, because they describe one interface.
        if (m_choices.ChooseZelNet(*m_networks, server, serial, ip, true, direct) && !ip.isEmpty()) {
            row.port = ip;
            row.serial = serial;
            row.rpcserver = server;
            row.conndirect = direct;
            write();
        }
        break;
    }
    case KindNetOnServer: {
        QString server = row.rpcserver, serial = row.serial, ip;
        bool direct = row.conndirect;
        bool dhcp = false;
        if (row.conndirect) {
            const QByteArray reply = m_choices.QueryConfiguredIp(row.rpcserver, row.port);
            // Four zero bytes mean that no fixed address is configured, so DHCP is in use. Any
            // other reply, even an empty one, leaves dhcp false, and the stored address is used in
            // either case.
            dhcp = reply == QByteArray(4, '\0');
            ip = row.port;
        } else if (!m_choices.QueryZelNetIp(row.rpcserver, row.serial, dhcp, ip)) {
            // Emptied after a failed lookup, since an empty address is what leads to the search
            // question below.
            ip.clear();
        }
        if (!ip.isEmpty()) {
            // An address that has moved is stored before the configuration dialog opens, so it is
            // kept whatever happens there.
            if (ip != row.port) {
                row.port = ip;
                write();
            }
            QString newIp;
            m_choices.ShowZelNetConfig(network, row.rpcserver, row.serial, newIp, dhcp, ip);
            // An empty newIp means that the dialog set no new address, and the one found above
            // remains.
            if (!newIp.isEmpty())
                ip = newIp;
        } else if (AskQuestion(QStringLiteral("ZEL-Net % wurde nicht gefunden.|Wollen Sie jetzt alle Steuerungen suchen?"),
                               network)) {
            // The search may return a different interface, so it can replace server, serial number
            // and connection type as well. Cancelling empties ip, which skips the write below.
            if (!m_choices.ChooseZelNet(*m_networks, server, serial, ip, true, direct))
                ip.clear();
        }
        // Also reached when the configuration dialog changed nothing; the row is then written
        // again with the same values and Edit reports a change.
        if (!ip.isEmpty()) {
            row.kind = KindNetOnServer;
            row.port = ip;
            row.serial = serial;
            row.rpcserver = server;
            row.conndirect = direct;
            write();
        }
        break;
    }
    default:
        break;
    }
    refresh();
    return changed;
}

bool TNetworkEditor::Delete(const QString& network)
{
    if (!AskQuestion(QStringLiteral("Wollen Sie das Netzwerk % löschen ?"), network))
        return false;
    // The second question comes only if controllers would lose their network.
    if (!Controllers(network).isEmpty() &&
        !AskQuestion(QStringLiteral("Netzwerk % sind Steuerungen zugeordnet|trotzdem löschen ?"), network))
        return false;
    try {
        // The controllers are released first, so that none refers to a network that has just been
        // deleted.
        exec1(QStringLiteral("update tblzel set zoneid = :nonet where zoneid = :zone"),
              {{QStringLiteral("nonet"), NoNet}, {QStringLiteral("zone"), network}});
        exec1(QStringLiteral("delete from tblnetwork where zoneid = :zone"), {{QStringLiteral("zone"), network}});
        // NewModem gives the dial entry the name of its network, so the name is enough to find it.
        exec1(QStringLiteral("delete from tblmodem where name = :name"), {{QStringLiteral("name"), network}});
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("%"), e.message());
        refresh();
        return false;
    }
    refresh();
    return true;
}

// False if Open was not called or the commit failed; true also when no transaction is running, as
// there is nothing left to save.
bool TNetworkEditor::Ok()
{
    if (!m_networks)
        return false;
    TTavTransaction* t = ClientDatabase ? ClientDatabase->Transaction(1) : nullptr;
    if (!t || !t->InTransaction())
        return true;
    try {
        t->Commit();
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Commit: %"), e.message());
        // A failed commit can leave the transaction open, so it is ended here and the edits are
        // lost. An error in this rollback is swallowed because the user gets the warning below
        // anyway.
        if (t->InTransaction()) {
            try {
                t->Rollback();
            } catch (const EDatabaseError&) {
            }
        }
        ShowWarning(QStringLiteral("Datensatz nicht gespeichert"));
        return false;
    }
}

// Takes back everything written in transaction 1 since Open, including assignments made through
// MoveIn and MoveOut. A second call finds no running transaction and returns.
void TNetworkEditor::Cancel()
{
    if (!m_networks)
        return; // never opened: transaction 1 is not ours
    TTavTransaction* t = ClientDatabase ? ClientDatabase->Transaction(1) : nullptr;
    if (!t || !t->InTransaction())
        return;
    try {
        t->Rollback();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Rollback: %"), e.message());
    }
}

} // namespace tav
