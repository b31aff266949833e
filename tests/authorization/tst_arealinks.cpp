// The area-link matrix on one fixture: the "aktiv" box, the function box and the time-model
// choice as tables of the rows each changes and the change marks; then the save as the key-table
// builder reads it, switching areas, Cancel, the queued actions and a failing record.
#include "authorization/arealinks.h"
#include "authorization/forms/arealinkdlg.h"
#include "controllers/keytable.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/registry.h"
#include "foundation/platform/uiservices.h"
#include "foundation/schema.h"
#include "foundation/translate.h"
#include "foundation/upgrade.h"
#include "tests/support/germanorder.h"
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

// Area A: gates Z1/1 (functions 1 "Tuer" exclusion 7, 2 "Licht", 3 "Alarm" exclusion 7) and Z2/1
// (function 1 again under another name). Area B: gate Z3/1 with function 4.
// Groups: G1 (P1, P2, P3, P6) active with "Tag" and Tuer; G2 (P2, P5, P6) active with "Nacht" and
// Licht on the key and code 1; G3 (P7) without link. P4 is in no group. P5 holds two codes.
// P3 has an own link ("Nacht", Tuer), P6 one with "Nacht" and Alarm.
// The standard time model is the one the program's first start makes (InsertDefaultRows).
const char* const Fixture[] = {
    "insert into tblshift (shiftid) values ('Nacht')",
    "insert into tblshift (shiftid) values ('Tag')",
    "insert into tblarea values ('A')",
    "insert into tblarea values ('B')",
    "insert into tblareagate values ('A', 'Z1', 1)",
    "insert into tblareagate values ('A', 'Z2', 1)",
    "insert into tblareagate values ('B', 'Z3', 1)",
    "insert into tblfunction (zelid, gateid, functionid, functionfield, exlusion1, exlusion2) values ('Z1', 1, 1, 'Tuer', 7, 0)",
    "insert into tblfunction (zelid, gateid, functionid, functionfield, exlusion1) values ('Z1', 1, 2, 'Licht', 0)",
    "insert into tblfunction (zelid, gateid, functionid, functionfield, exlusion1, exlusion16) values ('Z1', 1, 3, 'Alarm', 0, 7)",
    "insert into tblfunction (zelid, gateid, functionid, functionfield, exlusion1) values ('Z2', 1, 1, 'Tuer2', 7)",
    "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z3', 1, 4, 'Tor')",
    "insert into tblpgroup values ('G1')",
    "insert into tblpgroup values ('G2')",
    "insert into tblpgroup values ('G3')",
    "insert into tblpgroup values ('NoGroup')",
    "insert into tblperson (persid, firstname, lastname) values ('P1', 'A', 'Eins')",
    "insert into tblperson (persid, firstname, lastname) values ('P2', 'B', 'Zwei')",
    "insert into tblperson (persid, firstname, lastname) values ('P3', 'C', 'Drei')",
    "insert into tblperson (persid, firstname, lastname) values ('P4', 'D', 'Vier')",
    "insert into tblperson (persid, firstname, lastname) values ('P5', 'E', 'Fuenf')",
    "insert into tblperson (persid, firstname, lastname) values ('P6', 'F', 'Sechs')",
    "insert into tblperson (persid, firstname, lastname) values ('P7', 'G', 'Sieben')",
    "insert into tblpgrouppers values ('G1', 'P1')",
    "insert into tblpgrouppers values ('G1', 'P2')",
    "insert into tblpgrouppers values ('G1', 'P3')",
    "insert into tblpgrouppers values ('G1', 'P6')",
    "insert into tblpgrouppers values ('G2', 'P2')",
    "insert into tblpgrouppers values ('G2', 'P5')",
    "insert into tblpgrouppers values ('G2', 'P6')",
    "insert into tblpgrouppers values ('G3', 'P7')",
    "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('129000000000000000000001', 'P5', 1, 0, 1)",
    "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('129000000000000000000002', 'P5', 1, 0, 2)",
    "insert into tblareapers values ('A', 6, 'G1')",
    "insert into tblareapersshift values ('A', 6, 'G1', 'Tag')",
    "insert into tblareapersfunc values ('A', 6, 'G1', -1, 1)",
    "insert into tblareapers values ('A', 6, 'G2')",
    "insert into tblareapersshift values ('A', 6, 'G2', 'Nacht')",
    "insert into tblareapersfunc values ('A', 6, 'G2', -1, 2)",
    "insert into tblareapersfunc values ('A', 6, 'G2', 1, 2)",
    "insert into tblareapersshift values ('A', 5, 'P1', 'Tag')",
    "insert into tblareapersfunc values ('A', 5, 'P1', -1, 1)",
    "insert into tblareapersfunc values ('A', 5, 'P2', -1, 1)",
    "insert into tblareapersfunc values ('A', 5, 'P2', -1, 2)",
    "insert into tblareapersshift values ('A', 5, 'P2', 'Nacht')",
    "insert into tblareapers values ('A', 5, 'P3')",
    "insert into tblareapersshift values ('A', 5, 'P3', 'Nacht')",
    "insert into tblareapersfunc values ('A', 5, 'P3', -1, 1)",
    "insert into tblareapersshift values ('A', 5, 'P5', 'Nacht')",
    "insert into tblareapersfunc values ('A', 5, 'P5', -1, 2)",
    "insert into tblareapersfunc values ('A', 5, 'P5', 1, 2)",
    "insert into tblareapers values ('A', 5, 'P6')",
    "insert into tblareapersshift values ('A', 5, 'P6', 'Nacht')",
    "insert into tblareapersfunc values ('A', 5, 'P6', -1, 3)",
};

