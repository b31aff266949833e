#include "controllers/keytable.h"

#include "controllers/filestore.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/platform/paths.h"

#include <QDate>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace tav {

const char* const InvalidKeyNumberText = "Schlüsselnummer % der Person % ist ungültig";

namespace {

// The key values of tblgatepersfunc and tblareapersfunc the build asks for, in the order of the
// sets of a right: the key itself (-1), code 1, code 2.
constexpr int kKeyVals[3] = {-1, 1, 2};
// The set of a key value, -1 for a value the build does not ask for.
int keyValSet(int keyVal)
{
    for (int set = 0; set < 3; ++set)
        if (kKeyVals[set] == keyVal)
            return set;
    return -1;
}

// --- queries

// A statement of the build. Its whole-table reads take the values of each row where the query
// keeps them: a copy of every value, and the conversions of AsString and AsInteger, would cost
// more than the engine's fetch of the row.
class Query : private TTavQuery {
public:
    using Row = QVariantList;

    Query(int transaction, const QString& sql)
    {
        SetTransactionIndex(transaction);
        SetSQL(sql);
    }
    Query& str(const char* name, const QString& value)
    {
        ParamByName(QLatin1String(name)).SetString(value);
        return *this;
    }
    Query& num(const char* name, int value)
    {
        ParamByName(QLatin1String(name)).SetInteger(value);
        return *this;
    }
    TTavQuery& open()
    {
        Open();
        First();
        return *this;
    }
    // Hands each row to visit as it is fetched, keeping none; the columns are read by their
    // place in the select list.
    template <class F>
    void each(F&& visit)
    {
        ForEachRow([&] {
            visit(std::as_const(m_rows).at(m_cursor));
            return true;
        });
    }
};

// The values of a fetched row as the fields would give them (see TTavField::Value): integers
// arrive as qint64, text as QString, time stamps as TDateTime's double, null as no value.

// An integer column's value, 0 when null.
int intOf(const QVariant& v)
{
    return v.typeId() == QMetaType::LongLong ? int(*static_cast<const qint64*>(v.constData())) : v.toInt();
}
// A text column's value as AsString gives it: empty when null.
QString textOf(const QVariant& v)
{
    if (v.typeId() == QMetaType::QString)
        return *static_cast<const QString*>(v.constData());
    if (v.typeId() == QMetaType::QByteArray)
        return FromCp1252(v.toByteArray());
    return v.isValid() ? v.toString() : QString();
}
bool isNullValue(const QVariant& v) { return !v.isValid() || v.isNull(); }
// A flag column as AsBoolean reads it: "T" in any case, spaces around it ignored.
bool flagOf(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return v.typeId() == QMetaType::Bool ? v.toBool() : v.isValid() && v.toLongLong() != 0;
    const QStringView t = QStringView(*static_cast<const QString*>(v.constData())).trimmed();
    return t.size() == 1 && (t[0] == QLatin1Char('T') || t[0] == QLatin1Char('t'));
}

QString fString(TTavQuery& q, const char* name) { return q.FieldByName(QLatin1String(name)).AsString(); }
int fInt(TTavQuery& q, const char* name) { return q.FieldByName(QLatin1String(name)).AsInteger(); }
bool fNull(TTavQuery& q, const char* name) { return q.FieldByName(QLatin1String(name)).IsNull(); }

TKtShiftLine shiftLine(TTavQuery& q)
{
    return {fString(q, "shiftid"), fNull(q, "lineno") ? -1 : fInt(q, "lineno")};
}

TKtAttributes attributes(TTavQuery& q)
{
    TKtAttributes a{};
    for (int k = 0; k < 8; ++k)
        a[k] = q.FieldByName(QStringLiteral("attrib%1").arg(k + 1)).AsBoolean();
    return a;
}

TKtKey key(TTavQuery& q)
{
    return {fString(q, "keynr"), fInt(q, "keytype"), fInt(q, "keystate"), fInt(q, "validnr")};
}

// A person's dates from the values of usedates, entrydate and exitdate.
TKtPersonDates personDates(const QVariant& use, const QVariant& entry, const QVariant& exit)
{
    TKtPersonDates d;
    d.useDates = flagOf(use);
    d.hasEntry = !isNullValue(entry);
    d.hasExit = !isNullValue(exit);
    if (d.hasEntry)
        d.entry = TDateTime(entry.toDouble());
    if (d.hasExit)
        d.exit = TDateTime(exit.toDouble());
    return d;
}

} // namespace

int KtcZoneRule(int holiUse, bool hasHolidays)
{
    const int rule = NormalizedHoliUse(holiUse);
    if (hasHolidays || rule == HoliUseOnlyOnHolidays)
        return rule;
    return HoliUseAllDays;
}

namespace {

TKtTimeZone timeZone(TTavQuery& q)
{
    TKtTimeZone z;
    z.id = fInt(q, "timezoneid");
    z.start = q.FieldByName(QStringLiteral("startfield")).AsDateTime();
    z.end = q.FieldByName(QStringLiteral("endfield")).AsDateTime();
    for (int d = 0; d < 7; ++d)
        z.weekdays[d] = q.FieldByName(QStringLiteral("wd%1").arg(d + 1)).AsBoolean();
    z.holiUse = fInt(q, "holiuse");
    return z;
}

// Hash keys of the cached source: the values joined by a character no id holds.
QString k2(const QString& a, const QString& b) { return a + QChar(0x1f) + b; }
QString k3(const QString& a, const QString& b, const QString& c) { return k2(k2(a, b), c); }
QString k4(const QString& a, const QString& b, const QString& c, const QString& d) { return k2(k3(a, b, c), d); }
QString n(int v) { return QString::number(v); }

} // namespace

// ---------------------------------------------------------------- one query per question

TKeyTableQuerySource::TKeyTableQuerySource(const QString& zelId, int transaction) : m_zelId(zelId), m_transaction(transaction) {}

QStringList TKeyTableQuerySource::ShiftIds()
{
    QStringList ids;
    Query sel(m_transaction, QStringLiteral("select distinct shiftid from tblshift order by shiftid"));
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        ids << fString(q, "shiftid");
    return ids;
}

QList<TKtHoliday> TKeyTableQuerySource::Holidays()
{
    QList<TKtHoliday> list;
    Query sel(m_transaction, QStringLiteral("select holidayid, startdate, enddate from tblholiday order by startdate, enddate"));
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next()) {
        TKtHoliday h;
        h.id = fString(q, "holidayid");
        h.hasDates = !fNull(q, "startdate") && !fNull(q, "enddate");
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
    Query sel(m_transaction,
              QStringLiteral("select gateid,persid,reltype from tblgatepers where zelid = :zel order by reltype desc"));
    sel.str("zel", m_zelId);
    sel.each([&list](const Query::Row& r) { list << TKtGatePerson{intOf(r[0]), textOf(r[1]), intOf(r[2])}; });
    return list;
}

