// The event protocol query without widgets: the statement of each filter set line by line with
// its values, run against the fixture; the sort box and the checks; the lists of the dialog; the
// deletion cutoff and the deletion after two questions.
#include "configuration/protocolquery.h"
#include "foundation/defaults.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"
#include "tests/configuration/protocolfixture.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tav;
using tav::test::ScopedTestDatabase;

// Needed so that the data functions can store a whole selection in a column and QFETCH can get it
// back; it has to stand outside any namespace.
Q_DECLARE_METATYPE(tav::TProtocolSelection)

namespace {

// The six lines every statement starts with, whatever the filters are. The left joins keep entries
// whose person or key is unknown. A key matches by its full number or by the number with its last
// three characters replaced by 255, so 1234001 also finds the key 1234255.
const QStringList HeadLines = {
    QStringLiteral("select tblprotokoll.zelid, tblprotokoll.datefield, tblprotokoll.persid, tblprotokoll.actionfield, "
                   "tblprotokoll.linie,"),
    QStringLiteral("extract(day from datefield)||'.'||extract(month from datefield)||'.'||extract(year from datefield) as sdate,"),
    QStringLiteral("tblperson.firstname, tblperson.lastname, tblperson.remark, tblkey.keytype, tblkey.persid as pid from "
                   "tblprotokoll"),
    QStringLiteral("left join tblperson on (tblperson.persid=tblprotokoll.persid)"),
    QStringLiteral("left join tblkey on (tblkey.keynr=tblprotokoll.keyfield or "
                   "(left(tblprotokoll.keyfield,char_length(tblprotokoll.keyfield)-3)||'255')=tblkey.keynr)"),
    QStringLiteral("where"),
};

// A selection with nothing ticked and just the sort order set, as the base to which each case adds
// its filters.
TProtocolSelection sel(const QString& sort)
{
    TProtocolSelection s;
    s.sortText = sort;
    return s;
}

// A value as the test compares it: times as "yyyy-MM-dd hh:mm:ss.zzz".
QString shownValue(const TSqlParam& p)
{
    // The flag decides, since a date is held as a plain number of days and could not be told from
    // other numbers by its value. A line number such as 0 comes out as "0".
    if (p.dateTime)
        return TDateTime(p.value.toDouble()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    return p.value.toString();
}

} // namespace

// The tests come in two sorts: some compare texts and lists with written-out results, others
// compare the fast reads of the lists and the date span with plain statements over all rows. Each
// data row gets a new database, so the tests may change or empty the protocol.
class TestProtocolQuery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statement_data();
    void statement();
    void sortBox_data();
    void sortBox();
    void checks_data();
    void checks();
    void lists();
    void listsAsEveryRowGivesThem();
    void spanAsEveryRowGivesIt_data();
    void spanAsEveryRowGivesIt();
    void keptSelection_data();
    void keptSelection();
    void cutoff_data();
    void cutoff();
    void monthCount_data();
    void monthCount();
    void deletion_data();
    void deletion();

private:
    QTemporaryDir m_programDir;
    std::unique_ptr<ScopedTestDatabase> m_db;
    std::unique_ptr<ScopedScriptedUi> m_ui;
};

void TestProtocolQuery::initTestCase()
{
    // Fixes the German locale, so that the results do not depend on the settings of the machine.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetProgramFilePath(m_programDir.filePath(QStringLiteral("TavConfigPro")));
    ResetTranslator();
}

// Sets up a new database with the protocol fixture before each data row. Between them the tests
// below use five entries from 1 to 5 March 2026, the registration row included.
void TestProtocolQuery::init()
{
    m_db = std::make_unique<ScopedTestDatabase>(ScopedTestDatabase::BaseSchema);
    QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    m_ui = std::make_unique<ScopedScriptedUi>();
    // An exception that left this function would end the whole test program; as a QFAIL it costs
    // just this case and shows the database message.
    try {
        tav::test::FillProtocolFixture(*m_db);
    } catch (const EDatabaseError& e) {
        QFAIL(qPrintable(e.message()));
    }
    // The deletion test counts its months back from this day, 31 March, chosen because February
    // has no such day.
    SetClock([] { return QDateTime(QDate(2026, 3, 31), QTime(14, 0)); });
}

void TestProtocolQuery::cleanup()
{
    // Taking the fixed clock away here, and not in the tests, covers the case that a test stops
    // early at a failed comparison.
    SetClock({});
    m_ui.reset();
    m_db.reset();
}

