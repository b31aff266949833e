// The synchronisation dialog against the simulated controllers: the list it offers for each
// view, the options it keeps in the settings, and its OK carrying out the listed work.
#include "controllers/deviceapi.h"
#include "controllers/netchecks.h"
#include "controllers/remotecall.h"
#include "controllers/forms/fsyncdialog.h"
#include "controllers/sync.h"
#include "controllers/syncdialog.h"
#include "controllers/sysinfo.h"
#include "controllers/todo.h"
#include "foundation/commparam.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/platform/eventlog.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "outside/tavapifile/tavapifile.h"
#include "tests/support/scopedhook.h"
#include "tests/support/testdb.h"
#include "tests/scenarios/syncfixture.h"
#include "tests/scenarios/tavcommprocess.h"
#include "tests/scenarios/zelsimcontrol.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTest>

using namespace tav;
using tavtest::TavComm;
using tavtest::ZelSim;
using tav::test::ScopedHook;

class SyncDialog : public tavtest::SyncFixture {
    Q_OBJECT

private slots:
    // The interface also answers text commands on the search port, as the interface check asks.
    void initTestCase() { QVERIFY(startFixture(37, tcommparam().SearchPort)); }
    void cleanupTestCase() { stopFixture(); }
    void init() { resetFixture(); }
    void cleanup() { endTest(); }

private:
    static QStringList listed(const TSyncDialogLogic& logic)
    {
        QStringList out;
        for (const otodo& r : logic.Rows())
            out << r.zelId + ":" + QString::number(r.action);
        return out;
    }
    // The synchronisation over the first network, the protocols not fetched.
    static void networkSyncWithoutProtocol()
    {
        SetDefault(QStringLiteral("Network"), QStringLiteral("0"));
        SetDefaultBool(QStringLiteral("Networkallowed"), true);
        SetDefaultBool(QStringLiteral("Protokoll"), false);
    }
    void twoControllersOneIdle()
    {
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        controller(QStringLiteral("Z2"), 2, QStringLiteral("0000000000000102"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoKeyTable));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoSummerTime));
    }

