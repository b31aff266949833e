#pragma once
// The world of the daemon Turnward in a test folder: two simulated controllers that ask for
// permits, the program folder with its sys.ini, the environment that leads the daemon (and this
// process) to the test's folders, and the service keeper's certificates and port for the daemon.
// Header only.
#include "antipassback/passconfig.h"
#include "foundation/keynumbers.h"
#include "foundation/platform/registry.h"
#include "tests/scenarios/servicekeeperprocess.h"
#include "tests/scenarios/zelsimcontrol.h"
#include "tests/support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <utility>

namespace tavtest {

// How long a test waits for the daemon and its controllers: generous, the machine may be loaded.
constexpr int TurnwardWaitMs = 60000;

// A key of person n: family 161, number n, last byte 255 (as the controller reports it).
inline QString PassKeyHex(int n) { return QStringLiteral("A10000000000%1FF").arg(n, 2, 16, QLatin1Char('0')).toUpper(); }
inline QString PassKeyText(int n) { return tav::FormatKeyNumber(tav::TKeyBytes{161, 0, 0, 0, 0, 0, std::uint8_t(n), 255}); }

// A controller of the document: its interface's address and its bus address; named "Z<address>".
using PassControl = std::pair<QString, int>;

// The daemon's configuration document: pass P with the come line Z1/1 and the go line Z2/1,
// persons 1 to 28; the controllers; for a contingent (passtype 3) 2 places and the alarm on
// output 5 of the alarm controller; actual >= 0: start values with that many free places.
inline QByteArray PassConfig(const QList<PassControl>& controls, const PassControl& alarmControl, int passtype,
                             int actual = -1)
{
    const auto control = [](const char* element, const PassControl& c) {
        return QStringLiteral("<%1 Name=\"Z%2\"><Address>%2</Address><RpcServer></RpcServer><Port>%3</Port>"
                              "<LocalPort>3</LocalPort></%1>")
            .arg(QLatin1String(element))
            .arg(c.second)
            .arg(c.first);
    };
    QString persons;
    for (int p = 1; p <= 28; ++p)
        persons += QStringLiteral("<Person PersId=\"P%1\" Firstname=\"F\" Lastname=\"L\"><KeyNo>%2</KeyNo></Person>")
                       .arg(p)
                       .arg(PassKeyText(p));
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Configuration><Passtype>%1</Passtype>"
                                 "<UserId>0</UserId><InitValues>%2</InitValues>"
                                 "<Antipassback PassId=\"P\"><Accesscount>2</Accesscount>%3"
                                 "<Alarm><ZelId>Z%5</ZelId><Port>5</Port><AlarmState>1</AlarmState></Alarm><Lines>"
                                 "<Line><ZelId>Z1</ZelId><LineNo>0</LineNo><Event>1</Event><Duration>0</Duration></Line>"
                                 "<Line><ZelId>Z2</ZelId><LineNo>0</LineNo><Event>2</Event><Duration>0</Duration></Line>"
                                 "</Lines><Persons>%4</Persons></Antipassback>")
                      .arg(passtype)
                      .arg(actual >= 0 ? "TRUE" : "FALSE")
                      .arg(actual >= 0 ? QStringLiteral("<Actual>%1</Actual>").arg(actual) : QString())
                      .arg(persons)
                      .arg(alarmControl.second);
    xml += QStringLiteral("<Controls>");
    for (const PassControl& c : controls)
        xml += control("Control", c);
    xml += QStringLiteral("</Controls>") + control("AlarmControl", alarmControl) + QStringLiteral("</Configuration>");
    return xml.toUtf8();
}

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
