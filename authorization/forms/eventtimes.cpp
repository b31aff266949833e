/*
 * Assigns time models to event functions: a model is dragged from a list onto a function in the
 * tree, and the Delete key on a model node takes it away. TEventTree holds the rows and turns
 * these gestures into callbacks; the dialog passes them to its editor first and changes the tree
 * only when the editor succeeds. ShowEventTimeDialog owns the lock and the transaction transdlg,
 * which must be open before the dialog is built, since its constructor reads through it. The info
 * page shows the same tree with drops switched off.
 */
#include "authorization/forms/eventtimes.h"

#include "authorization/forms/timebars.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tav {

TEventTree::TEventTree(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
}

// Builds up to four levels: controller, kind, function and, where one is assigned, the model. Each
// row gets its own kind node, even if the row before it has the same kind.
void TEventTree::Build(const QList<TEventTimeRow>& rows)
{
    clear();
    m_rows = rows;
    QTreeWidgetItem* controller = nullptr;
    for (int i = 0; i < m_rows.size(); ++i) {
        const TEventTimeRow& r = m_rows[i];
        // Compares with the previous controller only, so rows of one controller must be adjacent:
        // A, A, B gives two top nodes, while A, B, A would give three.
        if (!controller || controller->text(0) != r.zelId) {
            controller = new QTreeWidgetItem(this, {r.zelId});
            controller->setData(0, KindRole, ControllerNode);
        }
        auto* kind = new QTreeWidgetItem(controller, {TranslateText(EventKindCaption(r.typeField))});
        kind->setData(0, KindRole, KindNode);
        auto* function = new QTreeWidgetItem(kind, {r.functionName});
        function->setData(0, KindRole, FunctionNode);
        // The index into m_rows is kept on function nodes only. It stays valid until the next
        // Build, because SetModel changes a row in place and never moves one.
        function->setData(0, RowRole, i);
        if (EventKindTakesModel(r.typeField) && !r.shiftId.isEmpty()) {
            auto* model = new QTreeWidgetItem(function, {r.shiftId});
            model->setData(0, KindRole, ModelNode);
        }
    }
}

QTreeWidgetItem* TEventTree::FunctionItem(const QString& zelId, int functionField, int typeField) const
{
    // The iterator takes a non-const tree, hence the cast; nothing is changed here.
    for (QTreeWidgetItemIterator it(const_cast<TEventTree*>(this)); *it; ++it) {
        // Must come before the row lookup: other nodes have no RowRole, and its missing value
        // would convert to 0 and pass for the first row.
        if (Kind(*it) != FunctionNode)
            continue;
        const TEventTimeRow& r = m_rows[(*it)->data(0, RowRole).toInt()];
        if (r.zelId == zelId && r.functionField == functionField && r.typeField == typeField)
            return *it;
    }
    return nullptr;
}

// Accepts a function node or its model child. Controller and kind nodes, like a null item, give
// nullptr.
QTreeWidgetItem* TEventTree::FunctionOf(QTreeWidgetItem* item)
{
    if (!item)
        return nullptr;
    if (Kind(item) == FunctionNode)
        return item;
    if (Kind(item) == ModelNode)
        return item->parent();
    return nullptr;
}

bool TEventTree::TakesModel(const QTreeWidgetItem* item) const
{
    return item && Kind(item) == FunctionNode && EventKindTakesModel(m_rows[item->data(0, RowRole).toInt()].typeField);
}

// Expects a function node and does not check it. Row and tree change together, and an existing
// child is renamed instead of adding a second, so a function has at most one model. An empty
// shiftId deletes the child, and pointers to it become invalid.
void TEventTree::SetModel(QTreeWidgetItem* function, const QString& shiftId)
{
    m_rows[function->data(0, RowRole).toInt()].shiftId = shiftId;
    QTreeWidgetItem* model = function->childCount() > 0 ? function->child(0) : nullptr;
    if (shiftId.isEmpty()) {
        delete model;
        return;
    }
    if (!model) {
        model = new QTreeWidgetItem(function);
        model->setData(0, KindRole, ModelNode);
    }
    model->setText(0, shiftId);
    function->setExpanded(true);
}

// Checks only where the drag comes from. Whether the node under the mouse takes a model is decided
// on each move.
void TEventTree::dragEnterEvent(QDragEnterEvent* e)
{
    if (DropSource && e->source() == DropSource)
        e->acceptProposedAction();
    else
        e->ignore();
}

