// The controller editor's form and the info page, offscreen: the dialog lock, "Kommt"/"Geht" by
// a user's click only, Cancel rolling back an import, the restart information on close, the
// administration switched off after changes; screenshots in the build folder.
#include "controllers/forms/fconfigtool.h"
#include "controllers/forms/fgatedlg.h"
#include "controllers/gateadmin.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "tests/controllers/gateeditorfixture.h"
#include "tests/support/modal.h"
#include "tests/support/testfiles.h"

#include <QApplication>
#include <QScopeGuard>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

using namespace tav;
using namespace gateeditortest;
using tav::test::OnModal;
using tav::test::WriteTestFile;

namespace {

// Builds a screenshot path from a name without extension: "gateinfo" becomes gateinfo.png in the
// build folder. TAV_BINARY_DIR has to expand to a string literal, because it is joined to the
// pattern at compile time.
QString shot(const QString& name) { return QStringLiteral(TAV_BINARY_DIR "/%1.png").arg(name); }

// Returns one "gateid|event" string for each gate of ZA that carries the line. The tests call it
// from inside the open dialog, so it shows what a click wrote before Cancel takes it back.
QStringList eventsOfLine(int line)
{
    return Fixture::rows(QStringLiteral("select gateid, event from tblline where zelid = 'ZA' and lineno = %1 order by gateid").arg(line));
}

} // namespace

// Drives the real dialogs without a user. A handler is registered with OnModal before the call
// that blocks in the dialog; it operates the form, copies what it sees into locals, and the test
// compares these after the call has returned. A failing QVERIFY leaves only the handler, so most
// handlers hold a scope guard that rejects the dialog on every way out. Since reject is Cancel,
// ShowControllerDialog is expected to return false throughout, and whatever the handler changed is
// expected to be gone from the database.
class TestGateDlg : public QObject {
    Q_OBJECT
    Fixture f;

private slots:
    void init()
    {
        QVERIFY(f.setUp());
        QVERIFY(f.twoControllers());
        f.exec("insert into tblzelnotready (zelid) values ('ZN')");
        // Makes the two controllers and the unfinished ZN permanent, so that a later rollback by
        // the dialog undoes only the dialog's own work.
        ClientDatabase->Commit(transdlg);
        f.editor.reset(); // the form makes its own
        // Drops the messages that the setup may have raised; the tests compare the complete list
        // of warnings or informations.
        f.ui->clear();
    }
    void cleanup()
    {
        // The hook is set through a free function and is not part of the fixture, so it is cleared
        // separately before the fixture goes down.
        SetControllerDialogHook(nullptr);
        f.tearDown();
    }

    // No modal handler is registered because no dialog may open. A cancelled dialog returns false
    // as well, so it is the single warning that shows the refusal.
    void lockHeldElsewhere()
    {
        QVERIFY(LockDialog("Steuerung"));
        QVERIFY(!ShowControllerDialog());
        QCOMPARE(f.ui->texts("warning").size(), 1);
        QVERIFY(UnlockDialog("Steuerung"));
    }

    void comeAndGoByClickOnly()
    {
        QStringList afterProgrammatic, afterCome, afterGo;
        // The flags start with the opposite of the expected value, so a handler that stops early
        // cannot make the checks below pass.
        bool comeAfterGo = true;
        bool adminEnabledBefore = false, adminEnabledAfter = true;
        OnModal<TfgateDlg>([&](TfgateDlg* dlg) {
            const auto closing = qScopeGuard([dlg] { dlg->reject(); });
            QVERIFY(dlg->SelectNode("ZA", 0));
            adminEnabledBefore = dlg->AdminButton()->isEnabled();
            // The number is needed besides the text, because Leser 2 appears twice in the tree: as
            // 11 under Tor A and as 31 under Tor C.
            QVERIFY(dlg->SelectNode("Leser 2", 11));
            QCoreApplication::processEvents(); // the group is laid out before it is clicked
            dlg->Come()->setChecked(true); // programmatic: nothing changes
            afterProgrammatic = eventsOfLine(1);
            // Back to unchecked, so that the following click switches the box on and not off.
            dlg->Come()->setChecked(false);
            dlg->Come()->click(); // as a user's click: emits clicked
            afterCome = eventsOfLine(1);
            dlg->Go()->click();
            afterGo = eventsOfLine(1);
            comeAfterGo = dlg->Come()->isChecked();
            // The administration button is judged on the same controller node as before the
            // clicks, so the changes are the only difference between the two readings.
            QVERIFY(dlg->SelectNode("ZA", 0));
            adminEnabledAfter = dlg->AdminButton()->isEnabled();
        });
        QVERIFY(!ShowControllerDialog());
        QCOMPARE(afterProgrammatic, (QStringList{"0|0", "2|0"}));
        QCOMPARE(afterCome, (QStringList{"0|1", "2|1"}));
        QCOMPARE(afterGo, (QStringList{"0|2", "2|2"}));
        QVERIFY(!comeAfterGo);
        QVERIFY(adminEnabledBefore);
        QVERIFY(!adminEnabledAfter);
        QCOMPARE(f.db->rows("select distinct event from tblline"), QStringList{"0"}); // rolled back
    }

