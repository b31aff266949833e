// The alarm and message protocol and the logbook and group lists without widgets: statements with
// their values run against a fixture, the checks and the sort list, the line masks, the list
// documents' rows, the deletions, and PDF pages of the lists saved in the build folder.
#include "configuration/alarmprotocol.h"
#include "configuration/logbookreport.h"
#include "configuration/protocolquery.h"
#include "control/alarmmail.h"
#include "controllers/todo.h"
#include "foundation/datehelpers.h"
#include "foundation/defaults.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "tests/support/pdfpages.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QLocale>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// QTest::addColumn and QFETCH carry the selection through the meta-type system, so the type is
// declared here, at global scope and ahead of its first use in a data function.
Q_DECLARE_METATYPE(tav::TAlarmSelection)

namespace {

// Turns the day count in a date parameter into text down to the millisecond, so that the end of a
// day, 23:59:59.999, can be told from the next midnight.
QString when(const TSqlParam& p)
{
    return TDateTime(p.value.toDouble()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

// Flattens a list document into one string per row, the group first and then the cells, parted by
// " | ". An empty last cell therefore leaves the string ending in " | ", which the expected rows
// below rely on.
QStringList cellsOf(const TListDocument& doc)
{
    QStringList rows;
    doc.ForEachRow([&](const TListRow& r) { rows << r.group + QStringLiteral(" | ") + r.cells.join(QStringLiteral(" | ")); });
    return rows;
}

// The PDF of a report in the build folder, and its pages as PNG files beside it (pdftoppm).
int savePdfAndPages(const TReport& report, const QString& name)
{
    // TAV_BINARY_DIR has to be a string literal from the build, because it is joined to
    // "/screenshots" by the preprocessor.
    const QString dir = QStringLiteral(TAV_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString pdf = dir + QLatin1Char('/') + name + QStringLiteral(".pdf");
    // The -1 cannot equal an expected page count, so a failed write shows up in the caller's
    // QCOMPARE.
    if (!report.WritePdf(pdf))
        return -1;
    // The PNG pages are an extra to look at. Without pdftoppm on the path they are skipped, and
    // its exit code is not looked at, so no test result hangs on the tool.
    const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
    if (!pdftoppm.isEmpty())
        QProcess::execute(pdftoppm, {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
                                     dir + QLatin1Char('/') + name});
    // The count is read back from the written PDF and not from the layout, which makes it an
    // independent check of what ListPages says.
    return tav::test::PdfPageCount(pdf);
}

} // namespace

// Qt Test runs init and cleanup around each test function and, for functions with a _data partner,
// around each data row. Every case so starts from the same six protocol entries and may delete or
// add rows freely.
class TestProtocolLists : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void alarmQuery_data();
    void alarmQuery();
    void alarmChecks_data();
    void alarmChecks();
    void alarmSortList();
    void lineText_data();
    void lineText();
    void alarmControllersOnce();
    void alarmListRows();
    void alarmListPdf();
    void alarmDeletionWithZeroMonths_data();
    void alarmDeletionWithZeroMonths();

    void logbookRange();
    void logbookRows();
    void logbookMailNotSent();
    void logbookDeletion();
    void groupList();

private:
    // Writes one entry and commits it. Kind 1 goes to tblalarmprot2 and any other kind to
    // tblalarmprot, which has no column for the function, so that argument is dropped there.
    void insertAlarm(int kind, const QString& zelid, const QDateTime& at, int line, const QString& name,
                     const QString& function = QString());

    QTemporaryDir m_programDir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestProtocolLists::initTestCase()
{
    // The expected texts and dates are German, so the locale is fixed here and not taken from the
    // machine that runs the test.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The program path points into a temporary directory that goes away with the test object. No
    // file of that name is created here.
    SetProgramFilePath(m_programDir.filePath(QStringLiteral("TavConfigPro")));
    ResetTranslator();
}

void TestProtocolLists::insertAlarm(int kind, const QString& zelid, const QDateTime& at, int line, const QString& name,
                                    const QString& function)
{
    // Each call has its own transaction, so an entry is committed before the test function reads
    // the table through another one.
    TScopedTransaction t(transmain);
    if (kind == 1)
        SqlExec(t, QStringLiteral("insert into tblalarmprot2 (zelid, counter, datefield, line, alarmname, alarmfunction) "
                                  "values (:z, 1, :d, :l, :n, :f)"),
                {{QStringLiteral("z"), zelid}, TSqlParam(QStringLiteral("d"), TDateTime::fromWallClock(at)),
                 {QStringLiteral("l"), line}, {QStringLiteral("n"), name}, {QStringLiteral("f"), function}});
    else
        SqlExec(t, QStringLiteral("insert into tblalarmprot (zelid, counter, datefield, linie, text) values (:z, 1, :d, :l, :n)"),
                {{QStringLiteral("z"), zelid}, TSqlParam(QStringLiteral("d"), TDateTime::fromWallClock(at)),
                 {QStringLiteral("l"), line}, {QStringLiteral("n"), name}});
    // A failing QVERIFY returns from this helper alone. The test is marked as failed, but the
    // calling function goes on with its next line.
    QVERIFY(t.Commit());
}

// Builds the fixture: three messages and three alarms on 1 to 3 March 2026, spread over Z1 and Z2,
// with the clock held at 31 March 2026, 14:00. The counts of 3 in the deletion test and the print
// time in the list title come from here.
void TestProtocolLists::init()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::Upgraded);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    SetClock([] { return QDateTime(QDate(2026, 3, 31), QTime(14, 0)); });
    // The times carry 999 milliseconds, as in 23:00:00.999. The lists show whole seconds, so their
    // expected cells read 23:00:00.
    auto at = [](int day, int hour) { return QDateTime(QDate(2026, 3, day), QTime(hour, 0, 0, 999)); };
    // The markup characters and the accent must come out of the list unchanged; alarmListRows
    // compares this very text.
    insertAlarm(0, QStringLiteral("Z2"), at(1, 8), 0, QStringLiteral("Netzausfall <&> é"));
    // One entry just after midnight and one at 23 o'clock on the same day: a filter that kept the
    // time of day of its limits would lose them.
    insertAlarm(0, QStringLiteral("Z1"), at(2, 0), 0, QStringLiteral("Batterie schwach"));
    insertAlarm(0, QStringLiteral("Z1"), at(2, 23), 0, QStringLiteral("Türkontakt"));
    insertAlarm(1, QStringLiteral("Z1"), at(1, 9), 0, QStringLiteral("Sabotage"), QStringLiteral("Sirene"));
    insertAlarm(1, QStringLiteral("Z2"), at(2, 10), 5, QStringLiteral("Aufbruch"), QStringLiteral("Licht an"));
    insertAlarm(1, QStringLiteral("Z1"), at(3, 11), 15, QStringLiteral("Überfall"), QStringLiteral("Türöffner"));
    // The name appears in the "Firma" line of the list title.
    m_db->exec(QStringLiteral("insert into tblorganisation (name) values ('Muster GmbH')"));
}

// Also runs after a failed test, so the fixed clock does not leak into the next one. The scripted
// user interface and the database go in the reverse order of their creation.
void TestProtocolLists::cleanup()
{
    SetClock({});
    m_ui.reset();
    m_db.reset();
}

// Each row gives a selection, the statement lines and parameter values it must produce, and the
// entries it must find in the fixture, so that the text and the effect of the SQL are checked
// together.
void TestProtocolLists::alarmQuery_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<TAlarmSelection>("selection");
    QTest::addColumn<QStringList>("lines"); // after the first line
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("groupField");
    QTest::addColumn<QStringList>("rows"); // group value and zelid

