#pragma once
// What the programs that reach controllers install: the transfer log and progress windows of the
// device API, the modem line, the comm-server and interface checks of the start-up, and the
// dialogs the network editor and the system information call.
namespace tav {

// Call once after InstallDesktopServices, before initapplication.
void InstallControllerServices();

} // namespace tav
