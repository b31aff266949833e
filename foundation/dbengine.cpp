/*
 * Runs one SQL statement at a time against Firebird and converts between Qt values and the
 * engine's message buffers. A call enters through execute, which hands one attempt to executeOnce:
 * the statement is prepared or taken from the kept one, bindParameters turns the values into an
 * input message, and each output row is decoded by decodeRow through a column layout read once per
 * run. Failures are carried as EDatabaseError with the SQL code, the engine code and a flag for a
 * lost connection. That flag and the transaction's state decide whether a read is repeated once or
 * the caller is told that changes were not saved.
 */
#include "foundation/dbengine.h"

#include "foundation/messages.h"
#include "foundation/platform/cp1252.h"
#include "foundation/strhelpers.h"

#include <QRegularExpression>

#include <atomic>
#include <cmath>
#include <cstring>

namespace tav {

// --- errors and names ---------------------------------------------------------------------

const QString UnstorableTextTemplate = QStringLiteral("Das Zeichen \"%\" (%) kann nicht gespeichert werden:|%");

// Builds the arguments of UnstorableTextTemplate, separated by '|': the first character CP1252
// lacks, its code point name and the whole text. An empty result means that the text can be
// stored, and refuseUnstorableText relies on that.
QString UnstorableTextArgs(const QString& text)
{
    const qsizetype at = FirstNonCp1252(text);
    if (at < 0)
        return QString();
    // A character above U+FFFF takes two QChars, and both must be taken together or the message
    // would show half a character. For U+1F600 (D83D DE00) the character is two units long and the
    // code is 0x1F600. A surrogate without its partner is reported as the single unit it is.
    const bool pair = text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
    const QString character = text.mid(at, pair ? 2 : 1);
    const char32_t code = pair ? QChar::surrogateToUcs4(text[at], text[at + 1]) : char32_t(text[at].unicode());
    return character + u'|' + CodePointName(code) + u'|' + text;
}

const QString DatabaseUnreachableText = QStringLiteral("Keine Verbindung zur Datenbank");
const QString ChangesNotSavedTemplate =
    QStringLiteral("Die Verbindung zur Datenbank war unterbrochen.|Die Änderungen wurden nicht gespeichert.|%");
const QString ConcurrentChangeTemplate =
    QStringLiteral("Die Daten werden gerade an einem anderen Arbeitsplatz geändert.|Die Änderung wurde nicht gespeichert.|%");

// The base class gets the text as UTF-8, while the QString is kept beside it, so message() needs
// no decoding.
EDatabaseError::EDatabaseError(const QString& message, int sqlCode, qint64 gdsCode, bool connectionLost)
    : std::runtime_error(message.toStdString()), m_message(message), m_sqlCode(sqlCode), m_gdsCode(gdsCode),
      m_connectionLost(connectionLost)
{
}

namespace {
// Another transaction holds or has changed the same data. For these codes toError replaces the
// engine's text by the sentence for users.
bool isLockConflictCode(qint64 gds)
{
    return gds == isc_lock_conflict || gds == isc_update_conflict || gds == isc_deadlock || gds == isc_lock_timeout;
}

// The engine's codes that say the attachment is gone: the network failed, the server or the
// database was shut down, or the server refused the connection.
bool isConnectionLostCode(qint64 gds)
{
    switch (gds) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_net_connect_err:
    case isc_net_server_shutdown:
    case isc_lost_db_connection:
    case isc_conn_lost:
    case isc_connect_reject:
    case isc_shutdown:
    case isc_shutinprog:
    case isc_att_shutdown:
        return true;
    default:
        return false;
    }
}
} // namespace

bool EDatabaseError::isLockConflict() const { return isLockConflictCode(m_gdsCode); }

// Two codes, because the engine reports a duplicate in a PRIMARY or UNIQUE constraint differently
// from one in a unique index that has no constraint.
bool EDatabaseError::isKeyViolation() const
{
    return m_gdsCode == isc_unique_key_violation || m_gdsCode == isc_no_dup;
}

