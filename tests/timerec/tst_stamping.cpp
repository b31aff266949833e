// Stamping, pairing, balance, day table, presence and deletion of come and go stamps.
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/uiservices.h"
#include "tests/support/germanorder.h"
#include "tests/support/scopedtimezone.h"
#include "tests/support/testdb.h"
#include "tests/timerec/timerectest.h"
#include "timerec/timecore.h"
#include "timerec/timerecdb.h"

#include <QLocale>
#include <QTest>

#include <cmath>
#include <limits>

using namespace tav;

namespace {

// "E D.M[.YYYY] HH:MM[:SS.zzz]" items separated by ";": event, day and month (of 2024 unless
// told), time.
QList<TStampRecord> ParseEvents(const QString& text)
{
    // An item must have its three parts split by single blanks: parts[1] and parts[2] are read
    // unchecked, and a doubled blank would shift them. Blanks around an item do no harm, as it is
    // trimmed, so rows may write "; " between items.
    QList<TStampRecord> events;
    for (const QString& item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList parts = item.trimmed().split(QLatin1Char(' '));
        const QStringList dm = parts[1].split(QLatin1Char('.'));
        // The short format must match the whole text, so "09:30:15.500" comes out invalid here and
        // goes to the longer format. A time with seconds but no fraction fits neither.
        QTime t = QTime::fromString(parts[2], QStringLiteral("HH:mm"));
        if (!t.isValid())
            t = QTime::fromString(parts[2], QStringLiteral("HH:mm:ss.zzz"));
        // "4.3" splits into two fields and takes 2024, "21.3.2026" into three and takes its own
        // year. The text has the day first, so the fields enter QDate in reverse.
        const int year = dm.size() > 2 ? dm[2].toInt() : 2024;
        events.append(TStampRecord{TDateTime::fromWallClock(QDateTime(QDate(year, dm[1].toInt(), dm[0].toInt()), t)),
                                   parts[0].toInt(), QString()});
    }
    return events;
}

// "DD.MM hh:mm" of the days that hold intervals, separated by blanks.
QString DayTotals(const TDayTable& days)
{
    // The filter asks for the number of intervals, not for the time in them: a day whose one
    // interval lasted no time is still listed, as "29.03 00:00".
    QStringList out;
    for (const TDayEntry& d : days)
        if (d.Times.Count > 0)
            out << d.Day.toString(QStringLiteral("dd.MM ")) + FormatHoursMinutes(d.Times.Total());
    return out.join(QLatin1Char(' '));
}

// A full minute prints short, as "06:00"; anything else prints with seconds and milliseconds, so
// an interval cut at midnight reads "23:59:59.999" and can't be mistaken for one that ends at
// 23:59.
QString Clock(TDateTime t)
{
    const QTime time = t.time();
    return time.second() == 0 && time.msec() == 0 ? time.toString(QStringLiteral("HH:mm")) : time.toString(QStringLiteral("HH:mm:ss.zzz"));
}

// "DD:start-end,start-end DD:..." for the days that hold intervals.
QString DaysText(const TDayTable& days)
{
    // Start and End run in parallel and only their first Count entries are read. The text has the
    // day of the month but no month, no year and no person, so expected texts stay clear only for
    // short periods.
    QStringList out;
    for (const TDayEntry& d : days) {
        if (d.Times.Count == 0)
            continue;
        QStringList intervals;
        for (int i = 0; i < d.Times.Count; ++i)
            intervals << Clock(d.Times.Start[i]) + QLatin1Char('-') + Clock(d.Times.End[i]);
        out << d.Day.toString(QStringLiteral("dd")) + QLatin1Char(':') + intervals.join(QLatin1Char(','));
    }
    return out.join(QLatin1Char(' '));
}

// Functions, not constants: the date-time conversion needs its own statics initialised first.
TDateTime PeriodFrom() { return TDateTime::encode(2024, 3, 4); }
// The end is the end of the day on 6 March, so the period covers 4, 5 and 6 March and a person
// gets three rows in a day table.
TDateTime PeriodUntil() { return EndOfDay(TDateTime::encode(2024, 3, 6)); }

// Ten-minute pairs starting on the hours 08 to 18, the hour padded to two digits. The balance to
// expect is 11 x 10 = 110 minutes, "01:50".
QString ElevenPairs()
{
    QStringList items;
    for (int i = 0; i < 11; ++i)
        items << QStringLiteral("1 4.3 %1:00").arg(8 + i, 2, 10, QLatin1Char('0')) << QStringLiteral("2 4.3 %1:10").arg(8 + i, 2, 10, QLatin1Char('0'));
    return items.join(QLatin1Char(';'));
}

// The expected day text ends after MaxDayIntervals intervals, although the balance for the same
// input counts the eleven pairs. If that limit changes, this text follows, but the number of pairs
// in ElevenPairs() does not.
QString ElevenPairsDays()
{
    QStringList intervals;
    for (int i = 0; i < MaxDayIntervals; ++i)
        intervals << QStringLiteral("%1:00-%1:10").arg(8 + i, 2, 10, QLatin1Char('0'));
    return QStringLiteral("04:") + intervals.join(QLatin1Char(','));
}

} // namespace