// Writes a row as "active|functions|model" with one digit per function column, so an active row
// with the first of three functions and the model Tag reads "1|100|Tag". An empty model leaves
// nothing after the last bar.
QString state(const TAreaLinkRow& r)
{
    QString bits;
    for (bool f : r.functions)
        bits += f ? u'1' : u'0';
    // The two-argument arg fills %2 and %3 in one pass, so a percent sign in a model name is not
    // taken for a place marker.
    return QStringLiteral("%1|%2|%3").arg(r.active ? 1 : 0).arg(bits, r.shiftid);
}

// One text per row in the matrix's own order, so comparing two snapshots also checks which rows
// exist and how they are sorted.
QStringList snapshot(const TAreaLinkMatrix& m)
{
    QStringList out;
    for (const auto& r : m.Rows())
        out << r.key() + QStringLiteral(": ") + state(r);
    return out;
}

// The rows that differ, as "key: before -> after".
QStringList diff(const QStringList& before, const QStringList& after)
{
    // Rows are paired by position, so both snapshots must come from the same loaded matrix. The
    // key is cut from the second half: "5P4-1: 0|000|" and "5P4-1: 1|000|" give "5P4-1: 0|000| ->
    // 1|000|".
    QStringList out;
    for (int i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i])
            out << before[i] + QStringLiteral(" -> ") + after[i].section(QStringLiteral(": "), 1);
    return out;
}

// Change marks as "key:" plus L for link, F for functions and S for model, in that fixed order.
// They are compared apart from diff because a row can be marked while its visible state stays the
// same, as 5P2-1 is when G1 gets a model.
QStringList marks(const TAreaLinkMatrix& m)
{
    QStringList out;
    for (const QString& key : m.ChangedKeys()) {
        const TAreaLinkChange c = m.Change(key);
        out << key + u':' + (c.link ? QStringLiteral("L") : QString()) + (c.functions ? QStringLiteral("F") : QString()) +
                   (c.shift ? QStringLiteral("S") : QString());
    }
    return out;
}

} // namespace

// The database is made once for all tests; init fills it afresh before each test and each data
// row, and cleanup ends what a test left open. A test may therefore change any fixture row, but
// must itself remove schema objects such as triggers.
class TestAreaLinks : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();
    void cleanup();

    void load();
    void edit_data();
    void edit();
    void saveWritesMembersRowsAndQueuesOncePerController();
    void switchingAreasSavesAndCancelUndoes();
    void failingRecordIsRolledBackAndShown();
    void actionConsumedBeforeOkIsQueuedAgain();
    void loadsAgreeWithQueryPerRow();
    void rowsInGermanOrder();
    void linkOverview();
    void shiftWindow_data();
    void shiftWindow();
    void memberOfSeveralGroupsShowsItsModel();
    void standardModelOfAnyLanguage_data();
    void standardModelOfAnyLanguage();

private:
    void exec(const QString& sql) { m_db->exec(sql); }
    QStringList rows(const QString& sql) { return m_db->rows(sql); }
    QList<int> rowsOf(const TAreaLinkMatrix& m, const QStringList& keys);

    // Lives from initTestCase to cleanupTestCase; the tests share its schema, not its rows.
    std::unique_ptr<ScopedTestDatabase> m_db;
    // Replaced for each test, so texts() holds only the messages of the running one. The edit
    // cases compare that whole list, and a message left over from an earlier case would fail them.
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

// When a check fails here, QTest runs none of the test functions, so they can rely on an open
// database with the upgraded schema.
void TestAreaLinks::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
}

// The order matters: old rows go first, then the program's default rows bring the standard time
// model, then Fixture adds its own data. Fixture itself holds no standard model, and the cases
// that activate a link need one.
void TestAreaLinks::init()
{
    // Names every table Fixture writes to, and also the queue and the time zones. A table newly
    // used in Fixture has to be added here, or its rows would be inserted a second time for the
    // next test.
    m_db->clearTables({"tbltodo", "tblshift", "tbltimezone", "tblarea", "tblareagate", "tblfunction", "tblpgroup", "tblperson", "tblpgrouppers",
                              "tblkey", "tblareapers", "tblareapersfunc", "tblareapersshift"});
    m_ui = std::make_unique<ScopedScriptedUi>();
    QVERIFY(InsertDefaultRows(*ClientDatabase, m_db->path()));
    for (const char* sql : Fixture)
        exec(QString::fromUtf8(sql));
}

// A failed check returns from a test at once and can leave the dialog transaction open;
// linkOverview too calls neither Commit nor Rollback. Ending it here keeps its unsaved rows out of
// the next test.
void TestAreaLinks::cleanup()
{
    if (ClientDatabase->InTransaction(transdlg))
        ClientDatabase->Rollback(transdlg);
    m_ui.reset();
}

// Turns row keys into the row numbers the edit methods take. The numbers belong to this loaded
// matrix, so they are looked up after Load.
QList<int> TestAreaLinks::rowsOf(const TAreaLinkMatrix& m, const QStringList& keys)
{
    QList<int> out;
    for (const QString& k : keys)
        out << m.RowOf(k);
    return out;
}

