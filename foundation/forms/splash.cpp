/*
 * Creates, fills and shows the start-up picture entirely inside the constructor. m_hasPicture
 * records the outcome and later decides whether Repaint does anything. InstallSplashWindow only
 * registers a factory, so the file is not looked for until the start-up calls makeSplash.
 */
#include "foundation/forms/splash.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>

namespace tav {

Tfsplashwindow::Tfsplashwindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fsplashwindow"));
    resize(253, 301);
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("Panel1"));
    m_panel->setFrameShape(QFrame::Panel);
    m_panel->setFrameShadow(QFrame::Sunken);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_panel);
    m_image = new QLabel(m_panel);
    m_image->setObjectName(QStringLiteral("Image1"));
    m_image->setScaledContents(true);
    auto* inner = new QVBoxLayout(m_panel);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addWidget(m_image);

    // "Splash" without extension, relative to the current folder; the format is read from the file.
    const QPixmap picture(QStringLiteral("Splash"));
    // A missing or unreadable file gives a null pixmap. The object stays usable: it remains
    // hidden, and Repaint does nothing because m_hasPicture is still false.
    if (picture.isNull()) {
        setFixedSize(0, 0);
        move(x(), -100);
        hide();
        return;
    }
    m_hasPicture = true;
    m_image->setPixmap(picture);
    setFixedSize(picture.size());
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    show();
    // Pending events are handled here, so the window can appear before the constructor returns,
    // without waiting for an event loop.
    QApplication::processEvents();
}

void Tfsplashwindow::Repaint()
{
    if (m_hasPicture) {
        repaint();
        QApplication::processEvents();
    }
}

void InstallSplashWindow()
{
    Startup().makeSplash = []() -> std::unique_ptr<ISplashWindow> { return std::make_unique<Tfsplashwindow>(); };
}

} // namespace tav
