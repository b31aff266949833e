/*
 * Changes persons, keys and group memberships by SQL and finds the controllers whose key tables
 * have to be queued afterwards. TPersonOps holds the single steps; it works in a transaction its
 * caller opens and commits, and can keep memberships and group areas in memory to save queries.
 * TPersonModifierOps combines these steps into the operations for the plug-in, each run by
 * runOperation in a transaction of its own. A refused operation changes nothing; a successful one
 * commits first and then queues the collected controllers. An operation that removes
 * authorizations has to collect its controllers before it does so.
 */
#include "configuration/personops.h"

#include "configuration/groups.h"
#include "configuration/persons.h"
#include "controllers/keytable.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/translate.h"

#include <QVariant>

#include <algorithm>
#include <climits>

namespace tav {
namespace {

QString column(const TQueryResult::Row& row, const char* name) { return row[QLatin1String(name)].AsString(); }

// max(validnr) of a query; fallback when the value is null.
int maxValue(const TQueryResult& r, int fallback)
{
    // max() gives one row even when no key matches, with null in it; that is the case the fallback
    // is for.
    const TTavField& f = r.First()[QStringLiteral("maxvalid")];
    return f.IsNull() ? fallback : f.AsInteger();
}

void appendOnce(QStringList& list, const QStringList& more)
{
    for (const QString& s : more)
        if (!list.contains(s))
            list << s;
}

// A text as the database compares it: trailing blanks do not count.
QString comparedText(const QString& text)
{
    // "A1  " and "A1" both give "A1", while leading blanks stay. The membership cache uses this
    // form as its key, so that it finds the same person as a where clause would.
    qsizetype n = text.size();
    while (n > 0 && text[n - 1] == u' ')
        --n;
    return text.left(n);
}

// In the order the database sorts its text columns (CP1252 bytes).
void sortAsStored(QStringList& list)
{
    // Comparing the CP1252 bytes puts "Ä" (0xC4) after "Z" (0x5A). Cached group lists must come
    // out in the order the query gives, or the two sources would differ.
    std::sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return ToCp1252(a) < ToCp1252(b); });
}

const QString GroupsOfSql = QStringLiteral("select pgroupid from tblpgrouppers where persid = :pid order by pgroupid");

// Inserts the rows in one statement, so that either all of them are stored or none: each row
// is a select of its values (cast to the column types) from RDB$DATABASE. columns names the
// columns, casts their types; rows holds one list of values per row.
void insertAll(int transaction, const QString& table, const QStringList& columns, const QStringList& casts,
               const QList<QVariantList>& rows)
{
    if (rows.isEmpty())
        return;
    QStringList selects;
    TSqlParams params;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        QStringList values;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            // The name carries row and column, so each value has its own parameter: two rows of
            // four columns use v0_0 to v0_3 and v1_0 to v1_3.
            const QString name = QStringLiteral("v%1_%2").arg(r).arg(c);
            values << QStringLiteral("cast(:%1 as %2)").arg(name, casts[c]);
            params << TSqlParam(name, rows[r][c]);
        }
        selects << QStringLiteral("select ") + values.join(QStringLiteral(", ")) + QStringLiteral(" from rdb$database");
    }
    const QString head = QStringLiteral("insert into %1 (%2) ").arg(table, columns.join(QStringLiteral(", ")));
    // union all keeps equal rows apart; plain union would merge them, and fewer rows would be
    // inserted than were passed.
    SqlExec(transaction, head + selects.join(QStringLiteral(" union all ")), params);
}

} // namespace

// Call this only after the change is committed, as runOperation does; otherwise a controller could
// be given work for a change that is rolled back.
void QueueKeyTable(const QStringList& controllers)
{
    for (const QString& zelId : controllers)
        AddTodo(zelId, TodoKeyTable);
}

// Only the transaction number is kept: opening, committing and rolling back stay with the caller,
// and the methods expect the transaction to be active.
TPersonOps::TPersonOps(int transaction) : m_transaction(transaction) {}

int TPersonOps::GetMaxValidNrOfPerson(const QString& persId, int keyType) const
{
    return maxValue(SqlQuery(m_transaction,
                             QStringLiteral("select max(validnr) as maxvalid from tblkey where persid = :pid and keytype = :ktyp "
                                            "and keystate = :kstate"),
                             {{"pid", persId}, {"ktyp", keyType}, {"kstate", int(KeyStateValid)}}),
                    0);
}

