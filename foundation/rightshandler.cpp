/*
 * Keeps one process-wide provider pointer and answers rights questions through it; RightHandler
 * stores just the name, so each call asks the provider installed at that moment.
 */
#include "foundation/rightshandler.h"

namespace tav {
namespace {
IRightsProvider* g_provider = nullptr;
}

void SetRightsProvider(IRightsProvider* provider) { g_provider = provider; }

IRightsProvider* GetRightsProvider() { return g_provider; }

bool CurrentUserHasRight(const QString& rightName) { return g_provider ? g_provider->HasRight(rightName) : true; }

tevaluaterights RightHandler(const QString& rightName)
{
    return [rightName](QObject*, std::uint8_t) { return CurrentUserHasRight(rightName); };
}

} // namespace tav
