// The area-link editor offscreen with TimeControl: a group, own and taken-over cells and a code
// row; clicks on the cells reach the matrix; the page shows one row per person. Screenshots land
// in the build folder.
#include "authorization/forms/arealinkdlg.h"
#include "authorization/forms/timebars.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"
#include "tests/support/windowcheck.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::CutControls;
using tav::test::SaveScreenshot;
using tav::test::ScopedTestDatabase;

class TestAreaLinkDlg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void clicksAndScreenshot();
    void opensLargeEnoughForItsMatrix();
    void page();
    void deletedModelStaysChosen();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
};

void TestAreaLinkDlg::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
    for (const char* sql : {"insert into tblshift (shiftid) values ('immer')", "insert into tblshift (shiftid) values ('Tag')",
                            "insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, wd6, wd7) values "
                            "(1, 'Tag', '1899-12-30 07:00:00', '1899-12-30 18:00:00', 'T', 'T', 'T', 'T', 'T', 'F', 'F')",
                            "insert into tblarea values ('Halle')", "insert into tblareagate values ('Halle', 'Z1', 1)",
                            "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 1, 1, 'Tuer oeffnen')",
                            "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 1, 2, 'Licht')",
                            "insert into tblfunction (zelid, gateid, functionid, functionfield) values ('Z1', 1, 3, 'Alarm aus')",
                            "insert into tblpgroup values ('Technik')",
                            "insert into tblperson (persid, firstname, lastname) values ('1001', 'Anna', 'Berger')",
                            "insert into tblperson (persid, firstname, lastname) values ('1002', 'Bernd', 'Maier')",
                            "insert into tblperson (persid, firstname, lastname) values ('1003', 'Clara', 'Schulz')",
                            "insert into tblpgrouppers values ('Technik', '1001')", "insert into tblpgrouppers values ('Technik', '1002')",
                            "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('1', '1002', 1, 0, 1)",
                            "insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('2', '1002', 1, 0, 2)",
                            "insert into tblareapers values ('Halle', 6, 'Technik')",
                            "insert into tblareapersshift values ('Halle', 6, 'Technik', 'Tag')",
                            "insert into tblareapersfunc values ('Halle', 6, 'Technik', -1, 1)",
                            "insert into tblareapersshift values ('Halle', 5, '1002', 'Tag')",
                            "insert into tblareapersfunc values ('Halle', 5, '1002', -1, 1)",
                            "insert into tblareapers values ('Halle', 5, '1001')", "insert into tblareapersshift values ('Halle', 5, '1001', 'immer')",
                            "insert into tblareapersfunc values ('Halle', 5, '1001', -1, 2)",
                            "insert into tblareapersfunc values ('Halle', 5, '1002', 1, 3)"})
        m_db->exec(QString::fromUtf8(sql));
    SetDefaultBool(QStringLiteral("TimeControl"), true);
}

