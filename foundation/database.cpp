#include "foundation/database.h"

#include "foundation/dbservice.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/strhelpers.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace tav {

TTavClientDatabase* ClientDatabase = nullptr;

namespace {

using namespace Firebird;

IMaster* master()
{
    static IMaster* m = fb_get_master_interface();
    return m;
}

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

EDatabaseError toError(const FbException& e)
{
    IStatus* st = e.getStatus();
    char buffer[2048];
    master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, st);
    const intptr_t* errors = st->getErrors();
    const qint64 gds = (errors && errors[0] == isc_arg_gds) ? qint64(errors[1]) : 0;
    const int sqlCode = errors ? int(isc_sqlcode(reinterpret_cast<const ISC_STATUS*>(errors))) : 0;
    QString text = QString::fromLocal8Bit(buffer).trimmed();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return EDatabaseError(text, sqlCode, gds);
}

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

QString errorText(const std::exception& e)
{
    if (auto* d = dynamic_cast<const EDatabaseError*>(&e))
        return d->message();
    return QString::fromLocal8Bit(e.what());
}

FatalExitHandler& fatalHandler()
{
    static FatalExitHandler h;
    return h;
}

// Identifiers are put into SQL text only after this check; values never are.
QByteArray quotedIdentifier(const QString& name)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Z_][A-Z0-9_$]*$"));
    const QString upper = name.toUpper();
    if (!valid.match(upper).hasMatch())
        throw EDatabaseError(QStringLiteral("Invalid name '%1'").arg(name));
    return '"' + upper.toLatin1() + '"';
}

// A value to bind, with the one type distinction that QVariant cannot carry.
struct BindValue {
    QVariant value;
    bool dateTime = false;
};

bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

QByteArray textBytes(const QVariant& v)
{
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QByteArrayLiteral("T") : QByteArrayLiteral("F");
    return ToCp1252(v.toString());
}

bool isIntegerType(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isFloatType(int typeId) { return typeId == QMetaType::Double || typeId == QMetaType::Float; }

TDateTime dateTimeOf(const QVariant& v, bool isDays)
{
    if (isDays)
        return TDateTime(v.toDouble());
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        // A QDateTime names an instant: stored as the local wall clock at it (a local one as it stands).
        return TDateTime::fromLocalInstant(v.toDateTime());
    case QMetaType::QDate:
        return TDateTime::fromDate(v.toDate());
    case QMetaType::QTime:
        return TDateTime::fromTime(v.toTime());
    default:
        return TDateTime(v.toDouble());
    }
}

bool isTimeVariant(const QVariant& v)
{
    const int t = v.typeId();
    return t == QMetaType::QDateTime || t == QMetaType::QDate || t == QMetaType::QTime;
}

ISC_QUAD writeBlob(IAttachment* att, ITransaction* tra, const QByteArray& data)
{
    Status st;
    ISC_QUAD id{};
    Ref<IBlob> blob(att->createBlob(&st, tra, &id, 0, nullptr));
    const int chunk = 32000;
    for (qsizetype pos = 0; pos < data.size(); pos += chunk) {
        const unsigned len = unsigned(std::min<qsizetype>(chunk, data.size() - pos));
        blob->putSegment(&st, len, data.constData() + pos);
    }
    blob->close(&st);
    blob.release(); // close released it
    return id;
}

QByteArray readBlob(IAttachment* att, ITransaction* tra, ISC_QUAD id)
{
    Status st;
    Ref<IBlob> blob(att->openBlob(&st, tra, &id, 0, nullptr));
    QByteArray out;
    char buffer[32768];
    for (;;) {
        unsigned got = 0;
        const int rc = blob->getSegment(&st, sizeof buffer, buffer, &got);
        if (rc == IStatus::RESULT_OK || rc == IStatus::RESULT_SEGMENT)
            out.append(buffer, got);
        else
            break;
    }
    blob->close(&st);
    blob.release();
    return out;
}

TTavField::DataType fieldTypeOf(unsigned sqlType, int subType, int scale, unsigned charSet)
{
    switch (sqlType) {
    case SQL_TEXT:
    case SQL_VARYING:
        return charSet == 1 ? TTavField::ftBytes : TTavField::ftString; // 1: OCTETS
    case SQL_SHORT:
    case SQL_LONG:
        return scale < 0 ? TTavField::ftFloat : TTavField::ftInteger;
    case SQL_INT64:
        return scale < 0 ? TTavField::ftFloat : TTavField::ftLargeInt;
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return TTavField::ftFloat;
    case SQL_TIMESTAMP:
        return TTavField::ftDateTime;
    case SQL_TYPE_DATE:
        return TTavField::ftDate;
    case SQL_TYPE_TIME:
        return TTavField::ftTime;
    case SQL_BLOB:
        return subType == 1 ? TTavField::ftMemo : TTavField::ftBlob;
    case SQL_BOOLEAN:
        return TTavField::ftBoolean;
    default:
        return TTavField::ftUnknown;
    }
}

QString decodeText(const char* data, unsigned len, unsigned charSet)
{
    if (charSet == 3 || charSet == 4) // UNICODE_FSS, UTF8
        return QString::fromUtf8(data, qsizetype(len));
    return FromCp1252(data, qsizetype(len));
}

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
void refuseUnstorableText(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return;
    const QString args = UnstorableTextArgs(v.toString());
    if (!args.isEmpty())
        throw EDatabaseError(ExpandMessage(UnstorableTextTemplate, args, false));
}

// The bytes of a text parameter; text longer than the wire's 16-bit length can carry is refused.
QByteArray parameterText(const QVariant& v, unsigned index)
{
    QByteArray bytes = textBytes(v);
    if (bytes.size() > MaxTextParameterBytes)
        throw EDatabaseError(QStringLiteral("Parameter %1: text of %2 bytes is longer than %3 bytes")
                                 .arg(index + 1)
                                 .arg(bytes.size())
                                 .arg(MaxTextParameterBytes));
    return bytes;
}

// How one value travels in the input message: in a type of its own kind (the engine converts it
// to the column's type), 0 for NULL (the described type is kept, only the null flag is set). A
// text carries its bytes and needs a field of at least their length.
struct WireValue {
    unsigned type = 0;
    unsigned length = 0; // the field's length (text: its room)
    unsigned charSet = 0;
    QByteArray bytes;
};

std::vector<WireValue> wireValues(IMessageMetadata* described, const std::vector<BindValue>& params)
{
    Status st;
    const unsigned count = described->getCount(&st);
    if (count != params.size())
        throw EDatabaseError(QStringLiteral("Statement expects %1 parameters, %2 given").arg(count).arg(params.size()));
    std::vector<WireValue> wire(count);
    for (unsigned i = 0; i < count; ++i) {
        const BindValue& p = params[i];
        WireValue& w = wire[i];
        if (isNull(p.value))
            continue;
        refuseUnstorableText(p.value);
        if ((described->getType(&st, i) & ~1u) == SQL_BLOB) {
            w.type = SQL_BLOB;
            w.length = sizeof(ISC_QUAD);
        } else if (p.dateTime || isTimeVariant(p.value)) {
            w.type = SQL_TIMESTAMP;
            w.length = sizeof(ISC_TIMESTAMP);
        } else if (isIntegerType(p.value.typeId())) {
            w.type = SQL_INT64;
            w.length = sizeof(qint64);
        } else if (isFloatType(p.value.typeId())) {
            w.type = SQL_DOUBLE;
            w.length = sizeof(double);
        } else {
            w.type = SQL_VARYING;
            w.bytes = parameterText(p.value, i);
            w.length = unsigned(std::max<qsizetype>(1, w.bytes.size()));
            // Raw bytes: OCTETS (record keys); text: NONE, so CP1252 bytes pass unchanged.
            w.charSet = p.value.typeId() == QMetaType::QByteArray ? 1 : 0;
        }
    }
    return wire;
}

// The layout of an input message with fields of these types and lengths.
IMessageMetadata* inputLayout(IMessageMetadata* described, const std::vector<WireValue>& wire)
{
    Status st;
    Ref<IMetadataBuilder> builder(described->getBuilder(&st));
    for (unsigned i = 0; i < wire.size(); ++i) {
        const WireValue& w = wire[i];
        if (w.type == 0)
            continue;
        builder->setType(&st, i, w.type + 1);
        builder->setLength(&st, i, w.length);
        if (w.type == SQL_BLOB) {
            builder->setSubType(&st, i, described->getSubType(&st, i));
            continue;
        }
        builder->setScale(&st, i, 0);
        if (w.type == SQL_VARYING)
            builder->setCharSet(&st, i, w.charSet);
    }
    return builder->getMetadata(&st);
}

