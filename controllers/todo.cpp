#include "controllers/todo.h"

#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <array>
#include <functional>

namespace tav {
namespace {

constexpr std::array<const char*, 12> ActionNames = {
    "",
    "Konfiguration schreiben",
    "Schlüsseltabelle",
    "Sommerzeitumstellung",
    "Anlagenpasswort",
    "Protokolle holen",
    "Firmware laden",
    "Warmstart",
    "Kaltstart",
    "Treiber laden",
    "Signalisierung",
    "Firmware laden/Neustart",
};

void ensureStarted(int transaction)
{
    if (!ClientDatabase->InTransaction(transaction))
        ClientDatabase->StartTransaction(transaction);
}

// Gives the queued rows of the controller and action a new stamp: now, or a millisecond after
// the old one when the clock has not passed it, so that the stamp always changes. The number of
// rows; throws EDatabaseError.
int renewTodo(int transaction, const QString& zelId, int action)
{
    TTavQuery q;
    q.SetTransactionIndex(transaction);
    q.SetSQL(QStringLiteral("update tbltodo set submitted = case when submitted is null or submitted < :now then :now "
                            "else dateadd(1 millisecond to submitted) end "
                            "where upper(zelid) = upper(:zelid) and actionfield = :action"));
    q.ParamByName(QStringLiteral("now")).SetDateTime(TDateTime::now());
    q.ParamByName(QStringLiteral("zelid")).SetString(zelId);
    q.ParamByName(QStringLiteral("action")).SetInteger(action);
    q.ExecSQL();
    return q.RowsAffected();
}

// Runs a delete of tbltodo in transaction 3 and commits; false on an error.
bool deleteCommitted(const QString& sql, const std::function<void(TTavQuery&)>& bind)
{
    if (!ClientDatabase)
        return false;
    ensureStarted(transtodoentry);
    try {
        TTavQuery q;
        q.SetTransactionIndex(transtodoentry);
        q.SetSQL(sql);
        bind(q);
        q.ExecSQL();
    } catch (const EDatabaseError&) {
        ClientDatabase->Rollback(transtodoentry);
        return false;
    }
    return CommitNumbered(transtodoentry);
}

// Inserts the row; a failure is shown and gives false.
bool insertTodo(int transaction, const QString& zelId, int action)
{
    QString name;
    GetTodoActionName(action, name);
    try {
        TTavQuery q;
        q.SetTransactionIndex(transaction);
        q.SetSQL(QStringLiteral("insert into tbltodo (zelid, actionfield, description, submitted, parameterfield) "
                                "values (:zelid, :action, :description, :submitted, :parameter)"));
        q.ParamByName(QStringLiteral("zelid")).SetString(zelId);
        q.ParamByName(QStringLiteral("action")).SetInteger(action);
        q.ParamByName(QStringLiteral("description")).SetString(name.left(50));
        q.ParamByName(QStringLiteral("submitted")).SetDateTime(TDateTime::now());
        q.ParamByName(QStringLiteral("parameter")).SetString(QString());
        q.ExecSQL();
    } catch (const EDatabaseError& e) {
        ShowInfo(QStringLiteral("Fehler beim Schreiben von TBLTODO|%"), e.message());
        return false;
    }
    return true;
}

} // namespace

void GetTodoActionName(int action, QString& name)
{
    if (action < 1 || action >= int(ActionNames.size())) {
        name.clear();
        return;
    }
    name = TranslateText(QString::fromUtf8(ActionNames[std::size_t(action)]));
}

bool AddTodo(const QString& zelId, int action)
{
    if (!ClientDatabase)
        return false;
    ensureStarted(transtodoentry);
    if (AddTodoInTransaction(zelId, action, transtodoentry))
        return CommitNumbered(transtodoentry);
    ClientDatabase->Rollback(transtodoentry);
    return false;
}

bool AddTodoInTransaction(const QString& zelId, int action, int transaction)
{
    if (!ClientDatabase)
        return false;
    ensureStarted(transaction);
    try {
        if (action == TodoConfiguration) {
            // The configuration contains the key table.
            TTavQuery q;
            q.SetTransactionIndex(transaction);
            q.SetSQL(QStringLiteral("delete from tbltodo where upper(zelid) = upper(:zelid) and actionfield = :action"));
            q.ParamByName(QStringLiteral("zelid")).SetString(zelId);
            q.ParamByName(QStringLiteral("action")).SetInteger(TodoKeyTable);
            q.ExecSQL();
        } else if (action == TodoKeyTable && renewTodo(transaction, zelId, TodoConfiguration) > 0) {
            return true; // the pending configuration carries the key table
        }
        if (renewTodo(transaction, zelId, action) > 0)
            return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("AddTodo %|%"), zelId + u'|' + e.message());
        return false;
    }
    return insertTodo(transaction, zelId, action);
}

