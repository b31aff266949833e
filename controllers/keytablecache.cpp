#include "controllers/keytablecache.h"

#include "controllers/keytablequery.h"

#include <QHash>

#include <algorithm>
#include <limits>

namespace tav {

// The cache's own rows, in a named namespace: the data they are members of has external linkage.
namespace ktc {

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


} // namespace ktc

struct TKeyTableCachedSource::Data {
    bool linesRead = false;
    QHash<int, QList<int>> gateLines; // gate of the controller -> its lines, ascending
    bool gatesRead = false;
    qsizetype gatePersonRows = 0; // the rows GatePersons read: about as many entries follow
    QHash<ktc::GateKey, ktc::GateEntry> gates;
    ktc::GateKey lastGate; // the build asks several questions about one row in a row
    const ktc::GateEntry* lastEntry = nullptr;
    const ktc::GateEntry& gate(int gateId, int rel, const QString& pers)
    {
        if (!lastEntry || lastGate.gate != gateId || lastGate.rel != rel || lastGate.pers != pers) {
            static const ktc::GateEntry none;
            const auto it = gates.constFind(ktc::GateKey{gateId, rel, pers});
            lastGate = ktc::GateKey{gateId, rel, pers};
            lastEntry = it == gates.cend() ? &none : &*it;
        }
        return *lastEntry;
    }
    bool attributesRead = false;
    QHash<ktc::LineKey, QList<TKtAttributes>> attributes; // none or one each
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
    QHash<QString, ktc::PersonKeys> keys;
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
        ktc::Query sel(m_transaction, QStringLiteral("select gateid, lineno from tblline where zelid = :zel order by gateid, lineno"));
        sel.str("zel", m_zelId);
        sel.each([this](const ktc::Query::Row& r) { d->gateLines[ktc::intOf(r[0])] << ktc::intOf(r[1]); });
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
    ktc::Query sel(m_transaction, QStringLiteral("select gateid,persid,reltype from tblgatepers where zelid = :zel"));
    sel.str("zel", m_zelId);
    sel.each([&list](const ktc::Query::Row& r) { list << TKtGatePerson{ktc::intOf(r[0]), ktc::textOf(r[1]), ktc::intOf(r[2])}; });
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
        ktc::Query sel(m_transaction, QStringLiteral("select gateid, reltype, persid, shiftid from tblgatepersshift where zelid = :zel"));
        sel.str("zel", m_zelId);
        sel.each([this](const ktc::Query::Row& r) { d->gates[ktc::GateKey{ktc::intOf(r[0]), ktc::intOf(r[1]), ktc::textOf(r[2])}].shifts << ktc::textOf(r[3]); });
    }
    sortGateShifts();
    {
        ktc::Query sel(m_transaction, QStringLiteral("select gateid, reltype, keyval, persid, functionid from tblgatepersfunc "
                                                "where zelid = :zel"));
        sel.str("zel", m_zelId);
        ktc::GateEntry* entry = nullptr;
        ktc::GateKey key;
        sel.each([&](const ktc::Query::Row& r) {
            const int gate = ktc::intOf(r[0]);
            const int rel = ktc::intOf(r[1]);
            const QString pers = ktc::textOf(r[3]);
            if (!entry || key.gate != gate || key.rel != rel || key.pers != pers) {
                key = ktc::GateKey{gate, rel, pers};
                entry = &d->gates[key];
            }
            entry->functionsOf(ktc::intOf(r[2])) << ktc::intOf(r[4]);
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
    for (const ktc::GateEntry& e : std::as_const(d->gates))
        if (e.shifts.size() > 1)
            for (const QString& shift : e.shifts)
                complete = complete && rank.contains(shift);
    if (!complete) {
        QStringList sorted;
        ktc::Query sel(m_transaction, QStringLiteral("select distinct shiftid from tblgatepersshift where zelid = :zel order by shiftid"));
        sel.str("zel", m_zelId);
        for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
            sorted << ktc::fString(q, "shiftid");
        rankBy(sorted);
    }
    for (ktc::GateEntry& e : d->gates) {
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
    const ktc::GateEntry& entry = d->gate(gate, rel, pers);
    const int set = ktc::keyValSet(keyVal);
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
        ktc::Query sel(m_transaction, QStringLiteral("select * from tblgatelineattrib where zelid = :zel"));
        sel.str("zel", m_zelId);
        for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
            d->attributes.insert(ktc::LineKey{ktc::fInt(q, "gateid"), ktc::fInt(q, "functionid"), ktc::fInt(q, "lineid")}, {ktc::attributes(q)});
        d->attributesRead = true;
    }
    return d->attributes.value(ktc::LineKey{gate, function, line});
}

QStringList TKeyTableCachedSource::GroupMembers(const QString& group)
{
    if (!s->groupsRead) {
        // Unordered, as the per-group query: the rows come in the table's own order.
        // Kept only when read whole: the next build may share what this one read.
        QHash<QString, QStringList> groups;
        ktc::Query sel(m_transaction, QStringLiteral("select pgroupid, persid from tblpgrouppers"));
        sel.each([&groups](const ktc::Query::Row& r) { groups[ktc::textOf(r[0])] << ktc::textOf(r[1]); });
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
            ktc::Query sel(m_transaction, QStringLiteral("select areaid, reltype, persid, keyval, functionid from tblareapersfunc "
                                                    "order by areaid, reltype, persid"));
            for (TTavQuery& q = sel.open(); !q.Eof(); q.Next()) {
                const QString area2 = ktc::fString(q, "areaid");
                const QString rel2 = ktc::n(ktc::fInt(q, "reltype"));
                const QString pers = ktc::fString(q, "persid");
                QStringList& persons = s->areaPersons[ktc::k2(area2, rel2)];
                if (persons.isEmpty() || persons.constLast() != pers)
                    persons << pers;
                s->areaFunctions[ktc::k4(area2, rel2, pers, ktc::n(ktc::fInt(q, "keyval")))] << ktc::fInt(q, "functionid");
            }
        }
        {
            ktc::Query sel(m_transaction, QStringLiteral("select areaid, reltype, persid, shiftid from tblareapersshift"));
            for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
                s->areaShifts[ktc::k3(ktc::fString(q, "areaid"), ktc::n(ktc::fInt(q, "reltype")), ktc::fString(q, "persid"))]
                    << ktc::fString(q, "shiftid");
        }
        s->areasRead = true;
    }
    return s->areaPersons.value(ktc::k2(area, ktc::n(rel)));
}

QList<TKtShiftLine> TKeyTableCachedSource::AreaPersonShifts(const QString& area, const QString& pers, int rel, int gate)
{
    AreaPersons(area, rel);
    QList<TKtShiftLine> list;
    for (const QString& shift : s->areaShifts.value(ktc::k3(area, ktc::n(rel), pers)))
        for (int line : gateLines(gate))
            list << TKtShiftLine{shift, line};
    return list;
}

QList<TKtFunctionLine> TKeyTableCachedSource::AreaPersonFunctions(const QString& area, const QString& pers, int rel, int gate,
                                                                  int keyVal)
{
    AreaPersons(area, rel);
    QList<TKtFunctionLine> list;
    for (int function : s->areaFunctions.value(ktc::k4(area, ktc::n(rel), pers, ktc::n(keyVal))))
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
        ktc::Query sel(m_transaction, QStringLiteral("select persid,usedates,entrydate,exitdate from tblperson where usedates in "
                                                "('T', 't') or entrydate is not null or exitdate is not null"));
        QHash<QString, TKtPersonDates> persons;
        sel.each([&persons](const ktc::Query::Row& r) { persons.insert(ktc::textOf(r[0]), ktc::personDates(r[1], r[2], r[3])); });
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
    QHash<QString, ktc::PersonKeys> keys;
    ktc::Query sel(m_transaction, QStringLiteral("select persid, keynr, keytype, keystate, validnr from tblkey"));
    sel.each([&keys](const ktc::Query::Row& r) {
        ktc::PersonKeys& p = keys[ktc::textOf(r[0])];
        const ktc::KeyOrder order{ktc::orderOf(r[2]), ktc::orderOf(r[4])};
        qsizetype at = p.order.size();
        while (at > 0 && order < p.order.at(at - 1))
            --at;
        p.order.insert(at, order);
        p.keys.insert(at, TKtKey{ktc::textOf(r[1]), ktc::intOf(r[2]), ktc::intOf(r[3]), ktc::intOf(r[4])});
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
            ktc::Query sel(m_transaction, QStringLiteral("select * from tbltimezone order by shiftid, timezoneid"));
            for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
                s->zones[ktc::fString(q, "shiftid")] << ktc::timeZone(q);
        }
        {
            ktc::Query sel(m_transaction, QStringLiteral("select timezoneid, holidayid from tbltimezoneholiday "
                                                    "order by timezoneid, holidayid"));
            for (TTavQuery& q = sel.open(); !q.Eof(); q.Next())
                s->zoneHolidays[ktc::fInt(q, "timezoneid")] << ktc::fString(q, "holidayid");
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

} // namespace tav
