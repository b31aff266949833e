/*
 * Turns a person's stamps into a balance, protocol lines and a table of day intervals, and formats
 * the results as text. AddPeriodDays must come first: it appends one entry per day and returns the
 * block index that PairEvents passes on to SpreadInterval. Time points and spans are in days, with
 * spans measured through MSecsPassed. The table is shared by the persons' blocks, so writes are
 * checked against person and day.
 */
#include "timerec/timecore.h"

#include "foundation/datehelpers.h"
#include "foundation/translate.h"

#include <cmath>

namespace tav {

namespace {

constexpr qint64 MsPerMinute = 60 * 1000;
constexpr double MsPerDay = 24.0 * 60 * 60 * 1000;

// Whole milliseconds of a span in days (the stored values carry milliseconds, not less).
qint64 SpanMs(double days) { return qint64(std::llround(days * MsPerDay)); }

// The time that passed from one stamp to another, in days.
double DaysPassed(TDateTime from, TDateTime to) { return double(MSecsPassed(from, to)) / MsPerDay; }

QString EventWord(int event)
{
    if (event == EventCome)
        return QStringLiteral("kommt");
    if (event == EventGo)
        return QStringLiteral("geht");
    return QString();
}

} // namespace

// A full day returns before anything changes, so Count, the arrays and Worked stay in step; an
// eleventh interval adds no time to the total either.
bool Teventtime::Add(TDateTime start, TDateTime end, double passed)
{
    if (Count >= MaxDayIntervals)
        return false;
    Start[Count] = start;
    End[Count] = end;
    Worked += passed;
    ++Count;
    return true;
}

// The index is taken before appending. If from lies after until, nothing is appended and the index
// equals the table size, which SpreadInterval rejects.
int AddPeriodDays(TDayTable& table, const QString& persId, TDateTime from, TDateTime until)
{
    const int first = int(table.size());
    for (QDate day = from.date(); day.isValid() && day <= until.date(); day = day.addDays(1))
        table.append(TDayEntry{persId, day, Teventtime()});
    return first;
}

void SpreadInterval(TDateTime start, TDateTime end, TDayTable& table, int blockStart)
{
    if (blockStart < 0 || blockStart >= table.size())
        return;
    const QString persId = table[blockStart].PersId;
    const QDate firstDay = table[blockStart].Day;
    const QDate endDay = end.date();
    // One pass per calendar day. 22:00 to 06:00 gives 22:00 to 23:59:59.999, counted as 2 hours up
    // to midnight, then 00:00 to 06:00 with 6 hours. An end at exactly 00:00 still adds an
    // interval of length 0 to its day.
    while (start.date() <= endDay) {
        const QDate day = start.date();
        const TDateTime midnight = StartOfDay(start) + 1.0;
        const qint64 offset = firstDay.daysTo(day);
        const qint64 index = blockStart + offset;
        // The distance in days is the index only because a block has one entry for each
        // consecutive day. The person check keeps days after the period out of the next person's
        // block.
        if (offset >= 0 && index < table.size() && table[index].PersId == persId && table[index].Day == day) {
            if (day < endDay)
                table[index].Times.Add(start, EndOfDay(start), DaysPassed(start, midnight));
            else
                table[index].Times.Add(start, end, DaysPassed(start, end));
        }
        start = midnight;
    }
}

TPairing PairEvents(const QList<TStampRecord>& events, TDateTime periodStart, TDayTable& table, int blockStart)
{
    TPairing result;
    bool in = false;
    TDateTime start;
    int last = 0;
    for (const TStampRecord& e : events) {
        const QString date = DayText(e.When.date());
        const QString time = ClockTextSeconds(e.When);
        bool completed = false;
        if (e.Event == EventCome) {
            // The error line names the earlier stamp, which also remains the start: "Kommt" at
            // 08:00 and 09:00, then "Geht" at 12:00, gives one error line and 4 hours.
            if (in)
                result.ErrorLines << QStringLiteral("\"Kommt\"-Stempelung am ") + DayText(start.date()) + QStringLiteral(" um ") +
                                         ClockTextSeconds(start) + QStringLiteral(" ohne \"Geht\"-Stempelung");
            else
                start = e.When;
            in = true;
        } else if (e.Event == EventGo) {
            if (in) {
                // Takes the full span, even from before the period; only the spreading below is
                // cut at periodStart. With "Kommt" at 22:00 the evening before and "Geht" at 06:00
                // on the first day, the balance grows by 8 hours, the table by 6.
                result.Balance += DaysPassed(start, e.When);
                completed = true;
            } else {
                result.ErrorLines << QStringLiteral("\"Geht\"-Stempelung am ") + date + QStringLiteral(" um ") + time +
                                         QStringLiteral(" ohne \"Kommt\"-Stempelung");
            }
            in = false;
        } else {
            in = false;
        }
        result.EventLines << QStringList{date, time, EventWord(e.Event), e.Remark}.join(QLatin1Char('|'));
        if (completed)
            SpreadInterval(start < periodStart ? periodStart : start, e.When, table, blockStart);
        last = e.Event;
    }
    // Without events last is still 0, so the person counts as absent. A final open "Kommt" sets
    // Present but adds nothing to the balance.
    result.Present = last == EventCome;
    return result;
}

QString FormatHoursMinutes(double days)
{
    // SpanMs rounds to whole milliseconds before the division cuts off; otherwise 8 hours held as
    // a fraction just below 8/24 could show as 07:59. 1.5 days are 2160 minutes and give 36:00.
    const qint64 minutes = SpanMs(days) / MsPerMinute;
    const qint64 hours = minutes / 60;
    return QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString BalanceText(double days) { return TranslateText(QStringLiteral("Saldo  ")) + FormatHoursMinutes(days); }

QString ClockText(TDateTime time) { return time.time().toString(QStringLiteral("HH:mm")); }

QString ClockTextSeconds(TDateTime time) { return time.time().toString(QStringLiteral("HH:mm:ss")); }

QString DayText(const QDate& day) { return DateToText(TDateTime::fromDate(day)); }

void DefaultPeriod(TDateTime now, TDateTime& from, TDateTime& until)
{
    const QDate today = now.date();
    // January has no previous month in its own year, hence the separate case. Day 1 exists in each
    // month, so 31 March gives 1 February without an invalid date.
    const QDate first = today.month() == 1 ? QDate(today.year() - 1, 12, 1) : QDate(today.year(), today.month() - 1, 1);
    from = TDateTime::fromDate(first);
    until = EndOfDay(TDateTime::fromDate(today));
}

QString PresenceStatusText(int presentCount, TDateTime now)
{
    QString text;
    if (presentCount == 0)
        text = TranslateText(QStringLiteral("Es ist keine Person anwesend"));
    else if (presentCount == 1)
        text = TranslateText(QStringLiteral("Es ist eine Person anwesend"));
    else
        text = TranslateText(QStringLiteral("Es sind ")) + QString::number(presentCount) +
               TranslateText(QStringLiteral(" Personen anwesend"));
    return text + TranslateText(QStringLiteral("  [Stand ")) + ClockTextSeconds(now) + QStringLiteral("]");
}

QString DeletedCountText(int rows)
{
    // A negative row count also reads as nothing deleted.
    if (rows <= 0)
        return TranslateText(QStringLiteral("Es wurde keine Stempelung gelöscht"));
    if (rows == 1)
        return TranslateText(QStringLiteral("Es wurde eine Stempelung gelöscht"));
    return TranslateText(QStringLiteral("Es wurden %1 Stempelungen gelöscht")).arg(rows);
}

} // namespace tav