// Copies the values into a message of that layout; blobs are written first and travel as their id.
void fillMessage(IAttachment* att, ITransaction* tra, IMessageMetadata* meta, const std::vector<BindValue>& params,
                 const std::vector<WireValue>& wire, unsigned char* buffer)
{
    Status st;
    for (unsigned i = 0; i < wire.size(); ++i) {
        const BindValue& p = params[i];
        unsigned char* data = buffer + meta->getOffset(&st, i);
        auto* nullFlag = reinterpret_cast<short*>(buffer + meta->getNullOffset(&st, i));
        if (wire[i].type == 0) {
            *nullFlag = -1;
            continue;
        }
        *nullFlag = 0;
        switch (wire[i].type) {
        case SQL_BLOB: {
            const ISC_QUAD id = writeBlob(att, tra, textBytes(p.value));
            std::memcpy(data, &id, sizeof id);
            break;
        }
        case SQL_TIMESTAMP: {
            const TDateTime dt = dateTimeOf(p.value, p.dateTime);
            int date = 0;
            unsigned time = 0;
            dt.toFirebird(date, time);
            ISC_TIMESTAMP ts{ISC_DATE(date), ISC_TIME(time)};
            std::memcpy(data, &ts, sizeof ts);
            break;
        }
        case SQL_INT64: {
            const qint64 v = p.value.toLongLong();
            std::memcpy(data, &v, sizeof v);
            break;
        }
        case SQL_DOUBLE: {
            const double v = p.value.toDouble();
            std::memcpy(data, &v, sizeof v);
            break;
        }
        case SQL_VARYING: {
            const auto len = static_cast<unsigned short>(wire[i].bytes.size()); // checked by parameterText
            std::memcpy(data, &len, sizeof len);
            std::memcpy(data + sizeof len, wire[i].bytes.constData(), len);
            break;
        }
        default:
            break;
        }
    }
}

// Bind: the input message laid out for these values and filled with them.
void bindParameters(IAttachment* att, ITransaction* tra, IStatement* stmt, const std::vector<BindValue>& params,
                    InputMessage& in)
{
    Status st;
    Ref<IMessageMetadata> described(stmt->getInputMetadata(&st));
    const std::vector<WireValue> wire = wireValues(described.get(), params);
    if (wire.empty())
        return;
    in.meta.reset(inputLayout(described.get(), wire));
    in.buffer.assign(in.meta->getMessageLength(&st), 0);
    fillMessage(att, tra, in.meta.get(), params, wire, in.buffer.data());
}

// Describe: the columns a statement returns, with names, kinds and declared text lengths.
QList<TTavField> describeColumns(IMessageMetadata* meta)
{
    Status st;
    QList<TTavField> fields;
    const unsigned count = meta->getCount(&st);
    for (unsigned i = 0; i < count; ++i) {
        QString name = QString::fromUtf8(meta->getAlias(&st, i));
        if (name.isEmpty())
            name = QString::fromUtf8(meta->getField(&st, i));
        const unsigned type = meta->getType(&st, i) & ~1u;
        const int size = int(type == SQL_VARYING || type == SQL_TEXT ? meta->getLength(&st, i) : 0);
        fields.append(TTavField(
            name, fieldTypeOf(type, meta->getSubType(&st, i), meta->getScale(&st, i), meta->getCharSet(&st, i)), size));
    }
    return fields;
}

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

std::vector<ColumnLayout> layoutOf(IMessageMetadata* meta)
{
    Status st;
    const unsigned count = meta->getCount(&st);
    std::vector<ColumnLayout> columns(count);
    for (unsigned i = 0; i < count; ++i) {
        ColumnLayout& c = columns[i];
        c.offset = meta->getOffset(&st, i);
        c.nullOffset = meta->getNullOffset(&st, i);
        c.type = meta->getType(&st, i) & ~1u;
        c.subType = meta->getSubType(&st, i);
        c.length = meta->getLength(&st, i);
        c.scale = meta->getScale(&st, i);
        c.charSet = meta->getCharSet(&st, i);
    }
    return columns;
}

// Decode: one fetched row of the output message as values (see TTavField::Value), into row,
// whose storage is reused when nothing else holds it.
void decodeRow(IAttachment* att, ITransaction* tra, const std::vector<ColumnLayout>& columns, const unsigned char* buffer,
               QVariantList& row)
{
    row.clear();
    row.reserve(qsizetype(columns.size()));
    for (const ColumnLayout& column : columns) {
        const unsigned char* data = buffer + column.offset;
        if (*reinterpret_cast<const short*>(buffer + column.nullOffset)) {
            row.append(QVariant());
            continue;
        }
        const int scale = column.scale;
        const unsigned charSet = column.charSet;
        auto scaled = [scale](qint64 v) -> QVariant {
            if (scale >= 0)
                return QVariant(v);
            return QVariant(double(v) / std::pow(10.0, -scale));
        };
        auto text = [charSet](const char* p, unsigned len) -> QVariant {
            if (charSet == 1) // OCTETS
                return QByteArray(p, qsizetype(len));
            return decodeText(p, len, charSet);
        };
        switch (column.type) {
        case SQL_TEXT:
            row.append(text(reinterpret_cast<const char*>(data), column.length));
            break;
        case SQL_VARYING: {
            unsigned short len = 0;
            std::memcpy(&len, data, sizeof len);
            row.append(text(reinterpret_cast<const char*>(data + sizeof len), len));
            break;
        }
        case SQL_SHORT: {
            short v;
            std::memcpy(&v, data, sizeof v);
            row.append(scaled(v));
            break;
        }
        case SQL_LONG: {
            qint32 v;
            std::memcpy(&v, data, sizeof v);
            row.append(scaled(v));
            break;
        }
        case SQL_INT64: {
            qint64 v;
            std::memcpy(&v, data, sizeof v);
            row.append(scaled(v));
            break;
        }
        case SQL_FLOAT: {
            float v;
            std::memcpy(&v, data, sizeof v);
            row.append(double(v));
            break;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double v;
            std::memcpy(&v, data, sizeof v);
            row.append(v);
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, data, sizeof ts);
            row.append(TDateTime::fromFirebird(int(ts.timestamp_date), unsigned(ts.timestamp_time)).value());
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, data, sizeof d);
            row.append(TDateTime::fromFirebird(int(d), 0).value());
            break;
        }
        case SQL_TYPE_TIME: {
            ISC_TIME tm;
            std::memcpy(&tm, data, sizeof tm);
            row.append(TDateTime::fromFirebird(0, unsigned(tm)).value() - TDateTime::fromFirebird(0, 0).value());
            break;
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, data, sizeof id);
            const QByteArray bytes = readBlob(att, tra, id);
            if (column.subType == 1)
                row.append(decodeText(bytes.constData(), unsigned(bytes.size()), charSet));
            else
                row.append(bytes);
            break;
        }
        case SQL_BOOLEAN:
            row.append(bool(*data));
            break;
        default:
            row.append(QVariant());
            break;
        }
    }
}

// A visitor of the rows as they are fetched; nothing is kept. False stops the fetch.
using RowVisitor = std::function<bool(const QList<TTavField>& fields, QVariantList& row)>;

quint64 nextAttachmentSerial()
{
    static std::atomic<quint64> serial{0};
    return ++serial;
}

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

} // namespace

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

TTavTransaction::KeptStatements& TTavTransaction::keptStatements()
{
    if (!m_kept)
        m_kept = std::make_unique<KeptStatements>();
    return *m_kept;
}

void TTavTransaction::freeKeptStatements()
{
    if (m_kept)
        m_kept->freeAll();
}

namespace {

// Prepares and runs one statement in the transaction with positional parameters; fetches every
// row when the statement returns rows (or hands each to visit, counting them in affected). With
// keep, the statement kept there is used when it fits, and the one run is kept afterwards.
ExecResult execute(TTavTransaction* t, const QByteArray& sql, const std::vector<BindValue>& params,
                   const RowVisitor& visit = {}, KeptStatement* keep = nullptr)
{
    return guarded([&]() {
        IAttachment* att = t->Database()->attachment();
        if (!att)
            throw EDatabaseError(QStringLiteral("Database not connected"));
        ITransaction* tra = t->handle();
        Status st;
        Ref<IStatement> stmt;
        const quint64 serial = t->Database()->AttachmentSerial();
        if (keep && keep->statement && keep->sql == sql && keep->transaction == t && keep->attachment == serial) {
            // Held by this call until it succeeds: a failure frees it with stmt.
            stmt.reset(keep->statement);
            keep->statement = nullptr;
        } else {
            if (keep)
                keep->reset();
            stmt.reset(att->prepare(&st, tra, unsigned(sql.size()), sql.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA));
            // The tables a DDL statement changes must not be held by kept statements.
            if (stmt->getType(&st) == isc_info_sql_stmt_ddl)
                t->Database()->FreeKeptStatements();
        }
        InputMessage in;
        bindParameters(att, tra, stmt.get(), params, in);
        Ref<IMessageMetadata> outMeta(stmt->getOutputMetadata(&st));
        ExecResult result;
        result.fields = describeColumns(outMeta.get());
        std::vector<unsigned char> out(result.fields.isEmpty() ? 0 : outMeta->getMessageLength(&st));
        const std::vector<ColumnLayout> columns = layoutOf(outMeta.get());

        const unsigned type = stmt->getType(&st);
        if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
            Ref<IResultSet> rs(stmt->openCursor(&st, tra, in.meta.get(), in.data(), outMeta.get(), 0));
            QVariantList row; // a visitor may swap its storage back for the next row
            while (rs->fetchNext(&st, out.data()) == IStatus::RESULT_OK) {
                decodeRow(att, tra, columns, out.data(), row);
                if (!visit) {
                    result.rows.append(std::move(row));
                    continue;
                }
                ++result.affected;
                if (!visit(result.fields, row))
                    break;
            }
            rs->close(&st);
            rs.release();
        } else if (!result.fields.isEmpty()) {
            stmt->execute(&st, tra, in.meta.get(), in.data(), outMeta.get(), out.data());
            QVariantList row;
            decodeRow(att, tra, columns, out.data(), row);
            result.rows.append(std::move(row));
            result.affected = int(stmt->getAffectedRecords(&st));
        } else {
            stmt->execute(&st, tra, in.meta.get(), in.data(), nullptr, nullptr);
            result.affected = int(stmt->getAffectedRecords(&st));
        }
        if (keep) {
            keep->statement = stmt.release();
            keep->sql = sql;
            keep->transaction = t;
            keep->attachment = serial;
            keep->type = type;
            return result;
        }
        stmt->free(&st);
        stmt.release();
        return result;
    });
}

