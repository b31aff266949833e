/*
 * Keeps the links between one area and its persons and person groups as a matrix in memory and
 * writes the edited parts back. Loading builds the rows, the function columns, an index from row
 * key to position and a copy of the stored cells. Edits change the rows and mark them, and an edit
 * of a group is carried on to its members that have no link of their own. Saving writes the marked
 * rows in transdlg and queues a configuration to-do for the area's controllers. Loading drops all
 * marks, so the editor saves before it shows another area and before it commits.
 */
#include "authorization/arealinks.h"

#include "configuration/groups.h"
#include "configuration/persons.h"
#include "controllers/keytable.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/schema.h"
#include "foundation/strhelpers.h"
#include "foundation/translate.h"
#include "authorization/areas.h"

#include <QMap>

namespace tav {

const QString ConfigurationDialogLock = QStringLiteral("Konfiguration");

namespace {

const QString NoGroup = QStringLiteral("NoGroup");

// Rows per person or group from the highest validity number of its valid codes: 0 or 1 gives the
// key row, 2 or 3 the key row and the rows of codes 1 and 2.
QList<int> keyvalsFor(int highest)
{
    if (highest >= 2)
        return {KeyRowKeyval, 1, 2};
    return {KeyRowKeyval};
}

} // namespace

// Two functions exclude each other when they share an exclusion number: {3, 7, 0, ...} and {7, 0,
// ...} share 7.
bool FunctionsExclude(const TAreaLinkColumn& a, const TAreaLinkColumn& b)
{
    for (int x : a.exclusions) {
        // 0 is an unfilled slot. If it were compared, two functions with a free slot each would
        // exclude each other.
        if (x == 0)
            continue;
        for (int y : b.exclusions)
            if (x == y)
                return true;
    }
    return false;
}

// The time model is kept on the key row alone, so the rows of codes 1 and 2 show an empty text.
QString ShownTimeModel(const TAreaLinkRow& row) { return row.keyval == KeyRowKeyval ? row.shiftid : QString(); }

// A row with a model is enabled even when it is not active, as with a person who took the model
// over from a group. Without a model the row is enabled, and stands for the whole day, just when
// it is active. A code row takes this second way too, because its shown model is empty.
TShiftWindowState ShiftWindowState(const TAreaLinkRow& row)
{
    TShiftWindowState s;
    const QString model = ShownTimeModel(row);
    if (!model.isEmpty()) {
        s.caption = QStringLiteral("Zeitmodell ") + model;
        s.model = model;
        s.enabled = true;
        return s;
    }
    s.caption = QStringLiteral("Zeitmodell");
    s.enabled = row.active;
    s.wholeDay = row.active;
    return s;
}

// The index key: reltype 1, persid "A7" and keyval 2 give "1A72". The load, the member and group
// lookups and AreaLinkOverview put the same text together themselves, so a change of the format
// has to be made in all of them.
QString TAreaLinkRow::key() const { return QString::number(reltype) + persid + QString::number(keyval); }

int TAreaLinkMatrix::ColumnOf(int functionid) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].functionid == functionid)
            return i;
    return -1;
}

// Load fetches the cells of the whole area with one query, LoadQueryPerRow with one query for each
// row. Both fill the same matrix.
bool TAreaLinkMatrix::Load(const QString& area, int transaction) { return load(area, false, transaction); }
bool TAreaLinkMatrix::LoadQueryPerRow(const QString& area) { return load(area, true, transdlg); }

