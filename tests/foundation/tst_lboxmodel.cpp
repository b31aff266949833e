// The list box rows without a widget: the sort index and its renumbering, columns of a row,
// selection, header clicks and the two-second type-ahead; the picture list's items.
#include "foundation/lboxmodel.h"
#include "foundation/platform/eventlog.h"

#include <QTest>

using namespace tav;

namespace {
// A list with columns and sorting, a header with the given sections and the rows added in order.
void fill(TLboxModel& m, const QStringList& rows, int sections = 3)
{
    m.SetMultiCol(true);
    m.SetHasHeader(true);
    for (int i = 0; i < sections; ++i)
        m.AddColumn(QStringLiteral("C%1").arg(i), 50);
    for (const QString& r : rows)
        m.AddItem(r);
}

QStringList shown(const TLboxModel& m)
{
    QStringList out;
    for (int r = 0; r < m.RowCount(); ++r)
        out << m.GetRowText(r);
    return out;
}
} // namespace

class TestLboxModel : public QObject {
    Q_OBJECT
private slots:
    void sortsWithoutMovingItems();
    void plainListKeepsOrderOrSortsItself();
    void deleteRowRenumbersIndex();
    void deleteSelectedPicksNeighbour_data();
    void deleteSelectedPicksNeighbour();
    void findRowIgnoresCase();
    void selectedIxRangeAndEvent();
    void columns_data();
    void columns();
    void setSelectedColumn_data();
    void setSelectedColumn();
    void headerClicks();
    void typeAhead();
    void typeAheadOnlyWhenSorted();
    void itemIndexOfBrokenRowIsTraced();
    void pictureItems();
};

void TestLboxModel::sortsWithoutMovingItems()
{
    TLboxModel m;
    fill(m, {"B|2", "A|1", "c|0"});
    QCOMPARE(shown(m), (QStringList{"A|1", "B|2", "c|0"}));
    QCOMPARE(m.Items(), (QStringList{"B|2", "A|1", "c|0"}));
    QCOMPARE(m.ItemIndexOfRow(0), 1);

    // Rows added without sorting stay at the end until SortRows.
    m.AddItemNoSort("0|9");
    QCOMPARE(m.GetRowText(3), QString("0|9"));
    m.SortRows();
    QCOMPARE(shown(m), (QStringList{"0|9", "A|1", "B|2", "c|0"}));
}

void TestLboxModel::plainListKeepsOrderOrSortsItself()
{
    TLboxModel plain;
    plain.AddItem("b");
    plain.AddItem("a");
    QCOMPARE(shown(plain), (QStringList{"b", "a"}));

    TLboxModel sorted;
    sorted.SetSorted(true);
    QCOMPARE(sorted.AddItem("b"), 0);
    QCOMPARE(sorted.AddItem("A"), 0);
    QCOMPARE(sorted.AddItem("c"), 2);
    QCOMPARE(sorted.Items(), (QStringList{"A", "b", "c"}));
    // Columns switch the list's own sorting off.
    sorted.SetMultiCol(true);
    QVERIFY(!sorted.Sorted());
}

void TestLboxModel::deleteRowRenumbersIndex()
{
    TLboxModel m;
    fill(m, {"d", "e", "f", "a", "g", "h"}); // row 0 shows item 3
    QCOMPARE(m.ItemIndexOfRow(0), 3);
    m.DeleteRow(0);
    QCOMPARE(m.Items(), (QStringList{"d", "e", "f", "g", "h"}));
    QCOMPARE(shown(m), (QStringList{"d", "e", "f", "g", "h"}));
    for (int r = 0; r < m.RowCount(); ++r)
        QCOMPARE(m.ItemIndexOfRow(r), r); // entries for items 4 and 5 now point to 3 and 4

    // Rows that do not exist are left alone.
    m.DeleteRow(5);
    m.DeleteRow(-1);
    QCOMPARE(m.RowCount(), 5);
}

void TestLboxModel::deleteSelectedPicksNeighbour_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("after");
    QTest::newRow("middle row: same number") << 3 << 1 << 1;
    QTest::newRow("last row: new last") << 3 << 2 << 1;
    QTest::newRow("only row: none") << 1 << 0 << -1;
    QTest::newRow("nothing selected: nothing deleted") << 3 << -1 << -1;
}

void TestLboxModel::deleteSelectedPicksNeighbour()
{
    QFETCH(int, rows);
    QFETCH(int, selected);
    QFETCH(int, after);
    TLboxModel m;
    QStringList all;
    for (int i = 0; i < rows; ++i)
        all << QStringLiteral("r%1").arg(i);
    fill(m, all);
    m.SetSelectedIx(selected);
    m.DeleteSelected();
    QCOMPARE(m.RowCount(), selected >= 0 ? rows - 1 : rows);
    QCOMPARE(m.SelectedIx(), after);
    if (after >= 0)
        QCOMPARE(m.GetSelectedColumn(0), m.GetRowText(after));
}

