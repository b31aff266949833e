#pragma once
// The progress window of the device API: the current step as text, a bar (or a moving picture)
// and a cancel button. Ticks from a running transfer make it process pending events, so it
// repaints and the cancel button reacts while the transfer thread works.
#include "controllers/apiinfo.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tav {

class Tfapiinfo : public QDialog, public IApiInfoWindow {
    Q_OBJECT
public:
    explicit Tfapiinfo(bool barMode, QWidget* parent = nullptr);

    void SetText(const QString& text) override;
    void SetBarMode(bool on) override;
    void StartProgress(quint8 direction) override;
    void StopAnimation() override;
    bool SetProgress(int value, int total) override;
    void ShowWindow() override { show(); }
    void HideWindow() override { hide(); }
    void ProcessMessages() override;
    void SetPictureModeLayout() override;

    bool Cancelled() const { return m_cancelled; }
    int Step() const { return m_step; }
    static constexpr int OutOfSight = -1000;

private slots:
    void onCancel();

private:
    void animate();
    int halfWidth() const { return width() / 2; }

    QLabel* m_info;
    QProgressBar* m_gauge;
    QPushButton* m_cancel;
    QLabel* m_image1;
    QLabel* m_image2;
    QLabel* m_image3;
    bool m_barMode = true;
    quint8 m_direction = 0;
    int m_step = 0;
    bool m_cancelled = false;
};

// Makes every standard progress sink of this program use the window.
void InstallApiInfoWindow();

} // namespace tav
