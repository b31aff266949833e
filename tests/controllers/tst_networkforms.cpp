// The network and system-information forms, offscreen: the main path of each form against an
// embedded database and scripted choices.
#include "controllers/forms/fnetworks.h"
#include "controllers/forms/fsysinfo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/infopage.h"
#include "foundation/forms/listmove.h"
#include "foundation/forms/lbox.h"
#include "foundation/locks.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"
#include "tests/support/windowcheck.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tav::test::OnModal;

namespace {

// Gives one string for each row with its columns joined by '|', so a network row reads
// "Local|1|COM2:".
QStringList committed(ScopedTestDatabase& db, const QString& sql) { return db.rows(sql); }

// A source for which every request fails: connecting returns DevRpcError, the lists report false
// and the search and the commands come back empty. The system information window must still build
// its tree from what the database holds.
class OneServer : public ISysInfoSource {
public:
    qint32 ConnectCommServer(const QString&) override { return DevRpcError; }
    bool GetComPorts(const QString&, QStringList&) override { return false; }
    bool GetMacAddresses(const QString&, QList<oadapter>&) override { return false; }
    QList<osearch> SearchZelNet(const QString&) override { return {}; }
    QByteArray ZelNetCommand(const QString&, const QString&, const QByteArray&) override { return {}; }
};

} // namespace

// All tests share one database, created once for the run. init() empties the two tables the forms
// read, so each test inserts the networks and controllers it needs and can count rows exactly.
class TestNetworkForms : public QObject {
    Q_OBJECT
private slots:
    // A failure here makes Qt Test skip the test functions, so they can use m_db without checking
    // it again.
    void initTestCase()
    {
        m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    }
    void cleanupTestCase() { m_db.reset(); }
    // Runs before each test function. Without it, leftover rows would change the counts, for
    // example the one network expected by overviewPage().
    void init()
    {
        m_db->exec(QStringLiteral("delete from tblnetwork"));
        m_db->exec(QStringLiteral("delete from tblzel"));
    }
    // Runs after each test, also after a failed check that left the test early. The port source
    // set in commServerDialog() refers to a local variable of that test, so it must not stay
    // installed once the test has returned.
    void cleanup()
    {
        SetComPortDialog({});
        SetServerPortSource({});
    }

    void editorTakesTheDialogLock();
    void editorCreatesAndAssigns();
    void mouseChoosesNetwork();
    void commServerDialog();
    void overviewPage();
    void systemInfoWindow();
    void driverDialogKeepsInvalidFiles();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestNetworkForms::editorTakesTheDialogLock()
{
    const QString lock = QStringLiteral("Netzwerk");
    ScopedScriptedUi ui;
    // The test itself holds the lock here, so the refusal below applies even when the holder is
    // the same process.
    QVERIFY(LockDialog(lock));
    QVERIFY(!ShowNetworkDialog()); // held elsewhere: not shown
    QCOMPARE(ui.texts(QStringLiteral("warning")).size(), 1);
    QVERIFY(UnlockDialog(lock));

    bool shown = false;
    // Has to be set up before ShowNetworkDialog(), which does not return until the dialog is
    // closed; the callback closes it with reject().
    OnModal<QDialog>([&](QDialog* dlg) {
        shown = dlg->objectName() == QLatin1String("fNetDlg");
        dlg->reject();
    });
    // A refused lock and a cancelled dialog both give false; the shown flag tells the two apart.
    QVERIFY(!ShowNetworkDialog()); // cancelled
    QVERIFY(shown);
    QVERIFY(LockDialog(lock)); // released again
    QVERIFY(UnlockDialog(lock));
}

void TestNetworkForms::editorCreatesAndAssigns()
{
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Z1', 'NoNet', 1)"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Z2', 'NoNet', 2)"));
    // Stands in for the port dialog and always picks COM2:, which is the port expected in the
    // properties text and in the saved row.
    SetComPortDialog([](const QStringList&, QString& port) {
        port = QStringLiteral("COM2:");
        return true;
    });
    ScopedScriptedUi ui;
    // Queued for the question about the new network's name, which comes up when BtnNewDirect is
    // clicked further down.
    ui.pushAnswer(QStringLiteral("Local"));

    // Modem networks only with a telephony line chosen in the settings.
    for (const int line : {-1, 4}) {
        // Set before the dialog is built and opened, so each pass looks at a fresh one: -1 means
        // no line and leaves the button disabled, 4 enables it.
        SetDefaultInt(QStringLiteral("ModemPort"), line);
        TfNetDlg probe;
        QVERIFY(probe.Open());
        QCOMPARE(probe.findChild<QPushButton*>(QStringLiteral("BtnNewModem"))->isEnabled(), line != -1);
        probe.reject();
    }

