// The person editor driven through its widgets, offscreen: a person with a transponder, two
// codes and a photo, rename, blocking a key and deleting, each checked in the database after
// OK and after Cancel; the dialog lock; the person form's checks.
#include "configuration/forms/persondlg.h"
#include "configuration/persons.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/dateedits.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/okpanel.h"
#include "foundation/keynumbers.h"
#include "foundation/locks.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"
#include "tests/support/windowcheck.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace tav;
using tav::test::CutControls;
using tav::test::SaveScreenshot;
using tav::test::ScopedTestDatabase;
using tav::test::OnModal;

namespace {

// The reader set up in initTestCase returns this number for each capture, and the expected tblkey
// rows contain it unchanged.
const QString Transponder = QStringLiteral("161018052171205000000255");
// Both codes go through the same conversion that yields the text in tblkey.keynr, so expected rows
// can be compared directly with database text. The key query sorts by keynr, so CodeA must sort
// before CodeB for the expected lists to match.
const QString CodeA = FormatKeyNumber(PinToKeyNumber(QStringLiteral("1234")));
const QString CodeB = FormatKeyNumber(PinToKeyNumber(QStringLiteral("5678")));

// Runs while the person form is open and ends with a click on OK, which lets the editor behind it
// go on. The first name is fixed, so a rename in these tests changes only the id and the last
// name.
void fillPersonForm(Tfpersinput* form, const QString& id, const QString& last)
{
    form->EdPersId->setText(id);
    form->EdFirstName->setText(QStringLiteral("Erika"));
    form->EdLastName->setText(last);
    QTest::mouseClick(form->OKPanel->OKButton(), Qt::LeftButton);
}

// A radio button takes clicks only on its indicator and text, at its left.
void click(QAbstractButton* b)
{
    // The cast gives null for other button types, which are then clicked at their centre. A radio
    // button 20 pixels high is clicked at (6, 10), because the centre of a wide one can lie beyond
    // its text.
    if (qobject_cast<QRadioButton*>(b))
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
    else
        QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

// Drives the person editor and the person form by simulated clicks and keys, then compares the
// tables and the recorded messages. One test database lasts for the whole run, while the scripted
// user interface is replaced for each test function and each data row. Answers are queued before
// the click that triggers the question, and they are used up in the order they were pushed.
// Handlers for modal forms are likewise registered before the click that opens the form.
class TestPersonsDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void wholeRoad();
    void windowsShowTheirControls();
    void lockRefusesSecondEditor();
    void opening_data();
    void opening();
    void personFormChecks_data();
    void personFormChecks();
    void personFormAsksBeforeDropping();

private:
    // Gives one string per result row with the columns joined by "|", for example "Z1|2" for a
    // controller and its actionfield.
    QStringList rows(const QString& sql);
    std::unique_ptr<Tfpersondlg> openDialog();
    void ok(Tfpersondlg& dlg) { click(dlg.OKPanel->OKButton()); }
    void cancel(Tfpersondlg& dlg) { click(dlg.OKPanel->CancelButton()); }
    // Cancel after changes: the question whether to throw them away, answered Yes.
    void discard(Tfpersondlg& dlg)
    {
        // The number of questions so far is taken first, so the check below counts only what this
        // Cancel asks, however many questions the test raised before.
        const qsizetype asked = m_ui->texts(QStringLiteral("question")).size();
        m_ui->pushAnswer(true);
        cancel(dlg);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(m_ui->texts(QStringLiteral("question")).size(), asked + 1);
        QVERIFY(m_ui->texts(QStringLiteral("question")).last().contains(QStringLiteral("verwerfen")));
    }

    // Serves as INI folder, as home of the two test images and as working folder, so it has to
    // outlive the dialogs that look for files there.
    QTemporaryDir m_iniDir;
    QString m_oldCurrent;
    QString m_photo;
    // Created on demand because the command line with INIDIR must be set first.
    std::unique_ptr<ScopedTestDatabase> m_db;
    // Holds the queued answers and the recorded texts. A fresh object per test lets a test compare
    // absolute counts, such as exactly one warning.
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestPersonsDialog::initTestCase()
{
    // INIDIR is set before the database and the first dialog exist; cleanupTestCase takes things
    // down in the opposite order and resets the command line last.
    SetCommandLine({QStringLiteral("INIDIR=") + m_iniDir.path()});
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    // The database starts with the base schema and is upgraded here, so the dialogs work on the
    // upgraded tables.
    QVERIFY(UpgradeDatabase());
    // A tiny plain image is enough, since the tests only check that a pixmap is shown and that a
    // row for the person is in tblpersimg.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    m_photo = m_iniDir.filePath(QStringLiteral("face.jpg"));
    QVERIFY(image.save(m_photo, "JPEG"));
    // The placeholder for persons without photo, in the working folder, named in lower case.
    QVERIFY(image.save(m_iniDir.filePath(QStringLiteral("nopic.jpeg")), "JPEG"));
    // The old working folder has to be read before the switch, as cleanupTestCase returns to it.
    m_oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_iniDir.path()));

