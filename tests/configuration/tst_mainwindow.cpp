// The main window offscreen on a test database as ADMIN: caption, the tree for every combination
// of the three settings, a walk over all 37 entries, rights, the menu and closing.
#include "configuration/forms/mainwindow.h"
#include "configuration/overviewframes.h"
#include "controllers/forms/fcheck.h"
#include "controllers/forms/fsyncdialog.h"
#include "controllers/presynccheck.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/filehelpers.h"
#include "foundation/locks.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "foundation/userrights.h"
#include "tests/support/modal.h"
#include "tests/support/configprogram.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::OnModal;
using tav::test::ConfigurationProgramSetup;
using tav::test::ScopedTestDatabase;

// QTest carries data columns by metatype, so addColumn and QFETCH can only move the settings
// struct once it is declared here. The macro has to stand at global scope, outside the namespace
// below.
Q_DECLARE_METATYPE(NavigationSettings)

namespace {
NavigationSettings settings(bool network, bool area, bool time)
{
    NavigationSettings s;
    s.networkAllowed = network;
    s.useArea = area;
    s.timeControl = time;
    return s;
}

// Callers store before they construct Tftavik, because they check the tree without asking the
// window to reload it.
void storeSettings(const NavigationSettings& s)
{
    SetDefaultBool("Networkallowed", s.networkAllowed);
    SetDefaultBool("UseArea", s.useArea);
    SetDefaultBool("TimeControl", s.timeControl);
}

// The object names of the pages the program has; every other page is a placeholder.
const QHash<QString, QString>& builtPages()
{
    // The lambda fills the hash once, on the first call; later calls return the same object by
    // reference. Keys are the page classes NavigationPage names, values the objectName the built
    // page carries, and the two can differ in the prefix.
    static const QHash<QString, QString> pages = [] {
        QHash<QString, QString> p = {
            {"TfUserInfo", "fUserInfo"},
            {"TfNetworkInfo", "fNetworkInfo"},
            {"Tfgateinfo", "fgateinfo"},
            {"TfParameterInfo", "fParameterInfo"},
            {"Tfpersoninfo", "fpersoninfo"},
            {"TfGroupInfo", "fGroupInfo"},
            {"TforgInfo", "forgInfo"},
            {"TFormProtokollVw", "TFormProtokollVw"},
        };
        // Overview frames use one string as page class and as object name, so a frame added to
        // OverviewFrames() is expected as a built page without a change here.
        for (const OverviewFrame& frame : OverviewFrames())
            p.insert(frame.pageClass, frame.pageClass);
        return p;
    }();
    return pages;
}

// Turns the widget back into a flat node list, each parent before its children, so that it can be
// compared in one step with the list NavigationNodes computes from the same settings.
QList<NavNode> treeNodes(const QTreeWidget* tree)
{
    QList<NavNode> nodes;
    // The iterator takes only a non-const tree; nothing is changed through it.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it) {
        NavNode n;
        n.index = NavigationIndex(*it);
        n.label = (*it)->text(0);
        n.image = (*it)->data(0, Qt::UserRole + 1).toInt();
        // Not read from the widget but derived, so comparing with NavigationNodes also checks that
        // a node's selected image directly follows its normal one.
        n.selectedImage = n.image + 1;
        // A top-level item has no parent and gets -1, which cannot be mistaken for entry 0, itself
        // a heading.
        n.heading = (*it)->parent() ? NavigationIndex((*it)->parent()) : -1;
        nodes << n;
    }
    return nodes;
}
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void captionAndFirstPage();
    void treeFollowsSettings_data();
    void treeFollowsSettings();
    void walkAllEntries();
    void listWithoutRight();
    void checkWithFindingShowsTheReport_data();
    void checkWithFindingShowsTheReport();
    void menu();
    void unlockDialogs();
    void closingRunsTheCloseChecks();
    void enterInTreeFocusesThePage();
    void screenshot();

private:
    ConfigurationProgramSetup m_program;
};

void TestMainWindow::init()
{
    // start() hands back an error text, empty on success. A failed check in init keeps the test
    // function from running against a program that is not set up.
    const QString failed = m_program.start();
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Registers the program's own handlers. A test that wants others replaces them afterwards, and
    // before it selects an entry.
    RegisterConfigurationNavigation();
}

