/*
 * Keeps the areas and their gates, and turns a controller's gates and lines into a tree from which
 * whole units of gates are moved in and out of an area. Query rows become TGateLineRow lists,
 * BuildGateLineTree makes nodes from them, and MovingUnit and GatesOfUnit turn a chosen node back
 * into the gates to insert or delete. The editor's methods all work in the dialog transaction
 * between Begin and Commit or Rollback, and queue the controllers whose gates were moved or whose
 * area was deleted. After a successful Commit, a separate transaction clears stored functions that
 * no longer fit an area's gates.
 */
#include "authorization/areas.h"

#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/messages.h"

#include <QMap>

namespace tav {

const QString AreaDialogLock = QStringLiteral("Raumzonen");

namespace {

// The tables that carry an area's name, in the order of every cascade.
const char* const AreaTables[] = {"tblarea", "tblareagate", "tblareapers", "tblareapersfunc", "tblareapersshift"};

// Shared by the free-gate and area-gate queries, so both must select these six columns under these
// names. The left joins give a gate without lines one row with a null lineno; null lineno and
// depon become -1 because 0 is a usable number for both. Database errors pass to the caller.
QList<TGateLineRow> readRows(int transaction, const QString& sql, const TSqlParams& params)
{
    QList<TGateLineRow> rows;
    for (const auto& row : SqlQuery(transaction, sql, params)) {
        TGateLineRow r;
        r.zelid = row[QStringLiteral("zelid")].AsString();
        r.gateid = row[QStringLiteral("gateid")].AsInteger();
        r.gatename = row[QStringLiteral("gatename")].AsString();
        const TTavField& depon = row[QStringLiteral("depon")];
        r.depon = depon.IsNull() ? -1 : depon.AsInteger();
        const TTavField& line = row[QStringLiteral("lineno")];
        r.lineno = line.IsNull() ? -1 : line.AsInteger();
        r.linename = row[QStringLiteral("linename")].AsString();
        rows.append(r);
    }
    return rows;
}

} // namespace

// Deletes from each area the stored person functions that none of its gates offers. It opens its
// own transaction and therefore works on committed gate assignments. An area whose gates have no
// function gives no row in the query and is left as it is.
bool PurgeAreaPersonFunctions()
{
    TScopedTransaction t(transspecial);
    if (!t.Active())
        return false;
    try {
        QMap<QString, QList<int>> functionsOfArea;
        for (const auto& row : SqlQuery(t, QStringLiteral("select distinct functionid,areaid from tblareagate,tblfunction "
                                                          "where tblfunction.zelid = tblareagate.zelid and "
                                                          "tblfunction.gateid = tblareagate.gateid order by areaid")))
            functionsOfArea[row[QStringLiteral("areaid")].AsString()].append(row[QStringLiteral("functionid")].AsInteger());
        // Builds one delete per area with a numbered parameter per permitted function: functions 3
        // and 5 give "functionid <> :func1 and functionid <> :func2" with 3 and 5 bound. An entry
        // exists only once a function was appended, so a delete never runs with the area as its
        // sole condition.
        for (auto it = functionsOfArea.cbegin(); it != functionsOfArea.cend(); ++it) {
            QString sql = QStringLiteral("delete from tblareapersfunc where areaid = :area");
            TSqlParams params{{QStringLiteral("area"), it.key()}};
            int n = 0;
            for (int func : it.value()) {
                const QString name = QStringLiteral("func%1").arg(++n);
                sql += QStringLiteral("\nand functionid <> :") + name;
                params.append({name, func});
            }
            SqlExec(t, sql, params);
        }
        return t.Commit();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("PurgeAreaPersonFunctions|%"), e.message());
        t.Rollback();
        return false;
    }
}

