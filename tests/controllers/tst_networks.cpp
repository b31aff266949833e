// Networks: creating each kind, names that exist, moving controllers, deleting, editing an
// interface through a comm server, the ports the comm-server dialog offers, and that nothing
// reaches the database before OK.
#include "controllers/networks.h"
#include "controllers/sysinfo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/filehelpers.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"

#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

// Scripted answers of the editor's dialogs; every call is recorded.
class FakeChoices : public INetworkChoices {
public:
    // Returned by EditDialEntry independently of dialStores, so a test can combine a row that was
    // already inserted with a dialog that was cancelled.
    bool dialSaved = true;
    bool dialStores = true; // the dial-entry dialog inserts its row before answering
    // An empty port makes ChooseComPortForNetwork and ShowCommServerDialog answer as cancelled.
    // ChooseZelNet goes by ip instead.
    QString port;
    QString server;
    QString serial;
    QString ip;
    bool direct = false;
    // Raw address bytes handed back by QueryConfiguredIp. The edit tests use four zero bytes for
    // an interface on DHCP and 0a 00 00 05 for the fixed address 10.0.0.5.
    QByteArray ipg;
    // Left empty, it makes QueryZelNetIp report that no interface was found for the serial number.
    QString queriedIp;
    bool queryDhcp = false;
    QString configIp;
    // One entry per dialog or query in the order of the calls. Tests compare the whole list, so an
    // extra, missing or reordered call fails them.
    QStringList calls;

    bool EditDialEntry(const QString& name) override
    {
        calls << "dial:" + name;
        // The row is written by the dialog itself, before the answer is known. A cancelled dialog
        // therefore leaves a dial entry behind that the editor has to take away again.
        if (dialStores) {
            TTavQuery q;
            // Nothing is committed here. The insert goes into the transaction selected by index 1,
            // and whether the row lasts is decided outside this dialog.
            q.SetTransactionIndex(1);
            q.SetSQL(QStringLiteral("insert into tblmodem (name, nummer) values (:n, '0301234')"));
            q.ParamByName(QStringLiteral("n")).SetString(name);
            q.ExecSQL();
        }
        return dialSaved;
    }
    bool ChooseComPortForNetwork(TTavTable&, QString& p) override
    {
        calls << "comport";
        // The output is overwritten even when the answer is false, so the caller must go by the
        // return value. editSerialNetworks uses this: an empty port comes back and the stored one
        // has to survive.
        p = port;
        return !port.isEmpty();
    }
    bool ShowCommServerDialog(TTavTable&, QString& s, QString& p) override
    {
        // Recorded before s is replaced, so the entry names the server the editor passed in.
        // Editing a network on SRV gives "commserver:SRV" although the answer is SRV2.
        calls << "commserver:" + s;
        s = server;
        p = port;
        return !port.isEmpty();
    }
    bool ChooseZelNet(TTavTable&, QString& s, QString& ser, QString& i, bool showUsed, bool& d) override
    {
        // Taken before the outputs are written, so it shows the server the search starts with. The
        // flag is formatted as a number: a search from SRV that includes used interfaces reads
        // "zelnet:SRV:1".
        calls << QStringLiteral("zelnet:%1:%2").arg(s).arg(showUsed);
        s = server;
        ser = serial;
        i = ip;
        d = direct;
        // Only the address decides between chosen and cancelled. Server, serial number and the
        // direct flag are handed back in both cases.
        return !ip.isEmpty();
    }
    QByteArray QueryConfiguredIp(const QString& s, const QString& i) override
    {
        calls << "ipg:" + s + ":" + i;
        return ipg;
    }
    bool QueryZelNetIp(const QString& s, const QString& ser, bool& dhcp, QString& i) override
    {
        calls << "query:" + s + ":" + ser;
        dhcp = queryDhcp;
        i = queriedIp;
        return !queriedIp.isEmpty();
    }
    void ShowZelNetConfig(const QString& net, const QString&, const QString&, QString& newIp, bool dhcp,
                          const QString& i) override
    {
        calls << QStringLiteral("config:%1:%2:%3").arg(net, i).arg(dhcp);
        // An empty configIp stands for a configuration left as it was. The tests then expect the
        // address the dialog was opened with to be in the row.
        newIp = configIp;
    }
};

} // namespace

