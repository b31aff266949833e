// The login dialog driven through its widgets, offscreen, and the start-up hooks around it.
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/access.h"
#include "foundation/forms/okpanel.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/startup.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tav;
using namespace tav::test;

namespace {

// Runs action on the login dialog once it is shown modally.
void onLoginForm(std::function<void(Tfaccess*)> action)
{
    // Counter and polling function live on the heap because the timer calls them after this
    // function has returned.
    auto tries = std::make_shared<int>(0);
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [action, tries, poll] {
        // The cast gives null while no modal widget is active or another kind of window is, and
        // the poll then tries again.
        if (auto* form = qobject_cast<Tfaccess*>(QApplication::activeModalWidget())) {
            action(form);
            return;
        }
        // With 200 tries 10 ms apart the form has about two seconds to appear. After that the
        // action is dropped.
        if (++*tries < 200)
            QTimer::singleShot(10, *poll);
    };
    // Nothing runs until an event loop does, and that is the modal loop of the login itself.
    // Callers must therefore call onLoginForm before the blocking login call.
    QTimer::singleShot(0, *poll);
}

// Enters a login the way a user does. findText gives -1 for a name that is not in the list, which
// leaves nobody selected.
void tryLogin(Tfaccess* form, const QString& user, const QString& password)
{
    form->UserCombo()->setCurrentIndex(form->UserCombo()->findText(user));
    form->PasswordEdit()->setText(password);
    QTest::mouseClick(form->OKPanel()->OKButton(), Qt::LeftButton);
}

// Counts the log rows with one action code in the current test database. The tests expect one row
// of code 2 for each wrong password, and one row of code 1 after a login dialog, whether it was
// accepted or cancelled.
int logRowCount(int actionCode)
{
    TTavQuery q;
    q.SetTransactionIndex(transmain);
    q.SetSQL(QStringLiteral("SELECT COUNT(*) FROM TBLLOG WHERE ACTIONFIELD = :a"));
    q.ParamByName(QStringLiteral("a")).SetInteger(actionCode);
    q.Open();
    // Read before the commit, which ends the transaction the open query belongs to.
    const int n = q.Fields(0).AsInteger();
    ClientDatabase->Commit(transmain);
    return n;
}

} // namespace

// Each test gets its own database, scripted message boxes and user rights from init(), with the
// users ADMIN and Meier. Some tests build Tfaccess directly on a TLoginCheck and click through it.
// The others call the blocking login and use onLoginForm to act from inside its modal loop.
class TestAccess : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void dialogLayout();
    void okRunsTheCheck();
    void usedUpAttemptsCloseAsCancelled();
    void loginThroughTheStartupHooks();
    void cancelledLogin();
    void dialogOpensWithTheLastUser();

private:
    // Created once for the whole run, unlike the database and the scripted message boxes, which
    // init() makes anew for each test.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

// Points the program path into a temporary folder, and resets the translator because the tests
// compare captions and warnings with literal German text.
void TestAccess::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    SetProgramFilePath(m_dir->filePath(QStringLiteral("TavConfigPro")));
    ResetTranslator();
}

void TestAccess::cleanupTestCase() { SetProgramFilePath(QString()); }

// The ini folder is set first, so it is in place when the database and the user rights are
// created. The rights need the database, and Meier can only be added once they exist. His password
// has a capital letter so that a test can try it in the wrong case.
void TestAccess::init()
{
    SetCommandLine({QStringLiteral("INIDIR=") + m_dir->filePath(QStringLiteral("Ini"))});
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    CreateUserRights();
    QVERIFY(UserRights->AddUser(QStringLiteral("Meier")));
    QVERIFY(UserRights->SetPassword(QStringLiteral("Meier"), QStringLiteral("Geheim")));
}

// Undoes init() in reverse: the user rights go while the database still exists. The hooks are
// cleared because one test installs them. After that test the rights are already freed, so
// FreeUserRights must accept having nothing to free.
void TestAccess::cleanup()
{
    Startup() = StartupHooks{};
    FreeUserRights();
    m_ui.reset();
    m_db.reset();
    ResetCommandLine();
}

void TestAccess::dialogLayout()
{
    TLoginCheck check;
    Tfaccess form(check);
    form.FillUsers(check.UserNames());
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Zugang"));
    QCOMPARE(form.UserCombo()->isEditable(), false);
    // Meier from init() and ADMIN, which the tests do not add themselves.
    QCOMPARE(form.UserCombo()->count(), 2);
    QCOMPARE(form.UserCombo()->itemText(0), QStringLiteral("ADMIN"));
    QCOMPARE(form.UserCombo()->currentIndex(), -1); // nobody chosen yet
    QCOMPARE(form.PasswordEdit()->echoMode(), QLineEdit::Password);
    // Password mode alone does not fix the character drawn, since that comes from the style. The
    // edit's own style is asked, and it must answer with an asterisk.
    QCOMPARE(form.PasswordEdit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, form.PasswordEdit()),
             int('*'));
    QStringList labels;
    for (QLabel* l : form.findChildren<QLabel*>())
        labels << l->text();
    QVERIFY(labels.contains(QStringLiteral("Benutzer")));
    QVERIFY(labels.contains(QStringLiteral("Passwort")));
}

