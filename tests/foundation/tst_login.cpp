// The login sequence without widgets and the program logbook rows it writes.
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/logbook.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/tavdatetime.h"
#include "foundation/platform/uiservices.h"
#include "foundation/rightshandler.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"
#include "tests/support/testdb.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using namespace tav::test;

namespace {

// The defaulted comparison lets whole lists of rows be compared at once. The date is left out and
// only decides the order in logRows().
struct LogRow {
    QString action;
    QString user;
    int evtType = 0;
    int actionCode = 0;
    bool operator==(const LogRow& o) const = default;
};

QList<LogRow> logRows()
{
    TTavQuery q;
    q.SetTransactionIndex(transmain);
    // DATEFIELD is the only order, so it must differ from row to row. The test clock sees to that
    // by moving on one second with each reading.
    q.SetSQL(QStringLiteral("SELECT ZELID, USERNAME, EVTTYPE, ACTIONFIELD FROM TBLLOG ORDER BY DATEFIELD"));
    q.Open();
    QList<LogRow> rows;
    for (q.First(); !q.Eof(); q.Next())
        rows << LogRow{q.Fields(0).AsString(), q.Fields(1).AsString(), q.Fields(2).AsInteger(), q.Fields(3).AsInteger()};
    // Ends the transaction that the query ran in, so reading the logbook leaves none running.
    ClientDatabase->Commit(transmain);
    return rows;
}

// The numbers of the client database's transactions that are running.
QList<int> runningTransactions()
{
    // An empty result means that none of the numbers from 0 to TransactionCount - 1 is in use. The
    // tests compare with an empty list, so a failure shows which transaction was left open.
    QList<int> running;
    for (int i = 0; i < TransactionCount; ++i)
        if (ClientDatabase->InTransaction(i))
            running << i;
    return running;
}

} // namespace

// init() and cleanup() run around every test function and every data row, so each of them starts
// with a fresh database and no rights object. The program directory and the clock are shared by
// all.
class TestLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginFromCommandLine_data();
    void loginFromCommandLine();
    void loginAttempts_data();
    void loginAttempts();
    void loginWithoutUserRightsObject();
    void logbookRows();
    void preselectedUser_data();
    void preselectedUser();
    void logbookFailureWarnsAndGoesOn();
    void logbookNamesNobodyInTheProgramLanguage();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    QTemporaryDir m_programDir;
    // Not reset between tests, so the times keep rising through the whole run. A test that needs a
    // certain time has to note the value first.
    int m_tick = 0;
};

void TestLogin::initTestCase()
{
    // No translation table: every text stays German.
    SetProgramFilePath(m_programDir.filePath(QStringLiteral("TavConfigPro")));
    // Comes after the path is set: the translator is to look in the temporary directory, which
    // holds no table.
    ResetTranslator();
    // Each reading of the clock is one second later, so logbook rows sort in writing order.
    SetClock([this] { return QDateTime(QDate(2026, 3, 1), QTime(8, 0)).addSecs(m_tick++); });
}

void TestLogin::init()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    // An empty command line, so that the arguments of the test program are not taken for login
    // parameters.
    SetCommandLine({});
}

void TestLogin::cleanup()
{
    // The rights object goes first, while the database is still there. Some tests create no rights
    // object, and one has already dropped the database; cleanup() runs after those as well.
    FreeUserRights();
    m_ui.reset();
    m_db.reset();
    ResetCommandLine();
}

