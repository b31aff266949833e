/*
 * Edits the configuration tree of controllers, gates, persons, groups, codes, time models and
 * functions, and shows a read-only form of it on an info page. The editor's data live in m_tree;
 * the tree widget only mirrors it, each item holding its node id under Qt::UserRole. Selecting a
 * node fills the side panel with details or with lists to drag from. A drop, Insert or Delete
 * changes m_tree, and rebuild then draws the widget anew. The editor reads through transdlg and
 * ShowConfigureDialog ends it with Commit or Rollback, while the info page reads through
 * transmain.
 */
#include "authorization/forms/configuredlg.h"

#include "authorization/arealinks.h"
#include "authorization/forms/timebars.h"
#include "authorization/timemodels.h"
#include "controllers/keytable.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/rightshandler.h"
#include "foundation/datehelpers.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

namespace tav {

namespace {

// Index 0 is Monday, the same order in which the side panel reads the weekdays of a time range.
const QStringList WeekdayNames{QStringLiteral("Montag"),     QStringLiteral("Dienstag"), QStringLiteral("Mittwoch"), QStringLiteral("Donnerstag"),
                               QStringLiteral("Freitag"),    QStringLiteral("Samstag"),  QStringLiteral("Sonntag")};

// Returns the widget only if it carries the SideListTag property, which addList sets; other trees
// and drags from elsewhere give null. It serves both for the source of a drag and for the widget
// with the focus.
QTreeWidget* sideListOf(QObject* source)
{
    auto* list = qobject_cast<QTreeWidget*>(source);
    return list && list->property(SideListTag).isValid() ? list : nullptr;
}

} // namespace

// The tree only receives drops and its items cannot be dragged. Several nodes can be selected,
// because DropList passes the whole selection on when functions are dropped.
TConfigureTreeView::TConfigureTreeView(QWidget* parent) : TSTreeView(parent)
{
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

// Entering is accepted anywhere over the tree; whether there is a node under the mouse is decided
// in dragMoveEvent, as the position changes.
void TConfigureTreeView::dragEnterEvent(QDragEnterEvent* e)
{
    if (sideListOf(e->source()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TConfigureTreeView::dragMoveEvent(QDragMoveEvent* e)
{
    if (sideListOf(e->source()) && itemAt(e->position().toPoint()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void TConfigureTreeView::dropEvent(QDropEvent* e)
{
    QTreeWidget* list = sideListOf(e->source());
    if (!list) {
        e->ignore();
        return;
    }
    // The action is forced to copy because a Qt item view removes the dragged rows from its own
    // list after a move.
    e->setDropAction(Qt::CopyAction);
    e->accept();
    if (OnListDrop)
        OnListDrop(list, itemAt(e->position().toPoint()));
}

// Builds the widgets and connects them before the tree is loaded. The loading itself selects no
// node, so the side panel stays empty until a node becomes current.
Tfconfiguredlg::Tfconfiguredlg(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("fconfiguredlg"));
    setWindowTitle(QStringLiteral("Konfiguration"));
    resize(820, 560);
    auto* main = new QVBoxLayout(this);
    main->addWidget(new TSHeader(QStringLiteral("Konfiguration"), this));
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new TSLabel(QStringLiteral("<Einfg> = hinzufügen  <Entf> = löschen"), this));
    TreeView = new TConfigureTreeView(this);
    TreeView->setObjectName(QStringLiteral("TreeConfig"));
    TreeView->setHeaderHidden(true);
    left->addWidget(TreeView, 1);
    body->addLayout(left, 1);
    SidePanel = new QWidget(this);
    SidePanel->setObjectName(QStringLiteral("SidePanel"));
    m_side = new QVBoxLayout(SidePanel);
    m_side->setContentsMargins(0, 0, 0, 0);
    body->addWidget(SidePanel, 1);
    main->addLayout(body, 1);
    auto* bottom = new QHBoxLayout;
    auto* btnexpand = new TStdBtn(QStringLiteral("Aufklappen"), this);
    btnexpand->setObjectName(QStringLiteral("btnexpand"));
    auto* btncollapse = new TStdBtn(QStringLiteral("Zuklappen"), this);
    btncollapse->setObjectName(QStringLiteral("btncollapse"));
    bottom->addWidget(btnexpand);
    bottom->addWidget(btncollapse);
    OKPanel = new TOKPanel(this);
    bottom->addWidget(OKPanel, 1);
    main->addLayout(bottom);
    connect(btnexpand, &QPushButton::clicked, TreeView, &QTreeWidget::expandAll);
    // The current item may vanish inside a collapsed branch, so the first root becomes current,
    // which also refills the side panel.
    connect(btncollapse, &QPushButton::clicked, this, [this] {
        TreeView->collapseAll();
        if (TreeView->topLevelItemCount() > 0)
            TreeView->setCurrentItem(TreeView->topLevelItem(0));
    });
    connect(TreeView, &QTreeWidget::currentItemChanged, this, [this] { fillSidePanel(); });
    // The node is passed on by id, not by item, because the rebuild after a change deletes all
    // items.
    TreeView->OnListDrop = [this](QTreeWidget* list, QTreeWidgetItem* target) {
        if (target)
            DropList(list, target->data(0, Qt::UserRole).toInt());
    };

    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Begin comes before the first Build, and the matching end is the Commit or Rollback in
    // ShowConfigureDialog.
    m_tree.Begin();
    m_tree.Build(transdlg);
    rebuild();
    TreeView->collapseAll();
    QApplication::restoreOverrideCursor();
}

// Walks the whole widget tree and returns null when no item shows the node.
QTreeWidgetItem* Tfconfiguredlg::ItemOf(int id) const
{
    for (QTreeWidgetItemIterator it(TreeView); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == id)
            return *it;
    return nullptr;
}

// Opens all ancestors first so that the item can be seen. A change of the current item also fills
// the side panel through currentItemChanged.
void Tfconfiguredlg::SelectNode(int id)
{
    if (QTreeWidgetItem* item = ItemOf(id)) {
        for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
            p->setExpanded(true);
        TreeView->setCurrentItem(item);
    }
}

// Replaces all items by the present state of m_tree and carries the open branches and the current
// node over by id. This relies on m_tree keeping the ids of surviving nodes. Nodes that are new
// start collapsed.
void Tfconfiguredlg::rebuild()
{
    QSet<int> expanded;
    for (QTreeWidgetItemIterator it(TreeView); *it; ++it)
        if ((*it)->isExpanded())
            expanded.insert((*it)->data(0, Qt::UserRole).toInt());
    const int current = TreeView->currentItem() ? TreeView->currentItem()->data(0, Qt::UserRole).toInt() : -1;
    // With signals on, clearing the tree would make items current one after another and fill the
    // side panel each time, from nodes that may be gone.
    TreeView->blockSignals(true);
    TreeView->clear();
    std::function<void(QTreeWidgetItem*, const QList<int>&)> addAll = [&](QTreeWidgetItem* parent, const QList<int>& ids) {
        for (int id : ids) {
            const TCfgNode& n = m_tree.Node(id);
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeView);
            item->setText(0, n.text);
            item->setData(0, Qt::UserRole, id);
            item->setData(0, Qt::UserRole + 1, m_tree.Number(id));
            addAll(item, n.children);
            item->setExpanded(expanded.contains(id));
        }
    };
    addAll(nullptr, m_tree.Roots());
    TreeView->blockSignals(false);
    // A current node that was deleted is not replaced here; DeleteSelected moves to the parent
    // itself.
    if (current >= 0 && m_tree.Alive(current))
        SelectNode(current);
}

// Adds a captioned list to drag from. The tag decides which branch of DropList handles its
// entries, and the property makes the tree accept drags from it. Callers must store each entry's
// key under Qt::UserRole, as DropList reads only that. A single column needs no header, since the
// caption already names it.
QTreeWidget* Tfconfiguredlg::addList(const QString& caption, int tag, const QStringList& headers)
{
    auto* label = new QLabel(caption, SidePanel);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    auto* list = new QTreeWidget(SidePanel);
    list->setProperty(SideListTag, tag);
    list->setObjectName(QStringLiteral("List%1").arg(tag));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setDragEnabled(true);
    list->setDragDropMode(QAbstractItemView::DragOnly);
    list->setHeaderLabels(headers);
    list->setHeaderHidden(headers.size() < 2);
    m_side->addWidget(label);
    m_side->addWidget(list, 1);
    m_sideWidgets << label << list;
    m_lists << list;
    return list;
}

// Empties the panel and fills it anew for the kind of the current node; kinds without a case leave
// it empty. Each widget created here has to be added to m_sideWidgets, or it would stay on the
// panel when the next node is chosen.
void Tfconfiguredlg::fillSidePanel()
{
    qDeleteAll(m_sideWidgets);
    m_sideWidgets.clear();
    // These pointers refer to lists just deleted, and keyPressEvent goes through them.
    m_lists.clear();
    // Deleting the widgets leaves nested layouts and stretches behind; takeAt hands these over, so
    // they are deleted here.
    while (m_side->count() > 0)
        delete m_side->takeAt(0);
    QTreeWidgetItem* item = TreeView->currentItem();
    if (!item)
        return;
    const int id = item->data(0, Qt::UserRole).toInt();
    const TCfgNode& n = m_tree.Node(id);
    const TCfgAddress a = m_tree.Address(id);
    auto label = [this](const QString& text, bool caption) {
        auto* l = new QLabel(text, SidePanel);
        if (caption)
            l->setStyleSheet(QStringLiteral("color: blue"));
        m_sideWidgets << l;
        return l;
    };
    try {
        switch (n.kind) {
        case CfgController: {
            auto* grid = new QGridLayout;
            const TQueryResult sync = SqlQuery(transdlg, QStringLiteral("select lastsync from tblzelsync where zelid = :zel"), {{"zel", a.zelid}});
            const TQueryResult zel = SqlQuery(transdlg, QStringLiteral("select * from tblzel where zelid = :zel"), {{"zel", a.zelid}});
            auto orUnknown = [](const QString& s) { return s.isEmpty() ? QStringLiteral("unbekannt") : s; };
            const QString zone = zel.First()[QStringLiteral("zoneid")].AsString();
            // A sync time that is missing or null is shown as "unbekannt", as are an empty version
            // and type.
            const QList<std::pair<QString, QString>> pairs{
                {QStringLiteral("Steuerungsname : "), a.zelid},
                {QStringLiteral("letzter Abgleich : "),
                 sync.IsEmpty() || sync.First()[QStringLiteral("lastsync")].IsNull() ? QStringLiteral("unbekannt")
                                                                                     : sync.First()[QStringLiteral("lastsync")].AsDateTime().toString(DisplayDateTimeFormat())},
                {QStringLiteral("Netzwerk : "), zone == QLatin1String("NoNet") ? QStringLiteral("kein Netzwerk") : zone},
                {QStringLiteral("Version : "), orUnknown(zel.First()[QStringLiteral("version")].AsString())},
                {QStringLiteral("Typ : "), orUnknown(zel.First()[QStringLiteral("typefield")].AsString())}};
            for (int i = 0; i < pairs.size(); ++i) {
                grid->addWidget(label(pairs[i].first, true), i, 0);
                grid->addWidget(label(pairs[i].second, false), i, 1);
            }
            m_side->addLayout(grid);
            m_side->addStretch();
            break;
        }
        case CfgGate: {
            QTreeWidget* persons = addList(QStringLiteral("Personenauswahl"), KtcRelPerson,
                                           {QStringLiteral("ID"), QStringLiteral("Vorname"), QStringLiteral("Nachname")});
            for (const auto& row : SqlQuery(transdlg, QStringLiteral("select persid,firstname,lastname from tblperson order by persid"))) {
                auto* i = new QTreeWidgetItem(persons, {row[QStringLiteral("persid")].AsString(), row[QStringLiteral("firstname")].AsString(),
                                                        row[QStringLiteral("lastname")].AsString()});
                i->setData(0, Qt::UserRole, i->text(0));
            }
            QTreeWidget* groups = addList(QStringLiteral("Personengruppen für ") + n.text, KtcRelGroup, {QStringLiteral("ID")});
            for (const auto& row : SqlQuery(transdlg, QStringLiteral("select pgroupid from tblpgroup order by pgroupid"))) {
                auto* i = new QTreeWidgetItem(groups, {row[QStringLiteral("pgroupid")].AsString()});
                i->setData(0, Qt::UserRole, i->text(0));
                // The tooltip names the group and then its members, one per line, which takes one
                // query for each group.
                QStringList hint{i->text(0) + u':'};
                for (const auto& m : SqlQuery(transdlg,
                                              QStringLiteral("select b.persid, b.firstname, b.lastname from tblpgrouppers a left join tblperson b "
                                                             "on (b.persid = a.persid) where a.pgroupid = :g order by b.persid"),
                                              {{"g", i->text(0)}}))
                    hint << m[QStringLiteral("persid")].AsString() + u' ' + m[QStringLiteral("firstname")].AsString() + u' ' +
                                m[QStringLiteral("lastname")].AsString();
                i->setToolTip(0, hint.join(u'\n'));
            }
            break;
        }
        case CfgShift: {
            auto* grid = new QGridLayout;
            TTimeModelEditor models{TTimeModelDialogs{}};
            // The text of a time model node is also its key, so it is passed to Ranges as it
            // stands.
            const QList<TTimeRange> ranges = models.Ranges(n.text);
            for (int d = 0; d < 7; ++d) {
                QLabel* l = label(WeekdayNames[d], false);
                QFont f = l->font();
                f.setBold(true);
                l->setFont(f);
                auto* bar = new TTimeResultBar(SidePanel);
                bar->setMinimumSize(300, 40);
                // A range is drawn once for each of its weekdays: with weekdays[0] and weekdays[1]
                // set it appears on the bars of Montag and Dienstag.
                for (const TTimeRange& r : ranges)
                    if (r.weekdays[d])
                        bar->AddResult(r.start, r.end);
                m_sideWidgets << bar;
                grid->addWidget(l, d, 0);
                grid->addWidget(bar, d, 1);
            }
            m_side->addLayout(grid);
            m_side->addStretch();
            break;
        }
        case CfgKeyFunction:
        case CfgCodeFunction: {
            for (const auto& row : SqlQuery(transdlg, QStringLiteral("select linename, lineno from tblline where zelid = :zel and gateid = :gate"),
                                            {{"zel", a.zelid}, {"gate", a.gateid}})) {
                const int line = row[QStringLiteral("lineno")].AsInteger();
                const bool possible = (GateLineMask(a.zelid, a.gateid, transdlg, a.functionid) & (1 << line)) != 0;
                auto* h = new QHBoxLayout;
                h->addWidget(label(row[QStringLiteral("linename")].AsString() + QStringLiteral(" : "), true));
                h->addWidget(label(n.text + (possible ? QStringLiteral(" ist möglich") : QStringLiteral(" ist nicht möglich")), false), 1);
                m_side->addLayout(h);
            }
            m_side->addStretch();
            break;
        }
        case CfgPerson:
        case CfgGroup:
        case CfgCode: {
            // Codes get no list of time models; persons and groups get one only with TimeControl
            // on.
            if (n.kind != CfgCode && GetDefaultBool(QStringLiteral("TimeControl"), false)) {
                QTreeWidget* models = addList(QStringLiteral("auswählbares Zeitmodell"), CfgShift, {QStringLiteral("Zeitmodell")});
                for (const auto& row : SqlQuery(transdlg, QStringLiteral("select shiftid from tblshift order by shiftid"))) {
                    auto* i = new QTreeWidgetItem(models, {row[QStringLiteral("shiftid")].AsString()});
                    i->setData(0, Qt::UserRole, i->text(0));
                }
            }
            // The list has the key function tag for codes as well, because DropList handles
            // functions under this one tag.
            QTreeWidget* functions = addList(QStringLiteral("auswählbare Funktionen"), CfgKeyFunction, {QStringLiteral("Funktion")});
            for (const auto& row : SqlQuery(transdlg, QStringLiteral("select functionid,functionfield from tblfunction where zelid = :zel and gateid = :gate"),
                                            {{"zel", a.zelid}, {"gate", a.gateid}})) {
                auto* i = new QTreeWidgetItem(functions, {row[QStringLiteral("functionfield")].AsString()});
                // The function's number is stored, not its visible name, as DropList reads it back
                // as an integer.
                i->setData(0, Qt::UserRole, row[QStringLiteral("functionid")].AsInteger());
            }
            break;
        }
        default:
            break;
        }
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Configure side panel|%"), e.message());
    }
}

// Applies the selected entries of a side list to a node, for a mouse drop as well as for Insert.
// It does nothing if the node is gone or nothing is selected.
void Tfconfiguredlg::DropList(QTreeWidget* list, int target)
{
    if (!list || !m_tree.Alive(target))
        return;
    const int tag = list->property(SideListTag).toInt();
    const QList<QTreeWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    bool changed = false;
    // The tags mix KtcRel and Cfg constants, so their values must differ, or entries would be
    // handled by the wrong branch.
    if (tag == KtcRelPerson || tag == KtcRelGroup) {
        QList<QPair<int, QString>> entries;
        for (QTreeWidgetItem* i : selected)
            entries.append({tag, i->data(0, Qt::UserRole).toString()});
        // Persons and groups can only be dropped on a gate; on another node changed stays false
        // and nothing is rebuilt.
        changed = m_tree.Node(target).kind == CfgGate && m_tree.DropPersons(target, entries);
    } else if (tag == CfgShift) {
        // Only the first selected time model is used, however many are selected.
        changed = m_tree.DropShift(target, selected.first()->data(0, Qt::UserRole).toString());
    } else if (tag == CfgKeyFunction) {
        QList<int> nodes;
        // The selected tree nodes go along with the target, so functions can be given to several
        // nodes in one drop.
        for (QTreeWidgetItem* i : TreeView->selectedItems())
            nodes << i->data(0, Qt::UserRole).toInt();
        QList<int> functions;
        for (QTreeWidgetItem* i : selected)
            functions << i->data(0, Qt::UserRole).toInt();
        changed = m_tree.DropFunctions(target, nodes, functions);
    }
    if (!changed)
        return;
    // The rebuild may select the current node again and so replace the side lists. From here on
    // list and the items in selected must not be used, and the target is looked up again by its
    // id.
    rebuild();
    if (QTreeWidgetItem* item = ItemOf(target)) {
        // The target and its direct children are opened, so that what was just added can be seen.
        item->setExpanded(true);
        for (int c = 0; c < item->childCount(); ++c)
            item->child(c)->setExpanded(true);
    }
}

// Deletes the current node only, not the whole selection.
void Tfconfiguredlg::DeleteSelected()
{
    QTreeWidgetItem* item = TreeView->currentItem();
    if (!item)
        return;
    const int id = item->data(0, Qt::UserRole).toInt();
    // The parent is read before the delete, while the node is sure to exist. If the node is still
    // alive afterwards, rebuild has kept it current; otherwise the selection moves to the parent,
    // and a deleted root has none.
    const int parent = m_tree.Node(id).parent;
    m_tree.Delete(id);
    rebuild();
    if (!m_tree.Alive(id) && parent >= 0)
        SelectNode(parent);
}

void Tfconfiguredlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Insert) {
        // Insert takes the side list with the focus, or else the first list that has a selection,
        // so it also works with the focus in the tree. The key is consumed even when there is
        // nothing to add.
        QTreeWidget* list = sideListOf(QApplication::focusWidget());
        for (QTreeWidget* l : std::as_const(m_lists))
            if (!list && !l->selectedItems().isEmpty())
                list = l;
        if (list && TreeView->currentItem())
            DropList(list, TreeView->currentItem()->data(0, Qt::UserRole).toInt());
        return;
    }
    // With the focus in a side list Delete goes to the base class, so that it does not remove the
    // node selected in the tree.
    if (e->key() == Qt::Key_Delete && (QApplication::focusWidget() == TreeView || !sideListOf(QApplication::focusWidget()))) {
        DeleteSelected();
        return;
    }
    TDlgForm::keyPressEvent(e);
}

// Runs the editor under the configuration lock. The result is true only after OK and a successful
// Commit; a lock that is not granted and a cancelled dialog both give false. Closing the dialog in
// another way than OK rolls back.
bool ShowConfigureDialog()
{
    if (!LockDialog(ConfigurationDialogLock))
        return false;
    // The inner block destroys the dialog and its tree before the lock is released.
    bool ok = false;
    {
        Tfconfiguredlg dlg(QApplication::activeWindow());
        if (dlg.exec() == QDialog::Accepted)
            ok = dlg.Tree().Commit();
        else
            dlg.Tree().Rollback();
    }
    UnlockDialog(ConfigurationDialogLock);
    return ok;
}

TfConfigureInfo::TfConfigureInfo(QWidget* parent)
    : TInfoPage(QStringLiteral("Konfiguration Steuerung"), QStringLiteral("Funktionen"), parent)
{
    setObjectName(QStringLiteral("fConfigureInfo"));
    TreeConfig = new TSTreeView(Panel());
    TreeConfig->setObjectName(QStringLiteral("TreeConfig"));
    TreeConfig->setHeaderHidden(true);
    PaintInfoColour(TreeConfig);
    Panel()->layout()->addWidget(TreeConfig);
    // The page is read again whatever the dialog returned, so it shows the committed state.
    OnEdit = [this] {
        ShowConfigureDialog();
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

// Builds a tree of its own for each call. The items copy just the texts, so the tree may go at the
// end, but the page's items carry no node ids.
void TfConfigureInfo::Activate()
{
    TConfigureTree tree;
    tree.Build(transmain);
    TreeConfig->clear();
    // As the editor's tree, but a gate without name reads "Bereich" and only codes with
    // functions show, as "Code" or "Code(n)".
    std::function<void(QTreeWidgetItem*, const QList<int>&)> addAll = [&](QTreeWidgetItem* parent, const QList<int>& ids) {
        for (int id : ids) {
            const TCfgNode& n = tree.Node(id);
            if (n.kind == CfgCode && n.children.isEmpty())
                continue;
            QString text = n.text;
            if (n.kind == CfgGate && text.isEmpty())
                text = QStringLiteral("Bereich");
            // A value of 0 or 1 reads "Code", a value of 3 reads "Code(3)".
            if (n.kind == CfgCode)
                text = n.value <= 1 ? QStringLiteral("Code") : QStringLiteral("Code(%1)").arg(n.value);
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(TreeConfig);
            item->setText(0, text);
            addAll(item, n.children);
        }
    };
    addAll(nullptr, tree.Roots());
    TreeConfig->sortItems(0, Qt::AscendingOrder);
    TreeConfig->collapseAll();
}

TFormConfigureVw::TFormConfigureVw(QWidget* parent) : TOverViewForm(parent)
{
    setObjectName(QStringLiteral("FormConfigureVw"));
    SetHeadline(QStringLiteral("Konfiguration"));
    SetText1(QStringLiteral("Hier erfolgt die Administration der Steuerung"));
    // The right is asked for at each show, so the text follows the user who is logged on at that
    // moment.
    OnShow = [this](QObject*) {
        SetText2(CurrentUserHasRight(QStringLiteral("Funktionen")) ? QStringLiteral("Sie können die Konfiguration durchführen.")
                                                                   : QStringLiteral("Sie haben nicht das Recht die Konfiguration durchführen."));
    };
}

} // namespace tav
