#pragma once
// The users dialog's logic without widgets: the user list, the rights of the selected user and
// the buttons "Neu", "Löschen" and "Passwort ändern". Every change goes straight to the
// user-rights object and takes effect at once; the dialog has no OK or Cancel.
#include "foundation/userrights.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tav {

// The ten rights the dialog offers, in the dialog's order (names as stored).
const QStringList& UserDialogRights();

class TUserDialogLogic {
public:
    explicit TUserDialogLogic(tuserright& rights);

    // Reads every user name again; the selection stays on its user while it exists, else it
    // moves to the first user (none in an empty list).
    void Refill();
    const QStringList& Users() const { return m_users; }

    // Selects a user of the list; an unknown name clears the selection.
    void Select(const QString& userName);
    QString Selected() const { return m_selected; }

    // The group "Rechte" is editable for every selected user except the administrator.
    bool RightsEditable() const;
    // One entry per offered right: whether the selected user has it (all false without one).
    QList<bool> RightStates() const;
    // Writes the offered right (index into UserDialogRights) of the selected user at once.
    // Refused (false) for the administrator, without a selection or for a bad index.
    bool SetRight(int index, bool enabled);

    // "Neu": asks for the name and adds the user with every right off; selects the new user.
    void NewUser();
    // "Löschen": refuses the administrator, else asks and deletes; refills in every case.
    void DeleteUser();
    // "Passwort ändern": asks twice (empty allowed); stores only matching entries.
    void ChangePassword();

    // The translated names of the offered rights the user holds (the user page's list).
    QStringList EnabledRightTexts(const QString& userName) const;

private:
    tuserright& m_rights;
    QStringList m_users;
    QString m_selected;
};

} // namespace tav