void TestLogin::loginFromCommandLine_data()
{
    QTest::addColumn<QStringList>("params");
    QTest::addColumn<QString>("storedPassword");
    QTest::addColumn<bool>("dialogShown");
    QTest::addColumn<QString>("loggedIn"); // empty: the login failed

    QTest::newRow("no password for empty one") << QStringList{"USER=ADMIN"} << QString() << false << "ADMIN";
    // The user's name is found in any letter case, and the login then goes under the stored
    // spelling "ADMIN". The password two rows below has no such freedom: "GEHEIM" for "Geheim"
    // fails.
    QTest::newRow("user ignoring case") << QStringList{"user=admin"} << QString() << false << "ADMIN";
    QTest::newRow("password as written") << QStringList{"USER=ADMIN", "PASSWORD=Geheim"} << "Geheim" << false << "ADMIN";
    QTest::newRow("password in other case") << QStringList{"USER=ADMIN", "PASSWORD=GEHEIM"} << "Geheim" << true << "";
    QTest::newRow("password missing") << QStringList{"USER=ADMIN"} << "Geheim" << true << "";
    QTest::newRow("unknown user") << QStringList{"USER=nobody"} << QString() << true << "";
    QTest::newRow("no parameters") << QStringList{} << QString() << true << "";
}

void TestLogin::loginFromCommandLine()
{
    QFETCH(QStringList, params);
    QFETCH(QString, storedPassword);
    QFETCH(bool, dialogShown);
    QFETCH(QString, loggedIn);

    CreateUserRights();
    // A second user, so that the list offered to the dialog is more than the ADMIN entry.
    QVERIFY(UserRights->AddUser(QStringLiteral("Meier")));
    if (!storedPassword.isEmpty())
        QVERIFY(UserRights->SetPassword(AdminUserName, storedPassword));
    SetCommandLine(params);

    QStringList listed;
    bool shown = false;
    QList<int> runningWhileShown;
    // The callback stands for the dialog. It is reached only when the command line did not log
    // anybody in, and its false counts as a cancel, so the whole login fails.
    const bool ok = TLoginCheck::Login([&](TLoginCheck& check) {
        shown = true;
        listed = check.UserNames();
        runningWhileShown = runningTransactions();
        return false; // cancelled
    });
    QCOMPARE(ok, !loggedIn.isEmpty());
    QCOMPARE(shown, dialogShown);
    // Neither the dialog's wait nor the program's run after the login holds a transaction open.
    QCOMPARE(runningWhileShown, QList<int>());
    QCOMPARE(runningTransactions(), QList<int>());
    if (shown)
        QCOMPARE(listed, (QStringList{"ADMIN", "Meier"}));
    QCOMPARE(UserRights->GetCurrentUser(), loggedIn);
    const QString logged = loggedIn.isEmpty() ? QStringLiteral("unbekannt") : loggedIn;
    // One row in either case: a failed login is written as "Enter" (1, 1) too, but under
    // "unbekannt". A wrong password on the command line adds no row with code 2, unlike one typed
    // into the dialog.
    QCOMPARE(logRows(), (QList<LogRow>{{"Enter", logged, 1, 1}}));
}

void TestLogin::loginAttempts_data()
{
    QTest::addColumn<int>("retryCount");
    QTest::addColumn<QStringList>("tries"); // "user|password"; the dialog is cancelled after the last
    QTest::addColumn<int>("checked");       // attempts the dialog made before it closed
    QTest::addColumn<QString>("loggedIn");
    QTest::addColumn<int>("wrongPasswords");
    QTest::addColumn<int>("noUserWarnings");

    // The third entry has the right word in the wrong letter case and so counts as wrong.
    const QStringList threeWrong{"Meier|x", "Meier|y", "Meier|GEHEIM"};
    // The right password stands fourth and is not reached: the third wrong one uses up the limit
    // of 3, so 3 attempts are made and nobody is logged in.
    QTest::newRow("three wrong give up") << 3 << threeWrong + QStringList{"Meier|Geheim"} << 3 << "" << 3 << 0;
    QTest::newRow("third try right") << 3 << QStringList{"Meier|x", "meier|", "Meier|Geheim"} << 3 << "Meier" << 2 << 0;
    // An empty and an unknown user name both give the warning that no user is chosen. They use up
    // the limit of 2 without counting as wrong passwords, so the valid third try is not made.
    QTest::newRow("no user counts as attempt") << 2 << QStringList{"|Geheim", "ghost|Geheim", "Meier|Geheim"} << 2 << ""
                                               << 0 << 2;
    // With 0 there is no limit: four wrong passwords are followed by a fifth attempt that
    // succeeds.
    QTest::newRow("zero never gives up") << 0 << threeWrong + QStringList{"Meier|a", "Meier|Geheim"} << 5 << "Meier" << 4 << 0;
    QTest::newRow("negative never gives up") << -1 << threeWrong << 3 << "" << 3 << 0;
    QTest::newRow("cancelled without a try") << 3 << QStringList{} << 0 << "" << 0 << 0;
}

