/*
 * Shows lines of text in a modal window that can print them. The installed viewer builds a new
 * window for each call and returns only when that window is closed. The text area is the only
 * store of the text, so Lines and Print work on what it holds, and the child widgets get their
 * places from resizeEvent alone.
 */
#include "foundation/forms/transferlogwnd.h"

#include "foundation/forms/reportpreview.h"
#include "foundation/translate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QThread>

namespace tav {
namespace {
constexpr int kPanelHeight = 41;

class WindowViewer : public ITextViewer {
public:
    void showLines(const QStringList& lines) override
    {
        // A log freed on a worker thread (a device connection of a background job) is shown by
        // the main thread, which owns every window; the worker waits until it was closed.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && QThread::currentThread() != app->thread()) {
            // The queued call runs showLines again in the application's thread, where the test
            // above is false and the window opens. The test also keeps the main thread off this
            // path: a blocking queued call to its own thread would deadlock.
            QMetaObject::invokeMethod(app, [this, lines] { showLines(lines); }, Qt::BlockingQueuedConnection);
            return;
        }
        TFProtokoll window(QApplication::activeWindow());
        window.SetLines(lines);
        window.exec();
    }
};
} // namespace

TFProtokoll::TFProtokoll(QWidget* parent) : TSizeForm(parent)
{
    setObjectName(QStringLiteral("FProtokoll"));
    setWindowTitle(QStringLiteral("Übertragungsprotokoll"));
    resize(798, 568);

    m_memo = new QPlainTextEdit(this);
    m_memo->setObjectName(QStringLiteral("Memo"));
    m_memo->setReadOnly(true);
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setFont(FixedPitchFont());

    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("Panel"));
    m_print = new QPushButton(QStringLiteral("Drucken"), m_panel);
    m_print->setObjectName(QStringLiteral("BtnDrucken"));
    m_next = new QPushButton(QStringLiteral("Weiter"), m_panel);
    m_next->setObjectName(QStringLiteral("BtnWeiter"));
    m_next->setDefault(true);
    for (QPushButton* b : {m_print, m_next})
        b->resize(75, 25);

    connect(m_print, &QPushButton::clicked, this, [this] { Print(); });
    connect(m_next, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

void TFProtokoll::Loaded()
{
    TSizeForm::Loaded();
    m_print->setText(TranslateText(QStringLiteral("Drucken")));
    m_next->setText(TranslateText(QStringLiteral("Weiter")));
}

void TFProtokoll::AfterRestore()
{
    // The window opens in the middle of the screen, whatever position was stored.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame's rectangle is centred, not the client area, because move places the top left
        // corner of the frame.
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void TFProtokoll::SetLines(const QStringList& lines)
{
    m_memo->setPlainText(lines.join(QLatin1Char('\n')));
}

QStringList TFProtokoll::Lines() const
{
    // Not an exact inverse of SetLines: an empty list comes back as one empty line, and an entry
    // that contains a line break comes back as several.
    return m_memo->toPlainText().split(QLatin1Char('\n'));
}

int TFProtokoll::Print()
{
    return PreviewTextLines(Lines(), m_memo->font(), this);
}

void TFProtokoll::resizeEvent(QResizeEvent* e)
{
    TSizeForm::resizeEvent(e);
    placeButtons();
}

void TFProtokoll::placeButtons()
{
    // At 798 x 568 the text area is 527 high and the panel starts at y 527; the buttons stand at x
    // 618 and 708, which leaves 15 pixels between them and at the right edge. In a window lower
    // than the panel the text area shrinks to zero height instead of a negative one.
    const int w = width();
    const int h = height();
    m_memo->setGeometry(0, 0, w, qMax(0, h - kPanelHeight));
    m_panel->setGeometry(0, qMax(0, h - kPanelHeight), w, kPanelHeight);
    const int pw = m_panel->width();
    m_print->move(pw - 180, 8);
    m_next->move(pw - 90, 8);
}

void InstallTransferLogWindow()
{
    // Static because SetTextViewer receives a pointer, which has to stay valid after this function
    // returns.
    static WindowViewer viewer;
    SetTextViewer(&viewer);
}

} // namespace tav