    const QDate d2(2026, 3, 2);
    TAlarmSelection zeit;
    zeit.zeit = true;
    // Both limits are noon on 2 March. The query must widen them to 00:00:00.000 and 23:59:59.999,
    // otherwise neither Z1 entry of that day, at 0 and at 23 o'clock, would be found.
    zeit.von = zeit.bis = TDateTime::fromDate(d2) + 0.5; // equal dates: the whole day
    zeit.sortEntry = QStringLiteral("Datum");
    // The group value is "2.3.2026" without leading zeros, since the statement joins the numbers
    // that extract returns.
    QTest::newRow("only Zeit, kind 0") << 0 << zeit
                                       << QStringList{QStringLiteral("("), QStringLiteral("(datefield >= :p0)"),
                                                      QStringLiteral("and (datefield <= :p1)"), QStringLiteral(")"),
                                                      QStringLiteral("order by datefield")}
                                       << QStringList{QStringLiteral("2026-03-02 00:00:00.000"),
                                                      QStringLiteral("2026-03-02 23:59:59.999")}
                                       << QStringLiteral("sdate")
                                       << QStringList{QStringLiteral("2.3.2026 Z1"), QStringLiteral("2.3.2026 Z1")};
    TAlarmSelection zel;
    zel.steuerung = true;
    zel.controllers = {QStringLiteral("Z1"), QStringLiteral("Z2")};
    zel.sortEntry = QStringLiteral("Steuerung");
    // Sorting by controller puts both Z1 alarms, of 1 and 3 March, ahead of the Z2 alarm of 2
    // March; the date decides only within one controller.
    QTest::newRow("two controllers, kind 1")
        << 1 << zel
        << QStringList{QStringLiteral("("), QStringLiteral("(zelid = :p0)"), QStringLiteral(" or (zelid = :p1)"),
                       QStringLiteral(")"), QStringLiteral("order by zelid, datefield")}
        << QStringList{QStringLiteral("Z1"), QStringLiteral("Z2")} << QStringLiteral("zelid")
        << QStringList{QStringLiteral("Z1 Z1"), QStringLiteral("Z1 Z1"), QStringLiteral("Z2 Z2")};
    // Starts from the two-controller selection and narrows it. Parameter numbers run on across the
    // blocks: p0 is the controller, p1 and p2 are the span. Of the two Z1 alarms only that of 3
    // March lies inside it.
    TAlarmSelection both = zel;
    both.controllers = {QStringLiteral("Z1")};
    both.zeit = true;
    both.von = TDateTime::fromDate(QDate(2026, 3, 3));
    both.bis = TDateTime::fromDate(QDate(2026, 3, 9));
    both.sortEntry = QStringLiteral("Datum");
    QTest::newRow("both, kind 1")
        << 1 << both
        << QStringList{QStringLiteral("("), QStringLiteral("(zelid = :p0)"), QStringLiteral(")"), QStringLiteral("and ("),
                       QStringLiteral("(datefield >= :p1)"), QStringLiteral("and (datefield <= :p2)"), QStringLiteral(")"),
                       QStringLiteral("order by datefield")}
        << QStringList{QStringLiteral("Z1"), QStringLiteral("2026-03-03 00:00:00.000"), QStringLiteral("2026-03-09 23:59:59.999")}
        << QStringLiteral("sdate") << QStringList{QStringLiteral("3.3.2026 Z1")};
}

