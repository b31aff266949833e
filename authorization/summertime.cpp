#include "authorization/summertime.h"

#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/datehelpers.h"
#include "foundation/messages.h"

namespace tav {

const QString DateTimeDialogLock = QStringLiteral("Datum/Uhrzeit");

namespace {

bool readRow(int transaction, TSummerTimeValues& v)
{
    const TQueryResult r = SqlQuery(transaction, QStringLiteral("select * from tbldatetime where number = 1"));
    if (r.IsEmpty())
        return false;
    const auto row = r.First();
    const TTavField& st = row[QStringLiteral("summerstart")];
    const TTavField& en = row[QStringLiteral("summerend")];
    v.hasStart = !st.IsNull();
    v.hasEnd = !en.IsNull();
    v.summerStart = v.hasStart ? st.AsDateTime() : TDateTime();
    v.summerEnd = v.hasEnd ? en.AsDateTime() : TDateTime();
    v.minutes = row[QStringLiteral("minutes")].AsInteger();
    v.autoCalc = row[QStringLiteral("autocalc")].AsBoolean();
    v.useSummerTime = row[QStringLiteral("usesummertime")].AsBoolean();
    return true;
}

TDateTime defaultStart(int year) { return CombineDateTime(EncodeHourMinute(2, 0), LastSundayOfMarch(year)); }
TDateTime defaultEnd(int year) { return CombineDateTime(EncodeHourMinute(3, 0), LastSundayOfOctober(year)); }

} // namespace

TSummerTimeValues TSummerTimeSettings::Defaults(int year)
{
    TSummerTimeValues v;
    v.summerStart = defaultStart(year);
    v.summerEnd = defaultEnd(year);
    v.hasStart = v.hasEnd = true;
    return v;
}

bool TSummerTimeSettings::ReadOrCreate(int transaction, TSummerTimeValues& values)
{
    try {
        if (readRow(transaction, values))
            return true;
        const TSummerTimeValues d = Defaults(CurrentYear());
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
            throw;
        }
        values = d;
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler %"), e.message());
        return false;
    }
}

TSummerTimeValues TSummerTimeSettings::DialogValues(const TSummerTimeValues& stored, int currentYear)
{
    TSummerTimeValues v = stored;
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
        if (n != 1)
            throw EDatabaseError(QStringLiteral("tbldatetime"));
    } catch (const EDatabaseError&) {
        ShowWarning(QStringLiteral("Datensatz kann nicht gepeichert werden"));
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
    if (stored.autoCalc) {
        d.mode = TSummerTimeDisplay::Automatic;
        d.text = QStringLiteral("autom. Sommerzeitumstellung");
        return d;
    }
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