    TfNetDlg dlg;
    QVERIFY(dlg.Open());
    dlg.show();
    auto* edit = dlg.findChild<QPushButton*>(QStringLiteral("BtnEdit"));
    QVERIFY(!edit->isEnabled());
    // Both controllers are in 'NoNet', so both are offered for assignment.
    QCOMPARE(dlg.Chooser()->LBoxSource()->Rows().RowCount(), 2);

    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("BtnNewDirect")), Qt::LeftButton);
    QCOMPARE(dlg.SelectedNetwork(), QStringLiteral("Local"));
    QVERIFY(edit->isEnabled());
    QCOMPARE(dlg.findChild<QLabel*>(QStringLiteral("LProperties"))->text(),
             QStringLiteral("Typ: lokale Verbindung\nPort: COM2:"));

    // Row 0 is Z1; only this one is moved, which is why Z2 must still be in 'NoNet' at the end.
    dlg.Chooser()->LBoxSource()->SetSelectedIx(0);
    dlg.Chooser()->MoveToDest();
    QCOMPARE(dlg.Chooser()->DestCount(), 1);
    // The new network is already selected in the dialog but not yet in the table: creating and
    // assigning are written only by OK.
    QVERIFY(committed(*m_db, QStringLiteral("select zoneid from tblnetwork")).isEmpty());

    QTest::mouseClick(dlg.findChild<QPushButton*>(QStringLiteral("BtnOK")), Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(committed(*m_db, QStringLiteral("select zoneid, localport, port from tblnetwork")),
             QStringList{"Local|1|COM2:"});
    QCOMPARE(committed(*m_db, QStringLiteral("select zelid, zoneid from tblzel order by zelid")),
             (QStringList{"Z1|Local", "Z2|NoNet"}));
}

void TestNetworkForms::mouseChoosesNetwork()
{
    // The demo's single network: only a click can choose it (no other row to arrow from).
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('Demonetz', 3, '127.0.0.2', '')"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Haupteingang', 'Demonetz', 1)"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Lager', 'NoNet', 2)"));
    ScopedScriptedUi ui;
    TfNetDlg dlg;
    QVERIFY(dlg.Open());
    dlg.show();
    // The click below is aimed at the coordinates of a list row, so the window has to be on screen
    // and laid out first.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* list = dlg.findChild<QListWidget*>(QStringLiteral("Lboxnet"));
    QList<QPushButton*> buttons{dlg.findChild<QPushButton*>(QStringLiteral("BtnEdit")),
                                dlg.findChild<QPushButton*>(QStringLiteral("BtnDelete"))};
    // The states come in the order chooser, BtnEdit, BtnDelete; the three are expected to switch
    // together with the selection.
    const auto enabled = [&] {
        QList<bool> states{dlg.Chooser()->isEnabled()};
        for (QPushButton* b : buttons)
            states << b->isEnabled();
        return states;
    };
    QCOMPARE(enabled(), (QList<bool>{false, false, false}));

    // visualItemRect() gives viewport coordinates, so the click goes to the viewport and not to
    // the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(dlg.SelectedNetwork(), QStringLiteral("Demonetz"));
    QCOMPARE(enabled(), (QList<bool>{true, true, true}));
    QCOMPARE(dlg.Chooser()->DestCount(), 1); // its controller
    QVERIFY(dlg.findChild<QLabel*>(QStringLiteral("LProperties"))->text().contains(QStringLiteral("127.0.0.2")));
    QVERIFY(!tav::test::SaveScreenshot(&dlg, QStringLiteral("fNetDlg-selected")).isEmpty());

    // Ctrl+click takes the choice back: nothing is chosen, the buttons say so.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualItemRect(list->item(0)).center());
    QCOMPARE(dlg.SelectedNetwork(), QString());
    QCOMPARE(enabled(), (QList<bool>{false, false, false}));
    dlg.reject();
}

void TestNetworkForms::commServerDialog()
{
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('A', 2, 'COM1:', 'SRV')"));
    bool answer = false;
    // The ports are filled in even when the answer is false, so FillPorts() has to go by the
    // return value. The answer is captured by reference, which lets the test switch the server on
    // later.
    SetServerPortSource([&](const QString&, QStringList& ports) {
        ports = QStringList{"COM1:", "COM2:"};
        return answer;
    });
    TTavTable table;
    table.SetTableName(QStringLiteral("tblnetwork"));
    QVERIFY(table.OpenTable());

    ScopedScriptedUi ui;
    TFRPCConf dlg(table, QString());
    auto* server = dlg.findChild<QLineEdit*>(QStringLiteral("ESvr"));
    QVERIFY(!server->text().isEmpty()); // this computer's name
    server->setText(QStringLiteral("localhost"));
    // Called directly instead of moving the focus out of the field. A server named localhost
    // brings up a message, which quotes the name in capitals.
    dlg.LeaveServer();
    QCOMPARE(ui.texts(QStringLiteral("information")).size(), 1);
    QVERIFY(ui.texts().first().contains(QStringLiteral("LOCALHOST angegeben")));

    server->setText(QStringLiteral("srv"));
    QVERIFY(!dlg.FillPorts()); // the server does not answer
    answer = true;
    QVERIFY(dlg.FillPorts());
    // The source offers COM1: and COM2:, but the table already has COM1: on 'SRV', so one port is
    // left. The match ignores case, as the server was typed as "srv".
    QCOMPARE(dlg.findChild<QComboBox*>(QStringLiteral("CBoxPort"))->count(), 1);
    QCOMPARE(dlg.Port(), QStringLiteral("COM2:"));
    dlg.accept();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.Server(), QStringLiteral("srv"));
}