private slots:
    // The list of each view, with and without the protocol fetch: the single controller always
    // gets its protocol row, the network and the whole installation leave idle controllers out.
    void lists_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("choice");
        QTest::addColumn<bool>("protocols");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("controller") << 0 << 0 << false << QStringList{"Z1:2", "Z1:3"};
        QTest::newRow("controller+prot") << 0 << 0 << true << QStringList{"Z1:2", "Z1:3", "Z1:5"};
        QTest::newRow("idle controller") << 0 << 1 << false << QStringList{};
        QTest::newRow("idle controller+prot") << 0 << 1 << true << QStringList{"Z2:5"};
        QTest::newRow("network+prot") << 1 << 0 << true << QStringList{"Z1:2", "Z1:3", "Z1:5"};
        QTest::newRow("all") << 2 << -1 << false << QStringList{"Z1:2", "Z1:3"};
        QTest::newRow("all+prot") << 2 << -1 << true << QStringList{"Z1:2", "Z1:3", "Z1:5"};
    }
    void lists()
    {
        QFETCH(int, view);
        QFETCH(int, choice);
        QFETCH(bool, protocols);
        QFETCH(QStringList, rows);
        twoControllersOneIdle();
        controller(QStringLiteral("Z3"), 3, QStringLiteral("0000000000000103"));
        QVERIFY(AddTodo(QStringLiteral("Z3"), TodoWarmStart));
        exec(QStringLiteral("update tblzel set zoneid = 'OTHER' where zelid = 'Z3'"));
        SetDefaultBool(QStringLiteral("Protokoll"), protocols);
        SetDefault(QStringLiteral("Network"), QString::number(view));
        TSyncDialogLogic logic;
        logic.Open();
        QCOMPARE(int(logic.view()), view);
        if (choice >= 0)
            logic.Choose(choice);
        QStringList got = listed(logic);
        if (view == 2)
            got.removeAll(QStringLiteral("Z3:7")), got.removeAll(QStringLiteral("Z3:5"));
        QCOMPARE(got, rows);
        QCOMPARE(logic.OkEnabled(), !logic.Rows().isEmpty());
        // The dialog waits for the operator with no transaction open: the engine knows only the
        // one that counts.
        QCOMPARE(m_db->rows(QStringLiteral("select count(*) from mon$transactions where mon$attachment_id = current_connection")),
                 QStringList{QStringLiteral("1")});
        logic.Close(false);
    }

    // With a protocol collector holding the collection lock the fetch is switched off, cannot be
    // switched on, and is stored as off; with "Networkallowed" off the view stays on one
    // controller whatever is stored.
    void collectorAndNetworkSetting()
    {
        twoControllersOneIdle();
        SetDefaultBool(QStringLiteral("Protokoll"), true);
        SetDefault(QStringLiteral("Network"), QStringLiteral("2"));
        SetDefaultBool(QStringLiteral("Networkallowed"), false);
        {
            tlock collector;
            QVERIFY(collector.Lock(tlock::Collect));
            TSyncDialogLogic logic;
            logic.Open();
            QVERIFY(!logic.fetchProtocols);
            QVERIFY(!logic.ProtocolOptionEnabled());
            QCOMPARE(int(logic.view()), 0);
            QVERIFY(!logic.ViewEnabled());
            logic.SetFetchProtocols(true);
            QCOMPARE(listed(logic), (QStringList{"Z1:2", "Z1:3"}));
            logic.Close(false);
        }
        QVERIFY(!GetDefaultBool(QStringLiteral("Protokoll"), true));
        SetDefaultBool(QStringLiteral("Networkallowed"), true);
        SetDefault(QStringLiteral("Network"), QStringLiteral("x"));
        TSyncDialogLogic logic;
        logic.Open();
        QVERIFY(logic.ProtocolOptionEnabled()); // the lock is free again
        QCOMPARE(int(logic.view()), 0);
        logic.Close(false);
    }

    // The protocol fetch dialog lists one fetch per controller, pending work or not, and never
    // adds a second protocol row.
    void protocolDialogLists_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("controller") << 0 << QStringList{"Z1:5"};
        QTest::newRow("network") << 1 << QStringList{"Z1:5", "Z2:5"};
        QTest::newRow("all") << 2 << QStringList{"Z1:5", "Z2:5"};
    }
    void protocolDialogLists()
    {
        QFETCH(int, view);
        QFETCH(QStringList, rows);
        twoControllersOneIdle();
        SetDefaultBool(QStringLiteral("Protokoll"), true);
        SetDefaultBool(QStringLiteral("Networkallowed"), true);
        SetDefault(QStringLiteral("Network"), QString::number(view));
        TSyncDialogLogic logic(true);
        logic.Open();
        QVERIFY(!logic.IsSyncDialog());
        QCOMPARE(listed(logic), rows);
        logic.Close(false);
    }

    // While the transfer lock is held the dialog does not open.
    void heldLockKeepsDialogClosed()
    {
        QVERIFY(LockDialog(QStringLiteral("Transfer")));
        m_ui->clear();
        QVERIFY(!ShowSyncDialog());
        QVERIFY(!ShowProtocolFetchDialog());
        QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 2);
        QVERIFY(UnlockDialog(QStringLiteral("Transfer")));
    }

    // The connection text and the rows drawn red for a wrong interface version.
    void connectionAndVersions_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("rpc");
        QTest::addColumn<int>("zelnet");
        QTest::addColumn<bool>("wrong");
        QTest::newRow("serial") << 1 << 0 << 0 << false;
        QTest::newRow("comm server ok") << 2 << 34 << 0 << false;
        QTest::newRow("comm server old") << 2 << 33 << 0 << true;
        QTest::newRow("zel-net ok") << 3 << 0 << 29 << false;
        QTest::newRow("zel-net old") << 3 << 0 << 28 << true;
        QTest::newRow("both, comm server old") << 4 << 30 << 29 << true;
    }
    void connectionAndVersions()
    {
        QFETCH(int, kind);
        QFETCH(int, rpc);
        QFETCH(int, zelnet);
        QFETCH(bool, wrong);
        otodo r;
        r.networkKind = kind;
        r.rpcVersion = rpc;
        r.zelnetVersion = zelnet;
        QCOMPARE(TSyncDialogLogic::WrongVersion(r), wrong);
    }

    // "Verbindung ändern..." is offered on a serial network only; the chosen port replaces the
    // network's connection and is shown in red.
    void portOverride()
    {
        twoControllersOneIdle();
        SetDefault(QStringLiteral("Network"), QStringLiteral("0"));
        SetDefaultBool(QStringLiteral("Networkallowed"), true);
        {
            Tftododlg dlg;
            QVERIFY(!dlg.findChild<QPushButton*>(QStringLiteral("btnchange"))->isEnabled()); // ZEL-Net
        }
        exec(QStringLiteral("update tblnetwork set localport = 1, port = 'COM1'"));
        ScopedHook portDialog(SetComPortDialog, [](const QStringList&, QString& port) {
            port = QStringLiteral("COM3");
            return true;
        });
        Tftododlg dlg;
        QCOMPARE(dlg.Info()->text(), QStringLiteral("Verbindung mit Port : COM1"));
        dlg.findChild<QPushButton*>(QStringLiteral("btnchange"))->click();
        QCOMPARE(dlg.Logic().PortOverride(), QStringLiteral("COM3"));
        QCOMPARE(dlg.Info()->text(), QStringLiteral("Sonderverbindung Port COM3"));
        QVERIFY(dlg.Logic().Connection().red);
    }

    // OK in the offscreen dialog carries the listed key table and summer-time rule to the
    // controller; the rows leave the queue and the settings keep the view.
    void okRunsTheSynchronisation()
    {
        twoControllersOneIdle();
        SetDefaultBool(QStringLiteral("Protokoll"), false);
        SetDefaultBool(QStringLiteral("PCtime"), false);
        SetDefaultBool(QStringLiteral("Protokolldetail"), true);
        SetDefault(QStringLiteral("Network"), QStringLiteral("0"));
        SetDefaultBool(QStringLiteral("Networkallowed"), true);
        Tftododlg dlg;
        dlg.runOptions.folder = folder.path();
        dlg.runOptions.showProgress = false;
        dlg.runUserId = 0;
        QCOMPARE(dlg.List()->topLevelItemCount(), 2);
        QVERIFY(dlg.Logic().Connection().text.contains(ip));
        dlg.ViewButton(2)->click();
        QCOMPARE(dlg.List()->topLevelItemCount(), 2);
        QVERIFY(dlg.Panel()->EnableOK());
        dlg.Panel()->OKButton()->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY2(queue().isEmpty(), qPrintable(queue().join(',') + log.join('\n')));
        QCOMPARE(simController(0).value("traName").toString(), QStringLiteral("SW.CFG"));
        QCOMPARE(GetDefault(QStringLiteral("Network"), QString()), QStringLiteral("2"));
    }

    // A network through a comm server whose versions were never recorded (a moved database):
    // opening the dialog runs both due checks, which record the versions, so the row is no
    // longer drawn red and OK carries it out.
    void openingRunsTheDueChecks()
    {
        TavComm comm;
        QVERIFY(comm.start());
        const quint16 port = comm.port();
        ScopedHook clients(TTavikApi::SetClientFactory,
                           [port](const QString& host) { return std::make_unique<TClient>(host, port, 5000); });
        ScopedHook adapters(SetAdapterSource, [](const QString&, QList<oadapter>& cards) {
            cards = {oadapter{"", "lo", "", "127.0.0.1", "255.0.0.0", "", "", ""}};
            return true;
        });
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoWarmStart));
        exec(QStringLiteral("update tblnetwork set localport = 4, rpcserver = '127.0.0.1', rpcversion = null, zelnetversion = null"));
        QVERIFY(NeedsZelNetCheck());
        QVERIFY(NeedsCommServerCheck());
        networkSyncWithoutProtocol();
        const int reboots = simController(0).value("reboots").toInt();

        TSyncDialogLogic logic;
        logic.Open();
        QCOMPARE(m_db->rows(QStringLiteral("select rpcversion, zelnetversion from tblnetwork")), QStringList{"34|29"});
        QCOMPARE(listed(logic), QStringList{"Z1:7"});
        QVERIFY(!TSyncDialogLogic::WrongVersion(logic.Rows().first()));
        TSyncOptions options;
        options.folder = folder.path();
        options.showProgress = false;
        QVERIFY(logic.Run(options, 0));
        QVERIFY(logic.Close(true));
        QVERIFY2(queue().isEmpty(), qPrintable(queue().join(',') + log.join('\n')));
        QCOMPARE(simController(0).value("reboots").toInt(), reboots + 1);
    }

    // A network with its interface reached directly whose driver version was never recorded (a
    // database upgraded through the step that added the column): opening the dialog asks the
    // interface, records the version and the row runs. An interface with an older driver is not
    // recorded, and the run still refuses its controller.
    void openingRecordsTheVersionOfADirectInterface_data()
    {
        QTest::addColumn<int>("lanVersion");
        QTest::addColumn<QString>("recorded");
        QTest::addColumn<QStringList>("queueAfter");
        QTest::newRow("current driver") << 29 << "29" << QStringList{};
        QTest::newRow("older driver") << 28 << "" << QStringList{"Z1|7"};
    }
    void openingRecordsTheVersionOfADirectInterface()
    {
        QFETCH(int, lanVersion);
        QFETCH(QString, recorded);
        QFETCH(QStringList, queueAfter);
        ScopedHook adapters(SetAdapterSource, [](const QString&, QList<oadapter>& cards) {
            cards = {oadapter{"", "lo", "", "127.0.0.1", "255.0.0.0", "", "", ""}};
            return true;
        });
        QCOMPARE(sim.control(QStringLiteral("ifc %1 lanversion %2").arg(ip).arg(lanVersion)), QStringLiteral("OK"));
        const auto restore = qScopeGuard([this] { sim.control(QStringLiteral("ifc %1 lanversion 29").arg(ip)); });
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoWarmStart));
        exec(QStringLiteral("update tblnetwork set zelnetversion = null"));
        QCOMPARE(m_db->rows(QStringLiteral("select localport from tblnetwork")), QStringList{"3"});
        QVERIFY(NeedsZelNetCheck());
        networkSyncWithoutProtocol();

        TSyncDialogLogic logic;
        logic.Open();
        QCOMPARE(m_db->rows(QStringLiteral("select zelnetversion from tblnetwork")), QStringList{recorded});
        QCOMPARE(TSyncDialogLogic::WrongVersion(logic.Rows().first()), !queueAfter.isEmpty());
        TSyncOptions options;
        options.folder = folder.path();
        options.showProgress = false;
        logic.Run(options, 0);
        QVERIFY(logic.Close(true));
        QCOMPARE(queue(), queueAfter);
        QCOMPARE(logged(QStringLiteral("ZEL-Net Steuerung % hat die falsche Version.")), !queueAfter.isEmpty());
    }

    // One interface of the network table away (a ZEL-Net entry for a switched-off interface, or
    // one behind a comm server that is down) while the direct interface's version was never
    // recorded: the due check records the version of the interface that answered, its row is
    // not drawn red and its controller is synchronised; only the entry away stays unrecorded.
    void openingWithOneInterfaceAway_data()
    {
        QTest::addColumn<bool>("viaCommServer");
        QTest::newRow("a ZEL-Net entry that does not answer") << false;
        QTest::newRow("an interface behind a comm server that is down") << true;
    }
    void openingWithOneInterfaceAway()
    {
        QFETCH(bool, viaCommServer);
        ScopedHook adapters(SetAdapterSource, [](const QString&, QList<oadapter>& cards) {
            cards = {oadapter{"", "lo", "", "127.0.0.1", "255.0.0.0", "", "", ""}};
            return true;
        });
        // No comm server listens on the port the clients are sent to.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 deadPort = probe.serverPort();
        probe.close();
        ScopedHook clients(TTavikApi::SetClientFactory,
                           [deadPort](const QString& host) { return std::make_unique<TClient>(host, deadPort, 2000); });
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        QVERIFY(AddTodo(QStringLiteral("Z1"), TodoWarmStart));
        exec(QStringLiteral("update tblnetwork set zelnetversion = null"));
        TTavTransaction t(ClientDatabase);
        SqlExec(t,
                QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver, serial) values "
                               "('AWAY', :kind, :port, :server, '000000E5')"),
                {{QStringLiteral("kind"), viaCommServer ? 4 : 3},
                 {QStringLiteral("port"), ZelSim::LoopbackAddress(199)},
                 {QStringLiteral("server"), viaCommServer ? QStringLiteral("127.0.0.1") : QString()}});
        t.Commit();
        QVERIFY(NeedsZelNetCheck());
        networkSyncWithoutProtocol();
        const int reboots = simController(0).value("reboots").toInt();

        TSyncDialogLogic logic;
        logic.Open();
        QCOMPARE(m_db->rows(QStringLiteral("select zoneid, zelnetversion from tblnetwork order by zoneid")),
                 (QStringList{"AWAY|", "NET|29"}));
        QVERIFY(m_ui->texts(QStringLiteral("information")).join(u'\n').contains(QStringLiteral("Folgende ZEL Net wurden nicht gefunden:")));
        QCOMPARE(listed(logic), QStringList{"Z1:7"});
        QVERIFY(!TSyncDialogLogic::WrongVersion(logic.Rows().first()));
        TSyncOptions options;
        options.folder = folder.path();
        options.showProgress = false;
        QVERIFY(logic.Run(options, 0));
        QVERIFY(logic.Close(true));
        QVERIFY2(queue().isEmpty(), qPrintable(queue().join(',') + log.join('\n')));
        QVERIFY(!logged(QStringLiteral("hat die falsche Version")));
        QCOMPARE(simController(0).value("reboots").toInt(), reboots + 1);
    }

    // The run's windows process pending events: OK, Escape or a close during the run start no
    // second run and do not end the dialog's transaction under it.
    void okDuringTheRunStartsNothing()
    {
        twoControllersOneIdle();
        exec(QStringLiteral("delete from tbltodo where actionfield = 3"));
        SetDefaultBool(QStringLiteral("Protokoll"), false);
        SetDefaultBool(QStringLiteral("PCtime"), false);
        SetDefault(QStringLiteral("Network"), QStringLiteral("0"));
        Tftododlg dlg;
        dlg.runOptions.folder = folder.path();
        dlg.runOptions.showProgress = false;
        dlg.runUserId = 0;
        QCOMPARE(dlg.List()->topLevelItemCount(), 1);
        int actions = 0;
        bool okEnabled = true, listEnabled = true, visible = false;
        dlg.show();
        dlg.runOptions.afterAction = [&](const TSyncRow&) {
            ++actions;
            okEnabled = dlg.Panel()->OKButton()->isEnabled();
            listEnabled = dlg.List()->isEnabled();
            dlg.Panel()->OKButton()->click();
            dlg.accept();
            QTest::keyClick(&dlg, Qt::Key_Escape);
            dlg.close();
            dlg.reject();
            visible = dlg.isVisible();
        };
        dlg.Panel()->OKButton()->click();
        QCOMPARE(actions, 1);
        QVERIFY(!okEnabled);
        QVERIFY(!listEnabled);
        QVERIFY(visible);
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY2(queue().isEmpty(), qPrintable(queue().join(',') + log.join('\n')));
        QCOMPARE(simController(0).value("traName").toString(), QStringLiteral("KTC.CFG"));
    }
};

QTEST_MAIN(SyncDialog)
#include "tst_syncdialog.moc"
