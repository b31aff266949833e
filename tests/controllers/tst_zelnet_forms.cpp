// The interface dialogs offscreen: the address change refuses bad input and stays open, the
// configuration dialog records a changed address for its network, and the choice dialog starts
// without a comm server that cannot be reached.
#include "controllers/forms/fzelnet.h"
#include "controllers/forms/fzelnetchoice.h"
#include "controllers/remotecall.h"
#include "foundation/database.h"
#include "foundation/forms/okpanel.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/scopedhook.h"
#include "tests/support/testdb.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tav::test::ScopedHook;

// Drives the three dialogs through their own widgets and checks both what the user sees and what
// reaches the database. The tests that touch data build a fresh base-schema database first.
// Scripted message boxes record the warnings and questions and hand out prepared answers, and
// scoped hooks replace the calls that would reach an interface or a comm server. These helpers
// must exist before the dialog code that uses them runs.
class TestZelNetForms : public QObject {
    Q_OBJECT

private slots:
    void ipChangeDialogChecksOnOk_data() {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("valid") << "192.168.1.10" << "255.255.255.0" << "192.168.1.1" << true << "" << QStringList();
        // Address and gateway are both incomplete here. The focus is expected on the gateway, and
        // no message comes up.
        QTest::newRow("bad address") << "192.168.1" << "255.255.255.0" << "x" << false << "egw" << QStringList();
        QTest::newRow("mask with a gap") << "192.168.1.10" << "255.0.255.0" << "" << false << "emsk"
                                         << QStringList{"Ungültige Netzwerkmaske"};
        QTest::newRow("outside the gateway's net")
            << "192.168.1.255" << "255.255.255.0" << "192.168.1.1" << false << "eip"
            << QStringList{"IP-Adresse muss grösser als 192.168.1.0 und kleiner als 192.168.1.255 sein!"};
    }
    void ipChangeDialogChecksOnOk() {
        QFETCH(QString, ip);
        QFETCH(QString, mask);
        QFETCH(QString, gateway);
        QFETCH(bool, closes);
        QFETCH(QString, focus);
        QFETCH(QStringList, warnings);
        ScopedScriptedUi ui;
        TFIPChange dlg;
        dlg.eip->setText(ip);
        dlg.emsk->setText(mask);
        dlg.egw->setText(gateway);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QTest::mouseClick(dlg.OKPanel->OKButton(), Qt::LeftButton);
        QCOMPARE(dlg.isVisible(), !closes);
        // A dialog that is still open has result 0, the same number as Rejected, so only the
        // visibility check above tells the two apart.
        QCOMPARE(dlg.result(), closes ? int(QDialog::Accepted) : 0);
        if (!focus.isEmpty()) {
            dlg.activateWindow();
            // focusWidget() names the child that would get the focus when the window is activated,
            // so the check does not depend on the offscreen window being active.
            QCOMPARE(dlg.focusWidget() ? dlg.focusWidget()->objectName() : QString(), focus);
        }
        // Rows without a message compare with an empty list, so an unexpected warning fails them
        // too.
        QCOMPARE(ui.texts("warning"), warnings);
    }

    // "IP ändern" asks first; a change the interface took is recorded for the network and
    // closes the dialog with the new address.
    void configDialogRecordsTheChange() {
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        // The port column holds the interface's IP address as text. This is the value the change
        // has to replace.
        db.exec("insert into tblnetwork (zoneid, localport, port, serial) values ('N1', 4, '10.0.0.5', '00000042')");
        QStringList asked;
        // Stands in for the address change: it notes what it was called with, hands the new
        // address back through newIp and returns true for "taken".
        ScopedHook ipDialog(SetIpChangeDialog, [&](tnetcommand&, const QString& ip, const QString& serial, QString& newIp, bool) {
            asked << ip + " " + serial;
            newIp = "10.0.0.77";
            return true;
        });
        ScopedScriptedUi ui;
        Tfzelnetconfig dlg("N1", "SRV", "00000042", true, "10.0.0.5");
        QCOMPARE(dlg.findChild<QLabel*>("lvalue4")->text(), QString("automatisch"));
        dlg.show();
        // The answer has to be queued before the click, because click() runs the handler and its
        // question before it returns.
        ui.pushAnswer(false);
        dlg.bchange->click();
        QVERIFY(asked.isEmpty());
        QVERIFY(dlg.isVisible());
        // value(0) yields an empty string when no question was asked, so the comparison fails
        // instead of reading past the list.
        QCOMPARE(ui.texts("question").value(0),
                 QString("Zum Ändern der IP müssen alle anderen Tavik Programme beendet sein.\rHaben Sie alle anderen "
                         "Tavik Programme beendet?"));
        ui.pushAnswer(true);
        dlg.bchange->click();
        // A single entry shows that the refused first click never reached the hook, and that
        // address and serial are those given to the constructor.
        QCOMPARE(asked, QStringList{"10.0.0.5 00000042"});
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.NewIp, QString("10.0.0.77"));

        // Reads the row back from the database, since NewIp alone would not show that the change
        // was recorded.
        TTavTransaction t(db.db());
        t.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&t);
        q.SetSQL("select port from tblnetwork where zoneid = 'N1'");
        q.Open();
        QCOMPARE(q.Fields(0).AsString(), QString("10.0.0.77"));
        t.Commit();
    }

    void choiceStartsEmptyWithoutCommServer() {
        ScopedTestDatabase db(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db.ok(), qPrintable(db.error()));
        // Every comm server is unreachable (a refused port).
        ScopedHook unreachable(TTavikApi::SetClientFactory,
                               [](const QString&) { return std::make_unique<TClient>("127.0.0.1", quint16(1), 500); });
        TTavTable table;
        table.SetTableName("tblnetwork");
        table.Open();
        Tfzelnet dlg(table, "NOWHERE", false);
        QCOMPARE(dlg.esvr->text(), QString());
        QVERIFY(!dlg.OKPanel->EnableOK());
        // The dialog is never shown, so isVisible() would be false for every child. isVisibleTo()
        // tells whether the button would appear with the dialog.
        QVERIFY(!dlg.bchange->isVisibleTo(&dlg));
        QCOMPARE(dlg.boxnet->columnCount(), 3);
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestZelNetForms)
#include "tst_zelnet_forms.moc"