// The join reaches the keys of all members, and the result is the highest number held by one of
// them, not a sum: members with 1, 3 and 2 give 3.
int TPersonOps::GetMaxValidNrOfGroup(const QString& groupId, int keyType) const
{
    return maxValue(SqlQuery(m_transaction,
                             QStringLiteral("select max(validnr) as maxvalid from tblkey, tblpgrouppers where pgroupid = :pgid "
                                            "and tblkey.persid = tblpgrouppers.persid and keytype = :ktyp and keystate = :kstate"),
                             {{"pgid", groupId}, {"ktyp", keyType}, {"kstate", int(KeyStateValid)}}),
                    0);
}

// Finds the number for a key that is about to be stored. False means that no place is left or that
// the type is neither of the two known ones; validNr is then left untouched. The number is not
// reserved, so the caller has to write the key in the same transaction.
bool TPersonOps::NextValidNr(const QString& persId, int keyType, int keyState, int& validNr) const
{
    if (keyState != KeyStateValid) {
        validNr = 0;
        return true;
    }
    int limit = 0;
    if (keyType == KeyTypeKey)
        limit = MaxValidKeysOfType0;
    else if (keyType == KeyTypeCode)
        limit = MaxValidCodes;
    else
        return false;
    // Counted as well as numbered: a valid key that carries no number still takes a place.
    const TQueryResult valid = SqlQuery(m_transaction,
                                        QStringLiteral("select count(*) as n, max(validnr) as maxvalid from tblkey where persid = :pid "
                                                       "and keytype = :ktyp and keystate = :kstate"),
                                        {{"pid", persId}, {"ktyp", keyType}, {"kstate", int(KeyStateValid)}});
    const int count = valid.First()[QStringLiteral("n")].AsInteger();
    // A gap is not reused: two keys numbered 1 and 3 give 4. Three valid keys of which only one
    // carries a number, 1, also give 4, from max(1, 3) + 1. The result has to fit the limit, which
    // is why gaps are closed by RenumberPersonKeys.
    const int next = std::max(maxValue(valid, 0), count) + 1;
    if (count >= limit || next > limit)
        return false;
    validNr = next;
    return true;
}

// Closes the gaps in a person's numbers, separately for each key type: valid keys get 1, 2, 3 and
// so on, the others 0. It has to run after a key is deleted, changes its state or changes its
// owner.
void TPersonOps::RenumberPersonKeys(const QString& persId)
{
    struct Row {
        QString keynr;
        int keytype;
        int keystate;
        int validnr;
    };
    QList<Row> rows;
    for (const auto& row : SqlQuery(m_transaction,
                                    QStringLiteral("select keynr, keytype, keystate, validnr from tblkey where persid = :pid "
                                                   "order by keytype, validnr, keynr"),
                                    {{"pid", persId}}))
        rows.append({column(row, "keynr"), row[QStringLiteral("keytype")].AsInteger(), row[QStringLiteral("keystate")].AsInteger(),
                     row[QStringLiteral("validnr")].AsInteger()});
    // Keys that were valid keep their order; a key that became valid again comes after them.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.keytype != b.keytype)
            return a.keytype < b.keytype;
        // Number 0 sorts as INT_MAX, behind the numbered keys. Keys that compare equal keep the
        // keynr order of the query because the sort is stable.
        return (a.validnr > 0 ? a.validnr : INT_MAX) < (b.validnr > 0 ? b.validnr : INT_MAX);
    });
    int type = -1;
    int next = 0;
    for (const Row& row : std::as_const(rows)) {
        if (row.keytype != type) {
            type = row.keytype;
            next = 0;
        }
        // Valid keys numbered 2 and 5 and one that just became valid with 0 get 1, 2 and 3; a key
        // no longer valid falls back to 0 without using up a number.
        const int nr = row.keystate == KeyStateValid ? ++next : 0;
        if (nr != row.validnr)
            SqlExec(m_transaction, QStringLiteral("update tblkey set validnr = :valid where keynr = :key"), {{"valid", nr}, {"key", row.keynr}});
    }
}

// Gives the person id that holds the key, or nothing. The full number is tried first; only when it
// is not found and shortForm is set does the short text get a second query.
std::optional<QString> TPersonOps::KeyOwner(const QString& keyNr, bool shortForm) const
{
    const QString sql = QStringLiteral("select persid from tblkey where keynr = :key");
    TQueryResult r = SqlQuery(m_transaction, sql, {{"key", keyNr}});
    if (r.IsEmpty()) {
        if (!shortForm)
            return std::nullopt;
        const QString shortText = ShortKeyText(keyNr);
        if (shortText.isEmpty() || shortText == keyNr)
            return std::nullopt;
        r = SqlQuery(m_transaction, sql, {{"key", shortText}});
        if (r.IsEmpty())
            return std::nullopt;
    }
    return r.First()[QStringLiteral("persid")].AsString();
}

