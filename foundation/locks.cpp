#include "foundation/locks.h"

#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"

#include <ibase.h>

#include <optional>

namespace tav {
namespace {

QString lockTableName(int kind) { return kind == tlock::Pass ? QStringLiteral("TBLLCKPASS") : QStringLiteral("TBLLCKCOLLECT"); }

LockDialogHook& lockDialogHook()
{
    static LockDialogHook hook;
    return hook;
}

void reachStep(TLockDialogStep step)
{
    if (lockDialogHook())
        lockDialogHook()(step);
}

// The stored state of a dialog lock; nothing when the dialog has no row.
struct TDialogLockRow {
    bool locked = false;
    QString computer;
};

std::optional<TDialogLockRow> readDialogLock(TSqlTarget where, const QString& dialogName)
{
    const TQueryResult r = SqlQuery(where,
                                    QStringLiteral("select dlglocked, computername from tbllckdialog "
                                                   "where upper(dialogname) = upper(:name)"),
                                    {{"name", dialogName}});
    if (r.IsEmpty())
        return std::nullopt;
    const auto row = r.First();
    return TDialogLockRow{row[QStringLiteral("dlglocked")].AsBoolean(), row[QStringLiteral("computername")].AsString()};
}

// Another taker got there first: its update was committed while ours waited, or it inserted
// the dialog's row at the same moment.
bool lostTheRace(const EDatabaseError& e)
{
    return e.isLockConflict() || e.isKeyViolation();
}

// Makes sure the lock table holds its row, in a short transaction of its own that is
// committed before the lock is taken: a row that only exists inside an uncommitted insert
// excludes nobody, since a second program sees the table empty and inserts a row of its own.
void ensureLockRow(const QString& table)
{
    TTavTransaction t(ClientDatabase, TTavTransaction::Wait);
    if (SqlQuery(t, QStringLiteral("select count(*) as cnt from %1").arg(table)).First()[QStringLiteral("cnt")].AsInteger() == 0)
        SqlExec(t, QStringLiteral("insert into %1 (locksince) values (:now)").arg(table), {{"now", TDateTime::now()}});
    t.Commit();
}

// Sets every matching dialog lock free in transaction 10; false after an error (shown).
bool freeDialogLocks(const QString& condition, const TSqlParams& params, const QString& errorText, const QString& errorArgs)
{
    TScopedTransaction t(transdlglck);
    try {
        SqlExec(t, QStringLiteral("update tbllckdialog set dlglocked = :locked, computername = :computer") + condition,
                TSqlParams{{"locked", false}, {"computer", QString()}} + params);
    } catch (const EDatabaseError& e) {
        ShowWarning(errorText, errorArgs + e.message());
        return false;
    }
    return t.Commit();
}

} // namespace

void SetLockDialogHook(LockDialogHook hook) { lockDialogHook() = std::move(hook); }

bool LockDialog(const QString& dialogName)
{
    if (!ClientDatabase)
        return false;
    std::optional<QString> holder;
    try {
        TScopedTransaction t(transdlglck);
        reachStep(TLockDialogStep::BeforeTake);
        const TSqlParams take{{"name", dialogName}, {"locked", true}, {"computer", GetComputerNameUpper()}};
        // One conditional update takes a free lock: of two takers only one changes the row, the
        // other finds it locked (or waits for the first and fails on its update).
        if (SqlExec(t,
                    QStringLiteral("update tbllckdialog set dlglocked = :locked, computername = :computer "
                                   "where upper(dialogname) = upper(:name) "
                                   "and (dlglocked is null or upper(dlglocked) <> :locked)"),
                    take)
            == 0) {
            if (const auto row = readDialogLock(t, dialogName)) {
                holder = row->computer;
            } else {
                reachStep(TLockDialogStep::BeforeInsert);
                SqlExec(t,
                        QStringLiteral("insert into tbllckdialog (dialogname, dlglocked, computername) "
                                       "values (:name, :locked, :computer)"),
                        take);
            }
        }
        if (!holder)
            return t.Commit();
    } catch (const EDatabaseError& e) {
        // The scope rolled the lock transaction back.
        std::optional<TDialogLockRow> row;
        if (lostTheRace(e)) {
            try {
                TScopedTransaction t(transdlglck);
                row = readDialogLock(t, dialogName);
                if (!t.Commit())
                    row.reset(); // the lock could not be read: reported as the failure it is
            } catch (const EDatabaseError&) {
            }
        }
        if (!row || !row->locked) {
            ShowWarning(QStringLiteral("Fehler beim Sperren von Dialog %!|%"), dialogName + u'|' + e.message());
            return false;
        }
        holder = row->computer;
    }
    ShowWarning(QStringLiteral("Dialog % ist auf Rechner % in Benutzung.|Um den Dialog auf diesem Rechner nutzen zu können,|"
                               "heben Sie die Dialogsperre im Menüpunkt| <Datei><Dialogsperre aufheben> auf.|"
                               "Stellen Sie sicher, das kein anderer Benutzer diesen Dialog im Zugriff hat."),
                dialogName + u'|' + *holder);
    return false;
}

bool UnlockDialog(const QString& dialogName)
{
    if (!ClientDatabase)
        return false;
    return freeDialogLocks(QStringLiteral(" where upper(dialogname) = upper(:name)"), {{"name", dialogName}},
                           QStringLiteral("Fehler beim Freigeben von Dialog %!|%"), dialogName + u'|');
}

bool UnlockAllDialogs()
{
    if (!ClientDatabase)
        return false;
    return freeDialogLocks(QString(), {}, QStringLiteral("Fehler beim Freigeben von allen Dialogen! |%"), QString());
}

tlock::~tlock() { Unlock(); }

bool tlock::Lock(int kind)
{
    Unlock();
    if (!ClientDatabase)
        return false;
    const QString table = lockTableName(kind);
    try {
        ensureLockRow(table);
        m_transaction = std::make_unique<TTavTransaction>(ClientDatabase, TTavTransaction::NoWait);
        // Every row is updated, so a second row that two programs inserted at the same moment
        // cannot leave one of them outside the lock.
        if (SqlExec(*m_transaction, QStringLiteral("update %1 set locksince = :now").arg(table), {{"now", TDateTime::now()}}) == 0)
            throw EDatabaseError(QStringLiteral("%1 has no row").arg(table));
        return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(e.message());
        return false;
    }
}

void tlock::Unlock()
{
    if (!m_transaction)
        return;
    try {
        if (m_transaction->InTransaction())
            m_transaction->Commit();
    } catch (const EDatabaseError& e) {
        DebugTrace(e.message());
    }
    m_transaction.reset();
}

} // namespace tav
