#pragma once
// The database layer: one attachment per program (`ClientDatabase`) with fifteen numbered
// transactions, no-wait lock transactions, tables opened by name with their indexes read from the
// system tables, and queries whose ":name" parameters travel as bound parameters.
//
// Text columns are charset NONE and hold CP1252 bytes; the program works with QString and the
// conversion happens here. Every value reaches the engine as a parameter, never as SQL text.
//
// Errors of ordinary data-set work (open, post, delete, ExecSQL) are thrown as EDatabaseError;
// the transaction methods of TTavClientDatabase and the table's open/index/find methods show
// their warning instead and never throw.
//
// A lost connection (the server restarted or went away) is recognised here, in one place: the
// attachment is dropped, and the next action attaches again (see "a lost connection" below).
// A read that failed on it is run once more on the new attachment; a change that was lost with
// it is reported as not saved and never run again by this layer.
#include "foundation/platform/tavdatetime.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <stdexcept>

class QIODevice;
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IService;
class IStatement;
} // namespace Firebird

namespace tav {

// The numbers of the client database's transactions.
enum transtype : int {
    transmain = 0,
    transdlg = 1,
    transuser = 2,
    transtodoentry = 3,
    transtodo = 4,
    transspecial = 5,
    transupdate = 6,
    transprotocol = 7,
    transgetevt = 8,
    transgetprot = 9,
    transdlglck = 10,
    translog = 11,
    trans12 = 12,
    transsearch = 13,
    transdefval = 14,
};
constexpr int TransactionCount = 15;

// The fixed port of a database server.
constexpr int DatabaseServerPort = 41800;

// The longest text a parameter can carry (its length travels in 16 bits); longer text is refused.
constexpr int MaxTextParameterBytes = 65535;

// Text columns hold CP1252: a text with a character it cannot hold is refused where it is
// entered and at this boundary, never stored with "?" in its place. The warning's template
// names the character, its code point and the text ...
extern const QString UnstorableTextTemplate;
// ... and these are its arguments for the text's first such character; empty when the whole
// text can be stored.
QString UnstorableTextArgs(const QString& text);

// An error of the engine or of this layer. what() holds UTF-8; message() the same as QString.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString& message, int sqlCode = 0, qint64 gdsCode = 0, bool connectionLost = false);
    QString message() const { return m_message; }
    int sqlCode() const { return m_sqlCode; }
    qint64 gdsCode() const { return m_gdsCode; } // first error code of the status vector
    // Another transaction holds the row (update conflict / lock conflict / the lock wait ran out).
    bool isLockConflict() const;
    // The row's key is taken (primary or unique key, unique index).
    bool isKeyViolation() const;
    // The connection to the database is gone or could not be made again: the engine's network
    // and shutdown errors, and this layer's "not saved" and "unreachable" errors.
    bool isConnectionLost() const { return m_connectionLost; }

private:
    QString m_message;
    int m_sqlCode;
    qint64 m_gdsCode;
    bool m_connectionLost;
};

// --- a lost connection -----------------------------------------------------------------------
//
// When a statement or transaction step fails with a network or shutdown error, the database
// object drops its attachment and every transaction on it (ConnectionLost() is true). Then:
// - the next action (a transaction start, a data set opened, a query run) attaches again with
//   the same connection; while the server is away it fails with DatabaseUnreachableText;
// - a read (a statement starting with "select" or "with") that failed in a transaction without
//   changes is run once more after attaching again: the caller sees its rows;
// - a transaction that had changes is lost: its statements, its commit and any read in it fail
//   with ChangesNotSavedTemplate until it is rolled back or started again; nothing of it is
//   retried.
// Whether a caller's error came from a lost connection: EDatabaseError::isConnectionLost().