QList<TKtShiftLine> TKeyTableQuerySource::GatePersonShifts(int gate, const QString& pers, int rel)
{
    QList<TKtShiftLine> list;
    Query sel(m_transaction,
              QStringLiteral("select distinct tblgatepersshift.shiftid ,tblline.lineno from tblgatepersshift left join tblline on\n"
                             "(tblgatepersshift.zelid = tblline.zelid and tblgatepersshift.gateid = tblline.gateid)\n"
                             "where tblgatepersshift.persid = :pers and tblgatepersshift.reltype = :rel and "
                             "tblgatepersshift.zelid = :zel\n"
                             "and tblgatepersshift.gateid = :gate"));
    sel.str("pers", pers).num("rel", rel).str("zel", m_zelId).num("gate", gate);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << shiftLine(q);
    return list;
}

QList<int> TKeyTableQuerySource::GatePersonFunctions(int gate, int rel, int keyVal, const QString& pers)
{
    QList<int> list;
    Query sel(m_transaction, QStringLiteral("select * from tblgatepersfunc where zelid = :zel and gateid = :gate and "
                                            "reltype = :rel and keyval = :key and persid = :pers"));
    sel.str("zel", m_zelId).num("gate", gate).num("rel", rel).num("key", keyVal).str("pers", pers);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << fInt(q, "functionid");
    return list;
}

QList<TKtAttributes> TKeyTableQuerySource::LineAttributes(int gate, int function, int line)
{
    QList<TKtAttributes> list;
    Query sel(m_transaction, QStringLiteral("select * from tblgatelineattrib where zelid = :zel and gateid = :gate and "
                                            "functionid = :func and lineid = :line"));
    sel.str("zel", m_zelId).num("gate", gate).num("func", function).num("line", line);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << attributes(q);
    return list;
}

QStringList TKeyTableQuerySource::GroupMembers(const QString& group)
{
    QStringList list;
    Query sel(m_transaction, QStringLiteral("select persid from tblpgrouppers where pgroupid = :group"));
    sel.str("group", group);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << fString(q, "persid");
    return list;
}

QList<QPair<QString, int>> TKeyTableQuerySource::AreaGates()
{
    QList<QPair<QString, int>> list;
    Query sel(m_transaction, QStringLiteral("select distinct areaid, gateid from tblareagate where zelid = :zel"));
    sel.str("zel", m_zelId);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << qMakePair(fString(q, "areaid"), fInt(q, "gateid"));
    return list;
}

QStringList TKeyTableQuerySource::AreaPersons(const QString& area, int rel)
{
    QStringList list;
    Query sel(m_transaction, QStringLiteral("select distinct persid from tblareapersfunc where areaid = :area and reltype = :rel"));
    sel.str("area", area).num("rel", rel);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << fString(q, "persid");
    return list;
}

QList<TKtShiftLine> TKeyTableQuerySource::AreaPersonShifts(const QString& area, const QString& pers, int rel, int gate)
{
    QList<TKtShiftLine> list;
    Query sel(m_transaction, QStringLiteral("select shiftid,lineno from tblareapersshift,tblline where areaid = :area and "
                                            "persid = :pers and reltype = :rel and zelid = :zel and gateid = :gate"));
    sel.str("area", area).str("pers", pers).num("rel", rel).str("zel", m_zelId).num("gate", gate);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << shiftLine(q);
    return list;
}

QList<TKtFunctionLine> TKeyTableQuerySource::AreaPersonFunctions(const QString& area, const QString& pers, int rel, int gate,
                                                                  int keyVal)
{
    QList<TKtFunctionLine> list;
    Query sel(m_transaction, QStringLiteral("select functionid,lineno from tblareapersfunc,tblline where areaid = :area and "
                                            "persid = :pers and reltype = :rel and zelid = :zel and gateid = :gate and "
                                            "keyval=:key"));
    sel.str("area", area).str("pers", pers).num("rel", rel).str("zel", m_zelId).num("gate", gate).num("key", keyVal);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << TKtFunctionLine{fInt(q, "functionid"), fInt(q, "lineno")};
    return list;
}

int TKeyTableQuerySource::MaxValidNr(const QString& pers)
{
    Query sel(m_transaction, QStringLiteral("select max(validnr) as maxresult from tblkey where persid = :pers"));
    sel.str("pers", pers);
    TTavQuery& q = sel.open();
    const int max = q.Eof() || fNull(q, "maxresult") ? 0 : fInt(q, "maxresult");
    return max > 0 ? max : 1;
}

TKtPersonDates TKeyTableQuerySource::PersonDates(const QString& pers)
{
    Query sel(m_transaction, QStringLiteral("select usedates,entrydate,exitdate from tblperson where persid = :pers"));
    sel.str("pers", pers);
    TTavQuery& q = sel.open();
    return q.Eof() ? TKtPersonDates() : personDates(q.Fields(0).Value(), q.Fields(1).Value(), q.Fields(2).Value());
}

QList<TKtKey> TKeyTableQuerySource::Keys(const QString& pers)
{
    QList<TKtKey> list;
    Query sel(m_transaction, QStringLiteral("select * from tblkey where persid = :pers order by persid, keytype, validnr"));
    sel.str("pers", pers);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << key(q);
    return list;
}

QList<TKtEventFunction> TKeyTableQuerySource::EventFunctions()
{
    QList<TKtEventFunction> list;
    Query sel(m_transaction,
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
        e.functionName = fString(q, "functionname");
        e.keyCode = fString(q, "keycode");
        e.typeField = fInt(q, "typefield");
        e.hasShift = !fNull(q, "shiftid");
        e.shiftId = fString(q, "shiftid");
        list << e;
    }
    return list;
}

QList<int> TKeyTableQuerySource::FunctionGates(int function)
{
    QList<int> list;
    Query sel(m_transaction, QStringLiteral("select * from tblfunction where zelid = :zel and functionid = :func"));
    sel.str("zel", m_zelId).num("func", function);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << fInt(q, "gateid");
    return list;
}

QList<TKtTimeZone> TKeyTableQuerySource::TimeZones(const QString& shiftId)
{
    QList<TKtTimeZone> list;
    Query sel(m_transaction, QStringLiteral("select * from tbltimezone where shiftid = :shiftid order by timezoneid"));
    sel.str("shiftid", shiftId);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << timeZone(q);
    return list;
}

QStringList TKeyTableQuerySource::TimeZoneHolidays(int zoneId)
{
    QStringList list;
    Query sel(m_transaction, QStringLiteral("select * from tbltimezoneholiday where timezoneid = :id order by holidayid"));
    sel.num("id", zoneId);
    for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
        list << fString(q, "holidayid");
    return list;
}

// ---------------------------------------------------------------- each table read once

