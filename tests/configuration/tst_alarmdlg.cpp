// The alarm and message dialog and the logbook span dialog offscreen: each controller listed once
// after re-activation, whole days for equal dates, a condition that starts with "(" with only
// "Zeit", the printed list and the deletion through the dialog; the logbook's flag of refused
// logins, its immediate deletion and the height of its form. Screenshots in the build folder.
#include "configuration/forms/alarmdlg.h"
#include "configuration/forms/logbookdlg.h"
#include "configuration/protocolquery.h"
#include "foundation/defaults.h"
#include "foundation/forms/dateedits.h"
#include "foundation/forms/infopage.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/lbox.h"
#include "foundation/forms/okpanel.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"

#include <QComboBox>
#include <QDir>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {
// Makes the folder when it is missing, parents included; callers append a name that starts with a
// slash.
QString shotDir()
{
    const QString dir = QStringLiteral(TAV_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    return dir;
}
} // namespace

// Locale, program path and translator are set once for the run. Database, scripted answers and
// clock are renewed around each test and data row, so a test may drop a table or delete rows
// without harm to the next.
class TestAlarmDlg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controllersOnceAfterReactivation_data();
    void controllersOnceAfterReactivation();
    void onlyZeitWithEqualDates();
    void printAndDeleteThroughTheDialog();
    void failedReadsSaySo();
    void logbookRange_data();
    void logbookRange();
    void logbookDeleteNow();

private:
    QTemporaryDir m_programDir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestAlarmDlg::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetProgramFilePath(m_programDir.filePath(QStringLiteral("TavConfigPro")));
    ResetTranslator();
}

void TestAlarmDlg::init()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    // The fixed time is what the logbook tests count from: they expect 31 March 2026 as the
    // current day, whatever day the test runs.
    SetClock([] { return QDateTime(QDate(2026, 3, 31), QTime(14, 0)); });
    // Z2 goes in before Z1, and Z1 twice, so a list in insertion order or with repeats would
    // differ from the expected Z1, Z2. Kind 1 reads the second table, which holds Z1 and Z3.
    for (const char* sql : {"insert into tblalarmprot (zelid, counter, datefield, text) values ('Z2', 1, '2026-03-01 08:00:00', 'Netz')",
                            "insert into tblalarmprot (zelid, counter, datefield, text) values ('Z1', 2, '2026-03-02 10:30:00', 'Akku')",
                            "insert into tblalarmprot (zelid, counter, datefield, text) values ('Z1', 3, '2026-03-02 11:30:00', 'Akku')",
                            "insert into tblalarmprot2 (zelid, counter, datefield, line, alarmname, alarmfunction) values "
                            "('Z1', 1, '2026-03-02 09:00:00', 5, 'Sabotage', 'Sirene')",
                            "insert into tblalarmprot2 (zelid, counter, datefield, line, alarmname, alarmfunction) values "
                            "('Z3', 2, '2026-03-03 09:00:00', 0, 'Aufbruch', 'Licht')"})
        m_db->exec(QString::fromUtf8(sql));
}

void TestAlarmDlg::cleanup()
{
    // Runs after a failed test too. The handler may hold references to locals of the test that set
    // it, so it must be gone before the next test starts.
    SetReportPreviewHandler({});
    SetClock({});
    m_ui.reset();
    m_db.reset();
}

void TestAlarmDlg::controllersOnceAfterReactivation_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("controllers");
    QTest::newRow("Meldungen") << 0 << QStringLiteral("Meldungen") << QStringList{QStringLiteral("Z1"), QStringLiteral("Z2")};
    QTest::newRow("Alarme") << 1 << QStringLiteral("Alarme") << QStringList{QStringLiteral("Z1"), QStringLiteral("Z3")};
}