void TestLboxModel::findRowIgnoresCase()
{
    TLboxModel m;
    fill(m, {"Meier|1", "adam|2"});
    QCOMPARE(m.FindRow("MEIER"), 1);
    QCOMPARE(m.FindRow("Adam"), 0);
    QCOMPARE(m.FindRow("Mei"), -1);
    TLboxModel plain;
    plain.AddItem("x");
    QCOMPARE(plain.FindRow("x"), -1); // only lists with a sort index find keys
}

void TestLboxModel::selectedIxRangeAndEvent()
{
    TLboxModel m;
    fill(m, {"a", "b", "c", "d", "e"});
    int events = 0;
    m.OnSelChange = [&] { ++events; };
    m.SetSelectedIx(4);
    QCOMPARE(m.SelectedIx(), 4);
    m.SetSelectedIx(5);
    QCOMPARE(m.SelectedIx(), -1);
    m.SetSelectedIx(-3);
    QCOMPARE(m.SelectedIx(), -1);
    QCOMPARE(events, 3); // the event runs even when the row is refused
    QCOMPARE(m.GetSelectedColumn(0), QString());
}

void TestLboxModel::columns_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("field");
    QTest::newRow("first") << "a|b|c" << 0 << "a";
    QTest::newRow("last") << "a|b|c" << 2 << "c";
    QTest::newRow("beyond") << "a|b|c" << 3 << "";
    QTest::newRow("empty field") << "a||c" << 1 << "";
    QTest::newRow("trailing separator") << "a|b|" << 2 << "";
    QTest::newRow("no separator") << "abc" << 0 << "abc";
    QTest::newRow("negative") << "a|b" << -1 << "";
}

void TestLboxModel::columns()
{
    QFETCH(QString, text);
    QFETCH(int, column);
    QFETCH(QString, field);
    QCOMPARE(TLboxModel::FieldOf(text, column), field);
}

void TestLboxModel::setSelectedColumn_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("result");
    QTest::newRow("last field leaves a separator") << "a|b|c" << 2 << "a|b|X|";
    QTest::newRow("middle field") << "a|b|c" << 1 << "a|X|c";
    QTest::newRow("first field") << "a|b|c" << 0 << "X|b|c";
    QTest::newRow("beyond the fields") << "a|b" << 3 << "a|b||X|";
}

void TestLboxModel::setSelectedColumn()
{
    QFETCH(QString, row);
    QFETCH(int, column);
    QFETCH(QString, result);
    TLboxModel m;
    fill(m, {"z|z|z", row});
    m.SetSelectedIx(0); // row sorts first
    m.SetSelectedColumn("X", column);
    QCOMPARE(m.GetRowText(0), result);
    QCOMPARE(m.Items().at(1), result);
    QCOMPARE(m.GetSelectedColumn(column), QString("X"));
    // Without a selection nothing changes.
    m.SetSelectedIx(-1);
    m.SetSelectedColumn("Y", 0);
    QCOMPARE(m.Items().at(1), result);
}

void TestLboxModel::headerClicks()
{
    TLboxModel m;
    fill(m, {"b|1", "a|3", "c|2"});
    QCOMPARE(m.Arrow(0), 0);
    QCOMPARE(m.Arrow(1), -1);
    m.SetSelectedIx(1);

    m.HeaderSectionClick(1); // another column: ascending by it
    QCOMPARE(m.SearchIndex(), 1);
    QCOMPARE(m.SelectedIx(), -1);
    QCOMPARE(shown(m), (QStringList{"b|1", "c|2", "a|3"}));
    QCOMPARE(m.Arrow(0), -1);
    QCOMPARE(m.Arrow(1), 0);

    m.HeaderSectionClick(1); // the same column: descending
    QVERIFY(!m.Ascending());
    QCOMPARE(m.Arrow(1), 1);
    QCOMPARE(shown(m), (QStringList{"a|3", "c|2", "b|1"}));

    m.HeaderSectionClick(1); // and back
    QVERIFY(m.Ascending());
    QCOMPARE(m.Arrow(1), 0);
    QCOMPARE(shown(m), (QStringList{"b|1", "c|2", "a|3"}));

    // A new search column always starts ascending.
    m.HeaderSectionClick(1);
    m.HeaderSectionClick(0);
    QVERIFY(m.Ascending());
    QCOMPARE(shown(m), (QStringList{"a|3", "b|1", "c|2"}));

    // Without SortCol a click neither sorts nor changes the column.
    m.SetSortCol(false);
    m.HeaderSectionClick(2);
    QCOMPARE(m.SearchIndex(), 0);
}

