// The two-list chooser's rules: which entries move, what a refusing or throwing handler
// leaves behind, the buttons' state, and the picture chooser's tags.
#include "foundation/listmovelogic.h"

#include <QTest>
#include <stdexcept>

using namespace tav;

namespace {
// Entries such as "Adam|1" hold one part per column, divided by '|'. Source and destination get
// the same two columns, so an entry fits on either side.
void columns(TLboxModel& m)
{
    m.SetMultiCol(true);
    m.SetHasHeader(true);
    m.AddColumn("Name", 50);
    m.AddColumn("Nr", 50);
}

// Reads the rows from top to bottom, so a comparison with this list checks their order as well as
// their texts. A list without rows gives an empty QStringList.
QStringList rowsOf(TLboxModel& m)
{
    QStringList out;
    for (int r = 0; r < m.RowCount(); ++r)
        out << m.GetRowText(r);
    return out;
}
} // namespace

// Every slot builds its own logic object, so the tests share no state and may run in any order.
// QTest calls a slot ending in _data first and runs the slot of the same name once per row.
class TestListMove : public QObject {
    Q_OBJECT
private slots:
    void multiMoveWithRefusal_data();
    void multiMoveWithRefusal();
    void handlerRewritesText();
    void singleMoveTakesTheSelectedRow();
    void buttonsFollowTheLists();
    void moveAllSkipsRefused();
    void moveBack();
    void pictureMoveKeepsEntries();
    void pictureMoveAllKeepsTags();
};

// Both rows refuse the same entry "b" and share one set of expectations: an exception from the
// handler has to count as a refusal and must not leave MoveToDest().
void TestListMove::multiMoveWithRefusal_data()
{
    QTest::addColumn<QString>("refuse");
    QTest::addColumn<bool>("throws");
    QTest::newRow("handler says no") << "b" << false;
    QTest::newRow("handler throws") << "b" << true;
}

void TestListMove::multiMoveWithRefusal()
{
    QFETCH(QString, refuse);
    QFETCH(bool, throws);
    TListMoveLogic lm;
    lm.SetMultiSelect(true);
    columns(lm.LBoxSource());
    columns(lm.LBoxDest());
    // Added backwards on purpose: AddSourceItem() sorts, so the rows read a, b, c, d and the row
    // numbers selected below only fit the sorted list.
    for (const char* t : {"d", "c", "b", "a"})
        lm.AddSourceItem(t);
    QStringList offered;
    // The text is recorded before the decision, so a refused entry shows up in offered too.
    lm.OnAddItem = [&](QString& item) {
        offered << item;
        if (item == refuse) {
            if (throws)
                throw std::runtime_error("refused");
            return false;
        }
        return true;
    };
    // rows a, b, c, d: select a, b and d
    lm.LBoxSource().SetRowSelected(0, true);
    lm.LBoxSource().SetRowSelected(1, true);
    lm.LBoxSource().SetRowSelected(3, true);
    lm.MoveToDest();
    // "b" lies between two accepted entries. That "d" is still offered after it shows that a
    // refusal skips one entry and does not end the move; "c" was not selected and is not offered.
    QCOMPARE(offered, (QStringList{"a", "b", "d"}));
    QCOMPARE(rowsOf(lm.LBoxSource()), (QStringList{"b", "c"}));
    QCOMPARE(rowsOf(lm.LBoxDest()), (QStringList{"a", "d"}));
    QCOMPARE(lm.LBoxSource().SelectedCount(), 0); // the refused entry is no longer selected
    QCOMPARE(lm.LBoxDest().SelectedCount(), 0);
    QCOMPARE(lm.DestCount(), 2);
}

void TestListMove::handlerRewritesText()
{
    TListMoveLogic lm;
    lm.AddSourceItem("a|1");
    // The handler gets the text by reference, and what it leaves there is what arrives: "a|1" goes
    // in, "X|Y" is stored.
    lm.OnAddItem = [](QString& item) {
        item = "X|Y";
        return true;
    };
    lm.LBoxSource().SetSelectedIx(0);
    lm.MoveToDest();
    QCOMPARE(lm.GetDestItem(0), QString("X|Y"));
    // Columns count from 0, so column 1 of "X|Y" is "Y".
    QCOMPARE(TListMoveLogic::GetColumnText(lm.GetDestItem(0), 1), QString("Y"));
    // Index 1 lies behind the only entry and gives an empty text, not an error.
    QCOMPARE(lm.GetDestItem(1), QString());
}

