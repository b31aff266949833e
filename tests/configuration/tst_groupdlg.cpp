// The group editor form offscreen: moving persons through the two-list chooser records them for
// the group shown, changing the group saves them, OK commits; a screenshot lands in the build folder.
#include "configuration/forms/groupdlg.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/listmove.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QListWidget>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Drives the group dialog through one scripted session against a database created once for the
// class. The single test slot follows a change along its path: from the two-list chooser into the
// editor's pending list, from there into the tables when another group is selected, and finally
// through Commit. Its steps build on each other and cannot be reordered. The checks alternate
// between what the dialog holds and what the tables contain.
class TestGroupDlg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void moveSaveAndNewGroup();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestGroupDlg::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
    // Four persons, of whom 1004 is already in Technik. That gives the chooser one row on the
    // destination side and three on the source side.
    for (const char* sql : {"insert into tblpgroup values ('Technik')", "insert into tblpgroup values ('Verwaltung')",
                            "insert into tblpgroup values ('NoGroup')",
                            "insert into tblperson (persid, firstname, lastname) values ('1001', 'Anna', 'Berger')",
                            "insert into tblperson (persid, firstname, lastname) values ('1002', 'Bernd', 'Maier')",
                            "insert into tblperson (persid, firstname, lastname) values ('1003', '', 'Pforte')",
                            "insert into tblperson (persid, firstname, lastname) values ('1004', 'Clara', 'Schulz')",
                            "insert into tblpgrouppers values ('Technik', '1004')"})
        m_db->exec(QString::fromUtf8(sql));
    SetDefaultBool(QStringLiteral("UseArea"), false);
    SetDefaultBool(QStringLiteral("UseMulti"), false);
}

void TestGroupDlg::moveSaveAndNewGroup()
{
    // Declared before the dialog so that it is destroyed after it; prompts are answered from its
    // queue for the whole life of the dialog.
    ScopedScriptedUi ui;
    Tfgroupdlg dlg;
    dlg.show();
    QCOMPARE(dlg.ListGroups->count(), 2); // NoGroup is never listed
    QCOMPARE(dlg.CurrentGroup(), QStringLiteral("Technik"));
    QCOMPARE(dlg.ListMove->DestCount(), 1);
    QCOMPARE(dlg.ListMove->LBoxSource()->Rows().RowCount(), 3);
    dlg.ListMove->LBoxSource()->Rows().SetRowSelected(0, true);
    dlg.ListMove->MoveToDest();
    // The move is held in the editor as pending; the table is checked after the group changes.
    QCOMPARE(dlg.Editor().PendingAdded().size(), 1);
    dlg.resize(795, 600);
    dlg.grab().save(QStringLiteral(TAV_BINARY_DIR "/fgroupdlg.png"));
    dlg.SelectGroup(QStringLiteral("Verwaltung")); // saves Technik's change
    QVERIFY(dlg.Editor().PendingAdded().isEmpty());
    // Two rows: 1004 from the seed and the person just moved. Commit has not run yet, so the count
    // is read through transdlg; the same count is read again through m_db after Commit.
    QCOMPARE(SqlQuery(transdlg, QStringLiteral("select persid from tblpgrouppers where pgroupid = 'Technik'")).Count(), 2);
    // The answer has to be queued before NewGroup, which takes the new name from it.
    ui.pushAnswer(QStringLiteral("Empfang"));
    dlg.NewGroup();
    QCOMPARE(dlg.CurrentGroup(), QStringLiteral("Empfang"));
    QVERIFY(dlg.Editor().Commit());
    QCOMPARE(m_db->rows(QStringLiteral("select pgroupid from tblpgroup where pgroupid <> 'NoGroup' order by pgroupid")),
             (QStringList{"Empfang", "Technik", "Verwaltung"}));
    QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tblpgrouppers where pgroupid = 'Technik'")), QStringList{"2"});
}

QTEST_MAIN(TestGroupDlg)
#include "tst_groupdlg.moc"
