/*
 * Runs the main window of the control centre: a folder tree on the left, and on the right the port
 * buttons of the chosen folder above the alarm list. FormCreate starts the centre, then loads
 * pictures, tree, settings and skin. Choosing a folder fills m_ports, from which RebuildDisplay
 * makes the buttons and indexes them by port key in m_buttons. Reports about ports and alarms find
 * their button through that key, and clicks go back to the output switch or the alarm engine.
 * FormDestroy ends the centre before the widgets go.
 */
#include "control/forms/tavctrl.h"

#include "control/alarmmail.h"
#include "control/ctrlsettings.h"
#include "control/ctrlstart.h"
#include "control/forms/alarmlst.h"
#include "control/forms/fcol.h"
#include "control/forms/femail.h"
#include "control/forms/graphbtn.h"
#include "control/forms/personimg.h"
#include "control/lineevents.h"
#include "control/outputswitch.h"
#include "control/rights/userrightsdlg.h"
#include "control/zelrec.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/forms/aboutbox.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tav {

namespace {
constexpr int NodeIdRole = Qt::UserRole + 1;
constexpr int NoNodeId = -1; // a tree line that is no tblnodes row
constexpr int StateLineHeight = 20;
constexpr int HeaderHeight = 24;
constexpr int PanelTitleHeight = 20;
// One blink phase; a full cycle of on and off takes two of them, 2 s.
constexpr int BlinkMs = 1000;
constexpr int RelayoutMs = 300;

// Skins are looked up below the current folder but sounds beside the program, so a changed current
// folder affects only the skins.
QString SkinsFolder() { return QDir::current().filePath(SkinsFolderName); }
QString SoundsFolder() { return QCoreApplication::applicationDirPath() + QStringLiteral("/sounds"); }

QTableWidget* MakeGrid(QWidget* parent) {
    auto* g = new QTableWidget(parent);
    g->horizontalHeader()->hide();
    g->verticalHeader()->hide();
    g->horizontalHeader()->setDefaultSectionSize(GraphButtonWidth);
    g->verticalHeader()->setDefaultSectionSize(GraphButtonHeight);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setFocusPolicy(Qt::NoFocus);
    return g;
}

// A tree picture with its background (the colour of its bottom-left pixel) left out.
QPixmap TreePixmap(const QImage& image) {
    QPixmap pm = QPixmap::fromImage(image);
    // The test for null comes first because a null image has height 0, and the pixel row asked for
    // would be -1.
    if (!image.isNull())
        pm.setMask(pm.createMaskFromColor(image.pixelColor(0, image.height() - 1)));
    return pm;
}
} // namespace

