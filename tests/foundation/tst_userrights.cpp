// Users and their rights on a fresh database, and the form kit asking them.
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/rightshandler.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"
#include "tests/support/testdb.h"

#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>
#include <thread>

using namespace tav;
using namespace tav::test;

namespace {

// "T"/"F" of every rights row of a user (by the exact stored name), in right-name order.
QMap<QString, QString> storedRights(const QString& user)
{
    TTavQuery q;
    q.SetTransactionIndex(transmain);
    q.SetSQL(QStringLiteral("SELECT RIGHTFIELD, ENABLED FROM TBLUSERRIGHTS WHERE USERNAME = :u"));
    q.ParamByName(QStringLiteral("u")).SetString(user);
    q.Open();
    // The query has no ORDER BY; the map does the sorting by its keys. Two rows with the same
    // right name would fold into the later one read, so a comparison with this map does not show
    // duplicates.
    QMap<QString, QString> rights;
    for (q.First(); !q.Eof(); q.Next())
        rights.insert(q.Fields(0).AsString(), q.Fields(1).AsString());
    // Ends the read transaction, so the next call reads in a new one and not in the state seen
    // here.
    ClientDatabase->Commit(transmain);
    return rights;
}

// The expected counterpart to storedRights: the same value for each name in UserRightNames().
// Since QMap compares keys and values, a missing row, a surplus row and a wrong value each fail
// the test.
QMap<QString, QString> allRights(const QString& value)
{
    QMap<QString, QString> rights;
    for (const QString& r : UserRightNames())
        rights.insert(r, value);
    return rights;
}

QVariant storedPassword(const QString& user)
{
    TTavQuery q;
    q.SetTransactionIndex(transmain);
    q.SetSQL(QStringLiteral("SELECT PASSWORDFIELD FROM TBLUSER WHERE USERNAME = :u"));
    q.ParamByName(QStringLiteral("u")).SetString(user);
    q.Open();
    // Keeps three cases apart: a null variant is a row whose password is NULL, a text is the
    // stored password, and "<no row>" means the user does not exist. Without the marker a missing
    // user would look like one without a password.
    QVariant v = q.IsEmpty() ? QVariant(QStringLiteral("<no row>")) : q.Fields(0).Value();
    ClientDatabase->Commit(transmain);
    return v;
}

} // namespace

// Constructing a tuserright is itself the step under test: it fills in the users and rights rows.
// The tests then read the tables with their own SQL in transmain, so a result does not rest on the
// class confirming itself, and check that transuser has not been left open.
class TestUserRights : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs init and cleanup around each test function and each data row, so no test sees
    // the rows of another.
    void init();
    void cleanup();

    void newDatabaseGetsAdminWithAllRights();
    // Qt Test finds this slot by its name: the test function's name plus "_data".
    void ensureRightsCompletesExistingUsers_data();
    void ensureRightsCompletesExistingUsers();
    void ensureRightsErrorWarnsAndRollsBack();
    void adminMadeMeanwhileByAnotherProgram();
    void addAndDeleteUsers();
    void currentUserAndRights();
    void formKitAsksTheCurrentUser();
    void passwords();
    void databaseErrorsReachTheCaller();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    QTemporaryDir m_programDir;
};

void TestUserRights::initTestCase()
{
    // No translation table: every text stays German.
    SetProgramFilePath(m_programDir.filePath(QStringLiteral("TavConfigPro")));
    // The test for the failing rights table compares the German start of the warning and relies on
    // this untranslated state.
    ResetTranslator();
}

void TestUserRights::init()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    // A failure here keeps Qt Test from running the test function, and the database's own error
    // text goes into the report.
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    SetCommandLine({});
}

void TestUserRights::cleanup()
{
    // A failed check returns from the test at once and can leave the global rights object behind,
    // so it is freed here, while its database still exists. The call also runs after tests that
    // never made one or have already freed it.
    FreeUserRights();
    m_ui.reset();
    m_db.reset();
    ResetCommandLine();
}