std::optional<TPersonOps::TKeyInfo> TPersonOps::ReadKey(const QString& keyNr) const
{
    const TQueryResult r =
        SqlQuery(m_transaction, QStringLiteral("select persid, keytype, keystate, validnr from tblkey where keynr = :key"), {{"key", keyNr}});
    if (r.IsEmpty())
        return std::nullopt;
    const auto row = r.First();
    return TKeyInfo{column(row, "persid"), row[QStringLiteral("keytype")].AsInteger(), row[QStringLiteral("keystate")].AsInteger(),
                    row[QStringLiteral("validnr")].AsInteger()};
}

// Stores the key as given. The caller must have settled beforehand that the key number is free,
// that the person exists and that validNr comes from NextValidNr, as AddKey does.
void TPersonOps::InsertKey(const QString& keyNr, const QString& persId, int keyType, int keyState, int validNr, const QString& originalKey)
{
    SqlExec(m_transaction,
            QStringLiteral("insert into tblkey (keynr, persid, keytype, keystate, validnr, originalkey) "
                           "values (:key, :pid, :ktyp, :kstate, :vnr, :okey)"),
            {{"key", keyNr}, {"pid", persId}, {"ktyp", keyType}, {"kstate", keyState}, {"vnr", validNr}, {"okey", originalKey}});
}

// Leaves a gap in the owner's numbers when the key was valid; RenumberPersonKeys has to follow.
void TPersonOps::DeleteKey(const QString& keyNr)
{
    SqlExec(m_transaction, QStringLiteral("delete from tblkey where keynr = :key"), {{"key", keyNr}});
}

int TPersonOps::DeleteAllKeys(const QString& persId)
{
    return SqlExec(m_transaction, QStringLiteral("delete from tblkey where persid = :pid"), {{"pid", persId}});
}

bool TPersonOps::PersonExists(const QString& persId) const
{
    return !SqlQuery(m_transaction, QStringLiteral("select persid from tblperson where persid = :pid"), {{"pid", persId}}).IsEmpty();
}

bool TPersonOps::GroupExists(const QString& groupId) const
{
    return !SqlQuery(m_transaction, QStringLiteral("select pgroupid from tblpgroup where pgroupid = :pgid"), {{"pgid", groupId}}).IsEmpty();
}

// With the cache on no query is made, and a person without an entry counts as having no groups.
// Code that changes tblpgrouppers by its own SQL must therefore call ReadMembershipsAgain.
QStringList TPersonOps::GroupsOf(const QString& persId) const
{
    if (m_memberships)
        return m_memberships->value(comparedText(persId));
    QStringList groups;
    for (const auto& row : SqlQuery(m_transaction, GroupsOfSql, {{"pid", persId}}))
        groups << column(row, "pgroupid");
    return groups;
}

// The check keeps a repeated call from inserting a second row for the same pair. The cache is
// changed only after the insert went through, so an SQL error leaves it as it was.
void TPersonOps::AddMembership(const QString& groupId, const QString& persId)
{
    if (GroupsOf(persId).contains(groupId))
        return;
    SqlExec(m_transaction, QStringLiteral("insert into tblpgrouppers (pgroupid, persid) values (:pgid, :pid)"),
            {{"pgid", groupId}, {"pid", persId}});
    if (m_memberships) {
        QStringList& groups = (*m_memberships)[comparedText(persId)];
        groups << groupId;
        sortAsStored(groups);
    }
}

// Sets the group only where that is unambiguous: a person without a group gets this one, a single
// other group is replaced. A person in several groups, or already in this one, is left as is.
void TPersonOps::SetSingleMembership(const QString& groupId, const QString& persId)
{
    const QStringList groups = GroupsOf(persId);
    if (groups.isEmpty()) {
        AddMembership(groupId, persId);
    } else if (groups.size() == 1 && groups.first() != groupId) {
        // The where clause names only the person, which is enough because exactly one row exists
        // here; with several rows it would give them all the same group.
        SqlExec(m_transaction, QStringLiteral("update tblpgrouppers set pgroupid = :p1 where persid = :p2"), {{"p1", groupId}, {"p2", persId}});
        if (m_memberships)
            (*m_memberships)[comparedText(persId)] = QStringList{groupId};
    }
}

void TPersonOps::CacheMemberships(bool on)
{
    m_memberships.reset();
    if (!on)
        return;
    // Filled apart from the member and moved in when complete, so that a read that breaks off
    // cannot leave out persons who would then seem to have no groups.
    QHash<QString, QStringList> memberships;
    try {
        const QString all = QStringLiteral("select persid, pgroupid from tblpgrouppers order by persid, pgroupid");
        for (const auto& row : SqlQuery(m_transaction, all))
            memberships[comparedText(column(row, "persid"))] << column(row, "pgroupid");
    } catch (const EDatabaseError& e) {
        // Without them every question goes to the database.
        DebugTrace(QStringLiteral("read memberships|%"), e.message());
        return;
    }
    m_memberships = std::move(memberships);
}