void TEventTree::dragMoveEvent(QDragMoveEvent* e)
{
    if (DropSource && e->source() == DropSource && TakesModel(itemAt(e->position().toPoint())))
        e->acceptProposedAction();
    else
        e->ignore();
}

// Repeats the checks of the move and also needs a current list item, whose text is the model name.
// The base class is not called, so the tree changes only through OnDropModel.
void TEventTree::dropEvent(QDropEvent* e)
{
    QTreeWidgetItem* target = itemAt(e->position().toPoint());
    if (!DropSource || e->source() != DropSource || !DropSource->currentItem() || !TakesModel(target)) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    if (OnDropModel)
        OnDropModel(target, DropSource->currentItem()->text());
}

void TEventTree::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Delete && currentItem() && Kind(currentItem()) == ModelNode && OnDeleteModel) {
        OnDeleteModel(currentItem());
        // Leaves at once because the callback may have deleted the node, as the dialog's
        // DeleteModel does.
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

namespace {
QHBoxLayout* expandButtons(QTreeWidget* tree, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    auto* expand = new QPushButton(TranslateText(QStringLiteral("Aufklappen")), parent);
    auto* collapse = new QPushButton(TranslateText(QStringLiteral("Zuklappen")), parent);
    QObject::connect(expand, &QPushButton::clicked, tree, &QTreeWidget::expandAll);
    QObject::connect(collapse, &QPushButton::clicked, tree, &QTreeWidget::collapseAll);
    row->addWidget(expand);
    row->addWidget(collapse);
    row->addStretch();
    return row;
}
} // namespace

TFEvtTimeDlg::TFEvtTimeDlg(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("FEvtTimeDlg"));
    setWindowTitle(QStringLiteral("Zeit-Ereignisfunktionen"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new TSHeader(QStringLiteral("Zeit- und Ereignisfunktionen"), this));
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    Tree = new TEventTree(this);
    Tree->setObjectName(QStringLiteral("Tree"));
    Tree->setMinimumWidth(280);
    left->addWidget(Tree);
    left->addLayout(expandButtons(Tree, this));
    body->addLayout(left);
    auto* right = new QVBoxLayout;
    ListModels = new QListWidget(this);
    ListModels->setObjectName(QStringLiteral("ListModels"));
    ListModels->setDragEnabled(true);
    ModelsCaption = new TSLabel(QStringLiteral("Zeitmodelle"), this);
    right->addWidget(ModelsCaption);
    right->addWidget(ListModels);
    BarsPanel = new QWidget(this);
    auto* bars = new QGridLayout(BarsPanel);
    for (int d = 0; d < 7; ++d) {
        // Rows 0 to 5 ask for the names 2 to 7 and row 6 wraps round to 1. nodeSelected uses the
        // same row number as index into weekdays, so the two orders must stay the same.
        auto* label = new QLabel(TranslateText(GermanLongDayName(d == 6 ? 1 : d + 2)), BarsPanel);
        QFont f = label->font();
        f.setBold(true);
        label->setFont(f);
        auto* bar = new TTimeBarEntry(BarsPanel);
        bar->setMinimumWidth(MinimumDayBarWidth);
        bar->setFixedHeight(35);
        bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        Bars << bar;
        bars->addWidget(label, d, 0);
        bars->addWidget(bar, d, 1);
    }
    BarsPanel->hide();
    right->addWidget(BarsPanel);
    body->addLayout(right);
    layout->addLayout(body);
    OKPanel = new TOKPanel(this);
    OKPanel->setMinimumHeight(45);
    layout->addWidget(OKPanel);
    resize(840, 520);

    Tree->DropSource = ListModels;
    Tree->OnDropModel = [this](QTreeWidgetItem* target, const QString& shift) { DropModel(target, shift); };
    Tree->OnDeleteModel = [this](QTreeWidgetItem* node) { DeleteModel(node); };
    connect(Tree, &QTreeWidget::currentItemChanged, this, [this] { nodeSelected(); });
    // A database error gives a warning and the dialog still opens with what was loaded by then. If
    // the model names fail, the tree stays empty too.
    try {
        ListModels->addItems(TimeModelNames(transdlg));
        Tree->Build(TEventTimeEditor::Rows(transdlg));
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
    }
    Tree->expandAll();
}

// The editor receives the row with its former model, because SetModel enters the new one only
// after Assign has succeeded.
bool TFEvtTimeDlg::DropModel(QTreeWidgetItem* target, const QString& shiftId)
{
    if (!Tree->TakesModel(target))
        return false;
    const TEventTimeRow row = Tree->Rows()[target->data(0, TEventTree::RowRole).toInt()];
    if (!m_editor.Assign(row, shiftId))
        return false; // the node keeps its model
    Tree->SetModel(target, shiftId);
    return true;
}

bool TFEvtTimeDlg::DeleteModel(QTreeWidgetItem* modelNode)
{
    QTreeWidgetItem* function = TEventTree::FunctionOf(modelNode);
    // FunctionOf also accepts a function node, so the second test is needed to let only model
    // nodes through. After SetModel below, modelNode no longer exists.
    if (!function || TEventTree::Kind(modelNode) != TEventTree::ModelNode)
        return false;
    const TEventTimeRow row = Tree->Rows()[function->data(0, TEventTree::RowRole).toInt()];
    if (!m_editor.Remove(row))
        return false;
    Tree->SetModel(function, QString());
    return true;
}

// Swaps the right-hand side: a model node shows its weekly bars, anything else, including no
// selection, shows the list to drag from.
void TFEvtTimeDlg::nodeSelected()
{
    QTreeWidgetItem* item = Tree->currentItem();
    const bool model = item && TEventTree::Kind(item) == TEventTree::ModelNode;
    ListModels->setVisible(!model);
    ModelsCaption->setVisible(!model);
    BarsPanel->setVisible(model);
    if (!model)
        return;
    const TEventTimeRow& row = Tree->Rows()[item->parent()->data(0, TEventTree::RowRole).toInt()];
    // Cleared before the read, so that a failed one leaves empty bars and not those of the model
    // selected before.
    for (TTimeBarEntry* b : Bars)
        b->ClearEntries();
    try {
        const QList<TTimeRange> ranges = TEventTimeEditor::ModelRanges(transdlg, item->text(0));
        const bool entry = row.typeField == EventTimeEntry;
        // An entry function passes marker and entry as true, an exit function only marker, and
        // other kinds neither.
        const bool marker = entry || row.typeField == EventTimeExit;
        // A range keeps its index i in all seven bars, and its weekday flag goes along for each
        // day. With three ranges every bar gets the entries 0 to 2.
        for (int i = 0; i < ranges.size(); ++i)
            for (int d = 0; d < 7; ++d)
                Bars[d]->SetEntry(i, ranges[i].weekdays[std::size_t(d)], ranges[i].start, ranges[i].end, marker, entry);
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
    }
}

// True only when the user accepted and the commit went through; a refused lock and Cancel both
// return false.
bool ShowEventTimeDialog()
{
    if (!LockDialog(EventTimeDialogLock))
        return false;
    ClientDatabase->StartTransaction(transdlg);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* dlg = new TFEvtTimeDlg(QApplication::activeWindow());
    QApplication::restoreOverrideCursor();
    const bool ok = dlg->exec() == QDialog::Accepted;
    bool committed = false;
    if (ok) {
        ClientDatabase->Commit(transdlg);
        // Success is read from the transaction state: if it is still open after Commit, the commit
        // failed and is rolled back.
        committed = !ClientDatabase->InTransaction(transdlg);
        if (committed)
            dlg->Editor().RequeueAfterCommit();
        else
            ClientDatabase->Rollback(transdlg);
    } else {
        ClientDatabase->Rollback(transdlg);
    }
    delete dlg;
    UnlockDialog(EventTimeDialogLock);
    return ok && committed;
}

TFEvtTimeInfo::TFEvtTimeInfo(QWidget* parent)
    : TInfoPage(QStringLiteral("Zeit- und Ereignisfunktionen"), QStringLiteral("Funktionen"), parent)
{
    setObjectName(QStringLiteral("FEvtTimeInfo"));
    auto* column = new QVBoxLayout;
    Tree = new TEventTree(Panel());
    Tree->setObjectName(QStringLiteral("Tree"));
    // Reverses what the tree's constructor switched on, since this page only displays.
    Tree->setAcceptDrops(false);
    PaintInfoColour(Tree);
    column->addWidget(Tree);
    column->addLayout(expandButtons(Tree, Panel()));
    static_cast<QBoxLayout*>(Panel()->layout())->addLayout(column);
    Panel()->resize(420, 360);
    OnEdit = [this] {
        ShowEventTimeDialog();
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

void TFEvtTimeInfo::Activate()
{
    try {
        // Rows runs before Build clears anything, so a failed read leaves the former tree in
        // place.
        Tree->Build(TEventTimeEditor::Rows(transmain));
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
    }
    Tree->expandAll();
}

} // namespace tav