// All tests share one database, which init() empties. A test commits its starting rows with
// addNetwork and addController, queues the answers to message boxes in a ScopedScriptedUi, drives
// a TNetworkEditor whose dialogs are a FakeChoices, and finally compares committed rows. The
// answers must be queued before the editor call that asks for them.
class TestNetworks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Created once for the whole run. If the check below fails, Qt Test runs none of the test
        // functions, so they can use m_db without testing it.
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    }
    void cleanupTestCase() { m_db.reset(); }
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts without networks, dial entries and controllers.
    void init()
    {
        m_db->exec(QStringLiteral("delete from tblnetwork"));
        m_db->exec(QStringLiteral("delete from tblmodem"));
        m_db->exec(QStringLiteral("delete from tblzel"));
        // commServerPorts installs a lambda that refers to its own local variables. Clearing the
        // source keeps later tests from calling it after those are gone.
        SetServerPortSource({});
    }

    void create_data();
    void create();
    void cancelledDialEntryIsRemoved();
    void creationErrorIsReported();
    void moveRules_data();
    void moveRules();
    void deleteNetwork_data();
    void deleteNetwork();
    void nothingReachesTheDatabaseBeforeOk();
    void properties_data();
    void properties();
    void editSerialNetworks();
    void editInterfaceThroughCommServer_data();
    void editInterfaceThroughCommServer();
    void commServerPorts_data();
    void commServerPorts();
    void overviewLists();

private:
    // Commits in a transaction of its own, so the editor finds the row as stored data. The
    // versions are fixed at 34 and 29 for every kind: addNetwork("Old", 1, "COM1:", "") reads back
    // as "Old|1|COM1:|||F|34|29". Rows created by the editor can therefore differ from seeded ones
    // in the last two columns.
    void addNetwork(const QString& zone, int kind, const QString& port, const QString& server,
                    const QString& serial = QString(), bool direct = false)
    {
        TTavTransaction t(m_db->db());
        t.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&t);
        q.SetSQL(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver, serial, conndirect, "
                                "rpcversion, zelnetversion) values (:z, :k, :p, :r, :s, :d, 34, 29)"));
        q.ParamByName(QStringLiteral("z")).SetString(zone);
        q.ParamByName(QStringLiteral("k")).SetInteger(kind);
        q.ParamByName(QStringLiteral("p")).SetString(port);
        q.ParamByName(QStringLiteral("r")).SetString(server);
        q.ParamByName(QStringLiteral("s")).SetString(serial);
        q.ParamByName(QStringLiteral("d")).SetBoolean(direct);
        q.ExecSQL();
        t.Commit();
    }
    // Committed separately like addNetwork. Passing NoNet as the zone gives a controller that
    // belongs to no network, the starting point for the MoveIn tests.
    void addController(const QString& zelId, const QString& zone, int address)
    {
        TTavTransaction t(m_db->db());
        t.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&t);
        q.SetSQL(QStringLiteral("insert into tblzel (zelid, zoneid, address) values (:z, :n, :a)"));
        q.ParamByName(QStringLiteral("z")).SetString(zelId);
        q.ParamByName(QStringLiteral("n")).SetString(zone);
        q.ParamByName(QStringLiteral("a")).SetInteger(address);
        q.ExecSQL();
        t.Commit();
    }
    // Committed rows of a statement as "a|b|c", read in a fresh transaction.
    QStringList committed(const QString& sql) { return m_db->rows(sql, QStringLiteral("-")); }
    // The column order here defines how all expected network strings are read: zone, kind, port,
    // server, serial number, direct flag and the two versions. Sorting by zone makes the result
    // independent of the order of insertion.
    QStringList networks()
    {
        return committed(QStringLiteral("select zoneid, localport, port, rpcserver, serial, conndirect, rpcversion, "
                                        "zelnetversion from tblnetwork order by zoneid"));
    }
    QStringList controllers()
    {
        return committed(QStringLiteral("select zelid, zoneid from tblzel order by zelid"));
    }

    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestNetworks::create_data()
{
    // This number selects the New... method and is not the stored kind. The two differ for
    // ZEL-Net: case 3 expects kind 4, the kind whose properties list a server, because the
    // scripted answer names SRV1.
    QTest::addColumn<int>("which"); // 0 modem, 1 direct, 2 comm server, 3 ZEL-Net
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected"); // the new row, or empty
    QTest::addColumn<QString>("warning");

    QTest::newRow("modem") << 0 << "Tel" << "Tel|0|Tel|||F|-|-" << "";
    // "Dial" exists only in tblmodem, not as a network. The refusal shows that NewModem checks
    // names against the dial entries, while the other three methods are tested with the existing
    // network "Old".
    QTest::newRow("modem, dial entry exists") << 0 << "Dial" << "" << "Netzwerk Dial existiert bereits";
    QTest::newRow("direct") << 1 << "Local" << "Local|1|COM3:|||F|-|-" << "";
    QTest::newRow("direct, network exists") << 1 << "Old" << "" << "Netzwerk Old existiert bereits";
    QTest::newRow("comm server") << 2 << "Remote" << "Remote|2|COM3:|SRV1||F|34|-" << "";
    QTest::newRow("comm server, network exists") << 2 << "Old" << "" << "Netzwerk Old existiert bereits";
    QTest::newRow("ZEL-Net") << 3 << "Lan" << "Lan|4|127.0.0.2|SRV1|00001234|T|34|29" << "";
    QTest::newRow("ZEL-Net, network exists") << 3 << "Old" << "" << "Netzwerk Old existiert bereits";
    // Two blanks count as no name. The row expects no warning, no dialog and no new network.
    QTest::newRow("empty name creates nothing") << 1 << "  " << "" << "";
}

