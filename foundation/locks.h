#pragma once
// Locks between programs and workstations that share one database.
//
// Dialog locks (TBLLCKDIALOG) let one instance of an editing dialog be open in the whole
// installation; they live in the database until released and survive crashes.
// Row locks (TBLLCKCOLLECT, TBLLCKPASS) are held by a no-wait transaction that keeps the lock
// table's row updated and uncommitted: a second holder's update fails at once.
#include <QString>

#include <functional>
#include <memory>

namespace tav {

class TTavTransaction;

// Takes the named dialog lock for this computer; a lock held anywhere (this computer too) is
// refused with a warning naming the computer that holds it.
bool LockDialog(const QString& dialogName);
// Steps of LockDialog at which a test can let another taker run.
enum class TLockDialogStep {
    BeforeTake, // the lock transaction is open, nothing is written yet
    BeforeInsert, // the dialog has no row yet; this taker is about to insert it
};
using LockDialogHook = std::function<void(TLockDialogStep)>;
void SetLockDialogHook(LockDialogHook hook); // empty removes it

// Frees the named dialog lock; a name without a row is nothing to free (true).
bool UnlockDialog(const QString& dialogName);
// Frees every dialog lock (the main window's "Dialogsperre aufheben").
bool UnlockAllDialogs();

// Takes the named dialog lock for as long as it lives and releases it in every case.
class TDialogLockGuard {
public:
    explicit TDialogLockGuard(const QString& dialogName) : m_name(dialogName), m_locked(LockDialog(dialogName)) {}
    ~TDialogLockGuard()
    {
        if (m_locked)
            UnlockDialog(m_name);
    }
    TDialogLockGuard(const TDialogLockGuard&) = delete;
    TDialogLockGuard& operator=(const TDialogLockGuard&) = delete;
    bool Locked() const { return m_locked; }

private:
    QString m_name;
    bool m_locked;
};

class tlock {
public:
    enum Kind { Collect = 0, Pass = 1 };

    tlock() = default;
    ~tlock(); // releases a lock still held
    tlock(const tlock&) = delete;
    tlock& operator=(const tlock&) = delete;

    // Takes the row lock of the kind (0 = TBLLCKCOLLECT, 1 = TBLLCKPASS) on ClientDatabase.
    // False when another transaction holds it or anything fails (traced, nothing shown).
    bool Lock(int kind);
    // Commits the lock transaction; nothing happens when no lock transaction is open.
    void Unlock();

private:
    std::unique_ptr<TTavTransaction> m_transaction;
};

} // namespace tav
