// Gate authorizations on the widget-free tree: node numbers, code nodes, the single-model copy,
// the time-model walk over gates sharing lines, the exclusion check, the delete rules and the
// queued actions.
#include "authorization/configure.h"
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

// Z1: Tor1 (functions 1 "Tuer" exclusion 5, 2 "Licht", 3 "Alarm" exclusion 5), Tor2 (function 1)
// and Tor3 (function 1); Tor1 and Tor2 have attributes on line 0, Tor3 on line 2. Z2: Tor9.
// P1 holds keys with validity numbers 1 and 3; P2 none; group G has P1.
const char* const Fixture[] = {
    "insert into tblzel (zelid) values ('Z1')",
    "insert into tblzel (zelid) values ('Z2')",
    "insert into tblgate (zelid, gateid, gatename, depon) values ('Z1', 1, 'Tor1', -1)",
    "insert into tblgate (zelid, gateid, gatename, depon) values ('Z1', 2, 'Tor2', -1)",
    "insert into tblgate (zelid, gateid, gatename, depon) values ('Z1', 3, 'Tor3', -1)",
    "insert into tblgate (zelid, gateid, gatename, depon) values ('Z2', 1, 'Tor9', -1)",
    "insert into tblfunction (zelid, gateid, functionid, functionfield, exlusion1) values ('Z1', 1, 1, 'Tuer', 5)",
    "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 1, 2, 'Licht')",
    "insert into tblfunction (zelid, gateid, functionid, functionfield, exlusion3) values ('Z1', 1, 3, 'Alarm', 5)",
    "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 2, 1, 'Tuer')",
    "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 3, 1, 'Tuer')",
    "insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1) values ('Z1', 1, 1, 0, 'T')",
    "insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib4) values ('Z1', 2, 1, 0, 'T')",
    "insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1, attrib2) values ('Z1', 3, 1, 1, 'F', 'F')",
    "insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib8) values ('Z1', 3, 1, 2, 'T')",
    "insert into tblperson (persid) values ('P1')",
    "insert into tblperson (persid) values ('P2')",
    "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('1', 'P1', 1, 0, 1)",
    "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('2', 'P1', 1, 0, 3)",
    "insert into tblpgroup values ('G')",
    "insert into tblpgrouppers values ('G', 'P1')",
    "insert into tblshift (shiftid) values ('Tag')",
    "insert into tblshift (shiftid) values ('Nacht')",
};

// Walks the tree depth first in child order, two spaces per level, and writes each node as text,
// bar and node number. A person P1 one level down becomes "  P1|5". The order of siblings is
// therefore part of what the tests compare.
void renderBelow(const TConfigureTree& t, const QList<int>& ids, int depth, QStringList& out)
{
    for (int id : ids) {
        const TCfgNode& n = t.Node(id);
        out << QString(depth * 2, u' ') + n.text + u'|' + QString::number(t.Number(id));
        renderBelow(t, n.children, depth + 1, out);
    }
}

// The start node is printed at depth 0 wherever it sits in the tree, so a subtree can be compared
// without knowing its parents.
QStringList render(const TConfigureTree& t, int from)
{
    QStringList out;
    renderBelow(t, {from}, 0, out);
    return out;
}

} // namespace

// Each test starts with fresh tables and a tree whose edits stay in an open transaction. Two views
// of the data matter here: queries through transdlg see the uncommitted edits, while m_db->rows
// sees only what is committed. Rows in tbltodo appear through m_db->rows even before Commit, so
// the queue is written outside the tree's transaction. Choosing the wrong view makes a check pass
// or fail for the wrong reason.
class TestConfigure : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();
    void cleanup();

    void numbers_data();
    void numbers();
    void personWithCodesOneAndThreeGetsThreeCodeNodes();
    void singleModelIsCopied_data();
    void singleModelIsCopied();
    void modelReachesGatesSharingLines();
    void deletingAModelFollowsTheSameGates();
    void exclusionRefused();
    void oneFunctionOnKeyAndCode();
    void deleteFunctions();
    void deleteOnGateQueuesOnly();
    void buildShowsStoredState();
    void actionConsumedBeforeOkIsQueuedAgain();

private:
    // Runs outside the tree's transaction, so the tree shows such a change only after another
    // Build.
    void exec(const QString& sql) { m_db->exec(sql); }
    // Returns each row as its columns joined by bars and does not see edits the tree has not
    // committed.
    QStringList rows(const QString& sql) { return m_db->rows(sql); }
    int gate(const QString& zel, const QString& name);

    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    // Must go before the database it works on; cleanup does that, and the declaration order gives
    // the same sequence on destruction.
    std::unique_ptr<TConfigureTree> m_tree;
};

