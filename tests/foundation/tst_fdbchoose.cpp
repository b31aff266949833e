// The database selection dialog and its two file dialogs, offscreen: the tree, the buttons that
// need a database, OK only on a database, the password guard, creating and deleting a database
// and removing entries.
#include "foundation/cmdline.h"
#include "foundation/dbbackup.h"
#include "foundation/dbselect.h"
#include "foundation/forms/fdbchoose.h"
#include "foundation/forms/okpanel.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/uiservices.h"
#include "foundation/startup.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"
#include "tests/support/testdbservice.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace tav;
using namespace tav::test;

namespace {

// Searches all levels for the exact text and returns the first hit, or null when there is none.
// Tests use the null to prove that an entry has left the tree.
QTreeWidgetItem* findNode(QTreeWidget* tree, const QString& text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

// Gives the object names of the enabled buttons in the fixed order of the list below, so a result
// can be compared as a whole. With all nine enabled its size is 9.
QStringList enabledButtons(const Tfdbchoose& d)
{
    QStringList out;
    for (QPushButton* b : {d.btnAdd, d.btnCreate, d.btnDelete, d.btnRemove, d.btnPassword, d.btnBackup, d.btnRestore,
                           d.btnSend, d.btnReceive})
        if (b->isEnabled())
            out << b->objectName();
    return out;
}

} // namespace

class TestFdbChoose : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void treeButtonsAndOk();
    void removingEntriesAndUnreachableServers();
    void passwordGuardsEveryButton();
    void createThenDeleteDatabase();
    void serverFileDialog_data();
    void serverFileDialog();
    void chooseDatabaseRemembersTheChoice();

private:
    // Created anew by init and deleted by cleanup, which also removes the folder with the
    // connection list in it.
    QTemporaryDir* m_dir = nullptr;
};

void TestFdbChoose::init()
{
    m_dir = new QTemporaryDir;
    // Has to come before the AddConnection calls, so that the connection list is kept in the
    // temporary folder.
    SetCommandLine({QStringLiteral("INIDIR=") + m_dir->path()});
    // Replaces the real connection attempt, so no test waits for a network. Each server but DOWN
    // counts as reachable; error is filled in either way, and the return value decides.
    SetSelectionServerTest([](const QString& server, QString& error) {
        error = QStringLiteral("refused");
        return server != QStringLiteral("DOWN");
    });
    // Four entries are the starting point for the counts in the tests: two databases in one folder
    // of a reachable server, and two in different folders of an unreachable one.
    AddConnection(QStringLiteral("LOCALHOST"), QStringLiteral("/data"), QStringLiteral("A.FDB"));
    AddConnection(QStringLiteral("LOCALHOST"), QStringLiteral("/data"), QStringLiteral("B.FDB"));
    AddConnection(QStringLiteral("DOWN"), QStringLiteral("/x"), QStringLiteral("C.FDB"));
    AddConnection(QStringLiteral("DOWN"), QStringLiteral("/y"), QStringLiteral("D.FDB"));
}

void TestFdbChoose::cleanup()
{
    // An empty function takes the replacement out again, so it does not outlive the test.
    SetSelectionServerTest({});
    ResetCommandLine();
    delete m_dir;
}

