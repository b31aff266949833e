#pragma once
// The command line (NAME=value parameters and bare switches), sys.ini in the program folder and
// the folders where the programs keep ini files, configuration, logs, templates, data and reports.
// Folder getters return paths with "/" separators and no trailing separator, or the empty text
// when the folder cannot be found or created.
#include <QString>
#include <QStringList>

namespace tav {

// The value of NAME=value (name compared ignoring case, last occurrence wins), upper-cased.
QString GetParamValue(const QString& name, const QString& defaultValue = QString());
// The same parameter with its value as written. Folder and file names must keep their case on a
// case-sensitive file system, so GetIniDir and the database location read their values this way.
QString GetParamValueKeepCase(const QString& name, const QString& defaultValue = QString());
// True when some parameter equals the name ignoring case (TRANSLATE=1 is no switch).
bool HasParamSwitch(const QString& name);

// Answers "--help" (also "-h", "-?", "/?") among the arguments: writes the parameters the
// program understands to stdout and ends the process with 0. Called first in main, before the
// application object exists, so it needs no display. ownParameters replaces the suite's list for
// a program with a command line of its own.
void AnswerHelpRequest(int argc, char** argv, const QString& ownParameters = QString());
// The suite's parameters, one per line with what they do.
QString CommandLineHelp();

// The program's parameters without the program name: those of the running application unless
// SetCommandLine gave others (tests); ResetCommandLine returns to the application's.
void SetCommandLine(const QStringList& params);
void ResetCommandLine();
QStringList CommandLineParams();

// Section [System] of sys.ini in the program folder; missing file or key: empty text.
QString GetSysValue(const QString& key);

QString GetMyDocumentsDir();
QString GetCompanyDir();
QString GetCompanySubDir(const QString& name);
QString GetDocumentsSubDir(const QString& name); // in the service: below the common company folder
QString GetConfigDir();
QString GetLogDir();
QString GetIniDir(); // INIDIR when given (not created), else company folder + "/Ini"
QString GetTemplateDir();
QString GetDataDir();
QString GetReportsDir();
QString GetProgramIniName(); // program file name + ".ini", no folder
QString GetAppDir();
QString GetAppName(); // program file name without extension
// The service's shared folders.
QString GetCommonAppDataDir();
QString GetCommonCompanyDir();

} // namespace tav
