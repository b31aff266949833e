// The users dialog's logic on a fresh database: the offered rights, the administrator's fixed
// rights, adding, deleting and password changes with their prompts and refusals.
#include "configuration/userdialog.h"
#include "foundation/cmdline.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"
#include "tests/support/testdb.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Drives TUserDialogLogic without widgets and checks the outcome in three places: the logic's own
// user list and right states, the stored data, and the messages caught by the scripted user
// interface. Answers to prompts are queued with pushAnswer before the call that asks for them.
// Each test gets its own database, interface and tuserright, so it starts with the administrator
// as the one user and doesn't depend on the tests before it.
class TestUserDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void offersTenRightsInDialogOrder();
    void adminRightsFixedAndNotDeletable();
    void newUserStartsWithoutRightsAndRightsAreWritten();
    void newUserRefusedOrCancelled_data();
    void newUserRefusedOrCancelled();
    void deleteAsksFirst();
    void passwordChange_data();
    void passwordChange();
    void rightsPageListsEnabledRights();

private:
    // Reads the table directly, not through tuserright. A row comes as fields joined by '|', and
    // everything after the first '|' is taken, so a password containing that character stays
    // whole. An unknown user gives a marker text, which can't be mistaken for an empty password.
    QString password(const QString& user)
    {
        for (const QString& row : m_db->rows(QStringLiteral("select username, passwordfield from tbluser"))) {
            if (row.section(QLatin1Char('|'), 0, 0) == user)
                return row.section(QLatin1Char('|'), 1);
        }
        return QStringLiteral("<none>");
    }

    QTemporaryDir m_programDir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    std::unique_ptr<tuserright> m_rights;
};

void TestUserDialog::initTestCase()
{
    // The program path leads into an empty temporary folder, so no files of an installed program
    // lie beside it when the texts are compared.
    SetProgramFilePath(m_programDir.filePath(QStringLiteral("TavConfigPro")));
    ResetTranslator();
}

void TestUserDialog::init()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    SetCommandLine({});
    // Made last, once the database is open and the command line is empty; cleanup takes the
    // objects down in reverse order.
    m_rights = std::make_unique<tuserright>();
}

void TestUserDialog::cleanup()
{
    m_rights.reset();
    m_ui.reset();
    m_db.reset();
}

void TestUserDialog::offersTenRightsInDialogOrder()
{
    // The position in this list is the index that SetRight and RightStates use, so a changed order
    // shifts the indexes in the other tests: 0 is Benutzerverwaltung, 7 is Listen.
    QCOMPARE(UserDialogRights(),
             QStringList({QStringLiteral("Benutzerverwaltung"), QStringLiteral("Anlagenverwaltung"),
                          QStringLiteral("Verwaltung Steuerung"), QStringLiteral("Zeitsteuerung"),
                          QStringLiteral("Personenverwaltung"), QStringLiteral("Funktionen"),
                          QStringLiteral("Abgleich Steuerungen"), QStringLiteral("Listen"),
                          QStringLiteral("Protokolle"), QStringLiteral("Import/Export")}));
}

void TestUserDialog::adminRightsFixedAndNotDeletable()
{
    TUserDialogLogic dlg(*m_rights);
    dlg.Refill();
    QCOMPARE(dlg.Users(), QStringList{AdminUserName});
    QCOMPARE(dlg.Selected(), AdminUserName);
    QVERIFY(!dlg.RightsEditable());
    QCOMPARE(dlg.RightStates(), QList<bool>(10, true));
    // A refused change returns false and must leave the stored right as it was, which the next
    // line reads back.
    QVERIFY(!dlg.SetRight(0, false));
    QVERIFY(m_rights->UserRightEnabled(AdminUserName, QStringLiteral("Benutzerverwaltung")));

    m_ui->pushAnswer(true); // a Yes that must never be asked for
    dlg.DeleteUser();
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), QStringList{QStringLiteral("Benutzer ADMIN kann nicht gelöscht werden")});
    // With no question recorded, the refusal came before the prompt and the queued Yes was not
    // used.
    QVERIFY(m_ui->texts(QStringLiteral("question")).isEmpty());
    QCOMPARE(dlg.Users(), QStringList{AdminUserName});
}

