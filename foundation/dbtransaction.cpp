/*
 * Runs Firebird transactions and the layers above them. TTavTransaction owns one engine handle;
 * TTavClientDatabase addresses transactions by number and turns their exceptions into warnings;
 * TScopedTransaction ends one when a block is left, and TSavepoint undoes a part of one. A lost
 * connection is remembered in m_lost, so that lost changes are reported as not saved, while a loss
 * without changes passes quietly through Commit. Scopes nested on one number share m_scope and
 * m_scopeAbandoned in the transaction: only the outermost commits, and only if no inner one gave
 * up.
 */
#include "foundation/dbengine.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

namespace tav {

using namespace dbengine;

// --- transactions --------------------------------------------------------------------------

TTavTransaction::TTavTransaction(TTavBaseDatabase* database, Kind kind) : m_database(database), m_kind(kind)
{
    if (m_database)
        m_database->attachTransaction(this);
}

// Work that was not committed is rolled back. No exception may leave a destructor, so a failed
// rollback just releases the handle.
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

// Lets go of the handle without a rollback or any other request for the transaction's end.
void TTavTransaction::forget()
{
    freeKeptStatements();
    if (m_handle)
        m_handle->release();
    m_handle = nullptr;
}

void TTavTransaction::lose()
{
    // Has to come before forget, which clears the handle. Without a handle nothing was running, so
    // an earlier verdict in m_lost stays as it is.
    if (m_handle)
        m_lost = m_changed ? LostChanges : LostClean;
    forget();
    m_changed = false;
}

namespace {
int& lockWaitSeconds()
{
    static int seconds = DefaultLockWaitSeconds;
    return seconds;
}
} // namespace

int LockWaitSeconds() { return lockWaitSeconds(); }

// Zero or a negative number restores the default. A running transaction keeps the time it was
// started with, since start reads the value once.
void SetLockWaitSeconds(int seconds) { lockWaitSeconds() = seconds > 0 ? seconds : DefaultLockWaitSeconds; }

void TTavTransaction::start()
{
    guarded([&]() {
        Status st;
        // A wait for another's uncommitted change of a row ends after the lock time-out with a
        // lock conflict, never waits without end.
        unsigned char tpb[] = {isc_tpb_version3,
                               static_cast<unsigned char>(m_kind == ReadOnly ? isc_tpb_read : isc_tpb_write),
                               isc_tpb_read_committed,
                               isc_tpb_rec_version,
                               static_cast<unsigned char>(m_kind == NoWait ? isc_tpb_nowait : isc_tpb_wait),
                               isc_tpb_lock_timeout,
                               4,
                               0,
                               0,
                               0,
                               0};
        unsigned length = sizeof tpb;
        // Cuts off the time-out clause: its tag, its length byte and four value bytes. Of the 11
        // bytes 5 remain, as a transaction that does not wait has no use for a time-out.
        if (m_kind == NoWait)
            length -= 6;
        else {
            // The value is stored low byte first in positions 7 to 10: 300 seconds become 44, 1,
            // 0, 0.
            const quint32 seconds = quint32(LockWaitSeconds());
            for (int i = 0; i < 4; ++i)
                tpb[7 + i] = static_cast<unsigned char>(seconds >> (8 * i));
        }
        m_handle = m_database->attachment()->startTransaction(&st, length, tpb);
    });
}

// Begins a new transaction and forgets an earlier loss, so a caller that must still learn of lost
// changes goes through EnsureStarted. Without an attachment it reconnects only if the connection
// was lost, not if the database was never connected.
void TTavTransaction::StartTransaction()
{
    if (m_handle)
        throw EDatabaseError(QStringLiteral("Transaction is active"));
    if (!m_database)
        throw EDatabaseError(QStringLiteral("Database not connected"));
    m_lost = NotLost;
    m_changed = false;
    if (!m_database->attachment()) {
        if (!m_database->ConnectionLost())
            throw EDatabaseError(QStringLiteral("Database not connected"));
        if (!m_database->Reattach())
            throw unreachableError();
    }
    try {
        start();
    } catch (const EDatabaseError& e) {
        // The server went away since the last statement: starting is no change, so it is
        // tried once more on a new attachment.
        if (!m_database->NoteConnectionError(e))
            throw;
        // Nothing had been done in this transaction yet, so a loss noted during the failed start
        // is not to be reported later.
        m_lost = NotLost;
        if (!m_database->Reattach())
            throw unreachableError(e.message());
        start();
    }
}

// Throws if the changes are not saved. After an engine error that is not a lost connection the
// handle is kept, so the transaction is still active and the caller can roll it back.
void TTavTransaction::Commit()
{
    if (!m_handle) {
        // Changes lost with the connection stay reported until the caller rolls back.
        if (m_lost == LostChanges)
            throw notSavedError(unreachableError());
        if (m_lost == LostClean) {
            m_lost = NotLost;
            return; // nothing to save was lost with the connection
        }
        throw EDatabaseError(QStringLiteral("Transaction is not active"));
    }
    freeKeptStatements();
    try {
        guarded([&]() {
            Status st;
            m_handle->commit(&st); // releases the handle on success
            // Reached only if commit did not throw; the pointer must not be used again, as the
            // engine has released the object.
            m_handle = nullptr;
        });
    } catch (const EDatabaseError& e) {
        if (!m_database || !m_database->NoteConnectionError(e))
            throw;
        // Asked only after NoteConnectionError, because m_lost was reset when this transaction
        // began and can tell of a loss only from then on.
        if (m_lost == LostChanges)
            throw notSavedError(e);
        m_lost = NotLost;
        return;
    }
    m_changed = false;
}

// A lost connection counts as success here, since the server undoes uncommitted work itself. This
// call also clears LostChanges, after which a new transaction can begin.
void TTavTransaction::Rollback()
{
    if (!m_handle) {
        if (m_lost == NotLost)
            throw EDatabaseError(QStringLiteral("Transaction is not active"));
        m_lost = NotLost; // gone with the connection already
        return;
    }
    freeKeptStatements();
    try {
        guarded([&]() {
            Status st;
            m_handle->rollback(&st);
            m_handle = nullptr;
        });
    } catch (const EDatabaseError& e) {
        if (!m_database || !m_database->NoteConnectionError(e))
            throw;
        m_lost = NotLost;
    }
    m_changed = false;
}

// Saves the changes but keeps the handle for further work. Unlike in Commit, a loss without
// changes is an error too, because no transaction is left to go on with.
void TTavTransaction::CommitRetaining()
{
    if (!m_handle) {
        if (m_lost == LostChanges)
            throw notSavedError(unreachableError());
        throw EDatabaseError(QStringLiteral("Transaction is not active"));
    }
    freeKeptStatements();
    try {
        guarded([&]() {
            Status st;
            m_handle->commitRetaining(&st);
        });
    } catch (const EDatabaseError& e) {
        rethrowFailure(this, e);
    }
    m_changed = false;
}

// Returns true only if this call began the transaction, so the caller can tell whether ending it
// is its own task.
bool TTavTransaction::EnsureStarted()
{
    if (m_handle)
        return false;
    // StartTransaction would reset m_lost, and work would go on as if the earlier changes had been
    // saved.
    if (m_lost == LostChanges)
        throw notSavedError(unreachableError());
    StartTransaction();
    return true;
}

// Made on first use. freeKeptStatements empties the container but leaves the object in place for
// the next transaction.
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

// --- numbered transactions of the client database ------------------------------------------

namespace {
// Runs one step on a numbered transaction. A failure shows one sentence a person understands
// (FailureText, else the step's own), while the step, its number and the engine's text go to
// the trace.
template <typename Step>
void numberedStep(TTavTransaction* t, int index, const QString& trace, const QString& message, Step step)
{
    // A number without a transaction is passed over silently. Since exceptions end here as well,
    // callers learn the outcome only by asking InTransaction.
    if (!t)
        return;
    try {
        step(*t);
    } catch (const std::exception& e) {
        DebugTrace(trace, QString::number(index) + QLatin1Char('|') + errorText(e));
        ShowWarning(QStringLiteral("%"), FailureText(e, TranslateText(message)));
    }
}
} // namespace

// Starting a number that is already active does nothing, so the work joins what is running.
void TTavClientDatabase::StartTransaction(int index)
{
    TTavTransaction* t = Transaction(index);
    if (t && t->InTransaction())
        return;
    numberedStep(t, index, QStringLiteral("Error StartTranscation  No. %|%"),
                 QStringLiteral("Die Datenbank kann die Aktion nicht beginnen."),
                 [](TTavTransaction& x) { x.StartTransaction(); });
}

void TTavClientDatabase::Commit(int index)
{
    numberedStep(Transaction(index), index, QStringLiteral("Error Commit  No. %|%"),
                 QStringLiteral("Die Änderungen wurden nicht gespeichert."), [](TTavTransaction& x) { x.Commit(); });
}

void TTavClientDatabase::Rollback(int index)
{
    numberedStep(Transaction(index), index, QStringLiteral("Error Rollback  No. %|%"),
                 QStringLiteral("Die Änderungen konnten nicht verworfen werden."),
                 [](TTavTransaction& x) { x.Rollback(); });
}

// --- scoped transactions and savepoints ----------------------------------------------------

TScopedTransaction::TScopedTransaction(TTavClientDatabase* database, int index) : m_database(database), m_index(index)
{
    TTavTransaction* t = Transaction();
    // Both conditions are needed: a transaction started without a scope has nobody to end it, so
    // this scope takes it over, including the work already done in it.
    if (t && t->m_scope && t->InTransaction()) {
        m_joined = true; // an outer scope runs it and ends it
        return;
    }
    // A failure to start is only shown, so code in the block has to check Active.
    if (m_database)
        m_database->StartTransaction(m_index);
    if (t) {
        m_previous = t->m_scope;
        t->m_scope = this;
        t->m_scopeAbandoned = false;
    }
}

// Leaving the block without Commit undoes the work. After a successful Commit the transaction is
// no longer active and the call has nothing to roll back. A joined scope leaves m_scope alone, as
// it never set it.
TScopedTransaction::~TScopedTransaction()
{
    Rollback();
    TTavTransaction* t = Transaction();
    if (!m_joined && t && t->m_scope == this)
        t->m_scope = m_previous;
}

bool TScopedTransaction::Active() const { return m_database && m_database->InTransaction(m_index); }

TTavTransaction* TScopedTransaction::Transaction() const { return m_database ? m_database->Transaction(m_index) : nullptr; }

bool TScopedTransaction::Commit()
{
    if (!Active())
        return false;
    TTavTransaction* t = Transaction();
    // A joined scope saves nothing itself: true means only that its part is done and no joined
    // scope has given up so far. The outer scope still decides.
    if (m_joined) {
        if (m_finished)
            return false;
        m_finished = true;
        return !t->m_scopeAbandoned;
    }
    if (t->m_scopeAbandoned) {
        // A joined scope gave up its part: what it did cannot be told from the rest.
        DebugTrace(QStringLiteral("Commit No. %: an inner scope ended without committing, all rolled back"),
                   QString::number(m_index));
        Rollback();
        return false;
    }
    m_database->Commit(m_index);
    // The commit shows its failure instead of throwing, so a transaction that is still active is
    // the sign that it failed.
    if (!m_database->InTransaction(m_index))
        return true;
    Rollback();
    return false;
}

void TScopedTransaction::Rollback()
{
    if (m_joined) {
        // Only marks the shared transaction; the outer Commit then rolls everything back. A joined
        // scope that has committed is finished, so its destructor does not set the mark.
        if (!m_finished && Active())
            Transaction()->m_scopeAbandoned = true;
        m_finished = true;
        return;
    }
    if (Active())
        m_database->Rollback(m_index);
    if (TTavTransaction* t = Transaction())
        t->m_scopeAbandoned = false;
}

namespace {
// Each savepoint gets a name of its own, starting with TAV_SP_1, because in one transaction a
// second savepoint of the same name would replace the first.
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
    // Set only after the statement went through: if it throws, the destructor still rolls back to
    // the savepoint.
    m_done = true;
}

void TSavepoint::Rollback()
{
    if (m_done)
        return;
    // Set before the attempt, so that it is made once only and the destructor does not repeat it.
    m_done = true;
    try {
        // Undoes what was done since the savepoint; the transaction itself goes on. A database
        // error is only traced, as this also runs from the destructor.
        SqlExec(m_where, QStringLiteral("rollback to savepoint ") + m_name);
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("rollback to savepoint|%"), e.message());
    }
}

} // namespace tav
