/*
 * Shows and edits, for one area at a time, a matrix linking persons and person groups to functions
 * and, under time control, to a time model. The table model only refers to a TAreaLinkMatrix, so a
 * change goes into the matrix first and is then announced with Reload(), to which table and
 * caption band react. In the editor, clicks arrive in ClickCell and the time-model box in
 * ChooseShift; both act on the selected rows, while open side windows follow the current row.
 * ShowAreaLinkDialog holds the lock around the editor and ends it with commit or rollback. The
 * page reads a matrix of its own and offers no editing in place.
 */
#include "authorization/forms/arealinkdlg.h"

#include "authorization/areas.h"
#include "authorization/forms/areadlg.h"
#include "authorization/forms/timebars.h"
#include "authorization/timemodels.h"
#include "controllers/keytable.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/okpanel.h"
#include "foundation/infowindow.h"
#include "foundation/locks.h"
#include "foundation/messages.h"
#include "foundation/datehelpers.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QStandardItemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace tav {

namespace {

// Width in pixels of a function column; it is too narrow for a function name, which is why the
// names are drawn above the table by TFunctionCaptions.
constexpr int CellWidth = 30;
// Function names are spread over at most this many text lines, so neighbouring names do not
// overwrite each other.
constexpr int CaptionLines = 8;
constexpr int CaptionLineHeight = 14;
// With more rows than this, a change is announced by an info window instead of the wait cursor.
constexpr int ManyRows = 100;

} // namespace

// ---------------------------------------------------------------- model

TAreaLinkTableModel::TAreaLinkTableModel(TAreaLinkMatrix& matrix, bool timeControl, QObject* parent)
    : QAbstractTableModel(parent), m_matrix(matrix), m_timeControl(timeControl)
{
}

// To be called after the matrix has changed. The reset makes the views read everything again, and
// its modelReset signal lets the caption band adapt its height; it also drops the table's
// selection and current index, so a caller that needs them must set them again.
void TAreaLinkTableModel::Reload()
{
    beginResetModel();
    endResetModel();
}

// The time-model column comes right after the last function, so it moves with the number of
// functions. Without time control the result is -1, which no valid cell's column equals, so
// comparisons with it simply fail.
int TAreaLinkTableModel::ShiftColumn() const { return m_timeControl ? FirstFunctionColumn + int(m_matrix.Columns().size()) : -1; }

// Turns a table column into an index into Columns(), or -1 for a column that is no function. With
// 5 functions, FirstFunctionColumn + 4 gives 4, while the time-model column behind it gives 5,
// which is out of range and becomes -1.
int TAreaLinkTableModel::FunctionOfColumn(int column) const
{
    const int f = column - FirstFunctionColumn;
    return f >= 0 && f < m_matrix.Columns().size() ? f : -1;
}

QString TAreaLinkTableModel::FunctionName(int column) const
{
    const int f = FunctionOfColumn(column);
    return f >= 0 ? m_matrix.Columns()[f].name : QString();
}

// A valid parent has no children, as Qt expects of a flat table; the same holds for columnCount.
int TAreaLinkTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_matrix.Rows().size()); }

int TAreaLinkTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : FirstFunctionColumn + int(m_matrix.Columns().size()) + (m_timeControl ? 1 : 0);
}