// Everything of the previous area goes first, marks not yet saved included. On a database error
// the result is false and the error is only traced.
bool TAreaLinkMatrix::load(const QString& area, bool queryPerRow, int transaction)
{
    m_area = area;
    m_columns.clear();
    m_rows.clear();
    m_index.clear();
    m_members.clear();
    m_groupsOf.clear();
    m_changes.clear();
    m_changeOrder.clear();
    try {
        m_shiftNames.clear();
        for (const auto& row : SqlQuery(transaction, QStringLiteral("select shiftid from tblshift order by shiftid")))
            m_shiftNames << row[QStringLiteral("shiftid")].AsString();
        // An empty name means that no standard model was found; SetActive then assigns none.
        m_standardModel = FindStandardTimeModel(m_shiftNames);
        m_standardExists = !m_standardModel.isEmpty();

        // One column per function number; the exclusion numbers read by name.
        QString sql = QStringLiteral("select distinct functionid,functionfield");
        for (int i = 1; i <= 16; ++i)
            sql += QStringLiteral(",exlusion%1").arg(i);
        // The functions come from the gates that belong to the area, so a function that none of
        // these gates has gets no column.
        sql += QStringLiteral(" from tblfunction,tblareagate where tblfunction.zelid = tblareagate.zelid and "
                              "tblfunction.gateid = tblareagate.gateid and areaid = :area order by functionid");
        for (const auto& row : SqlQuery(transaction, sql, {{QStringLiteral("area"), area}})) {
            const int id = row[QStringLiteral("functionid")].AsInteger();
            // The distinct covers the whole record: a function number with two names or two sets
            // of exclusions comes twice, and the one read first makes the column. After 256
            // columns further functions are left out; their stored links are neither shown nor
            // touched by Save.
            if (ColumnOf(id) >= 0 || m_columns.size() >= 256)
                continue;
            TAreaLinkColumn c;
            c.functionid = id;
            c.name = row[QStringLiteral("functionfield")].AsString();
            for (int i = 0; i < 16; ++i)
                c.exclusions[i] = row[QStringLiteral("exlusion%1").arg(i + 1)].AsInteger();
            m_columns.append(c);
        }

        // The order by makes each person's group list run in the order of the group ids, which is
        // the order in which takeOverFromGroups hands the groups on.
        for (const auto& row : SqlQuery(transaction, QStringLiteral("select pgroupid, persid from tblpgrouppers order by pgroupid, persid"))) {
            const QString g = row[QStringLiteral("pgroupid")].AsString();
            const QString p = row[QStringLiteral("persid")].AsString();
            m_members[g] << p;
            m_groupsOf[p] << g;
        }
        // Highest validity number of the valid codes, of a person and of a group's members.
        QHash<QString, int> personCodes;
        // A person without a valid code is missing from this result and counts as 0 below, which
        // gives the key row alone.
        for (const auto& row : SqlQuery(transaction, QStringLiteral("select persid, max(validnr) as maxvalid from tblkey "
                                                                 "where keytype = :ktyp and keystate = :kst group by persid"),
                                        {{QStringLiteral("ktyp"), int(KeyTypeCode)}, {QStringLiteral("kst"), int(KeyStateValid)}}))
            personCodes.insert(row[QStringLiteral("persid")].AsString(), row[QStringLiteral("maxvalid")].AsInteger());

        // Each row's cell vector gets this size, so the columns must be complete before the first
        // row is added.
        const int columns = int(m_columns.size());
        auto addRows = [&](int reltype, const QString& id, const QString& first, const QString& last, bool active, const QString& shift,
                           bool several, int highest) {
            // The key row comes first, then the code rows; all of them carry the same active
            // state.
            for (int keyval : keyvalsFor(highest)) {
                TAreaLinkRow r;
                r.active = active;
                r.severalGroups = several;
                r.persid = id;
                r.firstname = first;
                r.lastname = last;
                r.reltype = reltype;
                r.functions = QVector<bool>(columns, false);
                r.shiftid = keyval == KeyRowKeyval ? shift : QString();
                r.keyval = keyval;
                // The index takes the position the row is about to get, so it has to be filled
                // before the append.
                m_index.insert(r.key(), int(m_rows.size()));
                m_rows.append(r);
            }
        };

        // The engine orders the ids by their bytes: the rows are put in the German order here.
        const auto inGermanOrder = [](const TQueryResult& rows, const QString& id) {
            QList<TQueryResult::Row> sorted;
            for (const auto& row : rows)
                sorted << row;
            SortGerman(sorted, [&](const TQueryResult::Row& row) { return row[id].AsString(); });
            return sorted;
        };
        // Area and reltype are conditions of the joins and not of a where, so a group without a
        // link to the area still gives a record. Its tblareapers.persid is then null, which makes
        // the row inactive.
        const TQueryResult groupRows = SqlQuery(transaction,
                                        QStringLiteral("select pgroupid, tblareapers.persid, shiftid from tblpgroup left join tblareapers on "
                                                       "tblareapers.persid = tblpgroup.pgroupid and tblareapers.reltype=:rel and "
                                                       "tblareapers.areaid = :area\nleft join tblareapersshift on (tblareapersshift.persid = "
                                                       "tblpgroup.pgroupid and tblareapersshift.reltype=:rel and tblareapersshift.areaid = "
                                                       ":area) order by pgroupid"),
                                        {{QStringLiteral("rel"), KtcRelGroup}, {QStringLiteral("area"), area}});
        for (const auto& row : inGermanOrder(groupRows, QStringLiteral("pgroupid"))) {
            const QString g = row[QStringLiteral("pgroupid")].AsString();
            // This group gets no rows. Its members may still list it among their groups;
            // takeOverFromGroups finds no row for it and passes over it.
            if (g == NoGroup)
                continue;
            // A group takes the highest number among its members: 0, 1 and 3 give 3, hence a key
            // row and both code rows. So the group has a code row as soon as one member has one.
            int highest = 0;
            for (const QString& p : m_members.value(g))
                highest = std::max(highest, personCodes.value(p, 0));
            addRows(KtcRelGroup, g, QString(), QString(), !row[QStringLiteral("persid")].IsNull(), row[QStringLiteral("shiftid")].AsString(),
                    false, highest);
        }
        const TQueryResult personRows = SqlQuery(transaction,
                                        QStringLiteral("select tblperson.persid as perspers, lastname, firstname,shiftid, tblareapers.persid "
                                                       "as areapers from tblperson left join tblareapers on tblareapers.persid = "
                                                       "tblperson.persid and tblareapers.reltype=:rel and tblareapers.areaid = :area\nleft "
                                                       "join tblareapersshift on tblareapersshift.persid = tblperson.persid and "
                                                       "tblareapersshift.reltype=:rel  and tblareapersshift.areaid = :area order by "
                                                       "tblperson.persid"),
                                        {{QStringLiteral("rel"), KtcRelPerson}, {QStringLiteral("area"), area}});
        for (const auto& row : inGermanOrder(personRows, QStringLiteral("perspers"))) {
            const QString p = row[QStringLiteral("perspers")].AsString();
            const int groups = int(m_groupsOf.value(p).size());
            // The flag is set for every number of groups except one: a person in no group gets it
            // as well as a person in two.
            addRows(KtcRelPerson, p, row[QStringLiteral("firstname")].AsString(), row[QStringLiteral("lastname")].AsString(),
                    !row[QStringLiteral("areapers")].IsNull(), row[QStringLiteral("shiftid")].AsString(), groups != 1,
                    personCodes.value(p, 0));
        }

        if (queryPerRow) {
            for (TAreaLinkRow& r : m_rows)
                for (const auto& row : SqlQuery(transaction,
                                                QStringLiteral("select functionid from tblareapersfunc where areaid = :area and persid = "
                                                               ":pers and reltype = :rel and keyval = :key"),
                                                {{QStringLiteral("area"), area}, {QStringLiteral("pers"), r.persid},
                                                 {QStringLiteral("rel"), r.reltype}, {QStringLiteral("key"), r.keyval}})) {
                    const int c = ColumnOf(row[QStringLiteral("functionid")].AsInteger());
                    if (c >= 0)
                        r.functions[c] = true;
                }
        } else {
            QHash<int, int> columnOf;
            for (int i = 0; i < columns; ++i)
                columnOf.insert(m_columns[i].functionid, i);
            for (const auto& row : SqlQuery(transaction,
                                            QStringLiteral("select reltype, persid, keyval, functionid from tblareapersfunc where areaid = :area"),
                                            {{QStringLiteral("area"), area}})) {
                // Must be built like TAreaLinkRow::key(), or the stored cell finds no row.
                const QString key = QString::number(row[QStringLiteral("reltype")].AsInteger()) + row[QStringLiteral("persid")].AsString() +
                                    QString::number(row[QStringLiteral("keyval")].AsInteger());
                const int r = m_index.value(key, -1);
                const int c = columnOf.value(row[QStringLiteral("functionid")].AsInteger(), -1);
                // A stored cell without a row or column is passed over, for instance one of code 2
                // when the person's highest valid number has dropped to 1. It stays in the
                // database, because Save compares just the cells of the matrix.
                if (r >= 0 && c >= 0)
                    m_rows[r].functions[c] = true;
            }
        }
        // The cells as the database holds them, at the same positions as m_rows. writeRecord
        // derives its inserts and deletes from the difference.
        m_stored.clear();
        for (const TAreaLinkRow& r : std::as_const(m_rows))
            m_stored.append(r.functions);
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Load area links|%"), e.message());
        return false;
    }
}

