/*
 * Builds the main window and ties the navigation tree to the pages and actions behind its entries.
 * The constructor creates the pages, the navigation over them, the tree and the menu in that
 * order, then runs the start-up checks and fills the tree. Picking an entry passes through two
 * tree callbacks: BeforeEntry moves the selection ahead of an action, and EntryShown puts tree and
 * page back on the heading afterwards. RegisterConfigurationNavigation supplies the page factories
 * and action handlers; it belongs before the window is constructed, because the constructor
 * already shows entry 0.
 */
#include "configuration/forms/mainwindow.h"
#include "configuration/forms/accessimportdlg.h"
#include "configuration/forms/otherdbimport.h"
#include "configuration/forms/textimportdlg.h"
#include "configuration/forms/timeexportdlg.h"
#include "configuration/legacyimport.h"
#include "configuration/persmod.h"

#include "configuration/forms/groupdlg.h"
#include "configuration/forms/infopages.h"
#include "configuration/forms/overviewpages.h"
#include "configuration/forms/protocoldlg.h"
#include "configuration/forms/parameterdlg.h"
#include "configuration/forms/userdlg.h"
#include "controllers/forms/fgatedlg.h"
#include "controllers/forms/fnetworks.h"
#include "controllers/forms/fsyncdialog.h"
#include "controllers/forms/fsysinfo.h"
#include "controllers/netchecks.h"
#include "controllers/presynccheck.h"
#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/forms/aboutbox.h"
#include "foundation/forms/helpkey.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/locks.h"
#include "foundation/messages.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTreeWidgetItemIterator>

