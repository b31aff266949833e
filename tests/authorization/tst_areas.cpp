// Areas: the gate-and-line tree and the unit a drag moves as tables on the widget-free builder;
// the editor's cascades, moves and queued actions on a fresh database; the purge of area-link
// functions that the area's gates no longer have.
#include "authorization/areas.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

// The tree depth first, each node as "<indent>text|number", two blanks per level.
void renderBelow(const TGateLineTree& tree, int parent, int depth, QStringList& out)
{
    // Siblings come out in index order, so the expected lists check the order in which the builder
    // appends nodes as well as their nesting. Each call scans the whole tree for nodes naming
    // `parent`, so a child need not directly follow its parent.
    for (int i = 0; i < tree.size(); ++i)
        if (tree[i].parent == parent) {
            // `+` binds tighter than `<<`, so one complete string is appended. At depth 2, gate 1
            // gives four blanks and "Tor1|1".
            out << QString(depth * 2, u' ') + tree[i].text + u'|' + QString::number(tree[i].number);
            renderBelow(tree, i, depth + 1, out);
        }
}

QStringList render(const TGateLineTree& tree)
{
    QStringList out;
    // Top nodes, the controllers, carry -1 as their parent. A node whose parent chain does not end
    // at -1 would be missing from the output.
    renderBelow(tree, -1, 0, out);
    return out;
}

int find(const TGateLineTree& tree, const QString& text)
{
    // Returns the first match in index order, so a test has to search for a text that is unique in
    // its tree. The index is valid for the tree that was searched and must be passed on together
    // with that same tree.
    for (int i = 0; i < tree.size(); ++i)
        if (tree[i].text == text)
            return i;
    return -1;
}

TGateLineRow row(const QString& zel, int gate, const QString& name, int depon, int line)
{
    return TGateLineRow{zel, gate, name, depon, line, line < 0 ? QString() : QStringLiteral("L%1%2").arg(gate).arg(line)};
}

// The line map from the rows themselves, as the database would give it.
TLineMap mapOf(const QList<TGateLineRow>& rows, const QString& zel)
{
    QList<QPair<int, int>> lines;
    for (int line = 0; line < 8; ++line)
        for (const auto& r : rows)
            if (r.zelid == zel && r.lineno == line)
                lines.append({r.gateid, r.lineno});
    // The loops above already give ascending lines, but gates within a line follow the row order.
    // Sorting by line and then gate produces the order in which the lineMap table also supplies
    // its pairs.
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    return MakeLineMap(lines);
}

} // namespace

// QtTest runs the private slots as tests and pairs a slot with the `_data` slot of the same name.
// The plain private functions are helpers and are not run. One database serves the whole class,
// while init() gives each test, and each data row, empty tables and a new editor.
class TestAreas : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // The database is released here, after the last cleanup() has already dropped the editor and
    // the scripted UI that were used with it.
    void cleanupTestCase() { m_db.reset(); }
    void init();
    void cleanup();

    void lineMap_data();
    void lineMap();
    void gateLineTree_data();
    void gateLineTree();
    void movingUnit_data();
    void movingUnit();

    void gateOfOneAreaNeverFreeForAnother();
    void movesWriteAndQueueEveryController();
    void renameToExistingNameChangesNothing();
    void failingCascadeChangesNothing();
    void deleteQueuesTheAreasControllers();
    void okPurgesFunctionsNoGateHas();
    void cancelRollsBackKeepsQueue();
    void actionConsumedBeforeOkIsQueuedAgain();

private:
    void exec(const QString& sql) { m_db->exec(sql); }
    // A result row is one string with its columns joined by "|", for example "Z1|1" for a
    // controller and its action.
    QStringList rows(const QString& sql) { return m_db->rows(sql); }
    void gate(const QString& zel, int gateId, const QString& name, int depon, QList<int> lines);

    // Members are destroyed in reverse order, so the editor goes first, then the UI, then the
    // database. Keep this declaration order, because it matches the teardown in cleanup().
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    std::unique_ptr<TAreaEditor> m_ed;
};

