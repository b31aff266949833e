/*
 * Computes panel positions, drag limits and list columns from plain pixel numbers, with no state
 * kept between calls. SplitPanels hands its thirds to SetPanelHeights, which stacks the panels
 * from top to bottom and gives the alarm panel the rest.
 */
#include "control/ctrllayout.h"

#include <algorithm>

namespace tav {

TPanelLayout SetPanelHeights(int control, int info, int clientHeight, int headerHeight, int stateLineHeight) {
    const int avail = clientHeight - headerHeight - stateLineHeight;
    if (control + info > avail - PanelReserve)
        control = info = std::max(0, (avail - PanelReserve) / 2);
    TPanelLayout l;
    l.ControlTop = l.HeaderTop + headerHeight;
    l.ControlHeight = control;
    l.InfoTop = l.ControlTop + control;
    l.InfoHeight = info;
    l.AlarmTop = l.InfoTop + info;
    l.AlarmHeight = std::max(0, clientHeight - stateLineHeight - l.AlarmTop - AlarmPanelGap);
    return l;
}

TPanelLayout SplitPanels(int clientHeight, int headerHeight, int stateLineHeight) {
    const int third = (clientHeight - headerHeight - stateLineHeight) / 3;
    return SetPanelHeights(third, third, clientHeight, headerHeight, stateLineHeight);
}

std::optional<TPanelHeights> FolderPanelHeights(int hctrl, int hinfo, int currentControl, int currentInfo) {
    if (hctrl <= 0 && hinfo <= 0)
        return std::nullopt;
    return TPanelHeights{hctrl > 0 ? hctrl : currentControl, hinfo > 0 ? hinfo : currentInfo};
}

int PanelDragHeight(int mouseY, int panelHeaderHeight, int room) {
    const int low = panelHeaderHeight + PanelDragMargin;
    // std::clamp needs low <= high; in a small room the panel header's minimum wins.
    const int high = std::max(low, room - PanelDragMargin);
    return std::clamp(mouseY, low, high);
}

int ButtonColumns(int autosize, int gridWidth) {
    if (autosize > 0)
        return autosize;
    return std::max(1, gridWidth / ButtonColumnWidth);
}

std::vector<TAlarmListColumn> AlarmListColumns(int listWidth, int timeTextWidth) {
    constexpr int CellPadding = 8; // the list leaves a few pixels around a cell's text
    std::vector<TAlarmListColumn> columns{{"Steuerung", 150},
                                     {"Typ", 200},
                                     {"Zeit", std::max(130, timeTextWidth + CellPadding)},
                                     {"Port", 130}};
    int used = 0;
    for (const TAlarmListColumn& c : columns)
        used += c.Width;
    // The fixed columns take at least 610, so a list 640 wide still gets 50 here and the columns
    // exceed it.
    columns.push_back({"Benutzer", std::max(50, listWidth - used)});
    return columns;
}

bool PanelsOverflow(const TPanelLayout& l, int clientHeight, int stateLineHeight) {
    // True exactly when the alarm height would be negative without its limit of 0.
    return l.AlarmTop + AlarmPanelGap > clientHeight - stateLineHeight;
}

} // namespace tav
