// The checks of the recorded comm servers and network interfaces and the address change of an
// interface, run against the simulated interfaces (zelsim) and the comm server (tavcomm) on
// loopback with a fresh database.
#include "controllers/netchecks.h"
#include "controllers/remotecall.h"
#include "controllers/sysinfo.h"
#include "controllers/zelnet.h"
#include "controllers/zelnetchoice.h"
#include "foundation/database.h"
#include "foundation/infowindow.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"
#include "tests/support/scopedhook.h"
#include "tests/scenarios/tavcommprocess.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tavtest::TavComm;
using tavtest::ZelSim;
using tav::test::ScopedHook;

namespace {

QStringList queryRows(ScopedTestDatabase& db, const QString& sql) { return db.rows(sql); }

// Records what the checks do with the info window.
struct RecordingInfoWindow : IInfoWindowBackend {
    QStringList events;
    RecordingInfoWindow() { SetInfoWindowBackend(this); }
    ~RecordingInfoWindow() override { SetInfoWindowBackend(nullptr); }
    void open(const QString& message) override { events << "open " + message; }
    void setText(const QString& text) override { events << "text " + text; }
    void keepAlive() override {}
    void close() override { events << "close"; }
};

std::unique_ptr<ScopedTestDatabase> networkDatabase() {
    auto db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    if (!db->ok())
        return nullptr;
    db->exec("alter table tblnetwork add rpcversion integer");
    db->exec("alter table tblnetwork add zelnetversion integer");
    db->exec("create table tbladapter (rpcserver varchar(50) not null, adapter varchar(50), netmask varchar(50), "
             "gateway varchar(50), macaddr varchar(50), primary key(rpcserver))");
    return db;
}

void addNetwork(ScopedTestDatabase& db, const QString& zone, int kind, const QString& port, const QString& server,
                const QString& serial) {
    TTavTransaction t(db.db());
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL("insert into tblnetwork (zoneid, localport, port, rpcserver, serial) values (:z, :k, :p, :r, :s)");
    q.ParamByName("z").SetString(zone);
    q.ParamByName("k").SetInteger(kind);
    q.ParamByName("p").SetString(port);
    q.ParamByName("r").SetString(server);
    q.ParamByName("s").SetString(serial);
    q.ExecSQL();
    t.Commit();
}

} // namespace

class TestNetChecks : public QObject {
    Q_OBJECT

    ZelSim sim;
    QString old, dhcp, silent, fresh; // interfaces with driver 2.8, by DHCP, not answering, 2.9
    QString cardMask = "255.0.0.0";
    QTemporaryDir work;
    QString startDir;
    QStringList uploads;
    bool uploadOk = true;

