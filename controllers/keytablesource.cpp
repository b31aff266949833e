/*
 * Answers the key table's questions straight from the database: every call builds its own
 * statement on m_transaction, binds its arguments by name, copies the fetched rows into a value
 * list and keeps nothing for the next call. The calls need no particular order, but results of one
 * serve as arguments of another, such as the gate, person and relation type from GatePersons going
 * into GatePersonShifts. Tables that hold rows per controller are narrowed by m_zelId, while those
 * for persons, keys, groups, holidays and time models are read without it. TKeyTableCachedSource
 * derives from this class and answers what it overrides from memory; AreaGates, EventFunctions and
 * FunctionGates it leaves to the statements here.
 */
#include "controllers/keytablesource.h"

#include "controllers/keytablequery.h"

namespace tav {

TKeyTableQuerySource::TKeyTableQuerySource(const QString& zelId, int transaction) : m_zelId(zelId), m_transaction(transaction) {}

QStringList TKeyTableQuerySource::ShiftIds()
{
    QStringList ids;
    // open() executes the statement and returns sel itself as a TTavQuery, so sel must outlive the
    // reference q that the loop walks.
    ktc::Query sel(m_transaction, QStringLiteral("select distinct shiftid from tblshift order by shiftid"));
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        ids << ktc::fString(q, "shiftid");
    return ids;
}

// A holiday lacking either date stays in the list with hasDates false, and its start and end are
// then not filled in; test hasDates before using them.
QList<TKtHoliday> TKeyTableQuerySource::Holidays()
{
    QList<TKtHoliday> list;
    ktc::Query sel(m_transaction, QStringLiteral("select holidayid, startdate, enddate from tblholiday order by startdate, enddate"));
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next()) {
        TKtHoliday h;
        h.id = ktc::fString(q, "holidayid");
        h.hasDates = !ktc::fNull(q, "startdate") && !ktc::fNull(q, "enddate");
        if (h.hasDates) {
            h.start = q.FieldByName(QStringLiteral("startdate")).AsDateTime();
            h.end = q.FieldByName(QStringLiteral("enddate")).AsDateTime();
        }
        list << h;
    }
    return list;
}

QList<TKtGatePerson> TKeyTableQuerySource::GatePersons()
{
    QList<TKtGatePerson> list;
    ktc::Query sel(m_transaction,
              QStringLiteral("select gateid,persid,reltype from tblgatepers where zelid = :zel order by reltype desc"));
    sel.str("zel", m_zelId);
    // each() hands over the values by their place in the select list, so r[0], r[1] and r[2] must
    // stay in step with gateid, persid and reltype. Higher relation types come first; within one
    // type the order is unstated.
    sel.each([&list](const ktc::Query::Row& r) { list << TKtGatePerson{ktc::intOf(r[0]), ktc::textOf(r[1]), ktc::intOf(r[2])}; });
    return list;
}

// The left join pairs each time model of the person with each line of the gate: two models at a
// gate with three lines give six entries. A gate without lines still gives one entry per model,
// its null lineno turned into -1 by shiftLine.
QList<TKtShiftLine> TKeyTableQuerySource::GatePersonShifts(int gate, const QString& pers, int rel)
{
    QList<TKtShiftLine> list;
    ktc::Query sel(m_transaction,
              QStringLiteral("select distinct tblgatepersshift.shiftid ,tblline.lineno from tblgatepersshift left join tblline on\n"
                             "(tblgatepersshift.zelid = tblline.zelid and tblgatepersshift.gateid = tblline.gateid)\n"
                             "where tblgatepersshift.persid = :pers and tblgatepersshift.reltype = :rel and "
                             "tblgatepersshift.zelid = :zel\n"
                             "and tblgatepersshift.gateid = :gate"));
    sel.str("pers", pers).num("rel", rel).str("zel", m_zelId).num("gate", gate);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << ktc::shiftLine(q);
    return list;
}