// File and folder names travel as UTF-8, the names this machine's folders and the server's have
// (said so in the parameter block): a name in the bytes of the database text would name another
// file here, and a server refuses it as invalid UTF-8.
QByteArray fileNameBytes(const QString& name) { return name.toUtf8(); }

QByteArray buildDpb(const QString& password, int pageSize)
{
    Status st;
    IXpbBuilder* b = master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    b->insertString(&st, isc_dpb_user_name, "SYSDBA");
    b->insertString(&st, isc_dpb_password, ToCp1252(password).constData());
    b->insertString(&st, isc_dpb_lc_ctype, TTavBaseDatabase::ConnectionCharset().constData());
    b->insertInt(&st, isc_dpb_sql_dialect, 3);
    if (pageSize > 0)
        b->insertInt(&st, isc_dpb_page_size, pageSize);
    b->insertTag(&st, isc_dpb_utf8_filename);
    QByteArray out(reinterpret_cast<const char*>(b->getBuffer(&st)), int(b->getBufferLength(&st)));
    b->dispose();
    return out;
}

} // namespace

// --- errors and names ---------------------------------------------------------------------

const QString UnstorableTextTemplate = QStringLiteral("Das Zeichen \"%\" (%) kann nicht gespeichert werden:|%");

QString UnstorableTextArgs(const QString& text)
{
    const qsizetype at = FirstNonCp1252(text);
    if (at < 0)
        return QString();
    const bool pair = text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
    const QString character = text.mid(at, pair ? 2 : 1);
    const char32_t code = pair ? QChar::surrogateToUcs4(text[at], text[at + 1]) : char32_t(text[at].unicode());
    return character + u'|' + CodePointName(code) + u'|' + text;
}

EDatabaseError::EDatabaseError(const QString& message, int sqlCode, qint64 gdsCode)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqlCode(sqlCode), m_gdsCode(gdsCode)
{
}

bool EDatabaseError::isLockConflict() const
{
    return m_gdsCode == isc_lock_conflict || m_gdsCode == isc_update_conflict || m_gdsCode == isc_deadlock;
}

bool EDatabaseError::isKeyViolation() const
{
    return m_gdsCode == isc_unique_key_violation || m_gdsCode == isc_no_dup;
}

void SetFatalExitHandler(FatalExitHandler handler) { fatalHandler() = std::move(handler); }

// --- transactions --------------------------------------------------------------------------

TTavTransaction::TTavTransaction(TTavBaseDatabase* database, Kind kind) : m_database(database), m_kind(kind)
{
    if (m_database)
        m_database->attachTransaction(this);
}

TTavTransaction::~TTavTransaction()
{
    freeKeptStatements();
    if (m_handle) {
        try {
            Status st;
            m_handle->rollback(&st);
        } catch (const FbException&) {
            m_handle->release();
        }
        m_handle = nullptr;
    }
    if (m_database)
        m_database->detachTransaction(this);
}

void TTavTransaction::forget()
{
    freeKeptStatements();
    if (m_handle)
        m_handle->release();
    m_handle = nullptr;
}

void TTavTransaction::StartTransaction()
{
    if (m_handle)
        throw EDatabaseError(QStringLiteral("Transaction is active"));
    if (!m_database || !m_database->attachment())
        throw EDatabaseError(QStringLiteral("Database not connected"));
    guarded([&]() {
        Status st;
        const unsigned char tpb[] = {isc_tpb_version3,
                                     static_cast<unsigned char>(m_kind == ReadOnly ? isc_tpb_read : isc_tpb_write),
                                     isc_tpb_read_committed, isc_tpb_rec_version,
                                     static_cast<unsigned char>(m_kind == NoWait ? isc_tpb_nowait : isc_tpb_wait)};
        m_handle = m_database->attachment()->startTransaction(&st, sizeof tpb, tpb);
    });
}

void TTavTransaction::Commit()
{
    if (!m_handle)
        throw EDatabaseError(QStringLiteral("Transaction is not active"));
    freeKeptStatements();
    guarded([&]() {
        Status st;
        m_handle->commit(&st); // releases the handle on success
        m_handle = nullptr;
    });
}

void TTavTransaction::Rollback()
{
    if (!m_handle)
        throw EDatabaseError(QStringLiteral("Transaction is not active"));
    freeKeptStatements();
    guarded([&]() {
        Status st;
        m_handle->rollback(&st);
        m_handle = nullptr;
    });
}

void TTavTransaction::CommitRetaining()
{
    if (!m_handle)
        throw EDatabaseError(QStringLiteral("Transaction is not active"));
    freeKeptStatements();
    guarded([&]() {
        Status st;
        m_handle->commitRetaining(&st);
    });
}

bool TTavTransaction::EnsureStarted()
{
    if (m_handle)
        return false;
    StartTransaction();
    return true;
}

// --- base database -------------------------------------------------------------------------

TTavBaseDatabase::TTavBaseDatabase() = default;

TTavBaseDatabase::~TTavBaseDatabase()
{
    Close();
    for (TTavTransaction* t : m_transactions)
        t->m_database = nullptr;
}

QByteArray TTavBaseDatabase::ConnectionCharset()
{
    // Text columns are charset NONE; parameters are sent as NONE (see execute), so the
    // attachment's own character set only governs literals in SQL text, which must stay ASCII.
    return QByteArrayLiteral("ASCII");
}

void TTavBaseDatabase::attachTransaction(TTavTransaction* t) { m_transactions.push_back(t); }

void TTavBaseDatabase::FreeKeptStatements()
{
    for (TTavTransaction* t : m_transactions)
        t->freeKeptStatements();
}

void TTavBaseDatabase::detachTransaction(TTavTransaction* t)
{
    m_transactions.erase(std::remove(m_transactions.begin(), m_transactions.end(), t), m_transactions.end());
}

void TTavBaseDatabase::endTransactions(bool commit)
{
    for (TTavTransaction* t : m_transactions) {
        if (!t->InTransaction())
            continue;
        try {
            if (commit)
                t->Commit();
            else
                t->Rollback();
        } catch (const EDatabaseError&) {
            try {
                t->Rollback();
            } catch (const EDatabaseError&) {
                t->forget();
            }
        }
    }
}

void TTavBaseDatabase::Open(const QString& connectionString, const QString& password)
{
    Close();
    const QByteArray dpb = buildDpb(password, 0);
    const QByteArray name = fileNameBytes(connectionString);
    // The engine makes each of its lock files (fb_...) for its own user first and opens it to the
    // group a moment later: another user's program that starts in that moment is refused the file.
    // Such an attach is tried again a few times before the refusal stands.
    for (int attempt = 1;; ++attempt) {
        try {
            guarded([&]() {
                Status st;
                m_attachment = master()->getDispatcher()->attachDatabase(
                    &st, name.constData(), unsigned(dpb.size()), reinterpret_cast<const unsigned char*>(dpb.constData()));
            });
            break;
        } catch (const EDatabaseError& e) {
            if (attempt == 5 || e.gdsCode() != isc_io_error || !e.message().contains(QLatin1String("/fb_")))
                throw;
            QThread::msleep(50 * attempt);
        }
    }
    m_attachmentSerial = nextAttachmentSerial();
    m_connectionString = connectionString;
}

void TTavBaseDatabase::Close()
{
    if (!m_attachment)
        return;
    endTransactions(false);
    try {
        Status st;
        m_attachment->detach(&st);
    } catch (const FbException&) {
        m_attachment->release();
    }
    m_attachment = nullptr;
}

void TTavBaseDatabase::CreateDatabase(const QString& connectionString, const QString& password, int pageSize)
{
    // "#" separates the fields of a database-service request: a file with it in its path could
    // never be opened, protected or dropped through the service, so it is not made at all.
    if (connectionString.contains(QLatin1Char('#')))
        throw EDatabaseError(QStringLiteral("Der Pfad darf kein \"#\" enthalten: ") + connectionString);
    Close();
    const QByteArray dpb = buildDpb(password, pageSize);
    const QByteArray name = fileNameBytes(connectionString);
    guarded([&]() {
        Status st;
        m_attachment = master()->getDispatcher()->createDatabase(
            &st, name.constData(), unsigned(dpb.size()), reinterpret_cast<const unsigned char*>(dpb.constData()));
    });
    m_attachmentSerial = nextAttachmentSerial();
    m_connectionString = connectionString;
}

