#include "authorization/configure.h"

#include "authorization/arealinks.h"
#include "controllers/keytable.h"
#include "controllers/todo.h"
#include "foundation/database.h"
#include "foundation/messages.h"

#include <QHash>
#include <QMap>

#include <algorithm>
#include <optional>

namespace tav {

namespace {

QString codeText(int code) { return code <= 1 ? QStringLiteral("Code") : QStringLiteral("Code [%1]").arg(code); }

// A function of a gate with its name and exclusion numbers; nothing when the gate lacks it.
std::optional<TAreaLinkColumn> readFunction(const QString& zelid, int gateid, int functionid, int transaction)
{
    const TQueryResult r = SqlQuery(transaction,
                                    QStringLiteral("select * from tblfunction where zelid = :zelid and gateid = :gateid and functionid = :functionid"),
                                    {{QStringLiteral("zelid"), zelid}, {QStringLiteral("gateid"), gateid}, {QStringLiteral("functionid"), functionid}});
    if (r.IsEmpty())
        return std::nullopt;
    TAreaLinkColumn f;
    f.functionid = functionid;
    f.name = r.First()[QStringLiteral("functionfield")].AsString();
    // Entry 0 comes from column exlusion1 and entry 15 from exlusion16.
    for (int i = 0; i < 16; ++i)
        f.exclusions[i] = r.First()[QStringLiteral("exlusion%1").arg(i + 1)].AsInteger();
    return f;
}

bool hasExclusion(const TAreaLinkColumn& f)
{
    // Zero marks an unused place, so a function with sixteen zeros excludes nothing by itself and
    // DropFunctions skips the comparison for it.
    return std::any_of(f.exclusions.begin(), f.exclusions.end(), [](int x) { return x != 0; });
}

} // namespace

// Packs kind and value into one number, the kind in the last digit. Kind 3 with value 7 gives 83,
// which decodes to 83 % 10 = 3 and 83 / 10 - 1 = 7. Value -1 leaves the bare kind, which is why
// the decoders take numbers up to 10 as a kind without value. Kinds 1 to 9 survive the round trip
// with any value from -1 up.
int CfgNodeNumber(int kind, int value) { return (value + 1) * 10 + kind; }
int CfgNodeKind(int number) { return number <= 10 ? number : number % 10; }
int CfgNodeValue(int number) { return number <= 10 ? -1 : number / 10 - 1; }

int TCfgNode::picture() const
{
    switch (kind) {
    case CfgController: return 0;
    case CfgGate: return 2;
    case CfgShift: return 8;
    case CfgKeyFunction: return 10;
    case CfgPerson: return 4;
    case CfgGroup: return 6;
    case CfgCode: return 12;
    // Function nodes below a code end here too, as only CfgKeyFunction has a case above.
    default: return -1;
    }
}

// The highest validnr among the keys of the person, or of all members of the group, stands for the
// number of codes. The result is at least 1, so a holder without keys is treated like one with a
// single code.
int CfgCodeCount(int reltype, const QString& persid, int transaction)
{
    int highest = 0;
    if (reltype == KtcRelGroup) {
        const TQueryResult r = SqlQuery(transaction,
                                        QStringLiteral("select distinct validnr from tblkey, tblpgrouppers where pgroupid = :pid and "
                                                       "tblkey.persid = tblpgrouppers.persid order by validnr desc"),
                                        {{QStringLiteral("pid"), persid}});
        highest = r.IsEmpty() ? 0 : r.First()[QStringLiteral("validnr")].AsInteger();
    } else {
        // An aggregate without grouping returns one row even when no key matches, so First() needs
        // no check here, unlike in the group query.
        highest = SqlQuery(transaction, QStringLiteral("select max(validnr) as maxvalid from tblkey where persid = :pid"), {{QStringLiteral("pid"), persid}})
                      .First()[QStringLiteral("maxvalid")]
                      .AsInteger();
    }
    return std::max(highest, 1);
}

int GateLineMask(const QString& zelid, int gateid, int transaction, int functionid)
{
    QString sql = QStringLiteral("select lineid from tblgatelineattrib where zelid = :zel and gateid = :gate and (functionid = :func or :func < 0) and (");
    for (int i = 1; i <= 8; ++i)
        sql += QStringLiteral("%1attrib%2 = :t").arg(i > 1 ? QStringLiteral(" or ") : QString()).arg(i);
    sql += u')';
    int mask = 0;
    for (const auto& row : SqlQuery(transaction, sql, {{QStringLiteral("zel"), zelid}, {QStringLiteral("gate"), gateid}, {QStringLiteral("func"), functionid}, {QStringLiteral("t"), QStringLiteral("T")}})) {
        const int line = row[QStringLiteral("lineid")].AsInteger();
        // Several functions may name the same line; setting the bit again changes nothing. Lines
        // outside 0 to 3 have no bit and are left out.
        if (line >= 0 && line <= 3)
            mask |= 1 << line;
    }
    return mask;
}

// Appends the node and enters it at its parent, or among the roots for parent -1. The new id is
// the position in m_nodes; m_alive grows in step, so both lists share the same index.
int TConfigureTree::add(int parent, int kind, int value, const QString& text)
{
    TCfgNode n;
    n.kind = kind;
    n.value = value;
    n.text = text;
    n.parent = parent;
    const int id = int(m_nodes.size());
    m_nodes.append(n);
    m_alive.append(true);
    if (parent >= 0)
        m_nodes[parent].children.append(id);
    else
        m_roots.append(id);
    return id;
}

void TConfigureTree::remove(int id)
{
    // Runs over a copy, because each recursive call takes its node out of this very child list.
    for (int c : QList<int>(m_nodes[id].children))
        remove(c);
    // The node stays in m_nodes and is only marked dead and unlinked. Erasing it would shift the
    // positions and so break the ids held by parents, children and callers.
    m_alive[id] = false;
    const int parent = m_nodes[id].parent;
    if (parent >= 0)
        m_nodes[parent].children.removeOne(id);
    else
        m_roots.removeOne(id);
}

void TConfigureTree::sortChildren(int id)
{
    // Orders by the numeric value of the kind first, then by text without regard to case; nodes
    // equal in both keep their order.
    std::stable_sort(m_nodes[id].children.begin(), m_nodes[id].children.end(), [this](int a, int b) {
        const TCfgNode& x = m_nodes[a];
        const TCfgNode& y = m_nodes[b];
        if (x.kind != y.kind)
            return x.kind < y.kind;
        return x.text.compare(y.text, Qt::CaseInsensitive) < 0;
    });
}

// Looks only at direct children, or at the roots for parent -1, and compares the text exactly.
// Removed nodes are not found, since remove() takes them out of these lists.
int TConfigureTree::Find(int parent, int kind, const QString& text) const
{
    const QList<int>& list = parent >= 0 ? m_nodes[parent].children : m_roots;
    for (int c : list)
        if (m_nodes[c].kind == kind && m_nodes[c].text == text)
            return c;
    return -1;
}

int TConfigureTree::addPersonNode(int gate, int reltype, const QString& persid)
{
    const int node = add(gate, reltype == KtcRelGroup ? CfgGroup : CfgPerson, -1, persid);
    const int codes = CfgCodeCount(reltype, persid, m_transaction);
    // Code nodes appear only from two codes on. With three codes the node gets children 1, 2 and
    // 3; with one code it gets none, and functions hang directly below the person or group.
    if (codes >= 2)
        for (int k = 1; k <= codes; ++k)
            add(node, CfgCode, k, codeText(k));
    return node;
}

void TConfigureTree::Build(int transaction)
{
    // Starts from an empty list, so ids from before this call no longer mean the same nodes.
    m_nodes.clear();
    m_alive.clear();
    m_roots.clear();
    m_transaction = transaction;
    QHash<QString, int> controllers;
    QMap<QPair<QString, int>, int> gates;
    try {
        for (const auto& row : SqlQuery(transaction, QStringLiteral("select * from tblgate order by zelid,gateid"))) {
            const QString zel = row[QStringLiteral("zelid")].AsString();
            if (!controllers.contains(zel))
                controllers.insert(zel, add(-1, CfgController, -1, zel));
            const int gateid = row[QStringLiteral("gateid")].AsInteger();
            const TTavField* depon = row.Find(QStringLiteral("depon"));
            int parent = controllers.value(zel);
            // A dependent gate hangs below the gate it depends on if that one has already been
            // read, otherwise below the controller. Gate 3 with depon 1 becomes a child of gate 1,
            // because the rows come in order of gateid.
            if (depon && !depon->IsNull() && gates.contains({zel, depon->AsInteger()}))
                parent = gates.value({zel, depon->AsInteger()});
            gates.insert({zel, gateid}, add(parent, CfgGate, gateid, row[QStringLiteral("gatename")].AsString()));
        }
        // The joins give one row for each pairing of time model and function, so a person with
        // three functions and one model fills three rows. The checks in the loop make sure that
        // each node is still created once.
        for (const auto& row : SqlQuery(transaction,
                                        QStringLiteral("select tblgatepers.zelid,tblgatepers.gateid,tblgatepers.reltype,tblgatepers.persid,"
                                                       "tblgate.gatename,tblgatepersshift.shiftid,tblgatepersfunc.functionname,"
                                                       "tblgatepersfunc.functionid,tblgatepersfunc.keyval from tblgatepers\n"
                                                       "left join tblgate on\n(tblgatepers.zelid=tblgate.zelid and "
                                                       "tblgatepers.gateid=tblgate.gateid)\nleft join tblgatepersshift on\n"
                                                       "(tblgatepers.zelid = tblgatepersshift.zelid and tblgatepers.gateid = "
                                                       "tblgatepersshift.gateid and tblgatepers.reltype = tblgatepersshift.reltype and "
                                                       "tblgatepers.persid = tblgatepersshift.persid)\nleft join tblgatepersfunc on\n"
                                                       "(tblgatepers.zelid = tblgatepersfunc.zelid and tblgatepers.gateid = "
                                                       "tblgatepersfunc.gateid and tblgatepers.reltype = tblgatepersfunc.reltype and "
                                                       "tblgatepers.persid = tblgatepersfunc.persid)\norder by zelid,gateid,reltype,persid"))) {
            // Entries whose gate is not in tblgate have no place in the tree and are passed over.
            const int gate = gates.value({row[QStringLiteral("zelid")].AsString(), row[QStringLiteral("gateid")].AsInteger()}, -1);
            if (gate < 0)
                continue;
            const int reltype = row[QStringLiteral("reltype")].AsInteger();
            const QString persid = row[QStringLiteral("persid")].AsString();
            int node = Find(gate, reltype == KtcRelGroup ? CfgGroup : CfgPerson, persid);
            if (node < 0)
                node = addPersonNode(gate, reltype, persid);
            const QString shift = row[QStringLiteral("shiftid")].AsString();
            // The model repeats in each function row; only the first one found gets a node.
            if (!shift.isEmpty() && shiftNode(node) < 0)
                add(node, CfgShift, -1, shift);
            if (row[QStringLiteral("functionid")].IsNull())
                continue;
            const int func = row[QStringLiteral("functionid")].AsInteger();
            const int keyval = row[QStringLiteral("keyval")].AsInteger();
            const QString name = row[QStringLiteral("functionname")].AsString();
            int parent = node;
            int kind = CfgKeyFunction;
            // A keyval from 1 on ties the function to that code, so it goes below the code node
            // with this value; smaller values belong to the key itself and stay directly below the
            // person or group.
            if (keyval >= 1) {
                parent = -1;
                for (int c : m_nodes[node].children)
                    if (m_nodes[c].kind == CfgCode && m_nodes[c].value == keyval)
                        parent = c;
                // A row for code 2 finds no parent when the holder's keys give only one code, and
                // it is then not shown.
                if (parent < 0)
                    continue;
                kind = CfgCodeFunction;
            }
            bool present = false;
            for (int c : m_nodes[parent].children)
                present |= m_nodes[c].kind == kind && m_nodes[c].value == func;
            if (!present)
                add(parent, kind, func, name);
        }
    } catch (const EDatabaseError& e) {
        // What was read up to the error stays in the tree and is still sorted below.
        DebugTrace(QStringLiteral("Build configuration|%"), e.message());
    }
    // Sorting waits until the nodes are complete. Controllers and gates are left out, so their
    // children keep the order of the queries.
    for (int i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].kind == CfgPerson || m_nodes[i].kind == CfgGroup || m_nodes[i].kind == CfgCode)
            sortChildren(i);
}

