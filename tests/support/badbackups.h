#pragma once
// Backup files a restore must refuse, made from a good backup of a database of this system, and
// what a restore must leave alone: the figures of a database and the engine's own validation.
#include <QString>
#include <QStringList>

namespace tav::test {

enum class BadBackup {
    RandomBytes,     // 100 kB of random bytes
    FlippedBytes,    // the good backup with every byte from offset 40,000 inverted
    CutFile,         // the first 56 % of the good backup
    ForeignDatabase, // the backup of a database with one table of its own
};

// Writes the bad file made from the good backup to target; false (with why in error) on failure.
// The foreign database is made and backed up with the engine of this process.
bool WriteBadBackup(BadBackup kind, const QString& goodBackup, const QString& target, QString& error);

// The figures of a database at the connection: the rows of every table of its own and the count
// of its tables, indexes, constraints, triggers and generators, one "name=count" a line.
QStringList DatabaseFigures(const QString& connection, const QString& password);

// The engine's full validation of the database at the connection (gfix -v -full): empty when it
// found nothing, otherwise what it said.
QString ValidationProblems(const QString& connection, const QString& password);

} // namespace tav::test
