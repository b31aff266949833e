/*
 * Lets the user move nodes between a tree of free controllers and gates and the tree of a chosen
 * area, and shows the areas on an info page. Tfareadlg keeps the node lists behind both trees; a
 * drop passes an index into them to the editor, and a successful change refills what is shown. The
 * edits stay pending in the editor until ShowAreaDialog commits or rolls back. Tfareainfo reads
 * through transmain instead and refills itself after the dialog closes.
 */
#include "authorization/forms/areadlg.h"

#include "foundation/database.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/shareddialogs.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMimeData>
#include <QVBoxLayout>

namespace tav {

// Parents must come before their children in nodes, since items[n.parent] is looked up while items
// is still being filled. With parents -1, 0, 0 the first node becomes a root and the other two its
// children.
void FillGateLineTree(QTreeWidget* tree, const TGateLineTree& nodes)
{
    tree->clear();
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < nodes.size(); ++i) {
        const TGateLineNode& n = nodes[i];
        auto* item = n.parent < 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(items[n.parent]);
        item->setText(0, n.text);
        // The index into nodes is stored because the sort below moves the items; a drop uses it to
        // find the node again.
        item->setData(0, Qt::UserRole, i);
        item->setData(0, Qt::UserRole + 1, n.number);
        items.append(item);
    }
    tree->sortItems(0, Qt::AscendingOrder);
}

// The first row is selected with signals blocked, so the caller has to refresh whatever depends on
// the selection. If the read fails, the list stays empty after the warning.
void FillAreaList(QListWidget* list)
{
    list->blockSignals(true);
    list->clear();
    try {
        list->addItems(ReadAreas(transmain));
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("%"), e.message());
    }
    if (list->count() > 0)
        list->setCurrentRow(0);
    list->blockSignals(false);
}