// Collects what Save has to write for a row. Flags are added to those already set, so a row whose
// model and then a function were changed gives one record with both flags. The key enters the
// order list at its first mark, and Save keeps that order. A mark is not taken back when the edit
// is undone by hand; for functions this costs nothing, since equal cells are not written.
void TAreaLinkMatrix::mark(int row, bool link, bool functions, bool shift)
{
    const QString key = m_rows[row].key();
    auto it = m_changes.find(key);
    if (it == m_changes.end()) {
        it = m_changes.insert(key, TAreaLinkChange());
        m_changeOrder.append(key);
    }
    it->link |= link;
    it->functions |= functions;
    it->shift |= shift;
}

// Gives the key rows of the group's members. A member without a person row is left out.
QList<int> TAreaLinkMatrix::membersOf(const QString& group) const
{
    QList<int> rows;
    for (const QString& p : m_members.value(group)) {
        const int r = m_index.value(QString::number(KtcRelPerson) + p + QString::number(KeyRowKeyval), -1);
        if (r >= 0)
            rows.append(r);
    }
    return rows;
}

// Finds the row of the same person or group with another keyval, or -1 when it has none, as for
// code 2 of a person whose highest valid number is 1.
int TAreaLinkMatrix::rowWithKeyval(int keyRow, int keyval) const
{
    const TAreaLinkRow& r = m_rows[keyRow];
    return m_index.value(QString::number(r.reltype) + r.persid + QString::number(keyval), -1);
}