TLineMap MakeLineMap(const QList<QPair<int, int>>& gateLines)
{
    TLineMap map;
    map.fill(NoLineGate);
    std::array<int, 4> count{0, 0, 0, 0};
    for (const auto& [gate, line] : gateLines) {
        if (line < 0 || line > 3)
            continue;
        if (count[line]++ == 0)
            map[line] = gate + 1;
    }
    // The sign can be set only after all pairs are counted, since a later pair may turn a
    // single-gate line into a shared one.
    for (int i = 0; i < 4; ++i)
        if (count[i] == 1)
            map[i] = -map[i];
    return map;
}

// Reads all gates of the controller, whatever area they belong to, so a line counts as shared even
// when its other gate is not among the rows of the tree being built. The sort by gateid makes the
// lowest gate the one recorded for a shared line.
TLineMap ReadLineMap(const QString& zelId, int transaction)
{
    QList<QPair<int, int>> gateLines;
    for (const auto& row : SqlQuery(transaction, QStringLiteral("select gateid,lineno from tblline where zelid = :zel order by lineno, gateid"),
                                    {{QStringLiteral("zel"), zelId}}))
        gateLines.append({row[QStringLiteral("gateid")].AsInteger(), row[QStringLiteral("lineno")].AsInteger()});
    return MakeLineMap(gateLines);
}

// Needs the rows of a controller, and within it those of a gate, to be adjacent, because a change
// of zelid or gateid is what starts a new node. A parent is always appended before its children,
// so a node's parent index is smaller than its own.
TGateLineTree BuildGateLineTree(const QList<TGateLineRow>& rows, const std::function<TLineMap(const QString&)>& lineMap)
{
    TGateLineTree tree;
    // The lines of each gate of the current controller, to place a gate before its line rows come.
    QMap<int, QSet<int>> linesOfGate;
    QMap<int, int> gateNode;     // gateid -> node of the current controller
    QMap<int, int> groupingNode; // line index -> grouping node of the current controller
    TLineMap map;
    map.fill(NoLineGate);
    int controller = -1;
    int gate = -1;
    QString zelId;
    int gateId = -1;
    QSet<int> linesOfCurrentGate;

    // Returns the index of the new node, which stays valid as parent reference because nodes are
    // only appended. The selected picture directly follows the normal one, hence the even picture
    // numbers passed in.
    auto addNode = [&tree](TGateLineNode::Kind kind, int parent, const QString& text, int number, int pic, const QString& zel, int gid) {
        TGateLineNode n;
        n.kind = kind;
        n.parent = parent;
        n.text = text;
        n.number = number;
        n.picture = pic;
        n.selectedPicture = pic + 1;
        n.zelid = zel;
        n.gateid = gid;
        tree.append(n);
        return int(tree.size() - 1);
    };

    for (int i = 0; i < rows.size(); ++i) {
        const TGateLineRow& r = rows[i];
        // Gate numbers and lines are counted per controller, so all lookup maps start afresh here.
        // Resetting gate to -1 forces a new gate node even if the next controller begins with the
        // same gateid as the last one ended with.
        if (controller < 0 || r.zelid != zelId) {
            zelId = r.zelid;
            controller = addNode(TGateLineNode::Controller, -1, zelId, -1, 0, zelId, -1);
            map = lineMap(zelId);
            gateNode.clear();
            groupingNode.clear();
            linesOfGate.clear();
            // Looks ahead over the controller's rows, since a gate's parent is chosen at its first
            // row, when its other lines have not been reached yet. Lines outside 0 to 3 are
            // skipped because the line map has no entry for them.
            for (int j = i; j < rows.size() && rows[j].zelid == zelId; ++j)
                if (rows[j].lineno >= 0 && rows[j].lineno <= 3)
                    linesOfGate[rows[j].gateid].insert(rows[j].lineno);
            gate = -1;
        }
        if (gate < 0 || r.gateid != gateId) {
            gateId = r.gateid;
            linesOfCurrentGate.clear();
            const QSet<int> lines = linesOfGate.value(gateId);
            // The grouping of the gate: one already made for a line it shares, else a new one for
            // its first shared line; every shared line of the gate then leads to it, so gates
            // linked through shared lines move together. A gate that is also the only gate of
            // another line keeps its own place.
            QList<int> shared;
            bool aloneOnALine = false;
            for (int line = 0; line < 4; ++line) {
                if (!lines.contains(line))
                    continue;
                if (map[line] > 0)
                    shared.append(line);
                if (map[line] == -(gateId + 1))
                    aloneOnALine = true;
            }
            int parent = controller;
            // A grouping takes precedence over depon. The depon gate becomes parent only if its
            // node already exists; otherwise the gate hangs directly below the controller.
            if (!shared.isEmpty() && !aloneOnALine) {
                int grouping = -1;
                for (int line : std::as_const(shared))
                    if (groupingNode.contains(line)) {
                        grouping = groupingNode[line];
                        break;
                    }
                if (grouping < 0)
                    grouping = addNode(TGateLineNode::Grouping, controller, QStringLiteral("Gruppierung") + u' ' + QString::number(shared.first() + 1),
                                       GroupingNumberBase + shared.first() + 1, 2, zelId, -1);
                for (int line : std::as_const(shared))
                    if (!groupingNode.contains(line))
                        groupingNode[line] = grouping;
                parent = grouping;
            } else if (r.depon >= 0 && gateNode.contains(r.depon)) {
                parent = gateNode[r.depon];
            }
            gate = addNode(TGateLineNode::Gate, parent, r.gatename, gateId, 2, zelId, gateId);
            gateNode[gateId] = gate;
        }
        // Adds each line once per gate even if the joins repeat it; -1 marks a gate without lines.
        // A line number above 3 still gets its node here, though it plays no part in grouping.
        if (r.lineno >= 0 && !linesOfCurrentGate.contains(r.lineno)) {
            linesOfCurrentGate.insert(r.lineno);
            addNode(TGateLineNode::Line, gate, r.linename, LineNodeNumber, 4, zelId, gateId);
        }
    }
    return tree;
}

