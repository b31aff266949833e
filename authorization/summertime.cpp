/*
 * Turns the stored summer-time row into dialog values and into display text, checks the dialog's
 * dates on closing and writes the row back. The functions keep no state: values and the current
 * year come in from the caller, and a missing start or end falls back on the defaults of that
 * year. Save works in transaction transdlg and issues no commit itself, so the change stays
 * pending until the transaction is ended.
 */
#include "authorization/summertime.h"

#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/messages.h"

namespace tav {

const QString DateTimeDialogLock = QStringLiteral("Datum/Uhrzeit");

namespace {

TDateTime defaultStart(int year) { return TSummerTimeRow::Defaults(year).summerStart; }
TDateTime defaultEnd(int year) { return TSummerTimeRow::Defaults(year).summerEnd; }

} // namespace

TSummerTimeValues TSummerTimeSettings::DialogValues(const TSummerTimeValues& stored, int currentYear)
{
    // The copy carries autoCalc and useSummerTime over unchanged; the lines below replace just the
    // two switch times and their flags.
    TSummerTimeValues v = stored;
    // Time of day and date are chosen separately. A start stored as 2020-03-29 02:00 and opened in
    // 2024 keeps its 02:00 but moves to 2024-03-31.
    const TDateTime startTime = stored.hasStart ? stored.summerStart : defaultStart(currentYear);
    const TDateTime endTime = stored.hasEnd ? stored.summerEnd : defaultEnd(currentYear);
    v.summerStart = CombineDateTime(startTime, stored.hasStart && YearOfDate(stored.summerStart) >= currentYear
                                                   ? stored.summerStart
                                                   : LastSundayOfMarch(currentYear));
    v.summerEnd = CombineDateTime(endTime, stored.hasEnd && YearOfDate(stored.summerEnd) >= currentYear ? stored.summerEnd
                                                                                                       : LastSundayOfOctober(currentYear));
    v.hasStart = v.hasEnd = true;
    return v;
}

bool TSummerTimeSettings::CheckClose(bool autoCalc, TDateTime startDate, TDateTime endDate)
{
    // Just the date parts are compared, so an end on the start day is refused even with a later
    // time.
    if (autoCalc || DatePart(endDate) > DatePart(startDate))
        return true;
    ShowInfo(QStringLiteral("Startdatum ist grösser als Enddatum"));
    return false;
}

bool TSummerTimeSettings::Save(const TSummerTimeValues& v)
{
    try {
        const int n = SqlExec(transdlg,
                              QStringLiteral("update tbldatetime set minutes = :mi, summerstart = :st, summerend = :en, autocalc = :ac, "
                                             "usesummertime = :us where number = 1"),
                              {{QStringLiteral("mi"), SummerTimeMinutes},
                               {QStringLiteral("st"), v.summerStart},
                               {QStringLiteral("en"), v.summerEnd},
                               {QStringLiteral("ac"), TTavQuery::BoolText(v.autoCalc)},
                               {QStringLiteral("us"), TTavQuery::BoolText(v.useSummerTime)}});
        // The update must hit exactly the row with number 1. Throwing here sends a missing row
        // down the same path as a database error.
        if (n != 1)
            throw EDatabaseError(QStringLiteral("tbldatetime"));
    } catch (const EDatabaseError&) {
        ShowWarning(QStringLiteral("Datensatz kann nicht gepeichert werden"));
        // This drops everything pending in transdlg, not just this update.
        if (ClientDatabase && ClientDatabase->InTransaction(transdlg))
            ClientDatabase->Rollback(transdlg);
        return false;
    }
    AddTodoForAllControllers(TodoSummerTime);
    return true;
}

TSummerTimeDisplay TSummerTimeSettings::Display(const TSummerTimeValues& stored, int currentYear)
{
    TSummerTimeDisplay d;
    if (!stored.useSummerTime) {
        d.mode = TSummerTimeDisplay::NoSummerTime;
        d.text = QStringLiteral("keine Sommerzeitumstellung");
        return d;
    }
    // Stored dates are ignored in automatic mode.
    if (stored.autoCalc) {
        // With the switches it makes this year: the last Sundays of March and October.
        d.mode = TSummerTimeDisplay::Automatic;
        d.text = QStringLiteral("autom. Sommerzeitumstellung");
        d.startDate = DateToText(defaultStart(currentYear));
        d.startTime = TimeToText(defaultStart(currentYear));
        d.endDate = DateToText(defaultEnd(currentYear));
        d.endTime = TimeToText(defaultEnd(currentYear));
        return d;
    }
    // A switch that falls in another year leaves its two texts empty; start and end are judged
    // independently of each other.
    const auto show = [&](bool has, TDateTime value, TDateTime fallback, QString& date, QString& time) {
        const TDateTime v = has ? value : fallback;
        if (YearOfDate(v) != currentYear)
            return;
        date = DateToText(v);
        time = TimeToText(v);
    };
    show(stored.hasStart, stored.summerStart, defaultStart(currentYear), d.startDate, d.startTime);
    show(stored.hasEnd, stored.summerEnd, defaultEnd(currentYear), d.endDate, d.endTime);
    return d;
}

} // namespace tav
