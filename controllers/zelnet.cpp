/*
 * Talks to the network interfaces through tnetcommand, which settles the network card when it is
 * constructed and then sends a command by address or, failing that, by serial number. An address
 * change passes CheckIpChangeInput, is carried out by RunIpChange and is confirmed after the
 * restart by ApplyPendingIpChanges, which then records it in tblnetwork. The replies to version
 * and address queries are raw bytes, and their length decides whether they count. The replaceable
 * functions for upload, dialog and waiting are globals guarded by g_hookLock.
 */
#include "controllers/zelnet.h"

#include "controllers/sysinfo.h"
#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/infowindow.h"
#include "foundation/messages.h"
#include "foundation/platform/paths.h"
#include "foundation/tftpupload.h"

#include <QFile>
#include <QMutex>
#include <QThread>

namespace tav {

namespace {

// Guards the three functions below. Users copy the function under the lock and call the copy after
// releasing it, so a long upload or an open dialog does not block the setters, and a function may
// itself install another one without a deadlock.
QMutex g_hookLock;
DriverUpload g_upload;
IpChangeDialog g_ipChangeDialog;
WaitFunction g_pendingWait;

// Fills the addressing part of a command that goes straight to one address; the broadcasts carry
// the interface's serial number in that place.
const QByteArray kByIp("########");

// Compares two addresses by value when both parse, else as text.
bool sameAddress(const QString& a, const QString& b) {
    // Two empty texts count as the same address here, so CheckUsage and ApplyPendingIpChanges test
    // for emptiness themselves.
    IpAddress x = 0, y = 0;
    if (TextToIp(a.trimmed(), x) && TextToIp(b.trimmed(), y))
        return x == y;
    return a.trimmed() == b.trimmed();
}

// The addresses as unsigned numbers in network order, so that they compare as written.
quint32 ordered(IpAddress ip) { return SwapIpBytes(ip); }

} // namespace

QString LanDriverFileName() { return QStringLiteral("iplan2V9.rom"); }
QString LanDriverPath() { return JoinPath(GetCurrentFolderNoSlash(), LanDriverFileName()); }

void SetDriverUpload(DriverUpload upload) {
    QMutexLocker lock(&g_hookLock);
    g_upload = std::move(upload);
}

bool UploadLanDriver(const QString& host, const QString& fileName) {
    DriverUpload upload;
    {
        QMutexLocker lock(&g_hookLock);
        upload = g_upload;
    }
    return upload ? upload(host, fileName) : TftpUploadFile(host, fileName);
}

// ---------------------------------------------------------------------------------------------
// tnetcommand

tnetcommand::tnetcommand(const QString& server)
    : m_api(std::make_unique<TTavikApi>(0, false, false, true, true)), m_server(server) {
    // GetAdapter writes straight into the members, and its result is kept in m_present, so the
    // return value is not needed here. The object can be used without a card too: a command sent
    // by address passes no local address.
    m_searchPort = tcommparam().SearchPort;
    GetAdapter(server, m_ip, m_gateway, m_mask);
}

tnetcommand::~tnetcommand() = default;

// Reads the recorded card, confirms it against the computer's card list if a MAC address is
// stored, and otherwise lets ChooseAdapter find another. The out values are filled from the row
// before the check, so after a false return they can still hold the recorded card.
bool tnetcommand::GetAdapter(const QString& server, QString& ip, QString& gateway, QString& mask) {
    const QString rpc = server.isEmpty() ? GetComputerNameUpper() : server.toUpper();
    m_present = false;
    // Kept apart from m_present: a row whose card is no longer found still exists and has to be
    // updated, not inserted a second time.
    bool rowExists = false;
    QString mac;
    if (ClientDatabase) {
        try {
            TTavQuery q;
            q.SetTransactionIndex(transsearch);
            q.SetSQL(QStringLiteral("select * from tbladapter where rpcserver = :rpc"));
            q.ParamByName(QStringLiteral("rpc")).SetString(rpc);
            q.Open();
            if (!q.IsEmpty()) {
                rowExists = true;
                ip = q.FieldByName(QStringLiteral("adapter")).AsString();
                mask = q.FieldByName(QStringLiteral("netmask")).AsString();
                gateway = q.FieldByName(QStringLiteral("gateway")).AsString();
                mac = q.FieldByName(QStringLiteral("macaddr")).AsString().toUpper();
                m_present = true;
            }
            q.Close();
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("tbladapter: %"), e.message());
        }
    }
    // A row without a MAC address is accepted as it stands. With one, both MAC and address must
    // match a listed card, so a card that has since got another address counts as missing. The
    // stored MAC was upper-cased above because the comparison is case sensitive.
    if (m_present && !mac.isEmpty()) {
        QList<oadapter> cards;
        m_api->GetMacAddresses(server, cards);
        m_present = false;
        for (const oadapter& a : cards)
            if (a.mac == mac && sameAddress(a.ip, ip))
                m_present = true;
    }
    if (!m_present) {
        QString newIp, newMask, newMac, newGate;
        if (ChooseAdapter(server, newIp, newMask, false, newMac, newGate)) {
            ip = newIp;
            mask = newMask;
            gateway = newGate;
            m_present = true;
            if (ClientDatabase) {
                try {
                    TTavQuery q;
                    q.SetTransactionIndex(transsearch);
                    q.SetSQL(rowExists ? QStringLiteral("update tbladapter set adapter = :adapter, netmask = :mask, "
                                                        "gateway = :gate, macaddr = :mac where rpcserver = :rpc")
                                       : QStringLiteral("insert into tbladapter values (:rpc,:adapter,:mask,:gate,:mac)"));
                    q.ParamByName(QStringLiteral("rpc")).SetString(rpc);
                    q.ParamByName(QStringLiteral("adapter")).SetString(newIp);
                    q.ParamByName(QStringLiteral("mask")).SetString(newMask);
                    q.ParamByName(QStringLiteral("gate")).SetString(newGate);
                    q.ParamByName(QStringLiteral("mac")).SetString(newMac.toUpper());
                    q.ExecSQL();
                } catch (const EDatabaseError& e) {
                    // A failed write is only traced: the chosen card stays valid for this object,
                    // it is just not recorded for the next one.
                    DebugTrace(QStringLiteral("tbladapter: %"), e.message());
                }
            }
        }
    }
    // Ends the transaction that the read and the write share, also when only the read took place.
    if (ClientDatabase && ClientDatabase->InTransaction(transsearch))
        ClientDatabase->Commit(transsearch);
    return m_present;
}