bool AddTodoForAllControllers(int action)
{
    if (!ClientDatabase)
        return false;
    ensureStarted(transtodoentry);
    bool ok = true;
    QStringList controllers;
    try {
        TTavQuery q;
        q.SetTransactionIndex(transtodoentry);
        q.SetSQL(QStringLiteral("select zelid from tblzel order by zelid"));
        q.Open();
        for (q.First(); !q.Eof(); q.Next())
            controllers << q.FieldByName(QStringLiteral("zelid")).AsString();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("AddTodoForAllControllers|%"), e.message());
        ok = false;
    }
    for (const QString& zelId : std::as_const(controllers))
        if (!AddTodoInTransaction(zelId, action, transtodoentry))
            ok = false; // the remaining controllers are still tried; the result discards all
    if (ok)
        return CommitNumbered(transtodoentry);
    ClientDatabase->Rollback(transtodoentry);
    return false;
}

bool DeleteTodo(const QString& zelId, int action)
{
    return deleteCommitted(QStringLiteral("delete from tbltodo where zelid = :zelid and actionfield = :action"), [&](TTavQuery& q) {
        q.ParamByName(QStringLiteral("zelid")).SetString(zelId);
        q.ParamByName(QStringLiteral("action")).SetInteger(action);
    });
}

bool GetTodoStamp(const QString& zelId, int action, TTodoStamp& stamp)
{
    stamp = TTodoStamp();
    if (!ClientDatabase)
        return false;
    ensureStarted(transtodoentry);
    try {
        TTavQuery q;
        q.SetTransactionIndex(transtodoentry);
        q.SetSQL(QStringLiteral("select submitted from tbltodo where zelid = :zelid and actionfield = :action"));
        q.ParamByName(QStringLiteral("zelid")).SetString(zelId);
        q.ParamByName(QStringLiteral("action")).SetInteger(action);
        q.Open();
        if (!q.IsEmpty()) {
            stamp.queued = true;
            const TTavField& submitted = q.FieldByName(QStringLiteral("submitted"));
            if (!submitted.IsNull())
                stamp.submitted = submitted.AsDateTime();
        }
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("GetTodoStamp %|%"), zelId + u'|' + e.message());
        ClientDatabase->Rollback(transtodoentry);
        stamp = TTodoStamp();
        return false;
    }
    if (CommitNumbered(transtodoentry))
        return true;
    stamp = TTodoStamp();
    return false;
}

bool DeleteTodo(const QString& zelId, int action, const TTodoStamp& stamp)
{
    if (!stamp.queued)
        return true; // a row queued after the stamp was read is not this run's
    return deleteCommitted(QStringLiteral("delete from tbltodo where zelid = :zelid and actionfield = :action "
                                          "and submitted is not distinct from :submitted"),
                           [&](TTavQuery& q) {
                               q.ParamByName(QStringLiteral("zelid")).SetString(zelId);
                               q.ParamByName(QStringLiteral("action")).SetInteger(action);
                               if (stamp.submitted)
                                   q.ParamByName(QStringLiteral("submitted")).SetDateTime(*stamp.submitted);
                               else
                                   q.ParamByName(QStringLiteral("submitted")).Clear();
                           });
}

bool CommitNumbered(int transaction)
{
    if (!ClientDatabase)
        return false;
    ClientDatabase->Commit(transaction);
    if (!ClientDatabase->InTransaction(transaction))
        return true;
    ClientDatabase->Rollback(transaction);
    return false;
}

bool DeleteControllerTodos(const QString& zelId, int transaction)
{
    if (!ClientDatabase)
        return false;
    ensureStarted(transaction);
    try {
        TTavQuery q;
        q.SetTransactionIndex(transaction);
        q.SetSQL(QStringLiteral("delete from tbltodo where zelid = :zelid"));
        q.ParamByName(QStringLiteral("zelid")).SetString(zelId);
        q.ExecSQL();
    } catch (const EDatabaseError&) {
        return false;
    }
    return true;
}

} // namespace tav
