/*
 * Builds the modal dialog for editing users and the page that lists users with their rights. The
 * dialog holds no user data itself: choosing a user, ticking a right, "Neu" and "Löschen" go to
 * m_logic, and the widgets are then filled again from what it reports. CreateRightBoxes has to run
 * before FillUsers, because rights can be shown only in boxes that exist. ShowUserDialog keeps
 * that order and holds the dialog lock around it, while the page reads the global UserRights
 * afresh on each activation.
 */
#include "configuration/forms/userdlg.h"

#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/lbox.h"
#include "foundation/locks.h"

#include "foundation/rightshandler.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tav {

TfUserDlg::TfUserDlg(tuserright& rights, QWidget* parent)
    : TDlgForm(parent)
    , m_logic(rights)
{
    setObjectName(QStringLiteral("fUserDlg"));
    setWindowTitle(QStringLiteral("Benutzer"));
    resize(470, 390);

    auto* header = new TSHeader(QStringLiteral("Benutzer"), this);
    header->setGeometry(10, 5, 300, 25);

    LbUsers = new TLbox(this);
    LbUsers->setObjectName(QStringLiteral("LbUsers"));
    LbUsers->setToolTip(QStringLiteral("Zum Durchsuchen der Liste den Suchbegriff eintippen"));
    LbUsers->setGeometry(10, 40, 200, 270);
    BtnNew = new TStdBtn(QStringLiteral("Neu"), this);
    BtnNew->setObjectName(QStringLiteral("BtnNew"));
    BtnNew->setGeometry(10, 320, 90, 25);
    BtnDelete = new TStdBtn(QStringLiteral("Löschen"), this);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    BtnDelete->setGeometry(120, 320, 90, 25);

    GbRights = new TSGroupBox(QStringLiteral("Rechte"), this);
    GbRights->setObjectName(QStringLiteral("GbRights"));
    GbRights->setGeometry(225, 35, 235, 275);
    GbAuth = new TSGroupBox(QStringLiteral("Berechtigungen"), this);
    GbAuth->setObjectName(QStringLiteral("GbAuth"));
    GbAuth->setGeometry(225, 312, 235, 45);
    BtnPassword = new TStdBtn(QStringLiteral("Passwort ändern"), GbAuth);
    BtnPassword->setObjectName(QStringLiteral("BtnPassword"));
    BtnPassword->setGeometry(10, 15, 130, 25);
    BtnClose = new TStdBtn(QStringLiteral("Schliessen"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->setGeometry(370, 360, 90, 25);

    LbUsers->OnSelChange = [this](QObject*) {
        // Selection changes raised while FillUsers rebuilds the list must not reach m_logic, or
        // they would replace the selection that FillUsers is about to restore.
        if (m_filling)
            return;
        const int row = LbUsers->SelectedIx();
        m_logic.Select(row >= 0 ? LbUsers->GetRowText(row) : QString());
        showRights();
    };
    connect(BtnNew, &QPushButton::clicked, this, [this] {
        m_logic.NewUser();
        FillUsers();
    });
    connect(BtnDelete, &QPushButton::clicked, this, [this] {
        m_logic.DeleteUser();
        FillUsers();
    });
    connect(BtnPassword, &QPushButton::clicked, this, [this] { m_logic.ChangePassword(); });
    connect(BtnClose, &QPushButton::clicked, this, [this] { reject(); });
}

void TfUserDlg::CreateRightBoxes()
{
    const QStringList& rights = UserDialogRights();
    for (int i = 0; i < rights.size(); ++i) {
        auto* box = new TSCheckBox(rights.at(i), GbRights);
        // Boxes stand 25 pixels apart: index 0 gives y = 20, index 1 gives y = 45. With a height
        // of 20, that leaves 5 pixels between them.
        box->setGeometry(10, 25 * (i + 1) - 5, GbRights->width() - 20, 20);
        // The signal is clicked and not toggled, because setChecked in showRights also emits
        // toggled and would write the shown states back as user input.
        connect(box, &QCheckBox::clicked, this, [this, i](bool on) {
            m_logic.SetRight(i, on);
            // All boxes are read back from the logic, so each shows the stored state and not
            // merely the click.
            showRights();
        });
        RightBoxes << box;
    }
}

void TfUserDlg::FillUsers()
{
    m_filling = true;
    m_logic.Refill();
    LbUsers->ClearItems();
    // Adding without sorting keeps list rows equal to the indexes in Users(), which the indexOf
    // below relies on.
    for (const QString& user : m_logic.Users())
        LbUsers->AddItemNoSort(user);
    const int row = m_logic.Users().indexOf(m_logic.Selected());
    if (row >= 0)
        LbUsers->SetSelectedIx(row);
    m_filling = false;
    // The selection handler was muted during the fill, so the rights have to be shown explicitly
    // here.
    showRights();
}

void TfUserDlg::showRights()
{
    GbRights->setEnabled(m_logic.RightsEditable());
    const QList<bool> states = m_logic.RightStates();
    for (int i = 0; i < RightBoxes.size() && i < states.size(); ++i)
        RightBoxes.at(i)->setChecked(states.at(i));
}

bool ShowUserDialog()
{
    // The lock is tried only when UserRights exists, so this early return leaves no lock behind.
    if (!UserRights || !LockDialog(QStringLiteral("Benutzer")))
        return false;
    {
        // The inner block destroys the dialog before the lock is released.
        TfUserDlg dlg(*UserRights, QApplication::activeWindow());
        dlg.CreateRightBoxes();
        dlg.FillUsers();
        dlg.exec();
    }
    UnlockDialog(QStringLiteral("Benutzer"));
    return true;
}

TfUserInfo::TfUserInfo(QWidget* parent)
    : TInfoPage(QStringLiteral("Benutzer"), QStringLiteral("Benutzerverwaltung"), parent)
{
    setObjectName(QStringLiteral("fUserInfo"));
    HelpContext = 101;
    LbUsers = AddList(QStringLiteral("Benutzer"), QStringLiteral("LbUsers"));
    LbRights = AddList(QStringLiteral("Rechte"), QStringLiteral("LbRights"));
    BtnEdit = EditButton();
    connect(LbUsers, &QListWidget::currentRowChanged, this, [this] { showRights(); });
    OnEdit = [this] {
        ShowUserDialog();
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

void TfUserInfo::Activate()
{
    BtnEdit->ApplyRights(nullptr);
    LbUsers->clear();
    if (UserRights) {
        QStringList users;
        UserRights->GetUserList(users);
        LbUsers->addItems(users);
    }
    if (LbUsers->count() > 0)
        LbUsers->setCurrentRow(0);
    // With no users, no row gets selected above; this call then empties the rights list.
    showRights();
}

void TfUserInfo::showRights()
{
    LbRights->clear();
    const QListWidgetItem* item = LbUsers->currentItem();
    if (item && UserRights)
        LbRights->addItems(TUserDialogLogic(*UserRights).EnabledRightTexts(item->text()));
}

} // namespace tav