// Each case names the filters, the lines they must add after "where", the parameter values in
// order, the grouping and the rows found. In "values" the last entry is "F", the value for the
// dummy condition that closes the filters.
void TestProtocolQuery::statement_data()
{
    QTest::addColumn<TProtocolSelection>("selection");
    QTest::addColumn<QStringList>("conditions"); // the lines after "where"
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("groupFields");
    QTest::addColumn<QString>("sortName");
    QTest::addColumn<QStringList>("rows"); // zelid|counter of the rows in order

    // The condition on dummy is the last one in each statement, so its number equals the count of
    // values before it: 1 after a single controller, 9 after all filters together.
    const QString dummyLast = QStringLiteral("and (tblprotokoll.dummy = :p%1)");
    {
        TProtocolSelection s = sel(QStringLiteral("Steuerung"));
        s.steuerung = true;
        // A line of -1 stands for the whole controller, so the condition has just the zelid and
        // takes one parameter.
        s.controllers = {ozel{QStringLiteral("Z1"), -1, QStringLiteral("Z1")}};
        QTest::newRow("one controller")
            << s
            << QStringList{QStringLiteral(" ("), QStringLiteral(" (tblprotokoll.zelid = :p0)"), QStringLiteral(")"),
                           dummyLast.arg(1), QStringLiteral("order by tblprotokoll.zelid,tblprotokoll.datefield")}
            << QStringList{QStringLiteral("Z1"), QStringLiteral("F")} << QStringLiteral("zelid")
            << QStringLiteral("Steuerung") << QStringList{QStringLiteral("Z1|1"), QStringLiteral("Z1|2")};
    }
    {
        TProtocolSelection s = sel(QStringLiteral("Linie"));
        s.steuerung = true;
        // With a line given, an entry takes two parameters, zelid and linie. Two entries use p0 to
        // p3, which leaves p4 for the dummy condition. Sorting by line also groups by two fields,
        // because a line number means something only within its controller.
        s.controllers = {ozel{QStringLiteral("Z1"), 0, QString()}, ozel{QStringLiteral("Z1"), 1, QString()}};
        QTest::newRow("two lines of one controller")
            << s
            << QStringList{QStringLiteral(" ("), QStringLiteral(" (tblprotokoll.zelid = :p0 and tblprotokoll.linie = :p1)"),
                           QStringLiteral("or (tblprotokoll.zelid = :p2 and tblprotokoll.linie = :p3)"), QStringLiteral(")"),
                           dummyLast.arg(4),
                           QStringLiteral("order by tblprotokoll.zelid,tblprotokoll.linie,tblprotokoll.datefield")}
            << QStringList{QStringLiteral("Z1"), QStringLiteral("0"), QStringLiteral("Z1"), QStringLiteral("1"),
                           QStringLiteral("F")}
            << QStringLiteral("zelid,linie") << QStringLiteral("Linie")
            << QStringList{QStringLiteral("Z1|1"), QStringLiteral("Z1|2")};
    }
    {
        TProtocolSelection s = sel(QStringLiteral("PersId"));
        s.person = true;
        // By PersId the order and the group use the number in the protocol itself and not the
        // person's name.
        s.persons = {QStringLiteral("P1")};
        QTest::newRow("person by PersId")
            << s
            << QStringList{QStringLiteral(" ("), QStringLiteral(" (tblprotokoll.persid = :p0)"), QStringLiteral(")"),
                           dummyLast.arg(1), QStringLiteral("order by tblprotokoll.persid,tblprotokoll.datefield")}
            << QStringList{QStringLiteral("P1"), QStringLiteral("F")} << QStringLiteral("persid")
            << QStringLiteral("PersId") << QStringList{QStringLiteral("Z1|1")};
    }
    {
        TProtocolSelection s = sel(QStringLiteral("Name"));
        s.person = true;
        // The values keep the order of the selection, P3 before P2, while the rows follow the last
        // name: Dupré (P2) comes before Zorn (P3).
        s.persons = {QStringLiteral("P3"), QStringLiteral("P2")};
        QTest::newRow("persons by name")
            << s
            << QStringList{QStringLiteral(" ("), QStringLiteral(" (tblprotokoll.persid = :p0)"),
                           QStringLiteral("or (tblprotokoll.persid = :p1)"), QStringLiteral(")"), dummyLast.arg(2),
                           QStringLiteral("order by tblperson.lastname,tblperson.firstname,tblprotokoll.datefield")}
            << QStringList{QStringLiteral("P3"), QStringLiteral("P2"), QStringLiteral("F")}
            << QStringLiteral("lastname,firstname") << QStringLiteral("Name")
            << QStringList{QStringLiteral("Z1|2"), QStringLiteral("Z2|2")};
    }
    {
        TProtocolSelection s = sel(QStringLiteral("Aktion"));
        s.aktion = true;
        // Chosen as Zutritt and then Alarm é, but the rows are sorted by the action text. The
        // alarm entry Z2|1 comes first, and the two Zutritt entries follow by date.
        s.actions = {QStringLiteral("Zutritt"), QStringLiteral("Alarm é")};
        QTest::newRow("two actions")
            << s
            << QStringList{QStringLiteral(" ("), QStringLiteral(" (tblprotokoll.actionfield = :p0)"),
                           QStringLiteral("or (tblprotokoll.actionfield = :p1)"), QStringLiteral(")"), dummyLast.arg(2),
                           QStringLiteral("order by tblprotokoll.actionfield,tblprotokoll.datefield")}
            << QStringList{QStringLiteral("Zutritt"), QStringLiteral("Alarm é"), QStringLiteral("F")}
            << QStringLiteral("actionfield") << QStringLiteral("Aktion")
            << QStringList{QStringLiteral("Z2|1"), QStringLiteral("Z1|1"), QStringLiteral("Z1|2")};
    }
    {
        // "bis" shows 10:00:00 and covers that whole second: the entry at 10:00:00.999 is in.
        TProtocolSelection s = sel(QStringLiteral("Datum"));
        s.zeit = true;
        s.von = TDateTime::encode(2026, 3, 2, 9, 0, 0);
        // Only the end is widened, by 999 milliseconds; the start stays at 09:00:00.000. The alarm
        // protocol differs here, as it widens a span to whole days.
        s.bis = TDateTime::encode(2026, 3, 3, 10, 0, 0);
        QTest::newRow("span")
            << s
            << QStringList{QStringLiteral(" ("), QStringLiteral("(tblprotokoll.datefield >= :p0)"),
                           QStringLiteral("and (tblprotokoll.datefield <= :p1)"), QStringLiteral(")"), dummyLast.arg(2),
                           QStringLiteral("order by tblprotokoll.datefield")}
            << QStringList{QStringLiteral("2026-03-02 09:00:00.000"), QStringLiteral("2026-03-03 10:00:00.999"),
                           QStringLiteral("F")}
            << QStringLiteral("sdate") << QStringLiteral("Datum")
            << QStringList{QStringLiteral("Z1|2"), QStringLiteral("Z2|1")};
    }
    {
        TProtocolSelection s = sel(QStringLiteral("Name"));
        // Shows the fixed order of the blocks: controllers, persons, actions, span, and then the
        // dummy condition. Alternatives within a block are joined by "or", the blocks by "and",
        // and the brackets keep the two apart.
        s.zeit = s.aktion = s.person = s.steuerung = true;
        // The first controller takes one parameter and the second, with its line, takes two. The
        // persons therefore start at p3, the actions at p5 and the span at p7.
        s.controllers = {ozel{QStringLiteral("Z2"), -1, QString()}, ozel{QStringLiteral("Z1"), 0, QString()}};
        s.persons = {QStringLiteral("P1"), QStringLiteral("P3")};
        s.actions = {QStringLiteral("Zutritt"), QStringLiteral("Tür <&>")};
        s.von = TDateTime::encode(2026, 3, 1, 0, 0, 0);
        // Given as midnight of 31 March, the span ends at 00:00:00.999 and does not take in the
        // rest of that day.
        s.bis = TDateTime::encode(2026, 3, 31, 0, 0, 0);
        QTest::newRow("all together")
            << s
            << QStringList{QStringLiteral(" ("), QStringLiteral(" (tblprotokoll.zelid = :p0)"),
                           QStringLiteral("or (tblprotokoll.zelid = :p1 and tblprotokoll.linie = :p2)"), QStringLiteral(")"),
                           QStringLiteral("and ("), QStringLiteral(" (tblprotokoll.persid = :p3)"),
                           QStringLiteral("or (tblprotokoll.persid = :p4)"), QStringLiteral(")"), QStringLiteral("and ("),
                           QStringLiteral(" (tblprotokoll.actionfield = :p5)"),
                           QStringLiteral("or (tblprotokoll.actionfield = :p6)"), QStringLiteral(")"),
                           QStringLiteral("and ("), QStringLiteral("(tblprotokoll.datefield >= :p7)"),
                           QStringLiteral("and (tblprotokoll.datefield <= :p8)"), QStringLiteral(")"), dummyLast.arg(9),
                           QStringLiteral("order by tblperson.lastname,tblperson.firstname,tblprotokoll.datefield")}
            << QStringList{QStringLiteral("Z2"), QStringLiteral("Z1"), QStringLiteral("0"), QStringLiteral("P1"),
                           QStringLiteral("P3"), QStringLiteral("Zutritt"), QStringLiteral("Tür <&>"),
                           QStringLiteral("2026-03-01 00:00:00.000"), QStringLiteral("2026-03-31 00:00:00.999"),
                           QStringLiteral("F")}
            << QStringLiteral("lastname,firstname") << QStringLiteral("Name")
            << QStringList{QStringLiteral("Z1|1"), QStringLiteral("Z2|2")};
    }
}