void TestLogin::loginAttempts()
{
    QFETCH(int, retryCount);
    QFETCH(QStringList, tries);
    QFETCH(int, checked);
    QFETCH(QString, loggedIn);
    QFETCH(int, wrongPasswords);
    QFETCH(int, noUserWarnings);

    CreateUserRights();
    QVERIFY(UserRights->AddUser(QStringLiteral("Meier")));
    QVERIFY(UserRights->SetPassword(QStringLiteral("Meier"), QStringLiteral("Geheim")));
    SetDefaultInt(QStringLiteral("RetryCount"), retryCount);
    // Set to false beforehand, so that the check at the end shows whether this login changed it.
    SetDefaultBool(QStringLiteral("Failaccess"), false);

    int attempts = 0;
    QList<int> runningWhileShown;
    const bool ok = TLoginCheck::Login([&](TLoginCheck& check) {
        // What the dialog does with each press of OK, waiting for the user before each.
        for (const QString& t : tries) {
            runningWhileShown += runningTransactions();
            const QStringList parts = t.split(QLatin1Char('|'));
            const TLoginCheck::Outcome outcome = check.CheckOK(parts[0], parts[1]);
            // Read after every attempt because check belongs to Login() and cannot be asked once
            // that has returned.
            attempts = check.Attempts();
            // An outcome that is neither Accepted nor GiveUp goes on to the next try, as the
            // dialog would stay open. Running out of tries is the cancel.
            if (outcome == TLoginCheck::Accepted)
                return true;
            if (outcome == TLoginCheck::GiveUp)
                return false;
        }
        return false;
    });
    QCOMPARE(attempts, checked);
    QCOMPARE(ok, !loggedIn.isEmpty());
    QCOMPARE(UserRights->GetCurrentUser(), loggedIn);
    QCOMPARE(runningWhileShown, QList<int>());
    QCOMPARE(runningTransactions(), QList<int>());

    QList<LogRow> expected;
    // Each wrong password has its own row with code 2, written before the closing row with code 1.
    // For "third try right" that makes two rows for "unbekannt", then one for "Meier". A missing
    // user gives a warning but no row.
    for (int i = 0; i < wrongPasswords; ++i)
        expected << LogRow{"Enter", "unbekannt", 1, 2};
    expected << LogRow{"Enter", loggedIn.isEmpty() ? QStringLiteral("unbekannt") : loggedIn, 1, 1};
    QCOMPARE(logRows(), expected);
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).count(QStringLiteral("Falsches Passwort")), wrongPasswords);
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).count(QStringLiteral("Kein Benutzer gewählt")), noUserWarnings);
    // The total rules out any warning besides the two kinds counted above.
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), wrongPasswords + noUserWarnings);
    // One wrong password sets the flag, and a successful login afterwards does not clear it:
    // "third try right" ends with true. Attempts without a valid user leave it false.
    QCOMPARE(GetDefaultBool(QStringLiteral("Failaccess"), false), wrongPasswords > 0);
}