// The given key row first, then the code rows that exist. The index passed in must be valid, as it
// is used unchecked.
QList<int> TAreaLinkMatrix::rowsOf(int keyRow) const
{
    QList<int> rows{keyRow};
    for (int k : {1, 2}) {
        const int r = rowWithKeyval(keyRow, k);
        if (r >= 0)
            rows.append(r);
    }
    return rows;
}

// Tests the column against the functions now set in the row and names the first one, in column
// order, that excludes it.
bool TAreaLinkMatrix::conflicts(int row, int column, QString& other) const
{
    const TAreaLinkRow& r = m_rows[row];
    for (int i = 0; i < m_columns.size(); ++i)
        if (i != column && r.functions[i] && FunctionsExclude(m_columns[column], m_columns[i])) {
            other = m_columns[i].name;
            return true;
        }
    return false;
}

// Works in two passes: the first collects the rows that would change and checks them for
// conflicts, the second sets the cells. A conflict in a single row, even that of a group member,
// therefore leaves the whole selection as it was. Clearing a function needs no check.
bool TAreaLinkMatrix::SetFunction(const QList<int>& rows, int column, bool state)
{
    if (column < 0 || column >= m_columns.size())
        return false;
    // Every row that would change: the selected rows and, for a group, its members without a
    // link of their own that have the row's keyval.
    QList<int> changing;
    for (int r : rows) {
        if (r < 0 || r >= m_rows.size())
            continue;
        // A member can be selected itself and also be reached through one or more groups; the
        // contains keeps it in the list once.
        if (m_rows[r].functions[column] != state && !changing.contains(r))
            changing.append(r);
        if (m_rows[r].reltype != KtcRelGroup)
            continue;
        for (int m : membersOf(m_rows[r].persid)) {
            if (m_rows[m].active)
                continue;
            // The keyvals correspond: a function set in the group's row of code 2 goes to the
            // member's row of code 2. A member without that row is skipped.
            const int mr = rowWithKeyval(m, m_rows[r].keyval);
            if (mr >= 0 && m_rows[mr].functions[column] != state && !changing.contains(mr))
                changing.append(mr);
        }
    }
    if (state)
        for (int r : std::as_const(changing)) {
            QString other;
            if (conflicts(r, column, other)) {
                ShowInfo(QStringLiteral("Funktion % steht im Wiederspruch zu Funktion %."), m_columns[column].name + u'|' + other);
                return false;
            }
        }
    // The cells of all selected rows are set before any take-over, because takeOverFromGroups
    // reads the groups' current cells and puts its result in place of what this loop set for a
    // member.
    for (int r : std::as_const(changing)) {
        m_rows[r].functions[column] = state;
        mark(r, false, true, false);
    }
    // Members without a link of their own take over from all their groups together.
    for (int r : rows)
        if (r >= 0 && r < m_rows.size() && m_rows[r].reltype == KtcRelGroup)
            for (int m : membersOf(m_rows[r].persid))
                if (!m_rows[m].active)
                    takeOverFromGroups(m);
    return true;
}

