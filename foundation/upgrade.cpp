#include "foundation/upgrade.h"

#include "foundation/cmdline.h"
#include "foundation/database.h"
#include "foundation/defaults.h"
#include "foundation/hwdesc.h"
#include "foundation/messages.h"
#include "foundation/platform/paths.h"
#include "foundation/summertimerow.h"

#include <QSaveFile>

#include <functional>
#include <stdexcept>

namespace tav {
namespace {

// What a step's main statement changes, so that a repeated run can see whether it is done.
enum class Check {
    None,          // safe to run again as it is
    ColumnAdded,   // done when table.column exists
    ColumnDropped, // done when table.column is gone
    TableCreated,  // done when table exists
    KeyDropped,    // done when table has no primary key
    NotNullSet,    // done when table.column is NOT NULL
    KeyAdded,      // done when table has a primary key
};

enum class Special { None, PersonGroups, GateDependencies };

struct Step {
    int number;
    const char* main;
    const char* followUp;
    Special special;
    const char* undo;
    Check check;
    const char* table;
    const char* column;
};

// Steps 1 … 28 in order. The primary key of tblpassline is re-created over (passid, zelid,
// lineno) in steps 14 to 16; its passid becomes NOT NULL through the DDL statement, as the
// engine keeps its system tables read-only.
const Step kSteps[] = {
    {1, "alter table tblnetwork add conndirect varchar(1)", "update tblnetwork set conndirect = 'F'", Special::None,
     "alter table tblnetwork drop conndirect", Check::ColumnAdded, "TBLNETWORK", "CONNDIRECT"},
    {2, "alter table tblzel add zelvariant integer", "update tblzel set zelvariant = -1", Special::None,
     "alter table tblzel drop zelvariant", Check::ColumnAdded, "TBLZEL", "ZELVARIANT"},
    {3, "create table tblavail (availid integer not null, persid varchar(50) not null, primary key (availid, persid));",
     nullptr, Special::None, "drop table tblavail", Check::TableCreated, "TBLAVAIL", nullptr},
    {4,
     "create table tblalarmprot2 (zelid varchar(50), counter integer, datefield timestamp, line integer, "
     "alarmname varchar(50), alarmfunction varchar(50));",
     nullptr, Special::None, "drop table tblalarmprot2", Check::TableCreated, "TBLALARMPROT2", nullptr},
    {5, "create table tblarea (areaid varchar(50) not null, primary key(areaid));", nullptr, Special::None,
     "drop table tblarea", Check::TableCreated, "TBLAREA", nullptr},
    {6,
     "create table tblareagate (areaid varchar(50) not null , zelid varchar(50) not null , gateid integer "
     "not null, primary key(areaid,zelid,gateid));",
     nullptr, Special::None, "drop table tblareagate", Check::TableCreated, "TBLAREAGATE", nullptr},
    {7,
     "create table tblareapersshift (areaid varchar(50) not null, reltype integer not null, persid varchar(50) "
     "not null, shiftid varchar(50), primary key(areaid,reltype,persid));",
     nullptr, Special::None, "drop table tblareapersshift", Check::TableCreated, "TBLAREAPERSSHIFT", nullptr},
    {8,
     "create table tblareapersfunc (areaid varchar(50) not null, reltype integer not null, persid varchar(50) "
     "not null, keyval integer not null, functionid integer not null, "
     "primary key(areaid,reltype,persid,keyval,functionid));",
     nullptr, Special::None, "drop table tblareapersfunc", Check::TableCreated, "TBLAREAPERSFUNC", nullptr},
    {9,
     "create table tblareapers (areaid varchar(50) not null, reltype integer not null, persid varchar(50) not "
     "null, primary key(areaid,reltype,persid));",
     nullptr, Special::None, "drop table tblareapers", Check::TableCreated, "TBLAREAPERS", nullptr},
    {10,
     "create table tbladapter (rpcserver varchar(50) not null, adapter varchar(50), netmask varchar(50), "
     "gateway varchar(50), macaddr varchar(50), primary key(rpcserver));",
     nullptr, Special::None, "drop table tbladapter", Check::TableCreated, "TBLADAPTER", nullptr},
    {11, "alter table tblportdef drop protdata", nullptr, Special::None,
     "alter table tblportdef add protdata varchar(1)", Check::ColumnDropped, "TBLPORTDEF", "PROTDATA"},
    {12, "alter table tblportdef drop portdataline", nullptr, Special::None,
     "alter table tblportdef add portdataline integer", Check::ColumnDropped, "TBLPORTDEF", "PORTDATALINE"},
    {13,
     "create table tblzelprotocol (zelid varchar(50) not null, line1 integer, line2 integer, line3 integer, "
     "line4 integer,  primary key(zelid));",
     nullptr, Special::None, "drop table tblzelprotocol", Check::TableCreated, "TBLZELPROTOCOL", nullptr},
    {14, "alter table tblpassline drop constraint integ_77", nullptr, Special::None,
     "alter table tblpassline add constraint integ_77 primary key(zelid,lineno)", Check::KeyDropped, "TBLPASSLINE",
     nullptr},
    {15, "alter table tblpassline alter passid set not null", nullptr, Special::None,
     "alter table tblpassline alter passid drop not null", Check::NotNullSet, "TBLPASSLINE", "PASSID"},
    {16, "alter table tblpassline add constraint integ_77 primary key(passid,zelid,lineno)", nullptr, Special::None,
     "alter table tblpassline drop constraint integ_77", Check::KeyAdded, "TBLPASSLINE", nullptr},
    {17,
     "create table tblpassalarm(passid varchar(50) not null,zelid varchar(50), port integer default -1, "
     "alarmstate integer default -1,  primary key(passid))",
     nullptr, Special::None, "drop table tblpassalarm", Check::TableCreated, "TBLPASSALARM", nullptr},
    {18, "create table tblpasszel(zelid varchar(50) not null, sync timestamp, primary key(zelid))", nullptr,
     Special::None, "drop table tblpasszel", Check::TableCreated, "TBLPASSZEL", nullptr},
    {19, "alter table tblpass add actual integer", nullptr, Special::None, "alter table tblpass drop actual",
     Check::ColumnAdded, "TBLPASS", "ACTUAL"},
    {20, "alter table tblkey add originalkey varchar(50)", nullptr, Special::None,
     "alter table tblkey drop originalkey", Check::ColumnAdded, "TBLKEY", "ORIGINALKEY"},
    {21, "alter table tblgate alter gatename type varchar(50)", nullptr, Special::None,
     "alter table tblgate alter gatename type varchar(28)", Check::None, nullptr, nullptr},
    {22, "alter table tblnetwork add rpcversion integer", nullptr, Special::None,
     "alter table tblnetwork drop rpcversion", Check::ColumnAdded, "TBLNETWORK", "RPCVERSION"},
    {23, "alter table tblnetwork add zelnetversion integer", nullptr, Special::None,
     "alter table tblnetwork drop zelnetversion", Check::ColumnAdded, "TBLNETWORK", "ZELNETVERSION"},
    {24, "alter table tbluser alter email type varchar(1000)", nullptr, Special::None,
     "alter table tbluser drop email; alter table tbluser add email varchar(100)", Check::None, nullptr, nullptr},
    {25, "create table tblpgrouppers(pgroupid varchar(50), persid varchar(50), primary key(pgroupid,persid))", nullptr,
     Special::None, "drop table tblpgrouppers", Check::TableCreated, "TBLPGROUPPERS", nullptr},
    {26, nullptr, nullptr, Special::PersonGroups, "alter table tblperson add pgroupid varchar(50)", Check::None,
     nullptr, nullptr},
    {27, "alter table tblgate add depon integer", "update tblgate set depon = -1", Special::None,
     "alter table tblgate drop depon", Check::ColumnAdded, "TBLGATE", "DEPON"},
    {28, nullptr, nullptr, Special::GateDependencies, "", Check::None, nullptr, nullptr},
};
static_assert(sizeof kSteps / sizeof kSteps[0] == SchemaVersion, "one entry per schema version");

// Metadata lookups in transaction 5. Names are compared as the engine stores them (upper case).
bool exists(const QString& sql, const QStringList& names)
{
    TTavQuery q;
    q.SetTransactionIndex(transspecial);
    q.SetSQL(sql);
    for (int i = 0; i < names.size(); ++i)
        q.Params(i).SetString(names[i]);
    q.Open();
    const bool found = !q.IsEmpty();
    q.Close();
    return found;
}

bool tableExists(const QString& table)
{
    return exists(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = :t"), {table});
}

bool columnExists(const QString& table, const QString& column)
{
    return exists(QStringLiteral("select 1 from rdb$relation_fields where rdb$relation_name = :t "
                                 "and rdb$field_name = :f"),
                  {table, column});
}

bool columnNotNull(const QString& table, const QString& column)
{
    return exists(QStringLiteral("select 1 from rdb$relation_fields where rdb$relation_name = :t "
                                 "and rdb$field_name = :f and rdb$null_flag = 1"),
                  {table, column});
}

bool hasPrimaryKey(const QString& table)
{
    return exists(QStringLiteral("select 1 from rdb$relation_constraints where rdb$relation_name = :t "
                                 "and rdb$constraint_type = 'PRIMARY KEY'"),
                  {table});
}

// True when the change of the step's main statement is already in the database.
bool alreadyDone(const Step& step)
{
    const QString table = QString::fromLatin1(step.table);
    const QString column = QString::fromLatin1(step.column);
    switch (step.check) {
    case Check::None:
        return false;
    case Check::ColumnAdded:
        return columnExists(table, column);
    case Check::ColumnDropped:
        return !columnExists(table, column);
    case Check::TableCreated:
        return tableExists(table);
    case Check::KeyDropped:
        // Only a table without any primary key counts as done: a key under another name is left
        // to the statement, which then reports the database's error.
        return !hasPrimaryKey(table);
    case Check::NotNullSet:
        return columnNotNull(table, column);
    case Check::KeyAdded:
        return hasPrimaryKey(table);
    }
    return false;
}

// The error text of anything thrown while a step runs.
QString errorText(const std::exception& e)
{
    if (const auto* db = dynamic_cast<const EDatabaseError*>(&e))
        return db->message();
    return QString::fromUtf8(e.what());
}

// Runs one part of a step in transaction 5 and commits it. The engine checks much of a DDL
// statement only when it is committed (existing rows against a new NOT NULL or key), so a commit
// that fails is the part's error like one of the statement, and the transaction is rolled back.
bool runPart(const std::function<void()>& part, QString& error)
{
    ClientDatabase->StartTransaction(transspecial);
    try {
        part();
        TTavTransaction* t = ClientDatabase->Transaction(transspecial);
        if (t->InTransaction())
            t->Commit();
        return true;
    }
    catch (const std::exception& e) {
        error = errorText(e);
    }
    if (ClientDatabase->InTransaction(transspecial))
        ClientDatabase->Rollback(transspecial);
    return false;
}

// A program killed while it committed a new table leaves a trace the rollback does not remove:
// the engine registers the table's first pages in RDB$PAGES outside the transaction, while the
// table and the counter of relation ids go back. The next table gets the same id, finds those
// pages and can make no index ("cannot create index RDB$PRIMARYnn"), at every start. A scratch
// table without an index takes the id, and dropping it frees the stale pages with its own; the
// counter has moved on, so the next table gets a clean id.
const QString kScratchTable = QStringLiteral("TAVUPGRADESCRATCH");

bool staleRelationPages()
{
    // Only ids from the counter on: those are the ones the next tables get.
    return exists(QStringLiteral("select first 1 1 from rdb$pages p where p.rdb$relation_id >= "
                                 "(select rdb$relation_id from rdb$database) and not exists "
                                 "(select 1 from rdb$relations r where r.rdb$relation_id = p.rdb$relation_id)"),
                  {});
}

// False (with the error text) when the stale pages could not be freed.
bool freeStaleRelationPages(QString& error)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        bool stale = false;
        bool scratch = false; // left by a run killed between its create and its drop
        if (!runPart([&] { stale = staleRelationPages(); scratch = tableExists(kScratchTable); }, error))
            return false;
        if (!stale && !scratch)
            return true;
        TTavQuery ddl;
        ddl.SetTransactionIndex(transspecial);
        if (!scratch && !runPart(
                            [&] {
                                ddl.SetSQL(QStringLiteral("create table %1 (x integer)").arg(kScratchTable));
                                ddl.ExecSQL();
                            },
                            error))
            return false;
        if (!runPart(
                [&] {
                    ddl.SetSQL(QStringLiteral("drop table %1").arg(kScratchTable));
                    ddl.ExecSQL();
                },
                error))
            return false;
    }
    error = QStringLiteral("Seiten einer nie angelegten Tabelle lassen sich nicht freigeben");
    return false;
}

// One program at a time upgrades a database. The turn is a row lock on the tbldefaults row
// kUpgradeTurnKey, taken by an update in a waiting transaction of its own and given back by
// rolling that transaction back: a second program that starts meanwhile waits in its update until
// the first has finished, then reads DBState afresh and finds the work done; after the lock wait
// (LockWaitSeconds) it gives up with the upgrade's warning and the program stops. The row is
// never changed.
//
// A program killed during the upgrade holds its locks until the engine sees that its process is
// gone. The engine of every process on the file looks for that when a wait has lasted its deadlock
// time-out, by asking whether the process id still exists; a killed process that its parent has
// not collected yet keeps its id, and until it is collected every program that needs one of its
// locks (a page it had changed, the lock of its transaction) waits inside the engine, where
// neither the lock wait nor a cancel request ends the wait. Once the process is collected, the
// waits end within the deadlock time-out and the next start finishes the upgrade. A kill that
// lands while the process works on the engine's lock table itself leaves the table held, and
// every program on the file waits until all of them have ended; this too is beyond the programs.
const QString kUpgradeTurnKey = QStringLiteral("DBUpgradeTurn");

class UpgradeTurn {
public:
    explicit UpgradeTurn(TTavBaseDatabase* db) : m_transaction(db, TTavTransaction::Wait) {}
    ~UpgradeTurn()
    {
        if (m_transaction.InTransaction()) {
            try {
                m_transaction.Rollback();
            } catch (const EDatabaseError&) {
            }
        }
    }
    UpgradeTurn(const UpgradeTurn&) = delete;
    UpgradeTurn& operator=(const UpgradeTurn&) = delete;