void TestLogin::loginWithoutUserRightsObject()
{
    // A program without the rights object still logs in; the row names nobody.
    SetCommandLine({QStringLiteral("USER=ADMIN")});
    {
        tuserright made; // only makes the user ADMIN
    }
    // An empty callback will do, since the command line is enough here and no dialog is needed.
    QVERIFY(TLoginCheck::Login({}));
    QCOMPARE(logRows(), (QList<LogRow>{{"Enter", "unbekannt", 1, 1}}));

    // Without a user table the login fails, and the row is still written.
    m_db->exec(QStringLiteral("DROP TABLE TBLUSERRIGHTS"));
    m_db->exec(QStringLiteral("DROP TABLE TBLUSER"));
    bool shown = false;
    // The lambda sets the flag and returns true, so it would accept the login if it were called.
    // That Login() fails with shown still false means the dialog was not offered at all.
    QVERIFY(!TLoginCheck::Login([&](TLoginCheck&) { return shown = true; }));
    QVERIFY(!shown);
    // The row of the successful login above plus one for the failed login.
    QCOMPARE(logRows().size(), 2);
}

void TestLogin::logbookRows()
{
    QVERIFY(WriteLogbook(QStringLiteral("Exit"), 2, 1)); // no rights object
    CreateUserRights();
    QVERIFY(WriteLogbook(QStringLiteral("Enter"), 1, 2)); // nobody logged in
    QVERIFY(UserRights->SetCurrentUser(QStringLiteral("admin")));
    // The value that the next reading of the clock will use. WriteLogbook() below must take its
    // time from that reading, so the row's time is 8:00 plus this many seconds.
    const int tick = m_tick;
    QVERIFY(WriteLogbook(QStringLiteral("Exit"), 2, 1));
    // The last row says "admin", as passed to SetCurrentUser(), not the stored "ADMIN".
    QCOMPARE(logRows(), (QList<LogRow>{{"Exit", "unbekannt", 2, 1}, {"Enter", "unbekannt", 1, 2}, {"Exit", "admin", 2, 1}}));
    QVERIFY(!ClientDatabase->InTransaction(translog));

    TTavQuery q;
    q.SetTransactionIndex(transmain);
    // The clock only moves forward, so the latest date belongs to the row written last.
    q.SetSQL(QStringLiteral("SELECT MAX(DATEFIELD) FROM TBLLOG"));
    q.Open();
    QCOMPARE(q.Fields(0).AsDateTime().toWallClock(), QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs(tick));
    ClientDatabase->Commit(transmain);
    QVERIFY(m_ui->shown().isEmpty());
}

void TestLogin::preselectedUser_data()
{
    QTest::addColumn<QStringList>("users");     // besides ADMIN; "-ADMIN" deletes it
    QTest::addColumn<QStringList>("logbook");   // "action/user/type/code", oldest first
    // An empty name means that nobody is preselected.
    QTest::addColumn<QString>("chosen");

    QTest::newRow("only user") << QStringList{} << QStringList{} << "ADMIN";
    QTest::newRow("only user, not ADMIN") << QStringList{"Meier", "-ADMIN"} << QStringList{} << "Meier";
    // With more than one user and no login on record there is nothing to choose by, so the choice
    // stays empty.
    QTest::newRow("several users, no login yet") << QStringList{"Meier"} << QStringList{} << "";
    // The newest row is Huber's exit, but only "Enter" rows count, and the newest of those is
    // Meier's.
    QTest::newRow("last login") << QStringList{"Meier", "Huber"}
                                << QStringList{"Enter/Huber/1/1", "Enter/Meier/1/1", "Exit/Huber/2/1"} << "Meier";
    // A failed login is written as "Enter" (1, 1) too, under the name of nobody.
    QTest::newRow("failed login after it") << QStringList{"Meier"}
                                           << QStringList{"Enter/Meier/1/1", "Enter/unbekannt/1/2", "Enter/unbekannt/1/1"}
                                           << "Meier";
    // The logbook's spelling serves for the search only; the name returned is the user's own.
    QTest::newRow("name in other case") << QStringList{"Meier"} << QStringList{"Enter/MEIER/1/1"} << "Meier";
    // Schulz is not among the users, so the search goes on to the older login of Huber.
    QTest::newRow("last user deleted since") << QStringList{"Meier", "Huber"}
                                             << QStringList{"Enter/Huber/1/1", "Enter/Schulz/1/1"} << "Huber";
}