    // A desktop reader that always reads the same transponder.
    TPersonEditorServices services;
    // Ignores its first two arguments and reports success at once. The raw value must come back in
    // tblkey.originalkey, and KeyTypeKey appears as keytype 0 in the expected rows.
    services.readDesktop = [](int, bool, QString& keyNr, QString& raw, int& keyType) {
        keyNr = Transponder;
        raw = QStringLiteral("12AB34CD");
        keyType = KeyTypeKey;
        return true;
    };
    // The services are global to the process. Those not set here stay at their defaults, which is
    // why opening() finds the line chooser button disabled.
    SetPersonEditorServices(services);
}

void TestPersonsDialog::cleanupTestCase()
{
    SetPersonEditorServices({});
    // Leaves the temporary folder before m_iniDir removes it, because some platforms refuse to
    // delete the current folder of a process.
    QDir::setCurrent(m_oldCurrent);
    m_db.reset();
    ResetCommandLine();
}

void TestPersonsDialog::init() { m_ui = std::make_unique<ScopedScriptedUi>(); }
void TestPersonsDialog::cleanup() { m_ui.reset(); }

QStringList TestPersonsDialog::rows(const QString& sql) { return m_db->rows(sql); }

// Uses show() rather than a modal run, so the call returns at once and the test can work on the
// widgets step by step. The caller owns the dialog, and the end of its scope destroys it.
std::unique_ptr<Tfpersondlg> TestPersonsDialog::openDialog()
{
    auto dlg = std::make_unique<Tfpersondlg>();
    dlg->show();
    return dlg;
}

// The editor and the person form at their default size: every group title, label and button whole.
void TestPersonsDialog::windowsShowTheirControls()
{
    m_db->exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('P9', 'Anna', 'Meier')"));
    {
        auto dlg = openDialog();
        // Waiting until the window is exposed makes sure that it has been laid out before
        // positions and sizes are judged.
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        QVERIFY(!SaveScreenshot(dlg.get(), QStringLiteral("fpersondlg")).isEmpty());
        // Comparing with an empty list instead of asking isEmpty() lets a failure report show what
        // was found.
        QCOMPARE(CutControls(dlg.get()), QStringList());
        cancel(*dlg);
    }
    Tfpersinput form;
    form.CbUseDates->setChecked(true);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(!SaveScreenshot(&form, QStringLiteral("fpersinput")).isEmpty());
    QCOMPARE(CutControls(&form), QStringList());
    form.reject();
    m_db->exec(QStringLiteral("delete from tblperson where persid = 'P9'"));
}

