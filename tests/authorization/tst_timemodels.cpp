// The time-model editor's logic on a real database, with scripted input dialogs: the model
// limits, names that differ only in case, rename and delete with their cascades (also when a
// step is refused), ranges and their deviation flags, the close check, the queue after OK, and
// the key table built from what the editor wrote.
#include "authorization/timemodels.h"
#include "controllers/keytable.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/defaults.h"
#include "foundation/platform/uiservices.h"
#include "foundation/upgrade.h"
#include "tests/support/keytablerecorder.h"
#include "tests/support/testdb.h"

#include <QScopeGuard>
#include <QTest>

#include <deque>
#include <memory>

using namespace tav;
using tav::test::Recorder;
using tav::test::ScopedTestDatabase;

namespace {

using NameAnswer = std::function<bool(TWeekdays&, QStringList&, QString&)>;
using RangeAnswer = std::function<bool(TWeekdays&, QStringList&, TDateTime&, TDateTime&, int&)>;
using SpanAnswer = std::function<bool(TDateTime&, TDateTime&)>;

// Drives TTimeModelEditor without windows: a test queues answers, and the callbacks given to the
// editor take them from the front as if a user had filled in the dialog. Editing happens inside
// transdlg, which init() opens; FinishDialogTransaction commits it or rolls it back, and a test
// that edits again afterwards must start it anew. Results are read through the editor, from the
// tables and from the messages the scripted UI recorded. The last test hands the committed models
// to the key table builder, which reads them in transtodo.
const TWeekdays MondayToFriday{true, true, true, true, true, false, false};
const TWeekdays AllDays{true, true, true, true, true, true, true};

// Builds an answer that confirms the name dialog. Days or holidays not given leave what the editor
// passed in, so a test also sees the editor's own values: a new model confirmed with a name alone
// gets all seven weekdays.
NameAnswer name(const QString& n, std::optional<TWeekdays> days = std::nullopt, std::optional<QStringList> holidays = std::nullopt)
{
    // Captured by value, because the answer is queued and runs only after the arguments are gone.
    return [=](TWeekdays& w, QStringList& h, QString& text) {
        text = n;
        if (days)
            w = *days;
        if (holidays)
            h = *holidays;
        return true;
    };
}
// Stands for Cancel: the values stay untouched, and false ends an editor that keeps asking after a
// refused name.
NameAnswer cancelName() { return [](TWeekdays&, QStringList&, QString&) { return false; }; }
SpanAnswer span(int h1, int m1, int h2, int m2)
{
    return [=](TDateTime& s, TDateTime& e) {
        s = EncodeHourMinute(h1, m1);
        e = EncodeHourMinute(h2, m2);
        return true;
    };
}

} // namespace

class TestTimeModels : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { m_db.reset(); }
    void init();
    void cleanup();

    void limits_data();
    void limits();
    void namesDifferingOnlyInCase();
    void renameMovesEveryReference();
    void renameRefusedHalfWayChangesNothing();
    void deleteAsksAndKeepsItsUsers();
    void rangesAndCopyingModelSettings();
    void storedHoliUseOutsideRuleReadsAsTwo();
    void deviationFlags_data();
    void deviationFlags();
    void closeCheckNamesModelsWithoutRanges();
    void okQueuesConfigurationAgainAfterCommit();
    void keyTableFromWhatTheEditorWrote();

private:
    TTimeModelEditor& editor();
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
    std::unique_ptr<TTimeModelEditor> m_ed;
    // Answers for the three dialogs, used in the order they were queued. An empty queue counts as
    // Cancel, so a dialog the test did not expect does not wait for input.
    std::deque<NameAnswer> m_names;
    std::deque<RangeAnswer> m_ranges;
    std::deque<SpanAnswer> m_spans;
    // Counts openings of the name dialog, including those with no answer queued, which shows how
    // often the editor asked again.
    int m_nameCalls = 0;
};

void TestTimeModels::initTestCase()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    QVERIFY(UpgradeDatabase());
}