void TPersonOps::ReadMembershipsAgain(const QString& persId)
{
    if (!m_memberships)
        return;
    const QString key = comparedText(persId);
    m_memberships->remove(key);
    try {
        QStringList groups;
        for (const auto& row : SqlQuery(m_transaction, GroupsOfSql, {{"pid", persId}}))
            groups << column(row, "pgroupid");
        if (!groups.isEmpty())
            m_memberships->insert(key, groups);
    } catch (const EDatabaseError& e) {
        // Unknown now: every question goes to the database again.
        DebugTrace(QStringLiteral("read memberships %|%"), persId + u'|' + e.message());
        // The entry is already removed and would read as no groups, so the whole cache is given
        // up.
        m_memberships.reset();
    }
}

// Switching on starts with an empty map, even when one was in use; groupAreas fills it group by
// group. An entry is not refreshed, so the areas of the groups must not change while it is on.
void TPersonOps::CacheGroupAreas(bool on)
{
    if (on)
        m_groupAreas.emplace();
    else
        m_groupAreas.reset();
}

// Reads a group's areas with their time models and functions. persId takes no part in the queries;
// it only names the person in the trace.
QList<TPersonOps::TGroupArea> TPersonOps::groupAreas(const QString& groupId, const QString& persId)
{
    if (m_groupAreas) {
        const auto it = m_groupAreas->constFind(groupId);
        if (it != m_groupAreas->constEnd())
            return *it;
    }
    QList<TGroupArea> areas;
    for (const auto& row : SqlQuery(m_transaction, QStringLiteral("select areaid from tblareapers where persid = :pgid and reltype = :rel"),
                                    {{"pgid", groupId}, {"rel", KtcRelGroup}}))
        areas.append(TGroupArea{column(row, "areaid"), {}, {}});
    for (TGroupArea& a : areas) {
        // Time models and functions are read in separate blocks: when one read fails, the area
        // stays in the list and the other is still tried. The list is cached in that state too.
        try {
            for (const auto& row : SqlQuery(m_transaction,
                                            QStringLiteral("select shiftid from tblareapersshift where areaid = :area and persid = :pgid "
                                                           "and reltype = :rel"),
                                            {{"area", a.area}, {"pgid", groupId}, {"rel", KtcRelGroup}}))
                a.shifts << column(row, "shiftid");
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("error add standard shift %|%"), persId + u'|' + e.message());
        }
        try {
            for (const auto& row : SqlQuery(m_transaction,
                                            QStringLiteral("select keyval, functionid from tblareapersfunc where areaid = :area "
                                                           "and persid = :pgid and reltype = :rel"),
                                            {{"area", a.area}, {"pgid", groupId}, {"rel", KtcRelGroup}}))
                a.functions.append({row[QStringLiteral("keyval")].AsInteger(), row[QStringLiteral("functionid")].AsInteger()});
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("error add standard function %|%"), persId + u'|' + e.message());
        }
    }
    if (m_groupAreas)
        m_groupAreas->insert(groupId, areas);
    return areas;
}

// Turns a group's area authorizations into the member's own: the same areas, time models and
// functions are inserted again with the person's id and KtcRelPerson. Rows the person already has
// are not looked for.
void TPersonOps::CopyGroupAreasToMember(const QString& groupId, const QString& persId)
{
    const QString text50 = QStringLiteral("varchar(50) character set none");
    const QString integer = QStringLiteral("integer");
    for (const TGroupArea& a : groupAreas(groupId, persId)) {
        // This insert stands outside the try blocks: if it fails, the error goes to the caller and
        // no further area is copied. A failure with the time models or functions below is only
        // traced.
        SqlExec(m_transaction, QStringLiteral("insert into tblareapers (areaid, reltype, persid) values (:area, :rel, :pid)"),
                {{"area", a.area}, {"rel", KtcRelPerson}, {"pid", persId}});
        // The area's time models, and its functions, are each stored whole or not at all.
        try {
            QList<QVariantList> rows;
            for (const QString& shift : a.shifts)
                rows.append({a.area, KtcRelPerson, persId, shift});
            insertAll(m_transaction, QStringLiteral("tblareapersshift"), {"areaid", "reltype", "persid", "shiftid"},
                      {text50, integer, text50, text50}, rows);
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("error add standard shift %|%"), persId + u'|' + e.message());
        }
        try {
            QList<QVariantList> rows;
            for (const auto& [key, function] : a.functions)
                rows.append({a.area, KtcRelPerson, persId, key, function});
            insertAll(m_transaction, QStringLiteral("tblareapersfunc"), {"areaid", "reltype", "persid", "keyval", "functionid"},
                      {text50, integer, text50, integer, integer}, rows);
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("error add standard function %|%"), persId + u'|' + e.message());
        }
    }
}