// Follows one person from creation to deletion in a single function. Each block starts from the
// database state left by the block before, so blocks cannot be reordered or run alone. Changes are
// mostly tried with Cancel first and then with OK, to show both that nothing is kept and that
// everything is.
void TestPersonsDialog::wholeRoad()
{
    // The person will be authorized at Z1 itself and at Z2 through its group.
    m_db->exec(QStringLiteral("insert into tblgatepers values ('Z1', 1, 5, 'P1')"));
    m_db->exec(QStringLiteral("insert into tblgatepers values ('Z2', 1, 6, 'G1')"));
    m_db->exec(QStringLiteral("insert into tblpgrouppers values ('G1', 'P1')"));
    SetDefaultInt(QStringLiteral("Codetype"), 1);
    // Sorting by keytype and keynr puts the transponder first and the codes after it. The last two
    // columns are the key state and the number among the valid keys of that type.
    const QString keys = QStringLiteral("select persid, keynr, keytype, keystate, validnr from tblkey order by keytype, keynr");
    const QString todo = QStringLiteral("select zelid, actionfield from tbltodo order by zelid");
    // One queue row per controller is expected however many changes were made: three captures and
    // a photo still leave exactly these two rows.
    const QStringList bothControllers{QStringLiteral("Z1|2"), QStringLiteral("Z2|2")};

    // --- create P1 with a transponder and a photo, then Cancel: no data stays, the queued rows do
    {
        auto dlg = openDialog();
        // The handler must be in place before the click, because BtnNew opens the form modally and
        // the click returns only after the form has closed.
        OnModal<Tfpersinput>([](Tfpersinput* f) { fillPersonForm(f, QStringLiteral("P1"), QStringLiteral("Muster")); });
        click(dlg->BtnNew);
        QCOMPARE(dlg->SelectedPerson(), QStringLiteral("P1"));
        click(dlg->RbDesktop);
        click(dlg->BtnCapture);
        QCOMPARE(dlg->Lboxkey->Rows().RowCount(), 1);
        m_ui->pushAnswer(m_photo);
        click(dlg->BtnPhotoNew);
        QCOMPARE(rows(todo), bothControllers);
        // Escape asks before it throws the new person away: No keeps the dialog and the person.
        m_ui->pushAnswer(false);
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QVERIFY(dlg->isVisible());
        QCOMPARE(dlg->SelectedPerson(), QStringLiteral("P1"));
        // The count is absolute, so it also shows that creating the person, the capture and the
        // photo asked no question of their own.
        QCOMPARE(m_ui->texts(QStringLiteral("question")).size(), 1);
        QVERIFY(m_ui->texts(QStringLiteral("question"))[0].contains(QStringLiteral("verwerfen")));
        m_ui->pushAnswer(true);
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QVERIFY(!dlg->isVisible());
        QVERIFY(!dlg->Committed());
    }
    QVERIFY(rows(QStringLiteral("select persid from tblperson")).isEmpty());
    QVERIFY(rows(keys).isEmpty());
    QVERIFY(rows(QStringLiteral("select persid from tblpersimg")).isEmpty());
    QCOMPARE(rows(todo), bothControllers);
    // Emptying the queue between blocks makes sure that rows found later come from the next block
    // and are not left over from this one.
    m_db->exec(QStringLiteral("delete from tbltodo"));

    // --- create P1 with a transponder, two codes and a photo; OK
    {
        auto dlg = openDialog();
        OnModal<Tfpersinput>([](Tfpersinput* f) { fillPersonForm(f, QStringLiteral("P1"), QStringLiteral("Muster")); });
        click(dlg->BtnNew);
        QCOMPARE(dlg->SelectedPerson(), QStringLiteral("P1"));
        QVERIFY(rows(todo).isEmpty()); // a new person queues nothing

        click(dlg->RbDesktop);
        // The click stores the chosen input at once, without waiting for OK: "1" stands for the
        // desktop reader. In opening() a stored "0" leads to RbController being checked.
        QCOMPARE(GetDefault(QStringLiteral("KeyInput"), QString()), QStringLiteral("1"));
        click(dlg->BtnCapture);
        click(dlg->RbKeyboard);
        QCOMPARE(dlg->LblInfo1->text(), QStringLiteral("Tastaturcode"));
        // A new code is asked for twice, so two equal answers are needed. The second code takes a
        // third answer, for the question that follows its two entries.
        m_ui->pushAnswer(QStringLiteral("1234"));
        m_ui->pushAnswer(QStringLiteral("1234"));
        click(dlg->BtnCapture);
        m_ui->pushAnswer(QStringLiteral("5678"));
        m_ui->pushAnswer(QStringLiteral("5678"));
        m_ui->pushAnswer(true); // a second code
        click(dlg->BtnCapture);
        QCOMPARE(dlg->Lboxkey->Rows().RowCount(), 3);
        // The key captured last becomes the selected one. The number in its list text is its place
        // among the valid codes, so "Code[2]" matches the validnr 2 found in the table after OK.
        QCOMPARE(dlg->SelectedKey(), CodeB);
        QCOMPARE(TLboxModel::FieldOf(dlg->Lboxkey->GetRowText(dlg->Lboxkey->SelectedIx()), 1), QStringLiteral("Code[2]"));

        m_ui->pushAnswer(m_photo);
        click(dlg->BtnPhotoNew);
        QVERIFY(!dlg->ImgPhoto->pixmap().isNull());
        QVERIFY(dlg->BtnPhotoDelete->isVisibleTo(dlg.get()));
        QVERIFY(rows(QStringLiteral("select persid from tblperson")).isEmpty()); // nothing before OK
        QCOMPARE(rows(todo), bothControllers);                                // the queue commits at once

        // With the queue empty again, the two rows found after the dialog closes can only have
        // been written by OK.
        m_db->exec(QStringLiteral("delete from tbltodo")); // a synchronisation elsewhere ran meanwhile
        ok(*dlg);
        QVERIFY(dlg->Committed());
        QVERIFY(m_ui->texts(QStringLiteral("warning")).isEmpty());
    }
    QCOMPARE(rows(QStringLiteral("select persid, firstname, lastname from tblperson")), QStringList{QStringLiteral("P1|Erika|Muster")});
    // Numbers count per key type: the transponder is 1 among the keys of type 0, while the codes
    // are 1 and 2 among those of type 1.
    QCOMPARE(rows(keys), (QStringList{"P1|" + Transponder + "|0|0|1", "P1|" + CodeA + "|1|0|1", "P1|" + CodeB + "|1|0|2"}));
    QCOMPARE(rows(QStringLiteral("select originalkey from tblkey where keytype = 0")), QStringList{QStringLiteral("12AB34CD")});
    QCOMPARE(rows(QStringLiteral("select persid from tblpersimg")), QStringList{QStringLiteral("P1")});
    QCOMPARE(rows(todo), bothControllers); // queued again by the OK

    // --- rename P1 to P2, then Cancel: nothing changes, the queued rows stay
    m_db->exec(QStringLiteral("delete from tbltodo"));
    {
        auto dlg = openDialog();
        QVERIFY(dlg->SelectedPerson().isEmpty());
        m_ui->pushAnswer(QStringLiteral("5678")); // "Suche Person" by the second code, asked once
        click(dlg->BtnSearch);
        QCOMPARE(dlg->SelectedPerson(), QStringLiteral("P1"));
        // The group comes from the tblpgrouppers row inserted at the start of the test, not from
        // anything entered in the dialog.
        QCOMPARE(dlg->CbGroups->currentText(), QStringLiteral("G1"));
        OnModal<Tfpersinput>([](Tfpersinput* f) { fillPersonForm(f, QStringLiteral("P2"), QStringLiteral("Neu")); });
        click(dlg->BtnEdit);
        // The editor already shows the new id before OK; the queries after discard() prove that
        // the tables went back to P1.
        QCOMPARE(dlg->SelectedPerson(), QStringLiteral("P2"));
        discard(*dlg);
        QVERIFY(!dlg->Committed());
    }
    QCOMPARE(rows(QStringLiteral("select persid, lastname from tblperson")), QStringList{QStringLiteral("P1|Muster")});
    QCOMPARE(rows(QStringLiteral("select distinct persid from tblkey")), QStringList{QStringLiteral("P1")});
    QCOMPARE(rows(QStringLiteral("select persid from tblpersimg")), QStringList{QStringLiteral("P1")});
    QCOMPARE(rows(todo), bothControllers);

    // --- rename P1 to P2 with OK: keys, photo and authorizations follow
    m_db->exec(QStringLiteral("delete from tbltodo"));
    {
        auto dlg = openDialog();
        QVERIFY(dlg->SelectPerson(QStringLiteral("P1")));
        OnModal<Tfpersinput>([](Tfpersinput* f) { fillPersonForm(f, QStringLiteral("P2"), QStringLiteral("Neu")); });
        click(dlg->BtnEdit);
        QCOMPARE(dlg->EdLastName->text(), QStringLiteral("Neu"));
        ok(*dlg);
    }
    QCOMPARE(rows(QStringLiteral("select persid, lastname from tblperson")), QStringList{QStringLiteral("P2|Neu")});
    QCOMPARE(rows(QStringLiteral("select distinct persid from tblkey")), QStringList{QStringLiteral("P2")});
    QCOMPARE(rows(QStringLiteral("select persid from tblpersimg")), QStringList{QStringLiteral("P2")});
    QCOMPARE(rows(QStringLiteral("select persid from tblpgrouppers")), QStringList{QStringLiteral("P2")});
    // Z1 is reached through the person's own id and Z2 through the group, so both rows together
    // show that both kinds of authorization followed the rename.
    QCOMPARE(rows(todo), bothControllers);

    // Same keys, states and numbers with only the owner changed. The list is used again below to
    // show that a cancelled block alters none of them.
    const QStringList renamedKeys{"P2|" + Transponder + "|0|0|1", "P2|" + CodeA + "|1|0|1", "P2|" + CodeB + "|1|0|2"};
    QCOMPARE(rows(keys), renamedKeys);

    // --- block the first code, then Cancel: the states and numbers stay, the queued rows too
    m_db->exec(QStringLiteral("delete from tbltodo"));
    {
        auto dlg = openDialog();
        QVERIFY(dlg->SelectPerson(QStringLiteral("P2")));
        QVERIFY(dlg->SelectKey(CodeA));
        // The key state serves as index into the child buttons, so the buttons must have been
        // created in the order of the state values. The ItemIndex check that follows confirms the
        // match.
        click(dlg->RgKeyState->findChildren<QRadioButton*>().at(KeyStateBlocked));
        QCOMPARE(dlg->RgKeyState->ItemIndex(), int(KeyStateBlocked));
        discard(*dlg);
    }
    QCOMPARE(rows(keys), renamedKeys);
    QCOMPARE(rows(todo), bothControllers);

    // --- block the first code with OK: the second becomes number 1
    m_db->exec(QStringLiteral("delete from tbltodo"));
    {
        auto dlg = openDialog();
        QVERIFY(dlg->SelectPerson(QStringLiteral("P2")));
        // The state can be changed only once a key is selected; a selected person alone is not
        // enough.
        QVERIFY(!dlg->RgKeyState->isEnabled());
        QVERIFY(dlg->SelectKey(CodeA));
        QVERIFY(dlg->RgKeyState->isEnabled());
        QCOMPARE(dlg->RgKeyState->ItemIndex(), 0);
        const QList<QRadioButton*> states = dlg->RgKeyState->findChildren<QRadioButton*>();
        QCOMPARE(states.size(), 3);
        click(states.at(KeyStateBlocked));
        // The selection must stay on the same code after the change, since the next clicks act on
        // whatever key is selected.
        QCOMPARE(dlg->SelectedKey(), CodeA);
        QCOMPARE(dlg->RgKeyState->ItemIndex(), int(KeyStateBlocked));
        // Valid again is allowed while only one other code is valid; then blocked once more.
        click(states.at(KeyStateValid));
        click(states.at(KeyStateBlocked));
        ok(*dlg);
    }
    // Blocking gives CodeA state 2 and number 0, and CodeB moves up from 2 to 1. The transponder
    // keeps its 1, as it is numbered apart from the codes.
    QCOMPARE(rows(keys), (QStringList{"P2|" + Transponder + "|0|0|1", "P2|" + CodeA + "|1|2|0", "P2|" + CodeB + "|1|0|1"}));
    QCOMPARE(rows(QStringLiteral("select persid, lastname from tblperson")), QStringList{QStringLiteral("P2|Neu")});
    QCOMPARE(rows(QStringLiteral("select persid from tblpersimg")), QStringList{QStringLiteral("P2")});
    QCOMPARE(rows(todo), bothControllers);

    // --- delete P2, then Cancel: the person comes back, the queued rows stay
    m_db->exec(QStringLiteral("delete from tbltodo"));
    {
        auto dlg = openDialog();
        QVERIFY(dlg->SelectPerson(QStringLiteral("P2")));
        // Deleting a person asks two questions, so two answers are queued. Both are used up before
        // discard() pushes its own.
        m_ui->pushAnswer(true);
        m_ui->pushAnswer(true);
        click(dlg->BtnDelete);
        QVERIFY(dlg->SelectedPerson().isEmpty());
        QCOMPARE(dlg->Lboxpers->Rows().RowCount(), 0);
        discard(*dlg);
    }
    QCOMPARE(rows(QStringLiteral("select persid from tblperson")), QStringList{QStringLiteral("P2")});
    QCOMPARE(rows(keys).size(), 3);
    QCOMPARE(rows(QStringLiteral("select persid from tblpersimg")), QStringList{QStringLiteral("P2")});
    QCOMPARE(rows(todo), bothControllers);

    // --- delete P2 with OK
    m_db->exec(QStringLiteral("delete from tbltodo"));
    {
        auto dlg = openDialog();
        QVERIFY(dlg->SelectPerson(QStringLiteral("P2")));
        m_ui->pushAnswer(true);
        m_ui->pushAnswer(true);
        click(dlg->BtnDelete);
        ok(*dlg);
    }
    QVERIFY(rows(QStringLiteral("select persid from tblperson")).isEmpty());
    QVERIFY(rows(keys).isEmpty());
    QVERIFY(rows(QStringLiteral("select persid from tblpersimg")).isEmpty());
    QVERIFY(rows(QStringLiteral("select persid from tblpgrouppers")).isEmpty());
    // Z2 is queued too, although the membership row that linked the person to it is gone by now.
    QCOMPARE(rows(todo), bothControllers);
    // The recorded texts cover the whole function, so this rules out a warning in any of the
    // blocks above.
    QVERIFY(m_ui->texts(QStringLiteral("warning")).isEmpty());
}

