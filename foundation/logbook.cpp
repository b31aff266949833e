/*
 * Stores a logbook entry as one insert, committed at once, and turns a standard exception raised
 * along the way into a warning and a false result.
 */
#include "foundation/logbook.h"

#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/translate.h"
#include "foundation/userrights.h"

#include <exception>

namespace tav {

bool WriteLogbook(const QString& Action, int EvtType, int ActionCode)
{
    QString user = UserRights ? UserRights->GetCurrentUser() : QString();
    // Empty covers both cases: no UserRights object, or one that reports no current user.
    if (user.isEmpty())
        user = TranslateText(QStringLiteral("unbekannt"));
    try {
        // Throwing instead of returning sends a missing database through the same warning path as
        // a failed insert.
        if (!ClientDatabase)
            throw EDatabaseError(QStringLiteral("Database not assigned"));
        // A transaction already open under this index is reused, so the commit below ends that one
        // too.
        if (!ClientDatabase->InTransaction(translog))
            ClientDatabase->StartTransaction(translog);
        // One bound INSERT: the logbook grows without end, so its rows are never fetched here.
        TTavQuery q;
        // Must be the index that is committed or rolled back below, otherwise the row would not
        // follow that outcome.
        q.SetTransactionIndex(translog);
        q.SetSQL(QStringLiteral("INSERT INTO TBLLOG (ZELID, USERNAME, EVTTYPE, ACTIONFIELD, DATEFIELD) "
                                "VALUES (:ZELID, :USERNAME, :EVTTYPE, :ACTIONFIELD, :DATEFIELD)"));
        q.ParamByName(QStringLiteral("ZELID")).SetString(Action);
        q.ParamByName(QStringLiteral("USERNAME")).SetString(user);
        q.ParamByName(QStringLiteral("EVTTYPE")).SetInteger(EvtType);
        q.ParamByName(QStringLiteral("ACTIONFIELD")).SetInteger(ActionCode);
        q.ParamByName(QStringLiteral("DATEFIELD")).SetDateTime(TDateTime::now());
        q.ExecSQL();
        ClientDatabase->Commit(translog);
        return true;
    } catch (const std::exception& e) {
        const auto* db = dynamic_cast<const EDatabaseError*>(&e);
        // The error text is the template: its "|" break the lines of the box.
        ShowWarning(db ? db->message() : QString::fromUtf8(e.what()));
        // Nothing is open to roll back when the database is missing or the transaction never
        // started.
        if (ClientDatabase && ClientDatabase->InTransaction(translog))
            ClientDatabase->Rollback(translog);
        return false;
    }
}

} // namespace tav
