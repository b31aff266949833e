// The event-time editor on fixture rows: the tree (kind 3 left out), drops on functions that
// take a model and on those that do not, replacing and removing a model, Cancel, a refused
// insert, the queue, the bars of a model node, and the lock.
#include "authorization/eventtimes.h"
#include "authorization/forms/eventtimes.h"
#include "authorization/forms/timebars.h"
#include "foundation/database.h"
#include "foundation/locks.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QListWidget>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Between init and cleanup the dialog works inside the open transdlg transaction. A test therefore
// sees the dialog's own changes by reading through transdlg, and what finally holds by reading
// through m_db after Commit or Rollback.
class TestEventTimes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();
    void cleanup();

    void treeLeavesOutKindThree();
    void dropReplaceDeleteAndCancel();
    void refusedInsertKeepsNodeAndModel();
    void modelNodeShowsBarsWithMarkers();
    void lockHeldElsewhere();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestEventTimes::initTestCase()
{
    // One database serves the whole run, and UpgradeDatabase brings its base schema up to date
    // before init writes to it. A failed check here makes QTest skip the test functions.
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestEventTimes::init()
{
    // Queue and lock rows are cleared with the fixtures, so a queued action or a held lock from
    // one test cannot decide the next.
    m_db->clearTables({"tblzelevents", "tblzeleventsshift", "tblshift", "tbltimezone", "tbltodo", "tbllckdialog"});
    // The third value is the kind: 1 and 2 take a model in these tests, 4 refuses one, and 3 must
    // not appear in the tree. Each row has a different kind, so a mix-up between them shows.
    for (const char* row : {"('Z1', 1, 1, 'Licht', '')", "('Z1', 2, 3, 'Versteckt', '')", "('Z1', 3, 4, 'Alarm', '')",
                            "('Z2', 1, 2, 'Tor', '')", "('Z2', 5, 5, 'Intervall', '')"})
        m_db->exec(QStringLiteral("insert into tblzelevents (zelid, functionfield, typefield, functionname, keycode) values %1")
                       .arg(QLatin1String(row)));
    m_db->exec(QStringLiteral("insert into tblshift (shiftid) values ('A')"));
    m_db->exec(QStringLiteral("insert into tblshift (shiftid) values ('B')"));
    // Model B has two ranges whose weekday flags differ in the sixth place alone, F here and T in
    // the next row. The bar test relies on that for Bars[5].
    m_db->exec(QStringLiteral("insert into tbltimezone values (1, 'B', '1899-12-30 07:00', '1899-12-30 09:00', 'T', 'T', 'T', 'T', 'T', 'F', 'F', 2)"));
    m_db->exec(QStringLiteral("insert into tbltimezone values (2, 'B', '1899-12-30 16:00', '1899-12-30 18:30', 'T', 'T', 'T', 'T', 'T', 'T', 'F', 2)"));
    // Licht starts with model A, which gives the tests something to replace and something to find
    // again after Cancel.
    m_db->exec(QStringLiteral("insert into tblzeleventsshift values ('Z1', 1, 1, 'A')"));
    m_ui = std::make_unique<ScopedScriptedUi>();
    // Opened after the fixtures are in, so a Rollback takes back what the dialog did and leaves
    // these rows standing.
    ClientDatabase->StartTransaction(transdlg);
}

void TestEventTimes::cleanup()
{
    // Some tests end the transaction themselves with Commit or Rollback, so it is rolled back here
    // just when it is still open.
    if (ClientDatabase->InTransaction(transdlg))
        ClientDatabase->Rollback(transdlg);
    m_ui.reset();
}

void TestEventTimes::treeLeavesOutKindThree()
{
    const QList<TEventTimeRow> rows = TEventTimeEditor::Rows(transdlg);
    QStringList names;
    for (const TEventTimeRow& r : rows)
        names << r.functionName + QLatin1Char('/') + r.shiftId;
    // A function without a model still yields a row, with nothing after the slash. Versteckt, the
    // row of kind 3, is missing.
    QCOMPARE(names, (QStringList{QStringLiteral("Licht/A"), QStringLiteral("Alarm/"), QStringLiteral("Tor/"), QStringLiteral("Intervall/")}));
    TFEvtTimeDlg dlg;
    // The two top nodes are the controllers Z1 and Z2. Below them come the kind, the function and
    // then its model, hence the parent and child steps that follow.
    QCOMPARE(dlg.Tree->topLevelItemCount(), 2);
    QTreeWidgetItem* licht = dlg.Tree->FunctionItem(QStringLiteral("Z1"), 1, 1);
    QVERIFY(licht);
    QCOMPARE(licht->parent()->text(0), QStringLiteral("Zeitfunktion (Eintritt)"));
    QCOMPARE(licht->child(0)->text(0), QStringLiteral("A"));
    QCOMPARE(dlg.ListModels->count(), 2);
}

void TestEventTimes::dropReplaceDeleteAndCancel()
{
    TFEvtTimeDlg dlg;
    QTreeWidgetItem* alarm = dlg.Tree->FunctionItem(QStringLiteral("Z1"), 3, 4);
    QVERIFY(!dlg.DropModel(alarm, QStringLiteral("B"))); // an event function takes no model
    QCOMPARE(alarm->childCount(), 0);
    // The node above a function stands for a kind, not a function, so it refuses a model too.
    QVERIFY(!dlg.DropModel(alarm->parent(), QStringLiteral("B")));

    QTreeWidgetItem* licht = dlg.Tree->FunctionItem(QStringLiteral("Z1"), 1, 1);
    QVERIFY(dlg.DropModel(licht, QStringLiteral("B")));
    // The count stays at 1 because B takes the place of A; a function holds one model at a time
    // here.
    QCOMPARE(licht->childCount(), 1);
    QCOMPARE(licht->child(0)->text(0), QStringLiteral("B"));
    QTreeWidgetItem* tor = dlg.Tree->FunctionItem(QStringLiteral("Z2"), 1, 2);
    QVERIFY(dlg.DropModel(tor, QStringLiteral("A")));
    QVERIFY(dlg.DeleteModel(tor->child(0)));
    QCOMPARE(tor->childCount(), 0);
    // Reads through transdlg because the changes are not committed yet.
    const auto stored = [] {
        QStringList out;
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select zelid, functionfield, shiftid from tblzeleventsshift order by zelid")))
            out << row[QStringLiteral("zelid")].AsString() + QLatin1Char('|') + row[QStringLiteral("functionfield")].AsString() +
                       QLatin1Char('|') + row[QStringLiteral("shiftid")].AsString();
        return out;
    };
    QCOMPARE(stored(), QStringList{QStringLiteral("Z1|1|B")});
    // Each change queued action 1 for its controller at once.
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")),
             (QStringList{QStringLiteral("Z1|1"), QStringLiteral("Z2|1")}));
    // Cancel: the stored model stays.
    ClientDatabase->Rollback(transdlg);
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, shiftid from tblzeleventsshift")), QStringList{QStringLiteral("Z1|A")});
}