void TestAccess::okRunsTheCheck()
{
    TLoginCheck check;
    Tfaccess form(check);
    form.FillUsers(check.UserNames());
    form.show();

    QTest::mouseClick(form.OKPanel()->OKButton(), Qt::LeftButton);
    QVERIFY(form.isVisible());
    // Without a chosen user the password is not judged: the warning names the missing user, and
    // the dialog stays open.
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("Kein Benutzer gewählt")});

    // Only the first letter's case differs from the stored password, so this shows that the check
    // is case-sensitive.
    tryLogin(&form, QStringLiteral("Meier"), QStringLiteral("geheim"));
    QVERIFY(form.isVisible());
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).last(), QStringLiteral("Falsches Passwort"));
    // Just the wrong password was logged. The click without a user left no row of this code.
    QCOMPARE(logRowCount(2), 1);

    tryLogin(&form, QStringLiteral("Meier"), QStringLiteral("Geheim"));
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(check.CurrentRowUser(), QStringLiteral("Meier"));
    // The attempt without a user counts as well: no user, wrong password and right password make
    // 3.
    QCOMPARE(check.Attempts(), 3);
}

void TestAccess::usedUpAttemptsCloseAsCancelled()
{
    // Set before TLoginCheck is built, so the limit holds from the first attempt. With 2, the
    // first wrong password leaves the dialog open and the second closes it.
    SetDefaultInt(QStringLiteral("RetryCount"), 2);
    TLoginCheck check;
    Tfaccess form(check);
    form.FillUsers(check.UserNames());
    form.show();
    tryLogin(&form, QStringLiteral("ADMIN"), QStringLiteral("x"));
    QVERIFY(form.isVisible());
    tryLogin(&form, QStringLiteral("ADMIN"), QStringLiteral("y"));
    QVERIFY(!form.isVisible());
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(logRowCount(2), 2);
    // The fallback is false, so true can only come from a value stored when the attempts ran out.
    QVERIFY(GetDefaultBool(QStringLiteral("Failaccess"), false));
}

void TestAccess::loginThroughTheStartupHooks()
{
    // init() has already created the rights directly. They are freed here so that the object
    // tested below comes from the hook.
    FreeUserRights();
    InstallUserRights();
    QVERIFY(Startup().createUserRights && Startup().freeUserRights && Startup().checkAccess);
    Startup().createUserRights();
    QVERIFY(UserRights);
    // The provider is held as the interface type, so the cast makes both sides the same pointer
    // type.
    QCOMPARE(GetRightsProvider(), static_cast<IRightsProvider*>(UserRights));

    onLoginForm([](Tfaccess* form) {
        QCOMPARE(form->UserCombo()->count(), 2);
        tryLogin(form, QStringLiteral("Meier"), QStringLiteral("Geheim"));
    });
    QVERIFY(Startup().checkAccess());
    QCOMPARE(UserRights->GetCurrentUser(), QStringLiteral("Meier"));
    // Meier was created without being granted any right, so a right asked for by name is refused.
    QVERIFY(!CurrentUserHasRight(QStringLiteral("Listen")));
    QCOMPARE(logRowCount(1), 1);

    Startup().freeUserRights();
    QVERIFY(!UserRights);
    // Freeing must also withdraw the provider, or later right checks would reach a deleted object.
    QCOMPARE(GetRightsProvider(), nullptr);
}

// Cancelling leaves no current user and shows no message. It still leaves a row of code 1, but
// none of code 2, as no password was tried.
void TestAccess::cancelledLogin()
{
    onLoginForm([](Tfaccess* form) { QTest::mouseClick(form->OKPanel()->CancelButton(), Qt::LeftButton); });
    QVERIFY(!Login());
    QCOMPARE(UserRights->GetCurrentUser(), QString());
    QCOMPARE(logRowCount(1), 1);
    QCOMPARE(logRowCount(2), 0);
    QVERIFY(m_ui->shown().isEmpty());
}

void TestAccess::dialogOpensWithTheLastUser()
{
    // Two users and no login yet: nobody is chosen.
    onLoginForm([](Tfaccess* form) {
        QCOMPARE(form->UserCombo()->currentIndex(), -1);
        tryLogin(form, QStringLiteral("Meier"), QStringLiteral("Geheim"));
    });
    QVERIFY(Login());
    // The next login opens on Meier: the password alone logs in.
    QString chosen;
    onLoginForm([&chosen](Tfaccess* form) {
        // Copied while the form is open, because it can no longer be asked once Login() has
        // returned.
        chosen = form->UserCombo()->currentText();
        form->PasswordEdit()->setText(QStringLiteral("Geheim"));
        QTest::mouseClick(form->OKPanel()->OKButton(), Qt::LeftButton);
    });
    QVERIFY(Login());
    QCOMPARE(chosen, QStringLiteral("Meier"));
    QVERIFY(m_ui->shown().isEmpty());
}

QTEST_MAIN(TestAccess)
#include "tst_access.moc"
