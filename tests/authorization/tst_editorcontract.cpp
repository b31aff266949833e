// What the editors write is what the key-table builder reads: after the area-link editor (with
// areas) or the gate-authorization editor (without), a group member gets the group's model and the
// function's attributes on the gate's lines, a person with an own link its own; in both modes.
#include "authorization/arealinks.h"
#include "authorization/configure.h"
#include "configuration/groups.h"
#include "controllers/keytable.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/keytablerecorder.h"
#include "tests/support/testdb.h"

#include <QTest>

#include <array>
#include <memory>

using namespace tav;
using tav::test::Recorder;
using tav::test::ScopedTestDatabase;

// Ties the editors to the key-table builder through the database alone. A person joins a group in
// the group editor, then either the area editor or the gate editor gives that group and a second
// person their model and function. The builder then reads the committed rows in a transaction of
// its own and writes to a recorder. Both paths have to end in the same key entries, so a change in
// how one side stores or reads links fails here.
class TestEditorContract : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();
    void builderReadsWhatTheEditorsWrote_data();
    void builderReadsWhatTheEditorsWrote();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
};

// Prepares the schema once; the rows are renewed for each data row in init.
void TestEditorContract::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

// Runs before each data row, so the links written in the area run cannot help the run by gate. The
// gate belongs to area A, which makes both ways lead to the same two lines. P1 gets no link of its
// own anywhere; whatever its key shows must come from the group.
void TestEditorContract::init()
{
    m_db->clearTables({"tbltodo", "tblzel", "tblgate", "tblline", "tblfunction", "tblgatelineattrib", "tblperson", "tblkey", "tblpgroup",
                              "tblpgrouppers", "tblshift", "tbltimezone", "tblarea", "tblareagate", "tblareapers", "tblareapersfunc",
                              "tblareapersshift", "tblgatepers", "tblgatepersshift", "tblgatepersfunc"});
    for (const char* sql : {"insert into tblzel (zelid) values ('Z1')", "insert into tblgate (zelid, gateid, gatename, depon) values ('Z1', 1, 'Tor1', -1)",
                            "insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 1, 0, 'L0')",
                            "insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 1, 1, 'L1')",
                            "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 1, 1, 'Tuer')",
                            "insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1) values ('Z1', 1, 1, 0, 'T')",
                            "insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib3) values ('Z1', 1, 1, 1, 'T')",
                            "insert into tblshift (shiftid) values ('Nacht')", "insert into tblshift (shiftid) values ('Tag')",
                            "insert into tblperson (persid, lastname) values ('P1', 'Eins')", "insert into tblperson (persid, lastname) values ('P2', 'Zwei')",
                            "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('161000000000000000000011', 'P1', 0, 0, 1)",
                            "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('161000000000000000000022', 'P2', 0, 0, 1)",
                            "insert into tblpgroup values ('Team')", "insert into tblarea values ('A')",
                            "insert into tblareagate values ('A', 'Z1', 1)"})
        m_db->exec(QString::fromUtf8(sql));
}

void TestEditorContract::builderReadsWhatTheEditorsWrote_data()
{
    QTest::addColumn<bool>("useArea");
    QTest::newRow("with areas") << true;
    QTest::newRow("by gate") << false;
}

void TestEditorContract::builderReadsWhatTheEditorsWrote()
{
    QFETCH(bool, useArea);
    ScopedScriptedUi ui;
    // The same flag is passed to Build below; the editors and the builder have to work in the same
    // mode, or the builder would read tables that were not filled.
    SetDefaultBool(QStringLiteral("UseArea"), useArea);
    SetDefaultBool(QStringLiteral("UseMulti"), false);
    {
        // P1 joins "Team" in the group editor.
        TGroupEditor groups;
        // The inner block ends this editor after its Commit and before the next one begins, so the
        // membership is stored when the links are made.
        QVERIFY(groups.Begin());
        groups.Add(QStringLiteral("Team"), {QStringLiteral("P1")});
        QVERIFY(groups.Commit());
    }
    if (useArea) {
        TAreaLinkEditor ed;
        QVERIFY(ed.Begin());
        // The area is chosen before the matrix is used, since the rows belong to the area shown.
        QVERIFY(ed.ShowArea(QStringLiteral("A")));
        TAreaLinkMatrix& m = ed.Matrix();
        // The row key joins the relation type, the id and -1, so "6Team-1" is the group's row and
        // "5P2-1" that of the person P2. A row is made active before it receives a model and
        // functions.
        m.SetActive({m.RowOf("6Team-1")}, true);
        m.SetShift({m.RowOf("6Team-1")}, QStringLiteral("Tag"));
        // The matrix is given 0 for the gate's one function, while the tree below is given the
        // function's id 1.
        QVERIFY(m.SetFunction({m.RowOf("6Team-1")}, 0, true));
        m.SetActive({m.RowOf("5P2-1")}, true);
        m.SetShift({m.RowOf("5P2-1")}, QStringLiteral("Nacht"));
        QVERIFY(m.SetFunction({m.RowOf("5P2-1")}, 0, true));
        QVERIFY(ed.Commit());
    } else {
        TConfigureTree t;
        QVERIFY(t.Begin());
        t.Build();
        const int gate = t.Find(t.Find(-1, CfgController, QStringLiteral("Z1")), CfgGate, QStringLiteral("Tor1"));
        QVERIFY(t.DropPersons(gate, {{6, QStringLiteral("Team")}, {5, QStringLiteral("P2")}}));
        const int team = t.Find(gate, CfgGroup, QStringLiteral("Team"));
        const int p2 = t.Find(gate, CfgPerson, QStringLiteral("P2"));
        QVERIFY(t.DropShift(team, QStringLiteral("Tag")));
        QVERIFY(t.DropShift(p2, QStringLiteral("Nacht")));
        // Dropped on the gate node, the function reaches both the group and P2, so one call is
        // enough.
        QVERIFY(t.DropFunctions(gate, {}, {1}));
        QVERIFY(t.Commit());
    }
    // An editor that refused or reported something would have left a text here.
    QVERIFY(ui.texts().isEmpty());

    Recorder rec;
    // The builder reads in a different transaction from the editors, so it depends on their
    // Commit.
    ClientDatabase->StartTransaction(transtodo);
    TKeyTableQuerySource source(QStringLiteral("Z1"), transtodo);
    TKeyTableBuilder builder(source, rec);
    QVERIFY(builder.Build(std::array<std::uint8_t, 16>{}.data(), useArea));
    ClientDatabase->Commit(transtodo);
    // Numbers are known only after Build. They are asked for by name, so the test does not depend
    // on how the models are numbered.
    const int tag = builder.TimeModelNumber(QStringLiteral("Tag"));
    const int nacht = builder.TimeModelNumber(QStringLiteral("Nacht"));
    // 255 stands for no model, as in the unused line positions below. The two numbers must also
    // differ, or a mix-up between group and person would go unnoticed.
    QVERIFY(tag != 255 && nacht != 255 && tag != nacht);
    QStringList keys = rec.with(QStringLiteral("key "));
    // Sorted so that the order in which the builder visits persons does not matter.
    keys.sort();
    // Lines 0 and 1 of the gate carry the model and the function's attribute (1 and 4).
    QCOMPARE(keys, (QStringList{QStringLiteral("P1 c- ta10000000000000b tm%1,%1,255,255 a1,4,0,0 d0").arg(tag),
                                QStringLiteral("P2 c- ta100000000000016 tm%1,%1,255,255 a1,4,0,0 d0").arg(nacht)}));
}

QTEST_MAIN(TestEditorContract)
#include "tst_editorcontract.moc"