void TestTimeModels::init()
{
    m_db->clearTables({"tblshift", "tbltimezone", "tbltimezoneholiday", "tblshiftholiday", "tblholiday", "tbltodo", "tblzel",
                              "tblzeleventsshift", "tblgatepersshift", "tblareapersshift", "tblgatepers", "tblzelevents"});
    // limits() turns this setting on, so it is put back before each test and the order of the
    // tests does not matter.
    SetDefaultBool(QStringLiteral("UseMulti"), false);
    m_ui = std::make_unique<ScopedScriptedUi>();
    m_names.clear();
    m_ranges.clear();
    m_spans.clear();
    m_nameCalls = 0;
    TTimeModelDialogs d;
    d.editName = [this](TWeekdays& w, QStringList& h, QString& n) {
        ++m_nameCalls;
        if (m_names.empty())
            return false;
        // Copied before pop_front, which destroys the stored element; a reference would be
        // dangling when the answer runs.
        auto f = m_names.front();
        m_names.pop_front();
        return f(w, h, n);
    };
    d.editRange = [this](TWeekdays& w, QStringList& h, TDateTime& s, TDateTime& e, int& u) {
        if (m_ranges.empty())
            return false;
        auto f = m_ranges.front();
        m_ranges.pop_front();
        return f(w, h, s, e, u);
    };
    d.inputSpan = [this](TDateTime& s, TDateTime& e) {
        if (m_spans.empty())
            return false;
        auto f = m_spans.front();
        m_spans.pop_front();
        return f(s, e);
    };
    m_ed = std::make_unique<TTimeModelEditor>(d);
    // The editor works in this transaction. Tests insert rows through m_db only after this point,
    // so such rows must still become visible inside it.
    ClientDatabase->StartTransaction(transdlg);
}

void TestTimeModels::cleanup()
{
    // Some tests end the transaction through FinishDialogTransaction; in others, or after a failed
    // check, it is still open and its work is thrown away.
    if (ClientDatabase->InTransaction(transdlg))
        ClientDatabase->Rollback(transdlg);
    m_ed.reset();
    m_ui.reset();
}

TTimeModelEditor& TestTimeModels::editor() { return *m_ed; }

void TestTimeModels::limits_data()
{
    QTest::addColumn<bool>("useMulti");
    QTest::addColumn<int>("limit");
    QTest::newRow("UseMulti") << true << 5;
    QTest::newRow("single") << false << 255;
}

void TestTimeModels::limits()
{
    QFETCH(bool, useMulti);
    QFETCH(int, limit);
    SetDefaultBool(QStringLiteral("UseMulti"), useMulti);
    // Makes limit - 1 models by SQL, M1 to M4 when the limit is 5, so the editor has to make only
    // the last one. They go through transdlg, the transaction the editor works in.
    for (int i = 1; i < limit; ++i)
        SqlExec(transdlg, QStringLiteral("insert into tblshift (shiftid) values (:s)"), {{QStringLiteral("s"), QStringLiteral("M%1").arg(i)}});
    // One below the limit: the last model may still be made, with all seven weekdays.
    m_names.push_back(name(QStringLiteral("Letztes")));
    QCOMPARE(editor().NewModel(), QStringLiteral("Letztes"));
    QCOMPARE(editor().Model(QStringLiteral("Letztes"))->weekdays, AllDays);
    m_names.push_back(name(QStringLiteral("Zuviel")));
    QCOMPARE(editor().NewModel(), QString());
    QCOMPARE(m_ui->texts(QStringLiteral("information")),
             QStringList{QStringLiteral("Es können nicht mehr als %1 Zeitmodelle angelegt werden").arg(limit)});
    QCOMPARE(editor().Models().size(), limit);
}

void TestTimeModels::namesDifferingOnlyInCase()
{
    m_names.push_back(name(QStringLiteral("Nacht")));
    QCOMPARE(editor().NewModel(), QStringLiteral("Nacht"));
    // "nacht" would share the key table's number with "Nacht"; an empty name is refused too.
    m_names.push_back(name(QStringLiteral("nacht")));
    m_names.push_back(name(QStringLiteral("  ")));
    m_names.push_back(cancelName());
    // One call uses all three answers: each refused name brings a message and the dialog again,
    // and Cancel ends it with an empty result.
    QCOMPARE(editor().NewModel(), QString());
    QCOMPARE(m_ui->texts(QStringLiteral("information")),
             (QStringList{QStringLiteral("Zeitmodel nacht existiert bereits"), QStringLiteral("Sie müssen einen gültigen Namen eingeben")}));
    // One opening for "Nacht" and three for the second call.
    QCOMPARE(m_nameCalls, 4);
    // A model may change the case of its own name; a name over 50 characters is cut.
    m_names.push_back(name(QStringLiteral("NACHT")));
    // Answers the question whether the ranges take over the model's settings. It has to be queued
    // first, since EditModel asks it before returning.
    m_ui->pushAnswer(false);
    QCOMPARE(editor().EditModel(QStringLiteral("Nacht")), QStringLiteral("NACHT"));
    m_names.push_back(name(QString(60, QLatin1Char('x'))));
    // Sixty letters go in and fifty come back, so a caller must go on with the returned name, not
    // the one typed.
    QCOMPARE(editor().NewModel(), QString(50, QLatin1Char('x')));
    QCOMPARE(editor().Models(), (QStringList{QStringLiteral("NACHT"), QString(50, QLatin1Char('x'))}));
}

