// The time-model, holiday and summer-time forms offscreen on a real database: what they show,
// how they call their logic, and a screenshot of each in the build folder.
#include "authorization/calendars.h"
#include "authorization/forms/calendars.h"
#include "authorization/forms/datetime.h"
#include "authorization/forms/holidays.h"
#include "authorization/forms/timebars.h"
#include "authorization/forms/timemodels.h"
#include "authorization/holidays.h"
#include "authorization/timemodels.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/forms/okpanel.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "foundation/defaults.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/listmove.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::OnModal;
using tav::test::ScopedTestDatabase;

namespace {
// Form tests that run in one database, created and upgraded once and emptied before each test. A
// test fills the tables with SQL and, where it edits, opens the transdlg transaction before it
// builds a dialog, then drives the dialog through its public widgets. The scripted UI collects the
// messages a dialog raises so that a test can read them back. Cleanup rolls back a transaction
// still open at the end of a test and removes a fixed clock, so tests do not depend on each
// other's data.
void screenshot(QWidget& w, const char* name) { w.grab().save(QStringLiteral(TAV_BINARY_DIR "/%1.png").arg(QLatin1String(name))); }
} // namespace

class TestAuthForms : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void timeModelEditor();
    void timeModelPages();
    void rangeFormRuleAndUseMulti();
    void holidayEditorSetzenAndOk();
    void dateDialogAndPage();

private:
    // One database for the whole run; init empties its tables instead of building it again.
    std::unique_ptr<ScopedTestDatabase> m_db;
    // Made anew for each test, so the texts it returns come from the current test alone.
    std::unique_ptr<ScopedScriptedUi> m_ui;
    QTemporaryDir m_home;
};