// The error text while the database cannot be reached.
extern const QString DatabaseUnreachableText; // "Keine Verbindung zur Datenbank"
// The error text of a change that was lost with the connection (a message template; % is the
// engine's text, which goes to the trace while the error's message holds the sentences).
extern const QString ChangesNotSavedTemplate;
// The error text of a change that met another workstation's change of the same rows (a lock
// conflict, or a lock wait that ran out): a message template; % is the engine's text, which goes
// to the trace while the error's message holds the sentences. What a box says of such errors:
// FailureText (dbfailure.h).
extern const QString ConcurrentChangeTemplate;

// ClientDatabase exists and is attached (false after a lost connection until it is attached
// again). Asks nothing of the server.
bool DatabaseReachable();
// One attempt to attach ClientDatabase again after a lost connection; true when it is attached
// (also when it was all along). Shows nothing; a failure is traced.
bool ReattachDatabase();

// How long a transaction waits for a row another transaction has changed and not yet
// committed, before it fails with a lock conflict (the numbered and read-write transactions;
// the no-wait ones fail at once).
constexpr int DefaultLockWaitSeconds = 10;
int LockWaitSeconds();
void SetLockWaitSeconds(int seconds); // tests; 0 or less restores the default

class TTavBaseDatabase;
class TScopedTransaction;

// One transaction on an attachment. Wait: read committed, record versions, wait (the numbered
// transactions). NoWait: read committed, record versions, no wait (row locks: a row that another
// transaction holds fails at once instead of waiting). ReadOnly: read committed, record versions,
// read only (the engine counts it as committed from its start: it holds back no garbage
// collection of the other attachments).
class TTavTransaction {
public:
    enum Kind { Wait, NoWait, ReadOnly };

    explicit TTavTransaction(TTavBaseDatabase* database, Kind kind = Wait);
    ~TTavTransaction(); // rolls back when still active
    TTavTransaction(const TTavTransaction&) = delete;
    TTavTransaction& operator=(const TTavTransaction&) = delete;

    TTavBaseDatabase* Database() const { return m_database; }
    Kind kind() const { return m_kind; }
    // Running, or its changes were lost with the connection and it is neither rolled back nor
    // started again (a caller that checks after Commit sees the change as not saved).
    bool InTransaction() const { return m_handle != nullptr || m_lost == LostChanges; }

    // Each throws EDatabaseError: starting an active one, or committing / rolling back one that
    // is not active, gives "Transaction is not active" / "Transaction is active".
    // After a lost connection: StartTransaction attaches again first (or fails with
    // DatabaseUnreachableText); Commit of a transaction whose changes were lost fails with
    // ChangesNotSavedTemplate (and it stays InTransaction until rolled back), of one without
    // changes succeeds; Rollback succeeds.
    void StartTransaction();
    void Commit();
    void Rollback();
    void CommitRetaining();

    Firebird::ITransaction* handle() const { return m_handle; }
    // Starts the transaction when it is not active; true when it did so. A transaction whose
    // changes were lost with the connection is not started again behind the caller's back: it
    // throws the "not saved" error until Rollback or StartTransaction.
    bool EnsureStarted();

    // The changes of the transaction were lost with the connection (until Rollback or
    // StartTransaction).
    bool ChangesLost() const { return m_lost == LostChanges; }
    // A statement that changes data runs in it (the layer calls this before the statement).
    void NoteChange() { m_changed = true; }

private:
    friend class TTavBaseDatabase;
    friend class TTavQuery;
    void forget(); // the attachment went away under it
    void lose();   // the connection was lost: forgotten, remembering whether it had changes
    void start();  // with the transaction's parameters on the attachment
    // The statements of queries kept by this transaction (TTavQuery::SetStatementKeptByTransaction),
    // each prepared for the next run of its text. Freed when the transaction commits (also
    // retaining), rolls back or ends, and before a DDL statement runs on the attachment.
    struct KeptStatements;
    KeptStatements& keptStatements();
    void freeKeptStatements();

