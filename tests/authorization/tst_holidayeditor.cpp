// The holiday editor's change list and OK on a real database: sequences of marks and unmarks
// give the stored holidays and the names asked; "Setzen"; names that differ only in case and
// the cut at 50 characters; stale links removed; the queue; holidays.txt; a refused insert.
#include "authorization/holidayeditor.h"
#include "authorization/holidays.h"
#include "authorization/timemodels.h"
#include "controllers/todo.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/testdb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

namespace {

// Expects yyyy-MM-dd; text in another form gives an invalid QDate.
QDate day(const QString& text) { return QDate::fromString(text, Qt::ISODate); }

} // namespace

// The tests drive THolidayEditor without its calendar: fill the tables, Load, change spans with
// MarkSpan or SetRegion, then Apply inside transdlg. Answers to the name questions are pushed to
// m_ui beforehand and are used up in the order they were pushed.
class TestHolidayEditor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();
    void cleanup();

    void changeList_data();
    void changeList();
    void setzenMarksEachHolidayOnce();
    void okRemovesOldHolidaysAndTheirLinks();
    void cuttingALinkedHolidayAsksFirst();
    void okQueuesKeyTableButNotOverConfiguration();
    void logFileAfterOkAndCancel();
    void refusedInsertLeavesTheTable();

private:
    QStringList stored(); // id|start|end in transaction 1, by start then id
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    // Lives as long as the test object and deletes its directory with it, so it outlasts the
    // database released in cleanupTestCase.
    QTemporaryDir m_home;
};