// The schema is created and upgraded once for the whole run; the data is renewed in init.
void TestConfigure::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

// Runs before every test and also before every data row, so no row inherits links, models or
// queued actions from the one before.
void TestConfigure::init()
{
    // tbltodo is cleared too, so the queue checks count only actions raised by the current test.
    m_db->clearTables({"tbltodo", "tblzel", "tblgate", "tblfunction", "tblgatelineattrib", "tblperson", "tblkey", "tblpgroup",
                              "tblpgrouppers", "tblshift", "tblgatepers", "tblgatepersshift", "tblgatepersfunc"});
    for (const char* sql : Fixture)
        exec(QString::fromUtf8(sql));
    // Created before the tree so that messages raised by the tree are recorded instead of being
    // shown.
    m_ui = std::make_unique<ScopedScriptedUi>();
    m_tree = std::make_unique<TConfigureTree>();
    // Begin comes first, then Build reads the fixture into nodes. Edits made later stay pending
    // until Commit.
    QVERIFY(m_tree->Begin());
    m_tree->Build();
}

// The tree is dropped while the scripted user interface still exists, the reverse of the order in
// init.
void TestConfigure::cleanup()
{
    m_tree.reset(); // rolls back
    m_ui.reset();
}

// Looks for the controller at the root, for which -1 stands as the parent, and then for the gate
// directly below it. A gate that hangs below another gate is not found this way and needs a
// further Find from its parent gate. A negative result from Find means that there is no such node.
int TestConfigure::gate(const QString& zel, const QString& name)
{
    return m_tree->Find(m_tree->Find(-1, CfgController, zel), CfgGate, name);
}

// The number packs kind and value as (value + 1) * 10 + kind. Gate 100 gives 101 * 10 + 2 = 1012,
// and code function 12 gives 13 * 10 + 8 = 138. Nodes without a value use -1, so their number is
// just the kind, as with 1 for a controller. The last digit is the kind, which leaves room for
// kinds up to 9.
void TestConfigure::numbers_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("number");
    QTest::newRow("controller") << 1 << -1 << 1;
    QTest::newRow("gate 0") << 2 << 0 << 12;
    QTest::newRow("gate 100") << 2 << 100 << 1012;
    QTest::newRow("time model") << 3 << -1 << 3;
    QTest::newRow("key function 7") << 4 << 7 << 84;
    QTest::newRow("code 2") << 9 << 2 << 39;
    QTest::newRow("code function 12") << 8 << 12 << 138;
}

// Checks both directions, since a number has to lead back to exactly the kind and value it was
// made from.
void TestConfigure::numbers()
{
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(int, number);
    QCOMPARE(CfgNodeNumber(kind, value), number);
    QCOMPARE(CfgNodeKind(number), kind);
    QCOMPARE(CfgNodeValue(number), value);
}

// Code nodes run from 1 up to the highest validity number, so the numbers 1 and 3 of P1 also
// produce "Code [2]". P2 has no key and gets none, and G takes them from its member P1. The first
// one is labelled plain "Code" but carries value 1, hence the number (1 + 1) * 10 + 9 = 29.
void TestConfigure::personWithCodesOneAndThreeGetsThreeCodeNodes()
{
    const int tor1 = gate("Z1", "Tor1");
    // Each pair is a relation type and an id, 5 for a person and 6 for a group.
    QVERIFY(m_tree->DropPersons(tor1, {{5, QStringLiteral("P1")}, {5, QStringLiteral("P2")}, {6, QStringLiteral("G")}}));
    QCOMPARE(render(*m_tree, tor1), (QStringList{"Tor1|22", "  P1|5", "    Code|29", "    Code [2]|39", "    Code [3]|49", "  P2|5",
                                                 "  G|6", "    Code|29", "    Code [2]|39", "    Code [3]|49"}));
    // P2 is already at this gate, so the drop is refused with a message and returns false.
    QVERIFY(!m_tree->DropPersons(tor1, {{5, QStringLiteral("P2")}}));
    QCOMPARE(m_ui->texts(), QStringList{QStringLiteral("Person / Gruppe P2 kann nicht hinzugefügt werden")});
    // Three links and one refused drop leave a single queued action for the controller, and it is
    // there before any Commit.
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{"Z1|2"});
}