void TestNetworks::create()
{
    QFETCH(int, which);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QFETCH(QString, warning);

    addNetwork(QStringLiteral("Old"), 1, QStringLiteral("COM1:"), QString());
    m_db->exec(QStringLiteral("insert into tblmodem (name, nummer) values ('Dial', '1')"));
    // Taken after seeding, so for a refused name the list must come back exactly as it is here.
    const QStringList before = networks();

    ScopedScriptedUi ui;
    ui.pushAnswer(name);
    FakeChoices choices;
    choices.port = QStringLiteral("COM3:");
    choices.server = QStringLiteral("SRV1");
    choices.serial = QStringLiteral("00001234");
    choices.ip = QStringLiteral("127.0.0.2");
    choices.direct = true;
    TNetworkEditor editor(choices);
    QVERIFY(editor.Open());
    QString created;
    switch (which) {
    case 0: created = editor.NewModem(); break;
    case 1: created = editor.NewDirect(); break;
    case 2: created = editor.NewCommServer(); break;
    default: created = editor.NewZelNet(); break;
    }
    // Joining turns "no warning" into an empty string and makes a second, unexpected warning show
    // up as a difference.
    QCOMPARE(ui.texts(QStringLiteral("warning")).join(u'/'), warning);
    // OK is pressed after a refusal too. Anything the refused call had left pending would then be
    // committed and found by the comparison at the end.
    QVERIFY(editor.Ok());

    QStringList after = before;
    if (!expected.isEmpty()) {
        QCOMPARE(created, name);
        QVERIFY(editor.NetworkNames().contains(name));
        after << expected;
        // networks() is ordered by zone, so the appended row has to be sorted into place.
        // "Lan|4|..." for instance belongs before "Old|1|...".
        after.sort();
    } else {
        QVERIFY(created.isEmpty());
        QVERIFY(choices.calls.isEmpty()); // refused before any dialog
    }
    QCOMPARE(networks(), after);
}

