/*
 * Holds a dialog's edits in transdlg and repeats its controller actions once those edits are
 * stored. Begin empties the lists of actions, Queue and QueueAll send an action at once and note
 * it, and Commit sends the noted ones again. Rollback drops the notes but does not take back
 * actions already sent.
 */
#include "configuration/dialogtransaction.h"

#include "controllers/todo.h"
#include "foundation/database.h"

namespace tav {

TDialogTransaction::~TDialogTransaction() { Rollback(); }

bool TDialogTransaction::Active() const { return ClientDatabase && ClientDatabase->InTransaction(transdlg); }

bool TDialogTransaction::Begin()
{
    m_queued.clear();
    m_all.clear();
    if (!ClientDatabase)
        return false;
    if (!Active())
        ClientDatabase->StartTransaction(transdlg);
    return Active();
}

bool TDialogTransaction::Commit()
{
    if (!Active())
        return false;
    ClientDatabase->Commit(transdlg);
    // A transaction that is still active after Commit shows that the commit failed. Nothing is
    // queued again then, because the edits were not stored.
    if (Active()) {
        ClientDatabase->Rollback(transdlg);
        m_queued.clear();
        m_all.clear();
        m_warned.clear();
        return false;
    }
    for (int action : std::as_const(m_all))
        AddTodoForAllControllers(action, !m_warned.contains(action));
    for (auto it = m_queued.cbegin(); it != m_queued.cend(); ++it)
        for (const QString& zelId : Queued(it.key()))
            AddTodo(zelId, it.key());
    m_queued.clear();
    m_all.clear();
    m_warned.clear();
    return true;
}

void TDialogTransaction::Rollback()
{
    if (Active())
        ClientDatabase->Rollback(transdlg);
    m_queued.clear();
    m_all.clear();
    m_warned.clear();
}

void TDialogTransaction::Queue(const QString& zelId, int action)
{
    // An action without a controller is neither sent nor noted.
    if (zelId.isEmpty())
        return;
    AddTodo(zelId, action);
    m_queued[action].insert(zelId);
}

void TDialogTransaction::QueueAll(int action)
{
    if (!AddTodoForAllControllers(action, !m_warned.contains(action)))
        m_warned.insert(action); // its failure is warned about once
    m_all.insert(action);
}

QStringList TDialogTransaction::Queued(int action) const
{
    const QSet<QString> set = m_queued.value(action);
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}

} // namespace tav