void TestProtocolLists::alarmQuery()
{
    QFETCH(int, kind);
    QFETCH(TAlarmSelection, selection);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, values);
    QFETCH(QString, groupField);
    QFETCH(QStringList, rows);
    // The data rows must pass the check first; the refused selections have their own test in
    // alarmChecks.
    QCOMPARE(CheckAlarmSelection(selection), TAlarmCheck::Ok);
    const TAlarmQuery q = BuildAlarmQuery(kind, selection);
    const QString table = AlarmTable(kind);
    // The first line differs between the kinds only in the table name, which is put in at both
    // places of %1. For that reason the data rows list the lines after it.
    QCOMPARE(q.lines.first(), QStringLiteral("select %1.*, extract(day from datefield)||'.'||extract(month from "
                                             "datefield)||'.'||extract(year from datefield) as sdate  from %1 where")
                                  .arg(table));
    QCOMPARE(q.lines.mid(1), lines);
    QStringList got;
    for (int i = 0; i < q.params.size(); ++i) {
        // The name has to match the position, because the statement text refers to the values as
        // :p0, :p1 and so on.
        QCOMPARE(q.params[i].name, QStringLiteral("p%1").arg(i));
        // Dates are held as day counts and need formatting; other values are compared by their
        // plain text.
        got << (q.params[i].dateTime ? when(q.params[i]) : q.params[i].value.toString());
    }
    QCOMPARE(got, values);
    QCOMPARE(q.groupField, groupField);
    QStringList found;
    q.ForEach([&](TTavDataSet& row) {
        // Reading the group field by name from the result also proves that the statement really
        // delivers a column of that name.
        found << row.FieldByName(groupField).AsString() + QLatin1Char(' ') + row.FieldByName(QStringLiteral("zelid")).AsString();
        return true;
    });
    QCOMPARE(found, rows);
}

