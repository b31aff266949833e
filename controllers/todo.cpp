/*
 * Keeps the queue of pending controller actions in tbltodo. Adding first renews the stamp of rows
 * already queued for the controller and action, and inserts only when there are none. A stamp read
 * with GetTodoStamp and later handed to DeleteTodo removes the row only if it was not renewed in
 * between. The functions that are given a transaction leave the commit to the caller, while
 * AddTodo and its like open and commit transtodoentry themselves. TControllerRunLock uses an
 * uncommitted row of the same table as a lock per controller.
 */
#include "controllers/todo.h"

#include "foundation/database.h"
#include "foundation/messages.h"
#include "foundation/translate.h"

#include <array>

namespace tav {
namespace {

// The position is the action number stored in actionfield, so new names belong at the end; an
// insertion would change the meaning of rows already queued.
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

// Gives the queued rows of the controller and action a new stamp: now, or a millisecond after
// the old one when the clock has not passed it, so that the stamp always changes. The number of
// rows; throws EDatabaseError.
int renewTodo(int transaction, const QString& zelId, int action)
{
    // If the row has 10:00:05.200 and the clock was set back to 10:00:01.000, the new stamp is
    // 10:00:05.201. A stamp read earlier therefore no longer matches.
    return SqlExec(transaction,
                   QStringLiteral("update tbltodo set submitted = case when submitted is null or submitted < :now then :now "
                                  "else dateadd(1 millisecond to submitted) end "
                                  "where upper(zelid) = upper(:zelid) and actionfield = :action"),
                   {{QStringLiteral("now"), TDateTime::now()}, {QStringLiteral("zelid"), zelId}, {QStringLiteral("action"), action}});
}

// Inserts the row; a failure gives false and is shown, or handed to the caller through error.
bool insertTodo(int transaction, const QString& zelId, int action, QString* error)
{
    QString name;
    GetTodoActionName(action, name);
    try {
        SqlExec(transaction,
                QStringLiteral("insert into tbltodo (zelid, actionfield, description, submitted, parameterfield) "
                               "values (:zelid, :action, :description, :submitted, :parameter)"),
                {{QStringLiteral("zelid"), zelId},
                 {QStringLiteral("action"), action},
                 {QStringLiteral("description"), name.left(50)},
                 {QStringLiteral("submitted"), TDateTime::now()},
                 {QStringLiteral("parameter"), QString()}});
    } catch (const EDatabaseError& e) {
        if (error)
            *error = e.message();
        else
            ShowInfo(QStringLiteral("Fehler beim Schreiben von TBLTODO|%"), e.message());
        return false;
    }
    return true;
}

// Runs a delete of tbltodo in transaction 3 and commits; false on an error.
bool deleteCommitted(const QString& sql, const TSqlParams& params)
{
    // True says that the delete was committed, not that a row was found.
    if (!ClientDatabase)
        return false;
    TScopedTransaction t(transtodoentry);
    try {
        SqlExec(transtodoentry, sql, params);
    } catch (const EDatabaseError&) {
        return false;
    }
    return t.Commit();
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
    TScopedTransaction t(transtodoentry);
    // Commit runs only after a successful add. Without an error pointer a failed insert is shown
    // to the user, but a failure in the steps before it only goes to the trace.
    return AddTodoInTransaction(zelId, action, transtodoentry) && t.Commit();
}

// Configuration and key table share one request: a new configuration removes a waiting key table,
// and a new key table renews a waiting configuration. That renewal matters, because a run holding
// the old stamp must not delete a row that now stands for newer keys. After false the caller must
// not commit, as the delete may already have been done.
bool AddTodoInTransaction(const QString& zelId, int action, int transaction, QString* error)
{
    if (!ClientDatabase)
        return false;
    try {
        if (action == TodoConfiguration) {
            // The configuration contains the key table.
            SqlExec(transaction, QStringLiteral("delete from tbltodo where upper(zelid) = upper(:zelid) and actionfield = :action"),
                    {{QStringLiteral("zelid"), zelId}, {QStringLiteral("action"), int(TodoKeyTable)}});
        } else if (action == TodoKeyTable && renewTodo(transaction, zelId, TodoConfiguration) > 0) {
            return true; // the pending configuration carries the key table
        }
        if (renewTodo(transaction, zelId, action) > 0)
            return true;
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("AddTodo %|%"), zelId + u'|' + e.message());
        if (error)
            *error = e.message();
        return false;
    }
    return insertTodo(transaction, zelId, action, error);
}

namespace {

// The add rule for every controller; the controllers that failed go to failed when given.
bool addForAll(int action, int transaction, QString* error, QStringList* failed)
{
    if (!ClientDatabase)
        return false;
    bool ok = true;
    QStringList controllers;
    try {
        for (const auto& row : SqlQuery(transaction, QStringLiteral("select zelid from tblzel order by zelid")))
            controllers << row[QStringLiteral("zelid")].AsString();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("AddTodoForAllControllers|%"), e.message());
        if (error)
            *error = e.message();
        ok = false;
    }
    for (const QString& zelId : std::as_const(controllers)) {
        QString failure;
        // With error given, single failures show no message and only the first reason is kept;
        // without it each failed insert shows its own.
        if (!AddTodoInTransaction(zelId, action, transaction, error ? &failure : nullptr)) {
            ok = false; // the remaining controllers are still tried; the result discards all
            if (error && error->isEmpty())
                *error = failure;
            if (failed)
                *failed << zelId;
        }
    }
    return ok;
}

// The controllers a message names at most; more are counted.
constexpr qsizetype NamedControllers = 10;

QString controllerList(const QStringList& zelIds)
{
    if (zelIds.size() <= NamedControllers)
        return zelIds.join(QStringLiteral(", "));
    return zelIds.mid(0, NamedControllers).join(QStringLiteral(", ")) +
           ExpandMessage(QStringLiteral(" und % weitere"), QString::number(zelIds.size() - NamedControllers), false);
}

} // namespace

