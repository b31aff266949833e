#pragma once
// The dial entry dialog of a modem network: telephone number, callback, exchange-line prefix,
// additional dial characters and tone or pulse dialling. The row is edited in transaction 5;
// OK stores and commits, Cancel rolls back.
#include "controllers/modem.h"
#include "foundation/forms/formbases.h"

class QLineEdit;

namespace tav {

class TOKPanel;
class TSCheckBox;
class TSRadioGroup;

class TFdial : public TDlgForm {
    Q_OBJECT
public:
    explicit TFdial(const QString& name, QWidget* parent = nullptr);
    ~TFdial() override;

    // Starts the transaction, finds or creates the row and shows its values.
    bool Begin();
    TDialEntry& Entry() { return m_entry; }
    // The values as entered.
    TDialEntryValues Values() const;
    // The OK check; informs and puts the focus on the number.
    bool CheckInput();
    // OK stores (when the check passed), anything else rolls back.
    void done(int result) override;
    bool Saved() const { return m_saved; }

    TSCheckBox* cbCallbk;
    QLineEdit* ecallbkno;
    QLineEdit* eno;
    QLineEdit* EAmt;
    QLineEdit* Einit;
    TSRadioGroup* SRGParam;
    TOKPanel* OKPanel;

protected:
    void Loaded() override;

private:
    void showCallbackNumber();
    TDialEntry m_entry;
    bool m_checkFailed = false;
    bool m_saved = false;
};

// The dialog for the modem network Name; true when saved.
bool ShowDialEntry(const QString& name);

} // namespace tav