// The list is flat: gate name and model alternate, and the test reads it in steps of two.
void TestConfigure::singleModelIsCopied_data()
{
    QTest::addColumn<QStringList>("models"); // gate name and model of P2 before the drop
    QTest::addColumn<QString>("expected");
    QTest::newRow("one model") << QStringList{"Tor1", "Tag", "Tor2", "Tag"} << "Tag";
    QTest::newRow("two models") << QStringList{"Tor1", "Tag", "Tor2", "Nacht"} << "";
    QTest::newRow("none") << QStringList{} << "";
}

// Sets up the models P2 already has at two gates, then drops P2 on the third one. The model is
// copied when the stored ones agree, as with Tag and Tag; with Tag and Nacht there is no single
// one to take.
void TestConfigure::singleModelIsCopied()
{
    QFETCH(QStringList, models);
    QFETCH(QString, expected);
    for (int i = 0; i + 1 < models.size(); i += 2) {
        const int g = gate("Z1", models[i]);
        QVERIFY(m_tree->DropPersons(g, {{5, QStringLiteral("P2")}}));
        // The drop just above may itself have copied a model, for example Tag from Tor1 to Tor2.
        // Removing it first lets the insert below set exactly the model the data row asks for.
        // Both statements use transdlg, so the tree's next drop sees them.
        SqlExec(transdlg, QStringLiteral("delete from tblgatepersshift where gateid = :g"), {{"g", m_tree->Node(g).value}});
        SqlExec(transdlg, QStringLiteral("insert into tblgatepersshift values ('Z1', :g, 5, 'P2', :s)"), {{"g", m_tree->Node(g).value}, {"s", models[i + 1]}});
    }
    const int tor3 = gate("Z1", "Tor3");
    QVERIFY(m_tree->DropPersons(tor3, {{5, QStringLiteral("P2")}}));
    const TQueryResult r = SqlQuery(transdlg, QStringLiteral("select shiftid from tblgatepersshift where gateid = 3"));
    // First is called only on a non-empty result; a gate without a model counts as an empty text.
    QCOMPARE(r.IsEmpty() ? QString() : r.First()["shiftid"].AsString(), expected);
    const int p = m_tree->Find(tor3, CfgPerson, QStringLiteral("P2"));
    // The tree has to agree with the table: the model node exists exactly when a model is
    // expected.
    QCOMPARE(m_tree->Find(p, CfgShift, expected) >= 0, !expected.isEmpty());
}