void TestHolidayEditor::initTestCase()
{
    // Set before the program code runs, so files that go to the user's data directory land in the
    // temporary one.
    qputenv("XDG_DATA_HOME", m_home.path().toUtf8());
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestHolidayEditor::init()
{
    m_db->clearTables({"tblholiday", "tbltimezoneholiday", "tblshiftholiday", "tbltodo", "tblzel"});
    // QTest calls init for every data row too, so an answer left unused by one row of changeList
    // cannot reach the next.
    m_ui = std::make_unique<ScopedScriptedUi>();
    ClientDatabase->StartTransaction(transdlg);
}

void TestHolidayEditor::cleanup()
{
    // Tests that end with FinishDialogTransaction or Commit have closed the transaction already.
    if (ClientDatabase->InTransaction(transdlg))
        ClientDatabase->Rollback(transdlg);
    m_ui.reset();
}

QStringList TestHolidayEditor::stored()
{
    QStringList out;
    // Sorted by start and then by name, so the expected lists can be compared as they stand,
    // whatever order the editor inserted in.
    for (const auto& row : SqlQuery(transdlg, QStringLiteral("select * from tblholiday order by startdate, holidayid")))
        out << QStringLiteral("%1|%2|%3").arg(row[QStringLiteral("holidayid")].AsString(),
                                              row[QStringLiteral("startdate")].AsDateTime().date().toString(Qt::ISODate),
                                              row[QStringLiteral("enddate")].AsDateTime().date().toString(Qt::ISODate));
    return out;
}

void TestHolidayEditor::changeList_data()
{
    // loaded: "id|start|end" rows in the table; actions: "+ first last" marks (taking the next
    // answer as its name), "- first last" unmarks; answers: names in order, "!" cancels;
    // stored: the table after OK; asked: "first last" of every name question.
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<QStringList>("actions");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("asked");
    // Three days under a name without a year. Names typed in the editor are stored with "2008 " in
    // front, so an expected row shows whether it is a new piece or the loaded holiday.
    const QString xmas = QStringLiteral("Weihnacht|2008-12-24|2008-12-26");
    // Nothing is left over, so there is no piece to name and no question.
    QTest::newRow("unmark the whole holiday") << QStringList{xmas} << QStringList{"- 2008-12-24 2008-12-26"} << QStringList{}
                                              << QStringList{} << QStringList{};
    // The loaded name goes to neither piece. Both are asked for at OK, in date order: 24 December
    // gets A and 26 December gets B.
    QTest::newRow("unmark the middle day") << QStringList{xmas} << QStringList{"- 2008-12-25 2008-12-25"} << QStringList{"A", "B"}
                                           << QStringList{"2008 A|2008-12-24|2008-12-24", "2008 B|2008-12-26|2008-12-26"}
                                           << QStringList{"2008-12-24 2008-12-24", "2008-12-26 2008-12-26"};
    QTest::newRow("unmark the first day") << QStringList{xmas} << QStringList{"- 2008-12-24 2008-12-24"} << QStringList{"A"}
                                          << QStringList{"2008 A|2008-12-25|2008-12-26"} << QStringList{"2008-12-25 2008-12-26"};
    QTest::newRow("unmark the last day") << QStringList{xmas} << QStringList{"- 2008-12-26 2008-12-26"} << QStringList{"A"}
                                         << QStringList{"2008 A|2008-12-24|2008-12-25"} << QStringList{"2008-12-24 2008-12-25"};
    // The span runs from 2 to 6 May. It leaves 1 May of the first holiday and 7 May of the second;
    // 4 May between them was never marked and does no harm.
    QTest::newRow("unmark across two holidays")
        << QStringList{"A|2008-05-01|2008-05-03", "B|2008-05-05|2008-05-07"} << QStringList{"- 2008-05-02 2008-05-06"}
        << QStringList{"X", "Y"} << QStringList{"2008 X|2008-05-01|2008-05-01", "2008 Y|2008-05-07|2008-05-07"}
        << QStringList{"2008-05-01 2008-05-01", "2008-05-07 2008-05-07"};
    QTest::newRow("unmark over a holiday and beyond") << QStringList{"A|2008-05-03|2008-05-04"} << QStringList{"- 2008-05-01 2008-05-06"}
                                                      << QStringList{} << QStringList{} << QStringList{};
    // Mitte is asked when the day is marked, the two pieces around it not before OK. That is why
    // 25 December comes ahead of 24 December in the list of questions.
    QTest::newRow("unmark and mark again inside")
        << QStringList{xmas} << QStringList{"- 2008-12-25 2008-12-25", "+ 2008-12-25 2008-12-25"} << QStringList{"Mitte", "A", "B"}
        << QStringList{"2008 A|2008-12-24|2008-12-24", "2008 Mitte|2008-12-25|2008-12-25", "2008 B|2008-12-26|2008-12-26"}
        << QStringList{"2008-12-25 2008-12-25", "2008-12-24 2008-12-24", "2008-12-26 2008-12-26"};
    // Ten days without the 3rd and the 7th leave 1 to 2, 4 to 6 and 8 to 10 July. The pieces are
    // named once, after both cuts: there is no question for 4 to 10 July, which existed for a
    // moment after the first cut.
    QTest::newRow("two unmarks in one holiday")
        << QStringList{"Ferien|2008-07-01|2008-07-10"} << QStringList{"- 2008-07-03 2008-07-03", "- 2008-07-07 2008-07-07"}
        << QStringList{"a", "b", "c"}
        << QStringList{"2008 a|2008-07-01|2008-07-02", "2008 b|2008-07-04|2008-07-06", "2008 c|2008-07-08|2008-07-10"}
        << QStringList{"2008-07-01 2008-07-02", "2008-07-04 2008-07-06", "2008-07-08 2008-07-10"};
    // Eins lies wholly inside 2 to 5 March, so it disappears without a question of its own.
    QTest::newRow("a longer mark takes in the marks inside it")
        << QStringList{"Eins|2008-03-03|2008-03-03"} << QStringList{"+ 2008-03-02 2008-03-05"} << QStringList{"Lang"}
        << QStringList{"2008 Lang|2008-03-02|2008-03-05"} << QStringList{"2008-03-02 2008-03-05"};
    // The second mark ends the day before the first one starts. Neighbouring marks stay two
    // holidays and are not joined.
    QTest::newRow("a mark does not act on a later one")
        << QStringList{} << QStringList{"+ 2008-03-03 2008-03-03", "+ 2008-03-01 2008-03-02"} << QStringList{"Spaet", "Frueh"}
        << QStringList{"2008 Frueh|2008-03-01|2008-03-02", "2008 Spaet|2008-03-03|2008-03-03"}
        << QStringList{"2008-03-03 2008-03-03", "2008-03-01 2008-03-02"};
    // The typed name becomes "2008 weihnachten" and clashes with the loaded one. A refused mark is
    // not asked again, unlike a piece at OK, so one question is expected and the table stays as
    // loaded.
    QTest::newRow("a name differing only in case is refused")
        << QStringList{"2008 Weihnachten|2008-12-24|2008-12-26"} << QStringList{"+ 2008-12-01 2008-12-01"} << QStringList{"weihnachten"}
        << QStringList{"2008 Weihnachten|2008-12-24|2008-12-26"} << QStringList{"2008-12-01 2008-12-01"};
    // The year counts towards the limit: "2008 " takes 5 characters, which leaves 45 of the 60
    // typed.
    QTest::newRow("a long name is cut at 50") << QStringList{} << QStringList{"+ 2008-03-03 2008-03-03"} << QStringList{QString(60, u'x')}
                                              << QStringList{QStringLiteral("2008 ") + QString(45, u'x') + "|2008-03-03|2008-03-03"}
                                              << QStringList{"2008-03-03 2008-03-03"};
    // The answer "a" clashes with the "2008 A" given a moment before, so the question for 26
    // December comes twice. Names are thus compared with those of this same OK, not just with the
    // loaded ones.
    QTest::newRow("a piece whose name is taken is asked again")
        << QStringList{xmas} << QStringList{"- 2008-12-25 2008-12-25"} << QStringList{"A", "a", "B"}
        << QStringList{"2008 A|2008-12-24|2008-12-24", "2008 B|2008-12-26|2008-12-26"}
        << QStringList{"2008-12-24 2008-12-24", "2008-12-26 2008-12-26", "2008-12-26 2008-12-26"};
    // Cancelling the question for a piece drops its days: 25 and 26 December are not stored,
    // neither under the old name nor a new one, and OK still succeeds.
    QTest::newRow("a cancelled piece is left out") << QStringList{xmas} << QStringList{"- 2008-12-24 2008-12-24"} << QStringList{"!"}
                                                   << QStringList{} << QStringList{"2008-12-25 2008-12-26"};
    // A mark over part of a holiday takes those days: one holiday per day, named as shown.
    QTest::newRow("a mark over the end of a holiday")
        << QStringList{xmas} << QStringList{"+ 2008-12-26 2008-12-27"} << QStringList{"Bruecke", "A"}
        << QStringList{"2008 A|2008-12-24|2008-12-25", "2008 Bruecke|2008-12-26|2008-12-27"}
        << QStringList{"2008-12-26 2008-12-27", "2008-12-24 2008-12-25"};
    // One day in the middle splits Ferien into 1 to 4 and 6 to 10 July, just as an unmark would,
    // with the new holiday between them.
    QTest::newRow("a mark inside a holiday")
        << QStringList{"Ferien|2008-07-01|2008-07-10"} << QStringList{"+ 2008-07-05 2008-07-05"} << QStringList{"Fest", "a", "b"}
        << QStringList{"2008 a|2008-07-01|2008-07-04", "2008 Fest|2008-07-05|2008-07-05", "2008 b|2008-07-06|2008-07-10"}
        << QStringList{"2008-07-05 2008-07-05", "2008-07-01 2008-07-04", "2008-07-06 2008-07-10"};
    // Drei takes 3 March from Eins and 5 March from Zwei. What is left, 1 to 2 March and 6 March,
    // needs new names at OK, so three marks lead to five questions and the names Eins and Zwei are
    // gone.
    QTest::newRow("a mark over two new marks")
        << QStringList{} << QStringList{"+ 2008-03-01 2008-03-03", "+ 2008-03-05 2008-03-06", "+ 2008-03-03 2008-03-05"}
        << QStringList{"Eins", "Zwei", "Drei", "a", "b"}
        << QStringList{"2008 a|2008-03-01|2008-03-02", "2008 Drei|2008-03-03|2008-03-05", "2008 b|2008-03-06|2008-03-06"}
        << QStringList{"2008-03-01 2008-03-03", "2008-03-05 2008-03-06", "2008-03-03 2008-03-05", "2008-03-01 2008-03-02",
                       "2008-03-06 2008-03-06"};
    // Cancelling at the mark itself makes MarkSpan return false, so there is nothing left to ask
    // at OK.
    QTest::newRow("a cancelled mark stores nothing") << QStringList{} << QStringList{"+ 2008-03-03 2008-03-04"} << QStringList{"!"}
                                                     << QStringList{} << QStringList{"2008-03-03 2008-03-04"};
}

void TestHolidayEditor::changeList()
{
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, actions);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, asked);
    // Inserted in transdlg, so the rollback in cleanup removes these rows again.
    for (const QString& l : loaded) {
        const QStringList f = l.split(u'|');
        SqlExec(transdlg, QStringLiteral("insert into tblholiday values (:id, :s, :e)"),
                {{QStringLiteral("id"), f[0]}, {QStringLiteral("s"), TDateTime::fromDate(day(f[1]))}, {QStringLiteral("e"), TDateTime::fromDate(day(f[2]))}});
    }
    // "!" becomes an invalid QVariant, which the scripted UI hands back as a cancelled question.
    // All answers are queued before the first action, those for OK included.
    for (const QString& a : answers)
        m_ui->pushAnswer(a == QLatin1String("!") ? QVariant() : QVariant(a));
    THolidayEditor ed(2008);
    ed.Load();
    for (const QString& a : actions) {
        const QStringList f = a.split(u' ');
        // Copied before the call, to show that a refused or cancelled mark leaves no trace in the
        // marks.
        const QMap<QDate, QString> before = ed.Marks();
        const bool accepted = ed.MarkSpan(f[0] == QLatin1String("+"), day(f[1]), day(f[2]));
        if (!accepted)
            QCOMPARE(ed.Marks(), before); // the calendar shows the earlier marks again
    }
    // What the calendar shows before OK is what OK stores (apart from cancelled pieces).
    QMap<QDate, QString> marks = ed.Marks();
    QVERIFY(ed.Apply());
    QCOMPARE(stored(), expected);
    // The captions are built with the program's own HolidayNamePrompt, so this checks which spans
    // were asked for and in what order, not the wording.
    QStringList expectedPrompts;
    for (const QString& s : asked)
        expectedPrompts << HolidayNamePrompt(day(s.section(u' ', 0, 0)), day(s.section(u' ', 1, 1)));
    QStringList prompts;
    for (const auto& shown : m_ui->shown())
        if (shown.kind == QLatin1String("input"))
            prompts << shown.caption;
    QCOMPARE(prompts, expectedPrompts);
    // Rows with a cancelled answer are left out because their counts may differ: a cancelled piece
    // of two days is still in marks but stores none.
    if (!answers.contains(QStringLiteral("!"))) {
        int storedDays = 0;
        for (const QString& s : stored())
            storedDays += int(day(s.section(u'|', 1, 1)).daysTo(day(s.section(u'|', 2, 2)))) + 1;
        QCOMPARE(storedDays, int(marks.size()));
    }
}

