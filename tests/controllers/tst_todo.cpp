// The pending-work queue: the add rules on every path, the stamps every add renews, the
// all-controllers rollback, the deletes and the commit that fails.
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/platform/tavdatetime.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/commitfailure.h"
#include "tests/support/testdb.h"

#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedCommitFailure;
using tav::test::ScopedTestDatabase;

namespace {

const QDateTime OldDate(QDate(2020, 1, 2), QTime(3, 4, 5));
const QDateTime NowDate(QDate(2026, 6, 7), QTime(8, 9, 10));

// "ZELID:ACTION" rows inserted with the old date before the call.
void insertRows(ScopedTestDatabase& db, const QStringList& rows)
{
    for (const QString& row : rows) {
        const QStringList parts = row.split(u':');
        TTavTransaction t(db.db());
        t.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&t);
        // The fixed text 'old' tells a renewed row from a replaced one: a pending row that an add
        // only stamps again reads Z1:2:new:old, while a fresh insert carries the action's name, as
        // in Z1:2:new:Schlüsseltabelle.
        q.SetSQL(QStringLiteral("insert into tbltodo (zelid, actionfield, description, submitted, parameterfield) "
                                "values (:z, :a, 'old', :d, '')"));
        q.ParamByName(QStringLiteral("z")).SetString(parts.at(0));
        q.ParamByName(QStringLiteral("a")).SetInteger(parts.at(1).toInt());
        q.ParamByName(QStringLiteral("d")).SetDateTime(TDateTime::fromWallClock(OldDate));
        q.ExecSQL();
        t.Commit();
    }
}

void insertControllers(ScopedTestDatabase& db, const QStringList& ids)
{
    for (const QString& id : ids) {
        TTavTransaction t(db.db());
        t.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&t);
        q.SetSQL(QStringLiteral("insert into tblzel (zelid) values (:z)"));
        q.ParamByName(QStringLiteral("z")).SetString(id);
        q.ExecSQL();
        t.Commit();
    }
}

// Committed rows as "ZELID:ACTION:age:description", sorted, read in a fresh transaction; the age
// is "old", "new" (the clock's time), "new+<n>ms", "none" or the date itself.
QStringList committedRows(ScopedTestDatabase& db)
{
    // This is a transaction of its own, so work still open under transdlg stays out of the result.
    // Tests call it in the middle of a caller's transaction to prove that nothing has been
    // committed yet.
    TTavTransaction t(db.db());
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(QStringLiteral("select zelid, actionfield, submitted, description from tbltodo order by zelid, actionfield"));
    q.Open();
    QStringList rows;
    for (q.First(); !q.Eof(); q.Next()) {
        const TTavField& submitted = q.FieldByName(QStringLiteral("submitted"));
        // Stored times are wall-clock times: compared with the wall clocks of the two dates.
        const QDateTime when = submitted.AsDateTime().toWallClock();
        const QDateTime old = TDateTime::fromWallClock(OldDate).toWallClock();
        const QDateTime now = TDateTime::fromWallClock(NowDate).toWallClock();
        // The full date is the fallback for a stamp that fits none of the cases below, so a failed
        // comparison shows the actual time. With the clock at 08:09:10.000, a stamp of
        // 08:09:10.002 reads new+2ms; one a full second later would be printed as a date.
        QString age = when.toString(Qt::ISODateWithMs);
        // NULL has to be tested first: the value read from an empty field isn't a real time and
        // must not reach the date comparisons.
        if (submitted.IsNull())
            age = QStringLiteral("none");
        else if (when == old)
            age = QStringLiteral("old");
        else if (when == now)
            age = QStringLiteral("new");
        else if (when > now && now.msecsTo(when) < 1000)
            age = QStringLiteral("new+%1ms").arg(now.msecsTo(when));
        rows << QStringLiteral("%1:%2:%3:%4")
                    .arg(q.FieldByName(QStringLiteral("zelid")).AsString())
                    .arg(q.FieldByName(QStringLiteral("actionfield")).AsInteger())
                    .arg(age, q.FieldByName(QStringLiteral("description")).AsString());
    }
    t.Commit();
    return rows;
}

} // namespace

