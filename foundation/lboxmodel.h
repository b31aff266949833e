#pragma once
// The rows of the kit's list box without the widget: items are "|"-separated row texts; with
// columns and sorting on ("sorted mode") a sort index of its own maps display rows to items, so
// items keep their insertion order while the rows show sorted by the search column. Also the
// selection, the header sections with their arrows and the two-second type-ahead search.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tav {

// One sort index entry's payload: an index into Items (or a display row where a list of
// selected rows is handed out) and a mark used while moving entries between lists.
struct TSortIX {
    int index = 0;
    bool accepted = false;
};

struct TSortEntry {
    QString key;
    TSortIX ix;
};

struct TLboxColumn {
    QString caption;
    int width = 0;
    int arrow = -1; // 0 ascending, 1 descending, -1 none
};

class TLboxModel {
public:
    TLboxModel();
    virtual ~TLboxModel();
    TLboxModel(const TLboxModel&) = delete;
    TLboxModel& operator=(const TLboxModel&) = delete;

    // --- properties
    bool MultiCol() const { return m_multiCol; }
    void SetMultiCol(bool on); // switching columns on also switches the plain list's sorting off
    bool SortCol() const { return m_sortCol; }
    void SetSortCol(bool on);
    bool Sorted() const { return m_sorted; } // the plain list's own alphabetical order
    void SetSorted(bool on);
    bool MultiSelect() const { return m_multiSelect; }
    void SetMultiSelect(bool on);
    bool SortedMode() const { return m_multiCol && m_sortCol; }
    bool Ascending() const { return m_ascending; }
    int SearchIndex() const { return m_searchIndex; }
    virtual void SetSearchIndex(int column);
    virtual int FirstSearchColumn() const { return 0; }

    // --- header sections (exist only once a header was made for a list with columns)
    bool HasHeader() const { return m_hasHeader; }
    void SetHasHeader(bool on) { m_hasHeader = on; }
    // Adds a section (the caption as given, already translated); -1 without a header.
    int AddColumn(const QString& caption, int width);
    int ColumnCount() const { return int(m_columns.size()); }
    const TLboxColumn& Column(int i) const { return m_columns.at(i); }
    void SetColumnWidth(int i, int width);
    int Arrow(int section) const;

    // --- items and rows
    const QStringList& Items() const { return m_items; }
    int RowCount() const { return int(m_items.size()); }
    int AddItem(const QString& text);
    int AddItemNoSort(const QString& text);
    void ClearItems();
    void ClearSortIndex();
    void DeleteRow(int row);
    void DeleteSelected();
    int FindRow(const QString& key) const;
    virtual QString GetRowText(int row) const;
    int ItemIndexOfRow(int row) const;
    const QList<TSortEntry>& SortIndex() const { return m_sortIndex; }
    void SortRows();

    // --- selection
    int SelectedIx() const { return m_selectedIx; }
    void SetSelectedIx(int row);
    void SelectFirst() { SetSelectedIx(0); }
    bool IsSelected(int row) const;
    void SetRowSelected(int row, bool on); // multiple selection; single selection sets SelectedIx
    int SelectedCount() const;
    QList<TSortIX> GetSelectedRows() const; // ascending display rows
    void SelectAll();
    void UnselectAll();
    virtual QString GetSelectedColumn(int column) const;
    virtual void SetSelectedColumn(const QString& text, int column);

    // --- header click and type-ahead
    void HeaderSectionClick(int section);
    void WMChar(QChar ch);
    const QString& SearchText() const { return m_searchText; }
    int TopRow() const { return m_topRow; }

    // --- helpers on row texts
    static QString CutColumn(QString& text, const QString& separator);
    static QString FieldOf(const QString& text, int column); // empty beyond the last field

    // --- hooks for the widget and the form
    std::function<void()> OnSelChange;      // after every SetSelectedIx
    std::function<void()> Changed;          // rows added, removed or reordered
    std::function<void()> Repaint;          // selection or a row's text changed
    std::function<void()> HeaderChanged;    // sections or arrows changed
    std::function<void(int)> ScrollToTop;   // type-ahead found a row: show it at the top
    std::function<QDateTime()> Clock;       // empty: the program's clock

protected:
    // The key of an item in a column: its field there (the picture list reads its display text).
    virtual QString SearchKeyOf(int itemIndex, int column) const;
    // Called after an item was put into Items / before it is removed, so subclasses keep
    // their payload in step.
    virtual void ItemInserted(int itemIndex);
    virtual void ItemRemoved(int itemIndex);
    virtual void ItemsCleared();
    void RemoveItemAt(int itemIndex); // Items, sort entry and selection of that item
    void setItemText(int itemIndex, const QString& text) { m_items[itemIndex] = text; }
    void notifyChanged();
    void notifyRepaint();
    void notifyHeader();
    void rebuildSortIndex(int column);
    void clearArrows();
    void removeRowState(int row);
    int insertItem(const QString& text, bool sort);

    QStringList m_items;
    QList<TSortEntry> m_sortIndex;
    QList<bool> m_selected; // multiple selection, per display row
    QList<TLboxColumn> m_columns;
    bool m_multiCol = false;
    bool m_sortCol = true;
    bool m_sorted = false;
    bool m_multiSelect = false;
    bool m_hasHeader = false;
    bool m_ascending = true;
    int m_searchIndex = 0;
    int m_selectedIx = -1;
    QString m_selectedText;
    QString m_searchText;
    QDateTime m_lastKey;
    int m_topRow = 0;
};

// The payload of a picture list item.
struct olstitem {
    QString text; // display text ("|"-separated)
    QString key;
    int imageIndex = -1;
    int selectedImageIndex = -1;
    int tag = 0;
};

// A list whose items carry a picture, a key and a tag; each item string is the item's key.
class TPictureboxModel : public TLboxModel {
public:
    TPictureboxModel();
    int AddPictureItem(const QString& text, int image, int selectedImage, int tag, const QString& key);
    QString GetRowText(int index) const override;
    int GetItemTag(int index) const;
    const olstitem* ItemObject(int index) const;
    // Removes the item at that position of Items.
    void DeleteItem(int index);
    QString GetSelectedColumn(int column) const override;
    void SetSelectedColumn(const QString& text, int column) override;

protected:
    QString SearchKeyOf(int itemIndex, int column) const override;
    void ItemInserted(int itemIndex) override;
    void ItemRemoved(int itemIndex) override;
    void ItemsCleared() override;

private:
    QList<std::optional<olstitem>> m_objects; // parallel to Items
    std::optional<olstitem> m_pending;        // the payload of the item being added
};

} // namespace tav
