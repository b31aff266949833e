/*
 * Turns the operator's choices for the event protocol into a parameterised SQL statement and reads
 * the lists those choices are made from. CheckProtocolSelection should pass a selection before
 * BuildProtocolQuery builds the statement, whose rows ForEach then delivers one at a time; the
 * sort table links a sort's shown name with its grouping fields and its order columns. The lists
 * are read by stepping along indexes of tblprotokoll instead of scanning it, and KeptSelection
 * carries the marks over when a list is read again. The last part computes a cutoff date and
 * deletes older entries after two confirmations. Reading uses transgetprot, deleting uses
 * transdlg.
 */
#include "configuration/protocolquery.h"

#include "foundation/datehelpers.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"
#include "foundation/strhelpers.h"
#include "foundation/translate.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace tav {

const QString ProtocolDialogLock = QStringLiteral("Protokoll");
const QString MonthCountKey = QStringLiteral("Anzahl_Monate");

namespace {
// These names are keys, not display texts: the sort box and FindProtocolSortByText pass them
// through TranslateText, while BuildProtocolQuery compares them untranslated.
const QString kSortDatum = QStringLiteral("Datum");
const QString kSortAktion = QStringLiteral("Aktion");
const QString kSortPersId = QStringLiteral("PersId");
const QString kSortName = QStringLiteral("Name");
const QString kSortSteuerung = QStringLiteral("Steuerung");
const QString kSortLinie = QStringLiteral("Linie");

// The tables a deletion may name.
bool isProtocolTable(const QString& table)
{
    // Table names cannot be bound as parameters and are joined into the statements as text, so
    // each function that takes one checks it against this list first.
    static const QStringList tables = {QStringLiteral("tblprotokoll"), QStringLiteral("tblalarmprot"),
                                       QStringLiteral("tblalarmprot2")};
    return tables.contains(table.toLower());
}
} // namespace

const QList<TProtocolSortDef>& ProtocolSortTable()
{
    // Each entry holds the name, the result columns whose change starts a new group, and the table
    // columns to order by. "Datum" groups by sdate, the day as text, but orders by the full time
    // stamp. The first entry is the fallback for an unknown sort text. The list is static, so
    // pointers to its entries stay valid after the lookup returns.
    static const QList<TProtocolSortDef> table = {
        {kSortDatum, QStringLiteral("sdate"), QStringLiteral("tblprotokoll.datefield")},
        {kSortAktion, QStringLiteral("actionfield"), QStringLiteral("tblprotokoll.actionfield")},
        {kSortPersId, QStringLiteral("persid"), QStringLiteral("tblprotokoll.persid")},
        {kSortName, QStringLiteral("lastname,firstname"), QStringLiteral("tblperson.lastname,tblperson.firstname")},
        {kSortSteuerung, QStringLiteral("zelid"), QStringLiteral("tblprotokoll.zelid")},
        {kSortLinie, QStringLiteral("zelid,linie"), QStringLiteral("tblprotokoll.zelid,tblprotokoll.linie")},
    };
    return table;
}

const TProtocolSortDef* FindProtocolSortByText(const QString& text)
{
    for (const TProtocolSortDef& def : ProtocolSortTable())
        if (TranslateText(def.name) == text)
            return &def;
    return nullptr;
}

QString ProtocolSortNameOf(TProtocolBox box, bool alternative)
{
    switch (box) {
    case TProtocolBox::Zeit:
        return kSortDatum;
    case TProtocolBox::Aktion:
        return kSortAktion;
    case TProtocolBox::Person:
        // alternative matters for persons and controllers; the two cases above ignore it.
        return alternative ? kSortName : kSortPersId;
    case TProtocolBox::Steuerung:
        return alternative ? kSortLinie : kSortSteuerung;
    }
    return QString();
}

// --- sort box -----------------------------------------------------------------------------

int TProtocolSortBox::indexOf(TProtocolBox box) const { return int(m_boxes.indexOf(box)); }