// Checks the stamp functions in two ways: directly on event lists, and through the database with
// TTimeRecorder, where both must give the same result. The database is made once for the run;
// init() empties the three tables before each test function and each data row, so the tests can
// reuse ids such as P1.
class TestStamping : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ScopedTestDatabase> m_db;


    // A failing QVERIFY leaves this helper but not the test that called it: the test is marked as
    // failed and still runs on with the stamps stored so far.
    void insertEvents(const QString& persId, const QList<TStampRecord>& events)
    {
        for (const TStampRecord& e : events)
            QVERIFY(TTimeRecorder::AddEvent(persId, e.Event, e.Remark, e.When));
    }

private slots:
    // The default locale is set for the whole process before the first test, so that formatting
    // which follows it does not depend on the machine. When the database can't be set up, QTest
    // runs none of the test functions.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        m_db = std::make_unique<test::ScopedTestDatabase>(test::ScopedTestDatabase::Upgraded);
        QVERIFY2(m_db->ok(), qPrintable(m_db->error()));
    }
    // Ends the database at the end of the run and not first in the destructor of the test object.
    void cleanupTestCase() { m_db.reset(); }

    // QTest calls this before each data row too. Without it the rows of pairing() would collide:
    // several of them stamp P1 on 4 March at 08:00, and a second stamp of a person at the same
    // instant is refused.
    void init()
    {
        m_db->exec(QStringLiteral("delete from tblevent"));
        m_db->exec(QStringLiteral("delete from tblkey"));
        m_db->exec(QStringLiteral("delete from tblperson"));
    }

    void pairing_data()
    {
        // The balance is in hours and minutes, the errors are full lines in their order, the days
        // have the form of DaysText(), and present says whether the last stamp is a come.
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<QString>("days");
        QTest::addColumn<bool>("present");

        // The second come does not move the start: the interval runs from 08:00 to 12:00 and gives
        // 04:00, with one error line, which names the 08:00 stamp.
        QTest::newRow("come, come, go") << "1 4.3 08:00; 1 4.3 09:00; 2 4.3 12:00" << "04:00"
                                        << QStringList{"\"Kommt\"-Stempelung am 04.03.2024 um 08:00:00 ohne \"Geht\"-Stempelung"}
                                        << "04:08:00-12:00" << false;
        // A go with no open come gives an error line but no interval and no time.
        QTest::newRow("lone go") << "2 4.3 07:00" << "00:00"
                                 << QStringList{"\"Geht\"-Stempelung am 04.03.2024 um 07:00:00 ohne \"Kommt\"-Stempelung"} << ""
                                 << false;
        // The interval is cut at midnight into 22:00-23:59:59.999 and 00:00-06:00. The balance is
        // still the full 08:00, not a millisecond less, which would print as 07:59.
        QTest::newRow("22:00 to 06:00 next day") << "1 4.3 22:00; 2 5.3 06:00" << "08:00" << QStringList()
                                                 << "04:22:00-23:59:59.999 05:00:00-06:00" << false;
        // The day in the middle is filled from start to end: 2 + 24 + 2 = 28 hours. The balance is
        // not wrapped at 24.
        QTest::newRow("over two midnights") << "1 4.3 22:00; 2 6.3 02:00" << "28:00" << QStringList()
                                            << "04:22:00-23:59:59.999 05:00:00-23:59:59.999 06:00:00-02:00" << false;
        QTest::newRow("11th pair counted, not stored") << ElevenPairs() << "01:50" << QStringList() << ElevenPairsDays() << false;
        // Event 3 closes the open come without an error line and without counting its two hours,
        // so the go at 12:00 finds no come and is the one reported.
        QTest::newRow("event 3 between come and go")
            << "1 4.3 08:00; 3 4.3 10:00; 2 4.3 12:00" << "00:00"
            << QStringList{"\"Geht\"-Stempelung am 04.03.2024 um 12:00:00 ohne \"Kommt\"-Stempelung"} << "" << false;
        // Being present depends on the last stamp: after event 3 the person is absent, though no
        // go was stamped.
        QTest::newRow("event 3 last: absent") << "1 4.3 08:00; 3 4.3 10:00" << "00:00" << QStringList() << "" << false;
        // The open come at 10:00 is no error and adds no time. 08:00 to 09:30:15.500 shows as
        // 01:30 in the balance, while the day table keeps the exact end.
        QTest::newRow("come last: present") << "1 4.3 08:00; 2 4.3 09:30:15.500; 1 4.3 10:00" << "01:30" << QStringList()
                                            << "04:08:00-09:30:15.500" << true;
        // One millisecond short of an hour shows as 00:59: the minutes are cut off, not rounded.
        QTest::newRow("seconds dropped from the balance") << "1 4.3 08:00; 2 4.3 08:59:59.999" << "00:59" << QStringList()
                                                          << "04:08:00-08:59:59.999" << false;
    }

    // The pairing walk alone, and the same events stored and read back through the day table
    // of the time protocol.
    void pairing()
    {
        QFETCH(QString, events);
        QFETCH(QString, balance);
        QFETCH(QStringList, errors);
        QFETCH(QString, days);
        QFETCH(bool, present);

        const QList<TStampRecord> list = ParseEvents(events);
        TDayTable table;
        // The returned position marks where the rows of P1 begin; PairEvents() needs it to find
        // the row of a day in the table.
        const int first = AddPeriodDays(table, QStringLiteral("P1"), PeriodFrom(), PeriodUntil());
        QCOMPARE(table.size(), 3);
        const TPairing p = PairEvents(list, PeriodFrom(), table, first);
        QCOMPARE(FormatHoursMinutes(p.Balance), balance);
        QCOMPARE(BalanceText(p.Balance), QStringLiteral("Saldo  ") + balance);
        QCOMPARE(p.ErrorLines, errors);
        QCOMPARE(DaysText(table), days);
        QCOMPARE(p.Present, present);
        // Each event gives one event line, also those that end up in no pair, such as a lone go or
        // event 3.
        QCOMPARE(p.EventLines.size(), list.size());

        insertEvents(QStringLiteral("P1"), list);
        const TPersonTimes times = TTimeRecorder::PersonTimes(QStringLiteral("P1"), PeriodFrom(), PeriodUntil());
        QCOMPARE(DaysText(times.Days), days);
        QCOMPARE(times.Pairing.ErrorLines, errors);
        // The balances are compared as numbers, so a difference too small to show in hours and
        // minutes would also be noticed.
        QCOMPARE(times.Pairing.Balance, p.Balance);
        TDayTable built;
        // BuildDayTable() takes the end of the period before its start, the reverse of
        // PersonTimes() above. Both are TDateTime, so the compiler does not notice a swap.
        TTimeRecorder::BuildDayTable(built, QStringLiteral("P1"), PeriodUntil(), PeriodFrom());
        QCOMPARE(DaysText(built), days);
        QCOMPARE(built.size(), 3);

        // Each data row has at least one stamp, so a last event must be found. Whether it is a
        // come must agree with the presence that the pairing walk worked out.
        int last = 0;
        const bool found = TTimeRecorder::LastEvent(QStringLiteral("P1"), last);
        QVERIFY(found);
        QCOMPARE(last == EventCome, present);
    }

    // Stamps are wall-clock times; the balance and the day totals are the time that passed, also
    // across the summer-time switches of 2026 (29 March skips 02:00-03:00, 25 October repeats
    // it). A stamp in the skipped hour counts from the switch; one in the repeated hour is taken
    // in its first pass. The day totals of a pair add up to its balance.
    void summerTimeBalances_data()
    {
        // The days column has the form of DayTotals(), with the time that passed on each day and
        // not the clock times, since those would not show the switch.
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("days");

        QTest::newRow("night before a plain Sunday") << "1 21.3.2026 22:00; 2 22.3.2026 06:00" << "08:00" << "21.03 02:00 22.03 06:00";
        // 2 hours before midnight, then 00:00 to 06:00 less the skipped hour: 2 + 5 = 7. The
        // October night below has an hour more instead: 2 + 7 = 9.
        QTest::newRow("night into summer time") << "1 28.3.2026 22:00; 2 29.3.2026 06:00" << "07:00" << "28.03 02:00 29.03 05:00";
        QTest::newRow("night out of summer time") << "1 24.10.2026 22:00; 2 25.10.2026 06:00" << "09:00" << "24.10 02:00 25.10 07:00";
        QTest::newRow("March, over the switch") << "1 29.3.2026 01:30; 2 29.3.2026 03:30" << "01:00" << "29.03 01:00";
        // The come at 02:30 counts from the switch, when clocks go to 03:00, and 03:00 to 06:00 is
        // 3 hours. In the next row the go is moved in the same way: 30 minutes pass from 01:30 to
        // the switch.
        QTest::newRow("March, come in the skipped hour") << "1 29.3.2026 02:30; 2 29.3.2026 06:00" << "03:00" << "29.03 03:00";
        QTest::newRow("March, go in the skipped hour") << "1 29.3.2026 01:30; 2 29.3.2026 02:30" << "00:30" << "29.03 00:30";
        // Both stamps fall on the switch, so no time passes. The day still holds an interval and
        // is therefore listed with 00:00.
        QTest::newRow("March, both in the skipped hour") << "1 29.3.2026 02:10; 2 29.3.2026 02:40" << "00:00" << "29.03 00:00";
        QTest::newRow("October, over the switch") << "1 25.10.2026 01:30; 2 25.10.2026 03:30" << "03:00" << "25.10 03:00";
        // From 02:30 in the first pass it is 30 minutes to the end of that pass, 1 hour for the
        // second pass and 3 hours until 06:00, together 04:30.
        QTest::newRow("October, come in the repeated hour") << "1 25.10.2026 02:30; 2 25.10.2026 06:00" << "04:30" << "25.10 04:30";
        QTest::newRow("October, go in the repeated hour") << "1 24.10.2026 22:00; 2 25.10.2026 02:30" << "04:30" << "24.10 02:00 25.10 02:30";
        QTest::newRow("October, both in the repeated hour") << "1 25.10.2026 02:10; 2 25.10.2026 02:40" << "00:30" << "25.10 00:30";
        // The go at exactly midnight opens an interval of no length on the next day, which is why
        // 30.03 is listed with 00:00. The October row ends in the same way, after a day of 25
        // hours.
        QTest::newRow("the whole March Sunday") << "1 29.3.2026 00:00; 2 30.3.2026 00:00" << "23:00" << "29.03 23:00 30.03 00:00";
        QTest::newRow("the whole October Sunday") << "1 25.10.2026 00:00; 2 26.10.2026 00:00" << "25:00" << "25.10 25:00 26.10 00:00";
        // The full day in the middle is the short one: 2 + 23 + 2 = 27 hours.
        QTest::newRow("two midnights over the March switch")
            << "1 28.3.2026 22:00; 2 30.3.2026 02:00" << "27:00" << "28.03 02:00 29.03 23:00 30.03 02:00";
        // 08:00 to 12:00 is 4 hours, and 20:00 to 04:00 is 4 before midnight plus 5 after it. That
        // makes 8 on the 24th, 5 on the 25th and 13 in all.
        QTest::newRow("two pairs, the second across October")
            << "1 24.10.2026 08:00; 2 24.10.2026 12:00; 1 24.10.2026 20:00; 2 25.10.2026 04:00"
            << "13:00" << "24.10 08:00 25.10 05:00";
    }
    void summerTimeBalances()
    {
        QFETCH(QString, events);
        QFETCH(QString, balance);
        QFETCH(QString, days);
        // The zone must be set before ParseEvents() turns the texts into times. In a zone without
        // these switches the night into summer time would last 8 hours, not 7.
        test::ScopedTimeZone berlin("Europe/Berlin");

        const QList<TStampRecord> list = ParseEvents(events);
        // Arithmetic on TDateTime counts in days, so the window gets a spare day on either side of
        // the stamps. DayTotals() leaves out those empty days.
        const TDateTime from = StartOfDay(list.first().When - 1.0);
        const TDateTime until = EndOfDay(list.last().When + 1.0);
        TDayTable table;
        // AddPeriodDays() is called within the argument list and so has filled the table before
        // PairEvents() starts to run.
        const TPairing p = PairEvents(list, from, table, AddPeriodDays(table, QStringLiteral("P1"), from, until));
        QCOMPARE(FormatHoursMinutes(p.Balance), balance);
        QCOMPARE(DayTotals(table), days);
        // Adds up the rows of the table, the empty ones with nothing. A switch hour counted in the
        // balance but on no day, or the reverse, shows up here.
        double sum = 0.0;
        for (const TDayEntry& d : table)
            sum += d.Times.Total();
        QCOMPARE(FormatHoursMinutes(sum), balance);

        // The same through the database: the window's times and the protocol's day table.
        insertEvents(QStringLiteral("P1"), list);
        const TPersonTimes times = TTimeRecorder::PersonTimes(QStringLiteral("P1"), from, until);
        QCOMPARE(BalanceText(times.Pairing.Balance), QStringLiteral("Saldo  ") + balance);
        QCOMPARE(DayTotals(times.Days), days);
        TDayTable built;
        // The end comes before the start in this call, unlike in PersonTimes() above.
        TTimeRecorder::BuildDayTable(built, QStringLiteral("P1"), until, from);
        QCOMPARE(DayTotals(built), days);
    }

    void eventLines()
    {
        // The milliseconds are there to be dropped: 08:05:07.250 must print as 08:05:07.
        const TStampRecord e{TDateTime::encode(2024, 3, 4, 8, 5, 7, 250), EventCome, QStringLiteral("Arzt")};
        TDayTable table;
        // 0.01 days are 864 seconds, or 14:24 minutes, which leads from 08:05:07 to 08:19:31.
        // Event 3 has no word of its own and no remark here, so its line ends in two empty fields.
        const TPairing p = PairEvents({e, TStampRecord{e.When + 0.01, 3, QString()}}, PeriodFrom(), table, AddPeriodDays(table, "P", PeriodFrom(), PeriodUntil()));
        QCOMPARE(p.EventLines, (QStringList{"04.03.2024|08:05:07|kommt|Arzt", "04.03.2024|08:19:31||"}));
    }

    // A pair ending after the table's last day fills the days the table has and no more.
    void spreadBeyondTable()
    {
        // The rows of P2 follow directly on those of P1. The two hours on 7 March belong to no row
        // of P1 and must not run on into the first row of P2, which is 4 March; DaysText() prints
        // both persons, so it would show.
        TDayTable table;
        const int first = AddPeriodDays(table, QStringLiteral("P1"), PeriodFrom(), PeriodUntil());
        AddPeriodDays(table, QStringLiteral("P2"), PeriodFrom(), PeriodUntil());
        SpreadInterval(TDateTime::encode(2024, 3, 6, 22), TDateTime::encode(2024, 3, 7, 2), table, first);
        QCOMPARE(DaysText(table), QStringLiteral("06:22:00-23:59:59.999"));
    }

    void defaultPeriod_data()
    {
        // The period starts on the first day of the month before now. January has to go back into
        // the year before, and 31 March must give 1 February although February has no 31st.
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDate>("from");
        QTest::newRow("january") << QDateTime(QDate(2024, 1, 15), QTime(9, 30)) << QDate(2023, 12, 1);
        QTest::newRow("march") << QDateTime(QDate(2024, 3, 31), QTime(0, 0)) << QDate(2024, 2, 1);
        QTest::newRow("december") << QDateTime(QDate(2024, 12, 1), QTime(23, 59)) << QDate(2024, 11, 1);
    }
    void defaultPeriod()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDate, from);
        TDateTime f, u;
        DefaultPeriod(TDateTime::fromWallClock(now), f, u);
        // The wall-clock values come back marked as UTC, so the expected ones need the same mark:
        // taken as local time they would be other instants wherever the zone is not UTC.
        QCOMPARE(f.toWallClock(), QDateTime(from, QTime(0, 0), Qt::UTC));
        QCOMPARE(u.toWallClock(), QDateTime(now.date(), QTime(23, 59, 59, 999), Qt::UTC));
    }

    void presenceText_data()
    {
        // None, one and several each have a sentence of their own, as German changes both verb and
        // noun.
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0 << "Es ist keine Person anwesend  [Stand 10:15:30]";
        QTest::newRow("one") << 1 << "Es ist eine Person anwesend  [Stand 10:15:30]";
        QTest::newRow("several") << 3 << "Es sind 3 Personen anwesend  [Stand 10:15:30]";
    }
    void presenceText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        // The time in the text comes from the argument and not from the clock, so the expected
        // text can be fixed.
        QCOMPARE(PresenceStatusText(count, TDateTime::encode(2024, 3, 4, 10, 15, 30)), text);
    }

    // Presence by per-person last events and by the grouped query: the same list.
    void presence()
    {
        // A1 ends with a come, A2 with a go, A3 with event 3, and A4 gets no stamp. Just A1 may
        // count as present, but the list must still hold all four.
        for (const char* p : {"A1", "A2", "A3", "A4"})
            test::ExecCommitted(QStringLiteral("insert into tblperson (persid, firstname, lastname) values (:p, :f, :l)"),
                       {{"p", QString::fromLatin1(p)}, {"f", QStringLiteral("F") + QLatin1String(p)}, {"l", QStringLiteral("L") + QLatin1String(p)}});
        insertEvents(QStringLiteral("A1"), ParseEvents(QStringLiteral("1 4.3 08:00")));
        insertEvents(QStringLiteral("A2"), ParseEvents(QStringLiteral("1 4.3 08:00; 2 4.3 12:00")));
        insertEvents(QStringLiteral("A3"), ParseEvents(QStringLiteral("1 4.3 08:00; 3 4.3 12:00")));
        const TPresence p = TTimeRecorder::RefreshPresence();
        QCOMPARE(p.PresentCount, 1);
        QCOMPARE(p.Persons.size(), 4);
        QCOMPARE(p.Persons[0], (Tanwesend{"A1", "LA1", "FA1", true}));
        QVERIFY(!p.Persons[1].Present && !p.Persons[2].Present && !p.Persons[3].Present);
        // Recent stamps only (4 March), and all of them older than the recent bound.
        for (const TDateTime now : {TDateTime::encode(2024, 3, 5), TDateTime::encode(2024, 6, 1)}) {
            // Both calls must give the full list again, with the absent persons and the same
            // order, not just the same count.
            const TPresence g = TTimeRecorder::RefreshPresenceRecent(now);
            QCOMPARE(g.Persons, p.Persons);
            QCOMPARE(g.PresentCount, p.PresentCount);
        }
        // For a person without stamps LastEvent() returns false and still sets the value to
        // EventGo. It starts at 0 here to show that the call wrote it.
        int ev = 0;
        QVERIFY(!TTimeRecorder::LastEvent(QStringLiteral("A4"), ev));
        QCOMPARE(ev, int(EventGo));
        // The reads end their transactions: the program waits for the next person with none open.
        for (int n = 0; n < TransactionCount; ++n)
            QVERIFY2(!ClientDatabase->InTransaction(n), qPrintable(QString::number(n)));
    }

    // The person list and the presence list in the German order of the ids.
    void personListsInGermanOrder()
    {
        // The ids go in as ByteOrder() gives them and must come back as GermanOrder(), so the
        // order has to be made when the lists are read.
        for (const QString& id : test::ByteOrder())
            test::ExecCommitted(QStringLiteral("insert into tblperson (persid, firstname, lastname) values (:p, 'V', :l)"), {{"p", id}, {"l", id}});
        QStringList persons;
        for (const TTimeRecorder::TPersonRow& p : TTimeRecorder::Persons())
            persons << p.PersId;
        QCOMPARE(persons, test::GermanOrder());
        QStringList present;
        // Nobody has a stamp in this test, so this also checks that persons without stamps are
        // listed. The loop names a data member of the returned object, which keeps that object
        // alive until the loop ends; an accessor returning a reference need not do so.
        for (const Tanwesend& a : TTimeRecorder::RefreshPresenceRecent(TDateTime::encode(2024, 3, 5)).Persons)
            present << a.PersId;
        QCOMPARE(present, test::GermanOrder());
    }

    // The presence list looks back from now in widening windows; wherever a person's latest stamp
    // lies (inside a window, on its bound, just before it, beyond the widest, after now) or when
    // there is none, the list is the one of the per-person last events. Each person has a go
    // stamp a year before its latest stamp, which must never be taken for the latest.
    void presenceLookBack_data()
    {
        QTest::addColumn<double>("age"); // days before now of the latest stamp; NaN: no stamp
        QTest::addColumn<int>("event");
        // Ages are in days, so this is the smallest step past a window's bound: first + ms lies
        // just outside the first window, first itself on its edge.
        const double ms = 1.0 / 86400000; // one millisecond in days
        const double first = PresenceLookBackDays[0];
        const double widest = PresenceLookBackDays[std::size(PresenceLookBackDays) - 1];
        QTest::newRow("an hour ago, come") << 1.0 / 24 << int(EventCome);
        QTest::newRow("an hour ago, go") << 1.0 / 24 << int(EventGo);
        QTest::newRow("on the first window's bound") << first << int(EventCome);
        QTest::newRow("a millisecond before the first window") << first + ms << int(EventCome);
        QTest::newRow("in the second window") << first + 10 << int(EventCome);
        // Index 1 needs at least two windows. The rows take their ages from PresenceLookBackDays,
        // so they move along when the windows change.
        QTest::newRow("on the second window's bound, go") << PresenceLookBackDays[1] << int(EventGo);
        QTest::newRow("in the widest window") << widest - 1 << int(EventCome);
        QTest::newRow("before the widest window") << widest + 400 << int(EventCome);
        // A negative age puts the stamp two days after now. It is still the person's latest and
        // must count.
        QTest::newRow("after now") << -2.0 << int(EventCome);
        QTest::newRow("other event") << 2.0 << 3;
        // The 0 stands for no event: it differs from EventCome, so the check below expects the
        // person to be absent.
        QTest::newRow("no stamp") << std::numeric_limits<double>::quiet_NaN() << 0;
    }
    void presenceLookBack()
    {
        QFETCH(double, age);
        QFETCH(int, event);
        const TDateTime now = TDateTime::encode(2024, 10, 28, 9, 30); // the Monday after summer time ended
        test::ExecCommitted(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('B1', 'F', 'L')"), {});
        // A neighbour in persid order who stamps every day must not lend the person a stamp.
        test::ExecCommitted(QStringLiteral("insert into tblperson (persid, firstname, lastname) values ('B2', 'G', 'M')"), {});
        QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("B2"), EventCome, QString(), now - 0.1));
        // NaN compares unequal to everything, itself included, so it has to be tested with isnan.
        // In that row B1 gets neither the old go nor a latest stamp.
        if (!std::isnan(age)) {
            QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("B1"), EventGo, QString(), now - age - 365));
            QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("B1"), event, QString(), now - age));
        }
        const TPresence expected = TTimeRecorder::RefreshPresence();
        QCOMPARE(expected.Persons.size(), 2);
        // RefreshPresence() is the yardstick for the windowed search, so its own answer is first
        // checked against the event of the row. Otherwise both could agree on the same wrong
        // result.
        QCOMPARE(expected.Persons[0].Present, event == EventCome);
        const TPresence looked = TTimeRecorder::RefreshPresenceRecent(now);
        QCOMPARE(looked.Persons, expected.Persons);
        QCOMPARE(looked.PresentCount, expected.PresentCount);
    }

    // A second stamp at the same instant is refused with the message; the first one stays.
    void sameInstantKeepsFirst()
    {
        ScopedScriptedUi ui;
        // The stamps below share person and instant but differ in event and remark, so the refusal
        // can't come from equal content.
        const TDateTime t = TDateTime::encode(2024, 3, 4, 8, 0, 0, 123);
        QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("P1"), EventCome, QStringLiteral("first"), t));
        QVERIFY(!TTimeRecorder::AddEvent(QStringLiteral("P1"), EventGo, QStringLiteral("second"), t));
        QCOMPARE(ui.texts(QStringLiteral("information")).size(), 1);
        QVERIFY(ui.texts(QStringLiteral("information"))[0].startsWith(QStringLiteral("Kann Kommt/Geht Ereignis nicht schreiben")));
        // The row still has the event and remark of the first call, so the refused stamp changed
        // nothing in it. The columns of a row are joined with "|".
        QCOMPARE(m_db->rows(QStringLiteral("select event, remark, autogen from tblevent")), QStringList{"1|first|F"});
        // The connection is still usable afterwards.
        QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("P1"), EventGo, QString(), t + 0.1));
    }

    // Deleting by the exact stored instant removes a stamp with milliseconds; the count says so.
    void deleteExact()
    {
        ScopedScriptedUi ui;
        const TDateTime t = TDateTime::encode(2024, 3, 4, 8, 0, 0, 456);
        QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("P1"), EventCome, QString(), t));
        QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("P2"), EventCome, QString(), t));
        // The same second without its 456 milliseconds matches nothing, so the call returns 0 and
        // the stamp stays.
        QCOMPARE(TTimeRecorder::DeleteEvent(QStringLiteral("P1"), TDateTime::encode(2024, 3, 4, 8, 0, 0)), 0);
        QCOMPARE(TTimeRecorder::DeleteEvent(QStringLiteral("P1"), t), 1);
        // P2 has a stamp at the very same instant and keeps it: the person is part of the match.
        QCOMPARE(m_db->rows(QStringLiteral("select persid from tblevent")), QStringList{"P2"});
        // One day later, on 5 March, and so outside the range that is deleted next.
        QVERIFY(TTimeRecorder::AddEvent(QStringLiteral("P1"), EventGo, QString(), t + 1.0));
        // The range takes no person: it removes the stamp of P2 on 4 March. Repeating the call
        // finds nothing more and returns 0.
        QCOMPARE(TTimeRecorder::DeleteEventsBetween(TDateTime::encode(2024, 3, 4), EndOfDay(TDateTime::encode(2024, 3, 4))), 1);
        QCOMPARE(TTimeRecorder::DeleteEventsBetween(TDateTime::encode(2024, 3, 4), EndOfDay(TDateTime::encode(2024, 3, 4))), 0);
        QCOMPARE(m_db->rows(QStringLiteral("select persid from tblevent")), QStringList{"P1"});
        QCOMPARE(DeletedCountText(0), QStringLiteral("Es wurde keine Stempelung gelöscht"));
        QCOMPARE(DeletedCountText(1), QStringLiteral("Es wurde eine Stempelung gelöscht"));
        QCOMPARE(DeletedCountText(2), QStringLiteral("Es wurden 2 Stempelungen gelöscht"));
        // Deleting nothing, which happened twice above, is reported by the count alone and raises
        // no warning.
        QVERIFY(ui.texts(QStringLiteral("warning")).isEmpty());
    }

    void findPersonByCode_data()
    {
        QTest::addColumn<QString>("keynr");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("persid");
        // The table holds the formatted key number, while the person types the plain code. These
        // two lines build the stored form for a PIN and for a reader code, which
        // FindPersonByCode() has to reach from the typed text.
        const QString pin = FormatKeyNumber(PinToKeyNumber(QStringLiteral("1234")));
        const QString hex = FormatKeyNumber(HexTextToKey(QStringLiteral("00A1B2C3D4E5")));
        QTest::newRow("pin") << pin << int(KeyStateValid) << "1234" << "P1";
        QTest::newRow("hex reader code") << hex << int(KeyStateValid) << "00A1B2C3D4E5" << "P1";
        QTest::newRow("unknown") << pin << int(KeyStateValid) << "4321" << "";
        // The number matches, but a lost or blocked key yields an empty id, the same answer as for
        // an unknown code. A caller can't tell these cases apart by the result.
        QTest::newRow("lost pin") << pin << int(KeyStateLost) << "1234" << "";
        QTest::newRow("blocked pin") << pin << int(KeyStateBlocked) << "1234" << "";
        QTest::newRow("lost reader code") << hex << int(KeyStateLost) << "00A1B2C3D4E5" << "";
        QTest::newRow("blocked reader code") << hex << int(KeyStateBlocked) << "00A1B2C3D4E5" << "";
    }
    void findPersonByCode()
    {
        QFETCH(QString, keynr);
        QFETCH(int, state);
        QFETCH(QString, typed);
        QFETCH(QString, persid);
        // The init() before each row has emptied tblkey, so this is the one key in the table and a
        // hit can come from no other row.
        test::ExecCommitted(QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate) values (:k, 'P1', 1, :s)"),
                            {{"k", keynr}, {"s", state}});
        QCOMPARE(TTimeRecorder::FindPersonByCode(typed), persid);
    }
};

// The class with Q_OBJECT stands in this .cpp file, so its moc file must be included here, after
// the class. Without it the meta-object is undefined and the program does not link.
QTEST_MAIN(TestStamping)
#include "tst_stamping.moc"
