#pragma once
// The world of the daemon Turnward in a test folder: two simulated controllers that ask for
// permits, the program folder with its sys.ini, the environment that leads the daemon (and this
// process) to the test's folders, and the service keeper's certificates and port for the daemon.
// Header only.
#include "foundation/platform/registry.h"
#include "tests/scenarios/servicekeeperprocess.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>

namespace tavtest {

// One interface at ip with controllers 1 and 2, both asking for permits at line 1; a controller's
// protocol is never empty: each starts with its restart.
inline bool StartPassControllers(ZelSim& sim, const QString& ip)
{
    QJsonObject ifc = ZelSim::Interface(ip, 41796, QJsonArray{QJsonObject{{"address", 1}}, QJsonObject{{"address", 2}}});
    ifc["commandPort"] = 41797;
    ifc["rebootWait"] = 300;
    if (!sim.start(QJsonObject{{"interfaces", QJsonArray{ifc}}}))
        return false;
    for (int a : {1, 2}) {
        const QString controller = ip + "/" + QString::number(a);
        if (!sim.control(QString("permitmode %1 1 on").arg(controller)).startsWith("OK") ||
            !sim.control(QString("event %1 1 Neustart").arg(controller)).startsWith("OK"))
            return false;
    }
    return true;
}

// The daemon's program folder root/prog (the program, sys.ini of the company "Firma"); the rest of
// its world through the environment: root/common, root/reg, root/home, the simulator's folder.
inline bool PrepareTurnwardFolder(const QDir& root, const ZelSim& sim)
{
    if (!QDir().mkpath(root.filePath("prog")) ||
        !QFile::copy(ZelSim::BinDir() + "/Turnward", root.filePath("prog/Turnward")) ||
        !tav::test::WriteTestFile(root.filePath("prog/sys.ini"),
                                  "[System]\r\n$company=Firma\r\n$LanguageKey=Software\\Tav\r\n"))
        return false;
    qputenv("TAV_COMMON_APPDATA", root.filePath("common").toLocal8Bit());
    qputenv("TAV_REGISTRY_DIR", root.filePath("reg").toLocal8Bit());
    qputenv("XDG_DATA_HOME", root.filePath("home").toLocal8Bit());
    qputenv("TAV_APINET_LIBRARY", (ZelSim::BinDir() + "/libtavapinet.so").toLocal8Bit());
    qputenv("TAVSIM_DIR", sim.dir().toLocal8Bit());
    tav::SetRegistryFolders(root.filePath("reg"), root.filePath("reg"));
    return true;
}

// The keeper's certificate pair (made in root/certs) and port, in the daemon's program folder.
inline bool HandKeeperToTurnward(const QDir& root, const ServiceKeeperProcess& keeper)
{
    for (const char* name : {"server.crt", "server.key"})
        if (!QFile::copy(root.filePath(QStringLiteral("certs/") + name), root.filePath(QStringLiteral("prog/") + name)))
            return false;
    return tav::test::WriteTestFile(root.filePath("prog/CommParam.ini"),
                                    "[Ports]\r\nServiceKeeperPort=" + QByteArray::number(keeper.port()) + "\r\n");
}

} // namespace tavtest