// One selection is changed step by step, and newRow stores a copy of its state at that point. The
// order of the statements therefore matters: a line moved up or down changes all rows after it.
void TestProtocolLists::alarmChecks_data()
{
    QTest::addColumn<TAlarmSelection>("selection");
    QTest::addColumn<QString>("text");
    TAlarmSelection s;
    QTest::newRow("nothing ticked") << s << QStringLiteral("keine Auswahl getroffen");
    s.steuerung = true;
    // Steuerung is ticked with an empty controller list. The selection has no sort entry in any of
    // these rows, and the last one still passes, so this check does not ask for one.
    QTest::newRow("no controller") << s << QStringLiteral("keine Steuerung gewählt");
    s.zeit = true;
    s.von = TDateTime::fromDate(QDate(2026, 3, 3));
    // 0.99 of a day puts bis late on 2 March, still the day before von. The controller list is
    // also still empty, so the row shows that the date is judged before the controllers.
    s.bis = TDateTime::fromDate(QDate(2026, 3, 2)) + 0.99;
    QTest::newRow("von day after bis day (first)") << s << QStringLiteral("falsches Datum");
    s.bis = TDateTime::fromDate(QDate(2026, 3, 3));
    // 0.9 of a day is 21:36, so von lies after bis by the clock but on the same date.
    s.von = s.bis + 0.9; // same day, later time: whole days count
    s.controllers = {QStringLiteral("Z1")};
    QTest::newRow("same day, later time") << s << QString();
}

void TestProtocolLists::alarmChecks()
{
    QFETCH(TAlarmSelection, selection);
    QFETCH(QString, text);
    QCOMPARE(AlarmCheckText(CheckAlarmSelection(selection)), text);
}

// Walks one list through ticking and unticking and watches the chosen entry after each step; -1
// stands for no choice.
void TestProtocolLists::alarmSortList()
{
    TAlarmSortList list;
    QCOMPARE(list.Chosen(), -1);
    list.SetTicked(QStringLiteral("Steuerung"), true);
    list.SetTicked(QStringLiteral("Datum"), true);
    QCOMPARE(list.Entries(), (QStringList{QStringLiteral("Steuerung"), QStringLiteral("Datum")}));
    // The first entry ticked becomes the chosen one by itself, and ticking a second one does not
    // move the choice.
    QCOMPARE(list.ChosenText(), QStringLiteral("Steuerung"));
    list.Choose(1);
    // Removing the entry ahead of the chosen one shifts Datum from index 1 to 0. The choice has to
    // follow the text and not keep the old number.
    list.SetTicked(QStringLiteral("Steuerung"), false);
    QCOMPARE(list.ChosenText(), QStringLiteral("Datum"));
    list.SetTicked(QStringLiteral("Datum"), false);
    QCOMPARE(list.Chosen(), -1);
    list.SetTicked(QStringLiteral("Datum"), true);
    // The second tick of the same entry must neither add a duplicate nor change the choice.
    list.SetTicked(QStringLiteral("Datum"), true);
    QCOMPARE(list.Entries(), QStringList{QStringLiteral("Datum")});
    QCOMPARE(list.Chosen(), 0);
}

void TestProtocolLists::lineText_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << QStringLiteral("--");
    QTest::newRow("5") << 5 << QStringLiteral("1, 3, ");
    QTest::newRow("15") << 15 << QStringLiteral("1, 2, 3, 4, ");
    QTest::newRow("8") << 8 << QStringLiteral("4, ");
}

