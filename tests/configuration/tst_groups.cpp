// The group editor's logic on a real database: joining and leaving with the area rows a member
// takes over, many persons with awkward ids, several groups, rename, delete and the queued actions.
#include "configuration/groups.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Exercises TGroupEditor without its dialog and compares the resulting rows in the membership,
// area, gate and action tables. One database serves the whole class, while the init slot clears
// the tables, seeds the same persons, groups and areas, and starts a fresh editor for each test.
// Add and Remove collect pending changes, SavePending writes them, and Commit finishes the
// session, also writing what is still pending. Tests that switch UseMulti call Begin again before
// they use the editor. Prompts and messages go through a scripted UI, so answers must be queued
// before the call that asks.
class TestGroups : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();
    void cleanup();

    void listsAndTexts();
    void joiningTakesOverWhereNoOwnLink();
    void inAndOutBeforeSavingLeavesNoTrace();
    void manyPersonsWithQuotes();
    void leavingOneOfSeveralGroupsKeepsTheOthers();
    void renameKeepsAuthorizationsAndPasses();
    void deleteWithMembersRemovesTheirRowsAndQueuesAll();
    void actionConsumedBeforeOkIsQueuedAgain();
    void okRemovesGroupCodeFunctions();

private:
    void exec(const QString& sql) { m_db->exec(sql); }
    QStringList rows(const QString& sql) { return m_db->rows(sql); }

    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    std::unique_ptr<TGroupEditor> m_ed;
};

void TestGroups::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

// Runs before each test slot. The database outlives the single test, so rows left by the previous
// one must go before the seed is inserted again, or the expected lists and counts would no longer
// hold.
void TestGroups::init()
{
    m_db->clearTables({"tbltodo", "tblzel", "tblperson", "tblkey", "tblpgroup", "tblpgrouppers", "tblarea", "tblareagate", "tblareapers",
                              "tblareapersfunc", "tblareapersshift", "tblgatepers", "tblgatepersshift", "tblgatepersfunc", "tblpasspers"});
    // Both switches are set every time because some tests turn UseMulti on and the value would
    // carry over into the next test.
    SetDefaultBool(QStringLiteral("UseArea"), true);
    SetDefaultBool(QStringLiteral("UseMulti"), false);
    // In the link tables the value 6 stands with group ids and 5 with person ids. G gives shift
    // Tag in A and B, with function 1 in A and function 2 in B for both keyvals; H gives Nacht and
    // function 3 in B. P1's own values, Eigen and 9, differ from these, so an overwritten row
    // would show.
    for (const char* sql : {"insert into tblperson (persid, firstname, lastname) values ('P1', 'Anna', 'Eins')",
                            "insert into tblperson (persid, firstname, lastname) values ('P2', '', 'Zwei')",
                            "insert into tblperson (persid, firstname, lastname) values ('P3', 'Carl', 'Drei')",
                            "insert into tblpgroup values ('G')", "insert into tblpgroup values ('H')", "insert into tblpgroup values ('NoGroup')",
                            "insert into tblarea values ('A')", "insert into tblarea values ('B')", "insert into tblarea values ('C')",
                            "insert into tblareagate values ('A', 'Z1', 1)", "insert into tblareagate values ('B', 'Z2', 1)",
                            // G is linked in A and B (and in C, which has no gates), H in B.
                            "insert into tblareapers values ('A', 6, 'G')", "insert into tblareapers values ('B', 6, 'G')",
                            "insert into tblareapers values ('C', 6, 'G')", "insert into tblareapers values ('B', 6, 'H')",
                            "insert into tblareapersshift values ('A', 6, 'G', 'Tag')", "insert into tblareapersshift values ('B', 6, 'G', 'Tag')",
                            "insert into tblareapersfunc values ('A', 6, 'G', -1, 1)", "insert into tblareapersfunc values ('B', 6, 'G', -1, 2)",
                            "insert into tblareapersfunc values ('B', 6, 'G', 1, 2)",
                            "insert into tblareapersshift values ('B', 6, 'H', 'Nacht')", "insert into tblareapersfunc values ('B', 6, 'H', -1, 3)",
                            // P1 has an own link in A.
                            "insert into tblareapers values ('A', 5, 'P1')", "insert into tblareapersshift values ('A', 5, 'P1', 'Eigen')",
                            "insert into tblareapersfunc values ('A', 5, 'P1', -1, 9)"})
        exec(QString::fromUtf8(sql));
    m_ui = std::make_unique<ScopedScriptedUi>();
    m_ed = std::make_unique<TGroupEditor>();
    // Begin comes after the seed, so the editor starts from the groups and persons just inserted.
    QVERIFY(m_ed->Begin());
}

