// Public holidays per region and year: every day of the year set as the date, compared with a
// list built here from the holiday and region tables, a literal Easter Sunday and a literal
// repentance day per year; Easter for every year up to 9999 against Gauss' general rule;
// invalid dates and the region change.
#include "authorization/holidays.h"

#include <QTest>

using namespace tav;

namespace {

// The holidays: name and, for fixed ones, month and day; moving ones by their Easter offset.
struct HolidayDef {
    // Holds UTF-8, since some names have umlauts; expectedList converts it with fromUtf8.
    const char* name;
    int month;  // 0: moves with Easter (offset) or is the repentance day (month -1)
    int day;    // day of the month, or the offset from Easter Sunday
};
// The region lists count from 1, so number n is Defs[n - 1]: 9 is Christi Himmelfahrt, 15 is the
// repentance day. Inserting an entry in the middle would shift the numbers in Regions and
// WriteOrder.
const HolidayDef Defs[19] = {
    {"Neujahr", 1, 1},          {"Maifeiertag", 5, 1},       {"Tag der deutschen Einheit", 10, 3}, {"Allerheiligen", 11, 1},
    {"1. Weihnachtstag", 12, 25}, {"2. Weihnachtstag", 12, 26}, {"Karfreitag", 0, -2},             {"Ostermontag", 0, 1},
    {"Christi Himmelfahrt", 0, 39}, {"Pfingstmontag", 0, 50},  {"Fronleichnam", 0, 60},             {"Heilige 3 Könige", 1, 6},
    {"Mariä Himmelfahrt", 8, 15}, {"Reformationstag", 10, 31}, {"Buß- und Bettag", -1, 0},         {"Heilig Abend", 12, 24},
    {"Maria Empfängnis", 12, 8}, {"Nationalfeiertag", 10, 26}, {"Silvester", 12, 31},
};

// The holiday numbers of each region.
const QList<QList<int>> Regions = {
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
    {1, 2, 3, 5, 6, 7, 8, 9, 10},
    {1, 2, 3, 5, 6, 7, 8, 9, 10, 14},
    {1, 2, 3, 5, 6, 7, 8, 9, 10},
    {1, 2, 3, 5, 6, 7, 8, 9, 10},
    {1, 2, 3, 5, 6, 7, 8, 9, 10, 11},
    {1, 2, 3, 5, 6, 7, 8, 9, 10, 14},
    {1, 2, 3, 5, 6, 7, 8, 9, 10},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
    {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13},
    {1, 2, 3, 5, 6, 7, 8, 9, 10, 14, 15},
    {1, 2, 3, 5, 6, 7, 8, 9, 10, 12, 14},
    {1, 2, 3, 5, 6, 7, 8, 9, 10},
    {1, 2, 3, 5, 6, 7, 8, 9, 10, 14},
    {1, 2, 4, 5, 6, 8, 9, 10, 11, 12, 13, 16, 17, 18, 19},
};
// Labels for the data rows, in the same order as Regions. The index is also cast to TRegion, so
// all three orders have to agree.
const char* const RegionIds[17] = {"BadenWuertenberg", "Bayern", "Berlin", "Brandenburg", "Bremen", "Hamburg",
                                   "Hessen", "MecklenburgVorpommern", "Niedersachsen", "NordrheinWestfalen", "RheinlandPfalz",
                                   "Saarland", "Sachsen", "SachsenAnhalt", "SchleswigHolstein", "Thueringen", "Oesterreich"};
// When two holidays share a date the later entry here wins. Number 2 stands before 9, so 1 May
// 2008 is Christi Himmelfahrt and not Maifeiertag.
const int WriteOrder[19] = {1, 2, 3, 4, 15, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 19, 17, 18};

// From a calendar: Easter Sunday and the repentance day of each year.
struct YearFacts {
    int year;
    QDate easter;
    QDate repentance;
};
// Chosen for their edges: 1913 and 2008 put Ascension on 1 May, 1981 and 2049 hit the two
// exceptions in Gauss' rule, 1900 and 2100 are centuries without a leap day, and 2038 has the
// latest possible Easter, 25 April.
const QList<YearFacts> Years = {
    {1900, {1900, 4, 15}, {1900, 11, 21}}, {1913, {1913, 3, 23}, {1913, 11, 19}}, {1981, {1981, 4, 19}, {1981, 11, 18}},
    {2000, {2000, 4, 23}, {2000, 11, 22}}, {2008, {2008, 3, 23}, {2008, 11, 19}}, {2011, {2011, 4, 24}, {2011, 11, 16}},
    {2019, {2019, 4, 21}, {2019, 11, 20}}, {2023, {2023, 4, 9}, {2023, 11, 22}},  {2024, {2024, 3, 31}, {2024, 11, 20}},
    {2038, {2038, 4, 25}, {2038, 11, 17}}, {2049, {2049, 4, 18}, {2049, 11, 17}}, {2099, {2099, 4, 12}, {2099, 11, 18}},
    {2100, {2100, 3, 28}, {2100, 11, 17}},
};

using DayList = QList<QPair<QDate, QString>>;

DayList expectedList(int region, const YearFacts& y)
{
    // The map does two jobs: a second holiday on a date overwrites the first, and iterating gives
    // the days in calendar order.
    QMap<QDate, QString> days;
    for (int number : WriteOrder) {
        if (!Regions[region].contains(number))
            continue;
        const HolidayDef& h = Defs[number - 1];
        // Picks the date by month: above 0 it is fixed, 0 counts from Easter, and -1 takes the
        // literal day. For Karfreitag 2024 that is 31 March minus 2, so 29 March.
        const QDate d = h.month > 0 ? QDate(y.year, h.month, h.day) : h.month == 0 ? y.easter.addDays(h.day) : y.repentance;
        days[d] = QString::fromUtf8(h.name);
    }
    DayList out;
    for (auto it = days.cbegin(); it != days.cend(); ++it)
        out << qMakePair(it.key(), it.value());
    return out;
}

// Gauss' rule with the century terms M and N, written apart from the program's rule.
QDate gaussEaster(int y)
{
    const int k = y / 100;
    const int p = (13 + 8 * k) / 25;
    const int q = k / 4;
    const int M = (15 - p + k - q) % 30;
    const int N = (4 + k - q) % 7;
    const int d = (19 * (y % 19) + M) % 30;
    const int e = (2 * (y % 4) + 4 * (y % 7) + 6 * d + N) % 7;
    // The plain rule would give 26 April here, which is moved back a week. In 1981 d is 29 and e
    // is 6, so Easter is 19 April.
    if (d == 29 && e == 6)
        return QDate(y, 4, 19);
    // The second exception moves 25 April to 18 April. In 2049 d is 28, e is 6 and M is 24; (11 *
    // 24 + 11) % 30 is 5, below 19.
    if (d == 28 && e == 6 && (11 * M + 11) % 30 < 19)
        return QDate(y, 4, 18);
    return QDate(y, 3, 22).addDays(d + e);
}

} // namespace

