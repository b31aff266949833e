#pragma once
// Areas ("Raumzonen"): named sets of gates. The tree of gates and lines that the area editor and
// the area page draw, the unit a drag moves, the editor's changes in transaction 1 and the purge of
// area-link functions that the area's gates no longer have.
#include "configuration/dialogtransaction.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace tav {

// The dialog lock of the area editor.
extern const QString AreaDialogLock; // "Raumzonen"

// Removes area-link functions that no gate of their area has any more, in transaction 5. Areas
// whose gates have no function at all keep their rows. False (rolled back) on any error.
bool PurgeAreaPersonFunctions();

// One row of a gate-and-line query: the gate's line is empty (lineno < 0) for a gate without lines.
struct TGateLineRow {
    QString zelid;
    int gateid = 0;
    QString gatename;
    int depon = -1;
    int lineno = -1;
    QString linename;
};

// The line map of a controller: for line numbers 0..3 the first gate having the line as gateid + 1,
// negated when no other gate has that line; -999 for a line no gate has.
using TLineMap = std::array<int, 4>;
constexpr int NoLineGate = -999;
TLineMap MakeLineMap(const QList<QPair<int, int>>& gateLines); // (gateid, lineno) ordered by lineno, gateid
TLineMap ReadLineMap(const QString& zelId, int transaction);

// A node of the gate-and-line tree; parent is an index into the node list, -1 at the top.
struct TGateLineNode {
    enum Kind { Controller, Grouping, Gate, Line };
    Kind kind = Controller;
    int parent = -1;
    QString text;
    int number = -1; // controller -1, grouping 100 + n, gate its gateid, line 999
    int picture = 0;
    int selectedPicture = 1;
    QString zelid;
    int gateid = -1; // gate and line nodes
};
using TGateLineTree = QList<TGateLineNode>;

constexpr int GroupingNumberBase = 100;
constexpr int LineNodeNumber = 999;

// Builds the nodes from rows grouped by controller and gate; the line map of each controller comes
// from lineMap. Line numbers outside 0..3 give line nodes but take no part in groupings.
TGateLineTree BuildGateLineTree(const QList<TGateLineRow>& rows, const std::function<TLineMap(const QString&)>& lineMap);

// The nodes that move when node is dragged: a line counts as its gate, a node below a gate or a
// grouping moves with its topmost ancestor below the controller, a controller with all its
// children. The result holds the top nodes of the unit (children of the controller).
QList<int> MovingUnit(const TGateLineTree& tree, int node);
// The gates (zelid, gateid) in the subtrees of the given nodes, in tree order.
QList<QPair<QString, int>> GatesOfUnit(const TGateLineTree& tree, const QList<int>& unit);

// The rows of the queries of the editor and the page, in the given transaction.
// Ordered by controller, then gates without depon first, so a dependent gate finds its gate.
QList<TGateLineRow> ReadFreeGateRows(int transaction);                         // gates in no area
QList<TGateLineRow> ReadAreaGateRows(const QString& area, int transaction);   // gates of the area
TGateLineTree ReadGateLineTree(const QList<TGateLineRow>& rows, int transaction);
QStringList ReadAreas(int transaction);

// The area editor's changes, all in transaction 1 until Commit.
class TAreaEditor {
public:
    TAreaEditor() = default;
    TAreaEditor(const TAreaEditor&) = delete;
    TAreaEditor& operator=(const TAreaEditor&) = delete;

    bool Begin();
    // Commits, queues again every action queued while editing, then purges area-link functions.
    bool Commit();
    void Rollback();

    QStringList Areas() const;
    // "Neu": "Raumzone % kann nicht angelegt werden" on failure.
    bool NewArea(const QString& name);
    // "Bearbeiten..": refused with "Raumzone % kann nicht geändert werden" for an existing name or a
    // failing step; then the area is unchanged.
    bool RenameArea(const QString& oldName, const QString& newName);
    // "Löschen": "Raumzone % kann nicht gelöscht werden" on failure (the area unchanged); queues
    // action 1 for every controller that had a gate in the area.
    bool DeleteArea(const QString& name);

    TGateLineTree FreeTree() const;
    TGateLineTree AreaTree(const QString& area) const;
    // Moves the unit of the node of the free tree into the area, or of the area's tree out of it;
    // queues action 1 for the controller of every moved gate.
    bool MoveIn(const QString& area, const TGateLineTree& freeTree, int node);
    bool MoveOut(const QString& area, const TGateLineTree& areaTree, int node);

    QStringList TouchedControllers() const;

private:
    void queue(const QString& zelId);
    TDialogTransaction m_dlg; // rolls back what was not committed
};

} // namespace tav
