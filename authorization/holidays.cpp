/*
 * Works out which public holiday, if any, falls on a date in a given region. The holidays of one
 * year are entered by number into a table indexed by day of the year, where 0 means an ordinary
 * day. SetDate looks the day up and rebuilds the table when the year changes; SetRegion rebuilds
 * it at once. The numbers 1 to 19 tie together the names, the membership columns and the date
 * rules, so all three must keep the same numbering.
 */
#include "authorization/holidays.h"

namespace tav {

namespace {

const char* const Names[HolidayCount] = {
    "Neujahr",          "Maifeiertag",    "Tag der deutschen Einheit", "Allerheiligen",  "1. Weihnachtstag",
    "2. Weihnachtstag", "Karfreitag",     "Ostermontag",               "Christi Himmelfahrt", "Pfingstmontag",
    "Fronleichnam",     "Heilige 3 Könige", "Mariä Himmelfahrt",       "Reformationstag", "Buß- und Bettag",
    "Heilig Abend",     "Maria Empfängnis", "Nationalfeiertag",        "Silvester",
};

// Which holidays (columns 1 .. 19) each region (rows in TRegion order) observes.
constexpr bool X = true;
constexpr bool o = false;
constexpr bool Membership[RegionCount][HolidayCount] = {
    //1 2  3  4  5  6  7  8  9  10 11 12 13 14 15 16 17 18 19
    {X, X, X, X, X, X, X, X, X, X, X, X, o, o, o, o, o, o, o}, // BadenWuertenberg
    {X, X, X, X, X, X, X, X, X, X, X, X, X, o, o, o, o, o, o}, // Bayern
    {X, X, X, o, X, X, X, X, X, X, o, o, o, o, o, o, o, o, o}, // Berlin
    {X, X, X, o, X, X, X, X, X, X, o, o, o, X, o, o, o, o, o}, // Brandenburg
    {X, X, X, o, X, X, X, X, X, X, o, o, o, o, o, o, o, o, o}, // Bremen
    {X, X, X, o, X, X, X, X, X, X, o, o, o, o, o, o, o, o, o}, // Hamburg
    {X, X, X, o, X, X, X, X, X, X, X, o, o, o, o, o, o, o, o}, // Hessen
    {X, X, X, o, X, X, X, X, X, X, o, o, o, X, o, o, o, o, o}, // MecklenburgVorpommern
    {X, X, X, o, X, X, X, X, X, X, o, o, o, o, o, o, o, o, o}, // Niedersachsen
    {X, X, X, X, X, X, X, X, X, X, X, o, o, o, o, o, o, o, o}, // NordrheinWestfalen
    {X, X, X, X, X, X, X, X, X, X, X, o, o, o, o, o, o, o, o}, // RheinlandPfalz
    {X, X, X, X, X, X, X, X, X, X, X, o, X, o, o, o, o, o, o}, // Saarland
    {X, X, X, o, X, X, X, X, X, X, o, o, o, X, X, o, o, o, o}, // Sachsen
    {X, X, X, o, X, X, X, X, X, X, o, X, o, X, o, o, o, o, o}, // SachsenAnhalt
    {X, X, X, o, X, X, X, X, X, X, o, o, o, o, o, o, o, o, o}, // SchleswigHolstein
    {X, X, X, o, X, X, X, X, X, X, o, o, o, X, o, o, o, o, o}, // Thueringen
    {X, X, o, X, X, X, o, X, X, X, X, X, X, o, o, X, X, X, X}, // Oesterreich
};

// Later numbers win a day that two holidays share.
constexpr int WriteOrder[HolidayCount] = {1, 2, 3, 4, 15, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 19, 17, 18};

// Numbers 7 to 11 move with Easter: for 31 March 2024 they give 29 March, 1 April, 9 May, 20 May
// and 30 May. An invalid easter makes these dates invalid too.
QDate holidayDate(int number, int year, const QDate& easter)
{
    switch (number) {
    case 1: return QDate(year, 1, 1);
    case 2: return QDate(year, 5, 1);
    case 3: return QDate(year, 10, 3);
    case 4: return QDate(year, 11, 1);
    case 5: return QDate(year, 12, 25);
    case 6: return QDate(year, 12, 26);
    case 7: return easter.addDays(-2);
    case 8: return easter.addDays(1);
    case 9: return easter.addDays(39);
    case 10: return easter.addDays(50);
    case 11: return easter.addDays(60);
    case 12: return QDate(year, 1, 6);
    case 13: return QDate(year, 8, 15);
    case 14: return QDate(year, 10, 31);
    case 15: return RepentanceDay(year);
    case 16: return QDate(year, 12, 24);
    case 17: return QDate(year, 12, 8);
    case 18: return QDate(year, 10, 26);
    case 19: return QDate(year, 12, 31);
    default: return QDate();
    }
}

} // namespace

QStringList RegionNames()
{
    // Same order as the rows of Membership, so a position in this list matches the region's row;
    // change the order in both or in neither.
    return {QStringLiteral("Baden Württemberg"), QStringLiteral("Bayern"), QStringLiteral("Berlin"), QStringLiteral("Brandenburg"),
            QStringLiteral("Bremen"), QStringLiteral("Hamburg"), QStringLiteral("Hessen"), QStringLiteral("Mecklenburg Vorpommern"),
            QStringLiteral("Niedersachsen"), QStringLiteral("NordrheinWestfalen"), QStringLiteral("Rheinland Pfalz"),
            QStringLiteral("Saarland"), QStringLiteral("Sachsen"), QStringLiteral("Sachsen Anhalt"), QStringLiteral("Schleswig Holstein"),
            QStringLiteral("Thueringen"), QStringLiteral("Österreich")};
}

QString HolidayNumberName(int number)
{
    return number >= 1 && number <= HolidayCount ? QString::fromUtf8(Names[number - 1]) : QString();
}

QDate EasterSunday(int year)
{
    // Outside this range the result is an invalid date, which buildYear passes over.
    if (year < 1 || year > 9999)
        return QDate();
    // Integer arithmetic for the Gregorian Easter; the divisions must truncate. For 2024: a = 10,
    // h = 4, l = 5, m = 0, and 4 + 5 + 114 = 123 gives month 3 and day 30 + 1, so 31 March.
    const int a = year % 19;
    const int b = year / 100;
    const int c = year % 100;
    const int d = b / 4;
    const int e = b % 4;
    const int f = (b + 8) / 25;
    const int g = (b - f + 1) / 3;
    const int h = (19 * a + b - d - g + 15) % 30;
    const int i = c / 4;
    const int k = c % 4;
    // The 32 keeps the dividend from going negative, as h is at most 29 and k at most 3; a
    // negative remainder would spoil the date.
    const int l = (32 + 2 * e + 2 * i - h - k) % 7;
    const int m = (a + 11 * h + 22 * l) / 451;
    const int month = (h + l - 7 * m + 114) / 31;
    const int day = (h + l - 7 * m + 114) % 31 + 1;
    return QDate(year, month, day);
}

QDate RepentanceDay(int year)
{
    const QDate christmas(year, 12, 25);
    const int w = christmas.dayOfWeek() % 7 + 1; // 1 = Sunday .. 7 = Saturday
    // The last Sunday strictly before 25 December, so a Christmas on Sunday goes back a full week.
    // 32 days earlier is a Wednesday: 2024 gives 22 December and 20 November, 2022 gives 18
    // December and 16 November.
    const QDate lastSunday = w == 1 ? christmas.addDays(-7) : christmas.addDays(-(w - 1));
    return lastSunday.addDays(-32);
}

// Gives m_date a value from the start, since SetRegion reads its year.
THolidays::THolidays() { SetDate(TDateTime::today()); }

void THolidays::buildYear(int year)
{
    m_table.fill(0);
    m_tableYear = year;
    const QDate easter = EasterSunday(year);
    for (int number : WriteOrder) {
        if (!Membership[m_region][number - 1])
            continue;
        const QDate d = holidayDate(number, year, easter);
        // A later write replaces an earlier one. In 2008 Easter was 23 March, so number 9 fell on
        // 1 May and, written after number 2, names that day.
        if (d.isValid() && d.year() == year)
            m_table[std::size_t(d.dayOfYear())] = number;
    }
}

void THolidays::SetDate(TDateTime date)
{
    const QDate d = date.date();
    // A rejected date leaves the previous date and holiday name in place; only OnInvalidDate tells
    // the caller.
    if (!(date.value() > 0) || !d.isValid() || d.year() > 9999) {
        if (OnInvalidDate)
            OnInvalidDate(this);
        return;
    }
    m_date = date;
    if (d.year() != m_tableYear)
        buildYear(d.year());
    m_holidayName.clear();
    const int number = m_table[std::size_t(d.dayOfYear())];
    if (number != 0) {
        m_holidayName = HolidayNumberName(number);
        // Called after date and name are set, and again whenever SetDate meets a holiday, even for
        // the same date.
        if (OnHoliday)
            OnHoliday(this, m_holidayName);
    }
}

void THolidays::SetRegion(TRegion region)
{
    // Used directly as a row index into Membership, so it must lie between 0 and RegionCount - 1.
    m_region = region;
    // Needed because SetDate rebuilds only for a new year and would keep the old region's table.
    // The SetDate after it refreshes the name and may call OnHoliday.
    buildYear(m_date.date().year());
    SetDate(m_date);
}

} // namespace tav
