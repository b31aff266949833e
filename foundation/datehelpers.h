#pragma once
// Date and time helpers on the suite's date-time value (days since 1899-12-30, the fraction
// being the time of day) and the German month and weekday names.
#include "foundation/platform/tavdatetime.h"

#include <QString>
#include <cstdint>

namespace tav {

// German names; month 1 = "Januar", weekday 1 = Sunday ("So" / "Sonntag"). Empty outside the range.
QString GermanMonthName(int month);
QString GermanShortDayName(int dayOfWeek);
QString GermanLongDayName(int dayOfWeek);
// 1 = Sunday ... 7 = Saturday, the index of the German day names.
int DayOfWeek(TDateTime d);

// The locale's short date pattern in upper case with two-digit day and month and four-digit
// year ("DD.MM.YYYY" in German, "MM/DD/YYYY" in US English).
QString GetLongDateFormat();
// The same pattern with a two-digit year ("DD.MM.YY").
QString GetShortYearDateFormat();
// GetLongDateFormat as a pattern of Qt's date texts and date edits ("dd.MM.yyyy" in German):
// every date the programs show is written in it.
QString DisplayDateFormat();
// DisplayDateFormat, a blank and the time "HH:mm:ss".
QString DisplayDateTimeFormat();
// The date in the pattern of GetLongDateFormat; empty when the day part is not above 0.
QString DateToText(TDateTime date);
// "HH:MM".
QString TimeToText(TDateTime time);
// The date as DateToText, a blank and the time "HH:MM:SS" (the date-and-time text of lists).
QString DateTimeToText(TDateTime dateTime);
// "YYYYMMDDhhmm".
QString DateTimeStamp(TDateTime dateTime);

int CurrentYear();
bool IsLeapYear(int year);
// 0 for a month outside 1-12.
int DaysInMonth(int year, int month);

// Hour * 60 + minute of the time of day.
int TimeToMinutes(TDateTime time);
// The same, but exactly 00:00:00.000 is the end of the day: 1440.
int TimeToMinutes24(TDateTime time);
// A time of day with seconds 0; 24:00 gives one whole day.
TDateTime EncodeHourMinute(int hour, int minute);
void DecodeTimeHMS(TDateTime time, std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second);
void DecodeDateYMD(TDateTime date, std::uint16_t& year, std::uint16_t& month, std::uint16_t& day);

// Whole days and the time-of-day fraction, both as date() and time() of the value read them
// (to the millisecond).
qint64 DatePart(TDateTime d);
double TimePart(TDateTime d);

// The date-time value of the parts; the current time when they give no valid date and time.
TDateTime MakeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
TDateTime StartOfDay(TDateTime d); // 00:00:00.000
TDateTime EndOfDay(TDateTime d);   // 23:59:59.999

int YearOfDate(TDateTime d);
int MonthOfDate(TDateTime d);
int DayOfDate(TDateTime d);

// The date of Date with the time of day of Time.
TDateTime CombineDateTime(TDateTime time, TDateTime date);

// The last Sunday of March / October of the year (00:00).
TDateTime LastSundayOfMarch(int year);
TDateTime LastSundayOfOctober(int year);

} // namespace tav