    static QJsonObject ifc(const QString& ip, const QString& serial, int n) {
        QJsonObject o = ZelSim::Interface(
            ip, 41796, QJsonArray{QJsonObject{{"address", 1}, {"serial", QString("00000000000005%1").arg(n, 2, 10, QChar('0'))}}},
            serial);
        o["commandPort"] = int(tcommparam().SearchPort);
        return o;
    }

private slots:
    void initTestCase() {
        old = ZelSim::LoopbackAddress(21);
        dhcp = ZelSim::LoopbackAddress(22);
        silent = ZelSim::LoopbackAddress(23);
        fresh = ZelSim::LoopbackAddress(24);
        QJsonObject cfg;
        cfg["interfaces"] = QJsonArray{ifc(old, "000000A1", 1), ifc(dhcp, "000000B2", 2), ifc(silent, "000000C3", 3),
                                       ifc(fresh, "000000D4", 4)};
        QVERIFY(sim.start(cfg));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        QCOMPARE(sim.control(QString("ifc %1 lanversion 28").arg(old)), QString("OK"));
        QCOMPARE(sim.control(QString("ifc %1 dhcp on").arg(dhcp)), QString("OK"));
        QCOMPARE(sim.control(QString("ifc %1 silent on").arg(silent)), QString("OK"));
        SetAdapterSource([this](const QString&, QList<oadapter>& cards) {
            cards = {oadapter{"", "lo", "", "127.0.0.1", cardMask, "", "", ""}};
            return true;
        });
        SetDriverUpload([this](const QString& host, const QString& file) {
            uploads << host + " " + QFileInfo(file).fileName();
            return uploadOk;
        });
        startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(work.path()));
    }

    void cleanupTestCase() {
        QDir::setCurrent(startDir);
        SetAdapterSource(nullptr);
        SetDriverUpload(nullptr);
        sim.stop();
    }

    // Every interface row is asked, those reached directly as well; an old driver without the
    // driver file, a DHCP interface and one that does not answer end in one message, and the
    // failed check records the versions of the interfaces that answered with the current driver
    // (one away must not make the others look outdated). With the driver file the old driver is
    // renewed and every version is recorded.
    void zelNetCheck() {
        auto db = networkDatabase();
        QVERIFY(db);
        addNetwork(*db, "NA", KindNetOnServer, old, "", "000000A1");
        addNetwork(*db, "NB", KindNetOnServer, dhcp, "", "000000B2");
        addNetwork(*db, "NC", KindNetOnServer, silent, "", "000000C3");
        addNetwork(*db, "NX", KindNet, fresh, "", "000000D4"); // reached directly, checked as well
        QVERIFY(NeedsZelNetCheck());

        ScopedScriptedUi ui;
        QVERIFY(!CheckZelNetInterfaces());
        QCOMPARE(ui.texts("information").size(), 1);
        const QString first = ui.texts("information").value(0);
        const QString expected =
            QString("Folgende ZEL Net haben eine zu kleine Versionsnummer :\rNA\t000000A1\t%1\t2.8\r\r"
                    "Folgende ZEL Net wurden nicht gefunden:\r\rZEL-Net\tSeriennummer\tIP-Adresse\rNC\t000000C3\t%2\r\r"
                    "Folgende ZEL Net erhalten ihre IP Adresse mit Hilfe von DHCP:\rNB\r\r")
                .arg(old, silent);
        QCOMPARE(first, expected);
        QVERIFY(uploads.isEmpty());
        QCOMPARE(queryRows(*db, "select zoneid, zelnetversion from tblnetwork order by zoneid"),
                 QStringList({"NA|", "NB|29", "NC|", "NX|29"}));
        QVERIFY(NeedsZelNetCheck());

        db->exec("delete from tblnetwork where zoneid = 'NC'");
        QFile rom(LanDriverFileName());
        QVERIFY(rom.open(QIODevice::WriteOnly));
        rom.write("driver");
        rom.close();
        ui.clear();
        QVERIFY(CheckZelNetInterfaces());
        QCOMPARE(uploads, QStringList{old + " iplan2V9.rom"});
        QCOMPARE(ui.texts("information").value(0),
                 QString("Bei folgenden ZEL Net wurde der LAN-Treiber erneuert :\rNA\t000000A1\t%1\t2.8 -> 2.9\tOK\r\r"
                         "Folgende ZEL Net erhalten ihre IP Adresse mit Hilfe von DHCP:\rNB\r\r")
                     .arg(old));
        QCOMPARE(queryRows(*db, "select zoneid, zelnetversion from tblnetwork order by zoneid"),
                 QStringList({"NA|29", "NB|29", "NX|29"}));
        QVERIFY(!NeedsZelNetCheck());

        // A renewal that fails makes the check fail.
        db->exec("update tblnetwork set zelnetversion = null where zoneid = 'NA'");
        uploadOk = false;
        ui.clear();
        QVERIFY(!CheckZelNetInterfaces());
        uploadOk = true;
        QVERIFY(ui.texts("information").value(0).contains(QString("\t2.8 -> 2.9\tfehlgeschlagen")));
        QCOMPARE(queryRows(*db, "select zoneid, zelnetversion from tblnetwork order by zoneid"),
                 QStringList({"NA|", "NB|29", "NX|29"}));
        QFile::remove(LanDriverFileName());
        uploads.clear();
    }

    // The address change through the text commands: refused for an old driver, a locked
    // interface, an address in use or one outside the segment that the user does not confirm;
    // otherwise the interface restarts at the new address with the mask sent as host bits.
    void ipChange() {
        ScopedScriptedUi ui;
        QCOMPARE(QueryConfiguredIp(QString(), dhcp), QByteArray(4, '\0'));
        QCOMPARE(ReplyAddress(QueryConfiguredIp(QString(), fresh)), fresh);
        const QString target = ZelSim::LoopbackAddress(30);
        const IpChangeInput input{target, "255.255.255.0", ""};
        tnetcommand command{QString()};
        QString newIp;

        QVERIFY(!RunIpChange(command, old, "000000A1", input, newIp));
        QCOMPARE(ui.texts("information"), QStringList{"Lan-Treiber für ZEL-Net 000000A1 ist zu alt"});

        ui.clear();
        QVERIFY(!RunIpChange(command, fresh, "000000D4", {dhcp, "255.255.255.0", ""}, newIp));
        QCOMPARE(ui.texts("information"), QStringList{"IP Adresse " + dhcp + " wird bereits verwendet"});

        ui.clear();
        QCOMPARE(sim.control(QString("ifc %1 lock on").arg(fresh)), QString("OK"));
        QVERIFY(!RunIpChange(command, fresh, "000000D4", input, newIp));
        QCOMPARE(ui.texts("information"), QStringList{"Steuerung ist gesperrt"});
        QCOMPARE(sim.control(QString("ifc %1 lock off").arg(fresh)), QString("OK"));

        // Outside the card's segment: the question, answered no, stops before any change.
        cardMask = "255.255.255.0";
        {
            tnetcommand narrow{QString()};
            ui.clear();
            ui.pushAnswer(false);
            QVERIFY(!RunIpChange(narrow, fresh, "000000D4", input, newIp));
            QCOMPARE(ui.texts("question").size(), 1);
            QVERIFY(ui.texts("question")[0].startsWith("Die IP-Adresse " + target + " liegt nicht"));
        }
        cardMask = "255.0.0.0";
        QVERIFY(sim.control(QString("ifc %1 get").arg(fresh)).endsWith("restarts=0"));

        ui.clear();
        QVERIFY(RunIpChange(command, fresh, "000000D4", input, newIp));
        QCOMPARE(newIp, target);
        QVERIFY(ui.shown().isEmpty());
        QCOMPARE(sim.control(QString("ifc %1 get").arg(target)),
                 QString("OK ip=%1 dhcp=0 mask=255.255.255.0 gateway=0.0.0.0 restarts=1").arg(target));

        // The pending change is verified at the new address and recorded for its serial number.
        auto db = networkDatabase();
        QVERIFY(db);
        addNetwork(*db, "ND", KindNetOnServer, fresh, "", "000000D4");
        QMap<QString, oip> changes{{"000000D4", oip{target, fresh, std::chrono::steady_clock::now() - std::chrono::seconds(5)}}};
        qint64 waited = 0;
        {
            ScopedHook wait(SetPendingChangeWait, [&](qint64 ms) { waited += ms; });
            ApplyPendingIpChanges(command, changes);
        }
        QVERIFY(waited > 14000 && waited <= 15000);
        QVERIFY(changes.isEmpty());
        QCOMPARE(queryRows(*db, "select zoneid, port from tblnetwork"), QStringList{"ND|" + target});
        fresh = target;
    }

    // The comm servers: each contacted once, an unreachable one reported and the check failed,
    // the version of the one that answered recorded (its networks are not outdated because
    // another server is down); once all answer, the check is no longer due.
    void commServerCheck() {
        TavComm comm;
        QVERIFY(comm.start({"--bind", "127.0.0.1"}));
        QStringList hosts;
        ScopedHook clientFactory(TTavikApi::SetClientFactory, [&](const QString& host) {
            hosts << host;
            return std::make_unique<TClient>("127.0.0.1", host == "SRV1" ? comm.port() : quint16(1), 1500);
        });
        auto db = networkDatabase();
        QVERIFY(db);
        ScopedScriptedUi ui;
        QVERIFY(!NeedsCommServerCheck());
        QVERIFY(CheckCommServers()); // no comm server recorded: nothing to say
        QVERIFY(ui.shown().isEmpty());

        addNetwork(*db, "N1", KindNetOnServer, "10.0.0.1", "SRV1", "1");
        addNetwork(*db, "N2", KindSerialOnServer, "COM1", "SRV1", "");
        addNetwork(*db, "N3", KindNetOnServer, "10.0.0.3", "DOWN", "3");
        QVERIFY(NeedsCommServerCheck());
        RecordingInfoWindow window;
        QVERIFY(!CheckCommServers());
        QCOMPARE(window.events,
                 QStringList({"open Eingerichtete TavComm Verbindungen werden geprüft. Dies kann einige Zeit dauern...",
                              "close"}));
        QVERIFY(!InfoWindowOpen());
        QCOMPARE(hosts, QStringList({"DOWN", "SRV1"}));
        QCOMPARE(ui.texts("information"),
                 QStringList{"Folgende Tavcomm Server sind nicht verfügbar:\rServer : DOWN\tConnect fehlgeschlagen\r"
                             "Falls die Datenbank auf einem anderen Rechner umgezogen wurde richten Sie unter "
                             "Netzwerke die ZelNet und/oder TavComm-Verbindungen neu ein.\r"});
        QCOMPARE(queryRows(*db, "select zoneid, rpcversion from tblnetwork order by zoneid"),
                 QStringList({"N1|34", "N2|34", "N3|"}));
        QVERIFY(NeedsCommServerCheck());
        QCOMPARE(TestCommServer("srv1", false), quint8(CommServerOk));
        QCOMPARE(TestCommServer("DOWN", false), quint8(CommServerUnreachable));
        window.events.clear();
        QCOMPARE(TestCommServer("DOWN", true), quint8(CommServerUnreachable));
        QCOMPARE(window.events,
                 QStringList({"open TavComm Verbindungen wird geprüft. Dies kann einige Zeit dauern...", "close"}));

        db->exec("delete from tblnetwork where zoneid = 'N3'");
        ui.clear();
        QVERIFY(CheckCommServers());
        QVERIFY(ui.shown().isEmpty());
        QCOMPARE(queryRows(*db, "select zoneid, rpcversion from tblnetwork order by zoneid"),
                 QStringList({"N1|34", "N2|34"}));
        QVERIFY(!NeedsCommServerCheck());
    }

    // The choice of an interface through the comm server of this computer: interfaces in use are
    // hidden unless asked for, a network whose interface moved follows it, an interface in use
    // cannot be taken, and an outdated driver of the chosen one is renewed.
    void choiceOfAnInterface() {
        TavComm comm;
        QVERIFY(comm.start({"--bind", "127.0.0.1"}));
        ScopedHook clientFactory(TTavikApi::SetClientFactory,
            [&](const QString&) { return std::make_unique<TClient>("127.0.0.1", comm.port(), 5000); });
        auto db = networkDatabase();
        QVERIFY(db);
        addNetwork(*db, "NM", KindNetOnServer, "127.9.9.9", "", "000000B2"); // moved to `dhcp`
        addNetwork(*db, "NO", KindNetOnServer, old, "", "000000A1");
        TTavTable table;
        table.SetTransactionIndex(transdlg);
        table.SetTableName("tblnetwork");
        table.Open();
        ScopedScriptedUi ui;

        ZelNetChoice hidden(table, false);
        QVERIFY(hidden.Search(QString(), false));
        QCOMPARE(hidden.Rows().size(), 1);
        QCOMPARE(hidden.Rows()[0].serial, QString("000000D4"));
        QCOMPARE(hidden.Rows()[0].ip, fresh);
        QCOMPARE(hidden.Rows()[0].mode, QString("feste IP"));

        ZelNetChoice choice(table, true);
        QVERIFY(choice.Search(QString(), false));
        QStringList rows;
        for (const ZelNetRow& r : choice.Rows())
            rows << QString("%1 %2 %3").arg(r.serial, r.mode).arg(r.state);
        QCOMPARE(rows, QStringList({"000000A1 feste IP 3", "000000B2 automatisch 3", "000000D4 feste IP 0"}));
        QCOMPARE(choice.InfoText(0), QString("ZEL-Net wird bereits verwendet"));
        db->db()->Commit(transdlg);
        QCOMPARE(queryRows(*db, "select zoneid, port from tblnetwork order by zoneid"),
                 QStringList({"NM|" + dhcp, "NO|" + old}));

        QVERIFY(!choice.Close(true, 0));
        QCOMPARE(ui.texts("warning"), QStringList{"ZEL-Net wird bereits verwendet"});

        // Adding by address: a text that is no address, then an interface that is in use.
        ui.clear();
        ui.pushAnswer(QString("abc"));
        QVERIFY(!choice.AddByAddress());
        ui.pushAnswer(old);
        QVERIFY(!choice.AddByAddress());
        QCOMPARE(ui.texts("warning"),
                 QStringList({"Ungültige IP-Adresse abc", "ZEL-Net 000000A1 wird bereits verwendet"}));

        // The chosen interface runs driver 2.8: the renewal must succeed before the dialog closes.
        QCOMPARE(sim.control(QString("ifc %1 lanversion 28").arg(fresh)), QString("OK"));
        QFile rom(LanDriverFileName());
        QVERIFY(rom.open(QIODevice::WriteOnly));
        rom.close();
        ui.clear();
        uploadOk = false;
        QVERIFY(!choice.Close(true, 2));
        QCOMPARE(ui.texts("information"), QStringList{"Firmwareupdate gescheitert"});
        uploadOk = true;
        uploads.clear();
        QVERIFY(choice.Close(true, 2));
        QCOMPARE(uploads, QStringList{fresh + " iplan2V9.rom"});
        QCOMPARE(choice.Serial(), QString("000000D4"));
        QCOMPARE(choice.Ip(), fresh);
        QVERIFY(!choice.Direct());
        QFile::remove(LanDriverFileName());
        QCOMPARE(sim.control(QString("ifc %1 lanversion 29").arg(fresh)), QString("OK"));
    }

    // The tray program's older checks: driver 2.6 from "iplan2V6.rom", and no version recorded;
    // on its own database, which has no columns for the versions, they ask nothing of them.
    void olderChecksRecordNoVersions_data() {
        QTest::addColumn<bool>("versionColumns");
        QTest::newRow("current database") << true;
        QTest::newRow("database of version 20") << false;
    }
    void olderChecksRecordNoVersions() {
        QFETCH(bool, versionColumns);
        auto db = versionColumns ? networkDatabase() : std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY(db && db->ok());
        addNetwork(*db, "NA", KindNetOnServer, old, "SRV1", "000000A1");
        addNetwork(*db, "ND", KindNetOnServer, fresh, "SRV1", "000000D4");
        TavComm comm;
        QVERIFY(comm.start({"--bind", "127.0.0.1"}));
        ScopedHook clientFactory(TTavikApi::SetClientFactory,
            [&](const QString&) { return std::make_unique<TClient>("127.0.0.1", comm.port(), 5000); });
        QCOMPARE(sim.control(QString("ifc %1 lanversion 25").arg(old)), QString("OK"));
        QFile rom("iplan2V6.rom");
        QVERIFY(rom.open(QIODevice::WriteOnly));
        rom.close();
        uploads.clear();
        ScopedScriptedUi ui;
        QVERIFY(CheckCommServers(NetCheckVariant::Pass));
        QVERIFY(CheckZelNetInterfaces(NetCheckVariant::Pass));
        QCOMPARE(uploads, QStringList{old + " iplan2V6.rom"});
        QCOMPARE(ui.texts("information"),
                 QStringList{QString("Bei folgenden ZEL Net wurde die Firmware erneuert :\rNA\t000000A1\t%1\t2.5 -> "
                                     "2.6\tOK\r\r")
                                 .arg(old)});
        QVERIFY(ui.texts("warning").isEmpty());
        if (versionColumns)
            QCOMPARE(queryRows(*db, "select zoneid, rpcversion, zelnetversion from tblnetwork order by zoneid"),
                     QStringList({"NA||", "ND||"}));
        QFile::remove("iplan2V6.rom");
        QCOMPARE(sim.control(QString("ifc %1 lanversion 28").arg(old)), QString("OK"));
    }

    void commServerMessage() {
        const QString msg = CommServerCheckMessage(CommServerCheckLine("A", true), CommServerCheckLine("B", false));
        QCOMPARE(msg, QString("Folgende Tavcomm Server haben die falsche Version:\rServer : A\tfalsche Version\r"
                              "Falls ein SW-Update durchgeführt wurde führen Sie das Update des TavComm und /oder "
                              "sonstigen Programm-Komponenten durch.\r"
                              "Folgende Tavcomm Server sind nicht verfügbar:\rServer : B\tConnect fehlgeschlagen\r"
                              "Falls die Datenbank auf einem anderen Rechner umgezogen wurde richten Sie unter "
                              "Netzwerke die ZelNet und/oder TavComm-Verbindungen neu ein.\r"));
        QVERIFY(CommServerCheckMessage(QString(), QString()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestNetChecks)
#include "tst_netchecks.moc"
