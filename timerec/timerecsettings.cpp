/*
 * Keeps the program's settings in a single ini file. Each reader opens the file, takes its values
 * and falls back on a default for a missing key; each writer hands its changes to WriteIni. No
 * setting is held in a variable here, so callers that need a value often should keep it
 * themselves.
 */
#include "timerec/timerecsettings.h"

#include "foundation/cmdline.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"

namespace tav {

namespace {

// A setting's reader and writer must use the same section and key, otherwise a stored value is not
// found again and the default returns.
const QString SectionVersion = QStringLiteral("Version");
const QString SectionDesktop = QStringLiteral("Desktop");
const QString SectionDatabase = QStringLiteral("Database");

// Calls updateFile once after the callback, so values that belong together, such as width and
// height, are written in one go. The ini object lives only for this call; the callback must not
// keep the reference.
template <class F>
void WriteIni(F&& write)
{
    TIniFile ini(TimeRecIniFileName());
    write(ini);
    ini.updateFile();
}

} // namespace

QString TimeRecIniFileName() { return JoinPath(GetIniDir(), GetProgramIniName()); }

bool ReadWorkstation() { return TIniFile(TimeRecIniFileName()).readBool(SectionVersion, QStringLiteral("Arbeitsplatz"), true); }
void WriteWorkstation(bool value)
{
    WriteIni([&](TIniFile& ini) { ini.writeBool(SectionVersion, QStringLiteral("Arbeitsplatz"), value); });
}

int ReadDesktopColor() { return TIniFile(TimeRecIniFileName()).readInteger(SectionDesktop, QStringLiteral("Color"), TimeRecDefaultColor); }
void WriteDesktopColor(int value)
{
    WriteIni([&](TIniFile& ini) { ini.writeInteger(SectionDesktop, QStringLiteral("Color"), value); });
}

QString ReadHeader() { return TIniFile(TimeRecIniFileName()).readString(SectionDesktop, QStringLiteral("Header"), TimeRecDefaultHeader); }
void WriteHeader(const QString& value)
{
    WriteIni([&](TIniFile& ini) { ini.writeString(SectionDesktop, QStringLiteral("Header"), value); });
}

QString ReadLogo() { return TIniFile(TimeRecIniFileName()).readString(SectionDesktop, QStringLiteral("Logo"), TimeRecDefaultLogo); }
void WriteLogo(const QString& value)
{
    WriteIni([&](TIniFile& ini) { ini.writeString(SectionDesktop, QStringLiteral("Logo"), value); });
}

// Both arguments must be set before the call, since each stays in force when its key is missing:
// with 630 and 500 passed in and only a Width of 800 stored, the result is 800 and 500.
void ReadWindowSize(int& width, int& height)
{
    const TIniFile ini(TimeRecIniFileName());
    width = ini.readInteger(SectionDesktop, QStringLiteral("Width"), width);
    height = ini.readInteger(SectionDesktop, QStringLiteral("Height"), height);
}

void WriteWindowSize(int width, int height)
{
    WriteIni([&](TIniFile& ini) {
        ini.writeInteger(SectionDesktop, QStringLiteral("Width"), width);
        ini.writeInteger(SectionDesktop, QStringLiteral("Height"), height);
    });
}

// Changes the ini file only; a connection that is open now is not touched.
void WriteDatabaseChoice(const QString& server, const QString& dataDir, const QString& databaseName)
{
    WriteIni([&](TIniFile& ini) {
        ini.writeString(SectionDatabase, QStringLiteral("Server"), server);
        ini.writeString(SectionDatabase, QStringLiteral("DataDir"), dataDir);
        ini.writeString(SectionDatabase, QStringLiteral("Databasename"), databaseName);
    });
}

} // namespace tav
