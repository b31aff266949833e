/*
 * Checks text by a round trip: a character that CP1252 lacks does not come back the same, so the
 * input is refused.
 */
#include "foundation/forms/textvalidator.h"

#include "foundation/platform/cp1252.h"

#include <QLineEdit>

namespace tav {

QValidator::State TCp1252Validator::validate(QString& input, int&) const
{
    return FromCp1252(ToCp1252(input)) == input ? Acceptable : Invalid;
}

void LimitToDatabaseText(QLineEdit* edit, int maxLength)
{
    edit->setMaxLength(maxLength);
    // The edit is the validator's parent and frees it.
    edit->setValidator(new TCp1252Validator(edit));
}

} // namespace tav