void TestUserRights::newDatabaseGetsAdminWithAllRights()
{
    tuserright rights;
    QStringList users;
    rights.GetUserList(users);
    QCOMPARE(users, QStringList{AdminUserName});
    // The password column of the new ADMIN is NULL, not an empty text.
    QVERIFY(storedPassword(AdminUserName).isNull());
    QCOMPARE(storedRights(AdminUserName), allRights(QStringLiteral("T")));
    QVERIFY(m_ui->shown().isEmpty());
    QVERIFY(!ClientDatabase->InTransaction(transuser));

    // A second construction changes nothing.
    tuserright again;
    // GetUserList appends to the list it gets; without clearing, ADMIN would be in it twice.
    users.clear();
    again.GetUserList(users);
    QCOMPARE(users, QStringList{AdminUserName});
}

void TestUserRights::ensureRightsCompletesExistingUsers_data()
{
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QStringList>("presetRows"); // "user|right|T/F"
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("enabledValue"); // of the rows made by EnsureRights
    QTest::addColumn<QStringList>("keptRows");

    // Only the exact spelling ADMIN gets rights switched on. A user "admin" gets "F" rows like
    // anybody else, and no second ADMIN is added beside it.
    QTest::newRow("lower-case admin gets nothing") << QStringList{"admin"} << QStringList{} << "admin" << "F" << QStringList{};
    QTest::newRow("ADMIN beside others") << QStringList{"ADMIN", "Hans"} << QStringList{} << "ADMIN" << "T" << QStringList{};
    QTest::newRow("other user disabled") << QStringList{"ADMIN", "Hans"} << QStringList{} << "Hans" << "F" << QStringList{};
    // Hans starts with two rows set to "T". The missing rights are added as "F", and the two keep
    // their "T".
    QTest::newRow("existing rows kept") << QStringList{"Hans"} << QStringList{"Hans|Listen|T", "Hans|TavPass|T"} << "Hans"
                                        << "F" << QStringList{"Listen", "TavPass"};
    // The reverse case: ADMIN's missing rows come as "T", but the "F" already stored for
    // Protokolle is not switched on.
    QTest::newRow("existing ADMIN row kept off") << QStringList{"ADMIN"} << QStringList{"ADMIN|Protokolle|F"} << "ADMIN"
                                                 << "T" << QStringList{"Protokolle"};
}

void TestUserRights::ensureRightsCompletesExistingUsers()
{
    QFETCH(QStringList, users);
    QFETCH(QStringList, presetRows);
    QFETCH(QString, user);
    QFETCH(QString, enabledValue);
    QFETCH(QStringList, keptRows);

    for (const QString& u : users) {
        TTavQuery q;
        q.SetTransactionIndex(transmain);
        q.SetSQL(QStringLiteral("INSERT INTO TBLUSER (USERNAME, PASSWORDFIELD) VALUES (:u, 'x')"));
        q.ParamByName(QStringLiteral("u")).SetString(u);
        q.ExecSQL();
    }
    // Starts with the value that new rows get; the preset rows of the checked user then overwrite
    // their own entries. For "Hans|Listen|T" the parts are Hans, Listen and T, so
    // expected["Listen"] changes from "F" to "T".
    QMap<QString, QString> expected = allRights(enabledValue);
    for (const QString& row : presetRows) {
        const QStringList parts = row.split(QLatin1Char('|'));
        TTavQuery q;
        q.SetTransactionIndex(transmain);
        q.SetSQL(QStringLiteral("INSERT INTO TBLUSERRIGHTS (USERNAME, RIGHTFIELD, ENABLED) VALUES (:u, :r, :e)"));
        q.ParamByName(QStringLiteral("u")).SetString(parts[0]);
        q.ParamByName(QStringLiteral("r")).SetString(parts[1]);
        q.ParamByName(QStringLiteral("e")).SetString(parts[2]);
        q.ExecSQL();
        if (parts[0] == user)
            expected[parts[1]] = parts[2];
    }
    // The rows must be committed before the tuserright is made, since its work runs in a different
    // transaction that would not see them otherwise.
    ClientDatabase->Commit(transmain);

    tuserright rights;
    QStringList list;
    rights.GetUserList(list);
    QCOMPARE(list, users); // no ADMIN added to a table that has users
    QCOMPARE(storedRights(user), expected);
    // The class must give the same answer as the table for the rows it found already there.
    for (const QString& kept : keptRows)
        QCOMPARE(rights.UserRightEnabled(user, kept), expected[kept] == QLatin1String("T"));
}

