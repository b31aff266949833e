#pragma once
// "Alarmliste": the range dialog "Zeiteingrenzung" (with the purge "Jetzt löschen") and the
// report "Logbuch" of the alarm log in the preview.
#include "control/alarmlist.h"
#include "foundation/forms/formbases.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace tav {

class TDateEdit;
class TOKPanel;

class TFAlarmLstDlg : public TDlgForm {
    Q_OBJECT
public:
    explicit TFAlarmLstDlg(QWidget* parent = nullptr);
    TDateEdit* FromEdit = nullptr;
    TDateEdit* UntilEdit = nullptr;
    QCheckBox* DeleteBox = nullptr;
    QLabel* OlderLabel = nullptr;
    TDateEdit* DeleteEdit = nullptr;
    QPushButton* DeleteButton = nullptr;
    TOKPanel* OKPanel = nullptr;
    // "Jetzt löschen": every row up to the end of the chosen day, committed.
    void DeleteNow();

private:
    void showDelete(bool on);
};

// The range of the dialog; false when cancelled.
bool AskAlarmRange(TAlarmRange& range, QWidget* parent = nullptr);
// Asks for the range and shows the report "Logbuch" in the preview.
void ShowAlarmList(QWidget* parent = nullptr);

} // namespace tav