// A row is either a key row (keyval equal to KeyRowKeyval), which carries name, active mark and
// time model, or a code row, which shows just its code number and its functions. An invalid result
// for Qt::CheckStateRole matters: the delegate takes it as the sign of a text cell.
QVariant TAreaLinkTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const TAreaLinkRow& r = m_matrix.Rows()[index.row()];
    const bool code = r.keyval != KeyRowKeyval;
    if (role == IsCodeRole)
        return code;
    if (role == ActiveRole)
        return r.active;
    const int c = index.column();
    const int f = FunctionOfColumn(c);
    if (role == Qt::CheckStateRole) {
        if (c == ActiveColumn && !code)
            return r.active ? Qt::Checked : Qt::Unchecked;
        if (f >= 0) {
            bool set = r.functions[f];
            // On the page the code rows are hidden, so the key row shows a function as set when it
            // or one of its code rows 1 and 2 has it. The editor leaves MergeCodeRows alone and
            // shows what each row holds itself.
            if (MergeCodeRows && !code)
                for (int k : {1, 2}) {
                    // The row key is reltype, persid and code number strung together: reltype 1,
                    // persid "0042" and code 2 give "100422". A negative result means there is no
                    // such row, and it adds nothing.
                    const int cr = m_matrix.RowOf(QString::number(r.reltype) + r.persid + QString::number(k));
                    set |= cr >= 0 && m_matrix.Rows()[cr].functions[f];
                }
            return set ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    }
    if (role == Qt::DisplayRole) {
        if (c == 0)
            return code ? QStringLiteral("Code(%1)").arg(r.keyval) : r.persid;
        if (c == 1 && !code)
            return r.lastname;
        if (c == 2 && !code)
            return r.firstname;
        if (c == ShiftColumn() && !code)
            return ShownTimeModel(r);
        return {};
    }
    // The delegate tests only whether this role yields a value and then picks the gray itself.
    if (role == Qt::ForegroundRole && !r.active)
        return QColor(Qt::gray);
    if (role == Qt::DecorationRole && c == 0 && !code)
        return QApplication::style()->standardIcon(r.reltype == KtcRelGroup ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    return {};
}

QVariant TAreaLinkTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0: return QStringLiteral("PersID");
    case 1: return QStringLiteral("Nachname");
    case 2: return QStringLiteral("Vorname");
    case ActiveColumn: return QStringLiteral("aktiv");
    default: break;
    }
    if (section == ShiftColumn())
        return QStringLiteral("Zeitmodell");
    // Function columns get an empty title here, because their names stand in the caption band
    // above the table.
    return QString();
}

// Only the time model of an active key row can be edited in place. Check cells are not marked as
// user-checkable, so Qt does not toggle them; in the editor their clicks go to
// Tfarealinkdlg::ClickCell.
Qt::ItemFlags TAreaLinkTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const TAreaLinkRow& r = m_matrix.Rows()[index.row()];
    if (index.column() == ShiftColumn() && r.keyval == KeyRowKeyval && r.active)
        f |= Qt::ItemIsEditable;
    return f;
}

// ---------------------------------------------------------------- delegate

TAreaLinkDelegate::TAreaLinkDelegate(QTableView* view, TAreaLinkMatrix& matrix) : QStyledItemDelegate(view), m_view(view), m_matrix(matrix) {}

// Draws background and cell border first, then either text or a check box. The look depends on the
// current row of the view, not just on the cell, since the focused row gets live boxes.
void TAreaLinkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant check = index.data(Qt::CheckStateRole);
    const bool focused = m_view->currentIndex().row() == index.row();
    painter->save();
    painter->fillRect(option.rect, option.state & QStyle::State_Selected ? option.palette.highlight() : QBrush(Qt::white));
    painter->setPen(QColor(200, 200, 200));
    painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
    painter->restore();
    if (!check.isValid()) {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        // The background is already painted; without this and the cleared focus state the style
        // could paint over it or add a focus frame around the single cell.
        o.backgroundBrush = Qt::NoBrush;
        o.state &= ~QStyle::State_HasFocus;
        if (!(option.state & QStyle::State_Selected) && index.data(Qt::ForegroundRole).isValid())
            o.palette.setColor(QPalette::Text, Qt::gray);
        // The cast requires the view to use a TAreaLinkTableModel directly; a proxy model in
        // between would make it invalid.
        if (index.column() == static_cast<const TAreaLinkTableModel*>(index.model())->ShiftColumn() && !index.data(TAreaLinkTableModel::IsCodeRole).toBool() &&
            index.data().toString().isEmpty()) {
            // No time model: a picture.
            const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
            icon.paint(painter, option.rect.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignVCenter);
            return;
        }
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &o, painter, m_view);
        return;
    }
    // A check cell: the live box on the focused row; pictures elsewhere, paler when taken over.
    QStyleOptionButton box;
    const int size = 13;
    // Centres the 13-pixel box in the cell. Integer division takes 6 pixels off the centre on both
    // axes.
    box.rect = QRect(option.rect.center().x() - size / 2, option.rect.center().y() - size / 2, size, size);
    box.state = (check.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
    const bool active = index.data(TAreaLinkTableModel::ActiveRole).toBool();
    // Three looks: enabled on the focused row, enabled but read-only on other active rows, and
    // disabled at 45 percent opacity on inactive rows without focus.
    if (focused)
        box.state |= QStyle::State_Enabled;
    else if (active)
        box.state |= QStyle::State_Enabled | QStyle::State_ReadOnly;
    painter->save();
    if (!focused && !active)
        painter->setOpacity(0.45);
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, m_view);
    painter->restore();
}

