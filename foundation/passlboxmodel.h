#pragma once
// The older list box of the anti-passback tray program: rows in the order added, a search column
// marked "* " in its header caption and chosen by a click, a search text that grows with each
// typed character (no time limit), and "previous" / "next" searches from the selected row.
#include <QString>
#include <QStringList>
#include <functional>

namespace tav {

class TPassLboxModel {
public:
    // --- rows
    void AddItem(const QString& text);
    void ClearItems();
    int RowCount() const { return int(m_items.size()); }
    QString GetRowText(int row) const;
    const QStringList& Items() const { return m_items; }
    int SelectedIx() const { return m_selectedIx; }
    void SetSelectedIx(int row); // out of range gives -1

    // --- columns: the search column's caption carries the prefix "* "
    bool MultiCol() const { return m_multiCol; }
    void SetMultiCol(bool on) { m_multiCol = on; }
    void AddColumn(const QString& caption);
    int ColumnCount() const { return int(m_captions.size()); }
    QString ColumnCaption(int i) const;
    int SearchColumn() const { return m_searchColumn; }
    void SectionClick(int section);

    // --- search
    void TypeChar(QChar ch);
    void Backspace() { ClearSearch(); }
    void ClearSearch();
    bool FindNext();
    bool FindPrevious();
    const QString& SearchText() const { return m_searchText; }
    bool NextEnabled() const { return m_nextEnabled; }
    bool PreviousEnabled() const { return m_previousEnabled; }
    // The first popup item: "Suche nach" + two blanks + the search text in double quotes.
    QString SearchCaption() const;
    QString Hint() const;

    std::function<void()> Changed;

private:
    bool matches(int row) const;
    void changed();

    QStringList m_items;
    QStringList m_captions;
    bool m_multiCol = false;
    int m_searchColumn = 0;
    int m_selectedIx = -1;
    QString m_searchText;
    bool m_nextEnabled = false;
    bool m_previousEnabled = false;
};

} // namespace tav
