#pragma once
// The translation table keyed by the German source text (Trans.DE / Trans.EN in the program folder).
#include <QString>

namespace tav {

// The global entry point: the text itself when there is no translator or anything fails.
QString TranslateText(const QString& text);
// 1031 (German) or 1033 (English); 1031 when there is no translator.
int GetLanguageId();

} // namespace tav