// Item 0, "---", stands for no time model; setEditorData and setModelData rely on it being first.
QWidget* TAreaLinkDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("CbShift"));
    box->addItem(QStringLiteral("---"));
    box->addItems(m_matrix.ShiftNames());
    return box;
}

void TAreaLinkDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = static_cast<QComboBox*>(editor);
    const QString shift = index.data().toString();
    // An empty text is not found and ends at item 0. With three time models in the box (items 1 to
    // 3), a name no longer among them is appended as item 4 and selected.
    int i = box->findText(shift);
    if (i < 0 && !shift.isEmpty()) {
        // The model was deleted: offered as it stands, so that leaving the box keeps the row
        // closed; "---" would give it access without a time limit.
        box->addItem(shift);
        i = box->count() - 1;
    }
    box->setCurrentIndex(i < 0 ? 0 : i);
}

// Nothing is written to the item model: the choice goes to OnShiftChosen, which the editor applies
// to all selected rows. Item 0 is passed on as an empty string, never as the text "---".
void TAreaLinkDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const
{
    auto* box = static_cast<QComboBox*>(editor);
    if (OnShiftChosen)
        OnShiftChosen(box->currentIndex() <= 0 ? QString() : box->currentText());
}

// ---------------------------------------------------------------- captions

TFunctionCaptions::TFunctionCaptions(QTableView* view, TAreaLinkTableModel* model, QWidget* parent)
    : QWidget(parent), m_view(view), m_model(model)
{
    // Three functions need 3 * 14 + 6 = 48 pixels; from eight functions on the height stays at 8 *
    // 14 + 6 = 118.
    setFixedHeight(Lines() * CaptionLineHeight + 6);
    // The names are placed by the columns' position in the viewport, so scrolling sideways has to
    // repaint them.
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    // The model says when its columns change: the band takes the lines they need.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        setFixedHeight(Lines() * CaptionLineHeight + 6);
        update();
    });
}

// Number of text lines in use: one per function, at least 1 so that the band keeps a height
// without functions, and at most CaptionLines, after which the lines are used again.
int TFunctionCaptions::Lines() const
{
    int functions = 0;
    for (int c = 0; c < m_model->columnCount(); ++c)
        functions += m_model->FunctionOfColumn(c) >= 0 ? 1 : 0;
    return std::clamp(functions, 1, CaptionLines);
}

void TFunctionCaptions::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::black);
    // Left edge of the table's viewport in this widget's coordinates, found through the window
    // both share; it makes up for the table's frame and any shift between the two widgets.
    const int offset = m_view->viewport()->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
    for (int c = 0; c < m_model->columnCount(); ++c) {
        const int f = m_model->FunctionOfColumn(c);
        if (f < 0)
            continue;
        const int x = offset + m_view->columnViewportPosition(c) + m_view->columnWidth(c) / 2;
        const int line = f % CaptionLines;
        const int y = (line + 1) * CaptionLineHeight;
        p.drawText(x + 2, y - 3, m_model->FunctionName(c));
        p.setPen(QColor(128, 128, 128));
        // Leads from the name down to the lower edge of the band, to the middle of the column it
        // belongs to.
        p.drawLine(x, y - CaptionLineHeight + 3, x, height());
        p.setPen(Qt::black);
    }
}

// ---------------------------------------------------------------- side windows

Tfareashiftinfo::Tfareashiftinfo(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fareashiftinfo"));
    auto* grid = new QGridLayout(this);
    const QStringList days{QStringLiteral("Montag"),  QStringLiteral("Dienstag"), QStringLiteral("Mittwoch"), QStringLiteral("Donnerstag"),
                           QStringLiteral("Freitag"), QStringLiteral("Samstag"),  QStringLiteral("Sonntag")};
    // The bars are stored from Monday (0) to Sunday (6), the order in which ShowRow reads the
    // weekdays of a range.
    for (int d = 0; d < 7; ++d) {
        grid->addWidget(new QLabel(days[d], this), d, 0);
        auto* bar = new TTimeResultBar(this);
        bar->setMinimumSize(330, 35);
        grid->addWidget(bar, d, 1);
        Bars << bar;
    }
}