    // Waits for the turn; throws EDatabaseError.
    void take()
    {
        GetDefault(kUpgradeTurnKey, QString()); // a missing row is made (and a twin insert ignored)
        m_transaction.StartTransaction();
        TTavQuery q;
        q.SetTransaction(&m_transaction);
        q.SetSQL(QStringLiteral("update tbldefaults set valuefield = valuefield where keyfield = :k"));
        q.ParamByName(QStringLiteral("k")).SetString(kUpgradeTurnKey);
        q.ExecSQL();
    }

private:
    TTavTransaction m_transaction;
};

} // namespace

bool MigratePersonGroups()
{
    try {
        // Done before when the column is gone (a run whose DBState was not stored).
        if (!columnExists(QStringLiteral("TBLPERSON"), QStringLiteral("PGROUPID")))
            return true;
        // Every person row is locked first: a group another workstation has changed but not yet
        // committed fails the step (it runs again at the next start) instead of being committed
        // after the migration into a column that is gone, and that workstation's later changes
        // of a locked row wait for this transaction and then fail on the dropped column.
        SqlExec(transspecial, QStringLiteral("update tblperson set pgroupid = pgroupid"));
        TTavQuery select;
        select.SetTransactionIndex(transspecial);
        TTavQuery insert;
        insert.SetTransactionIndex(transspecial);
        select.SetSQL(
            QStringLiteral("select persid, pgroupid from tblperson where pgroupid  <> :nogroup and pgroupid <> ''"));
        select.ParamByName(QStringLiteral("nogroup")).SetString(QStringLiteral("NoGroup"));
        select.Open();
        insert.SetSQL(QStringLiteral("insert into tblpgrouppers values(:pgroup,:pers)"));
        for (select.First(); !select.Eof(); select.Next()) {
            insert.ParamByName(QStringLiteral("pgroup"))
                .SetString(select.FieldByName(QStringLiteral("PGROUPID")).AsString());
            insert.ParamByName(QStringLiteral("pers"))
                .SetString(select.FieldByName(QStringLiteral("PERSID")).AsString());
            insert.ExecSQL();
        }
        select.Close();
        insert.ClearSQL();
        if (exists(QStringLiteral("select 1 from rdb$indices where rdb$index_name = :i"),
                   {QStringLiteral("PGROUPID")})) {
            insert.SetSQL(QStringLiteral("drop index pgroupid"));
            insert.ExecSQL();
        }
        insert.ClearSQL();
        insert.SetSQL(QStringLiteral("alter table tblperson drop pgroupid"));
        insert.ExecSQL();
        return true;
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("%"), errorText(e));
        return false;
    }
}