void TestUserRights::ensureRightsErrorWarnsAndRollsBack()
{
    // With the table gone the constructor fails on the rights. It does not throw but shows one
    // warning.
    m_db->exec(QStringLiteral("DROP TABLE TBLUSERRIGHTS"));
    tuserright rights;
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
    QVERIFY(m_ui->texts(QStringLiteral("warning")).first().startsWith(QStringLiteral("Fehler beim Anlegen der Benutzerrechte!")));
    QVERIFY(!ClientDatabase->InTransaction(transuser));
    // The ADMIN row is absent as well: user and rights are made together or not at all.
    QCOMPARE(storedPassword(AdminUserName).toString(), QStringLiteral("<no row>"));
}

// Two first starts at once: the other program inserted ADMIN first and commits while this one
// waits on the row. The row is what this start wanted: no error, and ADMIN gets every right.
void TestUserRights::adminMadeMeanwhileByAnotherProgram()
{
    TTavBaseDatabase other;
    other.Open(m_db->path(), QStringLiteral("masterkey"));
    // A second connection with its own transaction plays the other program. Its insert stays
    // uncommitted until the thread below commits it.
    TTavTransaction otherStart(&other);
    otherStart.StartTransaction();
    {
        TTavQuery q;
        q.SetTransaction(&otherStart);
        q.SetSQL(QStringLiteral("INSERT INTO TBLUSER (USERNAME) VALUES (:u)"));
        q.ParamByName(QStringLiteral("u")).SetString(AdminUserName);
        q.ExecSQL();
    }
    // Long enough for this start to reach the row and wait for it.
    std::thread commitLater([&otherStart] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        otherStart.Commit();
    });
    // The constructor runs on this thread while the other one sleeps, so it meets the uncommitted
    // ADMIN row.
    tuserright rights;
    // The join comes before any check: a failed check would leave the function, and destroying a
    // thread that is still joinable ends the whole program. It also makes sure that the commit is
    // done before the connection closes.
    commitLater.join();
    other.Close();
    QVERIFY2(m_ui->texts(QStringLiteral("warning")).isEmpty(), qPrintable(m_ui->texts().join(QLatin1Char('/'))));
    QVERIFY(!ClientDatabase->InTransaction(transuser));
    QStringList users;
    rights.GetUserList(users);
    QCOMPARE(users, QStringList{AdminUserName});
    QCOMPARE(storedRights(AdminUserName), allRights(QStringLiteral("T")));
}

void TestUserRights::addAndDeleteUsers()
{
    tuserright rights;
    QVERIFY(rights.AddUser(QStringLiteral("Meier")));
    QCOMPARE(storedRights(QStringLiteral("Meier")), allRights(QStringLiteral("F")));
    // Names are compared ignoring case.
    QVERIFY(!rights.AddUser(QStringLiteral("MEIER")));
    QVERIFY(!rights.AddUser(QStringLiteral("admin")));
    QVERIFY(rights.AddUser(QStringLiteral("Abel")));

    // The entry already in the list shows that GetUserList appends. ADMIN stands before Abel, as
    // in a case-sensitive order where "D" comes before "b"; ignoring case, Abel would be first.
    QStringList users{QStringLiteral("kept")};
    rights.GetUserList(users);
    QCOMPARE(users, (QStringList{"kept", "ADMIN", "Abel", "Meier"}));

    // Deleting ignores case too: "meier" removes the user stored as "Meier" along with the rights
    // rows, and the other users keep theirs.
    rights.DeleteUser(QStringLiteral("meier"));
    QVERIFY(storedRights(QStringLiteral("Meier")).isEmpty());
    QCOMPARE(storedPassword(QStringLiteral("Meier")).toString(), QStringLiteral("<no row>"));
    QCOMPARE(storedRights(QStringLiteral("Abel")), allRights(QStringLiteral("F")));
    QCOMPARE(storedRights(AdminUserName), allRights(QStringLiteral("T")));
    rights.DeleteUser(QStringLiteral("nobody")); // nothing to delete
    QVERIFY(!ClientDatabase->InTransaction(transuser));

    // A deleted user can be made again, with fresh rights rows.
    QVERIFY(rights.AddUser(QStringLiteral("Meier")));
    QCOMPARE(storedRights(QStringLiteral("Meier")), allRights(QStringLiteral("F")));
}

