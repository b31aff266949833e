#pragma once
// Conversion between QString and the Windows-1252 bytes that the ini files, translation
// tables and database text columns hold.
#include <QByteArray>
#include <QString>

namespace tav {

// Characters that Windows-1252 cannot hold become '?'.
QByteArray ToCp1252(const QString& text);
QString FromCp1252(const QByteArray& bytes);
QString FromCp1252(const char* bytes, qsizetype length);
// The index of the first character that Windows-1252 cannot hold; -1 when it holds them all.
qsizetype FirstNonCp1252(const QString& text);

} // namespace tav