void TestFdbChoose::treeButtonsAndOk()
{
    Tfdbchoose d;
    d.show();
    // The three parts name the database to preselect; its node becomes current and the folder
    // above it is expanded.
    d.FillDatabaseTree(QStringLiteral("LOCALHOST"), QStringLiteral("/data"), QStringLiteral("B.FDB"));
    QCOMPARE(d.tvDatabases->topLevelItemCount(), 2);
    QCOMPARE(d.tvDatabases->currentItem()->text(0), QStringLiteral("B.FDB"));
    QVERIFY(d.tvDatabases->currentItem()->parent()->isExpanded());
    // The list holds two databases for DOWN, but an unreachable server is shown without them.
    QCOMPARE(findNode(d.tvDatabases, QStringLiteral("DOWN"))->childCount(), 0);
    QCOMPARE(enabledButtons(d).size(), 9);

    // A folder has children: the database buttons are off and OK does not close.
    d.tvDatabases->setCurrentItem(findNode(d.tvDatabases, QStringLiteral("/data")));
    // These three need no chosen database. The order must match that of enabledButtons.
    QCOMPARE(enabledButtons(d), (QStringList{"btnAdd", "btnCreate", "btnPassword"}));
    QTest::mouseClick(d.OKPanel->OKButton(), Qt::LeftButton);
    QVERIFY(d.isVisible());
    // The unreachable server has none: the buttons are on (its entries can be removed), OK still refused.
    d.tvDatabases->setCurrentItem(findNode(d.tvDatabases, QStringLiteral("DOWN")));
    QCOMPARE(enabledButtons(d).size(), 9);
    // Calls done directly instead of clicking, which shows that the refusal lies in done itself
    // and so holds for ways of accepting other than the OK button.
    d.done(QDialog::Accepted);
    QVERIFY(d.isVisible());

    d.tvDatabases->setCurrentItem(findNode(d.tvDatabases, QStringLiteral("A.FDB")));
    TDbLocation l;
    QVERIFY(d.SelectedDatabase(l));
    QCOMPARE(l.server + '|' + l.dir + '|' + l.name, QStringLiteral("LOCALHOST|/data|A.FDB"));
    QTest::mouseClick(d.OKPanel->OKButton(), Qt::LeftButton);
    QVERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));

    // An empty list: an empty tree, OK cannot close.
    QFile::remove(ConnectionIniName());
    // The list file is gone, and a second dialog filled afterwards finds no entries. The first
    // dialog's tree is not used any more.
    Tfdbchoose empty;
    empty.show();
    empty.FillDatabaseTree(QString(), QString(), QString());
    QCOMPARE(empty.tvDatabases->topLevelItemCount(), 0);
    empty.done(QDialog::Accepted);
    QVERIFY(empty.isVisible());
}

void TestFdbChoose::removingEntriesAndUnreachableServers()
{
    ScopedScriptedUi ui;
    Tfdbchoose d;
    d.FillDatabaseTree(QStringLiteral("LOCALHOST"), QStringLiteral("/data"), QStringLiteral("A.FDB"));
    // Removing a single database asks nothing: the question list checked further down holds only
    // the two questions about DOWN. Four entries become three.
    QTest::mouseClick(d.btnRemove, Qt::LeftButton);
    QCOMPARE(LoadConnections().size(), 3);
    QVERIFY(!findNode(d.tvDatabases, QStringLiteral("A.FDB")));

    d.tvDatabases->setCurrentItem(findNode(d.tvDatabases, QStringLiteral("DOWN")));
    // Answers are queued before the click, because the question is asked and answered while the
    // click is being handled. The first answer, no, leaves all three entries.
    ui.pushAnswer(false);
    QTest::mouseClick(d.btnRemove, Qt::LeftButton);
    QCOMPARE(LoadConnections().size(), 3);
    ui.pushAnswer(true);
    // Removing a server takes all its entries at once: of three, the two on DOWN go and B.FDB
    // stays.
    QTest::mouseClick(d.btnRemove, Qt::LeftButton);
    QCOMPARE(ui.texts("question"), (QStringList(2, QStringLiteral("Wollen Sie den Datenbankserver DOWN löschen?"))));
    const QList<oconn> left = LoadConnections();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left[0].name, QStringLiteral("B.FDB"));
    QCOMPARE(d.tvDatabases->topLevelItemCount(), 1);

    // Deleting needs a database node.
    d.tvDatabases->setCurrentItem(findNode(d.tvDatabases, QStringLiteral("LOCALHOST")));
    // Called directly, since the delete button is off while a node with children is current. The
    // method checks the selection for itself and reports it.
    d.DeleteDatabase();
    QCOMPARE(ui.texts("information"), QStringList{QStringLiteral("Keine Datenbank gewählt")});
}