void TestUserRights::currentUserAndRights()
{
    tuserright rights;
    QVERIFY(rights.AddUser(QStringLiteral("Meier")));
    QCOMPARE(rights.GetCurrentUser(), QString());
    // Without a current user the answer is no, not an error.
    QVERIFY(!rights.RightEnabled(QStringLiteral("Listen"))); // nobody logged in

    QVERIFY(!rights.SetCurrentUser(QStringLiteral("nobody")));
    QVERIFY(!rights.SetCurrentUser(QString()));
    QCOMPARE(rights.GetCurrentUser(), QString());

    QVERIFY(rights.SetCurrentUser(QStringLiteral("admin")));
    QCOMPARE(rights.GetCurrentUser(), QStringLiteral("admin")); // the case passed, not the stored one
    QVERIFY(rights.RightEnabled(QStringLiteral("Listen")));
    QVERIFY(rights.RightEnabled(QStringLiteral("import/export")));
    QVERIFY(!rights.RightEnabled(QStringLiteral("Kaffeeküche")));

    // A failed change of user leaves the one before it logged in.
    QVERIFY(!rights.SetCurrentUser(QStringLiteral("ghost")));
    QCOMPARE(rights.GetCurrentUser(), QStringLiteral("admin"));

    // The change counts at once for the current user, although that one was set as "admin" and the
    // right is written for "ADMIN".
    QVERIFY(rights.SetUserRight(QStringLiteral("ADMIN"), QStringLiteral("Listen"), false));
    QVERIFY(!rights.RightEnabled(QStringLiteral("Listen")));
    // User and right are both given in another case than stored; the existing "Protokolle" row is
    // updated.
    QVERIFY(rights.SetUserRight(QStringLiteral("meier"), QStringLiteral("protokolle"), true));
    QVERIFY(rights.UserRightEnabled(QStringLiteral("Meier"), QStringLiteral("Protokolle")));
    QCOMPARE(storedRights(QStringLiteral("Meier")).value(QStringLiteral("Protokolle")), QStringLiteral("T"));
    // An unknown right or an unknown user gives false and does not throw.
    QVERIFY(!rights.SetUserRight(QStringLiteral("Meier"), QStringLiteral("Kaffeeküche"), true));
    QVERIFY(!rights.SetUserRight(QStringLiteral("ghost"), QStringLiteral("Listen"), true));
    QVERIFY(!rights.UserRightEnabled(QStringLiteral("ghost"), QStringLiteral("Listen")));
    QVERIFY(!ClientDatabase->InTransaction(transuser));
}

