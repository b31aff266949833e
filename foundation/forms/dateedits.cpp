/*
 * Ties line edits to TDateEditLogic, which supplies the mask and converts between text and date
 * value. The three classes differ in the kind they pass to the protected constructor. The mask is
 * set once on construction and again in DoLoaded, where the logic is rebuilt first.
 */
#include "foundation/forms/dateedits.h"

namespace tav {

TDateEdit::TDateEdit(QWidget* parent) : TDateEdit(TDateEditKind::ShortDate, parent) {}

TDateEdit::TDateEdit(TDateEditKind kind, QWidget* parent) : TKitWidget<QLineEdit>(parent), m_logic(kind)
{
    applyPattern();
}

void TDateEdit::applyPattern()
{
    // Taken before the mask changes and set again afterwards, so existing text is refitted to the
    // new mask; blank text is not put back.
    const QString text = displayText();
    setInputMask(m_logic.EditMask());
    if (!text.trimmed().isEmpty())
        setText(text);
}

void TDateEdit::DoLoaded()
{
    // The locale may have been chosen after the edit was made.
    m_logic = TDateEditLogic(m_logic.kind());
    applyPattern();
}

bool TDateEdit::IsValid() const { return m_logic.IsValid(displayText()); }

TDateTime TDateEdit::GetValue() const { return m_logic.GetValue(displayText()); }

void TDateEdit::SetValue(TDateTime value) { setText(m_logic.SetValue(value)); }

TLongDateEdit::TLongDateEdit(QWidget* parent) : TDateEdit(TDateEditKind::LongDate, parent) {}

TTimeEdit::TTimeEdit(QWidget* parent) : TDateEdit(TDateEditKind::Time, parent) {}

} // namespace tav
