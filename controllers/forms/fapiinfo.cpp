/*
 * Shows the step text with either a filling bar or a small square travelling between two others.
 * Bar, button and pictures are taken away by moving them to x = OutOfSight, and SetText reads that
 * x to decide whether to centre the bar and button again. A run begins with StartProgress, reports
 * through SetProgress and ends with StopAnimation. Cancelling only sets a flag, which the caller
 * learns from the false result of SetProgress.
 */
#include "controllers/forms/fapiinfo.h"

#include "foundation/translate.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace tav {

namespace {

constexpr int kFormHeight = 110;
constexpr int kBarWidth = 225;
constexpr int kBarHeight = 25;
constexpr int kBarTop = 45;
constexpr int kCancelTop = 75;

// The one-pixel outline covers pixels 1 to 14, leaving a transparent border of one pixel in the
// 16-pixel picture.
QPixmap Picture(const QColor& colour) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setBrush(colour);
    p.setPen(Qt::black);
    p.drawRect(1, 1, 13, 13);
    return pixmap;
}

} // namespace

Tfapiinfo::Tfapiinfo(bool barMode, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Tfapiinfo"));
    setWindowTitle(TranslateText(QStringLiteral("Info")));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The font is set before any text, because SetText measures with the dialog's font, which the
    // labels inherit.
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    resize(300, kFormHeight);

    m_info = new QLabel(TranslateText(QStringLiteral("Starte Abgleich")), this);
    m_info->setObjectName(QStringLiteral("pinfo"));
    m_info->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_info->setFrameShape(QFrame::Panel);
    m_info->setGeometry(0, 0, width(), height());
    m_info->setContentsMargins(0, 12, 0, 0);

    m_gauge = new QProgressBar(this);
    m_gauge->setObjectName(QStringLiteral("Gauge"));
    m_gauge->resize(kBarWidth, kBarHeight);
    m_gauge->setTextVisible(false);

    m_cancel = new QPushButton(TranslateText(QStringLiteral("Abbrechen")), this);
    m_cancel->setObjectName(QStringLiteral("BtnCancel"));
    connect(m_cancel, &QPushButton::clicked, this, &Tfapiinfo::onCancel);

    m_image1 = new QLabel(this);
    m_image1->setObjectName(QStringLiteral("Image1"));
    m_image2 = new QLabel(this);
    m_image2->setObjectName(QStringLiteral("Image2"));
    m_image3 = new QLabel(this);
    m_image3->setObjectName(QStringLiteral("Image3"));
    m_image1->setPixmap(Picture(QColor(192, 192, 192)));
    m_image2->setPixmap(Picture(QColor(192, 192, 192)));
    m_image3->setPixmap(Picture(QColor(0, 128, 0)));
    for (QLabel* image : {m_image1, m_image2, m_image3})
        image->resize(16, 16);

    // SetText reads the position of the bar and button, so it can run only after both exist.
    // StopAnimation comes last and takes them away again: the window starts with its text, plus
    // the pictures when barMode is false.
    SetText(QStringLiteral("Start Abgleich"));
    m_step = 0;
    SetBarMode(barMode);
    StopAnimation();
}

void Tfapiinfo::SetText(const QString& text) {
    const QString translated = TranslateText(text);
    // The window is at least 300 wide and otherwise 30 wider than the text: a text of 320 gives
    // 350, and the bar then moves to x = 62.
    const int w = qMax(300, fontMetrics().horizontalAdvance(translated) + 30);
    resize(w, height());
    m_info->setGeometry(0, 0, width(), height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.height() / 2 - 2 * height());
    }
    m_info->setText(translated);
    // Paints at once, so the new text shows even if the caller does not return to the event loop
    // soon.
    m_info->repaint();
    // The centred controls follow the new width.
    if (m_gauge->x() != OutOfSight)
        m_gauge->move((width() - kBarWidth) / 2, kBarTop);
    if (m_cancel->x() != OutOfSight)
        m_cancel->move((width() - m_cancel->width()) / 2, kCancelTop);
}

