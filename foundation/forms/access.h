#pragma once
// The login dialog and the start-up hooks of the users-and-rights module.
#include "foundation/forms/formbases.h"

class QComboBox;
class QLineEdit;

namespace tav {

class TLoginCheck;
class TOKPanel;

// "Zugang": a user chosen from the fixed list and the password. OK runs the login check; a
// failed attempt keeps the dialog open until the attempts are used up, then it closes as
// cancelled.
class Tfaccess : public TCenterForm {
    Q_OBJECT
public:
    explicit Tfaccess(TLoginCheck& check, QWidget* parent = nullptr);

    // Fills the list and chooses the user named chosen (none when it is empty or not listed).
    void FillUsers(const QStringList& names, const QString& chosen = QString());

    QComboBox* UserCombo() const { return m_user; }
    QLineEdit* PasswordEdit() const { return m_password; }
    TOKPanel* OKPanel() const { return m_panel; }

protected:
    void AfterRestore() override;

private:
    bool closeQuery();

    TLoginCheck& m_check;
    QComboBox* m_user;
    QLineEdit* m_password;
    TOKPanel* m_panel;
};

// The login of the start-up: the command-line user or the dialog, shown modally.
bool Login();

// Sets the start-up hooks: UserRights made after the connect and freed at the end, and the login
// as the access check.
void InstallUserRights();

} // namespace tav
