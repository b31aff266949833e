/*
 * Finds out whether the versions stored in tblnetwork are out of date, contacts the comm servers
 * and interfaces, stores what was learned and shows one collected message per check. The loops
 * only gather text; the message builders put it together afterwards and touch neither database nor
 * device. Writes go through the special transaction, which endSpecial commits once a loop has run
 * through and rolls back after an exception. The install functions connect all this to the
 * start-up hooks, where the due test and the check itself are separate entries.
 */
#include "controllers/netchecks.h"

#include "controllers/deviceapi.h"
#include "controllers/zelnet.h"
#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/infowindow.h"
#include "foundation/messages.h"
#include "foundation/startup.h"
#include "foundation/translate.h"

#include <QFile>

namespace tav {

namespace {

// The message lists use a bare carriage return between lines and a tab between columns.
const QChar CR(13);
const QChar TAB(9);

// The literals hold umlauts, so they must be decoded as UTF-8 before they are translated.
QString T(const char* text) { return TranslateText(QString::fromUtf8(text)); }

// The networks that reach their controllers through an interface, directly or through a comm
// server: the synchronisation needs the current LAN driver recorded for both kinds.
const QString kInterfaceNetworks = QStringLiteral("(localport = :direct or localport = :zelnet)");
// The names must match the placeholders in kInterfaceNetworks; a query that uses that condition
// has to bind both values.
const TSqlParams kInterfaceKinds{{QStringLiteral("direct"), int(KindNet)}, {QStringLiteral("zelnet"), int(KindNetOnServer)}};

// A missing database answers true just like a failed query, so that doubt leads to a check and not
// to a skipped one.
bool queryHasRows(const QString& sql, const TSqlParams& params) {
    if (!ClientDatabase)
        return true;
    try {
        return !SqlRead(sql, params).IsEmpty();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("%"), e.message());
        return true;
    }
}

// Does nothing when the special transaction is not running, so callers need not know whether a
// statement has started it.
void endSpecial(bool commit) {
    if (!ClientDatabase || !ClientDatabase->InTransaction(transspecial))
        return;
    if (commit)
        ClientDatabase->Commit(transspecial);
    else
        ClientDatabase->Rollback(transspecial);
}

} // namespace

bool NeedsCommServerCheck() {
    // The separate null test is needed because in SQL a comparison with null is not true: a
    // network without a recorded version would otherwise not count as due.
    return queryHasRows(QStringLiteral("select zoneid from tblnetwork where (rpcserver <> :null or rpcserver is not null) "
                                       "and (rpcversion <> :rpcver or rpcversion is null)"),
                        {{QStringLiteral("null"), QString("")}, {QStringLiteral("rpcver"), CommServerVersion}});
}

bool NeedsZelNetCheck() {
    // The brackets inside kInterfaceNetworks keep its "or" together when it is joined with the
    // version condition by "and".
    return queryHasRows(QStringLiteral("select zoneid from tblnetwork where %1 and "
                                       "(zelnetversion <> :netver or zelnetversion is null)")
                            .arg(kInterfaceNetworks),
                        kInterfaceKinds + TSqlParams{{QStringLiteral("netver"), LanDriverVersion}});
}

// The line ends with its own carriage return, so entries can be appended one after another. The
// entries of the interface lists do the opposite and start with one.
QString CommServerCheckLine(const QString& server, bool wrongVersion) {
    return T("Server") + QStringLiteral(" : ") + server + TAB +
           (wrongVersion ? T("falsche Version") : T("Connect fehlgeschlagen")) + CR;
}

QString CommServerCheckMessage(const QString& wrongVersion, const QString& unreachable) {
    // Both sections can appear in one message, wrong versions first, each made of heading, server
    // lines and advice.
    QString msg;
    if (!wrongVersion.isEmpty())
        msg += T("Folgende Tavcomm Server haben die falsche Version:") + CR + wrongVersion +
               T("Falls ein SW-Update durchgeführt wurde führen Sie das Update des TavComm und /oder sonstigen "
                 "Programm-Komponenten durch.") +
               CR;
    if (!unreachable.isEmpty())
        msg += T("Folgende Tavcomm Server sind nicht verfügbar:") + CR + unreachable +
               T("Falls die Datenbank auf einem anderen Rechner umgezogen wurde richten Sie unter Netzwerke die "
                 "ZelNet und/oder TavComm-Verbindungen neu ein.") +
               CR;
    return msg;
}