TFTavCtrl::TFTavCtrl(QWidget* parent) : TMainForm(parent) {
    setObjectName(QStringLiteral("TFTavCtrl"));
    setWindowTitle(QStringLiteral("TavControl"));
    // The program's own pictures until a skin replaces them.
    m_state = QPixmap::fromImage(DefaultStateStrip(GraphKind::Image));
    m_btn = QPixmap::fromImage(DefaultStateStrip(GraphKind::Button));
    m_tri = QPixmap::fromImage(DefaultStateStrip(GraphKind::TriState));
    m_alarm = QPixmap::fromImage(DefaultAlarmStrip());
    // Kept as a function member, so ToggleAutosize asks for the column count without knowing the
    // dialog behind it.
    AskColumns = [this] { return AskButtonColumns(this); };

    m_splitter = new QSplitter(this);
    auto* left = new QWidget(m_splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(2);
    Logo = new QLabel(left);
    Logo->setAlignment(Qt::AlignCenter);
    Logo->hide();
    TreeMain = new TSTreeView(left);
    leftLayout->addWidget(Logo);
    leftLayout->addWidget(TreeMain, 1);
    m_right = new QWidget(m_splitter);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({DefaultTreeWidth, 650});
    setCentralWidget(m_splitter);

    HeaderPanel = new QLabel(m_right);
    HeaderPanel->setFrameShape(QFrame::Panel);
    OutGrid = MakeGrid(m_right);
    InGrid = MakeGrid(m_right);
    AlarmList = new TLbox(m_right);
    AlarmList->setObjectName(QStringLiteral("AlarmList"));
    AlarmList->SetMultiCol(true);
    AlarmList->SetSortCol(true);
    AlarmList->SetSearchIndex(0);
    {
        // Day, month, hour, minute and second all have two digits in this sample, so the time
        // column is not measured from a short time.
        const QString longestTime =
            QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58)).toString(QString::fromLatin1(ControlTimeFormat));
        for (const TAlarmListColumn& c : AlarmListColumns(width() - DefaultTreeWidth,
                                                     AlarmList->fontMetrics().horizontalAdvance(longestTime)))
            AlarmList->AddColumn(QString::fromLatin1(c.Caption), c.Width);
    }
    PanelControl = makePanel(QStringLiteral("Kontrollfunktionen"), OutGrid, m_right);
    PanelInfo = makePanel(QStringLiteral("Anzeige"), InGrid, m_right);
    PanelAlarm = makePanel(QStringLiteral("Alarm"), AlarmList, m_right);
    // The list makes its column header now, as a sibling right above it: the panel leaves that gap.
    AlarmList->Loaded();
    // In the panel's layout index 0 is the title and index 1 the list, so the gap goes between the
    // two.
    if (QHeaderView* header = AlarmList->Header())
        static_cast<QVBoxLayout*>(PanelAlarm->layout())->insertSpacing(1, header->height());
    StateLine = new QLabel(m_right);
    StateLine->setFrameShape(QFrame::Panel);
    // A filter is needed because the panels are plain widgets: eventFilter turns a mouse release
    // on them into a new panel height.
    for (QWidget* panel : {PanelControl, PanelInfo}) {
        panel->setCursor(Qt::SplitVCursor);
        panel->installEventFilter(this);
    }

    Timer1 = new QTimer(this);
    Timer1->setInterval(BlinkMs);
    connect(Timer1, &QTimer::timeout, this, &TFTavCtrl::Timer1Timer);
    Timer2 = new QTimer(this);
    Timer2->setSingleShot(true);
    Timer2->setInterval(RelayoutMs);
    connect(Timer2, &QTimer::timeout, this, [this] {
        // FormDestroy stops Timer1 but not this timer, so a pending shot may still arrive while
        // the window is closing.
        if (!Closing)
            Relayout();
    });

    buildMenu();
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        SetDefaultInt(TreeWidthKey, TreeMain->width());
        Relayout();
    });
    connect(TreeMain, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { TreeMainChange(item); });
    // Watched only now, since a resize of the right side calls placePanels, which moves all the
    // panels created above.
    m_right->installEventFilter(this);
    resize(950, 680);
}

TFTavCtrl::~TFTavCtrl() { FormDestroy(); }