    TTavBaseDatabase* m_database;
    Kind m_kind;
    Firebird::ITransaction* m_handle = nullptr;
    std::unique_ptr<KeptStatements> m_kept;
    bool m_changed = false; // a statement that changes data ran since the start
    enum Lost { NotLost, LostClean, LostChanges } m_lost = NotLost;

    // Kept by the scoped transactions: the scope that runs this transaction (inner scopes join
    // it), and whether a joined scope ended without committing its part.
    friend class TScopedTransaction;
    TScopedTransaction* m_scope = nullptr;
    bool m_scopeAbandoned = false;
};

// Called when a connect marked fatal fails (after "Programm wird abgebrochen."). The default
// asks a running event loop to end with code 1 and returns: the connect still returns false, so
// the start-up shows its own box and the program block ends. Tests install their own.
using FatalExitHandler = std::function<void()>;
void SetFatalExitHandler(FatalExitHandler handler); // empty restores the default

class TTavBaseDatabase {
public:
    TTavBaseDatabase();
    virtual ~TTavBaseDatabase();
    TTavBaseDatabase(const TTavBaseDatabase&) = delete;
    TTavBaseDatabase& operator=(const TTavBaseDatabase&) = delete;

    // The values given to Connect (empty until then).
    QString Server;
    QString DataDir;
    QString DatabaseName;

    // Password from the database service, ODB for the file, then attach to the path the service
    // returned. On failure shows its warnings and returns false (fatal: also asks the program to
    // end, see SetFatalExitHandler).
    bool Connect(const QString& server, const QString& dir, const QString& fileName, bool fatal);

    // Attaches directly as SYSDBA with the given password (lc_ctype as fixed here, dialect 3).
    // Throws EDatabaseError. Closes an open attachment first.
    void Open(const QString& connectionString, const QString& password);
    // Ends the attachment; active transactions are rolled back.
    void Close();
    bool Connected() const { return m_attachment != nullptr; }

    // The attachment was dropped because the connection was lost; the next action attaches
    // again. False after Open, Close and a successful Reattach.
    bool ConnectionLost() const { return m_lost; }
    // After a lost connection: attaches again with the connection string and password of the
    // last Open (a new AttachmentSerial). True when attached (also when it was all along);
    // false when it cannot be reached yet (traced). Shows nothing.
    bool Reattach();
    // Looks at an error of a statement or transaction step on this database: a lost connection
    // drops the attachment and forgets every transaction (see above); true when it was one.
    bool NoteConnectionError(const EDatabaseError& e);
    // Tells attachments apart for the life of the process: a new one never has the number of an
    // earlier one, even where the client library hands out the same object address again.
    quint64 AttachmentSerial() const { return m_attachmentSerial; }
    QString ConnectionString() const { return m_connectionString; }
    Firebird::IAttachment* attachment() const { return m_attachment; }

    // Creates a new database file (page size 4096, dialect 3) and leaves this object attached
    // to it. Throws EDatabaseError, also for a path with "#" (the database service cannot name
    // it); nothing of the file name or password goes into SQL text.
    void CreateDatabase(const QString& connectionString, const QString& password, int pageSize = 4096);
    // Drops the attached database file and detaches. Throws EDatabaseError.
    void DropDatabase();

    // The character set the attachment asks for (see database.cpp for why).
    static QByteArray ConnectionCharset();

    // Frees the statements every transaction of this attachment keeps for the query helper
    // (a DDL statement needs its tables free of them).
    void FreeKeptStatements();

protected:
    // Ends active transactions: committed when commit is set, else rolled back.
    void endTransactions(bool commit);

private:
    friend class TTavTransaction;
    void attachTransaction(TTavTransaction* t);
    void detachTransaction(TTavTransaction* t);

    Firebird::IAttachment* m_attachment = nullptr;
    quint64 m_attachmentSerial = 0;
    QString m_connectionString;
    QString m_password; // of the last Open, for attaching again after a lost connection
    bool m_lost = false;
    std::vector<TTavTransaction*> m_transactions; // every transaction object on this database
};

