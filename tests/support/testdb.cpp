#include "tests/support/testdb.h"

#include "foundation/embedded.h"
#include "foundation/platform/uiservices.h"
#include "foundation/schema.h"
#include "foundation/upgrade.h"
#include "tests/support/scopedhook.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

namespace tav::test {

namespace {
QTemporaryDir*& engineDir()
{
    static QTemporaryDir* engine = nullptr;
    return engine;
}

// The creation script runs once per process; later databases are copies of that file.
QString baseSchemaTemplate()
{
    static QString made;
    static QTemporaryDir dir;
    if (!made.isEmpty())
        return made;
    const QString file = dir.filePath(QStringLiteral("BASE.FDB"));
    TTavBaseDatabase creator;
    creator.CreateDatabase(file, QStringLiteral("masterkey"));
    TTavTransaction t(&creator);
    t.StartTransaction();
    for (const QString& sql : CreateTables()) {
        TTavQuery q;
        q.SetTransaction(&t);
        q.SetSQL(sql);
        q.ExecSQL();
    }
    t.Commit();
    creator.Close();
    made = file;
    return made;
}

// A new database as the programs make it: the base schema with the default rows (the standard time
// model, named in the language of this process), upgraded once per process by the programs' first
// start; later databases are copies.
QString upgradedTemplate()
{
    static QString made;
    static QTemporaryDir dir;
    if (!made.isEmpty())
        return made;
    const QString file = dir.filePath(QStringLiteral("UPGRADED.FDB"));
    if (!QFile::copy(baseSchemaTemplate(), file))
        throw EDatabaseError(QStringLiteral("cannot copy the base schema database"));
    ScriptedUiServices ui;
    bool upgraded = false;
    {
        TTavClientDatabase upgrader;
        upgrader.Open(file, QStringLiteral("masterkey"));
        ScopedClientDatabase attached(&upgrader);
        IUiServices* const previousUi = &Ui();
        ScopedHook uiHook(SetUiServices, &ui);
        uiHook.restoreTo(previousUi);
        upgraded = InsertDefaultRows(upgrader, file) && UpgradeDatabase();
    } // closes the attachment before the file is copied
    if (!upgraded)
        throw EDatabaseError(QStringLiteral("the schema upgrade failed: ") + ui.texts().join(QLatin1Char('/')));
    made = file;
    return made;
}
} // namespace

void PrepareTestEngine()
{
    QTemporaryDir*& engine = engineDir();
    if (engine)
        return;
    // A process started by a test inherits its parent's engine folders: both must share the
    // lock folder to open the same file.
    if (qEnvironmentVariable("TAV_TEST_ENGINE") == QLatin1String("1") && !qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        PrepareEmbeddedEngine(QString(), qEnvironmentVariable("FIREBIRD_LOCK"));
        return;
    }
    // The engine keeps using the folder to the process's end; it goes with the exit, after the
    // engine's own exit handlers (registered later, so run earlier).
    engine = new QTemporaryDir();
    std::atexit([] {
        delete engineDir();
        engineDir() = nullptr;
    });
    qunsetenv("FIREBIRD");
    qunsetenv("FIREBIRD_LOCK");
    PrepareEmbeddedEngine(engine->path() + QStringLiteral("/engine"), engine->path() + QStringLiteral("/lock"));
    qputenv("TAV_TEST_ENGINE", "1");
}

ScopedTestDatabase::ScopedTestDatabase(Content content)
{
    PrepareTestEngine();
    try {
        if (content != Empty) {
            if (!QFile::copy(content == Upgraded ? upgradedTemplate() : baseSchemaTemplate(), path()))
                throw EDatabaseError(QStringLiteral("cannot copy the template database"));
        } else {
            TTavBaseDatabase creator;
            creator.CreateDatabase(path(), QStringLiteral("masterkey"));
        }
        delete ClientDatabase;
        m_client = new TTavClientDatabase();
        m_client->Open(path(), QStringLiteral("masterkey"));
        ClientDatabase = m_client;
        m_ok = true;
    } catch (const EDatabaseError& e) {
        m_error = e.message();
    }
}

ScopedTestDatabase::~ScopedTestDatabase()
{
    if (ClientDatabase == m_client)
        ClientDatabase = nullptr;
    delete m_client;
}

void ScopedTestDatabase::clearTables(std::initializer_list<const char*> tables)
{
    for (const char* table : tables)
        exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
}

void ExecStatement(TTavBaseDatabase& db, const QString& sql)
{
    TTavTransaction t(&db);
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(sql);
    q.ExecSQL();
    t.Commit();
}

void ScopedTestDatabase::exec(const QString& sql)
{
    ExecStatement(*m_client, sql);
}

QStringList QueryRows(TTavBaseDatabase& db, const QString& sql, const QString& nullText)
{
    TTavTransaction t(&db);
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(sql);
    q.Open();
    QStringList result;
    for (q.First(); !q.Eof(); q.Next()) {
        QStringList fields;
        for (int i = 0; i < q.FieldCount(); ++i)
            fields << (q.Fields(i).IsNull() ? nullText : q.Fields(i).AsString());
        result << fields.join(QLatin1Char('|'));
    }
    q.Close();
    t.Commit();
    return result;
}

QStringList ScopedTestDatabase::rows(const QString& sql, const QString& nullText)
{
    return QueryRows(*m_client, sql, nullText);
}

} // namespace tav::test