void TAreaLinkMatrix::SetShift(const QList<int>& rows, const QString& shiftid)
{
    // Code rows in the selection are skipped, as the model belongs to the key row.
    for (int r : rows) {
        if (r < 0 || r >= m_rows.size() || m_rows[r].keyval != KeyRowKeyval)
            continue;
        m_rows[r].shiftid = shiftid;
        mark(r, false, false, true);
        if (m_rows[r].reltype != KtcRelGroup)
            continue;
        for (int m : membersOf(m_rows[r].persid)) {
            // The member is marked even when its model stays the same, as with a link of its own.
            // Save then replaces its stored model with the equal value.
            mark(m, false, false, true);
            if (!m_rows[m].active)
                takeOverFromGroups(m);
        }
    }
}

// Recomputes a person's model and cells from nothing but the person's groups, replacing what the
// rows held. The callers use it for persons without a link of their own; for others it would
// overwrite their own values. The index must be that of the key row. Rows are marked just where
// the result differs.
void TAreaLinkMatrix::takeOverFromGroups(int personRow)
{
    // The groups' current rows, in the order of their ids.
    QList<TGroupGrant> grants;
    for (const QString& g : m_groupsOf.value(m_rows[personRow].persid)) {
        const int groupRow = m_index.value(QString::number(KtcRelGroup) + g + QString::number(KeyRowKeyval), -1);
        if (groupRow < 0)
            continue;
        TGroupGrant grant;
        grant.shift = m_rows[groupRow].shiftid;
        // The grant is sorted by keyval: a group row of code 1 with functions 10 and 12 adds {10,
        // 12} under 1, meant for the person's row of code 1.
        for (int gr : rowsOf(groupRow))
            for (int c = 0; c < m_columns.size(); ++c)
                if (m_rows[gr].functions[c])
                    grant.functions[m_rows[gr].keyval].append(m_columns[c].functionid);
        grants << grant;
    }
    const TGroupGrant taken = TakeOverFromGroups(grants);
    if (m_rows[personRow].shiftid != taken.shift) {
        m_rows[personRow].shiftid = taken.shift;
        mark(personRow, false, false, true);
    }
    for (int pr : rowsOf(personRow)) {
        // Starts with all cells off, so a function that the groups no longer give disappears from
        // the person.
        QVector<bool> cells(m_columns.size(), false);
        for (int func : taken.functions.value(m_rows[pr].keyval)) {
            const int c = ColumnOf(func);
            if (c >= 0)
                cells[c] = true;
        }
        if (cells != m_rows[pr].functions) {
            m_rows[pr].functions = cells;
            mark(pr, false, true, false);
        }
    }
}

