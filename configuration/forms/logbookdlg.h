#pragma once
// The span dialog of the logbook with its deletion, and the printed logbook and group lists; the
// rules live in configuration/logbookreport.h.
#include "configuration/logbookreport.h"
#include "foundation/forms/formbases.h"

class QPushButton;

namespace tav {

class TLongDateEdit;
class TOKPanel;
class TSCheckBox;

class TFLogLstDlg : public TDlgForm {
    Q_OBJECT
public:
    explicit TFLogLstDlg(QWidget* parent = nullptr);

    // "Jetzt löschen": the entries up to the end of the chosen day, at once.
    void DeleteNow();

    TLongDateEdit* EdVon = nullptr;
    TLongDateEdit* EdBis = nullptr;
    TSCheckBox* CbDelete = nullptr;
    TLongDateEdit* EdOlder = nullptr;
    QPushButton* BtnDeleteNow = nullptr;
    TOKPanel* OKPanel = nullptr;

protected:
    // The height follows the deletion part, also over a stored geometry.
    void AfterRestore() override;

private:
    QList<QWidget*> m_deleteControls;
};

// The dialog under the lock "Logbuch"; on OK the span and the flag of refused logins cleared.
bool AskLogbookRange(TLogbookRange& range);
bool PrintLogbook();
void PrintGroupList();

} // namespace tav
