// The kit's lists on screen (offscreen): keys typed into a list, header clicks, the colour
// handler, the chooser's buttons, layout and drag rules; and a small dialog rendered to a PNG in
// the build folder for a person to look at.
#include "foundation/formgeometry.h"
#include "foundation/forms/dateedits.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/listmove.h"
#include "foundation/forms/okpanel.h"
#include "foundation/platform/tavdatetime.h"
#include "tests/support/scopedhook.h"

#include <QHeaderView>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using tav::test::ScopedHook;

namespace {
// Reads the rows in display order through GetRowText, cells joined by "|", so one comparison
// checks both the texts and the current sort order.
QStringList shown(const TLbox& box)
{
    QStringList out;
    for (int r = 0; r < box.Rows().RowCount(); ++r)
        out << box.GetRowText(r);
    return out;
}
} // namespace

// The tests build their own widgets, but the geometry ini file and the clock are process-wide. The
// file is set once for the whole run, while the clock is replaced inside the tests that need it.
class TestFormKitLists : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void typedKeysSearchSortedList();
    void headerFollowsSearchColumn();
    void capitalUmlautsShowWhole();
    void colourHandlerAndClicks();
    void chooserButtonsAndLayout();
    void chooserDragRules();
    void pictureChooser();
    void screenshot();

private:
    // Lives as long as the test object, so the folder still exists when cleanupTestCase clears the
    // ini path that points into it.
    QTemporaryDir m_dir;
};

// Runs before the first test, so the geometry file is redirected into the temporary folder before
// any form exists.
void TestFormKitLists::initTestCase() { SetFormGeometryIniFile(m_dir.filePath("kit.ini")); }

void TestFormKitLists::cleanupTestCase()
{
    SetFormGeometryIniFile(QString());
    SetClock({});
}

// Typed keys build up one search term while they come quickly, and a pause starts a new term.
// Sorted by name the rows are Adam, Maier, Mayer, Zorn, so "ma" alone fits row 1 first and it
// takes the "y" to reach Mayer in row 2.
void TestFormKitLists::typedKeysSearchSortedList()
{
    QDateTime now(QDate(2024, 1, 1), QTime(8, 0));
    // The lambda reads now by reference, so assigning to now later moves the clock without a new
    // hook. That is why now is declared first and outlives the hook. A standing clock also keeps a
    // slow machine from splitting "may" into several terms.
    ScopedHook clock(SetClock, [&] { return now; });
    QWidget form;
    auto* box = new TLbox(&form);
    box->setGeometry(10, 30, 200, 150);
    box->SetMultiCol(true);
    box->Loaded();
    box->AddColumn("Name", 100);
    box->AddColumn("Nr", 0);
    for (const char* t : {"Mayer|1", "Adam|2", "Maier|3", "Zorn|4"})
        box->AddItem(t);
    QList<int> selChanges;
    // Any sender other than the list is recorded as -99, which is no row index, so the last check
    // on selChanges proves that the list passed itself.
    box->OnSelChange = [&](QObject* s) { selChanges << (s == box ? box->SelectedIx() : -99); };
    form.show();
    box->setFocus();
    QTest::keyClicks(box, "may");
    QCOMPARE(box->GetSelectedColumn(0), QString("Mayer"));
    // Three seconds end the old term. Without the pause the "a" would make "maya", which starts
    // none of the names, and Adam would not be selected.
    now = now.addSecs(3);
    QTest::keyClick(box, 'a');
    QCOMPARE(box->GetSelectedColumn(0), QString("Adam"));
    // Looks for row 2 anywhere in the record, because the keys before the "y" may report
    // selections of their own.
    QVERIFY(selChanges.contains(2));
    QVERIFY(!selChanges.contains(-99));

    // A list without columns ignores typed characters.
    auto* plain = new TLbox(&form);
    plain->AddItem("Adam");
    plain->AddItem("Zorn");
    plain->Loaded();
    plain->show();
    plain->setFocus();
    QTest::keyClicks(plain, "z");
    // -1 means that no row is selected, although "z" would fit Zorn.
    QCOMPARE(plain->SelectedIx(), -1);
}