bool AddTodoForAllControllersInTransaction(int action, int transaction, QString* error)
{
    return addForAll(action, transaction, error, nullptr);
}

bool AddTodoForAllControllers(int action, bool warn)
{
    if (!ClientDatabase)
        return false;
    QString reason;
    QStringList failed;
    {
        // The block ends this transaction before the warning below is shown.
        TScopedTransaction t(transtodoentry);
        if (addForAll(action, transtodoentry, &reason, &failed))
            return t.Commit(); // a failed commit shows its own warning
    }
    if (!warn)
        return false;
    // One warning for the whole call, however many controllers failed: the rows of all of them
    // were discarded together.
    QString name;
    GetTodoActionName(action, name);
    // A bar separates the arguments of a message, so one inside the database text would be taken
    // for a separator; "a|b" becomes "a/b". simplified() also turns line breaks into spaces.
    const QString cause = reason.simplified().replace(u'|', u'/');
    // No names here means that the list of controllers itself could not be read.
    if (failed.isEmpty())
        ShowWarning(QStringLiteral("Fehler beim Schreiben von TBLTODO|\"%\" wurde für keine Steuerung vorgemerkt:|%"),
                    name + u'|' + cause);
    else
        ShowWarning(QStringLiteral("Fehler beim Schreiben von TBLTODO|\"%\" wurde für keine Steuerung vorgemerkt, "
                                   "es scheiterte bei %:|%"),
                    name + u'|' + controllerList(failed) + u'|' + cause);
    return false;
}

bool DeleteTodo(const QString& zelId, int action)
{
    return deleteCommitted(QStringLiteral("delete from tbltodo where zelid = :zelid and actionfield = :action"),
                           {{QStringLiteral("zelid"), zelId}, {QStringLiteral("action"), action}});
}

