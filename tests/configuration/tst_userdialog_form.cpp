// The users dialog through its widgets, offscreen: the rights boxes follow the selected user,
// a click writes the right at once, the administrator's group is disabled, and the dialog lock.
#include "configuration/forms/userdlg.h"
#include "foundation/cmdline.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/lbox.h"
#include "foundation/locks.h"
#include "foundation/platform/uiservices.h"
#include "foundation/userrights.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;
using tav::test::OnModal;

// Operates the real widgets and checks that list, boxes, logic and database agree. Each test
// creates the global UserRights on a fresh database, and cleanup frees it before that database
// goes. The first test builds the dialog by hand, the second goes through ShowUserDialog and its
// lock, and the third covers the page that shows users and rights without changing them.
class TestUserDialogForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rightsFollowSelectionAndClicksWrite();
    void lockHeldWhileOpenAndRefusedElsewhere();
    void userPageListsUsersAndTheirRights();

private:
    QTemporaryDir m_iniDir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestUserDialogForm::init()
{
    // Points the program at a temporary folder for its settings, before anything else is created.
    SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()});
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    CreateUserRights();
    QVERIFY(UserRights);
}

void TestUserDialogForm::cleanup()
{
    FreeUserRights();
    m_ui.reset();
    m_db.reset();
    ResetCommandLine();
}

void TestUserDialogForm::rightsFollowSelectionAndClicksWrite()
{
    QVERIFY(UserRights->AddUser(QStringLiteral("MEIER")));
    TfUserDlg dlg(*UserRights);
    // The boxes must exist before the users are filled in, as filling selects the first user and
    // sets the boxes to that user's rights.
    dlg.CreateRightBoxes();
    dlg.FillUsers();
    QCOMPARE(dlg.RightBoxes.size(), 10);
    QCOMPARE(dlg.RightBoxes.at(7)->text(), QStringLiteral("Listen"));
    QCOMPARE(dlg.RightBoxes.at(0)->geometry().left(), 10);
    QCOMPARE(dlg.RightBoxes.at(1)->geometry().top() - dlg.RightBoxes.at(0)->geometry().top(), 25);
    // The boxes start 10 pixels from the left, so a width of 20 less than the group leaves the
    // same margin on the right.
    QCOMPARE(dlg.RightBoxes.at(0)->width(), dlg.GbRights->width() - 20);

    // The administrator comes first, with every box checked and the group disabled.
    QCOMPARE(dlg.LbUsers->SelectedIx(), 0);
    QVERIFY(!dlg.GbRights->isEnabled());
    for (TSCheckBox* box : dlg.RightBoxes)
        QVERIFY(box->isChecked());

    // Selecting in the list alone must carry the change on to the logic, the group and the boxes.
    dlg.LbUsers->SetSelectedIx(1);
    QCOMPARE(dlg.Logic().Selected(), QStringLiteral("MEIER"));
    QVERIFY(dlg.GbRights->isEnabled());
    for (TSCheckBox* box : dlg.RightBoxes)
        QVERIFY(!box->isChecked());

    dlg.show();
    // The box is as wide as the group, so its middle may lie beyond the text. The click goes near
    // the left edge, at half the height.
    QTest::mouseClick(dlg.RightBoxes.at(4), Qt::LeftButton, {}, QPoint(5, dlg.RightBoxes.at(4)->height() / 2));
    QVERIFY(dlg.RightBoxes.at(4)->isChecked());
    QVERIFY(UserRights->UserRightEnabled(QStringLiteral("MEIER"), QStringLiteral("Personenverwaltung")));

    // Deleting through the button refills the list and falls back to the first user.
    m_ui->pushAnswer(true);
    dlg.BtnDelete->click();
    QCOMPARE(dlg.LbUsers->Rows().RowCount(), 1);
    QCOMPARE(dlg.Logic().Selected(), AdminUserName);
    QVERIFY(!dlg.GbRights->isEnabled());
}

void TestUserDialogForm::lockHeldWhileOpenAndRefusedElsewhere()
{
    bool lockedWhileOpen = false;
    // Set up beforehand because ShowUserDialog doesn't return until the dialog closes. The handler
    // reads the lock while the dialog is open, then closes it.
    OnModal<TfUserDlg>([&](TfUserDlg* dlg) {
        lockedWhileOpen = m_db->rows(QStringLiteral("select dlglocked from tbllckdialog where dialogname = 'Benutzer'"))
            == QStringList{QStringLiteral("T")};
        dlg->BtnClose->click();
    });
    QVERIFY(ShowUserDialog());
    QVERIFY(lockedWhileOpen);
    // Closing keeps the row and sets its flag back to F.
    QCOMPARE(m_db->rows(QStringLiteral("select dlglocked from tbllckdialog where dialogname = 'Benutzer'")),
             QStringList{QStringLiteral("F")});

    QVERIFY(LockDialog(QStringLiteral("Benutzer")));
    m_ui->clear();
    // The lock was taken by this same process, and the dialog is refused all the same, with a
    // single warning.
    QVERIFY(!ShowUserDialog());
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
    QVERIFY(UnlockDialog(QStringLiteral("Benutzer")));
}

void TestUserDialogForm::userPageListsUsersAndTheirRights()
{
    QVERIFY(UserRights->AddUser(QStringLiteral("MEIER")));
    QVERIFY(UserRights->SetUserRight(QStringLiteral("MEIER"), QStringLiteral("Listen"), true));
    QVERIFY(UserRights->SetUserRight(QStringLiteral("MEIER"), QStringLiteral("TavCollect"), true));
    QVERIFY(UserRights->SetCurrentUser(QStringLiteral("MEIER")));

    TfUserInfo page;
    page.Activate();
    QCOMPARE(page.LbUsers->count(), 2);
    QCOMPARE(page.LbUsers->currentRow(), 0);
    QCOMPARE(page.LbRights->count(), 10);
    QVERIFY(!page.BtnEdit->isEnabled()); // the current user may not manage users

    page.LbUsers->setCurrentRow(1);
    // MEIER holds two rights, but TavCollect is not among the ten that the dialog offers, so one
    // line remains.
    QCOMPARE(page.LbRights->count(), 1);
    QCOMPARE(page.LbRights->item(0)->text(), QStringLiteral("Listen"));

    QVERIFY(UserRights->SetCurrentUser(AdminUserName));
    // The button is checked after a new Activate, as the current user was changed outside the
    // page.
    page.Activate();
    QVERIFY(page.BtnEdit->isEnabled());
}

// Widgets need a QApplication, which the GUI-less main doesn't create.
QTEST_MAIN(TestUserDialogForm)
#include "tst_userdialog_form.moc"