namespace tav {

// Called at the very end of the constructor, so it has to be set before the window is created;
// setting it later has no effect on that window.
std::function<void(Tftavik&)> Tftavik::AfterCreate;

namespace {
constexpr int kClientWidth = 760;
constexpr int kClientHeight = 474;
constexpr int kTreeWidth = 180;

// Draws a 16 x 16 picture in code, so no image resource is needed. A heading becomes a folder and
// a child a rounded square; the open form is lighter and gets a front flap or a white dot.
QIcon drawIcon(const QColor& fill, bool open, bool heading)
{
    QPixmap pix(16, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(fill.darker(160));
    p.setBrush(open ? fill.lighter(130) : fill);
    if (heading) {
        // a folder: tab and body
        p.drawRect(1, 3, 6, 3);
        p.drawRect(1, 5, 13, 9);
        if (open) {
            p.setBrush(fill.lighter(160));
            p.drawRect(3, 8, 12, 6);
        }
    }
    else {
        p.drawRoundedRect(2, 2, 11, 11, 3, 3);
        if (open) {
            p.setBrush(Qt::white);
            p.drawEllipse(QPoint(7, 7), 2, 2);
        }
    }
    return QIcon(pix);
}
} // namespace

// The order of the list is its contract: 0 and 1 are the closed and open heading, and child n,
// counted from 1, has its closed picture at 2n and its open one at 2n + 1. The third child thus
// uses 6 and 7. The count comes from NavigationTable, so a new child entry gets its pair without a
// change here.
QList<QIcon> Tftavik::NavigationImages()
{
    QList<QIcon> images{drawIcon(QColor(230, 180, 60), false, true), drawIcon(QColor(230, 180, 60), true, true)};
    int children = 0;
    for (const NavEntry& e : NavigationTable())
        if (e.kind != NavKind::Heading)
            ++children;
    for (int n = 1; n <= children; ++n) {
        // Steps of 47 degrees keep neighbours apart in hue: child 1 gets 47, child 2 gets 94, and
        // child 8 wraps from 376 to 16. As 47 and 360 share no factor, no hue repeats within 360
        // children.
        const QColor colour = QColor::fromHsv((n * 47) % 360, 150, 200);
        images << drawIcon(colour, false, false) << drawIcon(colour, true, false);
    }
    return images;
}

Tftavik::Tftavik(QWidget* parent) : TMainForm(parent)
{
    setObjectName(QStringLiteral("ftavik"));
    HelpContext = 100;
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    // The designed client area is the smallest; a larger window gives tree and page the room.
    client->setMinimumSize(kClientWidth, kClientHeight);
    // No layout manages the tree inside the client area; eventFilter sees the resize through this
    // and adjusts the tree's height.
    client->installEventFilter(this);
    setCentralWidget(client);

    // Created first because the navigation is built on it, and the tree in turn on the navigation.
    // The members are declared in the same order, so the navigation is also destroyed before the
    // pages.
    m_pages = std::make_unique<TNavigationPages>(this);
    // BuildTree below reads the settings before anything uses them; reading them here as well
    // would cost each of them a second transaction at every start.
    m_navigation = std::make_unique<TNavigation>(*m_pages, NavigationSettings{});
    TreeView1 = new TNavigationTree(*m_navigation, client);
    TreeView1->setGeometry(0, 0, kTreeWidth, kClientHeight);
    TreeView1->setIndentation(23);
    TreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The column was laid out for a narrower face than this system's: the labels are set a
    // little narrower (and smaller where that is not enough, see fitTreeFont), so they fit beside
    // the scroll bar; one that still does not scrolls sideways instead of being cut.
    QFont treeFont = TreeView1->font();
    treeFont.setStretch(QFont::SemiCondensed);
    TreeView1->setFont(treeFont);
    TreeView1->setTextElideMode(Qt::ElideNone);
    TreeView1->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TreeView1->header()->setStretchLastSection(false);
    TreeView1->Images = NavigationImages();
    // An action's dialog opens with the tree already on the heading whose page stays visible.
    // (An action not built yet shows its placeholder page: the tree stays on it.)
    TreeView1->BeforeEntry = [this](int index) {
        NavAction action;
        int kind = 0;
        const int node = TMainWindowLogic::NodeAfterEntry(index);
        // Three conditions: the entry must hand over to another node, be an action, and have a
        // handler registered. Pages therefore keep their own selection.
        if (node != index && NavigationActionOf(index, action, kind) && HasNavigationHandler(action))
            TreeView1->SelectWithoutShowing(node);
    };
    TreeView1->EntryShown = [this](int index, NavOutcome outcome) { entryShown(index, outcome); };
    TreeView1->installEventFilter(this);
    // Must come before the resize below, which adds the menu bar's height to the window.
    createMenu();
    // Opens with the designed client area below the menu; the layout keeps it from getting smaller.
    resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());
    FinishCreate(); // loaded and placed before the start-up shows the first page

    // The logic reaches the dialog through this callback only, so it is set before the start-up
    // checks run.
    m_logic.SyncDialog = [] { ShowSyncDialog(); };
    OnCloseQuery = [this] {
        if (!m_closeChecked) {
            // Set before the checks run, so a further close request, even one arriving during
            // them, does not start them again.
            m_closeChecked = true;
            m_logic.RunCloseChecks();
        }
        return true; // the window always closes
    };

