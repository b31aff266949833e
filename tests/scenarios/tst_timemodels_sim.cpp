// Time models, holidays and summer time from the editors' logic to the simulated controller:
// the queue the editors leave is carried out by a synchronisation run, then keys are presented
// at set clocks of the controller, and the summer-time rule is read back. The whole run, the
// simulator included, lives in Berlin's time zone: the computer's clock on the summer-time
// Sundays reaches the controller as the wall-clock time it shows there.
#include "authorization/holidayeditor.h"
#include "authorization/summertime.h"
#include "authorization/timemodels.h"
#include "controllers/sync.h"
#include "controllers/todo.h"
#include "foundation/datehelpers.h"
#include "foundation/schema.h"
#include "foundation/translate.h"
#include "tests/scenarios/syncfixture.h"
#include "tests/support/scopedhook.h"
#include "tests/support/scopedtimezone.h"

#include <QMap>
#include <QTest>

#include <deque>

using namespace tav;

namespace {
const TWeekdays MondayToFriday{true, true, true, true, true, false, false};
const TWeekdays AllDays{true, true, true, true, true, true, true};
} // namespace

class TimeModelsSim : public tavtest::SyncFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_berlin = std::make_unique<tav::test::ScopedTimeZone>("Europe/Berlin");
        QVERIFY(startFixture(38));
        resetFixture();
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        storeFile(QStringLiteral("Z1"), QStringLiteral("hw.cfg"), QByteArray(300, 'c'));
        controller(QStringLiteral("Z2"), 2, QStringLiteral("0000000000000102"));
        storeFile(QStringLiteral("Z2"), QStringLiteral("hw.cfg"), QByteArray(300, 'c'));
        setUpEditors();
    }
    void cleanupTestCase()
    {
        endTest();
        stopFixture();
        m_berlin.reset();
    }

    void keysAtClocks_data();
    void keysAtClocks();
    void summerTimeRule_data();
    void summerTimeRule();
    void keysOnTheSummerTimeSundays_data();
    void keysOnTheSummerTimeSundays();
    // Last: it deletes "Buero".
    void deletedModelAdmitsNowhere();

private:
    void setUpEditors();
    QString ctl() const { return ip + QStringLiteral("/1"); }
    QString ctl2() const { return ip + QStringLiteral("/2"); }

    std::unique_ptr<tav::test::ScopedTimeZone> m_berlin;
};