namespace {

// A person or group at a gate of the controller.
struct GateKey {
    int gate = 0;
    int rel = 0;
    QString pers;
    bool operator==(const GateKey& o) const { return gate == o.gate && rel == o.rel && pers == o.pers; }
};
size_t qHash(const GateKey& k, size_t seed = 0) { return qHashMulti(seed, k.gate, k.rel, k.pers); }

// What a person or group has at a gate: its time models and, for each key value, its functions.
struct GateEntry {
    QStringList shifts; // distinct, in the order of the database
    std::array<QList<int>, 3> functions; // for each key value of kKeyVals
    QList<QPair<int, QList<int>>> otherFunctions; // for any other key value
    QList<int>& functionsOf(int keyVal)
    {
        const int set = keyValSet(keyVal);
        if (set >= 0)
            return functions[size_t(set)];
        auto it = std::find_if(otherFunctions.begin(), otherFunctions.end(),
                               [keyVal](const QPair<int, QList<int>>& f) { return f.first == keyVal; });
        if (it == otherFunctions.end())
            it = otherFunctions.insert(otherFunctions.end(), qMakePair(keyVal, QList<int>()));
        return it->second;
    }
};

// A function at a line of a gate of the controller.
struct LineKey {
    int gate = 0;
    int function = 0;
    int line = 0;
    bool operator==(const LineKey& o) const { return gate == o.gate && function == o.function && line == o.line; }
};
size_t qHash(const LineKey& k, size_t seed = 0) { return qHashMulti(seed, k.gate, k.function, k.line); }

// The keys of a person in the order of key type, validity number, with their sort values (a
// null sorts first, as in the database).
using KeyOrder = std::pair<qint64, qint64>;
struct PersonKeys {
    QList<TKtKey> keys;
    QList<KeyOrder> order;
};
qint64 orderOf(const QVariant& v) { return isNullValue(v) ? std::numeric_limits<qint64>::min() : qint64(intOf(v)); }

} // namespace

struct TKeyTableCachedSource::Data {
    bool linesRead = false;
    QHash<int, QList<int>> gateLines; // gate of the controller -> its lines, ascending
    bool gatesRead = false;
    qsizetype gatePersonRows = 0; // the rows GatePersons read: about as many entries follow
    QHash<GateKey, GateEntry> gates;
    GateKey lastGate; // the build asks several questions about one row in a row
    const GateEntry* lastEntry = nullptr;
    const GateEntry& gate(int gateId, int rel, const QString& pers)
    {
        if (!lastEntry || lastGate.gate != gateId || lastGate.rel != rel || lastGate.pers != pers) {
            static const GateEntry none;
            const auto it = gates.constFind(GateKey{gateId, rel, pers});
            lastGate = GateKey{gateId, rel, pers};
            lastEntry = it == gates.cend() ? &none : &*it;
        }
        return *lastEntry;
    }
    bool attributesRead = false;
    QHash<LineKey, QList<TKtAttributes>> attributes; // none or one each
};

// The rows without a controller: the same for the build of every controller.
struct TKeyTableShared::Data {
    bool shiftIdsRead = false;
    QStringList shiftIds;
    bool holidaysRead = false;
    QList<TKtHoliday> holidays;
    bool groupsRead = false;
    QHash<QString, QStringList> groups;
    bool keysRead = false;
    QHash<QString, PersonKeys> keys;
    bool personsRead = false;
    QHash<QString, TKtPersonDates> persons;
    bool areasRead = false;
    QHash<QString, QStringList> areaPersons;  // area, rel
    QHash<QString, QList<int>> areaFunctions;  // area, rel, pers, keyval
    QHash<QString, QList<QString>> areaShifts; // area, rel, pers
    bool zonesRead = false;
    QHash<QString, QList<TKtTimeZone>> zones;
    QHash<int, QStringList> zoneHolidays;
};

TKeyTableShared::TKeyTableShared() : d(std::make_unique<Data>()) {}
TKeyTableShared::~TKeyTableShared() = default;

TKeyTableCachedSource::TKeyTableCachedSource(const QString& zelId, int transaction, std::shared_ptr<TKeyTableShared> shared)
    : TKeyTableQuerySource(zelId, transaction), d(std::make_unique<Data>()),
      m_shared(shared ? std::move(shared) : std::make_shared<TKeyTableShared>()), s(m_shared->d.get())
{
}

TKeyTableCachedSource::~TKeyTableCachedSource() = default;

const QList<int>& TKeyTableCachedSource::gateLines(int gate)
{
    if (!d->linesRead) {
        Query sel(m_transaction, QStringLiteral("select gateid, lineno from tblline where zelid = :zel order by gateid, lineno"));
        sel.str("zel", m_zelId);
        sel.each([this](const Query::Row& r) { d->gateLines[intOf(r[0])] << intOf(r[1]); });
        d->linesRead = true;
    }
    static const QList<int> none;
    const auto it = d->gateLines.constFind(gate);
    return it == d->gateLines.cend() ? none : *it;
}

QStringList TKeyTableCachedSource::ShiftIds()
{
    if (!s->shiftIdsRead) {
        s->shiftIds = TKeyTableQuerySource::ShiftIds();
        s->shiftIdsRead = true;
    }
    return s->shiftIds;
}

QList<TKtHoliday> TKeyTableCachedSource::Holidays()
{
    if (!s->holidaysRead) {
        s->holidays = TKeyTableQuerySource::Holidays();
        s->holidaysRead = true;
    }
    return s->holidays;
}

// Groups before persons, the rows of one kind in the order the table gives them, as the
// database's sort keeps them; sorted here, as that sort costs more than the read.
QList<TKtGatePerson> TKeyTableCachedSource::GatePersons()
{
    QList<TKtGatePerson> list;
    Query sel(m_transaction, QStringLiteral("select gateid,persid,reltype from tblgatepers where zelid = :zel"));
    sel.str("zel", m_zelId);
    sel.each([&list](const Query::Row& r) { list << TKtGatePerson{intOf(r[0]), textOf(r[1]), intOf(r[2])}; });
    d->gatePersonRows = list.size();
    const auto byKind = [](const TKtGatePerson& a, const TKtGatePerson& b) { return a.relType > b.relType; };
    if (!std::is_sorted(list.cbegin(), list.cend(), byKind))
        std::stable_sort(list.begin(), list.end(), byKind);
    return list;
}

void TKeyTableCachedSource::readGates()
{
    if (d->gatesRead)
        return;
    d->gates.reserve(d->gatePersonRows);
    {
        Query sel(m_transaction, QStringLiteral("select gateid, reltype, persid, shiftid from tblgatepersshift where zelid = :zel"));
        sel.str("zel", m_zelId);
        sel.each([this](const Query::Row& r) { d->gates[GateKey{intOf(r[0]), intOf(r[1]), textOf(r[2])}].shifts << textOf(r[3]); });
    }
    sortGateShifts();
    {
        Query sel(m_transaction, QStringLiteral("select gateid, reltype, keyval, persid, functionid from tblgatepersfunc "
                                                "where zelid = :zel"));
        sel.str("zel", m_zelId);
        GateEntry* entry = nullptr;
        GateKey key;
        sel.each([&](const Query::Row& r) {
            const int gate = intOf(r[0]);
            const int rel = intOf(r[1]);
            const QString pers = textOf(r[3]);
            if (!entry || key.gate != gate || key.rel != rel || key.pers != pers) {
                key = GateKey{gate, rel, pers};
                entry = &d->gates[key];
            }
            entry->functionsOf(intOf(r[2])) << intOf(r[4]);
        });
    }
    d->gatesRead = true;
}

