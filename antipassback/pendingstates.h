#pragma once
// Pending line states: between the permit answer "allowed" for a key at a reader line and the
// controller's report that the door cycle has ended, the decision waits here. One entry per
// controller line and key; the service and the tray program share this class.
#include "control/lineevents.h"
#include "foundation/platform/tavdatetime.h"

#include <QMutex>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tav {

using TPassKeyCode = std::array<std::uint8_t, 8>;

// Type of a state's id: a person, or a person group (tray program). The service uses 0.
enum : int { StateTypeService = 0, StateTypePerson = 5, StateTypeGroup = 6 };

struct tstate {
    QString PassId;      // empty in a probe state
    QString ControlName; // zelid
    int LineIndex = 0;   // 0 to 3
    QString PersId;      // empty in a probe state
    int Type = StateTypeService;
    TCtrlTimeStamp TimeStamp{};
    TPassKeyCode KeyCode{};
    // The controller came back after this state was kept: its line event may never come, so the
    // state no longer blocks new decisions; a late line event still commits it.
    bool Stale = false;
};

class TSetState {
public:
    TSetState() = default;
    TSetState(const TSetState&) = delete;
    TSetState& operator=(const TSetState&) = delete;

    // A new state, not yet in the list; the caller owns it.
    static std::unique_ptr<tstate> NewState(const QString& passId, const QString& controlName,
                                            const TCtrlTimeStamp& stamp, const TPassKeyCode& key, int type,
                                            const QString& persId, int lineIndex);
    // Controller name, decimal line index, the key bytes as 16 upper-case hex digits.
    static QString StateKey(const tstate& state);

    // Replaces an entry of the same key; the list owns the state from now on.
    void Put(std::unique_ptr<tstate> state);
    // Frees the entry at the index (none outside the list), then traces the number left.
    void Delete(int index);
    // Position of the entry with the same controller, line and key; -1 when there is none.
    int IndexOfState(const tstate& state) const;
    // Any entry at the same controller and line. Stale entries count only when asked to.
    bool LinePending(const tstate& state, bool countStale = true) const;
    // Any entry of the person id, at any line.
    bool PersonPending(const QString& persId, bool countStale = true) const;
    // The entry at the index; nullptr outside the list. Use with an index of IndexOfState.
    tstate* GetState(int index) const;
    int Count() const;

    // Marks every entry of the controller stale (it came back; see tstate::Stale).
    void MarkControllerStale(const QString& controlName);

private:
    mutable QMutex m_lock;
    struct Entry {
        QString key;
        std::unique_ptr<tstate> state;
    };
    int findKey(const QString& key) const;            // under the lock; -1 when absent
    std::size_t lowerBound(const QString& key) const; // under the lock; where the key belongs
    std::vector<Entry> m_states; // sorted by key, keys unique
};

} // namespace tav
