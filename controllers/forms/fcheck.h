#pragma once
// "Check": the report of the check before a synchronisation (controllers/presynccheck.h) in a
// read-only text area. "Daten  übertragen" closes with OK, "Datenübertragung abbrechen" with
// Cancel; "Drucken" opens the print preview, a form-feed line starting the next print job.
#include "foundation/forms/formbases.h"

#include <QStringList>

class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tav {

class Tfcheck : public TDlgForm {
    Q_OBJECT
public:
    explicit Tfcheck(QWidget* parent = nullptr);

    void SetReport(const QStringList& lines);
    QStringList Report() const;

    QPlainTextEdit* Memo() const { return m_memo; }
    QPushButton* TransferButton() const { return m_transfer; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* PrintButton() const { return m_print; }

    // The report in the print preview; the number of print jobs.
    int Print();

protected:
    void Loaded() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeControls();

    QPlainTextEdit* m_memo;
    QWidget* m_panel;
    QPushButton* m_transfer;
    QPushButton* m_cancel;
    QPushButton* m_print;
};

// Shows the report modally; true when closed with "Daten  übertragen".
bool ShowCheckReport(const QStringList& lines);

// Makes Tfcheck the report viewer of RunPreSyncCheck.
void InstallCheckForm();

} // namespace tav
