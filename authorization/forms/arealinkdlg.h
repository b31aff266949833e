#pragma once
// The area-link editor "Verknüpfung" and the area-link page: a table view over the widget-free
// matrix of authorization/arealinks.h, its cells painted by a delegate.
#include "authorization/arealinks.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/infopage.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QStyledItemDelegate>

class QLabel;
class QListWidget;
class QTableView;

namespace tav {

class TOKPanel;

// Columns: PersID, Nachname, Vorname, aktiv, one per function, then "Zeitmodell" with TimeControl.
class TAreaLinkTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int FirstFunctionColumn = 4;
    static constexpr int ActiveColumn = 3;
    // The row's state for the delegate: 0 key row, 1 code row.
    static constexpr int IsCodeRole = Qt::UserRole + 1;
    static constexpr int ActiveRole = Qt::UserRole + 2;

    TAreaLinkTableModel(TAreaLinkMatrix& matrix, bool timeControl, QObject* parent = nullptr);
    void Reload(); // after the matrix changed
    int ShiftColumn() const; // -1 without TimeControl
    int FunctionOfColumn(int column) const; // the matrix column, -1 for others
    QString FunctionName(int column) const;  // empty for other columns
    // The page: a key row shows the functions of its code rows too.
    bool MergeCodeRows = false;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    TAreaLinkMatrix& m_matrix;
    bool m_timeControl;
};

// Paints the cells: check pictures (paler for values taken over), the current row with live
// boxes, the model drop-down on the current active key row.
class TAreaLinkDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TAreaLinkDelegate(QTableView* view, TAreaLinkMatrix& matrix);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    std::function<void(const QString& shift)> OnShiftChosen;

private:
    QTableView* m_view;
    TAreaLinkMatrix& m_matrix;
};

// The function names above their columns on up to eight staggered lines with leader lines; as
// high as the lines the functions take.
class TFunctionCaptions : public QWidget {
    Q_OBJECT
public:
    TFunctionCaptions(QTableView* view, TAreaLinkTableModel* model, QWidget* parent = nullptr);
    int Lines() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QTableView* m_view;
    TAreaLinkTableModel* m_model;
};

class TTimeResultBar;

// "Zeitmodell": the seven day bars of the focused row's model.
class Tfareashiftinfo : public QDialog {
    Q_OBJECT
public:
    explicit Tfareashiftinfo(QWidget* parent = nullptr);
    void ShowRow(const TAreaLinkRow& row);
    QList<TTimeResultBar*> Bars;
};

// "Personenübersicht": the focused person's data and groups, or a group's members.
class Tfareapersinfo : public QDialog {
    Q_OBJECT
public:
    explicit Tfareapersinfo(QWidget* parent = nullptr);
    void ShowRow(const TAreaLinkRow& row);
    QLabel* Info = nullptr;
    QTableView* Members = nullptr;
};

// "Verknüpfung": the row's functions in the shown area and in every other area.
class Tfarealinklinkinfo : public QDialog {
    Q_OBJECT
public:
    Tfarealinklinkinfo(TAreaLinkMatrix& matrix, bool timeControl, QWidget* parent = nullptr);
    void ShowRow(int row);
    QLabel* Header = nullptr;
    QTableView* Table = nullptr;

private:
    TAreaLinkMatrix& m_matrix;
    bool m_timeControl;
};

class Tfarealinkdlg : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfarealinkdlg(QWidget* parent = nullptr);
    TAreaLinkEditor& Editor() { return m_editor; }

    QListWidget* ListArea = nullptr;
    QTableView* Table = nullptr;
    TAreaLinkTableModel* Model = nullptr;
    TFunctionCaptions* Captions = nullptr;
    TOKPanel* OKPanel = nullptr;
    Tfareashiftinfo* ShiftInfo = nullptr;
    Tfareapersinfo* PersInfo = nullptr;
    Tfarealinklinkinfo* LinkInfo = nullptr;

    void ShowArea(const QString& area);
    // A click into a cell of the table: the box of that cell for every selected row.
    void ClickCell(int row, int column);
    void ChooseShift(const QString& shift);
    QList<int> SelectedRows() const;

private:
    template <typename F> void withMembersNotice(F f);
    void reload();

    TAreaLinkEditor m_editor;
    bool m_timeControl = false;
};

// Takes the lock "Konfiguration"; OK saves the shown area and commits, Cancel rolls back.
bool ShowAreaLinkDialog();

class Tfarealinkinfo : public TInfoPage {
    Q_OBJECT
public:
    explicit Tfarealinkinfo(QWidget* parent = nullptr);
    QListWidget* ListArea = nullptr;
    QTableView* Table = nullptr;
    TFunctionCaptions* Captions = nullptr;
    void Activate();

private:
    void showArea();
    TAreaLinkMatrix m_matrix;
    TAreaLinkTableModel* m_model = nullptr;
};

} // namespace tav
