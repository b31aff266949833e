#include "controllers/todo.h"

#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <array>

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

// Commits; a commit that fails is rolled back and reported as failure.
bool commitTransaction(int transaction)
{
    ClientDatabase->Commit(transaction);
    if (!ClientDatabase->InTransaction(transaction))
        return true;
    ClientDatabase->Rollback(transaction);
    return false;
}

bool rowExists(int transaction, const QString& zelId, int action)
{
    TTavQuery q;
    q.SetTransactionIndex(transaction);
    q.SetSQL(QStringLiteral("select zelid from tbltodo where upper(zelid) = upper(:zelid) and actionfield = :action"));
    q.ParamByName(QStringLiteral("zelid")).SetString(zelId);
    q.ParamByName(QStringLiteral("action")).SetInteger(action);
    q.Open();
    return !q.IsEmpty();
}

enum class RuleResult { Insert, NothingToDo, Failed };

// Rules that depend on other pending actions of the controller.
RuleResult ApplyTodoRules(int transaction, const QString& zelId, int action)
{
    try {
        if (action == TodoConfiguration) {
            TTavQuery q;
            q.SetTransactionIndex(transaction);
            q.SetSQL(QStringLiteral("delete from tbltodo where upper(zelid) = upper(:zelid) and actionfield = :action"));
            q.ParamByName(QStringLiteral("zelid")).SetString(zelId);
            q.ParamByName(QStringLiteral("action")).SetInteger(TodoKeyTable);
            q.ExecSQL();
        } else if (action == TodoKeyTable) {
            if (rowExists(transaction, zelId, TodoConfiguration))
                return RuleResult::NothingToDo;
        }
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("ApplyTodoRules %|%"), zelId + u'|' + e.message());
        return RuleResult::Failed;
    }
    return RuleResult::Insert;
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
        return commitTransaction(transtodoentry);
    ClientDatabase->Rollback(transtodoentry);
    return false;
}

bool AddTodoInTransaction(const QString& zelId, int action, int transaction)
{
    if (!ClientDatabase)
        return false;
    ensureStarted(transaction);
    switch (ApplyTodoRules(transaction, zelId, action)) {
    case RuleResult::Failed:
        return false;
    case RuleResult::NothingToDo:
        return true;
    case RuleResult::Insert:
        break;
    }
    try {
        if (rowExists(transaction, zelId, action))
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
        return commitTransaction(transtodoentry);
    ClientDatabase->Rollback(transtodoentry);
    return false;
}

bool DeleteTodo(const QString& zelId, int action)
{
    if (!ClientDatabase)
        return false;
    ensureStarted(transtodoentry);
    try {
        TTavQuery q;
        q.SetTransactionIndex(transtodoentry);
        q.SetSQL(QStringLiteral("delete from tbltodo where zelid = :zelid and actionfield = :action"));
        q.ParamByName(QStringLiteral("zelid")).SetString(zelId);
        q.ParamByName(QStringLiteral("action")).SetInteger(action);
        q.ExecSQL();
    } catch (const EDatabaseError&) {
        ClientDatabase->Rollback(transtodoentry);
        return false;
    }
    return commitTransaction(transtodoentry);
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
