/*
 * Gives one database table as an editable list of rows held in memory. Opening reads the index
 * definitions from the system tables, picks an index for the order and fetches all rows into
 * m_rows. Edit and Insert work on a copy, m_editRow, with a flag for each changed field; Post
 * writes it to the database and only then into m_rows, while Cancel drops it. A row is found again
 * by its primary key or, in a table without one, by RDB$DB_KEY, carried as a hidden last value;
 * m_useDbKey tells which and shapes the select, the update and the delete alike.
 */
#include "foundation/dbengine.h"

#include "foundation/messages.h"

namespace tav {

using namespace dbengine;

// --- tables --------------------------------------------------------------------------------

TTavTable::TTavTable() = default;

// The result is never null, but it need not be open: without a ClientDatabase it has no table
// name, and a failed open has only shown a warning.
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

// What was read about the former table is dropped with the name, so its index and key fields are
// not applied to the new one.
void TTavTable::SetTableName(const QString& name)
{
    Close();
    m_tableName = name;
    m_indexName.clear();
    m_indexDefs.clear();
    m_primaryFields.clear();
}

// Joins the fields of the chosen index in the form FindKey splits again, such as "A;B". Without a
// chosen index the text is empty.
QString TTavTable::IndexFieldNames() const
{
    for (const IndexDef& d : m_indexDefs)
        if (d.name == m_indexName)
            return d.fields.join(QLatin1Char(';'));
    return QString();
}

QStringList TTavTable::keyFields() const { return m_primaryFields; }

// Fills m_indexDefs and m_primaryFields, and decides through m_useDbKey how rows are identified.
// It has to run before fetchRows, which relies on all three.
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
        // The query sorts by index name and then by field position, so the rows of one index are
        // adjacent. Rows (X, A), (X, B), (Y, C) make two definitions: X with the fields A and B,
        // and Y with C.
        if (m_indexDefs.isEmpty() || m_indexDefs.last().name != name) {
            IndexDef d;
            d.name = name;
            d.unique = row[2].toLongLong() == 1;
            d.descending = row[3].toLongLong() == 1;
            // The outer join leaves this column null for an index without a constraint, which
            // compares as not primary.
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

// Builds the select from the current m_indexName. A name that matches no definition, or an empty
// one, leaves out the ORDER BY and thus any promised order.
void TTavTable::fetchRows()
{
    TTavTransaction* t = activeTransaction();
    const QByteArray table = quotedIdentifier(m_tableName);
    QByteArray sql = "SELECT T.*";
    if (m_useDbKey)
        sql += ", T.RDB$DB_KEY";
    // The key column has to stay last in the select list: Post and Delete look for it at position
    // m_fields.size(). With three fields it is value 3 of each row.
    sql += " FROM " + table + " T";
    for (const IndexDef& d : m_indexDefs) {
        if (d.name != m_indexName)
            continue;
        QByteArrayList order;
        // DESC goes on every field, since the direction belongs to the index as a whole.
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

// The steps shared by all ways of opening: the definitions are read afresh each time, so a change
// to the table's indexes is seen at the next open.
void TTavTable::prepareOpen()
{
    if (m_tableName.isEmpty())
        throw EDatabaseError(QStringLiteral("Table name missing"));
    m_tableName = m_tableName.toUpper();
    quotedIdentifier(m_tableName);
    Close();
    readDefinitions(activeTransaction());
}

// Unlike OpenTable and OpenWithIndex it lets errors through to the caller.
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
    // The key values are taken before fetchRows replaces the rows they come from. A table
    // identified by RDB$DB_KEY, or one without a current row, leaves the list empty, and then no
    // row is searched for afterwards.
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
        // The index is chosen between the definitions and the rows: it is looked up in the former
        // and decides the ORDER BY of the latter.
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
        // An empty name is valid and means no index. Other names are compared in upper case.
        bool found = upper.isEmpty();
        for (const IndexDef& d : m_indexDefs)
            found = found || d.name == upper;
        if (!found)
            throw EDatabaseError(QStringLiteral("Index '%1' not found").arg(indexName));
        // Set only after the check, so an unknown name leaves the former index in force.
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
    // During OpenTable the rows are fetched by the caller afterwards; a table that is already open
    // has to be read again here to take on the new order.
    if (Active() && !m_indexName.isEmpty()) {
        try {
            Refresh();
        } catch (const std::exception& e) {
            ShowWarning(QStringLiteral("Kann Datei % nicht öffnen.|%"), m_tableName + QLatin1Char('|') + errorText(e));
        }
    }
}

// Searches by the leading fields of the current index and returns false, after a warning, when
// something throws. Without a chosen index it returns false silently.
bool TTavTable::FindKey(const QVariantList& keyValues)
{
    if (m_indexName.isEmpty())
        return false;
    QString fieldList = IndexFieldNames().toUpper();
    try {
        // The exception is caught below, so a seventh value leads to a warning and false.
        if (keyValues.size() > 6)
            throw EDatabaseError(QStringLiteral("vararray out of range(6)"));
        QStringList names = fieldList.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        // Fewer values than index fields search by the first fields only: two values on the index
        // A;B;C compare A and B.
        names = names.mid(0, keyValues.size());
        fieldList = names.join(QLatin1Char(';'));
        QVariantList values;
        // Booleans are searched for in the text form that BoolText gives them.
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
    // Only the copy changes, so Cancel needs no undo and Post can still read the old values from
    // m_rows.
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
    // The copy includes the hidden key, if there is one, so it stays in place when Post puts the
    // copy back.
    m_editRow = m_rows[m_cursor];
    m_changed = QList<bool>(m_fields.size(), false);
    m_state = dsEdit;
}

// A pending edit or insert is posted first. If that fails, the exception leaves the pending row as
// it was and no new one is begun.
void TTavTable::Insert()
{
    if (m_state == dsEdit || m_state == dsInsert)
        Post();
    if (m_state != dsBrowse)
        throw EDatabaseError(QStringLiteral("Dataset not open"));
    // One more slot than there are fields when the table has no primary key, so that Post can
    // store the returned RDB$DB_KEY there.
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

// Writes the pending row and returns to browsing. If the statement throws, neither m_rows nor the
// state has changed, so the caller can correct the values and post again or cancel.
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
            // Null fields are left out of the statement, so a default declared for the column
            // applies. If nothing remains, DEFAULT VALUES is used, because an empty column list is
            // no valid SQL.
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
        // Without this key the new row could not be updated or deleted later, as it is its only
        // identity.
        if (m_useDbKey && !r.rows.isEmpty())
            m_editRow[m_fields.size()] = r.rows.first().value(0);
        m_rows.append(m_editRow);
        m_cursor = int(m_rows.size()) - 1;
    } else {
        QByteArrayList sets;
        std::vector<BindValue> params;
        for (int i = 0; i < m_fields.size(); ++i) {
            // Only assigned fields are written, so changes others made to the remaining columns
            // are not overwritten. With no field assigned, no statement is sent at all.
            if (!m_changed[i])
                continue;
            sets << quotedIdentifier(m_fields[i].FieldName()) + " = ?";
            params.push_back(bindOf(i, m_editRow[i]));
        }
        if (!sets.isEmpty()) {
            QByteArray sql = "UPDATE " + table + " SET " + sets.join(", ") + " WHERE ";
            // The conditions use the values from before the edit. If the key is changed from 5 to
            // 7, the update must look for 5, the row the database still has. The parameters follow
            // the question marks: first the new values, then the key.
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
            // No row matched, so it was deleted or its key was changed meanwhile. Thrown before
            // m_rows is touched.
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
    // A row being inserted is not in the database yet, so dropping the copy is all there is to
    // delete.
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
    // The cursor keeps its number and so stands on the row that followed. Only after the last row
    // it steps back: of three rows, deleting number 2 leaves the cursor on 1, and deleting a sole
    // row leaves -1, meaning no row.
    if (m_cursor >= m_rows.size())
        m_cursor = int(m_rows.size()) - 1;
    m_eof = m_rows.isEmpty();
    m_bof = m_rows.isEmpty();
}

} // namespace tav