void TestHolidayEditor::setzenMarksEachHolidayOnce()
{
    THolidayEditor ed(2008);
    ed.Load();
    // An index of -1 stands for no region chosen; it is refused with a message.
    QVERIFY(!ed.SetRegion(-1));
    QCOMPARE(m_ui->texts(QStringLiteral("information")), QStringList{QStringLiteral("kein Bundesland gewählt")});
    // This mark exists so that the next SetRegion has something to discard. The filter on Ausflug
    // below proves it is gone.
    m_ui->pushAnswer(QStringLiteral("Ausflug"));
    QVERIFY(ed.MarkSpan(true, QDate(2008, 6, 2), QDate(2008, 6, 3)));
    QVERIFY(ed.SetRegion(rBayern)); // discards the earlier marks
    // Made after the region was set, so it overlaps two of the region's own holidays, on 25 and 26
    // December.
    m_ui->pushAnswer(QStringLiteral("Weihnachten"));
    QVERIFY(ed.MarkSpan(true, QDate(2008, 12, 24), QDate(2008, 12, 26)));
    QVERIFY(ed.Apply());
    const QStringList rows = stored();
    // In 2008 Easter was 23 March and 39 days later is 1 May, so Ascension and May Day fall
    // together. One row is stored for the day, with the name of Ascension.
    QCOMPARE(rows.filter(QStringLiteral("2008-05-01")), QStringList{QStringLiteral("2008 Christi Himmelfahrt|2008-05-01|2008-05-01")});
    QVERIFY(rows.filter(QStringLiteral("Ausflug")).isEmpty());
    // The filter catches starts and ends from 20 to 29 December. A single hit means the two
    // Christmas days were taken over by the new mark without leaving pieces.
    QCOMPARE(rows.filter(QStringLiteral("2008-12-2")), QStringList{QStringLiteral("2008 Weihnachten|2008-12-24|2008-12-26")});
    QCOMPARE(rows.filter(QStringLiteral("|2010-")).size(), 13); // Bayern: 13 holidays a year
    // The region fills three years from the editor's year on. That makes 38 holidays; the two
    // Christmas days go and the three-day mark comes, which gives 37.
    QCOMPARE(rows.size(), 12 + 13 + 13 - 2 + 1); // 2008 has 1 May twice; Christmas: two days become one
}