void TestAlarmDlg::controllersOnceAfterReactivation()
{
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QStringList, controllers);
    Tfalarmdlg dlg(kind);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // Showing again and calling Activate directly fills the list repeatedly; a fill that appended
    // without clearing would list Z1 more than once.
    dlg.hide();
    dlg.show();
    dlg.Activate();
    QCOMPARE(dlg.windowTitle(), caption);
    QStringList listed;
    for (int row = 0; row < dlg.LbSteuerung->Rows().RowCount(); ++row)
        listed << dlg.LbSteuerung->GetRowText(row);
    QCOMPARE(listed, controllers);
    QVERIFY(dlg.CbSteuerung->isChecked());
    QCOMPARE(dlg.CBoxSort->currentText(), QStringLiteral("Steuerung"));
    dlg.grab().save(shotDir() + QStringLiteral("/alarmdlg-%1.png").arg(kind));

    // Active again after another window: a controller that reported meanwhile is listed, the
    // chosen one stays chosen, the span stays.
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Row 1 is the second controller, Z2 for kind 0. Once Z0 is inserted it stands in row 2, so
    // the choice has to be restored by name: keeping the row number would select Z1.
    dlg.LbSteuerung->Rows().SetRowSelected(1, true);
    dlg.EdVonDatum->SetValue(TDateTime::encode(2026, 3, 2));
    m_db->exec(QStringLiteral("insert into ") + AlarmTable(kind) +
               QStringLiteral(" (zelid, counter, datefield) values ('Z0', 9, '2026-03-09 09:00:00')"));
    QVERIFY(tav::test::ActivateAgain(dlg));
    listed.clear();
    QStringList chosen;
    for (int row = 0; row < dlg.LbSteuerung->Rows().RowCount(); ++row) {
        listed << dlg.LbSteuerung->GetRowText(row);
        if (dlg.LbSteuerung->Rows().IsSelected(row))
            chosen << dlg.LbSteuerung->GetRowText(row);
    }
    // The newcomer is expected in front, which shows that the list is ordered by controller and
    // not by the time of the report.
    QCOMPARE(listed, QStringList{QStringLiteral("Z0")} + controllers);
    QCOMPARE(chosen, QStringList{controllers.at(1)});
    QCOMPARE(dlg.Selection().controllers, QStringList{controllers.at(1)});
    QCOMPARE(dlg.EdVonDatum->GetValue().date(), QDate(2026, 3, 2));
    QCOMPARE(dlg.EdVonDatum->EditText(), QStringLiteral("02.03.2026")); // as the protocol dialog writes a date
    QVERIFY(dlg.CbSteuerung->isChecked());
}

void TestAlarmDlg::onlyZeitWithEqualDates()
{
    Tfalarmdlg dlg(0);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // With the controller condition off, the time condition is the first one, and the query text
    // has to be valid without anything in front of it.
    dlg.CbSteuerung->setChecked(false);
    dlg.CbZeit->setChecked(true);
    dlg.EdVonDatum->SetValue(TDateTime::encode(2026, 3, 2));
    // An end taken as midnight would find nothing, since the entries of that day are at 10:30 and
    // 11:30. The entry of 1 March at 08:00 has to stay out.
    dlg.EdBisDatum->SetValue(TDateTime::encode(2026, 3, 2));
    QCOMPARE(dlg.CBoxSort->currentText(), QStringLiteral("Datum"));
    dlg.OKPanel->OKButton()->click();
    QVERIFY(m_ui->texts(QStringLiteral("warning")).isEmpty());
    const TAlarmQuery& q = dlg.Query();
    // value() gives an empty string for an index past the end, so a query that is too short fails
    // the comparison instead of stopping the program.
    QCOMPARE(q.lines.value(1), QStringLiteral("("));
    QCOMPARE(q.params.size(), 2);
    int rows = 0;
    q.ForEach([&](TTavDataSet&) {
        ++rows;
        return true;
    });
    QCOMPARE(rows, 2); // both entries of 2 March, 10:30 and 11:30
}

void TestAlarmDlg::printAndDeleteThroughTheDialog()
{
    QStringList shown;
    SetReportPreviewHandler([&](const TReport& report) {
        // Inside the lambda a failed QVERIFY leaves just the lambda; shown then stays empty and
        // the size check after the dialog run fails as well.
        QVERIFY(report.WritePdf(shotDir() + QStringLiteral("/alarmdlg_print.pdf")));
        shown << report.DocumentText(0);
    });
    // Has to be set up before ShowAlarmProtocol, which blocks in the modal dialog until these
    // steps have pressed OK.
    tav::test::OnModal<Tfalarmdlg>([&](Tfalarmdlg* dlg) {
        dlg->LbSteuerung->SelectAll();
        dlg->CbLoeschen->setChecked(true);
        // Steps down from whatever the dialog starts with. The loop ends because the box can reach
        // 0; with a higher minimum it would run for ever.
        while (dlg->SpMonate->value() > 0)
            dlg->SpMonate->stepDown();
        dlg->OKPanel->OKButton()->click();
    });
    m_ui->pushAnswer(false); // no fetch
    // Answers are taken in the order pushed: after the refused fetch, two confirmations let the
    // deletion go ahead, which makes the three questions counted below.
    m_ui->pushAnswer(true);
    m_ui->pushAnswer(true);
    QVERIFY(ShowAlarmProtocol(1));
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(QStringLiteral("1, 3, \tSabotage\tSirene")), qPrintable(shown.first()));
    QVERIFY(shown.first().contains(QStringLiteral("--\tAufbruch")));
    QCOMPARE(m_ui->texts(QStringLiteral("question")).size(), 3);
    QVERIFY(m_db->rows(QStringLiteral("select zelid from tblalarmprot2")).isEmpty());
    // Deleting for kind 1 must leave the table of kind 0 with its three rows.
    QCOMPARE(m_db->rows(QStringLiteral("select zelid from tblalarmprot")).size(), 3);
    // The month count chosen in the dialog is kept as a setting, stored as text.
    QCOMPARE(GetDefault(MonthCountKey, QString()), QStringLiteral("0"));
}