class TTavClientDatabase : public TTavBaseDatabase {
public:
    TTavClientDatabase();
    // Commits every active transaction, closes the attachment, then sends CDB for the file that
    // Connect opened through the database service.
    ~TTavClientDatabase() override;

    // Never throw: an error shows one sentence (FailureText, else that the action cannot begin,
    // the changes were not saved, or could not be undone) and traces "Error StartTranscation
    // No. %|%", "Error Commit  No. %|%" or "Error Rollback  No. %|%" with the engine's text.
    // Numbers outside 0 to 14 do nothing.
    void StartTransaction(int index);
    void Commit(int index);
    void Rollback(int index);

    bool InTransaction(int index) const;
    TTavTransaction* Transaction(int index) const; // nullptr outside 0 to 14

private:
    std::unique_ptr<TTavTransaction> m_trans[TransactionCount];
};

// The program's one client database; nullptr until the start-up connect creates it.
extern TTavClientDatabase* ClientDatabase;

// The engine's services manager ("service_mgr"), for backup and restore.
class TTavServiceManager {
public:
    // One item of a service action: a bare tag, a text or a number.
    struct Item {
        int tag = 0;
        enum Kind { Tag, Text, Number } kind = Tag;
        QString text;
        int number = 0;
        static Item flag(int tag) { return Item{tag, Tag, QString(), 0}; }
        static Item string(int tag, const QString& text) { return Item{tag, Text, text, 0}; }
        static Item integer(int tag, int number) { return Item{tag, Number, QString(), number}; }
    };

    TTavServiceManager() = default;
    ~TTavServiceManager();
    TTavServiceManager(const TTavServiceManager&) = delete;
    TTavServiceManager& operator=(const TTavServiceManager&) = delete;

    // "service_mgr" for an empty server (the embedded engine), else "server/41800:service_mgr".
    // Throws EDatabaseError.
    void Attach(const QString& server, const QString& password);
    void Detach();
    bool Attached() const { return m_service != nullptr; }

    QString ServerVersion();
    // Starts an action (isc_action_svc_...) with its items; throws EDatabaseError.
    void Start(int action, const QList<Item>& items);
    // The text output of the running action, line by line, until it has finished. An action
    // started with the file "stdin" reads the input given here when it asks for it.
    QStringList ReadOutput(QIODevice* input = nullptr);

private:
    Firebird::IService* m_service = nullptr;
};

// One column of the current row of a data set.
class TTavField {
public:
    enum DataType { ftUnknown, ftString, ftInteger, ftLargeInt, ftFloat, ftDateTime, ftDate, ftTime, ftBlob, ftMemo, ftBoolean, ftBytes };

    TTavField() = default;
    TTavField(const QString& name, DataType type, int size) : m_name(name), m_type(type), m_size(size) {}

    QString FieldName() const { return m_name; }
    DataType dataType() const { return m_type; }
    int Size() const { return m_size; } // declared length of text columns in bytes

    bool IsNull() const;
    // Text as QString, integers as qint64, floats as double, time values as TDateTime's double
    // (use AsDateTime), blobs as QByteArray (text blobs as QString), null as invalid QVariant.
    QVariant Value() const;
    QString AsString() const;
    int AsInteger() const;
    qint64 AsLargeInt() const;
    double AsFloat() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const; // "T" (any case) or a non-zero number
    QByteArray AsBytes() const; // raw bytes (text as CP1252)

    // Setting a value is only allowed while the table is in edit or insert state.
    void SetValue(const QVariant& value);
    void SetString(const QString& value) { SetValue(value); }
    void SetInteger(qint64 value) { SetValue(value); }
    void SetFloat(double value) { SetValue(value); }
    void SetDateTime(const TDateTime& value);
    void SetBytes(const QByteArray& value) { SetValue(value); }
    void Clear() { SetValue(QVariant()); }

private:
    friend class TTavDataSet;
    friend class TTavTable;
    QString m_name;
    DataType m_type = ftUnknown;
    int m_size = 0;
    class TTavDataSet* m_owner = nullptr;
    int m_index = -1;
};