bool tnetcommand::SendCommand(const QString& ip, const QString& serial, QByteArray& reply, const QByteArray& argument,
                              const QString& command) {
    // Cleared first and filled only by a non-empty answer, so an empty reply after the call means
    // that no attempt got through. RunIpChange relies on this and looks at the reply alone.
    reply.clear();
    const QByteArray cmd = command.toLatin1();
    auto send = [&](const QString& local, const QString& target, const QByteArray& addressing) {
        QByteArray answer;
        const bool ok = m_api->ZelNetCommand(m_server, local, target, m_searchPort, cmd + addressing + argument, answer);
        if (ok && !answer.isEmpty()) {
            reply = answer;
            return true;
        }
        return false;
    };
    // An empty address skips the direct attempt; QueryZelNetIpOnce uses this to ask by serial
    // number alone.
    const QString target = NormalizeIpAddress(ip.trimmed());
    if (!target.isEmpty() && send(QString(), target, kByIp))
        return true;
    if (serial.isEmpty())
        return false; // the broadcasts address the interface by its serial number only
    const QByteArray bySerial = serial.toLatin1();
    if (send(m_ip, QStringLiteral("255.255.255.255"), bySerial))
        return true;
    const QString bc = Broadcast();
    return bc != QLatin1String("0.0.0.0") && send(QString(), bc, bySerial);
}

bool tnetcommand::SearchInterfaces(QMap<QString, osearch>& list, bool extended) {
    list.clear();
    const QString all = QStringLiteral("255.255.255.255");
    // The passes run in sequence and the first failure ends the search with false. They share one
    // map keyed by serial number, so an interface that answers in several passes takes up one
    // entry.
    bool result = m_api->SearchZelNet(m_server, m_ip, all, 1, 0, m_searchPort, extended, list);
    if (result)
        result = m_api->SearchZelNet(m_server, m_ip, all, 0, 0, m_searchPort, extended, list);
    const QString bc = Broadcast();
    if (bc != QLatin1String("0.0.0.0"))
        result = result && m_api->SearchZelNet(m_server, QString(), bc, 0, 0, m_searchPort, extended, list);
    return result;
}

