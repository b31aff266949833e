#pragma once
// The picture window of the control centre: the person whose key was read at a line, with the
// photo, the controller, the line and the time. It stays on top of the other windows, is kept
// once created and shows each new event in place of the last one.
#include "control/lineevents.h"
#include "foundation/forms/formbases.h"

#include <QImage>
#include <QWidget>

class QLabel;
class QTimer;

namespace tav {

class TStdBtn;

// The photo, shrunk proportionally to the area when larger, centred.
class TPictureArea : public QWidget {
    Q_OBJECT
public:
    explicit TPictureArea(QWidget* parent = nullptr);
    void SetPicture(const QImage& picture);
    const QImage& Picture() const { return m_picture; }
    // Where the picture is drawn in the area.
    QRect PictureBounds() const { return PictureRect(m_picture.size(), size()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage m_picture;
};

class TFImg : public TSizeFormIcon {
    Q_OBJECT
public:
    explicit TFImg(QWidget* parent = nullptr);

    // Shows the event (not modal). The timer closes the window after the seconds of
    // PictureTimeoutSeconds when they are above 0.
    void ShowEvent(const TLineEvent& event);

    TPictureArea* Image;
    QLabel* LZelValue;
    QLabel* LLineValue;
    QLabel* LDateValue;
    QLabel* LNameValue;
    TStdBtn* BClose;
    QTimer* Timer;

private:
    // The photo of the event, else NOPIC.JPEG; a picture that cannot be read is traced and the
    // previous one stays.
    void loadPicture(const TLineEvent& event);
};

} // namespace tav
