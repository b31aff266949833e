// The administration tasks against the simulated controllers, the network reached through the
// comm server (kind 4): reprogram, readdressing, text protocols, logbook, drivers and the
// user-defined configuration.
#include "controllers/gateadmin.h"
#include "controllers/protocolfetch.h"
#include "controllers/remotecall.h"
#include "controllers/sync.h"
#include "controllers/sysinfo.h"
#include "controllers/zelsetup.h"
#include "foundation/cmdline.h"
#include "foundation/commparam.h"
#include "foundation/database.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/transferlog.h"
#include "foundation/upgrade.h"
#include "tests/scenarios/standinprocess.h"
#include "tests/scenarios/tavcommprocess.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"
#include "tests/support/testfiles.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using namespace tavtest;
using tav::test::ScopedTestDatabase;

namespace {

// The same 16 bytes go into the simulator's configuration as hex text and into the stored
// controller record, so database and controller start each test in agreement. Changing one side
// alone would break that match.
const QByteArray kSyncId = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
const QString kSerial = "0000000000000101";

// Takes the place of the text viewer window. Each call of showLines adds one list, so shown.size()
// counts the windows that would have opened, and an empty list still counts as one.
struct RecordingViewer : ITextViewer {
    QList<QStringList> shown;
    void showLines(const QStringList& lines) override { shown << lines; }
};

} // namespace

// The database lives for the whole class, while the simulator, comm server, scripted user
// interface and table rows are set up again for each test. A test may therefore change addresses,
// silence the controller or leave files on it without affecting the next one.
class TestGateAdminSim : public QObject {
    Q_OBJECT
    ZelSim sim;
    TavComm comm;
    QString ip;
    std::unique_ptr<ScopedTestDatabase> db;
    std::unique_ptr<ScopedScriptedUi> ui;
    QTemporaryDir app;
    RecordingViewer viewer;

    // Names a controller for the simulator as interface address, slash, controller address: ctl(1)
    // is the ip followed by "/1". A controller that has been reset to address 0 must be named with
    // ctl(0) from then on.
    QString ctl(int address) const { return ip + "/" + QString::number(address); }
    // Returns the simulator's whole reply, so callers compare with "OK 1" or look for a leading
    // "ERR", not with the bare value.
    QString simGet(int address, const QString& what) { return sim.control("get " + ctl(address) + " " + what); }
    QStringList committed(const QString& sql) { return db->rows(sql); }
    // Reads through transdlg, the transaction the administration task leaves open, and so sees
    // actions that are not committed yet. Rows come back as "ZA|1", controller and action number
    // joined by a bar.
    QStringList queued()
    {
        QStringList rows;
        for (const auto& r : SqlQuery(transdlg, "select zelid, actionfield from tbltodo order by zelid, actionfield"))
            rows << r["zelid"].AsString() + "|" + r["actionfield"].AsString();
        return rows;
    }

private slots:
    void initTestCase()
    {
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        ip = ZelSim::LoopbackAddress(9);
        SetSpecialFolder(SpecialFolder::AppData, app.path());
        SetCommandLine({"USRID=0"});
        // The pauses between transfer steps become empty calls, so the tests don't wait for them.
        // The drivers test replaces this function for a while and puts the empty one back.
        TTavikApi::SetSleepFunction([](int) {});
        SetAdminProgressWindow(false);
        SetTextViewer(&viewer);
    }
    void cleanupTestCase()
    {
        // The viewer is a member of this object, so the global pointer to it is cleared before the
        // object goes away. The other process-wide settings made in initTestCase are put back here
        // as well.
        SetTextViewer(nullptr);
        SetAdminProgressWindow(true);
        TTavikApi::SetSleepFunction(nullptr);
        TTavikApi::SetClientFactory(nullptr);
        ResetCommandLine();
        SetSpecialFolder(SpecialFolder::AppData, QString());
        db.reset();
    }
    void init()
    {
        QJsonObject cfg;
        QJsonObject ifc = ZelSim::Interface(ip, 41796,
                                            QJsonArray{QJsonObject{{"address", 1}, {"serial", kSerial}, {"syncId", QString(kSyncId.toHex())}}});
        ifc["commandPort"] = int(tcommparam().SearchPort); // the interface's text commands
        cfg["interfaces"] = QJsonArray{ifc};
        QVERIFY(sim.start(cfg));
        // Set after the simulator has started, because its directory is taken from the running
        // simulator, and before comm.start(), because a process receives its environment when it
        // is launched.
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
        QVERIFY(comm.start());
        // The port is copied into the factory below, which stays installed after init() has
        // returned and creates a client for each connection. Each test installs a new factory
        // because the comm server is started anew.
        const quint16 port = comm.port();
        TTavikApi::SetClientFactory([port](const QString& host) { return std::make_unique<TClient>(host, port, 5000); });
        db->clearTables({"tbltodo", "tblzel", "tblzelsync", "tblzelfiles", "tblnetwork", "tblline", "tblgate"});
        // The port column holds the address of the simulated interface and rpcserver the host of
        // the comm server; localport 4 selects the route through that server. The interface check
        // tests later overwrite port to make the stored address stale.
        db->exec("insert into tblnetwork (zoneid, localport, port, rpcserver, serial, zelnetversion) values ('NET', 4, '" + ip +
                 "', '127.0.0.1', '00000042', 29)");
        InsertSyncedController("ZA", "NET", 1, kSerial, kSyncId);
        ui = std::make_unique<ScopedScriptedUi>();
        viewer.shown.clear();
    }
    void cleanup()
    {
        // A failed check returns from the test function at once and can leave transdlg open.
        // Rolling it back here keeps uncommitted rows out of the next test, which begins by
        // clearing the same tables.
        if (ClientDatabase->InTransaction(transdlg))
            ClientDatabase->Rollback(transdlg);
        // The installed questions and dialogs may hold references to local variables of the
        // finished test, so they are removed before anything else can call them.
        SetProtocolQuestion(nullptr);
        SetDriverDialog(nullptr);
        ui.reset();
        // The comm server stops before the simulator it talks to, the reverse of the order in
        // init().
        comm.stop();
        sim.stop();
    }