// Shows the week of the row's time model. ShiftWindowState decides on caption, enabling and
// whole-day access; the ranges are read once and then dealt out to the days.
void Tfareashiftinfo::ShowRow(const TAreaLinkRow& row)
{
    const TShiftWindowState s = ShiftWindowState(row);
    setWindowTitle(s.caption);
    QList<TTimeRange> ranges;
    if (!s.model.isEmpty())
        ranges = TTimeModelEditor(TTimeModelDialogs{}).Ranges(s.model);
    for (int d = 0; d < 7; ++d) {
        TTimeResultBar* bar = Bars[d];
        // The bars are reused for row after row, so the results of the previous row must go first.
        bar->ClearResults();
        bar->setEnabled(s.enabled);
        if (s.wholeDay)
            bar->AddResult(TDateTime(), TDateTime());
        // A range appears on each day it is flagged for: with weekdays[0] and weekdays[4] set, it
        // is drawn for Montag and Freitag.
        for (const TTimeRange& r : std::as_const(ranges))
            if (r.weekdays[d])
                bar->AddResult(r.start, r.end);
        bar->update();
    }
}

Tfareapersinfo::Tfareapersinfo(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fareapersinfo"));
    setWindowTitle(QStringLiteral("Personenübersicht"));
    resize(320, 320);
    auto* v = new QVBoxLayout(this);
    Info = new QLabel(this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    v->addWidget(Info);
    Members = new QTableView(this);
    Members->setObjectName(QStringLiteral("Members"));
    Members->verticalHeader()->hide();
    Members->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(Members, 1);
}

// For a group the window lists its members; for a person it shows the master data and the groups
// as text and hides the table. The table model is built anew on each call and replaces the old one
// at the end.
void Tfareapersinfo::ShowRow(const TAreaLinkRow& row)
{
    auto* model = new QStandardItemModel(0, 3, Members);
    model->setHorizontalHeaderLabels({QStringLiteral("Persid"), QStringLiteral("Vorname"), QStringLiteral("Nachname")});
    try {
        if (row.reltype == KtcRelGroup) {
            setWindowTitle(QStringLiteral("Personengruppenübersicht ") + row.persid);
            Info->setText(QStringLiteral("Personengruppe ") + row.persid);
            for (const auto& r : SqlQuery(transdlg,
                                          QStringLiteral("select b.persid, b.lastname, b.firstname  from tblpgrouppers a left join tblperson b "
                                                         "on(b.persid = a.persid) where pgroupid = :pers  order by b.persid"),
                                          {{QStringLiteral("pers"), row.persid}}))
                model->appendRow({new QStandardItem(r[QStringLiteral("persid")].AsString()),
                                  new QStandardItem(r[QStringLiteral("firstname")].AsString()),
                                  new QStandardItem(r[QStringLiteral("lastname")].AsString())});
            Members->show();
        } else {
            setWindowTitle(QStringLiteral("Personenübersicht"));
            const TQueryResult p = SqlQuery(transdlg, QStringLiteral("select * from tblperson a where persid = :pers"), {{QStringLiteral("pers"), row.persid}});
            // A date that is null in the database becomes an empty string, so its line keeps the
            // label without a value.
            auto date = [&](const char* field) {
                const TTavField& f = p.First()[QLatin1String(field)];
                return f.IsNull() ? QString() : f.AsDateTime().date().toString(DisplayDateFormat());
            };
            QStringList groups;
            for (const auto& r : SqlQuery(transdlg, QStringLiteral("select pgroupid from tblpgrouppers  where persid = :pers order by pgroupid"),
                                          {{QStringLiteral("pers"), row.persid}}))
                groups << r[QStringLiteral("pgroupid")].AsString();
            Info->setText(QStringLiteral("%1\n%2 %3\nEintrittsdatum: %4\nAustrittsdatum: %5\n%6\nPersonengruppen: %7")
                              .arg(row.persid, p.First()[QStringLiteral("firstname")].AsString(), p.First()[QStringLiteral("lastname")].AsString(),
                                   date("entrydate"), date("exitdate"), p.First()[QStringLiteral("remark")].AsString(), groups.join(QStringLiteral(", "))));
            Members->hide();
        }
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("Tfareapersinfo|%"), e.message());
    }
    // The view does not own its model, so the old one is deleted here; on the first call there is
    // none and the delete does nothing.
    delete Members->model();
    Members->setModel(model);
}