    // A controller created from a template folder must vanish completely on Cancel, including its
    // stored files, its queue entry and its sync row.
    void cancelAfterNewFromTemplate()
    {
        QVERIFY(WriteTestFile(JoinPath(GetTemplateDir(), "Muster.zel/hw.cfg"), QByteArray(1200, 'c')));
        QVERIFY(f.writeDescription(json(kControllerB)));
        // QFile::copy creates no folders and refuses an existing target, so Muster.zel must be
        // there by now and must not hold these three files yet.
        for (const char* name : {"hw.inf", "hw.sta", "hwjcsxml.xml"})
            QVERIFY(QFile::copy(f.path(name), JoinPath(GetTemplateDir(), QStringLiteral("Muster.zel/") + name)));
        int gates = 0;
        OnModal<TfgateDlg>([&](TfgateDlg* dlg) {
            const auto closing = qScopeGuard([dlg] { dlg->reject(); });
            QVERIFY(ApplyControllerFolder(dlg->Editor(), JoinPath(GetTemplateDir(), "Muster.zel"), "NEU", false));
            dlg->Rebuild();
            QVERIFY(dlg->SelectNode("NEU", 0));
            // Counted while the dialog is open. Without this proof that the import took place, the
            // zero counts after Cancel would say nothing.
            gates = Fixture::count("tblgate", "NEU");
        });
        QVERIFY(!ShowControllerDialog());
        QCOMPARE(gates, 1);
        for (const char* table : {"tblzel", "tblgate", "tblzelfiles", "tbltodo", "tblzelsync"})
            QCOMPARE(f.db->rows(QStringLiteral("select count(*) from %1 where zelid = 'NEU'").arg(QLatin1String(table))), QStringList{"0"});
    }

    void restartInformationOnClose_data()
    {
        QTest::addColumn<int>("tool"); // -1: a click on "Kommt" instead
        QTest::addColumn<bool>("shown");
        QTest::newRow("after a change") << -1 << true;
        QTest::newRow("after tool result 2 alone") << 2 << false;
        QTest::newRow("after no tool result") << 255 << true;
    }
    void restartInformationOnClose()
    {
        QFETCH(int, tool);
        QFETCH(bool, shown);
        // The collector lock is held in each data row, so the rows differ only in what was done in
        // the dialog.
        tlock collector;
        QVERIFY(collector.Lock(tlock::Collect));
        bool adminEnabled = true;
        OnModal<TfgateDlg>([&](TfgateDlg* dlg) {
            const auto closing = qScopeGuard([dlg] { dlg->reject(); });
            if (tool < 0) {
                QVERIFY(dlg->SelectNode("Leser 1", 10));
                QCoreApplication::processEvents();
                dlg->Come()->click(); // as a user's click: emits clicked
            } else {
                // Replaces the run of the configuration tool: the stub starts nothing and returns
                // the number of the data row.
                dlg->Editor().SetToolRun([tool](const QString&, bool, bool) { return tool; });
                QVERIFY(dlg->SelectNode("ZA", 0));
                dlg->EditSelected();
                QVERIFY(dlg->SelectNode("ZA", 0));
                adminEnabled = dlg->AdminButton()->isEnabled();
            }
        });
        QVERIFY(!ShowControllerDialog());
        // Released only after the dialog has returned, because the information under test appears
        // on closing.
        collector.Unlock();
        // One message with a carriage return between its two sentences, hence a list of one entry.
        const QStringList expected{"Sie haben grundlegende Änderungen an der Steuerungskonfiguration vorgenommen.\r"
                                   "Starten Sie die Online-Programme neu."};
        QCOMPARE(f.ui->texts("information"), shown ? expected : QStringList());
        // The click row never reads the button, so only the tool rows are compared: result 2
        // leaves the administration enabled, 255 disables it.
        if (tool >= 0)
            QCOMPARE(adminEnabled, tool == 2);
    }