// Climbs from the node to its controller and fills in what each level knows. Fields without a
// level on the way keep their defaults: a function below code 2 gives function, code, person, gate
// and controller, while a gate gives only the last two.
TCfgAddress TConfigureTree::Address(int id) const
{
    TCfgAddress a;
    for (int n = id; n >= 0; n = m_nodes[n].parent) {
        const TCfgNode& node = m_nodes[n];
        switch (node.kind) {
        case CfgController: a.zelid = node.text; break;
        case CfgGate:
            // Gates can be nested, and the first one met on the way up is the one the entry
            // belongs to; gates further up must not overwrite it.
            if (a.gateid < 0)
                a.gateid = node.value;
            break;
        case CfgShift: a.shiftid = node.text; break;
        case CfgKeyFunction:
        case CfgCodeFunction: a.functionid = node.value; break;
        case CfgPerson:
        case CfgGroup:
            a.reltype = node.kind == CfgGroup ? KtcRelGroup : KtcRelPerson;
            a.persid = node.text;
            break;
        case CfgCode: a.code = node.value; break;
        }
    }
    return a;
}

QString TConfigureTree::ControllerOf(int id) const { return Address(id).zelid; }

// A gate counts as its own gate; a controller gives -1.
int TConfigureTree::GateOf(int id) const
{
    for (int n = id; n >= 0; n = m_nodes[n].parent)
        if (m_nodes[n].kind == CfgGate)
            return n;
    return -1;
}

