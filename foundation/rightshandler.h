#pragma once
// The question the form kit asks before it enables a button: may the logged-in user use a named
// right? The users-and-rights module installs its answer at start-up; until then (and in
// programs without a login) every right is granted.
#include <QString>
#include <cstdint>
#include <functional>

class QObject;

namespace tav {

class IRightsProvider {
public:
    virtual ~IRightsProvider() = default;
    virtual bool HasRight(const QString& rightName) const = 0;
};

// nullptr restores "everything allowed"; not owned.
void SetRightsProvider(IRightsProvider* provider);
IRightsProvider* GetRightsProvider();
bool CurrentUserHasRight(const QString& rightName);

// The handler type of a button that enables itself by rights: Sender is the button (or none when
// a page re-evaluates its buttons), Rights the button's own number, which handlers may ignore.
using tevaluaterights = std::function<bool(QObject* Sender, std::uint8_t Rights)>;

// A handler that grants the button when the current user holds the named right.
tevaluaterights RightHandler(const QString& rightName);

} // namespace tav
