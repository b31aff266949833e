#pragma once
// Inside the database layer only: the Firebird client library's interfaces, the status that
// throws, engine errors as EDatabaseError, and the wire: parameters bound into input messages,
// rows decoded from output messages, one statement prepared and run.
#include "foundation/database.h"
#include "foundation/dbfailure.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QVariant>

#include <functional>
#include <vector>

namespace tav::dbengine {

using namespace Firebird;

IMaster* master();

// A status wrapper that throws FbException and gives its status object back at the end.
class Status : public ThrowStatusWrapper {
public:
    Status() : ThrowStatusWrapper(master()->getStatus()) {}
    ~Status() { dispose(); }
};

// Releases a reference-counted interface at scope end.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : m_p(p) {}
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    void reset(T* p = nullptr)
    {
        if (m_p)
            m_p->release();
        m_p = p;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T* release()
    {
        T* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    T* m_p = nullptr;
};

EDatabaseError toError(const FbException& e);

// Runs f, turning engine exceptions into EDatabaseError.
template <class F>
auto guarded(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const FbException& e) {
        throw toError(e);
    }
}

QString errorText(const std::exception& e);
// A message template whose last line is the engine's text ("...|%") as a person reads it: its
// sentences without that line, which goes to the trace.
QString withoutEngineText(const QString& templ, const QString& engineText);

// Identifiers are put into SQL text only after this check; values never are.
QByteArray quotedIdentifier(const QString& name);

// A value to bind, with the one type distinction that QVariant cannot carry.
struct BindValue {
    QVariant value;
    bool dateTime = false;
};

bool isNull(const QVariant& v);

QByteArray textBytes(const QVariant& v);

bool isIntegerType(int typeId);

bool isFloatType(int typeId);

TDateTime dateTimeOf(const QVariant& v, bool isDays);

bool isTimeVariant(const QVariant& v);

ISC_QUAD writeBlob(IAttachment* att, ITransaction* tra, const QByteArray& data);

QByteArray readBlob(IAttachment* att, ITransaction* tra, ISC_QUAD id);

TTavField::DataType fieldTypeOf(unsigned sqlType, int subType, int scale, unsigned charSet);

QString decodeText(const char* data, unsigned len, unsigned charSet);

struct ExecResult {
    QList<TTavField> fields;
    QList<QVariantList> rows;
    int affected = 0;
};

// The input message of a statement: its layout and the bytes of the bound values.
struct InputMessage {
    Ref<IMessageMetadata> meta;
    std::vector<unsigned char> buffer;
    unsigned char* data() { return buffer.empty() ? nullptr : buffer.data(); }
};

// Text the columns cannot hold is refused, never stored with "?" in its place.
void refuseUnstorableText(const QVariant& v);

// The bytes of a text parameter; text longer than the wire's 16-bit length can carry is refused.
QByteArray parameterText(const QVariant& v, unsigned index);

// How one value travels in the input message: in a type of its own kind (the engine converts it
// to the column's type), 0 for NULL (the described type is kept, only the null flag is set). A
// text carries its bytes and needs a field of at least their length.
struct WireValue {
    unsigned type = 0;
    unsigned length = 0; // the field's length (text: its room)
    unsigned charSet = 0;
    QByteArray bytes;
};

std::vector<WireValue> wireValues(IMessageMetadata* described, const std::vector<BindValue>& params);

// The layout of an input message with fields of these types and lengths.
IMessageMetadata* inputLayout(IMessageMetadata* described, const std::vector<WireValue>& wire);

// Copies the values into a message of that layout; blobs are written first and travel as their id.
void fillMessage(IAttachment* att, ITransaction* tra, IMessageMetadata* meta, const std::vector<BindValue>& params,
                 const std::vector<WireValue>& wire, unsigned char* buffer);

// Bind: the input message laid out for these values and filled with them.
void bindParameters(IAttachment* att, ITransaction* tra, IStatement* stmt, const std::vector<BindValue>& params,
                    InputMessage& in);

// Describe: the columns a statement returns, with names, kinds and declared text lengths.
QList<TTavField> describeColumns(IMessageMetadata* meta);

// Where and how one column lies in the output message; read once per statement, not per row.
struct ColumnLayout {
    unsigned offset = 0;
    unsigned nullOffset = 0;
    unsigned type = 0; // without the nullable bit
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charSet = 0;
};

std::vector<ColumnLayout> layoutOf(IMessageMetadata* meta);

// Decode: one fetched row of the output message as values (see TTavField::Value), into row,
// whose storage is reused when nothing else holds it.
void decodeRow(IAttachment* att, ITransaction* tra, const std::vector<ColumnLayout>& columns, const unsigned char* buffer,
               QVariantList& row);

// A visitor of the rows as they are fetched; nothing is kept. False stops the fetch.
using RowVisitor = std::function<bool(const QList<TTavField>& fields, QVariantList& row)>;

quint64 nextAttachmentSerial();

// A statement kept between executions: reused while the text, transaction object and
// attachment are those it was prepared for.
struct KeptStatement {
    IStatement* statement = nullptr;
    QByteArray sql;
    TTavTransaction* transaction = nullptr;
    quint64 attachment = 0; // TTavBaseDatabase::AttachmentSerial
    unsigned type = 0;      // isc_info_sql_stmt_...

