#pragma once
// Gate authorizations: under each controller and gate the persons and groups that may pass, with
// a time model, the functions for the key and the functions for each code. The tree and its drop
// and delete rules without widgets; every change runs at once in transaction 1 and is committed by
// the editor's OK. Each drop that changed something and each delete queue action 2 for the
// node's controller.
#include "configuration/dialogtransaction.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tav {

enum TCfgKind : int {
    CfgController = 1,
    CfgGate = 2,
    CfgShift = 3,
    CfgKeyFunction = 4,
    CfgPerson = 5,
    CfgGroup = 6,
    CfgCodeFunction = 8,
    CfgCode = 9,
};

// The stored number of a node: (value + 1) x 10 + kind; 10 or less is the kind alone (value -1).
int CfgNodeNumber(int kind, int value);
int CfgNodeKind(int number);
int CfgNodeValue(int number);

struct TCfgNode {
    int kind = CfgController;
    int value = -1;
    QString text;
    int parent = -1;
    QList<int> children;
    int picture() const; // normal picture; selected is picture() + 1; -1 for none
};

// What a node stands for, as far as it has it (-1 or empty otherwise).
struct TCfgAddress {
    QString zelid;
    int gateid = -1;
    int reltype = -1;
    QString persid;
    QString shiftid;
    int functionid = -1;
    int code = -1;
};

// Number of code nodes of a person or group: its highest validity number, at least 1.
int CfgCodeCount(int reltype, const QString& persid, int transaction);
// The line mask of a gate: bit n when any attribute of any function (or of the one function
// given) is set on line n.
int GateLineMask(const QString& zelid, int gateid, int transaction, int functionid = -1);

class TConfigureTree {
public:
    // The editor's transaction 1: Commit queues again what the drops and deletes queued; the
    // destructor rolls back what was not committed.
    bool Begin() { return m_dlg.Begin(); }
    bool Commit() { return m_dlg.Commit(); }
    void Rollback() { m_dlg.Rollback(); }

    // The editor's tree from tblgate and the authorizations (transaction 1 by default).
    void Build(int transaction = 1);

    const TCfgNode& Node(int id) const { return m_nodes[id]; }
    bool Alive(int id) const { return id >= 0 && id < m_nodes.size() && m_alive[id]; }
    const QList<int>& Roots() const { return m_roots; }
    int Number(int id) const { return CfgNodeNumber(m_nodes[id].kind, m_nodes[id].value); }
    TCfgAddress Address(int id) const;
    int Find(int parent, int kind, const QString& text) const; // -1 when missing
    // The controller above the node (its text).
    QString ControllerOf(int id) const;
    // The gate node above (or at) the node; -1 when none.
    int GateOf(int id) const;

    // Persons (reltype 5) or groups (6) dropped onto a gate.
    bool DropPersons(int gate, const QList<QPair<int, QString>>& entries);
    // A time model dropped onto a gate, a person or a group.
    bool DropShift(int target, const QString& shiftid);
    // Functions dropped on a node: onto a gate for every person and group below it, else for the
    // selected person, group and code nodes that share the target's parent (the target included).
    bool DropFunctions(int target, const QList<int>& selected, const QList<int>& functionIds);
    // The Delete key on a node; always queues action 2 for its controller.
    void Delete(int id);

    // Controllers queued since Begin.
    QStringList TouchedControllers() const;

private:
    int add(int parent, int kind, int value, const QString& text);
    void remove(int id);
    void sortChildren(int id);
    int addPersonNode(int gate, int reltype, const QString& persid);
    void queue(const QString& zelid);
    // The gates taking part with a gate for a time model: the gate itself and every gate among
    // candidates sharing a line-mask bit with one already taking part, in tree order.
    QList<int> takingPart(int gate, const QList<int>& candidates) const;
    QList<int> gatesBelow(int id) const; // gate nodes in tree order
    bool setShift(int personNode, const QString& shiftid); // at one gate; throws nothing
    int shiftNode(int personNode) const;

    QList<TCfgNode> m_nodes;
    QList<bool> m_alive;
    QList<int> m_roots;
    int m_transaction = 1;
    TDialogTransaction m_dlg;
};

} // namespace tav