    // The info page lists finished controllers only: ZN is in the database, yet there are two
    // top-level nodes. Tor C hangs below ZA here, while the editor's tree shows it at the top
    // level.
    void infoPageTree()
    {
        Tfgateinfo page;
        page.resize(700, 500);
        // The page stands alone without a surrounding window, so the test activates it itself
        // before it reads the tree.
        page.Activate();
        QTreeWidget* tree = page.Tree();
        QCOMPARE(tree->topLevelItemCount(), 2);
        QTreeWidgetItem* za = tree->topLevelItem(0);
        QCOMPARE(za->text(0), QString("ZA"));
        QCOMPARE(za->childCount(), 2);
        QCOMPARE(za->child(1)->text(0), QString("Tor C"));
        // Controller and gate carry pictures of their own.
        QVERIFY(!za->icon(0).isNull() && !za->child(1)->icon(0).isNull());
        // Compares the rendered pixels, because two separate icon objects could still show the
        // same picture.
        QVERIFY(za->icon(0).pixmap(16).toImage() != za->child(1)->icon(0).pixmap(16).toImage());
        QCOMPARE(page.EditRight(), QString("Verwaltung Steuerung"));
        page.show();
        QVERIFY(page.grab().save(shot("gateinfo")));
    }

    // Besides writing the pictures, this checks a few texts and button states that belong to each
    // view. Saving is verified too, so an unwritable build folder fails the test.
    void screenshots()
    {
        OnModal<TfgateDlg>([&](TfgateDlg* dlg) {
            const auto closing = qScopeGuard([dlg] { dlg->reject(); });
            dlg->resize(760, 560);
            QVERIFY(dlg->SelectNode("Tor A", 1));
            QVERIFY(dlg->grab().save(shot("gatedlg-gate")));
            QVERIFY(dlg->SelectNode("ZA", 0));
            QCOMPARE(dlg->InfoField(4)->text(), QString("nicht zugeordnet"));
            QVERIFY(dlg->grab().save(shot("gatedlg-controller")));
            QVERIFY(dlg->SelectNode("Leser 1", 10));
            QVERIFY(dlg->grab().save(shot("gatedlg-line")));
            QVERIFY(dlg->SelectNode("ZN", UnfinishedNodeNumber));
            QCOMPARE(dlg->InfoField(0)->text(), QString("ZN"));
            QVERIFY(dlg->grab().save(shot("gatedlg-unfinished")));
        });
        QVERIFY(!ShowControllerDialog());
        {
            TFGateCreate create(false);
            create.show();
            QVERIFY(create.grab().save(shot("gatecreate")));
        }
        {
            // the wait for the tool as it opens, before its first tick
            TTavTable files;
            files.SetTransactionIndex(transdlg);
            files.SetTableName("tblzelfiles");
            // The order table, run, wait matters: locals are destroyed in reverse, so the window
            // goes before the run it was given, and the run before its table.
            TConfigToolRun run(files, "ZA", false, false);
            TFStartConf wait(run);
            wait.show();
            QCOMPARE(wait.windowTitle(), QString("Konfiguration"));
            QVERIFY(!wait.CancelButton()->isEnabled());
            QVERIFY(wait.grab().save(shot("startconf")));
        }
        {
            TFGateAdmin admin("ZA", AdminMenuItems(true));
            admin.show();
            QCOMPARE(admin.windowTitle(), QString("Administration ZA"));
            QCOMPARE(admin.ItemIndex(), 0);
            QVERIFY(admin.grab().save(shot("gateadmin")));
        }
    }

    void newControllerDialogChecks()
    {
        // The click is handled synchronously, so the refusal of the name with a space is over
        // before the second name is set. There is no scope guard here; the accepted second OK is
        // what ends the dialog.
        OnModal<TFGateCreate>([&](TFGateCreate* dlg) {
            dlg->NameEdit()->setText("Haupt Tor");
            dlg->OkPanel()->OKButton()->click(); // refused: stays open
            dlg->NameEdit()->setText("Haupt-Tor");
            dlg->SetMode(CreateSample);
            dlg->OkPanel()->OKButton()->click();
        });
        QString name;
        int mode = 0;
        QVERIFY(NewControllerDialog(name, mode));
        QCOMPARE(name, QString("Haupt-Tor"));
        QCOMPARE(mode, int(CreateSample));
        QCOMPARE(f.ui->texts("warning"), QStringList{InvalidControllerNameText});
    }
};

QTEST_MAIN(TestGateDlg)
#include "tst_gatedlg.moc"