void TPersonOps::DeletePersonCascade(const QString& persId, bool deleteKeys)
{
    const TSqlParams id{{"pid", persId}};
    const TSqlParams personId{{"pid", persId}, {"rel", KtcRelPerson}};
    if (deleteKeys)
        DeleteAllKeys(persId);
    // persid holds group ids as well, told apart by reltype. Without that condition a group whose
    // id equals the person's would lose its rows.
    for (const char* table : {"tblgatepers", "tblgatepersshift", "tblgatepersfunc"})
        SqlExec(m_transaction, QStringLiteral("delete from %1 where persid = :pid and reltype = :rel").arg(QLatin1String(table)), personId);
    SqlExec(m_transaction, QStringLiteral("delete from tblpasspers where persid = :pid and typefield = :rel"), personId);
    // A group's code functions stay while another member holds a second code.
    for (const QString& group : GroupsOf(persId)) {
        // The memberships are still needed here, so tblpgrouppers is emptied only further down.
        // The person's own keys are excluded because with deleteKeys false they are still in the
        // table.
        const int others = maxValue(SqlQuery(m_transaction,
                                             QStringLiteral("select max(validnr) as maxvalid from tblkey, tblpgrouppers "
                                                            "where pgroupid = :pgid and tblkey.persid = tblpgrouppers.persid "
                                                            "and tblkey.persid <> :pid"),
                                             {{"pgid", group}, {"pid", persId}}),
                                    -1);
        // −1 (no other member holds a numbered key) and 1 delete the functions, 2 keeps them. Rows
        // with keyval 0 stay in either case.
        if (others <= 1)
            SqlExec(m_transaction, QStringLiteral("delete from tblgatepersfunc where persid = :pgid and reltype = :rel and keyval > 0"),
                    {{"pgid", group}, {"rel", KtcRelGroup}});
    }
    SqlExec(m_transaction, QStringLiteral("delete from tblavail where persid = :pid"), id);
    for (const char* table : {"tblareapers", "tblareapersfunc", "tblareapersshift"})
        SqlExec(m_transaction, QStringLiteral("delete from %1 where persid = :pid and reltype = :rel").arg(QLatin1String(table)), personId);
    for (const char* table : {"tblperson", "tblpgrouppers", "tblpersimg"})
        SqlExec(m_transaction, QStringLiteral("delete from %1 where persid = :pid").arg(QLatin1String(table)), id);
    ReadMembershipsAgain(persId);
}

// Moves what hangs on the old id to the new one. The row in tblperson itself is not touched and is
// left to the caller.
void TPersonOps::MovePersonReferences(const QString& oldId, const QString& newId)
{
    const TSqlParams ids{{"new", newId}, {"old", oldId}};
    const TSqlParams personIds{{"new", newId}, {"old", oldId}, {"rel", KtcRelPerson}};
    SqlExec(m_transaction, QStringLiteral("update tblkey set persid = :new where persid = :old"), ids);
    for (const char* table : {"tblgatepers", "tblgatepersshift", "tblgatepersfunc", "tblareapers", "tblareapersfunc", "tblareapersshift"})
        SqlExec(m_transaction, QStringLiteral("update %1 set persid = :new where persid = :old and reltype = :rel").arg(QLatin1String(table)),
                personIds);
    SqlExec(m_transaction, QStringLiteral("update tblpasspers set persid = :new where persid = :old and typefield = :rel"), personIds);
    for (const char* table : {"tblavail", "tblpgrouppers", "tblpersimg"})
        SqlExec(m_transaction, QStringLiteral("update %1 set persid = :new where persid = :old").arg(QLatin1String(table)), ids);
    // Both ids are read again: the old one has lost its groups, the new one has gained them.
    ReadMembershipsAgain(oldId);
    ReadMembershipsAgain(newId);
}

// Handles the groups through RemoveGroupCodeFunctions and then the person's own rows. It has to
// run after a key was deleted or renumbered, since it judges by the numbers now in tblkey: a
// highest number of 0 or 1 deletes the person's rows from keyval 1 upwards, 2 keeps them.
void TPersonOps::RemoveSecondCodeFunctions(const QString& persId)
{
    const QString drop = QStringLiteral("delete from tblgatepersfunc where persid = :pgid and reltype = :rel and keyval >= :one");
    for (const QString& group : GroupsOf(persId))
        RemoveGroupCodeFunctions(group, m_transaction);
    if (maxValue(SqlQuery(m_transaction, QStringLiteral("select max(validnr) as maxvalid from tblkey where persid = :pid"), {{"pid", persId}}),
                 0)
        < 2)
        SqlExec(m_transaction, drop, {{"pgid", persId}, {"rel", KtcRelPerson}, {"one", 1}});
}