// Collects depth first, each gate directly before the gates depending on it; the start node itself
// is not included.
QList<int> TConfigureTree::gatesBelow(int id) const
{
    QList<int> out;
    for (int c : m_nodes[id].children)
        if (m_nodes[c].kind == CfgGate) {
            out.append(c);
            out.append(gatesBelow(c));
        }
    return out;
}

QList<int> TConfigureTree::takingPart(int gate, const QList<int>& candidates) const
{
    QHash<int, int> mask;
    // Keeps each mask after the first query, as a gate may be compared many times.
    auto maskOf = [&](int g) {
        if (!mask.contains(g))
            mask.insert(g, GateLineMask(ControllerOf(g), m_nodes[g].value, m_transaction));
        return mask.value(g);
    };
    QList<int> part{gate};
    for (int h : candidates) {
        if (h == gate)
            continue;
        for (int p : std::as_const(part))
            if (maskOf(h) & maskOf(p)) {
                part.append(h);
                // The loop must end right after the append, which can move the list's storage and
                // leave the running iterators invalid; it also keeps h from being added twice.
                break;
            }
    }
    // In tree order for the names shown.
    QList<int> ordered;
    for (int h : candidates)
        if (part.contains(h))
            ordered.append(h);
    // The gate itself is part of the result even when the candidates lack it; DropShift and Delete
    // rely on this to reach the person they started from.
    if (!ordered.contains(gate))
        ordered.prepend(gate);
    return ordered;
}

