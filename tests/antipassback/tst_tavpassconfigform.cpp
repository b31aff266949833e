// TavPassConfig's form driven offscreen: a new contingent pass, line directions by double click,
// persons moved, "Alarm" for ADMIN only, OK answered yes; screenshots of the form and the new-pass dialog.
#include "antipassback/forms/tavpassconfigform.h"
#include "antipassback/passconfig.h"
#include "foundation/forms/listmove.h"
#include "foundation/forms/okpanel.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/platform/uiservices.h"
#include "foundation/userrights.h"
#include "tests/support/testdb.h"
#include "tests/support/windowcheck.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;
using namespace tav::test;

namespace {
class NoKeeper : public IPassServiceKeeper {
public:
    int ServiceStatus(const QString&) override { return 1; }
    bool StopService(const QString&) override { return true; }
    bool StartService(const QString&) override { return true; }
    bool UploadFile(const QString&, const QString&) override { return true; }
    QString GetLastError() const override { return {}; }
};
} // namespace

class TestTavPassConfigForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void newPassDialog();
    void alarmDialog();
    void driveForm_data();
    void driveForm();
};

void TestTavPassConfigForm::initTestCase()
{
    PrepareTestEngine();
}

void TestTavPassConfigForm::newPassDialog()
{
    // Type 0 leaves the choice to the user, so the kinds can be picked, except the timed one,
    // which stays disabled. Any other type fixes the choice, as the dialog built with 1 further
    // down shows.
    Tfnewpass open(0);
    QVERIFY(open.rbPass->isEnabled());
    QVERIFY(open.rbCont->isEnabled());
    QVERIFY(!open.rbTimed->isEnabled());
    open.rbCont->setChecked(true);
    // The dialog is not shown yet, so isVisible would be false for each of its children.
    // isVisibleTo asks whether the field would appear together with the dialog.
    QVERIFY(open.SpinCont->isVisibleTo(&open));
    QCOMPARE(open.SpinCont->value(), 1);
    open.ename->setText(QStringLiteral("Parkhaus"));
    open.show();
    open.grab().save(QStringLiteral(TAV_BINARY_DIR "/tfnewpass.png"));
    // Has to exist before the first Check, because it collects the messages that the test
    // compares.
    ScopedScriptedUi ui;
    Tfnewpass fixed(1);
    QVERIFY(!fixed.rbCont->isEnabled());
    QVERIFY(fixed.rbPass->isChecked());
    QCOMPARE(fixed.SelectedType(), 1);
    Tfnewpass none(0);
    // The name is filled in so that the missing type is the only reason left to refuse.
    none.ename->setText(QStringLiteral("N"));
    QVERIFY(!none.Check());
    QCOMPARE(ui.texts(), QStringList{QStringLiteral("Sie müssen den Typ auswählen")});

    // A pasted name of 66 characters stays whole in the edit and is refused naming the field.
    ui.clear();
    Tfnewpass longName(1);
    // The edit must not cut the text: a silently shortened name would pass the check, and the
    // message could not give the 66 characters entered.
    longName.ename->setText(QString(66, u'L'));
    QCOMPARE(longName.ename->text().size(), 66);
    QVERIFY(!longName.Check());
    QCOMPARE(ui.texts(), QStringList{QStringLiteral("Das Feld \"Name\" ist zu lang: es fasst höchstens 50 Zeichen, "
                                                    "eingegeben sind 66.")});
}

