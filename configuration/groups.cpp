/*
 * Edits person groups and their memberships in the dialog transaction and keeps the persons' own
 * area rows in step with the groups they belong to. Add and Remove only collect ids in memory;
 * savePending writes the memberships and then rebuilds the time model and functions of the persons
 * concerned. Begin comes first, and Commit or Rollback ends the work. Renaming and deleting a
 * group write pending changes first, so that they act on the current memberships. Controllers
 * affected by membership changes are queued through m_dlg on the way.
 */
#include "configuration/groups.h"

#include "controllers/keytable.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/messages.h"

#include <QHash>
#include <QMap>

#include <algorithm>

namespace tav {

const QString GroupDialogLock = QStringLiteral("Personengruppen");
const QString NoGroupId = QStringLiteral("NoGroup");

namespace {

// The tables whose reltype-6 rows carry a group's id, with the trace of a failed rename.
const char* const GroupTables[] = {"tblgatepers", "tblgatepersshift", "tblgatepersfunc", "tblareapers", "tblareapersshift", "tblareapersfunc"};
constexpr int PassTypeGroup = 6; // tblpasspers.typefield of a group

// The query has to return the columns persid, firstname and lastname. It runs in the dialog
// transaction, so memberships written but not yet committed count; database errors pass to the
// caller.
QList<TGroupPerson> readPersons(const QString& sql, const TSqlParams& params)
{
    QList<TGroupPerson> list;
    for (const auto& row : SqlQuery(transdlg, sql, params))
        list.append({row[QStringLiteral("persid")].AsString(), row[QStringLiteral("firstname")].AsString(),
                     row[QStringLiteral("lastname")].AsString()});
    return list;
}

// Every group's area rows: group -> area -> its model and functions there.
QHash<QString, QHash<QString, TGroupGrant>> readGroupAreaRows()
{
    // The nested [] creates missing entries, so a group with only a time model in an area, or only
    // functions there, still gets a grant. The two queries fill different parts of the same
    // TGroupGrant.
    QHash<QString, QHash<QString, TGroupGrant>> rows;
    for (const auto& row : SqlQuery(transdlg, QStringLiteral("select areaid, persid, shiftid from tblareapersshift where reltype = :rel"),
                                    {{QStringLiteral("rel"), KtcRelGroup}}))
        rows[row[QStringLiteral("persid")].AsString()][row[QStringLiteral("areaid")].AsString()].shift =
            row[QStringLiteral("shiftid")].AsString();
    for (const auto& row : SqlQuery(transdlg,
                                    QStringLiteral("select areaid, persid, keyval, functionid from tblareapersfunc where reltype = :rel "
                                                   "order by areaid, persid, keyval, functionid"),
                                    {{QStringLiteral("rel"), KtcRelGroup}}))
        rows[row[QStringLiteral("persid")].AsString()][row[QStringLiteral("areaid")].AsString()]
            .functions[row[QStringLiteral("keyval")].AsInteger()]
            .append(row[QStringLiteral("functionid")].AsInteger());
    return rows;
}

} // namespace

int GroupMaxValidNr(const QString& groupId, int transaction)
{
    const TTavField& f = SqlQuery(transaction,
                                  QStringLiteral("select max(validnr) as maxvalid from tblkey, tblpgrouppers where pgroupid = :pgid and "
                                                 "tblkey.persid = tblpgrouppers.persid"),
                                  {{QStringLiteral("pgid"), groupId}})
                             .First()[QStringLiteral("maxvalid")];
    // A max without grouping returns one row even when nothing matches, with NULL in it. That NULL
    // becomes -1, which RemoveGroupCodeFunctions treats like any number below 2.
    return f.IsNull() ? -1 : f.AsInteger();
}

void RemoveGroupCodeFunctions(const QString& groupId, int transaction)
{
    // A highest number of -1, 0 or 1 deletes the group's rows with keyval 1 and above, while rows
    // with keyval 0 stay. From 2 on, nothing is deleted.
    if (GroupMaxValidNr(groupId, transaction) < 2)
        SqlExec(transaction, QStringLiteral("delete from tblgatepersfunc where persid = :pgid and reltype = :rel and keyval >= :one"),
                {{QStringLiteral("pgid"), groupId}, {QStringLiteral("rel"), KtcRelGroup}, {QStringLiteral("one"), 1}});
}

// Example: the first group has model "T1" and functions 3 and 5 for keyval 0, the second has no
// model and functions 5 and 1. The model stays "T1", the second 5 is skipped, and sorting 3, 5, 1
// gives 1, 3, 5.
TGroupGrant TakeOverFromGroups(const QList<TGroupGrant>& groups)
{
    TGroupGrant taken;
    for (const TGroupGrant& g : groups) {
        // A group without a time model must not wipe out the one taken from an earlier group.
        if (!g.shift.isEmpty())
            taken.shift = g.shift;
        for (auto it = g.functions.cbegin(); it != g.functions.cend(); ++it)
            for (int func : it.value())
                if (!taken.functions[it.key()].contains(func))
                    taken.functions[it.key()].append(func);
    }
    for (QList<int>& functions : taken.functions)
        std::sort(functions.begin(), functions.end());
    return taken;
}

QString TGroupPerson::text() const
{
    if (firstname.isEmpty())
        return persid + u'|' + lastname;
    return persid + u'|' + firstname.left(1) + QStringLiteral(". ") + lastname;
}

bool TGroupEditor::Begin()
{
    if (!ClientDatabase)
        return false;
    m_useMulti = GetDefaultBool(QStringLiteral("UseMulti"), false);
    m_useArea = GetDefaultBool(QStringLiteral("UseArea"), false);
    // Pending changes left from earlier editing must not slip into the new transaction.
    m_added.clear();
    m_removed.clear();
    m_group.clear();
    return m_dlg.Begin();
}

bool TGroupEditor::Commit()
{
    if (!m_dlg.Active())
        return false;
    try {
        savePending();
        // This has to follow savePending, because GroupMaxValidNr joins the memberships and must
        // see their final state. It covers every group, since several may have been edited since
        // Begin.
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select pgroupid from tblpgroup")))
            RemoveGroupCodeFunctions(row[QStringLiteral("pgroupid")].AsString(), transdlg);
    } catch (const EDatabaseError& e) {
        // This discards everything written since Begin, not just the failing step. It comes before
        // the message, so the transaction is not held open while the user reads it.
        m_dlg.Rollback();
        ShowWarning(QStringLiteral("Datensatz nicht gespeichert|%"), e.message());
        return false;
    }
    return m_dlg.Commit();
}

void TGroupEditor::Rollback()
{
    m_dlg.Rollback();
    m_added.clear();
    m_removed.clear();
}

QStringList TGroupEditor::Groups() const
{
    QStringList groups;
    try {
        // The query runs in the dialog transaction, so groups created or renamed since Begin
        // appear under their current ids. A database error is only traced, and the caller gets an
        // empty list.
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select * from tblpgroup where pgroupid <> :no order by pgroupid"),
                                        {{QStringLiteral("no"), NoGroupId}}))
            groups << row[QStringLiteral("pgroupid")].AsString();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Groups|%"), e.message());
    }
    return groups;
}