// Lists the controllers that the person reaches through own authorizations and those of the
// groups, each once. It reads the tables as they are now, so call it before authorizations are
// removed and after they are added.
QStringList TPersonOps::KeyTableControllers(const QString& persId) const
{
    const bool useArea = GetDefaultBool(QStringLiteral("UseArea"), false);
    // With areas in use the way to the controllers leads from the area functions over tblareagate;
    // otherwise tblgatepers names them directly. Both queries take the same two parameters, so
    // collect needs no case of its own.
    const QString sql = useArea ? QStringLiteral("select distinct zelid from tblareagate, tblareapersfunc "
                                                 "where persid = :pid and reltype = :rel and tblareagate.areaid = tblareapersfunc.areaid")
                                : QStringLiteral("select distinct zelid from tblgatepers where persid = :pid and reltype = :rel");
    QStringList controllers;
    auto collect = [&](const QString& id, int rel) {
        QStringList found;
        for (const auto& row : SqlQuery(m_transaction, sql, {{"pid", id}, {"rel", rel}}))
            found << column(row, "zelid");
        appendOnce(controllers, found);
    };
    collect(persId, KtcRelPerson);
    for (const QString& group : GroupsOf(persId))
        collect(group, KtcRelGroup);
    return controllers;
}

// --- the operations handed to the person plug-in --------------------------------------------

namespace {

// Runs one operation in transdlg: committed and queued when body succeeds, rolled back else.
// body adds to the controllers to queue; a database error goes to onError.
bool runOperation(const std::function<bool(QStringList&)>& body, const std::function<void(const QString&)>& onError)
{
    TScopedTransaction transaction(transdlg);
    if (!transaction.Active())
        return false;
    QStringList controllers;
    try {
        if (!body(controllers))
            return false;
    } catch (const EDatabaseError& e) {
        transaction.Rollback();
        onError(e.message());
        return false;
    }
    if (!transaction.Commit())
        return false;
    // The queue comes after the commit, so that no controller gets work for a change that was not
    // stored.
    QueueKeyTable(controllers);
    return true;
}

} // namespace

TTextRefusal PersonTextRefusal(const QString& persId, const QString& firstName, const QString& lastName, const QString& remark)
{
    const QString idLabel = TranslateText(QStringLiteral("PersonenID"));
    // all_of is true for an empty text as well, so this covers both cases the message names.
    if (std::all_of(persId.begin(), persId.end(), [](QChar c) { return c == u' '; }))
        return {QStringLiteral("Das Feld \"%\" ist leer oder enthält nur Leerzeichen."), {idLabel}};
    const std::pair<const QString*, QString> names[] = {{&persId, idLabel},
                                                         {&firstName, TranslateText(QStringLiteral("Vorname"))},
                                                         {&lastName, TranslateText(QStringLiteral("Nachname"))}};
    for (const auto& [text, label] : names) {
        TTextRefusal refusal = NameTextRefusal(*text, label);
        if (refusal.refused())
            return refusal;
    }
    // The remark may hold line breaks, as in the person editor.
    return UnstorableTextRefusal(remark);
}

// m_ops works in transdlg, the transaction runOperation opens, so its methods may be called only
// inside an operation's body. No cache is switched on here.
TPersonModifierOps::TPersonModifierOps(const TPluginFlags& flags, TLog log)
    : m_flags(flags), m_log(std::move(log)), m_ops(transdlg)
{
}

void TPersonModifierOps::log(const QString& templ, const QString& args) const
{
    if (m_log)
        m_log(templ, args);
}

bool TPersonModifierOps::refuseTexts(const QString& head, const QString& persId, const QString& firstName,
                                     const QString& lastName, const QString& remark) const
{
    const TTextRefusal refusal = PersonTextRefusal(persId, firstName, lastName, remark);
    // The arguments fill the % signs in order: the first belongs to the one in head and gets the
    // person id, the rest to refusal.templ. A blank id thus gives two, the id and the field label.
    if (refusal.refused())
        log(head + refusal.templ, (QStringList{VisibleText(persId)} + refusal.args).join(u'|'));
    return refusal.refused();
}

bool TPersonModifierOps::groupMeansNone(const QString& group) const
{
    // An empty group counts as none only when pGroupExists is false; with true it is looked up
    // like a name and logged when not found.
    return group == NoGroupName || (group.isEmpty() && !m_flags.pGroupExists);
}