void TestNetworks::cancelledDialEntryIsRemoved()
{
    ScopedScriptedUi ui;
    ui.pushAnswer(QStringLiteral("Tel"));
    FakeChoices choices;
    // dialStores stays true, so the dial entry is inserted and the dialog then answers as
    // cancelled.
    choices.dialSaved = false;
    TNetworkEditor editor(choices);
    QVERIFY(editor.Open());
    QVERIFY(editor.NewModem().isEmpty());
    // Ending with OK rather than Cancel gives the test its value: a dial entry that was still
    // pending would be committed and found in tblmodem below.
    QVERIFY(editor.Ok());
    QCOMPARE(choices.calls, QStringList{"dial:Tel"});
    QVERIFY(networks().isEmpty());
    QVERIFY(committed(QStringLiteral("select name from tblmodem")).isEmpty());
}

void TestNetworks::creationErrorIsReported()
{
    // A network "Old" whose dial entry is missing: the name check of modem networks looks at the
    // dial entries only, so the insert itself fails.
    addNetwork(QStringLiteral("Old"), 1, QStringLiteral("COM1:"), QString());
    ScopedScriptedUi ui;
    ui.pushAnswer(QStringLiteral("Old"));
    FakeChoices choices;
    // The dialog now reports success without having stored a dial entry, so NewModem goes on to
    // the insert, which fails because the zone "Old" is already taken.
    choices.dialStores = false;
    TNetworkEditor editor(choices);
    QVERIFY(editor.Open());
    QVERIFY(editor.NewModem().isEmpty());
    QCOMPARE(ui.texts(QStringLiteral("warning")), QStringList{"Netzwerk Old kann nicht angelegt werden"});
    editor.Cancel();
    // The failed attempt must not have touched the existing row: it still has kind 1 and port
    // COM1:, not the modem values.
    QCOMPARE(networks(), QStringList{"Old|1|COM1:|||F|34|29"});
}

void TestNetworks::moveRules_data()
{
    // Items have the form "zelid|address", the same text that Controllers() lists and that
    // MoveIn() and MoveOut() take.
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QString>("warning");

    QTest::newRow("free address") << "Z4|4" << true << "";
    // A3 already has address 3 in "Net", so Z3 is refused. Z4 with address 4 meets no other
    // controller there.
    QTest::newRow("same address above 0") << "Z3|3" << false << "Es gibt bereits eine Steuerung mit gleicher Adresse(3)";
    // B0 in "Net" has address 0 as well, yet Z0 may join it. The duplicate check applies to
    // addresses above 0 only.
    QTest::newRow("address 0 never refused") << "Z0|0" << true << "";
    QTest::newRow("unknown controller") << "ZX|5" << false
                                        << "Kann Steuerung ZX dem Netzwerk Net nicht zuordnen.";
}

void TestNetworks::moveRules()
{
    QFETCH(QString, item);
    QFETCH(bool, moved);
    QFETCH(QString, warning);

    addNetwork(QStringLiteral("Net"), 1, QStringLiteral("COM1:"), QString());
    addController(QStringLiteral("A3"), QStringLiteral("Net"), 3);
    addController(QStringLiteral("B0"), QStringLiteral("Net"), 0);
    addController(QStringLiteral("Z3"), NoNet, 3);
    addController(QStringLiteral("Z4"), NoNet, 4);
    addController(QStringLiteral("Z0"), NoNet, 0);

    ScopedScriptedUi ui;
    FakeChoices choices;
    TNetworkEditor editor(choices);
    QVERIFY(editor.Open());
    QCOMPARE(editor.MoveIn(item, QStringLiteral("Net")), moved);
    // Only the first line of the warning is compared, so further lines of the message do not
    // matter here.
    QCOMPARE(ui.texts(QStringLiteral("warning")).join(u'/').section(u'\n', 0, 0).trimmed(), warning);
    const QString zelId = item.section(u'|', 0, 0);
    // Asked before OK, so the editor's list has to show its own pending move.
    QCOMPARE(editor.Controllers(QStringLiteral("Net")).contains(item), moved);

    // Moving out again gives NoNet; all of it is committed only with OK.
    if (moved)
        QVERIFY(editor.MoveOut(item));
    // An accepted controller has been moved in and out again, and a refused one never moved, so
    // both must be committed as NoNet. ZX is left out of the last check because it has no row in
    // tblzel.
    QVERIFY(editor.Ok());
    QVERIFY(controllers().contains(QStringLiteral("A3|Net")));
    if (zelId != QLatin1String("ZX"))
        QVERIFY(controllers().contains(zelId + QStringLiteral("|NoNet")));
}

