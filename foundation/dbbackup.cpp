#include "foundation/dbbackup.h"

#include "foundation/database.h"
#include "foundation/dbselect.h"
#include "foundation/dbservice.h"
#include "foundation/embedded.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/inifile.h"
#include "foundation/platform/paths.h"
#include "foundation/platform/uiservices.h"
#include "foundation/schema.h"
#include "foundation/translate.h"
#include "foundation/upgrade.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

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

// A message template of this file with its one argument, translated, lines joined by CR.
QString messageText(const QString& templ, const QString& arg = QString())
{
    return ExpandMessageArgs(TranslateText(templ), {arg}, true);
}

// A restore reports each step of its work; near its end it says that it has closed the new
// database (only the adjustment of the database's flags follows).
bool RestoreRanToItsEnd(const QStringList& output)
{
    return !output.filter(QLatin1String("finishing, closing, and going home")).isEmpty();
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
        // The engine of this machine reads a local backup file through the service's input: a
        // file that ends too early then ends its input, where a restore from the file itself
        // would ask at the terminal for the next volume and wait there unseen.
        QFile input(backupFile);
        const bool fed = restore && m_server.isEmpty();
        if (fed && !input.open(QIODevice::ReadOnly))
            throw EDatabaseError(backupFile + QLatin1Char('\n') + input.errorString());
        QList<TTavServiceManager::Item> items{
            TTavServiceManager::Item::string(isc_spb_dbname, databasePath),
            TTavServiceManager::Item::string(isc_spb_bkp_file, fed ? QStringLiteral("stdin") : backupFile),
        };
        if (restore)
            items << TTavServiceManager::Item::integer(isc_spb_options, isc_spb_res_create | isc_spb_res_replace)
                  << TTavServiceManager::Item::flag(isc_spb_verbose);
        m_manager->Start(action, items);
        // Without verbose output the query answers once the action has finished. A restore
        // reports every step; a backup file that ends too early ends its output without the
        // closing line and without an error (the engine waits for a next volume nobody gives).
        const QStringList output = m_manager->ReadOutput(fed ? &input : nullptr);
        if (restore && !RestoreRanToItsEnd(output))
            ok = fail(messageText(QStringLiteral("Die Backupdatei ist unvollständig: der Restore endete vorzeitig.")) +
                      QLatin1Char('\n') + output.value(output.size() - 1));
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

namespace {

// The tables every database of this system has: those of the creation script (the upgrade steps
// only add to them).
QStringList systemTables()
{
    static const QRegularExpression createTable(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(\\w+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    QStringList tables;
    for (const QString& statement : CreateTables()) {
        const QRegularExpressionMatch m = createTable.match(statement);
        if (m.hasMatch())
            tables << m.captured(1).toUpper();
    }
    return tables;
}

// Empty when the database at the connection is one of this system: every table of the creation
// script there and a version row that holds a number (a new database that no program has opened
// yet has none). Otherwise why not.
QString notASystemDatabase(const QString& connection, const QString& password)
{
    try {
        TTavBaseDatabase db;
        db.Open(connection, password);
        TTavTransaction t(&db, TTavTransaction::ReadOnly);
        t.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&t);
        q.SetSQL(QStringLiteral("select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag, 0) = 0"));
        QStringList present;
        for (q.Open(); !q.Eof(); q.Next())
            present << q.Fields(0).AsString().toUpper();
        q.Close();
        QStringList missing;
        for (const QString& table : systemTables())
            if (!present.contains(table))
                missing << table;
        if (!missing.isEmpty())
            return messageText(QStringLiteral("Die Backupdatei enthält keine Datenbank dieses Systems: es fehlen die Tabellen %"),
                               missing.size() > 5 ? missing.mid(0, 5).join(QStringLiteral(", ")) + QStringLiteral(" …")
                                                  : missing.join(QStringLiteral(", ")));
        q.SetSQL(QStringLiteral("select valuefield from tbldefaults where keyfield = :k"));
        q.ParamByName(QStringLiteral("k")).SetString(DBStateKey);
        q.Open();
        bool number = true;
        if (!q.Eof())
            q.Fields(0).AsString().trimmed().toInt(&number);
        q.Close();
        t.Commit();
        db.Close();
        if (!number)
            return messageText(QStringLiteral("Die Backupdatei enthält keine Datenbank dieses Systems: ihr Versionsstand ist keine Zahl"));
        return QString();
    } catch (const EDatabaseError& e) {
        return e.message();
    }
}

// Drops the database at path on the server when it is there. A restore that stopped half-way
// leaves its file shut down: that is brought online first, a few times while the server still
// finishes the failed restore.
void dropIfThere(const QString& host, const QString& path, const QString& password)
{
    const QString connection = MakeConnectionString(host, path, DatabaseServerPort);
    for (int attempt = 0; attempt < 10; ++attempt) {
        try {
            TTavBaseDatabase db;
            db.Open(connection, password);
            db.DropDatabase();
            return;
        } catch (const EDatabaseError& e) {
            if (e.gdsCode() != isc_shutdown) {
                if (e.gdsCode() != isc_io_error)
                    DebugTrace(QStringLiteral("Restore: % nicht entfernt: %"), path + QLatin1Char('|') + e.message());
                return;
            }
        }
        try {
            TTavServiceManager service;
            service.Attach(host, password);
            service.Start(isc_action_svc_properties,
                          {TTavServiceManager::Item::string(isc_spb_dbname, path),
                           TTavServiceManager::Item::integer(isc_spb_options, isc_spb_prp_db_online)});
            service.ReadOutput();
        } catch (const EDatabaseError& e) {
            DebugTrace(QStringLiteral("Restore: % nicht entfernt: %"), path + QLatin1Char('|') + e.message());
        }
        QThread::msleep(200);
    }
    DebugTrace(QStringLiteral("Restore: % nicht entfernt"), path);
}

// The restore of the backup file over the database at path (as the database service named it)
// on the server. The backup is first restored into a new file beside the database and checked:
// the restore ran to its end and made a database of this system. Only then is the database
// replaced, by the services manager from the same file, which refuses to replace a database in
// use. False with the reason in error; unchanged tells whether the database is as it was.
bool restoreChecked(const QString& server, const QString& path, const QString& backupFile, const QString& password,
                    QString& error, bool& unchanged)
{
    const QString host = EngineServer(server);
    const QString trial = path + QStringLiteral(".restore");
    const QString trialConnection = MakeConnectionString(host, trial, DatabaseServerPort);
    unchanged = true;
    tfbservice service(server, DatabaseServerPort);
    if (!service.Restore(trial, backupFile, password)) {
        error = service.LastError();
        dropIfThere(host, trial, password); // what an incomplete restore left
        return false;
    }
    error = notASystemDatabase(trialConnection, password);
    if (!error.isEmpty()) {
        dropIfThere(host, trial, password);
        return false;
    }
    const QString connection = MakeConnectionString(host, path, DatabaseServerPort);
    if (!service.Restore(path, backupFile, password)) {
        error = service.LastError();
    } else {
        error = notASystemDatabase(connection, password);
        if (error.isEmpty()) {
            dropIfThere(host, trial, password);
            return true;
        }
    }
    // The engine refuses to replace a database in use before it touches it. When the database
    // is gone all the same, the checked copy stays where it is.
    unchanged = notASystemDatabase(connection, password).isEmpty();
    if (unchanged)
        dropIfThere(host, trial, password);
    else
        error += QLatin1Char('\r') + messageText(QStringLiteral("Der Stand der Backupdatei liegt geprüft unter %"), trial);
    return false;
}

// True when this program has the database open itself (its client database).
bool openedByThisProgram(const QString& server, const QString& databaseFile)
{
    if (!ClientDatabase || !ClientDatabase->Connected())
        return false;
    const QString host = EngineServer(server);
    if (ClientDatabase->ConnectionString() == MakeConnectionString(host, databaseFile, DatabaseServerPort))
        return true;
    return !ClientDatabase->DatabaseName.isEmpty() &&
           EngineServer(ClientDatabase->Server).compare(host, Qt::CaseInsensitive) == 0 &&
           JoinPath(ClientDatabase->DataDir, ClientDatabase->DatabaseName) == databaseFile;
}

} // namespace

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
    // The engine replaces no database that is open, and this program cannot let go of its own.
    if (openedByThisProgram(server, databaseFile)) {
        ShowWarning(RestoreOwnDatabaseText, databaseName);
        return false;
    }
    if (!CheckEmbeddedLockFolder(host, databaseFile))
        return false;
    bool ok = false;
    {
        InfoWindow window(QStringLiteral("Restore läuft"));
        if (!(received ? DecryptReceivedFile(host, file) : DecryptBackupFile(host, file)))
            return false;
        const QString password = GetSysdbaPassword(host);
        QString path = databaseFile;
        if (!password.isEmpty() && OpenDatabaseFile(host, path)) {
            QString error;
            bool unchanged = true;
            ok = restoreChecked(server, path, file, password, error, unchanged);
            if (!ok)
                ShowWarning(QStringLiteral("Restore fehlgeschlagen.|%"),
                            unchanged ? error + QLatin1Char('\r') + messageText(RestoreUnchangedText) : error);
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