void TestTavPassConfigForm::alarmDialog()
{
    ScopedTestDatabase db(ScopedTestDatabase::Upgraded);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    db.exec("insert into tblzel (zelid, address) values ('Z1', 1)");
    db.exec("insert into tblzel (zelid, address) values ('Z2', 2)");
    db.exec("insert into tblpass (passid, passtype, accesscount, actual) values ('K1', 3, 5, 5)");
    db.exec("insert into tblpass (passid, passtype, accesscount, actual) values ('K2', 3, 5, 5)");
    db.exec("insert into tblpassalarm (passid, zelid, port, alarmstate) values ('K1', 'Z1', 7, 1)");
    TPassEditor editor;
    // The dialogs work on the editor between Begin and Rollback. The rollback at the end discards
    // whatever was changed, and the dialog's answer is read from Result alone.
    editor.Begin();
    {
        Tfportdef preset(editor, QStringLiteral("K1"));
        preset.Preset(editor.Alarm(QStringLiteral("K1")));
        QCOMPARE(preset.czel->currentText(), QStringLiteral("Z1"));
        // Ports count from 1 and the buttons from 0, so port 7 of K1's alarm is button 6, which
        // carries the label X8.
        QVERIFY(preset.routputs[6]->isChecked());
        QCOMPARE(preset.routputs[6]->text(), QStringLiteral("X8"));
        QCOMPARE(preset.cstate->currentText(), QStringLiteral("aus"));
        preset.show();
        preset.grab().save(QStringLiteral(TAV_BINARY_DIR "/tfportdef.png"));
    }
    ScopedScriptedUi ui;
    // K2 has no alarm yet, so nothing is preset. The three checks that follow fail in turn for no
    // choice at all, a controller without an output, and an output that K1 already uses.
    Tfportdef dlg(editor, QStringLiteral("K2"));
    QVERIFY(!dlg.Check());
    dlg.czel->setCurrentIndex(dlg.czel->findText(QStringLiteral("Z1")));
    QVERIFY(!dlg.Check());
    dlg.routputs[6]->setChecked(true);
    QVERIFY(!dlg.Check());
    QCOMPARE(ui.texts(), (QStringList{QStringLiteral("Sie müssen einen Ausgang wählen"), QStringLiteral("Sie müssen einen Ausgang wählen"),
                                      QStringLiteral("Steuerung Z1 Port X8 wird bereits verwendet")}));
    // A refused check must leave no result behind, or the caller could take over an incomplete
    // choice.
    QVERIFY(!dlg.Result.has_value());
    // Button 0 gives port 1, which is free on Z1, and entry 0 of the state list gives state 2.
    // With that the check passes and fills Result.
    dlg.routputs[0]->setChecked(true);
    dlg.cstate->setCurrentIndex(0);
    QVERIFY(dlg.Check());
    QCOMPARE(dlg.Result->port, 1);
    QCOMPARE(dlg.Result->state, 2);
    editor.Rollback();
}

// The same run for two users. Only the alarm button differs; both must be able to create and save
// a pass.
void TestTavPassConfigForm::driveForm_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("alarm");
    QTest::newRow("ADMIN") << "ADMIN" << true;
    QTest::newRow("other user") << "HANS" << false;
}