void TestAuthForms::initTestCase()
{
    // Set before the database is created, so that what is looked up under the XDG data directory
    // lands in the temporary folder and not in the user's home.
    qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestAuthForms::cleanupTestCase()
{
    SetClock({});
    m_db.reset();
}

void TestAuthForms::init()
{
    // Tables not in this list keep their rows from one test to the next; a test that writes to
    // another table has to add it here.
    m_db->clearTables({"tblshift", "tbltimezone", "tbltimezoneholiday", "tblshiftholiday", "tblholiday", "tbltodo", "tblzel",
                              "tbldatetime"});
    m_ui = std::make_unique<ScopedScriptedUi>();
}

void TestAuthForms::cleanup()
{
    // A failing QVERIFY or QCOMPARE returns from the test at once, and some tests never finish
    // their transaction on purpose. Cleanup runs in both cases, so the rollback belongs here,
    // before the next init clears the tables.
    if (ClientDatabase->InTransaction(transdlg))
        ClientDatabase->Rollback(transdlg);
    m_ui.reset();
    SetClock({});
}

void TestAuthForms::timeModelEditor()
{
    m_db->exec(QStringLiteral("insert into tblholiday values ('2026 Neujahr', '2026-01-01', '2026-01-01')"));
    // The seven flags after the name are Monday to Sunday. "Nacht" applies on all days and has one
    // holiday; its three ranges below agree with it or deviate from it to different degrees.
    m_db->exec(QStringLiteral("insert into tblshift values ('Nacht', 'T', 'T', 'T', 'T', 'T', 'T', 'T')"));
    m_db->exec(QStringLiteral("insert into tblshiftholiday values ('Nacht', '2026 Neujahr')"));
    // Range 1 runs over midnight, from 22:00 to 06:00, and has the weekdays and the holiday of its
    // model.
    m_db->exec(QStringLiteral("insert into tbltimezone values (1, 'Nacht', '1899-12-30 22:00', '1899-12-30 06:00', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 2)"));
    m_db->exec(QStringLiteral("insert into tbltimezoneholiday values (1, '2026 Neujahr')"));
    m_db->exec(QStringLiteral("insert into tbltimezone values (2, 'Nacht', '1899-12-30 12:00', '1899-12-30 13:30', 'T', 'T', 'T', 'T', 'T', 'F', 'F', 7)"));
    // Range 3 has other weekdays than the model, no holiday and, unlike range 2, a rule that
    // counts as different (3).
    m_db->exec(QStringLiteral("insert into tbltimezone values (3, 'Nacht', '1899-12-30 08:00', '1899-12-30 10:00', 'T', 'T', 'T', 'T', 'T', 'F', 'F', 3)"));
    // A model without ranges, needed for the refused OK at the end.
    m_db->exec(QStringLiteral("insert into tblshift values ('Leer', 'T', 'T', 'T', 'T', 'T', 'F', 'F')"));
    ClientDatabase->StartTransaction(transdlg);
    Tfshiftdlg dlg(TTimeModelDialogs{});
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.Lboxshift->count(), 2);
    dlg.SelectModel(QStringLiteral("Nacht"));
    QCOMPARE(dlg.lboxtimezone->count(), 3);
    // Sunday's bar: only the range over midnight; Monday's: all three.
    TTimeResultBar* sunday = dlg.DayBars[6];
    QCOMPARE(sunday->Results().size(), 1);
    QCOMPARE(dlg.DayBars[0]->Results().size(), 3);
    // Reads the bar's colour from a rendered picture. The pixel lies one to the right of the
    // minute's position, off the boundary itself, and below the top margin, where the bar begins.
    const auto colourAt = [](TTimeResultBar* bar, int minute) {
        return bar->grab().toImage().pixelColor(bar->MinuteToX(minute) + 1, bar->contentsRect().top() + bar->VerticalMargin());
    };
    // Minute 30 is 00:30, inside the range from 22:00 to 06:00.
    QCOMPARE(colourAt(sunday, 30), BarOnColor);
    // Minute 570 is 09:30. Range 3 (08:00 to 10:00) covers it from Monday to Friday only, so the
    // same minute is off on Sunday and on for Monday.
    QCOMPARE(colourAt(sunday, 9 * 60 + 30), BarOffColor);
    QCOMPARE(colourAt(dlg.DayBars[0], 9 * 60 + 30), BarOnColor);
    // Rule 7 reads as "nicht an Feiertagen": range 2 deviates only in its weekdays and holidays.
    dlg.SelectRange(2);
    QCOMPARE(dlg.RangeHeader->text(), QStringLiteral("Geänderte Feiertage     Geänderte Wochentage"));
    dlg.SelectRange(3);
    QCOMPARE(dlg.RangeHeader->text(), DeviationHeader(DeviationHolidays | DeviationHoliUse | DeviationWeekdays));
    QCOMPARE(dlg.SettingsGroup->title(), QStringLiteral("Einstellungen für Zeitbereich"));
    screenshot(dlg, "timemodels-shiftdlg");
    // Leaving the range list clears the header of the deviations.
    dlg.activateWindow();
    // The header is cleared by a change of focus, which needs an active window and arrives through
    // the event loop; hence the QTRY macros, which wait for it.
    dlg.lboxtimezone->setFocus();
    QTRY_VERIFY(dlg.lboxtimezone->hasFocus());
    dlg.Lboxshift->setFocus();
    QTRY_COMPARE(dlg.RangeHeader->text(), QString());
    // Leaving the ranges tab shows the model again, with its holiday.
    dlg.Tabs->setCurrentIndex(1);
    screenshot(dlg, "timemodels-shiftdlg-holidays");
    QCOMPARE(dlg.lboxtimezone->currentRow(), -1);
    QCOMPARE(dlg.Lboxholi->count(), 1);
    QCOMPARE(dlg.SettingsGroup->title(), QStringLiteral("Einstellungen für Zeitmodell Nacht"));
    // No clock is fixed in this test, so the expected year is taken from CurrentYear() and not
    // written out.
    QCOMPARE(dlg.MonthCaptions[0]->text(), QStringLiteral("Januar %1").arg(CurrentYear()));
    // OK is refused while a model has no ranges.
    dlg.done(QDialog::Accepted);
    QVERIFY(dlg.isVisible());
    QVERIFY(m_ui->texts(QStringLiteral("warning")).first().contains(QStringLiteral("Leer\r")));
}