void TestProtocolLists::lineText()
{
    QFETCH(int, mask);
    QFETCH(QString, text);
    QCOMPARE(AlarmLineText(mask), text);
}

void TestProtocolLists::alarmControllersOnce()
{
    // Z1 has two entries in each table but must be listed once. The same call is made twice to
    // show that a second read does not append to the first result.
    QCOMPARE(ReadAlarmControllers(0), (QStringList{QStringLiteral("Z1"), QStringLiteral("Z2")}));
    QCOMPARE(ReadAlarmControllers(0), (QStringList{QStringLiteral("Z1"), QStringLiteral("Z2")}));
    QCOMPARE(ReadAlarmControllers(1), (QStringList{QStringLiteral("Z1"), QStringLiteral("Z2")}));
    QCOMPARE(AlarmCaption(0), QStringLiteral("Meldungen"));
    QCOMPARE(AlarmCaption(1), QStringLiteral("Alarme"));
}

// Checks the printed form of the same fixture for both kinds: messages grouped by controller, then
// alarms grouped by date. The cells are the time, the controller, the lines, the text and the
// function.
void TestProtocolLists::alarmListRows()
{
    TAlarmSelection s;
    s.steuerung = true;
    s.controllers = {QStringLiteral("Z1"), QStringLiteral("Z2")};
    s.sortEntry = QStringLiteral("Steuerung");
    auto messages = AlarmListDocument(BuildAlarmQuery(0, s));
    // Messages keep the column layout of the alarms, but the columns for line and function have no
    // title and stay empty in the rows.
    QCOMPARE(messages->columns[2].title, QString());
    QCOMPARE(messages->columns[4].title, QString());
    QCOMPARE(messages->groupLabel, QStringLiteral("Steuerung"));
    QCOMPARE(messages->title.value(2).text, QStringLiteral("Firma :  Muster GmbH"));
    // The print time comes from the clock that init has fixed, which is why it can be compared
    // literally.
    QCOMPARE(messages->title.value(1).text, QStringLiteral("31.03.2026  14:00:00"));
    QVERIFY(messages->title.value(0).bold && messages->title.value(0).underline);
    // The rows follow zelid and then the date, so the Z2 message of 1 March comes after the Z1
    // messages of 2 March.
    QCOMPARE(cellsOf(*messages),
             (QStringList{QStringLiteral("Z1 | 02.03.2026  00:00:00 | Z1 |  | Batterie schwach | "),
                          QStringLiteral("Z1 | 02.03.2026  23:00:00 | Z1 |  | Türkontakt | "),
                          QStringLiteral("Z2 | 01.03.2026  08:00:00 | Z2 |  | Netzausfall <&> é | ")}));
    // The selection is reused with another sort entry; the group label and the group values change
    // from the controller to the date with it.
    s.sortEntry = QStringLiteral("Datum");
    auto alarms = AlarmListDocument(BuildAlarmQuery(1, s));
    QCOMPARE(alarms->columns[2].title, QStringLiteral("Linie"));
    QCOMPARE(alarms->groupLabel, QStringLiteral("Datum"));
    // The line text ends in a comma and a blank, and the cell separator adds its own blank, hence
    // the two blanks after "1, 3,".
    QCOMPARE(cellsOf(*alarms),
             (QStringList{QStringLiteral("1.3.2026 | 01.03.2026  09:00:00 | Z1 | -- | Sabotage | Sirene"),
                          QStringLiteral("2.3.2026 | 02.03.2026  10:00:00 | Z2 | 1, 3,  | Aufbruch | Licht an"),
                          QStringLiteral("3.3.2026 | 03.03.2026  11:00:00 | Z1 | 1, 2, 3, 4,  | Überfall | Türöffner")}));
}