// Renames a model that has a row in each table referring to it, and looks for the new name in all
// of them, which catches a table left out of the cascade.
void TestTimeModels::renameMovesEveryReference()
{
    m_db->exec(QStringLiteral("insert into tblshift (shiftid, wd1, wd2, wd3, wd4, wd5, wd6, wd7) values ('Alt', 'T', 'T', 'T', 'T', 'T', 'T', 'T')"));
    m_db->exec(QStringLiteral("insert into tblholiday (holidayid, startdate, enddate) values ('H1', '2026-01-01', '2026-01-01')"));
    m_db->exec(QStringLiteral("insert into tblshiftholiday values ('Alt', 'H1')"));
    m_db->exec(QStringLiteral("insert into tbltimezone (timezoneid, shiftid, startfield, endfield, holiuse) values (4, 'Alt', '1899-12-30 08:00', '1899-12-30 09:00', 2)"));
    m_db->exec(QStringLiteral("insert into tblzeleventsshift values ('Z1', 1, 1, 'Alt')"));
    m_db->exec(QStringLiteral("insert into tblgatepersshift values ('Z1', 0, 5, 'P1', 'Alt')"));
    m_db->exec(QStringLiteral("insert into tblareapersshift values ('A1', 5, 'P1', 'Alt')"));
    m_names.push_back(name(QStringLiteral("Neu"), MondayToFriday, QStringList{QStringLiteral("H1")}));
    m_ui->pushAnswer(false); // not into the ranges
    QCOMPARE(editor().EditModel(QStringLiteral("Alt")), QStringLiteral("Neu"));
    QVERIFY(FinishDialogTransaction(true, TodoConfiguration));
    // One row was inserted in each table, so a single "Neu" means moved, neither copied nor left
    // behind.
    for (const char* table : {"tblzeleventsshift", "tblgatepersshift", "tblareapersshift", "tbltimezone", "tblshiftholiday", "tblshift"})
        QCOMPARE(m_db->rows(QStringLiteral("select shiftid from %1").arg(QLatin1String(table))), QStringList{QStringLiteral("Neu")});
    QCOMPARE(m_db->rows(QStringLiteral("select wd1, wd5, wd6, wd7 from tblshift")), QStringList{QStringLiteral("T|T|F|F")});
    QCOMPARE(m_db->rows(QStringLiteral("select holidayid from tblshiftholiday")), QStringList{QStringLiteral("H1")});
}

// A rename touches several tables. A failure in one must undo those already changed, while the
// dialog's transaction stays usable.
void TestTimeModels::renameRefusedHalfWayChangesNothing()
{
    m_db->exec(QStringLiteral("insert into tblshift (shiftid, wd1) values ('Alt', 'T')"));
    m_db->exec(QStringLiteral("insert into tbltimezone (timezoneid, shiftid, startfield, endfield, holiuse) values (4, 'Alt', '1899-12-30 08:00', '1899-12-30 09:00', 2)"));
    m_db->exec(QStringLiteral("insert into tblzeleventsshift values ('Z1', 1, 1, 'Alt')"));
    m_db->exec(QStringLiteral("insert into tblgatepersshift values ('Z1', 0, 5, 'P1', 'Alt')"));
    m_db->exec(QStringLiteral("insert into tblareapersshift values ('A1', 5, 'P1', 'Alt')"));
    // Refuses the new name in the ranges only. The stored "Alt" passes, so the constraint can be
    // added, and "Anders" gets no range and so does not meet it.
    m_db->exec(QStringLiteral("alter table tbltimezone add constraint chk_test_tmrename check (shiftid <> 'Neu')"));
    m_names.push_back(name(QStringLiteral("Anders")));
    QCOMPARE(editor().NewModel(), QStringLiteral("Anders")); // earlier work of the dialog stays
    m_names.push_back(name(QStringLiteral("Neu")));
    // The returned name is the one valid afterwards, so a failed rename gives back the old one.
    QCOMPARE(editor().EditModel(QStringLiteral("Alt")), QStringLiteral("Alt"));
    const QStringList warnings = m_ui->texts(QStringLiteral("warning"));
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.at(0).startsWith(QStringLiteral("Fehler")), qPrintable(warnings.at(0)));
    // The commit succeeds in spite of the refused statement, so only the rename was undone;
    // rolling back the whole transaction would have lost "Anders" as well.
    QVERIFY(FinishDialogTransaction(true, TodoConfiguration));
    m_db->exec(QStringLiteral("alter table tbltimezone drop constraint chk_test_tmrename"));
    QCOMPARE(m_db->rows(QStringLiteral("select shiftid from tblshift order by shiftid")), (QStringList{QStringLiteral("Alt"), QStringLiteral("Anders")}));
    for (const char* table : {"tblzeleventsshift", "tblgatepersshift", "tblareapersshift", "tbltimezone"})
        QCOMPARE(m_db->rows(QStringLiteral("select shiftid from %1").arg(QLatin1String(table))), QStringList{QStringLiteral("Alt")});
}