Tfarealinklinkinfo::Tfarealinklinkinfo(TAreaLinkMatrix& matrix, bool timeControl, QWidget* parent)
    : QDialog(parent), m_matrix(matrix), m_timeControl(timeControl)
{
    setObjectName(QStringLiteral("farealinklinkinfo"));
    setWindowTitle(TranslateText(QStringLiteral("Verknüpfung")));
    auto* v = new QVBoxLayout(this);
    Header = new QLabel(this);
    v->addWidget(Header);
    Table = new QTableView(this);
    Table->verticalHeader()->hide();
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->addWidget(Table, 1);
}

// Lists the areas linked to the person or group of the given matrix row, with one check column per
// function. The columns are area, functions and, under time control, time model: 5 functions make
// 7 columns.
void Tfarealinklinkinfo::ShowRow(int row)
{
    const TLinkOverview o = AreaLinkOverview(m_matrix, row);
    Header->setText(o.header.join(QStringLiteral("   ")));
    auto* model = new QStandardItemModel(0, int(o.functionIds.size()) + 1 + (m_timeControl ? 1 : 0), Table);
    QStringList headers{TranslateText(QStringLiteral("Raumzone"))};
    headers << o.functionNames;
    if (m_timeControl)
        headers << TranslateText(QStringLiteral("Zeitmodell"));
    model->setHorizontalHeaderLabels(headers);
    for (const TLinkOverviewRow& r : o.rows) {
        QList<QStandardItem*> items{new QStandardItem(r.area)};
        for (bool f : r.functions) {
            auto* item = new QStandardItem;
            // Setting the state makes the box visible; as the item is not made checkable, the user
            // cannot toggle it.
            item->setCheckState(f ? Qt::Checked : Qt::Unchecked);
            items << item;
        }
        if (m_timeControl)
            items << new QStandardItem(r.shiftid.isEmpty() ? QStringLiteral("---") : r.shiftid);
        model->appendRow(items);
    }
    delete Table->model();
    Table->setModel(model);
    // Every column as wide as its title and values, a function at least 30 pixels.
    Table->resizeColumnsToContents();
    // Column 0 is the area, so the functions occupy columns 1 to size() inclusive.
    for (int c = 1; c <= o.functionIds.size(); ++c)
        Table->setColumnWidth(c, qMax(CellWidth, Table->columnWidth(c)));
    // 30 pixels a function and 400 besides, or more when the columns need it; high enough for
    // every area (up to two thirds of the screen): every column and row in view, a larger size
    // stays.
    const QMargins margins = layout()->contentsMargins();
    const int needed = Table->horizontalHeader()->length() + 2 * Table->frameWidth() +
                       Table->verticalScrollBar()->sizeHint().width() + margins.left() + margins.right();
    // The vertical header is hidden, but its length still gives the sum of the row heights. Room
    // for a horizontal scroll bar is included.
    const int rowsHeight = Table->horizontalHeader()->sizeHint().height() + Table->verticalHeader()->length() +
                           2 * Table->frameWidth() + Table->horizontalScrollBar()->sizeHint().height();
    const int neededHeight = margins.top() + Header->sizeHint().height() + layout()->spacing() + rowsHeight + margins.bottom();
    const QScreen* display = screen();
    const int mostHeight = display ? display->availableGeometry().height() * 2 / 3 : neededHeight;
    // Twelve functions ask for at least 12 * 30 + 400 = 760 pixels in width. Taking the maximum
    // with the present size means the window grows but never shrinks.
    resize(qMax(qMax(CellWidth * int(o.functionIds.size()) + 400, needed), width()),
           qMax(height(), qMin(neededHeight, mostHeight)));
}

