/*
 * Translates the template before inserting the argument, so the lookup sees the bare text.
 */
#include "controllers/timedquestion.h"

#include "foundation/messages.h"
#include "foundation/translate.h"

namespace tav {

QString TimedQuestionLine(const QString& line, const QString& arg)
{
    return ExpandMessageArgs(TranslateText(line), {arg}, true);
}

} // namespace tav
