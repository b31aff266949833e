#pragma once
// The optional person plug-in persmod.so: an installation that keeps its persons and keys in
// another program lets that program's plug-in bring the database up to date when the
// configuration program starts, and the person editor locks what the plug-in manages.
//
// The library is looked for in the current folder and loaded for one run. Before it is loaded,
// persmod.ini in the program folder names the open database (section Database: Server, DataDir,
// Databasename). Its calling convention is in configuration/persmodabi.h. Every refusal of an
// operation is written to imperr.txt in the log folder, which is shown after the run.
#include <QString>

namespace tav {

inline const QString PersonPluginFileName = QStringLiteral("persmod.so");
inline const QString PersonPluginIniName = QStringLiteral("persmod.ini");
inline const QString PersonPluginLogName = QStringLiteral("imperr.txt");

// Runs the plug-in; false when something was logged (the log is then shown) or the run failed.
bool RunPersonModifierPlugin();
// Whether the plug-in manages persons and keys; both false without a loadable plug-in.
void QueryPluginRights(bool& canModifyPerson, bool& canModifyKey);

} // namespace tav