void TestPersonsDialog::lockRefusesSecondEditor()
{
    // The editor holds "Person" while it is open and frees it when it closes.
    bool lockedWhileOpen = false;
    // The timer fires inside the event loop of the modal editor, while ShowPersonDialog below is
    // still waiting. Capturing locals by reference works because that call returns only after the
    // lambda has closed the dialog.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<Tfpersondlg*>(QApplication::activeModalWidget());
        QVERIFY(dlg);
        // The result is kept for a check after the editor has closed. As the flag starts as false,
        // that check also fails if the lambda never got this far.
        lockedWhileOpen = rows(QStringLiteral("select dlglocked from tbllckdialog where dialogname = 'Person'")) == QStringList{"T"};
        QVERIFY(!LockDialog(QStringLiteral("Person"))); // a second editor is refused
        click(dlg->OKPanel->CancelButton());
    });
    // Cancel makes the call return false, as does a refused lock further down; the warnings tell
    // the two cases apart.
    QVERIFY(!ShowPersonDialog());
    QVERIFY(lockedWhileOpen);
    // This single warning comes from the refused LockDialog call inside the lambda.
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
    // Freeing the lock sets the flag to "F" and keeps the row.
    QCOMPARE(rows(QStringLiteral("select dlglocked from tbllckdialog where dialogname = 'Person'")), QStringList{"F"});

    // Held elsewhere: the editor does not open.
    m_ui->clear();
    QVERIFY(LockDialog(QStringLiteral("Person")));
    QVERIFY(!ShowPersonDialog());
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
    QVERIFY(m_ui->texts(QStringLiteral("warning")).at(0).startsWith(QStringLiteral("Dialog Person ist auf Rechner")));
    // The test took this lock itself, so it must give it back. Success also shows that the refused
    // editor left the lock in place.
    QVERIFY(UnlockDialog(QStringLiteral("Person")));
}

