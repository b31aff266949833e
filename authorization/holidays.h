#pragma once
// The public holidays of the German federal states and Austria: given a date, whether it is a
// holiday and its name. No database; the holiday editor fills three years with it.
#include "foundation/platform/tavdatetime.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace tav {

enum TRegion : int {
    rBadenWuertenberg,
    rBayern,
    rBerlin,
    rBrandenburg,
    rBremen,
    rHamburg,
    rHessen,
    rMecklenburgVorpommern,
    rNiedersachsen,
    rNordrheinWestfalen,
    rRheinlandPfalz,
    rSaarland,
    rSachsen,
    rSachsenAnhalt,
    rSchleswigHolstein,
    rThueringen,
    rOesterreich,
};
constexpr int RegionCount = 17;
constexpr int HolidayCount = 19;

// The names of the regions as the holiday editor offers them, in TRegion order.
QStringList RegionNames();
// The name of holiday number 1 .. 19; empty otherwise.
QString HolidayNumberName(int number);
// Easter Sunday by the Gregorian rule (with its century terms); an invalid date outside 1 .. 9999.
QDate EasterSunday(int year);
// The Wednesday 32 days before the last Sunday before 25 December.
QDate RepentanceDay(int year);

class THolidays {
public:
    THolidays(); // region rSachsenAnhalt, Date today

    TDateTime Date() const { return m_date; }
    // A date from 1899-12-31 to 9999-12-31 is stored and looked up (OnHoliday for a holiday);
    // another one fires OnInvalidDate and changes nothing.
    void SetDate(TDateTime date);
    TRegion Region() const { return m_region; }
    // Rebuilds the year and sets Date again.
    void SetRegion(TRegion region);
    QString HolidayName() const { return m_holidayName; }
    QString SpecialdayName() const { return QString(); }

    std::function<void(THolidays*, const QString&)> OnHoliday;
    std::function<void(THolidays*)> OnInvalidDate;

private:
    void buildYear(int year);
    TDateTime m_date;
    TRegion m_region = rSachsenAnhalt;
    QString m_holidayName;
    int m_tableYear = 0;
    std::array<int, 367> m_table{}; // holiday number per day of the year (1 .. 366)
};

} // namespace tav