// Checks the columns, each row's state and the group flag against Fixture, before the other tests
// build on the same rows.
void TestAreaLinks::load()
{
    TAreaLinkMatrix m;
    QVERIFY(m.Load(QStringLiteral("A")));
    QStringList columns;
    // Fixture puts the exclusion number in either the first or the sixteenth field, so the sum of
    // both slots shows that the two ends of the list are read: Licht gives 0 + 0 and Alarm 0 + 7.
    for (const auto& c : m.Columns())
        columns << QStringLiteral("%1 %2 %3").arg(c.functionid).arg(c.name).arg(c.exclusions[0] + c.exclusions[15]);
    QCOMPARE(columns.size(), 3); // one column per function number
    // The first column is left out because function 1 is called Tuer at Z1 and Tuer2 at Z2; the
    // test does not fix which name is shown.
    QCOMPARE(columns.mid(1), (QStringList{"2 Licht 0", "3 Alarm 7"}));
    // A key is the relation type, the id and the key value: "6G2-1" is G2's key row, "6G21" and
    // "6G22" are its rows for codes 1 and 2. G2 has code rows because its member P5 holds these
    // codes; G1 has none. Code rows show no model. P2 shows 110, Tuer from G1 and Licht from G2.
    QCOMPARE(snapshot(m), (QStringList{"6G1-1: 1|100|Tag", "6G2-1: 1|010|Nacht", "6G21: 1|010|", "6G22: 1|000|", "6G3-1: 0|000|",
                                       "5P1-1: 0|100|Tag", "5P2-1: 0|110|Nacht", "5P3-1: 1|100|Nacht", "5P4-1: 0|000|", "5P5-1: 0|010|Nacht",
                                       "5P51: 0|010|", "5P52: 0|000|", "5P6-1: 1|001|Nacht", "5P7-1: 0|000|"}));
    // The flag is set for any number of groups other than one, so it covers a person in no group
    // as well as one in two.
    QVERIFY(m.Rows()[m.RowOf("5P4-1")].severalGroups);                             // in no group
    QVERIFY(m.Rows()[m.RowOf("5P2-1")].severalGroups);                             // in two
    QVERIFY(!m.Rows()[m.RowOf("5P1-1")].severalGroups);
    QVERIFY(m.StandardModelExists());
}

