/*
 * Counts down in one-second ticks and starts TavPass again when the dialog closes by anything but
 * a rejection. The constructor builds the widgets and ends in FormCreate, which shows the reason
 * and starts the timer; each tick then steps m_countdown. Expiry, Cancel and the window frame all
 * meet in done(), which alone decides on the restart.
 */
#include "antipassback/forms/notaboxform.h"

#include "foundation/translate.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace tav {

TFmsg::TFmsg(const QStringList& parameters, const QString& folder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      m_countdown(parameters), m_folder(folder)
{
    setObjectName(QStringLiteral("TFmsg"));
    setWindowTitle(TranslateText(QStringLiteral("Warnung")));
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(48, 48));
    QFont bold = font();
    bold.setBold(true);
    linfo1 = new QLabel(this);
    linfo1->setObjectName(QStringLiteral("linfo1"));
    linfo2 = new QLabel(this);
    linfo2->setObjectName(QStringLiteral("linfo2"));
    for (QLabel* l : {linfo1, linfo2}) {
        l->setFont(bold);
        l->setAlignment(Qt::AlignCenter);
        l->setMinimumWidth(300);
    }
    bcancel = new QPushButton(TranslateText(QStringLiteral("Abbrechen")), this);
    bcancel->setObjectName(QStringLiteral("bcancel"));
    connect(bcancel, &QPushButton::clicked, this, &TFmsg::bcancelClick);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TFmsg::Timer1Timer);

    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->addWidget(linfo1);
    texts->addWidget(linfo2);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(bcancel, 0, Qt::AlignHCenter);
    FormCreate();
}

void TFmsg::FormCreate()
{
    linfo1->setText(m_countdown.Text());
    linfo2->clear();
    adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    Timer1->start();
}

// Step() runs before the text is read, so linfo2 shows the state after this tick.
void TFmsg::Timer1Timer()
{
    const bool done = m_countdown.Step();
    linfo2->setText(m_countdown.CountdownText());
    if (done)
        accept();
}

void TFmsg::bcancelClick()
{
    reject();
}

// m_closed lets only the first call act, so a later one can neither restart TavPass twice nor
// restart it after Cancel. Escape reaches this through reject() and counts as Cancel.
void TFmsg::done(int result)
{
    if (!m_closed) {
        m_closed = true;
        Timer1->stop();
        if (result != QDialog::Rejected)
            m_countdown.Restart(m_folder);
    }
    QDialog::done(result);
}

// QDialog's own closeEvent would call reject() and so suppress the restart.
void TFmsg::closeEvent(QCloseEvent* event)
{
    // Closing by the window frame counts as any other close but Cancel.
    event->accept();
    done(QDialog::Accepted);
}

} // namespace tav
