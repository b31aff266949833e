#pragma once
// The control centre's main window "TavControl": the node tree on the left; on the right the node
// header, the switchable outputs ("Kontrollfunktionen"), the display ports ("Anzeige"), the alarm
// list ("Alarm") and the state line. The rules live in control/portdefs.h, control/ctrllayout.h
// and control/alarmlist.h.
#include "control/ctrllayout.h"
#include "control/portdefs.h"
#include "foundation/forms/formbases.h"

#include <map>

class QLabel;
class QSplitter;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tav {

class TImageGraph;

class TFTavCtrl : public TMainForm {
    Q_OBJECT
public:
    explicit TFTavCtrl(QWidget* parent = nullptr);
    ~TFTavCtrl() override;

    QTreeWidget* TreeMain = nullptr;
    QLabel* HeaderPanel = nullptr;
    QWidget* PanelControl = nullptr;
    QWidget* PanelInfo = nullptr;
    QWidget* PanelAlarm = nullptr;
    QTableWidget* OutGrid = nullptr;
    QTableWidget* InGrid = nullptr;
    QTreeWidget* AlarmList = nullptr;
    QLabel* StateLine = nullptr;
    bool Recursive = false;
    int Autosize = 0;

    // Reads tblnodes once and fills the tree with its folders.
    void BuildTree();
    // Shows the ports of the folder.
    void TreeMainChange(QTreeWidgetItem* item);
    // One line of the alarm list: "zelid|type|time|port|user".
    void AddAlarmLine(const QString& line);
    // The buttons of the shown folder by port key.
    const std::map<QString, TImageGraph*>& Buttons() const { return m_buttons; }
    const std::vector<TPORTDEF>& PortDefs() const { return m_ports; }
    // Shows a reported state on the port's button and in the state line.
    void ShowPortState(const QString& key, int reported);
    void RebuildDisplay();
    void Relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    int gridWidth() const;
    QWidget* makePanel(const QString& title, QWidget* body, QWidget* parent);
    QWidget* m_right = nullptr;
    QSplitter* m_splitter = nullptr;
    int m_controlHeight = 0, m_infoHeight = 0; // 0: split in thirds
    TNodeTable m_nodes;
    std::vector<TPORTDEF> m_ports;
    std::map<QString, TImageGraph*> m_buttons;
};

} // namespace tav