void TestPersonsDialog::opening_data()
{
    QTest::addColumn<bool>("personsManaged");
    QTest::addColumn<bool>("keysManaged");
    QTest::addColumn<QString>("info");
    QTest::addColumn<QString>("inputGate");
    QTest::addColumn<QString>("line1");
    QTest::addColumn<QString>("line2");
    QTest::newRow("own persons and keys, known line") << false << false << "" << "Z1" << "Steuerung: Z1" << "Linie: Eingang";
    QTest::newRow("persons managed, unknown line") << true << false << "Personen werden von einem Fremdprogramm verwaltet"
                                                   << "Z9" << "Steuerung: unbekannt" << "Linie: unbekannt";
    QTest::newRow("keys managed") << false << true << "Berechtigungen werden von einem Fremdprogramm verwaltet" << "Z1"
                                  << "Steuerung: Z1" << "Linie: Eingang";
    QTest::newRow("both managed") << true << true << "Personen und Berechtigungen werden von einem Fremdprogramm verwaltet"
                                  << "Z1" << "Steuerung: Z1" << "Linie: Eingang";
}

void TestPersonsDialog::opening()
{
    QFETCH(bool, personsManaged);
    QFETCH(bool, keysManaged);
    QFETCH(QString, info);
    QFETCH(QString, inputGate);
    QFETCH(QString, line1);
    QFETCH(QString, line2);
    // Runs once per data row, so the tables are emptied and filled again to give each row the same
    // start.
    m_db->exec(QStringLiteral("delete from tblline"));
    m_db->exec(QStringLiteral("delete from tblperson"));
    m_db->exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 0, 1, 'Eingang')"));
    m_db->exec(QStringLiteral("insert into tblperson (persid, lastname) values ('P5', 'X')"));
    // Overrides the input choice that wholeRoad stored, so the result does not depend on which
    // tests ran before.
    SetDefault(QStringLiteral("KeyInput"), QStringLiteral("0"));
    SetDefault(QStringLiteral("Inputgate"), inputGate);
    SetDefaultInt(QStringLiteral("Inputline"), 1);
    // Starts from the installed services and replaces one entry, which keeps the fake desktop
    // reader.
    TPersonEditorServices services = PersonEditorServices();
    const TPersonEditorServices saved = services;
    // The lambda refers to locals of this function and so must not stay installed after it; the
    // saved services go back right after the dialog is open.
    services.managedByPlugin = [&](bool& persons, bool& keys) {
        persons = personsManaged;
        keys = keysManaged;
    };
    SetPersonEditorServices(services);
    auto dlg = openDialog();
    SetPersonEditorServices(saved);

    QCOMPARE(m_ui->texts(QStringLiteral("information")), info.isEmpty() ? QStringList() : QStringList{info});
    QVERIFY(dlg->RbController->isChecked());
    QCOMPARE(dlg->LblInfo1->text(), line1);
    QCOMPARE(dlg->LblInfo2->text(), line2);
    QVERIFY(!dlg->BtnChoice->isEnabled()); // no line chooser installed
    // Nothing selected: the person's buttons are off.
    QVERIFY(!dlg->BtnEdit->isEnabled());
    QVERIFY(!dlg->BtnCapture->isEnabled());
    // BtnNew needs no selected person, so it depends only on who manages the persons.
    QCOMPARE(dlg->BtnNew->isEnabled(), !personsManaged);
    QVERIFY(dlg->SelectPerson(QStringLiteral("P5")));
    // With persons managed and keys not, Edit and Delete stay off while Capture is on. The two
    // flags act independently, and the photo stays editable in every row.
    QCOMPARE(dlg->BtnEdit->isEnabled(), !personsManaged);
    QCOMPARE(dlg->BtnDelete->isEnabled(), !personsManaged);
    QCOMPARE(dlg->BtnCapture->isEnabled(), !keysManaged);
    QCOMPARE(dlg->BtnKeyDelete->isEnabled(), !keysManaged);
    QVERIFY(dlg->BtnPhotoNew->isEnabled());
    QVERIFY(!dlg->BtnPhotoDelete->isVisibleTo(dlg.get())); // no photo stored: the placeholder
    QVERIFY(!dlg->ImgPhoto->pixmap().isNull());
    // Selecting a person is no change, so a plain cancel closes the dialog without the question
    // that discard() expects.
    cancel(*dlg);
    m_db->exec(QStringLiteral("delete from tblperson"));
}