namespace dbengine {

IMaster* master()
{
    static IMaster* m = fb_get_master_interface();
    return m;
}

// Reads all it needs out of the exception's status vector: the text, the first engine code, the
// SQL code and whether the connection is gone. The result holds its own copies and does not depend
// on the exception's lifetime.
EDatabaseError toError(const FbException& e)
{
    IStatus* st = e.getStatus();
    char buffer[2048];
    master()->getUtilInterface()->formatStatus(buffer, sizeof buffer, st);
    const intptr_t* errors = st->getErrors();
    // The vector is a run of tag and value pairs, so the main code sits at index 1 when the first
    // tag is isc_arg_gds. Otherwise gds stays 0, which matches none of the lock or key codes.
    const qint64 gds = (errors && errors[0] == isc_arg_gds) ? qint64(errors[1]) : 0;
    const int sqlCode = errors ? int(isc_sqlcode(reinterpret_cast<const ISC_STATUS*>(errors))) : 0;
    // A lost connection may stand behind a first code of another kind ("connection shutdown"
    // after "Error reading data from the connection"): every code of the vector counts.
    bool lost = false;
    // Steps over tag and value two at a time. A counted string has three elements, hence the
    // additional step: with such a string at index 2, the pointer goes to 3 and then to 5, the
    // next tag. Without it a string's address would be read as a tag.
    for (const intptr_t* e = errors; e && *e != isc_arg_end; e += 2) {
        if (e[0] == isc_arg_gds && isConnectionLostCode(e[1]))
            lost = true;
        else if (e[0] == isc_arg_cstring)
            ++e; // a length and a pointer
    }
    // The '|' separates arguments and lines in message templates, so it must not occur in engine
    // text that is later passed as one argument.
    QString text = QString::fromLocal8Bit(buffer).trimmed();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('|'), QLatin1Char(' '));
    // Only the first code decides here, unlike the search for a lost connection above. The codes
    // are still passed on unchanged, so isLockConflict keeps working although the text has been
    // replaced.
    if (isLockConflictCode(gds))
        text = withoutEngineText(ConcurrentChangeTemplate, text);
    return EDatabaseError(text, sqlCode, gds, lost);
}

// Gives the template's sentences without its last line, which is where engine text would go:
// "A.|B.|%" becomes "A.|B.". The engine's text goes to the trace instead, so it is not lost for
// diagnosis. A template with another ending is used whole.
QString withoutEngineText(const QString& templ, const QString& engineText)
{
    if (!engineText.isEmpty())
        DebugTrace(QStringLiteral("%"), engineText);
    return ExpandMessage(templ.endsWith(QLatin1String("|%")) ? templ.chopped(2) : templ, QString(), true);
}

// An EDatabaseError keeps its text as a QString, so that is preferred. Decoding its what(), which
// is UTF-8, as local 8-bit text could garble umlauts.
QString errorText(const std::exception& e)
{
    if (auto* d = dynamic_cast<const EDatabaseError*>(&e))
        return d->message();
    return QString::fromLocal8Bit(e.what());
}

// An identifier cannot be bound as a parameter, so it is checked against a pattern before it is
// quoted. It is put in upper case first, because a quoted name is case sensitive and Firebird
// stores unquoted names in upper case: kunden gives "KUNDEN" with the quotes, while a name with a
// space throws.
QByteArray quotedIdentifier(const QString& name)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Z_][A-Z0-9_$]*$"));
    const QString upper = name.toUpper();
    if (!valid.match(upper).hasMatch())
        throw EDatabaseError(QStringLiteral("Invalid name '%1'").arg(name));
    return '"' + upper.toLatin1() + '"';
}

// With Qt 6 a variant that holds a null QString is not null itself, so such a value is bound as
// empty text and not as NULL.
bool isNull(const QVariant& v) { return !v.isValid() || v.isNull(); }