void TestLogin::preselectedUser()
{
    QFETCH(QStringList, users);
    QFETCH(QStringList, logbook);
    QFETCH(QString, chosen);
    CreateUserRights();
    // Taken in the order given: in {"Meier", "-ADMIN"} Meier exists before ADMIN is deleted, so
    // there is a user at every moment.
    for (const QString& user : users) {
        if (user.startsWith(QLatin1Char('-')))
            UserRights->DeleteUser(user.mid(1));
        else
            QVERIFY(UserRights->AddUser(user));
    }
    // Inserted directly because WriteLogbook() takes no user name and would write the current
    // user. "Enter/Huber/1/1" is split into action, user, type and code.
    for (const QString& row : logbook) {
        const QStringList f = row.split(QLatin1Char('/'));
        TTavQuery q;
        q.SetTransactionIndex(transmain);
        q.SetSQL(QStringLiteral("INSERT INTO TBLLOG (ZELID, USERNAME, EVTTYPE, ACTIONFIELD, DATEFIELD) "
                                "VALUES (:a, :u, :t, :c, :d)"));
        q.ParamByName(QStringLiteral("a")).SetString(f[0]);
        q.ParamByName(QStringLiteral("u")).SetString(f[1]);
        q.ParamByName(QStringLiteral("t")).SetInteger(f[2].toInt());
        q.ParamByName(QStringLiteral("c")).SetInteger(f[3].toInt());
        q.ParamByName(QStringLiteral("d")).SetDateTime(TDateTime::now()); // one second later each
        q.ExecSQL();
        ClientDatabase->Commit(transmain);
    }
    // Used without Login(), so no dialog or command line takes part: the users and the logbook
    // rows alone decide.
    TLoginCheck check;
    QCOMPARE(check.PreselectedUser(), chosen);
}

void TestLogin::logbookFailureWarnsAndGoesOn()
{
    m_db->exec(QStringLiteral("DROP TABLE TBLLOG"));
    // The failure comes back as false with a warning and not as an exception, so a program can go
    // on without its logbook.
    QVERIFY(!WriteLogbook(QStringLiteral("Enter"), 1, 1));
    const QStringList warnings = m_ui->texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("TBLLOG"), Qt::CaseInsensitive), qPrintable(warnings.first()));
    // The failed insert must not leave its transaction running.
    QVERIFY(!ClientDatabase->InTransaction(translog));

    // Without a database the entry is lost the same way.
    m_ui->clear();
    // cleanup() resets the pointer once more later, which does nothing on an empty one.
    m_db.reset();
    QVERIFY(!WriteLogbook(QStringLiteral("Exit"), 2, 1));
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
}

void TestLogin::logbookNamesNobodyInTheProgramLanguage()
{
    QFile table(m_programDir.filePath(QStringLiteral("Trans.EN")));
    QVERIFY(table.open(QIODevice::WriteOnly));
    // One entry per line, the German text and its translation divided by a semicolon.
    table.write("unbekannt;unknown\r\n");
    table.close();
    // Makes the translator forget that there was no table, so that it finds the new one.
    ResetTranslator();
    // The result is kept and checked only after the table is gone. A failing check returns at once
    // and would leave the file in the shared program directory, where later tests would get
    // English texts.
    const bool written = WriteLogbook(QStringLiteral("Exit"), 2, 1);
    QFile::remove(table.fileName());
    // The second reset, after the removal, brings the German texts back for whatever runs next.
    ResetTranslator();
    QVERIFY(written);
    QCOMPARE(logRows(), (QList<LogRow>{{"Exit", "unknown", 2, 1}}));
}

// The whole sequence runs without a GUI application, with callbacks in place of the dialog.
QTEST_GUILESS_MAIN(TestLogin)
#include "tst_login.moc"
