// Dialog locks and row locks, in one process and across two processes on one database file.
#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/locks.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <cstdio>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

int countRows(ScopedTestDatabase& db, const QString& table)
{
    TTavTransaction t(db.db());
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(QStringLiteral("select count(*) as cnt from ") + table);
    q.Open();
    const int n = q.FieldByName(QStringLiteral("cnt")).AsInteger();
    t.Commit();
    return n;
}

QString dialogRow(ScopedTestDatabase& db, const QString& name)
{
    TTavTransaction t(db.db());
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(QStringLiteral("select dialogname, dlglocked, computername from tbllckdialog where dialogname = :n"));
    q.ParamByName(QStringLiteral("n")).SetString(name);
    q.Open();
    QString row;
    if (!q.IsEmpty())
        row = q.FieldByName(QStringLiteral("dlglocked")).AsString() + u'|' + q.FieldByName(QStringLiteral("computername")).AsString();
    t.Commit();
    return row;
}

// The second process: opens the same database file and tries one lock.
// Exit code 0 = lock taken, 1 = refused, 2 = could not open the database.
int runChild(const QStringList& args)
{
    const QString mode = args.value(0);
    const QString path = args.value(1);
    TTavClientDatabase db;
    try {
        db.Open(path, QStringLiteral("masterkey"));
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        return 2;
    }
    ClientDatabase = &db;
    ScopedScriptedUi ui;
    bool ok = false;
    if (mode == u"row") {
        tlock lock;
        ok = lock.Lock(args.value(2).toInt());
        lock.Unlock();
    } else if (mode == u"dialog") {
        ok = LockDialog(args.value(2));
        for (const QString& text : ui.texts(QStringLiteral("warning")))
            std::printf("%s\n", text.toUtf8().constData());
    }
    ClientDatabase = nullptr;
    return ok ? 0 : 1;
}

// Runs the child mode of this executable and returns its exit code; the child inherits the
// embedded engine's settings so both processes share the database file.
int childLock(const QStringList& args, QString* output = nullptr)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--lock-child")} + args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    const QByteArray err = p.readAllStandardError();
    if (!err.isEmpty())
        qWarning("child stderr: %s", err.constData());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class TestLocks : public QObject {
    Q_OBJECT
private slots:
    void dialogLockRefusesSecondUntilUnlocked();
    void unlockAll();
    void rowLockInOneProcess_data();
    void rowLockInOneProcess();
    void dialogLockAcrossProcesses();
    void rowLockAcrossProcesses_data();
    void rowLockAcrossProcesses();
};

void TestLocks::dialogLockRefusesSecondUntilUnlocked()
{
    ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScopedScriptedUi ui;

    QVERIFY(LockDialog(QStringLiteral("Person")));
    QCOMPARE(dialogRow(db, QStringLiteral("Person")), QStringLiteral("T|") + GetComputerNameUpper());
    QVERIFY(ui.shown().isEmpty());

    // Held: refused, also for this computer and in another letter case.
    QVERIFY(!LockDialog(QStringLiteral("Person")));
    QVERIFY(!LockDialog(QStringLiteral("PERSON")));
    const QStringList warnings = ui.texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings.at(0).contains(QStringLiteral("Dialog Person ist auf Rechner ") + GetComputerNameUpper() + QStringLiteral(" in Benutzung.")),
             qPrintable(warnings.at(0)));
    QVERIFY(LockDialog(QStringLiteral("Steuerung"))); // other dialogs stay free

    QVERIFY(UnlockDialog(QStringLiteral("person")));
    QCOMPARE(dialogRow(db, QStringLiteral("Person")), QStringLiteral("F|"));
    QVERIFY(UnlockDialog(QStringLiteral("Unbekannt"))); // no row: nothing to do
    QCOMPARE(dialogRow(db, QStringLiteral("Unbekannt")), QString());

    ui.clear();
    QVERIFY(LockDialog(QStringLiteral("Person")));
    QVERIFY(ui.shown().isEmpty());
    QVERIFY(!ClientDatabase->InTransaction(transdlglck));
}

void TestLocks::unlockAll()
{
    ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScopedScriptedUi ui;
    QVERIFY(LockDialog(QStringLiteral("Person")));
    QVERIFY(LockDialog(QStringLiteral("Zeitmodelle")));
    QVERIFY(UnlockAllDialogs());
    QCOMPARE(dialogRow(db, QStringLiteral("Person")), QStringLiteral("F|"));
    QCOMPARE(dialogRow(db, QStringLiteral("Zeitmodelle")), QStringLiteral("F|"));
    QVERIFY(LockDialog(QStringLiteral("Zeitmodelle")));
}

void TestLocks::rowLockInOneProcess_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("table");
    QTest::newRow("collect") << 0 << "TBLLCKCOLLECT";
    QTest::newRow("pass") << 1 << "TBLLCKPASS";
}

void TestLocks::rowLockInOneProcess()
{
    QFETCH(int, kind);
    QFETCH(QString, table);
    ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    QCOMPARE(countRows(db, table), 0);

    // The first lock on the empty table creates the row, and another transaction already
    // sees it: a second holder must find a row to conflict on.
    tlock first;
    QVERIFY(first.Lock(kind));
    QCOMPARE(countRows(db, table), 1);

    tlock second;
    QVERIFY(!second.Lock(kind));
    tlock other;
    QVERIFY(other.Lock(1 - kind)); // the other table is a lock of its own
    other.Unlock();

    first.Unlock();
    first.Unlock(); // a second release does nothing
    second.Unlock();
    QVERIFY(second.Lock(kind));
    QCOMPARE(countRows(db, table), 1);
}

void TestLocks::dialogLockAcrossProcesses()
{
    ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScopedScriptedUi ui;
    QVERIFY(LockDialog(QStringLiteral("Person")));
    QString output;
    QCOMPARE(childLock({QStringLiteral("dialog"), db.path(), QStringLiteral("Person")}, &output), 1);
    QVERIFY2(output.contains(QStringLiteral("ist auf Rechner ") + GetComputerNameUpper()), qPrintable(output));
    QVERIFY(UnlockDialog(QStringLiteral("Person")));
    QCOMPARE(childLock({QStringLiteral("dialog"), db.path(), QStringLiteral("Person")}), 0);
    QVERIFY(!LockDialog(QStringLiteral("Person"))); // now the child's lock (it ended without releasing)
}

void TestLocks::rowLockAcrossProcesses_data()
{
    QTest::addColumn<bool>("rowExists");
    QTest::newRow("empty lock table") << false;
    QTest::newRow("row exists") << true;
}

void TestLocks::rowLockAcrossProcesses()
{
    QFETCH(bool, rowExists);
    ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    if (rowExists)
        db.exec(QStringLiteral("insert into tbllckcollect (locksince) values (current_timestamp)"));

    // On the empty table the first holder creates the row; the second must still be refused.
    tlock lock;
    QVERIFY(lock.Lock(tlock::Collect));
    QCOMPARE(childLock({QStringLiteral("row"), db.path(), QStringLiteral("0")}), 1);
    QCOMPARE(childLock({QStringLiteral("row"), db.path(), QStringLiteral("1")}), 0); // the pass lock is free
    lock.Unlock();
    QCOMPARE(childLock({QStringLiteral("row"), db.path(), QStringLiteral("0")}), 0);
    QCOMPARE(countRows(db, QStringLiteral("tbllckcollect")), 1);
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() > 1 && args.at(1) == u"--lock-child")
        return runChild(args.mid(2));
    TestLocks tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_locks.moc"
