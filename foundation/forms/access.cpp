/*
 * Shows the login dialog and connects login and user rights to the program start. Tfaccess
 * collects a user and a password, while the verdict comes from the TLoginCheck it holds by
 * reference, which must outlive the form. The check runs inside the close query, so a wrong entry
 * refuses the close and leaves the dialog open. InstallUserRights has to run before the start-up
 * calls its hooks.
 */
#include "foundation/forms/access.h"

#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/startup.h"
#include "foundation/userrights.h"

#include <QComboBox>
#include <QLineEdit>
#include <QProxyStyle>

namespace tav {
namespace {

// Hidden entries show "*" for every character, whatever the platform style uses.
class StarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* ret) const override
    {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

} // namespace

Tfaccess::Tfaccess(TLoginCheck& check, QWidget* parent)
    : TCenterForm(parent), m_check(check), m_user(new QComboBox(this)), m_password(new QLineEdit(this)),
      m_panel(nullptr)
{
    setObjectName(QStringLiteral("faccess"));
    setWindowTitle(QStringLiteral("Zugang"));
    resize(300, 150);

    auto* userLabel = new TSLabel(QStringLiteral("Benutzer"), this);
    userLabel->setObjectName(QStringLiteral("Label1"));
    userLabel->setGeometry(16, 16, 90, 21);
    m_user->setObjectName(QStringLiteral("cbUser"));
    m_user->setEditable(false);
    m_user->setGeometry(110, 16, 170, 21);
    userLabel->setBuddy(m_user);

    auto* passwordLabel = new TSLabel(QStringLiteral("Passwort"), this);
    passwordLabel->setObjectName(QStringLiteral("Label2"));
    passwordLabel->setGeometry(16, 52, 90, 21);
    auto* style = new StarPasswordStyle;
    // setStyle does not take ownership of the style, so the edit is made its parent and deletes it
    // along with itself.
    style->setParent(m_password);
    m_password->setStyle(style);
    m_password->setObjectName(QStringLiteral("edPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setGeometry(110, 52, 170, 21);
    passwordLabel->setBuddy(m_password);

    m_panel = new TOKPanel(this);
    m_panel->setObjectName(QStringLiteral("OKPanel"));
    // The form asks this before it closes; returning false keeps it open.
    OnCloseQuery = [this] { return closeQuery(); };
}

void Tfaccess::FillUsers(const QStringList& names, const QString& chosen)
{
    m_user->clear();
    m_user->addItems(names);
    // indexOf gives -1 for a name that is not in the list, which leaves the combo without a
    // selection just as an empty name does.
    m_user->setCurrentIndex(chosen.isEmpty() ? -1 : int(names.indexOf(chosen)));
}

void Tfaccess::AfterRestore()
{
    TCenterForm::AfterRestore();
    // A dialog border: the login keeps its size.
    setSizeGripEnabled(false);
    // Fixed only after the base class has done its part, so the size frozen here is the one that
    // step left behind.
    setFixedSize(size());
}

bool Tfaccess::closeQuery()
{
    // Cancelling closes without a check, so it does not go through CheckOK.
    if (ModalResult() != QDialog::Accepted)
        return true;
    // Without a selection an empty user name is passed on, so CheckOK also decides about that
    // case.
    switch (m_check.CheckOK(m_user->currentIndex() < 0 ? QString() : m_user->currentText(), m_password->text())) {
    case TLoginCheck::Accepted:
        return true;
    case TLoginCheck::Retry:
        return false;
    case TLoginCheck::GiveUp:
        reject(); // closes as cancelled; this close with OK is refused
        return false;
    }
    return false;
}

bool Login()
{
    // TLoginCheck::Login receives the dialog as a callback and decides whether to call it. The
    // form lives on the callback's stack, so it is gone before the check it refers to.
    return TLoginCheck::Login([](TLoginCheck& check) {
        Tfaccess form(check);
        form.FillUsers(check.UserNames(), check.PreselectedUser());
        return form.exec() == QDialog::Accepted;
    });
}

void InstallUserRights()
{
    Startup().createUserRights = [] { CreateUserRights(); };
    Startup().freeUserRights = [] { FreeUserRights(); };
    Startup().checkAccess = [] { return Login(); };
}

} // namespace tav