void TFTavCtrl::buildMenu() {
    const auto text = [](const char* german) { return TranslateText(QString::fromUtf8(german)); };
    auto* file = menuBar()->addMenu(text("Datei"));
    file->addAction(text("Beenden"), this, &QWidget::close);

    auto* opt = menuBar()->addMenu(text("Optionen"));
    auto* alarm = opt->addMenu(text("Alarm"));
    mWNorm = alarm->addAction(text("Fenster wiederherstellen"));
    mWMax = alarm->addAction(text("Fenster maximieren"));
    // The numbers are the action codes that WindowAction receives too: there 2 maximises the
    // window and any other value restores it when minimised.
    for (auto [item, action] : {std::pair{mWNorm, 1}, std::pair{mWMax, 2}}) {
        item->setCheckable(true);
        // triggered comes from the user's choice and not from setChecked, so setting the marks in
        // code does not store the settings again.
        connect(item, &QAction::triggered, this, [this, action](bool on) { ToggleAlarmAction(action, on); });
    }
    opt->addAction(text("Klang Voralarm"), this, [this] { ChooseSound(1); });
    opt->addAction(text("Klang Hauptalarm"), this, [this] { ChooseSound(2); });
    opt->addAction(text("Klang Bilddarstellung"), this, [this] { ChooseSound(3); });
    opt->addAction(text("EMail-Benachrichtigung"), this, [] { ShowEmailSettings(); });

    auto* display = menuBar()->addMenu(text("Darstellung"));
    mrekursiv = display->addAction(text("Anzeige aller untergeordneten Elemente"));
    mrekursiv->setCheckable(true);
    connect(mrekursiv, &QAction::triggered, this, &TFTavCtrl::ToggleRecursive);
    mSize = display->addAction(text("automatische Grössenausrichtung"));
    mSize->setCheckable(true);
    connect(mSize, &QAction::triggered, this, &TFTavCtrl::ToggleAutosize);
    mSurface = display->addMenu(text("Oberfläche"));
    display->addAction(text("Anzeige Bild"), this, [] { AskPictureTimeout(); });

    auto* list = menuBar()->addAction(text("Alarmliste"));
    connect(list, &QAction::triggered, this, [this] { ShowAlarmList(this); });
    auto* users = menuBar()->addMenu(text("Benutzer"));
    // text is captured by copy because the lambda runs long after buildMenu has returned.
    users->addAction(QStringLiteral("TavControl"), this, [this, text] {
        ShowUserRightsDialog(text("Benutzerrechte") + QLatin1Char(' ') + text("TAVControl"), RightTavControl, this);
    });
    users->addAction(QStringLiteral("TavControlConfig"), this, [this, text] {
        ShowUserRightsDialog(text("Benutzerrechte") + QLatin1Char(' ') + text("TAVControlConfig"), RightTavControlConfig,
                             this);
    });
    auto* about = menuBar()->addAction(text("Über"));
    connect(about, &QAction::triggered, this, [] { ShowAboutDialog(); });
}

// When the centre does not start, the blink timer is stopped and the centre released again before
// false is returned; pictures, tree and skin are then never loaded.
bool TFTavCtrl::FormCreate() {
    m_centre = std::make_unique<TControlCentre>(this);
    Timer1->start();
    if (!m_centre->Start()) {
        Closing = true;
        Timer1->stop();
        m_centre.reset();
        return false;
    }
    // The pictures come before the tree, because BuildTree takes its icons from them. The settings
    // come before the skin, because LoadSkin rebuilds the buttons with the stored column setting.
    LoadPictures();
    BuildTree();
    applySettings();
    for (const QString& entry : SkinEntries(SkinsFolder()))
        mSurface->addAction(entry, this, [this, entry] { ChooseSkin(entry); });
    LoadSkin(GetDefault(SkinKey, DefaultSkin));
    Relayout();
    return true;
}

void TFTavCtrl::applySettings() {
    const TAlarmActionChecks checks = AlarmActionChecks();
    mWNorm->setChecked(checks.Restore);
    mWMax->setChecked(checks.Maximise);
    m_ready = true;
    m_splitter->setSizes({GetDefaultInt(TreeWidthKey, DefaultTreeWidth), std::max(100, width() - DefaultTreeWidth)});
    Recursive = GetDefaultBool(RecursiveKey, false);
    mrekursiv->setChecked(Recursive);
    Autosize = GetDefaultInt(AutosizeKey, 0);
    // The value 0 stands for automatic columns and shows as a checked item.
    mSize->setChecked(Autosize == 0);
}

// The destructor calls this as well, so it may run twice: stopping a stopped timer and resetting
// an empty pointer do nothing.
void TFTavCtrl::FormDestroy() {
    Closing = true;
    if (Timer1)
        Timer1->stop();
    // The threads end before the widgets they report to.
    m_centre.reset();
}

