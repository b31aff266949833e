#pragma once
// "Frage" that answers itself: three lines, OK and Cancel, the default button focused; when the
// time runs out the window closes with the default.
#include "controllers/timedquestion.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

namespace tav {

class Tfautoquestion : public QDialog {
    Q_OBJECT
public:
    explicit Tfautoquestion(QWidget* parent = nullptr);
    // Caption and lines as shown (translated and expanded), the time and the default answer.
    void Setup(const TTimedQuestion& question);
    QLabel* Line(int i) const { return m_info[i]; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* CancelButton() const { return m_cancel; }

private:
    QLabel* m_info[3]{};
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QTimer* m_timer;
    bool m_defaultYes = true;
};

// True when closed with OK, by the user or by the timer when the default is yes.
bool AskWithTimeout(const QString& caption, const QString& line1, const QString& line2, const QString& line3,
                    int timeoutMs, bool defaultYes, const QString& arg1 = QString(), const QString& arg2 = QString(),
                    const QString& arg3 = QString());
bool AskTimedQuestion(const TTimedQuestion& question);

} // namespace tav