// The header is a separate widget next to the list, not inside it. A click on a section makes that
// column the search column and sorts by it, and a second click on the same section reverses the
// order.
void TestFormKitLists::headerFollowsSearchColumn()
{
    QWidget form;
    auto* box = new TLbox(&form);
    box->setObjectName("LBoxPersons");
    box->setGeometry(10, 40, 300, 150);
    box->SetMultiCol(true);
    box->AddColumn("Name", 120); // added while the form builds the list: kept for the header
    box->Loaded();
    box->AddColumn("Nr", 0);
    for (const char* t : {"b|2", "a|3", "c|1"})
        box->AddItem(t);
    form.show();
    QHeaderView* header = box->Header();
    QVERIFY(header);
    QCOMPARE(header->count(), 2);
    QCOMPARE(header->sectionSize(0), 120);
    // The header belongs to the form, so it does not move or hide with the list by Qt's own parent
    // rules; the list has to see to that.
    QCOMPARE(header->parentWidget(), &form);
    // QRect::bottom() is the last line inside the rectangle, so one more is the line directly
    // below the header, which must be the list's top at 40.
    QCOMPARE(header->geometry().bottom() + 1, box->y());
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(box->toolTip(), QString("Zum Durchsuchen der Liste eine Spalte auswählen und Suchbegriff eintippen"));

    // A header receives its mouse events on the viewport. Five pixels past the start of section 1
    // is inside that section but close to its edge, and still counts as a click and not as a
    // resize.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(1) + 5, 8));
    QCOMPARE(box->SearchIndex(), 1);
    // Column 1 holds 3, 2, 1 for a, b, c, so ascending order by it is the reverse of the order by
    // name. A list still sorted by column 0 would fail here.
    QCOMPARE(shown(*box), (QStringList{"c|1", "b|2", "a|3"}));
    QCOMPARE(header->sortIndicatorSection(), 1);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionPosition(1) + 5, 8));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(shown(*box), (QStringList{"a|3", "b|2", "c|1"}));

    // Hiding goes through the list's own method, which takes the header along.
    box->SetVisibleWithHeader(false);
    QVERIFY(!header->isVisible());
}

// The dots of a capital umlaut are drawn inside the row: "Özdemir" does not read "Ozdemir", in a
// plain list and in one with columns and grid lines.
void TestFormKitLists::capitalUmlautsShowWhole()
{
    for (const bool columns : {false, true}) {
        QWidget form;
        auto* box = new TLbox(&form);
        box->setGeometry(10, 40, 300, 150);
        box->SetMultiCol(columns);
        if (columns)
            box->AddColumn("Name", 150);
        box->Loaded();
        if (columns)
            box->AddColumn("Nr", 0);
        // AddItemNoSort keeps the order of the calls: row 0 has the umlaut, row 1 the plain O. The
        // image comparison below relies on these positions.
        box->AddItemNoSort(columns ? "Özdemir|1" : "Özdemir");
        box->AddItemNoSort(columns ? "Ozdemir|2" : "Ozdemir");
        form.show();
        // The window must be on screen before the grab, so that the row rectangles and the picture
        // belong to the same layout.
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QImage shot = box->viewport()->grab().toImage();
        const auto rowImage = [&](int row) {
            // The crop is 100 pixels wide and the first column 150, so the differing numbers 1 and
            // 2 in the second column cannot be what makes the two images unequal.
            const QRect r = box->visualRect(box->model()->index(row, 0));
            return shot.copy(r.left(), r.top(), 100, r.height());
        };
        const QImage umlaut = rowImage(0);
        // Images of different size compare as unequal, so without this check the next one could
        // pass for the wrong reason.
        QCOMPARE(umlaut.size(), rowImage(1).size());
        QVERIFY2(umlaut != rowImage(1), columns ? "with columns" : "plain");
        // Nothing of the text touches the row's upper edge, where the row would cut it: that line
        // is all background.
        const QColor background = umlaut.pixelColor(umlaut.width() - 1, 0);
        // The sample pixel is the right end of the same top line, so the loop asks for one uniform
        // colour without naming it. On failure the message gives the x position.
        for (int x = 0; x < umlaut.width(); ++x)
            QVERIFY2(umlaut.pixelColor(x, 0) == background, qPrintable(QString::number(x)));
    }
}

