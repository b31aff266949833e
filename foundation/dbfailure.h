#pragma once
// What a person is told of a failed database action.
#include <QString>

#include <exception>

namespace tav {

// The layer's sentence for a lock conflict, a change lost with the connection or an unreachable
// database, else `otherwise`. The engine's own text goes to the trace, never into a box.
QString FailureText(const std::exception& e, const QString& otherwise);

} // namespace tav