// The per-gate question gives the distinct (time model, line) pairs ordered by time model: the
// rows were read unordered, so the time models of each person or group are put in the order of
// the sorted list of time models. Ids missing from that list (rows of a deleted time model) are
// ranked by the sorted ids of the controller's rows instead.
void TKeyTableCachedSource::sortGateShifts()
{
    QHash<QString, int> rank;
    auto rankBy = [&rank](const QStringList& sorted) {
        rank.clear();
        rank.reserve(sorted.size());
        for (int i = 0; i < sorted.size(); ++i)
            rank.insert(sorted[i], i);
    };
    rankBy(ShiftIds());
    bool complete = true;
    for (const GateEntry& e : std::as_const(d->gates))
        if (e.shifts.size() > 1)
            for (const QString& shift : e.shifts)
                complete = complete && rank.contains(shift);
    if (!complete) {
        QStringList sorted;
        Query sel(m_transaction, QStringLiteral("select distinct shiftid from tblgatepersshift where zelid = :zel order by shiftid"));
        sel.str("zel", m_zelId);
        for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
            sorted << fString(q, "shiftid");
        rankBy(sorted);
    }
    for (GateEntry& e : d->gates) {
        if (e.shifts.size() < 2)
            continue;
        std::stable_sort(e.shifts.begin(), e.shifts.end(), [&rank](const QString& a, const QString& b) {
            return rank.value(a, std::numeric_limits<int>::max()) < rank.value(b, std::numeric_limits<int>::max());
        });
        e.shifts.erase(std::unique(e.shifts.begin(), e.shifts.end()), e.shifts.end());
    }
}

QList<TKtShiftLine> TKeyTableCachedSource::GatePersonShifts(int gate, const QString& pers, int rel)
{
    readGates();
    QList<TKtShiftLine> list;
    const QStringList& shifts = d->gate(gate, rel, pers).shifts;
    if (shifts.isEmpty())
        return list;
    const QList<int>& lines = gateLines(gate);
    list.reserve(shifts.size() * std::max<qsizetype>(1, lines.size()));
    for (const QString& shift : shifts) {
        if (lines.isEmpty())
            list << TKtShiftLine{shift, -1}; // the left join of a gate without lines
        for (int line : lines)
            list << TKtShiftLine{shift, line};
    }
    return list;
}

QList<int> TKeyTableCachedSource::GatePersonFunctions(int gate, int rel, int keyVal, const QString& pers)
{
    readGates();
    const GateEntry& entry = d->gate(gate, rel, pers);
    const int set = keyValSet(keyVal);
    if (set >= 0)
        return entry.functions[size_t(set)];
    for (const auto& [value, functions] : entry.otherFunctions)
        if (value == keyVal)
            return functions;
    return {};
}

QList<TKtAttributes> TKeyTableCachedSource::LineAttributes(int gate, int function, int line)
{
    if (!d->attributesRead) {
        Query sel(m_transaction, QStringLiteral("select * from tblgatelineattrib where zelid = :zel"));
        sel.str("zel", m_zelId);
        for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
            d->attributes.insert(LineKey{fInt(q, "gateid"), fInt(q, "functionid"), fInt(q, "lineid")}, {attributes(q)});
        d->attributesRead = true;
    }
    return d->attributes.value(LineKey{gate, function, line});
}

QStringList TKeyTableCachedSource::GroupMembers(const QString& group)
{
    if (!s->groupsRead) {
        // Unordered, as the per-group query: the rows come in the table's own order.
        // Kept only when read whole: the next build may share what this one read.
        QHash<QString, QStringList> groups;
        Query sel(m_transaction, QStringLiteral("select pgroupid, persid from tblpgrouppers"));
        sel.each([&groups](const Query::Row& r) { groups[textOf(r[0])] << textOf(r[1]); });
        s->groups = std::move(groups);
        s->groupsRead = true;
    }
    return s->groups.value(group);
}

QStringList TKeyTableCachedSource::AreaPersons(const QString& area, int rel)
{
    if (!s->areasRead) {
        // A read that fails leaves nothing behind for the next build that shares the rows.
        const auto clear = qScopeGuard([this] {
            if (!s->areasRead) {
                s->areaPersons.clear();
                s->areaFunctions.clear();
                s->areaShifts.clear();
            }
        });
        {
            Query sel(m_transaction, QStringLiteral("select areaid, reltype, persid, keyval, functionid from tblareapersfunc "
                                                    "order by areaid, reltype, persid"));
            for (TTavQuery& q = sel.open(); !q.Eof(); q.Next()) {
                const QString area2 = fString(q, "areaid");
                const QString rel2 = n(fInt(q, "reltype"));
                const QString pers = fString(q, "persid");
                QStringList& persons = s->areaPersons[k2(area2, rel2)];
                if (persons.isEmpty() || persons.constLast() != pers)
                    persons << pers;
                s->areaFunctions[k4(area2, rel2, pers, n(fInt(q, "keyval")))] << fInt(q, "functionid");
            }
        }
        {
            Query sel(m_transaction, QStringLiteral("select areaid, reltype, persid, shiftid from tblareapersshift"));
            for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
                s->areaShifts[k3(fString(q, "areaid"), n(fInt(q, "reltype")), fString(q, "persid"))]
                    << fString(q, "shiftid");
        }
        s->areasRead = true;
    }
    return s->areaPersons.value(k2(area, n(rel)));
}

QList<TKtShiftLine> TKeyTableCachedSource::AreaPersonShifts(const QString& area, const QString& pers, int rel, int gate)
{
    AreaPersons(area, rel);
    QList<TKtShiftLine> list;
    for (const QString& shift : s->areaShifts.value(k3(area, n(rel), pers)))
        for (int line : gateLines(gate))
            list << TKtShiftLine{shift, line};
    return list;
}

QList<TKtFunctionLine> TKeyTableCachedSource::AreaPersonFunctions(const QString& area, const QString& pers, int rel, int gate,
                                                                  int keyVal)
{
    AreaPersons(area, rel);
    QList<TKtFunctionLine> list;
    for (int function : s->areaFunctions.value(k4(area, n(rel), pers, n(keyVal))))
        for (int line : gateLines(gate))
            list << TKtFunctionLine{function, line};
    return list;
}

int TKeyTableCachedSource::MaxValidNr(const QString& pers)
{
    readKeys();
    int max = 0;
    const auto it = s->keys.constFind(pers);
    if (it != s->keys.cend())
        for (const TKtKey& k : it->keys)
            max = std::max(max, k.validNr);
    return max > 0 ? max : 1;
}

TKtPersonDates TKeyTableCachedSource::PersonDates(const QString& pers)
{
    if (!s->personsRead) {
        // Only the persons whose row says something: any other reads as a person without dates
        // who does not use them, as does a person missing from the table.
        Query sel(m_transaction, QStringLiteral("select persid,usedates,entrydate,exitdate from tblperson where usedates in "
                                                "('T', 't') or entrydate is not null or exitdate is not null"));
        QHash<QString, TKtPersonDates> persons;
        sel.each([&persons](const Query::Row& r) { persons.insert(textOf(r[0]), personDates(r[1], r[2], r[3])); });
        s->persons = std::move(persons);
        s->personsRead = true;
    }
    return s->persons.value(pers);
}

