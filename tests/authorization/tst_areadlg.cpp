// The area editor form offscreen: the drop handlers called with the trees' items move the gates,
// Cancel leaves the database as it was; a screenshot lands in the build folder.
#include "authorization/forms/areadlg.h"
#include "foundation/database.h"
#include "foundation/forms/okpanel.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QListWidget>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {
// Searches column 0 at every depth, so gates, lines and groupings are found alike; the text must
// match in full. The first hit wins, which is why each name looked up has to be unique in its
// tree. A null result stands for "not in this tree", and the test uses it for its negative checks.
QTreeWidgetItem* findItem(QTreeWidget* tree, const QString& text)
{
    const auto items = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    return items.isEmpty() ? nullptr : items.first();
}
} // namespace

class TestAreaDlg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void dropsMoveGatesAndCancelUndoes();

private:
    // Created in initTestCase and released in cleanupTestCase, so the test slot works on the rows
    // inserted there.
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestAreaDlg::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
    // Eingang and Ausgang both have a line with number 0 at Z1, Schranke has number 2: the drops
    // below rely on the first two moving together without the third. Inserts without a column list
    // must supply a value for each column of the upgraded table.
    for (const char* sql : {"insert into tblarea values ('Halle')", "insert into tblarea values ('Lager')",
                            "insert into tblgate (zelid, gateid, gatename, depon) values ('Z1', 1, 'Eingang', -1)",
                            "insert into tblgate (zelid, gateid, gatename, depon) values ('Z1', 2, 'Ausgang', -1)",
                            "insert into tblgate (zelid, gateid, gatename, depon) values ('Z1', 3, 'Schranke', -1)",
                            "insert into tblgate (zelid, gateid, gatename, depon) values ('Z2', 1, 'Hof', -1)",
                            "insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 1, 0, 'Leser innen')",
                            "insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 2, 0, 'Leser aussen')",
                            "insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 3, 2, 'Leser Schranke')",
                            "insert into tblline (zelid, gateid, lineno, linename) values ('Z2', 1, 0, 'Leser Hof')",
                            "insert into tblareagate values ('Lager', 'Z2', 1)"})
        m_db->exec(QString::fromUtf8(sql));
}

void TestAreaDlg::dropsMoveGatesAndCancelUndoes()
{
    // Declared outside the dialog's block, so it outlives the dialog.
    ScopedScriptedUi ui;
    {
        Tfareadlg dlg;
        dlg.show();
        QCOMPARE(dlg.CurrentArea(), QStringLiteral("Halle"));
        QVERIFY(!findItem(dlg.TreeFree, QStringLiteral("Hof"))); // in Lager, never free for Halle
        QTreeWidgetItem* line = findItem(dlg.TreeFree, QStringLiteral("Leser aussen"));
        QVERIFY(line);
        // The handler takes the integer stored in the item's user role, not the item itself.
        // Dropping the line under Ausgang is expected to bring Eingang along and leave Schranke
        // free.
        dlg.DropIntoArea(line->data(0, Qt::UserRole).toInt()); // the whole grouping moves
        QVERIFY(findItem(dlg.TreeArea, QStringLiteral("Gruppierung 1")));
        QVERIFY(findItem(dlg.TreeArea, QStringLiteral("Eingang")));
        QVERIFY(findItem(dlg.TreeFree, QStringLiteral("Schranke")));
        QVERIFY(!findItem(dlg.TreeFree, QStringLiteral("Eingang")));
        // Two gates moved, but both belong to Z1, so a single entry is expected.
        QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{"Z1|1"});
        dlg.resize(760, 520);
        dlg.grab().save(QStringLiteral(TAV_BINARY_DIR "/fareadlg.png"));
        QTreeWidgetItem* gate = findItem(dlg.TreeArea, QStringLiteral("Ausgang"));
        // Taking out one gate of the grouping must take Eingang out too.
        dlg.DropOutOfArea(gate->data(0, Qt::UserRole).toInt());
        QVERIFY(!findItem(dlg.TreeArea, QStringLiteral("Eingang")));
        dlg.DropIntoArea(findItem(dlg.TreeFree, QStringLiteral("Schranke"))->data(0, Qt::UserRole).toInt());
        // Counted through the dialog's own transaction, before the rollback. One row means that
        // Eingang and Ausgang are gone again and only Schranke was added.
        QCOMPARE(SqlQuery(transdlg, QStringLiteral("select gateid from tblareagate where areaid = 'Halle'")).Count(), 1);
        dlg.Editor().Rollback();
    }
    // Read after the rollback and the dialog's destruction: Halle started without gates and must
    // have none again.
    QVERIFY(m_db->rows(QStringLiteral("select gateid from tblareagate where areaid = 'Halle'")).isEmpty());
}

QTEST_MAIN(TestAreaDlg)
#include "tst_areadlg.moc"