// Deletes A with both answers, using B as the neighbour whose ranges, holidays and users must
// survive, then tries a model without users and one with a long list.
void TestTimeModels::deleteAsksAndKeepsItsUsers()
{
    for (const char* m : {"A", "B"}) {
        m_db->exec(QStringLiteral("insert into tblshift (shiftid) values ('%1')").arg(QLatin1String(m)));
        // The third value is 1 for A and 2 for B. Only A's row fits the function "Licht" added
        // below, which has typefield 1.
        m_db->exec(QStringLiteral("insert into tblzeleventsshift values ('Z1', 1, %1, '%2')").arg(m[0] == 'A' ? 1 : 2).arg(QLatin1String(m)));
        m_db->exec(QStringLiteral("insert into tblgatepersshift values ('Z1', 0, 5, 'P1', '%1')").arg(QLatin1String(m)));
        m_db->exec(QStringLiteral("insert into tblareapersshift values ('%1', 5, 'P1', '%1')").arg(QLatin1String(m)));
        m_db->exec(QStringLiteral("insert into tblshiftholiday values ('%1', 'H1')").arg(QLatin1String(m)));
    }
    m_db->exec(QStringLiteral("insert into tbltimezone (timezoneid, shiftid, holiuse) values (1, 'A', 2)"));
    m_db->exec(QStringLiteral("insert into tbltimezone (timezoneid, shiftid, holiuse) values (2, 'B', 2)"));
    m_db->exec(QStringLiteral("insert into tbltimezoneholiday values (1, 'H1')"));
    m_db->exec(QStringLiteral("insert into tbltimezoneholiday values (2, 'H1')"));
    // Has to be listed for A, since names that differ only in case count as the same model; this
    // row gives the question its line for gate 2.
    m_db->exec(QStringLiteral("insert into tblgatepersshift values ('Z1', 2, 6, 'G1', 'a')")); // a group, another letter case
    m_db->exec(QStringLiteral("insert into tblzelevents (zelid, functionfield, typefield, functionname) values ('Z1', 1, 1, 'Licht')"));

    // A model in use: the question names every user; "Nein" deletes nothing.
    const QString question = QStringLiteral(
        "Das Zeitmodell A wird noch verwendet von:\rRaumzone A: Person P1\rSteuerung Z1 Tor 0: Person P1\r"
        "Steuerung Z1 Tor 2: Personengruppe G1\rSteuerung Z1: Zeitfunktion Licht\rDiese Berechtigungen und Zeitfunktionen "
        "behalten das gelöschte Zeitmodell und gelten zu keiner Zeit mehr, bis ihnen ein anderes Zeitmodell zugewiesen ist.\r\r"
        "Soll das Zeitmodell trotzdem gelöscht werden?");
    m_ui->pushAnswer(false);
    QVERIFY(!editor().DeleteModel(QStringLiteral("A")));
    QCOMPARE(m_ui->texts(QStringLiteral("question")), QStringList{question});
    QCOMPARE(m_db->rows(QStringLiteral("select shiftid from tblshift order by shiftid")), (QStringList{"A", "B"}));
    QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tbltimezone")), QStringList{"2"});

    // "Ja": the model, its ranges and holidays go; its users keep its name, so that the key
    // table gives them no access (never the unlimited access of a link without a model).
    m_ui->clear();
    m_ui->pushAnswer(true);
    QVERIFY(editor().DeleteModel(QStringLiteral("A")));
    QCOMPARE(m_ui->texts(QStringLiteral("question")), QStringList{question});
    QVERIFY(FinishDialogTransaction(true, TodoConfiguration));
    for (const char* table : {"tbltimezone", "tblshiftholiday", "tblshift"})
        QCOMPARE(m_db->rows(QStringLiteral("select shiftid from %1").arg(QLatin1String(table))), QStringList{QStringLiteral("B")});
    // This table holds no model name, so its rows have to be found by the number of the deleted
    // range, 1, leaving the row of range 2.
    QCOMPARE(m_db->rows(QStringLiteral("select timezoneid from tbltimezoneholiday")), QStringList{QStringLiteral("2")});
    QCOMPARE(m_db->rows(QStringLiteral("select shiftid from tblgatepersshift order by shiftid")), (QStringList{"A", "B", "a"}));
    for (const char* table : {"tblzeleventsshift", "tblareapersshift"})
        QCOMPARE(m_db->rows(QStringLiteral("select shiftid from %1 order by shiftid").arg(QLatin1String(table))),
                 (QStringList{"A", "B"}));

    // A model nobody uses goes without a question; more than ten users: ten named, the rest counted.
    m_ui->clear();
    m_db->exec(QStringLiteral("insert into tblshift (shiftid) values ('Frei')"));
    QVERIFY(editor().DeleteModel(QStringLiteral("Frei")));
    QVERIFY(m_ui->texts(QStringLiteral("question")).isEmpty());
    // B already has three users: area B, gate 0 and one event. Twelve more make 15. Area B and P00
    // to P08 fill the ten lines, which leaves P09, P10, P11, the gate and the event: 5.
    for (int i = 0; i < 12; ++i)
        m_db->exec(QStringLiteral("insert into tblareapersshift values ('R', 5, 'P%1', 'B')").arg(i, 2, 10, QLatin1Char('0')));
    m_ui->pushAnswer(false);
    QVERIFY(!editor().DeleteModel(QStringLiteral("B")));
    const QString many = m_ui->texts(QStringLiteral("question")).value(0);
    QVERIFY2(many.contains(QStringLiteral("Raumzone R: Person P08\r... und 5 weitere\rDiese")), qPrintable(many));
    QVERIFY2(!many.contains(QStringLiteral("P09")), qPrintable(many));
}