// False also when the card's address, its mask or the target cannot be read; RunIpChange then asks
// the user before it goes on.
bool tnetcommand::IsInSubnet(const QString& ip) const {
    IpAddress card = 0, mask = 0, target = 0;
    if (!TextToIp(m_ip, card) || !TextToIp(m_mask, mask) || !TextToIp(ip, target))
        return false;
    const quint32 network = ordered(card & mask);
    const quint32 broadcast = network | ~ordered(mask);
    const quint32 t = ordered(target);
    return network < t && t < broadcast;
}

QString tnetcommand::Broadcast() const {
    IpAddress card = 0, mask = 0;
    if (!TextToIp(m_ip, card) || !TextToIp(m_mask, mask))
        return QStringLiteral("0.0.0.0");
    return IpToText((card & mask) | ~mask);
}

// ---------------------------------------------------------------------------------------------
// Replies

int LanVersion(const QByteArray& reply) {
    if (reply.size() != 2)
        return -1;
    // The bytes 2 and 9 give 29. The cast keeps a byte above 127 from counting as negative where
    // char is signed.
    return quint8(reply[0]) * 10 + quint8(reply[1]);
}

QString ReplyAddress(const QByteArray& reply) {
    IpAddress ip = 0;
    return reply.size() == 4 && BytesToIp(reply, ip) ? IpToText(ip) : QString();
}

QByteArray AddressBytes(IpAddress ip) {
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((ip >> (8 * i)) & 0xFF);
    return b;
}

QString IpModeText(const QByteArray& ipgReply) {
    if (ipgReply.size() != 4)
        return QStringLiteral("----");
    // Four zero bytes mean that no fixed address is configured; QueryZelNetIpOnce reads the same
    // reply as DHCP.
    return ipgReply == QByteArray(4, '\0') ? QStringLiteral("automatisch") : QStringLiteral("feste IP");
}

// ---------------------------------------------------------------------------------------------
// Address change

IpChangeCheck CheckIpChangeInput(const IpChangeInput& input) {
    // Starts as refused with no message. A field that cannot be read only gets the focus; templ
    // stays empty, so the caller has to expect a refusal without text.
    IpChangeCheck r;
    IpAddress ip = 0, mask = 0, gateway = 0;
    if (!TextToIp(input.ip.trimmed(), ip)) {
        r.focus = 0;
        return r;
    }
    if (!TextToIp(input.mask.trimmed(), mask)) {
        r.focus = 1;
        return r;
    }
    const bool hasGateway = !input.gateway.trimmed().isEmpty();
    if (hasGateway && !TextToIp(input.gateway.trimmed(), gateway)) {
        r.focus = 2;
        return r;
    }
    if (HostBitCount(mask) < 0) {
        r.focus = 1;
        r.templ = QStringLiteral("Ungültige Netzwerkmaske");
        return r;
    }
    if (hasGateway && gateway != 0) {
        const IpAddress network = gateway & mask;
        const IpAddress broadcast = network | ~mask;
        if (!(ordered(network) < ordered(ip) && ordered(ip) < ordered(broadcast))) {
            r.focus = 0;
            r.templ = QStringLiteral("IP-Adresse muss grösser als % und kleiner als % sein!");
            r.args = IpToText(network) + QLatin1Char('|') + IpToText(broadcast);
            return r;
        }
    }
    r.ok = true;
    return r;
}

