// The info pages of persons, person groups and the organisation, and the organisation dialog
// with its lock and transaction.
#include "configuration/forms/infopages.h"
#include "foundation/cmdline.h"
#include "foundation/forms/okpanel.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>

using namespace tav;
using tav::test::OnModal;
using tav::test::ScopedClientDatabase;
using tav::test::ScopedTestDatabase;

namespace {
// Checks the info pages and the organisation dialog by filling tables, activating the page or
// running the dialog, and comparing widgets with rows. The init slot gives each test, and each
// data row, a new database and a new scripted UI. Modal dialogs block their caller, so the action
// to perform inside is registered with OnModal before the dialog is shown. Failed reads are
// provoked by putting an unconnected client database in place of the global one for a limited
// scope.
const QString kOrgRow = "select name, street, zip, city, country from tblorganisation";
// Gives the name of the computer holding the lock. An empty result means the dialog is free,
// whether the row is missing or dlglocked has another value.
const QString kLockHeld = "select computername from tbllckdialog where dialogname = 'Organisation' and dlglocked = 'T'";
} // namespace

class TestInfoPages : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void memberName_data();
    void memberName();
    void personsAndGroups();
    void organisationDialog();
    void organisationHeldElsewhere();

private:
    QTemporaryDir m_iniDir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

// Runs before each test. The command line is set first so that INIDIR already points to the
// temporary folder when the database and the UI are created.
void TestInfoPages::init()
{
    SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()});
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
    m_ui = std::make_unique<ScopedScriptedUi>();
}

// Undoes init in reverse order; the command line is restored last because the objects released
// before it were created under it.
void TestInfoPages::cleanup()
{
    m_ui.reset();
    m_db.reset();
    ResetCommandLine();
}

// Qt Test runs memberName once for each row added here, with init and cleanup around every run.
void TestInfoPages::memberName_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::addColumn<QString>("shown");
    QTest::newRow("both") << "Anna" << "Meier" << "A. Meier";
    QTest::newRow("no first name") << "" << "Meier" << "Meier";
}

void TestInfoPages::memberName()
{
    QFETCH(QString, first);
    QFETCH(QString, last);
    QFETCH(QString, shown);
    QCOMPARE(MemberName(first, last), shown);
}