TAreaGateTree::TAreaGateTree(QWidget* parent) : TSTreeView(parent)
{
    setHeaderHidden(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void TAreaGateTree::dragEnterEvent(QDragEnterEvent* e)
{
    // A drag from another application has a null source, which would equal an unset Partner; the
    // second test rules that out.
    if (e->source() == Partner && Partner)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TAreaGateTree::dragMoveEvent(QDragMoveEvent* e)
{
    if (e->source() == Partner && Partner)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TAreaGateTree::dropEvent(QDropEvent* e)
{
    if (e->source() != Partner || !Partner || !Partner->currentItem()) {
        e->ignore();
        return;
    }
    // With a copy action the source view does not remove the dragged rows itself, as it would
    // after a move. The base dropEvent is not called either, so the trees change only through the
    // handler.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    // The number is taken before the handler runs, because refilling the trees deletes the
    // partner's item.
    const int node = Partner->currentItem()->data(0, Qt::UserRole).toInt();
    if (OnDropFromPartner)
        OnDropFromPartner(node);
}

Tfareadlg::Tfareadlg(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("fareadlg"));
    setWindowTitle(QStringLiteral("Raumzonen"));
    resize(760, 520);
    auto* main = new QVBoxLayout(this);
    main->addWidget(new TSHeader(QStringLiteral("Raumzonen"), this));
    auto* top = new QHBoxLayout;
    ListArea = new QListWidget(this);
    ListArea->setObjectName(QStringLiteral("ListArea"));
    ListArea->setMaximumHeight(120);
    top->addWidget(ListArea, 1);
    auto* buttons = new QVBoxLayout;
    auto* btnNew = new TStdBtn(QStringLiteral("Neu"), this);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    auto* btnEdit = new TStdBtn(QStringLiteral("Bearbeiten.."), this);
    btnEdit->setObjectName(QStringLiteral("btnEdit"));
    auto* btnDelete = new TStdBtn(QStringLiteral("Löschen"), this);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    for (auto* b : {btnNew, btnEdit, btnDelete})
        buttons->addWidget(b);
    buttons->addStretch();
    top->addLayout(buttons);
    main->addLayout(top);

    auto* trees = new QHBoxLayout;
    // The tree pointer is passed by reference so that the member itself is set; the Partner lines
    // below need both calls to have run.
    auto column = [this, trees](const QString& caption, const char* name, TAreaGateTree*& tree) {
        auto* box = new QVBoxLayout;
        box->addWidget(new TSLabel(caption, this));
        tree = new TAreaGateTree(this);
        tree->setObjectName(QLatin1String(name));
        box->addWidget(tree, 1);
        auto* row = new QHBoxLayout;
        auto* expand = new TStdBtn(QStringLiteral("Aufklappen"), this);
        auto* collapse = new TStdBtn(QStringLiteral("Zuklappen"), this);
        connect(expand, &QPushButton::clicked, tree, &QTreeWidget::expandAll);
        connect(collapse, &QPushButton::clicked, tree, &QTreeWidget::collapseAll);
        row->addWidget(expand);
        row->addWidget(collapse);
        row->addStretch();
        box->addLayout(row);
        trees->addLayout(box, 1); // the trees share the width equally
    };
    column(QStringLiteral("verfügbare Steuerungen / Bereiche"), "TreeFree", TreeFree);
    column(QStringLiteral("zugeordnete Steuerungen / Bereiche"), "TreeArea", TreeArea);
    main->addLayout(trees, 1);
    TreeFree->Partner = TreeArea;
    TreeArea->Partner = TreeFree;
    TreeArea->OnDropFromPartner = [this](int node) { DropIntoArea(node); };
    TreeFree->OnDropFromPartner = [this](int node) { DropOutOfArea(node); };

    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);

    connect(btnNew, &QPushButton::clicked, this, [this] { NewArea(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { RenameArea(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteArea(); });
    connect(ListArea, &QListWidget::currentRowChanged, this, [this] { fillTrees(); });

    m_editor.Begin();
    fillAreas(QString());
}

QString Tfareadlg::CurrentArea() const { return ListArea->currentItem() ? ListArea->currentItem()->text() : QString(); }

void Tfareadlg::SelectArea(const QString& area)
{
    const auto found = ListArea->findItems(area, Qt::MatchExactly);
    if (!found.isEmpty())
        ListArea->setCurrentItem(found.first());
}

// Signals are blocked so that clearing and filling the list does not rebuild the trees in between.
// The last call covers an empty list or a name not found: no row change is signalled then, and the
// trees would keep showing the old area.
void Tfareadlg::fillAreas(const QString& select)
{
    ListArea->blockSignals(true);
    ListArea->clear();
    ListArea->addItems(m_editor.Areas());
    ListArea->blockSignals(false);
    if (!select.isEmpty())
        SelectArea(select);
    else if (ListArea->count() > 0)
        ListArea->setCurrentRow(0);
    fillTrees();
}

// Each node list is replaced together with its tree, since the items hold indexes into it. Without
// an area both become empty, which leaves nothing to drag.
void Tfareadlg::fillTrees()
{
    const QString area = CurrentArea();
    m_freeNodes = area.isEmpty() ? TGateLineTree() : m_editor.FreeTree();
    m_areaNodes = area.isEmpty() ? TGateLineTree() : m_editor.AreaTree(area);
    FillGateLineTree(TreeFree, m_freeNodes);
    FillGateLineTree(TreeArea, m_areaNodes);
    TreeFree->expandAll();
    TreeArea->expandAll();
}

void Tfareadlg::NewArea()
{
    QString name;
    if (!InputText(QStringLiteral("Neue Raumzone"), name))
        return;
    if (m_editor.NewArea(name))
        fillAreas(name);
}

void Tfareadlg::RenameArea()
{
    const QString old = CurrentArea();
    if (old.isEmpty()) {
        ShowInfo(QStringLiteral("Keine Raumzone gewählt"));
        return;
    }
    QString name = old;
    if (!InputText(QStringLiteral("Raumzone ändern"), name))
        return;
    if (m_editor.RenameArea(old, name))
        fillAreas(name);
}

void Tfareadlg::DeleteArea()
{
    const QString area = CurrentArea();
    if (area.isEmpty()) {
        ShowInfo(QStringLiteral("Keine Raumzone gewählt"));
        return;
    }
    // The empty name makes fillAreas choose the first remaining area.
    if (m_editor.DeleteArea(area))
        fillAreas(QString());
}

// The index belongs to m_freeNodes because the drag came from TreeFree; DropOutOfArea pairs its
// index with m_areaNodes for the same reason. Swapping the lists would address a different node.
void Tfareadlg::DropIntoArea(int freeNode)
{
    if (m_editor.MoveIn(CurrentArea(), m_freeNodes, freeNode))
        fillTrees();
}

void Tfareadlg::DropOutOfArea(int areaNode)
{
    if (m_editor.MoveOut(CurrentArea(), m_areaNodes, areaNode))
        fillTrees();
}

// False means that the lock was not obtained, the dialog was not accepted or the commit gave
// false; the caller cannot tell which.
bool ShowAreaDialog()
{
    if (!LockDialog(AreaDialogLock))
        return false;
    bool ok = false;
    {
        // The inner block destroys the dialog and its editor before the lock is released.
        Tfareadlg dlg(QApplication::activeWindow());
        if (dlg.exec() == QDialog::Accepted)
            ok = dlg.Editor().Commit();
        else
            dlg.Editor().Rollback();
    }
    UnlockDialog(AreaDialogLock);
    return ok;
}

Tfareainfo::Tfareainfo(QWidget* parent) : TInfoPage(QStringLiteral("Raumzonen"), QStringLiteral("Verwaltung Steuerung"), parent)
{
    setObjectName(QStringLiteral("fareainfo"));
    ListArea = AddList(QStringLiteral("Raumzonen"), QStringLiteral("ListArea"));
    auto* layout = Panel()->layout();
    auto* box = new QWidget(Panel());
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(new TSLabel(QStringLiteral("zugehörige Bereiche"), box));
    TreeGates = new TSTreeView(box);
    TreeGates->setObjectName(QStringLiteral("TreeGates"));
    TreeGates->setHeaderHidden(true);
    PaintInfoColour(TreeGates);
    v->addWidget(TreeGates, 1);
    if (layout)
        layout->addWidget(box);
    connect(ListArea, &QListWidget::currentRowChanged, this, [this] { showArea(); });
    OnEdit = [this] {
        ShowAreaDialog();
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

// showArea is called directly because FillAreaList blocks the signal that would otherwise trigger
// it.
void Tfareainfo::Activate()
{
    FillAreaList(ListArea);
    showArea();
}

void Tfareainfo::showArea()
{
    // Cleared first, so that a missing selection or a failed read leaves an empty tree and not the
    // gates of the previous area.
    TreeGates->clear();
    if (!ListArea->currentItem())
        return;
    try {
        FillGateLineTree(TreeGates, ReadGateLineTree(ReadAreaGateRows(ListArea->currentItem()->text(), transmain), transmain));
        TreeGates->expandAll();
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("%"), e.message());
    }
}

} // namespace tav