void TestNetworkForms::overviewPage()
{
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('A', 1, 'COM1:', '')"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid, zoneid, address) values ('Z1', 'A', 1)"));
    TfNetworkInfo page;
    page.resize(800, 600);
    page.show();
    page.Activate();
    QCOMPARE(page.Networks()->count(), 1);
    // Selecting a network is what fills the list of controllers.
    page.Networks()->setCurrentRow(0);
    QCOMPARE(page.Controllers()->count(), 1);
    QCOMPARE(page.Controllers()->item(0)->text(), QStringLiteral("Z1"));
    const QWidget* panel = page.findChild<QWidget*>(QStringLiteral("PanelLists"));
    QCOMPARE(panel->pos(), QPoint(30, 50));
    // "Bearbeiten.." 60 left of the panel's right edge and 70 below it, as on every info page.
    QCOMPARE(page.EditButton()->pos(), QPoint(panel->x() + panel->width() - 60, panel->y() + panel->height() + 70));

    // A failed read (the database away) says so in the list and a warning, never an empty list
    // as if the installation had no networks; the controllers' list stays empty.
    ScopedScriptedUi ui;
    TTavClientDatabase detached;
    {
        // Replaces the client database only within this block, so the Activate() after it reads
        // the real one again.
        test::ScopedClientDatabase noDatabase(&detached);
        page.Activate();
        QCOMPARE(page.Networks()->count(), 1);
        QCOMPARE(page.Networks()->item(0)->text(), ReadFailedText);
        // The row with the error text can be selected like a network; doing so must neither list
        // controllers nor add a second warning.
        page.Networks()->setCurrentRow(0);
        QCOMPARE(page.Controllers()->count(), 0);
        QCOMPARE(ui.texts(QStringLiteral("warning")).size(), 1);
        QVERIFY(ui.texts(QStringLiteral("warning")).first().startsWith(ReadFailedText));
    }
    // A new activation recovers from the failed read: the network is back in place of the error
    // text and its controller is listed again.
    page.Activate();
    page.Networks()->setCurrentRow(0);
    QCOMPARE(page.Controllers()->count(), 1);
}

void TestNetworkForms::systemInfoWindow()
{
    m_db->exec(QStringLiteral("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('A', 2, 'COM1:', 'srv')"));
    // Declared before the window, so it is destroyed after it.
    OneServer source;
    Tfsysinfo dlg(source);
    QTreeWidget* tree = dlg.Tree();
    QCOMPARE(tree->topLevelItemCount(), 3);
    QTreeWidgetItem* servers = tree->topLevelItem(2);
    QCOMPARE(servers->text(0), QStringLiteral("Comm-Server"));
    // The server is recorded as 'srv' and shown in capitals. The NEIN below it comes from the
    // DevRpcError of the source.
    QCOMPARE(servers->child(0)->text(0), QStringLiteral("SRV"));
    QCOMPARE(servers->child(0)->child(0)->text(0), QStringLiteral("Comm-Server erreichbar : NEIN"));
    // The program's own version text and the date of its file in the one date format.
    QTreeWidgetItem* program = tree->topLevelItem(1);
    QCOMPARE(program->text(0), QStringLiteral("Programm"));
    // The version text is fixed here and has to be changed together with the program's version.
    QCOMPARE(program->child(0)->text(0), QStringLiteral("Version : 2.1-14"));
    QVERIFY2(QRegularExpression(QStringLiteral("^Stand : \\d\\d\\.\\d\\d\\.\\d{4}$")).match(program->child(1)->text(0)).hasMatch(),
             qPrintable(program->child(1)->text(0)));
}

void TestNetworkForms::driverDialogKeepsInvalidFiles()
{
    QTemporaryDir dir;
    ScopedScriptedUi ui;
    tfdrv dlg;
    // Fields are counted from 1 but Files() from 0, so Field(1) belongs to Files()[0]. The
    // temporary directory is empty, so none of the four paths exists.
    for (int line = 1; line <= 4; ++line)
        dlg.Field(line)->setText(dir.filePath(QStringLiteral("missing")));
    dlg.accept();
    // All four files are invalid, yet only the first is reported: accept() stops there, leaves the
    // result at 0 and takes over no file name.
    QCOMPARE(ui.texts(QStringLiteral("information")), QStringList{"Ungültige Datei für Treiber 1"});
    QCOMPARE(dlg.result(), 0);
    QVERIFY(dlg.Files()[0].isEmpty());
}

// Creates a QApplication, which the widgets in these tests need. The moc include that follows is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestNetworkForms)
#include "tst_networkforms.moc"