bool LoadGateDependencies()
{
    try {
        TTavQuery files;
        files.SetTransactionIndex(transspecial);
        files.SetSQL(QStringLiteral("select * from tblzelfiles where filename = :name"));
        files.ParamByName(QStringLiteral("name")).SetString(QStringLiteral("hwjcsxml.xml"));
        files.Open();
        TTavQuery update;
        update.SetTransactionIndex(transspecial);
        const QString fileName = FindFileIgnoreCase(GetConfigDir(), QStringLiteral("hwjcsxml.xml"));
        for (files.First(); !files.Eof(); files.Next()) {
            const QString zelid = files.FieldByName(QStringLiteral("ZELID")).AsString();
            // A description that cannot be written fails the step (it is tried again at the next
            // start): the dependencies are never left out quietly, and the previous controller's
            // file is never read for this one.
            QSaveFile out(fileName);
            if (!out.open(QIODevice::WriteOnly) ||
                out.write(files.FieldByName(QStringLiteral("THEFILE")).AsBytes()) < 0 || !out.commit())
                throw std::runtime_error(QStringLiteral("Kann Datei %1 nicht schreiben: %2")
                                             .arg(fileName, out.errorString())
                                             .toStdString());
            const TGateLevelList gates = ReadGateLevels(fileName);
            for (const TGateLevel& gate : gates) {
                try {
                    update.SetSQL(
                        QStringLiteral("update tblgate set depon = :dep where zelid = :zel and gateid = :gate"));
                    update.ParamByName(QStringLiteral("dep")).SetInteger(gate.Resource.ParentIndex);
                    update.ParamByName(QStringLiteral("zel")).SetString(zelid);
                    update.ParamByName(QStringLiteral("gate")).SetInteger(gate.Resource.Index);
                    update.ExecSQL();
                }
                catch (const EDatabaseError&) {
                    update.ClearSQL();
                    update.SetSQL(QStringLiteral("update tblgate set depon = :dep where zelid = :zel"));
                    update.ParamByName(QStringLiteral("dep")).SetInteger(-1);
                    update.ParamByName(QStringLiteral("zel")).SetString(zelid);
                    update.ExecSQL();
                    break;
                }
            }
            update.ClearSQL();
        }
        files.Close();
        return true;
    }
    catch (const std::exception& e) {
        DebugTrace(QStringLiteral("%"), errorText(e));
        return false;
    }
}