// Takes one key value per call, so a build asks once for each entry of kKeyVals. The functions
// come in no stated order and repeated rows are kept.
QList<int> TKeyTableQuerySource::GatePersonFunctions(int gate, int rel, int keyVal, const QString& pers)
{
    QList<int> list;
    ktc::Query sel(m_transaction, QStringLiteral("select * from tblgatepersfunc where zelid = :zel and gateid = :gate and "
                                            "reltype = :rel and keyval = :key and persid = :pers"));
    sel.str("zel", m_zelId).num("gate", gate).num("rel", rel).num("key", keyVal).str("pers", pers);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << ktc::fInt(q, "functionid");
    return list;
}

// Each matching row becomes one set of eight flags, attrib1 landing at index 0 and attrib8 at
// index 7. No row gives an empty list, which differs from a row whose flags are all false.
QList<TKtAttributes> TKeyTableQuerySource::LineAttributes(int gate, int function, int line)
{
    QList<TKtAttributes> list;
    ktc::Query sel(m_transaction, QStringLiteral("select * from tblgatelineattrib where zelid = :zel and gateid = :gate and "
                                            "functionid = :func and lineid = :line"));
    sel.str("zel", m_zelId).num("gate", gate).num("func", function).num("line", line);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << ktc::attributes(q);
    return list;
}

QStringList TKeyTableQuerySource::GroupMembers(const QString& group)
{
    QStringList list;
    ktc::Query sel(m_transaction, QStringLiteral("select persid from tblpgrouppers where pgroupid = :group"));
    sel.str("group", group);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << ktc::fString(q, "persid");
    return list;
}

QList<QPair<QString, int>> TKeyTableQuerySource::AreaGates()
{
    QList<QPair<QString, int>> list;
    ktc::Query sel(m_transaction, QStringLiteral("select distinct areaid, gateid from tblareagate where zelid = :zel"));
    sel.str("zel", m_zelId);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << qMakePair(ktc::fString(q, "areaid"), ktc::fInt(q, "gateid"));
    return list;
}

QStringList TKeyTableQuerySource::AreaPersons(const QString& area, int rel)
{
    QStringList list;
    ktc::Query sel(m_transaction, QStringLiteral("select distinct persid from tblareapersfunc where areaid = :area and reltype = :rel"));
    sel.str("area", area).num("rel", rel);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << ktc::fString(q, "persid");
    return list;
}

// No condition links the two tables, so each time model of the right is combined with each line of
// the gate: two models and three lines give six entries. Unlike GatePersonShifts, a gate without
// lines gives an empty list here, not entries with line -1.
QList<TKtShiftLine> TKeyTableQuerySource::AreaPersonShifts(const QString& area, const QString& pers, int rel, int gate)
{
    QList<TKtShiftLine> list;
    ktc::Query sel(m_transaction, QStringLiteral("select shiftid,lineno from tblareapersshift,tblline where areaid = :area and "
                                            "persid = :pers and reltype = :rel and zelid = :zel and gateid = :gate"));
    sel.str("area", area).str("pers", pers).num("rel", rel).str("zel", m_zelId).num("gate", gate);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << ktc::shiftLine(q);
    return list;
}

// Combines rights and lines the same way as AreaPersonShifts, narrowed to one key value: a
// function granted once appears once per line of the gate.
QList<TKtFunctionLine> TKeyTableQuerySource::AreaPersonFunctions(const QString& area, const QString& pers, int rel, int gate,
                                                                  int keyVal)
{
    QList<TKtFunctionLine> list;
    ktc::Query sel(m_transaction, QStringLiteral("select functionid,lineno from tblareapersfunc,tblline where areaid = :area and "
                                            "persid = :pers and reltype = :rel and zelid = :zel and gateid = :gate and "
                                            "keyval=:key"));
    sel.str("area", area).str("pers", pers).num("rel", rel).str("zel", m_zelId).num("gate", gate).num("key", keyVal);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << TKtFunctionLine{ktc::fInt(q, "functionid"), ktc::fInt(q, "lineno")};
    return list;
}

