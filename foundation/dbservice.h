#pragma once
// Client of the database service: one encrypted UDP request and one reply per command. The service
// hands out the SYSDBA password and opens, closes, drops and protects database files on the
// database server.
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tav {

constexpr quint16 DbServicePort = 41799;
// Size of the reply buffer; a longer reply is an error, never cut.
constexpr int DbServiceReplyBufferSize = 1000;
// Longest plain request text that is sent.
constexpr int DbServiceMaxRequestBytes = 1000;

// One exchange: host empty means "LOCALHOST". ShortWait selects Password1, otherwise Password2
// of the communication parameters, read at each call.
// True only for status "OK"; Reply receives the payload (still encrypted) or the error text.
bool SendDbServiceCommand(const QString& host, const QString& request, QString& reply, bool shortWait);

// GET: the SYSDBA password, empty on failure (after the box "Error getting password!|%").
QString GetSysdbaPassword(const QString& host);
// ODB: on success path becomes the path the service answered.
bool OpenDatabaseFile(const QString& host, QString& path);
bool CloseDatabaseFile(const QString& host, const QString& path);   // CDB
bool DropDatabaseFile(const QString& host, const QString& path);    // DDB
bool ProtectDatabaseFile(const QString& host, const QString& path); // CRT
bool EncryptBackupFile(const QString& host, const QString& path);   // CRF
bool DecryptBackupFile(const QString& host, const QString& path);   // DRF
bool EncryptSendFile(const QString& host, const QString& path);     // SND
bool DecryptReceivedFile(const QString& host, const QString& path); // RCV

// LDB: the database files (".FDB", any case) in a folder of the database server's host, sorted,
// as the service sees them there; a workstation cannot look into the server's folders itself.
// One request per page: "/D=#folder/last#" asks for the names after the last one received
// (after none for the first page); the reply is the encrypted names, each followed by "/" (a
// character no file name holds); an empty page ends the list. False after the box
// "Error listing databases!|%" when the service fails or its pages do not follow one another.
bool ListDatabaseFiles(const QString& host, const QString& folder, QStringList& names);
// Longest list read, so that a service that never ends its list cannot hold the caller.
constexpr int DbServiceMaxListedFiles = 10000;

// Where requests go instead of host:41799 and, when waitMs is above 0, the wait to use. Lets
// tests and the demo run a stand-in service on a loopback address and port of their own.
// chosenWait, when set, is told the wait the communication parameters give each request.
struct DbServiceRoute {
    QString address;
    quint16 port = DbServicePort;
    int waitMs = 0;
    std::function<void(int)> chosenWait = {};
};
void SetDbServiceRoute(const std::optional<DbServiceRoute>& route);

} // namespace tav