// Holiday "2026 Neujahr"; models "Buero" (Mon-Fri 08:00-17:00, not on the holiday), "Nacht"
// (every day 22:00-06:00), "Feiertag" (whole day, only on the holiday) and the standard model
// the database's first start made; person P with key 1 at gates 0 to 3 of Z1, one line each,
// with one model per gate. At Z2 the models "Frueh" (00:00-02:00), "Zwei" (02:00-03:00) and
// "Spaet" (03:00-04:00), every day, at gates 0 to 2.
void TimeModelsSim::setUpEditors()
{
    ClientDatabase->StartTransaction(transdlg);
    THolidayEditor holidays(2026);
    holidays.Load();
    m_ui->pushAnswer(QStringLiteral("Neujahr"));
    QVERIFY(holidays.MarkSpan(true, QDate(2026, 1, 1), QDate(2026, 1, 1)));
    QVERIFY(holidays.Apply());
    QVERIFY(FinishDialogTransaction(true, TodoKeyTable));

    std::deque<std::function<bool(TWeekdays&, QStringList&, QString&)>> names;
    std::deque<std::pair<int, int>> spans;
    std::deque<int> rules;
    TTimeModelDialogs d;
    d.editName = [&](TWeekdays& w, QStringList& h, QString& n) {
        auto f = names.front();
        names.pop_front();
        return f(w, h, n);
    };
    d.inputSpan = [&](TDateTime& s, TDateTime& e) {
        s = EncodeHourMinute(spans.front().first / 60, spans.front().first % 60);
        e = EncodeHourMinute(spans.front().second / 60, spans.front().second % 60);
        spans.pop_front();
        return true;
    };
    d.editRange = [&](TWeekdays&, QStringList&, TDateTime&, TDateTime&, int& u) {
        u = rules.front();
        rules.pop_front();
        return true;
    };
    const auto model = [&](const QString& name, const TWeekdays& days, const QStringList& hol, int from, int to, int rule) {
        names.push_back([=](TWeekdays& w, QStringList& h, QString& n) {
            n = name;
            w = days;
            h = hol;
            return true;
        });
        spans.push_back({from, to});
        rules.push_back(rule);
    };
    ClientDatabase->StartTransaction(transdlg);
    TTimeModelEditor editor(d);
    const QStringList neujahr{QStringLiteral("2026 Neujahr")};
    model(QStringLiteral("Buero"), MondayToFriday, neujahr, 8 * 60, 17 * 60, 2);
    model(QStringLiteral("Nacht"), AllDays, {}, 22 * 60, 6 * 60, 3);
    model(QStringLiteral("Feiertag"), AllDays, neujahr, 0, 0, 1);
    model(QStringLiteral("Frueh"), AllDays, {}, 0, 2 * 60, 3);
    model(QStringLiteral("Zwei"), AllDays, {}, 2 * 60, 3 * 60, 3);
    model(QStringLiteral("Spaet"), AllDays, {}, 3 * 60, 4 * 60, 3);
    for (int i = 0; i < 6; ++i) {
        const QString name = editor.NewModel();
        QVERIFY(!name.isEmpty());
        const std::optional<int> range = editor.NewRange(name);
        QVERIFY(range);
        QVERIFY(editor.EditRange(name, range));
    }
    QVERIFY(editor.CheckClose());
    QVERIFY(FinishDialogTransaction(true, TodoConfiguration));

    const QString standard = StandardTimeModelName();
    QVERIFY(m_db->rows(QStringLiteral("select shiftid from tblshift")).contains(standard));
    const QMap<QString, QStringList> lineModels{
        {QStringLiteral("Z1"), {QStringLiteral("Buero"), QStringLiteral("Nacht"), QStringLiteral("Feiertag"), standard}},
        {QStringLiteral("Z2"), {QStringLiteral("Frueh"), QStringLiteral("Zwei"), QStringLiteral("Spaet")}}};
    exec(QStringLiteral("insert into tblperson (persid, usedates) values ('P', 'F')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('000000000000000000000001', 'P', 0, 0, 1)"));
    for (auto it = lineModels.cbegin(); it != lineModels.cend(); ++it) {
        for (int g = 0; g < it->size(); ++g) {
            const QString zel = it.key();
            exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values ('%2', %1, %1, 'L')").arg(g).arg(zel));
            exec(QStringLiteral("insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1, attrib2, attrib3, attrib4, "
                                "attrib5, attrib6, attrib7, attrib8) values ('%2', %1, 1, %1, 'T', 'F', 'F', 'F', 'F', 'F', 'F', 'F')")
                     .arg(g)
                     .arg(zel));
            exec(QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) values ('%2', %1, 5, 'P')").arg(g).arg(zel));
            exec(QStringLiteral("insert into tblgatepersshift (zelid, gateid, reltype, persid, shiftid) values ('%2', %1, 5, 'P', '%3')")
                     .arg(g)
                     .arg(zel, it->at(g)));
            exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) "
                                "values ('%2', %1, 5, 'P', -1, 1)")
                     .arg(g)
                     .arg(zel));
        }
    }
    // The configuration also writes the summer-time rule: its row is made as the page makes it.
    TSummerTimeValues summer;
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transspecial, summer));
    ClientDatabase->Commit(transspecial);
    QCOMPARE(queue(), (QStringList{QStringLiteral("Z1|1"), QStringLiteral("Z2|1")})); // the key table is part of the configuration
    QVERIFY2(run(), qPrintable(log.join('\n')));
    QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));
}

void TimeModelsSim::keysAtClocks_data()
{
    QTest::addColumn<QString>("clock");
    QTest::addColumn<int>("line");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("weekday in the range") << "2026-01-05T09:00" << 1 << true;
    QTest::newRow("weekday before the range") << "2026-01-05T07:59" << 1 << false;
    QTest::newRow("last minute of the range") << "2026-01-05T16:59" << 1 << true;
    QTest::newRow("end of the range") << "2026-01-05T17:00" << 1 << false;
    QTest::newRow("Saturday") << "2026-01-10T09:00" << 1 << false;
    QTest::newRow("1 January under rule 2") << "2026-01-01T09:00" << 1 << false;
    QTest::newRow("over midnight, late") << "2026-01-05T23:30" << 2 << true;
    QTest::newRow("over midnight, early") << "2026-01-06T05:59" << 2 << true;
    QTest::newRow("over midnight, its end") << "2026-01-06T06:00" << 2 << false;
    QTest::newRow("over midnight, midday") << "2026-01-06T12:00" << 2 << false;
    QTest::newRow("1 January under rule 1") << "2026-01-01T12:00" << 3 << true;
    QTest::newRow("2 January under rule 1") << "2026-01-02T12:00" << 3 << false;
    QTest::newRow("immer on the holiday") << "2026-01-01T03:00" << 4 << true;
    QTest::newRow("immer on Sunday night") << "2026-01-11T23:59" << 4 << true;
}