void TKeyTableCachedSource::readKeys()
{
    if (s->keysRead)
        return;
    // Read unordered and sorted here by key type, validity number: the sort in the database
    // costs more than the read. A person has few keys: each goes in at its place, after those
    // it ties with, as the database's sort keeps them.
    QHash<QString, PersonKeys> keys;
    Query sel(m_transaction, QStringLiteral("select persid, keynr, keytype, keystate, validnr from tblkey"));
    sel.each([&keys](const Query::Row& r) {
        PersonKeys& p = keys[textOf(r[0])];
        const KeyOrder order{orderOf(r[2]), orderOf(r[4])};
        qsizetype at = p.order.size();
        while (at > 0 && order < p.order.at(at - 1))
            --at;
        p.order.insert(at, order);
        p.keys.insert(at, TKtKey{textOf(r[1]), intOf(r[2]), intOf(r[3]), intOf(r[4])});
    });
    s->keys = std::move(keys);
    s->keysRead = true;
}

QList<TKtKey> TKeyTableCachedSource::Keys(const QString& pers)
{
    readKeys();
    const auto it = s->keys.constFind(pers);
    return it == s->keys.cend() ? QList<TKtKey>() : it->keys;
}

QList<TKtTimeZone> TKeyTableCachedSource::TimeZones(const QString& shiftId)
{
    if (!s->zonesRead) {
        const auto clear = qScopeGuard([this] {
            if (!s->zonesRead) {
                s->zones.clear();
                s->zoneHolidays.clear();
            }
        });
        {
            Query sel(m_transaction, QStringLiteral("select * from tbltimezone order by shiftid, timezoneid"));
            for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
                s->zones[fString(q, "shiftid")] << timeZone(q);
        }
        {
            Query sel(m_transaction, QStringLiteral("select timezoneid, holidayid from tbltimezoneholiday "
                                                    "order by timezoneid, holidayid"));
            for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
                s->zoneHolidays[fInt(q, "timezoneid")] << fString(q, "holidayid");
        }
        s->zonesRead = true;
    }
    return s->zones.value(shiftId);
}

QStringList TKeyTableCachedSource::TimeZoneHolidays(int zoneId)
{
    if (!s->zonesRead)
        TimeZones(QString());
    return s->zoneHolidays.value(zoneId);
}

// ---------------------------------------------------------------- the file

TKtcFileWriter::TKtcFileWriter(const QString& fileName) : m_file(fileName) {}

bool TKtcFileWriter::SetFileSyncID(const std::uint8_t* id) { return m_file.SetFileSyncID(id); }
bool TKtcFileWriter::AddKey(const TKtcKeyRecord& rec) { return m_file.AddKey(rec.data()); }
bool TKtcFileWriter::AddLockDayExclusion(int entry, int lockDay, std::uint16_t day)
{
    return m_file.AddLockDayExclusion(entry, lockDay, day);
}
bool TKtcFileWriter::AddTimeZoneEntry(const TKtcTimeZoneRecord& rec) { return m_file.AddTimeZoneEntry(rec.data()); }
bool TKtcFileWriter::AddLockDay(int year, int month, int day)
{
    std::uint8_t rec[KtcLockDaySize] = {std::uint8_t(year & 0xff), std::uint8_t((year >> 8) & 0xff), std::uint8_t(month),
                                        std::uint8_t(day)};
    return m_file.AddLockDay(rec);
}
QString TKtcFileWriter::ErrorText() const { return QStringLiteral("Status %1").arg(m_file.Status()); }

// ---------------------------------------------------------------- the build

namespace {

void put16(std::uint8_t* p, int v)
{
    p[0] = std::uint8_t(v & 0xff);
    p[1] = std::uint8_t((v >> 8) & 0xff);
}
void put32(std::uint8_t* p, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t((v >> (8 * i)) & 0xff);
}

std::uint8_t* lineBlock(TKtcKeyRecord& rec, int line) { return rec.data() + KtcKeyLineOffset + KtcKeyLineSize * line; }
std::uint8_t* attribute(TKtcKeyRecord& rec, int line, int k) { return lineBlock(rec, line) + 4 + 4 * k; }
void orAttribute(TKtcKeyRecord& rec, int line, int k, bool value)
{
    if (value)
        put32(attribute(rec, line, k), 1);
}

// The name field's bytes of a name.
QByteArray nameBytes(const QString& name) { return ToCp1252(name).left(KtcKeyNameSize); }
void setName(TKtcKeyRecord& rec, const QByteArray& bytes)
{
    std::memset(rec.data() + KtcKeyNameOffset, 0, KtcKeyNameSize);
    std::memcpy(rec.data() + KtcKeyNameOffset, bytes.constData(), size_t(bytes.size()));
}
void setName(TKtcKeyRecord& rec, const QString& name) { setName(rec, nameBytes(name)); }

void putKey(TKtcKeyRecord& rec, int offset, const TKeyBytes& key) { std::memcpy(rec.data() + offset, key.data(), key.size()); }

// Puts the key number into the field; false (field untouched) when the text is no key number,
// which must never reach the controller as the all-zero key.
bool setKeyField(TKtcKeyRecord& rec, int offset, const QString& number)
{
    const std::optional<TKeyBytes> bytes = ParseKeyNumber(number);
    if (bytes)
        putKey(rec, offset, *bytes);
    return bytes.has_value();
}

void clearKeyFields(TKtcKeyRecord& rec) { std::memset(rec.data(), 0, 16); }

void putDate(std::uint8_t* p, const TDateTime& t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    put16(p, d.year());
    p[2] = std::uint8_t(d.month());
    p[3] = std::uint8_t(d.day());
    p[4] = std::uint8_t(tm.hour());
    p[5] = std::uint8_t(tm.minute());
}

void setDates(TKtcKeyRecord& rec, const TKtPersonDates& dates)
{
    std::memset(rec.data() + KtcKeyDatesFlagOffset, 0, KtcKeySize - KtcKeyDatesFlagOffset);
    rec[KtcKeyMarkOffset] = KtcKeyMark;
    if (!dates.useDates)
        return;
    rec[KtcKeyDatesFlagOffset] = 255;
    if (dates.hasEntry)
        putDate(rec.data() + 194, dates.entry);
    if (dates.hasExit)
        putDate(rec.data() + 200, dates.exit);
}

// One person's (or group's) rights at one gate: set 0 the key's functions and the time models,
// set 1 code 1, set 2 code 2.
struct LineRights {
    std::uint8_t timeModel = 0;
    TKtAttributes attributes{};
};
struct Rights {
    std::array<std::array<LineRights, 4>, 3> sets{};
    Rights()
    {
        for (LineRights& l : sets[0])
            l.timeModel = KtcNoTimeModel;
    }
};

// The attributes of a line as bits: bit k for attribute k + 1.
std::uint8_t attributeBits(const TKtAttributes& a)
{
    std::uint8_t bits = 0;
    for (int k = 0; k < 8; ++k)
        if (a[size_t(k)])
            bits |= std::uint8_t(1u << k);
    return bits;
}

// A person's two records while the rights are merged, kept small (a controller may hold tens of
// thousands of persons): the time model of each line, the same in both records, and the
// attributes of each line of each record; the records themselves are made when written.
struct OKey {
    QString persId;
    std::array<std::uint8_t, 4> timeModels{KtcNoTimeModel, KtcNoTimeModel, KtcNoTimeModel, KtcNoTimeModel};
    std::array<std::array<std::uint8_t, 4>, 2> attributes{}; // record 1, record 2
    bool merged = false; // a merge puts the dates into both records
    int maxValid = 1;
    TKtPersonDates dates;

