#include "timerec/timerecdb.h"

#include "foundation/database.h"
#include "foundation/keynumbers.h"
#include "foundation/messages.h"
#include "foundation/strhelpers.h"

#include <iterator>

namespace tav {

namespace {

const QString PersonEventsSql = QStringLiteral(
    "select *  from tblevent where persid = :persid and datefield >= :date1 and datefield  <= :date2 order by persid,datefield");

// Runs a delete in transaction 1: the rows deleted, or -1 after the warning and a rollback.
int DeleteStamps(const QString& sql, const TSqlParams& params)
{
    TScopedTransaction t(transdlg);
    try {
        const int rows = SqlExec(t, sql, params);
        if (!t.Commit())
            return -1;
        return rows;
    } catch (const EDatabaseError& e) {
        t.Rollback();
        ShowWarning(QStringLiteral("Kann Kommt/Geht Stempelung nicht löschen|%"), e.message());
        return -1;
    }
}

} // namespace

bool TTimeRecorder::AddEvent(const QString& persId, int event, const QString& remark, TDateTime when)
{
    TScopedTransaction t(transdlg);
    try {
        SqlExec(t, QStringLiteral("insert into tblevent values(:persid,:datefield,:event,:remark,:auto)"),
                {{"persid", persId}, {"datefield", when}, {"event", event}, {"remark", remark}, {"auto", false}});
        return t.Commit();
    } catch (const EDatabaseError& e) {
        t.Rollback();
        ShowInfo(QStringLiteral("Kann Kommt/Geht Ereignis nicht schreiben|%"), e.message());
        return false;
    }
}

bool TTimeRecorder::LastEvent(const QString& persId, int& event)
{
    event = EventGo;
    const TQueryResult latest = SqlRead(
        QStringLiteral("select persid, max(datefield) as maxdate from tblevent where persid=:pers group by persid"),
        {{"pers", persId}});
    if (latest.IsEmpty() || latest.First()["maxdate"].IsNull())
        return false;
    const TQueryResult at = SqlRead(QStringLiteral("select event from tblevent where persid = :pers and datefield = :date"),
                                    {{"pers", persId}, {"date", latest.First()["maxdate"].AsDateTime()}});
    if (at.Count() != 1)
        return false;
    event = at.First()["event"].AsInteger();
    return true;
}

QList<TStampRecord> TTimeRecorder::ReadEvents(const QString& persId, TDateTime from, TDateTime until)
{
    QList<TStampRecord> events;
    for (const auto& row : SqlRead(PersonEventsSql, {{"persid", persId}, {"date1", from}, {"date2", until}}))
        events.append(TStampRecord{row["datefield"].AsDateTime(), row["event"].IsNull() ? 0 : row["event"].AsInteger(),
                                   row["remark"].AsString()});
    return events;
}

TPersonTimes TTimeRecorder::PersonTimes(const QString& persId, TDateTime from, TDateTime until)
{
    TPersonTimes times;
    const int first = AddPeriodDays(times.Days, persId, from, until);
    times.Events = ReadEvents(persId, from, until);
    times.Pairing = PairEvents(times.Events, from, times.Days, first);
    return times;
}

void TTimeRecorder::BuildDayTable(TDayTable& list, const QString& persId, TDateTime until, TDateTime from)
{
    const int first = AddPeriodDays(list, persId, from, until);
    PairEvents(ReadEvents(persId, from, until), from, list, first);
}

QList<TTimeRecorder::TPersonRow> TTimeRecorder::Persons()
{
    QList<TPersonRow> persons;
    for (const auto& row : SqlRead(QStringLiteral("select persid, firstname, lastname from tblperson order by persid")))
        persons.append(TPersonRow{row["persid"].AsString(), row["firstname"].AsString(), row["lastname"].AsString()});
    // The engine orders the ids by their bytes; the list is read in the German order.
    SortGerman(persons, [](const TPersonRow& p) { return p.PersId; });
    return persons;
}

bool TTimeRecorder::FindPerson(const QString& persId, TPersonRow& person)
{
    const TQueryResult r = SqlRead(QStringLiteral("select persid,firstname,lastname from tblperson where persid = :persid"),
                                   {{"persid", persId}});
    if (r.IsEmpty())
        return false;
    const auto row = r.First();
    person = TPersonRow{row["persid"].AsString(), row["firstname"].AsString(), row["lastname"].AsString()};
    return true;
}

TPresence TTimeRecorder::RefreshPresence()
{
    TScopedRead read; // one transaction for the whole list
    TPresence presence;
    for (const TPersonRow& p : Persons()) {
        int event = EventGo;
        LastEvent(p.PersId, event);
        const bool present = event == EventCome;
        presence.Persons.append(Tanwesend{p.PersId, p.LastName, p.FirstName, present});
        presence.PresentCount += present ? 1 : 0;
    }
    SortGerman(presence.Persons, [](const Tanwesend& a) { return a.PersId; });
    return presence;
}

TPresence TTimeRecorder::RefreshPresenceRecent(TDateTime now)
{
    // Each person's latest stamp is found by looking back from now in widening windows: the
    // engine reads a person's stamps only inside the window it is asked about (the key's range
    // from the window's start), never the whole history of a person who stamps every day.
    // First one query over every person with the shortest window; the event at the latest stamp
    // in it is the person's last event. A person without a stamp in it is asked again with the
    // next wider window (nothing newer than the previous one's start exists, so the wider window
    // finds the latest stamp of all), and at last without bound as LastEvent asks. A person with
    // no stamp at all is told by the first query and asked nothing more.
    const QString sql = QStringLiteral(
        "select p.persid, p.firstname, p.lastname, e.event, "
        "case when e.persid is not null then 1 when exists (select 1 from tblevent f where f.persid = p.persid) then 1 "
        "else 0 end as stamped "
        "from tblperson p left join tblevent e "
        "on e.persid = p.persid and e.datefield = (select max(m.datefield) from tblevent m where m.persid = p.persid "
        "and m.datefield >= :recent) order by p.persid");
    // The whole list in one short read-only transaction: a transaction for each person asked
    // again would cost more than the person's query.
    TScopedRead read;
    TPresence presence;
    for (const auto& row : SqlRead(sql, {{"recent", now - PresenceLookBackDays[0]}})) {
        const QString persId = row["persid"].AsString();
        int event = EventGo;
        if (!row["event"].IsNull())
            event = row["event"].AsInteger();
        else if (row["stamped"].AsInteger() != 0)
            LastEventSince(persId, now, event);
        const bool present = event == EventCome;
        presence.Persons.append(Tanwesend{persId, row["lastname"].AsString(), row["firstname"].AsString(), present});
        presence.PresentCount += present ? 1 : 0;
    }
    SortGerman(presence.Persons, [](const Tanwesend& a) { return a.PersId; });
    return presence;
}

bool TTimeRecorder::LastEventSince(const QString& persId, TDateTime now, int& event)
{
    event = EventGo;
    const QString sql = QStringLiteral(
        "select event from tblevent where persid = :pers and datefield = (select max(m.datefield) from tblevent m "
        "where m.persid = :pers and m.datefield >= :since)");
    for (std::size_t i = 1; i < std::size(PresenceLookBackDays); ++i) {
        const TQueryResult at = SqlRead(sql, {{"pers", persId}, {"since", now - PresenceLookBackDays[i]}});
        if (!at.IsEmpty()) {
            if (at.Count() != 1)
                return false;
            event = at.First()["event"].AsInteger();
            return true;
        }
    }
    return LastEvent(persId, event);
}

int TTimeRecorder::DeleteEvent(const QString& persId, TDateTime when)
{
    return DeleteStamps(QStringLiteral("delete from tblevent where persid = :persid and datefield = :date"),
                        {{"persid", persId}, {"date", when}});
}

int TTimeRecorder::DeleteEventsBetween(TDateTime from, TDateTime until)
{
    return DeleteStamps(QStringLiteral("delete from tblevent where datefield >= :date1 and datefield <= :date2"),
                        {{"date1", from}, {"date2", until}});
}

bool ReportDeletedRows(int rows)
{
    if (rows < 0)
        return false;
    if (rows == 0)
        ShowWarning(DeletedCountText(rows));
    else
        ShowInfo(DeletedCountText(rows));
    return true;
}

QList<TReaderLine> TTimeRecorder::ReaderLines()
{
    QList<TReaderLine> lines;
    for (const auto& row : SqlRead(QStringLiteral("select * from tblline order by zelid,lineno")))
        lines.append(TReaderLine{row["zelid"].AsString(), row["linename"].AsString(), row["event"].IsNull() ? 0 : row["event"].AsInteger()});
    return lines;
}

QString TTimeRecorder::FindPersonByCode(const QString& code)
{
    // The PIN form only for a code it reads as typed: a longer one would be cut to its first
    // 14 characters, a lower-case digit read as 0.
    QList<TKeyBytes> forms;
    if (IsPinCode(code))
        forms << PinToKeyNumber(code);
    forms << HexTextToKey(code);
    for (const TKeyBytes& key : std::as_const(forms)) {
        const TQueryResult r =
            SqlRead(QStringLiteral("select persid from tblkey where keynr = :key and keystate = :state"),
                    {{"key", FormatKeyNumber(key)}, {"state", int(KeyStateValid)}});
        if (!r.IsEmpty())
            return r.First()["persid"].AsString();
    }
    return QString();
}

} // namespace tav
