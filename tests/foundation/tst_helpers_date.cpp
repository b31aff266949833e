/*
 * Checks the date helpers against fixed values, mostly through tables: a method ending in _data
 * fills the rows, and the method of the same name without the ending runs once per row. Values are
 * day numbers with the time of day as a fraction, where day 1 is 31 December 1899. The default
 * locale and the clock are shared by the whole process, so ScopedLocale puts back the one and
 * cleanup() the other. Without that, a test's result would depend on which test ran before it.
 */
#include "foundation/datehelpers.h"

#include <QLocale>
#include <QTest>

using namespace tav;

namespace {
// Time parts left out are zero, so a call with a date alone means midnight of that day.
TDateTime dt(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return TDateTime::encode(y, mo, d, h, mi, s, ms);
}

// Sets the default locale for one test and restores the previous one.
class ScopedLocale {
public:
    // The member is initialised before the body runs, so it holds the old default locale and not
    // the new one.
    explicit ScopedLocale(const QLocale& locale) : m_saved(QLocale()) { QLocale::setDefault(locale); }
    // Runs on an early return as well, so a failed QCOMPARE does not leave its locale to the next
    // row.
    ~ScopedLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};
} // namespace

class TestDateHelpers : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test and each data row, also after a failure, so a test may
    // set the clock without resetting it.
    void cleanup() { SetClock({}); }

    void localePatterns_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("longFormat");
        QTest::addColumn<QString>("shortYearFormat");
        QTest::addColumn<QString>("dateText");
        // The locales' own short patterns: "dd.MM.yy", "M/d/yy", "dd/MM/yyyy", "d MMM yyyy".
        QTest::newRow("German") << "de_DE" << "DD.MM.YYYY" << "DD.MM.YY" << "07.03.2024";
        // The separators and the order of the parts come from the locale, but day and month are
        // padded to two digits and the year has four: "M/d/yy" would give 3/7/24, the helper gives
        // 03/07/2024.
        QTest::newRow("US English") << "en_US" << "MM/DD/YYYY" << "MM/DD/YY" << "03/07/2024";
        QTest::newRow("British English") << "en_GB" << "DD/MM/YYYY" << "DD/MM/YY" << "07/03/2024";
        // The spaces of "d MMM yyyy" stay, while the month name becomes a two-digit number.
        QTest::newRow("C, month name shown as number") << "C" << "DD MM YYYY" << "DD MM YY" << "07 03 2024";
    }
    void localePatterns()
    {
        QFETCH(QString, locale);
        QFETCH(QString, longFormat);
        QFETCH(QString, shortYearFormat);
        QFETCH(QString, dateText);
        ScopedLocale scoped{QLocale(locale)};
        // These two use capital letters for day, month and year. DisplayDateFormat below returns a
        // pattern in Qt's own letters, which QDate::toString can use directly.
        QCOMPARE(GetLongDateFormat(), longFormat);
        QCOMPARE(GetShortYearDateFormat(), shortYearFormat);
        // The value carries 18:30, which must not show in the date text.
        QCOMPARE(DateToText(dt(2024, 3, 7, 18, 30)), dateText);
        // Date edits and Qt's date texts show the same pattern.
        QCOMPARE(QDate(2024, 3, 7).toString(DisplayDateFormat()), dateText);
        // The time part is the same in the four locales, with 24 hours and seconds, also for US
        // English.
        QCOMPARE(QDateTime(QDate(2024, 3, 7), QTime(18, 30, 5)).toString(DisplayDateTimeFormat()), dateText + " 18:30:05");
    }

    void dateToTextOfNoDate_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("zero date") << 0.0;
        // A time of day does not turn day 0 into a date, so 0.75 gives an empty text just like
        // 0.0.
        QTest::newRow("zero date with a time") << 0.75;
        QTest::newRow("before the epoch") << -3.0;
    }
    void dateToTextOfNoDate()
    {
        QFETCH(double, value);
        ScopedLocale scoped{QLocale(QLocale::German, QLocale::Germany)};
        QCOMPARE(DateToText(TDateTime(value)), QString());
    }

    void dateToTextFirstDay()
    {
        ScopedLocale scoped{QLocale(QLocale::German, QLocale::Germany)};
        // The smallest whole day that has a text. Together with the zero rows above it fixes the
        // border between no date and a date.
        QCOMPARE(DateToText(TDateTime(1.0)), QStringLiteral("31.12.1899"));
    }

    void timeTexts_data()
    {
        QTest::addColumn<TDateTime>("value");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("stamp");
        // Seconds are cut off and not rounded: 07:05:59 stays 07:05. The stamp is year, month,
        // day, hour and minute without separators.
        QTest::newRow("morning") << dt(2024, 1, 5, 7, 5, 59) << "07:05" << "202401050705";
        QTest::newRow("midnight") << dt(1999, 12, 31) << "00:00" << "199912310000";
        // One millisecond before midnight must not round up, which would move the stamp into
        // March.
        QTest::newRow("last millisecond") << dt(2024, 2, 29, 23, 59, 59, 999) << "23:59" << "202402292359";
    }
    void timeTexts()
    {
        QFETCH(TDateTime, value);
        QFETCH(QString, time);
        QFETCH(QString, stamp);
        QCOMPARE(TimeToText(value), time);
        QCOMPARE(DateTimeStamp(value), stamp);
    }

    // The two functions differ at exact midnight alone, where TimeToMinutes gives 0 and
    // TimeToMinutes24 gives 1440, so that midnight can serve as the end of a day's range.
    void minutes_data()
    {
        QTest::addColumn<TDateTime>("value");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("minutes24");
        QTest::newRow("midnight") << TDateTime(0.0) << 0 << 1440;
        QTest::newRow("midnight of a date") << dt(2024, 6, 1) << 0 << 1440;
        QTest::newRow("one second after midnight") << dt(2024, 6, 1, 0, 0, 1) << 0 << 0;
        // A single millisecond past midnight already counts as the start of the day, so the second
        // result drops from 1440 to 0.
        QTest::newRow("one millisecond after midnight") << dt(2024, 6, 1, 0, 0, 0, 1) << 0 << 0;
        QTest::newRow("noon") << dt(2024, 6, 1, 12, 0) << 720 << 720;
        // 23 * 60 + 59 = 1439; the 59.999 seconds do not lift it to 1440.
        QTest::newRow("last minute") << dt(2024, 6, 1, 23, 59, 59, 999) << 1439 << 1439;
        QTest::newRow("encoded 08:30") << EncodeHourMinute(8, 30) << 510 << 510;
    }
    void minutes()
    {
        QFETCH(TDateTime, value);
        QFETCH(int, minutes);
        QFETCH(int, minutes24);
        QCOMPARE(TimeToMinutes(value), minutes);
        QCOMPARE(TimeToMinutes24(value), minutes24);
    }

    void encodeHourMinute()
    {
        // Six hours are a quarter of a day.
        QCOMPARE(EncodeHourMinute(6, 0), TDateTime(0.25));
        // Hour 24 is accepted here and gives a whole day, whereas MakeDateTime below refuses it.
        QCOMPARE(EncodeHourMinute(24, 0), TDateTime(1.0)); // the end of a day's range
        // Starting at 99 shows that the call writes the three outputs; a zero for the seconds
        // could otherwise be a leftover.
        std::uint16_t h = 99, m = 99, s = 99;
        DecodeTimeHMS(EncodeHourMinute(13, 47), h, m, s);
        QCOMPARE(h, std::uint16_t(13));
        QCOMPARE(m, std::uint16_t(47));
        QCOMPARE(s, std::uint16_t(0));
    }

    void calendar_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<bool>("leap");
        QTest::addColumn<int>("days");
        QTest::newRow("January") << 2023 << 1 << false << 31;
        QTest::newRow("February") << 2023 << 2 << false << 28;
        QTest::newRow("February of a leap year") << 2024 << 2 << true << 29;
        // 1900 is divisible by 100 but not by 400, so it is a common year; 2000 is divisible by
        // 400 and is a leap year.
        QTest::newRow("century not leap") << 1900 << 2 << false << 28;
        QTest::newRow("fourth century leap") << 2000 << 2 << true << 29;
        QTest::newRow("April") << 2024 << 4 << true << 30;
        QTest::newRow("December") << 2100 << 12 << false << 31;
        // A month outside 1 to 12 has 0 days. The leap column depends on the year alone and stays
        // true.
        QTest::newRow("month 0") << 2024 << 0 << true << 0;
        QTest::newRow("month 13") << 2024 << 13 << true << 0;
    }
    void calendar()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(bool, leap);
        QFETCH(int, days);
        QCOMPARE(IsLeapYear(year), leap);
        QCOMPARE(DaysInMonth(year, month), days);
    }

    // Parts that form no real date and time give the current time instead of an error, so a caller
    // cannot tell from the result that its input was refused.
    void makeDateTime_data()
    {
        QTest::addColumn<QList<int>>("parts");
        QTest::addColumn<bool>("valid");
        QTest::newRow("valid") << QList<int>{2024, 2, 29, 23, 59, 59, 999} << true;
        QTest::newRow("29 February of a common year") << QList<int>{2023, 2, 29, 0, 0, 0, 0} << false;
        QTest::newRow("month 13") << QList<int>{2024, 13, 1, 0, 0, 0, 0} << false;
        QTest::newRow("hour 24") << QList<int>{2024, 1, 1, 24, 0, 0, 0} << false;
        QTest::newRow("minute 60") << QList<int>{2024, 1, 1, 0, 60, 0, 0} << false;
        QTest::newRow("millisecond 1000") << QList<int>{2024, 1, 1, 0, 0, 0, 1000} << false;
    }
    void makeDateTime()
    {
        QFETCH(QList<int>, parts);
        QFETCH(bool, valid);
        // The fixed time equals none of the rows, so a fallback cannot be mistaken for a converted
        // value.
        const QDateTime now(QDate(2031, 7, 14), QTime(9, 15, 30, 250));
        SetClock([now] { return now; });
        const TDateTime result = MakeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]);
        if (valid)
            QCOMPARE(result.toWallClock(),
                     QDateTime(QDate(parts[0], parts[1], parts[2]), QTime(parts[3], parts[4], parts[5], parts[6]), Qt::UTC));
        else
            QCOMPARE(result, TDateTime::fromWallClock(now));
    }

    void partsOfADay()
    {
        const TDateTime d = dt(2024, 3, 31, 14, 45, 10, 500);
        // 1 January 2024 is day 45292, and 31 March comes 31 + 29 + 30 = 90 days later.
        QCOMPARE(DatePart(d), qint64(45382));
        QCOMPARE(DatePart(d) + TimePart(d), d.value());
        QCOMPARE(StartOfDay(d), dt(2024, 3, 31));
        // The end of a day is its last millisecond, which keeps it strictly below the next
        // midnight.
        QCOMPARE(EndOfDay(d).toWallClock(), QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59, 999), Qt::UTC));
        QVERIFY(EndOfDay(d) < dt(2024, 4, 1));
        QCOMPARE(YearOfDate(d), 2024);
        QCOMPARE(MonthOfDate(d), 3);
        QCOMPARE(DayOfDate(d), 31);
        std::uint16_t y = 0, m = 0, day = 0;
        DecodeDateYMD(d, y, m, day);
        QCOMPARE(QList<int>({y, m, day}), QList<int>({2024, 3, 31}));
        std::uint16_t h = 0, mi = 0, s = 0;
        DecodeTimeHMS(d, h, mi, s);
        QCOMPARE(QList<int>({h, mi, s}), QList<int>({14, 45, 10}));
    }

    // The two parts agree with the date and the time the value stands for, also before the epoch
    // and for a value a fraction of a millisecond below midnight.
    void dayAndTimeParts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<qint64>("datePart");
        QTest::addColumn<double>("timePart");
        QTest::newRow("afternoon") << 45382.75 << qint64(45382) << 0.75;
        QTest::newRow("midnight") << 45382.0 << qint64(45382) << 0.0;
        // Below zero the fraction still counts forward from midnight: -1.25 is day -1 at 06:00.
        // Adding the two parts would give -0.75, so the sum checked in partsOfADay does not hold
        // for times before the epoch.
        QTest::newRow("before the epoch") << -1.25 << qint64(-1) << 0.25;
        QTest::newRow("before the epoch, midnight") << -2.0 << qint64(-2) << 0.0;
        // The value lies 0.3 ms before midnight. Rounded to whole milliseconds it is the next day,
        // and both parts must agree on that: day 45383 with time 0, not day 45382 with time 0.
        QTest::newRow("rounds up to midnight") << 45382.0 + (86400000.0 - 0.3) / 86400000.0 << qint64(45383) << 0.0;
    }
    void dayAndTimeParts()
    {
        QFETCH(double, value);
        QFETCH(qint64, datePart);
        QFETCH(double, timePart);
        const TDateTime d(value);
        QCOMPARE(DatePart(d), datePart);
        QCOMPARE(TimePart(d), timePart);
        // A day has 1440 minutes, so 0.75 gives 1080 and 0.25 gives 360. These fractions are exact
        // in binary, so the cut to int loses nothing.
        QCOMPARE(TimeToMinutes(d), int(timePart * 1440));
    }

    void combineDateTime()
    {
        // The first argument gives the time and the second the date. Both carry a part that must
        // be dropped, here the year 1999 and the 23:00.
        const TDateTime time = dt(1999, 1, 1, 7, 8, 9, 10);
        const TDateTime date = dt(2024, 12, 24, 23, 0);
        QCOMPARE(CombineDateTime(time, date).toWallClock(), QDateTime(QDate(2024, 12, 24), QTime(7, 8, 9, 10), Qt::UTC));
        // A bare time of day, which has no date of its own, works as the first argument too.
        QCOMPARE(CombineDateTime(EncodeHourMinute(18, 0), date).toWallClock(),
                 QDateTime(QDate(2024, 12, 24), QTime(18, 0), Qt::UTC));
    }

    void currentYear()
    {
        // The first moment of a year, which a shift by a time zone could push back into 2036.
        SetClock([] { return QDateTime(QDate(2037, 1, 1), QTime(0, 0)); });
        QCOMPARE(CurrentYear(), 2037);
    }

    void lastSundays_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<QDate>("march");
        QTest::addColumn<QDate>("october");
        QTest::newRow("2024") << 2024 << QDate(2024, 3, 31) << QDate(2024, 10, 27);
        QTest::newRow("2025") << 2025 << QDate(2025, 3, 30) << QDate(2025, 10, 26);
        // 25 October is the earliest day the last Sunday of a 31-day month can fall on.
        QTest::newRow("2026") << 2026 << QDate(2026, 3, 29) << QDate(2026, 10, 25);
        // When the 31st is itself a Sunday it must be the result, and not the Sunday a week
        // before.
        QTest::newRow("2027 (31 October is a Sunday)") << 2027 << QDate(2027, 3, 28) << QDate(2027, 10, 31);
        QTest::newRow("2030 (31 March is a Sunday)") << 2030 << QDate(2030, 3, 31) << QDate(2030, 10, 27);
    }
    void lastSundays()
    {
        QFETCH(int, year);
        QFETCH(QDate, march);
        QFETCH(QDate, october);
        QCOMPARE(LastSundayOfMarch(year), TDateTime::fromDate(march));
        QCOMPARE(LastSundayOfOctober(year), TDateTime::fromDate(october));
    }

    void germanNames_data()
    {
        // Days count from 1 for Sunday to 7 for Saturday, unlike QDate::dayOfWeek(), which starts
        // with 1 for Monday. The number is passed on to the two day name functions, so all three
        // must keep the same counting.
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("dayOfWeek");
        QTest::addColumn<QString>("shortDay");
        QTest::addColumn<QString>("longDay");
        QTest::addColumn<QString>("month");
        QTest::newRow("Sunday") << QDate(2024, 3, 31) << 1 << "So" << "Sonntag" << QString::fromUtf8("März");
        QTest::newRow("Monday") << QDate(2024, 1, 1) << 2 << "Mo" << "Montag" << "Januar";
        QTest::newRow("Thursday") << QDate(2024, 5, 30) << 5 << "Do" << "Donnerstag" << "Mai";
        QTest::newRow("Saturday") << QDate(2024, 12, 28) << 7 << "Sa" << "Samstag" << "Dezember";
    }
    void germanNames()
    {
        QFETCH(QDate, date);
        QFETCH(int, dayOfWeek);
        QFETCH(QString, shortDay);
        QFETCH(QString, longDay);
        QFETCH(QString, month);
        const TDateTime d = TDateTime::fromDate(date);
        QCOMPARE(DayOfWeek(d), dayOfWeek);
        QCOMPARE(GermanShortDayName(dayOfWeek), shortDay);
        QCOMPARE(GermanLongDayName(dayOfWeek), longDay);
        QCOMPARE(GermanMonthName(date.month()), month);
    }

    // Indexes just outside 1 to 12 and 1 to 7 give an empty text, so a caller needs no range check
    // of its own.
    void germanNamesOutOfRange()
    {
        QCOMPARE(GermanMonthName(0), QString());
        QCOMPARE(GermanMonthName(13), QString());
        QCOMPARE(GermanShortDayName(0), QString());
        QCOMPARE(GermanLongDayName(8), QString());
    }
};

// Creates a QCoreApplication without a GUI, which is enough because no widget is used here.
QTEST_GUILESS_MAIN(TestDateHelpers)
#include "tst_helpers_date.moc"