void TestProtocolQuery::statement()
{
    QFETCH(TProtocolSelection, selection);
    QFETCH(QStringList, conditions);
    QFETCH(QStringList, values);
    QFETCH(QString, groupFields);
    QFETCH(QString, sortName);
    QFETCH(QStringList, rows);

    // The statement is built from a selection that has passed the check, the order in which the
    // two functions belong together.
    QCOMPARE(CheckProtocolSelection(selection), TProtocolCheck::Ok);
    const TProtocolQuery q = BuildProtocolQuery(selection);
    // The fixed head is compared apart from the conditions, so a difference shows at once whether
    // the common part or a filter is wrong.
    QCOMPARE(q.lines.mid(0, HeadLines.size()), HeadLines);
    QCOMPARE(q.lines.mid(HeadLines.size()), conditions);
    QStringList shown, names;
    for (int i = 0; i < q.params.size(); ++i) {
        shown << shownValue(q.params[i]);
        names << q.params[i].name;
        // Names and positions must agree, since the conditions refer to the values by these names.
        QCOMPARE(q.params[i].name, QStringLiteral("p%1").arg(i));
    }
    QCOMPARE(shown, values);
    QCOMPARE(q.groupFields, groupFields);
    QCOMPARE(q.sortName, sortName);

    // Run through the forward-only read: the rows, the registration row never among them.
    QStringList got;
    qint64 n = 0;
    try {
    n = q.ForEach([&](TTavDataSet& row) {
        // The counter is not among the selected columns, so it is looked up by controller and time
        // to name the entry. This relies on the fixture having no two entries of one controller at
        // the same millisecond.
        const QStringList r = m_db->rows(QStringLiteral("select counter from tblprotokoll where zelid = '%1' and "
                                                        "datefield = '%2'")
                                             .arg(row.FieldByName(QStringLiteral("zelid")).AsString(),
                                                  row.FieldByName(QStringLiteral("datefield"))
                                                      .AsDateTime()
                                                      .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))));
        // If the lookup finds nothing, value(0) is an empty text and the result is "Z1|", which no
        // expected row matches.
        got << row.FieldByName(QStringLiteral("zelid")).AsString() + QLatin1Char('|') + r.value(0);
        return true;
    });
    } catch (const EDatabaseError& e) {
        QFAIL(qPrintable(e.message()));
    }
    QCOMPARE(got, rows);
    // ForEach returns the number of rows it has handed to the callback.
    QCOMPARE(n, qint64(rows.size()));
}

void TestProtocolQuery::sortBox_data()
{
    // A sequence of steps: "+Z" tick Zeit, "-Z" untick, "+P1" tick Person by name, "rP0" radio to
    // by PersId, "+S0" tick Steuerung by controller, "+A" tick Aktion, "c2" choose entry 2.
    QTest::addColumn<QStringList>("steps");
    // The entries in the order in which the box must show them; "chosen" is an index into this
    // list, or -1 when it is empty.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("chosen");

    QTest::newRow("tick one") << QStringList{QStringLiteral("+Z")} << QStringList{QStringLiteral("Datum")} << 0;
    // Entries line up in the order of ticking and not in a fixed one, and the first stays chosen
    // while others are added.
    QTest::newRow("tick in order") << QStringList{QStringLiteral("+S0"), QStringLiteral("+Z"), QStringLiteral("+A"),
                                                  QStringLiteral("+P1")}
                                   << QStringList{QStringLiteral("Steuerung"), QStringLiteral("Datum"),
                                                  QStringLiteral("Aktion"), QStringLiteral("Name")}
                                   << 0;
    // Datum is chosen and then removed. The choice must fall back to an entry that still exists,
    // here index 0.
    QTest::newRow("clear the chosen Datum") << QStringList{QStringLiteral("+S0"), QStringLiteral("+Z"), QStringLiteral("c1"),
                                                           QStringLiteral("-Z")}
                                            << QStringList{QStringLiteral("Steuerung")} << 0;
    // Changing the radio button swaps the text at its old place: Name becomes PersId at index 0
    // and Steuerung becomes Linie at index 1. Removing and adding again would turn the order
    // round.
    QTest::newRow("radio replaces in place") << QStringList{QStringLiteral("+P1"), QStringLiteral("+S0"), QStringLiteral("rP0"),
                                                            QStringLiteral("rS1")}
                                             << QStringList{QStringLiteral("PersId"), QStringLiteral("Linie")} << 0;
    // The chosen entry changes its text from Steuerung to Linie, but the choice stays on index 1.
    QTest::newRow("radio keeps the choice") << QStringList{QStringLiteral("+P1"), QStringLiteral("+S0"), QStringLiteral("c1"),
                                                           QStringLiteral("rS1")}
                                            << QStringList{QStringLiteral("Name"), QStringLiteral("Linie")} << 1;
    QTest::newRow("every box cleared") << QStringList{QStringLiteral("+S0"), QStringLiteral("+A"), QStringLiteral("-S"),
                                                      QStringLiteral("-A")}
                                       << QStringList{} << -1;
}