// Follows one model and its range from creation through changes answered No and Yes to deletion;
// each step relies on the state the one before left.
void TestTimeModels::rangesAndCopyingModelSettings()
{
    m_db->exec(QStringLiteral("insert into tblholiday (holidayid, startdate, enddate) values ('H1', '2026-01-01', '2026-01-01')"));
    m_db->exec(QStringLiteral("insert into tblholiday (holidayid, startdate, enddate) values ('H2', '2026-05-01', '2026-05-01')"));
    // Belongs to another model, but its number counts: range numbers are shared across models, so
    // the next range gets 8.
    m_db->exec(QStringLiteral("insert into tbltimezone (timezoneid, shiftid, holiuse) values (7, 'Fremd', 2)"));
    // "Zeitmodell nicht gefunden" without a model; "Nichts gewählt" without a range.
    QVERIFY(!editor().NewRange(QString()));
    QVERIFY(!editor().EditRange(QStringLiteral("X"), std::nullopt));
    QVERIFY(!editor().DeleteRange(std::nullopt));
    QCOMPARE(m_ui->texts(QStringLiteral("information")),
             (QStringList{QStringLiteral("Zeitmodell nicht gefunden"), QStringLiteral("Nichts gewählt"), QStringLiteral("Nichts gewählt")}));

    m_names.push_back(name(QStringLiteral("Tag"), MondayToFriday, QStringList{QStringLiteral("H1")}));
    QCOMPARE(editor().NewModel(), QStringLiteral("Tag"));
    m_spans.push_back(span(22, 0, 6, 0));
    QCOMPARE(editor().NewRange(QStringLiteral("Tag")), std::optional<int>(8)); // largest + 1
    QList<TTimeRange> ranges = editor().Ranges(QStringLiteral("Tag"));
    QCOMPARE(ranges.size(), 1);
    // The span dialog asks only for times. Days and holidays come from the model and the rule
    // starts at 2, hence no deviation flag.
    QCOMPARE(ranges[0].weekdays, MondayToFriday);
    QCOMPARE(ranges[0].holidays, QStringList{QStringLiteral("H1")});
    QCOMPARE(ranges[0].holiUse, 2);
    QCOMPARE(ranges[0].flags, 0);
    QCOMPARE(TimeToMinutes(ranges[0].start), 22 * 60);
    // A range holds only a time of day, so the date part must be zero, as in the rows stored with
    // 1899-12-30.
    QCOMPARE(ranges[0].start.dayNumber(), 0);

    // Changing the model and answering No leaves the range, whose flags show the difference.
    m_names.push_back(name(QStringLiteral("Tag"), AllDays, QStringList{QStringLiteral("H2")}));
    m_ui->pushAnswer(false);
    QCOMPARE(editor().EditModel(QStringLiteral("Tag")), QStringLiteral("Tag"));
    // The range still has Monday to Friday and H1, the model now all days and H2, which gives 4 +
    // 1 = 5.
    QCOMPARE(editor().Ranges(QStringLiteral("Tag"))[0].flags, DeviationWeekdays | DeviationHolidays);
    // Yes copies weekdays, rule 2 and holidays into every range.
    m_ranges.push_back([](TWeekdays&, QStringList&, TDateTime&, TDateTime&, int& u) { u = 3; return true; });
    QVERIFY(editor().EditRange(QStringLiteral("Tag"), 8));
    QCOMPARE(editor().Ranges(QStringLiteral("Tag"))[0].flags, DeviationWeekdays | DeviationHolidays | DeviationHoliUse);
    // Changes neither days nor holidays. Yes copies them all the same, so ranges can be brought
    // back in line without editing the model's settings.
    m_names.push_back(name(QStringLiteral("Tag")));
    m_ui->pushAnswer(true);
    editor().EditModel(QStringLiteral("Tag"));
    ranges = editor().Ranges(QStringLiteral("Tag"));
    QCOMPARE(ranges[0].flags, 0);
    QCOMPARE(ranges[0].holidays, QStringList{QStringLiteral("H2")});
    QVERIFY(m_ui->texts(QStringLiteral("question")).last().contains(QStringLiteral("Zeitmodel Tag geändert")));

    QVERIFY(editor().DeleteRange(8));
    QVERIFY(editor().Ranges(QStringLiteral("Tag")).isEmpty());
    // The holiday row must go with the range. The largest number is 7 again, so the next range
    // would get 8 and inherit a row left behind.
    QCOMPARE(m_db->rows(QStringLiteral("select count(*) from tbltimezoneholiday")), QStringList{QStringLiteral("0")});
}