void TestAuthForms::rangeFormRuleAndUseMulti()
{
    // A stored rule 7 opens as "nicht an Feiertagen" and comes back as 2.
    SetDefaultBool(QStringLiteral("UseMulti"), false);
    // Stays -1 if the form never opens, which makes the comparison with 1 below fail.
    int shownIndex = -1;
    // Registered before EditTimeRange, because that call returns only when the modal form has
    // closed. The handler notes the rule shown and then presses OK to let the call go on.
    OnModal<Tftimezone>([&](Tftimezone* form) {
        shownIndex = form->rgholiuse->ItemIndex();
        QVERIFY(form->rgholiuse->isEnabled());
        form->OKPanel->OKButton()->click();
    });
    TWeekdays days{};
    QStringList holidays;
    TDateTime start = EncodeHourMinute(8, 0), end = EncodeHourMinute(9, 0);
    int holiUse = 7;
    ClientDatabase->StartTransaction(transdlg);
    // The arguments are both input and result: holiUse goes in as 7 and comes back as 2, while the
    // end time returns unchanged as 540 minutes.
    QVERIFY(EditTimeRange(days, holidays, start, end, holiUse));
    QCOMPARE(shownIndex, 1);
    QCOMPARE(holiUse, 2);
    QCOMPARE(TimeToMinutes(end), 9 * 60);
    // With UseMulti the rule is fixed and the holiday chooser hidden.
    SetDefaultBool(QStringLiteral("UseMulti"), true);
    Tftimezone form(Tftimezone::RangeMode, {QStringLiteral("H")});
    QVERIFY(!form.rgholiuse->isEnabled());
    QCOMPARE(form.rgholiuse->ItemIndex(), 1);
    // The form is never shown, so isVisible() would be false for every child; isHidden() tells
    // whether the chooser itself was hidden.
    QVERIFY(form.listmoveholi->isHidden());
    // Defaults are not among the tables init clears, so the value is put back by hand.
    SetDefaultBool(QStringLiteral("UseMulti"), false);
}

void TestAuthForms::timeModelPages()
{
    m_db->exec(QStringLiteral("insert into tblshift values ('Tag', 'T', 'T', 'T', 'T', 'T', 'F', 'F')"));
    m_db->exec(QStringLiteral("insert into tbltimezone values (1, 'Tag', '1899-12-30 08:00', '1899-12-30 17:00', 'T', 'T', 'T', 'T', 'T', 'F', 'F', 2)"));
    Tfshiftinfo page;
    page.resize(800, 500);
    // Activate() loads the rows and selects a model without the page being shown.
    page.Activate();
    QCOMPARE(page.ListModels->currentItem()->text(), QStringLiteral("Tag"));
    QCOMPARE(page.DayBars[0]->Results().size(), 1);
    // Index 5 is Saturday, which is "F" in the only range, so its bar stays empty.
    QCOMPARE(page.DayBars[5]->Results().size(), 0);
    screenshot(page, "timemodels-shiftinfo");
    // The factory returns a bare pointer; the unique_ptr deletes the form at the end of the test.
    std::unique_ptr<TOverViewForm> overview(CreateTimeControlOverview());
    overview->resize(700, 400);
    overview->show();
    QVERIFY(QTest::qWaitForWindowExposed(overview.get()));
    screenshot(*overview, "timemodels-overview");
}

void TestAuthForms::holidayEditorSetzenAndOk()
{
    // Fixed before the dialog is built: the calendar then begins with January 2008, and the
    // holiday "Alt" of December 2007 lies before it.
    SetClock([] { return QDateTime(QDate(2008, 2, 1), QTime(10, 0)); });
    // The queued work at the end is stored per controller, so at least one must exist.
    m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('Z1')"));
    m_db->exec(QStringLiteral("insert into tblholiday values ('Alt', '2007-12-01', '2007-12-02')"));
    // The link has to disappear together with its holiday when OK drops "Alt".
    m_db->exec(QStringLiteral("insert into tbltimezoneholiday values (1, 'Alt')"));
    ClientDatabase->StartTransaction(transdlg);
    Tfholidaydlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.CBoxregion->count(), 17);
    QCOMPARE(dlg.CBoxregion->itemText(16), QStringLiteral("Österreich"));
    QCOMPARE(dlg.MonthCaptions[0]->text(), QStringLiteral("Januar 2008"));
    // With no region chosen, this only gives the message checked next.
    dlg.SetRegion();
    QCOMPARE(m_ui->texts(QStringLiteral("information")), QStringList{QStringLiteral("kein Bundesland gewählt")});
    // The region constants serve directly as indexes into the box.
    dlg.CBoxregion->setCurrentIndex(rBayern);
    dlg.SetRegion();
    // Sheets count from 0, so sheet 4 is May of the first year.
    THolidayCalendar* may = dlg.Calendar->Sheet(4);
    QCOMPARE(may->Month(), 5);
    const int w = FirstWeekdayOfMonth(2008, 5);
    // 1 May 2008 was both Labour Day and Ascension Day; a single name is expected for it, in the
    // cell here and in the table after OK.
    QCOMPARE(may->CellText(CalendarColumn(1, w), CalendarRow(1, w)), QStringLiteral("*2008 Christi Himmelfahrt*1"));
    screenshot(dlg, "holidays-dlg-bayern");
    dlg.done(QDialog::Accepted);
    QVERIFY(!dlg.isVisible());
    // Closing the dialog leaves the transaction open; this call commits it and queues the task for
    // Z1.
    QVERIFY(FinishDialogTransaction(true, TodoKeyTable));
    QCOMPARE(m_db->rows(QStringLiteral("select holidayid from tblholiday where startdate = '2008-05-01'")),
             QStringList{QStringLiteral("2008 Christi Himmelfahrt")});
    QVERIFY(m_db->rows(QStringLiteral("select holidayid from tblholiday where holidayid = 'Alt'")).isEmpty());
    QVERIFY(m_db->rows(QStringLiteral("select holidayid from tbltimezoneholiday")).isEmpty());
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo")), QStringList{QStringLiteral("Z1|2")});

    Tfholidayinfo page;
    page.resize(800, 600);
    page.Activate();
    // The page reads the stored rows, so the same cell text shows that the holiday survived the
    // round trip.
    QCOMPARE(page.Calendar->Sheet(4)->CellText(CalendarColumn(1, w), CalendarRow(1, w)), QStringLiteral("*2008 Christi Himmelfahrt*1"));
}

