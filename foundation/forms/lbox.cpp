/*
 * A list widget that displays and edits the state of a TLboxModel, which holds the rows, selection
 * and columns. Changes in the model arrive through the callbacks set in init and refresh the view;
 * clicks, keys and header actions go the other way, into the model. m_syncing stops these two
 * directions from triggering each other, and m_fitting does the same for header widths. The header
 * is a separate widget above the list, made on loading, and cells are drawn from its section
 * positions. TPicturebox reuses all this and puts a picture before the text.
 */
#include "foundation/forms/lbox.h"

#include "foundation/translate.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace tav {

namespace {
// Marks drags started by a TLbox; drops without this format are ignored.
const char* const kDragFormat = "application/x-tav-lbox-rows";
constexpr int kHeaderHeight = TLbox::HeaderHeight;
} // namespace

// Shows the rows of a TLboxModel to the view: the row count and each row's text.
class TLboxItemModel : public QAbstractListModel {
public:
    TLboxItemModel(TLboxModel* rows, QObject* parent) : QAbstractListModel(parent), m_rows(rows) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // A flat list: only the invisible root has rows, so a valid parent gets 0.
        return parent.isValid() ? 0 : m_rows->RowCount();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Other roles stay empty because the delegate paints colours and selection itself.
        if (role == Qt::DisplayRole && index.isValid())
            return m_rows->GetRowText(index.row());
        return {};
    }
    // Makes the view read everything again; it loses its current index and scroll position, which
    // rowsChanged restores.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    TLboxModel* m_rows;
};

namespace {
class TLboxDelegate : public QStyledItemDelegate {
public:
    explicit TLboxDelegate(TLbox* box) : QStyledItemDelegate(box), m_box(box) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // All painting goes through DrawListItem, which lets a derived box change the look of a
        // row. The painter is saved around it so that no pen or clip leaks into the next row.
        m_box->DrawListItem(painter, index.row(), option.rect);
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(m_box->viewport()->width(), m_box->RowHeight());
    }

private:
    TLbox* m_box;
};
} // namespace

TLbox::TLbox(QWidget* parent) : TLbox(std::make_unique<TLboxModel>(), parent) {}

TLbox::TLbox(std::unique_ptr<TLboxModel> rows, QWidget* parent)
    : TKitWidget<QListView>(parent), m_own(std::move(rows)), m_rows(m_own.get())
{
    init();
}

// The box does not own these rows; they have to outlive it, since the destructor still writes to
// them.
TLbox::TLbox(TLboxModel* rows, QWidget* parent) : TKitWidget<QListView>(parent), m_rows(rows) { init(); }

TLbox::~TLbox()
{
    // The callbacks capture this box. Rows that belong to someone else live on and must not call
    // into a deleted widget.
    m_rows->Changed = nullptr;
    m_rows->Repaint = nullptr;
    m_rows->HeaderChanged = nullptr;
    m_rows->OnSelChange = nullptr;
    m_rows->ScrollToTop = nullptr;
    // The header is a child of the list's parent, so it would not be deleted along with the list.
    delete m_header;
}

void TLbox::init()
{
    m_itemModel = new TLboxItemModel(m_rows, this);
    setModel(m_itemModel);
    setItemDelegate(new TLboxDelegate(this));
    // The rows keep their own selection; the view only shows it.
    setSelectionMode(QAbstractItemView::NoSelection);
    // All rows have the same height, so the view need not ask for the size of each one.
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    // The model has room for one set of callbacks; a second box on the same rows would take them
    // over from the first.
    m_rows->Changed = [this] { rowsChanged(); };
    m_rows->Repaint = [this] { showSelection(); };
    m_rows->HeaderChanged = [this] { headerChanged(); };
    // OnSelChange is tested at the time of the call, so a form may set it after construction.
    m_rows->OnSelChange = [this] {
        if (OnSelChange)
            OnSelChange(this);
    };
    m_rows->ScrollToTop = [this](int row) { scrollTo(m_itemModel->index(row), QAbstractItemView::PositionAtTop); };
}

