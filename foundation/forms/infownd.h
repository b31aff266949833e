#pragma once
// The "Info" window of foundation/infowindow.h: one panel with the message; it refuses to close
// until the program closes it.
#include "foundation/infowindow.h"

#include <QDialog>
#include <QLabel>

namespace tav {

class Tfinfownd : public QDialog {
    Q_OBJECT
public:
    explicit Tfinfownd(QWidget* parent = nullptr);

    // Shows the message; widens the window when the message does not fit.
    void SetMessage(const QString& message);
    QLabel* Panel() const { return m_panel; }
    bool CanClose = false;

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QLabel* m_panel;
};

// Allows the window to close, closes and frees it.
void CloseAndFree(Tfinfownd* window);

// The open window, or nullptr.
Tfinfownd* CurrentInfoWindow();
// Makes Tfinfownd the back end of ShowInfoWindow (call once after the QApplication exists).
void InstallInfoWindow();

} // namespace tav