// The table cannot be read: the dialog says so once (not again on the activation the closed box
// brings) and offers only Cancel; a list that fails on its way to the printer says so too.
void TestAlarmDlg::failedReadsSaySo()
{
    {
        // The table goes before the dialog is built, so its first read already fails.
        m_db->exec(QStringLiteral("drop table tblalarmprot"));
        Tfalarmdlg dlg(0);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.Activate();
        const QStringList warnings = m_ui->texts(QStringLiteral("warning"));
        QCOMPARE(warnings.size(), 1);
        // The comparison is case-sensitive: the database's message names the table in upper case
        // although the statement wrote it in lower case.
        QVERIFY2(warnings.first().startsWith(ReadFailedText) && warnings.first().contains(QStringLiteral("TBLALARMPROT")),
                 qPrintable(warnings.first()));
        QCOMPARE(dlg.LPrintInfo->text(), ReadFailedText);
        QVERIFY(!dlg.OKPanel->EnableOK());
        QVERIFY(dlg.OKPanel->EnableKO());
        dlg.grab().save(shotDir() + QStringLiteral("/alarmdlg-readfailed.png"));
    }
    // Forgets the first dialog's warning, so that the count of 1 below belongs to the printing
    // alone. Kind 1 is used from here because its table still exists.
    m_ui->clear();
    // The connection goes while the list is made for printing.
    SetReportPreviewHandler([](const TReport&) { throw EDatabaseError(QStringLiteral("connection lost")); });
    tav::test::OnModal<Tfalarmdlg>([&](Tfalarmdlg* dlg) {
        dlg->LbSteuerung->SelectAll();
        dlg->OKPanel->OKButton()->click();
    });
    m_ui->pushAnswer(false); // no fetch
    // The result is true although printing failed; the warning is the sign of the failure.
    QVERIFY(ShowAlarmProtocol(1));
    const QStringList warnings = m_ui->texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().startsWith(ReadFailedText) && warnings.first().contains(QStringLiteral("connection lost")),
             qPrintable(warnings.first()));
}

void TestAlarmDlg::logbookRange_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("OK clears the flag") << true;
    QTest::newRow("Cancel keeps it") << false;
}

void TestAlarmDlg::logbookRange()
{
    QFETCH(bool, accept);
    SetDefaultBool(QStringLiteral("Failaccess"), true);
    QString caption;
    tav::test::OnModal<TFLogLstDlg>([&](TFLogLstDlg* dlg) {
        caption = dlg->windowTitle();
        dlg->grab().save(shotDir() + QStringLiteral("/logbookdlg.png"));
        accept ? dlg->OKPanel->OKButton()->click() : dlg->OKPanel->CancelButton()->click();
    });
    TLogbookRange range;
    QCOMPARE(AskLogbookRange(range), accept);
    QCOMPARE(caption, QStringLiteral("Zeiteingrenzung"));
    // The fallback is true, so a missing entry would read as set: after OK the flag must really be
    // stored as false.
    QCOMPARE(GetDefaultBool(QStringLiteral("Failaccess"), true), !accept);
    if (accept) {
        // The range runs from midnight to the last millisecond of the clock's day, not up to
        // 14:00. The expected values are marked UTC to match what toWallClock returns.
        QCOMPARE(range.start.toWallClock(), QDateTime(QDate(2026, 3, 31), QTime(0, 0), Qt::UTC));
        QCOMPARE(range.end.toWallClock(), QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59, 999), Qt::UTC));
    }
}

void TestAlarmDlg::logbookDeleteNow()
{
    // The two entries lie one second apart on either side of midnight. Deletion reaches to the end
    // of the clock's day, past the current 14:00, so the first goes and the one of 1 April stays.
    m_db->exec(QStringLiteral("insert into tbllog (username, evttype, datefield) values ('A', 1, '2026-03-31 23:59:59')"));
    m_db->exec(QStringLiteral("insert into tbllog (username, evttype, datefield) values ('A', 1, '2026-04-01 00:00:00')"));
    TFLogLstDlg dlg;
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QCOMPARE(dlg.height(), 200);
    dlg.CbDelete->setChecked(true);
    // Ticking the box makes room for the deletion controls, 90 pixels more than the 200 before.
    QCOMPARE(dlg.height(), 290);
    QVERIFY(dlg.BtnDeleteNow->isVisible());
    dlg.grab().save(shotDir() + QStringLiteral("/logbookdlg-delete.png"));
    dlg.BtnDeleteNow->click();
    // After the deletion the dialog returns to its initial state: the box is cleared again and the
    // window accepts input.
    QVERIFY(!dlg.CbDelete->isChecked());
    QVERIFY(dlg.isEnabled());
    QCOMPARE(m_db->rows(QStringLiteral("select datefield from tbllog")).size(), 1);
}

QTEST_MAIN(TestAlarmDlg)
#include "tst_alarmdlg.moc"
