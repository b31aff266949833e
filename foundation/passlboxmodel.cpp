/*
 * Keeps the rows, column captions and type-ahead search of a list. Typed characters build up a
 * prefix, TypeChar selects the first row that matches it, and FindNext and FindPrevious move on
 * from the selection with the same prefix. Each change ends in the Changed callback, from which a
 * view can read the new state.
 */
#include "foundation/passlboxmodel.h"

#include "foundation/lboxmodel.h"
#include "foundation/translate.h"

namespace tav {

namespace {
const QString kMark = QStringLiteral("* ");
}

void TPassLboxModel::changed()
{
    if (Changed)
        Changed();
}

void TPassLboxModel::AddItem(const QString& text)
{
    m_items.append(text);
    changed();
}

// Search text and captions survive. With the selection at -1, a later FindNext starts at row 0.
void TPassLboxModel::ClearItems()
{
    m_items.clear();
    m_selectedIx = -1;
    changed();
}

QString TPassLboxModel::GetRowText(int row) const
{
    return row >= 0 && row < m_items.size() ? m_items.at(row) : QString();
}

void TPassLboxModel::SetSelectedIx(int row)
{
    m_selectedIx = row >= 0 && row < m_items.size() ? row : -1;
    changed();
}

void TPassLboxModel::AddColumn(const QString& caption)
{
    // The size before the append is the new column's index, so the mark lands on the search
    // column.
    m_captions.append(m_captions.size() == m_searchColumn ? kMark + caption : caption);
    changed();
}

QString TPassLboxModel::ColumnCaption(int i) const { return i >= 0 && i < m_captions.size() ? m_captions.at(i) : QString(); }

void TPassLboxModel::SectionClick(int section)
{
    if (section < 0 || section >= m_captions.size())
        return;
    // Taking the old mark off first leaves one mark when the same column is clicked twice.
    if (m_searchColumn >= 0 && m_searchColumn < m_captions.size() && m_captions[m_searchColumn].startsWith(kMark))
        m_captions[m_searchColumn].remove(0, kMark.size());
    m_searchColumn = section;
    m_captions[section].prepend(kMark);
    changed();
}

bool TPassLboxModel::matches(int row) const
{
    // The row must exist. An empty search text matches any row.
    const QString field = m_multiCol ? TLboxModel::FieldOf(m_items.at(row), m_searchColumn) : m_items.at(row);
    return field.startsWith(m_searchText, Qt::CaseInsensitive);
}

void TPassLboxModel::TypeChar(QChar ch)
{
    m_searchText += ch;
    for (int r = 0; r < m_items.size(); ++r) {
        if (matches(r)) {
            m_selectedIx = r;
            m_nextEnabled = true;
            changed();
            return;
        }
    }
    // With rows "Ab", "Ba", "Bc", typing "B" selects row 1 and "c" row 2; a further "x" matches
    // nothing, so the whole text is dropped and row 0 selected.
    ClearSearch();
}

void TPassLboxModel::ClearSearch()
{
    m_searchText.clear();
    m_selectedIx = m_items.isEmpty() ? -1 : 0;
    m_nextEnabled = false;
    m_previousEnabled = false;
    changed();
}

bool TPassLboxModel::FindNext()
{
    for (int r = m_selectedIx + 1; r < m_items.size(); ++r) {
        if (matches(r)) {
            m_selectedIx = r;
            m_previousEnabled = true;
            changed();
            return true;
        }
    }
    // The selection stays on the last match.
    m_nextEnabled = false;
    changed();
    return false;
}

bool TPassLboxModel::FindPrevious()
{
    // Without a selection (-1) the loop would start at -2, so it ends at once.
    for (int r = qMin(m_selectedIx, int(m_items.size())) - 1; r >= 0; --r) {
        if (matches(r)) {
            m_selectedIx = r;
            m_nextEnabled = true;
            changed();
            return true;
        }
    }
    m_previousEnabled = false;
    changed();
    return false;
}

QString TPassLboxModel::SearchCaption() const
{
    return TranslateText(QStringLiteral("Suche nach")) + QStringLiteral("  \"") + m_searchText + QLatin1Char('"');
}

QString TPassLboxModel::Hint() const
{
    if (m_multiCol)
        return TranslateText(QStringLiteral("Zum Durchsuchen der Liste eine Spalte auswählen und Suchbegriff eintippen")) +
               QLatin1Char('\n') + TranslateText(QStringLiteral("Die zu durchsuchende Spalte erkennen Sie an dem Stern(*)"));
    return TranslateText(QStringLiteral("Zum Durchsuchen der Liste den Suchbegriff eintippen"));
}

} // namespace tav