    // Frees the statement; an attachment that is gone already leaves only the reference.
    void reset()
    {
        if (!statement)
            return;
        try {
            Status st;
            statement->free(&st);
        } catch (const FbException&) {
            statement->release();
        }
        statement = nullptr;
    }
};

// The statement only reads (it starts with "select" or "with").
bool isReadStatement(const QByteArray& sql);
// The error while the database cannot be reached (DatabaseUnreachableText); the engine's reason,
// when there is one, goes to the trace.
EDatabaseError unreachableError(const QString& reason = QString());
// The error of a change lost with the connection (its cause in the trace).
EDatabaseError notSavedError(const EDatabaseError& cause);
// Passes a statement's error on after the database has seen it: a lost connection drops the
// attachment, and a transaction whose changes went with it fails as "not saved".
[[noreturn]] void rethrowFailure(TTavTransaction* t, const EDatabaseError& e);

// Prepares and runs one statement in the transaction with positional parameters; fetches every
// row when the statement returns rows (or hands each to visit, counting them in affected). With
// keep, the statement kept there is used when it fits, and the one run is kept afterwards.
// A statement that does not read marks the transaction changed; a read that fails on a lost
// connection runs once more on a new attachment (see database.h).
ExecResult execute(TTavTransaction* t, const QByteArray& sql, const std::vector<BindValue>& params,
                   const RowVisitor& visit = {}, KeptStatement* keep = nullptr);

// File and folder names travel as UTF-8, the names this machine's folders and the server's have
// (said so in the parameter block): a name in the bytes of the database text would name another
// file here, and a server refuses it as invalid UTF-8.
QByteArray fileNameBytes(const QString& name);

QByteArray buildDpb(const QString& password, int pageSize);

} // namespace tav::dbengine

namespace tav {

using dbengine::KeptStatement;

// The statements a transaction keeps for the queries that leave theirs with it: at most Limit,
// the least recently used freed first, and only those of statements that read or change rows.
struct TTavTransaction::KeptStatements {
    static constexpr std::size_t Limit = 32;
    std::vector<KeptStatement> statements; // the most recently used last

    static bool worthKeeping(unsigned type)
    {
        switch (type) {
        case isc_info_sql_stmt_select:
        case isc_info_sql_stmt_select_for_upd:
        case isc_info_sql_stmt_insert:
        case isc_info_sql_stmt_update:
        case isc_info_sql_stmt_delete:
        case isc_info_sql_stmt_exec_procedure:
            return true;
        default:
            return false;
        }
    }

    // The statement kept for the text on the attachment, taken out for one run; empty when
    // there is none.
    KeptStatement take(const QByteArray& sql, quint64 attachment)
    {
        for (auto it = statements.begin(); it != statements.end(); ++it)
            if (it->attachment == attachment && it->sql == sql) {
                KeptStatement found = *it;
                statements.erase(it);
                return found;
            }
        return {};
    }

    // Keeps the statement of a run (or frees it when it is not worth keeping or the text is
    // kept already); the statement belongs to this object afterwards.
    void give(KeptStatement& s)
    {
        if (!s.statement)
            return;
        bool known = false;
        for (const KeptStatement& k : statements)
            known = known || (k.attachment == s.attachment && k.sql == s.sql);
        if (known || !worthKeeping(s.type)) {
            s.reset();
            return;
        }
        if (statements.size() >= Limit) {
            statements.front().reset();
            statements.erase(statements.begin());
        }
        statements.push_back(s);
        s.statement = nullptr;
    }

    void freeAll()
    {
        for (KeptStatement& k : statements)
            k.reset();
        statements.clear();
    }
};

} // namespace tav