    // Record 1 (record == 0) or record 2, without name and keys.
    TKtcKeyRecord record(int record) const
    {
        TKtcKeyRecord rec{};
        for (int l = 0; l < 4; ++l) {
            *lineBlock(rec, l) = timeModels[size_t(l)];
            const std::uint8_t bits = attributes[size_t(record)][size_t(l)];
            for (int k = 0; k < 8; ++k)
                orAttribute(rec, l, k, (bits >> k) & 1u);
        }
        if (merged)
            setDates(rec, dates);
        return rec;
    }
};

struct HolidayDay {
    QString holidayId;
    int number = 0;
    QDate date;
};

} // namespace

struct TKeyTableBuilder::Impl {
    IKeyTableSource& source;
    IKeyTableWriter& writer;
    QStringList shiftIds;
    QHash<QString, int> shiftIndex; // folded id -> first position
    QHash<QString, std::uint8_t> shiftExact; // id as asked -> time model number
    QList<HolidayDay> days;
    QHash<QString, int> dayIndex; // folded holiday id, number -> lock-day number
    std::vector<OKey> persons; // in order of first appearance
    QHash<QString, int> personIndex; // folded id -> position
    QHash<QString, int> personExact; // id as asked -> position: spares folding the same id again
    QStringList leftOut; // "key number|person id" of the keys that are no key numbers

    Impl(IKeyTableSource& s, IKeyTableWriter& w) : source(s), writer(w) {}

    static QString fold(const QString& s) { return s.toCaseFolded(); }

    std::uint8_t timeModel(const QString& shiftId) const
    {
        const int pos = shiftIndex.value(fold(shiftId), -1);
        return pos < 0 || pos > 254 ? KtcNoTimeModel : std::uint8_t(pos);
    }
    // The same, remembered by the id as asked: spares folding the same id again.
    std::uint8_t timeModelAsked(const QString& shiftId)
    {
        const auto it = shiftExact.constFind(shiftId);
        if (it != shiftExact.cend())
            return *it;
        return *shiftExact.insert(shiftId, timeModel(shiftId));
    }

    void prepareLists()
    {
        shiftIds = source.ShiftIds();
        for (const QString& id : shiftIds)
            DebugTrace(QStringLiteral("add %"), id);
        // Ids equal but for letter case: the first position counts.
        for (int i = int(shiftIds.size()) - 1; i >= 0; --i)
            shiftIndex.insert(fold(shiftIds[i]), i);
        for (const TKtHoliday& h : source.Holidays()) {
            if (!h.hasDates)
                continue;
            int number = 0;
            for (QDate day = h.start.date(), last = h.end.date(); day <= last; day = day.addDays(1), ++number) {
                // A day is found by its holiday and its number, so that holiday "A" day 10 and
                // holiday "A1" day 0 stay apart.
                const QString key = k2(fold(h.id), n(number));
                if (!dayIndex.contains(key))
                    dayIndex.insert(key, int(days.size()));
                days << HolidayDay{h.id, number, day};
            }
        }
    }

    OKey& person(const QString& persId)
    {
        const auto exact = personExact.constFind(persId);
        if (exact != personExact.cend())
            return persons[size_t(*exact)];
        const QString key = fold(persId);
        auto it = personIndex.constFind(key);
        if (it != personIndex.cend()) {
            personExact.insert(persId, *it);
            return persons[size_t(*it)];
        }
        OKey o;
        o.persId = persId;
        o.maxValid = source.MaxValidNr(persId);
        o.dates = source.PersonDates(persId);
        personIndex.insert(key, int(persons.size()));
        personExact.insert(persId, int(persons.size()));
        persons.push_back(std::move(o));
        return persons.back();
    }

    void merge(OKey& o, const Rights& r)
    {
        for (size_t l = 0; l < 4; ++l) {
            const std::uint8_t tm = r.sets[0][l].timeModel;
            if (tm != KtcNoTimeModel)
                o.timeModels[l] = tm;
            const std::uint8_t any = attributeBits(r.sets[0][l].attributes);
            o.attributes[0][l] |= any | attributeBits(r.sets[1][l].attributes);
            if (o.maxValid == 2)
                o.attributes[1][l] |= any | attributeBits(r.sets[2][l].attributes);
        }
        o.merged = true;
    }

    static void orAttributes(TKtAttributes& to, const TKtAttributes& a)
    {
        for (int k = 0; k < 8; ++k)
            to[k] = to[k] || a[k];
    }

    void addFunction(Rights& r, int set, int gate, int function, int line)
    {
        if (line < 0 || line > 3)
            return;
        const QList<TKtAttributes> rows = source.LineAttributes(gate, function, line);
        for (const TKtAttributes& a : rows)
            orAttributes(r.sets[set][line].attributes, a);
    }

    void setTimeModels(Rights& r, const QList<TKtShiftLine>& shifts)
    {
        const QString* last = nullptr; // a time model comes once for each line of the gate
        std::uint8_t model = KtcNoTimeModel;
        for (const TKtShiftLine& s : shifts) {
            if (s.lineNo < 0 || s.lineNo > 3)
                continue;
            if (!last || *last != s.shiftId) {
                last = &s.shiftId;
                model = timeModelAsked(s.shiftId);
            }
            r.sets[0][s.lineNo].timeModel = model;
        }
    }

    void rightsByGate()
    {
        const QList<TKtGatePerson> rows = source.GatePersons();
        // Most rows name a person: room for as many at once.
        persons.reserve(size_t(rows.size()));
        personIndex.reserve(rows.size());
        personExact.reserve(rows.size());
        for (const TKtGatePerson& row : rows) {
            if (row.relType != KtcRelPerson && row.relType != KtcRelGroup)
                continue;
            Rights r;
            setTimeModels(r, source.GatePersonShifts(row.gateId, row.persId, row.relType));
            for (int set = 0; set < 3; ++set) {
                const QList<int> functions = source.GatePersonFunctions(row.gateId, row.relType, kKeyVals[set], row.persId);
                for (int function : functions)
                    for (int line = 0; line < 4; ++line)
                        addFunction(r, set, row.gateId, function, line);
            }
            if (row.relType == KtcRelPerson) {
                merge(person(row.persId), r);
            } else {
                const QStringList members = source.GroupMembers(row.persId);
                for (const QString& member : members)
                    merge(person(member), r);
            }
        }
        const QString trace = QStringLiteral("PersId % TZ1 % TZ2 % TZ3 % TZ4 %");
        QString args;
        for (const OKey& o : persons) {
            // The arguments in place: a line for every person of every controller.
            args.resize(0);
            args += o.persId;
            for (int l = 0; l < 4; ++l) {
                const int model = o.timeModels[size_t(l)];
                args += QLatin1Char('|');
                if (model >= 100)
                    args += QLatin1Char(char('0' + model / 100));
                if (model >= 10)
                    args += QLatin1Char(char('0' + model / 10 % 10));
                args += QLatin1Char(char('0' + model % 10));
            }
            DebugTrace(trace, args);
        }
    }

