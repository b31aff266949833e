#pragma once
// The anti-passback tray program's list box: TPassLboxModel's rows under an optional header whose
// clicked section becomes the search column, type-to-search and a popup menu with the search
// text, "Vorheriger Eintrag" (F2) and "Nächster Eintrag" (F3).
#include "foundation/forms/kitcontrols.h"
#include "foundation/passlboxmodel.h"

#include <QHeaderView>
#include <QListView>
#include <QPointer>

class QAction;
class QMenu;
class QStandardItemModel;

namespace tav {

class TPassLboxItemModel;

class TPassLbox : public TKitWidget<QListView> {
    Q_OBJECT
public:
    explicit TPassLbox(QWidget* parent = nullptr);
    ~TPassLbox() override;

    TPassLboxModel& Rows() { return m_rows; }
    QHeaderView* Header() const { return m_header.data(); }
    QMenu* PopupMenu() const { return m_popup; }
    QAction* SearchAction() const { return m_searchAction; }
    QAction* PreviousAction() const { return m_previousAction; }
    QAction* NextAction() const { return m_nextAction; }

    void AddColumn(const QString& caption, int width);
    void AlignHeader();

protected:
    void DoLoaded() override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void rowsChanged();
    friend class TPassLboxDelegate;

    TPassLboxModel m_rows;
    TPassLboxItemModel* m_itemModel;
    QPointer<QHeaderView> m_header;
    QStandardItemModel* m_headerModel = nullptr;
    QMenu* m_popup;
    QAction* m_searchAction;
    QAction* m_previousAction;
    QAction* m_nextAction;
    bool m_syncing = false;
};

} // namespace tav