// Stores a new person, with the group when it exists. An unknown group is logged but does not stop
// the operation: the person is stored without one and the result is true, while the log entry
// still marks the run as failed.
bool TPersonModifierOps::AddPerson(const QString& group, const QString& persId, const QString& firstName, const QString& lastName,
                                   const QString& remark, const TDateTime& entryDate, const TDateTime& exitDate)
{
    const QString head = QStringLiteral("Person \"%\" hinzufügen:|");
    if (persId.size() > MaxPersIdLength) {
        log(head + QStringLiteral("PersonenId zu lang"), persId);
        return false;
    }
    if (refuseTexts(head, persId, firstName, lastName, remark))
        return false;
    return runOperation(
        [&](QStringList& controllers) {
            if (m_ops.PersonExists(persId)) {
                log(head + QStringLiteral("%"), persId + u'|' + TranslateText(QStringLiteral("Person existiert bereits")));
                return false;
            }
            QString memberOf;
            if (!groupMeansNone(group)) {
                if (m_ops.GroupExists(group))
                    memberOf = group;
                else
                    log(head + QStringLiteral("Personengruppe % existiert nicht"), persId + u'|' + group);
            }
            SqlExec(transdlg,
                    QStringLiteral("insert into tblperson (persid, firstname, lastname, entrydate, exitdate, remark, usedates) "
                                   "values (:pid, :first, :last, :denter, :dexit, :rem, :duse)"),
                    {{"pid", persId},
                     {"first", firstName},
                     {"last", lastName},
                     {"denter", entryDate},
                     {"dexit", exitDate},
                     {"rem", remark},
                     {"duse", false}});
            if (!memberOf.isEmpty())
                m_ops.AddMembership(memberOf, persId);
            // Collected after AddMembership, because a new person can reach controllers through
            // the group.
            controllers = m_ops.KeyTableControllers(persId);
            return true;
        },
        [&](const QString& error) { log(head + QStringLiteral("%"), persId + u'|' + error); });
}

// Names, remark and both dates are overwritten with what is passed; usedates stays as it is. An
// unknown or empty group is passed over without a log entry, unlike in AddPerson, and the
// memberships stay.
bool TPersonModifierOps::ChangePerson(const QString& group, const QString& persId, const QString& firstName, const QString& lastName,
                                      const QString& remark, const TDateTime& entryDate, const TDateTime& exitDate)
{
    const QString head = QStringLiteral("Person \"%\" ändern:|");
    if (refuseTexts(head, persId, firstName, lastName, remark))
        return false;
    return runOperation(
        [&](QStringList& controllers) {
            if (!m_ops.PersonExists(persId)) {
                log(head + QStringLiteral("Person nicht gefunden"), persId);
                return false;
            }
            controllers = m_ops.KeyTableControllers(persId);
            SqlExec(transdlg,
                    QStringLiteral("update tblperson set firstname = :first, lastname = :last, remark = :rem, entrydate = :denter, "
                                   "exitdate = :dexit where persid = :pid"),
                    {{"pid", persId}, {"first", firstName}, {"last", lastName}, {"denter", entryDate}, {"dexit", exitDate}, {"rem", remark}});
            if (group != NoGroupName && !group.isEmpty() && m_ops.GroupExists(group))
                m_ops.SetSingleMembership(group, persId);
            // The group may have changed, so the controllers from before and after are both
            // needed: moving from a group on controller 1 to one on 2 queues 1, to drop the
            // person, and 2, to take the person in.
            appendOnce(controllers, m_ops.KeyTableControllers(persId));
            return true;
        },
        [&](const QString& error) { log(head + QStringLiteral("%"), persId + u'|' + error); });
}

bool TPersonModifierOps::DeletePerson(const QString& persId)
{
    return runOperation(
        [&](QStringList& controllers) {
            if (!m_ops.PersonExists(persId)) {
                log(QStringLiteral("Person \"%\" löschen:|Person nicht gefunden"), persId);
                return false;
            }
            // Collected while the authorizations still exist.
            controllers = m_ops.KeyTableControllers(persId);
            m_ops.DeletePersonCascade(persId, m_flags.autoDelKey);
            return true;
        },
        [&](const QString& error) { log(QStringLiteral("Person \"%\" löschen|%"), persId + u'|' + error); });
}