    // Without a client database the caption stays as it is.
    if (ClientDatabase)
        setWindowTitle(MainWindowCaption(GetAppName(), *ClientDatabase));
    // Runs before BuildTree, so the settings and the first page are read after the start-up
    // clean-ups.
    m_logic.RunStartupChecks();
    BuildTree();
    RunPersonModifierPlugin();
    if (AfterCreate)
        AfterCreate(*this);
}

Tftavik::~Tftavik() = default;

void Tftavik::BuildTree()
{
    try {
        // Replaces the empty settings from the constructor; it has to precede building the tree,
        // which depends on them.
        m_navigation->SetSettings(NavigationSettings::Read());
        TreeView1->BuildNavigationTree();
        TreeView1->expandAll();
        m_navigation->ShowNavigationNode(0);
    }
    catch (const std::exception& e) {
        ShowWarning(QStringLiteral("Fehler beim Starten des Programmes!|%"), ExceptionText(e));
    }
    // Outside the try block, so whatever part of the tree exists after a failure is still fitted.
    // An empty tree has a widest label of 0 and keeps the designed size.
    fitTreeFont();
    // The first node shows entry 0 already.
    if (TreeView1->topLevelItemCount() > 0)
        TreeView1->SelectWithoutShowing(NavigationIndex(TreeView1->topLevelItem(0)));
}

void Tftavik::fitTreeFont()
{
    // Each label with its indentation and picture beside the vertical scroll bar, at the largest
    // size down to two points below the face's own.
    const int room = kTreeWidth - 2 * TreeView1->frameWidth() - TreeView1->verticalScrollBar()->sizeHint().width();
    QFont font = TreeView1->font();
    // Taken from the application's font, not the tree's: otherwise each further BuildTree would
    // start from the already reduced size and shrink the labels again.
    const qreal designed = QApplication::font().pointSizeF();
    const int picture = std::max(16, TreeView1->iconSize().width());
    // With a designed size of 9 the tries are 9, 8.5, 8, 7.5 and 7. When none fits, the last one
    // stays in the font and is applied after the loop.
    for (qreal size = designed; size >= designed - 2; size -= 0.5) {
        font.setPointSizeF(size);
        const QFontMetrics metrics(font);
        int widest = 0;
        for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
            int depth = 1;
            for (const QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
                ++depth;
            // A top-level label has depth 1, its child 2. With an indentation of 23 and a picture
            // of 16, a child needs 46 + 16 + 12 = 74 pixels before its text; if the room is 162,
            // the text may take 88.
            widest = std::max(widest, depth * TreeView1->indentation() + picture + 12 +
                                          metrics.horizontalAdvance((*it)->text(0)));
        }
        if (widest <= room)
            break;
    }
    TreeView1->setFont(font);
}

void Tftavik::entryShown(int index, NavOutcome outcome)
{
    // Only an action that ran or was refused leaves the tree on an entry without a page of its
    // own; other outcomes keep the selection.
    if (outcome != NavOutcome::ActionRun && outcome != NavOutcome::Refused)
        return;
    // The tree goes back to the heading whose page is visible.
    const int node = TMainWindowLogic::NodeAfterEntry(index);
    if (node != index && TreeView1->SelectWithoutShowing(node))
        m_navigation->ShowNavigationNode(node);
}

// The caption must match exactly, including the ampersand: "&Beenden" is found, "Beenden" is not.
// The search is recursive, so items of submenus are found as well. Null when nothing matches.
QAction* Tftavik::MenuItem(const QString& caption) const
{
    for (QAction* a : MainMenu1->findChildren<QAction*>())
        if (a->objectName() == caption)
            return a;
    return nullptr;
}

void Tftavik::createMenu()
{
    MainMenu1 = new TSMenu(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    setMenuBar(MainMenu1);
    auto item = [this](QWidget* menu, const QString& caption, std::function<void()> run) {
        // Owned by the menu bar even when shown in a submenu, which keeps every item within
        // MenuItem's search.
        auto* a = new QAction(caption, MainMenu1);
        a->setObjectName(caption);
        connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
        menu->addAction(a);
        return a;
    };
    auto submenu = [this](const QString& caption) {
        QMenu* m = MainMenu1->addMenu(caption);
        m->menuAction()->setObjectName(caption);
        return m;
    };

    QMenu* file = submenu(QStringLiteral("&Datei"));
    item(file, QStringLiteral("Dialogsperre aufheben"), [this] { unlockDialogs(); });
    file->addSeparator();
    item(file, QStringLiteral("&Beenden"), [this] { close(); });
    item(MainMenu1, QStringLiteral("&Hilfe"), [] { ShowHelp(9999); });
    item(MainMenu1, QStringLiteral("Über"), [] { ShowAboutDialog(); });
    QMenu* system = submenu(QStringLiteral("System"));
    item(system, QStringLiteral("Systeminfo"), [] { ShowSystemInfo(); });
    // The lambdas run long after createMenu has returned, so they capture this text by value.
    const QString passed = QStringLiteral("Überprüfung fehlerfrei abgeschlossen.");
    item(system, QStringLiteral("Teste ZEL-Net"), [passed] {
        if (CheckZelNetInterfaces())
            ShowInfo(passed);
    });
    item(system, QStringLiteral("Teste Comm-Server"), [passed] {
        if (CheckCommServers())
            ShowInfo(passed);
    });
    item(system, QStringLiteral("Netzwerkkarte ändern"), [] { ShowAdapterChangeDialog(); });
}

void Tftavik::unlockDialogs()
{
    // The order of the conditions matters: nothing is unlocked before the user agrees, and the
    // success message needs a true result from UnlockAllDialogs.
    if (AskQuestion(QStringLiteral("Sie sollten die Sperrung der Dialoge nur aufheben,|wenn ein Programm nicht "
                                   "ordentlich beendet wurde.|Wollen Sie die Sperrung jetzt aufheben?")) &&
        UnlockAllDialogs())
        ShowInfo(QStringLiteral("Sperrung erfolgreich aufgehoben."));
}

void Tftavik::showEvent(QShowEvent* e)
{
    TMainForm::showEvent(e);
    // Shows the current page again each time the window appears. Nothing may escape from here,
    // since Qt does not support exceptions passing through its event handling.
    try {
        if (CurrentPage())
            ShowPage(CurrentPage());
    }
    catch (...) {
        // a page that cannot refresh now shows what it has
    }
}

bool Tftavik::eventFilter(QObject* watched, QEvent* event)
{
    // The tree is aligned left: the column's full height.
    if (watched == centralWidget() && event->type() == QEvent::Resize)
        TreeView1->setGeometry(0, 0, kTreeWidth, centralWidget()->height());
    if (watched == TreeView1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter move the keyboard focus from the tree into the page. Returning true
        // keeps the tree from acting on the key as well; without a page the key goes on as usual.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && CurrentPage()) {
            CurrentPage()->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return TMainForm::eventFilter(watched, event);
}

void RegisterConfigurationNavigation()
{
    RegisterOverviewPages();
    RegisterInfoPages();
    RegisterNavigationPage(QStringLiteral("TfGroupInfo"), [](QWidget* parent) {
        auto* page = new TfGroupInfo(parent);
        // The closure is stored in the page it points to, so the raw pointer does not outlive the
        // page's own callback. Activate follows whatever the dialog's result was.
        page->OnEdit = [page] {
            ShowGroupDialog();
            page->Activate();
        };
        return page;
    });
    RegisterNavigationPage(QStringLiteral("TfUserInfo"), [](QWidget* parent) { return new TfUserInfo(parent); });
    RegisterNavigationPage(QStringLiteral("TfNetworkInfo"), [](QWidget* parent) { return new TfNetworkInfo(parent); });
    RegisterNavigationPage(QStringLiteral("Tfgateinfo"), [](QWidget* parent) { return new Tfgateinfo(parent); });
    RegisterNavigationPage(QStringLiteral("TfParameterInfo"), [](QWidget* parent) { return new TfParameterInfo(parent); });
    // Each handler ignores the entry number and passes on the dialog's result. Registration also
    // matters to BeforeEntry: an action without a handler does not move the tree in advance.
    SetNavigationHandler(NavAction::ConsistencyCheck, [](int) { return RunPreSyncCheck(); });
    SetNavigationHandler(NavAction::SyncDialog, [](int) { return ShowSyncDialog(); });
    SetNavigationHandler(NavAction::TextImport, [](int) { return ShowTextImport(); });
    SetNavigationHandler(NavAction::TimeExport, [](int) { return ShowTimeRecordingExport(); });
    SetNavigationHandler(NavAction::ImportDos, [](int) { return ImportLegacyDosData(); });
    SetNavigationHandler(NavAction::ImportWin, [](int) { return ShowAccessImport(); });
    SetNavigationHandler(NavAction::ImportDatabase, [](int) { return ImportFromOtherDatabase(); });
    RegisterProtocolNavigation();
}

} // namespace tav