// Each case is one edit on a freshly loaded area A, with the rows it may change, the marks it sets
// and the messages it shows. The expected lists are complete: a row that changes without being
// named fails the case.
void TestAreaLinks::edit_data()
{
    // "active", "function" or "shift"; it decides how arg is read. For "active" 1 means on and 0
    // off, for "shift" arg is the model's name, and for "function" it is the column index, not the
    // function number: 2 means Alarm, which is function 3. A leading minus unticks.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QStringList>("selected");
    QTest::addColumn<QString>("arg");
    // False removes the standard model from the database before the matrix is loaded.
    QTest::addColumn<bool>("standard");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QStringList>("shown");
    // The standard model as the first start of this process's language named it.
    const QString std = StandardTimeModelName();

    // P4 has no model, so activating also gives the standard one, which sets the S mark beside L.
    QTest::newRow("activate a person without model") << "active" << QStringList{"5P4-1"} << "1" << true
                                                      << QStringList{"5P4-1: 0|000| -> 1|000|" + std} << QStringList{"5P4-1:LS"} << QStringList{};
    // With no standard model to give, the link is still made; the model stays empty and only L is
    // marked.
    QTest::newRow("activate a person, no standard model") << "active" << QStringList{"5P4-1"} << "1" << false
                                                          << QStringList{"5P4-1: 0|000| -> 1|000|"} << QStringList{"5P4-1:L"} << QStringList{};
    // P1 already shows Tag from G1. That model is kept as it is, so there is no S mark and the
    // standard model is not used.
    QTest::newRow("activate a person with a model") << "active" << QStringList{"5P1-1"} << "1" << true
                                                    << QStringList{"5P1-1: 0|100|Tag -> 1|100|Tag"} << QStringList{"5P1-1:L"} << QStringList{};
    // P7 is a member of G3 and had no model, so it takes the group's. Its own row stays inactive,
    // hence S without L.
    QTest::newRow("activate a group") << "active" << QStringList{"6G3-1"} << "1" << true
                                      << QStringList{"6G3-1: 0|000| -> 1|000|" + std, "5P7-1: 0|000| -> 0|000|" + std}
                                      << QStringList{"6G3-1:LS", "5P7-1:S"} << QStringList{};
    // No model means nothing to hand on, so the member P7 is neither changed nor marked.
    QTest::newRow("activate a group, no standard model") << "active" << QStringList{"6G3-1"} << "1" << false
                                                         << QStringList{"6G3-1: 0|000| -> 1|000|"} << QStringList{"6G3-1:L"} << QStringList{};
    // Members with a link of their own (P3, P6) keep functions and model; P2 keeps what G2 gives.
    QTest::newRow("deactivate a group") << "active" << QStringList{"6G1-1"} << "0" << true
                                        << QStringList{"6G1-1: 1|100|Tag -> 0|000|", "5P1-1: 0|100|Tag -> 0|000|",
                                                       "5P2-1: 0|110|Nacht -> 0|010|Nacht"}
                                        << QStringList{"6G1-1:LFS", "5P1-1:FS", "5P2-1:F"} << QStringList{};
    // P2 falls back to what G1 gives, from 110 with Nacht to 100 with Tag, while P5 has only G2
    // and loses everything, on code 1 too. P6 has a link of its own and is left out. The group's
    // empty row for code 2 is marked as well, but P5's is not.
    QTest::newRow("deactivate the other group") << "active" << QStringList{"6G2-1"} << "0" << true
                                                << QStringList{"6G2-1: 1|010|Nacht -> 0|000|", "6G21: 1|010| -> 0|000|",
                                                               "6G22: 1|000| -> 0|000|", "5P2-1: 0|110|Nacht -> 0|100|Tag",
                                                               "5P5-1: 0|010|Nacht -> 0|000|", "5P51: 0|010| -> 0|000|"}
                                                << QStringList{"6G2-1:LFS", "6G21:F", "6G22:F", "5P2-1:FS", "5P5-1:FS", "5P51:F"}
                                                << QStringList{};
    // P3 drops its own Nacht and takes G1's Tag. The functions read 100 before and after, yet F is
    // marked because they now come from the group.
    QTest::newRow("deactivate a person in one group") << "active" << QStringList{"5P3-1"} << "0" << true
                                                      << QStringList{"5P3-1: 1|100|Nacht -> 0|100|Tag"} << QStringList{"5P3-1:LFS"}
                                                      << QStringList{};
    // G1 and G2: the functions of both, the later group's model; G2's code row has no row at P6.
    QTest::newRow("deactivate a person in two groups") << "active" << QStringList{"5P6-1"} << "0" << true
                                                       << QStringList{"5P6-1: 1|001|Nacht -> 0|110|Nacht"} << QStringList{"5P6-1:LFS"}
                                                       << QStringList{};
    // Column 1 is Licht. P1 gains it; P2 already has it through G2 and gets no mark; P3 and P6
    // have links of their own and keep their functions.
    QTest::newRow("group tick reaches members without own link") << "function" << QStringList{"6G1-1"} << "1" << true
                                                                 << QStringList{"6G1-1: 1|100|Tag -> 1|110|Tag", "5P1-1: 0|100|Tag -> 0|110|Tag"}
                                                                 << QStringList{"6G1-1:F", "5P1-1:F"} << QStringList{};
    // The tick is made on the row for code 1, so it reaches only P5's row for the same code. The
    // key rows of G2 and its members stay as they are.
    QTest::newRow("group code tick reaches members with that code") << "function" << QStringList{"6G21"} << "0" << true
                                                                    << QStringList{"6G21: 1|010| -> 1|110|", "5P51: 0|010| -> 0|110|"}
                                                                    << QStringList{"6G21:F", "5P51:F"} << QStringList{};
    // P4 has no function and could take Alarm, but P3 holds Tuer with the same exclusion number 7.
    // The whole selection is refused, so P4 stays unchanged too, and one message is shown.
    QTest::newRow("conflict in the second row refuses all") << "function" << QStringList{"5P4-1", "5P3-1"} << "2" << true
                                                            << QStringList{} << QStringList{}
                                                            << QStringList{"Funktion Alarm steht im Wiederspruch zu Funktion Tuer."};
    // Tuer is held by G1 and by its members P1 and P2. The refusal leaves the group and its
    // members without changes or marks, and the conflict is reported once, not once per row.
    QTest::newRow("conflict in a member refuses the group") << "function" << QStringList{"6G1-1"} << "2" << true << QStringList{}
                                                            << QStringList{}
                                                            << QStringList{"Funktion Alarm steht im Wiederspruch zu Funktion Tuer."};
    // P3 loses Tuer and, with a link of its own, stays active. P4 never had Tuer, so the same
    // untick leaves it without a mark.
    QTest::newRow("untick") << "function" << QStringList{"5P3-1", "5P4-1"} << "-0" << true << QStringList{"5P3-1: 1|100|Nacht -> 1|000|Nacht"}
                            << QStringList{"5P3-1:F"} << QStringList{};
    // Only P1 visibly changes. P2 already shows Nacht from G2, and P3 and P6 keep the Nacht of
    // their own links, but all three are marked S as members of the group.
    QTest::newRow("model for a group") << "shift" << QStringList{"6G1-1"} << "Nacht" << true
                                       << QStringList{"6G1-1: 1|100|Tag -> 1|100|Nacht", "5P1-1: 0|100|Tag -> 0|100|Nacht"}
                                       << QStringList{"6G1-1:S", "5P1-1:S", "5P2-1:S", "5P3-1:S", "5P6-1:S"} << QStringList{};
    // A member of two groups takes a model too: the one of its last group that has one.
    QTest::newRow("model for a group reaches a member of two groups")
        << "shift" << QStringList{"6G2-1"} << "Tag" << true
        << QStringList{"6G2-1: 1|010|Nacht -> 1|010|Tag", "5P2-1: 0|110|Nacht -> 0|110|Tag", "5P5-1: 0|010|Nacht -> 0|010|Tag"}
        << QStringList{"6G2-1:S", "5P2-1:S", "5P5-1:S", "5P6-1:S"} << QStringList{};
    // An active link may have no model. The code row 5P51 is selected too, but is neither changed
    // nor marked, as the model belongs to the key row.
    QTest::newRow("no model for a person") << "shift" << QStringList{"5P3-1", "5P51"} << "" << true
                                           << QStringList{"5P3-1: 1|100|Nacht -> 1|100|"} << QStringList{"5P3-1:S"} << QStringList{};
}