void TestHolidayEditor::okRemovesOldHolidaysAndTheirLinks()
{
    // Three positions relative to the editor's years: Alt ends before 2008, Grenze starts in 2007
    // but reaches into 2008, and Spaeter begins after 2010. Grenze alone may survive OK.
    m_db->exec(QStringLiteral("insert into tblholiday values ('Alt', '2007-12-20', '2007-12-31')"));
    m_db->exec(QStringLiteral("insert into tblholiday values ('Grenze', '2007-12-31', '2008-01-02')"));
    m_db->exec(QStringLiteral("insert into tblholiday values ('Spaeter', '2011-01-01', '2011-01-01')"));
    // Links exist in both tables and to kept as well as removed holidays, so a clean-up that
    // misses one table, or clears too much, is noticed.
    m_db->exec(QStringLiteral("insert into tbltimezoneholiday values (1, 'Alt')"));
    m_db->exec(QStringLiteral("insert into tbltimezoneholiday values (1, 'Grenze')"));
    m_db->exec(QStringLiteral("insert into tblshiftholiday values ('M', 'Alt')"));
    m_db->exec(QStringLiteral("insert into tblshiftholiday values ('M', 'Spaeter')"));
    THolidayEditor ed(2008);
    ed.Load();
    QVERIFY(ed.Apply());
    // Commits transdlg, after which the result is read through m_db.
    QVERIFY(FinishDialogTransaction(true, TodoKeyTable));
    QCOMPARE(m_db->rows(QStringLiteral("select holidayid from tblholiday")), QStringList{QStringLiteral("Grenze")});
    QCOMPARE(m_db->rows(QStringLiteral("select holidayid from tbltimezoneholiday")), QStringList{QStringLiteral("Grenze")});
    QVERIFY(m_db->rows(QStringLiteral("select holidayid from tblshiftholiday")).isEmpty());
}