// Several networks may share a server, so the names are read as distinct values and each is
// contacted once. The update then sets the version in every row that has this name.
bool CheckCommServers(NetCheckVariant variant) {
    const bool pass = variant == NetCheckVariant::Pass;
    // Closed by hand before a warning or result is shown, so that the progress text does not stay
    // up beside the message.
    TInfoWindowScope window(
        QStringLiteral("Eingerichtete TavComm Verbindungen werden geprüft. Dies kann einige Zeit dauern"));
    bool result = true;
    QString wrongVersion, unreachable;
    try {
        TTavikApi api(0, false, false, true, true);
        if (!api.IsOk() || !ClientDatabase)
            return true; // no network library: nothing can be tested
        TTavQuery servers;
        // The current check reads in the same transaction in which it updates; the older one
        // leaves the query on its default.
        if (!pass)
            servers.SetTransactionIndex(transspecial);
        servers.SetSQL(QStringLiteral("select distinct rpcserver from tblnetwork where rpcserver <> :null"));
        servers.ParamByName(QStringLiteral("null")).SetString(QString(""));
        servers.Open();
        TTavQuery update;
        update.SetTransactionIndex(transspecial);
        update.SetSQL(QStringLiteral("update tblnetwork set rpcversion=:ver where rpcserver = :rpc"));
        for (servers.First(); !servers.Eof(); servers.Next()) {
            const QString name = servers.Fields(0).AsString();
            if (api.ConnectCommServer(name)) {
                if (!pass) { // the older check records no version
                    // A successful connect stands for the right version, since a mismatch comes
                    // back as a failed connect with DevWrongVersion. That is why the expected
                    // constant is stored and no version is read from the server.
                    update.ParamByName(QStringLiteral("ver")).SetInteger(CommServerVersion);
                    update.ParamByName(QStringLiteral("rpc")).SetString(name);
                    update.ExecSQL();
                }
            } else if (api.Status() == DevWrongVersion) {
                // The status is read directly after the failed connect, before CloseCommServer or
                // the next server could change it.
                wrongVersion += CommServerCheckLine(name, true);
                result = false;
            } else {
                unreachable += CommServerCheckLine(name, false);
                result = false;
            }
            // Also runs after a failed connect, because the same api object is used for the next
            // server.
            api.CloseCommServer();
        }
        servers.Close();
        // The versions of the servers that answered are kept: one server away must not make the
        // others' networks look outdated (their controllers would be refused). The check still
        // fails, and the servers away stay due.
        endSpecial(true);
    } catch (const std::exception& e) {
        // Drops the versions recorded earlier in this run too: if two servers were updated and the
        // third throws, none of the three is kept.
        endSpecial(false);
        window.Close();
        ShowWarning(QStringLiteral("Fehler beim Testen der Tavcomm Server!|%"), QString::fromUtf8(e.what()));
        return false;
    }
    window.Close();
    const QString msg = CommServerCheckMessage(wrongVersion, unreachable);
    // Each failed server adds a line and clears the result, so at this point a message appears
    // exactly when the check failed.
    if (!msg.isEmpty())
        ShowInfo(QStringLiteral("%"), msg);
    return result;
}

// Records nothing and shows no message; the caller gets only the result code. Without the network
// library nothing can be tested, which counts as CommServerOk, in line with CheckCommServers.
quint8 TestCommServer(const QString& server, bool showStatus) {
    TInfoWindowScope window(QStringLiteral("TavComm Verbindungen wird geprüft. Dies kann einige Zeit dauern"),
                            showStatus);
    try {
        TTavikApi api(0, false, false, true, true);
        if (!api.IsOk())
            return CommServerOk;
        quint8 r = CommServerOk;
        // Any failure other than a version mismatch is reported as unreachable.
        if (!api.ConnectCommServer(server))
            r = api.Status() == DevWrongVersion ? CommServerWrongVersion : CommServerUnreachable;
        api.CloseCommServer();
        return r;
    } catch (const std::exception&) {
        return CommServerException;
    }
}

namespace {

// The address sections of both interface messages, each closed by End.
QString addressSections(const QString& changed, const QString& notFound, const QString& dhcp, const QString& end) {
    // The entries bring their own leading carriage return, so the first and last headings are not
    // closed by one.
    QString msg;
    if (!changed.isEmpty())
        msg += T("Die IP Adressen folgener ZEL Net wurden geändert:") + changed + end;
    // The column headings follow the order zone, serial, address in which CheckZelNetAddress
    // builds its entries.
    if (!notFound.isEmpty())
        msg += T("Folgende ZEL Net wurden nicht gefunden:") + end + T("ZEL-Net") + TAB + T("Seriennummer") + TAB +
               T("IP-Adresse") + notFound + end;
    if (!dhcp.isEmpty())
        msg += T("Folgende ZEL Net erhalten ihre IP Adresse mit Hilfe von DHCP:") + dhcp + end;
    return msg;
}

} // namespace

