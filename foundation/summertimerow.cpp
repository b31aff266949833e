/*
 * Reads the single settings row, number 1, of tbldatetime and inserts it with computed defaults
 * when it is missing. ReadOrCreate tries readRow first, then inserts what Defaults gives for the
 * current year, and reads once more if that insert fails. Everything runs in the caller's numbered
 * transaction, which is neither committed nor rolled back here.
 */
#include "foundation/summertimerow.h"

#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/messages.h"

namespace tav {
namespace {

bool readRow(int transaction, TSummerTimeValues& v)
{
    const TQueryResult r = SqlQuery(transaction, QStringLiteral("select * from tbldatetime where number = 1"));
    if (r.IsEmpty())
        return false;
    const auto row = r.First();
    const TTavField& st = row[QStringLiteral("summerstart")];
    const TTavField& en = row[QStringLiteral("summerend")];
    // A NULL date clears its flag and leaves an empty TDateTime, so callers must test hasStart and
    // hasEnd before they use the dates.
    v.hasStart = !st.IsNull();
    v.hasEnd = !en.IsNull();
    v.summerStart = v.hasStart ? st.AsDateTime() : TDateTime();
    v.summerEnd = v.hasEnd ? en.AsDateTime() : TDateTime();
    v.minutes = row[QStringLiteral("minutes")].AsInteger();
    v.autoCalc = row[QStringLiteral("autocalc")].AsBoolean();
    v.useSummerTime = row[QStringLiteral("usesummertime")].AsBoolean();
    return true;
}

} // namespace

TSummerTimeValues TSummerTimeRow::Defaults(int year)
{
    // Only the dates are computed; minutes, autoCalc and useSummerTime keep their member
    // initialisers (60, true, true).
    TSummerTimeValues v;
    v.summerStart = CombineDateTime(EncodeHourMinute(2, 0), LastSundayOfMarch(year));
    v.summerEnd = CombineDateTime(EncodeHourMinute(3, 0), LastSundayOfOctober(year));
    v.hasStart = v.hasEnd = true;
    return v;
}

bool TSummerTimeRow::ReadOrCreate(int transaction, TSummerTimeValues& values)
{
    try {
        if (readRow(transaction, values))
            return true;
        const TSummerTimeValues d = Defaults(CurrentYear());
        // The inner try covers the insert alone, so that a failed insert leads to a second read
        // and not straight to the warning.
        try {
            SqlExec(transaction,
                    QStringLiteral("insert into tbldatetime (number, summerstart, summerend, minutes, autocalc, usesummertime) "
                                   "values (1, :st, :en, :mi, :ac, :us)"),
                    {{QStringLiteral("st"), d.summerStart},
                     {QStringLiteral("en"), d.summerEnd},
                     {QStringLiteral("mi"), d.minutes},
                     {QStringLiteral("ac"), TTavQuery::BoolText(d.autoCalc)},
                     {QStringLiteral("us"), TTavQuery::BoolText(d.useSummerTime)}});
        } catch (const EDatabaseError&) {
            // Another workstation made the row meanwhile.
            if (readRow(transaction, values))
                return true;
            // There is still no row, so the insert failed for another reason; the outer handler
            // catches this and shows the message.
            throw;
        }
        values = d;
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
        return false;
    }
}

} // namespace tav