void TestPersonsDialog::personFormChecks_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("last");
    QTest::addColumn<bool>("useDates");
    QTest::addColumn<QDate>("entry");
    QTest::addColumn<QDate>("exit");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("complete") << "P1" << "Muster" << false << QDate() << QDate() << true;
    QTest::newRow("no id") << "" << "Muster" << false << QDate() << QDate() << false;
    QTest::newRow("no last name") << "P1" << "" << false << QDate() << QDate() << false;
    // Together with the next row this fixes the limit: 1 February after 31 January is refused, the
    // same day for both is accepted.
    QTest::newRow("entry after exit") << "P1" << "Muster" << true << QDate(2025, 2, 1) << QDate(2025, 1, 31) << false;
    QTest::newRow("entry on exit day") << "P1" << "Muster" << true << QDate(2025, 1, 31) << QDate(2025, 1, 31) << true;
    // The "ř" lies outside Latin-1, while the "á" is part of it, so a single letter is enough for
    // the refusal.
    QTest::newRow("id the database cannot hold") << "Dvořák" << "Muster" << false << QDate() << QDate() << false;
    QTest::newRow("last name the database cannot hold") << "P1" << "Dvořák" << false << QDate() << QDate() << false;
}

void TestPersonsDialog::personFormChecks()
{
    QFETCH(QString, id);
    QFETCH(QString, last);
    QFETCH(bool, useDates);
    QFETCH(QDate, entry);
    QFETCH(QDate, exit);
    QFETCH(bool, accepted);

    bool stillOpen = false;
    OnModal<Tfpersinput>([&](Tfpersinput* f) {
        f->EdPersId->setText(id);
        f->EdLastName->setText(last);
        f->CbUseDates->setChecked(useDates);
        if (useDates) {
            f->EdEntryDate->SetValue(TDateTime::fromDate(entry));
            f->EdExitDate->SetValue(TDateTime::fromDate(exit));
        }
        click(f->OKPanel->OKButton());
        // A refused form stays visible after OK. It must then be cancelled, since EditPersonData
        // returns only once the form is closed.
        stillOpen = f->isVisible();
        if (stillOpen) {
            m_ui->pushAnswer(true); // drop what was typed
            click(f->OKPanel->CancelButton());
        }
    });
    QString pid, first, lastName, remark;
    bool use = false;
    // The exit date starts at -5, so finding 0 afterwards proves that an accepted form without
    // dates resets it. With equal start and end values the check would show nothing.
    TDateTime d1(0), d2(-5);
    QCOMPARE(EditPersonData(pid, first, lastName, use, d1, d2, remark), accepted);
    QCOMPARE(stillOpen, !accepted);
    // Each refused row must give exactly one warning, so a form that complained about several
    // fields in turn would fail here.
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), accepted ? 0 : 1);
    if (accepted) {
        QCOMPARE(pid, id);
        QCOMPARE(use, useDates);
        QCOMPARE(d1.date(), useDates ? entry : TDateTime(0).date());
        QCOMPARE(d2.date(), useDates ? exit : TDateTime(0).date());
    }
}