QList<TGroupPerson> TGroupEditor::Members(const QString& group) const
{
    try {
        // The left join keeps memberships whose person record is missing, so DeleteGroup can find
        // and remove these as well. Pending changes do not show here: added persons are missing
        // and removed ones still appear until savePending has run.
        return readPersons(QStringLiteral("select tblpgrouppers.persid,tblperson.firstname,tblperson.lastname from tblpgrouppers\n"
                                          "left join tblperson on (tblpgrouppers.persid=tblperson.persid) where "
                                          "tblpgrouppers.pgroupid = :group order by tblpgrouppers.persid"),
                           {{QStringLiteral("group"), group}});
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Members|%"), e.message());
        return {};
    }
}

QList<TGroupPerson> TGroupEditor::Available(const QString& group) const
{
    try {
        // For a person who is in group A only, this query offers the person for group B. The query
        // further down does not, since it keeps only persons whose join found no membership; it
        // needs no group for that.
        if (m_useMulti)
            return readPersons(QStringLiteral("select persid, firstname, lastname from tblperson a where not exists (select pgroupid "
                                              "from tblpgrouppers b where b.persid = a.persid and b.pgroupid = :group) order by persid"),
                               {{QStringLiteral("group"), group}});
        return readPersons(QStringLiteral("select a.persid, a.firstname, a.lastname from tblperson a left join tblpgrouppers b on "
                                          "(b.persid = a.persid) where b.pgroupid is null order by a.persid"),
                           {});
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Available|%"), e.message());
        return {};
    }
}