void TTavBaseDatabase::DropDatabase()
{
    if (!m_attachment)
        throw EDatabaseError(QStringLiteral("Database not connected"));
    endTransactions(false);
    guarded([&]() {
        Status st;
        m_attachment->dropDatabase(&st); // releases the attachment on success
        m_attachment = nullptr;
    });
}

bool TTavBaseDatabase::Connect(const QString& server, const QString& dir, const QString& fileName, bool fatal)
{
    const QString password = GetSysdbaPassword(server);
    if (password.isEmpty())
        return false;
    QString path = JoinPath(dir, fileName);
    if (!OpenDatabaseFile(server, path))
        return false;
    Server = server;
    DataDir = dir;
    DatabaseName = fileName;
    // The service may answer another folder or file than asked for: the connection uses its
    // answer, the object keeps what was asked for the later CDB.
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const QString connection = slash < 0 ? MakeConnectionString(server, path, DatabaseServerPort)
                                         : MakeDatabaseName(server, path.left(slash), path.mid(slash + 1), DatabaseServerPort);
    try {
        Open(connection, password);
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Datenbankverbindung zu Datenbank % nicht möglich.|%"),
                    fileName + QLatin1Char('|') + e.message());
        if (fatal) {
            ShowWarning(QStringLiteral("Programm wird abgebrochen."));
            // Ending the program is asked for, not forced here: the caller still shows its own
            // box and frees what it made (the client database closes the file at the service),
            // and every program block ends on the false result.
            if (fatalHandler())
                fatalHandler()();
            else if (QCoreApplication::instance())
                QCoreApplication::exit(1);
        }
        return false;
    }
    return true;
}

// --- client database -----------------------------------------------------------------------

TTavClientDatabase::TTavClientDatabase()
{
    try {
        for (auto& t : m_trans)
            t = std::make_unique<TTavTransaction>(this, TTavTransaction::Wait);
    } catch (const std::exception&) {
        DebugTrace(QStringLiteral("Cannot create database"));
    }
}

TTavClientDatabase::~TTavClientDatabase()
{
    // The numbered transactions are committed; any other one (a row lock) is rolled back by Close.
    for (auto& t : m_trans) {
        if (!t || !t->InTransaction())
            continue;
        try {
            t->Commit();
        } catch (const EDatabaseError&) {
            try {
                t->Rollback();
            } catch (const EDatabaseError&) {
            }
        }
    }
    Close();
    for (auto& t : m_trans)
        t.reset();
    if (!DatabaseName.isEmpty())
        CloseDatabaseFile(Server, JoinPath(DataDir, DatabaseName));
    if (ClientDatabase == this)
        ClientDatabase = nullptr;
}

TTavTransaction* TTavClientDatabase::Transaction(int index) const
{
    if (index < 0 || index >= TransactionCount)
        return nullptr;
    return m_trans[index].get();
}

bool TTavClientDatabase::InTransaction(int index) const
{
    TTavTransaction* t = Transaction(index);
    return t && t->InTransaction();
}

namespace {
// Runs one step on a numbered transaction; a failure shows the step's message with the number.
template <typename Step>
void numberedStep(TTavTransaction* t, int index, const QString& message, Step step)
{
    if (!t)
        return;
    try {
        step(*t);
    } catch (const std::exception& e) {
        ShowWarning(message, QString::number(index) + QLatin1Char('|') + errorText(e));
    }
}
} // namespace

void TTavClientDatabase::StartTransaction(int index)
{
    TTavTransaction* t = Transaction(index);
    if (t && t->InTransaction())
        return;
    numberedStep(t, index, QStringLiteral("Error StartTranscation  No. %|%"),
                 [](TTavTransaction& x) { x.StartTransaction(); });
}

void TTavClientDatabase::Commit(int index)
{
    numberedStep(Transaction(index), index, QStringLiteral("Error Commit  No. %|%"), [](TTavTransaction& x) { x.Commit(); });
}

void TTavClientDatabase::Rollback(int index)
{
    numberedStep(Transaction(index), index, QStringLiteral("Error Rollback  No. %|%"),
                 [](TTavTransaction& x) { x.Rollback(); });
}

// --- services manager ----------------------------------------------------------------------

TTavServiceManager::~TTavServiceManager() { Detach(); }

void TTavServiceManager::Attach(const QString& server, const QString& password)
{
    Detach();
    const QByteArray name = server.isEmpty()
        ? QByteArrayLiteral("service_mgr")
        : fileNameBytes(server) + '/' + QByteArray::number(DatabaseServerPort) + ":service_mgr";
    guarded([&]() {
        Status st;
        IXpbBuilder* spb = master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0);
        try {
            spb->insertString(&st, isc_spb_user_name, "SYSDBA");
            spb->insertString(&st, isc_spb_password, ToCp1252(password).constData());
            spb->insertTag(&st, isc_spb_utf8_filename); // the texts of the actions are file names
            m_service = master()->getDispatcher()->attachServiceManager(&st, name.constData(), spb->getBufferLength(&st),
                                                                         spb->getBuffer(&st));
        } catch (...) {
            spb->dispose();
            throw;
        }
        spb->dispose();
    });
}

void TTavServiceManager::Detach()
{
    if (!m_service)
        return;
    try {
        Status st;
        m_service->detach(&st);
    } catch (const FbException&) {
        m_service->release();
    }
    m_service = nullptr;
}

namespace {
// Reads one clumplet "tag, 2-byte length, text" of a service answer.
bool readServiceText(const unsigned char*& p, const unsigned char* end, QString& text)
{
    if (end - p < 2)
        return false;
    const unsigned len = unsigned(p[0]) | (unsigned(p[1]) << 8);
    p += 2;
    if (unsigned(end - p) < len)
        return false;
    text = QString::fromLocal8Bit(reinterpret_cast<const char*>(p), qsizetype(len));
    p += len;
    return true;
}
} // namespace

QString TTavServiceManager::ServerVersion()
{
    if (!m_service)
        throw EDatabaseError(QStringLiteral("Service manager not attached"));
    return guarded([&]() {
        Status st;
        const unsigned char items[] = {isc_info_svc_server_version};
        unsigned char buffer[1024] = {};
        m_service->query(&st, 0, nullptr, sizeof items, items, sizeof buffer, buffer);
        const unsigned char* p = buffer;
        QString version;
        if (*p++ == isc_info_svc_server_version)
            readServiceText(p, buffer + sizeof buffer, version);
        return version;
    });
}

void TTavServiceManager::Start(int action, const QList<Item>& items)
{
    if (!m_service)
        throw EDatabaseError(QStringLiteral("Service manager not attached"));
    guarded([&]() {
        Status st;
        IXpbBuilder* spb = master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
        try {
            spb->insertTag(&st, static_cast<unsigned char>(action));
            for (const Item& item : items) {
                switch (item.kind) {
                case Item::Tag:
                    spb->insertTag(&st, static_cast<unsigned char>(item.tag));
                    break;
                case Item::Text:
                    spb->insertString(&st, static_cast<unsigned char>(item.tag), fileNameBytes(item.text).constData());
                    break;
                case Item::Number:
                    spb->insertInt(&st, static_cast<unsigned char>(item.tag), item.number);
                    break;
                }
            }
            m_service->start(&st, spb->getBufferLength(&st), spb->getBuffer(&st));
        } catch (...) {
            spb->dispose();
            throw;
        }
        spb->dispose();
    });
}

QStringList TTavServiceManager::ReadOutput()
{
    if (!m_service)
        throw EDatabaseError(QStringLiteral("Service manager not attached"));
    return guarded([&]() {
        Status st;
        QStringList lines;
        const unsigned char items[] = {isc_info_svc_line};
        // Bounded: an action ends with an empty line; the count only guards against an engine fault.
        for (int round = 0; round < 1000000; ++round) {
            unsigned char buffer[8192] = {};
            m_service->query(&st, 0, nullptr, sizeof items, items, sizeof buffer, buffer);
            const unsigned char* p = buffer;
            if (*p++ != isc_info_svc_line)
                break;
            QString line;
            if (!readServiceText(p, buffer + sizeof buffer, line) || line.isEmpty())
                break;
            lines << line;
        }
        return lines;
    });
}

// --- fields --------------------------------------------------------------------------------

bool TTavField::IsNull() const { return isNull(Value()); }

QVariant TTavField::Value() const
{
    if (!m_owner)
        return QVariant();
    return m_owner->valueAt(m_index);
}

QString TTavField::AsString() const
{
    const QVariant v = Value();
    if (isNull(v))
        return QString();
    switch (m_type) {
    case ftDateTime:
        return TDateTime(v.toDouble()).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    case ftDate:
        return TDateTime(v.toDouble()).date().toString(QStringLiteral("dd.MM.yyyy"));
    case ftTime:
        return TDateTime(v.toDouble()).time().toString(QStringLiteral("HH:mm:ss"));
    case ftBlob:
    case ftBytes:
        return FromCp1252(v.toByteArray());
    case ftBoolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    default:
        if (v.typeId() == QMetaType::QByteArray)
            return FromCp1252(v.toByteArray());
        return v.toString();
    }
}

