/*
 * Lets the user create, rename and delete person groups and move persons in and out of them. The
 * form holds no data of its own: m_editor records the changes, and the lists are refilled from it
 * after each change of group. The constructor begins the editor's work, and ShowGroupDialog() ends
 * it with Commit() or Rollback() under the dialog lock. Moves between the two lists are recorded
 * as pending and are saved when another group is selected or a new one is about to be created.
 */
#include "configuration/forms/groupdlg.h"

#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/listmove.h"
#include "foundation/forms/okpanel.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/shareddialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QVBoxLayout>

namespace tav {

Tfgroupdlg::Tfgroupdlg(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("fgroupdlg"));
    setWindowTitle(QStringLiteral("Personengruppen"));
    HelpContext = 502;
    resize(795, 600);
    auto* main = new QVBoxLayout(this);
    main->addWidget(new TSHeader(QStringLiteral("Personengruppen"), this));
    auto* top = new QHBoxLayout;
    ListGroups = new QListWidget(this);
    ListGroups->setObjectName(QStringLiteral("ListGroups"));
    ListGroups->setSortingEnabled(true);
    ListGroups->setMaximumHeight(130);
    ListGroups->setToolTip(QStringLiteral("Zum Durchsuchen der Liste den Suchbegriff eintippen"));
    top->addWidget(ListGroups, 1);
    auto* buttons = new QVBoxLayout;
    auto* btnNew = new TStdBtn(QStringLiteral("Neu"), this);
    btnNew->setObjectName(QStringLiteral("btnNew"));
    BtnEdit = new TStdBtn(QStringLiteral("Bearbeiten.."), this);
    BtnEdit->setObjectName(QStringLiteral("btnEdit"));
    BtnDelete = new TStdBtn(QStringLiteral("Löschen"), this);
    BtnDelete->setObjectName(QStringLiteral("btnDelete"));
    for (auto* b : {btnNew, BtnEdit, BtnDelete})
        buttons->addWidget(b);
    buttons->addStretch();
    top->addLayout(buttons);
    main->addLayout(top);

    ListMove = new Tlistmove(this);
    ListMove->setObjectName(QStringLiteral("ListMove"));
    ListMove->SetMultiSelect(true);
    ListMove->SetMultiCol(true);
    ListMove->SetSortList(true);
    ListMove->AddSourceColumn(QStringLiteral("ID"), 110);
    ListMove->AddSourceColumn(QStringLiteral("Name"), 200);
    ListMove->AddDestColumn(QStringLiteral("ID"), 110);
    ListMove->AddDestColumn(QStringLiteral("Name"), 200);
    // Called for a person moved to the assigned side. Column 0 of the row text is the ID, which is
    // what the editor works with; without a current group the move is refused.
    ListMove->OnAddItem = [this](QString& item) {
        if (CurrentGroup().isEmpty())
            return false;
        // The change is recorded together with its group. That matters because the row-change
        // handler runs when CurrentGroup() already names the newly selected group, so the owner of
        // a pending change could not be looked up then.
        m_editor.Add(CurrentGroup(), {Tlistmove::GetColumnText(item, 0)});
        return true;
    };
    ListMove->OnDelItem = [this](QString& item) {
        if (CurrentGroup().isEmpty())
            return false;
        m_editor.Remove(CurrentGroup(), {Tlistmove::GetColumnText(item, 0)});
        return true;
    };
    auto* captions = new QHBoxLayout;
    captions->addWidget(new TSLabel(QStringLiteral("Personen verfügbar"), this), 1);
    captions->addWidget(new TSLabel(QStringLiteral("Personen vergeben"), this), 1);
    main->addLayout(captions);
    main->addWidget(ListMove, 1);

    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);

    connect(btnNew, &QPushButton::clicked, this, [this] { NewGroup(); });
    connect(BtnEdit, &QPushButton::clicked, this, [this] { RenameGroup(); });
    connect(BtnDelete, &QPushButton::clicked, this, [this] { DeleteGroup(); });
    connect(ListGroups, &QListWidget::currentRowChanged, this, [this] {
        // Another group: the pending changes of the one shown are saved first.
        m_editor.SavePending();
        fillLists();
    });

    // The editor has to be started before fillGroups() reads the groups from it.
    m_editor.Begin();
    fillGroups(QString());
}

