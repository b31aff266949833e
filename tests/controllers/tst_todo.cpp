// The pending-work queue: the add rules on every path, the all-controllers rollback and the deletes.
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/platform/tavdatetime.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"

#include <QTest>

#include <memory>

using namespace tav;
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
        q.SetSQL(QStringLiteral("insert into tbltodo (zelid, actionfield, description, submitted, parameterfield) "
                                "values (:z, :a, 'old', :d, '')"));
        q.ParamByName(QStringLiteral("z")).SetString(parts.at(0));
        q.ParamByName(QStringLiteral("a")).SetInteger(parts.at(1).toInt());
        q.ParamByName(QStringLiteral("d")).SetDateTime(TDateTime::fromQDateTime(OldDate));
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

// Committed rows as "ZELID:ACTION:old|new:description", sorted, read in a fresh transaction.
QStringList committedRows(ScopedTestDatabase& db)
{
    TTavTransaction t(db.db());
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(QStringLiteral("select zelid, actionfield, submitted, description from tbltodo order by zelid, actionfield"));
    q.Open();
    QStringList rows;
    for (q.First(); !q.Eof(); q.Next()) {
        const QDateTime when = q.FieldByName(QStringLiteral("submitted")).AsDateTime().toQDateTime();
        const QString age = when == OldDate ? QStringLiteral("old") : when == NowDate ? QStringLiteral("new") : when.toString();
        rows << QStringLiteral("%1:%2:%3:%4")
                    .arg(q.FieldByName(QStringLiteral("zelid")).AsString())
                    .arg(q.FieldByName(QStringLiteral("actionfield")).AsInteger())
                    .arg(age, q.FieldByName(QStringLiteral("description")).AsString());
    }
    t.Commit();
    return rows;
}

} // namespace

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
    QTest::newRow("2 while 1 pending adds nothing") << QStringList{"Z1:1"} << "Z1" << 2 << QStringList{"Z1:1:old:old"};
    QTest::newRow("1 removes pending 2") << QStringList{"Z1:2"} << "Z1" << 1 << QStringList{"Z1:1:new:" + conf};
    QTest::newRow("existing row keeps its date") << QStringList{"Z1:2"} << "Z1" << 2 << QStringList{"Z1:2:old:old"};
    QTest::newRow("existing row, id in other case") << QStringList{"Z1:2"} << "z1" << 2 << QStringList{"Z1:2:old:old"};
    QTest::newRow("pending 1 in other case blocks 2") << QStringList{"Z1:1"} << "z1" << 2 << QStringList{"Z1:1:old:old"};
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
        db.exec(QStringLiteral("delete from tbltodo"));
        ScopedScriptedUi ui;
        insertRows(db, before);
        if (path == 0) {
            QVERIFY(AddTodo(zelId, action));
        } else {
            ClientDatabase->StartTransaction(transdlg);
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
    QTest::newRow("2 skipped where 1 pending, kept dates")
        << QStringList{"B:1", "c:2"} << 2 << QStringList{"A:2:new:Schlüsseltabelle", "B:1:old:old", "c:2:old:old"};
    QTest::newRow("1 replaces pending 2")
        << QStringList{"A:2", "C:1"} << 1
        << QStringList{"A:1:new:Konfiguration schreiben", "B:1:new:Konfiguration schreiben", "C:1:old:old"};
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
    db.exec(QStringLiteral("alter table tbltodo add constraint chk_test_todo check (zelid <> 'B' and zelid <> 'D')"));
    QVERIFY(!AddTodoForAllControllers(1));
    QCOMPARE(committedRows(db), QStringList{"C:2:old:old"});
    const QStringList infos = ui.texts(QStringLiteral("information"));
    QCOMPARE(infos.size(), 2); // both failures are reported: the call went on after the first
    QVERIFY2(infos.at(0).startsWith(QStringLiteral("Fehler beim Schreiben von TBLTODO")), qPrintable(infos.at(0)));
    QVERIFY(!ClientDatabase->InTransaction(transtodoentry));

    // A failing single add rolls back too.
    QVERIFY(!AddTodo(QStringLiteral("B"), 2));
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

void TestTodo::actionNames()
{
    QString name = QStringLiteral("x");
    GetTodoActionName(11, name);
    QCOMPARE(name, QStringLiteral("Firmware laden/Neustart"));
    for (int code : {0, 12, -1}) {
        GetTodoActionName(code, name);
        QVERIFY(name.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestTodo)
#include "tst_todo.moc"