// The database is built once and shared by the tests; init empties the two tables and fixes the
// clock before each test function and each of its data rows. Only rows are cleared, so a test that
// changes the schema, as the rollback test does with its check constraint, has to undo that
// itself.
class TestTodo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    }
    void cleanupTestCase() { m_db.reset(); }
    void init()
    {
        SetClock([] { return NowDate; });
        m_db->exec(QStringLiteral("delete from tbltodo"));
        m_db->exec(QStringLiteral("delete from tblzel"));
    }
    void cleanup() { SetClock({}); }

    void addRules_data();
    void addRules();
    void allControllers_data();
    void allControllers();
    void allControllersRollsBackEveryRowOnOneFailure();
    void inTransactionFollowsCallersTransaction();
    void deletes();
    void stampsChangeWithEveryAdd();
    void stampedDelete_data();
    void stampedDelete();
    void failedCommitIsAFailure();
    void actionNames();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestTodo::addRules_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("zelId");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("after");

    const QString key = QStringLiteral("Schlüsseltabelle");
    const QString conf = QStringLiteral("Konfiguration schreiben");
    QTest::newRow("new row") << QStringList() << "Z1" << 2 << QStringList{"Z1:2:new:" + key};
    // Action 1 covers action 2: the add succeeds without a second row and only moves the stamp of
    // the pending 1. Its description stays "old", which shows that the row was not replaced.
    QTest::newRow("2 while 1 pending renews 1") << QStringList{"Z1:1"} << "Z1" << 2 << QStringList{"Z1:1:new:old"};
    QTest::newRow("1 removes pending 2") << QStringList{"Z1:2"} << "Z1" << 1 << QStringList{"Z1:1:new:" + conf};
    QTest::newRow("existing row renewed") << QStringList{"Z1:2"} << "Z1" << 2 << QStringList{"Z1:2:new:old"};
    // Ids are matched without regard to case, and the stored spelling wins: adding z1 renews Z1
    // and leaves the id as it was.
    QTest::newRow("existing row, id in other case") << QStringList{"Z1:2"} << "z1" << 2 << QStringList{"Z1:2:new:old"};
    QTest::newRow("pending 1 in other case blocks 2") << QStringList{"Z1:1"} << "z1" << 2 << QStringList{"Z1:1:new:old"};
    QTest::newRow("1 removes pending 2 in other case") << QStringList{"z1:2"} << "Z1" << 1 << QStringList{"Z1:1:new:" + conf};
    QTest::newRow("other controller untouched") << QStringList{"Z2:1", "Z2:2"} << "Z1" << 2
                                                << QStringList{"Z1:2:new:" + key, "Z2:1:old:old", "Z2:2:old:old"};
    QTest::newRow("other actions have no rule") << QStringList{"Z1:1"} << "Z1" << 3
                                                << QStringList{"Z1:1:old:old", "Z1:3:new:Sommerzeitumstellung"};
}

void TestTodo::addRules()
{
    QFETCH(QStringList, before);
    QFETCH(QString, zelId);
    QFETCH(int, action);
    QFETCH(QStringList, after);

    // The same rule holds on the single-controller path and inside a caller's transaction.
    ScopedTestDatabase& db = *m_db;
    for (int path = 0; path < 2; ++path) {
        // init runs once per data row, not per pass, so the second path must clear what the first
        // one left before the same rows are seeded again.
        db.exec(QStringLiteral("delete from tbltodo"));
        ScopedScriptedUi ui;
        insertRows(db, before);
        if (path == 0) {
            QVERIFY(AddTodo(zelId, action));
        } else {
            ClientDatabase->StartTransaction(transdlg);
            // Opens and ends no transaction itself: the caller has to start transdlg before the
            // call, and the row lasts only if the caller commits.
            QVERIFY(AddTodoInTransaction(zelId, action, transdlg));
            ClientDatabase->Commit(transdlg);
        }
        QCOMPARE(committedRows(db), after);
        QVERIFY(ui.shown().isEmpty());
    }
}

