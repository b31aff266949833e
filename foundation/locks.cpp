#include "foundation/locks.h"

#include "foundation/database.h"
#include "foundation/filehelpers.h"
#include "foundation/messages.h"

namespace tav {
namespace {

void startDialogLockTransaction()
{
    if (!ClientDatabase->InTransaction(transdlglck))
        ClientDatabase->StartTransaction(transdlglck);
}

QString lockTableName(int kind) { return kind == tlock::Pass ? QStringLiteral("TBLLCKPASS") : QStringLiteral("TBLLCKCOLLECT"); }

// Makes sure the lock table holds its row, in a short transaction of its own that is
// committed before the lock is taken: a row that only exists inside an uncommitted insert
// excludes nobody, since a second program sees the table empty and inserts a row of its own.
void ensureLockRow(const QString& table)
{
    TTavTransaction t(ClientDatabase, TTavTransaction::Wait);
    t.StartTransaction();
    TTavQuery q;
    q.SetTransaction(&t);
    q.SetSQL(QStringLiteral("select count(*) as cnt from %1").arg(table));
    q.Open();
    const bool empty = q.FieldByName(QStringLiteral("cnt")).AsInteger() == 0;
    q.Close();
    if (empty) {
        q.SetSQL(QStringLiteral("insert into %1 (locksince) values (:now)").arg(table));
        q.ParamByName(QStringLiteral("now")).SetDateTime(TDateTime::now());
        q.ExecSQL();
    }
    t.Commit();
}

} // namespace

bool LockDialog(const QString& dialogName)
{
    if (!ClientDatabase)
        return false;
    bool result = false;
    bool refused = false;
    QString holder;
    startDialogLockTransaction();
    try {
        TTavQuery q;
        q.SetTransactionIndex(transdlglck);
        q.SetSQL(QStringLiteral("select dialogname, dlglocked, computername from tbllckdialog "
                                "where upper(dialogname) = upper(:name)"));
        q.ParamByName(QStringLiteral("name")).SetString(dialogName);
        q.Open();
        if (!q.IsEmpty()) {
            const QString stored = q.FieldByName(QStringLiteral("dialogname")).AsString();
            if (q.FieldByName(QStringLiteral("dlglocked")).AsBoolean()) {
                refused = true;
                holder = q.FieldByName(QStringLiteral("computername")).AsString();
            } else {
                q.Close();
                q.SetSQL(QStringLiteral("update tbllckdialog set dlglocked = :locked, computername = :computer "
                                        "where dialogname = :name"));
                q.ParamByName(QStringLiteral("locked")).SetBoolean(true);
                q.ParamByName(QStringLiteral("computer")).SetString(GetComputerNameUpper());
                q.ParamByName(QStringLiteral("name")).SetString(stored);
                q.ExecSQL();
                result = true;
            }
        } else {
            q.Close();
            q.SetSQL(QStringLiteral("insert into tbllckdialog (dialogname, dlglocked, computername) "
                                    "values (:name, :locked, :computer)"));
            q.ParamByName(QStringLiteral("name")).SetString(dialogName);
            q.ParamByName(QStringLiteral("locked")).SetBoolean(true);
            q.ParamByName(QStringLiteral("computer")).SetString(GetComputerNameUpper());
            q.ExecSQL();
            result = true;
        }
        ClientDatabase->Commit(transdlglck);
    } catch (const EDatabaseError& e) {
        // Another workstation took or created the same lock at the same moment.
        ClientDatabase->Rollback(transdlglck);
        ShowWarning(QStringLiteral("Fehler beim Sperren von Dialog %!|%"), dialogName + u'|' + e.message());
        result = false;
    }
    if (refused)
        ShowWarning(QStringLiteral("Dialog % ist auf Rechner % in Benutzung.|Um den Dialog auf diesem Rechner nutzen zu können,|"
                                   "heben Sie die Dialogsperre im Menüpunkt| <Datei><Dialogsperre aufheben> auf.|"
                                   "Stellen Sie sicher, das kein anderer Benutzer diesen Dialog im Zugriff hat."),
                    dialogName + u'|' + holder);
    return result;
}

bool UnlockDialog(const QString& dialogName)
{
    if (!ClientDatabase)
        return false;
    bool result = true;
    startDialogLockTransaction();
    try {
        TTavQuery q;
        q.SetTransactionIndex(transdlglck);
        q.SetSQL(QStringLiteral("update tbllckdialog set dlglocked = :locked, computername = :computer "
                                "where upper(dialogname) = upper(:name)"));
        q.ParamByName(QStringLiteral("locked")).SetBoolean(false);
        q.ParamByName(QStringLiteral("computer")).SetString(QString());
        q.ParamByName(QStringLiteral("name")).SetString(dialogName);
        q.ExecSQL();
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Freigeben von Dialog %!|%"), dialogName + u'|' + e.message());
        result = false;
    }
    if (result)
        ClientDatabase->Commit(transdlglck);
    else
        ClientDatabase->Rollback(transdlglck);
    return result;
}

bool UnlockAllDialogs()
{
    if (!ClientDatabase)
        return false;
    bool result = true;
    startDialogLockTransaction();
    try {
        TTavQuery q;
        q.SetTransactionIndex(transdlglck);
        q.SetSQL(QStringLiteral("update tbllckdialog set dlglocked = :locked, computername = :computer"));
        q.ParamByName(QStringLiteral("locked")).SetBoolean(false);
        q.ParamByName(QStringLiteral("computer")).SetString(QString());
        q.ExecSQL();
    } catch (const EDatabaseError& e) {
        ShowWarning(QStringLiteral("Fehler beim Freigeben von allen Dialogen! |%"), e.message());
        result = false;
    }
    if (result)
        ClientDatabase->Commit(transdlglck);
    else
        ClientDatabase->Rollback(transdlglck);
    return result;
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
        m_transaction->StartTransaction();
        TTavQuery q;
        q.SetTransaction(m_transaction.get());
        // Every row is updated, so a second row that two programs inserted at the same moment
        // cannot leave one of them outside the lock.
        q.SetSQL(QStringLiteral("update %1 set locksince = :now").arg(table));
        q.ParamByName(QStringLiteral("now")).SetDateTime(TDateTime::now());
        q.ExecSQL();
        if (q.RowsAffected() == 0)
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