// A person in two groups is listed once with "Div."; a person without a group has none.
void TestInfoPages::personsAndGroups()
{
    for (const char* sql : {
             "insert into tblperson (persid, firstname, lastname) values ('1', 'Anna', 'Meier')",
             "insert into tblperson (persid, lastname) values ('2', 'Huber')",
             "insert into tblperson (persid, firstname, lastname) values ('3', 'Kurt', 'Kunz')",
             "insert into tblpgroup (pgroupid) values ('Lager')",
             "insert into tblpgroup (pgroupid) values ('Verwaltung')",
             "insert into tblpgrouppers (pgroupid, persid) values ('Lager', '1')",
             "insert into tblpgrouppers (pgroupid, persid) values ('Verwaltung', '1')",
             "insert into tblpgrouppers (pgroupid, persid) values ('Lager', '2')",
         })
        m_db->exec(QString::fromLatin1(sql));
    // Person 2 was inserted without a first name and must come back with an empty string. Person 1
    // is in Lager and Verwaltung and yields one row with "Div.", not two rows.
    const QList<PersonPageRow> expected = {
        {"1", "Anna", "Meier", "Div."}, {"2", "", "Huber", "Lager"}, {"3", "Kurt", "Kunz", ""}};
    QCOMPARE(PersonPageRows(), expected);
    QVERIFY(!ClientDatabase->InTransaction(transmain)); // the page waits with nothing open

    Tfpersoninfo persons;
    persons.Activate();
    QCOMPARE(persons.ListPersons->topLevelItemCount(), 3);
    QCOMPARE(persons.ListPersons->topLevelItem(0)->text(2), QString("Div."));
    QCOMPARE(persons.ListPersons->headerItem()->text(1), QString("Nachname"));
    QCOMPARE(persons.ListPersons->columnWidth(0), 123);
    QCOMPARE(persons.HelpContext, 501);

    TfGroupInfo groups;
    groups.Activate();
    QCOMPARE(groups.ListGroups->count(), 2);
    // Activate also selects the first group, so the member list is filled without a click.
    QCOMPARE(groups.ListGroups->currentItem()->text(), QString("Lager"));
    QCOMPARE(groups.ListMembers->count(), 2);
    QStringList members;
    for (int i = 0; i < groups.ListMembers->count(); ++i)
        members << groups.ListMembers->item(i)->text();
    // The order follows the last name: sorted by the shown text "A. Meier" would come first, and
    // sorted by id person 1 would.
    QCOMPARE(members, QStringList({"Huber", "A. Meier"}));
    // Changing the current row is enough to refill the members; Verwaltung has person 1 alone.
    groups.ListGroups->setCurrentRow(1);
    QCOMPARE(groups.ListMembers->count(), 1);
    QCOMPARE(groups.ListMembers->item(0)->text(), QString("A. Meier"));
    // Until the group editor exists the button says so.
    groups.Edit();
    QCOMPARE(m_ui->texts("information"), QStringList({"Dieser Bereich ist noch nicht verfügbar."}));

    // Read without a database: each list says it could not be read, with the reason in a
    // warning, never an empty list as if there were no persons or groups.
    m_ui->clear();
    TTavClientDatabase detached;
    // Puts the unconnected database in place until the end of the test. It is declared after
    // detached, so the previous one is back before detached is destroyed.
    ScopedClientDatabase noDatabase(&detached);
    persons.Activate();
    QCOMPARE(persons.ListPersons->topLevelItemCount(), 1);
    QCOMPARE(persons.ListPersons->topLevelItem(0)->text(0), ReadFailedText);
    // The message occupies a list row but must not be selectable, or it could be picked like a
    // person.
    QVERIFY(!(persons.ListPersons->topLevelItem(0)->flags() & Qt::ItemIsSelectable));
    groups.Activate();
    QCOMPARE(groups.ListGroups->count(), 1);
    QCOMPARE(groups.ListGroups->item(0)->text(), ReadFailedText);
    // The members shown earlier must go too, as they would otherwise appear to belong to the
    // message row.
    QCOMPARE(groups.ListMembers->count(), 0);
    const QStringList w = m_ui->texts("warning");
    // One warning per Activate. The group page fails in two lists but reports once; the messages
    // collected earlier were cleared above.
    QCOMPARE(w.size(), 2);
    for (const QString& text : w)
        QVERIFY2(text.startsWith(ReadFailedText), qPrintable(text));
}