void TestEventTimes::refusedInsertKeepsNodeAndModel()
{
    // Makes the database itself refuse model B, so the failure comes after the drop was accepted
    // as valid. The constraint goes on before the dialog reads the table in transdlg, since an
    // open transaction that has used a table can hold up a change to its definition.
    m_db->exec(QStringLiteral("alter table tblzeleventsshift add constraint chk_test_evt check (shiftid <> 'B')"));
    TFEvtTimeDlg dlg;
    QTreeWidgetItem* licht = dlg.Tree->FunctionItem(QStringLiteral("Z1"), 1, 1);
    QVERIFY(!dlg.DropModel(licht, QStringLiteral("B")));
    QCOMPARE(licht->child(0)->text(0), QStringLiteral("A"));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
    // This read also shows that transdlg is still usable after the refused insert, and that A is
    // back in its row.
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select shiftid from tblzeleventsshift")).First()[QStringLiteral("shiftid")].AsString(),
             QStringLiteral("A"));
    // Commit rather than Rollback: if the removal of A were still pending, it would become
    // permanent here and the check on the table below would fail. It also ends the transaction
    // before the constraint is dropped.
    ClientDatabase->Commit(transdlg);
    m_db->exec(QStringLiteral("alter table tblzeleventsshift drop constraint chk_test_evt"));
    QCOMPARE(m_db->rows(QStringLiteral("select shiftid from tblzeleventsshift")), QStringList{QStringLiteral("A")});
    QVERIFY(m_db->rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
}

void TestEventTimes::modelNodeShowsBarsWithMarkers()
{
    TFEvtTimeDlg dlg;
    dlg.show();
    // The window has to be on screen before the picture is taken further down.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QTreeWidgetItem* licht = dlg.Tree->FunctionItem(QStringLiteral("Z1"), 1, 1);
    QVERIFY(dlg.DropModel(licht, QStringLiteral("B")));
    // Selecting a model node swaps the list of models for the bars; selecting the function node at
    // the end swaps them back.
    dlg.Tree->setCurrentItem(licht->child(0));
    QVERIFY(dlg.ListModels->isHidden());
    QVERIFY(!dlg.BarsPanel->isHidden());
    // Monday: both ranges, markers at the start (an entry function); Saturday only the second.
    QVERIFY(dlg.Bars[0]->EntryAt(0).active);
    QVERIFY(dlg.Bars[0]->EntryAt(0).showMarker);
    QVERIFY(dlg.Bars[0]->EntryAt(0).markerAtStart);
    QVERIFY(!dlg.Bars[5]->EntryAt(0).active);
    QVERIFY(dlg.Bars[5]->EntryAt(1).active);
    // Walks from Z1 through its first kind and first function to the model, so the picture shows
    // the bars. The result of saving is not checked.
    dlg.Tree->setCurrentItem(dlg.Tree->topLevelItem(0)->child(0)->child(0)->child(0));
    dlg.grab().save(QStringLiteral(TAV_BINARY_DIR "/eventtimes-dlg.png"));
    dlg.Tree->setCurrentItem(licht);
    QVERIFY(!dlg.ListModels->isHidden());
    QVERIFY(dlg.BarsPanel->isHidden());
}

void TestEventTimes::lockHeldElsewhere()
{
    // Ends the transaction from init, so that the lock and the dialog call start with none open.
    ClientDatabase->Rollback(transdlg);
    QVERIFY(LockDialog(EventTimeDialogLock));
    // False means the dialog did not run, because the lock taken in the line above is still held.
    QVERIFY(!ShowEventTimeDialog());
    QVERIFY(UnlockDialog(EventTimeDialogLock));
}

QTEST_MAIN(TestEventTimes)
#include "tst_eventtimes.moc"