// Runs one case on the matrix in memory; nothing is saved, so the marks are still there to
// compare.
void TestAreaLinks::edit()
{
    QFETCH(QString, op);
    QFETCH(QStringList, selected);
    QFETCH(QString, arg);
    QFETCH(bool, standard);
    QFETCH(QStringList, changes);
    QFETCH(QStringList, marked);
    QFETCH(QStringList, shown);
    // Has to happen before Load, so that the matrix is filled from a database without the standard
    // model.
    if (!standard)
        m_db->exec(QStringLiteral("delete from tblshift where shiftid = '%1'").arg(StandardTimeModelName()));
    TAreaLinkMatrix m;
    QVERIFY(m.Load(QStringLiteral("A")));
    const QStringList before = snapshot(m);
    const QList<int> rows = rowsOf(m, selected);
    if (op == QLatin1String("active"))
        m.SetActive(rows, arg == QLatin1String("1"));
    else if (op == QLatin1String("function"))
        QCOMPARE(m.SetFunction(rows, qAbs(arg.toInt()), !arg.startsWith(u'-')), shown.isEmpty());
    else
        m.SetShift(rows, arg);
    QCOMPARE(diff(before, snapshot(m)), changes);
    QCOMPARE(marks(m), marked);
    // Also proves that the cases with an empty list show no message at all.
    QCOMPARE(m_ui->texts(), shown);
}

// Makes one group edit and one person edit, saves twice and commits, then compares the stored
// rows. Each step between checks the queue, as saving and committing both write to it.
void TestAreaLinks::saveWritesMembersRowsAndQueuesOncePerController()
{
    TAreaLinkEditor ed;
    QVERIFY(ed.Begin());
    QVERIFY(ed.ShowArea(QStringLiteral("A")));
    TAreaLinkMatrix& m = ed.Matrix();
    QVERIFY(m.SetFunction({m.RowOf("6G1-1")}, 1, true));
    m.SetActive({m.RowOf("5P6-1")}, false);
    QVERIFY(m.Save());
    // Several rows changed, but area A has two controllers, so there is one entry for each. They
    // are already there before Commit.
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")), (QStringList{"Z1|1", "Z2|1"}));
    // Emptied so that an entry found after the second Save could come only from that call.
    exec(QStringLiteral("delete from tbltodo"));
    QVERIFY(!m.Save()); // nothing changed: nothing queued
    QVERIFY(rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
    // Queues the controllers of the saved area once more. The last check finds Z1 and Z2 again
    // although their entries were deleted and the second Save had nothing to write.
    QVERIFY(ed.Commit());
    // What the builder reads: the members' reltype-5 rows.
    QCOMPARE(rows(QStringLiteral("select persid, keyval, functionid from tblareapersfunc where reltype = 5 and areaid = 'A' "
                                 "order by persid, keyval, functionid")),
             (QStringList{"P1|-1|1", "P1|-1|2", "P2|-1|1", "P2|-1|2", "P3|-1|1", "P5|-1|2", "P5|1|2", "P6|-1|1", "P6|-1|2"}));
    // P6 lost its own link and now stores Nacht from G2, the later of its two groups.
    QCOMPARE(rows(QStringLiteral("select persid, shiftid from tblareapersshift where reltype = 5 order by persid")),
             (QStringList{"P1|Tag", "P2|Nacht", "P3|Nacht", "P5|Nacht", "P6|Nacht"}));
    // This table holds only links of one's own: P6's row is gone and P3's remains, while members
    // served by a group have function and model rows but none here.
    QCOMPARE(rows(QStringLiteral("select reltype, persid from tblareapers order by reltype, persid")),
             (QStringList{"5|P3", "6|G1", "6|G2"}));
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")), (QStringList{"Z1|1", "Z2|1"}));
}

// Follows one unsaved edit through a change of area and then Cancel: the link must be undone, the
// queue entries must not.
void TestAreaLinks::switchingAreasSavesAndCancelUndoes()
{
    TAreaLinkEditor ed;
    QVERIFY(ed.Begin());
    QCOMPARE(ed.Areas(), (QStringList{"A", "B"}));
    QVERIFY(ed.ShowArea(QStringLiteral("A")));
    ed.Matrix().SetActive({ed.Matrix().RowOf("5P4-1")}, true);
    // Showing another area first saves the one being left, so P4's link is written without a call
    // to Save.
    QVERIFY(ed.ShowArea(QStringLiteral("B")));
    QCOMPARE(ed.Matrix().Columns().size(), 1);
    // Read inside the dialog transaction, because the link is written there but not yet committed.
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select persid from tblareapers where areaid = 'A' and persid = 'P4'")).Count(), 1);
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")), (QStringList{"Z1|1", "Z2|1"}));
    ed.Rollback();
    QVERIFY(rows(QStringLiteral("select persid from tblareapers where persid = 'P4'")).isEmpty());
    // The queue entries outlast Cancel, unlike the link rows, so a controller may be asked to
    // update although nothing changed for it.
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")), (QStringList{"Z1|1", "Z2|1"}));
}

// Lets the database refuse one person's rows and checks that the rest of the save still goes
// through.
void TestAreaLinks::failingRecordIsRolledBackAndShown()
{
    exec(QStringLiteral("create exception e_links_test 'refused'"));
    // Fires only for inserts of P1's function rows. The tick on G1 writes both G1 and its member
    // P1, which gives one record that succeeds and one that fails in the same save.
    exec(QStringLiteral("create trigger t_links_test for tblareapersfunc before insert as begin if (new.persid = 'P1') then "
                        "exception e_links_test; end"));
    TAreaLinkEditor ed;
    QVERIFY(ed.Begin());
    QVERIFY(ed.ShowArea(QStringLiteral("A")));
    QVERIFY(ed.Matrix().SetFunction({ed.Matrix().RowOf("6G1-1")}, 1, true));
    // Commit still succeeds: a refused record is reported to the user and does not stop the
    // others.
    QVERIFY(ed.Commit());
    // Dropped before the checks, since a failed check returns at once and would leave the trigger
    // to disturb later tests in the same database. The trigger goes first because it uses the
    // exception, which cannot be dropped while in use.
    exec(QStringLiteral("drop trigger t_links_test"));
    exec(QStringLiteral("drop exception e_links_test"));
    QCOMPARE(m_ui->texts().size(), 1);
    QVERIFY2(m_ui->texts().first().startsWith(QStringLiteral("Datensatz nicht gespeichert")) &&
                 m_ui->texts().first().contains(QStringLiteral("E_LINKS_TEST")),
             qPrintable(m_ui->texts().first()));
    // P1's record was undone whole; the others were written.
    QCOMPARE(rows(QStringLiteral("select keyval, functionid from tblareapersfunc where persid = 'P1'")), QStringList{"-1|1"});
    // G1 has its new function 2 beside function 1, so only P1's record was taken back.
    QCOMPARE(rows(QStringLiteral("select functionid from tblareapersfunc where persid = 'G1' order by functionid")), (QStringList{"1", "2"}));
}

// Covers an entry taken from the queue between the save and OK. Whoever took it could not yet see
// the uncommitted links, so Commit has to queue the controller again.
void TestAreaLinks::actionConsumedBeforeOkIsQueuedAgain()
{
    TAreaLinkEditor ed;
    QVERIFY(ed.Begin());
    QVERIFY(ed.ShowArea(QStringLiteral("B")));
    ed.Matrix().SetActive({ed.Matrix().RowOf("5P1-1")}, true);
    // Leaving area B saves it and queues its only controller, Z3.
    QVERIFY(ed.ShowArea(QStringLiteral("A")));
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{"Z3|1"});
    // Stands in for the controller's update, which removes the entry once it has been handled.
    QVERIFY(DeleteTodo(QStringLiteral("Z3"), TodoConfiguration));
    QVERIFY(ed.Commit());
    // Commit remembers Z3 although area A is now shown, and adds neither Z1 nor Z2, because
    // nothing was changed in A.
    QCOMPARE(rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{"Z3|1"});
}

