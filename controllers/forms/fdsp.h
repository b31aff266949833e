#pragma once
// The status window of controllers/statuswindow.h: stays on top, no caption, one line of text;
// it refuses to close until the program closes it.
#include "controllers/statuswindow.h"

#include <QDialog>

class QLabel;

namespace tav {

class TFDsp : public QDialog {
    Q_OBJECT
public:
    explicit TFDsp(QWidget* parent = nullptr);
    QLabel* Text() const { return m_text; }
    bool CanClose = false;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    QLabel* m_text;
};

// The open window, or nullptr.
TFDsp* CurrentStatusWindow();
// Makes TFDsp the back end of ShowStatusWindow (call once after the QApplication exists).
void InstallStatusWindow();

} // namespace tav
