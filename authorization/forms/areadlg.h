#pragma once
// The area editor "Raumzonen" and the area page: thin forms over authorization/areas.h.
#include "authorization/areas.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"
#include "foundation/forms/kitcontrols.h"

#include <functional>

class QListWidget;

namespace tav {

class TOKPanel;

// Fills a tree from the nodes (each item carries its node index in Qt::UserRole), sorted by text.
void FillGateLineTree(QTreeWidget* tree, const TGateLineTree& nodes);

// The area list of a page (transaction 0), the first area selected; signals of the list are
// blocked meanwhile.
void FillAreaList(QListWidget* list);

// A tree of the editor: a drag source that accepts drops only from its partner tree.
class TAreaGateTree : public TSTreeView {
    Q_OBJECT
public:
    explicit TAreaGateTree(QWidget* parent = nullptr);
    TAreaGateTree* Partner = nullptr;
    // A node of the partner's tree was dropped here (its index in the partner's nodes).
    std::function<void(int node)> OnDropFromPartner;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

class Tfareadlg : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfareadlg(QWidget* parent = nullptr);
    TAreaEditor& Editor() { return m_editor; }

    QListWidget* ListArea = nullptr;
    TAreaGateTree* TreeFree = nullptr;
    TAreaGateTree* TreeArea = nullptr;
    TOKPanel* OKPanel = nullptr;

    QString CurrentArea() const;
    void SelectArea(const QString& area);
    void NewArea();
    void RenameArea();
    void DeleteArea();
    // The drop handlers of the two trees: the node of the other tree that was dragged.
    void DropIntoArea(int freeNode);
    void DropOutOfArea(int areaNode);

private:
    void fillAreas(const QString& select);
    void fillTrees();

    TAreaEditor m_editor;
    TGateLineTree m_freeNodes;
    TGateLineTree m_areaNodes;
};

// Takes the lock, runs the editor; OK commits and purges, otherwise rolls back.
bool ShowAreaDialog();

class Tfareainfo : public TInfoPage {
    Q_OBJECT
public:
    explicit Tfareainfo(QWidget* parent = nullptr);
    QListWidget* ListArea = nullptr;
    TSTreeView* TreeGates = nullptr;
    void Activate();

private:
    void showArea();
};

} // namespace tav