void TestGroups::cleanup()
{
    // The editor goes first, while the scripted UI is still in place; this is the reverse of the
    // order in init.
    m_ed.reset();
    m_ui.reset();
}

void TestGroups::listsAndTexts()
{
    exec(QStringLiteral("insert into tblpgrouppers values ('H', 'P3')"));
    // P3 joined H behind the editor's back, so Begin has to run again before the lists are
    // compared.
    QVERIFY(m_ed->Begin());
    QCOMPARE(m_ed->Groups(), (QStringList{"G", "H"}));
    QStringList available;
    for (const auto& p : m_ed->Available(QStringLiteral("G")))
        available << p.text();
    QCOMPARE(available, (QStringList{"P1|A. Eins", "P2|Zwei"})); // without UseMulti: only persons in no group
    SetDefaultBool(QStringLiteral("UseMulti"), true);
    QVERIFY(m_ed->Begin());
    // With UseMulti on, membership elsewhere no longer excludes a person: G has no members and is
    // offered all three, while H already has P3 and is offered P1 and P2.
    QCOMPARE(m_ed->Available(QStringLiteral("G")).size(), 3);
    QCOMPARE(m_ed->Available(QStringLiteral("H")).size(), 2);
}

// P1 and P2 join G together. P1 has an own link in A and none in B, P2 has none at all, so one
// call covers both the kept and the copied case.
void TestGroups::joiningTakesOverWhereNoOwnLink()
{
    m_ed->Add(QStringLiteral("G"), {QStringLiteral("P1"), QStringLiteral("P2")});
    QVERIFY(m_ed->SavePending());
    // Z1 and Z2 from the group's areas; C has no gates and queues nothing.
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")), (QStringList{"Z1|2", "Z2|2"}));
    QVERIFY(m_ed->Commit());
    // P1 keeps Eigen in A and takes Tag in B; P2 takes Tag in both. C adds nothing because G has
    // no shift row there.
    QCOMPARE(rows(QStringLiteral("select areaid, persid, shiftid from tblareapersshift where reltype = 5 order by persid, areaid")),
             (QStringList{"A|P1|Eigen", "B|P1|Tag", "A|P2|Tag", "B|P2|Tag"}));
    // Functions follow the same rule, one row per keyval. G has keyvals -1 and 1 in B, so each
    // person gets two rows there; in A P1 keeps 9 and P2 gets 1.
    QCOMPARE(rows(QStringLiteral("select areaid, persid, keyval, functionid from tblareapersfunc where reltype = 5 order by persid, areaid, keyval")),
             (QStringList{"A|P1|-1|9", "B|P1|-1|2", "B|P1|1|2", "A|P2|-1|1", "B|P2|-1|2", "B|P2|1|2"}));
    QCOMPARE(rows(QStringLiteral("select pgroupid, persid from tblpgrouppers order by persid")), (QStringList{"G|P1", "G|P2"}));
}