void TestProtocolLists::alarmListPdf()
{
    // Kind 1 over two pages with two groups.
    for (int i = 0; i < 70; ++i)
        insertAlarm(1, i < 35 ? QStringLiteral("Z1") : QStringLiteral("Z2"), QDateTime(QDate(2026, 3, 10), QTime(8, i % 60)),
                    i % 16, QStringLiteral("Überfall Nr. %1").arg(i), QStringLiteral("Türöffner"));
    // The span of 10 March keeps the six fixture entries out, so the page count depends on the 70
    // alarms added above, 35 for each controller.
    TAlarmSelection s;
    s.zeit = true;
    s.von = TDateTime::fromDate(QDate(2026, 3, 10));
    s.bis = s.von;
    // Sorting by controller works without a controller filter; here it yields the two groups whose
    // headers are checked.
    s.sortEntry = QStringLiteral("Steuerung");
    TReport report;
    report.AddList(AlarmListDocument(BuildAlarmQuery(1, s)));
    // Laying out pages needs a paint device with its resolution and page setup. This writer serves
    // as that device, and its file is removed at the end.
    QPdfWriter probe(QDir::temp().filePath(QStringLiteral("tav_alarm_probe.pdf")));
    probe.setResolution(300);
    TReport::SetupPage(probe);
    const QList<TListDocument::Page> pages = report.ListPages(0, probe);
    QCOMPARE(pages.size(), 2);
    // Headers are gathered over all pages, since the layout decides on which page the second group
    // starts.
    QStringList groupHeaders;
    for (const auto& page : pages)
        for (const auto& band : page)
            if (band.kind == TListDocument::Band::GroupHeader)
                groupHeaders << band.text;
    QCOMPARE(groupHeaders.first(), QStringLiteral("Steuerung  Z1"));
    QVERIFY(groupHeaders.contains(QStringLiteral("Steuerung  Z2")));
    // The page number is the first band of a page, ahead of the rows that run on from the page
    // before.
    QCOMPARE(pages[1].first().text, QStringLiteral("Seite : 2"));
    // The saved PDF must have as many pages as the layout worked out with the probe.
    QCOMPARE(savePdfAndPages(report, QStringLiteral("alarmlist_kind1")), 2);
    QFile::remove(QDir::temp().filePath(QStringLiteral("tav_alarm_probe.pdf")));
}

void TestProtocolLists::alarmDeletionWithZeroMonths_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("Meldungen") << 0;
    QTest::newRow("Alarme") << 1;
}

// With 0 months the cutoff is the end of today, 31 March, so all three entries of the chosen table
// go. The table of the other kind must keep its three.
void TestProtocolLists::alarmDeletionWithZeroMonths()
{
    QFETCH(int, kind);
    // The deletion asks two questions, and each needs its own prepared yes.
    m_ui->pushAnswer(true);
    m_ui->pushAnswer(true);
    QCOMPARE(AskAndDeleteOldEntries(AlarmTable(kind), 0), 3);
    QVERIFY(m_db->rows(QStringLiteral("select zelid from ") + AlarmTable(kind)).isEmpty());
    QCOMPARE(m_db->rows(QStringLiteral("select zelid from ") + AlarmTable(1 - kind)).size(), 3);
}

void TestProtocolLists::logbookRange()
{
    // Set to true beforehand so that the last check of this function can tell that confirming the
    // range has cleared it.
    SetDefaultBool(FailAccessKey, true);
    const TLogbookRange r = ConfirmLogbookRange(TDateTime::today(), TDateTime::today());
    // Both limits passed in are midnight; the range must end at 23:59:59.999. The expected values
    // are marked as UTC because QDateTime compares instants, and a local time would be off by the
    // zone.
    QCOMPARE(r.start.toWallClock(), QDateTime(QDate(2026, 3, 31), QTime(0, 0), Qt::UTC));
    QCOMPARE(r.end.toWallClock(), QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59, 999), Qt::UTC));
    // The fallback is true as well, so this holds only if false has really been stored.
    QVERIFY(!GetDefaultBool(FailAccessKey, true));
}