QWidget* TFTavCtrl::makePanel(const QString& title, QWidget* body, QWidget* parent) {
    auto* panel = new QWidget(parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* head = new TSHeader(title, panel);
    head->setFixedHeight(PanelTitleHeight);
    layout->addWidget(head);
    body->setParent(panel);
    layout->addWidget(body);
    return panel;
}

void TFTavCtrl::LoadImages(const QString& folder) {
    m_treeImages.LoadImages(folder);
    // The icon cache is keyed by picture numbers, which may mean other pictures after loading, so
    // the cached icons are dropped.
    m_icons.clear();
}

// Both folders are loaded into the same picture list. The logo label stays hidden when its file
// cannot be loaded.
void TFTavCtrl::LoadPictures() {
    LoadImages(QDir::current().filePath(PortPicturesFolder));
    LoadImages(QDir::current().filePath(SymbolPicturesFolder));
    QPixmap logo;
    if (logo.load(QDir::current().filePath(LogoFile))) {
        Logo->setPixmap(logo);
        Logo->show();
    }
}

// Icons are built once for each pair of picture numbers, so the blinking tree does not mask the
// same pictures again on every tick.
QIcon TFTavCtrl::treeIcon(int image, int selectedImage) {
    auto it = m_icons.find({image, selectedImage});
    if (it == m_icons.end()) {
        QIcon icon(TreePixmap(m_treeImages.Picture(image)));
        if (selectedImage != image)
            icon.addPixmap(TreePixmap(m_treeImages.Picture(selectedImage)), QIcon::Selected);
        it = m_icons.emplace(std::pair{image, selectedImage}, icon).first;
    }
    return it->second;
}

QIcon TFTavCtrl::nodeIcon(int nodeId) {
    const TNodeRow* row = m_nodes.Find(nodeId);
    const auto [image, selected] = m_treeImages.NodeImages(row ? row->ImagePath : QString());
    return treeIcon(image, selected);
}

void TFTavCtrl::BuildTree() {
    TreeMain->clear();
    // clear has deleted all tree items, the database line among them, so the pointer must be
    // dropped or ShowDatabaseAway would use a deleted item.
    m_awayItem = nullptr;
    m_marks.clear();
    try {
        m_nodes = TNodeTable::Load();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("BuildTree %"), e.message());
        return;
    }
    std::map<int, QTreeWidgetItem*> items;
    for (const TNodeRow* row : m_nodes.FolderTree()) {
        // A parent has to come before its children in FolderTree. A row whose parent is not in the
        // map yet, or not at all, becomes a top-level line.
        auto parent = items.find(row->Parent);
        auto* item = parent == items.end() ? new QTreeWidgetItem(TreeMain) : new QTreeWidgetItem(parent->second);
        item->setText(0, row->Text);
        item->setIcon(0, nodeIcon(row->Id));
        item->setData(0, NodeIdRole, row->Id);
        items[row->Id] = item;
    }
    TreeMain->expandAll();
    // The warning line went with the old items and is put back while the database is still away.
    if (m_centre && m_centre->DatabaseAway())
        ShowDatabaseAway(true);
}

QTreeWidgetItem* TFTavCtrl::FindNode(int nodeId) const {
    for (QTreeWidgetItemIterator it(TreeMain); *it; ++it)
        if ((*it)->data(0, NodeIdRole).toInt() == nodeId)
            return *it;
    return nullptr;
}

// Gives -1 both without a current line and on the database line, so callers need one test, id >=
// 0, to know that a folder is chosen.
int TFTavCtrl::currentNodeId() const {
    QTreeWidgetItem* item = TreeMain->currentItem();
    return item ? item->data(0, NodeIdRole).toInt() : -1;
}