// The column can hold a number that is no rule, here 7. Reading turns it into 2, and confirming
// the dialog writes the 2 back.
void TestTimeModels::storedHoliUseOutsideRuleReadsAsTwo()
{
    m_db->exec(QStringLiteral("insert into tblshift (shiftid, wd1, wd2, wd3, wd4, wd5, wd6, wd7) values ('M', 'T', 'T', 'T', 'T', 'T', 'T', 'T')"));
    m_db->exec(QStringLiteral("insert into tbltimezone (timezoneid, shiftid, startfield, endfield, wd1, wd2, wd3, wd4, wd5, wd6, wd7, holiuse) "
                              "values (3, 'M', '1899-12-30 08:00', '1899-12-30 09:00', 'T', 'T', 'T', 'T', 'T', 'T', 'T', 7)"));
    // Days match and neither side has holidays, so flags of 0 depend on the rule being read as 2.
    const TTimeRange r = editor().Ranges(QStringLiteral("M")).at(0);
    QCOMPARE(r.holiUse, 2);
    QCOMPARE(r.flags, 0);
    int shown = 0;
    // Changes nothing and only notes what the dialog was given. The capture is by reference, so
    // the local variable must live until EditRange has run.
    m_ranges.push_back([&](TWeekdays&, QStringList&, TDateTime&, TDateTime&, int& u) { shown = u; return true; });
    QVERIFY(editor().EditRange(QStringLiteral("M"), 3));
    QCOMPARE(shown, 2);
    QVERIFY(FinishDialogTransaction(true, TodoConfiguration));
    QCOMPARE(m_db->rows(QStringLiteral("select holiuse from tbltimezone")), QStringList{QStringLiteral("2")});
}

void TestTimeModels::deviationFlags_data()
{
    QTest::addColumn<QStringList>("modelHolidays");
    QTest::addColumn<QStringList>("rangeHolidays");
    QTest::addColumn<bool>("sameDays");
    QTest::addColumn<int>("holiUse");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QString>("header");
    const QStringList h1{QStringLiteral("H1")};
    // The flags are a sum of bits: 1 for holidays, 2 for their rule, 4 for weekdays; the row "all"
    // therefore expects 7.
    QTest::newRow("same") << h1 << h1 << true << 2 << 0 << QString();
    // The spaces at the end separate this part from a following one and stay when none follows;
    // the weekday text comes last and has none.
    QTest::newRow("holidays") << h1 << QStringList() << true << 2 << 1 << QStringLiteral("Geänderte Feiertage     ");
    QTest::newRow("rule") << h1 << h1 << true << 1 << 2 << QStringLiteral("Geänderte Gültigkeit der Feiertage     ");
    QTest::newRow("weekdays") << h1 << h1 << false << 2 << 4 << QStringLiteral("Geänderte Wochentage");
    QTest::newRow("all") << QStringList() << h1 << false << 3 << 7
                         << QStringLiteral("Geänderte Feiertage     Geänderte Gültigkeit der Feiertage     Geänderte Wochentage");
    // "Gone" is missing from the list of existing holidays the test passes, so it drops out of the
    // comparison and two empty lists remain.
    QTest::newRow("a removed holiday does not count") << QStringList{QStringLiteral("Gone")} << QStringList() << true << 2 << 0 << QString();
    QTest::newRow("rule 9 reads as 2") << h1 << h1 << true << 9 << 0 << QString();
}

