#pragma once
// Backup and restore of a database through the engine's services manager, the test whether a
// database server answers, and the choice of the backup file. The database service supplies the
// SYSDBA password, opens and closes the database file around the work and encrypts the backup
// file (CRF/DRF for an ordinary backup ".bck", SND/RCV for one sent to or received from another
// site ".snd").
#include <QString>

#include <functional>
#include <memory>

namespace tav {

class TTavServiceManager;

// A connection to the services manager of one server ("LOCALHOST" or empty: this machine's
// embedded engine). Every failure keeps its text in LastError and traces "ERROR FBSERVICE %".
class tfbservice {
public:
    tfbservice(const QString& server, int port);
    ~tfbservice();
    tfbservice(const tfbservice&) = delete;
    tfbservice& operator=(const tfbservice&) = delete;

    bool Attach(const QString& password);
    bool Detach();
    // Attach, start the action, read its output until it has finished, detach. True only when the
    // start and the whole output query succeeded.
    bool Backup(const QString& databasePath, const QString& backupFile, const QString& password);
    // Creates the database from the backup, replacing an existing file.
    bool Restore(const QString& databasePath, const QString& backupFile, const QString& password);
    QString LastError() const { return m_lastError; }
    // "server/port:service_mgr", or "service_mgr" for the embedded engine.
    QString ServiceName() const;

private:
    bool fail(const QString& text);
    bool run(int action, const QString& databasePath, const QString& backupFile, const QString& password,
             bool restore);

    QString m_server;
    int m_port;
    QString m_lastError;
    std::unique_ptr<TTavServiceManager> m_manager;
};

// True when the server's services manager accepts SYSDBA with the password from the database
// service; otherwise errorText holds why not.
bool TestServer(const QString& server, QString& errorText, int port = 41800);

// The backup file for the database: next to it on a remote server (after a Yes to the question),
// or chosen in a file dialog for LOCALHOST, whose folder is remembered in connection.ini.
// fileName stays empty when nothing was chosen.
void ChooseBackupFile(const QString& server, const QString& dir, const QString& databaseName, bool isBackup,
                      bool sendReceive, QString& fileName);

// A restore first restores the backup into a new file beside the database and checks it (the
// restore ran to its end, the result is a database of this system); only then the database is
// replaced. A backup file that is damaged, cut short or of another database is refused with the
// reason and RestoreUnchangedText, and the database stays as it was. A database this program
// has open itself is refused at once with RestoreOwnDatabaseText.
inline const QString RestoreUnchangedText = QStringLiteral("Die Datenbank ist unverändert.");
inline const QString RestoreOwnDatabaseText =
    QStringLiteral("Die Datenbank % ist in diesem Programm geöffnet und kann nicht ersetzt werden.|Beenden Sie das "
                   "Programm und führen Sie den Restore in der Datenbankauswahl beim Programmstart aus, bevor eine "
                   "Datenbank geöffnet ist.");

bool BackupDatabase(const QString& server, const QString& dir, const QString& databaseName, bool forSend);
bool RestoreDatabase(const QString& server, const QString& dir, const QString& databaseName, bool received);

// The window that says a backup or restore is running: called with the text to show it and with
// an empty text to close it. Empty hook: only traced.
void SetBackupInfoWindow(const std::function<void(const QString& text)>& hook);

} // namespace tav
