#include "control/forms/tavctrl.h"

#include "control/forms/alarmlst.h"
#include "control/forms/graphbtn.h"
#include "control/alarmmail.h"
#include "control/rights/userrightsdlg.h"
#include "control/zelrec.h"
#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tav {

namespace {
constexpr int NodeIdRole = Qt::UserRole + 1;
constexpr int StateLineHeight = 20;
constexpr int HeaderHeight = 24;

QTableWidget* MakeGrid(QWidget* parent) {
    auto* g = new QTableWidget(parent);
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->horizontalHeader()->setDefaultSectionSize(GraphButtonWidth);
    g->verticalHeader()->setDefaultSectionSize(GraphButtonHeight);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return g;
}
} // namespace

TFTavCtrl::TFTavCtrl(QWidget* parent) : TMainForm(parent) {
    setObjectName(QStringLiteral("TFTavCtrl"));
    setWindowTitle(QStringLiteral("TavControl"));
    auto* file = menuBar()->addMenu(TranslateText(QStringLiteral("Datei")));
    file->addAction(TranslateText(QStringLiteral("Beenden")), this, &QWidget::close);
    auto* opt = menuBar()->addMenu(TranslateText(QStringLiteral("Optionen")));
    opt->addAction(TranslateText(QStringLiteral("Alarmliste")), this, [this] { ShowAlarmList(this); });
    auto* users = opt->addMenu(TranslateText(QStringLiteral("Benutzer")));
    users->addAction(QStringLiteral("TavControl"), this, [this] {
        ShowUserRightsDialog(TranslateText(QStringLiteral("Benutzerrechte")) + QLatin1Char(' ') +
                                 TranslateText(QStringLiteral("TAVControl")),
                             10, this);
    });
    users->addAction(QStringLiteral("TavControlConfig"), this, [this] {
        ShowUserRightsDialog(TranslateText(QStringLiteral("Benutzerrechte")) + QLatin1Char(' ') +
                                 TranslateText(QStringLiteral("TAVControlConfig")),
                             11, this);
    });

    m_splitter = new QSplitter(this);
    TreeMain = new QTreeWidget(m_splitter);
    TreeMain->setHeaderHidden(true);
    m_right = new QWidget(m_splitter);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({200, 600});
    setCentralWidget(m_splitter);

    HeaderPanel = new QLabel(m_right);
    HeaderPanel->setFrameShape(QFrame::Panel);
    OutGrid = MakeGrid(m_right);
    InGrid = MakeGrid(m_right);
    AlarmList = new QTreeWidget(m_right);
    AlarmList->setRootIsDecorated(false);
    AlarmList->setHeaderLabels({TranslateText(QStringLiteral("Steuerung")), TranslateText(QStringLiteral("Typ")),
                                TranslateText(QStringLiteral("Zeit")), TranslateText(QStringLiteral("Port")),
                                TranslateText(QStringLiteral("Benutzer"))});
    const int widths[] = {150, 200, 130, 130};
    for (int i = 0; i < 4; ++i)
        AlarmList->setColumnWidth(i, widths[i]);
    PanelControl = makePanel(QStringLiteral("Kontrollfunktionen"), OutGrid, m_right);
    PanelInfo = makePanel(QStringLiteral("Anzeige"), InGrid, m_right);
    PanelAlarm = makePanel(QStringLiteral("Alarm"), AlarmList, m_right);
    StateLine = new QLabel(m_right);
    StateLine->setFrameShape(QFrame::Panel);

    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { Relayout(); });
    connect(TreeMain, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { TreeMainChange(item); });
    m_right->installEventFilter(this);
    resize(900, 650);
}

TFTavCtrl::~TFTavCtrl() = default;

QWidget* TFTavCtrl::makePanel(const QString& title, QWidget* body, QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* head = new QLabel(TranslateText(title), panel);
    head->setStyleSheet(QStringLiteral("background:#4060a0;color:white;padding:2px"));
    layout->addWidget(head);
    body->setParent(panel);
    layout->addWidget(body);
    return panel;
}

void TFTavCtrl::BuildTree() {
    TreeMain->clear();
    try {
        m_nodes = TNodeTable::Load();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("BuildTree %"), e.message());
        return;
    }
    std::map<int, QTreeWidgetItem*> items;
    for (const TNodeRow* row : m_nodes.FolderTree()) {
        auto parent = items.find(row->Parent);
        auto* item = parent == items.end() ? new QTreeWidgetItem(TreeMain) : new QTreeWidgetItem(parent->second);
        item->setText(0, row->Text);
        item->setData(0, NodeIdRole, row->Id);
        items[row->Id] = item;
    }
    TreeMain->expandAll();
}