QString ZelNetAddressMessage(const TZelNetAddressLists& lists) {
    return addressSections(lists.changed, lists.notFound, lists.dhcp, QString(CR));
}

QString ZelNetCheckMessage(bool driverFile, const QString& drivers, const QString& changed, const QString& notFound,
                           const QString& dhcp, NetCheckVariant variant) {
    // With a driver file the section reports renewals, whose lines carry the outcome; without one
    // it can only list versions that are too small.
    const char* renewed = variant == NetCheckVariant::Pass ? "Bei folgenden ZEL Net wurde die Firmware erneuert :"
                                                           : "Bei folgenden ZEL Net wurde der LAN-Treiber erneuert :";
    // Two carriage returns leave an empty line between the sections.
    const QString end = QString(CR) + CR;
    QString msg;
    if (!drivers.isEmpty())
        msg += (driverFile ? T(renewed)
                           : T("Folgende ZEL Net haben eine zu kleine Versionsnummer :")) +
               drivers + end;
    return msg + addressSections(changed, notFound, dhcp, end);
}

bool CheckZelNetAddress(tnetcommand& command, const QString& zone, const QString& serial, QString& port,
                        int transaction, TZelNetAddressLists& lists) {
    // The order matters: the list entry shows "old -> new" and must be built before port is
    // overwritten. If the update throws, port keeps its old value and the exception goes to the
    // caller.
    auto storePort = [&](const QString& address) {
        lists.changed += CR + zone + TAB + port + QStringLiteral(" -> ") + address;
        SqlExec(transaction, QStringLiteral("update tblnetwork set port = :port where zoneid = :zone"),
                {{QStringLiteral("port"), address}, {QStringLiteral("zone"), zone}});
        port = address; // the interface is reached there from now on
    };
    QByteArray reply;
    // An address reply has exactly four bytes; any other length counts as no answer, even if the
    // command itself succeeded.
    if (!command.SendCommand(port, serial, reply, QByteArray(), QStringLiteral("IPG")) || reply.size() != 4) {
        lists.notFound += CR + zone + TAB + serial + TAB + port;
        return false;
    }
    const QString configured = ReplyAddress(reply);
    // An address of all zeros means that none is fixed in the interface, so the one in use has to
    // be asked for separately with "IPR".
    if (configured != QLatin1String("0.0.0.0")) {
        if (configured != port)
            storePort(configured);
    } else {
        // A failed "IPR" keeps the stored address and does not fail the step, since the interface
        // has already answered "IPG".
        if (command.SendCommand(port, serial, reply, QByteArray(), QStringLiteral("IPR")) && reply.size() == 4 &&
            ReplyAddress(reply) != port)
            storePort(ReplyAddress(reply));
        lists.dhcp += CR + zone;
    }
    return true;
}

