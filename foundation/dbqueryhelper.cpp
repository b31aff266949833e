/*
 * Runs SQL text with named parameters through short-lived TTavQuery objects, in a transaction the
 * caller names or in a read-only one of its own. Reads that return a TQueryResult open the query
 * at once, and its rows are then reached by moving that query's cursor. SqlForEach visits rows
 * instead, and SqlExec gives back a count. A TScopedRead lends its transaction to the SqlRead
 * calls of its thread through t_readScope.
 */
#include "foundation/dbengine.h"
#include "foundation/messages.h"

namespace tav {

// --- the query helper ----------------------------------------------------------------------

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
    // A TDateTime is reduced to its double here, so the flag is what keeps it from being bound as
    // a plain number.
    if (value.metaType() == QMetaType::fromType<TDateTime>()) {
        this->value = value.value<TDateTime>().value();
        dateTime = true;
    }
}

TSqlParam::TSqlParam(const QString& name, const TDateTime& value) : name(name), value(value.value()), dateTime(true) {}

namespace {
// The target and SQL text are set before the parameters, which are looked up by name; the query
// comes back unopened.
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
    // Rows are read after this commit, so Open must already have fetched them.
    m_own->Commit();
}

// All rows of a result share one cursor: reading another Row moves it, so copy a value before
// going on.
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

namespace {
// The transaction of the outermost TScopedRead of this thread, when one is running.
thread_local TTavTransaction* t_readScope = nullptr;
} // namespace

// A nested scope leaves m_own empty, so its destructor does nothing and the outer transaction
// stays in use.
TScopedRead::TScopedRead()
{
    if (t_readScope || !ClientDatabase)
        return;
    auto t = std::make_unique<TTavTransaction>(ClientDatabase, TTavTransaction::ReadOnly);
    try {
        t->StartTransaction();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("read scope not started: %"), e.message());
        // With no scope set, each SqlRead starts its own transaction.
        return;
    }
    m_own = std::move(t);
    t_readScope = m_own.get();
}

TScopedRead::~TScopedRead()
{
    if (!m_own)
        return;
    // Cleared before the commit, so a failing commit cannot leave a pointer to a destroyed
    // transaction.
    t_readScope = nullptr;
    try {
        if (m_own->InTransaction())
            m_own->Commit();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("read scope not committed: %"), e.message());
    }
}

TQueryResult SqlRead(const QString& sql, const TSqlParams& params)
{
    if (!ClientDatabase)
        throw EDatabaseError(QStringLiteral("Database not connected"));
    // A scope on another database, or one without a handle, is passed over for a fresh
    // transaction.
    if (t_readScope && t_readScope->Database() == ClientDatabase && t_readScope->handle())
        return TQueryResult(TSqlTarget(*t_readScope), sql, params);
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

} // namespace tav