// ---------------------------------------------------------------- editor

Tfarealinkdlg::Tfarealinkdlg(QWidget* parent) : TDlgForm(parent)
{
    setObjectName(QStringLiteral("farealinkdlg"));
    setWindowTitle(QStringLiteral("Verknüpfung"));
    m_timeControl = GetDefaultBool(QStringLiteral("TimeControl"), false);
    auto* main = new QVBoxLayout(this);
    main->addWidget(new TSHeader(QStringLiteral("Verknüpfung"), this));
    auto* body = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(new TSLabel(QStringLiteral("Raumzone"), this));
    ListArea = new QListWidget(this);
    ListArea->setObjectName(QStringLiteral("ListArea"));
    ListArea->setMaximumWidth(150);
    left->addWidget(ListArea, 1);
    body->addLayout(left);

    auto* right = new QVBoxLayout;
    Table = new QTableView(this);
    Table->setObjectName(QStringLiteral("ListLink"));
    // Model, delegate and link window all refer to the matrix inside m_editor, so they see its
    // changes without copying and must not outlive the dialog.
    Model = new TAreaLinkTableModel(m_editor.Matrix(), m_timeControl, this);
    Table->setModel(Model);
    auto* delegate = new TAreaLinkDelegate(Table, m_editor.Matrix());
    delegate->OnShiftChosen = [this](const QString& shift) { ChooseShift(shift); };
    Table->setItemDelegate(delegate);
    Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The time-model box opens as soon as the cell becomes current; flags() limits this to active
    // key rows.
    Table->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked);
    Table->verticalHeader()->hide();
    Table->verticalHeader()->setDefaultSectionSize(20);
    Table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Makes the table's size hint follow its contents, which reload() needs to work out the window
    // size.
    Table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    Captions = new TFunctionCaptions(Table, Model, this);
    right->addWidget(Captions);
    right->addWidget(Table, 1);
    body->addLayout(right, 1);
    main->addLayout(body, 1);
    OKPanel = new TOKPanel(this);
    main->addWidget(OKPanel);

    connect(Table, &QTableView::clicked, this, [this](const QModelIndex& i) { ClickCell(i.row(), i.column()); });
    connect(Table, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Alle markieren"), Table, &QTableView::selectAll);
        menu.addAction(QStringLiteral("Markierung aufheben"), this, [this] {
            Table->clearSelection();
            // The current index has to go as well, because SelectedRows() falls back to it and the
            // next change would still hit that row.
            Table->setCurrentIndex(QModelIndex());
        });
        menu.addAction(QStringLiteral("Markierung invertieren"), this, [this] {
            QItemSelection all(Model->index(0, 0), Model->index(Model->rowCount() - 1, Model->columnCount() - 1));
            Table->selectionModel()->select(all, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        });
        menu.addSeparator();
        menu.addAction(QStringLiteral("Zeige Personengruppe"), this, [this] {
            PersInfo->show();
            if (Table->currentIndex().isValid())
                PersInfo->ShowRow(m_editor.Matrix().Rows()[Table->currentIndex().row()]);
        });
        menu.addAction(QStringLiteral("Zeige Personverknüpfung"), this, [this] {
            LinkInfo->show();
            LinkInfo->ShowRow(Table->currentIndex().row());
        });
        if (m_timeControl)
            menu.addAction(QStringLiteral("Zeige Zeitmodell"), this, [this] {
                ShiftInfo->show();
                if (Table->currentIndex().isValid())
                    ShiftInfo->ShowRow(m_editor.Matrix().Rows()[Table->currentIndex().row()]);
            });
        menu.exec(Table->viewport()->mapToGlobal(pos));
    });
    connect(ListArea, &QListWidget::currentTextChanged, this, [this](const QString& area) {
        Table->clearSelection();
        ShowArea(area);
    });

    ShiftInfo = new Tfareashiftinfo(this);
    PersInfo = new Tfareapersinfo(this);
    LinkInfo = new Tfarealinklinkinfo(m_editor.Matrix(), m_timeControl, this);
    // While visible, the side windows follow the focused row.
    connect(Table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
        if (!current.isValid() || current.row() >= m_editor.Matrix().Rows().size())
            return;
        const TAreaLinkRow& row = m_editor.Matrix().Rows()[current.row()];
        if (ShiftInfo->isVisible())
            ShiftInfo->ShowRow(row);
        if (PersInfo->isVisible())
            PersInfo->ShowRow(row);
        if (LinkInfo->isVisible())
            LinkInfo->ShowRow(current.row());
    });

    m_editor.Begin();
    // Blocked so that filling the list cannot trigger ShowArea; the first area is chosen
    // explicitly below.
    ListArea->blockSignals(true);
    ListArea->addItems(m_editor.Areas());
    ListArea->blockSignals(false);
    if (ListArea->count() > 0) {
        ListArea->setCurrentRow(0);
        ShowArea(ListArea->item(0)->text());
    } else {
        reload(); // the columns and the width they need, before any area exists
    }
}