QList<int> MovingUnit(const TGateLineTree& tree, int node)
{
    if (node < 0 || node >= tree.size())
        return {};
    if (tree[node].kind == TGateLineNode::Controller) {
        QList<int> children;
        for (int i = 0; i < tree.size(); ++i)
            if (tree[i].parent == node)
                children.append(i);
        return children;
    }
    int top = node;
    while (tree[top].parent >= 0 && tree[tree[top].parent].kind != TGateLineNode::Controller)
        top = tree[top].parent;
    return {top};
}

// Climbs from each gate towards the root and takes the gate when it or an ancestor is in the unit,
// which also catches gates placed below other gates. Stopping at the first match keeps a gate from
// being listed twice.
QList<QPair<QString, int>> GatesOfUnit(const TGateLineTree& tree, const QList<int>& unit)
{
    QList<QPair<QString, int>> gates;
    for (int i = 0; i < tree.size(); ++i) {
        if (tree[i].kind != TGateLineNode::Gate)
            continue;
        for (int n = i; n >= 0; n = tree[n].parent)
            if (unit.contains(n)) {
                gates.append({tree[i].zelid, tree[i].gateid});
                break;
            }
    }
    return gates;
}

// Free means without an assignment: the left join leaves areaid null for a gate that has no row in
// tblareagate. The sort order supplies the adjacency BuildGateLineTree relies on, and sorting by
// depon affects whether a parent gate comes before its dependents.
QList<TGateLineRow> ReadFreeGateRows(int transaction)
{
    return readRows(transaction,
                    QStringLiteral("select tblgate.zelid,tblgate.gatename,tblgate.gateid,tblgate.depon,tblareagate.areaid,"
                                   "tblline.lineno,tblline.linename from tblgate left join tblareagate on "
                                   "(tblgate.zelid=tblareagate.zelid and tblgate.gateid=tblareagate.gateid) left join tblline "
                                   "on(tblgate.zelid=tblline.zelid and tblgate.gateid=tblline.gateid) where tblareagate.areaid "
                                   "is null order by zelid,depon,gateid,lineno"),
                    {});
}