// An empty string stands for "no group selected", and the other methods test for exactly that.
QString Tfgroupdlg::CurrentGroup() const { return ListGroups->currentItem() ? ListGroups->currentItem()->text() : QString(); }

void Tfgroupdlg::SelectGroup(const QString& group)
{
    // The match covers the whole text and its case; if nothing matches, the selection stays as it
    // is.
    const auto found = ListGroups->findItems(group, Qt::MatchExactly);
    if (!found.isEmpty())
        ListGroups->setCurrentItem(found.first());
}

void Tfgroupdlg::fillGroups(const QString& select)
{
    // Emptying the list can change the current row, which would run the row-change handler, with
    // its saving and refilling, on a half-built list. The signals are back on before a row is
    // selected below.
    ListGroups->blockSignals(true);
    ListGroups->clear();
    ListGroups->addItems(m_editor.Groups());
    ListGroups->blockSignals(false);
    if (!select.isEmpty())
        SelectGroup(select);
    else if (ListGroups->count() > 0)
        ListGroups->setCurrentRow(0);
    // Selecting a row has normally filled the lists through the handler already. This call covers
    // the cases where no row change is signalled, such as an empty group list, where the person
    // lists must be cleared and the buttons disabled.
    fillLists();
}

void Tfgroupdlg::fillLists()
{
    const QString group = CurrentGroup();
    BtnEdit->setEnabled(!group.isEmpty());
    BtnDelete->setEnabled(!group.isEmpty());
    ListMove->ClearSource();
    ListMove->ClearDest();
    if (group.isEmpty())
        return;
    // Rows go in unsorted and both sides are sorted once at the end, instead of finding a sorted
    // place for each person added.
    for (const TGroupPerson& p : m_editor.Members(group))
        ListMove->AddDestItemNoSort(p.text());
    for (const TGroupPerson& p : m_editor.Available(group))
        ListMove->AddSourceItemNoSort(p.text());
    ListMove->SortSource();
    ListMove->SortDest();
}

void Tfgroupdlg::NewGroup()
{
    QString id;
    if (!InputText(QStringLiteral("Personengruppe anlegen"), id))
        return;
    // Pending moves of the group shown are saved first, even if the editor then refuses the new
    // ID. When it does refuse, the list and the selection stay unchanged.
    m_editor.SavePending();
    if (m_editor.NewGroup(id))
        fillGroups(id);
}

void Tfgroupdlg::RenameGroup()
{
    const QString old = CurrentGroup();
    QString id;
    if (old.isEmpty() || !InputText(QStringLiteral("Personengruppe ändern"), id))
        return;
    // An empty name is passed to fillGroups(), so after a rename the first group in sort order is
    // selected, not the renamed one.
    if (m_editor.RenameGroup(old, id))
        fillGroups(QString());
}

void Tfgroupdlg::DeleteGroup()
{
    const QString group = CurrentGroup();
    // The deleted group can no longer be selected, so the selection moves to the first remaining
    // one.
    if (!group.isEmpty() && m_editor.DeleteGroup(group))
        fillGroups(QString());
}

bool ShowGroupDialog()
{
    // The lock comes before the dialog is constructed, because the constructor already begins the
    // editor's work.
    if (!LockDialog(GroupDialogLock))
        return false;
    bool ok = false;
    {
        // The inner block destroys the dialog, and the editor inside it, before the lock is
        // released, so the next holder does not meet an editor that is still alive. The result is
        // that of Commit(), so false can mean a failed commit as well as a cancel.
        Tfgroupdlg dlg(QApplication::activeWindow());
        if (dlg.exec() == QDialog::Accepted)
            ok = dlg.Editor().Commit();
        else
            dlg.Editor().Rollback();
    }
    UnlockDialog(GroupDialogLock);
    return ok;
}

} // namespace tav
