// The alarm log: the range of whole days, the rows with their port names (empty for line
// events), the date band only on a new day, the report as PDF, and the purge committed at once.
#include "control/alarmlist.h"
#include "foundation/database.h"
#include "foundation/report.h"
#include "tests/support/pdfpages.h"
#include "tests/support/testdb.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace tav;
using tav::test::ScopedTestDatabase;

class AlarmListTest : public QObject {
    Q_OBJECT
    std::unique_ptr<ScopedTestDatabase> db;

    void alarm(const QString& zel, int zelno, int port, const QString& at, const QString& action) {
        db->exec(QStringLiteral("insert into tblalarm (zelid, zelno, input, portno, alarmtime, actionfield, userid, "
                                "station) values ('%1', %2, 'T', %3, '%4', '%5', 'ADMIN', 'pc1')")
                     .arg(zel).arg(zelno).arg(port).arg(at, action));
    }
    static TDateTime day(int y, int m, int d) { return TDateTime::encode(y, m, d); }
    QStringList actions(const TAlarmRange& r) {
        QStringList out;
        for (const TAlarmListRow& row : QueryAlarmList(r))
            out << row.Action + ":" + row.PortName;
        return out;
    }

private slots:
    void init() {
        db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
        QVERIFY2(db->ok(), qPrintable(db->error()));
        try {
            fill();
        } catch (const EDatabaseError& e) {
            QFAIL(qPrintable(e.message()));
        }
    }
private:
    void fill() {
        db->exec("insert into tblportdef (zelid, zelno, input, portno, portname) values ('Z1', 1, 'T', 5, 'Tor')");
        alarm("Z1", 1, 5, "2026-03-01 23:59:59.999", "Hauptalarm");
        alarm("Z1", -1, -1, "2026-03-01 08:00:00", "4711");
        alarm("Z1", 1, 5, "2026-03-02 00:00:00", "Voralarm");
        alarm("Z1", 1, 5, "2026-03-02 10:00:00", "Quittiert");
        alarm("Z1", 1, 5, "2026-02-28 23:00:00", "alt");
    }
private slots:
    void cleanup() { db.reset(); }

    void range() {
        const TAlarmRange r = AlarmRangeOfDays(TDateTime::encode(2026, 3, 1, 13), TDateTime::encode(2026, 3, 1, 9));
        QCOMPARE(r.From.toWallClock(), QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(r.Until.toWallClock(), QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 999), Qt::UTC));
    }
    void rows() {
        // The "bis" day up to 23:59:59.999 is in; a line event has no port name; time order.
        QCOMPARE(actions(AlarmRangeOfDays(day(2026, 3, 1), day(2026, 3, 1))),
                 QStringList({"4711:", "Hauptalarm:Tor"}));
        QCOMPARE(actions(AlarmRangeOfDays(day(2026, 3, 1), day(2026, 3, 2))).size(), 4);
        // "bis" before "von": nothing.
        QVERIFY(actions(AlarmRangeOfDays(day(2026, 3, 2), day(2026, 3, 1))).isEmpty());
    }
    void report() {
        TReport report;
        BuildAlarmReport(report, QueryAlarmList(AlarmRangeOfDays(day(2026, 2, 1), day(2026, 3, 31))));
        QCOMPARE(report.DocumentCount(), 1);
        const QString text = report.DocumentText(0);
        QVERIFY(text.startsWith("Alarme"));
        // One date band per day, each with the column titles.
        QCOMPARE(text.count("28.02.2026"), 1);
        QCOMPARE(text.count("01.03.2026"), 1);
        QCOMPARE(text.count("02.03.2026"), 1);
        QCOMPARE(text.count("Uhrzeit"), 3);
        QVERIFY(text.contains("23:59:59"));
        QVERIFY(text.contains("Quittiert"));
        const QString pdf = QStringLiteral(TAV_BINARY_DIR "/alarmreport.pdf");
        QVERIFY(report.WritePdf(pdf));
        QCOMPARE(test::PdfPageCount(pdf), 1);
        if (!QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QProcess::execute("pdftoppm", {"-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", pdf,
                                           QStringLiteral(TAV_BINARY_DIR "/alarmreport")});
    }
    void purge() {
        // Everything up to the end of the chosen day goes, committed: another attachment's read
        // (the helper's own transaction) sees it.
        QCOMPARE(PurgeAlarmsUpTo(TDateTime::encode(2026, 3, 1, 12)), 3);
        QCOMPARE(db->rows("select actionfield from tblalarm order by alarmtime"),
                 QStringList({"Voralarm", "Quittiert"}));
        QVERIFY(!ClientDatabase->InTransaction(0));
    }
};

QTEST_MAIN(AlarmListTest)
#include "tst_alarmlist.moc"