void TFTavCtrl::TreeMainChange(QTreeWidgetItem* item) {
    if (item && item == m_awayItem)
        return; // the shown folder stays
    // Emptied before the query, so a failed FillPorts leaves a folder without buttons and not the
    // ports of the previous one.
    m_ports.clear();
    if (!item)
        return;
    HeaderPanel->setText(item->text(0));
    const int id = item->data(0, NodeIdRole).toInt();
    const TNodeRow* row = m_nodes.Find(id);
    const auto heights = row ? FolderPanelHeights(row->HCtrl, row->HInfo, m_controlHeight, m_infoHeight) : std::nullopt;
    // A control height of 0 makes placePanels split the space by itself.
    m_controlHeight = heights ? heights->Control : 0;
    m_infoHeight = heights ? heights->Info : 0;
    try {
        m_ports = FillPorts(m_nodes, id, Recursive);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("FillPorts %"), e.message());
    }
    // The panels are placed first because the column count in RebuildDisplay depends on their
    // width. The rebuild is still needed after it, as Relayout rebuilds only when the column count
    // has changed.
    Relayout();
    RebuildDisplay();
}

// A controller that is not in the container counts as down, just like one with its error flag set.
bool TFTavCtrl::controllerUp(const QString& zelId) const {
    tzelbaserec* rec = m_centre && m_centre->Container() ? m_centre->Container()->FindController(zelId) : nullptr;
    return rec && !rec->Error.load();
}

TImageGraph* TFTavCtrl::createButton(const TPORTDEF& p) {
    TImageGraph* b = nullptr;
    if (!p.Switchable()) {
        b = new TImageGraph;
        b->SetImages(m_state);
    } else {
        auto* button = p.TriState ? new TTriStateGraph : new TButtonGraph;
        button->SetImages(p.TriState ? m_tri : m_btn);
        // The port is captured by copy, since m_ports is replaced when another folder is chosen.
        // The button pointer stays valid because the callback is a member of that same button.
        button->On_Click = [this, p, button] { switchPort(p, button); };
        b = button;
    }
    b->SetAlarms(m_alarm);
    b->SetText(p.PortName.left(255));
    b->SetColor(QColor(192, 192, 192));
    b->setToolTip(p.PortName + QLatin1Char(':') + p.ZelId + QLatin1Char('[') + TerminalName(p.Input, p.PortNo) +
                  QLatin1Char(']'));
    b->On_AlarmClick = [this, p] { acknowledge(p); };
    if (m_centre) {
        // Alarms raised while another folder was shown had no button here, so a new button fetches
        // its alarm state from the alarm thread.
        const MYALARM* alarm =
            m_centre->Engine().Thread().FindAlarm(p.ZelId, p.ZelNo, p.PortNo, p.Input);
        b->SetAlarmState(alarm ? alarm->GetAlarmState() : 0);
        b->SetDisabled(!controllerUp(p.ZelId));
    }
    return b;
}

void TFTavCtrl::RebuildDisplay() {
    // Emptied before the grids, because removing the rows destroys the buttons and these pointers
    // would be left dangling for the blink timer.
    m_buttons.clear();
    for (QTableWidget* g : {InGrid, OutGrid}) {
        g->clearContents();
        g->setRowCount(0);
    }
    const int columns = ButtonColumns(Autosize, gridWidth());
    // Gives each port its row and column and returns the rows needed, first for the inputs grid
    // and second for the outputs grid.
    const auto rows = PlacePorts(m_ports, columns);
    InGrid->setColumnCount(columns);
    OutGrid->setColumnCount(columns);
    // A grid without ports still keeps one empty row.
    InGrid->setRowCount(std::max(1, rows.first));
    OutGrid->setRowCount(std::max(1, rows.second));
    for (const TPORTDEF& p : m_ports) {
        TImageGraph* b = createButton(p);
        (p.Switchable() ? OutGrid : InGrid)->setCellWidget(p.Row, p.Col, b);
        // The grid owns the button as its cell widget; the map only refers to it.
        m_buttons[p.Key()] = b;
    }
    DebugTrace(QStringLiteral("updateall"));
    // Every record reports every port once: the new buttons show the current states.
    if (m_centre && m_centre->Container() && !m_ports.empty())
        m_centre->Container()->RefreshAll();
}