int TConfigureTree::shiftNode(int personNode) const
{
    for (int c : m_nodes[personNode].children)
        if (m_nodes[c].kind == CfgShift)
            return c;
    return -1;
}

// Gives the person or group at its gate this one time model in place of an earlier one. True means
// that table and tree changed; an unchanged model or an error gives false, so callers can sum up
// the results to decide on queueing.
bool TConfigureTree::setShift(int personNode, const QString& shiftid)
{
    const TCfgAddress a = Address(personNode);
    const TSqlParams id{{QStringLiteral("zel"), a.zelid}, {QStringLiteral("gate"), a.gateid}, {QStringLiteral("rel"), a.reltype},
                        {QStringLiteral("pers"), a.persid}};
    const int old = shiftNode(personNode);
    if (old >= 0 && m_nodes[old].text == shiftid)
        return false;
    try {
        // Delete and insert belong together: the savepoint is released only after both, so that a
        // failing insert does not cost the old model.
        TSavepoint sp(m_transaction);
        if (old >= 0)
            SqlExec(m_transaction,
                    QStringLiteral("delete from  tblgatepersshift where zelid = :zel and gateid = :gate and reltype = :rel and persid = :pers"), id);
        TSqlParams p = id;
        p.append({QStringLiteral("shift"), shiftid});
        SqlExec(m_transaction, QStringLiteral("insert into tblgatepersshift values(:zel,:gate,:rel,:pers,:shift)"), p);
        sp.Release();
    } catch (const EDatabaseError& e) {
        ShowInfo(QStringLiteral("Fehler beim Anlegen eines Zeitmodels!|%"), e.message());
        return false;
    }
    if (old >= 0)
        m_nodes[old].text = shiftid;
    else
        add(personNode, CfgShift, -1, shiftid);
    sortChildren(personNode);
    return true;
}

