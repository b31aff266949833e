#pragma once
// The list box of every list in the programs and its picture variant. The rows, sort index,
// selection and type-ahead live in TLboxModel; this widget shows them: owner-drawn rows cell by
// cell under a header (with columns), the colour handler, clicks, keys and dragging rows.
#include "foundation/forms/kitcontrols.h"
#include "foundation/lboxmodel.h"

#include <QColor>
#include <QListView>
#include <QPixmap>
#include <QPointer>
#include <QHeaderView>
#include <functional>
#include <memory>

class QStandardItemModel;
class QMenu;

namespace tav {

class TLboxItemModel;

// Called for each row drawn: the handler may set the row's colours.
using tsetcolor = std::function<void(int index, QColor& color, QColor& selectcolor, QColor& fontcolor,
                                     QColor& fontselectcolor)>;

class TLbox : public TKitWidget<QListView> {
    Q_OBJECT
public:
    // The column header of a list with columns stands this high above the list, in its parent.
    static constexpr int HeaderHeight = 17;

    explicit TLbox(QWidget* parent = nullptr);
    // A list showing rows owned elsewhere (the two-list chooser owns its lists' rows).
    TLbox(TLboxModel* rows, QWidget* parent);
    ~TLbox() override;

    TLboxModel& Rows() { return *m_rows; }
    const TLboxModel& Rows() const { return *m_rows; }

    // --- properties
    int SelectedIx() const { return m_rows->SelectedIx(); }
    void SetSelectedIx(int row) { m_rows->SetSelectedIx(row); }
    bool MultiCol() const { return m_rows->MultiCol(); }
    void SetMultiCol(bool on) { m_rows->SetMultiCol(on); }
    bool SortCol() const { return m_rows->SortCol(); }
    void SetSortCol(bool on) { m_rows->SetSortCol(on); }
    bool Sorted() const { return m_rows->Sorted(); }
    void SetSorted(bool on) { m_rows->SetSorted(on); }
    bool MultiSelect() const { return m_rows->MultiSelect(); }
    void SetMultiSelect(bool on);
    int SearchIndex() const { return m_rows->SearchIndex(); }
    void SetSearchIndex(int column) { m_rows->SetSearchIndex(column); }
    int FirstSearchColumn() const { return m_rows->FirstSearchColumn(); }
    QColor SelectionColor = QColor(0, 0, 255);
    tsetcolor SetColor;
    std::function<void(QObject* sender)> OnSelChange;

    // --- operations
    void AddColumn(const QString& caption, int width);
    int AddItem(const QString& text) { return m_rows->AddItem(text); }
    int AddItemNoSort(const QString& text) { return m_rows->AddItemNoSort(text); }
    void ClearItems() { m_rows->ClearItems(); }
    void ClearSortIndex() { m_rows->ClearSortIndex(); }
    void DeleteRow(int row) { m_rows->DeleteRow(row); }
    void DeleteSelected() { m_rows->DeleteSelected(); }
    int FindRow(const QString& key) const { return m_rows->FindRow(key); }
    QString GetRowText(int row) const { return m_rows->GetRowText(row); }
    int ItemIndexOfRow(int row) const { return m_rows->ItemIndexOfRow(row); }
    QList<TSortIX> GetSelectedRows() const { return m_rows->GetSelectedRows(); }
    void SelectAll() { m_rows->SelectAll(); }
    void UnselectAll() { m_rows->UnselectAll(); }
    void SelectFirst() { m_rows->SelectFirst(); }
    QString GetSelectedColumn(int column) const { return m_rows->GetSelectedColumn(column); }
    void SetSelectedColumn(const QString& text, int column) { m_rows->SetSelectedColumn(text, column); }
    static QString CutColumn(QString& text, const QString& separator) { return TLboxModel::CutColumn(text, separator); }
    void SortRows() { m_rows->SortRows(); }
    void AlignHeader();
    void SetVisibleWithHeader(bool visible);
    QHeaderView* Header() const { return m_header.data(); }
    // The height of every row, from the font's metrics: capitals with umlauts show whole.
    int RowHeight() const;

    // Dragging rows between lists: the drop target asks whether it takes rows from that source
    // and is told when they were dropped.
    std::function<bool(QObject* source)> DragOverHandler;
    std::function<void(QObject* source)> DropHandler;

    virtual void DrawListItem(QPainter* painter, int row, const QRect& rect);

protected:
    TLbox(std::unique_ptr<TLboxModel> rows, QWidget* parent);
    void DoLoaded() override;
    // Pixels at the left of a row that the text leaves free (the picture list's picture).
    void drawCells(QPainter* painter, const QString& text, const QRect& rect, int firstSection, QColor textColor,
                   bool grid);
    bool drawnSelected(int row) const;

    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void init();
    void rowsChanged();
    void showSelection();
    void headerChanged();
    void fitLastSection();

    std::unique_ptr<TLboxModel> m_own;
    TLboxModel* m_rows;
    TLboxItemModel* m_itemModel;
    QPointer<QHeaderView> m_header; // a sibling of the list: the list's parent owns it
    QStandardItemModel* m_headerModel = nullptr;
    QMenu* m_popup = nullptr;
    bool m_syncing = false;
    bool m_fitting = false;
    QList<QPair<QString, int>> m_pendingColumns;
    int m_anchor = -1;
    QPoint m_pressPos;
    bool m_pressed = false;
};

class TPicturebox : public TLbox {
    Q_OBJECT
public:
    explicit TPicturebox(QWidget* parent = nullptr);
    TPicturebox(TPictureboxModel* rows, QWidget* parent);

    TPictureboxModel& PictureRows() { return static_cast<TPictureboxModel&>(Rows()); }
    QList<QPixmap> Pictures;

    int AddPictureItem(const QString& text, int image, int selectedImage, int tag, const QString& key)
    {
        return PictureRows().AddPictureItem(text, image, selectedImage, tag, key);
    }
    int GetItemTag(int index) { return PictureRows().GetItemTag(index); }

    void DrawListItem(QPainter* painter, int row, const QRect& rect) override;

protected:
    void DoLoaded() override;
};

} // namespace tav