    void menuItems()
    {
        QCOMPARE(AdminMenuItems(false).size(), 5);
        QCOMPARE(AdminMenuItems(true).size(), 8);
        QStringList seen;
        SetAdminMenuDialog([&](const QString& zel, const QStringList& items) {
            seen = items;
            return zel == "ZA" ? AdminCancelled : 0;
        });
        QCOMPARE(ShowAdminMenu("ZA"), int(AdminCancelled));
        QCOMPARE(seen.size(), 5);
        // With ADMIN on the command line the second call refills seen from the longer menu.
        // Command line and dialog are restored before the last comparison, because a failing
        // QCOMPARE leaves the function and would skip them.
        SetCommandLine({"USRID=0", "ADMIN"});
        ShowAdminMenu("ZA");
        SetCommandLine({"USRID=0"});
        SetAdminMenuDialog(nullptr);
        QCOMPARE(seen.last(), QString("Benutzerdefinierte Konfiguration laden"));
    }

    // In the simulator commands %1 stands for the controller at address 1 and %0 for address 0. An
    // invalid answer means that no question is expected; found is both the expected result of the
    // task and the sign that an action gets queued.
    void reprogram_data()
    {
        QTest::addColumn<QStringList>("simulator");
        QTest::addColumn<int>("storedAddress");
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("address"); // tblzel.address committed afterwards
        QTest::addColumn<QStringList>("texts");
        const QString queuedText = "Die Neuprogrammierung der Steuerung ZA wurde in der Steuerungsabgleichsliste vermerkt.\n"
                                   "Führen Sie bitte den Steuerungsabgleich durch.";
        const QString coldText = "Die Steuerung wurde kaltgestartet und hat derzeit keine Funktion.\n" + queuedText;
        QTest::newRow("right serial at its address") << QStringList() << 1 << QVariant() << true << "1" << QStringList{queuedText};
        QTest::newRow("cold restart: found at address 0")
            << QStringList{"factory %1"} << 1 << QVariant() << true << "0" << QStringList{coldText};
        // Two messages are expected: the wrong serial number at address 1 is reported first, then
        // the search at address 0 finds nothing and the controller counts as not found. The stored
        // address stays 1.
        QTest::newRow("another serial, nothing at 0")
            << QStringList{"serial %1 0000000000009999"} << 1 << QVariant() << false << "1"
            << QStringList{"Steuerung ZA hat falsche Seriennummer:\nerwartet: 0000000000000101\ngefunden: 0000000000009999\n"
                           "Mögliche Ursachen:\n-falsche Datenbank ausgewählt\n-Steuerung nicht kaltgestartet",
                           "Steuerung ZA nicht gefunden"};
        // With a stored address of 0 a differing serial number leads to a question instead of the
        // error text. Yes accepts the controller as a replacement and continues as after a cold
        // restart; No, in the next row, ends as not found with nothing queued.
        QTest::newRow("replaced at address 0, yes")
            << QStringList{"factory %1", "serial %0 0000000000009999"} << 0 << QVariant(true) << true << "0"
            << QStringList{"Haben Sie die Steuerung ZA ersetzt?", coldText};
        QTest::newRow("replaced at address 0, no")
            << QStringList{"factory %1", "serial %0 0000000000009999"} << 0 << QVariant(false) << false << "0"
            << QStringList{"Haben Sie die Steuerung ZA ersetzt?", "Steuerung ZA nicht gefunden"};
        QTest::newRow("silent controller") << QStringList{"silent %1 on"} << 1 << QVariant() << false << "1"
                                           << QStringList{"Steuerung ZA nicht gefunden"};
    }
    void reprogram()
    {
        QFETCH(QStringList, simulator);
        QFETCH(int, storedAddress);
        QFETCH(QVariant, answer);
        QFETCH(bool, found);
        QFETCH(QString, address);
        QFETCH(QStringList, texts);
        // The commands run in list order, and the order matters: "factory" moves the controller
        // from address 1 to 0, so the "serial" command after it has to use %0.
        for (QString command : simulator)
            QVERIFY(sim.control(command.replace("%1", ctl(1)).replace("%0", ctl(0))).startsWith("OK"));
        db->exec(QStringLiteral("update tblzel set address = %1").arg(storedAddress));
        if (answer.isValid())
            ui->pushAnswer(answer);
        QCOMPARE(RunAdminTask("ZA", AdminReprogram), found);
        QStringList shown;
        // The messages break their lines with carriage returns while the expected texts use line
        // feeds, so character 13 is turned into 10 before comparing.
        for (const auto& s : ui->shown())
            shown << QString(s.text).replace(QLatin1Char(13), QLatin1Char(10));
        QCOMPARE(shown, texts);
        // Checked before the rollback below, while the queued action still exists inside the open
        // transaction. Afterwards tbltodo must be empty, even in the rows where an action was
        // queued.
        QCOMPARE(queued(), found ? QStringList{"ZA|1"} : QStringList());
        ClientDatabase->Rollback(transdlg); // Cancel of the editor drops the action, keeps the address
        QCOMPARE(committed("select address from tblzel"), QStringList{address});
        QCOMPARE(committed("select count(*) from tbltodo"), QStringList{"0"});
    }

