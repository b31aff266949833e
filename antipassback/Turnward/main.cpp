// The anti-passback daemon: answers the controllers' permit requests from the configuration file.
#include "antipassback/daemon.h"

#include <QCoreApplication>

namespace {
// The libraries' own initialization takes a while before main begins: the handlers come first,
// so a STOP right after the start ends the daemon as any stop does.
void installSignalHandlersFirst(int, char**, char**)
{
    tav::InstallTurnwardSignalHandlers();
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const kInstallFirst)(int, char**, char**) =
    installSignalHandlersFirst;
} // namespace

int main(int argc, char** argv)
{
    if (!tav::InstallTurnwardSignalHandlers())
        return 1;
    QCoreApplication app(argc, argv);
    return tav::RunTurnward();
}
