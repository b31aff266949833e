#pragma once
// "Export Zeiterfassung": runs the time-recording export as soon as it is shown, with a progress
// bar, and shows the result line and "OK" at the end.
#include "foundation/forms/formbases.h"

class QLabel;
class QProgressBar;

namespace tav {

class TStdBtn;

class TFMicrodatec : public TDlgForm {
    Q_OBJECT
public:
    explicit TFMicrodatec(QWidget* parent = nullptr);
    // Runs the export; true without errors.
    bool RunExport();

    QProgressBar* Progress;
    QLabel* LblResult;
    TStdBtn* BtnOK;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool m_started = false;
};

bool ShowTimeRecordingExport();

} // namespace tav