QList<TGateLineRow> ReadAreaGateRows(const QString& area, int transaction)
{
    return readRows(transaction,
                    QStringLiteral("select tblareagate.areaid,tblareagate.zelid,tblareagate.gateid,tblgate.gatename,"
                                   "tblgate.depon,tblline.lineno, tblline.linename from tblareagate left join tblgate on "
                                   "(tblgate.zelid=tblareagate.zelid and tblgate.gateid=tblareagate.gateid)left join tblline "
                                   "on (tblgate.zelid=tblline.zelid and tblgate.gateid=tblline.gateid) where areaid = :area "
                                   "order by zelid,depon,gateid,lineno"),
                    {{QStringLiteral("area"), area}});
}

// The line map is read in the same transaction as the rows and once per controller, when the
// builder reaches its first row.
TGateLineTree ReadGateLineTree(const QList<TGateLineRow>& rows, int transaction)
{
    return BuildGateLineTree(rows, [transaction](const QString& zelId) { return ReadLineMap(zelId, transaction); });
}

QStringList ReadAreas(int transaction)
{
    QStringList areas;
    for (const auto& row : SqlQuery(transaction, QStringLiteral("select areaid from tblarea order by areaid")))
        areas << row[QStringLiteral("areaid")].AsString();
    return areas;
}

bool TAreaEditor::Begin() { return m_dlg.Begin(); }

// The purge must follow the commit, because it reads through another transaction. Its result is
// not passed on: the area changes are already stored by then, so a failed purge still reports a
// successful commit.
bool TAreaEditor::Commit()
{
    if (!m_dlg.Commit())
        return false;
    PurgeAreaPersonFunctions();
    return true;
}

void TAreaEditor::Rollback() { m_dlg.Rollback(); }

// A failed read gives an empty list, which the caller cannot tell from a database without areas.
QStringList TAreaEditor::Areas() const
{
    try {
        return ReadAreas(transdlg);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Areas|%"), e.message());
        return {};
    }
}

// The insert names no columns, so it depends on tblarea consisting of the area name alone.
bool TAreaEditor::NewArea(const QString& name)
{
    try {
        SqlExec(transdlg, QStringLiteral("insert into tblarea values(:txt)"), {{QStringLiteral("txt"), name}});
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("NewArea|%"), e.message());
        ShowInfo(QStringLiteral("Raumzone % kann nicht angelegt werden"), name);
        return false;
    }
}

// The name is stored in several tables, so a rename has to change all of them or none. A new name
// that already exists is refused beforehand, which keeps two areas from being merged; entering the
// unchanged name is refused for the same reason.
bool TAreaEditor::RenameArea(const QString& oldName, const QString& newName)
{
    try {
        if (!SqlQuery(transdlg, QStringLiteral("select areaid from tblarea where areaid = :area"), {{QStringLiteral("area"), newName}})
                 .IsEmpty()) {
            ShowInfo(QStringLiteral("Raumzone % kann nicht geändert werden"), newName);
            return false;
        }
        TSavepoint sp(transdlg);
        // Table names cannot be bound as parameters, so they are put into the text from the fixed
        // list, while the area names stay bound.
        for (const char* table : AreaTables)
            SqlExec(transdlg, QStringLiteral("update %1 set areaid = :new where areaid = :old").arg(QLatin1String(table)),
                    {{QStringLiteral("new"), newName}, {QStringLiteral("old"), oldName}});
        sp.Release();
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("RenameArea|%"), e.message());
        ShowInfo(QStringLiteral("Raumzone % kann nicht geändert werden"), newName);
        return false;
    }
}

