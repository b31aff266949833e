#pragma once
// The rules of time recording without the database: pairing come and go stamps, spreading the
// pairs over calendar days, the balance and period texts, the presence status line.
//
// Pairing: a "Kommt" opens a pair (a second "Kommt" keeps the first as its start and is reported
// as an error line); a "Geht" closes an open pair (a "Geht" without an open pair is reported);
// any other event closes nothing and leaves the person out. A closed pair adds its span to the
// balance and is spread over the days it touches: the earlier day's part ends at 23:59:59.999,
// the later day's part starts at 00:00; a day keeps at most MaxDayIntervals intervals.
//
// Stamps are wall-clock times; a span is the time that passed between them (MSecsPassed), so a
// night across the switch to summer time counts an hour less than its clock times, one across
// the switch back an hour more. A day's part that ends at 23:59:59.999 counts up to midnight, so
// the day totals of a pair add up to its span.
#include "foundation/platform/tavdatetime.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace tav {

// tblevent.event.
enum TStampEvent : int {
    EventCome = 1, // "Kommt"
    EventGo = 2,   // "Geht"
};

constexpr int MaxDayIntervals = 10;

// The intervals of one calendar day.
struct Teventtime {
    int Count = 0;
    TDateTime Start[MaxDayIntervals];
    TDateTime End[MaxDayIntervals];
    // The time that passed in the intervals, in days.
    double Total() const { return Worked; }
    // False (and nothing added) when the day is full. passed: the time the interval took, in days.
    bool Add(TDateTime start, TDateTime end, double passed);

private:
    double Worked = 0.0;
};

// One day of a person in a day table.
struct TDayEntry {
    QString PersId;
    QDate Day;
    Teventtime Times;
};
// Days in date order; for several persons the persons' blocks follow each other.
using TDayTable = QList<TDayEntry>;

// One row of tblevent.
struct TStampRecord {
    TDateTime When;
    int Event = 0;
    QString Remark;
};

// What the pairing walk gives.
struct TPairing {
    double Balance = 0.0;   // days
    QStringList ErrorLines; // the error protocol
    QStringList EventLines; // date|time|"kommt"/"geht"/""|remark, one per event
    bool Present = false;   // the last event was a "Kommt"
};

// Appends one entry per calendar day from the date of from to the date of until; the index of the
// first appended entry.
int AddPeriodDays(TDayTable& table, const QString& persId, TDateTime from, TDateTime until);

// Walks the events (in time order) of the person whose block starts at blockStart in the table.
// Pairs are spread from periodStart on (a start before it is moved to it).
TPairing PairEvents(const QList<TStampRecord>& events, TDateTime periodStart, TDayTable& table, int blockStart);

// Spreads [start, end] over the block's days (the part of each day ending at 23:59:59.999 when
// the end lies on a later day). Days outside the block and full days are skipped.
void SpreadInterval(TDateTime start, TDateTime end, TDayTable& table, int blockStart);

// Hours and minutes of a span in days, seconds dropped: hours = whole days * 24 + hours, at
// least two digits; minutes two digits.
QString FormatHoursMinutes(double days);
// "Saldo  " + FormatHoursMinutes.
QString BalanceText(double days);
// "HH:MM" of a time of day.
QString ClockText(TDateTime time);
// "HH:MM:SS" of a time of day (event lists and error lines).
QString ClockTextSeconds(TDateTime time);
// The short date text used for day keys, lists and exports.
QString DayText(const QDate& day);

// The period used when none was chosen: the first day of the previous month (December of the
// previous year in January) 00:00:00.000 to today 23:59:59.999.
void DefaultPeriod(TDateTime now, TDateTime& from, TDateTime& until);

// "Es ist keine Person anwesend" / "Es ist eine Person anwesend" / "Es sind n Personen anwesend",
// then "  [Stand " + time + "]".
QString PresenceStatusText(int presentCount, TDateTime now);

// How many rows a delete removed, for the user.
QString DeletedCountText(int rows);

} // namespace tav
