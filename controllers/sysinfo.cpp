/*
 * Lets the operator pick network cards, COM ports and driver files, and builds the system
 * information tree. The dialogs, the adapter source and the ZEL-Net access are functions installed
 * through setters, and the choosing functions prepare and check the data around them.
 * TAdapterChange joins the card choice to tbladapter: Load reads the rows, Change picks a card for
 * one of them and stores it. BuildSystemInfo asks an ISysInfoSource about each comm server named
 * in tblnetwork; TApiSysInfoSource answers with silent device API calls and the ZEL-Net probe.
 */
#include "controllers/sysinfo.h"

#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/iphelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"
#include "foundation/translate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <fcntl.h>
#include <unistd.h>

namespace tav {

namespace {

// Empty until the setters fill them. Without an adapter source the device API is asked, a missing
// dialog counts as cancelled, and a missing probe function yields an empty result.
AdapterSource g_adapterSource;
AdapterDialog g_adapterDialog;
ComPortDialog g_comPortDialog;
DriverDialog g_driverDialog;
TZelNetProbe g_zelNetProbe;

// A silent device API object: no progress window, no log, no retry dialog.
std::unique_ptr<TTavikApi> silentApi()
{
    return std::make_unique<TTavikApi>(0, false, false, true, true);
}

bool apiAdapters(const QString& server, QList<oadapter>& cards)
{
    return silentApi()->GetMacAddresses(server, cards);
}

// The dotted form of an address that parses and is not 0.0.0.0; empty otherwise.
QString usableIp(const QString& text)
{
    IpAddress ip = 0;
    if (!TextToIp(text.trimmed(), ip) || ip == 0)
        return QString();
    return IpToText(ip);
}

} // namespace

// ---- network cards -------------------------------------------------------------------------

QList<TAdapterRow> AdapterRows(const QList<oadapter>& cards)
{
    QList<TAdapterRow> rows;
    for (const oadapter& card : cards) {
        const QString ip = usableIp(card.ip);
        const QString mask = usableIp(card.mask);
        if (ip.isEmpty() || mask.isEmpty())
            continue;
        rows.append(TAdapterRow{ip, mask, NormalizeIpAddress(card.gateway.trimmed()), card.mac, card.name});
    }
    return rows;
}

void SetAdapterSource(AdapterSource source) { g_adapterSource = std::move(source); }
void SetAdapterDialog(AdapterDialog dialog) { g_adapterDialog = std::move(dialog); }

// Finds the card to use for a server. A single usable card is taken without asking unless always
// is set; otherwise the dialog decides. The four output values are written only on success, so a
// cancelled choice leaves the caller's values alone.
bool ChooseAdapter(const QString& server, QString& ip, QString& mask, bool always, QString& mac, QString& gateway)
{
    QList<oadapter> cards;
    const bool listed = g_adapterSource ? g_adapterSource(server, cards) : apiAdapters(server, cards);
    // When the source reports failure, cards it may have filled in are ignored and the result is
    // the same as for no usable card.
    const QList<TAdapterRow> rows = listed ? AdapterRows(cards) : QList<TAdapterRow>();
    if (rows.isEmpty())
        return false;
    int chosen = -1;
    if (!always && rows.size() == 1) {
        chosen = 0;
    } else {
        if (!always)
            ShowInfo(QStringLiteral("Die Standard-Netzwerkkarte für den Computer % wurde nicht gefunden.|"
                                    "Wählen Sie nachfolgend die Netzwerkkarte aus."),
                     server);
        chosen = g_adapterDialog ? g_adapterDialog(server, rows) : -1;
    }
    // Covers the cancelled dialog, which gives -1, as well as an index beyond the offered rows.
    if (chosen < 0 || chosen >= rows.size())
        return false;
    const TAdapterRow& row = rows.at(chosen);
    ip = row.ip;
    mask = row.mask;
    gateway = row.gateway;
    mac = row.mac;
    return true;
}

bool TAdapterChange::Load()
{
    // The old rows go first, so after a failure the list holds at most the rows read before the
    // error, never those of an earlier Load.
    m_rows.clear();
    try {
        TTavQuery q;
        q.SetTransactionIndex(1);
        q.SetSQL(QStringLiteral("select * from tbladapter order by rpcserver"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            m_rows.append(Row{q.FieldByName(QStringLiteral("rpcserver")).AsString(),
                              q.FieldByName(QStringLiteral("adapter")).AsString(),
                              q.FieldByName(QStringLiteral("macaddr")).AsString()});
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("tbladapter: %"), e.message());
        return false;
    }
}

// The index counts in the order Load produced. The reference into m_rows is held while the card
// dialog is open, so the list must not be reloaded before this returns.
bool TAdapterChange::Change(int index)
{
    if (index < 0 || index >= m_rows.size())
        return false;
    Row& row = m_rows[index];
    QString ip, mask, mac, gateway;
    // With always set to true the dialog appears even for one card, because the operator asked for
    // a change.
    if (!ChooseAdapter(row.rpcserver, ip, mask, true, mac, gateway))
        return false;
    // Index 1 is also set on the query below, so the commit and rollback apply to the transaction
    // in which the update runs.
    TTavTransaction* t = ClientDatabase ? ClientDatabase->Transaction(1) : nullptr;
    try {
        TTavQuery q;
        q.SetTransactionIndex(1);
        q.SetSQL(QStringLiteral("update tbladapter set adapter = :ip,netmask = :msk,gateway = :gate, macaddr = :mac "
                                "where rpcserver = :rpc"));
        q.ParamByName(QStringLiteral("ip")).SetString(ip);
        q.ParamByName(QStringLiteral("msk")).SetString(mask);
        q.ParamByName(QStringLiteral("gate")).SetString(gateway);
        q.ParamByName(QStringLiteral("mac")).SetString(mac);
        q.ParamByName(QStringLiteral("rpc")).SetString(row.rpcserver);
        q.ExecSQL();
        if (t)
            t->Commit();
    } catch (const EDatabaseError& e) {
        // The error may have come before a transaction was started or after it ended, so its state
        // is checked first.
        if (t && t->InTransaction())
            t->Rollback();
        ShowWarning(QStringLiteral("Datensatz nicht gespeichert|%"), e.message());
        return false;
    }
    // Updated only after the commit, so that the shown row does not run ahead of the database.
    row.adapter = ip;
    row.macaddr = mac;
    return true;
}

// ---- COM ports -------------------------------------------------------------------------------

QString ComPortNameFor(int n, int windowsMajor, bool ntFamily)
{
    // Windows opens ports above COM9 only through the device prefix. On the NT family 9 gives
    // COM9: and 10 gives \\.\COM10, without the colon.
    if (n > 9 && (windowsMajor > 4 || ntFamily))
        return QStringLiteral("\\\\.\\COM%1").arg(n);
    return QStringLiteral("COM%1:").arg(n);
}

QString ComPortName(int n)
{
    // The network library of this platform takes both spellings; it behaves like the NT family.
    return ComPortNameFor(n, 0, true);
}

QString ComPortDevice(int n)
{
    // With TAVSIM_DIR set, ports are entries named COM1, COM2 and so on in that folder. Otherwise
    // the count shifts by one, as Linux numbers from zero: COM1 is /dev/ttyS0.
    const QString simDir = qEnvironmentVariable("TAVSIM_DIR");
    if (!simDir.isEmpty())
        return JoinPath(simDir, QStringLiteral("COM%1").arg(n));
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

bool ComPortExists(int n)
{
    if (n < 1 || n > 255)
        return false;
    const QByteArray path = QFile::encodeName(ComPortDevice(n));
    // A port counts as existing only if it can be opened for reading and writing, so one without
    // access rights is left out. O_NONBLOCK avoids waiting for a carrier, O_NOCTTY keeps the line
    // from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of started
    // programs.
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool IsLocalServer(const QString& server)
{
    const QString name = server.trimmed().toUpper();
    // A blank name means this computer, and case does not matter.
    return name.isEmpty() || name == QLatin1String("LOCALHOST") || name == GetComputerNameUpper();
}

QStringList FreeLocalComPorts(TTavTable& table, const QStringList& existing)
{
    QStringList used;
    // With an inactive table nothing counts as used and all existing ports are returned.
    if (table.Active()) {
        // The walk moves the cursor of the caller's table, so the position has to be read before
        // it.
        const int keep = table.RecNo();
        for (table.First(); !table.Eof(); table.Next()) {
            // Only networks on this computer occupy its ports; COM2 on another server leaves the
            // local COM2 free.
            if (IsLocalServer(table.FieldByName(QStringLiteral("rpcserver")).AsString()))
                used.append(table.FieldByName(QStringLiteral("port")).AsString());
        }
        table.First();
        for (int i = 0; i < keep; ++i)
            table.Next();
    }
    QStringList free;
    for (const QString& port : existing)
        if (!used.contains(port))
            free.append(port);
    return free;
}

QStringList ExistingComPorts()
{
    QStringList ports;
    // Tries to open each of the 255 devices on every call; nothing is cached, so ports that appear
    // later are found.
    for (int n = 1; n <= 255; ++n)
        if (ComPortExists(n))
            ports.append(ComPortName(n));
    return ports;
}

void SetComPortDialog(ComPortDialog dialog) { g_comPortDialog = std::move(dialog); }

bool ChooseComPortForNetwork(TTavTable& table, QString& port)
{
    // Cleared at once, so after a cancelled choice the caller holds an empty port. ChooseComPort
    // instead leaves the old value standing.
    port.clear();
    const QStringList ports = FreeLocalComPorts(table, ExistingComPorts());
    QString chosen;
    if (!g_comPortDialog || !g_comPortDialog(ports, chosen))
        return false;
    port = chosen;
    return !port.isEmpty();
}

bool ChooseComPort(QString& port)
{
    QString chosen;
    if (!g_comPortDialog || !g_comPortDialog(ExistingComPorts(), chosen) || chosen.isEmpty())
        return false;
    port = chosen;
    return true;
}

// ---- drivers and firmware --------------------------------------------------------------------

bool CheckDriverFiles(const TDriverFiles& files, bool extended, QString& templ, QString& args)
{
    // Entries 1 to 4 are the drivers of the lines, entry 0 is the firmware. The first bad file
    // ends the check: if only file 3 is missing, args becomes "3" and fills the % of the template.
    for (int line = 1; line <= 4; ++line) {
        if (!QFileInfo(files[line]).isFile()) {
            templ = QStringLiteral("Ungültige Datei für Treiber %");
            args = QString::number(line);
            return false;
        }
    }
    if (extended && !QFileInfo(files[0]).isFile()) {
        templ = QStringLiteral("Ungültige Firmware Datei");
        args.clear();
        return false;
    }
    templ.clear();
    args.clear();
    return true;
}

QString DriverBrowseFolder(const QString& workingFolder)
{
    const QString driver = JoinPath(workingFolder, QStringLiteral("driver"));
    // Falls back to the working folder itself, so the file dialog does not start in a folder that
    // is missing.
    return QFileInfo(driver).isDir() ? driver : workingFolder;
}

QString DriverFilter(int line)
{
    if (line == 0)
        return QStringLiteral("RDM Firmware |*.dr0");
    return TranslateText(QStringLiteral("Treiber Linie")) + QString::number(line) + QStringLiteral("|*.dr") +
           QString::number(line);
}

void SetDriverDialog(DriverDialog dialog) { g_driverDialog = std::move(dialog); }

bool ChooseDrivers(TDriverFiles& files)
{
    return g_driverDialog && g_driverDialog(files);
}

bool FirmwareAtLeast(quint16 major, quint16 minor)
{
    return major > 5 || (major > 3 && minor > 16);
}

void MapFirmwareFile(const QString& folder, const QString& name, QString& target)
{
    const TIniFile ini(FindFileIgnoreCase(folder, QStringLiteral("fw.ini")));
    // The name is its own default, so a missing entry leaves target equal to name and nothing is
    // renamed. In the refused cases below target is set back to name too.
    target = ini.readString(QStringLiteral("Files"), name, name);
    if (target == name)
        return;
    // Only a plain file name of the same folder: a path would replace files elsewhere.
    if (target.isEmpty() || target.contains(QLatin1Char('/')) || target.contains(QLatin1Char('\\')) ||
        target == QLatin1String(".") || target == QLatin1String("..")) {
        target = name;
        return;
    }
    const QString source = JoinPath(folder, name);
    const QString dest = JoinPath(folder, target);
    // Without the file to rename, the file under the target name is kept.
    if (!QFileInfo(source).isFile()) {
        target = name;
        return;
    }
    // QFile::rename does not overwrite, so an existing file under the new name has to go first.
    QFile::remove(dest);
    if (!QFile::rename(source, dest))
        target = name;
}

// ---- operating system ------------------------------------------------------------------------

QString WindowsVersionName(int major, int minor)
{
    struct Entry {
        int major, minor;
        const char* name;
    };
    static const Entry names[] = {{5, 0, "Windows 2000"}, {5, 1, "Windows XP"},       {5, 2, "Server 2003"},
                                  {6, 0, "Vista"},        {6, 1, "Server 2008/Win7"}, {6, 2, "Server 2012/Win8"},
                                  {6, 3, "Windows 8.1"}};
    // Both numbers must match: 6.1 gives "Server 2008/Win7", and a pair outside the table gives
    // "unbekannt".
    for (const Entry& e : names)
        if (e.major == major && e.minor == minor)
            return QString::fromLatin1(e.name);
    return QStringLiteral("unbekannt");
}

void GetWindowsVersionName(QString& text)
{
    int major = 0, minor = 0;
    // On other kernels both numbers stay 0 and the text becomes "unbekannt". On Windows "6.1.7601"
    // is split into 6 and 1; a missing part counts as 0.
    if (QSysInfo::kernelType() == QLatin1String("winnt")) {
        const QStringList parts = QSysInfo::kernelVersion().split(QLatin1Char('.'));
        major = parts.value(0).toInt();
        minor = parts.value(1).toInt();
    }
    text = WindowsVersionName(major, minor);
}

// ---- system information ----------------------------------------------------------------------

void SetZelNetProbe(TZelNetProbe probe) { g_zelNetProbe = std::move(probe); }

qint32 TApiSysInfoSource::ConnectCommServer(const QString& server)
{
    auto api = silentApi();
    api->ConnectCommServer(server);
    // Read before the connection is closed, so that the result is the status of the connect.
    const qint32 status = api->Status();
    api->CloseCommServer();
    return status;
}

bool TApiSysInfoSource::GetComPorts(const QString& server, QStringList& ports)
{
    return silentApi()->GetComPorts(server, ports);
}

bool TApiSysInfoSource::GetMacAddresses(const QString& server, QList<oadapter>& cards)
{
    return silentApi()->GetMacAddresses(server, cards);
}

QList<osearch> TApiSysInfoSource::SearchZelNet(const QString& server)
{
    return g_zelNetProbe.search ? g_zelNetProbe.search(server) : QList<osearch>();
}

QByteArray TApiSysInfoSource::ZelNetCommand(const QString& server, const QString& ip, const QByteArray& command)
{
    return g_zelNetProbe.command ? g_zelNetProbe.command(server, ip, command) : QByteArray();
}

QString ZelNetInfoLine(const QString& serial, const QString& ip, const QByteArray& ipg, const QByteArray& ver)
{
    IpAddress address = 0;
    TextToIp(ip, address);
    QString mode = QStringLiteral("----");
    // Only a reply of exactly 4 bytes is judged: all zero means the address is obtained
    // automatically, anything else is a fixed one. An empty or odd reply keeps the dashes. The
    // trailing blanks pad "feste IP" to the 11 characters of "automatisch", so the version column
    // lines up.
    if (ipg.size() == 4)
        mode = ipg == QByteArray(4, '\0') ? QStringLiteral("automatisch") : QStringLiteral("feste IP   ");
    QString version = QStringLiteral("----");
    if (ver.size() == 2)
        version = QString::number(quint8(ver[0])) + QLatin1Char('.') + QString::number(quint8(ver[1]));
    return serial + QStringLiteral("  ") + IpToText3(address) + QString(5, QLatin1Char(' ')) + mode +
           QString(8, QLatin1Char(' ')) + version;
}

namespace {

QStringList commServers()
{
    QStringList servers;
    TTavTransaction* t = ClientDatabase ? ClientDatabase->Transaction(5) : nullptr;
    try {
        TTavQuery q;
        q.SetTransactionIndex(5);
        // Names differing only in case are merged, so srv1 and SRV1 are contacted once, as SRV1.
        q.SetSQL(QStringLiteral("select distinct upper(rpcserver) as rpc from tblnetwork where rpcserver <> :p1 "
                                "order by upper(rpcserver)"));
        q.ParamByName(QStringLiteral("p1")).SetString(QString());
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            servers.append(q.FieldByName(QStringLiteral("rpc")).AsString());
        if (t && t->InTransaction())
            t->Commit();
    } catch (const EDatabaseError& e) {
        // An error is only traced; names read before it are still returned, and the tree is built
        // with those.
        DebugTrace(QStringLiteral("Systeminfo: %"), e.message());
        if (t && t->InTransaction())
            t->Rollback();
    }
    return servers;
}

QString labelled(const char* caption)
{
    // Only the caption is translated; the separator is added afterwards and must not become part
    // of the lookup text.
    return TranslateText(QString::fromUtf8(caption)) + QStringLiteral(" : ");
}

// Fills the node of one server, whose text is the server name. A wrong version or a failed connect
// adds one line and returns, so the further queries go only to a server that answered.
void addServer(ISysInfoSource& source, TInfoNode& node)
{
    const QString server = node.text;
    const qint32 status = source.ConnectCommServer(server);
    if (status == DevWrongVersion) {
        node.add(TranslateText(QStringLiteral("Comm-Server hat falsche Version")));
        return;
    }
    if (status != DevOk) {
        node.add(TranslateText(QStringLiteral("Comm-Server erreichbar")) + QStringLiteral(" : NEIN"));
        return;
    }
    node.add(TranslateText(QStringLiteral("Comm-Server erreichbar")) + QStringLiteral(" : JA"));

    // Each section is filled before the next one is added to node. Keep that order, as the
    // reference may not survive if a further add moves the children.
    TInfoNode& ports = node.add(labelled("Comm Ports"));
    QStringList portList;
    if (source.GetComPorts(server, portList))
        for (const QString& port : portList)
            ports.add(port);

    // Collected first, so the ZEL-Net section with its column heading appears only if at least one
    // device was found.
    QStringList lines;
    for (const osearch& hit : source.SearchZelNet(server)) {
        // The first byte lands in the lowest bits: 192, 168, 0, 10 becomes 0x0A00A8C0.
        const QString ip = IpToText(IpAddress(hit.ip[0]) | IpAddress(hit.ip[1]) << 8 | IpAddress(hit.ip[2]) << 16 |
                                    IpAddress(hit.ip[3]) << 24);
        // Every device found is asked twice, for its address setting and its version; an
        // unanswered command shows as dashes in the line.
        lines.append(ZelNetInfoLine(hit.serial, ip, source.ZelNetCommand(server, ip, "IPG"),
                                    source.ZelNetCommand(server, ip, "VER")));
    }
    if (!lines.isEmpty()) {
        TInfoNode& zel = node.add(QStringLiteral("ZEL-Net : "));
        zel.add(QStringLiteral("Seriennr.    IP Adresse            IP Ermittlung  Version"));
        for (const QString& line : lines)
            zel.add(line);
    }

    TInfoNode& cards = node.add(labelled("Netzwerkkarten"));
    QList<oadapter> cardList;
    // Lists the cards as reported, including those without a usable address that AdapterRows would
    // drop. If the query fails, the heading stays without entries.
    if (source.GetMacAddresses(server, cardList)) {
        for (const oadapter& card : cardList) {
            TInfoNode& c = cards.add(card.name);
            c.add(labelled("MAC-Adresse") + card.mac);
            c.add(labelled("IP-Adresse") + card.ip);
            c.add(labelled("Netzwerkmaske") + card.mask);
            c.add(labelled("Gateway") + card.gateway);
            c.add(labelled("DHCP-Server") + card.dhcp);
            c.add(labelled("WINS-Server") + card.wins);
        }
    }
}

} // namespace

// Returns three top nodes in fixed order: operating system, program and comm servers. The servers
// are asked one after another within this call, so its duration grows with their number.
QList<TInfoNode> BuildSystemInfo(ISysInfoSource& source, const QString& programVersion, const QString& programDate)
{
    QList<TInfoNode> tree;
    QString osName;
    GetWindowsVersionName(osName);
    TInfoNode os{TranslateText(QStringLiteral("Betriebsystem")), {}};
    os.add(labelled("Version") + osName);
    // Appending stores a copy, so a node must have all its children before this step; later
    // additions to the local one would not reach the tree.
    tree.append(os);

    TInfoNode program{TranslateText(QStringLiteral("Programm")), {}};
    program.add(labelled("Version") + programVersion);
    program.add(labelled("Stand") + programDate);
    tree.append(program);

    TInfoNode servers{TranslateText(QStringLiteral("Comm-Server")), {}};
    for (const QString& server : commServers()) {
        TInfoNode& node = servers.add(server);
        addServer(source, node);
    }
    tree.append(servers);
    return tree;
}

} // namespace tav
