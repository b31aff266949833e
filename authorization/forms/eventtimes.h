#pragma once
// The event-time editor TFEvtTimeDlg and the page TFEvtTimeInfo: the controllers' time-driven
// functions as a tree; a time model dropped on a function is assigned, Delete on a model node
// removes it. The rules live in authorization/eventtimes.h.
#include "authorization/eventtimes.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"

#include <QTreeWidget>

class QListWidget;
class QLabel;

namespace tav {

class TOKPanel;
class TTimeBarEntry;

// The tree of controllers, kinds, functions and their models.
class TEventTree : public QTreeWidget {
    Q_OBJECT
public:
    enum NodeKind { ControllerNode = 1, KindNode, FunctionNode, ModelNode };
    static constexpr int KindRole = Qt::UserRole;
    static constexpr int RowRole = Qt::UserRole + 1; // index into Rows() of a function node

    explicit TEventTree(QWidget* parent = nullptr);
    void Build(const QList<TEventTimeRow>& rows);
    QList<TEventTimeRow>& Rows() { return m_rows; }
    QTreeWidgetItem* FunctionItem(const QString& zelId, int functionField, int typeField) const;
    // The function node a node belongs to (itself or its parent), or nullptr.
    static QTreeWidgetItem* FunctionOf(QTreeWidgetItem* item);
    static NodeKind Kind(const QTreeWidgetItem* item) { return NodeKind(item->data(0, KindRole).toInt()); }
    bool TakesModel(const QTreeWidgetItem* item) const;
    void SetModel(QTreeWidgetItem* function, const QString& shiftId);

    // Drops are taken from this list (the editor's "Zeitmodelle"); nullptr: no drops.
    QListWidget* DropSource = nullptr;
    std::function<void(QTreeWidgetItem* target, const QString& shiftId)> OnDropModel;
    std::function<void(QTreeWidgetItem* modelNode)> OnDeleteModel;

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QList<TEventTimeRow> m_rows;
};

class TFEvtTimeDlg : public TDlgForm {
    Q_OBJECT
public:
    explicit TFEvtTimeDlg(QWidget* parent = nullptr);

    // What a drop and the Delete key do; false when refused or failed.
    bool DropModel(QTreeWidgetItem* target, const QString& shiftId);
    bool DeleteModel(QTreeWidgetItem* modelNode);
    TEventTimeEditor& Editor() { return m_editor; }

    TEventTree* Tree;
    QListWidget* ListModels;
    QLabel* ModelsCaption;
    QWidget* BarsPanel;
    QList<TTimeBarEntry*> Bars;
    TOKPanel* OKPanel;

private:
    void nodeSelected();
    TEventTimeEditor m_editor;
};

// Takes the lock "Zeit/Ereignis"; false when it is held elsewhere or after Cancel.
bool ShowEventTimeDialog();

class TFEvtTimeInfo : public TInfoPage {
    Q_OBJECT
public:
    explicit TFEvtTimeInfo(QWidget* parent = nullptr);
    void Activate();
    TEventTree* Tree;
};

} // namespace tav