void Tfapiinfo::SetBarMode(bool on) {
    m_barMode = on;
    if (on) {
        m_gauge->setMaximum(100);
        m_gauge->setValue(0);
        m_gauge->move((width() - kBarWidth) / 2, kBarTop);
        for (QLabel* image : {m_image1, m_image2, m_image3})
            image->move(OutOfSight, image->y());
    } else {
        m_gauge->move(OutOfSight, m_gauge->y());
        // At width 300 the fixed pictures stand at x = 60 and 240; the moving one starts at 240
        // for direction 0, otherwise at 60.
        m_image1->move(halfWidth() - 90, 40);
        m_image2->move(halfWidth() + 90, 40);
        m_image3->move(m_direction == 0 ? halfWidth() + 90 : halfWidth() - 90, 35);
    }
}

void Tfapiinfo::SetPictureModeLayout() {
    SetBarMode(false);
    // SetBarMode does not move the button, so it has to be brought back here after a
    // StopAnimation.
    m_cancel->move((width() - m_cancel->width()) / 2, kCancelTop);
}

void Tfapiinfo::StartProgress(quint8 direction) {
    m_direction = direction;
    m_gauge->setValue(0);
    m_gauge->move((width() - kBarWidth) / 2, kBarTop);
    m_cancel->move((width() - m_cancel->width()) / 2, kCancelTop);
    repaint();
    setCursor(Qt::ArrowCursor);
    // Without this reset a window used again after a cancel would report every new run as
    // cancelled.
    m_cancelled = false;
}

void Tfapiinfo::StopAnimation() {
    m_gauge->move(OutOfSight, m_gauge->y());
    m_cancel->move(OutOfSight, m_cancel->y());
    repaint();
    unsetCursor();
}

bool Tfapiinfo::SetProgress(int value, int total) {
    if (!m_cancelled) {
        if (m_barMode) {
            // The maximum goes first, because the bar ignores a value above its current maximum. A
            // total of 0 turns it into a busy indicator.
            m_gauge->setMaximum(total);
            m_gauge->setValue(value);
        } else {
            // Value and total play no part here: each call is one step of the picture.
            animate();
        }
    }
    return !m_cancelled;
}

void Tfapiinfo::animate() {
    // A crossing takes 30 calls of 6 pixels, then starts over. At width 300 and direction 1, step
    // 1 is at x = 66 and step 29 at 234. The height goes from 40 at step 0 to 20 at step 4, stays
    // 15 from 5 to 25, and is 35 at step 29.
    m_step = (m_step + 1) % 30;
    const int left = m_direction == 1 ? halfWidth() + 6 * m_step - 90 : halfWidth() - 6 * m_step + 90;
    int top = 15;
    if (m_step <= 4)
        top = 40 - 5 * m_step;
    else if (m_step >= 26)
        top = 5 * m_step - 110;
    m_image3->move(left, top);
}

// A waiting cancel click can run onCancel inside this call; the next SetProgress then returns
// false.
void Tfapiinfo::ProcessMessages() { QCoreApplication::processEvents(); }

void Tfapiinfo::onCancel() {
    m_cancelled = true;
    // This must come before SetText, which would otherwise centre the bar and button again.
    StopAnimation();
    for (QLabel* image : {m_image1, m_image2, m_image3})
        image->move(OutOfSight, image->y());
    SetText(QStringLiteral("Übertragung wird beendet"));
}

void InstallApiInfoWindow() {
    // Each call makes a separate window without a parent, owned by the caller; the caption
    // replaces the constructor's title.
    SetApiInfoWindowFactory([](const QString& caption, bool barMode) -> std::unique_ptr<IApiInfoWindow> {
        auto window = std::make_unique<Tfapiinfo>(barMode);
        window->setWindowTitle(TranslateText(caption));
        return window;
    });
}

} // namespace tav