// Two ways of loading the same area must give the same rows in the same order with the same state.
// A change to one of them has to be made in the other too.
void TestAreaLinks::loadsAgreeWithQueryPerRow()
{
    TAreaLinkMatrix a, b;
    QVERIFY(a.Load(QStringLiteral("A")));
    QVERIFY(b.LoadQueryPerRow(QStringLiteral("A")));
    QCOMPARE(snapshot(a), snapshot(b));
}

// Groups, then persons, each in the German order of their ids (the engine gives byte order).
void TestAreaLinks::rowsInGermanOrder()
{
    // Removes Fixture's persons, groups and links so that only the ids under test are left. Area A
    // stays, as Load needs it.
    m_db->clearTables({"tblpgroup", "tblperson", "tblpgrouppers", "tblkey", "tblareapers", "tblareapersfunc", "tblareapersshift"});
    {
        TScopedTransaction t(transmain);
        // Inserted in byte order, which differs from the expected one, so the order of insertion
        // cannot make the test pass. Each id is used for a person and for a group.
        for (const QString& id : tav::test::ByteOrder()) {
            SqlExec(t, QStringLiteral("insert into tblperson (persid, lastname) values (:p, :l)"),
                    {{QStringLiteral("p"), id}, {QStringLiteral("l"), id}});
            SqlExec(t, QStringLiteral("insert into tblpgroup (pgroupid) values (:g)"), {{QStringLiteral("g"), id}});
        }
        QVERIFY(t.Commit());
    }
    TAreaLinkMatrix m;
    QVERIFY(m.Load(QStringLiteral("A")));
    QStringList groups, persons;
    // Splits the rows by type but keeps their order, so each list can be compared with the German
    // order by itself.
    for (const TAreaLinkRow& r : m.Rows())
        (r.reltype == KtcRelGroup ? groups : persons) << r.persid;
    QCOMPARE(groups, tav::test::GermanOrder());
    QCOMPARE(persons, tav::test::GermanOrder());
    QCOMPARE(m.Rows().first().reltype, KtcRelGroup);
}