    // A cold-started controller found at address 0: its stored address 0 is committed at once.
    // Cancel of the editor drops the queued configuration, so a later synchronisation has nothing
    // to do and the controller waits at address 0; after OK the synchronisation gives it an
    // address and its configuration again.
    void coldStartThenSynchronisation_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::newRow("editor OK") << true;
        QTest::newRow("editor Cancel") << false;
    }
    void coldStartThenSynchronisation()
    {
        QFETCH(bool, ok);
        // Three leading bytes and 1197 zeros make a file of 1200 bytes. It is compared in full at
        // the end, so a shortened or altered transfer would show.
        const QByteArray hwCfg = QByteArray("cZA") + QByteArray(1197, '\0');
        db->exec("update tblnetwork set rpcversion = 34");
        {
            TTavTransaction t(ClientDatabase);
            SqlExec(t, "insert into tblzelfiles (zelid, filename, thefile) values ('ZA', 'hw.cfg', :f)", {{"f", hwCfg}});
            t.Commit();
        }
        QVERIFY(sim.control("factory " + ctl(1)).startsWith("OK"));
        QVERIFY(RunAdminTask("ZA", AdminReprogram));
        QCOMPARE(committed("select address from tblzel"), QStringList{"0"});
        // Commit and Rollback stand for the two ways of leaving the editor. The address 0 checked
        // just above was stored outside transdlg and survives both.
        if (ok)
            ClientDatabase->Commit(transdlg);
        else
            ClientDatabase->Rollback(transdlg);
        QCOMPARE(committed("select zelid, actionfield from tbltodo"), ok ? QStringList{"ZA|1"} : QStringList());

        // The work list is built from the committed queue, "ZA|1" becoming controller ZA with
        // action 1. After Cancel the list is empty, and RunSynchronisation must still report
        // success.
        QList<TSyncRow> rows;
        for (const QString& r : committed("select zelid, actionfield from tbltodo"))
            rows << TSyncRow{r.section('|', 0, 0), r.section('|', 1).toInt()};
        QTemporaryDir work;
        TSyncOptions options;
        options.folder = work.path();
        options.showProgress = false;
        QVERIFY(RunSynchronisation(rows, options, nullptr, 0));
        QCOMPARE(committed("select count(*) from tbltodo"), QStringList{"0"});
        // With nothing to synchronise, database and controller must both remain at address 0. The
        // checks below would fail here, since no address was assigned and no configuration sent.
        if (!ok) {
            QCOMPARE(committed("select address from tblzel"), QStringList{"0"});
            QCOMPARE(simGet(0, "address"), QString("OK 0"));
            return;
        }
        QCOMPARE(committed("select address from tblzel"), QStringList{"1"});
        QCOMPARE(simGet(1, "address"), QString("OK 1"));
        // HW.CFG has to arrive byte for byte as stored in tblzelfiles. For KTC.CFG, which the test
        // did not store, it is enough that the controller now has it.
        QCOMPARE(simGet(1, "file HW.CFG"), "OK " + QString(hwCfg.toHex()));
        QVERIFY(simGet(1, "file KTC.CFG").startsWith("OK "));
    }

    // Two different operations: SetDatabaseAddressZero changes the stored address and leaves the
    // controller at 1, while ResetControllerAddress moves the controller to 0 and stores 0 too.
    void readdressing()
    {
        QVERIFY(SetDatabaseAddressZero("ZA"));
        QCOMPARE(committed("select address from tblzel"), QStringList{"0"});
        QCOMPARE(simGet(1, "address"), QString("OK 1"));
        // Brings the stored address back in line with the controller, which still answers at 1,
        // before the second operation has to reach it.
        db->exec("update tblzel set address = 1");
        QVERIFY(ResetControllerAddress("ZA"));
        QCOMPARE(simGet(0, "address"), QString("OK 0"));
        QCOMPARE(committed("select address from tblzel"), QStringList{"0"});
    }

    // The interface of the controller's network is asked before the menu opens: a stale stored
    // address is corrected and listed, a DHCP interface is listed and its current address
    // stored, a silent one is listed as not found and keeps its address.
    void interfaceCheckBeforeTheMenu_data()
    {
        QTest::addColumn<QString>("interface"); // "ifc" command of the simulator, empty for none
        QTest::addColumn<bool>("stale");        // the stored address is not the interface's
        QTest::addColumn<QString>("text");      // the information; %1 the stale address, %2 the interface's
        QTest::addColumn<bool>("corrected");
        QTest::newRow("stored address current") << "" << false << "" << false;
        QTest::newRow("stale stored address") << "" << true
                                              << "Die IP Adressen folgener ZEL Net wurden geändert:\rNET\t%1 -> %2\r" << true;
        QTest::newRow("DHCP, address current") << "dhcp on" << false
                                               << "Folgende ZEL Net erhalten ihre IP Adresse mit Hilfe von DHCP:\rNET\r" << false;
        QTest::newRow("DHCP, stale stored address")
            << "dhcp on" << true
            << "Die IP Adressen folgener ZEL Net wurden geändert:\rNET\t%1 -> %2\r"
               "Folgende ZEL Net erhalten ihre IP Adresse mit Hilfe von DHCP:\rNET\r"
            << true;
        QTest::newRow("silent interface") << "silent on" << false
                                          << "Folgende ZEL Net wurden nicht gefunden:\rZEL-Net\tSeriennummer\tIP-Adresse\r"
                                             "NET\t00000042\t%2\r"
                                          << false;
    }
    void interfaceCheckBeforeTheMenu()
    {
        QFETCH(QString, interface);
        QFETCH(bool, stale);
        QFETCH(QString, text);
        QFETCH(bool, corrected);
        const QString staleIp = ZelSim::LoopbackAddress(99); // nobody there
        const QString stored = stale ? staleIp : ip;
        if (!interface.isEmpty())
            QCOMPARE(sim.control("ifc " + ip + " " + interface), QString("OK"));
        db->exec("update tblnetwork set port = '" + stored + "'");
        SetAdapterSource([](const QString&, QList<oadapter>& cards) {
            cards = {oadapter{"", "lo", "", "127.0.0.1", "255.0.0.0", "", "", ""}};
            return true;
        });
        QStringList seenAtMenu;
        // Messages and stored address are recorded at the moment the menu opens, not after
        // ShowAdminMenu returns. A check that ran later would leave this list without its message
        // or with the old address.
        SetAdminMenuDialog([&](const QString&, const QStringList&) {
            seenAtMenu = ui->texts("information");
            seenAtMenu << committed("select port from tblnetwork");
            return int(AdminCancelled);
        });
        QCOMPARE(ShowAdminMenu("ZA"), int(AdminCancelled));
        SetAdminMenuDialog(nullptr);
        SetAdapterSource(nullptr);
        // The expected list is the message, if there is one, followed by the stored address. For a
        // stale address that is the text with both addresses filled in, then the interface's ip;
        // for the silent interface it is the text, then the unchanged ip.
        QStringList expected;
        if (!text.isEmpty())
            expected << QString(text).replace("%1", staleIp).replace("%2", ip);
        expected << (corrected ? ip : stored);
        QCOMPARE(seenAtMenu, expected);
    }

    // The line column has two special values: an empty string expects the "Keine Daten vorhanden"
    // text, and "-" expects a viewer call without content because the question was answered with
    // no.
    void textProtocols_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("line"); // the first entry's line after the date
        QTest::newRow("error protocol") << int(TextProtocolError) << "8 code=17 function=Leserfehler Sensor" << true
                                        << "  Code : 17  Fehler : Leserfehler";
        QTest::newRow("configuration protocol") << int(TextProtocolConfiguration) << "" << true << "  übertragene Datei : EVT.CFG";
        QTest::newRow("no data") << int(TextProtocolError) << "" << true << "";
        QTest::newRow("question answered no") << int(TextProtocolError) << "8 code=3 x" << false << "-";
    }
    void textProtocols()
    {
        QFETCH(int, kind);
        QFETCH(QString, event);
        QFETCH(bool, yes);
        QFETCH(QString, line);
        if (!event.isEmpty())
            QVERIFY(sim.control("event " + ctl(1) + " " + event).startsWith("OK"));
        SetProtocolQuestion([yes](const TTimedQuestion&) { return yes; });
        RunAdminTask("ZA", kind == TextProtocolError ? AdminErrorProtocol : AdminConfigurationProtocol);
        QCOMPARE(ui->texts(), QStringList());
        QCOMPARE(viewer.shown.size(), 1);
        const QStringList lines = viewer.shown.first();
        if (line == "-") {
            QVERIFY(lines.isEmpty() || lines == QStringList{QString()});
        } else if (line.isEmpty()) {
            QCOMPARE(lines.first(), QString("Keine Daten vorhanden"));
        } else {
            // A protocol with one entry has seven lines: a row of 80 stars, two more lines of 80
            // characters, and the entry at index 6. There "Datum : " takes 8 characters and the
            // time stamp 19, so mid(27) starts right behind them.
            QCOMPARE(lines.size(), 7);
            QCOMPARE(lines.at(0), QString(80, '*'));
            QCOMPARE(lines.at(1).size(), 80);
            QCOMPARE(lines.at(2).size(), 80);
            QVERIFY(lines.at(2).contains("Datum : "));
            QVERIFY2(lines.at(6).startsWith("Datum : ") && lines.at(6).mid(27) == line, qPrintable(lines.at(6)));
        }
    }

    // A controller that cannot be reached, and one whose protocol transfer breaks off after the
    // connection (its status never ready, or the entries not read): no file is shown, only the
    // missing connection.
    void silentController_data()
    {
        QTest::addColumn<QString>("before");     // simulator command before the tasks
        QTest::addColumn<QString>("atQuestion"); // simulator command when the transfer is asked for
        QTest::newRow("silent controller") << "silent %1 on" << "";
        // One poll more than the limit, so the status is still not ready when the fetch gives up.
        QTest::newRow("protocol never ready") << "evtnotready %1 " + QString::number(ProtocolStatusMaxPolls + 1) << "";
        // The failure is switched on from inside the question. Connection and status have
        // succeeded by then, and it is the reading of the entries that breaks off.
        QTest::newRow("entries not read") << "event %1 8 code=3 Fehler" << "tftpfail %1 0";
    }
    void silentController()
    {
        QFETCH(QString, before);
        QFETCH(QString, atQuestion);
        QVERIFY(sim.control(QString(before).replace("%1", ctl(1))).startsWith("OK"));
        bool asked = false;
        SetProtocolQuestion([&](const TTimedQuestion&) {
            asked = true;
            return atQuestion.isEmpty() || sim.control(QString(atQuestion).replace("%1", ctl(1))).startsWith("OK");
        });
        FetchAdminLog("ZA", TextProtocolError);
        // The question must appear just in the row that breaks off later; an unreachable or never
        // ready controller has to be given up before the user is asked.
        QCOMPARE(asked, !atQuestion.isEmpty());
        FetchLogbook("ZA");
        QCOMPARE(viewer.shown.size(), 0);
        // One message from each of the two fetches. Neither may open the viewer, not even with an
        // empty text.
        QCOMPARE(ui->texts("information"), (QStringList{"Keine Verbindung zur Steuerung ZA", "Keine Verbindung zur Steuerung ZA"}));
    }

    void logbook()
    {
        // The file is passed to the simulator as hex. Its final line feed must not produce a
        // third, empty line in the viewer.
        QVERIFY(sim.control("putfile " + ctl(1) + " TRM.STA " + QByteArray("Start\nKaltstart\n").toHex()).startsWith("OK"));
        RunAdminTask("ZA", AdminLogbook);
        QCOMPARE(viewer.shown.size(), 1);
        QCOMPARE(viewer.shown.first(), (QStringList{"Start", "Kaltstart"}));
    }

    void drivers()
    {
        QTemporaryDir dir;
        db->exec("insert into tblgate (zelid, gateid, gatename, depon) values ('ZA', 0, 'Tor', -1)");
        for (int l = 0; l < 4; ++l)
            db->exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename, event, driver) values ('ZA', 0, %1, 'L', 0, 'alt')").arg(l));
        // the drivers of lines 1 to 4; the second is named without brackets
        const QStringList names{"leser[W26].dr1", "leser.dr2", "leser[W34].dr3", "tast[K11].dr4"};
        // Lengths 100 to 103 and the letters a to d make the four files distinct, so the
        // comparison at the end would notice swapped ones.
        for (int i = 0; i < names.size(); ++i)
            QVERIFY(tav::test::WriteTestFile(dir.filePath(names[i]), QByteArray(100 + i, char('a' + i))));
        // Index 0 is the place of the firmware and stays untouched here; the drivers go to 1 to 4,
        // for the lines stored with lineno 0 to 3.
        SetDriverDialog([&](TDriverFiles& files) {
            for (int i = 0; i < names.size(); ++i)
                files[size_t(i + 1)] = dir.filePath(names[i]);
            return true;
        });
        // Meanwhile another workstation renames the first line, between the blocks of each file
        // (the transfer's pauses): the line table is not held while the files travel.
        TTavBaseDatabase other;
        other.Open(db->path(), QStringLiteral("masterkey"));
        QStringList refused;
        int renames = 0;
        TTavikApi::SetSleepFunction([&](int) {
            // NoWait makes a locked row fail at once. Waiting would block for good, because this
            // function runs inside the transfer and whoever holds the lock could not go on until
            // it returns.
            TTavTransaction t(&other, TTavTransaction::NoWait);
            try {
                SqlExec(t, "update tblline set linename = :n where zelid = 'ZA' and lineno = 0", {{"n", QString::number(++renames)}});
                t.Commit();
            } catch (const EDatabaseError& e) {
                refused << e.message();
            }
        });
        const bool loaded = LoadDriversNow("ZA");
        // The function above refers to local variables, so it is replaced before the first check
        // that could leave the test.
        TTavikApi::SetSleepFunction([](int) {});
        QVERIFY(loaded);
        // More pauses than the four files means that at least one rename did not simply fall once
        // per file.
        QVERIFY(renames > 4);
        QVERIFY2(refused.isEmpty(), qPrintable(refused.join('\n')));
        // The last rename must still be there: storing the drivers may not write back a line name
        // read before the transfer.
        QCOMPARE(committed("select linename from tblline where lineno = 0"), QStringList{QString::number(renames)});
        // The stored driver is the text between the brackets, "leser[W26].dr1" giving W26.
        // "leser.dr2" has none, so lineno 1 keeps "alt", although its file is sent like the
        // others.
        QCOMPARE(committed("select lineno, driver from tblline order by lineno"), (QStringList{"0|W26", "1|alt", "2|W34", "3|K11"}));
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(simGet(1, "file " + names[i].toUpper()), "OK " + QString(QByteArray(100 + i, char('a' + i)).toHex()));
        // command 8 (load drivers) with a zero parameter block
        const QString cmd = simGet(1, "file CMD.CFG");
        // 08000000 is the number 8 as four bytes, lowest first, and the 128 zeros after it are 64
        // zero bytes.
        QVERIFY2(cmd.startsWith("OK ") && cmd.contains("08000000" + QString(128, '0')), qPrintable(cmd));
    }

    // A firmware the controller did not receive: warned, and no driver is sent or stored for it.
    void driversAfterAFailedFirmware()
    {
        QTemporaryDir dir;
        db->exec("insert into tblgate (zelid, gateid, gatename, depon) values ('ZA', 0, 'Tor', -1)");
        db->exec("insert into tblline (zelid, gateid, lineno, linename, event, driver) values ('ZA', 0, 0, 'L', 0, 'alt')");
        const QString firmware = dir.filePath("zel.bin"), driver = dir.filePath("leser[W26].dr1");
        QVERIFY(tav::test::WriteTestFile(firmware, QByteArray(200, 'f')));
        QVERIFY(tav::test::WriteTestFile(driver, QByteArray(100, 'd')));
        SetDriverDialog([&](TDriverFiles& files) {
            files[0] = firmware;
            files[1] = driver;
            return true;
        });
        QVERIFY(sim.control("silent " + ctl(1) + " on").startsWith("OK"));
        QVERIFY(!LoadDriversNow("ZA"));
        QVERIFY(sim.control("silent " + ctl(1) + " off").startsWith("OK"));
        // Exactly one warning, for the firmware. A second one would mean that the driver had been
        // tried as well.
        QCOMPARE(ui->texts("warning"), QStringList{"Schreiben der Datei " + firmware + " fehlgeschlagen."});
        QVERIFY(simGet(1, "file LESER[W26].DR1").startsWith("ERR"));
        QVERIFY(simGet(1, "file CMD.CFG").startsWith("ERR"));
        QCOMPARE(committed("select driver from tblline"), QStringList{"alt"});
        // The failed load must not leave its transaction open, or later work on transspecial would
        // start inside it.
        QVERIFY(!ClientDatabase->InTransaction(transspecial));
    }

    void userConfiguration()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("zelbenutzer.ini");
        QVERIFY(tav::test::WriteTestFile(file, "[Konfiguration]\nA=1\n"));
        // The scripted answer is the path chosen in the file dialog. It is used up by the first
        // call, so the second attempt needs its own.
        ui->pushAnswer(file);
        QVERIFY(LoadUserConfiguration("ZA"));
        QVERIFY(simGet(1, "file ZELBENUTZER.INI").startsWith("OK"));
        QVERIFY(sim.control("silent " + ctl(1) + " on").startsWith("OK"));
        ui->pushAnswer(file);
        QVERIFY(!LoadUserConfiguration("ZA"));
        // The texts of both attempts have collected by now: one success from the first and one
        // warning from the second, when the controller was silent.
        QCOMPARE(ui->texts("information"), QStringList{"Datei " + file + " erfolgreich übertragen."});
        QCOMPARE(ui->texts("warning"), QStringList{"Schreiben der Datei " + file + " fehlgeschlagen."});
    }
};

// The test class is defined in this source file, so its generated meta-object code has to be
// included at the end, after the class is complete.
QTEST_MAIN(TestGateAdminSim)
#include "tst_gateadmin_sim.moc"