// A holiday that time ranges or models name and that is cut into pieces loses those links with
// its name: OK asks first, and No leaves everything as it was. A holiday unmarked as a whole
// goes with its links unasked.
void TestHolidayEditor::cuttingALinkedHolidayAsksFirst()
{
    // Weihnacht is linked and gets cut, Ostern is linked and gets removed whole, Frei gets cut but
    // has no link. The question may name the first one alone.
    m_db->exec(QStringLiteral("insert into tblholiday values ('Weihnacht', '2008-12-24', '2008-12-26')"));
    m_db->exec(QStringLiteral("insert into tblholiday values ('Ostern', '2008-03-23', '2008-03-24')"));
    m_db->exec(QStringLiteral("insert into tblholiday values ('Frei', '2008-05-01', '2008-05-02')"));
    m_db->exec(QStringLiteral("insert into tbltimezoneholiday values (1, 'Weihnacht')"));
    m_db->exec(QStringLiteral("insert into tblshiftholiday values ('M', 'Weihnacht')"));
    m_db->exec(QStringLiteral("insert into tbltimezoneholiday values (1, 'Ostern')"));
    const QStringList links{QStringLiteral("1|Ostern"), QStringLiteral("1|Weihnacht"), QStringLiteral("M|Weihnacht")};
    // Puts the links of both tables into one sorted list, so that a single comparison covers them
    // and the queries need no order. It reads transdlg, where the uncommitted changes of Apply are
    // visible.
    const auto linkRows = [] {
        QStringList out;
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select timezoneid, holidayid from tbltimezoneholiday")))
            out << row[QStringLiteral("timezoneid")].AsString() + u'|' + row[QStringLiteral("holidayid")].AsString();
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select shiftid, holidayid from tblshiftholiday")))
            out << row[QStringLiteral("shiftid")].AsString() + u'|' + row[QStringLiteral("holidayid")].AsString();
        out.sort();
        return out;
    };
    const QStringList before = stored();
    THolidayEditor ed(2008);
    ed.Load();
    QVERIFY(ed.MarkSpan(false, QDate(2008, 12, 25), QDate(2008, 12, 25))); // cuts Weihnacht
    QVERIFY(ed.MarkSpan(false, QDate(2008, 3, 23), QDate(2008, 3, 24)));   // removes Ostern
    QVERIFY(ed.MarkSpan(false, QDate(2008, 5, 2), QDate(2008, 5, 2)));     // cuts Frei, which nothing names

    m_ui->pushAnswer(false);
    // False here means the user declined, not that the database failed; the transaction stays open
    // and usable.
    QVERIFY(!ed.Apply());
    QCOMPARE(m_ui->texts(QStringLiteral("question")),
             QStringList{QStringLiteral("Die Feiertage Weihnacht werden geteilt. Zeitbereiche und Zeitmodelle verlieren ihre "
                                        "Verknüpfung mit ihnen.\rWollen Sie fortfahren?")});
    // No name was asked for yet, so a user who says No has typed nothing in vain.
    QVERIFY(m_ui->texts(QStringLiteral("input")).isEmpty());
    QCOMPARE(stored(), before);
    QCOMPARE(linkRows(), links);

    // Yes: the question comes first, then the names of the pieces.
    m_ui->clear();
    m_ui->pushAnswer(true);
    // By date, not by the order of the unmarks: F goes to 1 May, A to 24 December and B to 26
    // December.
    for (const char* answer : {"F", "A", "B"})
        m_ui->pushAnswer(QString::fromLatin1(answer));
    QVERIFY(ed.Apply());
    QCOMPARE(m_ui->texts(QStringLiteral("question")).size(), 1);
    QCOMPARE(stored(), (QStringList{"2008 F|2008-05-01|2008-05-01", "2008 A|2008-12-24|2008-12-24", "2008 B|2008-12-26|2008-12-26"}));
    // The link of Ostern is gone as well, although the question did not mention it.
    QVERIFY(linkRows().isEmpty());
}