void TAreaLinkMatrix::SetActive(const QList<int>& rows, bool state)
{
    auto clearRows = [this](int keyRow) {
        for (int r : rowsOf(keyRow)) {
            m_rows[r].functions.fill(false);
            mark(r, false, true, false);
        }
    };
    for (int r : rows) {
        if (r < 0 || r >= m_rows.size())
            continue;
        // The box belongs to the key row; code rows follow it.
        const int keyRow = m_rows[r].keyval == KeyRowKeyval ? r : rowWithKeyval(r, KeyRowKeyval);
        // The key row already has the new state when another row of the same person or group
        // follows in the selection, so the change is made once per person or group. Without this a
        // second pass would clear or assign values again.
        if (keyRow < 0 || m_rows[keyRow].active == state)
            continue;
        TAreaLinkRow& k = m_rows[keyRow];
        k.active = state;
        mark(keyRow, true, false, false);
        const bool group = k.reltype == KtcRelGroup;
        if (state) {
            // A group gets the standard model in any case. A person gets it only without a model,
            // so one taken over from the groups stays, as do the cells taken over: they become the
            // person's own values.
            if ((group || k.shiftid.isEmpty()) && m_standardExists) {
                k.shiftid = m_standardModel;
                mark(keyRow, false, false, true);
                if (group)
                    for (int m : membersOf(k.persid))
                        if (!m_rows[m].active)
                            takeOverFromGroups(m);
            }
        } else {
            // Must come before the take-over. The members read the group's rows there and would
            // otherwise get back what is being removed.
            clearRows(keyRow);
            m_rows[keyRow].shiftid.clear();
            mark(keyRow, false, false, true);
            if (group) {
                // A member with a link of its own keeps its values; the others keep what
                // their other groups give them.
                for (int m : membersOf(m_rows[keyRow].persid))
                    if (!m_rows[m].active)
                        takeOverFromGroups(m);
            } else {
                // A person whose link is removed falls back to what the groups give; without
                // groups there is nothing to take over.
                takeOverFromGroups(keyRow);
            }
        }
        // The steps above look at the key row's state; the code rows are brought in line here.
        for (int c : rowsOf(keyRow))
            m_rows[c].active = state;
    }
}

// Writes the flagged parts of one row and lets a database error through, so that the caller's
// savepoint undoes the whole record.
void TAreaLinkMatrix::writeRecord(int ri, const TAreaLinkChange& c)
{
    const TAreaLinkRow& r = m_rows[ri];
    const TSqlParams id{{QStringLiteral("area"), m_area}, {QStringLiteral("rel"), r.reltype}, {QStringLiteral("pers"), r.persid}};
    if (c.link) {
        // Deleting first makes the insert independent of whether a link was stored before. An
        // inactive row is left with the delete.
        SqlExec(transdlg, QStringLiteral("delete from tblareapers where areaid = :area and reltype = :rel and persid = :pers"), id);
        if (r.active)
            SqlExec(transdlg, QStringLiteral("insert into tblareapers values(:area,:rel,:pers)"), id);
    }
    if (c.functions) {
        // Only the cells that differ from the stored rows are written.
        for (int i = 0; i < m_columns.size(); ++i) {
            // A cell switched on and off again equals the stored one and causes no statement. As
            // just differing cells are written, an insert meets no record that was loaded as set.
            if (r.functions[i] == m_stored[ri][i])
                continue;
            TSqlParams f = id;
            f.append({QStringLiteral("key"), r.keyval});
            f.append({QStringLiteral("func"), m_columns[i].functionid});
            if (r.functions[i])
                SqlExec(transdlg, QStringLiteral("insert into tblareapersfunc values(:area,:rel,:pers,:key,:func)"), f);
            else
                SqlExec(transdlg, QStringLiteral("delete from tblareapersfunc where areaid = :area and reltype = :rel and persid = :pers "
                                                 "and keyval = :key and functionid = :func"),
                        f);
        }
    }
    // There is one model per person or group, whatever the number of code rows. An empty model
    // leaves no record.
    if (c.shift && r.keyval == KeyRowKeyval) {
        SqlExec(transdlg, QStringLiteral("delete from tblareapersshift where areaid = :area and reltype= :rel and persid = :pers"), id);
        if (!r.shiftid.isEmpty()) {
            TSqlParams s = id;
            s.append({QStringLiteral("shift"), r.shiftid});
            SqlExec(transdlg, QStringLiteral("insert into tblareapersshift values(:area,:rel,:pers,:shift)"), s);
        }
    }
}

