// "Zeiteingrenzung" offscreen: the purge part shows only while its box is checked, "Jetzt
// löschen" removes every row up to the end of the chosen day (committed) and clears the box, OK
// gives whole days, Cancel nothing; "Alarmliste" hands the report to the preview.
#include "control/forms/alarmlst.h"
#include "foundation/forms/dateedits.h"
#include "foundation/forms/reportpreview.h"
#include "foundation/report.h"
#include "tests/support/modal.h"
#include "tests/support/testdb.h"
#include "tests/support/windowcheck.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Runs the dialog against a scratch database that is rebuilt for each test function. init() seeds
// rows at the edges of today and tomorrow, each test opens the dialog directly or through its
// calling function, and cleanup() takes back the preview handler before dropping the database.
// Counting the rows left or shown tells whether the day limits were applied correctly.
class AlarmLstDlgTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ScopedTestDatabase> db;

private slots:
    void init() {
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        const QString today = QDate::currentDate().toString("yyyy-MM-dd");
        const QString tomorrow = QDate::currentDate().addDays(1).toString("yyyy-MM-dd");
        // The last millisecond of today, the first of today and the first of tomorrow: an end of
        // range off by one step at either edge changes the counts of 1 row left and 2 listed.
        for (const QString& at : {today + " 23:59:59.999", today + " 00:00:00", tomorrow + " 00:00:00"})
            db->exec(QStringLiteral("insert into tblalarm (zelid, zelno, input, portno, alarmtime, actionfield, "
                                    "userid, station) values ('Z1', 1, 'T', 5, '%1', 'a', 'ADMIN', 'pc1')")
                         .arg(at));
    }
    void cleanup() {
        // The handler set in showList() captures a local by reference, so it must not outlive that
        // test.
        SetReportPreviewHandler({});
        db.reset();
    }

    void deleteNow() {
        TFAlarmLstDlg dlg;
        dlg.show();
        QVERIFY(!dlg.DeleteButton->isVisible());
        dlg.DeleteBox->setChecked(true);
        QVERIFY(dlg.DeleteButton->isVisible());
        QVERIFY(dlg.OlderLabel->isVisible());
        dlg.grab().save(QStringLiteral(TAV_BINARY_DIR "/alarmlstdlg.png"));
        QCOMPARE(tav::test::EnglishTexts(&dlg).join(QStringLiteral(" | ")), QString());
        QTest::mouseClick(dlg.DeleteButton, Qt::LeftButton);
        QCOMPARE(db->rows("select count(*) from tblalarm"), QStringList{"1"});
        QVERIFY(!dlg.DeleteBox->isChecked());
        QVERIFY(!dlg.DeleteButton->isVisible());
        QVERIFY(dlg.isEnabled());
    }
    void askRange() {
        // The action is registered before the call because AskAlarmRange() does not return until
        // its dialog is closed. Accepting untouched also tests the default range, the whole of
        // today.
        test::OnModal<TFAlarmLstDlg>([](TFAlarmLstDlg* d) { d->accept(); });
        TAlarmRange r;
        QVERIFY(AskAlarmRange(r));
        QCOMPARE(r.From.toWallClock(), QDateTime(QDate::currentDate(), QTime(0, 0), Qt::UTC));
        QCOMPARE(r.Until.toWallClock(), QDateTime(QDate::currentDate(), QTime(23, 59, 59, 999), Qt::UTC));
        test::OnModal<TFAlarmLstDlg>([](TFAlarmLstDlg* d) { d->reject(); });
        QVERIFY(!AskAlarmRange(r));
    }
    void showList() {
        QString text;
        SetReportPreviewHandler([&](const TReport& rep) { text = rep.DocumentText(0); });
        test::OnModal<TFAlarmLstDlg>([](TFAlarmLstDlg* d) { d->accept(); });
        ShowAlarmList();
        QVERIFY(text.startsWith("Alarme"));
        QCOMPARE(text.count("Z1"), 2); // today's two rows, not tomorrow's
    }
};

QTEST_MAIN(AlarmLstDlgTest)
#include "tst_alarmlstdlg.moc"