void TestAreas::initTestCase()
{
    // The upgrade runs on top of the base schema, so the tests see the tables as the program
    // leaves them after an upgrade. A failed check in this slot makes QtTest skip the tests that
    // follow.
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestAreas::init()
{
    // A test may commit, so leftovers are removed before the next one rather than relying on a
    // rollback. A test that writes to a further table must add it to this list.
    m_db->clearTables({"tbltodo", "tblzel", "tblgate", "tblline", "tblfunction", "tblarea", "tblareagate", "tblareapers",
                              "tblareapersfunc", "tblareapersshift"});
    // A new scripted UI starts with no recorded messages, which lets a test compare texts() with
    // the complete list of what it provoked itself.
    m_ui = std::make_unique<ScopedScriptedUi>();
    m_ed = std::make_unique<TAreaEditor>();
}

void TestAreas::cleanup()
{
    // The editor goes before the UI, the reverse of the order in init(), so it never outlives the
    // UI it reports to.
    m_ed.reset();
    m_ui.reset();
}

void TestAreas::gate(const QString& zel, int gateId, const QString& name, int depon, QList<int> lines)
{
    // The controller row is inserted just once, so a test can call this repeatedly to give one
    // controller several gates.
    if (rows(QStringLiteral("select zelid from tblzel where zelid = '%1'").arg(zel)).isEmpty())
        exec(QStringLiteral("insert into tblzel (zelid) values ('%1')").arg(zel));
    exec(QStringLiteral("insert into tblgate (zelid, gateid, gatename, depon) values ('%1', %2, '%3', %4)").arg(zel).arg(gateId).arg(name).arg(depon));
    for (int line : lines)
        exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values ('%1', %2, %3, '%4 L%3')")
                 .arg(zel).arg(gateId).arg(line).arg(name));
}

void TestAreas::lineMap_data()
{
    QTest::addColumn<QList<int>>("gateLines"); // pairs gate, line ordered by line, gate
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("empty") << QList<int>{} << QList<int>{-999, -999, -999, -999};
    QTest::newRow("two gates share line 0") << QList<int>{1, 0, 2, 0} << QList<int>{2, -999, -999, -999};
    QTest::newRow("alone on 1, shares 0") << QList<int>{1, 0, 2, 0, 2, 1} << QList<int>{2, -3, -999, -999};
    // The offset of one keeps gate 0 recognisable: it gives -1, where a plain negated number would
    // give 0.
    QTest::newRow("gate 0 alone") << QList<int>{0, 3} << QList<int>{-999, -999, -999, -1};
    QTest::newRow("lines outside ignored") << QList<int>{1, -1, 1, 4, 2, 2} << QList<int>{-999, -999, -3, -999};
}

void TestAreas::lineMap()
{
    QFETCH(QList<int>, gateLines);
    QFETCH(QList<int>, expected);
    QList<QPair<int, int>> pairs;
    // The bound `i + 1` stops before a trailing gate number that has no line to go with it.
    for (int i = 0; i + 1 < gateLines.size(); i += 2)
        pairs.append({gateLines[i], gateLines[i + 1]});
    const TLineMap map = MakeLineMap(pairs);
    QCOMPARE(QList<int>(map.begin(), map.end()), expected);
}

