/*
 * Keeps a list's item texts together with the display order and the selection built on them. In
 * sorted mode each sort entry pairs a key with an item number, and a display row is translated
 * through ItemIndexOfRow before its item is read; otherwise row and item number are the same. The
 * selection is held by display row, so removing an item also shifts it, through removeRowState.
 * The picture list keeps a payload per item in step by way of ItemInserted, ItemRemoved and
 * ItemsCleared.
 */
#include "foundation/lboxmodel.h"

#include "foundation/messages.h"
#include "foundation/platform/tavdatetime.h"
#include "foundation/strhelpers.h"

#include <algorithm>

namespace tav {

TLboxModel::TLboxModel() { m_searchIndex = 0; }

TLboxModel::~TLboxModel() = default;

void TLboxModel::notifyChanged()
{
    if (Changed)
        Changed();
}

void TLboxModel::notifyRepaint()
{
    if (Repaint)
        Repaint();
}

void TLboxModel::notifyHeader()
{
    if (HeaderChanged)
        HeaderChanged();
}

void TLboxModel::SetMultiCol(bool on)
{
    m_multiCol = on;
    if (on)
        m_sorted = false;
    // Items added while sorted mode was off got no sort entry, so a size mismatch means the index
    // has to be built anew.
    if (SortedMode() && m_sortIndex.size() != m_items.size()) {
        rebuildSortIndex(m_searchIndex);
        SortRows();
    }
}

void TLboxModel::SetSortCol(bool on)
{
    m_sortCol = on;
    if (SortedMode() && m_sortIndex.size() != m_items.size()) {
        rebuildSortIndex(m_searchIndex);
        SortRows();
    }
}

// Items already in the list are not reordered. insertItem finds its place by binary search, so the
// list has to be empty or in order when this is switched on.
void TLboxModel::SetSorted(bool on) { m_sorted = on && !m_multiCol; }

void TLboxModel::SetMultiSelect(bool on)
{
    m_multiSelect = on;
    m_selected = QList<bool>(m_items.size(), false);
}

// Cuts fields off the front until the wanted one is reached: column 1 of "a|b|c" is "b", while
// column 3 finds the rest already used up and gives an empty text.
QString TLboxModel::FieldOf(const QString& text, int column)
{
    if (column < 0)
        return {};
    QString rest = text;
    QString field;
    for (int i = 0; i <= column; ++i) {
        if (rest.isEmpty() && i > 0)
            return {};
        field = CutColumn(rest, QStringLiteral("|"));
    }
    return field;
}

QString TLboxModel::CutColumn(QString& text, const QString& separator)
{
    const int pos = text.indexOf(separator);
    if (pos < 0) {
        QString head = text;
        text.clear();
        return head;
    }
    QString head = text.left(pos);
    text.remove(0, pos + separator.size());
    return head;
}

QString TLboxModel::SearchKeyOf(int itemIndex, int column) const { return FieldOf(m_items.at(itemIndex), column); }

void TLboxModel::ItemInserted(int) {}

void TLboxModel::ItemRemoved(int) {}

void TLboxModel::ItemsCleared() {}

// Entries come out in item order, so callers sort afterwards. The keys are copies and do not
// follow later changes of an item's text.
void TLboxModel::rebuildSortIndex(int column)
{
    m_sortIndex.clear();
    for (int i = 0; i < m_items.size(); ++i)
        m_sortIndex.append({SearchKeyOf(i, column), {i, false}});
}

void TLboxModel::clearArrows()
{
    for (auto& c : m_columns)
        c.arrow = -1;
}

int TLboxModel::AddColumn(const QString& caption, int width)
{
    if (!m_hasHeader)
        return -1;
    TLboxColumn col;
    col.caption = caption;
    col.width = width;
    const int index = int(m_columns.size());
    if (m_sortCol && index == m_searchIndex)
        col.arrow = m_ascending ? 0 : 1;
    m_columns.append(col);
    notifyHeader();
    return index;
}

void TLboxModel::SetColumnWidth(int i, int width)
{
    if (i >= 0 && i < m_columns.size())
        m_columns[i].width = width;
}

int TLboxModel::Arrow(int section) const
{
    return section >= 0 && section < m_columns.size() ? m_columns.at(section).arrow : -1;
}

// Returns the position in Items, not the display row. A list with columns appends, so the item
// numbers in existing sort entries stay valid.
int TLboxModel::insertItem(const QString& text, bool sort)
{
    int index = int(m_items.size());
    if (!m_multiCol && m_sorted) {
        // The plain list keeps its items in alphabetical order itself.
        const auto it = std::upper_bound(m_items.begin(), m_items.end(), text,
                                         GermanLess);
        // A text goes behind its equals: "b" gets index 2 in "a", "b", "c".
        index = int(it - m_items.begin());
    }
    m_items.insert(index, text);
    // Has to run before SearchKeyOf below, which in the picture list reads the payload stored
    // here.
    ItemInserted(index);
    if (m_multiSelect)
        m_selected.insert(index, false);
    if (m_selectedIx >= index && index < m_items.size() - 1)
        ++m_selectedIx;
    if (SortedMode()) {
        m_sortIndex.append({SearchKeyOf(index, m_searchIndex), {index, false}});
        if (sort)
            SortRows();
    }
    notifyChanged();
    return index;
}

int TLboxModel::AddItem(const QString& text) { return insertItem(text, true); }

int TLboxModel::AddItemNoSort(const QString& text) { return insertItem(text, false); }

void TLboxModel::ClearSortIndex() { m_sortIndex.clear(); }

void TLboxModel::ClearItems()
{
    if (m_multiCol)
        ClearSortIndex();
    m_items.clear();
    ItemsCleared();
    m_selected.clear();
    m_selectedIx = -1;
    m_selectedText.clear();
    m_searchText.clear();
    notifyChanged();
}

// Expects the display row the item had before it was removed. With row 5 selected, removing row 2
// makes the selection 4; removing row 5 itself clears it without a call of OnSelChange.
void TLboxModel::removeRowState(int row)
{
    if (m_multiSelect && row < m_selected.size())
        m_selected.removeAt(row);
    if (m_selectedIx == row) {
        m_selectedIx = -1;
        m_selectedText.clear();
    } else if (m_selectedIx > row) {
        --m_selectedIx;
    }
}

// Takes an item number and looks up its display row, because the selection goes by row. Changed is
// not called here; that is left to the callers.
void TLboxModel::RemoveItemAt(int itemIndex)
{
    if (itemIndex < 0 || itemIndex >= m_items.size())
        return;
    int row = itemIndex;
    if (SortedMode()) {
        row = -1;
        for (int r = 0; r < m_sortIndex.size(); ++r)
            if (m_sortIndex.at(r).ix.index == itemIndex)
                row = r;
        if (row >= 0)
            m_sortIndex.removeAt(row);
        // Item numbers above the removed one close the gap: entries 2, 0, 3, 1 without item 1
        // become 1, 0, 2.
        for (auto& e : m_sortIndex)
            if (e.ix.index > itemIndex)
                --e.ix.index;
        if (row < 0)
            row = int(m_items.size()) - 1; // the index did not know the item: the last row goes
    }
    ItemRemoved(itemIndex);
    m_items.removeAt(itemIndex);
    removeRowState(row);
}

void TLboxModel::DeleteRow(int row)
{
    if (row < 0 || row >= m_items.size())
        return;
    if (SortedMode()) {
        if (row >= m_sortIndex.size())
            return;
        RemoveItemAt(m_sortIndex.at(row).ix.index);
    } else {
        ItemRemoved(row);
        m_items.removeAt(row);
        removeRowState(row);
    }
    notifyChanged();
}

void TLboxModel::DeleteSelected()
{
    // Copied because DeleteRow resets m_selectedIx. The row that moves up is selected next, or
    // else the new last one: deleting row 2 of three selects row 1, and an emptied list gives -1.
    const int row = m_selectedIx;
    if (row < 0 || row >= m_items.size())
        return;
    DeleteRow(row);
    const int count = int(m_items.size());
    SetSelectedIx(row < count ? row : count - 1);
}

// Compares with the stored sort keys, so the text has to be the whole field of the search column;
// upper and lower case count as equal.
int TLboxModel::FindRow(const QString& key) const
{
    if (!SortedMode())
        return -1;
    for (int r = 0; r < m_sortIndex.size(); ++r)
        if (m_sortIndex.at(r).key.compare(key, Qt::CaseInsensitive) == 0)
            return r;
    return -1;
}

int TLboxModel::ItemIndexOfRow(int row) const
{
    if (!SortedMode())
        return row;
    if (row < 0 || row >= m_sortIndex.size()) {
        DebugTrace(QStringLiteral("Error getitem index %"), QString::number(row));
        return -1;
    }
    const int ix = m_sortIndex.at(row).ix.index;
    if (ix < 0 || ix >= m_items.size()) {
        DebugTrace(QStringLiteral("Error getitem index % sortindex %"),
                   QString::number(row) + QLatin1Char('|') + QString::number(ix));
        return -1;
    }
    return ix;
}

QString TLboxModel::GetRowText(int row) const
{
    if (row < 0 || row >= m_items.size())
        return {};
    const int ix = ItemIndexOfRow(row);
    return ix >= 0 && ix < m_items.size() ? m_items.at(ix) : QString();
}

void TLboxModel::SortRows()
{
    if (!SortedMode())
        return;
    const bool asc = m_ascending;
    // Descending order tests c > 0 rather than negating the ascending test: the comparison has to
    // be false for equal keys, as stable_sort requires. Rows with equal keys keep their order
    // either way.
    std::stable_sort(m_sortIndex.begin(), m_sortIndex.end(), [asc](const TSortEntry& a, const TSortEntry& b) {
        const int c = GermanCompare(a.key, b.key);
        return asc ? c < 0 : c > 0;
    });
    notifyChanged();
}

// A row outside the list means no selection. The row's text is cached for GetSelectedColumn and
// SetSelectedColumn, and the hooks fire even when the row stays the same.
void TLboxModel::SetSelectedIx(int row)
{
    m_selectedText.clear();
    if (row < 0 || row >= m_items.size()) {
        m_selectedIx = -1;
    } else {
        m_selectedIx = row;
        m_selectedText = GetRowText(row);
    }
    notifyRepaint();
    if (OnSelChange)
        OnSelChange();
}

bool TLboxModel::IsSelected(int row) const
{
    if (m_multiSelect)
        return row >= 0 && row < m_selected.size() && m_selected.at(row);
    return row >= 0 && row == m_selectedIx;
}

void TLboxModel::SetRowSelected(int row, bool on)
{
    if (row < 0 || row >= m_items.size())
        return;
    if (!m_multiSelect) {
        if (on)
            SetSelectedIx(row);
        else if (row == m_selectedIx)
            SetSelectedIx(-1);
        return;
    }
    if (m_selected.size() != m_items.size())
        m_selected.resize(m_items.size());
    m_selected[row] = on;
    notifyRepaint();
}

int TLboxModel::SelectedCount() const { return int(GetSelectedRows().size()); }

QList<TSortIX> TLboxModel::GetSelectedRows() const
{
    QList<TSortIX> rows;
    for (int r = 0; r < m_items.size(); ++r)
        if (IsSelected(r))
            rows.append({r, false});
    return rows;
}

void TLboxModel::SelectAll()
{
    if (!m_multiSelect)
        return;
    m_selected = QList<bool>(m_items.size(), true);
    notifyRepaint();
}

// Clears the flags of multiple selection only; m_selectedIx stays, so a full reset needs
// SetSelectedIx(-1) as well.
void TLboxModel::UnselectAll()
{
    if (m_multiSelect)
        m_selected = QList<bool>(m_items.size(), false);
    notifyRepaint();
}

QString TLboxModel::GetSelectedColumn(int column) const
{
    if (m_selectedIx < 0)
        return {};
    return FieldOf(m_selectedText, column);
}

void TLboxModel::SetSelectedColumn(const QString& text, int column)
{
    if (m_selectedIx < 0 || m_selectedIx >= m_items.size())
        return;
    // Rebuilds the row text around the new field: "a|b|c" with "x" in column 1 becomes "a|x|c".
    // Missing fields are filled in empty: "a" with "x" in column 2 gives "a||x|".
    QString rest = m_selectedText;
    QString result;
    for (int i = 0; i < column; ++i)
        result += CutColumn(rest, QStringLiteral("|")) + QLatin1Char('|');
    result += text + QLatin1Char('|');
    CutColumn(rest, QStringLiteral("|"));
    result += rest;
    const int ix = ItemIndexOfRow(m_selectedIx);
    if (ix >= 0 && ix < m_items.size())
        m_items[ix] = result;
    m_selectedText = result;
    notifyRepaint();
}

void TLboxModel::SetSearchIndex(int column)
{
    // The column already in use is turned away here, so HeaderSectionClick reverses the direction
    // itself on a repeated click.
    if (!SortedMode() || !m_hasHeader || column < 0 || column >= m_columns.size() || column == m_searchIndex)
        return;
    rebuildSortIndex(column);
    m_ascending = true;
    m_searchIndex = column;
    SortRows();
    clearArrows();
    m_columns[column].arrow = 0;
    notifyHeader();
}

void TLboxModel::HeaderSectionClick(int section)
{
    if (m_sortCol) {
        // The selection goes by display row and the rows are about to change places, so it is
        // dropped first.
        UnselectAll();
        SetSelectedIx(-1);
        clearArrows();
        if (section >= FirstSearchColumn()) {
            if (section == m_searchIndex) {
                m_ascending = !m_ascending;
                SortRows();
                if (section >= 0 && section < m_columns.size())
                    m_columns[section].arrow = m_ascending ? 0 : 1;
            } else {
                SetSearchIndex(section);
            }
        }
        SetSearchIndex(section);
        m_searchText.clear();
        notifyHeader();
        notifyChanged();
    }
    for (int r = 0; r < m_sortIndex.size(); ++r) {
        const auto& e = m_sortIndex.at(r);
        DebugTrace(QStringLiteral("% : % : %"),
                   e.key + QLatin1Char('|') + QString::number(r) + QLatin1Char('|') + QString::number(e.ix.index));
    }
}

void TLboxModel::WMChar(QChar ch)
{
    // Type-ahead belongs to sorted lists: everywhere else typed characters are ignored.
    if (!SortedMode())
        return;
    const QString upper = QString(ch).toUpper();
    SetSelectedIx(-1);
    const QDateTime now = Clock ? Clock() : CurrentDateTime();
    // A key within two seconds of the last one extends the search text: "b", then "e" looks for
    // "BE". A negative distance, as after the clock was set back, starts a new text.
    if (m_lastKey.isValid() && m_lastKey.msecsTo(now) >= 0 && m_lastKey.msecsTo(now) < 2000)
        m_searchText += upper;
    else
        m_searchText = upper;
    m_lastKey = now;
    // The rows' own search-column fields: a field rewritten by SetSelectedColumn is found by
    // its new text although its sort key stays as it was.
    for (int r = 0; r < m_sortIndex.size(); ++r) {
        const int ix = m_sortIndex.at(r).ix.index;
        if (ix < 0 || ix >= m_items.size())
            continue;
        if (SearchKeyOf(ix, m_searchIndex).toUpper().startsWith(m_searchText)) {
            m_topRow = r;
            if (ScrollToTop)
                ScrollToTop(r);
            SetSelectedIx(r);
            return;
        }
    }
    // Without a match the first row is selected and the collected text dropped, so the next key
    // starts a new search.
    SetSelectedIx(m_items.isEmpty() ? -1 : 0);
    m_searchText.clear();
}

// ---------------------------------------------------------------------------------------------

TPictureboxModel::TPictureboxModel() = default;

void TPictureboxModel::ItemInserted(int itemIndex)
{
    // Fills up with empty entries where earlier items have no place here yet, so that entry n
    // belongs to item n.
    while (m_objects.size() < itemIndex)
        m_objects.append(std::nullopt);
    // Taking the payload also resets m_pending; otherwise the next item added as plain text would
    // inherit it.
    m_objects.insert(itemIndex, std::exchange(m_pending, std::nullopt));
}

void TPictureboxModel::ItemRemoved(int itemIndex)
{
    if (itemIndex >= 0 && itemIndex < m_objects.size())
        m_objects.removeAt(itemIndex);
}

void TPictureboxModel::ItemsCleared() { m_objects.clear(); }

int TPictureboxModel::AddPictureItem(const QString& text, int image, int selectedImage, int tag, const QString& key)
{
    const QString itemKey = key.isEmpty() ? text : key;
    // AddItem takes a string only, so the payload waits here until insertItem calls ItemInserted.
    // It must be set before AddItem.
    m_pending = olstitem{text, itemKey, image, selectedImage, tag};
    return AddItem(itemKey);
}

// Takes an item number, not a display row. The pointer leads into m_objects, so copy the payload
// before adding or deleting items.
const olstitem* TPictureboxModel::ItemObject(int index) const
{
    if (index < 0 || index >= m_objects.size() || index >= m_items.size() || !m_objects.at(index))
        return nullptr;
    return &*m_objects.at(index);
}

QString TPictureboxModel::GetRowText(int index) const
{
    if (index < 0 || index >= m_items.size())
        return {};
    const int ix = ItemIndexOfRow(index);
    if (ix < 0)
        return {};
    // The item string is the key, so the display text comes from the payload; an item without one
    // shows its string.
    const olstitem* o = ItemObject(ix);
    return o ? o->text : m_items.at(ix);
}

int TPictureboxModel::GetItemTag(int index) const
{
    const olstitem* o = ItemObject(index);
    return o ? o->tag : -1;
}

void TPictureboxModel::DeleteItem(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    RemoveItemAt(index);
    notifyChanged();
}

// Column 0 asks for field -1 and gives each item an empty key, so the stable sort leaves the rows
// in the order it finds them.
QString TPictureboxModel::SearchKeyOf(int itemIndex, int column) const
{
    // Section 0 is the picture column: column n searches field n - 1 of the display text.
    const olstitem* o = ItemObject(itemIndex);
    return FieldOf(o ? o->text : m_items.at(itemIndex), column - 1);
}

QString TPictureboxModel::GetSelectedColumn(int column) const { return TLboxModel::GetSelectedColumn(column); }

void TPictureboxModel::SetSelectedColumn(const QString& text, int column)
{
    TLboxModel::SetSelectedColumn(text, column);
    if (m_selectedIx < 0 || m_selectedIx >= m_items.size())
        return;
    // GetRowText reads the payload, so the new text has to be stored there too or the row would go
    // on showing the old one.
    const int ix = ItemIndexOfRow(m_selectedIx);
    if (ix >= 0 && ix < m_objects.size() && m_objects[ix])
        m_objects[ix]->text = m_selectedText;
}

} // namespace tav