void TFTavCtrl::switchPort(const TPORTDEF& port, TImageGraph* button) {
    if (!m_centre || button->Disabled())
        return;
    const TOutputSwitch sw(m_centre->Container());
    // The button's picture is not changed here. The state sent is merely noted, and the picture
    // follows when the controller reports the port through ShowPortState. When nothing was sent,
    // the earlier note stays.
    if (const auto sent = sw.Switch(port, button->NextState()))
        button->Exspected = *sent;
}

void TFTavCtrl::acknowledge(const TPORTDEF& port) {
    if (!m_centre)
        return;
    m_ready = false;
    m_centre->Engine().Acknowledge(port.ZelId, quint8(port.ZelNo), port.Input, quint8(port.PortNo));
    m_ready = true;
}

// A port of the shown folder updates its button and the state line; a report for any other port
// clears the line.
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

void TFTavCtrl::PortChanged(const QString& name, quint8 group, quint8 port, quint8 state) {
    // Only groups 0 to 3 are translated into a terminal number and a direction; a report with a
    // higher group is dropped.
    if (group > 3)
        return;
    if (!TreeMain->currentItem()) {
        StateLine->clear();
        return;
    }
    quint8 zelNo = 1;
    bool input = true;
    GroupToPort(group, zelNo, input);
    // The buttons are stored under TPORTDEF::Key but looked up with AlarmKey here, so both must
    // build the same text for the same port.
    ShowPortState(TAlarmThread::AlarmKey(name, zelNo, input, port), state);
}

void TFTavCtrl::AddAlarmLine(const QString& line) {
    // The rows show sorted by the first column: the new line's row is where its item went.
    const int item = AlarmList->AddItem(line);
    for (int row = 0; row < AlarmList->Rows().RowCount(); ++row) {
        // The item number and the row differ once the list is sorted: item 7 may stand in row 0.
        // Selecting by item number would mark a wrong line.
        if (AlarmList->ItemIndexOfRow(row) == item) {
            AlarmList->SetSelectedIx(row);
            AlarmList->scrollTo(AlarmList->model()->index(row, 0));
            break;
        }
    }
}

// An alarm of a port outside the shown folder changes nothing here; createButton asks for its
// state when that folder is opened.
void TFTavCtrl::ShowPortAlarm(const QString& name, quint8 zelNo, bool input, quint8 port, quint8 state) {
    if (auto it = m_buttons.find(TAlarmThread::AlarmKey(name, zelNo, input, port)); it != m_buttons.end())
        it->second->SetAlarmState(state);
}

void TFTavCtrl::EnableControllerButtons(const QString& name, bool enabled) {
    for (const TPORTDEF& p : m_ports)
        if (p.ZelId == name)
            if (auto it = m_buttons.find(p.Key()); it != m_buttons.end())
                it->second->SetDisabled(!enabled);
}

void TFTavCtrl::SetStateLine(const QString& text) { StateLine->setText(text); }

// Both branches test m_awayItem, so repeated reports of the same state neither add a second line
// nor delete one twice.
void TFTavCtrl::ShowDatabaseAway(bool away) {
    if (away && !m_awayItem) {
        // A line of its own above the folders, which cannot be selected.
        m_awayItem = new QTreeWidgetItem;
        m_awayItem->setText(0, TranslateText(DatabaseUnreachableText));
        m_awayItem->setIcon(0, style()->standardIcon(QStyle::SP_MessageBoxWarning));
        m_awayItem->setData(0, NodeIdRole, NoNodeId);
        m_awayItem->setFlags(Qt::ItemIsEnabled);
        TreeMain->insertTopLevelItem(0, m_awayItem);
    } else if (!away && m_awayItem) {
        // Deleting a tree item also takes it out of the tree.
        delete m_awayItem;
        m_awayItem = nullptr;
    }
}

