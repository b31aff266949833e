// The program user-rights dialog: which users hold a program's right, moves written in
// transaction 1, OK commits and Cancel undoes them, ADMIN never taken off, only ADMIN may assign.
#include "control/rights/userrightsdlg.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/listmove.h"
#include "foundation/forms/okpanel.h"
#include "foundation/platform/uiservices.h"
#include "foundation/userrights.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::OnModal;
using tav::test::ScopedTestDatabase;

// Each test function, and each data row, runs between its own init and cleanup, so none sees
// another's changes. The starting state is the same throughout: ADMIN and BERT hold the right
// ("T"), ANNA has a row with "F", and CARL has no row. The expected values below are all to be
// read against it.
class TestUserRightsDialog : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void listsFollowTheRows();
    void movesAndTheirEnd_data();
    void movesAndTheirEnd();
    void onlyAdminMayAssign();
    void dialogMovesAndCommits();

private:
    // The stored flag of the user's TavControl row; empty without a row.
    QString stored(const QString& user)
    {
        // Reads through the test database rather than through the logic under test. An empty
        // result means that no row exists, which the tests keep apart from "F", a row that denies
        // the right. The user name is put straight into the SQL text, so pass only plain literals
        // without quotes.
        const QStringList rows = m_db->rows(QStringLiteral("select enabled from tbluserrights where username = '%1' "
                                                           "and rightfield = 'TavControl'").arg(user));
        return rows.isEmpty() ? QString() : rows.first();
    }

    // Lives as long as the test object, so all tests share this folder, while the two members
    // below are rebuilt for each test.
    QTemporaryDir m_iniDir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestUserRightsDialog::init()
{
    SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()});
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    CreateUserRights();
    QVERIFY(UserRights);
    // AddUser also creates a TavControl row with "F" for each user, which is why ANNA starts with
    // "F" and CARL's row has to be deleted.
    for (const char* user : {"ANNA", "BERT", "CARL"})
        QVERIFY(UserRights->AddUser(QString::fromLatin1(user)));
    QVERIFY(UserRights->SetUserRight(QStringLiteral("BERT"), QStringLiteral("TavControl"), true));
    // CARL has no row for the right.
    m_db->exec(QStringLiteral("delete from tbluserrights where username = 'CARL' and rightfield = 'TavControl'"));
    // The dialog refuses everyone but ADMIN, so this has to be the current user for
    // dialogMovesAndCommits; onlyAdminMayAssign switches away from it.
    QVERIFY(UserRights->SetCurrentUser(AdminUserName));
}

void TestUserRightsDialog::cleanup()
{
    // A failed check returns from the test at once and can leave transdlg open, so it is rolled
    // back here while the database still exists. The user rights go next, and the database only
    // after them.
    if (ClientDatabase && ClientDatabase->InTransaction(transdlg))
        ClientDatabase->Rollback(transdlg);
    FreeUserRights();
    m_ui.reset();
    m_db.reset();
    ResetCommandLine();
}

void TestUserRightsDialog::listsFollowTheRows()
{
    TUserRightsLogic logic(RightTavControl);
    QCOMPARE(logic.RightName(), QStringLiteral("TavControl"));
    QCOMPARE(logic.Assigned(), QStringList({QStringLiteral("ADMIN"), QStringLiteral("BERT")}));
    // CARL is in neither list: the lists are built from existing rows, and a user without one
    // cannot be moved.
    QCOMPARE(logic.Unassigned(), QStringList({QStringLiteral("ANNA")}));
    // Ends the transaction even though nothing was moved; a Cancel without changes also answers
    // true.
    QVERIFY(logic.Finish(false));
}

