// The editors opened as a user opens them, through their Show functions with the dialog lock and
// transaction 1: clicks in the modal dialogs and their input forms, then what was committed and
// queued, and the lock released.
#include "authorization/forms/datetime.h"
#include "authorization/forms/eventtimes.h"
#include "authorization/forms/holidays.h"
#include "authorization/forms/timemodels.h"
#include "authorization/holidays.h"
#include "foundation/database.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include <memory>

using namespace tav;
using tav::test::OnModal;
using tav::test::ScopedTestDatabase;

// A Show function blocks until its dialog closes, so each test registers its clicks with OnModal
// first and checks the database after the call returns.
class TestAuthDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup() { m_ui.reset(); }

    void timeModelFromScratch();
    void holidaysForBayern();
    void summerTimeFixedDates();
    void eventTimesCancel();

private:
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    QTemporaryDir m_home;
};

void TestAuthDialogs::initTestCase()
{
    // Set before the database and the dialogs come up, so that files kept under the user's data
    // directory land in the temporary one.
    qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestAuthDialogs::cleanupTestCase()
{
    // A failed check leaves a test before its own SetClock({}), so the substitute clock is also
    // removed here.
    SetClock({});
    m_db.reset();
}

void TestAuthDialogs::init()
{
    // Clearing tbllckdialog keeps a lock left by a failed test from affecting the next one. Z1 is
    // then the only controller, so a queued change shows up as exactly one row.
    m_db->clearTables({"tblshift", "tbltimezone", "tblholiday", "tbltodo", "tblzel", "tbldatetime", "tbllckdialog"});
    m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('Z1')"));
    m_ui = std::make_unique<ScopedScriptedUi>();
}

void TestAuthDialogs::timeModelFromScratch()
{
    bool sawWarning = false;
    OnModal<Tfshiftdlg>([&](Tfshiftdlg* dlg) {
        const QList<TCreateBtn*> create = dlg->findChildren<TCreateBtn*>();
        QCOMPARE(create.size(), 2);
        // The inner handler must be registered before the click, because the click opens the input
        // form and does not return until that form closes.
        OnModal<Tftimezone>([](Tftimezone* form) {
            form->NameEdit->setText(QStringLiteral("Tag"));
            form->DayBoxes[5]->setChecked(false);
            form->DayBoxes[6]->setChecked(false);
            form->OKPanel->OKButton()->click();
        });
        create[0]->click();
        QCOMPARE(dlg->CurrentModel(), QStringLiteral("Tag"));
        // OK without a range is refused with the warning; the editor stays.
        dlg->OKPanel->OKButton()->click();
        // The flag records that the dialog is still open after OK. That exactly one warning was
        // shown is checked separately at the end.
        sawWarning = dlg->isVisible();
        OnModal<Tftimeinput>([](Tftimeinput* form) {
            form->StartEdit->setTime(QTime(8, 0));
            form->EndEdit->setTime(QTime(16, 30));
            form->OKPanel->OKButton()->click();
        });
        // The second create button adds a range to the current model, so it has to follow the
        // creation of "Tag".
        create[1]->click();
        QCOMPARE(dlg->lboxtimezone->count(), 1);
        dlg->OKPanel->OKButton()->click();
    });
    QVERIFY(ShowTimeModelDialog());
    QVERIFY(sawWarning);
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
    // Box index 5 belongs to column wd6, so the unchecked box is stored as F while wd1 stays T.
    QCOMPARE(m_db->rows(QStringLiteral("select shiftid, wd1, wd6 from tblshift")), QStringList{QStringLiteral("Tag|T|F")});
    // The range took over the model's days: wd7 is F although the range form was given nothing but
    // times. 08:00 shows as hour 8 and 16:30 as minute 30.
    QCOMPARE(m_db->rows(QStringLiteral("select shiftid, extract(hour from startfield), extract(minute from endfield), wd7, holiuse from tbltimezone")),
             QStringList{QStringLiteral("Tag|8|30|F|2")});
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{QStringLiteral("Z1|1")});
    // The check looks for locks that are still set, so a released row may stay in the table.
    QVERIFY(m_db->rows(QStringLiteral("select dialogname from tbllckdialog where dlglocked = 'T'")).isEmpty());
    QVERIFY(!ClientDatabase->InTransaction(transdlg));
}

void TestAuthDialogs::holidaysForBayern()
{
    // The dialog works from the current date, so a fixed clock keeps the number of holidays and
    // their dates constant.
    SetClock([] { return QDateTime(QDate(2008, 3, 1), QTime(9, 0)); });
    OnModal<Tfholidaydlg>([](Tfholidaydlg* dlg) {
        dlg->CBoxregion->setCurrentIndex(rBayern);
        dlg->SetButton->click();
        dlg->OKPanel->OKButton()->click();
    });
    QVERIFY(ShowHolidayDialog());
    SetClock({});
    QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tblholiday")), QStringList{QStringLiteral("38")});
    // In 2008 Easter fell on 23 March, and 39 days later is 1 May, which is also Labour Day. The
    // single row shows that one entry per date is kept and that Ascension Day wins.
    QCOMPARE(m_db->rows(QStringLiteral("select holidayid from tblholiday where startdate = '2008-05-01'")),
             QStringList{QStringLiteral("2008 Christi Himmelfahrt")});
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{QStringLiteral("Z1|2")});
    QVERIFY(m_db->rows(QStringLiteral("select dialogname from tbllckdialog where dlglocked = 'T'")).isEmpty());
}

void TestAuthDialogs::summerTimeFixedDates()
{
    SetClock([] { return QDateTime(QDate(2025, 6, 1), QTime(9, 0)); });
    // Only the automatic calculation is switched off. The dates stay as the dialog filled them in,
    // so 30 March, the last Sunday of March 2025, is stored as a fixed date.
    OnModal<TfDateDlg>([](TfDateDlg* dlg) {
        dlg->CbAuto->setChecked(false);
        dlg->OKPanel->OKButton()->click();
    });
    QVERIFY(ShowDateTimeDialog());
    SetClock({});
    QCOMPARE(m_db->rows(QStringLiteral("select extract(day from summerstart), extract(hour from summerend), minutes, autocalc, usesummertime "
                                       "from tbldatetime")),
             QStringList{QStringLiteral("30|3|60|F|T")});
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{QStringLiteral("Z1|3")});
    // Cancel keeps the row (made on opening when missing) and queues nothing.
    m_db->exec(QStringLiteral("delete from tbltodo"));
    OnModal<TfDateDlg>([](TfDateDlg* dlg) { dlg->OKPanel->CancelButton()->click(); });
    // This function reports success even after Cancel, unlike the event time dialog below, so the
    // empty queue is what shows that nothing was changed.
    QVERIFY(ShowDateTimeDialog());
    QVERIFY(m_db->rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
}

void TestAuthDialogs::eventTimesCancel()
{
    OnModal<TFEvtTimeDlg>([](TFEvtTimeDlg* dlg) { dlg->OKPanel->CancelButton()->click(); });
    // Cancel makes this function return false, and the dialog lock must be released on that path
    // too.
    QVERIFY(!ShowEventTimeDialog());
    QVERIFY(m_db->rows(QStringLiteral("select dialogname from tbllckdialog where dlglocked = 'T'")).isEmpty());
}

// The dialogs are real widgets and need a full QApplication, which this macro creates.
QTEST_MAIN(TestAuthDialogs)
#include "tst_authdialogs.moc"