int TLbox::RowHeight() const
{
    // The font's line, with room for what reaches above its ascent (the dots and accents of
    // capitals in many fonts), as much again below so the text stays centred, and the grid line.
    const QFontMetrics fm(font());
    // If the tallest capital reaches 16 above the baseline and the ascent is 14, above is 2; with
    // a font height of 18 the row is 18 + 2 * 2 + 1 = 23 pixels.
    const int above = qMax(0, -fm.tightBoundingRect(QStringLiteral("ÄÖÜÉÅ")).top() - fm.ascent());
    return fm.height() + 2 * above + 1;
}

void TLbox::SetMultiSelect(bool on)
{
    m_rows->SetMultiSelect(on);
    viewport()->update();
}

void TLbox::rowsChanged()
{
    if (m_syncing)
        return;
    // The reset changes the current index; the flag keeps currentChanged from writing that into
    // the model's selection.
    m_syncing = true;
    const int scrolled = verticalScrollBar()->value();
    m_itemModel->reset();
    // The scroll bar limits the value to its range, so a list that became shorter ends up at its
    // last rows.
    verticalScrollBar()->setValue(scrolled);
    m_syncing = false;
    // Called after the flag is cleared, as showSelection returns at once while it is set.
    showSelection();
}

void TLbox::showSelection()
{
    if (m_syncing)
        return;
    m_syncing = true;
    // The focus mark follows the selected row.
    const int sel = m_rows->SelectedIx();
    // NoUpdate moves only the current index. With nothing selected or an index past the end, the
    // focus mark stays where it was.
    if (sel >= 0 && sel < m_rows->RowCount() && currentIndex().row() != sel)
        selectionModel()->setCurrentIndex(m_itemModel->index(sel), QItemSelectionModel::NoUpdate);
    viewport()->update();
    m_syncing = false;
}

void TLbox::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    // Only moves by the user, such as with the arrow keys, go on to the model; those made by this
    // class set m_syncing first.
    if (m_syncing || !current.isValid())
        return;
    if (current.row() != m_rows->SelectedIx())
        m_rows->SetSelectedIx(current.row());
}

void TLbox::DoLoaded()
{
    if (m_rows->MultiCol()) {
        setToolTip(TranslateText(
            QStringLiteral("Zum Durchsuchen der Liste eine Spalte auswählen und Suchbegriff eintippen")));
        // Made once, and only if there is a parent, because the header lies beside the list and
        // not inside it.
        if (!m_header && parentWidget()) {
            m_header = new QHeaderView(Qt::Horizontal, parentWidget());
            m_header->setObjectName(objectName() + QStringLiteral("Header"));
            m_headerModel = new QStandardItemModel(0, 0, m_header);
            m_header->setModel(m_headerModel);
            m_header->setSectionsClickable(true);
            m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            connect(m_header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
                // Widths set by the code itself are not the user's choice and must not be stored.
                if (m_fitting)
                    return;
                // The last section is stretched to fill the header, so its size is not taken over
                // as the column's width.
                if (section < m_rows->ColumnCount() - 1)
                    m_rows->SetColumnWidth(section, size);
                fitLastSection();
            });
            m_header->setSortIndicatorShown(true);
            // Section -1 shows no sort arrow until a column has one.
            m_header->setSortIndicator(-1, Qt::AscendingOrder);
            m_header->setGeometry(x(), y() - kHeaderHeight, width(), kHeaderHeight);
            connect(m_header, &QHeaderView::sectionClicked, this, [this](int section) {
                m_rows->HeaderSectionClick(section);
                setFocus();
            });
            // isHidden asks whether the list was hidden explicitly; isVisible would also be false
            // while the form itself is not yet shown.
            if (!isHidden())
                m_header->show();
            m_rows->SetHasHeader(true);
            // The waiting list is emptied before the columns are added. IsLoaded is already true
            // at this point, so AddColumn translates their captions.
            for (const auto& [caption, width] : std::exchange(m_pendingColumns, {}))
                AddColumn(caption, width);
        }
    } else {
        setToolTip(QString());
    }
    // Whole rows only: the height is rounded down to a number of rows.
    const int frame = height() - viewport()->height();
    const int rows = viewport()->height() / qMax(1, RowHeight());
    if (rows > 0)
        resize(width(), rows * RowHeight() + frame);
    // Decided on loading: a list switched to multiple selection later gets no popup menu here.
    if (m_rows->MultiSelect() && !m_popup) {
        m_popup = new QMenu(this);
        m_popup->addAction(TranslateText(QStringLiteral("Alles markieren")), this, [this] { SelectAll(); });
        m_popup->addAction(TranslateText(QStringLiteral("Markierung aufheben")), this, [this] { UnselectAll(); });
    }
}