void TestTimeModels::deviationFlags()
{
    QFETCH(QStringList, modelHolidays);
    QFETCH(QStringList, rangeHolidays);
    QFETCH(bool, sameDays);
    QFETCH(int, holiUse);
    QFETCH(int, flags);
    QFETCH(QString, header);
    const QStringList existing{QStringLiteral("H1"), QStringLiteral("H2")};
    QCOMPARE(RangeDeviationFlags(AllDays, modelHolidays, sameDays ? AllDays : MondayToFriday, rangeHolidays, holiUse, existing), flags);
    QCOMPARE(DeviationHeader(flags), header);
}

void TestTimeModels::closeCheckNamesModelsWithoutRanges()
{
    // "Voll" lies between the two empty models, so the message has to skip one in the middle and
    // still name both others.
    for (const char* m : {"Leer1", "Voll", "Leer2"})
        m_db->exec(QStringLiteral("insert into tblshift (shiftid) values ('%1')").arg(QLatin1String(m)));
    m_db->exec(QStringLiteral("insert into tbltimezone (timezoneid, shiftid, holiuse) values (1, 'Voll', 2)"));
    m_db->exec(QStringLiteral("insert into tbltimezone (timezoneid, shiftid, holiuse) values (2, 'Voll', 2)"));
    QVERIFY(!editor().CheckClose());
    QCOMPARE(m_ui->texts(QStringLiteral("warning")),
             QStringList{QStringLiteral("Folgende Zeitmodelle haben keine Zeitbereiche:\rLeer1\rLeer2\rLöschen Sie die Zeitmodelle oder "
                                        "ergänzen Sie die fehlenden Zeitbereiche.")});
    QVERIFY(editor().DeleteModel(QStringLiteral("Leer1")));
    QVERIFY(editor().DeleteModel(QStringLiteral("Leer2")));
    QVERIFY(editor().CheckClose());
    // Deleting the last range names its model again.
    QVERIFY(editor().DeleteRange(1));
    QVERIFY(editor().DeleteRange(2));
    QVERIFY(!editor().CheckClose());
}

// OK first commits the models and then queues the controllers, so trouble with the queue cannot
// cost the user the edited models. Cancel does neither.
void TestTimeModels::okQueuesConfigurationAgainAfterCommit()
{
    m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('Z1')"));
    m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('Z2')"));
    m_names.push_back(name(QStringLiteral("M")));
    QCOMPARE(editor().NewModel(), QStringLiteral("M"));
    QVERIFY(FinishDialogTransaction(true, TodoConfiguration));
    QCOMPARE(m_db->rows(QStringLiteral("select zelid, actionfield from tbltodo order by zelid")),
             (QStringList{QStringLiteral("Z1|1"), QStringLiteral("Z2|1")}));
    // Cancel rolls back; the queue is left as it is.
    m_db->exec(QStringLiteral("delete from tbltodo"));
    // The transaction opened in init() has ended with FinishDialogTransaction, so each further
    // round needs its own.
    ClientDatabase->StartTransaction(transdlg);
    m_names.push_back(name(QStringLiteral("N")));
    QCOMPARE(editor().NewModel(), QStringLiteral("N"));
    QVERIFY(!FinishDialogTransaction(false, TodoConfiguration));
    QCOMPARE(m_db->rows(QStringLiteral("select shiftid from tblshift")), QStringList{QStringLiteral("M")});
    QVERIFY(m_db->rows(QStringLiteral("select zelid from tbltodo")).isEmpty());

    // The queue refuses every row: OK still commits the models and says so once, naming the
    // controllers, not once per controller and attempt.
    for (const char* zel : {"Z3", "Z4", "Z5"})
        m_db->exec(QStringLiteral("insert into tblzel (zelid) values ('%1')").arg(QLatin1String(zel)));
    // tbltodo was emptied above and Cancel added nothing, so no existing row stands in the way of
    // the constraint.
    m_db->exec(QStringLiteral("alter table tbltodo add constraint chk_test_nothing check (zelid = '')"));
    // A failed check leaves the function early; the guard drops the constraint on that way out
    // too. Left behind, it would make the queue fail in later tests.
    const auto dropCheck = qScopeGuard([this] { m_db->exec(QStringLiteral("alter table tbltodo drop constraint chk_test_nothing")); });
    ClientDatabase->StartTransaction(transdlg);
    m_names.push_back(name(QStringLiteral("O")));
    QCOMPARE(editor().NewModel(), QStringLiteral("O"));
    m_ui->clear();
    // True although the queue failed: the result reports the commit.
    QVERIFY(FinishDialogTransaction(true, TodoConfiguration));
    QCOMPARE(m_ui->shown().size(), 1);
    QVERIFY2(m_ui->texts(QStringLiteral("warning")).value(0).contains(QStringLiteral("es scheiterte bei Z1, Z2, Z3, Z4, Z5:")),
             qPrintable(m_ui->texts().join(u'\n')));
    QCOMPARE(m_db->rows(QStringLiteral("select shiftid from tblshift order by shiftid")), (QStringList{"M", "O"}));
}