// Each interface goes through address, version and, if outdated, driver upload, in that order,
// because the later steps must use the address found by the first.
bool CheckZelNetInterfaces(NetCheckVariant variant) {
    const bool pass = variant == NetCheckVariant::Pass;
    // The driver the interfaces should run, and its file in the working folder.
    const int wanted = pass ? 26 : LanDriverVersion;
    const QString driverFile = pass ? JoinPath(GetCurrentFolderNoSlash(), QStringLiteral("iplan2V6.rom")) : LanDriverPath();
    // Looked up once before the loop; it decides both whether uploads are tried and how the
    // message is worded.
    const bool haveDriver = QFile::exists(driverFile);
    bool result = true;
    bool readFailed = false;
    QString drivers, changed, notFound, dhcp;
    if (!ClientDatabase)
        return false;
    try {
        // Both queries use the transaction that is also handed to CheckZelNetAddress, so the final
        // endSpecial decides on versions and addresses together.
        TTavQuery setVersion, rows;
        for (TTavQuery* q : {&setVersion, &rows})
            q->SetTransactionIndex(transspecial);
        setVersion.SetSQL(QStringLiteral("update tblnetwork set zelnetversion = :ver where zoneid = :zone"));
        rows.SetSQL(QStringLiteral("select * from tblnetwork where %1").arg(kInterfaceNetworks));
        for (const TSqlParam& p : kInterfaceKinds)
            rows.ParamByName(p.name).SetValue(p.value);
        rows.Open();
        if (!rows.IsEmpty()) {
            TInfoWindowScope window(
                QStringLiteral("Eingerichtete ZEL-Net Verbindungen werden geprüft. Dies kann einige Zeit dauern"));
            for (rows.First(); !rows.Eof(); rows.Next()) {
                const QString zone = rows.FieldByName(QStringLiteral("zoneid")).AsString();
                const QString serial = rows.FieldByName(QStringLiteral("serial")).AsString();
                // Not const: CheckZelNetAddress may replace it, and the version query and the
                // upload then go to the new address.
                QString port = rows.FieldByName(QStringLiteral("port")).AsString();
                tnetcommand command(rows.FieldByName(QStringLiteral("rpcserver")).AsString());
                TZelNetAddressLists lists;
                const bool found = CheckZelNetAddress(command, zone, serial, port, transspecial, lists);
                // The lists are taken over before found is tested, otherwise a missing interface
                // would not be reported.
                changed += lists.changed;
                notFound += lists.notFound;
                dhcp += lists.dhcp;
                if (!found) {
                    result = false;
                    continue;
                }
                QByteArray reply;
                if (!command.SendCommand(port, serial, reply, QByteArray(), QStringLiteral("VER")) ||
                    reply.size() != 2)
                    continue;
                const int version = LanVersion(reply);
                auto recordVersion = [&]() {
                    if (pass)
                        return; // the older check records no driver version
                    // The wanted version is stored even when the interface runs a newer one.
                    // NeedsZelNetCheck tests for inequality, so a higher number would make the
                    // network due at every start.
                    setVersion.ParamByName(QStringLiteral("ver")).SetInteger(LanDriverVersion);
                    setVersion.ParamByName(QStringLiteral("zone")).SetString(zone);
                    setVersion.ExecSQL();
                };
                if (version >= wanted) {
                    recordVersion();
                    continue;
                }
                // The reply holds the major byte first, then the minor one. The cast to quint8
                // keeps values above 127 from being printed as negative.
                QString line = CR + zone + TAB + serial + TAB + port + TAB + QString::number(quint8(reply[0])) +
                               QLatin1Char('.') + QString::number(quint8(reply[1]));
                if (haveDriver) {
                    // For 26 the division gives 2 and the remainder 6, which prints " -> 2.6".
                    line += QStringLiteral(" -> %1.%2").arg(wanted / 10).arg(wanted % 10);
                    if (UploadLanDriver(port, driverFile)) {
                        line += TAB + QStringLiteral("OK");
                        recordVersion();
                    } else {
                        // A failed upload records no version and fails the check.
                        line += TAB + QStringLiteral("fehlgeschlagen");
                        result = false;
                    }
                } else {
                    // Without the driver file an outdated interface is only listed, and the check
                    // fails.
                    result = false;
                }
                drivers += line;
            }
        }
        rows.Close();
    } catch (const std::exception& e) {
        DebugTrace(QStringLiteral("ZEL-Net: %"), QString::fromUtf8(e.what()));
        result = false;
        // Kept apart from result, which is also false for an interface that did not answer; only
        // an exception may discard the run.
        readFailed = true;
    }
    const QString msg = ZelNetCheckMessage(haveDriver, drivers, changed, notFound, dhcp, variant);
    if (!msg.isEmpty())
        ShowInfo(QStringLiteral("%"), msg);
    // What the interfaces that answered told (versions, addresses) is kept when others did not
    // answer: an interface away must not make the working ones look outdated, which would
    // refuse their controllers. A database error keeps nothing of this run.
    endSpecial(!readFailed);
    return result;
}

// The order is essential: the first call sets all four hooks, then the two checks are replaced by
// their older forms. The two due tests stay the same.
void InstallNetworkChecksPass() {
    InstallNetworkChecks();
    Startup().testCommServers = [] { return CheckCommServers(NetCheckVariant::Pass); };
    Startup().testZelNet = [] { return CheckZelNetInterfaces(NetCheckVariant::Pass); };
}

// The lambdas supply the default variant; a plain function pointer would not carry a default
// argument.
void InstallNetworkChecks() {
    Startup().commServerTestNeeded = [] { return NeedsCommServerCheck(); };
    Startup().testCommServers = [] { return CheckCommServers(); };
    Startup().zelNetTestNeeded = [] { return NeedsZelNetCheck(); };
    Startup().testZelNet = [] { return CheckZelNetInterfaces(); };
}

} // namespace tav