void TestListMove::singleMoveTakesTheSelectedRow()
{
    // Filled in an order other than the one shown: the row the user sees selected moves.
    TListMoveLogic lm;
    columns(lm.LBoxSource());
    columns(lm.LBoxDest());
    for (const char* t : {"Zorn|3", "Adam|1", "Meier|2"})
        lm.AddSourceItemNoSort(t);
    lm.SortSource();
    QCOMPARE(rowsOf(lm.LBoxSource()), (QStringList{"Adam|1", "Meier|2", "Zorn|3"}));
    QString offered;
    lm.OnAddItem = [&](QString& item) {
        offered = item;
        return true;
    };
    // Row 1 is "Meier|2" as shown, but the second entry filled in was "Adam|1". A move that went
    // by filling order would take the wrong one.
    lm.LBoxSource().SetSelectedIx(1);
    lm.MoveToDest();
    QCOMPARE(offered, QString("Meier|2"));
    QCOMPARE(rowsOf(lm.LBoxSource()), (QStringList{"Adam|1", "Zorn|3"}));
    QCOMPARE(rowsOf(lm.LBoxDest()), (QStringList{"Meier|2"}));
    // The move leaves nothing selected. The second MoveToDest() below depends on this to have
    // nothing to do.
    QCOMPARE(lm.LBoxSource().SelectedIx(), -1);

    // Nothing selected: nothing moves, the handler is not asked.
    offered.clear();
    lm.MoveToDest();
    QVERIFY(offered.isEmpty());
    QCOMPARE(lm.LBoxSource().RowCount(), 2);
}

void TestListMove::buttonsFollowTheLists()
{
    TListMoveLogic lm;
    int changes = 0;
    lm.ButtonsChanged = [&] { ++changes; };
    QVERIFY(!lm.AddEnabled());
    QVERIFY(!lm.DelEnabled());
    lm.AddSourceItem("only");
    // Nothing is selected yet: the button depends on the source having entries, not on a
    // selection.
    QVERIFY(lm.AddEnabled());
    QVERIFY(!lm.DelEnabled());
    lm.LBoxSource().SetSelectedIx(0);
    lm.MoveToDest();
    QVERIFY(!lm.AddEnabled()); // the last source entry left
    QVERIFY(lm.DelEnabled());  // the destination got one
    // A lower bound only: the add and the move each change a button, and extra notifications are
    // allowed.
    QVERIFY(changes >= 2);
}

void TestListMove::moveAllSkipsRefused()
{
    TListMoveLogic lm;
    for (const char* t : {"a", "b", "c", "d"})
        lm.AddSourceItem(t);
    // Traced: "a" returns false, "b" is accepted, "c" throws, "d" is accepted. Both kinds of
    // refusal leave their entry in the source, in its old order.
    lm.OnAddItem = [](QString& item) {
        if (item == "c")
            throw std::runtime_error("no");
        return item != "a";
    };
    lm.MoveAllToDest();
    QCOMPARE(lm.LBoxSource().Items(), (QStringList{"a", "c"}));
    QCOMPARE(lm.LBoxDest().Items(), (QStringList{"b", "d"}));
    QVERIFY(lm.AddEnabled());
}

void TestListMove::moveBack()
{
    TListMoveLogic lm;
    lm.AddDestItem("x");
    lm.AddDestItem("y");
    QStringList asked;
    // Refuses everything, yet both moves back succeed: the way to the source asks OnDelItem alone.
    lm.OnAddItem = [](QString&) { return false; };
    lm.OnDelItem = [&](QString& item) {
        asked << item;
        return true;
    };
    lm.LBoxDest().SetSelectedIx(1);
    lm.MoveToSource();
    QCOMPARE(asked, QStringList{"y"});
    lm.MoveAllToSource();
    // "y" went back first and "x" second, and Items() keeps that order of arrival.
    QCOMPARE(lm.LBoxSource().Items(), (QStringList{"y", "x"}));
    QCOMPARE(lm.DestCount(), 0);
    QVERIFY(!lm.DelEnabled());
}

