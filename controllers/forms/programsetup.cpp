#include "controllers/forms/programsetup.h"

#include "controllers/devicelog.h"
#include "controllers/forms/fapiinfo.h"
#include "controllers/forms/fautoquestion.h"
#include "controllers/forms/fcheck.h"
#include "controllers/forms/fdial.h"
#include "controllers/forms/fdsp.h"
#include "controllers/forms/fgatedlg.h"
#include "controllers/forms/fnetworks.h"
#include "controllers/forms/fsysinfo.h"
#include "controllers/forms/fzelnet.h"
#include "controllers/forms/fzelnetchoice.h"
#include "controllers/modem.h"
#include "controllers/netchecks.h"
#include "controllers/protocolfetch.h"
#include "controllers/sysinfo.h"
#include "controllers/zelnet.h"

namespace tav {

void InstallControllerServices()
{
    InstallDeviceTransferLog();
    InstallApiInfoWindow();
    InstallModemLine();
    InstallNetworkChecks();
    InstallZelNetForms();
    InstallSysInfoDialogs();
    InstallCheckForm();
    InstallStatusWindow();
    SetProtocolQuestion(AskTimedQuestion);
    InstallControllerEditorForms();

    TNetworkDialogHooks hooks;
    hooks.editDialEntry = ShowDialEntry;
    hooks.chooseZelNet = ChooseZelNet;
    hooks.queryConfiguredIp = QueryConfiguredIp;
    hooks.queryZelNetIp = QueryZelNetIp;
    hooks.showZelNetConfig = ShowZelNetConfig;
    SetNetworkDialogHooks(std::move(hooks));

    TZelNetProbe probe;
    probe.search = [](const QString& server) {
        tnetcommand net(server);
        QMap<QString, osearch> found;
        net.SearchInterfaces(found, true);
        return found.values();
    };
    probe.command = [](const QString& server, const QString& ip, const QByteArray& command) {
        tnetcommand net(server);
        QByteArray reply;
        net.SendCommand(ip, QString(), reply, QByteArray(), QString::fromLatin1(command));
        return reply;
    };
    SetZelNetProbe(std::move(probe));
}

} // namespace tav