void TFTavCtrl::WindowAction(int action) {
    if (action == 2)
        showMaximized();
    else if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TFTavCtrl::SetTreeMark(int nodeId, bool on) {
    if (on) {
        // Setting a mark only notes the folder; its icon changes with the next timer tick.
        m_marks.insert(nodeId);
        return;
    }
    // Once erased, the folder is no longer visited by the timer, so its normal icon is restored
    // here or the blink picture could remain.
    m_marks.erase(nodeId);
    if (QTreeWidgetItem* item = FindNode(nodeId))
        item->setIcon(0, nodeIcon(nodeId));
}

void TFTavCtrl::ShowPersonPicture(const TLineEvent& event) {
    // Created with the first event and used again for later ones, as a child of this window.
    if (!m_img)
        m_img = new TFImg(this);
    m_img->ShowEvent(event);
}

void TFTavCtrl::Timer1Timer() {
    m_blinkPhase = !m_blinkPhase;
    // A marked folder that has no line in the tree is passed over.
    for (int id : m_marks)
        if (QTreeWidgetItem* item = FindNode(id))
            item->setIcon(0, m_blinkPhase ? treeIcon(TTreeImages::BlinkImage, TTreeImages::BlinkImage) : nodeIcon(id));
    // Tree marks and alarm buttons share one phase and so blink together. Buttons without an alarm
    // are left alone.
    for (auto& [key, button] : m_buttons) {
        if (button->AlarmState() == 0)
            continue;
        if (m_blinkPhase)
            button->BlinkOn();
        else
            button->BlinkOff();
    }
}

bool TFTavCtrl::LoadSkin(const QString& name) {
    const auto skin = FindSkin(SkinsFolder(), name);
    if (skin) {
        // A picture is replaced only when its file loads. A skin that lacks one keeps the picture
        // in use so far, which may come from the skin chosen before.
        const auto load = [](const QString& file, QPixmap& target) {
            QPixmap p;
            if (!file.isEmpty() && p.load(file))
                target = p;
        };
        load(skin->State, m_state);
        load(skin->Button, m_btn);
        load(skin->TriState, m_tri);
        load(skin->Alarm, m_alarm);
    }
    // Each button holds its own strips, so new pictures show only on newly made buttons. The
    // rebuild also runs when no skin was found.
    RebuildDisplay();
    return skin.has_value();
}

void TFTavCtrl::ChooseSkin(const QString& caption) {
    // An unknown skin is not stored, so the next start does not ask for it.
    if (LoadSkin(caption))
        SetDefault(SkinKey, PlainSkinName(caption));
}

void TFTavCtrl::ToggleAlarmAction(int action, bool checked) {
    // The prefix tav:: is needed: without it the name would find this member function and not the
    // free one.
    const TAlarmActionChecks checks = tav::ToggleAlarmAction(action, checked);
    // Both marks are set from the result, so the menu shows the stored choice even where one
    // action affects the other.
    mWNorm->setChecked(checks.Restore);
    mWMax->setChecked(checks.Maximise);
}

void TFTavCtrl::ToggleRecursive(bool checked) {
    Recursive = checked;
    SetDefaultBool(RecursiveKey, checked);
    // Runs the current folder through the same path as a new choice, so its ports are read again
    // with or without the subfolders.
    TreeMainChange(TreeMain->currentItem());
}

void TFTavCtrl::ToggleAutosize(bool checked) {
    // The click has already flipped the mark; it is set again to what the function returns, and
    // the column setting is then read back from the defaults.
    mSize->setChecked(tav::ToggleAutosize(checked, AskColumns));
    Autosize = GetDefaultInt(AutosizeKey, 0);
    Relayout();
    RebuildDisplay();
}

void TFTavCtrl::ChooseSound(int n) {
    m_ready = false;
    tav::ChooseSound(n, SoundsFolder());
    m_ready = true;
}

void TFTavCtrl::PanelDrag(bool controlPanel, int y) {
    // The height left for panels between header and state line: a right side of 624 pixels gives
    // 624 - 24 - 20 = 580.
    const int room = m_right->height() - HeaderHeight - StateLineHeight;
    const int height = PanelDragHeight(y, PanelTitleHeight, room);
    (controlPanel ? m_controlHeight : m_infoHeight) = height;
    // A panel without a height of its own gets the one it has on screen. Otherwise placePanels
    // would see a control height of 0 and split the space anew, undoing the drag.
    if (!controlPanel && m_controlHeight <= 0)
        m_controlHeight = PanelControl->height();
    if (controlPanel && m_infoHeight <= 0)
        m_infoHeight = PanelInfo->height();
    Relayout();
    // The height belongs to the folder, so nothing is stored while no folder or only the database
    // line is current.
    if (const int id = currentNodeId(); id >= 0)
        m_nodes.StorePanelHeight(id, controlPanel, height);
}

int TFTavCtrl::gridWidth() const {
    // The panel's width is set at once; the grid's own follows only with its layout.
    return PanelInfo->width() - 2 * InGrid->frameWidth() - InGrid->verticalScrollBar()->sizeHint().width();
}

void TFTavCtrl::Relayout() {
    if (!m_right)
        return;
    // Has to come first, as gridWidth reads the panel width set here. RebuildDisplay does not call
    // Relayout, so the two cannot loop.
    placePanels();
    // The grids' column count follows the width.
    if (ButtonColumns(Autosize, gridWidth()) != InGrid->columnCount())
        RebuildDisplay();
}

void TFTavCtrl::placePanels() {
    const int h = m_right->height();
    const int w = m_right->width();
    TPanelLayout s = SetPanelHeights(m_controlHeight, m_infoHeight, h, HeaderHeight, StateLineHeight);
    // Wanted heights that are missing or do not fit above the state line are replaced by the
    // standard split.
    if (m_controlHeight <= 0 || PanelsOverflow(s, h, StateLineHeight))
        s = SplitPanels(h, HeaderHeight, StateLineHeight);
    // The heights really used are written back, so the next layout or drag starts from what is on
    // screen.
    m_controlHeight = s.ControlHeight;
    m_infoHeight = s.InfoHeight;
    // One pixel less than the reserved 24 leaves a thin gap below the header.
    HeaderPanel->setGeometry(0, s.HeaderTop, w, HeaderHeight - 1);
    PanelControl->setGeometry(0, s.ControlTop, w, s.ControlHeight);
    PanelInfo->setGeometry(0, s.InfoTop, w, s.InfoHeight);
    PanelAlarm->setGeometry(0, s.AlarmTop, w, s.AlarmHeight);
    StateLine->setGeometry(0, h - StateLineHeight, w, StateLineHeight);
    // The list's column header is a sibling widget and does not move with the list, so it is
    // aligned after each new placing.
    AlarmList->AlignHeader();
}

bool TFTavCtrl::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_right && e->type() == QEvent::Resize && !Closing) {
        placePanels();
        // start on a running timer begins its wait again, so a long drag of the window edge moves
        // the panels at once but leads to one full Relayout, 300 ms after the last resize.
        Timer2->start();
    }
    // The position is relative to the watched panel, so y measures the new height from that
    // panel's top. The event is not consumed but goes on to the base class.
    if ((watched == PanelControl || watched == PanelInfo) && e->type() == QEvent::MouseButtonRelease)
        PanelDrag(watched == PanelControl, static_cast<QMouseEvent*>(e)->position().toPoint().y());
    return TMainForm::eventFilter(watched, e);
}

} // namespace tav