void TimeModelsSim::keysAtClocks()
{
    QFETCH(QString, clock);
    QFETCH(int, line);
    QFETCH(bool, admitted);
    QCOMPARE(sim.control(QStringLiteral("clock %1 %2").arg(ctl(), clock)), QStringLiteral("OK"));
    // the answer names the decision the protocol entry records
    QCOMPARE(sim.control(QStringLiteral("key %1 %2 0000000000000001").arg(ctl()).arg(line)).section(u' ', 0, 1),
             admitted ? QStringLiteral("OK granted") : QStringLiteral("OK refused:"));
    const QString text = simController(0).value("events").toArray().last().toObject().value("text").toString();
    QCOMPARE(text, admitted ? QStringLiteral("ZUTRITT") : QStringLiteral("KEIN ZUTRITT"));
}

// The dates the dialog offers (its defaults for 2025 and 2026, whose 02:00 on 29 March does not
// exist in Berlin) reach every controller as the Part's bytes.
void TimeModelsSim::summerTimeRule_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<bool>("autoCalc");
    QTest::addColumn<bool>("use");
    QTest::addColumn<QString>("rule");
    QTest::newRow("fixed dates 2025") << 2025 << false << true << "031e02000a1a03000100";
    QTest::newRow("fixed dates 2026") << 2026 << false << true << "031d02000a1903000100";
    QTest::newRow("automatic switch") << 2026 << true << true << "ff1d02000a1903000100";
    QTest::newRow("no summer time") << 2026 << false << false << "00000000000000000000";
}

void TimeModelsSim::summerTimeRule()
{
    QFETCH(int, year);
    QFETCH(bool, autoCalc);
    QFETCH(bool, use);
    QFETCH(QString, rule);
    ClientDatabase->StartTransaction(transdlg);
    TSummerTimeValues v;
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transdlg, v));
    const TSummerTimeValues defaults = TSummerTimeSettings::Defaults(year);
    v.summerStart = defaults.summerStart;
    v.summerEnd = defaults.summerEnd;
    v.autoCalc = autoCalc;
    v.useSummerTime = use;
    QVERIFY(TSummerTimeSettings::Save(v));
    QVERIFY(FinishDialogTransaction(true, TodoSummerTime));
    QCOMPARE(queue(), (QStringList{QStringLiteral("Z1|3"), QStringLiteral("Z2|3")}));
    QVERIFY2(run(), qPrintable(log.join('\n')));
    QCOMPARE(sim.control(QStringLiteral("get %1 swrule").arg(ctl())), QStringLiteral("OK ") + rule);
    QCOMPARE(sim.control(QStringLiteral("get %1 swrule").arg(ctl2())), QStringLiteral("OK ") + rule);
}

// The synchronisation sends the computer's clock (option "PC-Zeit immer übertragen") at instants
// of the summer-time Sundays; the controller takes the wall-clock time Berlin shows then, and keys
// are decided by the model entry of that time: 01:59 and 03:00 on 29 March 2026, and both 02:30
// of 25 October 2026. Lines 1 to 3 of Z2: 00:00-02:00, 02:00-03:00, 03:00-04:00.
void TimeModelsSim::keysOnTheSummerTimeSundays_data()
{
    QTest::addColumn<QDateTime>("instant");
    QTest::addColumn<QString>("clock");
    QTest::addColumn<QString>("admitted");
    const auto utc = [](int mo, int d, int h, int mi) { return QDateTime(QDate(2026, mo, d), QTime(h, mi), Qt::UTC); };
    QTest::newRow("29 March 01:59") << utc(3, 29, 0, 59) << "2026-03-29T01:59" << "100";
    QTest::newRow("29 March 03:00") << utc(3, 29, 1, 0) << "2026-03-29T03:00" << "001";
    QTest::newRow("25 October, first 02:30") << utc(10, 25, 0, 30) << "2026-10-25T02:30" << "010";
    QTest::newRow("25 October, second 02:30") << utc(10, 25, 1, 30) << "2026-10-25T02:30" << "010";
}

