// The gate-authorization editor offscreen: the side panel per selection, one pass through the
// Insert key for persons, models and functions, Delete on a gate, the read-only page; screenshots
// land in the build folder.
#include "authorization/forms/configuredlg.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Drives the gate-authorization editor with key presses as a user would and checks both the
// widgets and the rows behind them. The dialog and its tree model are used side by side: nodes are
// found in the model, selected in the dialog, and the result is read from the open transaction.
// The tests depend on their order, since the read-only page shows the person link that the editor
// test commits. Pictures are saved along the way but not compared.
class TestConfigureDlg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void insertKeyAndSidePanel();
    void infoPage();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestConfigureDlg::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
    for (const char* sql : {"insert into tblzel (zelid, zoneid, version, typefield) values ('Haupteingang', 'NoNet', '3.1', 'ZK4')",
                            "insert into tblgate (zelid, gateid, gatename, depon) values ('Haupteingang', 1, 'Drehkreuz', -1)",
                            "insert into tblline (zelid, gateid, lineno, linename) values ('Haupteingang', 1, 0, 'Leser 1')",
                            "insert into tblline (zelid, gateid, lineno, linename) values ('Haupteingang', 1, 1, 'Leser 2')",
                            "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Haupteingang', 1, 1, 'Tuer oeffnen')",
                            "insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1) values ('Haupteingang', 1, 1, 0, 'T')",
                            "insert into tblperson (persid, firstname, lastname) values ('1001', 'Anna', 'Berger')",
                            "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('1', '1001', 1, 0, 2)",
                            "insert into tblperson (persid, firstname, lastname) values ('1002', 'Bernd', 'Maier')",
                            "insert into tblpgroup values ('Technik')", "insert into tblshift (shiftid) values ('Tag')",
                            "insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, wd6, wd7) values "
                            "(1, 'Tag', '1899-12-30 08:00:00', '1899-12-30 17:00:00', 'T', 'T', 'T', 'T', 'T', 'F', 'F')"})
        m_db->exec(QString::fromUtf8(sql));
    // Without this default the side panel for a person would not be expected to offer time models
    // next to functions.
    SetDefaultBool(QStringLiteral("TimeControl"), true);
}

// Adds a person, a model and a function in that order, because models and functions are assigned
// to a person node that must exist first. Each step selects a tree node, marks an entry in a side
// list and presses Insert.
void TestConfigureDlg::insertKeyAndSidePanel()
{
    // Declared before the dialog so that it outlives it.
    ScopedScriptedUi ui;
    Tfconfiguredlg dlg;
    dlg.resize(820, 560);
    dlg.show();
    // A reference into the dialog, valid only as long as the dialog lives.
    TConfigureTree& t = dlg.Tree();
    const int zel = t.Find(-1, CfgController, QStringLiteral("Haupteingang"));
    const int gate = t.Find(zel, CfgGate, QStringLiteral("Drehkreuz"));
    dlg.SelectNode(gate);
    QCOMPARE(dlg.SideLists().size(), 2);
    QTreeWidget* persons = dlg.SideLists().first();
    // The focus tells which of the two lists is being worked in; the key press below is sent to
    // the dialog and not to the list.
    persons->setFocus();
    persons->topLevelItem(0)->setSelected(true);
    QTest::keyClick(&dlg, Qt::Key_Insert);
    // The insertion shows up in the model under the same gate node, so the id found earlier stays
    // usable.
    const int person = t.Find(gate, CfgPerson, QStringLiteral("1001"));
    QVERIFY(person >= 0);
    dlg.SelectNode(person);
    QCOMPARE(dlg.SideLists().size(), 2); // models and functions with TimeControl
    dlg.SideLists()[0]->topLevelItem(0)->setSelected(true);
    dlg.SideLists()[0]->setFocus();
    QTest::keyClick(&dlg, Qt::Key_Insert);
    // The person is selected again and the lists are fetched anew, so no list pointer from before
    // the last insertion is used.
    dlg.SelectNode(person);
    dlg.SideLists()[1]->topLevelItem(0)->setSelected(true);
    dlg.SideLists()[1]->setFocus();
    QTest::keyClick(&dlg, Qt::Key_Insert);
    // Read through transdlg, as the editor has not committed yet. The function row has keyval -1
    // because it was dropped on the person and not on a code node.
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select shiftid from tblgatepersshift")).Count(), 1);
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select functionid from tblgatepersfunc where keyval = -1")).Count(), 1);
    dlg.SelectNode(person);
    QTreeWidgetItem* item = dlg.ItemOf(person);
    QCOMPARE(item->childCount(), 4); // Tag, Tuer oeffnen, Code, Code [2]
    QCOMPARE(item->child(0)->text(0), QStringLiteral("Tag"));
    QCOMPARE(item->child(3)->text(0), QStringLiteral("Code [2]"));
    // Lets pending layout and paint work finish before the picture is taken.
    QApplication::processEvents();
    dlg.grab().save(QStringLiteral(TAV_BINARY_DIR "/fconfiguredlg.png"));
    dlg.SelectNode(t.Find(person, CfgShift, QStringLiteral("Tag")));
    QApplication::processEvents();
    dlg.grab().save(QStringLiteral(TAV_BINARY_DIR "/fconfiguredlg-model.png"));
    dlg.SelectNode(t.Find(person, CfgKeyFunction, QStringLiteral("Tuer oeffnen")));
    // A lower bound only, so further labels in the panel do not break the test.
    QVERIFY(dlg.SidePanel->findChildren<QLabel*>().size() >= 4);
    bool possible = false, notPossible = false;
    for (QLabel* l : dlg.SidePanel->findChildren<QLabel*>()) {
        possible |= l->text() == QStringLiteral("Tuer oeffnen ist möglich");
        notPossible |= l->text() == QStringLiteral("Tuer oeffnen ist nicht möglich");
    }
    QVERIFY(possible && notPossible);
    // Delete on the gate deletes nothing and queues the key table.
    m_db->exec(QStringLiteral("delete from tbltodo"));
    dlg.SelectNode(gate);
    // Delete has to reach the tree, so the focus is taken back from the side lists first.
    dlg.TreeView->setFocus();
    QTest::keyClick(&dlg, Qt::Key_Delete);
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{"Haupteingang|2"});
    QVERIFY(t.Commit());
    // The link survived Delete on its gate. This Commit also provides the row that infoPage looks
    // for.
    QCOMPARE(m_db->rows(QStringLiteral("select persid from tblgatepers")), QStringList{"1001"});
}

// The page is filled by Activate from committed data, so it relies on insertKeyAndSidePanel having
// run before; Qt Test calls the slots in the order of their declaration.
void TestConfigureDlg::infoPage()
{
    TfConfigureInfo page;
    page.resize(700, 500);
    page.Activate();
    page.show();
    page.TreeConfig->expandAll();
    // The prefix match also covers numbered nodes such as "Code [2]". The editor shows code nodes
    // for the same person even when they are empty, while this page leaves them out.
    const auto codes = page.TreeConfig->findItems(QStringLiteral("Code"), Qt::MatchStartsWith | Qt::MatchRecursive);
    QVERIFY(codes.isEmpty()); // no code functions: no code nodes
    QCOMPARE(page.TreeConfig->findItems(QStringLiteral("1001"), Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
    page.grab().save(QStringLiteral(TAV_BINARY_DIR "/fconfigureinfo.png"));
}

QTEST_MAIN(TestConfigureDlg)
#include "tst_configuredlg.moc"
