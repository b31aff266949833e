#pragma once

#include <initializer_list>
// A fresh embedded database in a temporary folder for one test.
#include "foundation/database.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tav::test {

// Points the embedded engine at a folder of this test process (once per process; before the
// client library is first used). Child processes started afterwards inherit it.
void PrepareTestEngine();

// The committed rows of a query on an attachment, read in a transaction of their own: each row's
// fields joined by "|", a NULL field written as nullText.
QStringList QueryRows(TTavBaseDatabase& db, const QString& sql, const QString& nullText = QString());

// One statement on an attachment, committed in a transaction of its own.
void ExecStatement(TTavBaseDatabase& db, const QString& sql);

// ClientDatabase is the attachment given while the scope lasts, then the one before again (also
// when a check fails).
class ScopedClientDatabase {
public:
    explicit ScopedClientDatabase(TTavClientDatabase* db) : m_previous(ClientDatabase) { ClientDatabase = db; }
    ~ScopedClientDatabase() { ClientDatabase = m_previous; }
    ScopedClientDatabase(const ScopedClientDatabase&) = delete;
    ScopedClientDatabase& operator=(const ScopedClientDatabase&) = delete;

private:
    TTavClientDatabase* m_previous;
};

class ScopedTestDatabase {
public:
    // Empty: no tables. BaseSchema: the creation script alone. Upgraded: what a new database holds
    // after the programs' first start: the creation script, the default rows (the standard time
    // model) and the schema upgrade to the programs' version.
    enum Content { Empty, BaseSchema, Upgraded };

    // Creates DB.FDB in a temporary folder with the content (made once per process and copied).
    // Then ClientDatabase is a TTavClientDatabase attached to it (without the database service).
    explicit ScopedTestDatabase(Content content = Empty);
    // Frees ClientDatabase and removes the folder.
    ~ScopedTestDatabase();

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString dir() const { return m_dir.path(); }
    QString fileName() const { return QStringLiteral("DB.FDB"); }
    QString path() const { return dir() + QLatin1Char('/') + fileName(); }
    TTavClientDatabase* db() const { return m_client; }

    // Runs one statement in its own transaction of the client attachment and commits.
    void exec(const QString& sql);
    // Empties the tables named, each in a committed statement of its own (a test's fresh start).
    void clearTables(std::initializer_list<const char*> tables);
    // The committed rows of a query, read in a transaction of their own: each row's fields joined
    // by "|", a NULL field written as nullText.
    QStringList rows(const QString& sql, const QString& nullText = QString());

private:
    QTemporaryDir m_dir;
    TTavClientDatabase* m_client = nullptr;
    bool m_ok = false;
    QString m_error;
};

} // namespace tav::test