// Adds each person or group to the gate on its own; an entry that the insert refuses is reported
// and the others go on. The result is true as soon as one was added.
bool TConfigureTree::DropPersons(int gate, const QList<QPair<int, QString>>& entries)
{
    if (!Alive(gate) || m_nodes[gate].kind != CfgGate)
        return false;
    const TCfgAddress g = Address(gate);
    bool changed = false;
    for (const auto& [reltype, persid] : entries) {
        try {
            SqlExec(m_transaction, QStringLiteral("insert into tblgatepers values(:zel,:gate,:rel,:pers)"),
                    {{QStringLiteral("zel"), g.zelid}, {QStringLiteral("gate"), g.gateid}, {QStringLiteral("rel"), reltype}, {QStringLiteral("pers"), persid}});
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("DropPersons|%"), e.message());
            ShowInfo(QStringLiteral("Person / Gruppe % kann nicht hinzugefügt werden"), persid);
            continue;
        }
        changed = true;
        const int node = addPersonNode(gate, reltype, persid);
        try {
            // Exactly one model of this person or group at the controller goes to the new gate too.
            const TQueryResult models = SqlQuery(m_transaction,
                                                 QStringLiteral("select distinct shiftid from tblgatepersshift where zelid = :zel and reltype = :rel and persid = :pers"),
                                                 {{QStringLiteral("zel"), g.zelid}, {QStringLiteral("rel"), reltype}, {QStringLiteral("pers"), persid}});
            // With no model there is nothing to take over, and with two or more the choice would
            // be arbitrary. An error here is only traced, and the new entry remains.
            if (models.Count() == 1)
                setShift(node, models.First()[QStringLiteral("shiftid")].AsString());
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("DropPersons|%"), e.message());
        }
    }
    if (changed) {
        sortChildren(gate);
        queue(g.zelid);
    }
    return changed;
}

// On a gate the model goes to the persons and groups directly below it, not to those of dependent
// gates; on a person or group it goes to that one. Other kinds of node are refused.
bool TConfigureTree::DropShift(int target, const QString& shiftid)
{
    if (!Alive(target))
        return false;
    QList<int> persons;
    const int kind = m_nodes[target].kind;
    if (kind == CfgGate) {
        for (int c : m_nodes[target].children)
            if (m_nodes[c].kind == CfgPerson || m_nodes[c].kind == CfgGroup)
                persons.append(c);
    } else if (kind == CfgPerson || kind == CfgGroup) {
        persons.append(target);
    } else {
        return false;
    }
    bool changed = false;
    for (int p : std::as_const(persons)) {
        const int gate = GateOf(p);
        int controller = gate;
        while (m_nodes[controller].parent >= 0)
            controller = m_nodes[controller].parent;
        // The model has to agree on gates that share lines, so the candidates are all gates of the
        // controller, at any depth.
        const QList<int> part = takingPart(gate, gatesBelow(controller));
        QStringList names;
        for (int h : part) {
            names << m_nodes[h].text;
            // The same person or group is found at the other gate by kind and id. Where it is
            // missing nothing is set, though the gate's name still appears in the message.
            const int other = h == gate ? p : Find(h, m_nodes[p].kind, m_nodes[p].text);
            if (other >= 0)
                changed |= setShift(other, shiftid);
        }
        // The text gets one more place for each gate name. Two gates give four places, filled with
        // person, model and the two names in this order.
        if (part.size() > 1)
            ShowInfo(QStringLiteral("Alle Personen/Gruppen % erhalten das Zeitmodel % für folgende Bereiche :|") + QStringLiteral("%|").repeated(part.size()),
                     (QStringList{m_nodes[p].text, shiftid} + names).join(u'|'));
    }
    if (changed)
        queue(ControllerOf(target));
    return changed;
}

