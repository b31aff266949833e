/*
 * Loads the network ports and time-outs from an ini file and brings each value into its allowed
 * range as it is read. Construction reads the values first and then, for the current set, writes
 * those in effect to the copy file. The variant chosen at construction decides defaults, ranges
 * and which keys are read at all. Later only the port lookup for a host goes back to the ini file;
 * the other values stay as they were read.
 */
#include "foundation/commparam.h"

#include "foundation/cmdline.h"
#include "foundation/messages.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"

namespace tav {
namespace {

const char* const kFileName = "CommParam.ini";

QString programFolderFile()
{
    return FindFileIgnoreCase(GetAppDir(), kFileName);
}

QString documentsFolderFile()
{
    return JoinPath(GetMyDocumentsDir(), kFileName);
}

// A 16-bit value: the low 16 bits of the integer read, taken before any range test.
quint16 read16(const TIniFile& ini, const char* section, const char* key, quint16 def)
{
    // 70000 in the file becomes 70000 - 65536 = 4464.
    return quint16(ini.readInteger(section, key, def) & 0xFFFF);
}

// A 16-bit value kept only inside lo … hi, otherwise the default.
quint16 read16Range(const TIniFile& ini, const char* section, const char* key, quint16 def, quint16 lo, quint16 hi)
{
    const quint16 v = read16(ini, section, key, def);
    // A value outside falls back to the default and is not moved to the nearer limit: with 350 …
    // 5000 and the default 350, 6000 gives 350. Since the low 16 bits are taken first, 66036
    // arrives as 500 and is kept.
    return (v < lo || v > hi) ? def : v;
}

qint32 read32Range(const TIniFile& ini, const char* section, const char* key, qint32 def, qint32 lo, qint32 hi)
{
    // No cut to 16 bits here: the limits in use, such as 500000, lie above 65535.
    const qint32 v = ini.readInteger(section, key, def);
    return (v < lo || v > hi) ? def : v;
}

} // namespace

tcommparam::tcommparam(Variant variant)
    : tcommparam(programFolderFile(), variant == Variant::Current ? documentsFolderFile() : QString(), variant)
{
}

tcommparam::tcommparam(const QString& iniFile, const QString& copyFile, Variant variant)
    : m_iniFile(iniFile), m_copyFile(copyFile), m_variant(variant)
{
    // Must come before SaveCopy, which writes the members; otherwise the copy would hold the
    // defaults from the class.
    read();
    if (m_variant == Variant::Current)
        SaveCopy();
}

void tcommparam::read()
{
    const TIniFile ini(m_iniFile);
    const bool pass = m_variant == Variant::Pass;

    Port = read16(ini, "Server", "Port", 41801);
    MaxConnections = read16(ini, "Server", "MaxConnections", pass ? 50 : 100);

    RPCTimeout = read16(ini, "Timeouts", "RPCTimeout", 45000);
    // Only a lower limit is tested; the upper one is the 65535 of the type. A key that is absent
    // gives 45000 in both sets.
    if (RPCTimeout < 45000)
        RPCTimeout = pass ? 30000 : 45000;
    Commtimeout1 = read16Range(ini, "Timeouts", "Commtimeout1", 350, 350, 5000);
    Commtimeout2 = read16Range(ini, "Timeouts", "Commtimeout2", 1500, 1500, 15000);
    if (pass) {
        Nettimeout1 = read16Range(ini, "Timeouts", "Nettimeout1", 500, 500, 5000);
        Nettimeout2 = read16Range(ini, "Timeouts", "Nettimeout2", 1500, 1500, 15000);
    }
    else {
        Nettimeout1 = read16Range(ini, "Timeouts", "Nettimeout1", 750, 750, 5000);
        Nettimeout2 = read16Range(ini, "Timeouts", "Nettimeout2", 2000, 2000, 15000);
    }
    Ping = read16Range(ini, "Timeouts", "Ping", 1000, 1000, 10000);

    CommPort = read16(ini, "Ports", "CommPort", 41796);
    SearchPort = read16(ini, "Ports", "SearchPort", 41797);
    DebugPort = read16(ini, "Ports", "DebugPort", 41798);

    if (pass) {
        Password = read16(ini, "Timeouts", "Password", 60000);
        // With this floor and the 16-bit type, only 60000 … 65535 can result.
        if (Password < 60000)
            Password = 60000;
        Password1 = Password;
        Password2 = Password;
        // The older set knows neither a session time-out nor the service keeper's port.
        Session = 240000;
        ServiceKeeperPort = 41802;
    }
    else {
        ServiceKeeperPort = read16(ini, "Ports", "ServiceKeeperPort", 41802);
        Session = read32Range(ini, "Timeouts", "Session", 240000, 240000, 500000);
        Password1 = read32Range(ini, "Timeouts", "Password1", 60000, 60000, 300000);
        Password2 = read32Range(ini, "Timeouts", "Password2", 300000, 300000, 500000);
        // Not read from the file in this set, and not written to the copy.
        Password = 60000;
    }
}

quint16 tcommparam::GetCommPort(const QString& host) const
{
    const TIniFile ini(m_iniFile);
    // The host name is the key in [SpecialPort]. 0 stands for "no entry", so a written 0 or 65536,
    // whose low 16 bits are 0, also leads to CommPort.
    const quint16 special = quint16(ini.readInteger("SpecialPort", host, 0) & 0xFFFF);
    if (special != 0) {
        DebugTrace("Connect to % port %", host + "|" + QString::number(special));
        return special;
    }
    return CommPort;
}

void tcommparam::SaveCopy() const
{
    // An empty name is the agreed sign for "no copy".
    if (m_copyFile.isEmpty())
        return;
    TIniFile ini(m_copyFile);
    ini.writeInteger("Server", "Port", Port);
    ini.writeInteger("Server", "MaxConnections", MaxConnections);
    ini.writeInteger("Timeouts", "RPCTimeout", RPCTimeout);
    ini.writeInteger("Timeouts", "Commtimeout1", Commtimeout1);
    ini.writeInteger("Timeouts", "Commtimeout2", Commtimeout2);
    ini.writeInteger("Timeouts", "Nettimeout1", Nettimeout1);
    ini.writeInteger("Timeouts", "Nettimeout2", Nettimeout2);
    ini.writeInteger("Timeouts", "Ping", Ping);
    ini.writeInteger("Timeouts", "Password1", Password1);
    ini.writeInteger("Timeouts", "Password2", Password2);
    ini.writeInteger("Timeouts", "Session", Session);
    ini.writeInteger("Ports", "CommPort", CommPort);
    ini.writeInteger("Ports", "SearchPort", SearchPort);
    ini.writeInteger("Ports", "DebugPort", DebugPort);
    ini.writeInteger("Ports", "ServiceKeeperPort", ServiceKeeperPort);
    ini.updateFile(); // a failing write is not reported
}

} // namespace tav