void TestConfigure::modelReachesGatesSharingLines()
{
    for (const char* g : {"Tor1", "Tor2", "Tor3"})
        QVERIFY(m_tree->DropPersons(gate("Z1", g), {{5, QStringLiteral("P2")}}));
    // Drops the texts recorded so far, so the count below covers the model drop alone.
    m_ui->clear();
    const int p = m_tree->Find(gate("Z1", "Tor1"), CfgPerson, QStringLiteral("P2"));
    QVERIFY(m_tree->DropShift(p, QStringLiteral("Tag")));
    // Two rows, for Tor1 and Tor2; read through transdlg because nothing is committed yet.
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select gateid, shiftid from tblgatepersshift order by gateid")).Count(), 2);
    QCOMPARE(m_ui->texts().size(), 1);
    const QString text = m_ui->texts().first();
    QVERIFY2(text.startsWith(QStringLiteral("Alle Personen/Gruppen P2 erhalten das Zeitmodel Tag für folgende Bereiche :")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Tor1")) && text.contains(QStringLiteral("Tor2")) && !text.contains(QStringLiteral("Tor3")));
    // The second gate's nodes are looked up without another Build, so the drop itself must have
    // updated them. The model is expected as the first child of the person.
    const int p2 = m_tree->Find(gate("Z1", "Tor2"), CfgPerson, QStringLiteral("P2"));
    QCOMPARE(m_tree->Node(m_tree->Node(p2).children.first()).text, QStringLiteral("Tag"));
    // A different model replaces it at both.
    QVERIFY(m_tree->DropShift(gate("Z1", "Tor2"), QStringLiteral("Nacht")));
    // Both gates belong to Z1, and the repeated changes still leave one queued action.
    QCOMPARE(rows(QStringLiteral("select zelid from tbltodo")), QStringList{"Z1"});
    QVERIFY(m_tree->Commit());
    // Still one model per gate: Nacht took the place of Tag and was not added beside it. The rows
    // are visible here because of the Commit just before.
    QCOMPARE(rows(QStringLiteral("select gateid, shiftid from tblgatepersshift order by gateid")), (QStringList{"1|Nacht", "2|Nacht"}));
}

void TestConfigure::deletingAModelFollowsTheSameGates()
{
    for (const char* g : {"Tor1", "Tor2", "Tor3"})
        QVERIFY(m_tree->DropPersons(gate("Z1", g), {{5, QStringLiteral("P2")}}));
    // Needs its own drop, because the one on Tor1 does not reach this gate. Dropping on the gate
    // node works as well as dropping on a person below it.
    QVERIFY(m_tree->DropShift(gate("Z1", "Tor3"), QStringLiteral("Tag"))); // Tor3 alone
    QVERIFY(m_tree->DropShift(gate("Z1", "Tor1"), QStringLiteral("Tag")));
    m_ui->clear();
    const int p = m_tree->Find(gate("Z1", "Tor2"), CfgPerson, QStringLiteral("P2"));
    m_tree->Delete(m_tree->Find(p, CfgShift, QStringLiteral("Tag")));
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select gateid from tblgatepersshift")).Count(), 1);
    QVERIFY(m_ui->texts().first().startsWith(QStringLiteral("Zeitmodell für alle Personen/Gruppen P2 in folgenden Bereichen wurden gelöscht :")));
}

// Functions 1 and 3 carry the same exclusion value 5 in different columns, so the check has to
// compare across the columns and not just like with like.
void TestConfigure::exclusionRefused()
{
    const int tor1 = gate("Z1", "Tor1");
    QVERIFY(m_tree->DropPersons(tor1, {{5, QStringLiteral("P2")}}));
    const int p = m_tree->Find(tor1, CfgPerson, QStringLiteral("P2"));
    // The first list holds further selected nodes, none here, and the second the function ids to
    // add.
    QVERIFY(m_tree->DropFunctions(p, {}, {1}));
    QVERIFY(!m_tree->DropFunctions(p, {}, {3}));
    QCOMPARE(m_ui->texts(), QStringList{QStringLiteral("Funktion Alarm steht im Wiederspruch zu Funktion Tuer")});
    // Function 9 is not defined at this gate, which is a different refusal with its own message.
    QVERIFY(!m_tree->DropFunctions(p, {}, {9}));
    QCOMPARE(m_ui->texts().last(), QStringLiteral("Funktion 9 kann nicht hinzugefügt werden"));
    // Neither refused drop leaves a row behind; only function 1 is stored.
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select functionid from tblgatepersfunc")).Count(), 1);
}

// Key and codes are separate holders of a function: function 1 may sit on the key and on two codes
// at once without counting as its own exclusion.
void TestConfigure::oneFunctionOnKeyAndCode()
{
    const int tor1 = gate("Z1", "Tor1");
    QVERIFY(m_tree->DropPersons(tor1, {{5, QStringLiteral("P1")}}));
    const int p = m_tree->Find(tor1, CfgPerson, QStringLiteral("P1"));
    QVERIFY(m_tree->DropFunctions(p, {}, {1, 2}));
    const int code1 = m_tree->Find(p, CfgCode, QStringLiteral("Code"));
    const int code3 = m_tree->Find(p, CfgCode, QStringLiteral("Code [3]"));
    // Both code nodes selected, the drop on one of them reaches both.
    QVERIFY(m_tree->DropFunctions(code1, {code3}, {1}));
    QVERIFY(m_ui->texts().isEmpty());
    // Below the person come the key functions and then the code nodes. The functions are ordered
    // by name and not by id, so Licht with id 2 stands before Tuer with id 1. The same function
    // ends in 4 below the person and in 8 below a code.
    QCOMPARE(render(*m_tree, p), (QStringList{"P1|5", "  Licht|34", "  Tuer|24", "  Code|29", "    Tuer|28", "  Code [2]|39", "  Code [3]|49",
                                              "    Tuer|28"}));
    // Empty because this view sees committed rows only, and the drops are still pending.
    QCOMPARE(rows(QStringLiteral("select keyval, functionid, functionname from tblgatepersfunc order by keyval, functionid")), QStringList{});
    QVERIFY(m_tree->Commit());
    // After Commit there is one row per holder and function: keyval -1 for the key, otherwise the
    // code number. Code 2 was not selected and has no row.
    QCOMPARE(rows(QStringLiteral("select keyval, functionid, functionname from tblgatepersfunc order by keyval, functionid")),
             (QStringList{"-1|1|Tuer", "-1|2|Licht", "1|1|Tuer", "3|1|Tuer"}));
}

// Starts with function 1 on the key and functions 1 and 2 on code 1. Deleting one from each leaves
// a single row, which shows that removing the key's function does not touch the same function on
// the code.
void TestConfigure::deleteFunctions()
{
    const int tor1 = gate("Z1", "Tor1");
    QVERIFY(m_tree->DropPersons(tor1, {{6, QStringLiteral("G")}}));
    const int g = m_tree->Find(tor1, CfgGroup, QStringLiteral("G"));
    const int code1 = m_tree->Find(g, CfgCode, QStringLiteral("Code"));
    QVERIFY(m_tree->DropFunctions(g, {}, {1}));
    QVERIFY(m_tree->DropFunctions(code1, {}, {1, 2}));
    m_tree->Delete(m_tree->Find(code1, CfgCodeFunction, QStringLiteral("Licht")));
    m_tree->Delete(m_tree->Find(g, CfgKeyFunction, QStringLiteral("Tuer")));
    // The node id found before the deletions is still used here, so removing other nodes must not
    // renumber it.
    QCOMPARE(render(*m_tree, code1), (QStringList{"Code|29", "  Tuer|28"}));
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select keyval, functionid from tblgatepersfunc")).Count(), 1);
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select keyval from tblgatepersfunc")).First()["keyval"].AsInteger(), 1);
    // Deleting the group node takes along its remaining functions, the link itself and the node in
    // the tree.
    m_tree->Delete(g);
    QVERIFY(SqlQuery(transdlg, QStringLiteral("select persid from tblgatepersfunc")).IsEmpty());
    QVERIFY(SqlQuery(transdlg, QStringLiteral("select persid from tblgatepers")).IsEmpty());
    QVERIFY(m_tree->Find(tor1, CfgGroup, QStringLiteral("G")) < 0);
}

// A gate is not something the editor removes. Delete on it raises the controller's action and
// leaves the stored person link in place.
void TestConfigure::deleteOnGateQueuesOnly()
{
    exec(QStringLiteral("insert into tblgatepers values ('Z2', 1, 5, 'P2')"));
    // The link above was written past the tree, so the nodes must be read again.
    m_tree->Build();
    m_tree->Delete(gate("Z2", "Tor9"));
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{"Z2|2"});
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select persid from tblgatepers")).Count(), 1);
}

// Moves Tor2 below Tor1 by setting depon to 1, the id of the parent gate; -1 keeps a gate directly
// below its controller. Stored functions are sorted into the tree by keyval, so the row with
// keyval 3 appears below "Code [3]" and the one with -1 directly below the person.
void TestConfigure::buildShowsStoredState()
{
    exec(QStringLiteral("update tblgate set depon = 1 where zelid = 'Z1' and gateid = 2"));
    exec(QStringLiteral("insert into tblgatepers values ('Z1', 2, 5, 'P1')"));
    exec(QStringLiteral("insert into tblgatepersshift values ('Z1', 2, 5, 'P1', 'Tag')"));
    exec(QStringLiteral("insert into tblgatepersfunc values ('Z1', 2, 5, 'P1', -1, 1, 'Tuer')"));
    exec(QStringLiteral("insert into tblgatepersfunc values ('Z1', 2, 5, 'P1', 3, 1, 'Tuer')"));
    m_tree->Build();
    QCOMPARE(render(*m_tree, m_tree->Find(-1, CfgController, QStringLiteral("Z1"))),
             (QStringList{"Z1|1", "  Tor1|22", "    Tor2|32", "      P1|5", "        Tag|3", "        Tuer|24", "        Code|29",
                          "        Code [2]|39", "        Code [3]|49", "          Tuer|28", "  Tor3|42"}));
    // The address is collected from the model node upwards. With nested gates the nearer one
    // counts, so gateid is 2 for Tor2 and not 1 for Tor1.
    const TCfgAddress a = m_tree->Address(m_tree->Find(m_tree->Find(m_tree->Find(gate("Z1", "Tor1"), CfgGate, "Tor2"), CfgPerson, "P1"),
                                                       CfgShift, "Tag"));
    QCOMPARE(QStringLiteral("%1|%2|%3|%4|%5").arg(a.zelid).arg(a.gateid).arg(a.reltype).arg(a.persid, a.shiftid), QStringLiteral("Z1|2|5|P1|Tag"));
}

// The action is queued at the drop, before the data is committed. If it is consumed in between,
// the consumer cannot have seen the new link, so Commit has to queue it once more.
void TestConfigure::actionConsumedBeforeOkIsQueuedAgain()
{
    QVERIFY(m_tree->DropPersons(gate("Z2", "Tor9"), {{5, QStringLiteral("P2")}}));
    QVERIFY(DeleteTodo(QStringLiteral("Z2"), TodoKeyTable));
    QVERIFY(m_tree->Commit());
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{"Z2|2"});
}

// Runs without a graphical application object, so the tree code must not create widgets.
QTEST_GUILESS_MAIN(TestConfigure)
#include "tst_configure.moc"