void TestListMove::pictureMoveKeepsEntries()
{
    TPictureMoveLogic pm;
    pm.SetMultiSelect(true);
    // The arguments are the shown text, the image index, the selected image index, the tag and the
    // key. Items() returns the keys, GetRowText() the shown texts.
    pm.AddSourcePictureItem("Meier|Hans", 0, 1, 101, "P1");
    pm.AddSourcePictureItem("Gruppe", 2, 3, 202, "G1");
    pm.AddSourcePictureItem("Adam|Eva", 0, 1, 303, "P2");
    QList<int> tags;
    pm.OnAddItem = [&](QString& item) {
        // While the handler runs, ItemTag() is the tag of the entry being offered. The handler's
        // text alone would not tell a person from a group.
        tags << pm.ItemTag();
        item = "rewritten";
        return pm.ItemTag() != 202;
    };
    pm.PictureSource().SetRowSelected(0, true);
    pm.PictureSource().SetRowSelected(1, true);
    pm.PictureSource().SetRowSelected(2, true);
    pm.MoveToDest();
    QCOMPARE(tags, (QList<int>{101, 202, 303}));
    QCOMPARE(pm.PictureSource().Items(), QStringList{"G1"});
    QCOMPARE(pm.PictureDest().RowCount(), 2);
    // The destination shows the text the entry had; the handler's rewrite is not used.
    QCOMPARE(pm.PictureDest().GetRowText(0), QString("Meier|Hans"));
    // "G1" was refused, so row 1 of the destination is the third entry: tag 303 with images 0 and
    // 1.
    QCOMPARE(pm.PictureDest().GetItemTag(1), 303);
    QCOMPARE(pm.PictureDest().ItemObject(1)->imageIndex, 0);
    QCOMPARE(pm.PictureDest().ItemObject(1)->selectedImageIndex, 1);

    // Single selection takes exactly the selected entry.
    TPictureMoveLogic single;
    // These entries have no key, and Items() then lists their texts.
    for (int i = 0; i < 3; ++i)
        single.AddSourcePictureItem(QString("e%1").arg(i), 0, 0, i, QString());
    single.PictureSource().SetSelectedIx(1);
    single.MoveToDest();
    QCOMPARE(single.PictureSource().Items(), (QStringList{"e0", "e2"}));
    QCOMPARE(single.PictureDest().Items(), QStringList{"e1"});
}

void TestListMove::pictureMoveAllKeepsTags()
{
    TPictureMoveLogic pm;
    pm.AddSourcePictureItem("Meier|Hans", 0, 1, 101, "P1");
    pm.AddSourcePictureItem("Gruppe", 2, 3, 202, "G1");
    QStringList offered;
    pm.OnAddItem = [&](QString& item) {
        offered << item;
        return true;
    };
    pm.MoveAllToDest();
    QCOMPARE(offered, (QStringList{"P1", "G1"})); // offered by key
    QVERIFY(!pm.AddEnabled());
    // Moved entries still tell persons from groups: tag, picture and text stay with them.
    QCOMPARE(pm.PictureDest().GetItemTag(0), 101);
    QCOMPARE(pm.PictureDest().GetItemTag(1), 202);
    QCOMPARE(pm.PictureDest().ItemObject(1)->imageIndex, 2);
    QCOMPARE(pm.PictureDest().GetRowText(0), QString("Meier|Hans"));
    QList<int> tags;
    // ItemTag() follows the entry on the way back as well, here for OnDelItem. The tags 101 and
    // 202 have by then survived a move in each direction.
    pm.OnDelItem = [&](QString&) {
        tags << pm.ItemTag();
        return true;
    };
    pm.MoveAllToSource();
    QCOMPARE(tags, (QList<int>{101, 202}));
}

// Runs with a QCoreApplication only, so the move logic has to work without widgets or a display.
QTEST_GUILESS_MAIN(TestListMove)
#include "tst_listmove.moc"
