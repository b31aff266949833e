#pragma once
// The overview pages of the navigation's headings, built from the table of
// configuration/overviewframes.h: the rights line and the info values are read on every show.
#include "configuration/overviewframes.h"
#include "foundation/forms/formbases.h"

namespace tav {

TOverViewForm* CreateOverviewPage(const OverviewFrame& frame, QWidget* parent = nullptr);

// Registers every overview page of the table with the navigation.
void RegisterOverviewPages();

} // namespace tav