// Nothing is written before InsertKey; the checks only refuse. Since the number is asked for
// first, a person without a free place is reported as such even when the key number is also empty
// or taken.
bool TPersonModifierOps::AddKey(const QString& persId, const QString& keyNr, const QString& originalKey, int keyType, int keyState)
{
    const QString head = QStringLiteral("Berechtigung für \"%\" hinzufügen:|");
    return runOperation(
        [&](QStringList& controllers) {
            int validNr = 0;
            if (!m_ops.NextValidNr(persId, keyType, keyState, validNr)) {
                log(head + QStringLiteral("Es kann keine weitere Berechtigung angelegt werden"), persId);
                return false;
            }
            if (keyNr.isEmpty()) {
                log(head + QStringLiteral("Es wurde keine Berechtigung angelegt"), persId);
                return false;
            }
            if (m_ops.KeyTaken(keyNr, false)) {
                log(head + QStringLiteral("Berechtigung existiert bereits"), persId);
                return false;
            }
            if (!m_ops.PersonExists(persId)) {
                log(head + QStringLiteral("Person \"%\" existiert nicht"), persId + u'|' + persId);
                return false;
            }
            m_ops.InsertKey(keyNr, persId, keyType, keyState, validNr, originalKey);
            controllers = m_ops.KeyTableControllers(persId);
            return true;
        },
        [&](const QString& error) { log(head + QStringLiteral("Berechtigung kann nicht hinzugefügt werden|%"), persId + u'|' + error); });
}

// Deletes a key only when it belongs to the named person. With persMustExist false a missing
// person record is accepted, so keys left behind by a deleted person can still be removed.
bool TPersonModifierOps::DeleteKey(const QString& persId, const QString& keyNr)
{
    const QString head = QStringLiteral("Berechtigung für \"%\" löschen:|");
    return runOperation(
        [&](QStringList& controllers) {
            if (m_flags.persMustExist && !m_ops.PersonExists(persId)) {
                log(head + QStringLiteral("Person nicht gefunden"), persId);
                return false;
            }
            const auto key = m_ops.ReadKey(keyNr);
            if (!key) {
                log(head + QStringLiteral("Berechtigung nicht gefunden"), persId);
                return false;
            }
            if (key->persid != persId) {
                log(head + QStringLiteral("Berechtigung gehört anderer Person"), persId);
                return false;
            }
            m_ops.DeleteKey(keyNr);
            // Deleting number 2 of 1, 2 and 3 turns 3 into 2.
            m_ops.RenumberPersonKeys(persId);
            controllers = m_ops.KeyTableControllers(persId);
            return true;
        },
        [&](const QString&) { log(head + QStringLiteral("Berechtigung kann nicht gelöscht werden"), persId); });
}

// Changes state, owner and original key of a stored key; naming another person as persId hands the
// key over. The key type cannot be changed this way.
bool TPersonModifierOps::ChangeKey(const QString& persId, const QString& keyNr, const QString& originalKey, int keyState)
{
    const QString head = QStringLiteral("Berechtigung für \"%\" ändern:|");
    return runOperation(
        [&](QStringList& controllers) {
            if (!m_ops.PersonExists(persId)) {
                log(head + QStringLiteral("Person nicht gefunden"), persId);
                return false;
            }
            const auto key = m_ops.ReadKey(keyNr);
            if (!key) {
                log(head + QStringLiteral("Berechtigung nicht gefunden"), persId);
                return false;
            }
            const bool ownerChanges = key->persid != persId;
            int validNr = 0;
            if (keyState == KeyStateValid) {
                // A key that stays valid with its owner keeps its number; one that becomes valid,
                // or comes to another person, takes the next free one.
                if (!ownerChanges && key->keystate == KeyStateValid)
                    validNr = key->validnr;
                else if (!m_ops.NextValidNr(persId, key->keytype, keyState, validNr)) {
                    log(head + QStringLiteral("Es kann keine weitere Berechtigung angelegt werden"), persId);
                    return false;
                }
            }
            controllers = m_ops.KeyTableControllers(persId);
            if (ownerChanges)
                appendOnce(controllers, m_ops.KeyTableControllers(key->persid));
            SqlExec(transdlg,
                    QStringLiteral("update tblkey set persid = :pid, keystate = :kstate, validnr = :vnr, originalkey = :okey "
                                   "where keynr = :key"),
                    {{"pid", persId}, {"kstate", keyState}, {"vnr", validNr}, {"okey", originalKey}, {"key", keyNr}});
            m_ops.RenumberPersonKeys(persId);
            // When key 1 of a person with 1 and 2 goes to a person who has 1, NextValidNr gives it
            // 2 there, and this call turns the former owner's remaining 2 into 1.
            if (ownerChanges)
                m_ops.RenumberPersonKeys(key->persid);
            return true;
        },
        [&](const QString& error) { log(head + QStringLiteral("%"), persId + u'|' + error); });
}

// The person is not looked up, so an unknown id or a person without keys also succeeds. A database
// error is not logged; the plug-in only gets the answer 0.
bool TPersonModifierOps::DeleteAllKeys(const QString& persId)
{
    return runOperation(
        [&](QStringList& controllers) {
            controllers = m_ops.KeyTableControllers(persId);
            m_ops.DeleteAllKeys(persId);
            return true;
        },
        [](const QString&) {});
}

} // namespace tav