// Data held by a result: every row fetched when the data set opens.
class TTavDataSet {
    friend class TQueryResult;

public:
    enum State { dsInactive, dsBrowse, dsEdit, dsInsert };

    TTavDataSet();
    virtual ~TTavDataSet();
    TTavDataSet(const TTavDataSet&) = delete;
    TTavDataSet& operator=(const TTavDataSet&) = delete;

    // Binding: the number of a ClientDatabase transaction (above 14 becomes 0), looked up in the
    // ClientDatabase of the moment, or an explicit transaction (a lock transaction, or one of
    // another attachment) that must outlive the data set's use of it.
    int TransactionIndex() const { return m_transactionIndex; }
    void SetTransactionIndex(int value);
    void SetTransaction(TTavTransaction* transaction); // nullptr returns to the numbered one
    TTavTransaction* Transaction() const;
    TTavBaseDatabase* Database() const;

    bool Active() const { return m_state != dsInactive; }
    State state() const { return m_state; }
    void Close();

    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const;
    bool Bof() const;
    bool IsEmpty() const;
    int RecordCount() const;
    int RecNo() const; // 0-based; -1 when empty

    int FieldCount() const { return int(m_fields.size()); }
    TTavField& Fields(int index);
    TTavField* FindField(const QString& name); // ignoring case; nullptr when missing
    TTavField& FieldByName(const QString& name); // throws EDatabaseError for an unknown field
    QStringList FieldNames() const;

    // Moves to the first row whose fields equal the values; strings compared ignoring case
    // when caseInsensitive is set. False leaves the cursor where it was.
    bool Locate(const QStringList& fields, const QVariantList& values, bool caseInsensitive);

protected:
    friend class TTavField;
    using Row = QVariantList;

    TTavTransaction* activeTransaction(); // the bound transaction, started when needed; throws
    void setResult(QList<TTavField> fields, QList<Row> rows);
    QVariant valueAt(int fieldIndex) const;
    virtual void setValueAt(int fieldIndex, const QVariant& value);
    void clearData();
    void moveTo(int row); // puts the cursor on a fetched row
    static bool valuesEqual(const QVariant& a, const QVariant& b, bool caseInsensitive);

    QList<TTavField> m_fields;
    QList<Row> m_rows;
    int m_cursor = -1;
    bool m_eof = true;
    bool m_bof = true;
    State m_state = dsInactive;
    Row m_editRow; // the row being edited or inserted
    int m_transactionIndex = 0;
    TTavTransaction* m_transaction = nullptr; // explicit binding only
};

// A table opened by name. Rows come ordered by the current index; tables without a primary key
// are edited through RDB$DB_KEY.
class TTavTable : public TTavDataSet {
public:
    struct IndexDef {
        QString name;
        QStringList fields;
        bool primary = false;
        bool unique = false;
        bool descending = false;
    };

    TTavTable(); // bound to ClientDatabase transaction 0 when it exists
    // Creates and opens (OpenWithIndex, or OpenTable for an empty index name) when
    // ClientDatabase exists; otherwise returns an unopened table.
    static std::unique_ptr<TTavTable> CreateOpen(const QString& tableName, const QString& indexName, int index);

    QString TableName() const { return m_tableName; }
    void SetTableName(const QString& name); // closes the table
    QString IndexName() const { return m_indexName; }
    QString IndexFieldNames() const; // "A;B;C" of the current index, empty without one
    const QList<IndexDef>& IndexDefs() const { return m_indexDefs; }

