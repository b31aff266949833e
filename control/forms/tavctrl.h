#pragma once
// The control centre's main window "TavControl": the node tree on the left; on the right the node
// header, the switchable outputs ("Kontrollfunktionen"), the display ports ("Anzeige"), the alarm
// list ("Alarm") and the state line. The window shows what the alarm engine and the controller
// records report (IControlView); the rules live in control/ctrlstart.h, control/ctrlsettings.h,
// control/portdefs.h, control/ctrllayout.h, control/outputswitch.h and control/alarmlist.h.
#include "control/alarms.h"
#include "control/ctrllayout.h"
#include "control/ctrlpictures.h"
#include "control/portdefs.h"
#include "foundation/forms/formbases.h"
#include "foundation/forms/kitcontrols.h"
#include "foundation/forms/lbox.h"

#include <QIcon>
#include <QPixmap>

#include <functional>
#include <map>
#include <memory>
#include <set>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tav {

class TControlCentre;
class TFImg;
class TImageGraph;

class TFTavCtrl : public TMainForm, public IControlView {
    Q_OBJECT
public:
    explicit TFTavCtrl(QWidget* parent = nullptr);
    ~TFTavCtrl() override; // FormDestroy

    // The start: controllers, threads and alarm thread, the tree, the settings and the skin.
    // False when the program ends (the reason was shown).
    bool FormCreate();
    // Ends the alarm thread and the connection threads and waits for them.
    void FormDestroy();

    QLabel* Logo = nullptr; // above the tree, shown once controllogo.bmp was read
    TSTreeView* TreeMain = nullptr;
    QLabel* HeaderPanel = nullptr;
    QWidget* PanelControl = nullptr;
    QWidget* PanelInfo = nullptr;
    QWidget* PanelAlarm = nullptr;
    QTableWidget* OutGrid = nullptr;
    QTableWidget* InGrid = nullptr;
    TLbox* AlarmList = nullptr; // five columns, sorted by the first
    QLabel* StateLine = nullptr;
    QAction* mWNorm = nullptr;
    QAction* mWMax = nullptr;
    QAction* mrekursiv = nullptr;
    QAction* mSize = nullptr;
    QMenu* mSurface = nullptr;
    QTimer* Timer1 = nullptr; // blink
    QTimer* Timer2 = nullptr; // delayed relayout
    bool Recursive = false;
    int Autosize = 0;
    bool Closing = false;
    // The column dialog; tests answer it themselves.
    std::function<int()> AskColumns;

    // Adds the pictures of a folder and its sub-folders to the tree's pictures.
    void LoadImages(const QString& folder);
    // The pictures below the current folder: the tree's (bitmaps/ports, then bitmaps/symbols)
    // and the logo. What is missing is drawn.
    void LoadPictures();
    const TTreeImages& TreeImages() const { return m_treeImages; }
    // Reads tblnodes once and fills the tree with its folders, each with the pictures of its
    // picture folder.
    void BuildTree();
    // Shows the ports of the folder.
    void TreeMainChange(QTreeWidgetItem* item);
    // The buttons of the shown folder by port key.
    const std::map<QString, TImageGraph*>& Buttons() const { return m_buttons; }
    const std::vector<TPORTDEF>& PortDefs() const { return m_ports; }
    // Shows a reported state on the port's button and in the state line.
    void ShowPortState(const QString& key, int reported);
    void RebuildDisplay();
    void Relayout();
    // A skin folder's pictures replace the current ones; false when it is not there.
    bool LoadSkin(const QString& name);
    // The menu items of the settings.
    void ToggleAlarmAction(int action, bool checked);
    void ToggleRecursive(bool checked);
    void ToggleAutosize(bool checked);
    void ChooseSkin(const QString& caption);
    void ChooseSound(int n);
    // A panel dragged to the height y (control panel or display panel).
    void PanelDrag(bool controlPanel, int y);
    // One blink step: alarmed buttons and marked tree nodes.
    void Timer1Timer();
    bool BlinkPhase() const { return m_blinkPhase; }
    bool NodeMarked(int nodeId) const { return m_marks.count(nodeId) > 0; }
    QTreeWidgetItem* FindNode(int nodeId) const;
    TControlCentre* Centre() const { return m_centre.get(); }
    TFImg* PictureWindow() const { return m_img; }

    // IControlView
    void PortChanged(const QString& name, quint8 group, quint8 port, quint8 state) override;
    void AddAlarmLine(const QString& line) override;
    void ShowPortAlarm(const QString& name, quint8 zelNo, bool input, quint8 port, quint8 state) override;
    void EnableControllerButtons(const QString& name, bool enabled) override;
    void SetStateLine(const QString& text) override;
    void WindowAction(int action) override;
    void SetTreeMark(int nodeId, bool on) override;
    bool Ready() const override { return m_ready && !Closing; }
    void ShowPersonPicture(const TLineEvent& event) override;
    void ShowDatabaseAway(bool away) override;
    // The tree's first line while the database cannot be reached; nullptr otherwise.
    QTreeWidgetItem* DatabaseAwayItem() const { return m_awayItem; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int gridWidth() const;
    // The panels at their heights; the column count follows in Relayout.
    void placePanels();
    // A panel: its title above the body.
    QWidget* makePanel(const QString& title, QWidget* body, QWidget* parent);
    void buildMenu();
    void applySettings();
    TImageGraph* createButton(const TPORTDEF& port);
    bool controllerUp(const QString& zelId) const;
    void acknowledge(const TPORTDEF& port);
    void switchPort(const TPORTDEF& port, TImageGraph* button);
    int currentNodeId() const;
    QWidget* m_right = nullptr;
    QSplitter* m_splitter = nullptr;
    int m_controlHeight = 0, m_infoHeight = 0; // 0: split in thirds
    TNodeTable m_nodes;
    std::vector<TPORTDEF> m_ports;
    std::map<QString, TImageGraph*> m_buttons;
    std::unique_ptr<TControlCentre> m_centre;
    TFImg* m_img = nullptr;
    QTreeWidgetItem* m_awayItem = nullptr;
    bool m_ready = false;
    bool m_blinkPhase = false;
    std::set<int> m_marks;
    QPixmap m_state, m_btn, m_tri, m_alarm; // the pictures of the buttons (skin)
    TTreeImages m_treeImages;
    std::map<std::pair<int, int>, QIcon> m_icons; // (picture, selected picture) -> icon
    // The icon of the tree's pictures, drawn on the tree's background.
    QIcon treeIcon(int image, int selectedImage);
    // The node's own icon (not blinking).
    QIcon nodeIcon(int nodeId);
};

} // namespace tav