void TestTavPassConfigForm::driveForm()
{
    QFETCH(QString, user);
    QFETCH(bool, alarm);
    ScopedTestDatabase db(ScopedTestDatabase::Upgraded);
    QVERIFY2(db.ok(), qPrintable(db.error()));
    db.exec("insert into tblnetwork (zoneid, localport, port, rpcserver) values ('NET1', 4, '127.0.0.2', '')");
    db.exec("insert into tblzel (zelid, zoneid, address, version) values ('Z1', 'NET1', 1, '5.37')");
    db.exec("insert into tblzel (zelid, zoneid, address, version) values ('Z2', 'NET1', 2, '4.36')");
    db.exec("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 0, 0, 'Eingang')");
    db.exec("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 0, 1, 'Ausgang')");
    // Z2 does have a line in the database. The tree is still expected to show the controller
    // without lines, which proves that it was left out on purpose and not for want of data.
    db.exec("insert into tblline (zelid, gateid, lineno, linename) values ('Z2', 0, 0, 'Alt')");
    db.exec("insert into tblperson (persid, firstname, lastname) values ('1', 'hans', 'Meier')");
    db.exec("insert into tblperson (persid, firstname, lastname) values ('2', 'Gabi', 'Graf')");
    db.exec("insert into tblkey (keynr, persid, keytype, keystate) values ('161.0.0.0.0.0.1.255', '1', 0, 0)");
    CreateUserRights();
    // The rights decide whether the alarm button is enabled, so the user has to be set before the
    // form is built.
    UserRights->SetCurrentUser(user);

    ScopedScriptedUi ui;
    QTemporaryDir folder;
    // Declared outside the block, like the folder: the form holds a pointer to the keeper and must
    // be gone first. The folder is also needed for the last check, after the form is closed.
    NoKeeper keeper;
    {
        TFTavPassConfig form;
        form.OkSettings.keeper = &keeper;
        form.OkSettings.configFolder = folder.path();
        // Replaces the waiting during OK with nothing, so the test does not lose time there.
        form.OkSettings.sleep = [](int) {};
        // Takes the place of the modal dialog. The button passes type 0, which becomes 3, the
        // contingent, with 40 places; a given type would be kept.
        form.AskNewPass = [](int type, TNewPass& r) {
            r = {QStringLiteral("Parkhaus"), type == 0 ? 3 : type, 40};
            return true;
        };
        form.show();
        QCOMPARE(form.balarm->isEnabled(), alarm);
        QVERIFY(!form.gcontingent->isVisible());
        QTest::mouseClick(form.bnew, Qt::LeftButton);
        QCOMPARE(form.SelectedPass(), QStringLiteral("Parkhaus"));
        QVERIFY(form.gcontingent->isVisible());
        QCOMPARE(form.lInfo->text(), QStringLiteral("Typ: Kontingent"));
        QCOMPARE(form.editgesamt->value(), 40);

        // Z1 with two lines; Z2 unsuitable without lines.
        QCOMPARE(form.treeline->topLevelItemCount(), 2);
        QTreeWidgetItem* z1 = form.treeline->topLevelItem(0);
        QCOMPARE(z1->childCount(), 2);
        QCOMPARE(form.treeline->topLevelItem(1)->childCount(), 0);
        form.LineDoubleClicked(z1->child(0)); // Eingang: come
        form.LineDoubleClicked(z1->child(1)); // Ausgang: come
        // Each double click moves a line on by one direction, first come and then go. One click on
        // Eingang and two on Ausgang therefore give the events 1 and 2 in tblpassline.
        form.LineDoubleClicked(z1->child(1)); // Ausgang: go

        // Persons: move Meier to the assigned list.
        Tpicturemove* persons = form.listmoveperson;
        QCOMPARE(persons->PictureLogic().LBoxSource().RowCount(), 2);
        // Row 0 is the person with number 1, as the saved row "Parkhaus|1|5" confirms after OK.
        persons->PictureLogic().LBoxSource().SetSelectedIx(0);
        persons->MoveToDest();
        QCOMPARE(persons->DestCount(), 1);
        form.epwd->setText(QStringLiteral("4711"));
        form.grab().save(QStringLiteral(TAV_BINARY_DIR "/tavpassconfig-%1.png").arg(user));
        // Lists the texts of the form that are still English; an empty result means that there are
        // none.
        QCOMPARE(tav::test::EnglishTexts(&form).join(QStringLiteral(" | ")), QString());

        // The answer has to be queued before the click, because OK asks its question while the
        // click is being handled.
        ui.pushAnswer(true);
        QTest::mouseClick(form.okpanel->OKButton(), Qt::LeftButton);
        QVERIFY(!form.isVisible());
    }
    // Called after the block, when the form that works with these rights has been destroyed.
    FreeUserRights();
    // A new contingent starts with all its places free, so the actual value equals the 40 places
    // entered.
    QCOMPARE(db.rows("select passid, passtype, accesscount, actual from tblpass"), QStringList{"Parkhaus|3|40|40"});
    QCOMPARE(db.rows("select zelid, lineno, passid, event from tblpassline order by lineno"),
             (QStringList{"Z1|0|Parkhaus|1", "Z1|1|Parkhaus|2"}));
    QCOMPARE(db.rows("select passid, persid, typefield from tblpasspers"), QStringList{"Parkhaus|1|5"});
    QVERIFY(QFile::exists(folder.filePath(QStringLiteral("AntipassbackService.cfg"))));
}

QTEST_MAIN(TestTavPassConfigForm)
#include "tst_tavpassconfigform.moc"