void TestAreas::gateLineTree_data()
{
    QTest::addColumn<QList<TGateLineRow>>("input");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("two gates share line 0")
        << QList<TGateLineRow>{row("Z1", 1, "Tor1", -1, 0), row("Z1", 2, "Tor2", -1, 0), row("Z1", 2, "Tor2", -1, 2),
                               row("Z1", 3, "Tor3", -1, 2)}
        << QStringList{"Z1|-1", "  Gruppierung 1|101", "    Tor1|1", "      L10|999", "    Tor2|2", "      L20|999",
                       "      L22|999", "    Tor3|3", "      L32|999"};
    // Tor1 shares line 0 with Tor2 but is the only gate of line 1: it keeps its own place.
    QTest::newRow("alone on a line that shares another")
        << QList<TGateLineRow>{row("Z1", 1, "Tor1", -1, 0), row("Z1", 1, "Tor1", -1, 1), row("Z1", 2, "Tor2", -1, 0),
                               row("Z1", 3, "Tor3", -1, 3), row("Z1", 4, "Tor4", -1, 2)}
        << QStringList{"Z1|-1", "  Tor1|1", "    L10|999", "    L11|999", "  Gruppierung 1|101", "    Tor2|2",
                       "      L20|999", "  Tor3|3", "    L33|999", "  Tor4|4", "    L42|999"};
    QTest::newRow("dependent gate under its gate, gate without lines")
        << QList<TGateLineRow>{row("Z1", 1, "Tor1", -1, 0), row("Z1", 3, "Tor3", -1, -1), row("Z1", 2, "Tor2", 1, 1),
                               row("Z2", 0, "Tor0", -1, 5)}
        << QStringList{"Z1|-1", "  Tor1|1", "    L10|999", "    Tor2|2", "      L21|999", "  Tor3|3", "Z2|-1", "  Tor0|0",
                       "    L05|999"};
    QTest::newRow("dependent gate on a shared line goes to the grouping")
        << QList<TGateLineRow>{row("Z1", 1, "Tor1", -1, 0), row("Z1", 2, "Tor2", 1, 1), row("Z1", 3, "Tor3", -1, 1)}
        << QStringList{"Z1|-1", "  Tor1|1", "    L10|999", "  Gruppierung 2|102", "    Tor2|2", "      L21|999", "    Tor3|3",
                       "      L31|999"};
}

void TestAreas::gateLineTree()
{
    QFETCH(QList<TGateLineRow>, input);
    QFETCH(QStringList, expected);
    // The builder asks for a line map by controller, so equal gate and line numbers on Z1 and Z2
    // do not count as shared.
    const TGateLineTree tree = BuildGateLineTree(input, [&](const QString& zel) { return mapOf(input, zel); });
    QCOMPARE(render(tree), expected);
    for (const TGateLineNode& n : tree) {
        // Gates and groupings both use picture 2. The selected picture is the next index, so
        // pictures must stay in adjacent pairs.
        const int pic = n.kind == TGateLineNode::Controller ? 0 : n.kind == TGateLineNode::Line ? 4 : 2;
        QCOMPARE(n.picture, pic);
        QCOMPARE(n.selectedPicture, pic + 1);
    }
}

void TestAreas::movingUnit_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QStringList>("gates");
    // L20 belongs to Tor2, which sits in a grouping with Tor1. The unit therefore climbs from the
    // line past its gate to the grouping, and both gates move.
    QTest::newRow("line of a grouped gate moves the grouping") << "L20" << QStringList{"Z1/1", "Z1/2"};
    QTest::newRow("dependent gate moves with its gate") << "Tor5" << QStringList{"Z1/4", "Z1/5"};
    // The climb does not stop at the dependent gate: from L51 it passes Tor5 and ends at Tor4, so
    // gates 4 and 5 stay together.
    QTest::newRow("line of a dependent gate") << "L51" << QStringList{"Z1/4", "Z1/5"};
    QTest::newRow("plain gate") << "Tor6" << QStringList{"Z1/6"};
    // A controller takes its groupings, dependent gates and gates without lines along, but nothing
    // from Z2.
    QTest::newRow("controller with all its gates") << "Z1" << QStringList{"Z1/1", "Z1/2", "Z1/4", "Z1/5", "Z1/6"};
}

void TestAreas::movingUnit()
{
    QFETCH(QString, dragged);
    QFETCH(QStringList, gates);
    // The Z2 gate is called Tor1b to keep gate texts unique for find(). Its line is still "L10",
    // like that of Z1's Tor1, so "L10" would be ambiguous as a dragged text.
    const QList<TGateLineRow> input{row("Z1", 1, "Tor1", -1, 0), row("Z1", 2, "Tor2", -1, 0), row("Z1", 4, "Tor4", -1, 2),
                                    row("Z1", 6, "Tor6", -1, -1), row("Z1", 5, "Tor5", 4, 1), row("Z2", 1, "Tor1b", -1, 0)};
    const TGateLineTree tree = BuildGateLineTree(input, [&](const QString& zel) { return mapOf(input, zel); });
    const int node = find(tree, dragged);
    // This stops a misspelt text here, before -1 can be used as a node index.
    QVERIFY(node >= 0);
    QStringList got;
    for (const auto& [zel, g] : GatesOfUnit(tree, MovingUnit(tree, node)))
        got << zel + u'/' + QString::number(g);
    // Sorting makes the comparison independent of the order in which the gates are collected from
    // the tree.
    got.sort();
    QCOMPARE(got, gates);
}

