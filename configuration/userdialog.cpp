/*
 * Holds the user names and the one selected name behind the user window, and passes changes on to
 * the rights object given to the constructor. Rights are addressed by their position in
 * UserDialogRights, which reading and setting share. Creating and deleting end in Refill, which
 * rereads the names and settles the selection again.
 */
#include "configuration/userdialog.h"

#include "foundation/messages.h"
#include "foundation/shareddialogs.h"
#include "foundation/translate.h"

namespace tav {

// The list is built once, on the first call. Its order is the index that RightStates returns and
// SetRight expects: index 7 is right number 15, index 8 is number 8. Reordering the numbers moves
// every later index with them.
const QStringList& UserDialogRights()
{
    // Entries 1 to 7, 15, 8 and 9 of the fifteen right names; the other programs' rights are
    // not edited here.
    static const QStringList names = [] {
        const QStringList& all = UserRightNames();
        QStringList list;
        for (int number : {1, 2, 3, 4, 5, 6, 7, 15, 8, 9})
            list << all.at(number - 1);
        return list;
    }();
    return names;
}

TUserDialogLogic::TUserDialogLogic(tuserright& rights)
    : m_rights(rights)
{
}

// Keeps the selection if the user still exists, ignoring case but taking over the spelling of the
// list, since Select compares exactly. Otherwise the first user is selected, or none when the list
// is empty.
void TUserDialogLogic::Refill()
{
    m_users.clear();
    m_rights.GetUserList(m_users);
    for (const QString& user : m_users) {
        if (user.compare(m_selected, Qt::CaseInsensitive) == 0 && !m_selected.isEmpty()) {
            m_selected = user;
            return;
        }
    }
    m_selected = m_users.isEmpty() ? QString() : m_users.first();
}

// A name that is not in the list clears the selection instead of keeping the old one.
void TUserDialogLogic::Select(const QString& userName)
{
    m_selected = m_users.contains(userName) ? userName : QString();
}

bool TUserDialogLogic::RightsEditable() const
{
    return !m_selected.isEmpty() && !IsAdminUser(m_selected);
}

// Without a selection the list keeps its full length, with every state false.
QList<bool> TUserDialogLogic::RightStates() const
{
    QList<bool> states;
    for (const QString& right : UserDialogRights())
        states << (!m_selected.isEmpty() && m_rights.UserRightEnabled(m_selected, right));
    return states;
}

// The return value is false both for a refused call (no user, the administrator, index out of
// range) and when the rights object reports failure.
bool TUserDialogLogic::SetRight(int index, bool enabled)
{
    if (!RightsEditable() || index < 0 || index >= UserDialogRights().size())
        return false;
    return m_rights.SetUserRight(m_selected, UserDialogRights().at(index), enabled);
}

void TUserDialogLogic::NewUser()
{
    QString name;
    if (!InputText(QStringLiteral("Benutzer anlegen"), name))
        return;
    if (m_rights.AddUser(name))
        m_selected = name;
    else
        ShowWarning(QStringLiteral("Benutzer % kann nicht angelegt werden"), name);
    Refill();
}

void TUserDialogLogic::DeleteUser()
{
    if (!m_selected.isEmpty()) {
        if (IsAdminUser(m_selected))
            ShowWarning(QStringLiteral("Benutzer ADMIN kann nicht gelöscht werden"));
        else if (AskQuestion(QStringLiteral("Wollen Sie den Datensatz wirklich löschen?")))
            m_rights.DeleteUser(m_selected);
    }
    // A deleted name is no longer found here, so the selection moves to the first user; after a
    // refusal or a "no" it stays.
    Refill();
}

// Unlike the rights, the administrator's password can be changed here. Cancelling either input
// leaves the password as it was.
void TUserDialogLogic::ChangePassword()
{
    if (m_selected.isEmpty())
        return;
    QString first;
    QString second;
    if (!InputPassword(QStringLiteral("Passwort eingeben"), first))
        return;
    if (!InputPassword(QStringLiteral("Passwort erneut eingeben"), second))
        return;
    if (first != second) {
        ShowWarning(QStringLiteral("Passworte stimmen nicht überein"));
        return;
    }
    if (!m_rights.SetPassword(m_selected, first))
        ShowWarning(QStringLiteral("Passwort kann nicht angelegt werden"));
}

// Works on the name passed in and leaves the selection alone.
QStringList TUserDialogLogic::EnabledRightTexts(const QString& userName) const
{
    QStringList texts;
    if (userName.isEmpty())
        return texts;
    for (const QString& right : UserDialogRights())
        if (m_rights.UserRightEnabled(userName, right))
            texts << TranslateText(right);
    return texts;
}

} // namespace tav