void TestAreaLinkDlg::clicksAndScreenshot()
{
    ScopedScriptedUi ui;
    Tfarealinkdlg dlg;
    dlg.resize(760, 420);
    dlg.show();
    TAreaLinkMatrix& m = dlg.Editor().Matrix();
    QCOMPARE(dlg.Model->rowCount(), 8); // Technik and 1002 with two code rows each, 1001, 1003
    QCOMPARE(dlg.Model->columnCount(), 4 + 3 + 1);
    const int row = m.RowOf(QStringLiteral("51003-1"));
    dlg.ClickCell(row, TAreaLinkTableModel::ActiveColumn);
    QVERIFY(m.Rows()[row].active);
    QCOMPARE(m.Rows()[row].shiftid, QStringLiteral("immer"));
    dlg.ClickCell(row, TAreaLinkTableModel::FirstFunctionColumn + 1);
    QVERIFY(m.Rows()[row].functions[1]);
    dlg.Table->setCurrentIndex(dlg.Model->index(m.RowOf(QStringLiteral("51001-1")), 0));
    QApplication::processEvents();
    dlg.grab().save(QStringLiteral(TAV_BINARY_DIR "/farealinkdlg.png"));
    // The side windows follow the row they are shown for.
    dlg.ShiftInfo->show();
    dlg.ShiftInfo->ShowRow(m.Rows()[m.RowOf(QStringLiteral("6Technik-1"))]);
    QCOMPARE(dlg.ShiftInfo->windowTitle(), QStringLiteral("Zeitmodell Tag"));
    QVERIFY(dlg.ShiftInfo->Bars.first()->isEnabled());
    QApplication::processEvents();
    dlg.ShiftInfo->grab().save(QStringLiteral(TAV_BINARY_DIR "/fareashiftinfo.png"));
    dlg.PersInfo->show();
    dlg.PersInfo->ShowRow(m.Rows()[m.RowOf(QStringLiteral("6Technik-1"))]);
    QCOMPARE(dlg.PersInfo->windowTitle(), QStringLiteral("Personengruppenübersicht Technik"));
    QCOMPARE(dlg.PersInfo->Members->model()->rowCount(), 2);
    dlg.PersInfo->ShowRow(m.Rows()[m.RowOf(QStringLiteral("51002-1"))]);
    QVERIFY(dlg.PersInfo->Info->text().contains(QStringLiteral("Personengruppen: Technik")));
    dlg.LinkInfo->show();
    dlg.LinkInfo->ShowRow(m.RowOf(QStringLiteral("51003-1")));
    QCOMPARE(dlg.LinkInfo->Table->model()->rowCount(), 1);
    QCOMPARE(dlg.LinkInfo->Table->model()->index(0, 2).data(Qt::CheckStateRole).toInt(), int(Qt::Checked)); // unsaved Licht
    QCOMPARE(dlg.LinkInfo->Table->model()->index(0, 4).data().toString(), QStringLiteral("immer"));
    // Every column of the overview in view, the time model's too.
    QApplication::processEvents();
    QVERIFY(!SaveScreenshot(dlg.LinkInfo, QStringLiteral("farealinklinkinfo")).isEmpty());
    QVERIFY2(dlg.LinkInfo->Table->horizontalHeader()->length() <= dlg.LinkInfo->Table->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(dlg.LinkInfo->Table->horizontalHeader()->length())
                            .arg(dlg.LinkInfo->Table->viewport()->width())));
    // Every area in view, each function named whole in its column's title.
    QCOMPARE(CutControls(dlg.LinkInfo), QStringList());
    const QFontMetrics titles(dlg.LinkInfo->Table->horizontalHeader()->font());
    for (int c = 1; c <= 3; ++c)
        QVERIFY2(dlg.LinkInfo->Table->columnWidth(c) >=
                     titles.horizontalAdvance(dlg.LinkInfo->Table->model()->headerData(c, Qt::Horizontal).toString()),
                 qPrintable(QString::number(c)));
    QVERIFY(dlg.Editor().Commit());
    QCOMPARE(m_db->rows(QStringLiteral("select functionid from tblareapersfunc where persid = '1003'")), QStringList{"2"});
    QCOMPARE(m_db->rows(QStringLiteral("select shiftid from tblareapersshift where persid = '1003'")), QStringList{"immer"});
}

// Opened without a stored size, the editor shows every column of the matrix (persons, the
// active mark, the functions and the time-model column) without scrolling sideways; a size the
// user gave is kept when the dialog opens again.
void TestAreaLinkDlg::opensLargeEnoughForItsMatrix()
{
    ScopedScriptedUi ui;
    QTemporaryDir iniDir;
    SetCommandLine({QStringLiteral("INIDIR=") + iniDir.path()});
    QSize given;
    {
        Tfarealinkdlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QApplication::processEvents();
        QVERIFY(!SaveScreenshot(&dlg, QStringLiteral("farealinkdlg-default")).isEmpty());
        QCOMPARE(dlg.Model->columnCount(), 4 + 3 + 1);
        QVERIFY2(dlg.Table->horizontalHeader()->length() <= dlg.Table->viewport()->width(),
                 qPrintable(QStringLiteral("%1 > %2").arg(dlg.Table->horizontalHeader()->length()).arg(dlg.Table->viewport()->width())));
        QVERIFY(!dlg.Table->horizontalScrollBar()->isVisible());
        // Every row in view below a caption band as high as the three function names need.
        QVERIFY(!dlg.Table->verticalScrollBar()->isVisible());
        QCOMPARE(dlg.Captions->Lines(), 3);
        QCOMPARE(CutControls(&dlg), QStringList());
        given = dlg.size() + QSize(120, 60);
        dlg.resize(given);
        dlg.reject();
    }
    Tfarealinkdlg again;
    again.show();
    QCOMPARE(again.size(), given);
    again.reject();
    ResetCommandLine();
}

