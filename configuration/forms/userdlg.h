#pragma once
// The users dialog: the user list, "Neu", "Löschen", the rights of the selected user as check
// boxes and "Passwort ändern". Every click goes straight to TUserDialogLogic.
#include "configuration/userdialog.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"

#include <QList>

class QLabel;
class QListWidget;
class QPushButton;

namespace tav {

class TLbox;
class TSHeader;
class TSCheckBox;
class TSGroupBox;
class TStdBtn;

class TfUserDlg : public TDlgForm {
    Q_OBJECT
public:
    TfUserDlg(tuserright& rights, QWidget* parent = nullptr);

    // Builds one check box per offered right inside the group "Rechte".
    void CreateRightBoxes();
    // Fills the user list from the logic and shows the selected user's rights.
    void FillUsers();

    TLbox* LbUsers;
    TStdBtn* BtnNew;
    TStdBtn* BtnDelete;
    TSGroupBox* GbRights;
    TSGroupBox* GbAuth;
    TStdBtn* BtnPassword;
    TStdBtn* BtnClose;
    QList<TSCheckBox*> RightBoxes;

    TUserDialogLogic& Logic() { return m_logic; }

private:
    void showRights();
    TUserDialogLogic m_logic;
    bool m_filling = false;
};

// The user page "Benutzer": every user and the translated names of the offered rights the
// selected one holds. "Bearbeiten.." opens the users dialog and then refills both lists.
class TfUserInfo : public TInfoPage {
    Q_OBJECT
public:
    explicit TfUserInfo(QWidget* parent = nullptr);

    // Refills the user list, selects the first user and lists its rights.
    void Activate();

    QListWidget* LbUsers;
    QListWidget* LbRights;
    TStdBtn* BtnEdit;

private:
    void showRights();
};

// Takes the dialog lock "Benutzer", shows the dialog modally and releases the lock. False when
// the lock is held elsewhere or there is no user-rights object.
bool ShowUserDialog();

} // namespace tav
