#pragma once
// The anti-passback configuration file: the document the configuration program builds from the
// database, and its encryption. The plain document never touches the disk; only the encrypted
// file is written.
#include "foundation/database.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace tav {

// The password shared by the configuration program and the service.
extern const QString PassConfigPassword;
// The default service name, the file name the configuration program writes and the service's
// data subfolder.
extern const QString AntipassbackServiceName; // "AntipassbackService"
QString ServiceConfigFileName(const QString& serviceName); // service name + ".cfg"

// 10 bytes: the password's first characters, the rest zero.
QByteArray PassKeyFromPassword(const QString& password);

// Encrypts the bytes into the target file (false when it cannot be written; the error is traced).
bool EncryptConfigFile(const QByteArray& plain, const QString& target, const QByteArray& key);
// Reads and decrypts the source file into plain (false when it cannot be read).
bool DecryptConfigFile(const QString& source, QByteArray& plain, const QByteArray& key);

// The error texts of the build.
extern const QString NoPassText;       // "Kein Antipassback gefunden"
extern const QString NoControllerText; // "Keine Steuerungen angegeben"
extern const QString NoPersonText;     // "Keine Personen/Personengruppen angegeben"
// The second line after NoControllerText: no reader in the database, or none in a pass.
extern const QString NoReaderText;
extern const QString NoPassReaderText;

// What a text of the document becomes: characters XML 1.0 does not allow (control characters,
// lone surrogates, U+FFFE, U+FFFF) replaced with XmlReplacementChar (U+FFFD).
extern const QChar XmlReplacementChar;
QString XmlSafeText(const QString& text);

// Builds the document from the database in the given transaction (so uncommitted edits of the
// caller count), loads it back as the service would, and writes it encrypted as folder +
// "/AntipassbackService.cfg". False with the error text when the configuration is incomplete,
// the document cannot be loaded ("PASSDB ...") or the file cannot be written; database errors
// are thrown (EDatabaseError).
bool BuildServiceConfig(TSqlTarget where, const QString& folder, int userId, bool useStartValues, QString& errorText);
// The document alone (what BuildServiceConfig encrypts).
QByteArray BuildServiceDocument(TSqlTarget where, int userId, bool useStartValues, QString& errorText);

// The service's write-back: the document encrypted into a file of the temp folder, handed to the
// upload (local file, target) and deleted again. Failures are traced only.
using ConfigUploadFunction = std::function<bool(const QString& localFile, const QString& target)>;
void WriteBackServiceConfig(const QByteArray& xml, const QString& tempFolder, const QString& target,
                            const ConfigUploadFunction& upload);

} // namespace tav
