#pragma once
// The authorization list report TFCfgLst: built by authorization/configlist.h, shown in the
// report preview (print, PDF).
namespace tav {

// Mode 1 by area or gate, 2 by person. Shows "Bericht wird vorbereitet" while the report is
// built, then the preview; returns when the preview is closed.
void PrintConfigurationList(int mode);

} // namespace tav
