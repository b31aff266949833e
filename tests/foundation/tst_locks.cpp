// Dialog locks and row locks, in one process and across two processes on one database file.
#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/locks.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/testdb.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <iostream>
#include <string>

#include <cstdio>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

// The table text goes into the statement as it stands, so a caller may add a condition, as in
// "tbllckdialog where dlglocked = 'T'". The count runs in a transaction of its own that is
// committed here and holds nothing open afterwards.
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

// Gives the state and the holder as one text: "T|" and a computer name while locked, "F|" after a
// release. A null QString means that there is no row for the name, which is a different case from
// a free row.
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
    // The third argument depends on the mode: the lock's kind for "row", the number of dialogs for
    // "race", the dialog's name for "dialog". An unknown mode takes no lock and ends with 1.
    const QString mode = args.value(0);
    const QString path = args.value(1);
    TTavClientDatabase db;
    try {
        db.Open(path, QStringLiteral("masterkey"));
    } catch (const EDatabaseError& e) {
        std::fprintf(stderr, "child: %s\n", e.what());
        return 2;
    }
    // tlock and LockDialog() take no database argument and work on this global, so it has to be
    // set before the first lock.
    ClientDatabase = &db;
    // Collects the messages a refusal shows, so that they can be printed for the parent instead of
    // being put before a user.
    ScopedScriptedUi ui;
    bool ok = false;
    if (mode == u"row") {
        tlock lock;
        ok = lock.Lock(args.value(2).toInt());
        // Unlock() runs whether or not the lock was taken. The exit code tells how the attempt
        // went, not that the lock is still held when the process ends.
        lock.Unlock();
    } else if (mode == u"race") {
        // Waits for the start line, then takes as many of the dialogs Race0, Race1, ... as it can.
        std::printf("READY\n");
        // Output to a pipe is buffered in blocks. Without the flush READY would stay in this
        // process while it waits for input, and the parent would wait for READY until its timeout.
        std::fflush(stdout);
        std::string line;
        // Only the arrival of a line counts, its content is not looked at. A closed input ends the
        // wait too.
        std::getline(std::cin, line);
        const int count = args.value(2).toInt();
        for (int i = 0; i < count; ++i)
            if (LockDialog(QStringLiteral("Race%1").arg(i)))
                std::printf("TAKEN %d\n", i);
        // A lost race gives a warning that starts with "Dialog Race". Other warnings, such as a
        // database error, are marked UNEXPECTED, and the parent fails on them.
        for (const QString& text : ui.texts(QStringLiteral("warning")))
            if (!text.startsWith(QStringLiteral("Dialog Race")))
                std::printf("UNEXPECTED %s\n", text.toUtf8().constData());
        // In this mode the result is in the TAKEN lines. Exit code 0 says only that the child got
        // through all dialogs.
        ok = true;
    } else if (mode == u"dialog") {
        ok = LockDialog(args.value(2));
        for (const QString& text : ui.texts(QStringLiteral("warning")))
            std::printf("%s\n", text.toUtf8().constData());
    }
    // db is a local object, so the global must not keep pointing to it after the return.
    ClientDatabase = nullptr;
    return ok ? 0 : 1;
}

// Runs the child mode of this executable and returns its exit code; the child inherits the
// embedded engine's settings so both processes share the database file.
int childLock(const QStringList& args, QString* output = nullptr)
{
    // The parent starts its own executable again; main() recognises the first argument and goes to
    // runChild() instead of the tests.
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--lock-child")} + args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        // -1 is none of the child's codes 0, 1 and 2, so neither a hang nor a crash can pass for a
        // lock taken or refused. The second waitForFinished() lets the killed process end before p
        // is destroyed.
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAllStandardOutput());
    const QByteArray err = p.readAllStandardError();
    // Brings the child's message to the test log; with exit code 2 it is the reason why the
    // database did not open.
    if (!err.isEmpty())
        qWarning("child stderr: %s", err.constData());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

// Every slot creates its own database, so no lock row is carried from one test to the next.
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
    void dialogLockRefusalNamesTheHolder();
    void dialogLockInterleavedTakers_data();
    void dialogLockInterleavedTakers();
    void dialogLockRaceBetweenProcesses();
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
    // One warning for each of the two refused attempts, none for the successful lock before them.
    QCOMPARE(warnings.size(), 2);
    QVERIFY2(warnings.at(0).contains(QStringLiteral("Dialog Person ist auf Rechner ") + GetComputerNameUpper() + QStringLiteral(" in Benutzung.")),
             qPrintable(warnings.at(0)));
    QVERIFY(LockDialog(QStringLiteral("Steuerung"))); // other dialogs stay free

    QVERIFY(UnlockDialog(QStringLiteral("person")));
    // The release finds the row although the name is written in lower case. It keeps the row and
    // sets it to free with an empty computer name.
    QCOMPARE(dialogRow(db, QStringLiteral("Person")), QStringLiteral("F|"));
    QVERIFY(UnlockDialog(QStringLiteral("Unbekannt"))); // no row: nothing to do
    QCOMPARE(dialogRow(db, QStringLiteral("Unbekannt")), QString());

    ui.clear();
    QVERIFY(LockDialog(QStringLiteral("Person")));
    QVERIFY(ui.shown().isEmpty());
    // A dialog lock is a state stored in the table, not an open transaction: the dialog is locked
    // at this point, and yet transdlglck is not running.
    QVERIFY(!ClientDatabase->InTransaction(transdlglck));
}

