#pragma once
// Installs a global hook (a setter such as SetClock, TTavikApi::SetClientFactory or
// SetSpecialFolder) for one scope. The setter gets the given arguments now and, when the scope
// ends, the same leading arguments with a value-initialised last one (the setters' "restore the
// default": an empty function, nullptr, an empty path, std::nullopt). So a check that fails and
// leaves the test function early leaves no hook installed for the tests after it.
//
//   ScopedHook clock(SetClock, [] { return fixed; });
//   ScopedHook docs(SetSpecialFolder, SpecialFolder::MyDocuments, dir.path());
//   ScopedHook ui(SetUiServices, &waker);
//   ui.restoreTo(&outer); // where the default is not what was installed before
//   ScopedHook folders(SetRegistryFolders, machine, user);
//   folders.restoreTo(QString(), QString()); // a setter whose leading arguments are no key
#include <tuple>
#include <type_traits>
#include <utility>

namespace tav::test {

template <class... Params>
class ScopedHook {
    static_assert(sizeof...(Params) > 0, "a hook setter takes the hook as its last argument");

public:
    using Setter = void (*)(Params...);
    using Values = std::tuple<std::decay_t<Params>...>;
    using Hook = std::tuple_element_t<sizeof...(Params) - 1, Values>;

    explicit ScopedHook(Setter setter, std::decay_t<Params>... args) : m_setter(setter), m_restore(args...)
    {
        std::get<sizeof...(Params) - 1>(m_restore) = Hook{};
        m_setter(std::move(args)...);
    }
    ~ScopedHook() { std::apply(m_setter, m_restore); }
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;

    // What the setter gets at the end of the scope instead (all of its arguments).
    void restoreTo(std::decay_t<Params>... args) { m_restore = Values(std::move(args)...); }

private:
    Setter m_setter;
    Values m_restore;
};

template <class... Params, class... Args>
ScopedHook(void (*)(Params...), Args&&...) -> ScopedHook<Params...>;

} // namespace tav::test
