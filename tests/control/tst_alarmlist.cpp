// The alarm log: the range of whole days, the rows with their port names (empty for line
// events), the date band only on a new day, the report as PDF, and the purge committed at once.
#include "control/alarmlist.h"
#include "foundation/database.h"
#include "foundation/report.h"
#include "tests/support/pdfpages.h"
#include "tests/support/testdb.h"

#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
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
    // The text of one page of a PDF file, its lines trimmed.
    static QString pageText(const QString& pdf, int page) {
        QProcess p;
        p.start("pdftotext", {"-layout", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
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
    // The date band with the column titles on each new day, one line per row.
    void report() {
        TReport report;
        BuildAlarmReport(report, QueryAlarmList(AlarmRangeOfDays(day(2026, 2, 1), day(2026, 3, 31))));
        QCOMPARE(report.DocumentCount(), 1);
        const QString pdf = QStringLiteral(TAV_BINARY_DIR "/alarmreport.pdf");
        QVERIFY(report.WritePdf(pdf));
        QCOMPARE(test::PdfPageCount(pdf), 1);
        QPdfWriter writer(QStringLiteral(TAV_BINARY_DIR "/alarmreport-layout.pdf"));
        TReport::SetupPage(writer);
        const auto pages = report.ListPages(0, writer);
        QCOMPARE(pages.size(), 1);
        QStringList bands;
        for (const auto& band : pages[0])
            if (band.kind == TListDocument::Band::GroupHeader)
                bands << band.text;
            else if (band.kind == TListDocument::Band::Detail)
                bands << band.cells.join('|');
        QCOMPARE(bands, (QStringList{"28.02.2026", "23:00:00|Z1|alt|Tor|ADMIN|pc1", "01.03.2026",
                                     "08:00:00|Z1|4711||ADMIN|pc1", "23:59:59|Z1|Hauptalarm|Tor|ADMIN|pc1",
                                     "02.03.2026", "00:00:00|Z1|Voralarm|Tor|ADMIN|pc1",
                                     "10:00:00|Z1|Quittiert|Tor|ADMIN|pc1"}));
        if (!QStandardPaths::findExecutable("pdftotext").isEmpty()) {
            const QString text = pageText(pdf, 1);
            QVERIFY(text.startsWith("Alarme"));
            QCOMPARE(text.count("Uhrzeit"), 3);
        }
    }

    // Texts wider than their columns (the mail failure reasons in "Aktion", a long computer
    // name) print whole in further lines of their row; the next row starts below them.
    void longTextsPrintWhole() {
        const QStringList actions{"EMail refused@firma.test 550 5.7.1 Relaying denied",
                                  "EMail Failed to connect to mail.firma.test:587"};
        const QString station = "leitstand-pforte-nord.werk2.firma.test";
        for (int i = 0; i < actions.size(); ++i)
            db->exec(QStringLiteral("insert into tblalarm (zelid, zelno, input, portno, alarmtime, actionfield, userid, station) "
                                    "values ('Z1', 1, 'T', 5, '2026-03-04 10:0%1:00', '%2', 'ADMIN', '%3')")
                         .arg(i).arg(actions[i], station));
        TReport report;
        BuildAlarmReport(report, QueryAlarmList(AlarmRangeOfDays(day(2026, 3, 4), day(2026, 3, 4))));
        QPdfWriter writer(QStringLiteral(TAV_BINARY_DIR "/alarmreport-wrap-layout.pdf"));
        TReport::SetupPage(writer);
        const auto pages = report.ListPages(0, writer);
        QCOMPARE(pages.size(), 1);
        QList<int> lines;
        for (const auto& band : pages[0])
            if (band.kind == TListDocument::Band::Detail)
                lines << band.lines;
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0] >= 2 && lines[1] >= 2, qPrintable(QStringLiteral("%1 %2").arg(lines[0]).arg(lines[1])));

        const QString pdf = QStringLiteral(TAV_BINARY_DIR "/alarmreport-wrap.pdf");
        QVERIFY(report.WritePdf(pdf));
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        // In the order it was painted, cell by cell: each text whole, none cut with "…".
        QProcess p;
        p.start("pdftotext", {"-raw", pdf, "-"});
        QVERIFY(p.waitForFinished(30000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        // Without blanks and line ends, and with the font's ligatures ("ﬁ") as their letters.
        const auto compact = [](const QString& t) {
            return t.normalized(QString::NormalizationForm_KC).remove(QRegularExpression("\\s+"));
        };
        QVERIFY2(!text.contains(QChar(0x2026)), qPrintable(text));
        for (const QString& a : actions)
            QVERIFY2(compact(text).contains(compact(a)), qPrintable(text));
        QCOMPARE(compact(text).count(station), 2);
        // A computer's name as long as a domain name takes one line, not three.
        db->exec("insert into tblalarm (zelid, zelno, input, portno, alarmtime, actionfield, userid, station) "
                 "values ('Z1', 1, 'T', 5, '2026-03-05 10:00:00', 'Hauptalarm', 'ADMIN', 'leitstand-pc.firma.test')");
        TReport named;
        BuildAlarmReport(named, QueryAlarmList(AlarmRangeOfDays(day(2026, 3, 5), day(2026, 3, 5))));
        for (const auto& band : named.ListPages(0, writer).value(0))
            if (band.kind == TListDocument::Band::Detail)
                QCOMPARE(band.lines, 1);
        if (!QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QProcess::execute("pdftoppm", {"-png", "-r", "80", "-singlefile", pdf, QStringLiteral(TAV_BINARY_DIR "/alarmreport-wrap")});
    }

    // A report of several pages carries the page header "Alarme" on each of them.
    void headerOnEveryPage() {
        for (int i = 0; i < 150; ++i)
            alarm("Z1", 1, 5, QStringLiteral("2026-03-03 %1:%2:00").arg(i / 60 + 8).arg(i % 60), "Hauptalarm");
        TReport report;
        BuildAlarmReport(report, QueryAlarmList(AlarmRangeOfDays(day(2026, 3, 3), day(2026, 3, 3))));
        const QString pdf = QStringLiteral(TAV_BINARY_DIR "/alarmreport-pages.pdf");
        QVERIFY(report.WritePdf(pdf));
        const int count = test::PdfPageCount(pdf);
        QVERIFY2(count >= 2, qPrintable(QString::number(count)));
        if (QStandardPaths::findExecutable("pdftotext").isEmpty())
            QSKIP("pdftotext is not installed");
        for (int page = 1; page <= count; ++page) {
            const QString text = pageText(pdf, page);
            QVERIFY2(text.startsWith("Alarme"), qPrintable(QStringLiteral("page %1: %2").arg(page).arg(text.left(80))));
            QVERIFY2(text.contains("Uhrzeit"), qPrintable(QString::number(page)));
        }
        QVERIFY(pageText(pdf, count).contains("10:29:00"));
        if (!QStandardPaths::findExecutable("pdftoppm").isEmpty())
            QProcess::execute("pdftoppm", {"-png", "-r", "60", "-f", "2", "-l", "2", "-singlefile", pdf,
                                           QStringLiteral(TAV_BINARY_DIR "/alarmreport-page2")});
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
