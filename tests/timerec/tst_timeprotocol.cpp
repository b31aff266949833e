// The export of day tables as text and the time protocol as a report (PDF pages).
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/platform/uiservices.h"
#include "foundation/report.h"
#include "tests/support/pdfpages.h"
#include "tests/support/scopedtimezone.h"
#include "tests/support/testdb.h"
#include "tests/timerec/timerectest.h"
#include "timerec/timeprotocol.h"
#include "timerec/timerecdb.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tav;

// Checks the text export and the report against one set of stamps. initTestCase() stores persons
// and stamps once and nothing empties the tables between the tests, so a test that adds rows has
// to remove them again, or later exports would contain them.
class TestTimeProtocol : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedTestDatabase> m_db;

    static void person(const QString& id, const QString& first, const QString& last)
    {
        test::ExecCommitted(QStringLiteral("insert into tblperson (persid, firstname, lastname) values (:p, :f, :l)"),
                   {{"p", id}, {"f", first}, {"l", last}});
    }
    // Stores a come and a go, so from must lie before to. A failing QVERIFY leaves just this
    // helper, not the test that called it.
    static void pair(const QString& id, TDateTime from, TDateTime to)
    {
        QVERIFY(TTimeRecorder::AddEvent(id, EventCome, QString(), from));
        QVERIFY(TTimeRecorder::AddEvent(id, EventGo, QString(), to));
    }
    // The bytes are read as Latin-1, one byte for a letter such as "ä"; an export in UTF-8 would
    // not match. Lines are split at the line feed alone, so a carriage return would stay in the
    // text and be noticed.
    static QStringList fileLines(const QString& fileName)
    {
        QFile f(fileName);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'));
        // The line feed that ends the last line leaves an empty piece after the split, which is
        // dropped here. An unreadable file gives an empty list.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

private slots:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_db = std::make_unique<test::ScopedTestDatabase>(test::ScopedTestDatabase::Upgraded);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
        person(QStringLiteral("P1"), QStringLiteral("Anna"), QStringLiteral("Alt"));
        person(QStringLiteral("P2"), QStringLiteral("Bert"), QStringLiteral("Bäcker"));
        // Six intervals on 30 January, a pair from 23:00 to 01:00 over the next midnight.
        for (int i = 0; i < 6; ++i)
            pair(QStringLiteral("P1"), TDateTime::encode(2024, 1, 30, 8 + i), TDateTime::encode(2024, 1, 30, 8 + i, 10));
        // This pair gives one hour on 31 January and one on 1 February. With six times ten minutes
        // on the 30th, P1 has 3 hours in all.
        pair(QStringLiteral("P1"), TDateTime::encode(2024, 1, 31, 23), TDateTime::encode(2024, 2, 1, 1));
    }
    void cleanupTestCase() { m_db.reset(); }

    void exportFile()
    {
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("Export.txt"));
        // The target exists already and has content: an export that appended to it would show
        // these lines ahead of its own.
        QFile stale(fileName);
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("old content that is overwritten\nsecond\nthird\nfourth\nfifth\nsixth\nseventh\n");
        // Closing writes out the buffered text, so the old lines are really in the file before the
        // export opens it.
        stale.close();
        ScopedScriptedUi ui;
        // The answer is queued before the call, because ExportTimes() asks for the file name while
        // it runs.
        ui.pushAnswer(fileName);
        // The end of the period comes first, then its start, as in the other calls here that take
        // a period.
        QVERIFY(ExportTimes(EndOfDay(TDateTime::encode(2024, 2, 1)), TDateTime::encode(2024, 1, 30)));
        QCOMPARE(ui.texts(QStringLiteral("information")), QStringList{QStringLiteral("Datei %1 wurde erfolgreich angelegt").arg(fileName)});
        // A line has date, id, first name, last name, day total and then the times in pairs. Days
        // without stamps are written too, with 00:00. The end at midnight prints as 23:59, yet the
        // total is the full 01:00.
        QCOMPARE(fileLines(fileName),
                 (QStringList{
                     "30.01.2024;P1;Anna;Alt;01:00;08:00;08:10;09:00;09:10;10:00;10:10;11:00;11:10;12:00;12:10;13:00;13:10",
                     "31.01.2024;P1;Anna;Alt;01:00;23:00;23:59",
                     "01.02.2024;P1;Anna;Alt;01:00;00:00;01:00",
                     "30.01.2024;P2;Bert;B\u00e4cker;00:00",
                     "31.01.2024;P2;Bert;B\u00e4cker;00:00",
                     "01.02.2024;P2;Bert;B\u00e4cker;00:00",
                 }));
    }

    // Nights across the summer-time switches: the export's day totals and the protocol's total
    // are the time that passed (7 hours into summer time, 9 out of it), as the balance.
    void exportAcrossSummerTime()
    {
        // Set before the stamps are stored and until the report is built, since the totals depend
        // on the switches of this zone.
        test::ScopedTimeZone berlin("Europe/Berlin");
        person(QStringLiteral("P3"), QStringLiteral("Carla"), QStringLiteral("Christ"));
        pair(QStringLiteral("P3"), TDateTime::encode(2026, 3, 28, 22), TDateTime::encode(2026, 3, 29, 6));
        pair(QStringLiteral("P3"), TDateTime::encode(2026, 10, 24, 22), TDateTime::encode(2026, 10, 25, 6));
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("Export.txt"));
        // P1 and P2 get a line for each day as well, so the result is cut down to P3. A failed
        // write returns a text of its own, which shows in the comparison as such and not as an
        // export without lines.
        const auto exported = [&](TDateTime from, TDateTime until) {
            if (!WriteTimeExport(fileName, EndOfDay(until), from))
                return QStringList{QStringLiteral("<not written>")};
            return fileLines(fileName).filter(QStringLiteral(";P3;"));
        };
        // The times are clock times, the totals time passed: 00:00 to 06:00 counts 05:00 in March
        // and 07:00 in October.
        QCOMPARE(exported(TDateTime::encode(2026, 3, 28), TDateTime::encode(2026, 3, 29)),
                 (QStringList{"28.03.2026;P3;Carla;Christ;02:00;22:00;23:59", "29.03.2026;P3;Carla;Christ;05:00;00:00;06:00"}));
        QCOMPARE(exported(TDateTime::encode(2026, 10, 24), TDateTime::encode(2026, 10, 25)),
                 (QStringList{"24.10.2026;P3;Carla;Christ;02:00;22:00;23:59", "25.10.2026;P3;Carla;Christ;07:00;00:00;06:00"}));
        TReport report;
        // The period spans both nights, so the total is 7 + 9 = 16 hours. It stands on the last
        // page, hence the index one below the page count.
        BuildTimeProtocol(report, {QStringLiteral("P3")}, EndOfDay(TDateTime::encode(2026, 10, 31)), TDateTime::encode(2026, 3, 1),
                          TDateTime::encode(2026, 11, 2, 9));
        QVERIFY(report.DocumentText(report.DocumentCount() - 1).contains(QStringLiteral("Gesamt 16:00")));
        // P3 has to go again, as the database is shared and an export has lines for each person it
        // finds.
        m_db->exec(QStringLiteral("delete from tblevent where persid = 'P3'"));
        m_db->exec(QStringLiteral("delete from tblperson where persid = 'P3'"));
    }

    // A ";" or a line break in the id or a name would move the columns or forge a line of its own.
    void exportLineKeepsItsColumns_data()
    {
        // A ";", a carriage return and a line feed each become one blank. The pair "\r\n"
        // therefore leaves two, as in "Alt  31.01.2024".
        QTest::addColumn<QString>("persId");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "P1" << "Anna" << "Alt" << "30.01.2024;P1;Anna;Alt;00:00";
        QTest::newRow("separator in a first name") << "P1" << "Anna;Maria" << "Alt" << "30.01.2024;P1;Anna Maria;Alt;00:00";
        QTest::newRow("separator in the id") << "P;1" << "Anna" << "Alt" << "30.01.2024;P 1;Anna;Alt;00:00";
        QTest::newRow("a forged line in the last name")
            << "P1" << "Anna" << "Alt\r\n31.01.2024;P9;Eve;Evil;08:00" << "30.01.2024;P1;Anna;Alt  31.01.2024 P9 Eve Evil 08:00;00:00";
        QTest::newRow("a lone line feed") << "P1" << "An\nna" << "Alt" << "30.01.2024;P1;An na;Alt;00:00";
    }
    void exportLineKeepsItsColumns()
    {
        QFETCH(QString, persId);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, line);
        // A day without intervals, so the line ends with the total 00:00 and the columns before it
        // can be compared alone.
        const TDayEntry day{persId, QDate(2024, 1, 30), Teventtime()};
        QCOMPARE(ExportLine(day, first, last), line);
    }

    void exportCancelled()
    {
        ScopedScriptedUi ui;
        // An empty file name stands for a cancelled dialog: the export returns false and reports
        // no success.
        ui.pushAnswer(QString());
        QVERIFY(!ExportTimes(EndOfDay(TDateTime::encode(2024, 2, 1)), TDateTime::encode(2024, 1, 30)));
        QVERIFY(ui.texts(QStringLiteral("information")).isEmpty());
    }

    // Two persons: the first over two pages (a page header with "Seite 2"), the second from a new
    // page with its own page count. The pages are left in the build folder as PNG files.
    void protocolPdf()
    {
        TReport report;
        const TDateTime from = TDateTime::encode(2024, 1, 1);
        const TDateTime until = EndOfDay(TDateTime::encode(2024, 2, 25));
        BuildTimeProtocol(report, {QStringLiteral("P1"), QStringLiteral("P2")}, until, from, TDateTime::encode(2024, 2, 11, 9, 30));
        // 1 January to 25 February is 56 days, which take two pages per person.
        QCOMPARE(report.DocumentCount(), 4);
        const QString first = report.DocumentText(0);
        QVERIFY(first.contains(QStringLiteral("Zeitraum : 01.01.2024-25.02.2024")));
        QVERIFY(first.contains(QStringLiteral("11.02.2024 09:30:00")));
        QVERIFY(!first.contains(QStringLiteral("Seite")));
        QVERIFY(first.contains(QStringLiteral("kommt4")));
        // The total belongs on the last page of a person, so the first of the two pages must not
        // have it.
        QVERIFY(!first.contains(QStringLiteral("Gesamt 02:00")));
        const QString second = report.DocumentText(1);
        QVERIFY(second.contains(QStringLiteral("Seite 2")));
        QVERIFY(second.contains(QStringLiteral("Gesamt 03:00"))); // 1:00 + 1:00 + 1:00
        const QString third = report.DocumentText(2);
        // The count starts again for the second person: this is the third page of the report but
        // says "Seite 1".
        QVERIFY(third.contains(QStringLiteral("Seite 1")));
        QVERIFY(third.contains(QStringLiteral("Bäcker")));
        QVERIFY(report.DocumentText(3).contains(QStringLiteral("Gesamt 00:00")));
        // The day with six intervals: four pairs shown and the mark.
        const QString day30 = first.section(QStringLiteral("30.01.2024"), 1, 1).section(QStringLiteral("31.01.2024"), 0, 0);
        // The fourth pair ends at 11:10 and the fifth would start at 12:00, so these two times
        // show where the row is cut. The "X" marks that the day has more.
        QVERIFY2(day30.contains(QStringLiteral("11:10")) && !day30.contains(QStringLiteral("12:00")) && day30.contains(QStringLiteral("X")),
                 qPrintable(day30));

        const QString pdf = QStringLiteral(TAV_BINARY_DIR "/timeprotocol.pdf");
        QVERIFY(report.WritePdf(pdf));
        QCOMPARE(test::PdfPageCount(pdf), 4);
        // Drawing the pages as pictures needs an outside tool. The checks above have run by then;
        // without the tool the test is reported as skipped, not as failed.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
            QSKIP("pdftoppm is not installed");
        // execute() waits for the tool and returns its exit code, so the picture is complete when
        // it is looked for below.
        QCOMPARE(QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
                                                                QStringLiteral(TAV_BINARY_DIR "/timeprotocol")}),
                 0);
        // pdftoppm adds the page number to the given name, with as many digits as the page count
        // needs. From ten pages on the first file would end in "-01".
        QVERIFY(QFile::exists(QStringLiteral(TAV_BINARY_DIR "/timeprotocol-1.png")));
    }
};

// QTEST_MAIN creates the application object before the test object and runs the private slots in
// the order they are declared.
QTEST_MAIN(TestTimeProtocol)
#include "tst_timeprotocol.moc"
