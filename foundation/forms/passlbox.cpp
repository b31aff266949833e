/*
 * Shows the rows of a TPassLboxModel in a Qt list view and passes the operator's keys, clicks and
 * menu choices back to it. Selection and search live in that row model; the view only mirrors
 * them. Its Changed callback leads to rowsChanged, which resets the item model, refreshes captions
 * and menu and scrolls to the selected row. In the other direction currentChanged reports the row
 * the operator moved to, and m_syncing keeps the two directions from feeding each other. The
 * header is a sibling of the list, not a child, so the list places it and deletes it.
 */
#include "foundation/forms/passlbox.h"

#include "foundation/lboxmodel.h"
#include "foundation/translate.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

namespace tav {

class TPassLboxItemModel : public QAbstractListModel {
public:
    TPassLboxItemModel(TPassLboxModel* rows, QObject* parent) : QAbstractListModel(parent), m_rows(rows) {}
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        // Only the invisible root has rows; a valid parent is itself a row of a flat list and has
        // none.
        return parent.isValid() ? 0 : m_rows->RowCount();
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return role == Qt::DisplayRole && index.isValid() ? QVariant(m_rows->GetRowText(index.row())) : QVariant();
    }
    // Nothing stands between begin and end because the rows have already changed in m_rows. A
    // reset also drops the view's current index, so rowsChanged sets it again afterwards.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    TPassLboxModel* m_rows;
};

// Rows drawn cell by cell under the header's sections, the selected row in the selection colour.
class TPassLboxDelegate : public QStyledItemDelegate {
public:
    explicit TPassLboxDelegate(TPassLbox* box) : QStyledItemDelegate(box), m_box(box) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The selected row comes from the row model, not from the option's state: the view runs
        // with NoSelection and never marks a row itself.
        const bool selected = index.row() == m_box->m_rows.SelectedIx();
        p->save();
        p->fillRect(option.rect, selected ? QColor(0, 0, 255) : m_box->palette().color(QPalette::Base));
        p->setPen(selected ? Qt::white : Qt::black);
        const QString text = m_box->m_rows.GetRowText(index.row());
        QHeaderView* h = m_box->Header();
        if (!h || h->count() == 0) {
            p->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text);
        } else {
            QString rest = text;
            for (int s = 0; s < h->count(); ++s) {
                // Each pass takes the next field off rest, so field n lands under section n;
                // fields beyond the last section are not drawn.
                const QString field = TLboxModel::CutColumn(rest, QStringLiteral("|"));
                // Header positions count from the unscrolled start. A section at 120 with the
                // header scrolled by 30 is drawn at 90.
                const int left = h->sectionPosition(s) - h->offset();
                const QRect cell(left, option.rect.top(), h->sectionSize(s) - 1, option.rect.height());
                // A field too long for its section is cut at the edge instead of running into the
                // next column. The restore at the end lifts the clip again.
                p->setClipRect(cell.intersected(option.rect));
                p->drawText(cell.adjusted(2, 0, -1, 0), Qt::AlignVCenter | Qt::AlignLeft, field);
            }
        }
        p->restore();
    }

private:
    TPassLbox* m_box;
};

TPassLbox::TPassLbox(QWidget* parent)
    : TKitWidget<QListView>(parent), m_itemModel(new TPassLboxItemModel(&m_rows, this)), m_popup(new QMenu(this))
{
    setModel(m_itemModel);
    setItemDelegate(new TPassLboxDelegate(this));
    // Qt still moves the current index on clicks and arrow keys in this mode, and currentChanged
    // picks that up.
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_searchAction = m_popup->addAction(m_rows.SearchCaption());
    m_previousAction = m_popup->addAction(TranslateText(QStringLiteral("Vorheriger Eintrag")), this,
                                          [this] { m_rows.FindPrevious(); });
    m_previousAction->setShortcut(Qt::Key_F2);
    m_nextAction = m_popup->addAction(TranslateText(QStringLiteral("Nächster Eintrag")), this,
                                      [this] { m_rows.FindNext(); });
    m_nextAction->setShortcut(Qt::Key_F3);
    for (QAction* a : {m_previousAction, m_nextAction}) {
        // With the widget context the keys act only while the list has the focus, and only for
        // actions added to the list itself; being in the menu is not enough.
        a->setShortcutContext(Qt::WidgetShortcut);
        addAction(a);
    }
    m_rows.Changed = [this] { rowsChanged(); };
    rowsChanged();
}