void TestHolidayEditor::okQueuesKeyTableButNotOverConfiguration()
{
    m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('Z1')"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('Z2')"));
    // Z2 already waits for action 1 while Z1 has nothing queued.
    m_db->exec(QStringLiteral("insert into tbltodo (zelid, actionfield) values ('Z2', 1)"));
    THolidayEditor ed(2008);
    ed.Load();
    // Nothing was marked or unmarked; OK queues the controllers all the same.
    QVERIFY(ed.Apply());
    QVERIFY(FinishDialogTransaction(true, TodoKeyTable));
    // Z1 gets action 2. Z2 keeps its action 1, neither replaced nor joined by a second row.
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")),
             (QStringList{QStringLiteral("Z1|2"), QStringLiteral("Z2|1")}));
}

void TestHolidayEditor::logFileAfterOkAndCancel()
{
    m_db->exec(QStringLiteral("insert into tblholiday values ('Bleibt', '2008-02-02', '2008-02-02')"));
    const QString file = QDir(GetLogDir()).filePath(QStringLiteral("holidays.txt"));
    // Removes a file from an earlier run, so what is read below was written by this test.
    QFile::remove(file);
    THolidayEditor ed(2008);
    ed.Load();
    m_ui->pushAnswer(QStringLiteral("Neu"));
    QVERIFY(ed.MarkSpan(true, QDate(2008, 3, 3), QDate(2008, 3, 3)));
    QVERIFY(ed.MarkSpan(false, QDate(2008, 2, 2), QDate(2008, 2, 2)));
    // Cancel: nothing written, the log still holds every change's key.
    QVERIFY(ed.WriteLog());
    // Returns false because the changes were not accepted; the table below is as before.
    QVERIFY(!FinishDialogTransaction(false, TodoKeyTable));
    QCOMPARE(m_db->rows(QStringLiteral("select holidayid from tblholiday")), QStringList{QStringLiteral("Bleibt")});
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // First the loaded holiday, then the changes in the order they were made. An unmark has no
    // name, so its key is the year and the blank alone.
    QCOMPARE(QString::fromUtf8(f.readAll()), QStringLiteral("Bleibt\n2008 Neu\n2008 \n"));
}