// Handlers, report viewer and pages are global and would outlive the test. The lambdas of
// walkAllEntries hold references to locals that are gone by now, so they must be dropped before
// another window can call them.
void TestMainWindow::cleanup()
{
    ClearNavigationHandlers();
    SetPreSyncReportViewer({});
    ClearNavigationPages();
    m_program.stop();
}

void TestMainWindow::captionAndFirstPage()
{
    Tftavik w;
    w.show();
    QCOMPARE(w.windowTitle(), GetAppName() + "  [" + m_program.db().dir() + "/DB.FDB]");
    QCOMPARE(w.centralWidget()->size(), QSize(760, 474));
    QCOMPARE(w.TreeView1->width(), 180);
    QCOMPARE(w.TreeView1->indentation(), 23);
    QCOMPARE(w.TreeView1->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(w.CurrentPage());
    QCOMPARE(w.CurrentPage()->objectName(), QString("TFormBenutzerVw"));
    QCOMPARE(NavigationIndex(w.TreeView1->currentItem()), 0);
    QCOMPARE(w.HelpContext, 100); // the page's
    QVERIFY(w.TreeView1->topLevelItem(0)->isExpanded());
}

void TestMainWindow::treeFollowsSettings_data()
{
    QTest::addColumn<NavigationSettings>("s");
    // Each bit is one setting, which gives 2 x 2 x 2 = 8 rows. Bits 5, binary 101, is network on,
    // area off, time control on, and the row is called "network 1 area 0 time 1".
    for (int bits = 0; bits < 8; ++bits) {
        const NavigationSettings s = settings(bits & 1, bits & 2, bits & 4);
        QTest::addRow("network %d area %d time %d", bits & 1 ? 1 : 0, bits & 2 ? 1 : 0, bits & 4 ? 1 : 0) << s;
    }
}

void TestMainWindow::treeFollowsSettings()
{
    QFETCH(NavigationSettings, s);
    storeSettings(s);
    Tftavik w;
    // The whole list is compared at once, so a wrong order, label, image or heading fails just as
    // a missing node does.
    QCOMPARE(treeNodes(w.TreeView1), NavigationNodes(s));
    // The tree's images are ours: headings 0/1, a pair per child.
    QCOMPARE(w.TreeView1->Images.size(), 2 + 2 * 27);
}

void TestMainWindow::walkAllEntries()
{
    // With all three settings on, the tree holds an item for each entry of the table, which the
    // ItemOf check in the loop relies on.
    storeSettings(settings(true, true, true));
    QStringList ran;
    // Where the tree stands while an action runs (its dialog open).
    const TNavigationTree* tree = nullptr;
    QList<int> treeDuring;
    const auto during = [&] { treeDuring << (tree ? NavigationIndex(tree->currentItem()) : -1); };
    // The true result reports success. Entry 21 is expected to run this handler and then the one
    // for the synchronisation dialog, which is why both write to the same list.
    SetNavigationHandler(NavAction::ConsistencyCheck, [&](int) {
        ran << "check";
        during();
        return true;
    });
    SetNavigationHandler(NavAction::SyncDialog, [&](int) {
        ran << "sync";
        during();
        return true;
    });
    // The import and export entries open windows of their own; their tests drive them.
    for (NavAction a : {NavAction::ImportDos, NavAction::ImportWin, NavAction::ImportDatabase, NavAction::TimeExport, NavAction::TextImport})
        SetNavigationHandler(a, {});
    // The reports open modal dialogs: here they only say that they ran.
    for (NavAction report : {NavAction::EventProtocol, NavAction::AlarmProtocol, NavAction::LogbookList,
                             NavAction::PersonGroupList})
        SetNavigationHandler(report, [&](int kind) {
            ran << QString("report %1").arg(kind);
            during();
            return true;
        });
    Tftavik w;
    tree = w.TreeView1;
    w.show();
    // Drops what was shown while the window opened, so the checks after the loop on questions and
    // warnings cover the walk alone.
    m_program.ui().clear();
    const NavigationSettings s = NavigationSettings::Read();
    QCOMPARE(w.TreeView1->topLevelItemCount(), 10);
    for (const NavEntry& e : NavigationTable()) {
        const QString row = QString("entry %1").arg(e.index);
        QTreeWidgetItem* item = w.TreeView1->ItemOf(e.index);
        QVERIFY2(item, qPrintable(row));
        // Both lists are emptied for each entry, so what is compared below belongs to this
        // selection and not to an earlier one.
        ran.clear();
        treeDuring.clear();
        // Selecting is what triggers the page change or the action, and it does so before the call
        // returns; the page and the recorded runs can be read at once.
        w.TreeView1->setCurrentItem(item);
        TClientForm* page = w.CurrentPage();
        QVERIFY2(page && page->isVisible(), qPrintable(row));
        // Headings and ordinary pages keep the selection and show their page. Only action entries
        // go on to the second half of the loop.
        if (e.kind != NavKind::Action) {
            const QString pageClass = NavigationPage(e.index, s);
            QCOMPARE(w.TreeView1->currentItem(), item);
            if (builtPages().contains(pageClass)) {
                QCOMPARE(page->objectName(), builtPages().value(pageClass));
            }
            else {
                // A page that is not built yet takes its class name as object name and carries the
                // "placeholder" property, so a real page missing from builtPages() fails here.
                QCOMPARE(page->objectName(), pageClass);
                QVERIFY2(page->property("placeholder").toBool(), qPrintable(row));
            }
            continue;
        }
        NavAction action;
        int kind = 0;
        QVERIFY(NavigationActionOf(e.index, action, kind));
        // The tree does not stay on an action but goes to the node given here, for example from
        // entry 21 to heading 20 or from 26 to 23.
        const int heading = TMainWindowLogic::NodeAfterEntry(e.index);
        const bool report = action == NavAction::EventProtocol || action == NavAction::AlarmProtocol ||
                            action == NavAction::LogbookList || action == NavAction::PersonGroupList;
        // The import and export actions were given empty handlers above, which count as none and
        // lead to the placeholder branch.
        if (HasNavigationHandler(action)) {
            // A report runs once, with the kind of its entry. Among the other handled actions, 21
            // runs the check and then the synchronisation, and the rest open the synchronisation
            // alone.
            if (report)
                QCOMPARE(ran, QStringList({QString("report %1").arg(kind)}));
            else
                QCOMPARE(ran, e.index == 21 ? QStringList({"check", "sync"}) : QStringList({"sync"}));
            QCOMPARE(NavigationIndex(w.TreeView1->currentItem()), heading);
            QCOMPARE(page->objectName(), NavigationPage(heading, s));
            // No highlight on the action while its dialog is open.
            QCOMPARE(treeDuring, QList<int>(ran.size(), heading));
        }
        else {
            // Not there yet: the placeholder with the entry's label, the tree stays, nothing asked.
            QVERIFY(ran.isEmpty());
            QCOMPARE(w.TreeView1->currentItem(), item);
            QCOMPARE(page->objectName(), QString("Unavailable%1").arg(e.index));
            auto* placeholder = qobject_cast<TOverViewForm*>(page);
            QVERIFY(placeholder);
            QCOMPARE(placeholder->Headline()->text(), item->text(0));
            QCOMPARE(placeholder->TextLine(0)->text(), NotAvailableText);
        }
    }
    QVERIFY(m_program.ui().texts("question").isEmpty());
    QVERIFY(m_program.ui().texts("warning").isEmpty());
    QCOMPARE(w.TreeView1->ItemOf(32)->text(0), QString("Import QDX"));
}

void TestMainWindow::listWithoutRight()
{
    // The new user is granted nothing here, and becoming the current user takes the place of ADMIN
    // before the window is built.
    QVERIFY(UserRights->AddUser("MEIER"));
    QVERIFY(UserRights->SetCurrentUser("MEIER"));
    Tftavik w;
    w.show();
    m_program.ui().clear();
    // The program's own handler is in place here. The refusal is a message and no modal dialog, so
    // the call returns without an OnModal helper.
    w.TreeView1->setCurrentItem(w.TreeView1->ItemOf(24));
    QCOMPARE(m_program.ui().texts("information"), QStringList({"ungenügende Benutzerrechte"}));
    // A refused action leaves the tree where a completed one would: on the heading, with the
    // heading's page showing.
    QCOMPARE(NavigationIndex(w.TreeView1->currentItem()), 23);
    QCOMPARE(w.CurrentPage()->objectName(), QString("TFormListVw"));
}

void TestMainWindow::checkWithFindingShowsTheReport_data()
{
    QTest::addColumn<bool>("transfer");
    QTest::newRow("Daten  übertragen") << true;
    QTest::newRow("Datenübertragung abbrechen") << false;
}

// "Prüfung" with the program's own handlers: a person without a key is a finding, so the report
// form comes instead of the question; its transfer button goes on to the synchronisation dialog.
void TestMainWindow::checkWithFindingShowsTheReport()
{
    QFETCH(bool, transfer);
    // Sets the global report viewer that cleanup resets. It must come before entry 21 is selected,
    // or the check has no form to show its finding in.
    InstallCheckForm();
    m_program.db().exec("insert into tblperson (persid, firstname, lastname) values ('1', 'Anna', 'Meier')");
    Tftavik w;
    w.show();
    m_program.ui().clear();
    QStringList report;
    bool reportShown = false;
    // The dialog handlers have to be armed before the entry is selected, because that call does
    // not return until the dialogs it opens are closed.
    OnModal<Tfcheck>([&](Tfcheck* form) {
        // The lambda only records. A failing QVERIFY in here would leave the lambda but not the
        // test function, so the checks follow after the selection.
        reportShown = true;
        report = form->Memo()->toPlainText().split('\n');
        QTest::mouseClick(transfer ? form->TransferButton() : form->CancelButton(), Qt::LeftButton);
    });
    bool syncShown = false;
    // Armed in both rows: after the cancel button this dialog must not appear, and syncShown
    // staying false proves it. Rejecting it ends the selection call without a synchronisation.
    OnModal<Tftododlg>([&](Tftododlg* dlg) {
        syncShown = true;
        dlg->reject();
    });
    w.TreeView1->setCurrentItem(w.TreeView1->ItemOf(21));
    QVERIFY(reportShown);
    QVERIFY2(report.contains("Personen ohne Schlüssel gefunden"), qPrintable(report.join('|')));
    QCOMPARE(syncShown, transfer);
    QVERIFY(m_program.ui().texts("question").isEmpty());
    QVERIFY(m_program.ui().texts("warning").isEmpty());
    // Holds for both buttons: cancelling the report brings the tree to heading 20 just as going on
    // does.
    QCOMPARE(NavigationIndex(w.TreeView1->currentItem()), TMainWindowLogic::NodeAfterEntry(21));
    // The synchronisation dialog gave its lock back.
    QVERIFY(m_program.db().rows("select dialogname from tbllckdialog where dlglocked = 'T'").isEmpty());
}

void TestMainWindow::menu()
{
    Tftavik w;
    // Separators carry no text, so they are written as "-" and their position is compared along
    // with the entries.
    auto texts = [](const QList<QAction*>& actions) {
        QStringList t;
        for (const QAction* a : actions)
            t << (a->isSeparator() ? QString("-") : a->text());
        return t;
    };
    const QList<QAction*> top = w.MainMenu1->actions();
    QCOMPARE(texts(top), QStringList({"&Datei", "&Hilfe", "Über", "System"}));
    QCOMPARE(texts(top.at(0)->menu()->actions()), QStringList({"Dialogsperre aufheben", "-", "&Beenden"}));
    // These two are plain actions in the menu bar, so calling menu()->actions() on them, as for
    // the other two, would go through a null pointer.
    QVERIFY(!top.at(1)->menu());
    QVERIFY(!top.at(2)->menu());
    QCOMPARE(texts(top.at(3)->menu()->actions()),
             QStringList({"Systeminfo", "Teste ZEL-Net", "Teste Comm-Server", "Netzwerkkarte ändern"}));
}

void TestMainWindow::unlockDialogs()
{
    QVERIFY(LockDialog("Benutzer"));
    QVERIFY(LockDialog("Netzwerk"));
    Tftavik w;
    m_program.ui().clear();
    // The answer must be queued before the trigger, since the question is asked inside it. No
    // comes first and has to leave both locks in place; the Yes further down then clears the same
    // two.
    m_program.ui().pushAnswer(false);
    w.MenuItem("Dialogsperre aufheben")->trigger();
    const QString held = "select dialogname from tbllckdialog where dlglocked = 'T'";
    QCOMPARE(m_program.db().rows(held).size(), 2);
    m_program.ui().pushAnswer(true);
    w.MenuItem("Dialogsperre aufheben")->trigger();
    // Each trigger asks again, so there are two questions, but just one success message, from the
    // Yes.
    QCOMPARE(m_program.ui().texts("question").size(), 2);
    QVERIFY(m_program.ui().texts("question").at(0).startsWith("Sie sollten die Sperrung der Dialoge nur aufheben,\r"));
    QCOMPARE(m_program.ui().texts("information"), QStringList({"Sperrung erfolgreich aufgehoben."}));
    QVERIFY(m_program.db().rows(held).isEmpty());
}

void TestMainWindow::closingRunsTheCloseChecks()
{
    Tftavik w;
    w.show();
    // A new database switches summer time automatically, so the year's holidays question comes
    // first, then the pending-work question; a No to both still closes.
    m_program.db().exec("insert into tbltodo (zelid, actionfield) values ('Z1', 2)");
    m_program.ui().clear();
    // Answers are used up in the order the questions come: the first No goes to the holidays
    // question, the second to the pending work.
    m_program.ui().pushAnswer(false);
    m_program.ui().pushAnswer(false);
    w.MenuItem("&Beenden")->trigger();
    QVERIFY(!w.isVisible());
    const QStringList asked = m_program.ui().texts("question");
    QCOMPARE(asked.size(), 2);
    QVERIFY(asked.at(0).startsWith("Haben Sie für das Jahr"));
    QVERIFY(asked.at(1).startsWith("Es sind Einträge in der Steuerungsabgleichsliste vorhanden."));
    // The exit is logged although both questions were answered with No.
    QCOMPARE(m_program.db().rows("select zelid, evttype, actionfield from tbllog where zelid = 'Exit'"), QStringList({"Exit|2|1"}));
    // A second close request does not ask again.
    w.close();
    QCOMPARE(m_program.ui().texts("question").size(), 2);
}

void TestMainWindow::enterInTreeFocusesThePage()
{
    Tftavik w;
    w.show();
    // A widget has keyboard focus only in the active window, so without this wait the hasFocus
    // checks would depend on timing.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.TreeView1->setFocus();
    w.TreeView1->setCurrentItem(w.TreeView1->ItemOf(1));
    // Showing the page of entry 1 must not take the focus from the tree; Return alone does that.
    // The check is retried until it holds or times out.
    QTRY_VERIFY(w.TreeView1->hasFocus());
    QTest::keyClick(w.TreeView1, Qt::Key_Return);
    QVERIFY(!w.TreeView1->hasFocus());
    QWidget* focus = QApplication::focusWidget();
    // The page may take the focus itself or pass it to a control inside it; both count.
    QVERIFY(focus == w.CurrentPage() || w.CurrentPage()->isAncestorOf(focus));
}

// The window as it opens, for a look at its layout.
void TestMainWindow::screenshot()
{
    Tftavik w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QString file = QStringLiteral(TAV_BINARY_DIR) + "/mainwindow.png";
    // save() returns false when the picture cannot be written, which is what fails here. How the
    // window looks is not compared.
    QVERIFY(w.grab().save(file));

    for (const char* sql : {"insert into tblperson (persid, firstname, lastname) values ('1', 'Anna', 'Meier')",
                            "insert into tblperson (persid, firstname, lastname) values ('2', 'Bernd', 'Huber')",
                            "insert into tblpgroup (pgroupid) values ('Lager')",
                            "insert into tblpgrouppers (pgroupid, persid) values ('Lager', '1')"})
        m_program.db().exec(QString::fromLatin1(sql));
    // The rows are inserted before this page is selected, so that it has data to show; the first
    // picture was taken without them.
    w.TreeView1->setCurrentItem(w.TreeView1->ItemOf(15));
    QVERIFY(w.grab().save(QStringLiteral(TAV_BINARY_DIR) + "/mainwindow-persons.png"));
    w.TreeView1->setCurrentItem(w.TreeView1->ItemOf(14));
    QVERIFY(w.grab().save(QStringLiteral(TAV_BINARY_DIR) + "/mainwindow-overview.png"));
}

// Creates the QApplication that the widgets need. The moc include has to follow because the
// Q_OBJECT class lives in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