    // Never throw: warnings "Kann Datei % nicht öffnen.|%" / "Table % Index % :|%".
    bool OpenTable();
    bool OpenWithIndex(const QString& indexName);
    void SetIndexByName(const QString& indexName);
    void SelectPrimaryIndex();
    // One to six key values for the first fields of the current index, strings ignoring case,
    // Booleans as "T"/"F". Warning "Error FindKey:|Table : %|Index : %|Fields : %|%" on error.
    bool FindKey(const QVariantList& keyValues);
    bool FindKey(const QVariant& keyValue) { return FindKey(QVariantList{keyValue}); }

    // Throwing counterparts.
    void Open();
    void Refresh(); // reads the rows again, keeping the cursor on the same key when it can

    void Edit();
    void Insert(); // Append is the same: the new row goes to the end of the fetched rows
    void Append() { Insert(); }
    void Post();
    void Cancel();
    void Delete();

protected:
    void setValueAt(int fieldIndex, const QVariant& value) override;

private:
    void readDefinitions(TTavTransaction* t);
    void prepareOpen(); // name check and index definitions; throws
    void fetchRows();
    QStringList keyFields() const; // primary key fields, empty when the table has none

    QString m_tableName;
    QString m_indexName;
    QList<IndexDef> m_indexDefs;
    QStringList m_primaryFields;
    bool m_useDbKey = false; // no primary key: rows carry RDB$DB_KEY as their hidden last value
    QList<bool> m_changed;
};

// A named parameter of a query; null until a value is set.
class TTavParam {
public:
    QString Name() const { return m_name; }
    bool IsNull() const { return !m_value.isValid() || m_value.isNull(); }
    QVariant Value() const { return m_value; }
    void SetValue(const QVariant& value) { m_value = value; m_isDateTime = false; }
    void SetString(const QString& value) { SetValue(value); }
    void SetInteger(qint64 value) { SetValue(value); }
    void SetFloat(double value) { SetValue(value); }
    void SetDateTime(const TDateTime& value);
    void SetBoolean(bool value); // stored as "T" / "F"
    void SetBytes(const QByteArray& value) { SetValue(value); } // blobs and raw keys
    void Clear() { SetValue(QVariant()); }

    // Value kinds that need a type of their own on the wire.
    bool isDateTime() const { return m_isDateTime; }

private:
    friend class TTavQuery;
    QString m_name;
    QVariant m_value;
    bool m_isDateTime = false;
};

class TTavQuery : public TTavDataSet {
public:
    TTavQuery(); // bound to ClientDatabase transaction 0 when it exists
    ~TTavQuery() override;
    TTavQuery(const TTavQuery&) = delete;
    TTavQuery& operator=(const TTavQuery&) = delete;

    // The statement; ":name" outside quotes and comments marks a parameter.
    void SetSQL(const QString& sql);
    void AddSQL(const QString& line); // appends one line
    QString SQLText() const { return m_sql.join(QLatin1Char('\n')); }
    void ClearSQL(); // clears the text and the parameter list

    int ParamCount() const { return int(m_params.size()); }
    QStringList ParamNames() const;
    TTavParam& ParamByName(const QString& name); // ignoring case; throws for an unknown name
    TTavParam& Params(int index);

    // Runs a statement that returns rows and fetches them all.
    void Open();
    // A forward-only read for large results: runs the statement and hands each row to visit as
    // it is fetched (the query's fields read that row); nothing is kept. visit returns false to
    // stop. The query is closed afterwards; the number of rows visited. Throws EDatabaseError.
    qint64 ForEachRow(const std::function<bool()>& visit);
    // Runs a statement that returns no rows (or ignores them); DDL included.
    void ExecSQL();
    // ExecSQL for a statement run row after row with new values (a bulk insert): prepared once,
    // its input message laid out again only when a value needs another type or a longer text
    // than before. The values bind as with ExecSQL; RowsAffected is not counted (0). Throws
    // EDatabaseError, also for a statement that returns rows.
    void ExecSQLRepeated();
    int RowsAffected() const { return m_rowsAffected; }