void TestHolidayEditor::refusedInsertLeavesTheTable()
{
    m_db->exec(QStringLiteral("insert into tblholiday values ('Bleibt', '2008-02-02', '2008-02-02')"));
    m_db->exec(QStringLiteral("insert into tbltimezoneholiday values (1, 'Bleibt')"));
    // The check compares the stored form of the name, with the year in front. It therefore lets
    // the mark pass in the editor and fails at the insert during Apply.
    m_db->exec(QStringLiteral("alter table tblholiday add constraint chk_test_holiday check (holidayid <> '2008 Verboten')"));
    THolidayEditor ed(2008);
    ed.Load();
    m_ui->pushAnswer(QStringLiteral("Verboten"));
    QVERIFY(ed.MarkSpan(true, QDate(2008, 3, 3), QDate(2008, 3, 3)));
    QVERIFY(!ed.Apply());
    QCOMPARE(m_ui->texts(QStringLiteral("warning")).size(), 1);
    QVERIFY(m_ui->texts(QStringLiteral("warning")).first().startsWith(QStringLiteral("Fehler")));
    // Read in transdlg after the failure: the transaction still works and holds the old holiday
    // without the new one.
    QCOMPARE(stored(), QStringList{QStringLiteral("Bleibt|2008-02-02|2008-02-02")});
    // Committing shows that no half-finished change was pending; with one, the link checked below
    // could be missing. It also ends the transaction before the table is altered again.
    ClientDatabase->Commit(transdlg);
    m_db->exec(QStringLiteral("alter table tblholiday drop constraint chk_test_holiday"));
    QCOMPARE(m_db->rows(QStringLiteral("select holidayid from tbltimezoneholiday")), QStringList{QStringLiteral("Bleibt")});
    QVERIFY(m_db->rows(QStringLiteral("select zelid from tbltodo")).isEmpty());
}

QTEST_MAIN(TestHolidayEditor)
#include "tst_holidayeditor.moc"