void TProtocolSortBox::Tick(TProtocolBox box, bool alternative)
{
    // Ticking a box that is already in the list changes nothing, not even the chosen entry.
    if (indexOf(box) >= 0)
        return;
    // m_entries and m_boxes run in parallel: an index into one is valid for the other, so both
    // have to be changed together.
    m_entries << TranslateText(ProtocolSortNameOf(box, alternative));
    m_boxes << box;
    // The choice falls back to the first entry, which belongs to the box ticked longest ago.
    m_chosen = 0;
}

void TProtocolSortBox::Untick(TProtocolBox box)
{
    const int i = indexOf(box);
    if (i < 0)
        return;
    m_entries.removeAt(i);
    m_boxes.removeAt(i);
    // Whatever was chosen before, the first remaining entry is chosen now, and -1 stands for an
    // empty list.
    m_chosen = m_entries.isEmpty() ? -1 : 0;
}

void TProtocolSortBox::RadioChange(TProtocolBox box, bool alternative)
{
    const int i = indexOf(box);
    // Replaced in place, so the entry keeps its position and the chosen index still points to the
    // same box. A box that is not ticked has no entry to change.
    if (i >= 0)
        m_entries[i] = TranslateText(ProtocolSortNameOf(box, alternative));
}

// --- checks -------------------------------------------------------------------------------

TProtocolCheck CheckProtocolSelection(const TProtocolSelection& s)
{
    // The first problem found is the one reported, so the order of these tests decides which
    // message the operator sees.
    if (s.sortText.isEmpty() || !FindProtocolSortByText(s.sortText))
        return TProtocolCheck::NoSort;
    // Equal bounds pass, because the statement widens the upper one to the end of its second. As
    // with the filters below, a span that is not ticked is not looked at.
    if (s.zeit && s.von > s.bis)
        return TProtocolCheck::BadSpan;
    if (s.aktion && s.actions.isEmpty())
        return TProtocolCheck::NoAction;
    if (s.person && s.persons.isEmpty())
        return TProtocolCheck::NoPerson;
    if (s.steuerung && s.controllers.isEmpty())
        return TProtocolCheck::NoController;
    return TProtocolCheck::Ok;
}

QString ProtocolCheckText(TProtocolCheck check)
{
    switch (check) {
    case TProtocolCheck::Ok:
        return QString();
    case TProtocolCheck::NoSort:
        return QStringLiteral("keine Sortierung angegeben");
    case TProtocolCheck::BadSpan:
        return QStringLiteral("falsches Datum");
    case TProtocolCheck::NoAction:
        return QStringLiteral("keine Aktion gewählt");
    case TProtocolCheck::NoPerson:
        return QStringLiteral("keine Person gewählt");
    case TProtocolCheck::NoController:
        return QStringLiteral("keine Steuerung gewählt");
    }
    return QString();
}

// --- the statement ------------------------------------------------------------------------

TDateTime EndOfSecond(TDateTime value)
{
    const QTime t = value.time();
    // The end of a span is meant to include its last second: 12:30:15.200 becomes 12:30:15.999,
    // and an entry stored at 12:30:15.640 is still found.
    return CombineDateTime(TDateTime::fromTime(QTime(t.hour(), t.minute(), t.second(), 999)), value);
}

