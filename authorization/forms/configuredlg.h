#pragma once
// The gate-authorization editor "Konfiguration", its read-only page and the overview page: thin
// forms over authorization/configure.h.
#include "authorization/configure.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"
#include "foundation/forms/kitcontrols.h"

class QTreeWidget;
class QVBoxLayout;

namespace tav {

class TOKPanel;

// The side lists carry their kind as the property "tag": 3 models, 4 functions, 5 persons, 6 groups.
constexpr const char* SideListTag = "tag";

class TConfigureTreeView : public TSTreeView {
    Q_OBJECT
public:
    explicit TConfigureTreeView(QWidget* parent = nullptr);
    // A side list's selection was dropped on the item (nullptr: none).
    std::function<void(QTreeWidget* list, QTreeWidgetItem* target)> OnListDrop;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
};

class Tfconfiguredlg : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfconfiguredlg(QWidget* parent = nullptr);
    TConfigureTree& Tree() { return m_tree; }

    TConfigureTreeView* TreeView = nullptr;
    QWidget* SidePanel = nullptr;
    TOKPanel* OKPanel = nullptr;

    // The item of a node id; nullptr when not shown.
    QTreeWidgetItem* ItemOf(int id) const;
    void SelectNode(int id);
    // The side lists shown for the selection.
    QList<QTreeWidget*> SideLists() const { return m_lists; }
    // Drops the list's selected entries on the node (the Insert key and drag and drop).
    void DropList(QTreeWidget* list, int target);
    void DeleteSelected();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void rebuild();
    void fillSidePanel();
    QTreeWidget* addList(const QString& caption, int tag, const QStringList& headers);

    TConfigureTree m_tree;
    QVBoxLayout* m_side = nullptr;
    QList<QTreeWidget*> m_lists;
    QList<QWidget*> m_sideWidgets;
};

bool ShowConfigureDialog();

class TfConfigureInfo : public TInfoPage {
    Q_OBJECT
public:
    explicit TfConfigureInfo(QWidget* parent = nullptr);
    TSTreeView* TreeConfig = nullptr;
    void Activate();
};

class TFormConfigureVw : public TOverViewForm {
    Q_OBJECT
public:
    explicit TFormConfigureVw(QWidget* parent = nullptr);
};

} // namespace tav