TPassLbox::~TPassLbox()
{
    // The callback captures this, so it goes first. The header belongs to the parent widget; if
    // the parent has already deleted it, the QPointer is null and the delete does nothing.
    m_rows.Changed = nullptr;
    delete m_header;
}

void TPassLbox::DoLoaded()
{
    setToolTip(m_rows.Hint());
    if (m_rows.MultiCol() && !m_header && parentWidget()) {
        m_header = new QHeaderView(Qt::Horizontal, parentWidget());
        m_headerModel = new QStandardItemModel(0, 0, m_header);
        m_header->setModel(m_headerModel);
        m_header->setSectionsClickable(true);
        m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        connect(m_header, &QHeaderView::sectionClicked, this, [this](int s) { m_rows.SectionClick(s); });
        AlignHeader();
        // A child created after its parent was shown stays hidden until it is shown explicitly.
        if (!isHidden())
            m_header->show();
    }
}

void TPassLbox::AddColumn(const QString& caption, int width)
{
    m_rows.AddColumn(TranslateText(caption));
    if (m_header)
        m_header->resizeSection(m_rows.ColumnCount() - 1, width == 0 ? this->width() : width);
}

void TPassLbox::AlignHeader()
{
    // The header sits in the 17 pixels directly above the list: a list at y 100 has it from 83 on.
    // It takes the viewport's left edge and width, since the delegate draws its cells in viewport
    // coordinates.
    if (m_header)
        m_header->setGeometry(x() + viewport()->x(), y() - 17, viewport()->width(), 17);
}

void TPassLbox::moveEvent(QMoveEvent* e)
{
    QListView::moveEvent(e);
    AlignHeader();
}

void TPassLbox::resizeEvent(QResizeEvent* e)
{
    QListView::resizeEvent(e);
    AlignHeader();
}

void TPassLbox::rowsChanged()
{
    // The reset and setCurrentIndex below both end in currentChanged. The flag keeps that from
    // being taken for a move by the operator.
    if (m_syncing)
        return;
    m_syncing = true;
    m_itemModel->reset();
    if (m_headerModel) {
        m_headerModel->setColumnCount(m_rows.ColumnCount());
        for (int i = 0; i < m_rows.ColumnCount(); ++i)
            m_headerModel->setHeaderData(i, Qt::Horizontal, m_rows.ColumnCaption(i));
    }
    const int sel = m_rows.SelectedIx();
    if (sel >= 0) {
        // NoUpdate moves the current index without selecting. A negative SelectedIx means no row,
        // and then none becomes current.
        selectionModel()->setCurrentIndex(m_itemModel->index(sel), QItemSelectionModel::NoUpdate);
        scrollTo(m_itemModel->index(sel));
    }
    m_searchAction->setText(m_rows.SearchCaption());
    // Set here and not when the menu opens, because a disabled action also ignores its shortcut
    // key.
    m_previousAction->setEnabled(m_rows.PreviousEnabled());
    m_nextAction->setEnabled(m_rows.NextEnabled());
    viewport()->update();
    m_syncing = false;
}

void TPassLbox::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListView::currentChanged(current, previous);
    if (!m_syncing && current.isValid() && current.row() != m_rows.SelectedIx())
        m_rows.SetSelectedIx(current.row());
}

void TPassLbox::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Backspace) {
        m_rows.Backspace();
        return;
    }
    const QString text = e->text();
    // Handled characters do not reach QListView, whose own keyboard search would otherwise move
    // the current row as well. Ctrl and Alt combinations and keys without a printable character go
    // on to it.
    if (text.size() == 1 && text.at(0).isPrint() && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        m_rows.TypeChar(text.at(0));
        return;
    }
    QListView::keyPressEvent(e);
}

void TPassLbox::contextMenuEvent(QContextMenuEvent* e) { m_popup->exec(e->globalPos()); }

} // namespace tav
