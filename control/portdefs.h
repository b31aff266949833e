#pragma once
// The node tree and the ports of a folder, free of widgets. tblnodes is read once into memory;
// the walks visit every node once, so a row that is its own ancestor cannot recurse for ever.
#include <QString>
#include <map>
#include <vector>

namespace tav {

enum NodeRecType { NodeFolder = 0, NodePort = 1, NodeGroup = 2, NodeGroup3 = 3 };

struct TNodeRow {
    int Id = 0, Parent = -1;
    QString Text, ImagePath;
    int RecType = 0, HCtrl = 0, HInfo = 0;
};

class TNodeTable {
public:
    // Every tblnodes row (transaction 0). Throws EDatabaseError.
    static TNodeTable Load();
    void Add(const TNodeRow& row);
    const TNodeRow* Find(int id) const;
    // The rows under a parent, by id.
    std::vector<const TNodeRow*> Children(int parent) const;
    // The folders of the tree, parents before their children: (folder, parent folder id or -1).
    std::vector<const TNodeRow*> FolderTree() const;
    // The height of its control panel (hctrl) or display panel (hinfo) that a folder keeps:
    // written in a transaction of its own and committed at once, so no row lock stays open.
    // False (the row as it was) when the row is missing or the write failed.
    bool StorePanelHeight(int id, bool controlPanel, int height);

private:
    std::map<int, TNodeRow> m_rows;
    std::multimap<int, int> m_children; // parent → ids in id order
};

// One shown port.
struct TPORTDEF {
    int NodeId = 0;
    QString ZelId;
    int ZelNo = 0;
    bool Input = false;
    int PortNo = 0;
    QString PortName;
    bool Inverse = false, TriState = false, CanClick = false;
    int Duration = 0;
    int Row = 0, Col = 0;
    // An output that can be clicked; every other port is a display port.
    bool Switchable() const { return !Input && CanClick; }
    QString Key() const;
};

// The ports of a folder: port entries directly in it and in its groups; sub-folders only when
// recursive. A port named twice gives one entry (the first). Throws EDatabaseError.
std::vector<TPORTDEF> FillPorts(const TNodeTable& nodes, int folderId, bool recursive);
// Orders the ports by node id and gives each its cell: display and switchable ports fill their
// own grid row by row with the given number of columns (at least one). Returns the row counts
// (display, switchable).
std::pair<int, int> PlacePorts(std::vector<TPORTDEF>& ports, int columns);
// The state a port shows for a reported state: ON and OFF exchanged when inverted.
int ShownPortState(const TPORTDEF& port, int reported);

} // namespace tav