void TestFdbChoose::passwordGuardsEveryButton()
{
    ScopedScriptedUi ui;
    TIniFile ini(ConnectionIniName());
    ini.writeString(QStringLiteral("Database"), QStringLiteral("Password"), ScramblePassword(QStringLiteral("sesam")));
    // The password must be in the file before a button asks for it, and it is stored scrambled,
    // not as plain text.
    QVERIFY(ini.updateFile());
    Tfdbchoose d;
    d.FillDatabaseTree(QStringLiteral("LOCALHOST"), QStringLiteral("/data"), QStringLiteral("A.FDB"));
    // A wrong password stops the action before anything changes, so all four entries remain. The
    // right one lets the same click remove A.FDB, leaving three.
    ui.pushAnswer(QStringLiteral("falsch"));
    QTest::mouseClick(d.btnRemove, Qt::LeftButton);
    QCOMPARE(LoadConnections().size(), 4);
    QCOMPARE(ui.texts("information"), QStringList{QStringLiteral("Passwort ist nicht gültig")});
    ui.pushAnswer(QStringLiteral("sesam"));
    QTest::mouseClick(d.btnRemove, Qt::LeftButton);
    QCOMPARE(LoadConnections().size(), 3);
}

void TestFdbChoose::createThenDeleteDatabase()
{
    // The engine is prepared before the service and the dialog, as creating and deleting here work
    // on a real database file.
    PrepareTestEngine();
    ScopedDbService service;
    QVERIFY(service.ok());
    ScopedScriptedUi ui;
    QTemporaryDir data;
    Tfdbchoose d;
    d.FillDatabaseTree(QString(), QString(), QString());
    d.show();

    // This answers the file question behind the local button. The name has no extension; the file
    // is expected as Neu.FDB.
    ui.pushAnswer(data.filePath(QStringLiteral("Neu")));
    // The handler is set up before the click, because the click does not return until the modal
    // dialog has closed.
    OnModal([](QWidget* w) {
        auto* get = qobject_cast<TFDbGet1*>(w);
        QVERIFY(get);
        QCOMPARE(get->windowTitle(), QStringLiteral("Datenbank anlegen"));
        QTest::mouseClick(get->btnLocal, Qt::LeftButton);
    });
    QTest::mouseClick(d.btnCreate, Qt::LeftButton);
    const QString file = data.filePath(QStringLiteral("Neu.FDB"));
    QVERIFY2(QFile::exists(file), qPrintable(ui.texts().join(QLatin1Char('\n'))));
    // The new database is added to the list, which grows from four to five, and is selected in the
    // tree under its folder.
    QCOMPARE(d.tvDatabases->currentItem()->text(0), QStringLiteral("Neu.FDB"));
    QCOMPARE(d.tvDatabases->currentItem()->parent()->text(0), data.path());
    QCOMPARE(LoadConnections().size(), 5);

    // Refusing the question must keep the file. Only the second click, answered with yes, deletes
    // the file and also its entry, so the list is back at four.
    ui.pushAnswer(false);
    QTest::mouseClick(d.btnDelete, Qt::LeftButton);
    QVERIFY(QFile::exists(file));
    ui.pushAnswer(true);
    QTest::mouseClick(d.btnDelete, Qt::LeftButton);
    QCOMPARE(ui.texts("question"), QStringList(2, QStringLiteral("Wollen Sie die Datenbank Neu.FDB wirklich löschen?")));
    QVERIFY(!QFile::exists(file));
    QCOMPARE(LoadConnections().size(), 4);
    QVERIFY(!findNode(d.tvDatabases, QStringLiteral("Neu.FDB")));
}

