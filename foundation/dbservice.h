#pragma once
// Client of the database service: one encrypted UDP request and one reply per command. The service
// hands out the SYSDBA password and opens, closes, drops and protects database files on the
// database server.
#include <QString>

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

// Where requests go instead of host:41799 and, when waitMs is above 0, the wait to use. Lets
// tests and the demo run a stand-in service on a loopback address and port of their own.
// chosenWait, when set, is told the wait the communication parameters give each request.
struct DbServiceRoute {
    QString address;
    quint16 port = DbServicePort;
    int waitMs = 0;
    std::function<void(int)> chosenWait;
};
void SetDbServiceRoute(const std::optional<DbServiceRoute>& route);

} // namespace tav