void Tfarealinkdlg::reload()
{
    // The reset comes first: the caption band sets its new height on it, and the size hint below
    // must already include that.
    Model->Reload();
    Table->setColumnWidth(0, 100);
    Table->setColumnWidth(1, 100);
    Table->setColumnWidth(2, 100);
    Table->setColumnWidth(TAreaLinkTableModel::ActiveColumn, 40);
    for (int c = TAreaLinkTableModel::FirstFunctionColumn; c < Model->columnCount(); ++c)
        Table->setColumnWidth(c, c == Model->ShiftColumn() ? 160 : CellWidth);
    // Wide enough for every column of the matrix, the time-model column included, beside the
    // area list, also once the rows need the vertical scroll bar; high enough for its rows (up to
    // two thirds of the screen, as the table's wish is bounded); a larger size stays.
    layout()->invalidate();
    const QSize wanted = sizeHint();
    resize(std::max(width(), wanted.width() + Table->verticalScrollBar()->sizeHint().width()), std::max(height(), wanted.height()));
}

void Tfarealinkdlg::ShowArea(const QString& area)
{
    m_editor.ShowArea(area);
    reload();
}

// The rows a change applies to, in ascending order. Without a selection it is the current row;
// without that too, the list is empty.
QList<int> Tfarealinkdlg::SelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : Table->selectionModel()->selectedRows())
        rows << i.row();
    if (rows.isEmpty() && Table->currentIndex().isValid())
        rows << Table->currentIndex().row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

template <typename F> void Tfarealinkdlg::withMembersNotice(F f)
{
    // Decided once, so that the closing call matches the opening one even if f alters the number
    // of rows. Exactly 100 rows still get the wait cursor, 101 the window.
    const bool many = Model->rowCount() > ManyRows;
    if (many)
        ShowInfoWindow(QStringLiteral("Personen werden aktualisiert..."));
    else
        QApplication::setOverrideCursor(Qt::WaitCursor);
    f();
    if (many)
        CloseInfoWindow();
    else
        QApplication::restoreOverrideCursor();
}