// The bytes sent for text and blob parameters. Byte arrays pass unchanged, a bool becomes the
// letter T or F, and other values go through their string form into CP1252.
QByteArray textBytes(const QVariant& v)
{
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QByteArrayLiteral("T") : QByteArrayLiteral("F");
    return ToCp1252(v.toString());
}

// Bool is left out on purpose of the conversion: wireValues then treats it as text, and textBytes
// gives it as T or F.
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

// With isDays the variant already holds the day number of a TDateTime and is taken as it is,
// whatever its type. Otherwise the Qt type decides, and a type that is no date or time is read as
// a day number too.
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

// Stores the data as a new blob and returns its id, which the statement then puts into the column.
// The id is bound to the transaction, so the statement must run in the same one. Empty data writes
// no segment and gives an empty blob, not NULL.
ISC_QUAD writeBlob(IAttachment* att, ITransaction* tra, const QByteArray& data)
{
    Status st;
    ISC_QUAD id{};
    Ref<IBlob> blob(att->createBlob(&st, tra, &id, 0, nullptr));
    // A segment's length must fit in 16 bits, so longer data is split: 70000 bytes go out as
    // 32000, 32000 and 6000.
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
        // RESULT_SEGMENT means that the segment is larger than the buffer and continues with the
        // next call, so these bytes count as data just like a complete segment. Any other result
        // ends the loop.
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

// Maps an engine type to a field type. The caller must have cleared the nullable bit of sqlType,
// as describeColumns does, or no case matches. Types without a case become ftUnknown, and
// decodeRow gives a null for them.
TTavField::DataType fieldTypeOf(unsigned sqlType, int subType, int scale, unsigned charSet)
{
    switch (sqlType) {
    case SQL_TEXT:
    case SQL_VARYING:
        return charSet == 1 ? TTavField::ftBytes : TTavField::ftString; // 1: OCTETS
    case SQL_SHORT:
    case SQL_LONG:
        // NUMERIC and DECIMAL columns arrive as integers with a negative scale, so NUMERIC(9,2)
        // with scale -2 has to be a float field to keep its decimals.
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

// The length counts bytes, not characters. Every character set other than the two Unicode ones is
// read as CP1252, the encoding textBytes writes.
QString decodeText(const char* data, unsigned len, unsigned charSet)
{
    if (charSet == 3 || charSet == 4) // UNICODE_FSS, UTF8
        return QString::fromUtf8(data, qsizetype(len));
    return FromCp1252(data, qsizetype(len));
}

// Must see the QString before textBytes converts it, because the bytes no longer tell which
// character was the problem. Other variant types, byte arrays among them, pass unchecked.
void refuseUnstorableText(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return;
    const QString args = UnstorableTextArgs(v.toString());
    if (!args.isEmpty())
        throw EDatabaseError(ExpandMessage(UnstorableTextTemplate, args, false));
}

// The limit is checked here because fillMessage narrows the length to an unsigned short. The
// message counts parameters from 1, the index from 0.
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

// Chooses for each parameter the type in which it travels. The value's own type decides, not the
// column's, and the engine converts: the text "12" for an INTEGER column is sent as VARYING. Only
// a blob column overrides this, since it needs a blob id. A null keeps type 0, which inputLayout
// and fillMessage test for.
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
        // The lowest bit of a type code only says that the column may be null: a blob is 520 or
        // 521, and masking the bit makes both 520.
        if ((described->getType(&st, i) & ~1u) == SQL_BLOB) {
            w.type = SQL_BLOB;
            w.length = sizeof(ISC_QUAD);
        } else if (p.dateTime || isTimeVariant(p.value)) {
            // Asked before the number tests, because with the dateTime flag the value may be a
            // plain double holding days, which would otherwise be sent as SQL_DOUBLE.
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
            // An empty text is still declared with room for one byte. Its real length, 0, stands
            // in the prefix that fillMessage writes.
            w.length = unsigned(std::max<qsizetype>(1, w.bytes.size()));
            // Raw bytes: OCTETS (record keys); text: NONE, so CP1252 bytes pass unchanged.
            w.charSet = p.value.typeId() == QMetaType::QByteArray ? 1 : 0;
        }
    }
    return wire;
}

// Derives the message layout from the engine's description by overriding the types wireValues
// chose. Null parameters keep the described type, as only their null flag matters. The caller owns
// the returned metadata; bindParameters hands it to the InputMessage.
IMessageMetadata* inputLayout(IMessageMetadata* described, const std::vector<WireValue>& wire)
{
    Status st;
    Ref<IMetadataBuilder> builder(described->getBuilder(&st));
    for (unsigned i = 0; i < wire.size(); ++i) {
        const WireValue& w = wire[i];
        if (w.type == 0)
            continue;
        // The odd type code is the nullable form of the same type, for example 449 for
        // SQL_VARYING, which is 448.
        builder->setType(&st, i, w.type + 1);
        builder->setLength(&st, i, w.length);
        if (w.type == SQL_BLOB) {
            builder->setSubType(&st, i, described->getSubType(&st, i));
            continue;
        }
        // The builder starts from the column's description, so its scale must be overwritten. For
        // a NUMERIC(9,2) column the INT64 value 12 would otherwise be taken with scale -2 and
        // stored as 0.12.
        builder->setScale(&st, i, 0);
        if (w.type == SQL_VARYING)
            builder->setCharSet(&st, i, w.charSet);
    }
    return builder->getMetadata(&st);
}

// Writes the values at the offsets of meta, which must be the layout made from the same wire
// values. Blobs are sent to the server already here, which is why the attachment and the
// transaction are needed. Values are copied with memcpy, so the buffer's alignment does not matter
// for them.
void fillMessage(IAttachment* att, ITransaction* tra, IMessageMetadata* meta, const std::vector<BindValue>& params,
                 const std::vector<WireValue>& wire, unsigned char* buffer)
{
    Status st;
    for (unsigned i = 0; i < wire.size(); ++i) {
        const BindValue& p = params[i];
        unsigned char* data = buffer + meta->getOffset(&st, i);
        auto* nullFlag = reinterpret_cast<short*>(buffer + meta->getNullOffset(&st, i));
        // The null flag alone marks the value as NULL. The data bytes stay zero, as bindParameters
        // left them.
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

// Takes the parameters from variants to a finished message. The buffer can only be sized after the
// new layout exists, since the chosen types and lengths differ from the described ones. A
// statement without parameters leaves the InputMessage as it came.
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

// The alias comes first, so a column renamed with AS is found under its new name. The size is set
// for text columns only and counts bytes; all other types get 0.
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

// Collects the offsets and types once, so that decodeRow makes no metadata calls for every column
// of every row.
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

// Decodes one output message into one variant per column, in column order. The transaction must be
// the one the row was fetched in, because blob columns hold only an id and are read here. Clearing
// first also makes a row usable again after executeOnce has moved its content away.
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
        // Undoes the engine's decimal scaling: 12345 with scale -2 is divided by 10 to the power 2
        // and gives 123.45. Without a scale the value stays an integer.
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
            // A CHAR column has no length prefix and is taken at its full declared length, so the
            // blanks the engine pads it with stay in the value.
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
            // Dates and times leave as the plain number of a TDateTime, not as QDateTime, so a
            // caller needs the field type to tell them from other numbers.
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
            // Firebird's day 0 is not the zero of this number, so the value of that day at
            // midnight is subtracted and only the time of day remains.
            row.append(TDateTime::fromFirebird(0, unsigned(tm)).value() - TDateTime::fromFirebird(0, 0).value());
            break;
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, data, sizeof id);
            // The whole blob is loaded into memory with further calls to the server, made while
            // the row's cursor is still open.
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

// Numbers start at 1 and are not repeated while the program runs. The counter is atomic, so
// attachments opened on different threads get different ones.
quint64 nextAttachmentSerial()
{
    static std::atomic<quint64> serial{0};
    return ++serial;
}

namespace {
// One attempt without any repeat; execute decides what follows a failure. Rows go to the visitor
// when there is one and are collected in the result otherwise.
ExecResult executeOnce(TTavTransaction* t, const QByteArray& sql, const std::vector<BindValue>& params,
                       const RowVisitor& visit, KeptStatement* keep)
{
    return guarded([&]() {
        IAttachment* att = t->Database()->attachment();
        if (!att)
            throw EDatabaseError(QStringLiteral("Database not connected"));
        ITransaction* tra = t->handle();
        Status st;
        Ref<IStatement> stmt;
        const quint64 serial = t->Database()->AttachmentSerial();
        // A kept statement is reused only for the same SQL in the same transaction on the same
        // attachment. The serial is compared because after a reconnect the transaction object can
        // be the same while the statement still belongs to the old attachment.
        if (keep && keep->statement && keep->sql == sql && keep->transaction == t && keep->attachment == serial) {
            // Held by this call until it succeeds: a failure frees it with stmt.
            stmt.reset(keep->statement);
            keep->statement = nullptr;
        } else {
            if (keep)
                keep->reset();
            // Dialect 3 matches the one set in buildDpb. Fetching the metadata together with the
            // prepare spares further round trips for the type and the column descriptions read
            // below.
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
        // Only these two types can return many rows and need a cursor; the others deliver at most
        // one output message through execute.
        if (type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd) {
            Ref<IResultSet> rs(stmt->openCursor(&st, tra, in.meta.get(), in.data(), outMeta.get(), 0));
            QVariantList row; // a visitor may swap its storage back for the next row
            while (rs->fetchNext(&st, out.data()) == IStatus::RESULT_OK) {
                decodeRow(att, tra, columns, out.data(), row);
                if (!visit) {
                    result.rows.append(std::move(row));
                    continue;
                }
                // With a visitor, affected counts the rows handed over, including the one at which
                // it stopped: a visitor that returns false on the third row leaves 3.
                ++result.affected;
                if (!visit(result.fields, row))
                    break;
            }
            // The cursor has to be closed before the statement is kept, since a statement cannot
            // open a second cursor while one is open.
            rs->close(&st);
            rs.release();
        } else if (!result.fields.isEmpty()) {
            // Statements that return values without a cursor, such as EXECUTE PROCEDURE or INSERT
            // with RETURNING, fill the output message once, which gives a single row.
            stmt->execute(&st, tra, in.meta.get(), in.data(), outMeta.get(), out.data());
            QVariantList row;
            decodeRow(att, tra, columns, out.data(), row);
            result.rows.append(std::move(row));
            result.affected = int(stmt->getAffectedRecords(&st));
        } else {
            stmt->execute(&st, tra, in.meta.get(), in.data(), nullptr, nullptr);
            result.affected = int(stmt->getAffectedRecords(&st));
        }
        // Reached only on success, so the kept statement is one that has run through. All four
        // keys of the comparison above are set together with it.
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

} // namespace

// Judges by the first word alone, ignoring case and leading blanks. Anything else, even a query
// that starts with a comment, counts as a change and is therefore not repeated after a lost
// connection.
bool isReadStatement(const QByteArray& sql)
{
    const QByteArray start = sql.trimmed().left(6).toLower();
    return start.startsWith("select") || start.startsWith("with");
}

// Uses the network error code and sets the flag, so callers handle it like a connection the engine
// reported as lost. The reason appears in the trace only.
EDatabaseError unreachableError(const QString& reason)
{
    if (!reason.isEmpty())
        DebugTrace(QStringLiteral("% (%)"), DatabaseUnreachableText + QLatin1Char('|') + reason);
    return EDatabaseError(DatabaseUnreachableText, 0, isc_network_error, true);
}

// Keeps the codes of the cause and replaces its text. FailureText later recognises this error by
// exactly that text.
EDatabaseError notSavedError(const EDatabaseError& cause)
{
    return EDatabaseError(withoutEngineText(ChangesNotSavedTemplate, cause.message()), cause.sqlCode(), cause.gdsCode(),
                          true);
}

// Does not return: it throws either the error for lost changes or the given one.
// NoteConnectionError is asked first, and ChangesLost only when it answered true. When called from
// execute, the same error may already have been noted once.
void rethrowFailure(TTavTransaction* t, const EDatabaseError& e)
{
    TTavBaseDatabase* db = t->Database();
    if (db && db->NoteConnectionError(e) && t->ChangesLost())
        throw notSavedError(e);
    throw e;
}

ExecResult execute(TTavTransaction* t, const QByteArray& sql, const std::vector<BindValue>& params,
                   const RowVisitor& visit, KeptStatement* keep)
{
    // The change is noted before the statement runs, so a write that fails half-way already counts
    // for its transaction.
    const bool read = isReadStatement(sql);
    if (!read)
        t->NoteChange();
    // Once the visitor has received a row, a repeat would deliver it twice. Rows collected without
    // a visitor vanish with the failed attempt and need no count.
    qint64 delivered = 0;
    RowVisitor counted;
    // Without a visitor counted stays empty, which executeOnce tests to decide that it collects
    // the rows. The count rises before the visitor is called, so a row whose visitor throws is
    // counted as well.
    if (visit)
        counted = [&](const QList<TTavField>& fields, QVariantList& row) {
            ++delivered;
            return visit(fields, row);
        };
    try {
        return executeOnce(t, sql, params, counted, keep);
    } catch (const EDatabaseError& e) {
        // A read that failed on a lost connection before it handed out a row runs once more on
        // a new attachment, when its transaction lost no changes with the old one.
        TTavBaseDatabase* db = t->Database();
        if (!read || delivered > 0 || !db || !db->NoteConnectionError(e) || t->ChangesLost())
            rethrowFailure(t, e);
        // The kept statement may still belong to the old attachment, so it is dropped before the
        // repeat.
        if (keep)
            keep->reset();
        DebugTrace(QStringLiteral("Lesen nach neuer Verbindung wiederholt: %"), e.message());
        // The old transaction ended with its attachment, so a new one must be started before
        // executeOnce asks for its handle.
        t->StartTransaction();
        // A failure of this second attempt goes straight to the caller; there is no third one.
        return executeOnce(t, sql, params, counted, keep);
    }
}

// UTF-8 belongs together with the isc_dpb_utf8_filename tag in buildDpb; changing one requires
// changing the other.
QByteArray fileNameBytes(const QString& name) { return name.toUtf8(); }

// Builds the parameter block for attaching to or creating a database as SYSDBA. A page size of 0
// or less leaves the entry out.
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
    // The bytes are copied before dispose, which frees the builder together with its buffer.
    QByteArray out(reinterpret_cast<const char*>(b->getBuffer(&st)), int(b->getBufferLength(&st)));
    b->dispose();
    return out;
}

} // namespace dbengine

// Picks the sentence to show for a failure. A lock conflict and a lost connection have texts of
// their own; every other error, including one that is no EDatabaseError, gives the caller's text.
QString FailureText(const std::exception& e, const QString& otherwise)
{
    const auto* d = dynamic_cast<const EDatabaseError*>(&e);
    if (!d)
        return otherwise;
    if (d->isLockConflict())
        return d->message(); // the layer's sentences already
    if (!d->isConnectionLost())
        return otherwise;
    // Made by the same function as the text in notSavedError, so comparing the messages tells lost
    // changes from a connection that merely failed.
    static const QString notSaved = dbengine::withoutEngineText(ChangesNotSavedTemplate, QString());
    return d->message() == notSaved ? notSaved : DatabaseUnreachableText;
}

} // namespace tav