void TestInfoPages::organisationDialog()
{
    // An empty table, as in every fresh database: OK inserts the row.
    QVERIFY(m_db->rows(kOrgRow).isEmpty());
    // Registered before the dialog is shown, because ShowOrganisationDialog returns only after the
    // dialog has been closed from in here.
    OnModal<TforgDlg>([](TforgDlg* dlg) {
        const QStringList values = {"Muster GmbH", "Hauptstr. 1", "12345", "Musterstadt", "Deutschland"};
        for (int i = 0; i < 5; ++i)
            dlg->Edit(i)->setText(values.at(i));
        dlg->OKPanel->OKButton()->click();
    });
    QVERIFY(ShowOrganisationDialog());
    // The values come back joined by a bar in the column order of kOrgRow, which is also the order
    // of the edit fields 0 to 4.
    QCOMPARE(m_db->rows(kOrgRow), QStringList({"Muster GmbH|Hauptstr. 1|12345|Musterstadt|Deutschland"}));
    // The lock is taken for the time the dialog is open and must be free once it has returned.
    QVERIFY(m_db->rows(kLockHeld).isEmpty());

    // Opened again: it shows the row; OK changes that one row.
    QString shownName;
    OnModal<TforgDlg>([&shownName](TforgDlg* dlg) {
        // The text is copied out and compared after the dialog has closed. A failing QCOMPARE in
        // the lambda would return from the lambda alone and leave the dialog open.
        shownName = dlg->Edit(0)->text();
        dlg->Edit(3)->setText("Neustadt");
        dlg->OKPanel->OKButton()->click();
    });
    QVERIFY(ShowOrganisationDialog());
    QCOMPARE(shownName, QString("Muster GmbH"));
    // Still a single row: the second OK updates the existing one instead of inserting another.
    QCOMPARE(m_db->rows(kOrgRow), QStringList({"Muster GmbH|Hauptstr. 1|12345|Neustadt|Deutschland"}));

    // Cancel keeps it; the lock is free again each time.
    OnModal<TforgDlg>([](TforgDlg* dlg) {
        dlg->Edit(0)->setText("Andere AG");
        dlg->OKPanel->CancelButton()->click();
    });
    QVERIFY(!ShowOrganisationDialog());
    QCOMPARE(m_db->rows(kOrgRow), QStringList({"Muster GmbH|Hauptstr. 1|12345|Neustadt|Deutschland"}));
    QVERIFY(m_db->rows(kLockHeld).isEmpty());
    // Cancel must end the dialog's transaction as well, otherwise it would stay open behind the
    // page.
    QVERIFY(!ClientDatabase->InTransaction(transdlg));

    // The page shows the values; the dialog refuses what the database cannot hold.
    TforgInfo page;
    page.Activate();
    QCOMPARE(page.Value(0)->text(), QString("Muster GmbH"));
    QCOMPARE(page.Value(3)->text(), QString("Neustadt"));
    // Built directly from the stored values, without ShowOrganisationDialog, so the fields can be
    // tested without a modal loop.
    TforgDlg dlg(ReadOrganisation());
    dlg.Edit(1)->setFocus();
    // Moves the cursor behind "Hauptstr. 1" without selecting, so typed characters are appended
    // and do not replace the text.
    dlg.Edit(1)->end(false);
    for (const QString& typed : {QString(" "), QString::fromUtf8("\u20ac"), QString::fromUtf8("\u4e2d")}) {
        // The event carries its character as text with key code 0, which allows typing characters
        // that have no key constant.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
        QApplication::sendEvent(dlg.Edit(1), &press);
    }
    // The space and the euro sign are accepted and U+4E2D is dropped. No warning appears, as the
    // check after the length limit confirms.
    QCOMPARE(dlg.Edit(1)->text(), QString::fromUtf8("Hauptstr. 1 \u20ac"));
    QCOMPARE(dlg.Edit(2)->maxLength(), 10);
    QVERIFY(m_ui->texts("warning").isEmpty());

    // Read without a database: the page says so, with the reason in a warning, instead of
    // empty values as if no organisation were entered.
    {
        // The inner block limits the swap: when it ends the real database is back, and the last
        // Activate can show that the page recovers.
        TTavClientDatabase detached;
        ScopedClientDatabase noDatabase(&detached);
        page.Activate();
    }
    QCOMPARE(page.Value(0)->text(), ReadFailedText);
    // The other four values are emptied, so "Neustadt" from the earlier successful read does not
    // remain beside the message.
    for (int i = 1; i < 5; ++i)
        QVERIFY(page.Value(i)->text().isEmpty());
    QCOMPARE(m_ui->texts("warning").size(), 1);
    QVERIFY(m_ui->texts("warning").first().startsWith(ReadFailedText));
    page.Activate();
    QCOMPARE(page.Value(0)->text(), QString("Muster GmbH"));
}

// Another computer already holds the lock, so the dialog must not open and the user gets one
// warning.
void TestInfoPages::organisationHeldElsewhere()
{
    m_db->exec("insert into tbllckdialog (dialogname, dlglocked, computername) values ('Organisation', 'T', 'ANDERER')");
    bool opened = false;
    OnModal<TforgDlg>([&opened](TforgDlg* dlg) {
        opened = true;
        // Closes the dialog should it open after all, so that a failure ends in a red check and
        // not in a hanging test.
        dlg->reject();
    }, 300);
    QVERIFY(!ShowOrganisationDialog());
    // Keeps the event loop running for the same 300 as given to OnModal, so a dialog that appears
    // late would still be noticed before opened is checked.
    QTest::qWait(300);
    QVERIFY(!opened);
    QCOMPARE(m_ui->texts("warning").size(), 1);
    // The refused attempt neither takes over the other computer's lock nor releases it.
    QCOMPARE(m_db->rows(kLockHeld), QStringList({"ANDERER"}));
}

QTEST_MAIN(TestInfoPages)
#include "tst_infopages.moc"
