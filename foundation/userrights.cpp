/*
 * Keeps the users and their named rights in two tables and answers for one current user whether a
 * right is enabled. Each tuserright operation opens a Frame, works on the two shared table members
 * and ends with Commit; an exception on the way rolls back instead. Frames must not be nested,
 * because the inner one would close the tables and end the transaction under the outer one.
 * TLoginCheck works on a separate table object, and Login passes the accepted name to
 * SetCurrentUser, which later right queries depend on.
 */
#include "foundation/userrights.h"

#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/logbook.h"
#include "foundation/messages.h"

#include <exception>

namespace tav {

// Owned by CreateUserRights and FreeUserRights; Login checks it for nullptr before using it.
tuserright* UserRights = nullptr;

namespace {

const QString kUserTable = QStringLiteral("TBLUSER");
const QString kRightsTable = QStringLiteral("TBLUSERRIGHTS");
const QString kUserName = QStringLiteral("USERNAME");
const QString kPassword = QStringLiteral("PASSWORDFIELD");
const QString kRight = QStringLiteral("RIGHTFIELD");
// Holds the text that TTavQuery::BoolText makes, which UserRightEnabled reads back with AsBoolean.
const QString kEnabled = QStringLiteral("ENABLED");

// Opens a table on its primary key; throws EDatabaseError.
void openOnPrimaryKey(TTavTable& table)
{
    table.Open();
    table.SelectPrimaryIndex();
}

// Only sets the name and the transaction number; opening is left to openOnPrimaryKey, so a
// database error shows up there and not here.
std::unique_ptr<TTavTable> makeTable(const QString& name, int transaction)
{
    auto table = std::make_unique<TTavTable>();
    table->SetTableName(name);
    table->SetTransactionIndex(transaction);
    return table;
}

} // namespace

bool IsAdminUser(const QString& userName)
{
    // "admin" and "Admin" pass here, whereas ensureRightsOnce compares exactly when it picks the
    // initial state of a missing right.
    return userName.compare(AdminUserName, Qt::CaseInsensitive) == 0;
}

const QStringList& UserRightNames()
{
    // These texts are stored in RIGHTFIELD and are part of the search key. A changed spelling
    // therefore counts as a new right: ensureRightsOnce adds a row for it and the row with the old
    // text stays. A name added to the list reaches existing users at the next EnsureRights.
    static const QStringList names{
        QStringLiteral("Benutzerverwaltung"),
        QStringLiteral("Anlagenverwaltung"),
        QStringLiteral("Verwaltung Steuerung"),
        QStringLiteral("Zeitsteuerung"),
        QStringLiteral("Personenverwaltung"),
        QStringLiteral("Funktionen"),
        QStringLiteral("Abgleich Steuerungen"),
        QStringLiteral("Protokolle"),
        QStringLiteral("Import/Export"),
        QStringLiteral("TavControl"),
        QStringLiteral("TavControlConfig"),
        QStringLiteral("TavTimeRec"),
        QStringLiteral("TavCollect"),
        QStringLiteral("TavPass"),
        QStringLiteral("Listen"),
    };
    return names;
}

// One operation's transaction 2 with both tables open. Commit() closes the tables and commits;
// leaving without it (an exception) closes the tables and rolls back, so a failed operation
// leaves neither half its rows nor an open transaction behind.
class tuserright::Frame {
public:
    explicit Frame(tuserright& owner) : m_owner(owner)
    {
        // A transaction 2 that is already running is joined, and end() finishes that one as well.
        if (ClientDatabase && !ClientDatabase->InTransaction(transuser))
            ClientDatabase->StartTransaction(transuser);
        // The destructor does not run for an object whose constructor throws, so a failed open has
        // to be undone here before the error goes on.
        try {
            openOnPrimaryKey(*owner.m_tblUser);
            openOnPrimaryKey(*owner.m_tblRights);
        } catch (...) {
            end(false);
            throw;
        }
    }
    ~Frame()
    {
        if (!m_done)
            end(false);
    }
    void Commit() { end(true); }

private:
    void end(bool commit)
    {
        // Set before the calls below, so the destructor does not enter end() a second time if one
        // of them throws.
        m_done = true;
        m_owner.m_tblUser->Close();
        m_owner.m_tblRights->Close();
        if (ClientDatabase && ClientDatabase->InTransaction(transuser))
            commit ? ClientDatabase->Commit(transuser) : ClientDatabase->Rollback(transuser);
    }