// Plays the steps on a sort box and compares its state, then hands the chosen text to the
// selection check to show that the two fit together.
void TestProtocolQuery::sortBox()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, entries);
    QFETCH(int, chosen);
    // Maps the letter of a step to its box; "S" is the default branch.
    auto boxOf = [](QChar c) {
        switch (c.unicode()) {
        case 'Z':
            return TProtocolBox::Zeit;
        case 'A':
            return TProtocolBox::Aktion;
        case 'P':
            return TProtocolBox::Person;
        default:
            return TProtocolBox::Steuerung;
        }
    };
    TProtocolSortBox box;
    for (const QString& step : steps) {
        // A third character of "1" means the second radio button: Name instead of PersId, or Linie
        // instead of Steuerung. Steps of two characters, such as "+Z", have no such choice and
        // give false.
        const bool alt = step.size() > 2 && step[2] == QLatin1Char('1');
        if (step[0] == QLatin1Char('+'))
            box.Tick(boxOf(step[1]), alt);
        else if (step[0] == QLatin1Char('-'))
            box.Untick(boxOf(step[1]));
        else if (step[0] == QLatin1Char('r'))
            box.RadioChange(boxOf(step[1]), alt);
        else
            box.Choose(step.mid(1).toInt());
    }
    QCOMPARE(box.Entries(), entries);
    QCOMPARE(box.Chosen(), chosen);
    // The chosen entry drives the check of the sort order.
    TProtocolSelection s = sel(box.ChosenText());
    // A ticked span with equal limits satisfies the other checks, so a missing sort order is the
    // one thing that can still be reported.
    s.zeit = true;
    s.von = s.bis = TDateTime::encode(2026, 1, 1);
    // NoSort must come exactly when nothing is chosen, which also shows that ChosenText gives an
    // empty text for -1.
    QCOMPARE(CheckProtocolSelection(s) == TProtocolCheck::NoSort, chosen < 0);
}

// Starts from a selection that passes and spoils parts of it. Where several parts are wrong at
// once, the expected text shows which check comes first: sort, span, actions, persons,
// controllers.
void TestProtocolQuery::checks_data()
{
    QTest::addColumn<TProtocolSelection>("selection");
    QTest::addColumn<QString>("text");

    TProtocolSelection full = sel(QStringLiteral("Datum"));
    full.zeit = full.aktion = full.person = full.steuerung = true;
    full.von = TDateTime::encode(2026, 3, 1, 10, 0, 0);
    // Equal limits are allowed, since the end covers its whole second.
    full.bis = full.von;
    full.actions = {QStringLiteral("Zutritt")};
    full.persons = {QStringLiteral("P1")};
    full.controllers = {ozel{QStringLiteral("Z1"), -1, QString()}};
    QTest::newRow("all fine, equal span") << full << QString();

    TProtocolSelection s = full;
    s.sortText.clear();
    s.von = s.bis + 1; // the sort comes first
    QTest::newRow("no sort") << s << QStringLiteral("keine Sortierung angegeben");
    s = full;
    // One second, as a fraction of the 86400 in a day, is enough for the span to be refused. Here
    // the time of day counts, unlike in the check of the alarm selection.
    s.von = s.bis + 1.0 / 86400;
    s.actions.clear(); // the span comes before the actions
    QTest::newRow("von after bis") << s << QStringLiteral("falsches Datum");
    s = full;
    // Actions and persons are both empty; the missing action must be the one reported.
    s.actions.clear();
    s.persons.clear();
    QTest::newRow("no action") << s << QStringLiteral("keine Aktion gewählt");
    s = full;
    // Persons and controllers are both empty, and the person is reported first.
    s.persons.clear();
    s.controllers.clear();
    QTest::newRow("no person") << s << QStringLiteral("keine Person gewählt");
    s = full;
    s.controllers.clear();
    QTest::newRow("no controller") << s << QStringLiteral("keine Steuerung gewählt");
    s = full;
    // The span is reversed and the action list is empty, but neither box is ticked, so their
    // contents must not matter.
    s.zeit = false;
    s.von = s.bis + 1;
    s.aktion = false;
    s.actions.clear();
    QTest::newRow("unticked boxes are not checked") << s << QString();
}

void TestProtocolQuery::checks()
{
    QFETCH(TProtocolSelection, selection);
    QFETCH(QString, text);
    QCOMPARE(ProtocolCheckText(CheckProtocolSelection(selection)), text);
}