void TestGroups::inAndOutBeforeSavingLeavesNoTrace()
{
    m_ed->Add(QStringLiteral("G"), {QStringLiteral("P1")});
    // Removing a person whose joining is still pending cancels that entry instead of recording a
    // removal, so both pending lists end up empty and Commit has no change to write.
    m_ed->Remove(QStringLiteral("G"), {QStringLiteral("P1")});
    QVERIFY(m_ed->PendingAdded().isEmpty());
    QVERIFY(m_ed->PendingRemoved().isEmpty());
    QVERIFY(m_ed->Commit());
    QVERIFY(rows(QStringLiteral("select persid from tblpgrouppers")).isEmpty());
    // P1 is left out of the query because its seeded link in A is a shift row of type 5 and
    // rightly stays.
    QVERIFY(rows(QStringLiteral("select persid from tblareapersshift where reltype = 5 and persid <> 'P1'")).isEmpty());
    QVERIFY(rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
}

// Adds and removes 2500 persons in single calls, so the editor has to cope with long id lists as
// well as with characters that are special in SQL.
void TestGroups::manyPersonsWithQuotes()
{
    QStringList ids;
    {
        // One transaction for all inserts, committed inside the block so that the persons are in
        // the table before the editor refers to them.
        TScopedTransaction t(transspecial);
        for (int i = 0; i < 2500; ++i) {
            // For i = 37 the id is Q'0037%%: arg fills the number to four digits and leaves the
            // two percent signs. The apostrophe would end an SQL literal and the percent sign is a
            // wildcard in LIKE, so the insert below binds the id as a parameter.
            const QString id = QStringLiteral("Q'%1%%").arg(i, 4, 10, QLatin1Char('0'));
            ids << id;
            SqlExec(t, QStringLiteral("insert into tblperson (persid, lastname) values (:p, :n)"), {{"p", id}, {"n", QStringLiteral("X")}});
        }
        QVERIFY(t.Commit());
    }
    m_ed->Add(QStringLiteral("H"), ids);
    QVERIFY(m_ed->SavePending());
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select count(*) as n from tblpgrouppers where pgroupid = 'H'")).First()["n"].AsInteger(), 2500);
    // H has one function row in B, so 2500 members mean 2500 copies. P1's seeded row lies in A and
    // does not disturb the count.
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select count(*) as n from tblareapersfunc where reltype = 5 and areaid = 'B'")).First()["n"].AsInteger(),
             2500);
    // The persons are saved by now, so this is a real removal that must delete the membership and
    // the copied area rows. Commit is called without SavePending and has to write it itself.
    m_ed->Remove(QStringLiteral("H"), ids);
    QVERIFY(m_ed->Commit());
    QVERIFY(rows(QStringLiteral("select persid from tblpgrouppers")).isEmpty());
    QVERIFY(rows(QStringLiteral("select persid from tblareapersfunc where reltype = 5 and areaid = 'B'")).isEmpty());
    // No message may have appeared during either bulk step.
    QVERIFY(m_ui->texts().isEmpty());
}

void TestGroups::leavingOneOfSeveralGroupsKeepsTheOthers()
{
    SetDefaultBool(QStringLiteral("UseMulti"), true);
    QVERIFY(m_ed->Begin());
    // H is joined first, so P2 already has rows in B when G, which is linked in A and B, follows.
    // Both groups then overlap in B, and leaving G must not take away what H gives there.
    m_ed->Add(QStringLiteral("H"), {QStringLiteral("P2")});
    QVERIFY(m_ed->SavePending());
    m_ed->Add(QStringLiteral("G"), {QStringLiteral("P2")});
    QVERIFY(m_ed->SavePending());
    m_ed->Remove(QStringLiteral("G"), {QStringLiteral("P2")});
    QVERIFY(m_ed->Commit());
    // In B the person keeps what H gives; A (only G) is gone.
    QCOMPARE(rows(QStringLiteral("select areaid, shiftid from tblareapersshift where persid = 'P2'")), QStringList{"B|Nacht"});
    QCOMPARE(rows(QStringLiteral("select areaid, keyval, functionid from tblareapersfunc where persid = 'P2'")), QStringList{"B|-1|3"});
}