// Returns false when nothing was marked, otherwise true, even if single records could not be
// written. Nothing is committed here: the changes stay in transdlg until TAreaLinkEditor::Commit.
bool TAreaLinkMatrix::Save()
{
    if (m_changeOrder.isEmpty())
        return false;
    QList<int> rows;
    for (const QString& key : std::as_const(m_changeOrder))
        rows << m_index.value(key, -1);
    // All records under one savepoint; when one fails, everything is undone and written again
    // record by record, each under a savepoint of its own, so only the failing one is lost.
    bool together = false;
    try {
        TSavepoint all(transdlg);
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i] >= 0)
                writeRecord(rows[i], m_changes.value(m_changeOrder[i]));
        all.Release();
        together = true;
    } catch (const EDatabaseError&) {
    }
    // After a common success this loop just brings the stored copy up to date; otherwise it writes
    // each record first.
    for (int i = 0; i < rows.size(); ++i) {
        const int ri = rows[i];
        if (ri < 0)
            continue;
        if (!together) {
            try {
                TSavepoint sp(transdlg);
                writeRecord(ri, m_changes.value(m_changeOrder[i]));
                sp.Release();
            } catch (const EDatabaseError& e) {
                ShowWarning(QStringLiteral("Datensatz nicht gespeichert|%"), e.message());
                continue;
            }
        }
        // Not reached for a record that failed. Its stored copy keeps the old cells, so they still
        // count as different when the row is next marked for its functions.
        m_stored[ri] = m_rows[ri].functions;
    }
    m_changes.clear();
    m_changeOrder.clear();
    try {
        // Each controller with a gate in the area is queued once, thanks to the distinct. An error
        // here is traced and does not change the result.
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select distinct zelid from tblareagate where areaid = :area"),
                                        {{QStringLiteral("area"), m_area}})) {
            const QString zelId = row[QStringLiteral("zelid")].AsString();
            if (Dialog)
                Dialog->Queue(zelId, TodoConfiguration);
            else
                AddTodo(zelId, TodoConfiguration);
        }
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Save area links|%"), e.message());
    }
    return true;
}