void TestTodo::allControllers_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("key table for all") << QStringList() << 2
                                       << QStringList{"A:2:new:Schlüsseltabelle", "B:2:new:Schlüsseltabelle", "C:2:new:Schlüsseltabelle"};
    // A has nothing pending and gets a row. B keeps its 1, which absorbs the 2 and is stamped
    // anew. The row c:2 belongs to controller C despite its case, so it is renewed and no C:2
    // appears beside it.
    QTest::newRow("2 skipped where 1 pending, dates renewed")
        << QStringList{"B:1", "c:2"} << 2 << QStringList{"A:2:new:Schlüsseltabelle", "B:1:new:old", "c:2:new:old"};
    QTest::newRow("1 replaces pending 2")
        << QStringList{"A:2", "C:1"} << 1
        << QStringList{"A:1:new:Konfiguration schreiben", "B:1:new:Konfiguration schreiben", "C:1:new:old"};
}

void TestTodo::allControllers()
{
    QFETCH(QStringList, before);
    QFETCH(int, action);
    QFETCH(QStringList, after);
    ScopedTestDatabase& db = *m_db;
    ScopedScriptedUi ui;
    insertControllers(db, {"C", "A", "B"});
    insertRows(db, before);
    QVERIFY(AddTodoForAllControllers(action));
    QCOMPARE(committedRows(db), after);
    QVERIFY(ui.shown().isEmpty());
}

void TestTodo::allControllersRollsBackEveryRowOnOneFailure()
{
    ScopedTestDatabase& db = *m_db;
    ScopedScriptedUi ui;

    // No controllers: an empty commit, true.
    QVERIFY(AddTodoForAllControllers(2));
    QVERIFY(committedRows(db).isEmpty());

    // Inserts for B and D fail; A and C must not be kept either, and the pending 2 of C that
    // action 1 removed comes back.
    insertControllers(db, {"A", "B", "C", "D"});
    insertRows(db, {"C:2"});
    // The seeded C:2 satisfies the check, so the constraint can be added while the row is there.
    // It rejects single inserts and leaves the transaction usable for the other controllers,
    // unlike the refused commit in failedCommitIsAFailure.
    db.exec(QStringLiteral("alter table tbltodo add constraint chk_test_todo check (zelid <> 'B' and zelid <> 'D')"));
    QVERIFY(!AddTodoForAllControllers(1));
    QCOMPARE(committedRows(db), QStringList{"C:2:old:old"});
    // One warning for the call, naming the action and both controllers that failed (the call
    // went on after the first), with the database's reason; no box per controller.
    QCOMPARE(ui.shown().size(), 1);
    const QStringList warnings = ui.texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    const QString warning = warnings.at(0);
    QVERIFY2(warning.startsWith(QStringLiteral("Fehler beim Schreiben von TBLTODO\r\"Konfiguration schreiben\" wurde für "
                                               "keine Steuerung vorgemerkt, es scheiterte bei B, D:\r")),
             qPrintable(warning));
    QVERIFY2(warning.contains(QStringLiteral("CHK_TEST_TODO"), Qt::CaseInsensitive), qPrintable(warning));
    QVERIFY(!ClientDatabase->InTransaction(transtodoentry));

    // A failing single add rolls back too.
    QVERIFY(!AddTodo(QStringLiteral("B"), 2));
    QCOMPARE(committedRows(db), QStringList{"C:2:old:old"});
    db.exec(QStringLiteral("alter table tbltodo drop constraint chk_test_todo"));

    // Many controllers failing: the first ten named, the rest counted, still one warning.
    ui.clear();
    QStringList many;
    for (int i = 0; i < 12; ++i)
        many << QStringLiteral("D%1").arg(i, 2, 10, QLatin1Char('0'));
    // Together with the D inserted above, 13 controllers fail: D and D00 to D11. Ten are named, D
    // and D00 to D08, and the remaining D09, D10 and D11 make up the "3 weitere". A, B and C pass
    // the new check but are rolled back with the rest.
    insertControllers(db, many);
    db.exec(QStringLiteral("alter table tbltodo add constraint chk_test_todo check (zelid not starting with 'D')"));
    QVERIFY(!AddTodoForAllControllers(2));
    QCOMPARE(ui.shown().size(), 1);
    QVERIFY2(ui.texts().at(0).contains(QStringLiteral("es scheiterte bei D, D00, D01, D02, D03, D04, D05, D06, D07, D08 und 3 weitere:")),
             qPrintable(ui.texts().at(0)));
    QCOMPARE(committedRows(db), QStringList{"C:2:old:old"});
    db.exec(QStringLiteral("alter table tbltodo drop constraint chk_test_todo"));
}