void TLbox::AddColumn(const QString& caption, int width)
{
    // Without a header, a column is either kept for loading or, for a list that is loaded or has a
    // single column, dropped.
    if (!m_header) {
        // Columns a form adds while it builds the list wait for the header made on loading.
        if (!IsLoaded() && m_rows->MultiCol())
            m_pendingColumns.append({caption, width});
        return;
    }
    // Width 0 stands for the full width of the list.
    const int w = width == 0 ? this->width() : width;
    const int index = m_rows->AddColumn(IsLoaded() ? TranslateText(caption) : caption, w);
    // A negative index means there is no new column, so the header is left alone.
    if (index < 0)
        return;
    m_fitting = true;
    if (index > 0) // the former last section goes back to its own width
        m_header->resizeSection(index - 1, m_rows->Column(index - 1).width);
    m_header->resizeSection(index, w);
    m_fitting = false;
    // In a header 300 wide, a first column of 100 is stretched to 300. Adding a second of 80
    // returns the first to 100 and stretches the second to 200.
    fitLastSection();
}

void TLbox::fitLastSection()
{
    // The last section ends at the header's right edge.
    if (!m_header || m_header->count() == 0)
        return;
    m_fitting = true;
    const int last = m_header->count() - 1;
    int others = 0;
    for (int i = 0; i < last; ++i)
        others += m_header->sectionSize(i);
    const int rest = m_header->width() - others;
    // If the other sections already fill the header, the last one keeps its width.
    if (rest > 0 && m_header->sectionSize(last) != rest)
        m_header->resizeSection(last, rest);
    m_fitting = false;
    // Cells are painted at the section positions, so the rows have to follow the header at once.
    viewport()->update();
}

void TLbox::headerChanged()
{
    if (!m_header)
        return;
    const int n = m_rows->ColumnCount();
    // Only added sections get the width of their column; existing ones keep what the user dragged.
    if (m_headerModel->columnCount() != n) {
        const int old = m_headerModel->columnCount();
        m_headerModel->setColumnCount(n);
        for (int i = old; i < n; ++i)
            m_header->resizeSection(i, m_rows->Column(i).width);
    }
    int arrowSection = -1;
    Qt::SortOrder order = Qt::AscendingOrder;
    for (int i = 0; i < n; ++i) {
        m_headerModel->setHeaderData(i, Qt::Horizontal, m_rows->Column(i).caption);
        // An arrow of 0 means ascending, a higher value descending, a negative one none. If
        // several columns had one, the last would win.
        if (m_rows->Column(i).arrow >= 0) {
            arrowSection = i;
            order = m_rows->Column(i).arrow == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
        }
    }
    m_header->setSortIndicator(arrowSection, order);
}

void TLbox::AlignHeader()
{
    if (!m_header)
        return;
    // The viewport, not the widget, gives the width: the header then ends where the cells end,
    // before a vertical scroll bar.
    const QRect client = viewport()->geometry();
    m_header->setGeometry(x() + client.left(), y() - kHeaderHeight, client.width(), kHeaderHeight);
    fitLastSection();
}

void TLbox::SetVisibleWithHeader(bool visible)
{
    setVisible(visible);
    // Being a separate widget, the header does not follow a plain setVisible on the list.
    if (m_header)
        m_header->setVisible(visible);
}

void TLbox::moveEvent(QMoveEvent* e)
{
    QListView::moveEvent(e);
    // The header is a sibling and does not move with the list by itself.
    AlignHeader();
}

void TLbox::resizeEvent(QResizeEvent* e)
{
    QListView::resizeEvent(e);
    AlignHeader();
}

bool TLbox::drawnSelected(int row) const
{
    if (m_rows->IsSelected(row))
        return true;
    // The focus mark shows as selected while the list has the input focus.
    return hasFocus() && currentIndex().isValid() && currentIndex().row() == row;
}