void TestNetworks::deleteNetwork_data()
{
    // The answers are used up in order: first the deletion itself, then what happens to the
    // network's controllers. A no at either question keeps everything.
    QTest::addColumn<QVariantList>("answers");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("no") << QVariantList{false} << false;
    QTest::newRow("yes, then no to the controllers") << QVariantList{true, false} << false;
    QTest::newRow("yes to both") << QVariantList{true, true} << true;
}

void TestNetworks::deleteNetwork()
{
    QFETCH(QVariantList, answers);
    QFETCH(bool, deleted);

    addNetwork(QStringLiteral("Tel"), 0, QStringLiteral("Tel"), QString());
    // "Other" and its controller B are bystanders. They must come through the deletion of "Tel"
    // unchanged.
    addNetwork(QStringLiteral("Other"), 1, QStringLiteral("COM1:"), QString());
    m_db->exec(QStringLiteral("insert into tblmodem (name, nummer) values ('Tel', '1')"));
    addController(QStringLiteral("A"), QStringLiteral("Tel"), 1);
    addController(QStringLiteral("B"), QStringLiteral("Other"), 1);
    const QStringList netsBefore = networks();
    const QStringList ctlBefore = controllers();

    ScopedScriptedUi ui;
    for (const QVariant& a : answers)
        ui.pushAnswer(a);
    FakeChoices choices;
    TNetworkEditor editor(choices);
    QVERIFY(editor.Open());
    QCOMPARE(editor.Delete(QStringLiteral("Tel")), deleted);
    // The number of questions must match the number of answers, so a no to the first question also
    // has to suppress the second.
    QCOMPARE(ui.texts(QStringLiteral("question")).size(), answers.size());
    QVERIFY(editor.Ok());
    if (deleted) {
        QCOMPARE(networks(), QStringList{"Other|1|COM1:|||F|34|29"});
        // Deleting a network releases its controllers instead of deleting them: A goes to NoNet
        // while B stays in "Other". The dial entry goes together with its modem network.
        QCOMPARE(controllers(), (QStringList{"A|NoNet", "B|Other"}));
        QVERIFY(committed(QStringLiteral("select name from tblmodem")).isEmpty());
    } else {
        QCOMPARE(networks(), netsBefore);
        QCOMPARE(controllers(), ctlBefore);
    }
}

void TestNetworks::nothingReachesTheDatabaseBeforeOk()
{
    addController(QStringLiteral("Z1"), NoNet, 1);
    ScopedScriptedUi ui;
    ui.pushAnswer(QStringLiteral("Local"));
    FakeChoices choices;
    choices.port = QStringLiteral("COM2:");
    {
        TNetworkEditor editor(choices);
        QVERIFY(editor.Open());
        QCOMPARE(editor.NewDirect(), QStringLiteral("Local"));
        QVERIFY(editor.MoveIn(QStringLiteral("Z1|1"), QStringLiteral("Local")));
        // networks() reads in a transaction of its own, so the pending network is invisible to it,
        // although the editor has just accepted a controller into it.
        QVERIFY(networks().isEmpty());
        QCOMPARE(controllers(), QStringList{"Z1|NoNet"});
        editor.Cancel();
    }
    QVERIFY(networks().isEmpty());
    QCOMPARE(controllers(), QStringList{"Z1|NoNet"});

    // An editor closed without OK or Cancel leaves nothing either.
    ui.pushAnswer(QStringLiteral("Local"));
    {
        TNetworkEditor editor(choices);
        QVERIFY(editor.Open());
        // The same name is accepted again, which also shows that the cancelled attempt left no
        // "Local" behind. The editor is then destroyed at the end of the block with its changes
        // still pending.
        QCOMPARE(editor.NewDirect(), QStringLiteral("Local"));
    }
    QVERIFY(networks().isEmpty());
}