    static QString BoolText(bool value); // "T" / "F"

    // The prepared statement lives with the transaction it runs in instead of with this query:
    // the next query of the same text in that transaction runs it without preparing it again
    // (the query helper's queries, which live for one run each). Off by default.
    void SetStatementKeptByTransaction(bool on) { m_keptByTransaction = on; }

private:
    void parse();
    QByteArray m_parsedSql;
    QStringList m_paramOrder; // parameter name for each "?" in order
    QStringList m_sql;
    QList<TTavParam> m_params;
    bool m_parsed = false;
    bool m_keptByTransaction = false;
    int m_rowsAffected = 0;
    // The statement prepared last: executed again while the text, the transaction object and
    // its attachment stay the same, so a query run row after row is prepared once.
    struct Prepared;
    std::unique_ptr<Prepared> m_prepared;
    Prepared& prepared();
    // Runs one execution with the statement kept here or by the transaction.
    template <class Run>
    auto withStatement(TTavTransaction* t, Run run);
};

// --- the query helper ----------------------------------------------------------------------
//
//     for (const auto& row : SqlQuery(transdlg, "select keynr from tblkey where persid = :pid", {{"pid", id}}))
//         keys << row["keynr"].AsString();
//     const int n = SqlExec(transdlg, "delete from tblkey where persid = :pid", {{"pid", id}});
//
// Both throw EDatabaseError; the transaction is started when it is not active.

class TScopedTransaction;

// Where a statement runs: a numbered transaction of ClientDatabase, or a transaction object
// (a lock transaction, one of another attachment, the one of a scoped transaction).
class TSqlTarget {
public:
    TSqlTarget(int index) : m_index(index) {}
    TSqlTarget(TTavTransaction& transaction) : m_transaction(&transaction) {}
    TSqlTarget(const TScopedTransaction& transaction);
    void bind(TTavDataSet& dataSet) const;

private:
    int m_index = 0;
    TTavTransaction* m_transaction = nullptr;
};

// One bound value: ":name" takes the value. A TDateTime travels as a time stamp, a bool as
// "T"/"F", a QByteArray as raw bytes, an invalid QVariant as NULL.
struct TSqlParam {
    TSqlParam(const QString& name, const QVariant& value);
    TSqlParam(const QString& name, const TDateTime& value);
    QString name;
    QVariant value;
    bool dateTime = false;
};
using TSqlParams = QList<TSqlParam>;

// The rows of a query, all fetched when it ran.
class TQueryResult {
public:
    class Row {
    public:
        Row(TTavQuery* query, int index) : m_query(query), m_index(index) {}
        // The column by name, ignoring case; throws EDatabaseError for an unknown name. The
        // field reads this row until another row of the same result is read.
        const TTavField& operator[](const QString& name) const;
        const TTavField* Find(const QString& name) const; // nullptr when there is no such column

    private:
        TTavQuery* m_query;
        int m_index;
    };

    class iterator {
    public:
        iterator(TTavQuery* query, int index) : m_query(query), m_index(index) {}
        Row operator*() const { return Row(m_query, m_index); }
        iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        bool operator==(const iterator& other) const { return m_index == other.m_index; }
        bool operator!=(const iterator& other) const { return m_index != other.m_index; }

    private:
        TTavQuery* m_query;
        int m_index;
    };

    TQueryResult(TSqlTarget where, const QString& sql, const TSqlParams& params);
    iterator begin() const { return iterator(m_query.get(), 0); }
    iterator end() const { return iterator(m_query.get(), Count()); }
    bool IsEmpty() const { return Count() == 0; }
    int Count() const { return m_query->RecordCount(); }
    // The first row; on an empty result every column reads as NULL.
    Row First() const { return Row(m_query.get(), 0); }

private:
    friend TQueryResult SqlRead(const QString& sql, const TSqlParams& params);
    // Runs in the started transaction it owns and commits it.
    TQueryResult(std::unique_ptr<TTavTransaction> own, const QString& sql, const TSqlParams& params);
    std::unique_ptr<TTavTransaction> m_own; // outlives the query bound to it
    std::unique_ptr<TTavQuery> m_query;
};