// Builds one line per area for the person or group of the given row, with all functions of the
// installation as columns, not just those of the area. A row index out of range gives an empty
// overview; a database error gives what was collected up to then.
TLinkOverview AreaLinkOverview(const TAreaLinkMatrix& matrix, int row, int transaction)
{
    TLinkOverview o;
    if (row < 0 || row >= matrix.Rows().size())
        return o;
    const TAreaLinkRow& r = matrix.Rows()[row];
    o.header = r.reltype == KtcRelGroup ? QStringList{QStringLiteral("Personengruppe"), r.persid} : QStringList{r.persid, r.lastname, r.firstname};
    try {
        for (const auto& f : SqlQuery(transaction, QStringLiteral("select distinct functionid,functionfield from tblfunction order by functionid"))) {
            const int id = f[QStringLiteral("functionid")].AsInteger();
            // A function number stored with two names comes twice; the first name read is kept, so
            // that ids and names stay at equal positions.
            if (o.functionIds.contains(id))
                continue;
            o.functionIds << id;
            o.functionNames << f[QStringLiteral("functionfield")].AsString();
        }
        auto column = [&o](int functionid) { return int(o.functionIds.indexOf(functionid)); };
        // The editor's area with the row's unsaved cells, its code rows included.
        TLinkOverviewRow shown{matrix.Area(), QVector<bool>(o.functionIds.size(), false), QString()};
        // The rows are merged into one line: function 5 in the key row and function 6 in the row
        // of code 1 show both as set.
        for (int k : {KeyRowKeyval, 1, 2}) {
            const int ri = matrix.RowOf(QString::number(r.reltype) + r.persid + QString::number(k));
            if (ri < 0)
                continue;
            const TAreaLinkRow& x = matrix.Rows()[ri];
            if (k == KeyRowKeyval)
                shown.shiftid = x.shiftid;
            for (int c = 0; c < matrix.Columns().size(); ++c)
                if (x.functions[c] && column(matrix.Columns()[c].functionid) >= 0)
                    shown.functions[column(matrix.Columns()[c].functionid)] = true;
        }
        o.rows << shown;
        // There is no condition on keyval, so here too the code rows fall into the line of their
        // area. An area in which the person or group has no function gives no line.
        for (const auto& f : SqlQuery(transaction,
                                      QStringLiteral("select tblareapersfunc.areaid,tblareapersfunc.functionid,tblareapersshift.shiftid from "
                                                     "tblareapersfunc left join tblareapersshift on\n(tblareapersfunc.areaid = "
                                                     "tblareapersshift.areaid and tblareapersfunc.persid = tblareapersshift.persid\nand "
                                                     "tblareapersfunc.reltype = tblareapersshift.reltype) where tblareapersfunc.persid = :pers and "
                                                     "tblareapersfunc.reltype = :rel order by tblareapersfunc.areaid"),
                                      {{QStringLiteral("pers"), r.persid}, {QStringLiteral("rel"), r.reltype}})) {
            const QString area = f[QStringLiteral("areaid")].AsString();
            // This area already stands in the first line with its unsaved cells; the stored ones
            // would contradict it.
            if (area == matrix.Area())
                continue;
            // A new line starts when the area changes, which relies on the order by: records of
            // areas A, A, B give two lines. The list has a last element from the start, because
            // the editor's area was added before.
            if (o.rows.last().area != area)
                o.rows << TLinkOverviewRow{area, QVector<bool>(o.functionIds.size(), false), f[QStringLiteral("shiftid")].AsString()};
            const int c = column(f[QStringLiteral("functionid")].AsInteger());
            if (c >= 0)
                o.rows.last().functions[c] = true;
        }
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("AreaLinkOverview|%"), e.message());
    }
    return o;
}

bool TAreaLinkEditor::Begin() { return m_dlg.Begin(); }

// An empty list can also mean that the query failed; the error is just traced.
QStringList TAreaLinkEditor::Areas() const
{
    try {
        return ReadAreas(transdlg);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Areas|%"), e.message());
        return {};
    }
}

// Saving comes first because Load drops the marks. The result of Save is not needed: false just
// says that there was nothing to write.
bool TAreaLinkEditor::ShowArea(const QString& area)
{
    m_matrix.Save();
    return m_matrix.Load(area);
}

// The edits of the area now shown are still in the matrix and have to reach transdlg before the
// commit. Without an active transaction nothing is written and the marks remain.
bool TAreaLinkEditor::Commit()
{
    if (!m_dlg.Active())
        return false;
    m_matrix.Save();
    return m_dlg.Commit();
}

void TAreaLinkEditor::Rollback() { m_dlg.Rollback(); }

} // namespace tav