bool TAreaEditor::DeleteArea(const QString& name)
{
    QStringList controllers;
    try {
        // The controllers have to be collected before the deletes, which remove the tblareagate
        // rows that name them.
        for (const auto& row : SqlQuery(transdlg, QStringLiteral("select distinct zelid from tblareagate where areaid = :area"),
                                        {{QStringLiteral("area"), name}}))
            controllers << row[QStringLiteral("zelid")].AsString();
        TSavepoint sp(transdlg);
        for (const char* table : AreaTables)
            SqlExec(transdlg, QStringLiteral("delete from %1 where areaid = :area").arg(QLatin1String(table)),
                    {{QStringLiteral("area"), name}});
        sp.Release();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("DeleteArea|%"), e.message());
        ShowInfo(QStringLiteral("Raumzone % kann nicht gelöscht werden"), name);
        return false;
    }
    // Reached only after all deletes succeeded, so a failed deletion queues no controller.
    for (const QString& zelId : std::as_const(controllers))
        queue(zelId);
    return true;
}

TGateLineTree TAreaEditor::FreeTree() const
{
    try {
        return ReadGateLineTree(ReadFreeGateRows(transdlg), transdlg);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("FreeTree|%"), e.message());
        return {};
    }
}

TGateLineTree TAreaEditor::AreaTree(const QString& area) const
{
    try {
        return ReadGateLineTree(ReadAreaGateRows(area, transdlg), transdlg);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("AreaTree|%"), e.message());
        return {};
    }
}

// Expects a node index of the very tree passed in. Returns true as soon as one gate was added,
// even if others of the unit were left out; an empty area name moves nothing.
bool TAreaEditor::MoveIn(const QString& area, const TGateLineTree& freeTree, int node)
{
    if (area.isEmpty())
        return false;
    const auto gates = GatesOfUnit(freeTree, MovingUnit(freeTree, node));
    bool any = false;
    for (const auto& [zelId, gateId] : gates) {
        try {
            // The savepoint belongs to a single gate, so a refused insert does not undo gates
            // already added. The controller is queued only once its insert went through.
            TSavepoint sp(transdlg);
            SqlExec(transdlg, QStringLiteral("insert into tblareagate values(:area,:zel,:gate)"),
                    {{QStringLiteral("area"), area}, {QStringLiteral("zel"), zelId}, {QStringLiteral("gate"), gateId}});
            sp.Release();
            any = true;
            queue(zelId);
        } catch (const EDatabaseError& e) {
            // A gate that cannot be added is left out; the others still move.
            DebugTrace(QStringLiteral("MoveIn %|%"), zelId + u'|' + e.message());
        }
    }
    return any;
}

// Counterpart of MoveIn, working on the area's tree. A failing gate is reported to the user and
// the loop goes on with the next. Deleting a row that is already gone raises no error, so it
// counts as moved and queues the controller.
bool TAreaEditor::MoveOut(const QString& area, const TGateLineTree& areaTree, int node)
{
    const auto gates = GatesOfUnit(areaTree, MovingUnit(areaTree, node));
    bool any = false;
    for (const auto& [zelId, gateId] : gates) {
        try {
            SqlExec(transdlg, QStringLiteral("delete from tblareagate where areaid = :area and zelid = :zel and gateid = :gate"),
                    {{QStringLiteral("area"), area}, {QStringLiteral("zel"), zelId}, {QStringLiteral("gate"), gateId}});
            any = true;
            queue(zelId);
        } catch (const EDatabaseError& e) {
            ShowInfo(QStringLiteral("Fehler beim Löschen der Raumzone.|%"), e.message());
        }
    }
    return any;
}

QStringList TAreaEditor::TouchedControllers() const { return m_dlg.Queued(TodoConfiguration); }

void TAreaEditor::queue(const QString& zelId) { m_dlg.Queue(zelId, TodoConfiguration); }

} // namespace tav
