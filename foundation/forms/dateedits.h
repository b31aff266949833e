#pragma once
// Masked edits for a date in the locale's order (two-digit year), a date with a four-digit year
// and a time "HH:MM". The text rules live in TDateEditLogic; the pattern and mask follow the
// locale when the edit is loaded.
#include "foundation/dateeditlogic.h"
#include "foundation/forms/kitcontrols.h"

#include <QLineEdit>

namespace tav {

class TDateEdit : public TKitWidget<QLineEdit> {
    Q_OBJECT
public:
    explicit TDateEdit(QWidget* parent = nullptr);

    const QString& Pattern() const { return m_logic.Pattern(); }
    // The text as shown, blanks of unfilled optional digits included.
    QString EditText() const { return displayText(); }

    virtual bool IsValid() const;
    virtual TDateTime GetValue() const;
    virtual void SetValue(TDateTime value);

protected:
    TDateEdit(TDateEditKind kind, QWidget* parent);
    void DoLoaded() override;

private:
    void applyPattern();
    TDateEditLogic m_logic;
};

class TLongDateEdit : public TDateEdit {
    Q_OBJECT
public:
    explicit TLongDateEdit(QWidget* parent = nullptr);
};

class TTimeEdit : public TDateEdit {
    Q_OBJECT
public:
    explicit TTimeEdit(QWidget* parent = nullptr);
};

} // namespace tav
