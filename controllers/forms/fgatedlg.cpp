/*
 * Shows the controllers as a tree and edits them inside one transaction, transdlg, that lasts as
 * long as the dialog. ShowControllerDialog takes the lock, starts the transaction, runs TfgateDlg
 * and then commits or rolls back. Within the dialog each tree item carries an index into m_nodes;
 * current resolves it to a target, and nodeSelected shows the panels and values for that target's
 * kind. Actions go through m_editor, after which the tree is rebuilt or the node read again.
 * Tfgateinfo shows a similar tree through transmain and opens the editor from its edit button.
 */
#include "controllers/forms/fgatedlg.h"

#include "controllers/configtool.h"
#include "controllers/forms/fconfigtool.h"
#include "controllers/gateadmin.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tav {

namespace {

// Called with the finished dialog just before exec, which otherwise blocks until the dialog
// closes.
std::function<void(TfgateDlg&)> g_dialogHook;

TStdBtn* gateButton(const char* text, const char* name, QWidget* parent)
{
    auto* b = new TStdBtn(QString::fromUtf8(text), parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The controller tree's pictures by image number: controller (0), gate (2), line (4), controller
// not yet set up (6); the number after each is the picture of the selected node.
QPixmap controllerTreePicture(const QStyle* style, int image)
{
    QStyle::StandardPixmap kind = QStyle::SP_MessageBoxWarning;
    // Halving puts a picture and its selected variant into one case: 2 and 3 both give 1, and the
    // odd 3 picks the open folder. Only that pair differs by selection. Image 6 and 7 give 3 and
    // keep the warning sign set above.
    switch (image / 2) {
    case 0:
        kind = QStyle::SP_ComputerIcon;
        break;
    case 1:
        kind = image % 2 ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon;
        break;
    case 2:
        kind = QStyle::SP_FileIcon;
        break;
    default:
        break;
    }
    return style->standardIcon(kind).pixmap(16);
}
} // namespace

// Used by the editor and the info page. It replaces the whole content of the tree, so the previous
// selection is lost.
void FillControllerTree(QTreeWidget* tree, const TControllerNodes& nodes)
{
    tree->clear();
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < nodes.size(); ++i) {
        const TControllerNode& n = nodes.at(i);
        // The parent is taken from the items built so far, so nodes must list each parent before
        // its children; a parent below 0 makes a root.
        auto* item = n.parent < 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(items.at(n.parent));
        item->setText(0, n.text);
        // The position in nodes is the link from an item to its data. The list the tree was filled
        // from must therefore be kept unchanged for as long as items are resolved through it.
        item->setData(0, Qt::UserRole, i);
        item->setData(0, Qt::UserRole + 1, n.image);
        item->setData(0, Qt::UserRole + 2, n.selectedImage);
        QIcon icon(controllerTreePicture(tree->style(), n.image));
        // One icon holds both pictures, so the view changes to the selected one by itself and no
        // selection handler has to swap them.
        icon.addPixmap(controllerTreePicture(tree->style(), n.selectedImage), QIcon::Selected);
        item->setIcon(0, icon);
        items.append(item);
    }
}

// --- the editor -----------------------------------------------------------------------------

TfgateDlg::TfgateDlg(QWidget* parent) : TDlgForm(parent), m_editor(std::make_unique<TGateEditor>())
{
    setObjectName(QStringLiteral("fgateDlg"));
    setWindowTitle(QStringLiteral("Steuerungen"));
    auto* layout = new QVBoxLayout(this);
    auto* header = new TSHeader(QStringLiteral("Steuerungen"), this);
    header->setObjectName(QStringLiteral("SHeader"));
    layout->addWidget(header);

    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    m_tree = new TSTreeView(this);
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setHeaderHidden(true);
    m_tree->setMinimumSize(260, 320);
    left->addWidget(m_tree);
    auto* expandRow = new QHBoxLayout;
    auto* expand = gateButton("Alle öffnen", "BtnExpand", this);
    auto* collapse = gateButton("Alle schließen", "BtnCollapse", this);
    expandRow->addWidget(expand);
    expandRow->addWidget(collapse);
    left->addLayout(expandRow);
    body->addLayout(left);

    auto* right = new QVBoxLayout;
    auto* infoGrid = new QGridLayout;
    const char* labels[] = {"Steuerungsname", "Typ:", "Version:", "letzter Abgleich:", "Netzwerk:", "Adresse:"};
    const char* names[] = {"EName", "EType", "EVersion", "ELastSync", "ENetwork", "EAddress"};
    // The order of the six rows is shared with the values array in nodeSelected, which fills
    // m_info by the same index. A new row has to be added at the same place in all three arrays.
    for (int i = 0; i < 6; ++i) {
        infoGrid->addWidget(new TSLabel(QString::fromUtf8(labels[i]), this), i, 0);
        auto* field = new QLabel(this);
        field->setObjectName(QLatin1String(names[i]));
        field->setMinimumWidth(180);
        field->setFrameShape(QFrame::StyledPanel);
        PaintInfoColour(field);
        infoGrid->addWidget(field, i, 1);
        m_info[size_t(i)] = field;
    }
    right->addLayout(infoGrid);

    m_timeGroup = new QGroupBox(TranslateText(QStringLiteral("Zeiterfassung")), this);
    m_timeGroup->setObjectName(QStringLiteral("GBoxTime"));
    auto* timeLayout = new QHBoxLayout(m_timeGroup);
    m_come = new TSCheckBox(QStringLiteral("Kommt"), m_timeGroup);
    m_come->setObjectName(QStringLiteral("CBoxCome"));
    m_go = new TSCheckBox(QStringLiteral("Geht"), m_timeGroup);
    m_go->setObjectName(QStringLiteral("CBoxGo"));
    timeLayout->addWidget(m_come);
    timeLayout->addWidget(m_go);
    right->addWidget(m_timeGroup);
    m_driverGroup = new QGroupBox(TranslateText(QStringLiteral("Treiber")), this);
    m_driverGroup->setObjectName(QStringLiteral("GBoxDriver"));
    auto* driverLayout = new QHBoxLayout(m_driverGroup);
    driverLayout->addWidget(new TSLabel(QStringLiteral("geladener Treiber"), m_driverGroup));
    m_driver = new QLabel(m_driverGroup);
    m_driver->setObjectName(QStringLiteral("LDriver"));
    driverLayout->addWidget(m_driver);
    right->addWidget(m_driverGroup);

    m_functionPanel = new QGroupBox(TranslateText(QStringLiteral("Funktionen")), this);
    m_functionPanel->setObjectName(QStringLiteral("PanelFunctions"));
    auto* fnLayout = new QVBoxLayout(m_functionPanel);
    m_functions = new TLbox(m_functionPanel);
    m_functions->setObjectName(QStringLiteral("LboxFunctions"));
    PaintInfoColour(m_functions);
    fnLayout->addWidget(m_functions);
    right->addWidget(m_functionPanel);

    // These five buttons share a panel so that nodeSelected can hide them and EditSelected can
    // disable them together. BtnNew lies outside it and stays visible whatever node is selected.
    m_buttonPanel = new QWidget(this);
    m_buttonPanel->setObjectName(QStringLiteral("PanelButtons"));
    auto* buttons = new QGridLayout(m_buttonPanel);
    m_edit = gateButton("Bearbeiten..", "BtnEdit", m_buttonPanel);
    m_delete = gateButton("Löschen", "BtnDelete", m_buttonPanel);
    m_admin = gateButton("Administrieren", "BtnAdmin", m_buttonPanel);
    m_replace = gateButton("Ersetzen", "BtnReplace", m_buttonPanel);
    m_template = gateButton("Als Vorlage speichern", "BtnTemplate", m_buttonPanel);
    buttons->addWidget(m_edit, 0, 0);
    buttons->addWidget(m_delete, 0, 1);
    buttons->addWidget(m_admin, 1, 0);
    buttons->addWidget(m_replace, 1, 1);
    buttons->addWidget(m_template, 2, 0, 1, 2);
    right->addWidget(m_buttonPanel);
    m_new = gateButton("Neu", "BtnNew", this);
    right->addWidget(m_new);
    right->addStretch();
    body->addLayout(right);
    layout->addLayout(body);
    m_ok = new TOKPanel(this);
    m_ok->setObjectName(QStringLiteral("OKPanel"));
    layout->addWidget(m_ok);

    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { nodeSelected(); });
    connect(expand, &QPushButton::clicked, m_tree, &QTreeWidget::expandAll);
    // Makes the first root current after closing the branches, so the right side describes a node
    // that can still be seen.
    connect(collapse, &QPushButton::clicked, this, [this] {
        m_tree->collapseAll();
        if (m_tree->topLevelItemCount() > 0)
            m_tree->setCurrentItem(m_tree->topLevelItem(0));
    });
    // Only a user's click changes a line: a programmatic check emits no clicked.
    connect(m_come, &QCheckBox::clicked, this, [this] { eventClicked(true); });
    connect(m_go, &QCheckBox::clicked, this, [this] { eventClicked(false); });
    connect(m_edit, &QPushButton::clicked, this, [this] { EditSelected(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(m_admin, &QPushButton::clicked, this, [this] { AdministerSelected(); });
    connect(m_replace, &QPushButton::clicked, this, [this] { ReplaceSelected(); });
    connect(m_template, &QPushButton::clicked, this, [this] { SaveSelectedAsTemplate(); });
    connect(m_new, &QPushButton::clicked, this, [this] { NewController(); });
    // Comes last because it reads through transdlg and ends in nodeSelected, which touches the
    // panels, buttons and fields built above. The transaction must be running before the dialog is
    // constructed.
    Rebuild();
}

TfgateDlg::~TfgateDlg() = default;

void TfgateDlg::Rebuild()
{
    // The list and the tree are replaced together, because the indexes stored in the items are
    // valid only for the list they were built from.
    m_nodes = BuildControllerTree(TControllerTreeKind::Editor, transdlg);
    FillControllerTree(m_tree, m_nodes);
    m_tree->expandAll();
    // Called directly so the right side matches the new tree even when no change of the current
    // item is signalled.
    nodeSelected();
}

// Text and number must both match, so nodes with equal text are told apart by their number. The
// first match in tree order becomes current; without a match the selection stays and false is
// returned.
bool TfgateDlg::SelectNode(const QString& text, int number)
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        const int index = (*it)->data(0, Qt::UserRole).toInt();
        if (m_nodes.at(index).text == text && m_nodes.at(index).number == number) {
            m_tree->setCurrentItem(*it);
            return true;
        }
    }
    return false;
}

// Resolves the selection afresh on each call, so the actions fetch their target first and keep
// using that copy after the tree has been rebuilt. Without a current item the target is a default
// one.
TNodeTarget TfgateDlg::current() const
{
    const QTreeWidgetItem* item = m_tree->currentItem();
    return item ? ResolveControllerNode(m_nodes, item->data(0, Qt::UserRole).toInt(), transdlg) : TNodeTarget();
}

// Brings the right side in line with the current node: first which panels and buttons are shown,
// then the fields, then the part for a gate or a line. It reads the database again each time, so
// it also serves as a refresh after an action.
void TfgateDlg::nodeSelected()
{
    const TNodeTarget t = current();
    const TNodePanels p = PanelsForNode(t.kind);
    m_timeGroup->setVisible(p.timeRecording);
    m_driverGroup->setVisible(p.timeRecording);
    m_functionPanel->setVisible(p.functions);
    m_buttonPanel->setVisible(p.buttons);
    m_edit->setVisible(p.editButtons);
    m_delete->setVisible(p.editButtons);
    m_admin->setVisible(p.adminButtons);
    m_replace->setVisible(p.adminButtons);
    m_admin->setEnabled(!m_adminBlocked && !m_editor->Changed());
    // The fields start empty. An unfinished controller fills only the name, and without a node all
    // six are cleared, so no values of the node shown before remain.
    TControllerInfoFields info;
    if (t.kind == TNodeKind::Unfinished)
        info.name = t.zelId;
    else if (t.kind != TNodeKind::None)
        info = ReadControllerInfo(t.zelId, transdlg);
    const QString values[] = {info.name, info.type, info.version, info.lastSync, info.network, info.address};
    for (int i = 0; i < 6; ++i)
        m_info[size_t(i)]->setText(values[i]);
    // The list is refilled only for a gate. It is cleared first, and the names keep the order in
    // which GateFunctionNames returns them.
    if (t.kind == TNodeKind::Gate) {
        m_functions->Rows().ClearItems();
        for (const QString& name : GateFunctionNames(t.zelId, t.gateId, transdlg))
            m_functions->Rows().AddItemNoSort(name);
    }
    if (t.kind == TNodeKind::Line) {
        // Event 1 is coming and 2 is going; any other value leaves both boxes unchecked.
        // eventClicked writes the same numbers back.
        const TLineState line = ReadLineState(t.zelId, t.gateId, t.lineNo, transdlg);
        m_come->setChecked(line.event == 1);
        m_go->setChecked(line.event == 2);
        m_driver->setText(line.driver);
    }
}

// Keeps the two boxes exclusive while still allowing neither. With "Kommt" checked, a click on
// "Geht" unchecks "Kommt" and stores 2; a second click on "Geht" leaves both off and stores 0.
void TfgateDlg::eventClicked(bool come)
{
    const TNodeTarget t = current();
    if (t.kind != TNodeKind::Line)
        return;
    // Only a box that has just been checked clears the other one; unchecking a box leaves its
    // partner alone.
    if (come && m_come->isChecked())
        m_go->setChecked(false);
    if (!come && m_go->isChecked())
        m_come->setChecked(false);
    m_editor->SetLineEvent(t.zelId, t.lineNo, m_come->isChecked() ? 1 : m_go->isChecked() ? 2 : 0);
    afterChange();
}

void TfgateDlg::afterChange()
{
    // The editor's transaction holds changed rows: the administration's own transactions would
    // meet them, so it stays off until the editor closes.
    m_admin->setEnabled(!m_adminBlocked && !m_editor->Changed());
}

void TfgateDlg::EditSelected()
{
    const TNodeTarget t = current();
    if (t.kind != TNodeKind::Controller && t.kind != TNodeKind::Unfinished)
        return;
    // The buttons and the OK panel are off while EditController runs, so none of them can start
    // another action or end the dialog in the middle of it.
    m_buttonPanel->setEnabled(false);
    m_ok->setEnabled(false);
    // The second argument marks a controller not yet set up, the third a replacement. Here only
    // the second varies; ReplaceSelected passes true for the third.
    m_editor->EditController(t.zelId, t.kind == TNodeKind::Unfinished, false);
    m_buttonPanel->setEnabled(true);
    m_ok->setEnabled(true);
    Rebuild();
    afterChange();
}

void TfgateDlg::DeleteSelected()
{
    const TNodeTarget t = current();
    if (t.kind != TNodeKind::Controller && t.kind != TNodeKind::Unfinished)
        return;
    if (!AskQuestion(QStringLiteral("Wollen Sie die Steuerung % wirklich löschen?"), t.zelId))
        return;
    // Blocks the administration for the rest of this dialog, whatever the editor's changed state
    // says; NewController sets it as well.
    m_adminBlocked = true;
    if (t.kind == TNodeKind::Controller) {
        // The to-dos go only when the controller was really deleted. They are removed through
        // transdlg, so cancelling the dialog brings them back.
        if (m_editor->DeleteController(t.zelId))
            DeleteControllerTodos(t.zelId, transdlg);
    } else {
        m_editor->DeleteUnfinishedController(t.zelId);
    }
    // Marked before Rebuild, whose nodeSelected reads Changed for the administration button; a
    // separate afterChange is therefore not needed.
    m_editor->SetChanged();
    Rebuild();
}

void TfgateDlg::AdministerSelected()
{
    const TNodeTarget t = current();
    // The button's state is tested as well, so a call that does not come from a click obeys the
    // same block.
    if (t.kind != TNodeKind::Controller || !m_admin->isEnabled())
        return;
    const int item = ShowAdminMenu(t.zelId);
    // Of the tasks only AdminLoadDrivers marks the editor as changed, and only if it succeeded.
    // After that afterChange turns the administration off, so no second task can follow in this
    // dialog.
    if (RunAdminTask(t.zelId, item) && item == AdminLoadDrivers)
        m_editor->SetChanged();
    nodeSelected();
    afterChange();
}

void TfgateDlg::ReplaceSelected()
{
    const TNodeTarget t = current();
    // The order matters: the question is asked only for a finished controller, and the mode dialog
    // appears only after a yes.
    if (t.kind != TNodeKind::Controller ||
        !AskQuestion(QStringLiteral("Alle bestehenden Einstellungen der Steuerung werden zurückgesetzt.|Wollen Sie die neue "
                                    "Konfigurationssoftware wirklich laden?")))
        return;
    int mode = 0;
    if (!ReplaceControllerDialog(mode))
        return;
    if (mode == CreateConfigure) {
        m_editor->EditController(t.zelId, false, true);
    } else {
        QString folder;
        // Mode 2 opens the copy source tree; the one value left, 3, opens the samples. The last
        // argument true tells ApplyControllerFolder that an existing controller is replaced. If no
        // folder is chosen, nothing is applied.
        if (mode == CreateCopy ? ChooseCopySource(folder) : ChooseTemplate(folder))
            ApplyControllerFolder(*m_editor, folder, t.zelId, true);
    }
    Rebuild();
    afterChange();
}

void TfgateDlg::SaveSelectedAsTemplate()
{
    const TNodeTarget t = current();
    if (t.kind == TNodeKind::Controller)
        SaveControllerAsTemplate(*m_editor, t.zelId);
}

void TfgateDlg::NewController()
{
    QString name;
    int mode = 0;
    // The name is compared with the existing controllers only after the dialog has accepted its
    // form. If it is taken, the method ends with nothing changed and the user has to start again.
    if (!NewControllerDialog(name, mode) || !NewControllerNameFree(name, transdlg))
        return;
    m_adminBlocked = true;
    if (mode == CreateConfigure) {
        // Both flags are false: the controller is neither one left unfinished nor a replacement.
        m_editor->EditController(name, false, false);
    } else {
        QString folder;
        if (mode == CreateCopy ? ChooseCopySource(folder) : ChooseTemplate(folder))
            ApplyControllerFolder(*m_editor, folder, name, false);
    }
    m_editor->SetChanged();
    Rebuild();
    afterChange();
}

// Returns true only if the dialog was accepted and the steps after it raised no exception. If the
// lock cannot be had, it returns false without starting a transaction.
bool ShowControllerDialog()
{
    const QString lock = QStringLiteral("Steuerung");
    if (!LockDialog(lock))
        return false;
    bool ok = false;
    try {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // Started before the dialog is built, because the constructor already reads the tree
        // through transdlg.
        ClientDatabase->StartTransaction(transdlg);
        auto dlg = std::make_unique<TfgateDlg>();
        QApplication::restoreOverrideCursor();
        if (g_dialogHook)
            g_dialogHook(*dlg);
        ok = dlg->exec() == QDialog::Accepted;
        // Needs the editor, which belongs to the dialog, so it must come before the reset. The
        // reset in turn destroys both before the transaction they used is ended.
        ReportChangesOnClose(dlg->Editor().Changed());
        dlg.reset();
        if (ok) {
            ClientDatabase->Commit(transdlg);
            // Runs only after a successful commit, so work that waits for the stored data does not
            // start on changes that are rolled back.
            RunAfterControllerCommit();
        } else {
            ClientDatabase->Rollback(transdlg);
        }
    }
    catch (const std::exception& e) {
        // The exception may come from the constructor, while the wait cursor is still set; it has
        // to go before the warning is shown.
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        // The transaction may never have started, or the commit may already have ended it when
        // RunAfterControllerCommit failed. A rollback is made only if one is open.
        if (ClientDatabase && ClientDatabase->InTransaction(transdlg))
            ClientDatabase->Rollback(transdlg);
        ShowWarning(QStringLiteral("%"), ExceptionText(e));
        // ok can already be true at this point: after OK, a commit that throws would otherwise be
        // reported as a success.
        ok = false;
    }
    // The catch does not rethrow, so success, cancel and a caught error all pass here and release
    // the lock.
    UnlockDialog(lock);
    return ok;
}

// An empty function removes the hook, as it is tested before the call.
void SetControllerDialogHook(std::function<void(TfgateDlg&)> hook) { g_dialogHook = std::move(hook); }

// --- the info page ----------------------------------------------------------------------------

Tfgateinfo::Tfgateinfo(QWidget* parent) : TInfoPage(QStringLiteral("Steuerungen"), QStringLiteral("Verwaltung Steuerung"), parent)
{
    setObjectName(QStringLiteral("fgateinfo"));
    m_tree = new TSTreeView(Panel());
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setHeaderHidden(true);
    PaintInfoColour(m_tree);
    Panel()->layout()->addWidget(m_tree);
    // The editor is modal, so the page is read again right after it returns and shows what was
    // committed. The button is off meanwhile, which prevents a second start.
    OnEdit = [this] {
        EditButton()->setEnabled(false);
        ShowControllerDialog();
        Activate();
        EditButton()->setEnabled(true);
    };
    OnActivate = [this](QObject*) { Activate(); };
}

void Tfgateinfo::Activate()
{
    try {
        // The list is built before FillControllerTree clears the tree, so a failing read leaves
        // the previous content on the page.
        FillControllerTree(m_tree, BuildControllerTree(TControllerTreeKind::InfoPage, transmain));
        m_tree->expandAll();
        // Ends the transaction used for reading, if one is open, so that it does not stay open
        // while the page is merely displayed.
        if (ClientDatabase && ClientDatabase->InTransaction(transmain))
            ClientDatabase->Commit(transmain);
    }
    catch (const std::exception& e) {
        // An error is only traced: activating a page should not interrupt the user with a message.
        DebugTrace(QStringLiteral("Tfgateinfo %"), ExceptionText(e));
    }
}

void InstallControllerEditorForms() { InstallConfigToolForms(); }

} // namespace tav