void TLbox::drawCells(QPainter* painter, const QString& text, const QRect& rect, int firstSection, QColor textColor,
                      bool grid)
{
    painter->setPen(textColor);
    // Without sections to divide it, the text is drawn whole, separators included.
    if (!m_header || m_rows->ColumnCount() == 0) {
        painter->drawText(rect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        return;
    }
    QString rest = text;
    // Turns a header position into a viewport position. With the list at x 10, its viewport at 1,
    // the header at 11 and no offset, the shift is 11 - 10 - 1 - 0 = 0; a header scrolled by 20
    // gives -20.
    const int shift = m_header->x() - x() - viewport()->x() - m_header->offset();
    for (int s = firstSection; s < m_header->count(); ++s) {
        // One field per section from firstSection on; fields beyond the last section are not
        // drawn.
        const QString field = TLboxModel::CutColumn(rest, QStringLiteral("|"));
        const int left = m_header->sectionPosition(s) + shift;
        // QRect includes both corners, hence the - 1: a section at 100 with a size of 80 covers
        // 100 to 179.
        const QRect cell(QPoint(left, rect.top()), QPoint(left + m_header->sectionSize(s) - 1, rect.bottom()));
        painter->save();
        // Keeps a long text from running into the neighbouring cell.
        painter->setClipRect(cell.intersected(rect));
        painter->setPen(textColor);
        painter->drawText(cell.adjusted(2, 0, -1, 0), Qt::AlignVCenter | Qt::AlignLeft, field);
        if (grid) {
            painter->setPen(QColor(128, 128, 128));
            // The grid line lies on the cell's own right and bottom edge, so neighbouring cells do
            // not draw it twice.
            painter->drawLine(cell.topRight(), cell.bottomRight());
            painter->drawLine(cell.bottomLeft(), cell.bottomRight());
        }
        painter->restore();
    }
}

void TLbox::DrawListItem(QPainter* painter, int row, const QRect& rect)
{
    QColor color = palette().color(QPalette::Base);
    QColor selectcolor = SelectionColor;
    QColor fontcolor = Qt::black;
    QColor fontselectcolor = Qt::white;
    // The handler gets the row and may change the colours for it before anything is painted.
    if (SetColor)
        SetColor(row, color, selectcolor, fontcolor, fontselectcolor);
    // A row past the end is painted empty instead of being asked from the model.
    const QString text = row < m_rows->RowCount() ? m_rows->GetRowText(row) : QString();
    QColor background = color;
    QColor textColor = fontcolor;
    if (drawnSelected(row)) {
        background = SelectionColor; // the list's selection colour, whatever the handler set
        textColor = fontselectcolor;
    }
    painter->fillRect(rect, background);
    drawCells(painter, text, rect, 0, textColor, m_rows->MultiCol());
}

void TLbox::keyPressEvent(QKeyEvent* e)
{
    const QString text = e->text();
    // Space counts as printable and goes to the search as well. Arrow keys carry no text and Enter
    // is a control character, so these reach the view, as do combinations with Ctrl or Alt.
    if (text.size() == 1 && text.at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        // Typed characters belong to the type-ahead search and nothing else.
        m_rows->WMChar(text.at(0));
        return;
    }
    QListView::keyPressEvent(e);
}

void TLbox::mousePressEvent(QMouseEvent* e)
{
    // The base class handler is not called, so focus, selection and current row are all set by
    // this method.
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton) {
        m_pressPos = e->position().toPoint();
        // A press on the empty area below the rows must not start a drag.
        m_pressed = index.isValid();
    }
    if (!index.isValid() || e->button() != Qt::LeftButton)
        return;
    const int row = index.row();
    if (m_rows->MultiSelect()) {
        const bool wasSelected = m_rows->IsSelected(row);
        if (e->modifiers() & Qt::ControlModifier) {
            m_rows->SetRowSelected(row, !m_rows->IsSelected(row));
            // The anchor is the fixed end for a later Shift click.
            m_anchor = row;
        } else if ((e->modifiers() & Qt::ShiftModifier) && m_anchor >= 0) {
            m_rows->UnselectAll();
            // With the anchor at 2, a Shift click on 5 selects 2 to 5, and one on 0 then selects 0
            // to 2, because the anchor stays.
            for (int r = qMin(m_anchor, row); r <= qMax(m_anchor, row); ++r)
                m_rows->SetRowSelected(r, true);
        } else if (!wasSelected) {
            // A plain click on a selected row keeps the selection so it can be dragged.
            m_rows->UnselectAll();
            m_rows->SetRowSelected(row, true);
            m_anchor = row;
        }
    }
    // currentChanged would otherwise report the row itself; the call below does it once, and also
    // when the clicked row was already the current one.
    m_syncing = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_syncing = false;
    m_rows->SetSelectedIx(row);
}

