#pragma once
// The installation's certificate pair, made on this machine when it is missing: a self-signed
// certificate (server.crt) and its private key (server.key, protected by the pass phrase the
// suite's client uses). The same pair identifies the service keeper and its clients.
#include <QString>

namespace servicekeeper {

// Makes Dir/server.crt and Dir/server.key unless both exist; false with Error when it fails.
bool EnsureCertificate(const QString& dir, const QString& passphrase, QString& error);

} // namespace servicekeeper