void TestAuthForms::dateDialogAndPage()
{
    SetClock([] { return QDateTime(QDate(2025, 6, 1), QTime(10, 0)); });
    ClientDatabase->StartTransaction(transdlg);
    TSummerTimeValues stored;
    // init has emptied tbldatetime, so the settings are created here, with the automatic
    // calculation on.
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transdlg, stored));
    TfDateDlg dlg(TSummerTimeSettings::DialogValues(stored, 2025));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // The last Sundays of March and October 2025.
    QCOMPARE(dlg.StartDate->date(), QDate(2025, 3, 30));
    QCOMPARE(dlg.EndDate->date(), QDate(2025, 10, 26));
    QVERIFY(dlg.CbAuto->isChecked());
    // The date groups can be edited only without the automatic calculation, so they appear once
    // the box is unchecked.
    QVERIFY(dlg.GroupStart->isHidden());
    QVERIFY(dlg.Clock->Running());
    dlg.CbAuto->setChecked(false);
    QVERIFY(!dlg.GroupStart->isHidden());
    screenshot(dlg, "summertime-datedlg");
    // An end before the start keeps the dialog open, Cancel included.
    dlg.EndDate->setDate(QDate(2025, 3, 1));
    dlg.done(QDialog::Rejected);
    QVERIFY(dlg.isVisible());
    dlg.done(QDialog::Accepted);
    QVERIFY(dlg.isVisible());
    dlg.EndDate->setDate(QDate(2025, 10, 26));
    dlg.done(QDialog::Accepted);
    QVERIFY(!dlg.isVisible());
    QVERIFY(TSummerTimeSettings::Save(dlg.Values()));
    QVERIFY(FinishDialogTransaction(true, TodoSummerTime));

    TfDateInfo page;
    page.resize(700, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.Activate();
    // Summer time is in use with manual dates, so the page shows the times and no mode text.
    QVERIFY(page.ModeText->isHidden());
    QCOMPARE(page.StartTime->text(), QStringLiteral("02:00"));
    QVERIFY(page.Clock->Running());
    screenshot(page, "summertime-dateinfo");
    page.hide();
    QVERIFY(!page.Clock->Running());
    // Changed directly in the table; the next Activate() has to read it again.
    m_db->exec(QStringLiteral("update tbldatetime set autocalc = 'T'"));
    page.Activate();
    QCOMPARE(page.ModeText->text(), QStringLiteral("autom. Sommerzeitumstellung"));
    // autocalc is still "T" here, so this also shows that switched-off summer time takes
    // precedence.
    m_db->exec(QStringLiteral("update tbldatetime set usesummertime = 'F'"));
    page.Activate();
    QCOMPARE(page.ModeText->text(), QStringLiteral("keine Sommerzeitumstellung"));
}

QTEST_MAIN(TestAuthForms)
#include "tst_authforms.moc"