int TTavField::AsInteger() const { return int(AsLargeInt()); }

qint64 TTavField::AsLargeInt() const
{
    const QVariant v = Value();
    if (isNull(v))
        return 0;
    if (isFloatType(v.typeId()))
        return qint64(std::llround(v.toDouble()));
    bool ok = false;
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (ok)
        return n;
    if (m_type == ftString || m_type == ftMemo)
        throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
    return v.toLongLong();
}

double TTavField::AsFloat() const
{
    const QVariant v = Value();
    if (isNull(v))
        return 0.0;
    if (m_type == ftString || m_type == ftMemo) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            throw EDatabaseError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return d;
    }
    return v.toDouble();
}

TDateTime TTavField::AsDateTime() const
{
    const QVariant v = Value();
    if (isNull(v))
        return TDateTime();
    if (m_type == ftDateTime || m_type == ftDate || m_type == ftTime)
        return TDateTime(v.toDouble());
    if (isTimeVariant(v))
        return dateTimeOf(v, false);
    throw EDatabaseError(QStringLiteral("Field '%1' is not a date or time").arg(m_name));
}

bool TTavField::AsBoolean() const
{
    const QVariant v = Value();
    if (isNull(v))
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (m_type == ftString)
        return v.toString().trimmed().compare(QLatin1String("T"), Qt::CaseInsensitive) == 0;
    return v.toLongLong() != 0;
}

QByteArray TTavField::AsBytes() const
{
    const QVariant v = Value();
    if (isNull(v))
        return QByteArray();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return ToCp1252(AsString());
}

void TTavField::SetValue(const QVariant& value)
{
    if (!m_owner)
        throw EDatabaseError(QStringLiteral("Field '%1' has no data set").arg(m_name));
    QVariant v = value;
    if (!isNull(v)) {
        switch (m_type) {
        case ftDateTime:
        case ftDate:
        case ftTime:
            v = dateTimeOf(v, !isTimeVariant(v)).value();
            break;
        case ftString:
        case ftMemo:
            if (v.typeId() == QMetaType::Bool)
                v = v.toBool() ? QStringLiteral("T") : QStringLiteral("F");
            else if (v.typeId() == QMetaType::QByteArray)
                v = FromCp1252(v.toByteArray());
            else
                v = v.toString();
            break;
        case ftInteger:
        case ftLargeInt: {
            bool ok = false;
            const qint64 n = isFloatType(v.typeId()) ? qint64(std::llround(v.toDouble())) : v.toString().trimmed().toLongLong(&ok);
            if (!isFloatType(v.typeId()) && !ok && v.typeId() != QMetaType::Bool)
                throw EDatabaseError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
            v = v.typeId() == QMetaType::Bool ? qint64(v.toBool()) : n;
            break;
        }
        case ftFloat:
            v = v.toDouble();
            break;
        default:
            break;
        }
    }
    m_owner->setValueAt(m_index, v);
}

void TTavField::SetDateTime(const TDateTime& value) { SetValue(QVariant(value.value())); }

// --- data sets -----------------------------------------------------------------------------

TTavDataSet::TTavDataSet() = default;

TTavDataSet::~TTavDataSet() = default;

void TTavDataSet::SetTransactionIndex(int value)
{
    if (value < 0 || value >= TransactionCount)
        value = 0;
    m_transactionIndex = value;
    m_transaction = nullptr;
}

void TTavDataSet::SetTransaction(TTavTransaction* transaction) { m_transaction = transaction; }

TTavTransaction* TTavDataSet::Transaction() const
{
    if (m_transaction)
        return m_transaction;
    return ClientDatabase ? ClientDatabase->Transaction(m_transactionIndex) : nullptr;
}

TTavBaseDatabase* TTavDataSet::Database() const
{
    TTavTransaction* t = Transaction();
    return t ? t->Database() : nullptr;
}

TTavTransaction* TTavDataSet::activeTransaction()
{
    TTavTransaction* t = Transaction();
    if (!t || !t->Database())
        throw EDatabaseError(QStringLiteral("Database not assigned"));
    t->EnsureStarted();
    return t;
}

void TTavDataSet::Close() { clearData(); }

void TTavDataSet::clearData()
{
    m_rows.clear();
    m_fields.clear();
    m_editRow.clear();
    m_cursor = -1;
    m_eof = m_bof = true;
    m_state = dsInactive;
}

void TTavDataSet::setResult(QList<TTavField> fields, QList<Row> rows)
{
    m_fields = std::move(fields);
    for (int i = 0; i < m_fields.size(); ++i) {
        m_fields[i].m_owner = this;
        m_fields[i].m_index = i;
    }
    m_rows = std::move(rows);
    m_state = dsBrowse;
    First();
}

void TTavDataSet::moveTo(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    m_cursor = row;
    m_bof = m_eof = false;
}

void TTavDataSet::First()
{
    m_cursor = m_rows.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
}

void TTavDataSet::Last()
{
    m_cursor = int(m_rows.size()) - 1;
    m_eof = true;
    m_bof = m_rows.isEmpty();
    if (!m_rows.isEmpty())
        m_eof = false;
}

void TTavDataSet::Next()
{
    if (m_rows.isEmpty()) {
        m_eof = true;
        return;
    }
    m_bof = false;
    if (m_cursor + 1 < m_rows.size())
        ++m_cursor;
    else
        m_eof = true;
}

void TTavDataSet::Prior()
{
    if (m_rows.isEmpty()) {
        m_bof = true;
        return;
    }
    m_eof = false;
    if (m_cursor > 0)
        --m_cursor;
    else
        m_bof = true;
}

bool TTavDataSet::Eof() const { return m_eof; }
bool TTavDataSet::Bof() const { return m_bof; }
bool TTavDataSet::IsEmpty() const { return m_rows.isEmpty() && m_state != dsInsert; }
int TTavDataSet::RecordCount() const { return int(m_rows.size()); }
int TTavDataSet::RecNo() const { return m_cursor; }

TTavField& TTavDataSet::Fields(int index)
{
    if (index < 0 || index >= m_fields.size())
        throw EDatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    return m_fields[index];
}