// True with queued unset means that nothing is queued; false means that the stamp could not be
// read. Queued without a submitted value is a row whose stamp is null, which DeleteTodo can still
// match.
bool GetTodoStamp(const QString& zelId, int action, TTodoStamp& stamp)
{
    stamp = TTodoStamp();
    if (!ClientDatabase)
        return false;
    TScopedTransaction t(transtodoentry);
    try {
        const TQueryResult rows = SqlQuery(transtodoentry,
                                           QStringLiteral("select submitted from tbltodo where zelid = :zelid and actionfield = :action"),
                                           {{QStringLiteral("zelid"), zelId}, {QStringLiteral("action"), action}});
        if (!rows.IsEmpty()) {
            stamp.queued = true;
            const TTavField& submitted = rows.First()[QStringLiteral("submitted")];
            if (!submitted.IsNull())
                stamp.submitted = submitted.AsDateTime();
        }
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("GetTodoStamp %|%"), zelId + u'|' + e.message());
        stamp = TTodoStamp();
        return false;
    }
    if (t.Commit())
        return true;
    stamp = TTodoStamp();
    return false;
}

bool DeleteTodo(const QString& zelId, int action, const TTodoStamp& stamp)
{
    if (!stamp.queued)
        return true; // a row queued after the stamp was read is not this run's
    // "is not distinct from" also matches null with null, where "=" would find no row. If the
    // stamp has changed, nothing is deleted and the result is still true.
    return deleteCommitted(QStringLiteral("delete from tbltodo where zelid = :zelid and actionfield = :action "
                                          "and submitted is not distinct from :submitted"),
                           {{QStringLiteral("zelid"), zelId},
                            {QStringLiteral("action"), action},
                            stamp.submitted ? TSqlParam(QStringLiteral("submitted"), *stamp.submitted)
                                            : TSqlParam(QStringLiteral("submitted"), QVariant())});
}

bool DeleteControllerTodos(const QString& zelId, int transaction)
{
    if (!ClientDatabase)
        return false;
    try {
        SqlExec(transaction, QStringLiteral("delete from tbltodo where zelid = :zelid"), {{QStringLiteral("zelid"), zelId}});
    } catch (const EDatabaseError&) {
        return false;
    }
    return true;
}

TControllerRunLock::~TControllerRunLock() { Unlock(); }

// The lock is a row with action 0, inserted and never committed. A second run for the same
// controller meets it as a lock conflict or key violation and gets Busy with an empty error;
// Failed fills error. This depends on the key of tbltodo refusing a second row with the same
// values.
TControllerRunLock::Result TControllerRunLock::Lock(const QString& zelId, QString& error)
{
    // A lock held by this object is given up first, even if the new one then fails.
    Unlock();
    error.clear();
    if (!ClientDatabase) {
        error = QStringLiteral("Database not connected");
        return Failed;
    }
    // 0 is outside the valid action numbers of ActionNames, so the mark cannot meet a named
    // action.
    constexpr int RunMark = 0;
    try {
        // NoWait reports a conflict at once; a waiting transaction would hang until the other run
        // ends.
        m_transaction = std::make_unique<TTavTransaction>(ClientDatabase, TTavTransaction::NoWait);
        m_transaction->StartTransaction();
        // Capitals make "a1" and "A1" meet in the same key.
        SqlExec(*m_transaction,
                QStringLiteral("insert into tbltodo (zelid, actionfield, submitted) values (:zelid, :action, :now)"),
                {{QStringLiteral("zelid"), zelId.toUpper()}, {QStringLiteral("action"), RunMark},
                 {QStringLiteral("now"), TDateTime::now()}});
        return Taken;
    } catch (const EDatabaseError& e) {
        Unlock();
        if (e.isLockConflict() || e.isKeyViolation())
            return Busy;
        error = e.message();
        return Failed;
    }
}

// May be called repeatedly. InTransaction is tested because StartTransaction itself may have
// failed, and m_transaction is dropped even when the rollback fails, so that Lock can start
// afresh.
void TControllerRunLock::Unlock()
{
    if (!m_transaction)
        return;
    try {
        if (m_transaction->InTransaction())
            m_transaction->Rollback();
    } catch (const EDatabaseError& e) {
        DebugTrace(QStringLiteral("TControllerRunLock %"), e.message());
    }
    m_transaction.reset();
}

} // namespace tav