// These tests need no database: they set Date and Region on a THolidays object and read back the
// name and the callbacks.
class TestHolidays : public QObject {
    Q_OBJECT
private slots:
    void yearPerRegion_data();
    void yearPerRegion();
    void easterEveryYear();
    void invalidDates();
    void regionChangeFiresOnHoliday();
};

void TestHolidays::yearPerRegion_data()
{
    QTest::addColumn<int>("region");
    QTest::addColumn<int>("yearIndex");
    // 17 regions times 13 years give 221 rows, labelled like "Bayern/2008".
    for (int r = 0; r < 17; ++r)
        for (int i = 0; i < Years.size(); ++i)
            QTest::addRow("%s/%d", RegionIds[r], Years[i].year) << r << i;
}

void TestHolidays::yearPerRegion()
{
    QFETCH(int, region);
    QFETCH(int, yearIndex);
    const YearFacts& y = Years[yearIndex];
    THolidays h;
    h.SetRegion(TRegion(region));
    DayList found;
    QString fired;
    h.OnHoliday = [&](THolidays*, const QString& name) { fired = name; };
    for (QDate d(y.year, 1, 1); d.year() == y.year; d = d.addDays(1)) {
        // Emptied before each day, so on an ordinary day the comparison with the empty HolidayName
        // shows that the callback stayed silent.
        fired.clear();
        h.SetDate(TDateTime::fromDate(d));
        QCOMPARE(fired, h.HolidayName());
        QVERIFY(h.SpecialdayName().isEmpty());
        if (!h.HolidayName().isEmpty())
            found << qMakePair(d, h.HolidayName());
    }
    // Both lists run by date, so a missing, extra or misnamed day makes them differ.
    QCOMPARE(found, expectedList(region, y));

    // The cases that matter, stated once more in plain words.
    const auto nameOn = [&](const QDate& d) {
        h.SetDate(TDateTime::fromDate(d));
        return h.HolidayName();
    };
    if ((y.year == 1913 || y.year == 2008) && region != rOesterreich)
        QCOMPARE(nameOn(QDate(y.year, 5, 1)), QStringLiteral("Christi Himmelfahrt"));
    if (region == rBayern)
        QCOMPARE(nameOn(QDate(y.year, 8, 15)), QStringLiteral("Mariä Himmelfahrt"));
    if (region == rBerlin)
        QCOMPARE(nameOn(QDate(y.year, 8, 15)), QString());
    if (region == rOesterreich) {
        QCOMPARE(nameOn(QDate(y.year, 12, 8)), QStringLiteral("Maria Empfängnis"));
        QCOMPARE(nameOn(QDate(y.year, 10, 26)), QStringLiteral("Nationalfeiertag"));
        QCOMPARE(nameOn(QDate(y.year, 12, 24)), QStringLiteral("Heilig Abend"));
        QCOMPARE(nameOn(QDate(y.year, 12, 31)), QStringLiteral("Silvester"));
        // Austria's list lacks numbers 3 and 7, so neither 3 October nor Good Friday may have a
        // name there.
        QCOMPARE(nameOn(QDate(y.year, 10, 3)), QString());
        QCOMPARE(nameOn(y.easter.addDays(-2)), QString());
    }
}