namespace {

// The rows a program makes at its start when they are missing, so that a new database (and one
// made before a program made them) works from the first synchronisation: the summer-time row. A
// failure has shown its warning; the database stays usable without the row.
void makeStartRows()
{
    TScopedTransaction transaction(transspecial);
    TSummerTimeValues summerTime;
    if (transaction.Active() && TSummerTimeRow::ReadOrCreate(transspecial, summerTime) && !transaction.Commit())
        DebugTrace(QStringLiteral("start rows not stored"));
}

bool runSteps(int target)
{
    if (GetDefaultInt(DBStateKey, 0) >= target)
        return true;
    UpgradeTurn turn(ClientDatabase);
    try {
        turn.take();
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Update der Datenbank!|%"), e.message());
        return false;
    }
    // Another program may have upgraded the database while this one waited for its turn.
    const int state = GetDefaultInt(DBStateKey, 0);
    if (state >= target)
        return true;
    target = qMin(target, SchemaVersion);
    QString repairError;
    if (!freeStaleRelationPages(repairError)) {
        ShowWarning(QStringLiteral("Fehler beim Update der Datenbank!|% %"),
                    QString::number(state + 1) + QLatin1Char('|') + repairError);
        return false;
    }

    TTavQuery mainQuery;
    mainQuery.SetTransactionIndex(transspecial);
    TTavQuery followQuery;
    followQuery.SetTransactionIndex(transspecial);

    for (int n = state + 1; n <= target; ++n) {
        const Step& step = kSteps[n - 1];
        Q_ASSERT(step.number == n);
        mainQuery.ClearSQL();
        followQuery.ClearSQL();
        const QString undo = QString::fromLatin1(step.undo);
        QString error;
        bool mainSkipped = false;

        if (!runPart(
                [&] {
                    if (!step.main)
                        return;
                    if (alreadyDone(step)) {
                        mainSkipped = true;
                        return;
                    }
                    mainQuery.SetSQL(QString::fromLatin1(step.main));
                    mainQuery.ExecSQL();
                },
                error)) {
            ShowWarning(QStringLiteral("Fehler beim Update der Datenbank!|% %"),
                        QString::number(n) + QLatin1Char('|') + error);
            return false;
        }

        if (step.followUp &&
            !runPart(
                [&] {
                    QString sql = QString::fromLatin1(step.followUp);
                    // The column was there already: an earlier run stopped after the main
                    // statement, and only the values it left empty are filled, so values that
                    // were set since are kept.
                    if (mainSkipped && step.column)
                        sql += QStringLiteral(" where %1 is null").arg(QString::fromLatin1(step.column).toLower());
                    followQuery.SetSQL(sql);
                    followQuery.ExecSQL();
                },
                error)) {
            ShowWarning(QStringLiteral("Fehler beim Update der Datenbank!|%"), error);
            return false;
        }

        if (step.special != Special::None) {
            ClientDatabase->StartTransaction(transspecial);
            const bool ok = step.special == Special::PersonGroups ? MigratePersonGroups() : LoadGateDependencies();
            if (ok)
                ClientDatabase->Commit(transspecial);
            else
                ClientDatabase->Rollback(transspecial);
            // A commit that failed (its warning is shown) leaves the transaction open; the step
            // did not happen.
            if (ClientDatabase->InTransaction(transspecial)) {
                ClientDatabase->Rollback(transspecial);
                return false;
            }
            if (!ok)
                return false;
        }

        // A state that was not stored would have the next start take the step for undone while
        // this one went on as if it were recorded: stop here, the next start goes on from it.
        if (!SetDefaultInt(DBStateKey, n) || !SetDefault(QStringLiteral("DBUndo") + QString::number(n), undo)) {
            ShowWarning(QStringLiteral("Fehler beim Update der Datenbank!|% %"),
                        QString::number(n) + QLatin1Char('|') +
                            QStringLiteral("Der Stand der Datenbank konnte nicht gespeichert werden."));
            return false;
        }
    }
    return true;
}

} // namespace

bool UpgradeDatabase(int target)
{
    if (!ClientDatabase || !runSteps(target))
        return false;
    makeStartRows();
    return true;
}

} // namespace tav