void TLbox::mouseMoveEvent(QMouseEvent* e)
{
    // A drag starts only after the mouse has moved the platform's drag distance, so a slightly
    // shaky click remains a click.
    if (!m_pressed || !(e->buttons() & Qt::LeftButton) ||
        (e->position().toPoint() - m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before exec, which runs until the drop: one press starts at most one drag.
    m_pressed = false;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    // The data is empty; the format alone marks the drag, and the receiver learns the origin from
    // the event's source.
    mime->setData(kDragFormat, QByteArray());
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void TLbox::mouseReleaseEvent(QMouseEvent* e)
{
    m_pressed = false;
    QListView::mouseReleaseEvent(e);
}

void TLbox::contextMenuEvent(QContextMenuEvent* e)
{
    // The menu exists only for lists that were multi-select when loaded.
    if (m_popup)
        m_popup->exec(e->globalPos());
}

void TLbox::dragEnterEvent(QDragEnterEvent* e)
{
    // Without a DragOverHandler the list takes no drops at all.
    if (e->mimeData()->hasFormat(kDragFormat) && DragOverHandler && DragOverHandler(e->source()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TLbox::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->mimeData()->hasFormat(kDragFormat) && DragOverHandler && DragOverHandler(e->source()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TLbox::dropEvent(QDropEvent* e)
{
    // Asked again at the drop, since the handler's answer can differ from the one given during the
    // move.
    if (!e->mimeData()->hasFormat(kDragFormat) || !DragOverHandler || !DragOverHandler(e->source())) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    // No rows are moved here; that is left to the handler, which gets the source widget.
    if (DropHandler)
        DropHandler(e->source());
}

// ---------------------------------------------------------------------------------------------

TPicturebox::TPicturebox(QWidget* parent) : TLbox(std::make_unique<TPictureboxModel>(), parent) {}

TPicturebox::TPicturebox(TPictureboxModel* rows, QWidget* parent) : TLbox(rows, parent) {}

void TPicturebox::DoLoaded()
{
    // Has to come first, because it makes the header that the picture column needs.
    TLbox::DoLoaded();
    if (MultiCol() && Header())
        AddColumn(QString(), RowHeight()); // the picture column
    // No sorting and no type-ahead unless the form switches it on again.
    SetSortCol(false);
}

void TPicturebox::DrawListItem(QPainter* painter, int row, const QRect& rect)
{
    const bool selected = drawnSelected(row);
    // Colours are fixed here; the SetColor handler of the base is not asked.
    painter->fillRect(rect, selected ? SelectionColor : palette().color(QPalette::Base));
    const QColor textColor = selected ? Qt::white : Qt::black;
    // Pictures belong to items, so the row is first turned into an item index.
    const int ix = Rows().ItemIndexOfRow(row);
    const olstitem* item = PictureRows().ItemObject(ix);
    QRect textRect = rect;
    const bool withPicture = !Pictures.isEmpty() && item;
    if (withPicture) {
        // The current row gets the selected picture, whether or not the list has the input focus.
        const bool focus = currentIndex().isValid() && currentIndex().row() == row;
        const int image = focus ? item->selectedImageIndex : item->imageIndex;
        const QRect square(rect.left(), rect.top(), rect.height(), rect.height());
        // An index outside Pictures draws nothing, but the square stays reserved and the texts
        // remain aligned.
        if (image >= 0 && image < Pictures.size())
            painter->drawPixmap(square, Pictures.at(image));
        // right() is the last pixel inside: in a row 23 high starting at 0 the square covers 0 to
        // 22 and the text area starts at 23.
        textRect.setLeft(square.right() + 1);
        // Resizes only on a difference; otherwise each paint would cause another one.
        if (Header() && Header()->count() > 0 && Header()->sectionSize(0) != rect.height())
            Header()->resizeSection(0, rect.height());
    }
    const QString text = row < Rows().RowCount() ? Rows().GetRowText(row) : QString();
    if (Header() && Header()->count() > 0)
        drawCells(painter, text, rect, withPicture ? 1 : 0, textColor, MultiCol());
    else
        drawCells(painter, text, textRect, 0, textColor, false);
}

} // namespace tav