void TestTodo::inTransactionFollowsCallersTransaction()
{
    ScopedTestDatabase& db = *m_db;
    ScopedScriptedUi ui;
    insertRows(db, {"Z1:2"});

    ClientDatabase->StartTransaction(transdlg);
    QVERIFY(AddTodoInTransaction(QStringLiteral("Z1"), 1, transdlg));
    QVERIFY(AddTodoInTransaction(QStringLiteral("Z2"), 2, transdlg));
    QCOMPARE(committedRows(db), QStringList{"Z1:2:old:old"}); // nothing visible before the commit
    ClientDatabase->Rollback(transdlg);
    QCOMPARE(committedRows(db), QStringList{"Z1:2:old:old"});

    // AddTodo commits at once, whatever the caller's transaction does afterwards.
    ClientDatabase->StartTransaction(transdlg);
    // Runs while transdlg is open but in a transaction of its own, so the rollback that follows
    // can't reach the row.
    QVERIFY(AddTodo(QStringLiteral("Z3"), 2));
    ClientDatabase->Rollback(transdlg);
    QCOMPARE(committedRows(db), (QStringList{"Z1:2:old:old", "Z3:2:new:Schlüsseltabelle"}));
}

void TestTodo::deletes()
{
    ScopedTestDatabase& db = *m_db;
    insertRows(db, {"Z1:1", "Z1:3", "Z2:1", "Z2:3"});

    QVERIFY(DeleteTodo(QStringLiteral("Z1"), 3));
    QVERIFY(DeleteTodo(QStringLiteral("Z1"), 7)); // nothing to delete is no error
    QCOMPARE(committedRows(db), (QStringList{"Z1:1:old:old", "Z2:1:old:old", "Z2:3:old:old"}));

    ClientDatabase->StartTransaction(transdlg);
    QVERIFY(DeleteControllerTodos(QStringLiteral("Z2"), transdlg));
    QCOMPARE(committedRows(db).size(), 3); // inside the caller's transaction only
    ClientDatabase->Commit(transdlg);
    QCOMPARE(committedRows(db), QStringList{"Z1:1:old:old"});
}

void TestTodo::stampsChangeWithEveryAdd()
{
    // The clock stands still: every further add still gives the row a later stamp, also the add
    // of a key table that a pending configuration absorbs.
    ScopedTestDatabase& db = *m_db;
    QVERIFY(AddTodo(QStringLiteral("Z1"), 1));
    // The stored stamp already equals the clock's time, so the add goes one millisecond past it.
    // The stamped DeleteTodo compares stamps, and two equal ones would make the second request
    // look like the first and be deleted with it.
    QVERIFY(AddTodo(QStringLiteral("Z1"), 1));
    QCOMPARE(committedRows(db), QStringList{"Z1:1:new+1ms:Konfiguration schreiben"});
    QVERIFY(AddTodo(QStringLiteral("z1"), 2));
    QCOMPARE(committedRows(db), QStringList{"Z1:1:new+2ms:Konfiguration schreiben"});
    // a row written without a date gets one
    db.exec(QStringLiteral("insert into tbltodo (zelid, actionfield, description) values ('Z2', 3, 'x')"));
    QVERIFY(AddTodo(QStringLiteral("Z2"), 3));
    QCOMPARE(committedRows(db).last(), QStringLiteral("Z2:3:new:x"));
}