void TestLocks::unlockAll()
{
    ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScopedScriptedUi ui;
    QVERIFY(LockDialog(QStringLiteral("Person")));
    QVERIFY(LockDialog(QStringLiteral("Zeitmodelle")));
    // No names are passed: one call frees both rows. They stay in the table as "F|", and a dialog
    // can be locked again at once.
    QVERIFY(UnlockAllDialogs());
    QCOMPARE(dialogRow(db, QStringLiteral("Person")), QStringLiteral("F|"));
    QCOMPARE(dialogRow(db, QStringLiteral("Zeitmodelle")), QStringLiteral("F|"));
    QVERIFY(LockDialog(QStringLiteral("Zeitmodelle")));
}

void TestLocks::rowLockInOneProcess_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("table");
    // The number is what goes into Lock(), the name is the table that must get the row. The test
    // reaches the other lock with 1 - kind, which works only as long as the kinds are 0 and 1.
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
    // The refused object stays usable: its Unlock() below has nothing to release, and its next
    // Lock() succeeds once first has let go.
    QVERIFY(!second.Lock(kind));
    tlock other;
    QVERIFY(other.Lock(1 - kind)); // the other table is a lock of its own
    other.Unlock();

    first.Unlock();
    first.Unlock(); // a second release does nothing
    second.Unlock();
    QVERIFY(second.Lock(kind));
    // Still one row: the later lock uses the one that the first lock created and adds none.
    QCOMPARE(countRows(db, table), 1);
}

void TestLocks::dialogLockAcrossProcesses()
{
    ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    ScopedScriptedUi ui;
    QVERIFY(LockDialog(QStringLiteral("Person")));
    QString output;
    // Exit code 1 means refused. Both processes run on the same computer, so the computer name
    // alone gives no right to a lock that another process holds.
    QCOMPARE(childLock({QStringLiteral("dialog"), db.path(), QStringLiteral("Person")}, &output), 1);
    QVERIFY2(output.contains(QStringLiteral("ist auf Rechner ") + GetComputerNameUpper()), qPrintable(output));
    QVERIFY(UnlockDialog(QStringLiteral("Person")));
    // The child exits without UnlockDialog(). Its lock is a stored row and outlives the process,
    // unlike a row lock, which would go with its transaction.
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
    // The last argument is the kind as text: "0" is the lock held here, "1" the other table.
    QCOMPARE(childLock({QStringLiteral("row"), db.path(), QStringLiteral("0")}), 1);
    QCOMPARE(childLock({QStringLiteral("row"), db.path(), QStringLiteral("1")}), 0); // the pass lock is free
    lock.Unlock();
    QCOMPARE(childLock({QStringLiteral("row"), db.path(), QStringLiteral("0")}), 0);
    // One row in both cases: with an empty table the first Lock() created it, otherwise the row
    // inserted above was used. The child's lock added none.
    QCOMPARE(countRows(db, QStringLiteral("tbllckcollect")), 1);
}

void TestLocks::dialogLockRefusalNamesTheHolder()
{
    ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    // Another workstation holds the lock.
    db.exec(QStringLiteral("insert into tbllckdialog (dialogname, dlglocked, computername) values ('Person', 'T', 'WS-OTHER')"));
    ScopedScriptedUi ui;
    // Asked for as "person" while the row says "Person": the lock is found all the same, and the
    // message repeats the name as the caller wrote it.
    QVERIFY(!LockDialog(QStringLiteral("person")));
    const QStringList warnings = ui.texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("Dialog person ist auf Rechner WS-OTHER in Benutzung.")),
             qPrintable(warnings.first()));
    // The computer named must come from the stored row, not from the machine that asks.
    QVERIFY(!warnings.first().contains(GetComputerNameUpper()));
    // The refused attempt leaves the holder's row as it was, and the next check shows that it
    // leaves no transaction open either.
    QCOMPARE(dialogRow(db, QStringLiteral("Person")), QStringLiteral("T|WS-OTHER"));
    QVERIFY(!ClientDatabase->InTransaction(transdlglck));
}

void TestLocks::dialogLockInterleavedTakers_data()
{
    // The step is passed as an int, and the hook compares it with int(reached). Together with
    // rowExists it picks the moment at which the second taker gets in.
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("rowExists");
    QTest::newRow("free row, the other takes it first") << int(TLockDialogStep::BeforeTake) << true;
    QTest::newRow("no row, the other takes it first") << int(TLockDialogStep::BeforeTake) << false;
    QTest::newRow("no row, the other inserts it first") << int(TLockDialogStep::BeforeInsert) << false;
}

