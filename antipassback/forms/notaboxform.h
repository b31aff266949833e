#pragma once
// Notabox's window: the reason TavPass ended, the countdown to its restart and a cancel button.
#include "antipassback/notabox.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace tav {

class TFmsg : public QDialog {
    Q_OBJECT
public:
    // parameters: the command line after the program name; folder: where TavPass is looked for first.
    TFmsg(const QStringList& parameters, const QString& folder, QWidget* parent = nullptr);

    QLabel* linfo1 = nullptr;
    QLabel* linfo2 = nullptr;
    QPushButton* bcancel = nullptr;
    QTimer* Timer1 = nullptr;

    const TRestartCountdown& Countdown() const { return m_countdown; }

public slots:
    void Timer1Timer();
    void bcancelClick();

protected:
    void done(int result) override; // FormCloseQuery: every close but Cancel restarts TavPass
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    TRestartCountdown m_countdown;
    QString m_folder;
    bool m_closed = false;
};

} // namespace tav