void TestLboxModel::typeAhead()
{
    TLboxModel m;
    QDateTime now(QDate(2024, 1, 1), QTime(8, 0));
    m.Clock = [&] { return now; };
    fill(m, {"Mayer", "Adam", "Maier", "Zorn"});
    int top = -1;
    m.ScrollToTop = [&](int row) { top = row; };

    m.WMChar('m');
    QCOMPARE(m.SearchText(), QString("M"));
    QCOMPARE(m.SelectedIx(), 1);
    QCOMPARE(top, 1);
    now = now.addMSecs(1999);
    m.WMChar('a');
    now = now.addMSecs(500);
    m.WMChar('y');
    QCOMPARE(m.SearchText(), QString("MAY"));
    QCOMPARE(m.GetRowText(m.SelectedIx()), QString("Mayer"));

    // After a pause of 2 seconds or more a new search starts: "a" finds Adam, not "MAYA".
    now = now.addSecs(3);
    m.WMChar('a');
    QCOMPARE(m.SearchText(), QString("A"));
    QCOMPARE(m.SelectedIx(), 0);
    now = now.addMSecs(2000);
    m.WMChar('z');
    QCOMPARE(m.SearchText(), QString("Z"));

    // No match: row 0 is selected and the next key starts afresh.
    now = now.addMSecs(100);
    m.WMChar('q');
    QCOMPARE(m.SelectedIx(), 0);
    QCOMPARE(m.SearchText(), QString());
    now = now.addMSecs(100);
    m.WMChar('z');
    QCOMPARE(m.GetRowText(m.SelectedIx()), QString("Zorn"));

    // The rows' own fields are searched: a name rewritten in place is found by its new text
    // although its sort key was not changed.
    m.SetSelectedIx(0);
    m.SetSelectedColumn("Xaver", 0);
    now = now.addSecs(5);
    m.WMChar('x');
    QCOMPARE(m.SelectedIx(), 0);
    QCOMPARE(m.GetRowText(0), QString("Xaver|"));
    QCOMPARE(m.SearchText(), QString("X"));

    TLboxModel empty;
    empty.Clock = m.Clock;
    fill(empty, {});
    empty.WMChar('x');
    QCOMPARE(empty.SelectedIx(), -1);
}

void TestLboxModel::typeAheadOnlyWhenSorted()
{
    TLboxModel plain;
    plain.AddItem("Adam");
    plain.SetSelectedIx(0);
    plain.WMChar('a');
    QCOMPARE(plain.SearchText(), QString());
    QCOMPARE(plain.SelectedIx(), 0);

    TLboxModel unsorted;
    fill(unsorted, {"Adam"});
    unsorted.SetSortCol(false);
    unsorted.WMChar('a');
    QCOMPARE(unsorted.SearchText(), QString());
}

void TestLboxModel::itemIndexOfBrokenRowIsTraced()
{
    ScopedCapturingEventLog log;
    TLboxModel m;
    fill(m, {"a"});
    QCOMPARE(m.ItemIndexOfRow(4), -1);
    QCOMPARE(m.GetRowText(4), QString());
    QVERIFY(log.traces().join('\n').contains("Error getitem index 4"));
}

void TestLboxModel::pictureItems()
{
    TPictureboxModel m;
    QCOMPARE(m.AddPictureItem("Meier|Hans", 0, 1, 17, "P17"), 0);
    QCOMPARE(m.AddPictureItem("Gruppe A", 2, 3, 5, QString()), 1); // no key: the text is the key
    QCOMPARE(m.Items(), (QStringList{"P17", "Gruppe A"}));
    QCOMPARE(m.GetRowText(0), QString("Meier|Hans"));
    QCOMPARE(m.GetItemTag(0), 17);
    QCOMPARE(m.GetItemTag(1), 5);
    QCOMPARE(m.GetItemTag(2), -1);
    m.AddItem("plain");
    QCOMPARE(m.GetItemTag(2), -1);
    QCOMPARE(m.GetRowText(2), QString("plain"));

    m.SetSelectedIx(0);
    QCOMPARE(m.GetSelectedColumn(1), QString("Hans"));
    m.SetSelectedColumn("Eva", 1);
    QCOMPARE(m.GetRowText(0), QString("Meier|Eva|"));
    QCOMPARE(m.ItemObject(0)->key, QString("P17"));

    m.DeleteItem(0);
    QCOMPARE(m.GetItemTag(0), 5);
    QCOMPARE(m.GetRowText(0), QString("Gruppe A"));

    // With columns, section 0 is the picture: column 1 sorts by the first field of the text.
    TPictureboxModel cols;
    cols.SetMultiCol(true);
    cols.SetHasHeader(true);
    for (int i = 0; i < 3; ++i)
        cols.AddColumn(QString(), 20);
    cols.AddPictureItem("b|x", 0, 0, 1, "k1");
    cols.AddPictureItem("a|y", 0, 0, 2, "k2");
    cols.SetSearchIndex(1);
    QCOMPARE(cols.GetRowText(0), QString("a|y"));
    cols.SetSearchIndex(2);
    QCOMPARE(cols.GetRowText(0), QString("b|x"));
}

QTEST_GUILESS_MAIN(TestLboxModel)
#include "tst_lboxmodel.moc"