// Checks that the overview joins a person's key and codes into one row per area, taking the shown
// area from the matrix with its unsaved edits and the other area from the database.
void TestAreaLinks::linkOverview()
{
    exec(QStringLiteral("insert into tblareapersfunc values ('B', 5, 'P5', -1, 4)"));
    // Function 2 belongs to no gate of area B, yet the link counts and shows up in B's row.
    exec(QStringLiteral("insert into tblareapersfunc values ('B', 5, 'P5', 2, 2)"));
    exec(QStringLiteral("insert into tblareapersshift values ('B', 5, 'P5', 'Tag')"));
    TAreaLinkEditor ed;
    QVERIFY(ed.Begin());
    QVERIFY(ed.ShowArea(QStringLiteral("A")));
    TAreaLinkMatrix& m = ed.Matrix();
    QVERIFY(m.SetFunction({m.RowOf("5P52")}, 0, true)); // unsaved, code 2
    // Asked for the key row, but the tick just made on code 2 counts as well.
    const TLinkOverview o = AreaLinkOverview(m, m.RowOf("5P5-1"));
    QCOMPARE(o.header, (QStringList{"P5", "Fuenf", "E"}));
    QCOMPARE(o.functionIds, (QList<int>{1, 2, 3, 4}));
    QStringList rows;
    for (const auto& r : o.rows) {
        QString bits;
        for (bool f : r.functions)
            bits += f ? u'1' : u'0';
        rows << r.area + u'|' + bits + u'|' + r.shiftid;
    }
    // The digits follow functions 1 to 4. In A, Licht is stored and Tuer is the unsaved tick,
    // giving 1100; in B, function 4 on the key and function 2 on code 2 give 0101.
    QCOMPARE(rows, (QStringList{"A|1100|Nacht", "B|0101|Tag"}));
}

void TestAreaLinks::shiftWindow_data()
{
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("several");
    QTest::addColumn<int>("reltype");
    QTest::addColumn<QString>("shift");
    QTest::addColumn<QString>("expected"); // caption|model|enabled|whole day
    QTest::newRow("own model") << true << false << 5 << "Tag" << "Zeitmodell Tag|Tag|1|0";
    QTest::newRow("taken over model") << false << false << 5 << "Tag" << "Zeitmodell Tag|Tag|1|0";
    // Same result as for a member of one group: the flag for several groups does not change what
    // the window shows.
    QTest::newRow("several groups") << false << true << 5 << "Tag" << "Zeitmodell Tag|Tag|1|0";
    // An active link without a model is valid around the clock, so the window is enabled and shows
    // the whole day.
    QTest::newRow("active without model") << true << true << 5 << "" << "Zeitmodell||1|1";
    // Without a link and without a model there is nothing to show, so the window is disabled and
    // the whole day is not marked.
    QTest::newRow("inactive without model") << false << false << 6 << "" << "Zeitmodell||0|0";
}

// The row is built by hand, as the window's state depends on the row alone and needs no loaded
// matrix.
void TestAreaLinks::shiftWindow()
{
    QFETCH(bool, active);
    QFETCH(bool, several);
    QFETCH(int, reltype);
    QFETCH(QString, shift);
    QFETCH(QString, expected);
    TAreaLinkRow r;
    r.active = active;
    r.severalGroups = several;
    r.reltype = reltype;
    r.shiftid = shift;
    const TShiftWindowState s = ShiftWindowState(r);
    QCOMPARE(QStringLiteral("%1|%2|%3|%4").arg(s.caption, s.model).arg(s.enabled ? 1 : 0).arg(s.wholeDay ? 1 : 0), expected);
}

// A member of two groups without a link of its own gets the model of its last group with a model;
// the matrix and the side window show it as they show a member of one group, and it is what the
// save stores for the person's keys.
void TestAreaLinks::memberOfSeveralGroupsShowsItsModel()
{
    TAreaLinkEditor ed;
    QVERIFY(ed.Begin());
    QVERIFY(ed.ShowArea(QStringLiteral("A")));
    TAreaLinkMatrix& m = ed.Matrix();
    TAreaLinkTableModel table(m, true);
    // Joins the text of the matrix's model cell with the side window's caption, model and enabled
    // state, so one comparison shows that both agree. It reads the matrix anew at each call and so
    // sees edits made in between.
    const auto shown = [&](const QString& key) {
        const int row = m.RowOf(key);
        const TShiftWindowState s = ShiftWindowState(m.Rows()[row]);
        return QStringLiteral("%1|%2|%3|%4").arg(table.index(row, table.ShiftColumn()).data().toString(), s.caption, s.model).arg(s.enabled ? 1 : 0);
    };
    QCOMPARE(shown("5P1-1"), QStringLiteral("Tag|Zeitmodell Tag|Tag|1"));       // in G1 only
    QCOMPARE(shown("5P2-1"), QStringLiteral("Nacht|Zeitmodell Nacht|Nacht|1")); // in G1 and G2
    QCOMPARE(shown("5P4-1"), QStringLiteral("|Zeitmodell||0"));                 // in no group
    // G2 without a model: P2 takes G1's.
    m.SetShift({m.RowOf(QStringLiteral("6G2-1"))}, QString());
    QCOMPARE(shown("5P2-1"), QStringLiteral("Tag|Zeitmodell Tag|Tag|1"));
    QVERIFY(ed.Commit());
    // The stored model is the one shown before Commit: Tag from G1, after G2 lost its own.
    QCOMPARE(rows(QStringLiteral("select shiftid from tblareapersshift where areaid = 'A' and reltype = 5 and persid = 'P2'")),
             QStringList{"Tag"});
}