void TGroupEditor::Add(const QString& group, const QStringList& persids)
{
    if (group.isEmpty())
        return;
    // Both pending lists share this one group. Changes for another group must therefore be saved
    // before the call, or they would be written under the new id.
    m_group = group;
    for (const QString& p : persids) {
        // Adding a person whose removal is pending just cancels the removal, because the database
        // still holds the membership. Remove does the same in reverse, so no person stands in both
        // lists.
        if (!m_removed.removeOne(p) && !m_added.contains(p))
            m_added.append(p);
    }
}

void TGroupEditor::Remove(const QString& group, const QStringList& persids)
{
    if (group.isEmpty())
        return;
    m_group = group;
    for (const QString& p : persids) {
        if (!m_added.removeOne(p) && !m_removed.contains(p))
            m_removed.append(p);
    }
}

// Unlike Commit, a failure here does not roll back: the transaction stays open and the caller
// decides what happens next.
bool TGroupEditor::SavePending()
{
    try {
        savePending();
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Datensatz nicht gespeichert|%"), e.message());
        return false;
    }
}

// Writes the pending memberships and rebuilds the area rows of the persons concerned. Memberships
// go first, because the rebuild reads them back from the database. Errors in reading or in the
// membership statements leave the method, while errors on single area rows are traced and the loop
// goes on.
void TGroupEditor::savePending()
{
    if (m_group.isEmpty() || (m_added.isEmpty() && m_removed.isEmpty())) {
        m_added.clear();
        m_removed.clear();
        return;
    }
    const TSqlParams groupParams{{QStringLiteral("pid"), m_group}, {QStringLiteral("rel"), KtcRelGroup}};
    // 1. The group's controllers; a linked area without gates gives none.
    const QString controllersSql =
        m_useArea ? QStringLiteral("select distinct b.zelid from tblareapers a left join tblareagate b on (a.areaid = b.areaid) where "
                                   "(persid = :pid and reltype = :rel)")
                  : QStringLiteral("select distinct zelid from tblgatepers where (persid = :pid and reltype = :rel)");
    // In these tables a group's id stands in persid, and reltype tells it from a person's. With
    // UseArea the controllers come from the gates of the linked areas, where the left join gives
    // NULL for an area without gates.
    for (const auto& row : SqlQuery(transdlg, controllersSql, groupParams))
        if (!row[QStringLiteral("zelid")].IsNull())
            queue(row[QStringLiteral("zelid")].AsString());

    // 2. Memberships of the added persons.
    for (const QString& p : std::as_const(m_added))
        SqlExec(transdlg, QStringLiteral("insert into tblpgrouppers values(:group,:pers)"), {{QStringLiteral("group"), m_group}, {QStringLiteral("pers"), p}});

    // 5. Memberships of the removed persons.
    for (const QString& p : std::as_const(m_removed))
        SqlExec(transdlg, QStringLiteral("delete from tblpgrouppers where pgroupid = :group and persid = :pers"),
                {{QStringLiteral("group"), m_group}, {QStringLiteral("pers"), p}});

    // 3., 4. and 6. Every added or removed person takes over afresh, in every area where it has
    // no link of its own, from all the groups it now belongs to.
    QSet<QPair<QString, QString>> ownLink; // (area, person)
    // A person's own link to an area takes precedence over groups, so these pairs are left
    // untouched in the loop below.
    for (const auto& row : SqlQuery(transdlg, QStringLiteral("select areaid, persid from tblareapers where reltype = :rel"),
                                    {{QStringLiteral("rel"), KtcRelPerson}}))
        ownLink.insert({row[QStringLiteral("areaid")].AsString(), row[QStringLiteral("persid")].AsString()});
    // Group rows do not change in the loop, so one read before it serves every area and person.
    const QHash<QString, QHash<QString, TGroupGrant>> groupRows = readGroupAreaRows();
    QHash<QString, QStringList> groupsOf;
    // Read after the inserts and deletes above, so it holds the new memberships. The order by
    // pgroupid matters, because TakeOverFromGroups lets the last group with a time model win.
    for (const auto& row : SqlQuery(transdlg, QStringLiteral("select persid, pgroupid from tblpgrouppers order by pgroupid")))
        groupsOf[row[QStringLiteral("persid")].AsString()] << row[QStringLiteral("pgroupid")].AsString();
    QStringList areas;
    for (const auto& row : SqlQuery(transdlg, QStringLiteral("select areaid from tblarea order by areaid")))
        areas << row[QStringLiteral("areaid")].AsString();
    // Added and removed persons get the same treatment. Someone removed from B but still in A gets
    // what A grants; someone left without a group loses the old rows and gets no new ones.
    const QStringList persons = m_added + m_removed;
    for (const QString& area : std::as_const(areas))
        for (const QString& p : persons) {
            if (ownLink.contains({area, p}))
                continue;
            const TSqlParams id{{QStringLiteral("area"), area}, {QStringLiteral("rel"), KtcRelPerson}, {QStringLiteral("pid"), p}};
            try {
                // The old rows have to go first, otherwise a model or function that no group
                // grants any more would survive.
                SqlExec(transdlg, QStringLiteral("delete from tblareapersshift where areaid = :area and reltype = :rel and persid = :pid"), id);
            } catch (const EDatabaseError& e) {
                DebugTrace(QStringLiteral("error delete standard shift %|%"), p + u'|' + e.message());
            }
            try {
                SqlExec(transdlg, QStringLiteral("delete from tblareapersfunc where areaid = :area and reltype = :rel and persid = :pid"), id);
            } catch (const EDatabaseError& e) {
                DebugTrace(QStringLiteral("error delete standard function %|%"), p + u'|' + e.message());
            }
            QList<TGroupGrant> grants;
            // A group without rows in this area yields an empty grant, which adds nothing to the
            // result.
            for (const QString& g : groupsOf.value(p))
                grants << groupRows.value(g).value(area);
            const TGroupGrant taken = TakeOverFromGroups(grants);
            if (!taken.shift.isEmpty()) {
                try {
                    SqlExec(transdlg, QStringLiteral("insert into tblareapersshift values(:area,:rel,:pid,:shift)"),
                            id + TSqlParams{{QStringLiteral("shift"), taken.shift}});
                } catch (const EDatabaseError& e) {
                    DebugTrace(QStringLiteral("error add standard shift %|%"), p + u'|' + e.message());
                }
            }
            // One row is written per keyval and function. Functions that several groups grant were
            // already merged, so the same row is not inserted twice.
            for (auto it = taken.functions.cbegin(); it != taken.functions.cend(); ++it)
                for (int func : it.value()) {
                    try {
                        SqlExec(transdlg, QStringLiteral("insert into tblareapersfunc values(:area,:rel,:pid,:key,:func)"),
                                id + TSqlParams{{QStringLiteral("key"), it.key()}, {QStringLiteral("func"), func}});
                    } catch (const EDatabaseError& e) {
                        DebugTrace(QStringLiteral("error add standard function %|%"), p + u'|' + e.message());
                    }
                }
        }
    // 7.
    m_added.clear();
    // The lists are emptied only at the end, so an exception further up leaves them filled.
    // m_group may stay set, since empty lists alone make the next call return at once.
    m_removed.clear();
}