TQueryResult SqlQuery(TSqlTarget where, const QString& sql, const TSqlParams& params = {});
// The forward-only read of TTavQuery::ForEachRow through the helper: the data set passed to
// visit holds the current row only (read it through FieldByName / FindField).
qint64 SqlForEach(TSqlTarget where, const QString& sql, const TSqlParams& params,
                  const std::function<bool(TTavDataSet& row)>& visit);
// A read that leaves nothing open: the statement runs in a read-only transaction of its own on
// ClientDatabase, committed once every row is fetched. For programs that read all along (the
// control centre), where a numbered transaction would stay open for the whole run.
TQueryResult SqlRead(const QString& sql, const TSqlParams& params = {});
// Several reads of one refresh in one short read-only transaction: while a scope lives on this
// thread, SqlRead runs in its transaction (the statements stay prepared for the scope) instead of
// starting and committing one for every statement. An inner scope joins the outer one; the
// outermost commits at its end, so nothing stays open while the program waits. A start that
// fails leaves SqlRead to its own transactions (which report the failure). The results of SqlRead
// inside a scope are read before the scope ends.
class TScopedRead {
public:
    TScopedRead();
    ~TScopedRead();
    TScopedRead(const TScopedRead&) = delete;
    TScopedRead& operator=(const TScopedRead&) = delete;

private:
    std::unique_ptr<TTavTransaction> m_own; // the outermost scope's transaction
};
// Runs a statement that returns no rows; the number of rows it changed.
int SqlExec(TSqlTarget where, const QString& sql, const TSqlParams& params = {});

// A numbered transaction for one change of several statements: started here (an active one that
// no scope runs is taken over), rolled back at scope end unless Commit succeeded. Errors show the
// numbered transaction's warnings ("Die Änderungen wurden nicht gespeichert.", ...).
//
// A scope opened while another scope runs the same transaction joins it: it neither commits nor
// rolls back what it did not start. Its Commit leaves the commit to the outer scope; when it ends
// without Commit (or rolls back), its part cannot be undone alone, so the outer scope's Commit
// rolls everything back and gives false.
class TScopedTransaction {
public:
    explicit TScopedTransaction(int index) : TScopedTransaction(ClientDatabase, index) {}
    TScopedTransaction(TTavClientDatabase* database, int index);
    ~TScopedTransaction();
    TScopedTransaction(const TScopedTransaction&) = delete;
    TScopedTransaction& operator=(const TScopedTransaction&) = delete;

    // The transaction is running (false when there is no database or the start failed).
    bool Active() const;
    // True only when the engine committed; a refused commit is rolled back and gives false.
    // A joined scope: true when its part goes with the outer scope's commit.
    [[nodiscard]] bool Commit();
    void Rollback();
    TTavTransaction* Transaction() const;

private:
    TTavClientDatabase* m_database;
    int m_index;
    bool m_joined = false;
    bool m_finished = false;                  // a joined scope committed or rolled back its part
    TScopedTransaction* m_previous = nullptr; // the scope that ran the transaction before this one
};

// A savepoint in a running transaction: the statements after it are undone at scope end
// unless Release was called. Savepoints nest; each has a name of its own.
class TSavepoint {
public:
    explicit TSavepoint(TSqlTarget where); // throws EDatabaseError
    ~TSavepoint();
    TSavepoint(const TSavepoint&) = delete;
    TSavepoint& operator=(const TSavepoint&) = delete;

    void Release(); // keeps the work; throws EDatabaseError
    void Rollback(); // undoes the work since the savepoint; an error is traced

private:
    TSqlTarget m_where;
    QString m_name;
    bool m_done = false;
};

} // namespace tav