void TestUserRights::formKitAsksTheCurrentUser()
{
    QVERIFY(CurrentUserHasRight(QStringLiteral("Listen"))); // no rights object: everything allowed
    CreateUserRights();
    QVERIFY(UserRights);
    // The cast gives both sides the same pointer type: the provider is known to the form kit only
    // through its interface.
    QCOMPARE(GetRightsProvider(), static_cast<IRightsProvider*>(UserRights));
    // The handler is made once and asked in four situations. It holds no answer of its own: it
    // says no before login, yes for ADMIN, no once the right is taken away, and yes again when the
    // rights object is gone.
    const tevaluaterights handler = RightHandler(QStringLiteral("Personenverwaltung"));
    QVERIFY(!handler(nullptr, 0)); // no one logged in yet
    QVERIFY(UserRights->SetCurrentUser(AdminUserName));
    QVERIFY(handler(nullptr, 7));
    QVERIFY(UserRights->SetUserRight(AdminUserName, QStringLiteral("Personenverwaltung"), false));
    QVERIFY(!handler(nullptr, 0));

    FreeUserRights();
    QVERIFY(!UserRights);
    QCOMPARE(GetRightsProvider(), nullptr);
    QVERIFY(handler(nullptr, 0));
}

void TestUserRights::passwords()
{
    tuserright rights;
    QCOMPARE(rights.GetCurrentPassword(), QString()); // no current user
    QVERIFY(rights.SetCurrentUser(AdminUserName));
    QCOMPARE(rights.GetCurrentPassword(), QString()); // none stored

    // Blanks at both ends and the umlauts must come back unchanged, so nothing may trim or recode
    // the password on its way.
    QVERIFY(rights.SetPassword(QStringLiteral("admin"), QStringLiteral(" Geheim äß ")));
    QCOMPARE(storedPassword(AdminUserName).toString(), QStringLiteral(" Geheim äß "));
    QCOMPARE(rights.GetCurrentPassword(), QStringLiteral(" Geheim äß "));
    QVERIFY(rights.SetPassword(AdminUserName, QString()));
    QCOMPARE(rights.GetCurrentPassword(), QString());

    QVERIFY(!rights.SetPassword(QStringLiteral("ghost"), QStringLiteral("x")));
    // A write the column refuses answers false and leaves the stored password.
    QVERIFY(rights.SetPassword(AdminUserName, QStringLiteral("alt")));
    // 51 characters are more than the column takes. SetPassword turns the database error into
    // false, unlike AddUser, which passes it on.
    QVERIFY(!rights.SetPassword(AdminUserName, QString(51, QLatin1Char('x'))));
    QCOMPARE(storedPassword(AdminUserName).toString(), QStringLiteral("alt"));
    QVERIFY(m_ui->shown().isEmpty());
    QVERIFY(!ClientDatabase->InTransaction(transuser));
}

void TestUserRights::databaseErrorsReachTheCaller()
{
    // Uses the global object, not a local one, because the last check goes through
    // CurrentUserHasRight, which asks the registered provider.
    CreateUserRights();
    QVERIFY(UserRights->SetCurrentUser(AdminUserName));
    // A leftover rights row of a user that does not exist lets AddUser fail at its last right:
    // nothing of the half-made user stays.
    m_db->exec(QStringLiteral("INSERT INTO TBLUSERRIGHTS (USERNAME, RIGHTFIELD, ENABLED) VALUES ('Meier', 'Listen', 'T')"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, UserRights->AddUser(QStringLiteral("Meier")));
    QVERIFY(!ClientDatabase->InTransaction(transuser));
    QCOMPARE(storedPassword(QStringLiteral("Meier")).toString(), QStringLiteral("<no row>"));
    // Only the leftover row remains; the rights that AddUser had inserted before the clash are
    // rolled back with the user row.
    QCOMPARE(storedRights(QStringLiteral("Meier")), (QMap<QString, QString>{{"Listen", "T"}}));

    m_db->exec(QStringLiteral("DROP TABLE TBLUSERRIGHTS"));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, UserRights->UserRightEnabled(AdminUserName, QStringLiteral("Listen")));
    // The transaction must be closed even when the call leaves by an exception, or the next use of
    // transuser would start inside it.
    QVERIFY(!ClientDatabase->InTransaction(transuser));
    // The form kit's question denies instead of throwing.
    QVERIFY(!CurrentUserHasRight(QStringLiteral("Listen")));
}

// Runs the tests with a QCoreApplication, so no display is needed; the scripted UI stands in for
// message windows.
QTEST_GUILESS_MAIN(TestUserRights)
#include "tst_userrights.moc"