void TestNetworks::properties_data()
{
    QTest::addColumn<int>("kind");
    // For kind 0 this column holds the name of the dial entry. "Tel" leads to its number, while
    // "None" has no entry and gives the text for an unknown number.
    QTest::addColumn<QString>("port");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("modem with number") << 0 << "Tel" << QStringList{"Typ: DFÜ-Verbindung", "Rufnummer : 0301234"};
    QTest::newRow("modem without entry") << 0 << "None" << QStringList{"Typ: DFÜ-Verbindung", "Rufnummer unbekannt"};
    QTest::newRow("local") << 1 << "COM1:" << QStringList{"Typ: lokale Verbindung", "Port: COM1:"};
    QTest::newRow("comm server") << 2 << "COM2:" << QStringList{"Typ: TavComm Verbindung", "Server: SRV", "Port: COM2:"};
    QTest::newRow("ZEL-Net") << 3 << "10.0.0.5"
                             << QStringList{"Typ: ZEL-Net Verbindung", "IP Adresse: 10.0.0.5", "Seriennr.: 00000042"};
    QTest::newRow("ZEL-Net on server") << 4 << "10.0.0.5"
                                       << QStringList{"Typ: ZEL-Net Verbindung", "Server: SRV", "IP Adresse: 10.0.0.5",
                                                      "Seriennr.: 00000042"};
}

void TestNetworks::properties()
{
    QFETCH(int, kind);
    QFETCH(QString, port);
    QFETCH(QStringList, lines);

    m_db->exec(QStringLiteral("insert into tblmodem (name, nummer) values ('Tel', '0301234')"));
    // Server and serial number are stored for every kind. A line missing from the expected list,
    // such as the server for kinds 1 and 3, is therefore left out because of the kind and not for
    // lack of data.
    addNetwork(QStringLiteral("N"), kind, port, QStringLiteral("SRV"), QStringLiteral("00000042"));
    FakeChoices choices;
    TNetworkEditor editor(choices);
    QVERIFY(editor.Open());
    QCOMPARE(editor.Properties(QStringLiteral("N")), lines);
    editor.Cancel();
}

void TestNetworks::editSerialNetworks()
{
    // The serial number X is there to be cleared. After a successful edit of a local or
    // comm-server network the expected rows have an empty serial number, while the versions 34 and
    // 29 remain.
    addNetwork(QStringLiteral("Local"), 1, QStringLiteral("COM1:"), QString(), QStringLiteral("X"));
    addNetwork(QStringLiteral("Remote"), 2, QStringLiteral("COM1:"), QStringLiteral("SRV"), QStringLiteral("X"));
    addNetwork(QStringLiteral("Tel"), 0, QStringLiteral("Tel"), QString());
    FakeChoices choices;
    choices.port = QStringLiteral("COM4:");
    choices.server = QStringLiteral("SRV2");
    TNetworkEditor editor(choices);
    QVERIFY(editor.Open());
    QVERIFY(editor.Edit(QStringLiteral("Local")));
    QVERIFY(editor.Edit(QStringLiteral("Remote")));
    QVERIFY(!editor.Edit(QStringLiteral("Tel"))); // the dial entry is edited, not the row
    QCOMPARE(choices.calls, (QStringList{"comport", "commserver:SRV", "dial:Tel"}));

    // A cancelled choice leaves the row.
    choices.port.clear();
    // The first edit already moved this network to COM4:. The cancelled second one must keep that
    // pending value, neither going back to COM1: nor taking the empty port from the dialog.
    QVERIFY(!editor.Edit(QStringLiteral("Local")));
    QVERIFY(editor.Ok());
    QCOMPARE(networks(), (QStringList{"Local|1|COM4:|||F|34|29", "Remote|2|COM4:|SRV2||F|34|29",
                                      "Tel|0|Tel|||F|34|29"}));
}