TProtocolQuery BuildProtocolQuery(const TProtocolSelection& s)
{
    TProtocolQuery q;
    QStringList& l = q.lines;
    // The left joins keep protocol rows that have no person or no key; their columns then arrive
    // as null. The second join also accepts a key whose last three characters are 255 in place of
    // those in the protocol, so keyfield 12034 finds key 12255 too. sdate is the day as text and
    // serves the grouping.
    l << QStringLiteral("select tblprotokoll.zelid, tblprotokoll.datefield, tblprotokoll.persid, "
                        "tblprotokoll.actionfield, tblprotokoll.linie,")
      << QStringLiteral("extract(day from datefield)||'.'||extract(month from datefield)||'.'||extract(year from "
                        "datefield) as sdate,")
      << QStringLiteral("tblperson.firstname, tblperson.lastname, tblperson.remark, tblkey.keytype, tblkey.persid as "
                        "pid from tblprotokoll")
      << QStringLiteral("left join tblperson on (tblperson.persid=tblprotokoll.persid)")
      << QStringLiteral("left join tblkey on (tblkey.keynr=tblprotokoll.keyfield or "
                        "(left(tblprotokoll.keyfield,char_length(tblprotokoll.keyfield)-3)||'255')=tblkey.keynr)")
      << QStringLiteral("where");

    // Shared by both lambdas below, so names run p0, p1, p2 without a repeat whichever of them
    // adds the value.
    int n = 0;
    // Stores the value and returns its placeholder, such as ":p0", for the statement text. The
    // values themselves never become part of the text.
    auto param = [&](const QVariant& value) {
        const QString name = QStringLiteral("p%1").arg(n++);
        q.params << TSqlParam(name, value);
        return QLatin1Char(':') + name;
    };
    // Separate from param so that the value goes into TSqlParam as a TDateTime and not through
    // QVariant.
    auto paramTime = [&](TDateTime value) {
        const QString name = QStringLiteral("p%1").arg(n++);
        q.params << TSqlParam(name, value);
        return QLatin1Char(':') + name;
    };
    bool firstGroup = true;
    auto openGroup = [&]() {
        // The first group follows "where" directly; the later ones are joined with "and".
        l << (firstGroup ? QStringLiteral(" (") : QStringLiteral("and ("));
        firstGroup = false;
    };
    // One group of terms joined by "or".
    auto termGroup = [&](const QStringList& terms) {
        // Needs at least one term, since empty brackets are not valid SQL. CheckProtocolSelection
        // turns down a ticked filter with an empty list.
        openGroup();
        for (int i = 0; i < terms.size(); ++i)
            l << (i == 0 ? terms[i] : QStringLiteral("or") + terms[i]);
        l << QStringLiteral(")");
    };

    if (s.steuerung) {
        QStringList terms;
        for (const ozel& z : s.controllers) {
            // A negative line stands for the whole controller, as ReadProtocolControllers enters
            // it when lines are not asked for.
            if (z.line < 0) {
                terms << QStringLiteral(" (tblprotokoll.zelid = %1)").arg(param(z.zelid));
            } else {
                // Bound in a statement of its own, because C++ does not fix the order in which
                // arguments are evaluated; this way the controller gets the lower parameter
                // number.
                const QString zel = param(z.zelid);
                terms << QStringLiteral(" (tblprotokoll.zelid = %1 and tblprotokoll.linie = %2)").arg(zel, param(z.line));
            }
        }
        termGroup(terms);
    }
    if (s.person) {
        QStringList terms;
        for (const QString& p : s.persons)
            terms << QStringLiteral(" (tblprotokoll.persid = %1)").arg(param(p));
        termGroup(terms);
    }
    if (s.aktion) {
        QStringList terms;
        for (const QString& a : s.actions)
            terms << QStringLiteral(" (tblprotokoll.actionfield = %1)").arg(param(a));
        termGroup(terms);
    }
    if (s.zeit) {
        openGroup();
        l << QStringLiteral("(tblprotokoll.datefield >= %1)").arg(paramTime(s.von));
        // Both bounds are inclusive. They sit in one group joined with "and", unlike the
        // alternatives of the other filters.
        l << QStringLiteral("and (tblprotokoll.datefield <= %1)").arg(paramTime(EndOfSecond(s.bis)));
        l << QStringLiteral(")");
    }
    // Without a filter there is no group before it; the checks make sure there is one.
    l << (firstGroup ? QStringLiteral("(tblprotokoll.dummy = %1)") : QStringLiteral("and (tblprotokoll.dummy = %1)"))
             .arg(param(QStringLiteral("F")));

    const TProtocolSortDef* sort = FindProtocolSortByText(s.sortText);
    // An unknown sort text does not fail here but sorts by date.
    if (!sort)
        sort = &ProtocolSortTable().first();
    q.groupFields = sort->groupFields;
    q.sortName = sort->name;
    // For this sort the date is already the order column. The others get it as their last key, so
    // the records within a group run in time order, as in "order by
    // tblprotokoll.persid,tblprotokoll.datefield".
    if (sort->name == kSortDatum)
        l << QStringLiteral("order by tblprotokoll.datefield");
    else
        l << QStringLiteral("order by ") + sort->orderColumns + QStringLiteral(",tblprotokoll.datefield");
    return q;
}

