#pragma once
// The users of the installation and their named rights (tables TBLUSER and TBLUSERRIGHTS), the
// program's one `tuserright` object that knows the logged-in user, and the login check.
//
// Every tuserright operation runs in its own short transaction 2 (transuser): start, open both
// tables on their primary keys, work, close, commit. A database error inside an operation rolls
// that transaction back and is thrown to the caller (EnsureRights warns and SetPassword answers
// false instead). User and right names are looked up ignoring case.
//
// Passwords are kept as typed in PASSWORDFIELD and compared case-sensitively; existing databases
// hold them that way, so that is how they are stored and read here.
#include "foundation/rightshandler.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tav {

class TTavTable;

// The fifteen right names, in their fixed order (every user has one rights row per name).
const QStringList& UserRightNames();

// The user that EnsureRights creates in an empty user table; it alone starts with every right.
inline const QString AdminUserName = QStringLiteral("ADMIN");
// True for the administrator user, whose rights are fixed and who cannot be deleted or taken off a
// right. User names are looked up ignoring case, so "admin" names the same user.
bool IsAdminUser(const QString& userName);

class tuserright : public IRightsProvider {
public:
    // Makes both tables and runs EnsureRights.
    tuserright();
    ~tuserright() override;
    tuserright(const tuserright&) = delete;
    tuserright& operator=(const tuserright&) = delete;

    // An empty user table gets the user ADMIN; every user gets the missing rights rows (enabled
    // only for the user named exactly "ADMIN"). Errors show "Fehler beim Anlegen der
    // Benutzerrechte!|%".
    void EnsureRights();

    // When the user exists, it becomes the current user in the letter case passed; otherwise
    // false and the current user stays.
    bool SetCurrentUser(const QString& UserName);
    QString GetCurrentUser() const { return m_currentUser; }

    // The right of the current user; false without a current user or without its row.
    bool RightEnabled(const QString& RightName);
    bool UserRightEnabled(const QString& UserName, const QString& RightName);
    // Edits an existing rights row; false when there is none.
    bool SetUserRight(const QString& UserName, const QString& RightName, bool Enabled);

    // False when the user exists; else the user and its fifteen rights rows, all disabled.
    bool AddUser(const QString& UserName);
    // The user's rights rows, then the user row.
    void DeleteUser(const QString& UserName);
    // Stores the password as given; false when the user is missing or the write fails.
    bool SetPassword(const QString& UserName, const QString& Password);
    // Appends every user name in key order.
    void GetUserList(QStringList& List);
    // The stored password of the current user; empty when there is none.
    QString GetCurrentPassword();

    // For the form kit's buttons: the current user's right. A database error denies the right
    // (a button handler has nobody to pass the error to).
    bool HasRight(const QString& rightName) const override;

private:
    class Frame;
    // One round of EnsureRights in its own transaction; throws.
    void ensureRightsOnce();
    std::unique_ptr<TTavTable> m_tblUser;
    std::unique_ptr<TTavTable> m_tblRights;
    QString m_currentUser;
};

// The program's one user-rights object; nullptr until the start-up makes it.
extern tuserright* UserRights;

// Makes UserRights and lets the form kit ask it for rights; frees it again.
void CreateUserRights();
void FreeUserRights();

// The check the login dialog runs before it may close with OK, and the login sequence around
// the dialog. The dialog itself is reached through a function, so the logic runs without widgets.
class TLoginCheck {
public:
    enum Outcome {
        Accepted, // the password matched: close with OK
        Retry,    // the attempt failed: stay open
        GiveUp,   // the attempt failed and the attempts are used up: close as cancelled
    };

    // Reads its own copy of the user table (a read-only transaction, ended before the dialog
    // shows) and clears the failure count.
    TLoginCheck();
    ~TLoginCheck();
    TLoginCheck(const TLoginCheck&) = delete;
    TLoginCheck& operator=(const TLoginCheck&) = delete;

    // Every user name, from the first row on.
    QStringList UserNames();
    // The user the dialog opens with: the one of the newest successful login in the logbook
    // ("Enter", type 1, action 1) that is still a user, else the only user, else none (empty).
    QString PreselectedUser();
    // The check of the OK button for the chosen user (empty: none chosen) and the password.
    Outcome CheckOK(const QString& userName, const QString& password);
    int Attempts() const { return m_attempts; }
    // The user name of the table's current row (the user found or chosen).
    QString CurrentRowUser();

    // Shows the dialog modally; true when it closed with OK.
    using ShowDialog = std::function<bool(TLoginCheck& check)>;
    // The whole login: the USER/PASSWORD parameters, else the dialog; on success the current
    // user of UserRights; in every case the logbook row "Enter" (1, 1). False on any error.
    static bool Login(const ShowDialog& showDialog);

private:
    // True when the user was found (and the cursor stands on it) and its password equals.
    bool passwordMatches(const QString& userName, const QString& password, bool& found);

    std::unique_ptr<TTavTable> m_tblUser;
    int m_attempts = 0;
};

} // namespace tav
