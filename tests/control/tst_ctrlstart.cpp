// The control centre's start without its window, on a fresh database against the simulated
// controllers: the three start checks, the plant password, the records of the node tree's
// controllers with their line parameters, and the controllers that cannot be reached, named
// whether their network or they themselves do not answer.
#include "control/ctrlstart.h"
#include "foundation/database.h"
#include "foundation/platform/uiservices.h"
#include "foundation/userrights.h"
#include "tests/control/recordingview.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testdb.h"

#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tavtest::ZelSim;

namespace {

QString Ip(int i) { return ZelSim::LoopbackAddress(60 + i); }

// A controller of the node tree: its tblzel row and a port entry.
void AddController(ScopedTestDatabase& db, int nodeId, const QString& zelId, int address, const QString& zone) {
    db.exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('%1', '%2', %3)")
                .arg(zelId, zone).arg(address));
    db.exec(QStringLiteral("insert into tblnodeport (id, zelid, zelno, input, portno) values (%1, '%2', 1, 'T', 0)")
                .arg(nodeId).arg(zelId));
}
void AddNetwork(ScopedTestDatabase& db, const QString& zone, const QString& ip) {
    db.exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('%1', %2, '%3', '')")
                .arg(zone).arg(KindNet).arg(ip));
}

} // namespace

class CtrlStartTest : public QObject {
    Q_OBJECT
    ZelSim sim;

private slots:
    void initTestCase() {
        // One interface with the controllers at addresses 1 and 2; Ip(1) and Ip(2) serve nobody.
        QJsonObject ifc = ZelSim::Interface(Ip(0), 41796, QJsonArray{QJsonObject{{"address", 1}}, QJsonObject{{"address", 2}}});
        ifc["commandPort"] = 41797;
        QVERIFY(sim.start(QJsonObject{{"interfaces", QJsonArray{ifc}}}));
        qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
    }
    void cleanupTestCase() { sim.stop(); }

    void startChecks_data() {
        QTest::addColumn<QStringList>("setup"); // "zel <id> <address> <zone>", "net <zone> <ip index>", "user <name>", "cancel"
        QTest::addColumn<bool>("runs");
        QTest::addColumn<QString>("warning");
        const QStringList base{"net A 0", "zel Z1 1 A", "zel Z2 2 A"};
        QTest::newRow("both answer") << base << true << QString();
        QTest::newRow("no address above 0") << QStringList{"net A 0", "zel Z1 0 A"} << false
                                            << "Keine Steuerung eingerichtet\rProgramm wird abgebrochen";
        QTest::newRow("no network") << QStringList{"zel Z1 1 A"} << false
                                    << "Kein Netzwerk gefunden.Programm wird abgebrochen";
        QTest::newRow("no right") << (base + QStringList{"user BERT"}) << false
                                  << "Sie haben keine Berechtigung das Programm zu starten";
        QTest::newRow("password cancelled") << (base + QStringList{"cancel"}) << false << "Programm wird abgebrochen";
        QTest::newRow("no controller answers") << QStringList{"net A 0", "zel Z7 7 A", "zel Z8 8 A"} << false
                                               << "Folgende Steuerungen sind nicht verfügbar.\rZ7;Z8;\rProgramm wird abgebrochen.";
        QTest::newRow("one controller silent") << QStringList{"net A 0", "zel Z1 1 A", "zel Z7 7 A"} << true
                                               << "Folgende Steuerungen sind nicht verfügbar.\rZ7;";
        // A network that cannot be reached names its controllers; the others run.
        QTest::newRow("one network unreachable") << (base + QStringList{"net B 1", "zel Z5 5 B", "zel Z6 6 B"}) << true
                                                 << "Folgende Steuerungen sind nicht verfügbar.\rZ5;Z6;";
        QTest::newRow("no network reachable") << QStringList{"net B 1", "net C 2", "zel Z5 5 B", "zel Z6 6 C"} << false
                                              << "Folgende Steuerungen sind nicht verfügbar.\rZ5;Z6;\rProgramm wird abgebrochen.";
    }
    void startChecks() {
        QFETCH(QStringList, setup);
        QFETCH(bool, runs);
        QFETCH(QString, warning);
        ScopedTestDatabase db(ScopedTestDatabase::Upgraded);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        ScopedScriptedUi ui;
        CreateUserRights();
        UserRights->SetCurrentUser(AdminUserName);
        QVariant password = QStringLiteral("0");
        int nodeId = 1;
        for (const QString& line : setup) {
            const QStringList w = line.split(' ');
            if (w[0] == "zel")
                AddController(db, nodeId++, w[1], w[2].toInt(), w[3]);
            else if (w[0] == "net")
                AddNetwork(db, w[1], Ip(w[2].toInt()));
            else if (w[0] == "user") {
                QVERIFY(UserRights->AddUser(w[1]));
                QVERIFY(UserRights->SetCurrentUser(w[1]));
            } else if (w[0] == "cancel")
                password = QVariant();
        }
        ui.pushAnswer(password);
        test::RecordingView view;
        {
            TControlCentre centre(&view);
            QCOMPARE(centre.Start(), runs);
            QCOMPARE(ui.texts("warning"), warning.isEmpty() ? QStringList() : QStringList{warning});
            if (runs)
                QVERIFY(centre.Container()->GetConnection(1)->isRunning());
        } // ends every thread
        FreeUserRights();
    }

    // Records only for controllers with an address above 0 and a network; two networks on the
    // same interface share its connection; the line parameters come from tblzelprotocol.
    void recordsAndLineParams() {
        ScopedTestDatabase db(ScopedTestDatabase::Upgraded);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        ScopedScriptedUi ui;
        CreateUserRights();
        UserRights->SetCurrentUser(AdminUserName);
        AddNetwork(db, "A", Ip(0));
        AddNetwork(db, "A2", Ip(0));
        AddController(db, 1, "Z1", 1, "A");
        db.exec("insert into tblnodeport (id, zelid, zelno, input, portno) values (2, 'Z1', 2, 'F', 3)");
        AddController(db, 3, "Z2", 2, "A2");
        AddController(db, 4, "Z0", 0, "A");
        AddController(db, 5, "ZN", 3, "NoNet");
        db.exec("insert into tblzel (zelid, zoneid, address) values ('ZX', 'A', 4)"); // not in the tree
        db.exec("insert into tblzelprotocol (zelid, line1, line2, line3) values ('Z1', 5, -3, 0)");
        ui.pushAnswer(QStringLiteral("0"));
        test::RecordingView view;
        {
            TControlCentre centre(&view);
            QVERIFY(centre.Start());
            QVERIFY(ui.texts("warning").isEmpty());
            TCtrlContainer* c = centre.Container();
            QCOMPARE(c->Count(), 1);
            QCOMPARE(c->GetConnection(1)->GetControllerCount(), 2);
            for (const char* none : {"Z0", "ZN", "ZX"})
                QVERIFY2(!c->FindController(none), none);
            QCOMPARE(centre.ControllerParams().at("Z1"), (TLineParams{5, -1, 0, -1}));
            QCOMPARE(centre.ControllerParams().at("Z2"), NoLineParams);
            // The first report of every port went to the window before the threads ran.
            QVERIFY(view.events.contains("port Z1 0 0 1") || view.events.contains("port Z1 0 0 0"));
            // The start's reads left no transaction 0 open for the run.
            QVERIFY(!ClientDatabase->InTransaction(transmain));
        }
        FreeUserRights();
    }
};

QTEST_GUILESS_MAIN(CtrlStartTest)
#include "tst_ctrlstart.moc"