// Toggles the clicked box and gives its new state to all selected rows, instead of toggling each
// one: if rows 2, 4 and 5 are selected and row 4 is inactive, a click on its active box makes all
// three active. A click outside the selection affects the clicked row alone.
void Tfarealinkdlg::ClickCell(int row, int column)
{
    TAreaLinkMatrix& m = m_editor.Matrix();
    if (row < 0 || row >= m.Rows().size())
        return;
    QList<int> rows = SelectedRows();
    if (!rows.contains(row))
        rows = {row};
    const TAreaLinkRow& r = m.Rows()[row];
    if (column == TAreaLinkTableModel::ActiveColumn && r.keyval == KeyRowKeyval) {
        // The new state is worked out before the matrix is changed, because r refers into that
        // matrix.
        const bool state = !r.active;
        withMembersNotice([&] { m.SetActive(rows, state); });
    } else if (const int f = Model->FunctionOfColumn(column); f >= 0) {
        // Function boxes work on rows with a link of their own.
        if (!r.active)
            return;
        const bool state = !r.functions[f];
        withMembersNotice([&] { m.SetFunction(rows, f, state); });
    } else {
        return;
    }
    Model->Reload();
    // The reset has cleared focus and selection, so both are restored by row number. The current
    // index comes first, since setting it changes the selection that the loop then completes.
    Table->setCurrentIndex(Model->index(row, column));
    for (int x : std::as_const(rows))
        Table->selectionModel()->select(Model->index(x, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Reached from the delegate when the box is committed, also when it is merely left. An empty
// string removes the time model. Unlike ClickCell it does not restore the selection after the
// reset.
void Tfarealinkdlg::ChooseShift(const QString& shift)
{
    const QList<int> rows = SelectedRows();
    withMembersNotice([&] { m_editor.Matrix().SetShift(rows, shift); });
    Model->Reload();
}

// Returns true only when the dialog was accepted and the commit succeeded; without the lock no
// dialog is opened and the result is false.
bool ShowAreaLinkDialog()
{
    if (!LockDialog(ConfigurationDialogLock))
        return false;
    bool ok = false;
    {
        Tfarealinkdlg dlg(QApplication::activeWindow());
        if (dlg.exec() == QDialog::Accepted)
            ok = dlg.Editor().Commit();
        else
            dlg.Editor().Rollback();
    }
    UnlockDialog(ConfigurationDialogLock);
    return ok;
}

// ---------------------------------------------------------------- page

Tfarealinkinfo::Tfarealinkinfo(QWidget* parent) : TInfoPage(QStringLiteral("Verknüpfung"), QStringLiteral("Funktionen"), parent)
{
    setObjectName(QStringLiteral("farealinkinfo"));
    ListArea = AddList(QStringLiteral("Raumzone"), QStringLiteral("ListArea"));
    Table = new QTableView(Panel());
    Table->setObjectName(QStringLiteral("ListLink"));
    m_model = new TAreaLinkTableModel(m_matrix, GetDefaultBool(QStringLiteral("TimeControl"), false), this);
    m_model->MergeCodeRows = true;
    Table->setModel(m_model);
    Table->verticalHeader()->hide();
    Table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PaintInfoColour(Table);
    // The area list as narrow as in the editor; the matrix takes the page's width, the function
    // names above it as in the editor.
    ListArea->setMaximumWidth(150);
    auto* matrix = new QVBoxLayout;
    Captions = new TFunctionCaptions(Table, m_model, Panel());
    matrix->addWidget(Captions);
    matrix->addWidget(Table, 1);
    static_cast<QBoxLayout*>(Panel()->layout())->addLayout(matrix, 1);
    connect(ListArea, &QListWidget::currentTextChanged, this, [this] { showArea(); });
    OnEdit = [this] {
        // The button stays disabled while the editor is open. The page is then loaded again
        // whatever the outcome, as the result is not looked at.
        EditButton()->setEnabled(false);
        ShowAreaLinkDialog();
        EditButton()->setEnabled(true);
        Activate();
    };
    OnActivate = [this](QObject*) { Activate(); };
}

void Tfarealinkinfo::Activate()
{
    FillAreaList(ListArea);
    // Filling the list blocks its signals, so the matrix of the selected area must be loaded
    // explicitly.
    showArea();
}

void Tfarealinkinfo::showArea()
{
    // Without a selected area the matrix keeps its contents; the table is still reset and laid
    // out.
    if (ListArea->currentItem())
        m_matrix.Load(ListArea->currentItem()->text(), transmain);
    m_model->Reload();
    // One row per group and person: code rows are hidden, their functions marked on the key row.
    for (int r = 0; r < m_matrix.Rows().size(); ++r)
        Table->setRowHidden(r, m_matrix.Rows()[r].keyval != KeyRowKeyval);
    for (int c = TAreaLinkTableModel::FirstFunctionColumn; c < m_model->columnCount(); ++c)
        Table->setColumnWidth(c, c == m_model->ShiftColumn() ? 160 : CellWidth);
    // The names take the room the matrix leaves on the page.
    Table->setColumnWidth(1, 100);
    Table->setColumnWidth(2, 100);
    // With a viewport of 851 and a header length of 700, 151 pixels are spare: the columns become
    // 175 and 176 wide, the second one taking the odd pixel. If the matrix is already too wide,
    // both stay at 100.
    const int spare = Table->viewport()->width() - Table->horizontalHeader()->length();
    if (spare > 0) {
        Table->setColumnWidth(1, 100 + spare / 2);
        Table->setColumnWidth(2, 100 + spare - spare / 2);
    }
}

} // namespace tav
