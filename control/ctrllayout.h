#pragma once
// The layout arithmetic of the control centre's window, free of widgets: the heights of the
// control, display and alarm panels, the split in thirds, the height a folder keeps, the panel
// drag and the number of button columns of a grid.
#include <optional>
#include <vector>

namespace tav {

// Room the panels leave at least for the alarm panel and the gaps.
constexpr int PanelReserve = 105;
constexpr int AlarmPanelGap = 6;
constexpr int PanelDragMargin = 5;
constexpr int ButtonColumnWidth = 96;

struct TPanelLayout {
    int HeaderTop = 1;
    int ControlTop = 0, ControlHeight = 0;
    int InfoTop = 0, InfoHeight = 0;
    int AlarmTop = 0, AlarmHeight = 0;
};

// Panels of the given heights under the node header; when both do not leave room for the alarm
// panel they share what is left in halves. The alarm panel fills the rest less 6 pixels.
TPanelLayout SetPanelHeights(int control, int info, int clientHeight, int headerHeight, int stateLineHeight);
// Control and display panel a third each of what header and state line leave.
TPanelLayout SplitPanels(int clientHeight, int headerHeight, int stateLineHeight);
// The heights a folder asks for from its stored hctrl and hinfo: nothing (split in thirds) when
// neither is above 0; a value of 0 keeps the current height of that panel.
struct TPanelHeights {
    int Control = 0, Info = 0;
};
std::optional<TPanelHeights> FolderPanelHeights(int hctrl, int hinfo, int currentControl, int currentInfo);
// The height a dragged panel takes from the mouse-up position: at least its header + 5 and at
// most what leaves 5 pixels of the room for the rest.
int PanelDragHeight(int mouseY, int panelHeaderHeight, int room);
// Button columns of a grid: the "Autosize" setting, or when 0 as many as fit, at least one.
int ButtonColumns(int autosize, int gridWidth);
// One column of a list: the German caption and the width in pixels.
struct TAlarmListColumn {
    const char* Caption;
    int Width;
};
// The alarm list's five columns: "Steuerung" 150, "Typ" 200, "Zeit" 130 (wider when the time
// text needs it, so it is never cut), "Port" 130 and "Benutzer" the rest of the list's width,
// at least 50.
std::vector<TAlarmListColumn> AlarmListColumns(int listWidth, int timeTextWidth);

// True when the panels reach below the client area.
bool PanelsOverflow(const TPanelLayout& l, int clientHeight, int stateLineHeight);

} // namespace tav
