#pragma once
// Transaction 1 of an editing dialog with the controllers it queued actions for. The queue rows
// are committed at once in the queue's own transaction while the data waits for OK, so a
// synchronisation meanwhile may carry a row out with the old data: after a successful commit
// every queued action is queued again.
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tav {

class TDialogTransaction {
public:
    TDialogTransaction() = default;
    ~TDialogTransaction(); // rolls back what was not committed
    TDialogTransaction(const TDialogTransaction&) = delete;
    TDialogTransaction& operator=(const TDialogTransaction&) = delete;

    // Starts transaction 1 (takes over a running one) and forgets earlier queued actions.
    bool Begin();
    // Commits; then queues again what Queue queued. False (rolled back) when the commit failed.
    bool Commit();
    void Rollback();
    bool Active() const;

    // AddTodo now, and again after the commit.
    void Queue(const QString& zelId, int action);
    // AddTodoForAllControllers now, and again after the commit.
    void QueueAll(int action);
    // The controllers queued for the action since Begin, sorted.
    QStringList Queued(int action) const;

private:
    QMap<int, QSet<QString>> m_queued;
    QSet<int> m_all;
    QSet<int> m_warned; // actions whose queueing for all controllers failed and was warned about
};

} // namespace tav