// Grants every function to every target, one insert at a time. A refused pair is skipped and the
// rest continues, so a drop can succeed in part; the result is true when at least one row was
// added.
bool TConfigureTree::DropFunctions(int target, const QList<int>& selected, const QList<int>& functionIds)
{
    if (!Alive(target))
        return false;
    QList<int> targets;
    // On a gate the targets are its persons and groups; their code nodes are not included, so the
    // functions go to the keys.
    if (m_nodes[target].kind == CfgGate) {
        for (int c : m_nodes[target].children)
            if (m_nodes[c].kind == CfgPerson || m_nodes[c].kind == CfgGroup)
                targets.append(c);
    } else {
        const int parent = m_nodes[target].parent;
        QList<int> candidates = selected;
        if (!candidates.contains(target))
            candidates.prepend(target);
        for (int t : std::as_const(candidates)) {
            // Of the selection only siblings of the drop target count, which keeps all targets at
            // one gate or below one person or group.
            if (!Alive(t) || m_nodes[t].parent != parent)
                continue;
            const int k = m_nodes[t].kind;
            if ((k == CfgPerson || k == CfgGroup || k == CfgCode) && !targets.contains(t))
                targets.append(t);
        }
    }
    bool changed = false;
    for (int fid : functionIds)
        for (int t : std::as_const(targets)) {
            const TCfgAddress a = Address(t);
            try {
                const std::optional<TAreaLinkColumn> f = readFunction(a.zelid, a.gateid, fid, m_transaction);
                if (!f) {
                    ShowInfo(QStringLiteral("Funktion % kann nicht hinzugefügt werden"), QString::number(fid));
                    continue;
                }
                // Compares the function with those already granted to the holder at this gate. The
                // query does not ask for keyval, so a conflict counts across the key and all
                // codes. It also sees rows inserted earlier in this drop: of two functions that
                // exclude each other, the first one in the list wins.
                if (hasExclusion(*f)) {
                    bool refused = false;
                    for (const auto& row : SqlQuery(m_transaction,
                                                    QStringLiteral("select functionid from tblgatepersfunc where zelid = :zelid and gateid = :gateid and "
                                                                   "reltype = :reltype and persid = :persid"),
                                                    {{QStringLiteral("zelid"), a.zelid}, {QStringLiteral("gateid"), a.gateid},
                                                     {QStringLiteral("reltype"), a.reltype}, {QStringLiteral("persid"), a.persid}})) {
                        const int other = row[QStringLiteral("functionid")].AsInteger();
                        if (other == fid) // the function itself may go to key and codes
                            continue;
                        const std::optional<TAreaLinkColumn> g = readFunction(a.zelid, a.gateid, other, m_transaction);
                        if (g && FunctionsExclude(*f, *g)) {
                            ShowWarning(QStringLiteral("Funktion % steht im Wiederspruch zu Funktion %"), f->name + u'|' + g->name);
                            refused = true;
                            break;
                        }
                    }
                    if (refused)
                        continue;
                }
                // A code node writes its own number, a person or group the fixed value for the
                // key.
                const int keyval = m_nodes[t].kind == CfgCode ? m_nodes[t].value : KeyRowKeyval;
                try {
                    SqlExec(m_transaction, QStringLiteral("insert into tblgatepersfunc  values(:zelid,:gateid,:reltype,:persid,:keyval,:functionid,:functionname)"),
                            {{QStringLiteral("zelid"), a.zelid}, {QStringLiteral("gateid"), a.gateid}, {QStringLiteral("reltype"), a.reltype},
                             {QStringLiteral("persid"), a.persid}, {QStringLiteral("keyval"), keyval}, {QStringLiteral("functionid"), fid},
                             {QStringLiteral("functionname"), f->name}});
                } catch (const EDatabaseError& e) {
                    DebugTrace(QStringLiteral("DropFunctions|%"), e.message());
                    ShowInfo(QStringLiteral("Funktion % kann nicht hinzugefügt werden"), f->name);
                    continue;
                }
                add(t, m_nodes[t].kind == CfgCode ? CfgCodeFunction : CfgKeyFunction, fid, f->name);
                sortChildren(t);
                changed = true;
            } catch (const EDatabaseError& e) {
                DebugTrace(QStringLiteral("DropFunctions|%"), e.message());
            }
        }
    if (changed)
        queue(ControllerOf(target));
    return changed;
}