bool RunIpChange(tnetcommand& command, const QString& ip, const QString& serial, const IpChangeInput& input,
                 QString& newIp) {
    // The results of the conversions are not looked at, so the input must have passed
    // CheckIpChangeInput before.
    IpAddress target = 0, mask = 0, gateway = 0;
    TextToIp(input.ip.trimmed(), target);
    TextToIp(input.mask.trimmed(), mask);
    TextToIp(input.gateway.trimmed(), gateway); // empty: four zero bytes
    const QString targetText = IpToText(target);

    TInfoWindowScope window(QStringLiteral("Ändere IP-Adresse"));
    QByteArray reply;
    // Comes first because it changes nothing: it shows that the interface answers at all and
    // yields the driver version the change depends on.
    if (!command.SendCommand(ip, serial, reply, QByteArray(), QStringLiteral("VER"))) {
        ShowWarning(QStringLiteral("Kann Version für ZEL-Net % nicht ermitteln."), serial);
        return false;
    }
    const int version = LanVersion(reply);
    if (version < 0)
        return false;
    if (version < LanDriverVersion) {
        ShowInfo(QStringLiteral("Lan-Treiber für ZEL-Net % ist zu alt"), serial);
        return false;
    }
    if (!command.IsInSubnet(targetText) &&
        !AskQuestion(QStringLiteral("Die IP-Adresse % liegt nicht in Ihrem Netzwerksegment.|Ihre Steuerung könnte "
                                    "nach der Änderung nicht mehr erreichbar sein.|Wollen Sie die Adresse wiklich "
                                    "ändern?"),
                     targetText))
        return false;
    // Asked from the comm server's computer, which is the one that has to reach the interface. An
    // answer means the address is taken, and nothing has been sent to change the interface yet.
    if (command.Api().Ping(command.Server(), targetText, tcommparam().Ping)) {
        ShowInfo(QStringLiteral("IP Adresse % wird bereits verwendet"), targetText);
        return false;
    }
    // Each step only after the one before was taken: a restart after a refused mask or gateway
    // would bring the interface up with a half-changed configuration.
    const QList<QPair<QString, QByteArray>> steps{
        {QStringLiteral("IPS"), QByteArray(1, '\0') + AddressBytes(target)},
        {QStringLiteral("MKS"), QByteArray(1, char(HostBitCount(mask)))},
        {QStringLiteral("GWS"), AddressBytes(gateway)},
        {QStringLiteral("RST"), QByteArray()},
    };
    for (const auto& step : steps) {
        command.SendCommand(ip, serial, reply, step.second, step.first);
        if (reply != "OK")
            break;
    }
    // The reply is that of the last command sent, so "OK" here means that the restart was accepted
    // as well. A refusal code not listed below ends in false without a message.
    if (reply == "OK") {
        newIp = targetText;
        return true;
    }
    if (reply.isEmpty())
        ShowInfo(QStringLiteral("Steuerung antwortet nicht"));
    else if (reply == "WP")
        ShowInfo(QStringLiteral("Falsche Parameter"));
    else if (reply == "LK")
        ShowInfo(QStringLiteral("Steuerung ist gesperrt"));
    else if (reply == "IC")
        ShowInfo(QStringLiteral("IP Adresse kann nicht verändert werden, da die Steuerung in Benutzung ist"));
    return false;
}

void SetIpChangeDialog(IpChangeDialog dialog) {
    QMutexLocker lock(&g_hookLock);
    g_ipChangeDialog = std::move(dialog);
}

bool ChangeZelNetIp(tnetcommand& command, const QString& ip, const QString& serial, QString& newIp, bool flag) {
    IpChangeDialog dialog;
    {
        QMutexLocker lock(&g_hookLock);
        dialog = g_ipChangeDialog;
    }
    // Without an installed dialog the result is false and newIp stays untouched.
    return dialog && dialog(command, ip, serial, newIp, flag);
}

// ---------------------------------------------------------------------------------------------
// Usage in the network table

int CheckUsage(TTavTable& networks, const QString& ip, const QString& serial) {
    // The bits add up over the whole table, so address and serial number may come from two
    // different rows and still give UsageInUse.
    int state = UsageFree;
    networks.First();
    while (!networks.Eof()) {
        const QString port = networks.FieldByName(QStringLiteral("port")).AsString();
        const QString rowSerial = networks.FieldByName(QStringLiteral("serial")).AsString();
        if (!port.trimmed().isEmpty() && sameAddress(port, ip))
            state |= UsageIpTaken;
        if (!serial.isEmpty() && rowSerial == serial)
            state |= UsageSerialElsewhere;
        // Holds only while no row so far had the address. After the rewrite the state is 3 and no
        // bit is cleared again, so at most one row is changed in a pass.
        if (state == UsageSerialElsewhere) {
            // The interface moved to another address: the network follows it.
            networks.Edit();
            networks.FieldByName(QStringLiteral("port")).SetString(ip);
            networks.Post();
            state = UsageInUse;
        }
        networks.Next();
    }
    return state;
}

QString UsageText(int state) {
    switch (state) {
    case UsageIpTaken:
        return QStringLiteral("IP-Adresse ist bereits vergeben");
    case UsageSerialElsewhere:
        return QStringLiteral("ZEL-Net mit dieser Seriennummer wird unter anderer IP-Adresse verwendet");
    case UsageInUse:
        return QStringLiteral("ZEL-Net wird bereits verwendet");
    default:
        return QString();
    }
}

// ---------------------------------------------------------------------------------------------
// Pending changes and the address query

void SetPendingChangeWait(WaitFunction wait) {
    QMutexLocker lock(&g_hookLock);
    g_pendingWait = std::move(wait);
}