void TestTodo::stampedDelete_data()
{
    // The words are read by stampedDelete: a leading "add" queues Z1 with action 2 after the stamp
    // was read, and a trailing "onto 1" makes action 1 the row that is seeded, read and deleted.
    QTest::addColumn<QString>("change"); // what happens between reading the stamp and the delete
    QTest::addColumn<QStringList>("after");
    QTest::newRow("unchanged row deleted") << "" << QStringList{"Z2:2:old:old"};
    // The stamp read was the old date and the row now holds the new one, so the delete matches
    // nothing and the renewed request survives.
    QTest::newRow("row added again kept") << "add Z1 2" << QStringList{"Z1:2:new:old", "Z2:2:old:old"};
    // The added 2 leaves no row of its own but moves the stamp of the pending 1, which is enough
    // to protect that 1 from the delete.
    QTest::newRow("absorbed key table keeps the configuration")
        << "add Z1 2 onto 1" << QStringList{"Z1:1:new:old", "Z2:2:old:old"};
    // In SQL a comparison with NULL is never true, so a missing date needs its own match; a plain
    // test for equal stamps would leave this row in the queue.
    QTest::newRow("row without a date deleted") << "no date" << QStringList{"Z2:2:old:old"};
    // Reading found no row, and a delete with such a stamp must remove nothing, even though a row
    // exists by then.
    QTest::newRow("row queued after the read kept") << "not queued" << QStringList{"Z1:2:new:Schlüsseltabelle", "Z2:2:old:old"};
}

void TestTodo::stampedDelete()
{
    QFETCH(QString, change);
    QFETCH(QStringList, after);
    ScopedTestDatabase& db = *m_db;
    const int action = change.endsWith(QLatin1String("onto 1")) ? 1 : 2;
    if (change != QLatin1String("not queued"))
        insertRows(db, {QStringLiteral("Z1:%1").arg(action)});
    insertRows(db, {"Z2:2"});
    if (change == QLatin1String("no date"))
        db.exec(QStringLiteral("update tbltodo set submitted = null where zelid = 'Z1'"));

    TTodoStamp stamp;
    // Finding no row is a success as well; stamp.queued is what tells the two apart.
    QVERIFY(GetTodoStamp(QStringLiteral("Z1"), action, stamp));
    QCOMPARE(stamp.queued, change != QLatin1String("not queued"));
    if (change.startsWith(QLatin1String("add")) || change == QLatin1String("not queued"))
        QVERIFY(AddTodo(QStringLiteral("Z1"), 2));
    // True here means that no error occurred, not that a row went: the call also succeeds where
    // the row is kept.
    QVERIFY(DeleteTodo(QStringLiteral("Z1"), action, stamp));
    QCOMPARE(committedRows(db), after);
}

void TestTodo::failedCommitIsAFailure()
{
    // The engine refuses the commit: the call fails and its transaction is rolled back, so the
    // next call starts afresh.
    ScopedTestDatabase& db = *m_db;
    ScopedScriptedUi ui;
    insertRows(db, {"Z1:2"});
    ScopedCommitFailure failure(db);
    TTodoStamp stamp;
    QVERIFY(GetTodoStamp(QStringLiteral("Z1"), 2, stamp));
    // Armed only after the rows are seeded and the stamp is read, because both need a commit that
    // works.
    failure.arm();
    QVERIFY(!AddTodo(QStringLiteral("Z3"), 2));
    QVERIFY(!DeleteTodo(QStringLiteral("Z1"), 2, stamp));
    // tblzel is empty here, so there is nothing to insert and the failure can come only from the
    // commit.
    QVERIFY(!AddTodoForAllControllers(2));
    TTodoStamp unread;
    // Reading a stamp ends with a commit too, so it can fail, and then queued must stay false.
    QVERIFY(!GetTodoStamp(QStringLiteral("Z1"), 2, unread));
    QVERIFY(!unread.queued);
    QVERIFY(!ClientDatabase->InTransaction(transtodoentry));
    failure.disarm();
    QCOMPARE(committedRows(db), QStringList{"Z1:2:old:old"});
    QVERIFY(ui.texts(QStringLiteral("warning")).contains(QStringLiteral("Die Änderungen wurden nicht gespeichert.")));
    QVERIFY(AddTodo(QStringLiteral("Z3"), 2));
    QVERIFY(DeleteTodo(QStringLiteral("Z1"), 2, stamp));
    QCOMPARE(committedRows(db), QStringList{"Z3:2:new:Schlüsseltabelle"});
}

void TestTodo::actionNames()
{
    QString name = QStringLiteral("x");
    GetTodoActionName(11, name);
    QCOMPARE(name, QStringLiteral("Firmware laden/Neustart"));
    // An unknown code must clear the string: after code 11 it still holds a name, which code 0 has
    // to remove.
    for (int code : {0, 12, -1}) {
        GetTodoActionName(code, name);
        QVERIFY(name.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestTodo)
#include "tst_todo.moc"