qint64 TProtocolQuery::ForEach(const std::function<bool(TTavDataSet& row)>& visit) const
{
    // Runs the statement again on each call; the query object keeps no position. A visitor that
    // returns false ends the reading.
    return SqlForEach(transgetprot, sql(), params, visit);
}

// --- the lists ----------------------------------------------------------------------------

namespace {

// The least text above value that a column of room bytes holds, as the engine compares texts
// (the shorter one padded with blanks, so "Tor" < "Tor Nord" < "Tor!" < "Tor1"); empty when
// value is the greatest.
QByteArray textAbove(QByteArray value, int room)
{
    // Trailing blanks do not count in the comparison, so they are removed before the length is
    // judged.
    while (value.endsWith(' '))
        value.chop(1);
    if (value.size() < room)
        return value + QByteArray(room - 1 - value.size(), ' ') + '!';
    // A full column has no place for another character, so its last byte is raised instead: with
    // room 3, "Tor" becomes "Tos". A byte of 0xFF cannot be raised and is dropped, so the one
    // before it goes up.
    while (!value.isEmpty() && uchar(value.back()) == 0xFF)
        value.chop(1);
    if (!value.isEmpty())
        value.back() = char(uchar(value.back()) + 1);
    return value;
}

// One distinct value of a protocol column; null stands for the rows without one.
struct TDistinctValue {
    // Handed back to later queries as a parameter, so it keeps the column's own type; it is
    // invalid for null.
    QVariant value;
    QString text; // as the field reads it
};

// The distinct values of a column of tblprotokoll that leads an index, in the index's order
// (null first when a row has none), as "select distinct column ... order by column" gives them.
// Instead of reading every row, each value asks the index for the least value from the one
// above the last: a protocol of a million rows costs one probe per distinct value. With a
// leading column (the one before column in the index), only the rows with its value count.
QList<TDistinctValue> distinctProtocolValues(const QString& column, const QString& leading = QString(),
                                             const QVariant& leadingValue = QVariant())
{
    QString lead; // the condition on the leading column
    QString order = column;
    TSqlParams params;
    if (!leading.isEmpty()) {
        lead = leading + QStringLiteral(" = :lead");
        // Ordering by both columns lets the engine follow the index that starts with the leading
        // one.
        order = leading + QLatin1Char(',') + column;
        params << TSqlParam(QStringLiteral("lead"), leadingValue);
    }
    QList<TDistinctValue> values;
    // Along the index a row without a value comes first.
    const auto first = SqlQuery(transgetprot,
                                QStringLiteral("select first 1 ") + column + QStringLiteral(" as v from tblprotokoll") +
                                    (lead.isEmpty() ? QString() : QStringLiteral(" where ") + lead) +
                                    QStringLiteral(" order by ") + order,
                                params);
    if (first.IsEmpty())
        return values;
    const TTavField& firstValue = first.First()[QStringLiteral("v")];
    // Entered here because the loop below cannot find it: neither min nor the comparison with a
    // bound takes a null.
    if (firstValue.IsNull())
        values << TDistinctValue{QVariant(), QString()};
    // Type and size belong to the column and are used even when this first value is null. They
    // decide how the bound above a value is made.
    const bool text = firstValue.dataType() == TTavField::ftString;
    const int room = firstValue.Size();
    // The lowest bound, which passes over the rows without a value.
    QVariant from = text ? QVariant(QByteArray("")) : QVariant(std::numeric_limits<qint32>::min());
    const QString next = QStringLiteral("select min(") + column + QStringLiteral(") as v from tblprotokoll where ") +
                         (lead.isEmpty() ? QString() : lead + QStringLiteral(" and ")) + column + QStringLiteral(" >= :from");
    // Has to be the last parameter, because the loop replaces its value through params.last().
    params << TSqlParam(QStringLiteral("from"), from);
    // For a column holding 3, 3 and 7 the bounds are the least integer, 4 and 8. They find 3, then
    // 7, then nothing: three probes, however many rows share a value.
    for (;;) {
        params.last().value = from;
        const auto found = SqlQuery(transgetprot, next, params);
        // min gives exactly one row even if nothing matches; its value is then null, which ends
        // the loop.
        const TTavField& v = found.First()[QStringLiteral("v")];
        if (v.IsNull())
            break;
        values << TDistinctValue{v.Value(), v.AsString()};
        if (text) {
            from = textAbove(v.AsBytes(), room);
            // No text lies above the last one, so there is nothing left to ask for.
            if (from.toByteArray().isEmpty())
                break;
        } else {
            const qint64 n = v.AsLargeInt();
            // The next bound would lie outside the range of a 32-bit column.
            if (n >= std::numeric_limits<qint32>::max())
                break;
            from = n + 1;
        }
    }
    return values;
}

} // namespace