    void rightsByArea()
    {
        for (const auto& [area, gate] : source.AreaGates()) {
            const QStringList areaPersons = source.AreaPersons(area, KtcRelPerson);
            for (const QString& pers : areaPersons) {
                Rights r;
                setTimeModels(r, source.AreaPersonShifts(area, pers, KtcRelPerson, gate));
                for (int set = 0; set < 3; ++set)
                    for (const TKtFunctionLine& f : source.AreaPersonFunctions(area, pers, KtcRelPerson, gate, kKeyVals[set]))
                        addFunction(r, set, gate, f.functionId, f.lineNo);
                merge(person(pers), r);
            }
        }
    }

    void addKey(const TKtcKeyRecord& rec)
    {
        if (!writer.AddKey(rec))
            DebugTrace(QStringLiteral("Error addkey %"), writer.ErrorText());
    }

    void writePersons()
    {
        for (const OKey& o : persons) {
            const QList<TKtKey> keys = source.Keys(o.persId);
            if (keys.isEmpty())
                continue;
            TKtcKeyRecord a = o.record(0);
            TKtcKeyRecord b = o.record(1);
            const QByteArray name = nameBytes(o.persId);
            setName(a, name);
            setName(b, name);
            clearKeyFields(a);
            clearKeyFields(b);
            bool writeA = false;
            bool writeB = false;
            for (const TKtKey& k : keys) {
                const std::optional<TKeyBytes> number = ParseKeyNumber(k.keyNr);
                if (!number) {
                    // Not a key number: left out of the table, with a line in the event log; the
                    // engine names it in the transfer log.
                    const QString args = k.keyNr + QLatin1Char('|') + o.persId;
                    LogEventError(GetAppName(), ExpandMessage(QString::fromUtf8(InvalidKeyNumberText), args, false));
                    leftOut << args;
                    continue;
                }
                if (k.keyState != 0) {
                    // A blocked or lost key: known to the controller, with no rights.
                    TKtcKeyRecord blocked = o.record(0);
                    setName(blocked, name);
                    clearKeyFields(blocked);
                    std::memset(blocked.data() + KtcKeyLineOffset, 0, 4 * KtcKeyLineSize);
                    if (k.keyType == 1)
                        putKey(blocked, KtcKeyCodeOffset, *number);
                    else if (k.keyType == 0)
                        putKey(blocked, KtcKeyTransponderOffset, *number);
                    addKey(blocked);
                } else if (k.keyType == 0) {
                    putKey(a, KtcKeyTransponderOffset, *number);
                    putKey(b, KtcKeyTransponderOffset, *number);
                    writeA = true;
                } else if (k.keyType == 1) {
                    if (k.validNr == 1) {
                        putKey(a, KtcKeyCodeOffset, *number);
                    } else if (k.validNr == 2) {
                        putKey(b, KtcKeyCodeOffset, *number);
                        writeB = true;
                    }
                    writeA = true;
                }
            }
            if (writeB)
                addKey(b);
            if (writeA)
                addKey(a);
        }
    }

    void writeEventFunctions()
    {
        try {
            for (const TKtEventFunction& e : source.EventFunctions()) {
                if (!e.hasShift && e.typeField != 3)
                    continue;
                TKtcKeyRecord rec{};
                if (!setKeyField(rec, KtcKeyCodeOffset, e.keyCode)) {
                    ShowWarning(QStringLiteral("Fehler writetmeevtfunc |%"),
                                ExpandMessage(QStringLiteral("Ungültige Schlüsselnummer % der Funktion %"),
                                              e.keyCode + QLatin1Char('|') + e.functionName, false));
                    return;
                }
                setName(rec, e.functionName);
                const std::uint8_t tm = e.hasShift ? timeModel(e.shiftId) : KtcNoTimeModel;
                for (int l = 0; l < 4; ++l)
                    *lineBlock(rec, l) = tm;
                rec[KtcKeyMarkOffset] = KtcKeyMark;
                if (!writer.AddKey(rec)) {
                    ShowWarning(QStringLiteral("Fehler writetmeevtfunc |%"), writer.ErrorText());
                    return;
                }
            }
        } catch (const EDatabaseError& e) {
            ShowWarning(QStringLiteral("Fehler writetmeevtfunc |%"), e.message());
        }
    }

    void writeSabotage()
    {
        try {
            const QList<int> gates = source.FunctionGates(KtcSabotageFunction);
            if (gates.isEmpty())
                return;
            TKtcKeyRecord rec{};
            const std::uint8_t code[8] = {0xFF, 0x00, 0x00, 0x00, 0x00, 0x5A, 0xFF, 0xFF};
            std::memcpy(rec.data(), code, 8);
            setName(rec, QStringLiteral("Sabo"));
            rec[KtcKeyMarkOffset] = KtcKeyMark;
            for (int l = 0; l < 4; ++l) {
                const QList<TKtAttributes> rows = source.LineAttributes(gates.first(), KtcSabotageFunction, l);
                if (rows.size() != 1)
                    continue;
                *lineBlock(rec, l) = KtcNoTimeModel;
                for (int k = 0; k < 8; ++k)
                    orAttribute(rec, l, k, rows.first()[k]);
            }
            if (!writer.AddKey(rec))
                ShowWarning(QStringLiteral("Fehler Lesersabotage |%"), writer.ErrorText());
        } catch (const EDatabaseError& e) {
            ShowWarning(QStringLiteral("Fehler Lesersabotage |%"), e.message());
        }
    }

    // Links the range's holidays to the entry, then adds it; false when the entry failed.
    bool addZoneEntry(int& entryNo, const QStringList& holidays, const TKtTimeZone& z, int mark, std::uint8_t model,
                      int startMin, int endMin)
    {
        for (const QString& h : holidays) {
            for (int day = 0;; ++day) {
                const int lockDay = dayIndex.value(k2(fold(h), n(day)), -1);
                if (lockDay < 0)
                    break;
                if (!writer.AddLockDayExclusion(entryNo, lockDay, std::uint16_t(day)))
                    DebugTrace(QStringLiteral("Error addlockdayexclusion %"), writer.ErrorText());
            }
        }
        TKtcTimeZoneRecord rec{};
        put16(rec.data(), entryNo);
        put32(rec.data() + 4, quint32(mark));
        rec[8] = model;
        put32(rec.data() + 12, quint32(KtcZoneRule(z.holiUse, !holidays.isEmpty())));
        std::uint8_t mask = 0;
        for (int d = 0; d < 7; ++d)
            if (z.weekdays[d])
                mask |= std::uint8_t(1u << d);
        rec[16] = mask;
        rec[17] = std::uint8_t(startMin / 60);
        rec[18] = std::uint8_t(startMin % 60);
        rec[19] = std::uint8_t((endMin / 60) % 24);
        rec[20] = std::uint8_t(endMin % 60);
        // Entries are numbered over the file; a failed one keeps its number, so the exclusions
        // already linked to it never attach to the next entry.
        ++entryNo;
        return writer.AddTimeZoneEntry(rec);
    }