void TestFormKitLists::colourHandlerAndClicks()
{
    QWidget form;
    auto* box = new TLbox(&form);
    box->setGeometry(0, 0, 200, 120);
    box->SetMultiSelect(true);
    box->Loaded();
    for (const char* t : {"r0", "r1", "r2"})
        box->AddItem(t);
    QList<int> asked;
    // The handler gets the colours by reference, already filled with defaults, and changes what it
    // wants to differ. A failed QCOMPARE in here leaves the lambda and not the test, but is still
    // recorded as a failure.
    box->SetColor = [&](int row, QColor& color, QColor&, QColor& font, QColor& fontSelect) {
        asked << row;
        QCOMPARE(font, QColor(Qt::black));
        QCOMPARE(fontSelect, QColor(Qt::white));
        if (row == 1)
            color = QColor(192, 254, 229);
    };
    form.show();
    // grab() paints at once, so the handler has been asked by the time the next line looks.
    const QImage img = box->viewport()->grab().toImage();
    QVERIFY(asked.contains(1));
    const QRect r1 = box->visualRect(box->model()->index(1, 0));
    // Three pixels in from the right edge and at half height, the short text "r1" is far away and
    // the pixel shows the row's background.
    QCOMPARE(img.pixelColor(r1.right() - 3, r1.center().y()), QColor(192, 254, 229));

    // Clicks: a plain click selects one row, Ctrl adds one, Shift a range.
    const auto click = [&](int row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(box->viewport(), Qt::LeftButton, mods, box->visualRect(box->model()->index(row, 0)).center());
    };
    click(0);
    click(2, Qt::ControlModifier);
    QCOMPARE(box->GetSelectedRows().size(), 2);
    // Shift selects from the row clicked last, 2, to row 1 and drops row 0. The count stays 2 as
    // after the Ctrl click, so the next line checks that the selection now begins at row 1.
    click(1, Qt::ShiftModifier);
    QCOMPARE(box->GetSelectedRows().size(), 2);
    QCOMPARE(box->GetSelectedRows().at(0).index, 1);
    QCOMPARE(box->SelectedIx(), 1);
}

// The expected numbers fit a margin of 10, a gap of 60 between the lists for the buttons and a top
// of 30. At 600 by 300 a list is (600 - 80) / 2 = 260 wide and 300 - 40 = 260 high, and the right
// one starts at 10 + 260 + 60 = 330.
void TestFormKitLists::chooserButtonsAndLayout()
{
    Tlistmove lm;
    lm.resize(600, 300);
    QVERIFY(!lm.AddBtn()->isEnabled());
    QVERIFY(!lm.DelBtn()->isEnabled());
    lm.SetMultiCol(true);
    lm.Loaded();
    QCOMPARE(lm.LBoxSource()->objectName(), QString("LBoxSource"));
    QCOMPARE(lm.LBoxDest()->objectName(), QString("LBoxDest"));
    QCOMPARE(lm.ListTop(), 30);
    QCOMPARE(lm.ListWidth(), 260);
    QCOMPARE(lm.ListHeight(), 260);
    QCOMPARE(lm.LBoxSource()->geometry(), QRect(10, 30, 260, 260));
    QCOMPARE(lm.LBoxDest()->geometry(), QRect(330, 30, 260, 260));
    QCOMPARE(lm.AddBtn()->pos(), QPoint(280, 120));
    QCOMPARE(lm.DelBtn()->pos(), QPoint(280, 155));
    QVERIFY(lm.LBoxSource()->Header());
    lm.AddSourceColumn("Name", 100);
    lm.AddDestColumn("Name", 100);

    lm.AddSourceItem("Meier");
    // The button follows the content of the source list: one item enables it before the test has
    // selected a row.
    QVERIFY(lm.AddBtn()->isEnabled());
    // The handler may change the text before it reaches the other list, which is why "Meier"
    // arrives as "Meier!".
    lm.OnAddItem = [](QString& item) {
        item += "!";
        return true;
    };
    lm.show();
    lm.LBoxSource()->SetSelectedIx(0);
    QTest::mouseClick(lm.AddBtn(), Qt::LeftButton);
    QCOMPARE(lm.GetDestItem(0), QString("Meier!"));
    // The move emptied the source and filled the destination, so the two buttons swap their
    // states.
    QVERIFY(!lm.AddBtn()->isEnabled());
    QVERIFY(lm.DelBtn()->isEnabled());

    // A resize after showing lays the lists out again: (400 - 80) / 2 = 160 wide, with the right
    // one at 10 + 160 + 60 = 230.
    lm.resize(400, 200);
    QCOMPARE(lm.LBoxDest()->geometry(), QRect(230, 30, 160, 160));
}

