/*
 * Asks a yes/no question in a modal dialog that a one-shot timer closes with the default answer.
 * AskWithTimeout packs its arguments into a question; AskTimedQuestion passes it to Setup, runs
 * the dialog and turns acceptance into true. Setup has to come before exec, since it fills in the
 * texts and starts the timer.
 */
#include "controllers/forms/fautoquestion.h"

#include "foundation/translate.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tav {

Tfautoquestion::Tfautoquestion(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fautoquestion"));
    setWindowTitle(QStringLiteral("Frage"));
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < 3; ++i) {
        m_info[i] = new QLabel(this);
        m_info[i]->setObjectName(QStringLiteral("info%1").arg(i + 1));
        m_info[i]->setTextFormat(Qt::PlainText);
        layout->addWidget(m_info[i]);
    }
    auto* buttons = new QHBoxLayout;
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("BitBtn1"));
    m_cancel = new QPushButton(TranslateText(QStringLiteral("Abbrechen")), this);
    m_cancel->setObjectName(QStringLiteral("BitBtn2"));
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setSingleShot(true);
    // The default is read when the timer fires, so Setup can choose it after this connection. The
    // timer ends the dialog as the buttons do, so the caller cannot tell the two apart.
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_defaultYes)
            accept();
        else
            reject();
    });
}

void Tfautoquestion::Setup(const TTimedQuestion& question)
{
    setWindowTitle(TranslateText(question.caption));
    for (int i = 0; i < 3; ++i)
        m_info[i]->setText(TimedQuestionLine(question.lines[i], question.args[i]));
    m_defaultYes = question.defaultYes;
    QPushButton* def = m_defaultYes ? m_ok : m_cancel;
    m_ok->setDefault(m_defaultYes);
    m_cancel->setDefault(!m_defaultYes);
    // A focused button takes the Enter key itself, so the focus must go to the default button too.
    def->setFocus();
    // The time counts from here, not from the first display; another Setup starts it anew.
    m_timer->start(question.timeoutMs);
}

bool AskTimedQuestion(const TTimedQuestion& question)
{
    Tfautoquestion form(QApplication::activeWindow());
    form.Setup(question);
    // Escape rejects the dialog, so it gives false even when the default is yes.
    return form.exec() == QDialog::Accepted;
}

bool AskWithTimeout(const QString& caption, const QString& line1, const QString& line2, const QString& line3,
                    int timeoutMs, bool defaultYes, const QString& arg1, const QString& arg2, const QString& arg3)
{
    TTimedQuestion q;
    // Argument n belongs to line n. With timeoutMs 30000 and defaultYes false, an unanswered
    // question returns false after 30 seconds.
    q.caption = caption;
    q.lines[0] = line1;
    q.lines[1] = line2;
    q.lines[2] = line3;
    q.args[0] = arg1;
    q.args[1] = arg2;
    q.args[2] = arg3;
    q.timeoutMs = timeoutMs;
    q.defaultYes = defaultYes;
    return AskTimedQuestion(q);
}

} // namespace tav