QList<ozel> ReadProtocolControllers(bool byLine)
{
    QList<ozel> list;
    const QList<TDistinctValue> controllers = distinctProtocolValues(QStringLiteral("zelid"));
    if (!byLine) {
        for (const TDistinctValue& z : controllers)
            list << ozel{z.text, -1, z.text};
        return list;
    }
    // The lines of each controller from the index that leads with controller and line, each
    // with the names tblline gives it (none: the name is empty).
    for (const TDistinctValue& z : controllers) {
        for (const TDistinctValue& l : distinctProtocolValues(QStringLiteral("linie"), QStringLiteral("zelid"), z.value)) {
            const int line = l.value.isValid() ? l.value.toInt() : 0;
            QStringList names;
            if (l.value.isValid()) {
                // A line known under several names gets one entry for each, all with the same
                // controller and line number.
                for (const auto& row : SqlQuery(transgetprot,
                                                QStringLiteral("select distinct linename from tblline where zelid = :zel "
                                                               "and lineno = :line order by linename"),
                                                {{QStringLiteral("zel"), z.value}, {QStringLiteral("line"), l.value}}))
                    names << row[QStringLiteral("linename")].AsString();
            }
            // One empty name keeps a line in the list that tblline does not know, so it can still
            // be chosen.
            if (names.isEmpty())
                names << QString();
            for (const QString& name : names)
                list << ozel{z.text, line, z.text + QLatin1Char(' ') + name};
        }
    }
    return list;
}

QList<opid> ReadProtocolPersons(bool byName)
{
    QList<opid> list;
    if (!byName) {
        for (const TDistinctValue& p : distinctProtocolValues(QStringLiteral("persid")))
            if (!p.text.isEmpty())
                list << opid{p.text, p.text};
        return list;
    }
    // The persons with a name that the protocol holds: each person asks the protocol's person
    // index for one row, instead of reading every row of a large protocol.
    for (const auto& row : SqlQuery(transgetprot,
                                    QStringLiteral("select lastname,firstname,persid from tblperson where "
                                                   "exists (select 1 from tblprotokoll where tblprotokoll.persid = "
                                                   "tblperson.persid) order by lastname,firstname,persid"))) {
        const QString last = row[QStringLiteral("lastname")].AsString();
        // An entry needs a last name to be shown by name; a missing first name merely drops the
        // comma and what follows it.
        if (last.isEmpty())
            continue;
        const QString first = row[QStringLiteral("firstname")].AsString();
        list << opid{row[QStringLiteral("persid")].AsString(), first.isEmpty() ? last : last + QLatin1Char(',') + first};
    }
    return list;
}

QStringList ReadProtocolActions()
{
    QStringList list;
    // The values arrive in index order, so the list needs no sorting of its own.
    for (const TDistinctValue& a : distinctProtocolValues(QStringLiteral("actionfield")))
        list << a.text;
    return list;
}