void TimeModelsSim::keysOnTheSummerTimeSundays()
{
    QFETCH(QDateTime, instant);
    QFETCH(QString, clock);
    QFETCH(QString, admitted);
    tav::test::ScopedHook pcClock(SetClock, [instant] { return instant; });
    TSyncOptions options;
    options.folder = folder.path();
    options.showProgress = false;
    options.detailedLog = true;
    options.alwaysSendClock = true;
    QVERIFY2(RunSynchronisation({TSyncRow{QStringLiteral("Z2"), TodoSummerTime}}, options, nullptr, 0), qPrintable(log.join('\n')));
    const QString shown = sim.control(QStringLiteral("get %1 clock").arg(ctl2()));
    QVERIFY2(shown.startsWith(QStringLiteral("OK ") + clock), qPrintable(shown));
    QString decided;
    for (int line = 1; line <= 3; ++line) {
        QVERIFY(sim.control(QStringLiteral("key %1 %2 0000000000000001").arg(ctl2()).arg(line)).startsWith(QStringLiteral("OK ")));
        const QString text = simController(1).value("events").toArray().last().toObject().value("text").toString();
        decided += text == QLatin1String("ZUTRITT") ? u'1' : u'0';
    }
    QCOMPARE(decided, admitted);
}

// "Buero" deleted in the editor while P's authorization at gate 0 uses it: the editor asks
// first, naming the authorization ("Nein" keeps it); after "Ja" and a synchronisation the key is
// refused at line 1 at every hour, within the old hours as well as outside them (without a
// model it would pass around the clock), while P's other lines keep their models.
void TimeModelsSim::deletedModelAdmitsNowhere()
{
    ClientDatabase->StartTransaction(transdlg);
    TTimeModelEditor editor{TTimeModelDialogs{}};
    m_ui->clear();
    m_ui->pushAnswer(false);
    QVERIFY(!editor.DeleteModel(QStringLiteral("Buero")));
    const QStringList asked = m_ui->texts(QStringLiteral("question"));
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked.first().startsWith(QStringLiteral("Das Zeitmodell Buero wird noch verwendet von:\rSteuerung Z1 Tor 0: Person P\r")),
             qPrintable(asked.first()));
    QVERIFY(m_db->rows(QStringLiteral("select shiftid from tblshift")).contains(QStringLiteral("Buero")));
    m_ui->pushAnswer(true);
    QVERIFY(editor.DeleteModel(QStringLiteral("Buero")));
    QVERIFY(editor.CheckClose());
    QVERIFY(FinishDialogTransaction(true, TodoConfiguration));
    QVERIFY(!m_db->rows(QStringLiteral("select shiftid from tblshift")).contains(QStringLiteral("Buero")));
    QCOMPARE(queue(), (QStringList{QStringLiteral("Z1|1"), QStringLiteral("Z2|1")}));
    QVERIFY2(run(), qPrintable(log.join('\n')));
    QVERIFY2(queue().isEmpty(), qPrintable(log.join('\n')));

    const struct {
        const char* clock;
        int line;
        bool admitted;
    } cases[] = {{"2026-01-05T03:00", 1, false}, {"2026-01-10T10:00", 1, false}, {"2026-01-05T09:00", 1, false},
                 {"2026-01-05T23:30", 2, true},  {"2026-01-10T10:00", 4, true}};
    for (const auto& c : cases) {
        QCOMPARE(sim.control(QStringLiteral("clock %1 %2").arg(ctl(), QLatin1String(c.clock))), QStringLiteral("OK"));
        const QString answer = sim.control(QStringLiteral("key %1 %2 0000000000000001").arg(ctl()).arg(c.line));
        QVERIFY2(answer.startsWith(c.admitted ? QStringLiteral("OK granted") : QStringLiteral("OK refused:")),
                 qPrintable(QStringLiteral("%1 line %2: %3").arg(QLatin1String(c.clock)).arg(c.line).arg(answer)));
    }
}

QTEST_MAIN(TimeModelsSim)
#include "tst_timemodels_sim.moc"