void ApplyPendingIpChanges(tnetcommand& command, QMap<QString, oip>& changes,
                           const std::function<void(const QString& serial, const QString& ip)>& wrong) {
    // Without a database the changes stay in the map, as nothing could be recorded.
    if (changes.isEmpty() || !ClientDatabase)
        return;
    WaitFunction wait;
    {
        QMutexLocker lock(&g_hookLock);
        wait = g_pendingWait;
    }
    constexpr qint64 settleMs = 20000; // the interface needs this long to restart
    try {
        TTavQuery update;
        update.SetTransactionIndex(transspecial);
        update.SetSQL(QStringLiteral("update tblnetwork set port = :port where serial = :ser"));
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            // The clock is read anew for each change, so waiting for one also counts for the next.
            // With changes made 15 s and 3 s ago, the first waits 5 s and the second at most
            // another 12 s.
            const qint64 left =
                settleMs - std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - it->changed).count();
            if (left > 0) {
                if (wait)
                    wait(left);
                else
                    QThread::msleep(quint64(left));
            }
            QByteArray reply;
            // The command can also arrive by serial broadcast, so an answer alone does not prove
            // that the interface sits at the new address; the address it reports has to be
            // compared.
            command.SendCommand(it->newIp, it.key(), reply, QByteArray(), QStringLiteral("IPG"));
            const QString configured = ReplyAddress(reply);
            // A silent interface gives an empty text and is reported like one with a wrong
            // address. Its row in tblnetwork keeps the old port, and the loop goes on with the
            // next change.
            if (!sameAddress(configured, it->newIp) || configured.isEmpty()) {
                if (wrong)
                    wrong(it.key(), configured);
                ShowInfo(QStringLiteral("ZEL-Net mit der Seriennummer % hat eine falsche IP-Adresse %"),
                         it.key() + QLatin1Char('|') + configured);
                continue;
            }
            update.ParamByName(QStringLiteral("port")).SetString(it->newIp);
            update.ParamByName(QStringLiteral("ser")).SetString(it.key());
            update.ExecSQL();
        }
        // One commit for all confirmed changes: a database error in the loop discards the updates
        // of the interfaces before it too.
        ClientDatabase->Commit(transspecial);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ZEL-Net: %"), e.message());
        ClientDatabase->Rollback(transspecial);
    }
    // Emptied after a rollback as well, so a later call does not repeat these changes.
    changes.clear();
}

bool StoreNetworkAddress(const QString& network, const QString& ip) {
    if (!ClientDatabase)
        return false;
    try {
        TTavQuery q;
        q.SetTransactionIndex(transspecial);
        q.SetSQL(QStringLiteral("update tblnetwork set port = :ip where zoneid = :net"));
        q.ParamByName(QStringLiteral("ip")).SetString(ip);
        q.ParamByName(QStringLiteral("net")).SetString(network);
        q.ExecSQL();
        ClientDatabase->Commit(transspecial);
        // True means that the statement ran and was committed; a network id without a row gives
        // true as well.
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ZEL-Net: %"), e.message());
        // The error may have come before a transaction was open, hence the test before the
        // rollback.
        if (ClientDatabase->InTransaction(transspecial))
            ClientDatabase->Rollback(transspecial);
        return false;
    }
}

QByteArray QueryConfiguredIp(const QString& server, const QString& ip) {
    tnetcommand command(server);
    QByteArray reply;
    // The empty serial number rules out the broadcasts, so the answer can only come from the given
    // address. Constructing the command may already lead to a choice of network card.
    command.SendCommand(ip, QString(), reply, QByteArray(), QStringLiteral("IPG"));
    return reply.size() == 4 ? reply : QByteArray();
}

bool QueryZelNetIpOnce(const QString& server, const QString& serial, bool& dhcp, QString& ip) {
    tnetcommand command(server);
    QByteArray reply;
    // With no address given, the interface is found by its serial number through the broadcasts
    // alone.
    if (!command.SendCommand(QString(), serial, reply, QByteArray(), QStringLiteral("IPG")) || reply.size() != 4)
        return false;
    const QString configured = ReplyAddress(reply);
    if (configured != QLatin1String("0.0.0.0")) {
        ip = configured;
        return true;
    }
    // Set before the second query, so the caller learns of DHCP even when no current address comes
    // back and the result is false. It is not set to false for a fixed address; the caller has to
    // initialise it.
    dhcp = true;
    if (command.SendCommand(QString(), serial, reply, QByteArray(), QStringLiteral("IPR")) && reply.size() == 4) {
        ip = ReplyAddress(reply);
        return true;
    }
    return false;
}

} // namespace tav
