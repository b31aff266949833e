#pragma once
// The export for the outside time-recording system: every person with its group and transponder
// number, one line each, into microdatec.csv in the documents folder; the file's location is kept
// in the user's registry, where that system looks for it. The file is written to a temporary file
// first and takes the place of the previous one only when it is complete.
#include <QString>

#include <functional>

namespace tav {

inline const QString TimeExportFileName = QStringLiteral("microdatec.csv");
inline const QString TimeExportRegistryKey = QStringLiteral("\\Software\\Tavik\\Microdatecexport");
inline const QString TimeExportRegistryValue = QStringLiteral("Export");

// The transponder number of a key number: "1" followed by the hexadecimal digits of bytes 7 … 1
// as far as they are neither 0 nor 255 (collecting from byte 1 stops at the first such byte),
// read as a hexadecimal number and written in decimal. Empty for a text that is no key number.
QString TransponderNumber(const QString& keyNr);

// The full name of the export file.
QString TimeExportPath();

// Writes the registry value and the file. progress(done, total) follows the persons. False on any
// error; the previous file then stays as it was.
bool RunTimeExport(const QString& fileName, const std::function<void(int, int)>& progress = {});

} // namespace tav
