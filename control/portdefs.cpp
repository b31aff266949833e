/*
 * Holds the node tree in memory and derives from it the ports a folder shows, their cells and
 * their displayed states. Load fills the table from tblnodes; FillPorts then walks it from one
 * folder and reads the details of each port node from the database, and PlacePorts sorts that list
 * and assigns rows and columns. FolderTree and FillPorts both go through Children, so both follow
 * id order. StorePanelHeight is the one method here that writes to the database, and it keeps the
 * row in memory in step.
 */
#include "control/portdefs.h"

#include "control/alarms.h"
#include "control/zelrec.h"
#include "foundation/database.h"
#include "foundation/messages.h"

#include <algorithm>
#include <functional>
#include <set>

namespace tav {

TNodeTable TNodeTable::Load() {
    TNodeTable t;
    for (const auto& r : SqlRead("select id, nodeparent, nodetext, nodeimagepath, rectype, hctrl, hinfo "
                                     "from tblnodes order by id"))
        t.Add({r["id"].AsInteger(), r["nodeparent"].AsInteger(), r["nodetext"].AsString(),
               r["nodeimagepath"].AsString(), r["rectype"].AsInteger(), r["hctrl"].AsInteger(),
               r["hinfo"].AsInteger()});
    return t;
}

void TNodeTable::Add(const TNodeRow& row) {
    // The first row with an id wins. A second one must not reach m_children, or Children would
    // list the same node twice.
    if (m_rows.count(row.Id))
        return;
    m_rows[row.Id] = row;
    m_children.emplace(row.Parent, row.Id);
}

const TNodeRow* TNodeTable::Find(int id) const {
    auto it = m_rows.find(id);
    return it == m_rows.end() ? nullptr : &it->second;
}

// The pointers lead into m_rows, so they hold only as long as the table does. Add fills both maps
// together, which is why Find gives no null here.
std::vector<const TNodeRow*> TNodeTable::Children(int parent) const {
    std::vector<const TNodeRow*> out;
    auto range = m_children.equal_range(parent);
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(Find(it->second));
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->Id < b->Id; });
    return out;
}

std::vector<const TNodeRow*> TNodeTable::FolderTree() const {
    std::vector<const TNodeRow*> out;
    std::set<int> seen;
    // Depth first, children in id order.
    std::function<void(int)> walk = [&](int parent) {
        for (const TNodeRow* row : Children(parent)) {
            // Only folders are descended into, so a folder below a group, or one whose parent
            // chain does not lead up to -1, is not listed.
            if (row->RecType != NodeFolder || !seen.insert(row->Id).second)
                continue;
            out.push_back(row);
            walk(row->Id);
        }
    };
    walk(-1);
    return out;
}

QString TPORTDEF::Key() const { return TAlarmThread::AlarmKey(ZelId, ZelNo, Input, PortNo); }

std::vector<TPORTDEF> FillPorts(const TNodeTable& nodes, int folderId, bool recursive) {
    std::vector<TPORTDEF> ports;
    std::set<QString> keys;
    // The start folder counts as seen from the beginning: with folder 5 under 7 and 7 under 5, a
    // recursive walk from 5 enters 7 and stops there.
    std::set<int> seen{folderId};
    std::function<void(int)> walk = [&](int parent) {
        for (const TNodeRow* row : nodes.Children(parent)) {
            if (row->RecType == NodePort) {
                const TQueryResult np = SqlRead("select zelid, zelno, input, portno from tblnodeport where id = :id",
                                                 {{"id", row->Id}});
                // A port node is left out unless it has both its tblnodeport row and the matching
                // tblportdef row.
                if (np.IsEmpty())
                    continue;
                const auto n = np.First();
                const TQueryResult pd = SqlRead(
                    "select portname, inverse, tristate, canclick, duration from tblportdef where zelid = :zelid and "
                    "zelno = :zelno and input = :input and portno = :portno",
                    {{"zelid", n["zelid"].AsString()}, {"zelno", n["zelno"].AsInteger()},
                     {"input", n["input"].AsString()}, {"portno", n["portno"].AsInteger()}});
                if (pd.IsEmpty())
                    continue;
                const auto d = pd.First();
                TPORTDEF p;
                p.NodeId = row->Id;
                p.ZelId = n["zelid"].AsString();
                p.ZelNo = n["zelno"].AsInteger();
                p.Input = n["input"].AsBoolean();
                p.PortNo = n["portno"].AsInteger();
                p.PortName = d["portname"].AsString();
                p.Inverse = d["inverse"].AsBoolean();
                p.TriState = d["tristate"].AsBoolean();
                p.CanClick = d["canclick"].AsBoolean();
                p.Duration = d["duration"].AsInteger();
                // The key is made of controller, unit, direction and port number, not of the node
                // id, so two nodes naming the same port collide here and the one met first in the
                // walk stays.
                if (keys.insert(p.Key()).second)
                    ports.push_back(p);
            } else if ((row->RecType == NodeGroup || row->RecType == NodeGroup3 ||
                        (row->RecType == NodeFolder && recursive)) &&
                       seen.insert(row->Id).second) {
                // Groups are entered even when recursive is false, including groups inside groups.
                walk(row->Id);
            }
        }
    };
    walk(folderId);
    return ports;
}

std::pair<int, int> PlacePorts(std::vector<TPORTDEF>& ports, int columns) {
    // Keeps the divisions below from dividing by zero.
    columns = std::max(1, columns);
    std::stable_sort(ports.begin(), ports.end(), [](const TPORTDEF& a, const TPORTDEF& b) { return a.NodeId < b.NodeId; });
    int counts[2] = {0, 0};
    for (TPORTDEF& p : ports) {
        // Display ports count in counts[0], switchable ones in counts[1]. With 4 columns the sixth
        // display port has n = 5 and lands in row 1, column 1.
        int& n = counts[p.Switchable() ? 1 : 0];
        p.Row = n / columns;
        p.Col = n % columns;
        ++n;
    }
    // Rounds up to whole rows: 6 ports in 4 columns give (6 + 3) / 4 = 2, and no ports give 0.
    return {(counts[0] + columns - 1) / columns, (counts[1] + columns - 1) / columns};
}

// Applying this twice gives back the first value, which lets TOutputSwitch::Switch use it in the
// other direction. States other than ON and OFF pass unchanged.
int ShownPortState(const TPORTDEF& port, int reported) {
    if (!port.Inverse)
        return reported;
    return reported == PortOn ? PortOff : reported == PortOff ? PortOn : reported;
}

} // namespace tav

namespace tav {

bool TNodeTable::StorePanelHeight(int id, bool controlPanel, int height) {
    auto it = m_rows.find(id);
    if (it == m_rows.end())
        return false;
    try {
        TTavTransaction t(ClientDatabase);
        t.StartTransaction();
        const int changed = SqlExec(t,
                                    controlPanel ? QStringLiteral("update tblnodes set hctrl = :h where id = :id")
                                                 : QStringLiteral("update tblnodes set hinfo = :h where id = :id"),
                                    {{"h", height}, {"id", id}});
        t.Commit();
        // The row is in memory but no longer in the table, so the height in memory stays as it
        // was.
        if (changed == 0)
            return false;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("StorePanelHeight %"), e.message());
        return false;
    }
    (controlPanel ? it->second.HCtrl : it->second.HInfo) = height;
    // The row in memory is changed only after the commit, so a failed write leaves the old height
    // in it.
    return true;
}

} // namespace tav
