#pragma once
// The pending-work queue tbltodo: the rows that tell the synchronisation which action each
// controller still needs. One row per controller and action; controller ids match ignoring case.
//
// Every add renews the row's SUBMITTED (to the millisecond, and always to a later value), also
// an add that finds the row already queued. A synchronisation reads that stamp before it carries
// a row out and deletes the row only while it still has it: a change queued meanwhile (another
// workstation blocks a key while the key table is on its way) keeps its row for the next run.
#include "foundation/platform/tavdatetime.h"

#include <QString>

#include <memory>
#include <optional>

namespace tav {

class TTavTransaction;

// Action codes of tbltodo.
enum TodoAction : int {
    TodoConfiguration = 1, // complete configuration (contains the key table)
    TodoKeyTable = 2,
    TodoSummerTime = 3,
    TodoPlantPassword = 4,
    TodoFetchProtocol = 5, // never stored
    TodoFirmware = 6,
    TodoWarmStart = 7,
    TodoColdStart = 8,
    TodoDriver = 9,
    TodoSignalling = 10,
    TodoFirmwareRestart = 11,
};

// The translated name of an action code; empty for a code outside 1 to 11.
void GetTodoActionName(int action, QString& name);

// Queues the action for one controller in the queue's own transaction (3) and commits it.
bool AddTodo(const QString& zelId, int action);
// The add rule inside the caller's transaction, without commit:
//  - action 1 removes a pending action 2 of the controller (the configuration contains it);
//  - action 2 is not added while action 1 is pending (true); the row of action 1 is renewed;
//  - a row that exists already is renewed (true);
//  - otherwise the row is inserted; a failing insert shows "Fehler beim Schreiben von TBLTODO|%".
// With error given nothing is shown: the database's message of a failure is put there.
bool AddTodoInTransaction(const QString& zelId, int action, int transaction, QString* error = nullptr);
// The add rule for every controller of tblzel in transaction 3: committed only when no
// controller failed, so one failure discards the rows of all controllers. A failure shows one
// warning naming the action, the controllers that failed (the first ten, the rest counted) and
// the first failure's reason, however many controllers failed.
// With warn false a failure shows nothing (a second attempt after a warned one).
bool AddTodoForAllControllers(int action, bool warn = true);
// The same rule inside the caller's transaction, without commit: false when a controller failed
// (the caller then discards the rows of all of them). With error given nothing is shown: the
// first failure's message is put there.
bool AddTodoForAllControllersInTransaction(int action, int transaction, QString* error = nullptr);
// Removes one row, in transaction 3, committed.
bool DeleteTodo(const QString& zelId, int action);

// The stamp of one queued row, as a synchronisation reads it before carrying the row out.
struct TTodoStamp {
    bool queued = false;                // the row was in the queue
    std::optional<TDateTime> submitted; // empty for a row written without a date
};
// Reads the stamp of the row (ids compared exactly) in transaction 3, committed; false when the
// database failed.
bool GetTodoStamp(const QString& zelId, int action, TTodoStamp& stamp);
// Removes the row after its action succeeded, only while it still has the stamp; a row that was
// not queued is left alone. In transaction 3, committed.
bool DeleteTodo(const QString& zelId, int action, const TTodoStamp& stamp);
// Removes every row of a controller inside the caller's transaction, without commit.
bool DeleteControllerTodos(const QString& zelId, int transaction);

// A synchronisation run's hold on one controller for the time it talks to it, so that two runs
// (two workstations) never send the same steps to one controller. The hold is a row of the
// controller under action 0 (never queued) inserted by a no-wait transaction of its own and
// never committed: nobody else ever sees the row, a second run's insert of it fails at once,
// and the engine drops it with the transaction when the run lets go and when the program ends.
// A server drops it also when the program is killed; the embedded engine keeps it then until
// it notices the dead process.
class TControllerRunLock {
public:
    enum Result {
        Taken,
        Busy,   // another run holds the controller
        Failed, // the database refused for another reason (the error text)
    };
    TControllerRunLock() = default;
    ~TControllerRunLock(); // lets go
    TControllerRunLock(const TControllerRunLock&) = delete;
    TControllerRunLock& operator=(const TControllerRunLock&) = delete;

    // Takes the controller (ids ignoring case), letting go of the one held before.
    Result Lock(const QString& zelId, QString& error);
    void Unlock();

private:
    std::unique_ptr<TTavTransaction> m_transaction;
};

} // namespace tav
