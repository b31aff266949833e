/*
 * Moves entries between a source and a destination list: the selected ones or all. Each entry is
 * first put to the handler, if there is one, which may refuse it and, in the plain lists, also
 * rewrite its text; an accepted entry is added to one list and deleted from the other. The moves
 * go through the Add and Delete methods here rather than straight to the lists, because these also
 * keep the two button states current. The picture variant carries each entry's payload across.
 */
#include "foundation/listmovelogic.h"

namespace tav {

TListMoveLogic::TListMoveLogic() : TListMoveLogic(std::make_unique<TLboxModel>(), std::make_unique<TLboxModel>()) {}

TListMoveLogic::TListMoveLogic(std::unique_ptr<TLboxModel> source, std::unique_ptr<TLboxModel> dest)
    : m_source(std::move(source)), m_dest(std::move(dest))
{
}

TListMoveLogic::~TListMoveLogic() = default;

void TListMoveLogic::SetMultiSelect(bool on)
{
    m_multiSelect = on;
    m_source->SetMultiSelect(on);
    m_dest->SetMultiSelect(on);
}

void TListMoveLogic::setButtons(bool add, bool del)
{
    // Every add calls in here, so ButtonsChanged is held back unless a state really changes.
    if (add == m_addEnabled && del == m_delEnabled)
        return;
    m_addEnabled = add;
    m_delEnabled = del;
    if (ButtonsChanged)
        ButtonsChanged();
}

// No handler means consent, an exception means refusal. The text goes by reference, so the caller
// sees what the handler made of it.
bool TListMoveLogic::Ask(const tmoveitemevent& handler, QString& text)
{
    if (!handler)
        return true;
    try {
        return handler(text);
    } catch (...) {
        return false;
    }
}

void TListMoveLogic::AddSourceItem(const QString& text)
{
    m_source->AddItem(text);
    setButtons(true, m_delEnabled);
}

void TListMoveLogic::AddDestItem(const QString& text)
{
    m_dest->AddItem(text);
    setButtons(m_addEnabled, true);
}

void TListMoveLogic::AddSourceItemNoSort(const QString& text)
{
    m_source->AddItemNoSort(text);
    setButtons(true, m_delEnabled);
}

void TListMoveLogic::AddDestItemNoSort(const QString& text)
{
    m_dest->AddItemNoSort(text);
    setButtons(m_addEnabled, true);
}

// Only the button of the emptied list goes off; the other state is passed on as it is.
void TListMoveLogic::deleteRowOf(TLboxModel& list, int row, bool source)
{
    list.DeleteRow(row);
    if (list.RowCount() == 0)
        setButtons(source ? false : m_addEnabled, source ? m_delEnabled : false);
}

void TListMoveLogic::DeleteSourceItem(int row) { deleteRowOf(*m_source, row, true); }

void TListMoveLogic::DeleteDestItem(int row) { deleteRowOf(*m_dest, row, false); }

QString TListMoveLogic::GetDestItem(int index) const
{
    const QStringList& items = m_dest->Items();
    return index >= 0 && index < items.size() ? items.at(index) : QString();
}

QString TListMoveLogic::GetColumnText(const QString& item, int column) { return TLboxModel::FieldOf(item, column); }

void TListMoveLogic::moveSelected(bool toDest)
{
    TLboxModel& from = toDest ? *m_source : *m_dest;
    TLboxModel& to = toDest ? *m_dest : *m_source;
    const tmoveitemevent& handler = toDest ? OnAddItem : OnDelItem;
    auto add = [&](const QString& t, bool sort) {
        if (toDest)
            sort ? AddDestItem(t) : AddDestItemNoSort(t);
        else
            sort ? AddSourceItem(t) : AddSourceItemNoSort(t);
    };
    auto del = [&](int row) { toDest ? DeleteSourceItem(row) : DeleteDestItem(row); };

    if (m_multiSelect) {
        // Adding comes first and deleting second, so the row numbers collected here stay valid
        // while the handler is asked.
        QList<TSortIX> rows = from.GetSelectedRows();
        for (TSortIX& r : rows) {
            QString text = from.GetRowText(r.index);
            r.accepted = Ask(handler, text);
            if (r.accepted)
                add(text, false);
        }
        // The entries were added unsorted, so one sort serves them all. The flags go by row and
        // are cleared after it.
        to.SortRows();
        to.UnselectAll();
        int deleted = 0;
        for (const TSortIX& r : rows) {
            if (!r.accepted)
                continue;
            // Each deletion moves the later rows up by one: accepted rows 1, 3 and 4 are deleted
            // as 1, 2 and 2. This relies on the rows being in ascending order.
            del(r.index - deleted);
            ++deleted;
        }
        from.UnselectAll();
        return;
    }
    const int row = from.SelectedIx();
    if (row < 0 || row >= from.RowCount())
        return;
    QString text = from.GetRowText(row);
    if (Ask(handler, text)) {
        del(row);
        add(text, true);
    }
}

void TListMoveLogic::moveAll(bool toDest)
{
    TLboxModel& from = toDest ? *m_source : *m_dest;
    const tmoveitemevent& handler = toDest ? OnAddItem : OnDelItem;
    // Advances only past refused entries, since a deletion brings the next entry to the same row.
    // With the second of three entries refused, the handler is asked for rows 0, 0 and 1.
    int row = 0;
    while (row < from.RowCount()) {
        QString text = from.GetRowText(row);
        // A handler that throws refuses its entry rather than leaving the lists half moved.
        if (Ask(handler, text)) {
            if (toDest) {
                DeleteSourceItem(row);
                AddDestItem(text);
            } else {
                DeleteDestItem(row);
                AddSourceItem(text);
            }
        } else {
            ++row;
        }
    }
}

void TListMoveLogic::MoveToDest() { moveSelected(true); }

void TListMoveLogic::MoveToSource() { moveSelected(false); }

void TListMoveLogic::MoveAllToDest() { moveAll(true); }

void TListMoveLogic::MoveAllToSource() { moveAll(false); }

// ---------------------------------------------------------------------------------------------

TPictureMoveLogic::TPictureMoveLogic()
    : TListMoveLogic(std::make_unique<TPictureboxModel>(), std::make_unique<TPictureboxModel>())
{
    // With column sorting off, display row and item position are the same number. The moves below
    // depend on it: they pass one position both to ItemObject, which takes an item, and to
    // GetRowText, which takes a row.
    m_source->SetSortCol(false);
    m_dest->SetSortCol(false);
}

void TPictureMoveLogic::AddSourcePictureItem(const QString& text, int image, int selectedImage, int tag,
                                             const QString& key)
{
    PictureSource().AddPictureItem(text, image, selectedImage, tag, key);
    setButtons(true, m_delEnabled);
}

void TPictureMoveLogic::AddDestPictureItem(const QString& text, int image, int selectedImage, int tag,
                                           const QString& key)
{
    PictureDest().AddPictureItem(text, image, selectedImage, tag, key);
    setButtons(m_addEnabled, true);
}

void TPictureMoveLogic::DeleteSourceItem(int index)
{
    PictureSource().DeleteItem(index);
    if (m_source->RowCount() == 0)
        setButtons(false, m_delEnabled);
}

void TPictureMoveLogic::DeleteDestItem(int index)
{
    PictureDest().DeleteItem(index);
    if (m_dest->RowCount() == 0)
        setButtons(m_addEnabled, false);
}

void TPictureMoveLogic::moveSelected(bool toDest)
{
    TPictureboxModel& from = toDest ? PictureSource() : PictureDest();
    const tmoveitemevent& handler = toDest ? OnAddItem : OnDelItem;
    int pos = 0;
    while (pos < from.RowCount()) {
        // Looked up anew at each step: the flags shift with every deletion, and in single
        // selection SelectedIx becomes -1 once its row is gone, so no second entry follows.
        const bool taken = m_multiSelect ? from.IsSelected(pos) : pos == from.SelectedIx();
        if (!taken) {
            ++pos;
            continue;
        }
        const olstitem* o = from.ItemObject(pos);
        // A copy, because deleting the entry destroys the object o points to. An entry without
        // payload moves with its item string as text and key, no picture and tag 0.
        const olstitem item = o ? *o : olstitem{from.Items().at(pos), from.Items().at(pos), -1, -1, 0};
        // Set before the handler runs, so it belongs to the entry being asked about; -1 when that
        // has no payload.
        m_itemTag = from.GetItemTag(pos);
        // The handler is offered the display text here, but the key in moveAll.
        QString text = from.GetRowText(pos);
        if (!Ask(handler, text)) {
            ++pos;
            continue;
        }
        // The entry moves as it was: a text the handler rewrote is not used here.
        if (toDest) {
            DeleteSourceItem(pos);
            AddDestPictureItem(item.text, item.imageIndex, item.selectedImageIndex, item.tag, item.key);
        } else {
            DeleteDestItem(pos);
            AddSourcePictureItem(item.text, item.imageIndex, item.selectedImageIndex, item.tag, item.key);
        }
    }
    // Drops the flags of refused entries; in single selection a refused row stays selected.
    from.UnselectAll();
}

void TPictureMoveLogic::moveAll(bool toDest)
{
    TPictureboxModel& from = toDest ? PictureSource() : PictureDest();
    const tmoveitemevent& handler = toDest ? OnAddItem : OnDelItem;
    int pos = 0;
    // The position stays put after a move, because the next entry slides into it.
    while (pos < from.RowCount()) {
        const olstitem* o = from.ItemObject(pos);
        const olstitem item = o ? *o : olstitem{from.Items().at(pos), from.Items().at(pos), -1, -1, 0};
        m_itemTag = from.GetItemTag(pos);
        QString text = item.key; // the handler is offered the entry's key
        if (!Ask(handler, text)) {
            ++pos;
            continue;
        }
        // The entry keeps its text, pictures and tag, so the form still tells it apart later.
        if (toDest) {
            DeleteSourceItem(pos);
            AddDestPictureItem(item.text, item.imageIndex, item.selectedImageIndex, item.tag, item.key);
        } else {
            DeleteDestItem(pos);
            AddSourcePictureItem(item.text, item.imageIndex, item.selectedImageIndex, item.tag, item.key);
        }
    }
}

void TPictureMoveLogic::MoveToDest() { moveSelected(true); }

void TPictureMoveLogic::MoveToSource() { moveSelected(false); }

void TPictureMoveLogic::MoveAllToDest() { moveAll(true); }

void TPictureMoveLogic::MoveAllToSource() { moveAll(false); }

} // namespace tav