bool TGroupEditor::NewGroup(const QString& id)
{
    try {
        // The check sees groups created earlier in the same transaction, even before they are
        // committed.
        if (!SqlQuery(transdlg, QStringLiteral("select * from tblpgroup where pgroupid = :id"), {{QStringLiteral("id"), id}}).IsEmpty()) {
            ShowWarning(QStringLiteral("Personengruppe % existiert bereits"), id);
            return false;
        }
        SqlExec(transdlg, QStringLiteral("insert into tblpgroup values (:id)"), {{QStringLiteral("id"), id}});
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Datensatz nicht gespeichert|%"), e.message());
        return false;
    }
}

bool TGroupEditor::RenameGroup(const QString& oldId, const QString& newId)
{
    try {
        // Renaming a group to its present id also ends here, since that id is found.
        if (!SqlQuery(transdlg, QStringLiteral("select * from tblpgroup where pgroupid = :id"), {{QStringLiteral("id"), newId}}).IsEmpty()) {
            ShowWarning(QStringLiteral("Personengruppe % existiert bereits"), newId);
            return false;
        }
        // Pending changes may carry the old id in m_group. Written after the rename, they would
        // create memberships for a group that no longer exists under that id.
        savePending();
        const TSqlParams ids{{QStringLiteral("newgroup"), newId}, {QStringLiteral("oldgroup"), oldId}};
        SqlExec(transdlg, QStringLiteral("update tblpgroup set pgroupid = :newgroup where pgroupid = :oldgroup"), ids);
        SqlExec(transdlg, QStringLiteral("update tblpgrouppers set pgroupid = :newgroup where pgroupid = :oldgroup"), ids);
        TSqlParams rel = ids;
        rel.append({QStringLiteral("rel"), KtcRelGroup});
        for (const char* table : GroupTables) {
            try {
                // Each table gets its own savepoint, released only after its update succeeded. A
                // failure in one table is traced and the remaining tables are still renamed.
                TSavepoint sp(transdlg);
                SqlExec(transdlg, QStringLiteral("update %1 set persid = :newgroup where persid = :oldgroup and reltype = :rel").arg(QLatin1String(table)),
                        rel);
                sp.Release();
            } catch (const EDatabaseError&) {
                DebugTrace(QStringLiteral("rename % not found"), QLatin1String(table));
            }
        }
        // This table marks groups by typefield and not by reltype, so it needs its own parameter
        // list built from the two ids.
        TSqlParams pass = ids;
        pass.append({QStringLiteral("typ"), PassTypeGroup});
        SqlExec(transdlg, QStringLiteral("update tblpasspers set persid = :newgroup where persid = :oldgroup and typefield = :typ"), pass);
        return true;
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Datensatz nicht gespeichert|%"), e.message());
        return false;
    }
}