TTavField* TTavDataSet::FindField(const QString& name)
{
    for (TTavField& f : m_fields)
        if (f.FieldName().compare(name, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

TTavField& TTavDataSet::FieldByName(const QString& name)
{
    TTavField* f = FindField(name);
    if (!f)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return *f;
}

QStringList TTavDataSet::FieldNames() const
{
    QStringList names;
    for (const TTavField& f : m_fields)
        names << f.FieldName();
    return names;
}

QVariant TTavDataSet::valueAt(int fieldIndex) const
{
    if (m_state == dsEdit || m_state == dsInsert)
        return m_editRow.value(fieldIndex);
    if (m_cursor < 0 || m_cursor >= m_rows.size())
        return QVariant();
    return m_rows[m_cursor].value(fieldIndex);
}

void TTavDataSet::setValueAt(int, const QVariant&)
{
    throw EDatabaseError(QStringLiteral("Cannot modify a read-only dataset"));
}

bool TTavDataSet::valuesEqual(const QVariant& a, const QVariant& b, bool caseInsensitive)
{
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    const int ta = a.typeId();
    const int tb = b.typeId();
    const bool numA = isIntegerType(ta) || isFloatType(ta);
    const bool numB = isIntegerType(tb) || isFloatType(tb);
    if (numA || numB) {
        bool okA = true, okB = true;
        const double da = numA ? a.toDouble() : a.toString().trimmed().toDouble(&okA);
        const double db = numB ? b.toDouble() : b.toString().trimmed().toDouble(&okB);
        if (okA && okB)
            return std::fabs(da - db) < 1e-9 * std::max(1.0, std::fabs(da));
        return false;
    }
    const QString sa = ta == QMetaType::QByteArray ? FromCp1252(a.toByteArray()) : a.toString();
    const QString sb = tb == QMetaType::QByteArray ? FromCp1252(b.toByteArray()) : b.toString();
    return sa.compare(sb, caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

bool TTavDataSet::Locate(const QStringList& fields, const QVariantList& values, bool caseInsensitive)
{
    if (fields.size() != values.size())
        throw EDatabaseError(QStringLiteral("Locate: %1 fields, %2 values").arg(fields.size()).arg(values.size()));
    QList<int> indexes;
    QList<bool> isTime;
    for (const QString& name : fields) {
        TTavField& f = FieldByName(name.trimmed());
        indexes << f.m_index;
        isTime << (f.dataType() == TTavField::ftDateTime || f.dataType() == TTavField::ftDate || f.dataType() == TTavField::ftTime);
    }
    QVariantList wanted = values;
    for (int i = 0; i < wanted.size(); ++i)
        if (isTime[i] && isTimeVariant(wanted[i]))
            wanted[i] = dateTimeOf(wanted[i], false).value();
    for (int r = 0; r < m_rows.size(); ++r) {
        bool match = true;
        for (int i = 0; i < indexes.size() && match; ++i)
            match = valuesEqual(m_rows[r].value(indexes[i]), wanted[i], caseInsensitive);
        if (match) {
            m_cursor = r;
            m_eof = m_bof = false;
            return true;
        }
    }
    return false;
}

// --- tables --------------------------------------------------------------------------------

TTavTable::TTavTable() = default;

std::unique_ptr<TTavTable> TTavTable::CreateOpen(const QString& tableName, const QString& indexName, int index)
{
    auto table = std::make_unique<TTavTable>();
    if (ClientDatabase) {
        table->SetTableName(tableName.toUpper());
        table->SetTransactionIndex(index);
        if (indexName.isEmpty())
            table->OpenTable();
        else
            table->OpenWithIndex(indexName);
    }
    return table;
}

void TTavTable::SetTableName(const QString& name)
{
    Close();
    m_tableName = name;
    m_indexName.clear();
    m_indexDefs.clear();
    m_primaryFields.clear();
}

QString TTavTable::IndexFieldNames() const
{
    for (const IndexDef& d : m_indexDefs)
        if (d.name == m_indexName)
            return d.fields.join(QLatin1Char(';'));
    return QString();
}

QStringList TTavTable::keyFields() const { return m_primaryFields; }

void TTavTable::readDefinitions(TTavTransaction* t)
{
    const QByteArray sql =
        "SELECT TRIM(I.RDB$INDEX_NAME), TRIM(S.RDB$FIELD_NAME), I.RDB$UNIQUE_FLAG, I.RDB$INDEX_TYPE, "
        "TRIM(RC.RDB$CONSTRAINT_TYPE) "
        "FROM RDB$INDICES I JOIN RDB$INDEX_SEGMENTS S ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
        "LEFT JOIN RDB$RELATION_CONSTRAINTS RC ON RC.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
        "WHERE I.RDB$RELATION_NAME = ? ORDER BY I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION";
    const ExecResult r = execute(t, sql, {BindValue{m_tableName.toUpper(), false}});
    m_indexDefs.clear();
    m_primaryFields.clear();
    for (const QVariantList& row : r.rows) {
        const QString name = row[0].toString();
        if (m_indexDefs.isEmpty() || m_indexDefs.last().name != name) {
            IndexDef d;
            d.name = name;
            d.unique = row[2].toLongLong() == 1;
            d.descending = row[3].toLongLong() == 1;
            d.primary = row[4].toString() == QLatin1String("PRIMARY KEY");
            m_indexDefs.append(d);
        }
        m_indexDefs.last().fields << row[1].toString();
    }
    // The primary index first, as the system lists it among the definitions.
    std::stable_sort(m_indexDefs.begin(), m_indexDefs.end(),
                     [](const IndexDef& a, const IndexDef& b) { return a.primary && !b.primary; });
    for (const IndexDef& d : m_indexDefs)
        if (d.primary) {
            m_primaryFields = d.fields;
            break;
        }
    m_useDbKey = m_primaryFields.isEmpty();
}

void TTavTable::fetchRows()
{
    TTavTransaction* t = activeTransaction();
    const QByteArray table = quotedIdentifier(m_tableName);
    QByteArray sql = "SELECT T.*";
    if (m_useDbKey)
        sql += ", T.RDB$DB_KEY";
    sql += " FROM " + table + " T";
    for (const IndexDef& d : m_indexDefs) {
        if (d.name != m_indexName)
            continue;
        QByteArrayList order;
        for (const QString& f : d.fields)
            order << "T." + quotedIdentifier(f) + (d.descending ? " DESC" : "");
        if (!order.isEmpty())
            sql += " ORDER BY " + order.join(", ");
    }
    ExecResult r = execute(t, sql, {});
    if (m_useDbKey && !r.fields.isEmpty())
        r.fields.removeLast(); // the key stays as the hidden last value of every row
    setResult(std::move(r.fields), std::move(r.rows));
}

void TTavTable::prepareOpen()
{
    if (m_tableName.isEmpty())
        throw EDatabaseError(QStringLiteral("Table name missing"));
    m_tableName = m_tableName.toUpper();
    quotedIdentifier(m_tableName);
    Close();
    readDefinitions(activeTransaction());
}

void TTavTable::Open()
{
    prepareOpen();
    fetchRows();
}

void TTavTable::Refresh()
{
    if (!Active()) {
        Open();
        return;
    }
    QVariantList key;
    QStringList fields = m_useDbKey ? QStringList() : m_primaryFields;
    if (m_cursor >= 0)
        for (const QString& f : fields)
            key << FieldByName(f).Value();
    fetchRows();
    if (!key.isEmpty())
        Locate(fields, key, false);
}

bool TTavTable::OpenTable()
{
    try {
        prepareOpen();
        SelectPrimaryIndex();
        fetchRows();
        return true;
    } catch (const std::exception& e) {
        ShowWarning(QStringLiteral("Kann Datei % nicht öffnen.|%"), m_tableName.toUpper() + QLatin1Char('|') + errorText(e));
        return false;
    }
}

bool TTavTable::OpenWithIndex(const QString& indexName)
{
    try {
        prepareOpen();
        SetIndexByName(indexName); // a wrong name warns and leaves the rows unordered
        fetchRows();
        return true;
    } catch (const std::exception& e) {
        ShowWarning(QStringLiteral("Kann Datei % nicht öffnen.|%"), m_tableName.toUpper() + QLatin1Char('|') + errorText(e));
        return false;
    }
}

void TTavTable::SetIndexByName(const QString& indexName)
{
    const QString upper = indexName.toUpper();
    try {
        bool found = upper.isEmpty();
        for (const IndexDef& d : m_indexDefs)
            found = found || d.name == upper;
        if (!found)
            throw EDatabaseError(QStringLiteral("Index '%1' not found").arg(indexName));
        m_indexName = upper;
        if (Active())
            Refresh();
    } catch (const std::exception& e) {
        ShowWarning(QStringLiteral("Table % Index % :|%"), m_tableName + QLatin1Char('|') + indexName + QLatin1Char('|') + errorText(e));
    }
}

void TTavTable::SelectPrimaryIndex()
{
    m_indexName.clear();
    for (const IndexDef& d : m_indexDefs)
        if (d.primary) {
            m_indexName = d.name;
            break;
        }
    if (Active() && !m_indexName.isEmpty()) {
        try {
            Refresh();
        } catch (const std::exception& e) {
            ShowWarning(QStringLiteral("Kann Datei % nicht öffnen.|%"), m_tableName + QLatin1Char('|') + errorText(e));
        }
    }
}

bool TTavTable::FindKey(const QVariantList& keyValues)
{
    if (m_indexName.isEmpty())
        return false;
    QString fieldList = IndexFieldNames().toUpper();
    try {
        if (keyValues.size() > 6)
            throw EDatabaseError(QStringLiteral("vararray out of range(6)"));
        QStringList names = fieldList.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        names = names.mid(0, keyValues.size());
        fieldList = names.join(QLatin1Char(';'));
        QVariantList values;
        for (const QVariant& v : keyValues)
            values << (v.typeId() == QMetaType::Bool ? QVariant(TTavQuery::BoolText(v.toBool())) : v);
        return Locate(names, values, true);
    } catch (const std::exception& e) {
        ShowWarning(QStringLiteral("Error FindKey:|Table : %|Index : %|Fields : %|%"),
                    m_tableName + QLatin1Char('|') + m_indexName + QLatin1Char('|') + fieldList + QLatin1Char('|') + errorText(e));
        return false;
    }
}

void TTavTable::setValueAt(int fieldIndex, const QVariant& value)
{
    if (m_state != dsEdit && m_state != dsInsert)
        throw EDatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    m_editRow[fieldIndex] = value;
    m_changed[fieldIndex] = true;
}

void TTavTable::Edit()
{
    if (m_state == dsEdit || m_state == dsInsert)
        return;
    if (m_state != dsBrowse)
        throw EDatabaseError(QStringLiteral("Dataset not open"));
    if (m_cursor < 0)
        throw EDatabaseError(QStringLiteral("Cannot edit an empty dataset"));
    m_editRow = m_rows[m_cursor];
    m_changed = QList<bool>(m_fields.size(), false);
    m_state = dsEdit;
}

void TTavTable::Insert()
{
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
    if (m_state != dsBrowse)
        throw EDatabaseError(QStringLiteral("Dataset not open"));
    m_editRow = QVariantList(m_fields.size() + (m_useDbKey ? 1 : 0));
    m_changed = QList<bool>(m_fields.size(), false);
    m_state = dsInsert;
}

void TTavTable::Cancel()
{
    if (m_state == dsEdit || m_state == dsInsert) {
        m_editRow.clear();
        m_state = dsBrowse;
    }
}

void TTavTable::Post()
{
    if (m_state != dsEdit && m_state != dsInsert)
        return;
    TTavTransaction* t = activeTransaction();
    const QByteArray table = quotedIdentifier(m_tableName);
    auto bindOf = [&](int i, const QVariant& v) {
        const auto type = m_fields[i].dataType();
        return BindValue{v, type == TTavField::ftDateTime || type == TTavField::ftDate || type == TTavField::ftTime};
    };
    if (m_state == dsInsert) {
        QByteArrayList cols, marks;
        std::vector<BindValue> params;
        for (int i = 0; i < m_fields.size(); ++i) {
            if (isNull(m_editRow[i]))
                continue;
            cols << quotedIdentifier(m_fields[i].FieldName());
            marks << "?";
            params.push_back(bindOf(i, m_editRow[i]));
        }
        QByteArray sql = cols.isEmpty() ? "INSERT INTO " + table + " DEFAULT VALUES"
                                        : "INSERT INTO " + table + " (" + cols.join(",") + ") VALUES (" + marks.join(",") + ")";
        if (m_useDbKey)
            sql += " RETURNING RDB$DB_KEY";
        const ExecResult r = execute(t, sql, params);
        if (m_useDbKey && !r.rows.isEmpty())
            m_editRow[m_fields.size()] = r.rows.first().value(0);
        m_rows.append(m_editRow);
        m_cursor = int(m_rows.size()) - 1;
    } else {
        QByteArrayList sets;
        std::vector<BindValue> params;
        for (int i = 0; i < m_fields.size(); ++i) {
            if (!m_changed[i])
                continue;
            sets << quotedIdentifier(m_fields[i].FieldName()) + " = ?";
            params.push_back(bindOf(i, m_editRow[i]));
        }
        if (!sets.isEmpty()) {
            QByteArray sql = "UPDATE " + table + " SET " + sets.join(", ") + " WHERE ";
            const QVariantList& old = m_rows[m_cursor];
            if (m_useDbKey) {
                sql += "RDB$DB_KEY = ?";
                params.push_back(BindValue{old.value(m_fields.size()), false});
            } else {
                QByteArrayList conds;
                for (const QString& f : m_primaryFields) {
                    const int i = FieldByName(f).m_index;
                    conds << quotedIdentifier(f) + " = ?";
                    params.push_back(bindOf(i, old[i]));
                }
                sql += conds.join(" AND ");
            }
            const ExecResult r = execute(t, sql, params);
            if (r.affected == 0)
                throw EDatabaseError(QStringLiteral("Record not found or changed by another user"));
        }
        m_rows[m_cursor] = m_editRow;
    }
    m_editRow.clear();
    m_state = dsBrowse;
    m_eof = m_bof = false;
}

void TTavTable::Delete()
{
    if (m_state == dsInsert) {
        Cancel();
        return;
    }
    if (m_state == dsEdit)
        Cancel();
    if (m_state != dsBrowse || m_cursor < 0)
        throw EDatabaseError(QStringLiteral("Cannot delete from an empty dataset"));
    TTavTransaction* t = activeTransaction();
    QByteArray sql = "DELETE FROM " + quotedIdentifier(m_tableName) + " WHERE ";
    std::vector<BindValue> params;
    const QVariantList& row = m_rows[m_cursor];
    if (m_useDbKey) {
        sql += "RDB$DB_KEY = ?";
        params.push_back(BindValue{row.value(m_fields.size()), false});
    } else {
        QByteArrayList conds;
        for (const QString& f : m_primaryFields) {
            const TTavField& field = FieldByName(f);
            conds << quotedIdentifier(f) + " = ?";
            const auto type = field.dataType();
            params.push_back(BindValue{row[field.m_index], type == TTavField::ftDateTime || type == TTavField::ftDate || type == TTavField::ftTime});
        }
        sql += conds.join(" AND ");
    }
    const ExecResult r = execute(t, sql, params);
    if (r.affected == 0)
        throw EDatabaseError(QStringLiteral("Record not found or changed by another user"));
    m_rows.removeAt(m_cursor);
    if (m_cursor >= m_rows.size())
        m_cursor = int(m_rows.size()) - 1;
    m_eof = m_rows.isEmpty();
    m_bof = m_rows.isEmpty();
}

// --- queries -------------------------------------------------------------------------------

void TTavParam::SetDateTime(const TDateTime& value)
{
    m_value = value.value();
    m_isDateTime = true;
}

void TTavParam::SetBoolean(bool value) { m_value = TTavQuery::BoolText(value); }

// The statement the query ran last and, apart from it, the one ExecSQLRepeated runs with the
// input message laid out for it: per field the type and room it has (type 0: the described type,
// no value bound yet).
struct TTavQuery::Prepared : KeptStatement {
    KeptStatement repeated;
    Ref<IMessageMetadata> described, input;
    std::vector<WireValue> layout;
    std::vector<unsigned char> buffer;

    // Both statements (the query's own calls; the one execute() keeps frees only its own).
    void reset()
    {
        KeptStatement::reset();
        resetRepeated();
    }
    void resetRepeated()
    {
        repeated.reset();
        input.reset();
        described.reset();
        layout.clear();
        buffer.clear();
    }
    // Lays the message out again when a value needs another type or more room than its field
    // has; a NULL fits any field.
    void fit(const std::vector<WireValue>& wire)
    {
        if (wire.empty())
            return;
        std::vector<WireValue> wanted = layout;
        bool fits = input.get() != nullptr && wanted.size() == wire.size();
        wanted.resize(wire.size());
        for (size_t i = 0; i < wire.size(); ++i) {
            const WireValue& w = wire[i];
            WireValue& field = wanted[i];
            if (w.type == 0 || (w.type == field.type && w.charSet == field.charSet && w.length <= field.length))
                continue;
            field.type = w.type;
            field.length = w.length;
            field.charSet = w.charSet;
            fits = false;
        }
        if (fits)
            return;
        Status st;
        Ref<IMessageMetadata> meta(inputLayout(described.get(), wanted));
        buffer.assign(meta->getMessageLength(&st), 0);
        input.reset(meta.release());
        layout = std::move(wanted);
    }
};

TTavQuery::TTavQuery() = default;

TTavQuery::~TTavQuery()
{
    if (m_prepared)
        m_prepared->reset();
}

TTavQuery::Prepared& TTavQuery::prepared()
{
    if (!m_prepared)
        m_prepared = std::make_unique<Prepared>();
    return *m_prepared;
}

QString TTavQuery::BoolText(bool value) { return value ? QStringLiteral("T") : QStringLiteral("F"); }

void TTavQuery::SetSQL(const QString& sql)
{
    Close();
    m_sql = QStringList{sql};
    m_parsed = false;
    parse();
}

void TTavQuery::AddSQL(const QString& line)
{
    Close();
    m_sql << line;
    m_parsed = false;
    parse();
}

void TTavQuery::ClearSQL()
{
    Close();
    if (m_prepared)
        m_prepared->reset();
    m_sql.clear();
    m_params.clear();
    m_paramOrder.clear();
    m_parsedSql.clear();
    m_parsed = false;
}

// Finds ":name" outside quotes and comments, replaces it by "?" and keeps the parameter list
// (values of parameters whose names stay are kept).
void TTavQuery::parse()
{
    const QString text = SQLText();
    QString out;
    QStringList order;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            int j = i + 1;
            while (j < n) {
                if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += text.mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
            int j = text.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n - 1;
            out += text.mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
            int j = text.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n - 1 : j + 1;
            out += text.mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && (text[i + 1].isLetter() || text[i + 1] == QLatin1Char('_'))) {
            int j = i + 1;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == QLatin1Char('_') || text[j] == QLatin1Char('$')))
                ++j;
            order << text.mid(i + 1, j - i - 1);
            out += QLatin1Char('?');
            i = j - 1;
        } else {
            out += c;
        }
    }
    QList<TTavParam> params;
    for (const QString& name : order) {
        bool known = false;
        for (const TTavParam& p : params)
            known = known || p.m_name.compare(name, Qt::CaseInsensitive) == 0;
        if (known)
            continue;
        TTavParam p;
        p.m_name = name;
        for (const TTavParam& old : m_params)
            if (old.m_name.compare(name, Qt::CaseInsensitive) == 0)
                p = old;
        params << p;
    }
    m_params = params;
    m_paramOrder = order;
    m_parsedSql = ToCp1252(out);
    m_parsed = true;
    // A statement of another text is of no further use, and would keep its tables in use.
    if (m_prepared && m_prepared->sql != m_parsedSql)
        m_prepared->KeptStatement::reset();
    if (m_prepared && m_prepared->repeated.sql != m_parsedSql)
        m_prepared->resetRepeated();
}

QStringList TTavQuery::ParamNames() const
{
    QStringList names;
    for (const TTavParam& p : m_params)
        names << p.m_name;
    return names;
}

TTavParam& TTavQuery::ParamByName(const QString& name)
{
    for (TTavParam& p : m_params)
        if (p.m_name.compare(name, Qt::CaseInsensitive) == 0)
            return p;
    throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
}

TTavParam& TTavQuery::Params(int index)
{
    if (index < 0 || index >= m_params.size())
        throw EDatabaseError(QStringLiteral("Parameter index %1 out of range").arg(index));
    return m_params[index];
}

namespace {
// A statement must say something, and a literal in it is stored as written or not at all.
void checkStatement(const QString& text, const QByteArray& bytes)
{
    if (bytes.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("SQL statement is empty"));
    refuseUnstorableText(text);
}

std::vector<BindValue> bindList(const QStringList& order, TTavQuery& q)
{
    std::vector<BindValue> out;
    for (const QString& name : order) {
        const TTavParam& p = q.ParamByName(name);
        out.push_back(BindValue{p.Value(), p.isDateTime()});
    }
    return out;
}
} // namespace

template <class Run>
auto TTavQuery::withStatement(TTavTransaction* t, Run run)
{
    if (!m_keptByTransaction)
        return run(&prepared());
    if (m_prepared)
        m_prepared->reset();
    TTavTransaction::KeptStatements& kept = t->keptStatements();
    KeptStatement borrowed = kept.take(m_parsedSql, t->Database()->AttachmentSerial());
    try {
        auto result = run(&borrowed);
        // A transaction that ended during the run keeps nothing of it.
        if (t->InTransaction())
            kept.give(borrowed);
        else
            borrowed.reset();
        return result;
    } catch (...) {
        borrowed.reset();
        throw;
    }
}

void TTavQuery::Open()
{
    Close();
    if (!m_parsed)
        parse();
    checkStatement(SQLText(), m_parsedSql);
    TTavTransaction* t = activeTransaction();
    ExecResult r = withStatement(
        t, [&](KeptStatement* keep) { return execute(t, m_parsedSql, bindList(m_paramOrder, *this), {}, keep); });
    m_rowsAffected = r.affected;
    setResult(std::move(r.fields), std::move(r.rows));
}

qint64 TTavQuery::ForEachRow(const std::function<bool()>& visit)
{
    Close();
    if (!m_parsed)
        parse();
    checkStatement(SQLText(), m_parsedSql);
    TTavTransaction* t = activeTransaction();
    bool described = false;
    const ExecResult r = withStatement(t, [&](KeptStatement* keep) {
        return execute(t, m_parsedSql, bindList(m_paramOrder, *this),
                       [&](const QList<TTavField>& fields, QVariantList& row) {
                           if (!described) {
                               setResult(fields, {});
                               described = true;
                           }
                           // The previous row's storage goes back to be filled again.
                           if (m_rows.size() == 1)
                               m_rows[0].swap(row);
                           else
                               m_rows = {std::move(row)};
                           moveTo(0);
                           return visit();
                       },
                       keep);
    });
    Close();
    return r.affected;
}

void TTavQuery::ExecSQLRepeated()
{
    Close();
    if (!m_parsed)
        parse();
    TTavTransaction* t = activeTransaction();
    Prepared& kept = prepared();
    KeptStatement& statement = kept.repeated;
    const std::vector<BindValue> params = bindList(m_paramOrder, *this);
    guarded([&]() {
        IAttachment* att = t->Database()->attachment();
        if (!att)
            throw EDatabaseError(QStringLiteral("Database not connected"));
        ITransaction* tra = t->handle();
        const quint64 serial = t->Database()->AttachmentSerial();
        Status st;
        if (!statement.statement || statement.sql != m_parsedSql || statement.transaction != t ||
            statement.attachment != serial) {
            kept.resetRepeated();
            checkStatement(SQLText(), m_parsedSql);
            Ref<IStatement> stmt(att->prepare(&st, tra, unsigned(m_parsedSql.size()), m_parsedSql.constData(), 3,
                                              IStatement::PREPARE_PREFETCH_METADATA));
            Ref<IMessageMetadata> out(stmt->getOutputMetadata(&st));
            const unsigned type = stmt->getType(&st);
            if (out->getCount(&st) > 0 || type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd)
                throw EDatabaseError(QStringLiteral("The statement returns rows: %1").arg(SQLText()));
            kept.described.reset(stmt->getInputMetadata(&st));
            statement.statement = stmt.release();
            statement.sql = m_parsedSql;
            statement.transaction = t;
            statement.attachment = serial;
        }
        const std::vector<WireValue> wire = wireValues(kept.described.get(), params);
        try {
            kept.fit(wire);
            unsigned char* buffer = kept.buffer.empty() ? nullptr : kept.buffer.data();
            fillMessage(att, tra, kept.input.get(), params, wire, buffer);
            statement.statement->execute(&st, tra, kept.input.get(), buffer, nullptr, nullptr);
        } catch (...) {
            kept.resetRepeated(); // prepared afresh by the next call
            throw;
        }
    });
    m_rowsAffected = 0;
}

void TTavQuery::ExecSQL()
{
    Close();
    if (!m_parsed)
        parse();
    checkStatement(SQLText(), m_parsedSql);
    TTavTransaction* t = activeTransaction();
    const ExecResult r =
        withStatement(t, [&](KeptStatement* keep) { return execute(t, m_parsedSql, bindList(m_paramOrder, *this), {}, keep); });
    m_rowsAffected = r.affected;
}

} // namespace tav

// --- the query helper ----------------------------------------------------------------------

namespace tav {

TSqlTarget::TSqlTarget(const TScopedTransaction& transaction) : m_transaction(transaction.Transaction()) {}

void TSqlTarget::bind(TTavDataSet& dataSet) const
{
    if (m_transaction)
        dataSet.SetTransaction(m_transaction);
    else
        dataSet.SetTransactionIndex(m_index);
}

TSqlParam::TSqlParam(const QString& name, const QVariant& value) : name(name), value(value)
{
    if (value.metaType() == QMetaType::fromType<TDateTime>()) {
        this->value = value.value<TDateTime>().value();
        dateTime = true;
    }
}

TSqlParam::TSqlParam(const QString& name, const TDateTime& value) : name(name), value(value.value()), dateTime(true) {}

namespace {
std::unique_ptr<TTavQuery> preparedQuery(const TSqlTarget& where, const QString& sql, const TSqlParams& params)
{
    auto q = std::make_unique<TTavQuery>();
    q->SetStatementKeptByTransaction(true);
    where.bind(*q);
    q->SetSQL(sql);
    for (const TSqlParam& p : params) {
        TTavParam& param = q->ParamByName(p.name);
        if (p.dateTime)
            param.SetDateTime(TDateTime(p.value.toDouble()));
        else
            param.SetValue(p.value);
    }
    return q;
}
} // namespace

TQueryResult::TQueryResult(TSqlTarget where, const QString& sql, const TSqlParams& params)
    : m_query(preparedQuery(where, sql, params))
{
    m_query->Open();
}

TQueryResult::TQueryResult(std::unique_ptr<TTavTransaction> own, const QString& sql, const TSqlParams& params)
    : m_own(std::move(own)), m_query(preparedQuery(*m_own, sql, params))
{
    m_query->Open();
    m_own->Commit();
}

const TTavField& TQueryResult::Row::operator[](const QString& name) const
{
    m_query->moveTo(m_index);
    return m_query->FieldByName(name);
}

const TTavField* TQueryResult::Row::Find(const QString& name) const
{
    m_query->moveTo(m_index);
    return m_query->FindField(name);
}

TQueryResult SqlQuery(TSqlTarget where, const QString& sql, const TSqlParams& params)
{
    return TQueryResult(where, sql, params);
}

TQueryResult SqlRead(const QString& sql, const TSqlParams& params)
{
    if (!ClientDatabase)
        throw EDatabaseError(QStringLiteral("Database not connected"));
    auto t = std::make_unique<TTavTransaction>(ClientDatabase, TTavTransaction::ReadOnly);
    t->StartTransaction();
    return TQueryResult(std::move(t), sql, params);
}

qint64 SqlForEach(TSqlTarget where, const QString& sql, const TSqlParams& params,
                  const std::function<bool(TTavDataSet& row)>& visit)
{
    auto q = preparedQuery(where, sql, params);
    TTavQuery* query = q.get();
    return q->ForEachRow([&]() { return visit(*query); });
}

int SqlExec(TSqlTarget where, const QString& sql, const TSqlParams& params)
{
    auto q = preparedQuery(where, sql, params);
    q->ExecSQL();
    return q->RowsAffected();
}

// --- scoped transactions and savepoints ----------------------------------------------------

TScopedTransaction::TScopedTransaction(TTavClientDatabase* database, int index) : m_database(database), m_index(index)
{
    if (m_database)
        m_database->StartTransaction(m_index);
}

TScopedTransaction::~TScopedTransaction() { Rollback(); }

bool TScopedTransaction::Active() const { return m_database && m_database->InTransaction(m_index); }

TTavTransaction* TScopedTransaction::Transaction() const { return m_database ? m_database->Transaction(m_index) : nullptr; }

bool TScopedTransaction::Commit()
{
    if (!Active())
        return false;
    m_database->Commit(m_index);
    if (!m_database->InTransaction(m_index))
        return true;
    m_database->Rollback(m_index);
    return false;
}

void TScopedTransaction::Rollback()
{
    if (Active())
        m_database->Rollback(m_index);
}

namespace {
QString nextSavepointName()
{
    static int counter = 0;
    return QStringLiteral("TAV_SP_%1").arg(++counter);
}
} // namespace

TSavepoint::TSavepoint(TSqlTarget where) : m_where(where), m_name(nextSavepointName())
{
    SqlExec(m_where, QStringLiteral("savepoint ") + m_name);
}

TSavepoint::~TSavepoint()
{
    if (!m_done)
        Rollback();
}

void TSavepoint::Release()
{
    SqlExec(m_where, QStringLiteral("release savepoint ") + m_name);
    m_done = true;
}

void TSavepoint::Rollback()
{
    if (m_done)
        return;
    m_done = true;
    try {
        SqlExec(m_where, QStringLiteral("rollback to savepoint ") + m_name);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("rollback to savepoint|%"), e.message());
    }
}

} // namespace tav