void TestUserDialog::newUserStartsWithoutRightsAndRightsAreWritten()
{
    TUserDialogLogic dlg(*m_rights);
    dlg.Refill();
    m_ui->pushAnswer(QStringLiteral("MEIER"));
    // NewUser takes the name from the queued answer and also updates the list and the selection,
    // so the checks below need no Refill or Select.
    dlg.NewUser();
    QVERIFY(m_ui->texts(QStringLiteral("warning")).isEmpty());
    QCOMPARE(dlg.Users(), QStringList({AdminUserName, QStringLiteral("MEIER")}));
    QCOMPARE(dlg.Selected(), QStringLiteral("MEIER"));
    QVERIFY(dlg.RightsEditable());
    QCOMPARE(dlg.RightStates(), QList<bool>(10, false));

    // "Listen" is the eighth offered right but the fifteenth stored one.
    QVERIFY(dlg.SetRight(7, true));
    QVERIFY(m_rights->UserRightEnabled(QStringLiteral("MEIER"), QStringLiteral("Listen")));
    // Protokolle follows Listen in the dialog, so this catches a write that lands one position too
    // far.
    QVERIFY(!m_rights->UserRightEnabled(QStringLiteral("MEIER"), QStringLiteral("Protokolle")));
    QList<bool> expected(10, false);
    expected[7] = true;
    QCOMPARE(dlg.RightStates(), expected);
    // Valid indexes are 0 to 9. The values just outside, 10 and -1, are refused with false.
    QVERIFY(!dlg.SetRight(10, true));
    QVERIFY(!dlg.SetRight(-1, true));
    QVERIFY(dlg.SetRight(7, false));
    QCOMPARE(dlg.RightStates(), QList<bool>(10, false));
}

void TestUserDialog::newUserRefusedOrCancelled_data()
{
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QStringList>("warnings");
    // An invalid QVariant stands for a cancelled prompt, a valid one with an empty string for a
    // confirmed but empty field. Both end without a warning.
    QTest::newRow("cancelled") << QVariant() << QStringList();
    QTest::newRow("empty entry") << QVariant(QString()) << QStringList();
    // User names collide regardless of case, so admin is refused because of ADMIN. The warning
    // repeats the name as it was typed.
    QTest::newRow("existing user, other case") << QVariant(QStringLiteral("admin"))
                                               << QStringList{QStringLiteral("Benutzer admin kann nicht angelegt werden")};
}

void TestUserDialog::newUserRefusedOrCancelled()
{
    QFETCH(QVariant, answer);
    QFETCH(QStringList, warnings);
    TUserDialogLogic dlg(*m_rights);
    dlg.Refill();
    m_ui->pushAnswer(answer);
    dlg.NewUser();
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), warnings);
    QCOMPARE(dlg.Users(), QStringList{AdminUserName});
    QCOMPARE(dlg.Selected(), AdminUserName);
}

void TestUserDialog::deleteAsksFirst()
{
    // The user is added past the dialog, so this has to come before Refill reads the users.
    QVERIFY(m_rights->AddUser(QStringLiteral("MEIER")));
    TUserDialogLogic dlg(*m_rights);
    dlg.Refill();
    dlg.Select(QStringLiteral("MEIER"));

    // A No must keep both the user and the selection.
    m_ui->pushAnswer(false);
    dlg.DeleteUser();
    QCOMPARE(m_ui->texts(QStringLiteral("question")), QStringList{QStringLiteral("Wollen Sie den Datensatz wirklich löschen?")});
    QCOMPARE(dlg.Users().size(), 2);
    QCOMPARE(dlg.Selected(), QStringLiteral("MEIER"));

    m_ui->pushAnswer(true);
    dlg.DeleteUser();
    QCOMPARE(dlg.Users(), QStringList{AdminUserName});
    QCOMPARE(dlg.Selected(), AdminUserName);
    // The rights rows are keyed by user name. Left behind, they would pass to a later user of the
    // same name.
    QVERIFY(m_db->rows(QStringLiteral("select * from tbluserrights where username = 'MEIER'")).isEmpty());
}