void TestAreas::gateOfOneAreaNeverFreeForAnother()
{
    gate(QStringLiteral("Z1"), 1, QStringLiteral("Tor1"), -1, {0});
    gate(QStringLiteral("Z1"), 2, QStringLiteral("Tor2"), -1, {1});
    QVERIFY(m_ed->Begin());
    QVERIFY(m_ed->NewArea(QStringLiteral("A")));
    QVERIFY(m_ed->NewArea(QStringLiteral("B")));
    // The duplicate is refused with one message, and the transaction stays usable: the moves below
    // still succeed.
    QVERIFY(!m_ed->NewArea(QStringLiteral("A")));
    QCOMPARE(m_ui->texts(), QStringList{QStringLiteral("Raumzone A kann nicht angelegt werden")});
    const TGateLineTree free = m_ed->FreeTree();
    QVERIFY(m_ed->MoveIn(QStringLiteral("A"), free, find(free, QStringLiteral("Tor1"))));
    // The free tree takes no area argument, so a gate given to A is gone for B as well.
    QCOMPARE(render(m_ed->FreeTree()), (QStringList{"Z1|-1", "  Tor2|2", "    Tor2 L1|999"}));
    QCOMPARE(render(m_ed->AreaTree(QStringLiteral("A"))), (QStringList{"Z1|-1", "  Tor1|1", "    Tor1 L0|999"}));
    // An area without gates gives a completely empty tree, with no controller nodes for Z1.
    QVERIFY(m_ed->AreaTree(QStringLiteral("B")).isEmpty());
}

void TestAreas::movesWriteAndQueueEveryController()
{
    gate(QStringLiteral("Z1"), 1, QStringLiteral("Tor1"), -1, {0});
    gate(QStringLiteral("Z1"), 2, QStringLiteral("Tor2"), -1, {1});
    gate(QStringLiteral("Z2"), 1, QStringLiteral("Tor3"), -1, {0});
    exec(QStringLiteral("insert into tblarea values ('A')"));
    QVERIFY(m_ed->Begin());
    TGateLineTree free = m_ed->FreeTree();
    QVERIFY(m_ed->MoveIn(QStringLiteral("A"), free, find(free, QStringLiteral("Tor1"))));
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{QStringLiteral("Z1|1")});
    // The queue is emptied so that the next check can be met only by an entry from the second
    // move.
    exec(QStringLiteral("delete from tbltodo"));
    // A second gate of a controller already in the area still changes its key table.
    free = m_ed->FreeTree();
    QVERIFY(m_ed->MoveIn(QStringLiteral("A"), free, find(free, QStringLiteral("Tor2"))));
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{QStringLiteral("Z1|1")});
    exec(QStringLiteral("delete from tbltodo"));
    free = m_ed->FreeTree();
    QVERIFY(m_ed->MoveIn(QStringLiteral("A"), free, find(free, QStringLiteral("Z2"))));
    // Moving out needs an index into the area's own tree, read again after the last move. Dragging
    // the line "Tor2 L1" takes the whole gate Tor2 out.
    TGateLineTree area = m_ed->AreaTree(QStringLiteral("A"));
    QVERIFY(m_ed->MoveOut(QStringLiteral("A"), area, find(area, QStringLiteral("Tor2 L1"))));
    // The two entries come from different directions: Z2 from moving its gate in, Z1 from moving
    // Tor2 out.
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")),
             (QStringList{QStringLiteral("Z1|1"), QStringLiteral("Z2|1")}));
    QVERIFY(m_ed->Commit());
    QCOMPARE(rows(QStringLiteral("select areaid, zelid, gateid from tblareagate order by zelid, gateid")),
             (QStringList{QStringLiteral("A|Z1|1"), QStringLiteral("A|Z2|1")}));
}