    void writeTimeZones()
    {
        int entryNo = 0;
        for (int m = 0; m < shiftIds.size(); ++m) {
            DebugTrace(QStringLiteral("process shift %"), shiftIds[m]);
            const int base = m == shiftIds.size() - 1 ? 0xF0 : 0;
            const std::uint8_t model = m > 254 ? KtcNoTimeModel : std::uint8_t(m);
            const QList<TKtTimeZone> zones = source.TimeZones(shiftIds[m]);
            for (int i = 0; i < zones.size(); ++i) {
                DebugTrace(QStringLiteral("found zone"));
                const TKtTimeZone& z = zones[i];
                const int pos = zones.size() == 1 ? 0 : i == 0 ? 1 : i == zones.size() - 1 ? 3 : 2;
                const QTime st = z.start.time();
                const QTime et = z.end.time();
                const int start = st.hour() * 60 + st.minute();
                const int endRaw = et.hour() * 60 + et.minute();
                const int end = endRaw == 0 ? 1440 : endRaw;
                const QStringList holidays = source.TimeZoneHolidays(z.id);
                bool ok = true;
                if (end >= start) {
                    const int mark = pos == 0 ? base : pos == 1 ? 1 : pos == 2 ? 2 : (base | 3);
                    ok = addZoneEntry(entryNo, holidays, z, mark, model, start, endRaw);
                } else {
                    if (start != 0)
                        ok = addZoneEntry(entryNo, holidays, z, pos <= 1 ? 1 : 2, model, start, 0);
                    if (ok && endRaw != 0)
                        ok = addZoneEntry(entryNo, holidays, z, pos == 0 || pos == 3 ? (base | 3) : 2, model, 0, endRaw);
                }
                if (!ok) {
                    ShowWarning(QStringLiteral("Fehler ktc.addtimezoneentry"));
                    DebugTrace(QStringLiteral("Error writezone %"), writer.ErrorText());
                    break;
                }
            }
        }
    }

    void writeLockDays()
    {
        for (const HolidayDay& d : days)
            if (!writer.AddLockDay(d.date.year(), d.date.month(), d.date.day()))
                DebugTrace(QStringLiteral("Error addlockday %"), writer.ErrorText());
    }
};

TKeyTableBuilder::TKeyTableBuilder(IKeyTableSource& source, IKeyTableWriter& writer)
    : d(std::make_unique<Impl>(source, writer))
{
}

TKeyTableBuilder::~TKeyTableBuilder() = default;

std::uint8_t TKeyTableBuilder::TimeModelNumber(const QString& shiftId) const { return d->timeModel(shiftId); }

const QStringList& TKeyTableBuilder::LeftOutKeys() const { return d->leftOut; }

bool TKeyTableBuilder::Build(const std::uint8_t* syncId, bool useArea)
{
    d->leftOut.clear();
    try {
        d->prepareLists();
        if (!d->writer.SetFileSyncID(syncId))
            DebugTrace(QStringLiteral("Error setfilesyncid %"), d->writer.ErrorText());
        if (useArea)
            d->rightsByArea();
        else
            d->rightsByGate();
        d->writePersons();
        d->writeEventFunctions();
        d->writeSabotage();
        d->writeTimeZones();
        d->writeLockDays();
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Error keytable %"), e.message());
        return false;
    }
}

// ---------------------------------------------------------------- one controller

namespace {

// Restores the controller's SNC.STA from tblzelfiles into the folder and reads its record; a
// failure names its reason in the report.
bool readSyncStatus(const QString& zelId, const QString& folder, int transaction, std::uint8_t* record,
                    TKeyTableReport& report)
{
    const QString name = QStringLiteral("snc.sta");
    const QString path = JoinPath(folder, name);
    const auto fail = [&](const char* templ, const QString& args) {
        report.failure = QString::fromUtf8(templ);
        report.failureArgs = args;
        return false;
    };
    try {
        Query sel(transaction, QStringLiteral("select thefile from tblzelfiles where zelid = :zel and filename = :name"));
        sel.str("zel", zelId).str("name", name);
        TTavQuery& q = sel.open();
        if (q.Eof())
            return fail(ControllerFileNotStoredText, name + QLatin1Char('|') + zelId);
        const QByteArray bytes = q.FieldByName(QStringLiteral("thefile")).AsBytes();
        QFile f(path);
        if ((QFile::exists(path) && !QFile::remove(path)) || !f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return fail("Fehler beim Schreiben der Datei %", path);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Error snc.sta %"), e.message());
        return fail("%", e.message());
    }
    TSNCSTAFILE snc(path);
    if (!snc.IsOk() || !snc.GetStatus(record))
        return fail(ControllerFileUnreadableText, name + QLatin1Char('|') + zelId);
    return true;
}

} // namespace

bool WriteKeyTableFile(const QString& zelId, const QString& folder, int transaction, TKeyTableMethod method,
                       TKeyTableReport* report, const std::shared_ptr<TKeyTableShared>& shared)
{
    TKeyTableReport local;
    TKeyTableReport& out = report ? *report : local;
    out = TKeyTableReport();
    const bool useArea = GetDefaultBool(QStringLiteral("UseArea"), false);
    if (!ClientDatabase)
        return false;
    if (!ClientDatabase->InTransaction(transaction))
        ClientDatabase->StartTransaction(transaction);
    bool ok = false;
    std::uint8_t snc[SncStaSize] = {};
    const QString ktcPath = JoinPath(folder, QStringLiteral("KTC.CFG"));
    if (readSyncStatus(zelId, folder, transaction, snc, out)) {
        TKtcFileWriter file(ktcPath);
        if (!file.IsOpen()) {
            out.failure = QStringLiteral("Fehler beim Schreiben der Datei %");
            out.failureArgs = ktcPath;
        } else {
            std::unique_ptr<IKeyTableSource> source;
            if (method == TKeyTableMethod::Cached)
                source = std::make_unique<TKeyTableCachedSource>(zelId, transaction, shared);
            else
                source = std::make_unique<TKeyTableQuerySource>(zelId, transaction);
            TKeyTableBuilder builder(*source, file);
            ok = builder.Build(snc + SncStaSyncIdOffset, useArea);
            out.leftOut = builder.LeftOutKeys();
            if (!ok) {
                out.failure = QStringLiteral("Die Daten der Schlüsseltabelle konnten nicht gelesen werden");
                out.failureArgs.clear();
            }
            // The file is only written when it is closed: a failed close leaves no key table.
            if (!file.Close()) {
                DebugTrace(QStringLiteral("Error close ktc.cfg %"), file.ErrorText());
                out.failure = QStringLiteral("Fehler beim Schreiben der Datei %");
                out.failureArgs = ktcPath;
                ok = false;
            }
        }
    }
    ClientDatabase->Commit(transaction);
    return ok;
}

bool FirmwareKnowsKtc1116(int major, int minor) { return major > 5 || ((major == 4 || major == 5) && minor >= 37); }

} // namespace tav