// Two takers on two attachments of one database file: the second runs completely at a fixed
// step of the first. Exactly one of them holds the lock; the other is refused.
void TestLocks::dialogLockInterleavedTakers()
{
    QFETCH(int, step);
    QFETCH(bool, rowExists);
    ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    if (rowExists)
        db.exec(QStringLiteral("insert into tbllckdialog (dialogname, dlglocked, computername) values ('Person', 'F', '')"));
    // A second attachment within this process plays the other program, so the order of the two
    // takers is fixed and not left to timing.
    TTavClientDatabase second;
    second.Open(db.path(), QStringLiteral("masterkey"));
    // Kept so that the hook can put the global back after the second taker's run.
    TTavClientDatabase* first = db.db();
    ScopedScriptedUi ui;

    int secondRuns = 0;
    bool secondResult = false;
    SetLockDialogHook([&](TLockDialogStep reached) {
        if (int(reached) != step || secondRuns > 0)
            return;
        // Counted before the nested call: LockDialog() there reaches the same hook again, and the
        // check above must already make it return. Otherwise the hook would call itself over and
        // over.
        ++secondRuns;
        // The nested LockDialog() works on whatever ClientDatabase points to. The first attachment
        // has to be back in place before the hook returns, because the outer call is still in
        // progress.
        ClientDatabase = &second;
        secondResult = LockDialog(QStringLiteral("Person"));
        ClientDatabase = first;
    });
    // The hook holds references to local variables, and a failing check returns from the test
    // early. The guard removes the hook on that path too.
    auto unhook = qScopeGuard([] { SetLockDialogHook({}); });

    QVERIFY(!LockDialog(QStringLiteral("Person")));
    // Proves that the chosen step was reached; without this the second taker might not have run at
    // all.
    QCOMPARE(secondRuns, 1);
    QVERIFY(secondResult);
    // Both takers run on this computer, so the row cannot tell them apart. That the second one
    // holds the lock follows from secondResult.
    QCOMPARE(dialogRow(db, QStringLiteral("Person")), QStringLiteral("T|") + GetComputerNameUpper());
    const QStringList warnings = ui.texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(QStringLiteral("Dialog Person ist auf Rechner ") + GetComputerNameUpper() + u' '),
             qPrintable(warnings.first()));
    QVERIFY(!first->InTransaction(transdlglck));
    QVERIFY(!second.InTransaction(transdlglck));
}

// Two programs race for the same dialogs at the same moment: every dialog has one holder.
void TestLocks::dialogLockRaceBetweenProcesses()
{
    ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    // The loop below takes even numbers only: Race0, Race2 and so on up to Race148, 75 free rows.
    // For the odd numbers a child has to insert the row itself, so both ways of taking a lock are
    // covered.
    const int count = 150;
    // Half of the dialogs have a free row, the other half none yet.
    for (int i = 0; i < count; i += 2)
        db.exec(QStringLiteral("insert into tbllckdialog (dialogname, dlglocked, computername) values ('Race%1', 'F', '')").arg(i));
    QProcess children[2];
    for (QProcess& child : children) {
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--lock-child"), QStringLiteral("race"), db.path(), QString::number(count)});
        QVERIFY(child.waitForStarted());
    }
    for (QProcess& child : children) {
        // Both children must have reported READY, and so have opened the database, before either
        // is sent the start line.
        while (!child.canReadLine())
            QVERIFY2(child.waitForReadyRead(60000), child.readAllStandardError().constData());
        QCOMPARE(child.readLine().trimmed(), QByteArray("READY"));
    }
    for (QProcess& child : children)
        child.write("go\n");
    // One counter per dialog, summed over both children: 0 means that nobody got the dialog, 2
    // that both believe they hold it.
    QList<int> holders(count, 0);
    for (QProcess& child : children) {
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitCode(), 0);
        const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            QVERIFY2(!line.startsWith("UNEXPECTED"), line.constData());
            // "TAKEN " has six characters, so mid(6) of "TAKEN 17" is "17" and counter 17 goes up.
            if (line.startsWith("TAKEN "))
                ++holders[line.mid(6).toInt()];
        }
    }
    for (int i = 0; i < count; ++i)
        QVERIFY2(holders[i] == 1, qPrintable(QStringLiteral("Race%1 has %2 holders").arg(i).arg(holders[i])));
    // The table has to agree with what the children printed. A second row for one dialog would
    // push the number above 150.
    QCOMPARE(countRows(db, QStringLiteral("tbllckdialog where dlglocked = 'T'")), count);
}

// Written out instead of using a QTest macro because the child mode has to branch off before the
// tests start. The application object comes first, as childLock() needs it for the path of the
// executable. mid(2) drops that path and the switch, so the mode becomes args.value(0).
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