// Escape or "Abbrechen" in the person form drops a typed person only when the user says so; an
// untouched form closes without a question.
void TestPersonsDialog::personFormAsksBeforeDropping()
{
    Tfpersinput form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(!form.isVisible());
    QVERIFY(m_ui->texts(QStringLiteral("question")).isEmpty());

    // Closing only hid the form, so the same object can be shown again for the second part.
    form.show();
    form.EdLastName->setText(QStringLiteral("Özdemir"));
    m_ui->pushAnswer(false);
    // The key goes to the edit field, as it would for someone typing there, and has to travel up
    // to the form to take effect.
    QTest::keyClick(form.EdLastName, Qt::Key_Escape);
    QVERIFY(form.isVisible());
    m_ui->pushAnswer(false);
    click(form.OKPanel->CancelButton());
    QVERIFY(form.isVisible());
    QCOMPARE(form.EdLastName->text(), QStringLiteral("Özdemir"));
    m_ui->pushAnswer(true);
    click(form.OKPanel->CancelButton());
    QVERIFY(!form.isVisible());
    const QStringList asked = m_ui->texts(QStringLiteral("question"));
    // Three attempts, three questions: Escape and Cancel answered No, then Cancel answered Yes.
    // The untouched form before them added none.
    QCOMPARE(asked.size(), 3);
    QVERIFY(asked.first().contains(QStringLiteral("verwerfen")));
}

// Creates the QApplication that widgets need and runs the test slots in the order of their
// declaration, so wholeRoad comes first and finds no persons in the new database.
QTEST_MAIN(TestPersonsDialog)
#include "tst_persons_dialog.moc"