void TestAreaLinkDlg::page()
{
    Tfarealinkinfo page;
    page.resize(760, 460);
    page.Activate();
    page.show();
    int shown = 0;
    for (int r = 0; r < page.Table->model()->rowCount(); ++r)
        shown += page.Table->isRowHidden(r) ? 0 : 1;
    QCOMPARE(shown, 4);
    // 1002's code function shows on its row.
    const QModelIndex alarm = page.Table->model()->index(4, TAreaLinkTableModel::FirstFunctionColumn + 2);
    QCOMPARE(page.Table->model()->data(page.Table->model()->index(4, 0)).toString(), QStringLiteral("1002"));
    QCOMPARE(alarm.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QApplication::processEvents();
    // On a page wider than the matrix needs (as the main window places and activates it), the
    // matrix uses the page's width.
    page.resize(1400, 700);
    QApplication::processEvents();
    page.Activate();
    QCOMPARE(page.Table->horizontalHeader()->length(), page.Table->viewport()->width());
    // The function names above their columns, as in the editor, and the matrix down to the
    // button: most of the page's height.
    QVERIFY(page.Captions->isVisible());
    QCOMPARE(page.Captions->Lines(), 3);
    QVERIFY2(page.Table->height() > 700 / 2, qPrintable(QString::number(page.Table->height())));
    page.grab().save(QStringLiteral(TAV_BINARY_DIR "/farealinkinfo.png"));
}

// A link whose model was deleted keeps its name in the drop-down: leaving the box unchanged
// keeps the link closed instead of choosing "---", which would give access around the clock.
void TestAreaLinkDlg::deletedModelStaysChosen()
{
    m_db->exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('1004', 'Dora', 'Weiss')"));
    m_db->exec(QStringLiteral("insert into tblareapers values ('Halle', 5, '1004')"));
    m_db->exec(QStringLiteral("insert into tblareapersshift values ('Halle', 5, '1004', 'Geloescht')"));
    ScopedScriptedUi ui;
    Tfarealinkdlg dlg;
    TAreaLinkMatrix& m = dlg.Editor().Matrix();
    const int row = m.RowOf(QStringLiteral("51004-1"));
    QVERIFY(row >= 0);
    const QModelIndex cell = dlg.Model->index(row, dlg.Model->ShiftColumn());
    QCOMPARE(cell.data().toString(), QStringLiteral("Geloescht"));
    auto* delegate = qobject_cast<TAreaLinkDelegate*>(dlg.Table->itemDelegate());
    QVERIFY(delegate);
    std::unique_ptr<QWidget> editor(delegate->createEditor(dlg.Table->viewport(), QStyleOptionViewItem(), cell));
    auto* box = qobject_cast<QComboBox*>(editor.get());
    QVERIFY(box);
    delegate->setEditorData(box, cell);
    QCOMPARE(box->currentText(), QStringLiteral("Geloescht"));
    QStringList chosen;
    const auto previous = delegate->OnShiftChosen;
    delegate->OnShiftChosen = [&chosen](const QString& shift) { chosen << shift; };
    delegate->setModelData(box, dlg.Model, cell);
    delegate->OnShiftChosen = previous;
    QCOMPARE(chosen, QStringList{QStringLiteral("Geloescht")});
    // Offered once, after "---" and the models that exist; again set, it is not added twice.
    QCOMPARE(box->count(), 4);
    QCOMPARE(box->itemText(3), QStringLiteral("Geloescht"));
    delegate->setEditorData(box, cell);
    QCOMPARE(box->count(), 4);
    dlg.Editor().Rollback();
    m_db->exec(QStringLiteral("delete from tblareapersshift where persid = '1004'"));
    m_db->exec(QStringLiteral("delete from tblareapers where persid = '1004'"));
    m_db->exec(QStringLiteral("delete from tblperson where persid = '1004'"));
}

QTEST_MAIN(TestAreaLinkDlg)
#include "tst_arealinkdlg.moc"