void TFTavCtrl::TreeMainChange(QTreeWidgetItem* item) {
    m_ports.clear();
    if (!item)
        return;
    HeaderPanel->setText(item->text(0));
    const int id = item->data(0, NodeIdRole).toInt();
    try {
        m_ports = FillPorts(m_nodes, id, Recursive);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("FillPorts %"), e.message());
    }
    RebuildDisplay();
}

void TFTavCtrl::RebuildDisplay() {
    m_buttons.clear();
    for (QTableWidget* g : {InGrid, OutGrid}) {
        g->clearContents();
        g->setRowCount(0);
    }
    const int columns = ButtonColumns(Autosize, gridWidth());
    const auto rows = PlacePorts(m_ports, columns);
    InGrid->setColumnCount(columns);
    OutGrid->setColumnCount(columns);
    InGrid->setRowCount(std::max(1, rows.first));
    OutGrid->setRowCount(std::max(1, rows.second));
    for (const TPORTDEF& p : m_ports) {
        TImageGraph* b = nullptr;
        if (!p.Switchable())
            b = new TImageGraph;
        else if (p.TriState)
            b = new TTriStateGraph;
        else
            b = new TButtonGraph;
        b->SetImages(DefaultStateStrip(b->Kind));
        b->SetAlarms(DefaultAlarmStrip());
        b->SetText(p.PortName);
        b->SetColor(QColor(192, 192, 192));
        b->setToolTip(p.PortName + QLatin1Char(':') + p.ZelId + QLatin1Char('[') + TerminalName(p.Input, p.PortNo) +
                      QLatin1Char(']'));
        (p.Switchable() ? OutGrid : InGrid)->setCellWidget(p.Row, p.Col, b);
        m_buttons[p.Key()] = b;
    }
}

void TFTavCtrl::ShowPortState(const QString& key, int reported) {
    for (const TPORTDEF& p : m_ports) {
        if (p.Key() != key)
            continue;
        const int shown = ShownPortState(p, reported);
        if (auto it = m_buttons.find(key); it != m_buttons.end())
            it->second->SetState(quint8(shown));
        StateLine->setText(p.PortName + QStringLiteral(" = ") + PortStateName(quint8(shown)));
        return;
    }
    StateLine->clear();
}

void TFTavCtrl::AddAlarmLine(const QString& line) {
    auto* item = new QTreeWidgetItem(AlarmList, line.split(QLatin1Char('|')));
    AlarmList->setCurrentItem(item);
}

int TFTavCtrl::gridWidth() const {
    // The panel's width is set at once; the grid's own follows only with its layout.
    return PanelInfo->width() - 2 * InGrid->frameWidth() - InGrid->verticalScrollBar()->sizeHint().width();
}

void TFTavCtrl::Relayout() {
    if (!m_right)
        return;
    const int h = m_right->height();
    const int w = m_right->width();
    TPanelLayout s = SetPanelHeights(m_controlHeight, m_infoHeight, h, HeaderHeight, StateLineHeight);
    if (m_controlHeight <= 0 || PanelsOverflow(s, h, StateLineHeight))
        s = SplitPanels(h, HeaderHeight, StateLineHeight);
    m_controlHeight = s.ControlHeight;
    m_infoHeight = s.InfoHeight;
    HeaderPanel->setGeometry(0, s.HeaderTop, w, HeaderHeight - 1);
    PanelControl->setGeometry(0, s.ControlTop, w, s.ControlHeight);
    PanelInfo->setGeometry(0, s.InfoTop, w, s.InfoHeight);
    PanelAlarm->setGeometry(0, s.AlarmTop, w, s.AlarmHeight);
    StateLine->setGeometry(0, h - StateLineHeight, w, StateLineHeight);
    AlarmList->setColumnWidth(4, std::max(50, AlarmList->width() - 520));
    // The grids' column count follows the width.
    if (ButtonColumns(Autosize, gridWidth()) != InGrid->columnCount())
        RebuildDisplay();
}

bool TFTavCtrl::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_right && e->type() == QEvent::Resize)
        Relayout();
    return TMainForm::eventFilter(watched, e);
}

} // namespace tav