    tuserright& m_owner;
    bool m_done = false;
};

tuserright::tuserright()
    : m_tblUser(makeTable(kUserTable, transuser)), m_tblRights(makeTable(kRightsTable, transuser))
{
    // EnsureRights turns its errors into a warning, so a database error there still leaves a
    // constructed object.
    EnsureRights();
}

tuserright::~tuserright() = default;

void tuserright::EnsureRights()
{
    // Two programs starting together on a new database both find the user table empty, or both
    // miss a rights row, and insert it: the later one waits for the other's commit and then finds
    // the key taken. That row is what it wanted; the next round, in a new transaction, sees it.
    constexpr int kRounds = 3;
    const QString failed = QStringLiteral("Fehler beim Anlegen der Benutzerrechte!|%");
    for (int round = 1;; ++round) {
        try {
            ensureRightsOnce();
            return;
        } catch (const EDatabaseError& e) {
            // The continue starts the next round with a new Frame. A key violation in rounds 1 and
            // 2 is retried; in round 3 it is shown as a warning like any other database error.
            if (round < kRounds && (e.isKeyViolation() || e.isLockConflict()))
                continue;
            ShowWarning(failed, e.message());
            return;
        } catch (const std::exception& e) {
            ShowWarning(failed, QString::fromUtf8(e.what()));
            return;
        }
    }
}

void tuserright::ensureRightsOnce()
{
    Frame frame(*this);
    TTavTable& users = *m_tblUser;
    TTavTable& rights = *m_tblRights;
    if (users.IsEmpty()) {
        users.Insert();
        users.FieldByName(kUserName).SetString(AdminUserName);
        users.Post();
    }
    // The names are collected first, so the pass over the users is finished before rights rows are
    // written. A user ADMIN inserted above is among them.
    QStringList names;
    for (users.First(); !users.Eof(); users.Next())
        names << users.FieldByName(kUserName).AsString();
    for (const QString& user : names) {
        // Only the user spelt exactly "ADMIN" starts with its rights.
        const bool enabled = user == AdminUserName;
        for (const QString& right : UserRightNames()) {
            // Existing rows are skipped and keep their state, so running this at each start does
            // not reset rights that were changed. A user with 13 of the 15 rows gets just the 2
            // missing ones.
            if (rights.FindKey(QVariantList{user, right}))
                continue;
            rights.Insert();
            rights.FieldByName(kUserName).SetString(user);
            rights.FieldByName(kRight).SetString(right);
            rights.FieldByName(kEnabled).SetString(TTavQuery::BoolText(enabled));
            rights.Post();
        }
    }
    frame.Commit();
}

bool tuserright::SetCurrentUser(const QString& UserName)
{
    Frame frame(*this);
    // The empty name is refused before the search, so it can never become the current user.
    const bool found = !UserName.isEmpty() && m_tblUser->FindKey(UserName);
    if (found)
        m_currentUser = UserName;
    // Nothing was written; Commit is the regular way to end the Frame, while leaving without it
    // would mean a rollback.
    frame.Commit();
    return found;
}

bool tuserright::RightEnabled(const QString& RightName)
{
    if (m_currentUser.isEmpty())
        return false;
    // No Frame is opened here, because UserRightEnabled opens its own.
    return UserRightEnabled(m_currentUser, RightName);
}

bool tuserright::UserRightEnabled(const QString& UserName, const QString& RightName)
{
    Frame frame(*this);
    // A missing rights row gives the same answer as a disabled one.
    bool enabled = false;
    if (m_tblRights->FindKey(QVariantList{UserName, RightName}))
        enabled = m_tblRights->FieldByName(kEnabled).AsBoolean();
    frame.Commit();
    return enabled;
}

bool tuserright::SetUserRight(const QString& UserName, const QString& RightName, bool Enabled)
{
    Frame frame(*this);
    bool found = m_tblRights->FindKey(QVariantList{UserName, RightName});
    if (found) {
        m_tblRights->Edit();
        m_tblRights->FieldByName(kEnabled).SetString(TTavQuery::BoolText(Enabled));
        m_tblRights->Post();
    }
    frame.Commit();
    return found;
}

bool tuserright::AddUser(const QString& UserName)
{
    Frame frame(*this);
    // The search and the inserts share one transaction. If one of the 16 inserts (one user row, 15
    // rights rows) fails, the Frame takes all of them back and the error goes to the caller;
    // unlike in EnsureRights there is no second round.
    if (m_tblUser->FindKey(UserName)) {
        frame.Commit();
        return false;
    }
    m_tblUser->Insert();
    m_tblUser->FieldByName(kUserName).SetString(UserName);
    m_tblUser->Post();
    for (const QString& right : UserRightNames()) {
        m_tblRights->Insert();
        m_tblRights->FieldByName(kUserName).SetString(UserName);
        m_tblRights->FieldByName(kRight).SetString(right);
        m_tblRights->FieldByName(kEnabled).SetString(TTavQuery::BoolText(false));
        m_tblRights->Post();
    }
    frame.Commit();
    return true;
}

void tuserright::DeleteUser(const QString& UserName)
{
    Frame frame(*this);
    // The search uses only the first part of the key and so finds any rights row of the user. With
    // 15 rows the loop deletes 15 times and ends when the 16th search finds nothing. Rows whose
    // right name is no longer in UserRightNames go as well.
    while (m_tblRights->FindKey(UserName))
        m_tblRights->Delete();
    if (m_tblUser->FindKey(UserName))
        m_tblUser->Delete();
    frame.Commit();
}

bool tuserright::SetPassword(const QString& UserName, const QString& Password)
{
    try {
        // The Frame lives inside the try block, so its rollback is done before the handler answers
        // false.
        Frame frame(*this);
        if (!m_tblUser->FindKey(UserName)) {
            frame.Commit();
            return false;
        }
        m_tblUser->Edit();
        m_tblUser->FieldByName(kPassword).SetString(Password);
        m_tblUser->Post();
        frame.Commit();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void tuserright::GetUserList(QStringList& List)
{
    Frame frame(*this);
    // An error while reading is thrown on, and the names appended up to then stay in List.
    for (m_tblUser->First(); !m_tblUser->Eof(); m_tblUser->Next())
        List << m_tblUser->FieldByName(kUserName).AsString();
    frame.Commit();
}

QString tuserright::GetCurrentPassword()
{
    Frame frame(*this);
    // Stays empty without a current user, when that user's row no longer exists, and when no
    // password is stored; the caller cannot tell these cases apart.
    QString password;
    if (!m_currentUser.isEmpty() && m_tblUser->FindKey(m_currentUser))
        password = m_tblUser->FieldByName(kPassword).AsString();
    frame.Commit();
    return password;
}

bool tuserright::HasRight(const QString& rightName) const
{
    try {
        // RightEnabled opens and closes the member tables and so cannot be const. The cast is
        // allowed because CreateUserRights makes the object as non-const.
        return const_cast<tuserright*>(this)->RightEnabled(rightName);
    } catch (const std::exception&) {
        return false;
    }
}

void CreateUserRights()
{
    // A repeated call first withdraws and deletes the earlier object, so there is one at a time.
    FreeUserRights();
    UserRights = new tuserright;
    SetRightsProvider(UserRights);
}

void FreeUserRights()
{
    // The provider is withdrawn before the delete, so the form kit is not left with a pointer to a
    // deleted object. A provider set by someone else stays in place.
    if (GetRightsProvider() == UserRights)
        SetRightsProvider(nullptr);
    delete UserRights;
    UserRights = nullptr;
}

// --- login -------------------------------------------------------------------------------

TLoginCheck::TLoginCheck() : m_tblUser(makeTable(kUserTable, transmain))
{
    // The users are read once, in a read-only transaction of their own that ends at once: the
    // table keeps its rows, and the dialog waits for the user with nothing open.
    if (!ClientDatabase) {
        openOnPrimaryKey(*m_tblUser);
        return;
    }
    TTavTransaction read(ClientDatabase, TTavTransaction::ReadOnly);
    read.StartTransaction();
    m_tblUser->SetTransaction(&read);
    openOnPrimaryKey(*m_tblUser);
    read.Commit();
    // The transaction object is local to this constructor, so the table must let go of it before
    // it is destroyed.
    m_tblUser->SetTransaction(nullptr);
}

TLoginCheck::~TLoginCheck() = default;

QStringList TLoginCheck::UserNames()
{
    QStringList names;
    // This moves the cursor that CurrentRowUser reads, so a name search has to follow before
    // CurrentRowUser stands for the accepted user again.
    for (m_tblUser->First(); !m_tblUser->Eof(); m_tblUser->Next())
        names << m_tblUser->FieldByName(kUserName).AsString();
    return names;
}

QString TLoginCheck::PreselectedUser()
{
    const QStringList names = UserNames();
    // A failed login also writes "Enter" (1, 1), under the name "unbekannt" of nobody: only a
    // row whose name is a user counts.
    const TQueryResult last = SqlRead(QStringLiteral("select first 1 l.username from tbllog l where l.zelid = :action "
                                                     "and l.evttype = 1 and l.actionfield = 1 and exists (select 1 from "
                                                     "tbluser u where upper(u.username) = upper(l.username)) "
                                                     "order by l.datefield desc"),
                                      {{QStringLiteral("action"), QStringLiteral("Enter")}});
    const QString logged = last.IsEmpty() ? QString() : last.First()[QStringLiteral("username")].AsString();
    // Returns the spelling of the user table: a logged "anna" gives "Anna" if the table has it so.
    // Without a match a single user is offered, and with several users nobody.
    for (const QString& name : names)
        if (!logged.isEmpty() && name.compare(logged, Qt::CaseInsensitive) == 0)
            return name;
    return names.size() == 1 ? names.first() : QString();
}

QString TLoginCheck::CurrentRowUser()
{
    // The empty name returned without a current row makes SetCurrentUser answer false and keep its
    // user.
    if (m_tblUser->IsEmpty() || m_tblUser->RecNo() < 0)
        return QString();
    return m_tblUser->FieldByName(kUserName).AsString();
}

bool TLoginCheck::passwordMatches(const QString& userName, const QString& password, bool& found)
{
    // The search leaves the cursor on the user, which Login depends on afterwards. The found flag
    // lets CheckOK tell an unknown user from a wrong password.
    found = !userName.isEmpty() && m_tblUser->FindKey(userName);
    // Passwords are compared exactly, letter case included; no password equals the empty one.
    return found && m_tblUser->FieldByName(kPassword).AsString() == password;
}

TLoginCheck::Outcome TLoginCheck::CheckOK(const QString& userName, const QString& password)
{
    // Each call counts, also one without a chosen user. With a retry count of 3, the first two
    // failures give Retry and the third gives GiveUp.
    ++m_attempts;
    bool found = false;
    const bool matches = passwordMatches(userName, password, found);
    if (matches)
        return Accepted;
    if (!found) {
        ShowWarning(QStringLiteral("Kein Benutzer gewählt"));
    } else {
        // Action 2 keeps this row out of the search in PreselectedUser, which asks for action 1.
        // An unknown or empty user gets just the warning, with no row and no flag.
        WriteLogbook(QStringLiteral("Enter"), 1, 2);
        ShowWarning(QStringLiteral("Falsches Passwort"));
        SetDefaultBool(QStringLiteral("Failaccess"), true);
    }
    // A retry count of 0 or below never gives up.
    return m_attempts == GetDefaultInt(QStringLiteral("RetryCount"), 3) ? GiveUp : Retry;
}

bool TLoginCheck::Login(const ShowDialog& showDialog)
{
    bool result = false;
    try {
        TLoginCheck check;
        // The parameters are tried first, and if they do not match, the dialog still gets its
        // chance. That first try bypasses CheckOK, so it neither counts as an attempt nor shows a
        // warning. An empty showDialog function counts as a refusal.
        const QString user = GetParamValue(QStringLiteral("USER"));
        bool found = false;
        // The password is taken as written: stored passwords keep their letter case.
        if (!user.isEmpty() && check.passwordMatches(user, GetParamValueKeepCase(QStringLiteral("PASSWORD")), found))
            result = true;
        else
            result = showDialog && showDialog(check);
        // Both ways to success go through a password match, which left the cursor on the accepted
        // user. The current user thus gets the spelling of the table, not the one typed in.
        if (result && UserRights)
            UserRights->SetCurrentUser(check.CurrentRowUser());
    } catch (const std::exception&) {
        // The result may already be true when SetCurrentUser throws, so it is taken back here.
        result = false;
    }
    WriteLogbook(QStringLiteral("Enter"), 1, 1);
    return result;
}

} // namespace tav