// Checks the choices offered in the dialog against the fixture. The short and the long form of a
// list are told apart by the bool argument.
void TestProtocolQuery::lists()
{
    QStringList texts;
    // Without lines there is one entry for each controller, with -1 as its line.
    for (const ozel& z : ReadProtocolControllers(false))
        texts << z.text + QLatin1Char('/') + QString::number(z.line);
    QCOMPARE(texts, (QStringList{QStringLiteral("Z1/-1"), QStringLiteral("Z2/-1")}));
    texts.clear();
    // With lines there is one entry for each controller and line, and the text is the zelid
    // followed by the line's name.
    for (const ozel& z : ReadProtocolControllers(true))
        texts << z.text + QLatin1Char('/') + QString::number(z.line);
    QCOMPARE(texts, (QStringList{QStringLiteral("Z1 Eingang Süd/0"), QStringLiteral("Z1 Tor <Nord> & Hof/1"),
                                 QStringLiteral("Z2 Café/0")}));
    texts.clear();
    for (const opid& p : ReadProtocolPersons(false))
        texts << p.text;
    QCOMPARE(texts, (QStringList{QStringLiteral("P1"), QStringLiteral("P2"), QStringLiteral("P3")}));
    texts.clear();
    // A person with a name but no entry in the protocol is not offered.
    m_db->exec(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('P4', 'Anna', 'Adler')"));
    // Adler would sort ahead of all the others, so P4 would stand first here if names were read
    // without a look at the protocol.
    for (const opid& p : ReadProtocolPersons(true))
        texts << p.text + QLatin1Char('/') + p.persid;
    m_db->exec(QStringLiteral("delete from tblperson where persid = 'P4'"));
    // The list is sorted by name, not by persid. A person without a first name is shown without
    // the comma, as "Zorn".
    QCOMPARE(texts, (QStringList{QStringLiteral("Dupré,René/P2"), QStringLiteral("Müller,Jürgen/P1"),
                                 QStringLiteral("Zorn/P3")}));
    // Registrierung is offered as an action although the registration row does not appear among
    // the query's results.
    QCOMPARE(ReadProtocolActions(), (QStringList{QStringLiteral("Alarm é"), QStringLiteral("Registrierung"),
                                                 QStringLiteral("Tür <&>"), QStringLiteral("Zutritt")}));
    TDateTime first, last;
    QVERIFY(ReadProtocolSpan(QStringLiteral("tblprotokoll"), first, last));
    // The stored milliseconds are kept. The expected time is marked as UTC to compare the wall
    // clock values without a zone shift.
    QCOMPARE(first.toWallClock(), QDateTime(QDate(2026, 3, 1), QTime(8, 0, 0, 999), Qt::UTC));
    QCOMPARE(last.toWallClock(), QDateTime(QDate(2026, 3, 5), QTime(12, 0, 0, 999), Qt::UTC));
    QVERIFY(!ReadProtocolSpan(QStringLiteral("tblalarmprot"), first, last));
    // A table name cannot be passed as an SQL parameter and has to go into the statement text, so
    // anything more than a table name must give false.
    QVERIFY(!ReadProtocolSpan(QStringLiteral("tblprotokoll; drop table tblkey"), first, last));
}

// The lists are taken from the protocol's indexes, one probe per value; they must be what reading
// every row gives, also for texts that begin with another one, trailing blanks, empty texts and
// rows without a value, texts that fill the column, several names of one line and lines without
// a name.
void TestProtocolQuery::listsAsEveryRowGivesThem()
{
    // A text of 50 characters whose last one is not the highest possible, so that a neighbour
    // above and one below it can be made in the same length.
    const QString full50 = QString(49, QLatin1Char('z')) + QStringLiteral("y");
    try {
        TScopedTransaction t(transmain);
        SqlExec(t, QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', 1, 1, 'Zweites Tor')"));
        // The line has a row in tblline but no name, which is a different case from a line without
        // any row there.
        SqlExec(t, QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values ('Z2', 1, 5, null)"));
        // Starts well above the counters of the fixture, so the new entries do not collide with
        // them.
        int counter = 100;
        // Adds a protocol entry with the four values that the lists are made from; an invalid
        // QVariant is stored as null.
        auto entry = [&](const QVariant& zel, const QVariant& persid, const QVariant& action, const QVariant& line) {
            SqlExec(t, QStringLiteral("insert into tblprotokoll (zelid, counter, datefield, persid, actionfield, linie, "
                                      "dummy) values (:z, :c, :d, :p, :a, :l, 'F')"),
                    {{QStringLiteral("z"), zel}, {QStringLiteral("c"), counter++},
                     TSqlParam(QStringLiteral("d"), TDateTime::encode(2026, 3, 6)), {QStringLiteral("p"), persid},
                     {QStringLiteral("a"), action}, {QStringLiteral("l"), line}});
        };
        const QVariant none;
        // "Z1 Tor" begins with the existing "Z1" and goes on with a blank, while "P1 " equals "P1"
        // to the engine. A probe for the next value must stop at the first and pass over the
        // second.
        entry(QStringLiteral("Z1 Tor"), QStringLiteral("P1 "), QStringLiteral("Zutritt verweigert"), 2);
        entry(QStringLiteral("Z10"), QStringLiteral("P10"), QStringLiteral("Zutritt!"), none);
        // An empty persid here and a null one in the next entry: both have to be kept off the list
        // of persons.
        entry(QStringLiteral("Z10"), QStringLiteral(""), QStringLiteral("Zutritt "), -7);
        // The largest 32-bit number as a line: a search that goes on with "line + 1" would
        // overflow here.
        entry(QStringLiteral("Z10"), none, QStringLiteral(""), 2147483647);
        // The exclamation mark is the character right after the blank, so "Z1!" is as close above
        // "Z1" as a text can come when blanks at the end do not count.
        entry(QStringLiteral("Z1!"), QStringLiteral("P1!"), none, 1);
        entry(QStringLiteral("Z1!"), QStringLiteral("P1"), none, 1);
        // The ÿ is the last character of Latin-1; a search that uses it as an upper bound would
        // miss texts that contain it.
        entry(QStringLiteral(""), QStringLiteral("P €"), QStringLiteral("Tür ÿ"), 0);
        entry(full50, full50, full50, 3);
        // Differs from the 50-character text in its last place only, x instead of y, and the
        // persid is that same text shortened by one character.
        entry(QString(49, QLatin1Char('z')) + QStringLiteral("x"), full50.left(49), QStringLiteral("Tür ÿÿ"), 3);
        entry(QStringLiteral("Z2"), QStringLiteral("Pÿ"), QString(49, QLatin1Char('z')) + QStringLiteral("ÿ"), 5);
        // The brace is the character right after z, and the y in the next entry comes just before
        // it. The two so enclose the long texts made of z.
        entry(QStringLiteral("Z2"), QStringLiteral("Pÿ"), QString(48, QLatin1Char('z')) + QStringLiteral("{"), 5);
        entry(QStringLiteral("Z2"), QStringLiteral("Pÿ"), QString(48, QLatin1Char('z')) + QStringLiteral("y"), 5);
        // The lists are read in another transaction, transgetprot, which sees these rows only once
        // they are committed.
        QVERIFY(t.Commit());
    } catch (const EDatabaseError& e) {
        QFAIL(qPrintable(e.message()));
    }

    // Texts that differ only in trailing blanks are equal to the engine; which of them stands for
    // the others is its choice, so they are compared without those blanks.
    static const QRegularExpression trailingBlanks(QStringLiteral(" +$"));
    // Takes its argument by value, because remove changes the text in place.
    auto shown = [](QString text) { return text.remove(trailingBlanks); };
    // What the statements over every row give.
    auto column = [&](const QString& sql, const QStringList& fields) {
        QStringList rows;
        for (const auto& row : SqlQuery(transgetprot, sql)) {
            QStringList values;
            for (const QString& f : fields)
                values << (row[f].IsNull() ? QStringLiteral("<null>") : shown(row[f].AsString()));
            rows << values.join(QLatin1Char('|'));
        }
        return rows;
    };
    const QStringList controllers = column(QStringLiteral("select distinct zelid from tblprotokoll order by zelid"), {"zelid"});
    // The reference for the line list: all distinct combinations of controller, line and name,
    // with null as the name where tblline has no match.
    const QStringList lines = column(
        QStringLiteral("select distinct tblprotokoll.zelid,linie,linename from tblprotokoll left join tblline on "
                       "(tblprotokoll.zelid = tblline.zelid and tblprotokoll.linie = tblline.lineno) order by "
                       "tblprotokoll.zelid,linie"),
        {"zelid", "linie", "linename"});
    QStringList persons;
    // Null and empty numbers are taken out of the reference, as the list of persons does not offer
    // them.
    for (const QString& p : column(QStringLiteral("select distinct persid from tblprotokoll order by persid"), {"persid"}))
        if (p != QLatin1String("<null>") && !p.isEmpty())
            persons << p;
    QStringList actions = column(QStringLiteral("select distinct actionfield from tblprotokoll order by actionfield"),
                                 {"actionfield"});
    // For actions nothing is taken out. Null and empty text remain two entries, and both are shown
    // as an empty text.
    actions.replaceInStrings(QStringLiteral("<null>"), QString());
    // Makes sure that the entries above really arrived; two nearly empty lists would agree without
    // proving anything.
    QVERIFY(actions.size() > 10 && lines.size() > 12);

    QStringList got;
    for (const ozel& z : ReadProtocolControllers(false)) {
        QCOMPARE(z.line, -1);
        // Without lines the shown text is just the controller itself.
        QCOMPARE(z.text, z.zelid);
        got << shown(z.zelid);
    }
    QCOMPARE(got, controllers);
    got.clear();
    QStringList expectedLines;
    for (const QString& l : lines) {
        // Splitting at the bar works because none of the test texts contains one.
        const QStringList f = l.split(QLatin1Char('|'));
        const QString name = f[2] == QLatin1String("<null>") ? QString() : f[2];
        // A null line is expected as 0, since the entry holds its line as an int. A missing name
        // leaves "Z10 " with a blank at the end, which shown() cuts off on both sides of the
        // comparison.
        expectedLines << f[0] + QLatin1Char('|') + (f[1] == QLatin1String("<null>") ? QStringLiteral("0") : f[1]) +
                             QLatin1Char('|') + shown(f[0] + QLatin1Char(' ') + name);
    }
    for (const ozel& z : ReadProtocolControllers(true))
        got << shown(z.zelid) + QLatin1Char('|') + QString::number(z.line) + QLatin1Char('|') + shown(z.text);
    QCOMPARE(got, expectedLines);
    got.clear();
    for (const opid& p : ReadProtocolPersons(false)) {
        QCOMPARE(p.text, p.persid);
        got << shown(p.persid);
    }
    QCOMPARE(got, persons);
    got.clear();
    // The action list has plain texts, with no key beside them as persons and controllers have.
    for (const QString& a : ReadProtocolActions())
        got << shown(a);
    QCOMPARE(got, actions);

    // An empty protocol gives empty lists.
    m_db->exec(QStringLiteral("delete from tblprotokoll"));
    // The earlier reads used this transaction. It is ended here so that the next ones start anew
    // after the deletion.
    ClientDatabase->Commit(transgetprot);
    QVERIFY(ReadProtocolControllers(false).isEmpty());
    QVERIFY(ReadProtocolControllers(true).isEmpty());
    QVERIFY(ReadProtocolPersons(false).isEmpty());
    QVERIFY(ReadProtocolActions().isEmpty());
}

// The last date is found through the date index by probes; it must be the maximum of every row.
void TestProtocolQuery::spanAsEveryRowGivesIt_data()
{
    QTest::addColumn<QStringList>("dates"); // "yyyy-MM-dd hh:mm:ss.zzz", "null" for none
    // In Germany this hour is skipped by the change to summer time. The stored value is a plain
    // wall clock time and has to come back unchanged.
    QTest::newRow("one row") << QStringList{"2026-03-29 02:30:00.000"};
    // The hour that occurs twice in autumn, with two entries one millisecond apart: the search
    // must be exact to the last digit and must not stop at the first of them.
    QTest::newRow("a millisecond apart") << QStringList{"2026-10-25 02:30:00.000", "2026-10-25 02:30:00.001"};
    QTest::newRow("rows at one time") << QStringList{"2026-01-01 00:00:00.000", "2026-01-01 00:00:00.000"};
    // A gap of 41 years before the last entry, so steps of a fixed size from the first date would
    // be slow or would stop too early.
    QTest::newRow("years apart, the last alone")
        << QStringList{"1999-12-31 23:59:59.999", "2000-01-01 00:00:00.000", "2000-06-01 12:00:00.500",
                       "2041-07-09 08:07:06.005"};
    // Beyond 31 December 9999 there is no later date to probe with, and entries without a date
    // must not be taken for the first or the last.
    QTest::newRow("the engine's last day and rows without a date")
        << QStringList{"null", "2026-03-01 08:00:00.000", "9999-12-31 23:59:59.999", "null"};
    QTest::newRow("only rows without a date") << QStringList{"null"};
}

// Replaces the fixture by the given dates, lets ReadProtocolSpan find the first and last one, and
// compares both with min and max over all rows.
void TestProtocolQuery::spanAsEveryRowGivesIt()
{
    QFETCH(QStringList, dates);
    try {
        TScopedTransaction t(transmain);
        SqlExec(t, QStringLiteral("delete from tblprotokoll"));
        int counter = 0;
        for (const QString& d : dates) {
            // For "null" this yields an invalid time, which is not used: the insert below chooses
            // an empty value in that case.
            const QDateTime when = QDateTime::fromString(d, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
            SqlExec(t, QStringLiteral("insert into tblprotokoll (zelid, counter, datefield) values ('Z1', :c, :d)"),
                    {{QStringLiteral("c"), ++counter},
                     d == QLatin1String("null") ? TSqlParam(QStringLiteral("d"), QVariant())
                                                : TSqlParam(QStringLiteral("d"), TDateTime::fromWallClock(when))});
        }
        QVERIFY(t.Commit());
        // Many rows around the first ones, so the index has pages to walk.
        SqlExec(transmain, QStringLiteral("insert into tblprotokoll (zelid, counter, datefield) select 'Z2', counter, "
                                          "datefield - 1 from tblprotokoll where datefield is not null"));
        // The copies lie one day earlier, so they move the minimum but leave the maximum as listed
        // in the data row. They have to be committed before transgetprot can read them.
        ClientDatabase->Commit(transmain);
    } catch (const EDatabaseError& e) {
        QFAIL(qPrintable(e.message()));
    }
    const auto result = SqlQuery(transgetprot, QStringLiteral("select min(datefield) as firstdate, max(datefield) as "
                                                              "lastdate from tblprotokoll"));
    const auto plain = result.First();
    TDateTime first, last;
    const bool found = ReadProtocolSpan(QStringLiteral("tblprotokoll"), first, last);
    // min is null when no row has a date; just then the function must report that there is no
    // span.
    QCOMPARE(found, !plain[QStringLiteral("firstdate")].IsNull());
    // Without a span there is nothing to compare in first and last.
    if (!found)
        return;
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz");
    QCOMPARE(first.toString(format), plain[QStringLiteral("firstdate")].AsDateTime().toString(format));
    QCOMPARE(last.toString(format), plain[QStringLiteral("lastdate")].AsDateTime().toString(format));
    // The filter drops the "null" entries, and the last date left is taken as the latest. The data
    // rows must therefore list their dates in rising order.
    QCOMPARE(last.toString(format), dates.filter(QRegularExpression(QStringLiteral("^[0-9]"))).last());
}

// Entries written as "key=text"; a controller's key is "zelid/line".
void TestProtocolQuery::keptSelection_data()
{
    // Says which overload to call; the indexes in "selected" refer to "before" and those in "kept"
    // to "fresh".
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QStringList>("fresh");
    QTest::addColumn<QList<int>>("kept");
    // Z2 was at index 1 and moves to 2 behind the new Z0. Keeping the bare number would select Z1
    // instead.
    QTest::newRow("controllers: a new one ahead moves the selection")
        << "controllers" << QStringList{"Z1/-1=Z1", "Z2/-1=Z2"} << QList<int>{1}
        << QStringList{"Z0/-1=Z0", "Z1/-1=Z1", "Z2/-1=Z2"} << QList<int>{2};
    QTest::newRow("lines: matched by controller and line, not by the shown name")
        << "controllers" << QStringList{"Z1/0=Z1 Süd", "Z1/1=Z1 Nord", "Z2/0=Z2 Café"} << QList<int>{0, 2}
        << QStringList{"Z1/0=Z1 Süd (neu)", "Z1/1=Z1 Nord", "Z2/0=Z2 Café", "Z2/1=Z2 Tor"} << QList<int>{0, 2};
    // Z1 no longer exists and loses its place in the selection; Z2 moves from index 1 to 0.
    QTest::newRow("controllers: a vanished one drops out")
        << "controllers" << QStringList{"Z1/-1=Z1", "Z2/-1=Z2"} << QList<int>{0, 1} << QStringList{"Z2/-1=Z2"}
        << QList<int>{0};
    // Both entries show the same name. Matching by the text would select P1 as well.
    QTest::newRow("persons: two of one name, only the chosen persid")
        << "persons" << QStringList{"P1=Müller,Jürgen", "P7=Müller,Jürgen"} << QList<int>{1}
        << QStringList{"P0=Adam", "P1=Müller,Jürgen", "P7=Müller,Jürgen"} << QList<int>{2};
    QTest::newRow("persons: a renamed person stays chosen")
        << "persons" << QStringList{"P1=Müller,Jürgen"} << QList<int>{0} << QStringList{"P1=Meier,Jürgen"}
        << QList<int>{0};
    QTest::newRow("actions: by text; nothing chosen keeps nothing")
        << "actions" << QStringList{"Zutritt", "Alarm é"} << QList<int>{} << QStringList{"Alarm é", "Zutritt"}
        << QList<int>{};
    // Index 5 does not exist in a list of two and is passed over; Zutritt moves from 1 to 2.
    QTest::newRow("actions: by text, an index out of range ignored")
        << "actions" << QStringList{"Alarm é", "Zutritt"} << QList<int>{1, 5} << QStringList{"Alarm é", "Tür <&>", "Zutritt"}
        << QList<int>{2};
}

void TestProtocolQuery::keptSelection()
{
    QFETCH(QString, list);
    QFETCH(QStringList, before);
    QFETCH(QList<int>, selected);
    QFETCH(QStringList, fresh);
    QFETCH(QList<int>, kept);
    // Takes "Z1/-1=Z1 Nord" apart at the first equals sign and the slash: zelid Z1, line -1, text
    // "Z1 Nord".
    auto controllers = [](const QStringList& entries) {
        QList<ozel> l;
        for (const QString& e : entries) {
            const QString key = e.section(QLatin1Char('='), 0, 0);
            l << ozel{key.section(QLatin1Char('/'), 0, 0), key.section(QLatin1Char('/'), 1).toInt(), e.section(QLatin1Char('='), 1)};
        }
        return l;
    };
    auto persons = [](const QStringList& entries) {
        QList<opid> l;
        for (const QString& e : entries)
            l << opid{e.section(QLatin1Char('='), 0, 0), e.section(QLatin1Char('='), 1)};
        return l;
    };
    // KeptSelection has an overload for each kind of list, so the calls look alike but match by
    // different keys: zelid and line, persid, or the text itself.
    if (list == QLatin1String("controllers"))
        QCOMPARE(KeptSelection(controllers(before), selected, controllers(fresh)), kept);
    else if (list == QLatin1String("persons"))
        QCOMPARE(KeptSelection(persons(before), selected, persons(fresh)), kept);
    else
        QCOMPARE(KeptSelection(before, selected, fresh), kept);
}

// A day that the target month does not have becomes the last day of that month. For example 31 May
// 2026 less 15 months is February 2025, and so the 28th.
void TestProtocolQuery::cutoff_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("months");
    QTest::addColumn<QDate>("day");
    QTest::newRow("31 March - 1 (leap year)") << QDate(2028, 3, 31) << 1 << QDate(2028, 2, 29);
    QTest::newRow("31 March - 1") << QDate(2026, 3, 31) << 1 << QDate(2026, 2, 28);
    QTest::newRow("15 January - 1") << QDate(2026, 1, 15) << 1 << QDate(2025, 12, 15);
    QTest::newRow("0 months") << QDate(2026, 3, 31) << 0 << QDate(2026, 3, 31);
    QTest::newRow("31 May - 15") << QDate(2026, 5, 31) << 15 << QDate(2025, 2, 28);
    // A negative number must not put the cutoff into the future, where it would cover newer
    // entries; it counts as 0.
    QTest::newRow("negative as 0") << QDate(2026, 3, 31) << -3 << QDate(2026, 3, 31);
}

void TestProtocolQuery::cutoff()
{
    QFETCH(QDate, today);
    QFETCH(int, months);
    QFETCH(QDate, day);
    // Half a day is added to show that the time of day is dropped: the cutoff is 23:59:59.999 of
    // its day.
    const TDateTime c = ProtocolCutoff(TDateTime::fromDate(today) + 0.5, months);
    QCOMPARE(c.toWallClock(), QDateTime(day, QTime(23, 59, 59, 999), Qt::UTC));
}

// Nothing stored gives 1 month as the default, while a stored value that is negative or not a
// number gives 0.
void TestProtocolQuery::monthCount_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("months");
    QTest::newRow("none") << QString() << 1;
    QTest::newRow("3") << QStringLiteral("3") << 3;
    QTest::newRow("-3") << QStringLiteral("-3") << 0;
    QTest::newRow("x") << QStringLiteral("x") << 0;
}

void TestProtocolQuery::monthCount()
{
    QFETCH(QString, stored);
    QFETCH(int, months);
    // isNull and not isEmpty: the row "none" passes a null text and leaves the key unset, which is
    // what reading the default needs.
    if (!stored.isNull())
        SetDefault(MonthCountKey, stored);
    QCOMPARE(ReadMonthCount(), months);
    // A negative count written by the program itself must also read back as 0.
    WriteMonthCount(-2);
    QCOMPARE(ReadMonthCount(), 0);
}

// The result -1 means that a question was answered with no. This differs from 0, where both were
// confirmed but no entry was old enough.
void TestProtocolQuery::deletion_data()
{
    QTest::addColumn<QVariantList>("answers");
    QTest::addColumn<int>("months");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("questions");
    // The clock says 31 March 2026: one month back is 28 February, so nothing of March goes.
    QTest::newRow("yes yes, 1 month") << QVariantList{true, true} << 1 << 0 << 2;
    // With 0 months the cutoff is the end of 31 March, and all five entries of the fixture are
    // older.
    QTest::newRow("yes yes, 0 months") << QVariantList{true, true} << 0 << 5 << 2;
    // A no to the first question ends it; the second must not be asked.
    QTest::newRow("no") << QVariantList{false} << 0 << -1 << 1;
    QTest::newRow("yes no") << QVariantList{true, false} << 0 << -1 << 2;
}

void TestProtocolQuery::deletion()
{
    QFETCH(QVariantList, answers);
    QFETCH(int, months);
    QFETCH(int, deleted);
    QFETCH(int, questions);
    for (const QVariant& a : answers)
        m_ui->pushAnswer(a);
    QCOMPARE(AskAndDeleteOldEntries(QStringLiteral("tblprotokoll"), months), deleted);
    // The scripted user interface records the questions, so their number shows where the dialog
    // stopped.
    const QStringList asked = m_ui->texts(QStringLiteral("question"));
    QCOMPARE(asked.size(), questions);
    // The first question must name the number of months, so that the user sees what is about to be
    // deleted.
    QVERIFY(asked.first().contains(QStringLiteral("älter als %1 Monat(e) löschen ?").arg(months)));
    const int left = m_db->rows(QStringLiteral("select counter from tblprotokoll")).size();
    // Both 0 and -1 leave all five entries in place; a positive result is the number that has
    // gone.
    QCOMPARE(left, deleted > 0 ? 5 - deleted : 5);
}

// Nothing is painted here, so the test gets by with a core application and needs no display.
QTEST_GUILESS_MAIN(TestProtocolQuery)
#include "tst_protocolquery.moc"