void TestHolidays::easterEveryYear()
{
    for (int y = 1900; y <= 9999; ++y)
        QCOMPARE(EasterSunday(y), gaussEaster(y));
    // Literal dates besides the loop, in case both rules shared a mistake. 1981 and 2049 are the
    // exception years.
    QCOMPARE(EasterSunday(2100), QDate(2100, 3, 28));
    QCOMPARE(EasterSunday(1981), QDate(1981, 4, 19));
    QCOMPARE(EasterSunday(2049), QDate(2049, 4, 18));
    // The repentance day is the Wednesday before 23 November; 2023 has the latest possible date,
    // the 22nd.
    QCOMPARE(RepentanceDay(2024), QDate(2024, 11, 20));
    QCOMPARE(RepentanceDay(2023), QDate(2023, 11, 22));
}

void TestHolidays::invalidDates()
{
    THolidays h;
    // A valid holiday comes first, so the loop can show that a refused date leaves both the date
    // and its name alone.
    h.SetDate(TDateTime::fromDate(QDate(2024, 1, 1)));
    int invalid = 0;
    h.OnInvalidDate = [&](THolidays*) { ++invalid; };
    for (double v : {0.0, -1.0}) {
        h.SetDate(TDateTime(v));
        QCOMPARE(h.Date().date(), QDate(2024, 1, 1));
        QCOMPARE(h.HolidayName(), QStringLiteral("Neujahr"));
    }
    // One call for each refused value. The counter must stay at 2 for the two valid limits that
    // follow.
    QCOMPARE(invalid, 2);
    h.SetDate(TDateTime(1.0)); // 1899-12-31, the first valid day
    QCOMPARE(invalid, 2);
    QCOMPARE(h.Date().date(), QDate(1899, 12, 31));
    h.SetDate(TDateTime::fromDate(QDate(9999, 12, 31)));
    QCOMPARE(invalid, 2);
}

void TestHolidays::regionChangeFiresOnHoliday()
{
    THolidays h;
    QCOMPARE(h.Region(), rSachsenAnhalt);
    // 15 August is no holiday in the default region but is one in Bayern, so the region change
    // alone alters the result.
    h.SetDate(TDateTime::fromDate(QDate(2024, 8, 15)));
    QCOMPARE(h.HolidayName(), QString());
    QStringList fired;
    h.OnHoliday = [&](THolidays*, const QString& name) { fired << name; };
    // The new region is applied to the date already set, and the callback fires without another
    // SetDate.
    h.SetRegion(rBayern);
    QCOMPARE(fired, QStringList{QStringLiteral("Mariä Himmelfahrt")});
    h.SetRegion(rBerlin);
    QCOMPARE(h.HolidayName(), QString());
    // Losing the holiday through a region change clears the name but does not fire the callback
    // again.
    QCOMPARE(fired.size(), 1);
}

QTEST_MAIN(TestHolidays)
#include "tst_holidays.moc"