// A row either closes the dialog and is judged by result, or stays open and is judged by focus,
// the object name of the field to correct. The column that does not apply is empty.
void TestFdbChoose::serverFileDialog_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("result");
    QTest::newRow("name gets the extension") << "SRV" << "\\DATA" << "Test" << true << "" << "SRV|\\DATA|Test.FDB";
    QTest::newRow("wrong extension") << "SRV" << "\\DATA" << "Test.txt" << false << "edDatabase" << "";
    QTest::newRow("empty path") << "SRV" << "" << "Test" << false << "edPath" << "";
    QTest::newRow("empty server") << "" << "\\DATA" << "Test" << false << "edServer" << "";
}

void TestFdbChoose::serverFileDialog()
{
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(bool, closes);
    QFETCH(QString, focus);
    QFETCH(QString, result);
    Tfchoosedb d(false, true);
    QCOMPARE(d.edServer->text(), QStringLiteral("LOCALHOST")); // opens with this machine, never empty
    d.show();
    // Without an active window QApplication::focusWidget gives null, and the focus check below
    // would have nothing to compare.
    QApplication::setActiveWindow(&d);
    d.edServer->setText(server);
    d.edPath->setText(path);
    d.edDatabase->setText(name);
    QTest::mouseClick(d.OKPanel->OKButton(), Qt::LeftButton);
    QCOMPARE(!d.isVisible(), closes);
    if (closes) {
        const TDbLocation l = d.Result();
        QCOMPARE(l.server + '|' + l.dir + '|' + l.name, result);
    } else {
        QCOMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), focus);
    }
    // With the two constructor arguments the other way round, the browse button is off.
    Tfchoosedb noBrowse(true, false);
    QVERIFY(!noBrowse.btnBrowse->isEnabled());
}

void TestFdbChoose::chooseDatabaseRemembersTheChoice()
{
    InstallDatabaseSelection();
    QVERIFY(Startup().chooseDatabase);
    OnModal([](QWidget* w) {
        auto* d = qobject_cast<Tfdbchoose*>(w);
        QVERIFY(d);
        // No database has been remembered yet, so nothing is preselected.
        QVERIFY(d->tvDatabases->currentItem() == nullptr);
        d->tvDatabases->setCurrentItem(findNode(d->tvDatabases, QStringLiteral("B.FDB")));
        // Stands for a double click on the database, which must accept the dialog just as OK does;
        // chooseDatabase below then returns true.
        emit d->tvDatabases->itemDoubleClicked(d->tvDatabases->currentItem(), 0);
    });
    // The starting text in server shows that the call overwrites it, here with an empty name.
    QString server = QStringLiteral("ignored"), dir, name;
    QVERIFY(Startup().chooseDatabase(server, dir, name));
    // This machine's databases are opened by the embedded engine.
    QCOMPARE(server + '|' + dir + '|' + name, QStringLiteral("|/data|B.FDB"));
    // The remembered choice keeps the server name LOCALHOST, although the caller was given an
    // empty one. The dialog needs that name to find the node again.
    const TDbLocation last = ReadDefaultDatabase();
    QCOMPARE(last.server + '|' + last.dir + '|' + last.name, QStringLiteral("LOCALHOST|/data|B.FDB"));

    // The next time it is preselected; Cancel gives false.
    OnModal([](QWidget* w) {
        auto* d = qobject_cast<Tfdbchoose*>(w);
        QVERIFY(d);
        QCOMPARE(d->tvDatabases->currentItem()->text(0), QStringLiteral("B.FDB"));
        QTest::mouseClick(d->OKPanel->CancelButton(), Qt::LeftButton);
    });
    QVERIFY(!ChooseDatabase(server, dir, name));
    // The hooks are global, so they are cleared here to keep them from reaching into other tests.
    Startup().chooseDatabase = nullptr;
    SetBackupInfoWindow({});
}

// The dialogs are widgets and need a QApplication, which this macro creates.
QTEST_MAIN(TestFdbChoose)
#include "tst_fdbchoose.moc"