namespace {

QString entryKey(const ozel& z) { return z.zelid + QLatin1Char('\n') + QString::number(z.line); }
// Identified by persid alone, so a person whose name has changed stays marked.
QString entryKey(const opid& p) { return p.persid; }
QString entryKey(const QString& text) { return text; }

template <class Entry>
QList<int> keptSelection(const QList<Entry>& before, const QList<int>& selected, const QList<Entry>& fresh)
{
    // The marks are carried over by key and not by position, since entries may have been added,
    // removed or moved between the two readings.
    QSet<QString> keys;
    for (int i : selected)
        if (i >= 0 && i < before.size())
            keys.insert(entryKey(before.at(i)));
    QList<int> kept;
    // The result follows the new list in ascending order, and marked entries that are gone drop
    // out. With A, B, C before, 1 and 2 selected and A, C, D, B now, it is 1 and 3. Entries that
    // share a key are all marked.
    for (int i = 0; i < fresh.size(); ++i)
        if (keys.contains(entryKey(fresh.at(i))))
            kept << i;
    return kept;
}

} // namespace

QList<int> KeptSelection(const QList<ozel>& before, const QList<int>& selected, const QList<ozel>& fresh)
{
    return keptSelection(before, selected, fresh);
}

QList<int> KeptSelection(const QList<opid>& before, const QList<int>& selected, const QList<opid>& fresh)
{
    return keptSelection(before, selected, fresh);
}

QList<int> KeptSelection(const QStringList& before, const QList<int>& selected, const QStringList& fresh)
{
    return keptSelection(before, selected, fresh);
}

namespace {

// The last datefield of tblprotokoll from its ascending date index, which gives the least value
// from a bound at once but the greatest only by reading every row: the bound is pushed up to
// the greatest value by doubling and halving steps, each asking the index for the least value
// from it; the rows from there (within a millisecond of it) give the maximum. first is the
// least value.
TDateTime lastProtocolDate(TDateTime first)
{
    const QString from = QStringLiteral("select min(datefield) as v from tblprotokoll where datefield >= :t");
    // Returns false when nothing is stored from t on, and leaves found unchanged in that case.
    auto leastFrom = [&](TDateTime t, TDateTime& found) {
        const auto result = SqlQuery(transgetprot, from, {TSqlParam(QStringLiteral("t"), t)});
        const auto row = result.First();
        if (row[QStringLiteral("v")].IsNull())
            return false;
        found = row[QStringLiteral("v")].AsDateTime();
        return true;
    };
    // The arithmetic on TDateTime below counts in days, so a millisecond is this fraction of one.
    constexpr double millisecond = 1.0 / 86400000;
    const TDateTime latest = TDateTime::encode(9999, 12, 31, 23, 59, 59, 999); // the engine's last
    TDateTime low = first; // a stored value
    TDateTime high;        // none stored from it on, or the engine's last
    TDateTime found;
    int probes = 0;
    // With entries on day 0 and day 10, the bound at day 1 finds day 10; the next step of 2 asks
    // from day 12 and finds nothing. The greatest value then lies between low at 10 and high at
    // 12.
    for (double step = 1;; step *= 2) {
        high = low + step;
        if (high >= latest) {
            high = latest;
            break;
        }
        // Running into this limit or the one below costs speed but not correctness: low is a
        // stored value at any time, and the last query takes the true maximum from there.
        if (++probes > 64 || !leastFrom(high, found))
            break;
        // Moves to the value found and not just to the bound, so gaps without entries are jumped
        // over.
        low = found;
    }
    while (high - low > 2 * millisecond && ++probes <= 128) {
        const TDateTime middle = low + (high - low) / 2;
        // A value that is not above low brings nothing new, so high comes down instead and the
        // interval shrinks either way.
        if (leastFrom(middle, found) && found > low)
            low = found;
        else
            high = middle;
    }
    // Starts a millisecond below low, so that rounding of the bound cannot shut out the row that
    // low came from.
    const auto result = SqlQuery(transgetprot, QStringLiteral("select max(datefield) as v from tblprotokoll where datefield >= :t"),
                                 {TSqlParam(QStringLiteral("t"), low - millisecond)});
    const auto row = result.First();
    return row[QStringLiteral("v")].IsNull() ? low : row[QStringLiteral("v")].AsDateTime();
}

} // namespace

