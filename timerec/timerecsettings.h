#pragma once
// The settings of the time-recording program in its program ini file. Every accessor opens the
// file for its one read or write.
#include <QString>

namespace tav {

// The program ini file: GetProgramIniName in GetIniDir.
QString TimeRecIniFileName();

constexpr int TimeRecDefaultColor = 0xFF0000; // blue in the stored encoding (0x00BBGGRR)
constexpr int TimeRecDefaultWidth = 630;
constexpr int TimeRecDefaultHeight = 500;
inline const QString TimeRecDefaultHeader = QStringLiteral("Tavik Zeiterfassung");
inline const QString TimeRecDefaultLogo = QStringLiteral("TavLogo.Bmp");

// [Version] "Arbeitsplatz": workstation mode (true) or central mode.
bool ReadWorkstation();
void WriteWorkstation(bool value);
// [Desktop] "Color", "Header", "Logo", "Width", "Height".
int ReadDesktopColor();
void WriteDesktopColor(int value);
QString ReadHeader();
void WriteHeader(const QString& value);
QString ReadLogo();
void WriteLogo(const QString& value);
// The arguments are the defaults.
void ReadWindowSize(int& width, int& height);
void WriteWindowSize(int width, int height);
// [Database] "Server", "DataDir", "Databasename": the database the next start uses.
void WriteDatabaseChoice(const QString& server, const QString& dataDir, const QString& databaseName);

} // namespace tav