void TestProtocolLists::logbookRows()
{
    // Writes a log entry of 30 March at five past the given hour. Type and action choose the texts
    // of the last two cells.
    auto log = [&](int type, int action, const char* zelid, int hour) {
        SqlExec(transmain, QStringLiteral("insert into tbllog (zelid, username, evttype, actionfield, datefield) values "
                                          "(:z, 'ADMIN', :t, :a, :d)"),
                {{QStringLiteral("z"), QString::fromLatin1(zelid)}, {QStringLiteral("t"), type}, {QStringLiteral("a"), action},
                 TSqlParam(QStringLiteral("d"), TDateTime::encode(2026, 3, 30, hour, 5, 0))});
    };
    log(1, 1, "", 8);
    log(1, 0, "", 9);
    log(3, 2, "7", 10);
    log(4, 1, "7", 11);
    log(9, 1, "7", 12);
    // These inserts run directly on transmain without a scoped transaction, so nothing else would
    // commit them before the list is read.
    ClientDatabase->Commit(transmain);
    QString action2, action1;
    // The action names are fetched from the same function the program offers and not written out
    // here. The check for an empty name keeps the comparison from passing on a missing text.
    GetTodoActionName(2, action2);
    GetTodoActionName(1, action1);
    QVERIFY(!action2.isEmpty());
    // Both limits are midnight of 30 March; the entries from 08:05 to 12:05 are found because the
    // range is widened to the whole day.
    auto doc = LogbookListDocument(ConfirmLogbookRange(TDateTime::encode(2026, 3, 30), TDateTime::encode(2026, 3, 30)));
    QCOMPARE(doc->pageTitle, QStringLiteral("Logbuch"));
    QCOMPARE(cellsOf(*doc), (QStringList{QStringLiteral("30.03.2026 | 08:05:00 | ADMIN | Anmeldung | OK"),
                                         QStringLiteral("30.03.2026 | 09:05:00 | ADMIN | Anmeldung | ungültig"),
                                         QStringLiteral("30.03.2026 | 10:05:00 | ADMIN | Todo erzeugen | 7:") + action2,
                                         QStringLiteral("30.03.2026 | 11:05:00 | ADMIN | Todo löschen | 7:") + action1,
                                         QStringLiteral("30.03.2026 | 12:05:00 | ADMIN |  | ")}));
    TReport report;
    report.AddList(doc);
    QCOMPARE(savePdfAndPages(report, QStringLiteral("logbook")), 1);
}

// The control centre ends while its alarm mails wait for a server that took the connection and
// never answers: the rows it writes show as mails not sent, with the port and the reason.
void TestProtocolLists::logbookMailNotSent()
{
    QTcpServer silent;
    // No port is given, so the system picks a free one. The connection is taken by the listening
    // socket, but nothing here reads or replies.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    {
        // The mailer lives only in this block. Its end plays the end of the program, and the rows
        // for the waiting mails must be written by then, as the list is read right after it.
        TAlarmMailer mailer;
        TSSLEmail mail;
        mail.Host = QStringLiteral("127.0.0.1");
        mail.Port = silent.serverPort();
        mail.Sender = QStringLiteral("alarm@tav.test");
        mail.MailTo = QStringLiteral("ops@tav.test");
        mailer.Enqueue(mail, [](const QString&) {}, QStringLiteral("Haupteingang X15"));
        mailer.Enqueue(mail, [](const QString&) {}, QStringLiteral("Lager X7_2"));
        mailer.Enqueue(mail, [](const QString&) {}, QStringLiteral("Tiefgarage Einfahrt Nord Schranke West X20"));
    }
    auto doc = LogbookListDocument(ConfirmLogbookRange(TDateTime::today(), TDateTime::today()));
    QStringList rows = cellsOf(*doc);
    rows.sort(); // one time: their order in the list is open
    QCOMPARE(rows,
             (QStringList{QStringLiteral("31.03.2026 | 14:00:00 | unbekannt | EMail nicht gesendet | Haupteingang X15: Programmende"),
                          QStringLiteral("31.03.2026 | 14:00:00 | unbekannt | EMail nicht gesendet | Lager X7_2: Programmende"),
                          // a port name too long for the column gives way to the reason
                          QStringLiteral("31.03.2026 | 14:00:00 | unbekannt | EMail nicht gesendet | Tiefgarage Einfahrt Nord "
                                         "Schranke: Programmende")}));
    TReport report;
    report.AddList(doc);
    QCOMPARE(savePdfAndPages(report, QStringLiteral("logbook_mail")), 1);
    // The text is cut at a word and not inside one. With "another" it has 47 characters and
    // stands; with "address" it would have 55 and does not fit. The port example above ends at
    // "Schranke" for the same reason: 47 characters, against 52 with "West".
    QCOMPARE(TAlarmMailer::NotSentText(QStringLiteral("Z1 X15"), QStringLiteral("550 mailbox refused, please try another "
                                                                                "address")),
             QStringLiteral("Z1 X15: 550 mailbox refused, please try another"));
}