void TestNetworks::editInterfaceThroughCommServer_data()
{
    // Chooses the route through Edit(). A network added by address is asked for its configuration
    // at the stored address ("ipg:"), any other is looked up by serial number ("query:").
    QTest::addColumn<bool>("direct");
    QTest::addColumn<QByteArray>("ipg");
    QTest::addColumn<QString>("queried");
    QTest::addColumn<QString>("configIp");
    QTest::addColumn<QVariantList>("answers");
    QTest::addColumn<QString>("searched"); // what the ZEL-Net choice returns
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("row");

    const QString stored = QStringLiteral("10.0.0.5");
    // Four zero bytes mean that the interface has no fixed address, so the configuration opens
    // with the DHCP flag set. No new address comes back and the row keeps 10.0.0.5.
    QTest::newRow("added by address, DHCP") << true << QByteArray(4, '\0') << "" << "" << QVariantList() << ""
                                            << QStringList{"ipg:SRV:10.0.0.5", "config:Lan:10.0.0.5:1"}
                                            << "Lan|4|10.0.0.5|SRV|00000042|T|34|29";
    QTest::newRow("added by address, changed in the configuration")
        << true << QByteArray("\x0a\x00\x00\x05", 4) << "" << "10.0.0.9" << QVariantList() << ""
        << QStringList{"ipg:SRV:10.0.0.5", "config:Lan:10.0.0.5:0"} << "Lan|4|10.0.0.9|SRV|00000042|T|34|29";
    QTest::newRow("found by serial under a new address")
        << false << QByteArray() << "10.0.0.7" << "" << QVariantList() << ""
        << QStringList{"query:SRV:00000042", "config:Lan:10.0.0.7:0"} << "Lan|4|10.0.0.7|SRV|00000042|F|34|29";
    QTest::newRow("not found, search declined") << false << QByteArray() << "" << "" << QVariantList{false} << ""
                                                << QStringList{"query:SRV:00000042"}
                                                << "Lan|4|10.0.0.5|SRV|00000042|F|34|29";
    QTest::newRow("not found, search picks another") << false << QByteArray() << "" << "" << QVariantList{true}
                                                     << "10.0.0.8"
                                                     << QStringList{"query:SRV:00000042", "zelnet:SRV:1"}
                                                     << "Lan|4|10.0.0.8|SRV2|00000099|F|34|29";
    Q_UNUSED(stored);
}

void TestNetworks::editInterfaceThroughCommServer()
{
    QFETCH(bool, direct);
    QFETCH(QByteArray, ipg);
    QFETCH(QString, queried);
    QFETCH(QString, configIp);
    QFETCH(QVariantList, answers);
    QFETCH(QString, searched);
    QFETCH(QStringList, calls);
    QFETCH(QString, row);

    addNetwork(QStringLiteral("Lan"), 4, QStringLiteral("10.0.0.5"), QStringLiteral("SRV"), QStringLiteral("00000042"),
               direct);
    ScopedScriptedUi ui;
    for (const QVariant& a : answers)
        ui.pushAnswer(a);
    FakeChoices choices;
    choices.ipg = ipg;
    choices.queriedIp = queried;
    choices.configIp = configIp;
    choices.ip = searched;
    // Server and serial number differ from the seeded values, so a row that did not go through the
    // search would show at once if it took them over.
    choices.server = QStringLiteral("SRV2");
    choices.serial = QStringLiteral("00000099");
    TNetworkEditor editor(choices);
    QVERIFY(editor.Open());
    editor.Edit(QStringLiteral("Lan"));
    QCOMPARE(choices.calls, calls);
    QCOMPARE(ui.texts(QStringLiteral("question")).size(), answers.size());
    QVERIFY(editor.Ok());
    QCOMPARE(networks(), QStringList{row});
}

