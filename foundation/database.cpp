/*
 * Runs SQL statements and gives access to their rows through fields. A query turns its text into a
 * form with "?" markers and a parameter list, binds the values in marker order and executes within
 * a transaction. The rows are held in memory, and a field is only a view that asks its data set
 * for the cell at the current row. The text has to be set before parameters can be reached by
 * name, and a new text or a new run closes the previous result. Prepared statements are kept for
 * reuse, by the query or by its transaction, as long as text and connection still match.
 */
#include "foundation/dbengine.h"

#include "foundation/platform/cp1252.h"

namespace tav {

using namespace dbengine;

// --- fields --------------------------------------------------------------------------------

bool TTavField::IsNull() const { return isNull(Value()); }

QVariant TTavField::Value() const
{
    // A field that belongs to no data set reads as NULL. Otherwise the value follows the cursor:
    // the same field object gives another value after Next.
    if (!m_owner)
        return QVariant();
    return m_owner->valueAt(m_index);
}

QString TTavField::AsString() const
{
    const QVariant v = Value();
    if (isNull(v))
        return QString();
    // Date and time values are held as a double, so the declared type decides how the number is
    // written out. The patterns are fixed and do not depend on the user's locale.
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
        // Bytes can also turn up under other field types; they are decoded as code page 1252 as
        // well.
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
    // Rounds to the nearest integer, halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (isFloatType(v.typeId()))
        return qint64(std::llround(v.toDouble()));
    bool ok = false;
    // Reading through the text keeps all 64 bits, and blanks around the digits do no harm.
    const qint64 n = v.toString().trimmed().toLongLong(&ok);
    if (ok)
        return n;
    // Only text fields refuse what is no number; other types go on to the variant's own
    // conversion.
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
        // Expects a point as decimal separator whatever the locale: "1.5" is read, "1,5" throws.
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
    // The declared type is needed here, because a plain double does not show whether it means a
    // date.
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
    // Counterpart of BoolText: "T" or "t", blanks around it allowed, is true, and every other text
    // is false.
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
    // Values that are not bytes go through their text form, so a date gives the bytes of
    // "dd.MM.yyyy" and not of its number.
    return ToCp1252(AsString());
}

void TTavField::SetValue(const QVariant& value)
{
    if (!m_owner)
        throw EDatabaseError(QStringLiteral("Field '%1' has no data set").arg(m_name));
    QVariant v = value;
    // NULL skips the conversion and is handed on for any field type.
    if (!isNull(v)) {
        switch (m_type) {
        case ftDateTime:
        case ftDate:
        case ftTime:
            // Whatever form the caller passes, the row stores the double that the As… methods
            // expect.
            v = dateTimeOf(v, !isTimeVariant(v)).value();
            break;
        case ftString:
        case ftMemo:
            // Tested before toString, which would turn a Bool into "true" or "false" instead of
            // the stored "T" or "F".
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
            // ok is set only on the text path, so floats and Bools are exempted here. An empty
            // text is no number and throws.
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
    // The data set has the last word: TTavDataSet itself refuses every write.
    m_owner->setValueAt(m_index, v);
}

void TTavField::SetDateTime(const TDateTime& value) { SetValue(QVariant(value.value())); }

// --- data sets -----------------------------------------------------------------------------

TTavDataSet::TTavDataSet() = default;

TTavDataSet::~TTavDataSet() = default;

void TTavDataSet::SetTransactionIndex(int value)
{
    // An index outside 0 … TransactionCount - 1 selects transaction 0 instead of failing.
    if (value < 0 || value >= TransactionCount)
        value = 0;
    m_transactionIndex = value;
    // An explicitly set transaction would take precedence over the index, so it is dropped.
    m_transaction = nullptr;
}

void TTavDataSet::SetTransaction(TTavTransaction* transaction) { m_transaction = transaction; }

TTavTransaction* TTavDataSet::Transaction() const
{
    // The explicit transaction wins. Otherwise the index is looked up in ClientDatabase at each
    // call, so the result can change with that global and is null without it.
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
    // Running a statement starts the transaction when needed; callers need not do it themselves.
    t->EnsureStarted();
    return t;
}

void TTavDataSet::Close() { clearData(); }

void TTavDataSet::clearData()
{
    m_rows.clear();
    // Destroys the field objects: references from Fields, FindField or FieldByName must not be
    // used after Close or a new result.
    m_fields.clear();
    m_editRow.clear();
    m_cursor = -1;
    // Both ends are reported at once, so a loop "while not Eof" over a closed data set does not
    // run.
    m_eof = m_bof = true;
    m_state = dsInactive;
}

void TTavDataSet::setResult(QList<TTavField> fields, QList<Row> rows)
{
    m_fields = std::move(fields);
    for (int i = 0; i < m_fields.size(); ++i) {
        // Without owner and index a field would read as NULL. The index ties it to its column in
        // every row.
        m_fields[i].m_owner = this;
        m_fields[i].m_index = i;
    }
    m_rows = std::move(rows);
    m_state = dsBrowse;
    First();
}

void TTavDataSet::moveTo(int row)
{
    // A row out of range leaves cursor and flags untouched.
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
    // With no rows this gives -1, the cursor value for "no row".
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
    // The cursor stays on the last row when Eof is set. With 3 rows the cursor goes 0, 1, 2; the
    // third Next leaves it at 2 and sets Eof, so the last row can still be read.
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
    // Mirror of Next: on row 0 the cursor stays and only Bof is set.
    if (m_cursor > 0)
        --m_cursor;
    else
        m_bof = true;
}

bool TTavDataSet::Eof() const { return m_eof; }
bool TTavDataSet::Bof() const { return m_bof; }
// A row being inserted is not in m_rows yet but counts as content.
bool TTavDataSet::IsEmpty() const { return m_rows.isEmpty() && m_state != dsInsert; }
int TTavDataSet::RecordCount() const { return int(m_rows.size()); }
// Counts from 0; -1 means no current row.
int TTavDataSet::RecNo() const { return m_cursor; }

TTavField& TTavDataSet::Fields(int index)
{
    if (index < 0 || index >= m_fields.size())
        throw EDatabaseError(QStringLiteral("Field index %1 out of range").arg(index));
    return m_fields[index];
}

TTavField* TTavDataSet::FindField(const QString& name)
{
    // When two columns carry the same name, the first one is found; the other can be reached by
    // index only.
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
    // During an edit or insert all fields read the edit row, so a value just set is visible before
    // it reaches m_rows.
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
    // Unlike in SQL, NULL equals NULL here, so Locate can look for empty cells.
    if (isNull(a) || isNull(b))
        return isNull(a) && isNull(b);
    const int ta = a.typeId();
    const int tb = b.typeId();
    const bool numA = isIntegerType(ta) || isFloatType(ta);
    const bool numB = isIntegerType(tb) || isFloatType(tb);
    // One numeric side is enough: the text " 12 " equals the number 12, while a text that is no
    // number equals none.
    if (numA || numB) {
        bool okA = true, okB = true;
        const double da = numA ? a.toDouble() : a.toString().trimmed().toDouble(&okA);
        const double db = numB ? b.toDouble() : b.toString().trimmed().toDouble(&okB);
        // The tolerance absorbs binary rounding: 0.1 + 0.2 and 0.3 differ by about 6e-17 and count
        // as equal. It grows with the left value once that exceeds 1.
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
        // Blanks around a name are ignored; an unknown name throws before any row is looked at.
        TTavField& f = FieldByName(name.trimmed());
        indexes << f.m_index;
        isTime << (f.dataType() == TTavField::ftDateTime || f.dataType() == TTavField::ftDate || f.dataType() == TTavField::ftTime);
    }
    QVariantList wanted = values;
    for (int i = 0; i < wanted.size(); ++i)
        if (isTime[i] && isTimeVariant(wanted[i]))
            wanted[i] = dateTimeOf(wanted[i], false).value();
    // The search starts at the first row, whatever the cursor, and stops at the first match.
    // Without a match the position stays as it was. An empty field list matches the first row.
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

// --- queries -------------------------------------------------------------------------------

void TTavParam::SetDateTime(const TDateTime& value)
{
    m_value = value.value();
    // The value is a plain double from here on; the flag tells the binding that it means a point
    // in time.
    m_isDateTime = true;
}

void TTavParam::SetBoolean(bool value) { m_value = TTavQuery::BoolText(value); }

// The statement the query ran last and, apart from it, the one ExecSQLRepeated runs with the
// input message laid out for it: per field the type and room it has (type 0: the described type,
// no value bound yet).
struct TTavQuery::Prepared : KeptStatement {
    KeptStatement repeated;
    // described holds the parameter types as the server reported them, input the message actually
    // sent, with fields changed to suit the values.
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
        // The first call has no message yet and therefore lays one out even if all values are
        // NULL.
        bool fits = input.get() != nullptr && wanted.size() == wire.size();
        wanted.resize(wire.size());
        for (size_t i = 0; i < wire.size(); ++i) {
            const WireValue& w = wire[i];
            WireValue& field = wanted[i];
            // A field that has grown is not shrunk for shorter text of the same kind. Lengths 5,
            // 12 and 8 in turn cause a layout for 5 and another for 12, and the 8 fits.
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
        // The buffer has to match the message in length, so both are renewed together.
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
    // Parsed at once, so that ParamByName works right after the text is set.
    parse();
}

void TTavQuery::AddSQL(const QString& line)
{
    Close();
    m_sql << line;
    m_parsed = false;
    // Each added line parses the whole text again; values already given to parameters survive,
    // because their names are still found.
    parse();
}

void TTavQuery::ClearSQL()
{
    Close();
    if (m_prepared)
        m_prepared->reset();
    m_sql.clear();
    // Here the parameter values are lost too, whereas SetSQL keeps those whose names appear in the
    // new text.
    m_params.clear();
    m_paramOrder.clear();
    m_parsedSql.clear();
    m_parsed = false;
}

// Finds ":name" outside quotes and comments, replaces it by "?" and keeps the parameter list
// (values of parameters whose names stay are kept).
void TTavQuery::parse()
{
    // "A = :x and B = ':y' and C = :X" becomes "A = ? and B = ':y' and C = ?". The order list then
    // holds x and X, the parameter list just x, since names are compared ignoring case.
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
                    // A doubled quote stands for one inside the literal and does not end it: in
                    // 'it''s :a' the :a stays text.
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
            // j ends on the closing "/"; a comment that is not closed runs to the end of the text.
            j = j < 0 ? n - 1 : j + 1;
            out += text.mid(i, j - i + 1);
            i = j;
        } else if (c == QLatin1Char(':') && i + 1 < n && (text[i + 1].isLetter() || text[i + 1] == QLatin1Char('_'))) {
            int j = i + 1;
            // A "$" is accepted within a name but not as its first character.
            while (j < n && (text[j].isLetterOrNumber() || text[j] == QLatin1Char('_') || text[j] == QLatin1Char('$')))
                ++j;
            order << text.mid(i + 1, j - i - 1);
            out += QLatin1Char('?');
            // Steps back by one because the loop's ++i follows; the character after the name is
            // examined next.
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
    // Keeps repeated names, one entry per "?", which bindList relies on.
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
        // One value per marker: a name used twice in the text sends its value twice.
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
    // Once the transaction keeps the statements, those held by the query itself are given up.
    if (m_prepared)
        m_prepared->reset();
    TTavTransaction::KeptStatements& kept = t->keptStatements();
    // Looked up by text and attachment serial, because a statement belongs to the connection that
    // prepared it.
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
        // A statement whose run failed is freed and does not go back for reuse.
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
    // The whole result is taken into memory; ForEachRow holds one row at a time instead.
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
                           // The fields are set up with the first row only. A result without rows
                           // never calls visit.
                           if (!described) {
                               setResult(fields, {});
                               described = true;
                           }
                           // The previous row's storage goes back to be filled again.
                           if (m_rows.size() == 1)
                               m_rows[0].swap(row);
                           else
                               m_rows = {std::move(row)};
                           // Puts the cursor on the single row and clears both end flags, so visit
                           // reads through the fields as after Open.
                           moveTo(0);
                           return visit();
                       },
                       keep);
    });
    // The last row and the fields go; references taken inside visit end here.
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
    t->NoteChange();
    try {
    guarded([&]() {
        IAttachment* att = t->Database()->attachment();
        if (!att)
            throw EDatabaseError(QStringLiteral("Database not connected"));
        ITransaction* tra = t->handle();
        const quint64 serial = t->Database()->AttachmentSerial();
        Status st;
        // Prepared again when text, transaction or attachment has changed; otherwise only new
        // values are sent, which is what makes repeated calls cheap.
        if (!statement.statement || statement.sql != m_parsedSql || statement.transaction != t ||
            statement.attachment != serial) {
            kept.resetRepeated();
            checkStatement(SQLText(), m_parsedSql);
            Ref<IStatement> stmt(att->prepare(&st, tra, unsigned(m_parsedSql.size()), m_parsedSql.constData(), 3,
                                              IStatement::PREPARE_PREFETCH_METADATA));
            Ref<IMessageMetadata> out(stmt->getOutputMetadata(&st));
            const unsigned type = stmt->getType(&st);
            // Output columns count as rows too, so an INSERT with RETURNING is refused. This
            // happens before anything is stored in statement.
            if (out->getCount(&st) > 0 || type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd)
                throw EDatabaseError(QStringLiteral("The statement returns rows: %1").arg(SQLText()));
            kept.described.reset(stmt->getInputMetadata(&st));
            // release hands the reference over to the kept statement; from here on its reset has
            // to free it.
            statement.statement = stmt.release();
            statement.sql = m_parsedSql;
            statement.transaction = t;
            statement.attachment = serial;
        }
        const std::vector<WireValue> wire = wireValues(kept.described.get(), params);
        try {
            kept.fit(wire);
            // A statement without parameters has no message: fit returns early, and both input and
            // buffer stay null.
            unsigned char* buffer = kept.buffer.empty() ? nullptr : kept.buffer.data();
            fillMessage(att, tra, kept.input.get(), params, wire, buffer);
            statement.statement->execute(&st, tra, kept.input.get(), buffer, nullptr, nullptr);
        } catch (...) {
            kept.resetRepeated(); // prepared afresh by the next call
            throw;
        }
    });
    } catch (const EDatabaseError& e) {
        rethrowFailure(t, e);
    }
    // The affected rows are not asked for here; 0 replaces the count of an earlier run.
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
    // Only the count is kept; the data set stays closed after the run.
    m_rowsAffected = r.affected;
}

} // namespace tav
