#pragma once
// The log window: a read-only fixed-pitch text area above a panel with "Drucken" and "Weiter".
// It shows a transfer log after an error and any text file (foundation/transferlog.h).
#include "foundation/forms/formbases.h"
#include "foundation/transferlog.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace tav {

class TFProtokoll : public TSizeForm {
    Q_OBJECT
public:
    explicit TFProtokoll(QWidget* parent = nullptr);

    void SetLines(const QStringList& lines);
    QStringList Lines() const;

    QPlainTextEdit* Memo() const { return m_memo; }
    QWidget* Panel() const { return m_panel; }
    QPushButton* PrintButton() const { return m_print; }
    QPushButton* NextButton() const { return m_next; }

    // The text as a report in the print preview, a form-feed line starting the next print job;
    // the number of print jobs.
    int Print();

protected:
    void Loaded() override;
    void AfterRestore() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeButtons();

    QPlainTextEdit* m_memo;
    QWidget* m_panel;
    QPushButton* m_print;
    QPushButton* m_next;
};

// Makes the log window the program's text viewer (call once after the QApplication exists).
void InstallTransferLogWindow();

} // namespace tav
