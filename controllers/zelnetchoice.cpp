/*
 * Finds network interfaces through a comm server's computer and lets one of them be chosen,
 * readdressed or added by its address. Search fills the row list, ChangeIp alters a row and
 * records the change by serial, and Close settles the recorded changes before it takes over serial
 * and address of the chosen row. AddByAddress goes past the rows: it sets the result itself and
 * raises m_direct, which makes Close skip both the pending changes and the row checks. The
 * requests share one command object, bound to a server name.
 */
#include "controllers/zelnetchoice.h"

#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QFile>

#include <algorithm>

namespace tav {

ZelNetChoice::ZelNetChoice(TTavTable& networks, bool showUsed) : m_networks(networks), m_showUsed(showUsed) {}
ZelNetChoice::~ZelNetChoice() = default;

// The returned reference holds until the next call with another server name, which destroys the
// object behind it.
tnetcommand& ZelNetChoice::command(const QString& server) {
    if (!m_command || m_command->Server() != server)
        m_command = std::make_unique<tnetcommand>(server);
    return *m_command;
}

bool ZelNetChoice::Search(const QString& server, bool extended) {
    // The resolved name is kept, so that later address changes and the driver check go through the
    // computer that was searched.
    m_server = server.trimmed().isEmpty() ? GetComputerNameUpper() : server.trimmed();
    tnetcommand& cmd = command(m_server);
    QMap<QString, osearch> hits;
    cmd.SearchInterfaces(hits, extended);
    for (const osearch& hit : std::as_const(hits)) {
        const QString ip = QStringLiteral("%1.%2.%3.%4").arg(hit.ip[0]).arg(hit.ip[1]).arg(hit.ip[2]).arg(hit.ip[3]);
        QByteArray reply;
        cmd.SendCommand(ip, QString(), reply, QByteArray(), QStringLiteral("IPG"));
        const QString mode = IpModeText(reply);
        // Matched by serial and not by address: an interface that answers under a new address
        // updates its row instead of appearing twice.
        auto listed = std::find_if(m_rows.begin(), m_rows.end(), [&](const ZelNetRow& r) { return r.serial == hit.serial; });
        if (listed != m_rows.end()) {
            listed->ip = ip;
            listed->mode = mode;
            continue;
        }
        const int state = CheckUsage(m_networks, ip, hit.serial);
        if (state == UsageFree || m_showUsed)
            m_rows.append(ZelNetRow{hit.serial, ip, mode, state});
    }
    // Tells whether interfaces answered, not whether rows were added: with m_showUsed off, a
    // search that meets only new but used interfaces returns true and adds none.
    return !hits.isEmpty();
}

QString ZelNetChoice::InfoText(int row) const {
    if (row < 0 || row >= m_rows.size())
        return QString();
    const QString text = UsageText(m_rows[row].state);
    return text.isEmpty() ? text : TranslateText(text);
}

bool ZelNetChoice::ChangeIp(int row) {
    if (!AskQuestion(QStringLiteral("Zum Ändern der IP müssen alle anderen Tavik Programme beendet sein.|Haben Sie "
                                    "alle anderen Tavik Programme beendet?")))
        return false;
    if (row < 0 || row >= m_rows.size()) {
        ShowWarning(QStringLiteral("keine ZEL-Net gewählt"));
        return false;
    }
    ZelNetRow& r = m_rows[row];
    QString newIp;
    // A failed change leaves the row and the pending map as they were.
    if (!ChangeZelNetIp(command(m_server.isEmpty() ? GetComputerNameUpper() : m_server), r.ip, r.serial, newIp, true))
        return false;
    // Must precede the assignment below, because the entry takes the old address from r.ip. A
    // second change of the same serial replaces its entry: after A to B and B to C the map holds
    // new C, old B.
    m_changes.insert(r.serial, oip{newIp, r.ip, std::chrono::steady_clock::now()});
    r.ip = newIp;
    r.mode = QStringLiteral("feste IP");
    return true;
}

bool ZelNetChoice::AddByAddress() {
    QString text;
    const QString caption = TranslateText(QStringLiteral("IP-Adresse eingeben"));
    if (!Ui().inputText(caption, caption, text))
        return false;
    const QString ip = NormalizeIpAddress(text.trimmed());
    if (ip.isEmpty()) {
        ShowWarning(QStringLiteral("Ungültige IP-Adresse %"), text);
        return false;
    }
    QByteArray reply;
    command(m_server.isEmpty() ? GetComputerNameUpper() : m_server)
        .SendCommand(ip, QString(), reply, QByteArray(), QStringLiteral("SER"));
    // The reply's length alone decides: a serial has exactly 8 bytes, so no answer (an empty
    // reply) is refused here too.
    if (reply.size() != 8) {
        ShowWarning(QStringLiteral("Keine Steuerung zur IP-Adresse % gefunden"), ip);
        return false;
    }
    const QString serial = QString::fromLatin1(reply);
    // Only the free case writes the result members; a refused interface leaves them unchanged.
    switch (CheckUsage(m_networks, ip, serial)) {
    case UsageFree:
        m_serial = serial;
        m_ip = ip;
        m_direct = true;
        return true;
    case UsageIpTaken:
        ShowWarning(QStringLiteral("IP-Adresse % ist bereits vergeben"), ip);
        break;
    case UsageSerialElsewhere:
        ShowWarning(QStringLiteral("ZEL-Net mit der Seriennummer % wird unter anderer IP-Adresse verwendet"), serial);
        break;
    default:
        ShowWarning(QStringLiteral("ZEL-Net % wird bereits verwendet"), serial);
        break;
    }
    return false;
}

// True means that closing may go on, which includes a missing driver file, an unreadable version
// and a current driver. Only a failed upload gives false.
bool ZelNetChoice::renewDriver(const ZelNetRow& row) {
    const QString driver = LanDriverPath();
    if (!QFile::exists(driver))
        return true;
    QByteArray reply;
    command(m_server).SendCommand(row.ip, row.serial, reply, QByteArray(), QStringLiteral("VER"));
    // A reply of any length but two counts as -1, so nothing is uploaded to an interface whose
    // version is unknown.
    const int version = reply.size() == 2 ? LanVersion(reply) : -1;
    if (version < 0 || version >= LanDriverVersion)
        return true;
    DebugTrace(QStringLiteral("%"), TranslateText(QStringLiteral("LAN-Treiber wird erneuert..")));
    if (UploadLanDriver(row.ip, driver))
        return true;
    ShowInfo(QStringLiteral("Firmwareupdate gescheitert"));
    return false;
}

bool ZelNetChoice::Close(bool ok, int row) {
    // Runs on cancel as well, and before the row is read below, since the callback may put another
    // address into it.
    if (!m_direct && !m_changes.isEmpty() && m_command) {
        ApplyPendingIpChanges(*m_command, m_changes, [this](const QString& serial, const QString& ip) {
            for (ZelNetRow& r : m_rows)
                if (r.serial == serial)
                    r.ip = ip;
        });
    }
    if (!ok || m_direct)
        return true;
    if (row < 0 || row >= m_rows.size())
        return true;
    const ZelNetRow& r = m_rows[row];
    // Used interfaces can be in the list when m_showUsed is set, so the choice is checked again
    // here.
    if (r.state != UsageFree) {
        ShowWarning(UsageText(r.state));
        return false;
    }
    if (!renewDriver(r))
        return false;
    m_serial = r.serial;
    m_ip = r.ip;
    return true;
}

} // namespace tav