int TKeyTableQuerySource::MaxValidNr(const QString& pers)
{
    ktc::Query sel(m_transaction, QStringLiteral("select max(validnr) as maxresult from tblkey where persid = :pers"));
    sel.str("pers", pers);
    TTavQuery& q = sel.open();
    // max() over no rows still returns one row holding null, so a person without keys is caught by
    // the null test rather than by Eof.
    const int max = q.Eof() || ktc::fNull(q, "maxresult") ? 0 : ktc::fInt(q, "maxresult");
    // The result is at least 1: no keys, or a highest validnr of 0, gives 1, while validnr 2 and 3
    // give 3.
    return max > 0 ? max : 1;
}

TKtPersonDates TKeyTableQuerySource::PersonDates(const QString& pers)
{
    ktc::Query sel(m_transaction, QStringLiteral("select usedates,entrydate,exitdate from tblperson where persid = :pers"));
    sel.str("pers", pers);
    TTavQuery& q = sel.open();
    // Only the first row is used, and the field positions follow the select list, which matches
    // the parameter order of personDates. An unknown person gets default-constructed dates.
    return q.Eof() ? TKtPersonDates() : ktc::personDates(q.Fields(0).Value(), q.Fields(1).Value(), q.Fields(2).Value());
}

QList<TKtKey> TKeyTableQuerySource::Keys(const QString& pers)
{
    QList<TKtKey> list;
    ktc::Query sel(m_transaction, QStringLiteral("select * from tblkey where persid = :pers order by persid, keytype, validnr"));
    sel.str("pers", pers);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << ktc::key(q);
    return list;
}

// An event with several time models appears once for each, and one without any appears once with
// hasShift false and an empty shiftId. Rows are sorted by typefield alone within the controller,
// so entries of different events sharing a typefield may be mixed.
QList<TKtEventFunction> TKeyTableQuerySource::EventFunctions()
{
    QList<TKtEventFunction> list;
    ktc::Query sel(m_transaction,
              QStringLiteral("select tblzelevents.zelid,tblzelevents.functionname,tblzelevents.functionfield,"
                             "tblzelevents.keycode,tblzelevents.typefield,tblzeleventsshift.shiftid\n"
                             "from tblzelevents left join tblzeleventsshift on\n"
                             "(tblzelevents.zelid = tblzeleventsshift.zelid\n"
                             "and tblzelevents.functionfield = tblzeleventsshift.functionfield\n"
                             "and tblzelevents.typefield = tblzeleventsshift.typefield)\n"
                             "where tblzelevents.zelid = :zel\n"
                             "order by tblzelevents.zelid,tblzelevents.typefield"));
    sel.str("zel", m_zelId);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next()) {
        TKtEventFunction e;
        e.functionName = ktc::fString(q, "functionname");
        e.keyCode = ktc::fString(q, "keycode");
        e.typeField = ktc::fInt(q, "typefield");
        // Taken from the null test because AsString also gives an empty text for null, which would
        // hide the difference between no time model and an empty id.
        e.hasShift = !ktc::fNull(q, "shiftid");
        e.shiftId = ktc::fString(q, "shiftid");
        list << e;
    }
    return list;
}

QList<int> TKeyTableQuerySource::FunctionGates(int function)
{
    QList<int> list;
    ktc::Query sel(m_transaction, QStringLiteral("select * from tblfunction where zelid = :zel and functionid = :func"));
    sel.str("zel", m_zelId).num("func", function);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << ktc::fInt(q, "gateid");
    return list;
}

// The id of each zone returned is what TimeZoneHolidays expects; the weekday flags wd1 to wd7 land
// at index 0 to 6.
QList<TKtTimeZone> TKeyTableQuerySource::TimeZones(const QString& shiftId)
{
    QList<TKtTimeZone> list;
    ktc::Query sel(m_transaction, QStringLiteral("select * from tbltimezone where shiftid = :shiftid order by timezoneid"));
    sel.str("shiftid", shiftId);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << ktc::timeZone(q);
    return list;
}

QStringList TKeyTableQuerySource::TimeZoneHolidays(int zoneId)
{
    QStringList list;
    ktc::Query sel(m_transaction, QStringLiteral("select * from tbltimezoneholiday where timezoneid = :id order by holidayid"));
    sel.num("id", zoneId);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << ktc::fString(q, "holidayid");
    return list;
}

} // namespace tav