bool ReadProtocolSpan(const QString& table, TDateTime& first, TDateTime& last)
{
    // Both outputs stay untouched when the result is false, here and for a table without dates.
    if (!isProtocolTable(table))
        return false;
    if (table.compare(QStringLiteral("tblprotokoll"), Qt::CaseInsensitive) == 0) {
        // The least value comes straight from the ascending date index; the greatest would read
        // the whole table, so it is searched for separately.
        const auto result = SqlQuery(transgetprot, QStringLiteral("select min(datefield) as firstdate from tblprotokoll"));
        const auto row = result.First();
        if (row[QStringLiteral("firstdate")].IsNull())
            return false;
        first = row[QStringLiteral("firstdate")].AsDateTime();
        last = lastProtocolDate(first);
        return true;
    }
    // The other two tables are read with a plain min and max. The name joined in here has passed
    // the check above.
    const auto result = SqlQuery(transgetprot, QStringLiteral("select min(datefield) as firstdate, max(datefield) as "
                                                              "lastdate from ") + table);
    const auto row = result.First();
    if (row[QStringLiteral("firstdate")].IsNull())
        return false;
    first = row[QStringLiteral("firstdate")].AsDateTime();
    last = row[QStringLiteral("lastdate")].AsDateTime();
    return true;
}

// --- deletion -----------------------------------------------------------------------------

int ReadMonthCount() { return std::max(0, StrToIntOrZero(GetDefault(MonthCountKey, QStringLiteral("1")))); }

// A negative count is stored as 0, just as ReadMonthCount would read it.
void WriteMonthCount(int months) { SetDefaultInt(MonthCountKey, std::max(0, months)); }

TDateTime ProtocolCutoff(TDateTime today, int months)
{
    // A negative count would move the cutoff into the future; it is treated as 0, which gives the
    // end of today.
    months = std::max(0, months);
    const QDate d = today.date();
    int year = d.year();
    int month = d.month() - months;
    // Counts back over year ends: January minus 2 months gives month -1, which becomes 11 of the
    // year before. Counts above 12 take several rounds.
    while (month < 1) {
        month += 12;
        --year;
    }
    // Keeps the day within a shorter month: one month before 31 March 2024 is 29 February 2024.
    const int day = std::min(d.day(), DaysInMonth(year, month));
    // The end of the day, so that the deletion, which includes the cutoff itself, takes that whole
    // day.
    return TDateTime::encode(year, month, day, 23, 59, 59, 999);
}

int AskAndDeleteOldEntries(const QString& table, int months)
{
    // -1 means that nothing was tried, because the table is not allowed or the operator declined.
    // -2 stands for a database failure, and other results are the number of rows deleted.
    if (!isProtocolTable(table))
        return -1;
    if (!AskQuestion(QStringLiteral("Wollen Sie wirklich alle Protokolleinträge älter als % Monat(e) löschen ?"),
                     QString::number(months)))
        return -1;
    if (!AskQuestion(QStringLiteral("Alle Protokolleinträge in der Datenbank werden unwiederruflich gelöscht!|Wollen Sie "
                                    "das Protokoll wirklich löschen ?")))
        return -1;
    // Taken after both questions are answered, so the date is that of the deletion even if a
    // dialog stayed open past midnight.
    const TDateTime cutoff = ProtocolCutoff(TDateTime::now(), months);
    try {
        TScopedTransaction t(transdlg);
        const int n = SqlExec(t, QStringLiteral("delete from ") + table + QStringLiteral(" where datefield <= :p1"),
                              {TSqlParam(QStringLiteral("p1"), cutoff)});
        // The count is returned once the commit has succeeded; before that the rows are not
        // finally gone.
        return t.Commit() ? n : -2;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("%"), e.message());
        return -2;
    }
}

} // namespace tav