// A database keeps the standard model its first start named in the language of that start; the
// editor finds it under any language and gives it to the persons and groups it activates.
void TestAreaLinks::standardModelOfAnyLanguage_data()
{
    QTest::addColumn<int>("madeIn"); // 0: no language setting
    QTest::addColumn<int>("editedIn");
    QTest::addColumn<QString>("model");
    // Without a setting the language id is 1033, but there is no English table, so the texts and
    // the model's name stay German.
    QTest::newRow("made without a language setting, edited in German") << 0 << 1031 << "immer";
    QTest::newRow("made in English, edited in German") << 1033 << 1031 << "always";
    // The name stays as the database was made; editing in English must not look for "always".
    QTest::newRow("made in German, edited in English") << 1031 << 1033 << "immer";
    QTest::newRow("made in German, edited in German") << 1031 << 1031 << "immer";
}

// Builds a program folder, a registry and a new database in a temporary folder, makes the database
// in one language and edits it in the other.
void TestAreaLinks::standardModelOfAnyLanguage()
{
    QFETCH(int, madeIn);
    QFETCH(int, editedIn);
    QFETCH(QString, model);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("prog")) && QDir().mkpath(dir.filePath("data")));
    // Switches the language as an installation would: the ini file names a registry key, and that
    // key holds the language id. With id 0 the ini file stays empty. The registry folders must be
    // redirected before the first call, because it writes to LocalMachine.
    const auto language = [&dir](int id) {
        QFile ini(dir.filePath("prog/sys.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (id != 0) {
            ini.write("[System]\n$LanguageKey=Software\\Firma\\Zutritt\n");
            TRegistry reg(RegistryRoot::LocalMachine);
            QVERIFY(reg.openKey("Software\\Firma\\Zutritt", true));
            QVERIFY(reg.writeInteger("InstLanguage", id));
        }
        // Closed before the translator is reset, so that the new content is on disk when the
        // settings are read again.
        ini.close();
        // An English installation has its English table; without one the texts stay German.
        QFile::remove(dir.filePath("prog/Trans.EN"));
        if (id == 1033) {
            QFile table(dir.filePath("prog/Trans.EN"));
            QVERIFY(table.open(QIODevice::WriteOnly));
            table.write("Warnung;Warning\n");
        }
        // Drops the language loaded before, so that the second call in the test takes effect.
        ResetTranslator();
        QCOMPARE(GetLanguageId(), id == 0 ? 1033 : id);
    };
    SetProgramFilePath(dir.filePath("prog/TavConfigPro"));
    SetRegistryFolders(dir.filePath("reg"), dir.filePath("reg"));
    TTavClientDatabase* const previous = ClientDatabase;
    // Runs on every way out, failed checks included. Without it ClientDatabase would point to the
    // local database after that is gone, and cleanup uses the pointer right after the test.
    const auto restore = qScopeGuard([previous] {
        ClientDatabase = previous;
        ResetTranslator();
        SetRegistryFolders(QString(), QString());
        SetProgramFilePath(QString());
    });

    // The new database as the selection dialog makes it, then the program's first start.
    language(madeIn);
    {
        // The service is needed only to create the database, so its scope ends before the file is
        // opened.
        tav::test::ScopedDbService service;
        QVERIFY(service.ok());
        QVERIFY2(CreateNewDatabase(QString(), dir.filePath("data"), "NEU.FDB"), qPrintable(m_ui->texts().join(" / ")));
    }
    TTavClientDatabase db;
    db.Open(dir.filePath("data/NEU.FDB"), QStringLiteral("masterkey"));
    // UpgradeDatabase and transmain take no database of their own but work on ClientDatabase, so
    // it must point to the new one first.
    ClientDatabase = &db;
    QVERIFY(UpgradeDatabase());
    {
        TScopedTransaction t(transmain);
        // Leaves out Nacht and Tag, so the test adds no time model besides those the new database
        // got at its first start.
        for (const char* sql : Fixture)
            if (!QByteArray(sql).startsWith("insert into tblshift"))
                SqlExec(transmain, QString::fromUtf8(sql));
        QVERIFY(t.Commit());
    }

    // Changed only after the database is complete, so the standard model keeps the name from
    // madeIn while the matrix is loaded under editedIn.
    language(editedIn);
    TAreaLinkMatrix m;
    QVERIFY(m.Load(QStringLiteral("A")));
    QVERIFY(m.StandardModelExists());
    QCOMPARE(m.StandardModel(), model);
    // Neither row has a model, so activating them must give the standard one under its stored
    // name, not under the name the current language would use.
    m.SetActive(rowsOf(m, {"5P4-1", "6G3-1"}), true);
    QCOMPARE(m.Rows()[m.RowOf("5P4-1")].shiftid, model);
    QCOMPARE(m.Rows()[m.RowOf("6G3-1")].shiftid, model);
    QCOMPARE(m.Rows()[m.RowOf("5P7-1")].shiftid, model); // the member of the group
}

// Runs with a QCoreApplication only. The table model from the dialog's header works without a GUI,
// but a test that creates a widget would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TestAreaLinks)
#include "tst_arealinks.moc"