void TestNetworks::commServerPorts_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("offered");

    // Rows: COM1: local (empty server), COM2: on LOCALHOST, COM3: on this computer by name,
    // COM4: on SRV, COM5: on srv2 (lower case).
    QTest::newRow("local by LOCALHOST") << "localhost" << QStringList{"COM4:", "COM5:", "COM6:"};
    QTest::newRow("local by name") << GetComputerNameUpper().toLower() << QStringList{"COM4:", "COM5:", "COM6:"};
    // Only COM4: is in use on SRV. Ports used on this computer, COM1: to COM3:, stay on offer
    // because they belong to another machine. For a local server it is the other way round: an
    // empty server, LOCALHOST and the computer name all count as the same machine.
    QTest::newRow("remote server") << "SRV" << QStringList{"COM1:", "COM2:", "COM3:", "COM5:", "COM6:"};
    QTest::newRow("remote server, other case") << "SRV2" << QStringList{"COM1:", "COM2:", "COM3:", "COM4:", "COM6:"};
}

void TestNetworks::commServerPorts()
{
    QFETCH(QString, server);
    QFETCH(QStringList, offered);

    addNetwork(QStringLiteral("A"), 1, QStringLiteral("COM1:"), QString());
    addNetwork(QStringLiteral("B"), 2, QStringLiteral("COM2:"), QStringLiteral("LOCALHOST"));
    addNetwork(QStringLiteral("C"), 2, QStringLiteral("COM3:"), GetComputerNameUpper());
    addNetwork(QStringLiteral("D"), 2, QStringLiteral("COM4:"), QStringLiteral("SRV"));
    addNetwork(QStringLiteral("E"), 2, QStringLiteral("COM5:"), QStringLiteral("srv2"));
    QStringList asked;
    // Stands in for asking a real server and reports six ports for any name. What is left of them
    // after filtering is then decided by the five networks alone.
    SetServerPortSource([&](const QString& s, QStringList& ports) {
        asked << s;
        ports = QStringList{"COM1:", "COM2:", "COM3:", "COM4:", "COM5:", "COM6:"};
        return true;
    });
    FakeChoices choices;
    TNetworkEditor editor(choices);
    QVERIFY(editor.Open());
    QStringList ports;
    QVERIFY(QueryServerComPorts(server, ports));
    // The name reaches the port source exactly as typed. Upper and lower case are evened out only
    // when it is compared with the servers of the networks, where "SRV2" matches "srv2".
    QCOMPARE(asked, QStringList{server});
    QCOMPARE(FreeServerComPorts(editor.Networks(), server, ports), offered);
    editor.Cancel();
}

void TestNetworks::overviewLists()
{
    // Networks and controllers are inserted in descending order on purpose, so the ascending lists
    // below prove that the functions sort. No editor is open; they work on committed data.
    addNetwork(QStringLiteral("B"), 1, QStringLiteral("COM1:"), QString());
    addNetwork(QStringLiteral("A"), 1, QStringLiteral("COM2:"), QString());
    addController(QStringLiteral("Z2"), QStringLiteral("A"), 2);
    addController(QStringLiteral("Z1"), QStringLiteral("A"), 1);
    addController(QStringLiteral("Z3"), NoNet, 1);
    QCOMPARE(NetworkZoneIds(), (QStringList{"A", "B"}));
    QCOMPARE(NetworkControllerIds(QStringLiteral("A")), (QStringList{"Z1", "Z2"}));
    QVERIFY(NetworkControllerIds(QStringLiteral("B")).isEmpty());
    // Without a stored server the dialog starts with this computer's name. A given name is kept as
    // it is, including its case.
    QCOMPARE(CommServerStartName(QString()), GetComputerNameUpper());
    QCOMPARE(CommServerStartName(QStringLiteral("srv")), QStringLiteral("srv"));
    // Blanks around the name and its case are ignored, but the whole name has to match, so
    // "localhost2" is not local.
    QVERIFY(IsLocalhostName(QStringLiteral(" LocalHost ")));
    QVERIFY(!IsLocalhostName(QStringLiteral("localhost2")));
}

// The test class is defined in this source file, so the moc output has to be included after it.
// Without it the meta-object code for the Q_OBJECT class would be missing at link time.
QTEST_MAIN(TestNetworks)
#include "tst_networks.moc"
