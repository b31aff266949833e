#pragma once
// The splash window shown while a program starts: borderless, on top, centred on the screen, one
// lowered panel with the picture "Splash" from the current folder. Without a readable picture it
// stays invisible.
#include "foundation/startup.h"

#include <QWidget>

class QFrame;
class QLabel;

namespace tav {

class Tfsplashwindow : public QWidget, public ISplashWindow {
    Q_OBJECT
public:
    explicit Tfsplashwindow(QWidget* parent = nullptr);
    void Repaint() override;
    bool hasPicture() const { return m_hasPicture; }

private:
    QFrame* m_panel = nullptr;
    QLabel* m_image = nullptr;
    bool m_hasPicture = false;
};

// Lets the start-up show this window (sets Startup().makeSplash).
void InstallSplashWindow();

} // namespace tav