void TestUserDialog::passwordChange_data()
{
    QTest::addColumn<QVariantList>("answers");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("warnings");
    const QString old = QStringLiteral("alt");
    QTest::newRow("matching") << QVariantList{QStringLiteral("Neu 1"), QStringLiteral("Neu 1")} << QStringLiteral("Neu 1")
                              << QStringList();
    // Two empty entries match as well and clear the password.
    QTest::newRow("matching empty") << QVariantList{QString(), QString()} << QString() << QStringList();
    // The entries differ in case alone, so the comparison has to be case-sensitive.
    QTest::newRow("different") << QVariantList{QStringLiteral("abc"), QStringLiteral("ABC")} << old
                               << QStringList{QStringLiteral("Passworte stimmen nicht überein")};
    // One answer is enough, as cancelling the first prompt ends the change before the second is
    // asked.
    QTest::newRow("first cancelled") << QVariantList{QVariant()} << old << QStringList();
    QTest::newRow("second cancelled") << QVariantList{QStringLiteral("abc"), QVariant()} << old << QStringList();
}

void TestUserDialog::passwordChange()
{
    QFETCH(QVariantList, answers);
    QFETCH(QString, stored);
    QFETCH(QStringList, warnings);
    QVERIFY(m_rights->AddUser(QStringLiteral("MEIER")));
    // With a known old password, a field left alone (alt) can be told from one that was cleared
    // (empty).
    QVERIFY(m_rights->SetPassword(QStringLiteral("MEIER"), QStringLiteral("alt")));
    TUserDialogLogic dlg(*m_rights);
    dlg.Refill();
    dlg.Select(QStringLiteral("MEIER"));
    for (const QVariant& a : answers)
        m_ui->pushAnswer(a);
    dlg.ChangePassword();
    QCOMPARE(m_ui->texts(QStringLiteral("warning")), warnings);
    QCOMPARE(password(QStringLiteral("MEIER")), stored);
    // The change may reach the selected user's row only, so the administrator's password is still
    // empty.
    QCOMPARE(password(AdminUserName), QString());
}

void TestUserDialog::rightsPageListsEnabledRights()
{
    QVERIFY(m_rights->AddUser(QStringLiteral("MEIER")));
    // Rights of the other programs are not listed.
    QVERIFY(m_rights->SetUserRight(QStringLiteral("MEIER"), QStringLiteral("TavPass"), true));
    QVERIFY(m_rights->SetUserRight(QStringLiteral("MEIER"), QStringLiteral("Listen"), true));
    QVERIFY(m_rights->SetUserRight(QStringLiteral("MEIER"), QStringLiteral("Anlagenverwaltung"), true));
    TUserDialogLogic dlg(*m_rights);
    // The texts come in dialog order, not in the order of granting: Listen was set before
    // Anlagenverwaltung. The name is passed in, so neither Refill nor a selection is needed.
    QCOMPARE(dlg.EnabledRightTexts(QStringLiteral("MEIER")),
             QStringList({QStringLiteral("Anlagenverwaltung"), QStringLiteral("Listen")}));
    // An empty user name gives an empty list.
    QCOMPARE(dlg.EnabledRightTexts(QString()), QStringList());
    QCOMPARE(dlg.EnabledRightTexts(AdminUserName).size(), 10);
}

QTEST_GUILESS_MAIN(TestUserDialog)
#include "tst_userdialog.moc"