// Removes a time model, a function or a whole person or group. Controllers, gates and codes have
// no case of their own, so neither rows nor nodes are removed for them.
void TConfigureTree::Delete(int id)
{
    if (!Alive(id))
        return;
    const TCfgAddress a = Address(id);
    const TSqlParams who{{QStringLiteral("zel"), a.zelid}, {QStringLiteral("gate"), a.gateid}, {QStringLiteral("rel"), a.reltype},
                         {QStringLiteral("pers"), a.persid}};
    const QString ofPerson = QStringLiteral("zelid = :zel and gateid = :gate and reltype = :rel and persid = :pers");
    switch (m_nodes[id].kind) {
    case CfgShift: {
        const int person = m_nodes[id].parent;
        const int gate = GateOf(id);
        // Never -1, because Build hangs each gate below a controller or another gate.
        const int above = m_nodes[gate].parent;
        QList<int> siblings;
        for (int c : m_nodes[above].children)
            if (m_nodes[c].kind == CfgGate)
                siblings.append(c);
        // Candidates are the gates with the same parent, a narrower circle than in DropShift,
        // which takes all gates of the controller.
        const QList<int> part = takingPart(gate, siblings);
        QStringList names;
        for (int h : part) {
            names << m_nodes[h].text;
            const int p = h == gate ? person : Find(h, m_nodes[person].kind, m_nodes[person].text);
            const int s = p >= 0 ? shiftNode(p) : -1;
            // Nothing to delete at this gate, but its name has already been noted for the message.
            if (s < 0)
                continue;
            // Each gate is handled by itself, so an error at one leaves the deletions at the
            // others in place.
            try {
                SqlExec(m_transaction, QStringLiteral("delete from tblgatepersshift where ") + ofPerson,
                        {{QStringLiteral("zel"), a.zelid}, {QStringLiteral("gate"), m_nodes[h].value}, {QStringLiteral("rel"), a.reltype},
                         {QStringLiteral("pers"), a.persid}});
                remove(s);
            } catch (const EDatabaseError& e) {
                ShowInfo(QStringLiteral("Fehler beim Löschen eines Zeitmodels!|%"), e.message());
            }
        }
        if (part.size() > 1)
            ShowInfo(QStringLiteral("Zeitmodell für alle Personen/Gruppen % in folgenden Bereichen wurden gelöscht :|") + QStringLiteral("%|").repeated(part.size()),
                     (QStringList{a.persid} + names).join(u'|'));
        break;
    }
    case CfgKeyFunction:
    case CfgCodeFunction: {
        // Only the row the node shows: the key's (keyval -1) or that code's.
        TSqlParams p = who;
        p.append({QStringLiteral("key"), m_nodes[id].kind == CfgCodeFunction ? a.code : KeyRowKeyval});
        p.append({QStringLiteral("func"), a.functionid});
        try {
            SqlExec(m_transaction, QStringLiteral("delete from tblgatepersfunc where ") + ofPerson + QStringLiteral("\nand keyval = :key\nand functionid = :func"), p);
            remove(id);
        } catch (const EDatabaseError& e) {
            ShowInfo(QStringLiteral("Fehler beim Löschen einer Funktion!|%"), e.message());
        }
        break;
    }
    case CfgPerson:
    case CfgGroup:
        try {
            // The three deletes count as one step, with the dependent rows going before the entry
            // in tblgatepers. The node and all below it disappear only after the release, so an
            // error leaves the tree as it was.
            TSavepoint sp(m_transaction);
            for (const char* table : {"tblgatepersfunc", "tblgatepersshift", "tblgatepers"})
                SqlExec(m_transaction, QStringLiteral("delete from %1 where ").arg(QLatin1String(table)) + ofPerson, who);
            sp.Release();
            remove(id);
        } catch (const EDatabaseError& e) {
            ShowInfo(QStringLiteral("Fehler beim Löschen einer Funktion!|%"), e.message());
        }
        break;
    default:
        break;
    }
    queue(a.zelid);
}

// Reads the controllers back from the dialog transaction, where queue() enters them, so no second
// list has to be kept in step.
QStringList TConfigureTree::TouchedControllers() const { return m_dlg.Queued(TodoKeyTable); }

void TConfigureTree::queue(const QString& zelid)
{
    m_dlg.Queue(zelid, TodoKeyTable);
}

} // namespace tav
