// Time models, holidays and summer time from the editors' logic to the simulated controller:
// the queue the editors leave is carried out by a synchronisation run, then keys are presented
// at set clocks of the controller, and the summer-time rule is read back.
#include "authorization/holidayeditor.h"
#include "authorization/summertime.h"
#include "authorization/timemodels.h"
#include "controllers/todo.h"
#include "foundation/datehelpers.h"
#include "tests/scenarios/syncfixture.h"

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
        QVERIFY(startFixture(38));
        resetFixture();
        controller(QStringLiteral("Z1"), 1, QStringLiteral("0000000000000101"));
        storeFile(QStringLiteral("Z1"), QStringLiteral("hw.cfg"), QByteArray(300, 'c'));
        setUpEditors();
    }
    void cleanupTestCase()
    {
        endTest();
        stopFixture();
    }

    void keysAtClocks_data();
    void keysAtClocks();
    void summerTimeRule_data();
    void summerTimeRule();

private:
    void setUpEditors();
    QString ctl() const { return ip + QStringLiteral("/1"); }
};

// Holiday "2026 Neujahr"; models "Buero" (Mon-Fri 08:00-17:00, not on the holiday), "Nacht"
// (every day 22:00-06:00), "Feiertag" (whole day, only on the holiday) and the standard model
// "immer"; person P with key 1 at gates 0 to 3, one line each, with one model per gate.
void TimeModelsSim::setUpEditors()
{
    // The standard model as a new database holds it.
    exec(QStringLiteral("delete from tblshift"));
    exec(QStringLiteral("delete from tbltimezone"));
    exec(QStringLiteral("insert into tblshift values ('immer', 'T', 'T', 'T', 'T', 'T', 'T', 'T')"));
    exec(QStringLiteral("insert into tbltimezone values (0, 'immer', '1899-12-30 00:00', '1899-12-30 00:00', 'T', 'T', 'T', 'T', 'T', "
                        "'T', 'T', 2)"));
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
    for (int i = 0; i < 3; ++i) {
        const QString name = editor.NewModel();
        QVERIFY(!name.isEmpty());
        const std::optional<int> range = editor.NewRange(name);
        QVERIFY(range);
        QVERIFY(editor.EditRange(name, range));
    }
    QVERIFY(editor.CheckClose());
    QVERIFY(FinishDialogTransaction(true, TodoConfiguration));

    const QStringList lineModels{QStringLiteral("Buero"), QStringLiteral("Nacht"), QStringLiteral("Feiertag"), QStringLiteral("immer")};
    exec(QStringLiteral("insert into tblperson (persid, usedates) values ('P', 'F')"));
    exec(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr) values ('000000000000000000000001', 'P', 0, 0, 1)"));
    for (int g = 0; g < 4; ++g) {
        exec(QStringLiteral("insert into tblline (zelid, gateid, lineno, linename) values ('Z1', %1, %1, 'L')").arg(g));
        exec(QStringLiteral("insert into tblgatelineattrib (zelid, gateid, functionid, lineid, attrib1, attrib2, attrib3, attrib4, "
                            "attrib5, attrib6, attrib7, attrib8) values ('Z1', %1, 1, %1, 'T', 'F', 'F', 'F', 'F', 'F', 'F', 'F')")
                 .arg(g));
        exec(QStringLiteral("insert into tblgatepers (zelid, gateid, reltype, persid) values ('Z1', %1, 5, 'P')").arg(g));
        exec(QStringLiteral("insert into tblgatepersshift (zelid, gateid, reltype, persid, shiftid) values ('Z1', %1, 5, 'P', '%2')")
                 .arg(g)
                 .arg(lineModels[g]));
        exec(QStringLiteral("insert into tblgatepersfunc (zelid, gateid, reltype, persid, keyval, functionid) values ('Z1', %1, 5, 'P', -1, 1)")
                 .arg(g));
    }
    // The configuration also writes the summer-time rule: its row is made as the page makes it.
    TSummerTimeValues summer;
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transspecial, summer));
    ClientDatabase->Commit(transspecial);
    QCOMPARE(queue(), QStringList{QStringLiteral("Z1|1")}); // the key table is part of the configuration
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
    QCOMPARE(sim.control(QStringLiteral("key %1 %2 0000000000000001").arg(ctl()).arg(line)), QStringLiteral("OK"));
    const QString text = simController(0).value("events").toArray().last().toObject().value("text").toString();
    QCOMPARE(text, admitted ? QStringLiteral("ZUTRITT") : QStringLiteral("KEIN ZUTRITT"));
}

void TimeModelsSim::summerTimeRule_data()
{
    QTest::addColumn<bool>("autoCalc");
    QTest::addColumn<bool>("use");
    QTest::addColumn<QString>("rule");
    QTest::newRow("fixed dates") << false << true << "031e02000a1a03000100";
    QTest::newRow("automatic switch") << true << true << "ff1e02000a1a03000100";
    QTest::newRow("no summer time") << false << false << "00000000000000000000";
}

void TimeModelsSim::summerTimeRule()
{
    QFETCH(bool, autoCalc);
    QFETCH(bool, use);
    QFETCH(QString, rule);
    ClientDatabase->StartTransaction(transdlg);
    TSummerTimeValues v;
    QVERIFY(TSummerTimeSettings::ReadOrCreate(transdlg, v));
    v.summerStart = TDateTime::encode(2025, 3, 30, 2, 0);
    v.summerEnd = TDateTime::encode(2025, 10, 26, 3, 0);
    v.autoCalc = autoCalc;
    v.useSummerTime = use;
    QVERIFY(TSummerTimeSettings::Save(v));
    QVERIFY(FinishDialogTransaction(true, TodoSummerTime));
    QCOMPARE(queue(), QStringList{QStringLiteral("Z1|3")});
    QVERIFY2(run(), qPrintable(log.join('\n')));
    QCOMPARE(sim.control(QStringLiteral("get %1 swrule").arg(ctl())), QStringLiteral("OK ") + rule);
}

QTEST_MAIN(TimeModelsSim)
#include "tst_timemodels_sim.moc"
