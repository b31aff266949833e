/*
 * Holds allowed but unfinished door decisions in a vector sorted by a text key made from
 * controller, line and key bytes. Put and IndexOfState search by that key, while LinePending and
 * PersonPending scan the entries, as they ask for a line or a person and not for the whole key.
 * Each list method holds the mutex for its own call only, so an index from IndexOfState is right
 * just until the next Put or Delete.
 */
#include "antipassback/pendingstates.h"

#include "foundation/messages.h"

#include <algorithm>

namespace tav {

std::unique_ptr<tstate> TSetState::NewState(const QString& passId, const QString& controlName,
                                            const TCtrlTimeStamp& stamp, const TPassKeyCode& key, int type,
                                            const QString& persId, int lineIndex)
{
    auto s = std::make_unique<tstate>();
    s->PassId = passId;
    s->ControlName = controlName;
    s->LineIndex = lineIndex;
    s->PersId = persId;
    s->Type = type;
    s->TimeStamp = stamp;
    s->KeyCode = key;
    return s;
}

QString TSetState::StateKey(const tstate& state)
{
    QString hex;
    hex.reserve(16);
    for (std::uint8_t b : state.KeyCode)
        hex += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return state.ControlName + QString::number(state.LineIndex) + hex;
}

int TSetState::findKey(const QString& key) const
{
    const std::size_t pos = lowerBound(key);
    return pos < m_states.size() && m_states[pos].key == key ? int(pos) : -1;
}

// Takes no lock itself, as the mutex is not recursive and the callers hold it already. A key
// beyond the last one gives m_states.size(), so the position is checked before it is read.
std::size_t TSetState::lowerBound(const QString& key) const
{
    const auto it = std::lower_bound(m_states.begin(), m_states.end(), key,
                                     [](const Entry& e, const QString& k) { return e.key < k; });
    return std::size_t(it - m_states.begin());
}

void TSetState::Put(std::unique_ptr<tstate> state)
{
    if (!state)
        return;
    const QString key = StateKey(*state);
    QMutexLocker lock(&m_lock);
    const std::size_t pos = lowerBound(key);
    if (pos < m_states.size() && m_states[pos].key == key)
        m_states[pos].state = std::move(state); // the older entry of the same key is freed
    else
        m_states.insert(m_states.begin() + std::ptrdiff_t(pos), Entry{key, std::move(state)});
}

void TSetState::Delete(int index)
{
    int left = 0;
    {
        QMutexLocker lock(&m_lock);
        if (index >= 0 && index < int(m_states.size()))
            m_states.erase(m_states.begin() + index);
        // Counted under the lock but traced after it, so other threads do not wait for the trace.
        left = int(m_states.size());
    }
    DebugTrace(QStringLiteral("Entries left %"), QString::number(left));
}

int TSetState::IndexOfState(const tstate& state) const
{
    const QString key = StateKey(state);
    QMutexLocker lock(&m_lock);
    return findKey(key);
}

bool TSetState::LinePending(const tstate& state, bool countStale) const
{
    QMutexLocker lock(&m_lock);
    return std::any_of(m_states.begin(), m_states.end(), [&](const Entry& e) {
        return (countStale || !e.state->Stale) && e.state->ControlName == state.ControlName &&
               e.state->LineIndex == state.LineIndex;
    });
}

bool TSetState::PersonPending(const QString& persId, bool countStale) const
{
    QMutexLocker lock(&m_lock);
    return std::any_of(m_states.begin(), m_states.end(), [&](const Entry& e) {
        return (countStale || !e.state->Stale) && e.state->PersId == persId;
    });
}

// The pointer may be used after the lock is gone: inserting other entries moves only the
// unique_ptr, not the tstate. It ends with Delete or with a Put of the same key.
tstate* TSetState::GetState(int index) const
{
    QMutexLocker lock(&m_lock);
    if (index < 0 || index >= int(m_states.size()))
        return nullptr;
    return m_states[std::size_t(index)].state.get();
}

int TSetState::Count() const
{
    QMutexLocker lock(&m_lock);
    return int(m_states.size());
}

void TSetState::MarkControllerStale(const QString& controlName)
{
    QMutexLocker lock(&m_lock);
    for (Entry& e : m_states)
        if (e.state->ControlName == controlName)
            e.state->Stale = true;
}

} // namespace tav