// A group's id also stands in the gate, area, pass and membership tables, and a rename has to
// carry it through them all. The rows inserted first put G into those tables that the common seed
// leaves without it.
void TestGroups::renameKeepsAuthorizationsAndPasses()
{
    exec(QStringLiteral("insert into tblgatepers values ('Z1', 1, 6, 'G')"));
    exec(QStringLiteral("insert into tblgatepersshift values ('Z1', 1, 6, 'G', 'Tag')"));
    exec(QStringLiteral("insert into tblgatepersfunc values ('Z1', 1, 6, 'G', -1, 1, 'Tuer')"));
    exec(QStringLiteral("insert into tblpasspers (passid, persid, typefield) values ('Pass', 'G', 6)"));
    exec(QStringLiteral("insert into tblpgrouppers values ('G', 'P3')"));
    // H exists, so the rename is refused with a message and G keeps its name; the second attempt
    // below starts from that unchanged state.
    QVERIFY(!m_ed->RenameGroup(QStringLiteral("G"), QStringLiteral("H")));
    QCOMPARE(m_ui->texts(), QStringList{QStringLiteral("Personengruppe H existiert bereits")});
    // The apostrophe in the new name checks that it reaches the statements as data.
    QVERIFY(m_ed->RenameGroup(QStringLiteral("G"), QStringLiteral("G'neu")));
    QVERIFY(m_ed->Commit());
    for (const char* table : {"tblgatepers", "tblgatepersshift", "tblgatepersfunc", "tblareapers", "tblareapersshift", "tblareapersfunc"})
        QVERIFY(rows(QStringLiteral("select persid from %1 where persid = 'G'").arg(QLatin1String(table))).isEmpty());
    // Three rows, the links of G in A, B and C. The doubled apostrophe is how SQL writes a single
    // one inside a literal.
    QCOMPARE(rows(QStringLiteral("select count(*) from tblareapers where persid = 'G''neu'")), QStringList{"3"});
    QCOMPARE(rows(QStringLiteral("select persid from tblgatepersfunc")), QStringList{"G'neu"});
    QCOMPARE(rows(QStringLiteral("select persid from tblpasspers")), QStringList{"G'neu"});
    QCOMPARE(rows(QStringLiteral("select pgroupid from tblpgrouppers")), QStringList{"G'neu"});
    // Renaming leaves the members' rights as they were, so no action is queued.
    QVERIFY(rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
}

void TestGroups::deleteWithMembersRemovesTheirRowsAndQueuesAll()
{
    // Z7 stands in tblzel but belongs to no area, and Z2 belongs to B but has no row in tblzel.
    // The expected queue contains both, which tells the two sources apart.
    exec(QStringLiteral("insert into tblzel (zelid) values ('Z1')"));
    exec(QStringLiteral("insert into tblzel (zelid) values ('Z7')"));
    m_ed->Add(QStringLiteral("G"), {QStringLiteral("P2")});
    QVERIFY(m_ed->SavePending());
    // Empties the queue filled by the join, so the rows compared at the end were written after
    // this point.
    exec(QStringLiteral("delete from tbltodo"));
    // Two confirmations are queued in advance because the deletion asks while it runs and cannot
    // wait for the test.
    m_ui->pushAnswer(true);
    m_ui->pushAnswer(true);
    QVERIFY(m_ed->DeleteGroup(QStringLiteral("G")));
    QVERIFY(m_ed->Commit());
    QVERIFY(rows(QStringLiteral("select persid from tblareapersshift where persid in ('P2', 'G')")).isEmpty());
    QVERIFY(rows(QStringLiteral("select persid from tblareapersfunc where persid in ('P2', 'G')")).isEmpty());
    QVERIFY(rows(QStringLiteral("select persid from tblpgrouppers")).isEmpty());
    QCOMPARE(rows(QStringLiteral("select pgroupid from tblpgroup order by pgroupid")), (QStringList{"H", "NoGroup"}));
    // Z7 shows that deleting a group with members reaches beyond its areas to what tblzel lists.
    // Z1 is both in tblzel and in area A and still appears once.
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")), (QStringList{"Z1|2", "Z2|2", "Z7|2"}));
}

// SavePending queues actions before Commit has run. If they are consumed in between, the consumer
// has not worked from the committed data, so Commit must queue them again.
void TestGroups::actionConsumedBeforeOkIsQueuedAgain()
{
    m_ed->Add(QStringLiteral("G"), {QStringLiteral("P2")});
    QVERIFY(m_ed->SavePending());
    // Plays the consumer: the two rows queued for Z1 and Z2 are taken away before Commit.
    QVERIFY(DeleteTodo(QStringLiteral("Z1"), TodoKeyTable));
    QVERIFY(DeleteTodo(QStringLiteral("Z2"), TodoKeyTable));
    QVERIFY(m_ed->Commit());
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")), (QStringList{"Z1|2", "Z2|2"}));
}

// Commit tidies the groups' gate functions even when no change is pending. G has no member, while
// H has P3, who owns a key; both groups start with a row for keyval 1.
void TestGroups::okRemovesGroupCodeFunctions()
{
    exec(QStringLiteral("insert into tblgatepersfunc values ('Z1', 1, 6, 'G', 1, 1, 'Tuer')"));
    exec(QStringLiteral("insert into tblgatepersfunc values ('Z1', 1, 6, 'G', -1, 1, 'Tuer')"));
    exec(QStringLiteral("insert into tblgatepersfunc values ('Z1', 1, 6, 'H', 1, 1, 'Tuer')"));
    exec(QStringLiteral("insert into tblpgrouppers values ('H', 'P3')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('1', 'P3', 1, 0, 2)"));
    QVERIFY(m_ed->Commit());
    // G loses its row for keyval 1 and keeps the one for -1; H keeps keyval 1 because of P3's key.
    QCOMPARE(rows(QStringLiteral("select persid, keyval from tblgatepersfunc order by persid, keyval")), (QStringList{"G|-1", "H|1"}));
}

// Starts a QCoreApplication without the GUI, which is enough for the editor's logic. A test that
// creates a widget would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TestGroups)
#include "tst_groups.moc"