void TestAreas::renameToExistingNameChangesNothing()
{
    exec(QStringLiteral("insert into tblarea values ('A')"));
    exec(QStringLiteral("insert into tblarea values ('B')"));
    exec(QStringLiteral("insert into tblareagate values ('A', 'Z1', 1)"));
    QVERIFY(m_ed->Begin());
    QVERIFY(!m_ed->RenameArea(QStringLiteral("A"), QStringLiteral("B")));
    QCOMPARE(m_ui->texts(), QStringList{QStringLiteral("Raumzone B kann nicht geändert werden")});
    // The refused rename does not end the transaction. A rename to an unused name succeeds within
    // it and is committed.
    QVERIFY(m_ed->RenameArea(QStringLiteral("A"), QStringLiteral("C")));
    QVERIFY(m_ed->Commit());
    QCOMPARE(rows(QStringLiteral("select areaid from tblarea order by areaid")), (QStringList{"B", "C"}));
    // The gate link follows its area to the new name, and the single row shows that it was not
    // copied.
    QCOMPARE(rows(QStringLiteral("select areaid from tblareagate")), QStringList{"C"});
}

void TestAreas::failingCascadeChangesNothing()
{
    exec(QStringLiteral("insert into tblarea values ('A')"));
    exec(QStringLiteral("insert into tblareagate values ('A', 'Z1', 1)"));
    exec(QStringLiteral("insert into tblareapers values ('A', 5, 'P1')"));
    exec(QStringLiteral("insert into tblareapersfunc values ('A', 5, 'P1', -1, 1)"));
    exec(QStringLiteral("insert into tblareapersshift values ('A', 5, 'P1', 'Tag')"));
    exec(QStringLiteral("create exception e_area_test 'refused'"));
    // The trigger refuses changes in one of the dependent tables, so both the rename and the
    // deletion fail inside their cascade, not on the area row itself.
    exec(QStringLiteral("create trigger t_area_test for tblareapersfunc before update or delete as begin exception e_area_test; end"));
    QVERIFY(m_ed->Begin());
    QVERIFY(!m_ed->RenameArea(QStringLiteral("A"), QStringLiteral("B")));
    QVERIFY(!m_ed->DeleteArea(QStringLiteral("A")));
    QCOMPARE(m_ui->texts(), (QStringList{QStringLiteral("Raumzone B kann nicht geändert werden"),
                                         QStringLiteral("Raumzone A kann nicht gelöscht werden")}));
    // Committing after the two failures is the point of the test: anything a half-finished cascade
    // had left behind would now become permanent and show up below.
    QVERIFY(m_ed->Commit());
    // The trigger refers to the exception, so it has to go first. Left in place, it would also
    // refuse to delete the remaining tblareapersfunc row when the next init() clears the tables.
    exec(QStringLiteral("drop trigger t_area_test"));
    exec(QStringLiteral("drop exception e_area_test"));
    for (const char* table : {"tblarea", "tblareagate", "tblareapers", "tblareapersfunc", "tblareapersshift"})
        QCOMPARE(rows(QStringLiteral("select areaid from %1").arg(QLatin1String(table))), QStringList{"A"});
    // A refused deletion must not leave work for the controllers, so Z1 is not queued.
    QVERIFY(rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
}

void TestAreas::deleteQueuesTheAreasControllers()
{
    exec(QStringLiteral("insert into tblarea values ('A')"));
    exec(QStringLiteral("insert into tblareagate values ('A', 'Z1', 1)"));
    exec(QStringLiteral("insert into tblareagate values ('A', 'Z2', 1)"));
    exec(QStringLiteral("insert into tblareapersfunc values ('A', 5, 'P1', -1, 1)"));
    QVERIFY(m_ed->Begin());
    QVERIFY(m_ed->DeleteArea(QStringLiteral("A")));
    // Both controllers are queued although the links that name them disappear in the same
    // deletion.
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")), (QStringList{"Z1|1", "Z2|1"}));
    QVERIFY(m_ed->Commit());
    QVERIFY(rows(QStringLiteral("select areaid from tblareagate")).isEmpty());
    QVERIFY(rows(QStringLiteral("select areaid from tblareapersfunc")).isEmpty());
}

void TestAreas::okPurgesFunctionsNoGateHas()
{
    exec(QStringLiteral("insert into tblarea values ('A')"));
    exec(QStringLiteral("insert into tblarea values ('B')"));
    exec(QStringLiteral("insert into tblareagate values ('A', 'Z1', 1)"));
    exec(QStringLiteral("insert into tblareagate values ('B', 'Z1', 2)"));
    exec(QStringLiteral("insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 1, 1, 'Tuer')"));
    exec(QStringLiteral("insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 1, 3, 'Licht')"));
    // The only gate of A offers functions 1 and 3, so the rows with functions 2 and 4 must go. A
    // person can lose one row and keep another: P1 loses function 2 and keeps function 1.
    for (const char* sql : {"insert into tblareapersfunc values ('A', 5, 'P1', -1, 1)", "insert into tblareapersfunc values ('A', 5, 'P1', 1, 2)",
                            "insert into tblareapersfunc values ('A', 6, 'G1', -1, 3)", "insert into tblareapersfunc values ('A', 5, 'P2', -1, 4)",
                            "insert into tblareapersfunc values ('B', 5, 'P1', -1, 9)"})
        exec(QString::fromUtf8(sql));
    QVERIFY(m_ed->Begin());
    QVERIFY(m_ed->Commit()); // OK without changes still purges
    // B has no gate with functions at all and keeps its rows.
    QCOMPARE(rows(QStringLiteral("select areaid, reltype, persid, keyval, functionid from tblareapersfunc order by areaid, persid")),
             (QStringList{"A|6|G1|-1|3", "A|5|P1|-1|1", "B|5|P1|-1|9"}));
    // A further run finds nothing left to remove and still reports success.
    QVERIFY(PurgeAreaPersonFunctions());
}

void TestAreas::cancelRollsBackKeepsQueue()
{
    gate(QStringLiteral("Z1"), 1, QStringLiteral("Tor1"), -1, {0});
    QVERIFY(m_ed->Begin());
    QVERIFY(m_ed->NewArea(QStringLiteral("A")));
    const TGateLineTree free = m_ed->FreeTree();
    QVERIFY(m_ed->MoveIn(QStringLiteral("A"), free, find(free, QStringLiteral("Z1"))));
    // The rollback takes back the area and its gate link but not the queued action, so queue
    // entries must not depend on the editor's transaction being committed.
    m_ed->Rollback();
    QVERIFY(rows(QStringLiteral("select areaid from tblarea")).isEmpty());
    QVERIFY(rows(QStringLiteral("select areaid from tblareagate")).isEmpty());
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{"Z1|1"});
}

void TestAreas::actionConsumedBeforeOkIsQueuedAgain()
{
    gate(QStringLiteral("Z1"), 1, QStringLiteral("Tor1"), -1, {0});
    exec(QStringLiteral("insert into tblarea values ('A')"));
    QVERIFY(m_ed->Begin());
    const TGateLineTree free = m_ed->FreeTree();
    QVERIFY(m_ed->MoveIn(QStringLiteral("A"), free, find(free, QStringLiteral("Tor1"))));
    QVERIFY(DeleteTodo(QStringLiteral("Z1"), TodoConfiguration)); // a synchronisation carried it out
    QVERIFY(rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
    // Commit queues the controllers touched since Begin once more. Without that, an entry carried
    // out before the commit would have used the old data and the change would not reach the
    // controller.
    QVERIFY(m_ed->Commit());
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{"Z1|1"});
}

// No widgets are created here, so a core application is enough. The moc include that follows is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestAreas)
#include "tst_areas.moc"
