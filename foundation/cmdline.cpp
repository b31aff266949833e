/*
 * Answers lookups of parameters and folders. Parameters come from one list, either the one put in
 * through SetCommandLine or the Qt application's arguments, and the value and switch getters
 * search it anew on each call. Folders are built as a chain: a special folder, below it the
 * company name read from sys.ini, below that the subfolder asked for, created on the way. A step
 * that fails yields the empty text, and the later steps pass it on. Only the parameter list is
 * shared state, and a mutex guards it.
 */
#include "foundation/cmdline.h"

#include "foundation/messages.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace tav {
namespace {
// Guards g_params only; it is not held while Qt is asked for the arguments.
QMutex g_mutex;
// Unset and empty differ: an empty list that was set hides the application's arguments, while an
// unset one falls back to them.
std::optional<QStringList> g_params;

// The parameter NAME=value, or nothing; the last occurrence wins.
std::optional<QString> findParam(const QString& name)
{
    // The "=" belongs to the prefix, so a search for USER passes over USRID=5 and over a bare
    // USER. With the name "dbdir" the prefix is "DBDIR=", and "DbDir=/srv/Data" gives "/srv/Data",
    // cut from the parameter as written.
    const QString prefix = name.toUpper() + QLatin1Char('=');
    std::optional<QString> result;
    for (const QString& p : CommandLineParams())
        if (p.toUpper().startsWith(prefix))
            result = p.mid(prefix.size());
    return result;
}

// Creates the folder when missing; the empty text when that fails.
QString forced(const QString& path)
{
    if (path.isEmpty() || !ForceFolder(path))
        return QString();
    return path;
}

QString subDir(const QString& base, const QString& name)
{
    // Without this stop, a base that could not be found would still be joined with the name and a
    // folder created somewhere unintended.
    if (base.isEmpty())
        return QString();
    return forced(JoinPath(base, name));
}
} // namespace

void SetCommandLine(const QStringList& params)
{
    QMutexLocker lock(&g_mutex);
    g_params = params;
}

void ResetCommandLine()
{
    QMutexLocker lock(&g_mutex);
    g_params.reset();
}

QStringList CommandLineParams()
{
    {
        // The list is copied out under the lock, so a caller can go through it while another
        // thread sets a new one.
        QMutexLocker lock(&g_mutex);
        if (g_params)
            return *g_params;
    }
    // arguments() needs the application object. Before it exists the list is empty and lookups
    // give their defaults.
    if (!QCoreApplication::instance())
        return {};
    return QCoreApplication::arguments().mid(1);
}

QString GetParamValue(const QString& name, const QString& defaultValue)
{
    const auto value = findParam(name);
    // Only a value that was found is upper-cased; the default comes back as passed. "NAME=" counts
    // as found and gives the empty text, not the default.
    return value ? value->toUpper() : defaultValue;
}

QString GetParamValueKeepCase(const QString& name, const QString& defaultValue)
{
    return findParam(name).value_or(defaultValue);
}