// Puts entries at the last millisecond of three days and one at the first instant of 1 April, to
// show exactly where the deletion stops.
void TestProtocolLists::logbookDeletion()
{
    for (int day : {29, 30, 31})
        SqlExec(transmain, QStringLiteral("insert into tbllog (username, evttype, datefield) values ('A', 1, :d)"),
                {TSqlParam(QStringLiteral("d"), TDateTime::encode(2026, 3, day, 23, 59, 59, 999))});
    SqlExec(transmain, QStringLiteral("insert into tbllog (username, evttype, datefield) values ('A', 1, :d)"),
            {TSqlParam(QStringLiteral("d"), TDateTime::encode(2026, 4, 1, 0, 0, 0))});
    ClientDatabase->Commit(transmain);
    // today() is midnight of 31 March, yet the entry at 23:59:59.999 of that day goes too: the
    // given day counts as a whole.
    QCOMPARE(DeleteLogbookUpTo(TDateTime::today()), 3);
    QCOMPARE(m_db->rows(QStringLiteral("select username from tbllog")).size(), 1);
    // The deletion must not leave a transaction open on transspecial behind it.
    QVERIFY(!ClientDatabase->InTransaction(transspecial));
}

// Covers the blank cases of the list: an empty first name shows as a single blank, and both a
// missing date and a date of 0 show as an empty cell. P2 is in two groups and so appears twice.
void TestProtocolLists::groupList()
{
    TScopedTransaction t(transmain);
    SqlExec(t, QStringLiteral("insert into tblperson (persid, firstname, lastname, entrydate) values ('P1', '', 'Zorn', :d)"),
            {TSqlParam(QStringLiteral("d"), TDateTime::encode(2025, 1, 15))});
    // The entry date is stored as day 0 and not as null, to show that the list treats it as no
    // date.
    SqlExec(t, QStringLiteral("insert into tblperson (persid, firstname, lastname, entrydate, exitdate) values ('P2', :f, :l, "
                              ":zero, :x)"),
            {{QStringLiteral("f"), QStringLiteral("René")}, {QStringLiteral("l"), QStringLiteral("Dupré")},
             TSqlParam(QStringLiteral("zero"), TDateTime(0)), TSqlParam(QStringLiteral("x"), TDateTime::encode(2026, 6, 30))});
    SqlExec(t, QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values ('G1', 'P1')"));
    SqlExec(t, QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values ('G1', 'P2')"));
    SqlExec(t, QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values ('G2', 'P2')"));
    QVERIFY(t.Commit());
    auto doc = GroupListDocument();
    QStringList rows = cellsOf(*doc);
    // Sorted here because this test does not pin the order in which the document delivers its
    // rows.
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, (QStringList{QStringLiteral("G1 | P1 |   | Zorn | 15.01.2025 | "),
                                QStringLiteral("G1 | P2 | René | Dupré |  | 30.06.2026"),
                                QStringLiteral("G2 | P2 | René | Dupré |  | 30.06.2026")}));
    TReport report;
    report.AddList(doc);
    QCOMPARE(savePdfAndPages(report, QStringLiteral("grouplist")), 1);
}

// The PDF pages are painted with fonts, which needs a GUI application object; QTEST_MAIN creates
// one.
QTEST_MAIN(TestProtocolLists)
#include "tst_protocollists.moc"
