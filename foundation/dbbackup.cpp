#include "foundation/dbbackup.h"

#include "foundation/database.h"
#include "foundation/dbselect.h"
#include "foundation/dbservice.h"
#include "foundation/messages.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/translate.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <ibase.h>

namespace tav {
namespace {

std::function<void(const QString&)>& infoWindowHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// Shows the running-work window for the lifetime of the object.
class InfoWindow {
public:
    explicit InfoWindow(const QString& text)
    {
        DebugTrace(text);
        if (infoWindowHook())
            infoWindowHook()(text); // the window translates it
    }
    ~InfoWindow()
    {
        if (infoWindowHook())
            infoWindowHook()(QString());
    }
};

bool isLocal(const QString& server) { return EngineServer(server).isEmpty(); }

// The file name with the backup extension in place of its own, upper case.
QString backupName(const QString& databaseName, const QString& extension)
{
    const QFileInfo info(databaseName);
    const QString base = info.suffix().isEmpty() ? databaseName : databaseName.left(databaseName.size() - info.suffix().size() - 1);
    return (base + extension).toUpper();
}

} // namespace

// --- services manager ----------------------------------------------------------------------

tfbservice::tfbservice(const QString& server, int port)
    : m_server(EngineServer(server)), m_port(port), m_manager(std::make_unique<TTavServiceManager>())
{
}

tfbservice::~tfbservice() = default;

QString tfbservice::ServiceName() const
{
    if (m_server.isEmpty())
        return QStringLiteral("service_mgr");
    return m_server + QLatin1Char('/') + QString::number(m_port) + QStringLiteral(":service_mgr");
}

bool tfbservice::fail(const QString& text)
{
    // The engine's status lines (the database layer joins them with " -"), a repeated line only
    // once. A minus before a digit is a number, not a new line.
    static const QRegularExpression lineBreak(QStringLiteral("\\n|\\s+-(?=[^\\d\\s])"));
    QStringList lines;
    for (const QString& line : text.split(lineBreak)) {
        const QString l = line.trimmed();
        if (!l.isEmpty() && (lines.isEmpty() || lines.last() != l))
            lines << l;
    }
    m_lastError = lines.join(QLatin1Char('\r'));
    DebugTrace(QStringLiteral("ERROR FBSERVICE %"), m_lastError);
    return false;
}

bool tfbservice::Attach(const QString& password)
{
    try {
        m_manager->Attach(m_server, password);
        return true;
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

bool tfbservice::Detach()
{
    if (!m_manager->Attached())
        return false;
    m_manager->Detach();
    return true;
}

bool tfbservice::run(int action, const QString& databasePath, const QString& backupFile, const QString& password,
                     bool restore)
{
    if (!Attach(password))
        return false;
    bool ok = true;
    try {
        QList<TTavServiceManager::Item> items{
            TTavServiceManager::Item::string(isc_spb_dbname, databasePath),
            TTavServiceManager::Item::string(isc_spb_bkp_file, backupFile),
        };
        if (restore)
            items << TTavServiceManager::Item::integer(isc_spb_options, isc_spb_res_create | isc_spb_res_replace);
        m_manager->Start(action, items);
        // Without verbose output the query answers once the action has finished.
        m_manager->ReadOutput();
    } catch (const std::exception& e) {
        ok = fail(QString::fromUtf8(e.what()));
    }
    Detach();
    return ok;
}

bool tfbservice::Backup(const QString& databasePath, const QString& backupFile, const QString& password)
{
    return run(isc_action_svc_backup, databasePath, backupFile, password, false);
}

bool tfbservice::Restore(const QString& databasePath, const QString& backupFile, const QString& password)
{
    return run(isc_action_svc_restore, databasePath, backupFile, password, true);
}

// --- server test and backup file -----------------------------------------------------------

bool TestServer(const QString& server, QString& errorText, int port)
{
    const QString password = GetSysdbaPassword(EngineServer(server));
    if (password.isEmpty())
        return false;
    tfbservice service(server, port);
    if (!service.Attach(password)) {
        errorText = service.LastError();
        return false;
    }
    service.Detach();
    return true;
}

void ChooseBackupFile(const QString& server, const QString& dir, const QString& databaseName, bool isBackup,
                      bool sendReceive, QString& fileName)
{
    fileName.clear();
    const QString extension = sendReceive ? QStringLiteral(".snd") : QStringLiteral(".bck");
    const QString proposed = backupName(databaseName, extension);
    if (!isLocal(server)) {
        const QString question = isBackup ? QStringLiteral("Wollen Sie ein Backup der Datenbank % erstellen?")
                                          : QStringLiteral("Wollen Sie einen Restore der Datenbank % durchführen?");
        // The backup lies next to the database on the server.
        if (AskQuestion(question, databaseName.toUpper()))
            fileName = JoinPath(dir, proposed);
        return;
    }
    TIniFile ini(ConnectionIniName());
    const QString folder = ini.readString(QStringLiteral("Backup"), QStringLiteral("Directory"), dir);
    const QString start = JoinPath(folder, proposed);
    const QString filter = TranslateText(QStringLiteral("Backupdatei")) + QStringLiteral(" (*") + extension.toUpper() +
                           QLatin1Char(' ') + QLatin1Char('*') + extension + QLatin1Char(')');
    const QString caption = TranslateText(QStringLiteral("Backup"));
    const QString chosen = isBackup ? Ui().saveFileName(caption, start, filter) : Ui().openFileName(caption, start, filter);
    if (chosen.isEmpty())
        return;
    // Folders keep their spelling: the file system tells case apart.
    const QFileInfo info(chosen);
    ini.writeString(QStringLiteral("Backup"), QStringLiteral("Directory"), info.absolutePath());
    ini.updateFile();
    fileName = isBackup ? JoinPath(info.absolutePath(), info.fileName().toUpper()) : chosen;
}

// --- backup and restore --------------------------------------------------------------------

bool BackupDatabase(const QString& server, const QString& dir, const QString& databaseName, bool forSend)
{
    QString file;
    ChooseBackupFile(server, dir, databaseName, true, forSend, file);
    if (file.isEmpty()) {
        ShowInfo(QStringLiteral("Kein Backupfile angegeben"));
        return false;
    }
    const QString host = EngineServer(server);
    const QString databaseFile = JoinPath(dir, databaseName);
    bool ok = false;
    QString error;
    {
        InfoWindow window(QStringLiteral("Backup läuft"));
        const QString password = GetSysdbaPassword(host);
        QString path = databaseFile;
        if (!password.isEmpty() && OpenDatabaseFile(host, path)) {
            tfbservice service(server, DatabaseServerPort);
            DebugTrace(QStringLiteral("Start backup"));
            ok = service.Backup(path, file, password);
            DebugTrace(QStringLiteral("Stop backup"));
            if (ok) {
                DebugTrace(QStringLiteral("Start encrypt"));
                ok = forSend ? EncryptSendFile(host, file) : EncryptBackupFile(host, file);
                DebugTrace(QStringLiteral("Stop encrypt"));
            } else {
                error = service.LastError();
            }
            CloseDatabaseFile(host, databaseFile);
        }
    }
    if (ok)
        ShowInfo(QStringLiteral("Backup wurde unter % angelegt."), file);
    else
        ShowWarning(QStringLiteral("Backup fehlgeschlagen.|%"), error);
    return ok;
}

bool RestoreDatabase(const QString& server, const QString& dir, const QString& databaseName, bool received)
{
    QString file;
    ChooseBackupFile(server, dir, databaseName, false, received, file);
    if (file.isEmpty()) {
        ShowInfo(QStringLiteral("Kein Backupfile angegeben"));
        return false;
    }
    const QString host = EngineServer(server);
    const QString databaseFile = JoinPath(dir, databaseName);
    bool ok = false;
    {
        InfoWindow window(QStringLiteral("Restore läuft"));
        if (!(received ? DecryptReceivedFile(host, file) : DecryptBackupFile(host, file)))
            return false;
        const QString password = GetSysdbaPassword(host);
        QString path = databaseFile;
        if (!password.isEmpty() && OpenDatabaseFile(host, path)) {
            tfbservice service(server, DatabaseServerPort);
            ok = service.Restore(path, file, password);
            if (!ok)
                ShowWarning(QStringLiteral("Restore fehlgeschlagen.|%"), service.LastError());
            CloseDatabaseFile(host, databaseFile);
        }
        // The backup file never stays readable, whatever the restore did.
        if (received)
            EncryptSendFile(host, file);
        else
            EncryptBackupFile(host, file);
    }
    if (ok)
        ShowInfo(QStringLiteral("Restore erfolgreich ausgeführt."));
    return ok;
}

void SetBackupInfoWindow(const std::function<void(const QString& text)>& hook) { infoWindowHook() = hook; }

} // namespace tav
