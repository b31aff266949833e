// The node tree and the ports of a folder on a fixture database: folders in id order, a row that
// is its own ancestor visited once, ports directly in a folder and in a group, sub-folders only
// when recursive, a port named twice shown once, an input with canclick a display port, the
// cells of both grids by node id, and the inverted state.
#include "control/portdefs.h"
#include "foundation/database.h"
#include "tests/control/nodefixture.h"

#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;

class PortDefsTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ScopedTestDatabase> db;

    void node(int id, int parent, const QString& text, int rectype) { test::AddNode(*db, id, parent, text, rectype); }
    void port(int id, int parent, int zelno, bool input, int portno) {
        test::AddNodePort(*db, id, parent, zelno, input, portno);
    }
    void portdef(int zelno, bool input, int portno, const QString& name, const QString& flags) {
        test::AddPortDef(*db, zelno, input, portno, name, flags, 5);
    }
    static QStringList names(const std::vector<TPORTDEF>& ports) {
        QStringList out;
        for (const TPORTDEF& p : ports)
            out << QStringLiteral("%1@%2,%3%4").arg(p.PortName).arg(p.Row).arg(p.Col).arg(p.Switchable() ? "s" : "");
        return out;
    }

private slots:
    void initTestCase() {
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        node(1, -1, "Werk", 0);
        node(2, 1, "Halle", 0);
        node(3, 1, "Gruppe", 2);
        node(4, 4, "Schleife", 0); // its own parent: never shown, never walked twice
        node(5, 6, "A", 0);        // 5 and 6 are each other's parents
        node(6, 5, "B", 0);
        portdef(1, true, 0, "Tor", "FFF");
        portdef(1, true, 1, "Taster", "FFT"); // an input with canclick stays a display port
        portdef(2, false, 3, "Licht", "TFT");
        portdef(1, false, 0, "Ampel", "FTT");
        portdef(1, false, 1, "Hupe", "FFF");
        port(20, 1, 1, true, 0);
        port(12, 1, 1, true, 1);
        port(30, 3, 2, false, 3); // in the group
        port(31, 1, 2, false, 3); // the same port again
        port(40, 2, 1, false, 0); // in the sub-folder
        port(41, 2, 1, false, 1);
        port(50, 1, 9, false, 9); // no port definition
    }
    void cleanupTestCase() { db.reset(); }

    void tree() {
        const TNodeTable nodes = TNodeTable::Load();
        QStringList shown;
        for (const TNodeRow* r : nodes.FolderTree())
            shown << r->Text;
        QCOMPARE(shown, QStringList({"Werk", "Halle"}));
        // A walk from a folder in a cycle ends.
        QVERIFY(FillPorts(nodes, 5, true).empty());
        QVERIFY(FillPorts(nodes, 4, true).empty());
    }
    // The panel heights of a folder are committed at once: another transaction reads them.
    void panelHeights() {
        TNodeTable nodes = TNodeTable::Load();
        QVERIFY(nodes.StorePanelHeight(2, true, 140));
        QVERIFY(nodes.StorePanelHeight(2, false, 90));
        QVERIFY(!nodes.StorePanelHeight(99, true, 10));
        QCOMPARE(db->rows("select hctrl, hinfo from tblnodes where id = 2"), QStringList{"140|90"});
        QCOMPARE(nodes.Find(2)->HCtrl, 140);
        QCOMPARE(TNodeTable::Load().Find(2)->HInfo, 90);
        db->exec("update tblnodes set hctrl = 0, hinfo = 0 where id = 2"); // no row lock left behind
    }

    void ports() {
        const TNodeTable nodes = TNodeTable::Load();
        std::vector<TPORTDEF> ports = FillPorts(nodes, 1, false);
        const auto rows = PlacePorts(ports, 1);
        QCOMPARE(names(ports), QStringList({"Taster@0,0", "Tor@1,0", "Licht@0,0s"}));
        QCOMPARE(rows, std::make_pair(2, 1));
        ports = FillPorts(nodes, 1, true);
        PlacePorts(ports, 2);
        QCOMPARE(names(ports), QStringList({"Taster@0,0", "Tor@0,1", "Licht@0,0s", "Ampel@0,1s", "Hupe@1,0"}));
        QVERIFY(ports[3].TriState);
        QCOMPARE(ports[3].Duration, 5);
        // Columns below one are one.
        PlacePorts(ports, 0);
        QCOMPARE(ports[1].Row, 1);
    }
    void inverted() {
        TPORTDEF p;
        p.Inverse = true;
        QCOMPARE(ShownPortState(p, 2), 1);
        QCOMPARE(ShownPortState(p, 1), 2);
        QCOMPARE(ShownPortState(p, 0), 0);
        p.Inverse = false;
        QCOMPARE(ShownPortState(p, 2), 2);
    }
};

QTEST_MAIN(PortDefsTest)
#include "tst_portdefs.moc"