bool TGroupEditor::DeleteGroup(const QString& id)
{
    if (!AskQuestion(QStringLiteral("Wollen Sie die Personengruppe % wirklich löschen ?"), id))
        return false;
    try {
        // Saving first lets Members see the true state and leaves both lists empty, so the Remove
        // below marks exactly the members found. If the user declines the second question, these
        // saved changes stay in the transaction.
        savePending();
        const QList<TGroupPerson> members = Members(id);
        if (!members.isEmpty()) {
            if (!AskQuestion(QStringLiteral("Dieser Personengruppe gehören noch Personen an|Wollen Sie die Personengruppe % wirklich löschen ?"), id))
                return false;
            QStringList ids;
            for (const auto& m : members)
                ids << m.persid;
            Remove(id, ids);
            // This run has to come before the group's rows are deleted, because savePending finds
            // the controllers to queue through them. It also rebuilds the members' area rows from
            // their remaining groups.
            savePending();
        }
        const TSqlParams rel{{QStringLiteral("group"), id}, {QStringLiteral("rel"), KtcRelGroup}};
        // Unlike in RenameGroup, an error in one of these tables ends the deletion.
        for (const char* table : GroupTables)
            SqlExec(transdlg, QStringLiteral("delete from %1 where persid = :group and reltype = :rel").arg(QLatin1String(table)), rel);
        SqlExec(transdlg, QStringLiteral("delete from tblpasspers where persid = :group and typefield = :typ"),
                {{QStringLiteral("group"), id}, {QStringLiteral("typ"), PassTypeGroup}});
        SqlExec(transdlg, QStringLiteral("delete from tblpgroup where pgroupid = :group"), {{QStringLiteral("group"), id}});
        SqlExec(transdlg, QStringLiteral("delete from tblpgrouppers where pgroupid = :group"), {{QStringLiteral("group"), id}});
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Datensatz nicht gespeichert|%"), e.message());
        return false;
    }
    // Reached only when all deletes succeeded; a declined question or an error queues nothing
    // here.
    m_dlg.QueueAll(TodoKeyTable);
    return true;
}

QStringList TGroupEditor::TouchedControllers() const { return m_dlg.Queued(TodoKeyTable); }

void TGroupEditor::queue(const QString& zelId) { m_dlg.Queue(zelId, TodoKeyTable); }

} // namespace tav