// The first argument is the list the drag comes from, the second the one under the mouse. A drag
// is accepted between the two lists of one chooser, in both directions.
void TestFormKitLists::chooserDragRules()
{
    Tlistmove one;
    Tlistmove other;
    TLbox stray;
    QVERIFY(one.ListDragOver(one.LBoxSource(), one.LBoxDest()));
    QVERIFY(one.ListDragOver(one.LBoxDest(), one.LBoxSource()));
    QVERIFY(!one.ListDragOver(other.LBoxSource(), one.LBoxDest())); // another chooser's list
    QVERIFY(!one.ListDragOver(&stray, one.LBoxDest()));
    QVERIFY(!one.ListDragOver(one.LBoxDest(), one.LBoxDest())); // back onto its own list
    // Qt reports a null source when a drag comes from another application.
    QVERIFY(!one.ListDragOver(nullptr, one.LBoxDest()));
}

void TestFormKitLists::pictureChooser()
{
    Tpicturemove pm;
    pm.resize(500, 300);
    QPixmap person(16, 16);
    person.fill(Qt::red);
    pm.Pictures = {person};
    pm.Loaded();
    // The test has not switched columns on, so the picture chooser does this itself.
    QVERIFY(pm.MultiCol());
    pm.AddSourcePictureItem("Meier|Hans", 0, 0, 11, "P11");
    int tag = 0;
    // ItemTag is read while the handler runs, so the tag of the item being moved must be known by
    // then. As tag starts at 0, the 11 can come only from this call.
    pm.OnAddItem = [&](QString&) {
        tag = pm.ItemTag();
        return true;
    };
    pm.LBoxSource()->SetSelectedIx(0);
    QTest::mouseClick(pm.AddBtn(), Qt::LeftButton);
    QCOMPARE(tag, 11);
    QCOMPARE(pm.DestCount(), 1);
    QCOMPARE(pm.LBoxDest()->GetRowText(0), QString("Meier|Hans"));
}

void TestFormKitLists::screenshot()
{
    ScopedHook clock(SetClock, [] { return QDateTime(QDate(2024, 6, 15), QTime(9, 41)); });
    const QLocale saved;
    // The German default covers the creation of the controls up to FinishCreate, so what they take
    // from the default locale they must take by then. No check stands before the restore, because
    // a failed one returns from the method and would leave the German locale to later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TDlgForm dlg;
    dlg.setObjectName("FKitSample");
    dlg.setWindowTitle("Personen zuordnen");
    dlg.resize(640, 420);
    auto* header = new TSHeader("Gruppe bearbeiten", &dlg);
    header->move(15, 10);
    auto* label = new TSLabel("Gültig ab", &dlg);
    label->move(15, 45);
    auto* date = new TLongDateEdit(&dlg);
    date->setGeometry(100, 42, 100, 22);
    auto* lm = new Tlistmove(&dlg);
    lm->setGeometry(0, 75, 640, 290);
    lm->SetMultiCol(true);
    lm->SetMultiSelect(true);
    auto* panel = new TOKPanel(&dlg);
    // Called once the child controls exist, and before columns and items are filled in.
    dlg.FinishCreate();
    QLocale::setDefault(saved);
    date->SetValue(TDateTime::today());
    lm->AddSourceColumn("Name", 120);
    lm->AddSourceColumn("Personalnr.", 0);
    lm->AddDestColumn("Name", 120);
    lm->AddDestColumn("Personalnr.", 0);
    for (const char* t : {"Meier, Hans|1001", "Adam, Eva|1002", "Zorn, Karl|1003", "Berg, Anna|1004"})
        lm->AddSourceItem(t);
    lm->AddDestItem("Schulz, Otto|1005");
    lm->LBoxSource()->SetSelectedIx(1);
    lm->LBoxSource()->Rows().SetRowSelected(1, true); // drawn in the selection colour
    dlg.show();
    QVERIFY(panel->isVisible());
    const QString file = QStringLiteral(TAV_BINARY_DIR) + "/formkit_sample.png";
    // save() returns false when the build folder cannot be written, so a missing picture fails the
    // test.
    QVERIFY(dlg.grab().save(file));
    QVERIFY(QFileInfo(file).size() > 0);
}

// The widgets need a QApplication, which this macro creates. The moc file is included below
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFormKitLists)
#include "tst_formkit_lists.moc"