// Makes three models through the editor, commits them and lets the key table builder read them for
// controller Z1. The Recorder keeps the builder's calls as text, so their order and numbers can be
// compared.
void TestTimeModels::keyTableFromWhatTheEditorWrote()
{
    // Both end days belong to the holiday, so the builder has to report 24, 25 and 26 December as
    // separate days.
    m_db->exec(QStringLiteral("insert into tblholiday (holidayid, startdate, enddate) values ('2026 Weihnachten', '2026-12-24', '2026-12-26')"));
    // "Feiertag": 08:00-12:00 only on the three-day holiday; "Leer": rule 1 without holidays;
    // "Nacht" (the last model) 22:00-06:00 on weekdays.
    m_names.push_back(name(QStringLiteral("Feiertag"), AllDays, QStringList{QStringLiteral("2026 Weihnachten")}));
    QVERIFY(!editor().NewModel().isEmpty());
    m_spans.push_back(span(8, 0, 12, 0));
    const std::optional<int> holidayRange = editor().NewRange(QStringLiteral("Feiertag"));
    QVERIFY(holidayRange);
    m_ranges.push_back([](TWeekdays&, QStringList&, TDateTime&, TDateTime&, int& u) { u = 1; return true; });
    QVERIFY(editor().EditRange(QStringLiteral("Feiertag"), holidayRange));
    m_names.push_back(name(QStringLiteral("Leer")));
    QVERIFY(!editor().NewModel().isEmpty());
    m_spans.push_back(span(9, 0, 10, 0));
    const std::optional<int> leer = editor().NewRange(QStringLiteral("Leer"));
    m_ranges.push_back([](TWeekdays&, QStringList&, TDateTime&, TDateTime&, int& u) { u = 1; return true; });
    QVERIFY(editor().EditRange(QStringLiteral("Leer"), leer));
    m_names.push_back(name(QStringLiteral("Nacht"), MondayToFriday));
    QVERIFY(!editor().NewModel().isEmpty());
    m_spans.push_back(span(22, 0, 6, 0));
    QVERIFY(editor().NewRange(QStringLiteral("Nacht")));
    QVERIFY(editor().CheckClose());
    // The builder reads in transtodo, so the models have to be committed first.
    QVERIFY(FinishDialogTransaction(true, TodoConfiguration));

    Recorder rec;
    TKeyTableQuerySource source(QStringLiteral("Z1"), transtodo);
    ClientDatabase->StartTransaction(transtodo);
    TKeyTableBuilder builder(source, rec);
    QVERIFY(builder.Build(std::array<std::uint8_t, 16>{}.data(), false));
    ClientDatabase->Commit(transtodo);
    // Asked in lower case although the model is called "Nacht": letter case must not matter. As
    // the third model it has number 2, since counting starts at 0.
    QCOMPARE(builder.TimeModelNumber(QStringLiteral("nacht")), std::uint8_t(2));
    QStringList tail;
    for (const QString& c : rec.calls)
        if (c.startsWith(QStringLiteral("excl")) || c.startsWith(QStringLiteral("zone")) || c.startsWith(QStringLiteral("day")))
            tail << c;
    // w127 is all seven weekday bits, w31 the first five, 1 + 2 + 4 + 8 + 16, for Monday to
    // Friday. "Nacht" crosses midnight and so takes two zones, 22:00-00:00 and 00:00-06:00, both
    // under tm2, while the other models need one each.
    QCOMPARE(tail, (QStringList{QStringLiteral("excl 0 0 0"), QStringLiteral("excl 0 1 1"), QStringLiteral("excl 0 2 2"),
                                QStringLiteral("zone z0 m0 tm0 r1 w127 08:00-12:00"), QStringLiteral("zone z1 m0 tm1 r1 w127 09:00-10:00"),
                                QStringLiteral("zone z2 m1 tm2 r3 w31 22:00-00:00"), QStringLiteral("zone z3 m243 tm2 r3 w31 00:00-06:00"),
                                QStringLiteral("day 2026-12-24"), QStringLiteral("day 2026-12-25"), QStringLiteral("day 2026-12-26")}));
}

QTEST_MAIN(TestTimeModels)
#include "tst_timemodels.moc"