// Moves in order (+ assign, - unassign), then OK or Cancel: what each move answered, what is
// stored afterwards and the boxes shown.
void TestUserRightsDialog::movesAndTheirEnd_data()
{
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<bool>>("answers");
    // One value per user in the order of the column's name; the list built in movesAndTheirEnd
    // must keep the same order.
    QTest::addColumn<QStringList>("storedAnnaBertCarlAdmin");
    QTest::addColumn<QStringList>("shown");
    const QString adminRefused = QStringLiteral("Benutzer ADMIN kann nicht entfernt werden");
    QTest::newRow("assign and unassign, OK") << QStringList{"+ANNA", "-BERT"} << true << QList<bool>{true, true}
                                             << QStringList{"T", "F", "", "T"} << QStringList{};
    QTest::newRow("the same, Cancel") << QStringList{"+ANNA", "-BERT"} << false << QList<bool>{true, true}
                                      << QStringList{"F", "T", "", "T"} << QStringList{};
    // The name is compared without regard to case, and each refused attempt shows its own box,
    // hence two texts. OK after nothing but refusals leaves the starting state as it was.
    QTest::newRow("ADMIN stays, also in other case")
        << QStringList{"-ADMIN", "-admin"} << true << QList<bool>{false, false} << QStringList{"F", "T", "", "T"}
        << QStringList{adminRefused, adminRefused};
    // Both directions answer false without a box, and the assignment creates no row: CARL's stored
    // value stays empty after OK.
    QTest::newRow("no row: refused") << QStringList{"+CARL", "-CARL"} << true << QList<bool>{false, false}
                                     << QStringList{"F", "T", "", "T"} << QStringList{};
}

void TestUserRightsDialog::movesAndTheirEnd()
{
    QFETCH(QStringList, moves);
    QFETCH(bool, ok);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, storedAnnaBertCarlAdmin);
    QFETCH(QStringList, shown);
    QList<bool> got;
    {
        // The block destroys the logic before the stored flags are read, so the checks see what
        // Finish left behind and not an open transaction.
        TUserRightsLogic logic(RightTavControl);
        for (const QString& move : moves) {
            const QString user = move.mid(1);
            // Any sign other than "+" counts as an unassign.
            got << (move.startsWith('+') ? logic.Assign(user) : logic.Unassign(user));
        }
        QVERIFY(logic.Finish(ok));
    }
    QCOMPARE(got, answers);
    QCOMPARE(QStringList({stored("ANNA"), stored("BERT"), stored("CARL"), stored("ADMIN")}), storedAnnaBertCarlAdmin);
    QCOMPARE(m_ui->texts(QStringLiteral("information")), shown);
}

void TestUserRightsDialog::onlyAdminMayAssign()
{
    QVERIFY(UserRights->SetCurrentUser(QStringLiteral("ANNA")));
    QVERIFY(!ShowUserRightsDialog(QStringLiteral("TavControl Benutzer"), RightTavControl));
    QCOMPARE(m_ui->texts(QStringLiteral("information")),
             QStringList({QStringLiteral("Nur der Benutzer ADMIN darf Benutzerrechte vergeben.")}));
    // The refusal comes before a transaction is started, so the caller has nothing to end.
    QVERIFY(!ClientDatabase->InTransaction(transdlg));
}

// Through the widgets: ANNA moved to the assigned list, OK commits it; a screenshot for the eye.
void TestUserRightsDialog::dialogMovesAndCommits()
{
    QString caption;
    // Has to be set up before ShowUserRightsDialog, which returns only once the dialog is closed;
    // the click on OK at the end of the callback closes it. A failed check in here leaves the
    // callback only, not the test.
    OnModal([&](QWidget* dlg) {
        caption = dlg->windowTitle();
        auto* chooser = dlg->findChild<Tlistmove*>(QStringLiteral("listmove"));
        QVERIFY(chooser);
        // The source list holds ANNA alone, the target list ADMIN and BERT; the move makes it
        // three.
        QCOMPARE(chooser->LBoxSource()->Rows().RowCount(), 1);
        QCOMPARE(chooser->LBoxDest()->Rows().RowCount(), 2);
        chooser->LBoxSource()->SetSelectedIx(0);
        chooser->AddBtn()->click();
        QCOMPARE(chooser->LBoxDest()->Rows().RowCount(), 3);
        dlg->grab().save(QStringLiteral(TAV_BINARY_DIR "/userrights-dialog.png"));
        dlg->findChild<TOKPanel*>()->OKButton()->click();
    });
    QVERIFY(ShowUserRightsDialog(QStringLiteral("Benutzerberechtigungen"), RightTavControl));
    QCOMPARE(caption, QStringLiteral("Benutzerberechtigungen"));
    QCOMPARE(stored("ANNA"), QStringLiteral("T"));
    QVERIFY(!ClientDatabase->InTransaction(transdlg));
}

// The dialog needs a full widget application, which this macro creates.
QTEST_MAIN(TestUserRightsDialog)
#include "tst_userrightsdlg.moc"