bool HasParamSwitch(const QString& name)
{
    // The whole parameter is compared, so REREAD=20240101 is found by GetParamValue but not here.
    for (const QString& p : CommandLineParams())
        if (p.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString GetSysValue(const QString& key)
{
    const QString dir = GetAppDir();
    if (dir.isEmpty())
        return QString();
    return TIniFile(FindFileIgnoreCase(dir, QStringLiteral("sys.ini"))).readString(QStringLiteral("System"), key);
}

QString GetMyDocumentsDir()
{
    return GetSpecialFolder(SpecialFolder::MyDocuments);
}

QString GetCompanyDir()
{
    const QString appData = GetSpecialFolder(SpecialFolder::AppData);
    if (appData.isEmpty())
        return QString();
    const QString company = GetSysValue(QStringLiteral("$company"));
    // Without a company name in sys.ini the application data folder itself serves as the company
    // folder.
    return forced(company.isEmpty() ? appData : JoinPath(appData, company));
}

QString GetCompanySubDir(const QString& name)
{
    return subDir(GetCompanyDir(), name);
}

QString GetDocumentsSubDir(const QString& name)
{
    // In service mode the folder lies below the common company folder, not below the documents of
    // the account that runs the process.
    if (GetMessageMode() == MessageMode::Service)
        return subDir(GetCommonCompanyDir(), name);
    return subDir(GetMyDocumentsDir(), name);
}

QString GetConfigDir()
{
    return GetCompanySubDir(QStringLiteral("Config"));
}
QString GetLogDir()
{
    return GetCompanySubDir(QStringLiteral("Log"));
}
QString GetTemplateDir()
{
    return GetCompanySubDir(QStringLiteral("Template"));
}
QString GetDataDir()
{
    return GetCompanySubDir(QStringLiteral("Data"));
}

QString GetIniDir()
{
    // A folder given on the command line is taken as it is and not created.
    const QString given = GetParamValueKeepCase(QStringLiteral("INIDIR"));
    // "INIDIR=" without a value counts as not given and leads to the company's Ini folder.
    if (!given.isEmpty())
        return JoinPath(given, QString());
    return GetCompanySubDir(QStringLiteral("Ini"));
}

QString GetReportsDir()
{
    return subDir(GetMyDocumentsDir(), QStringLiteral("Reports"));
}

QString GetProgramIniName()
{
    return GetAppName() + QStringLiteral(".ini");
}

QString GetAppDir()
{
    return GetSpecialFolder(SpecialFolder::Program);
}

QString CommandLineHelp()
{
    // NAME=value parameters and switches; names compared ignoring case.
    static const char* const lines[][2] = {
        {"INIDIR=Ordner", "Ordner der ini-Dateien der Programme"},
        {"DBSVR=Server", "Datenbankserver (Vorgabe localhost)"},
        {"DBDIR=Ordner", "Datenordner der Datenbank"},
        {"DBASE=Datei", "Dateiname der Datenbank"},
        {"NODBCHECK", "weder Aktualisierung noch Versionsprüfung der Datenbank"},
        {"TRANSLATE", "gesammelte Texte beim Programmende schreiben"},
        {"USER=Name", "Benutzername für eine Anmeldung ohne Dialog"},
        {"PASSWORD=Kennwort", "Kennwort für diese Anmeldung"},
        {"USRID=Passwort", "Anlagenpasswort der Steuerungen"},
        {"DFUE=ms", "Zeitlimit von Wählverbindungen in Millisekunden (Vorgabe 0)"},
        {"DEBUG", "Geräte-Trace"},
        {"REREAD[=JJJJMMTT]", "Protokolle der Steuerungen erneut lesen (ab diesem Datum)"},
        {"ADMIN", "Administratormodus der Steuerungsverwaltung"},
        {"SVCNAME=Name", "Dienstname (Turnward)"},
        {"--help", "diese Übersicht"},
    };
    QString text = QStringLiteral("Parameter (Gross-/Kleinschreibung egal):\n");
    // The width -20 pads the name with blanks on the right, so the meanings start in one column.
    for (const auto& [name, meaning] : lines)
        text += QStringLiteral("  %1%2\n").arg(QString::fromUtf8(name), -20).arg(QString::fromUtf8(meaning));
    return text;
}

void AnswerHelpRequest(int argc, char** argv, const QString& ownParameters)
{
    bool asked = false;
    for (int i = 1; i < argc && !asked; ++i) {
        const QByteArray arg(argv[i]);
        // Help requests are compared exactly, case included, unlike the other parameters.
        asked = arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?";
    }
    if (!asked)
        return;
    const QString program = argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).completeBaseName() : QString();
    const QString text = QStringLiteral("Aufruf: %1 [Parameter ...]\n\n").arg(program) +
                         (ownParameters.isEmpty() ? CommandLineHelp() : ownParameters);
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

QString GetAppName()
{
    const QString file = ProgramFilePath();
    return file.isEmpty() ? QString() : QFileInfo(file).completeBaseName();
}

QString GetCommonAppDataDir()
{
    return GetSpecialFolder(SpecialFolder::CommonAppData);
}

QString GetCommonCompanyDir()
{
    const QString common = GetCommonAppDataDir();
    if (common.isEmpty())
        return QString();
    // The same company name as in GetCompanyDir, here below the folder common to all users.
    const QString company = GetSysValue(QStringLiteral("$company"));
    return forced(company.isEmpty() ? common : JoinPath(common, company));
}

} // namespace tav
