/*
 * Shows the photo and data of a key event in a small tool window that stays on top. ShowEvent
 * fills the labels, loads the photo and restarts the close timer, so one window serves one event
 * after another. The picture area keeps the full image and scales it anew at each paint.
 */
#include "control/forms/personimg.h"

#include "foundation/forms/kitcontrols.h"
#include "foundation/messages.h"

#include <QFile>
#include <QGridLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace tav {

TPictureArea::TPictureArea(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Image"));
    setMinimumSize(120, 120);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TPictureArea::SetPicture(const QImage& picture) {
    // The image is kept at its full size; shrinking it here would lose detail when the window is
    // enlarged later.
    m_picture = picture;
    update();
}

void TPictureArea::paintEvent(QPaintEvent*) {
    // The target is worked out from the present size at each paint, so the photo follows a resized
    // window. An empty target leaves the area blank.
    const QRect target = PictureBounds();
    if (target.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_picture);
}

TFImg::TFImg(QWidget* parent) : TSizeFormIcon(parent) {
    setObjectName(QStringLiteral("FImg"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    resize(320, 420);

    auto* main = new QVBoxLayout(this);
    Image = new TPictureArea(this);
    main->addWidget(Image, 1);

    auto* info = new QWidget(this);
    info->setObjectName(QStringLiteral("PInfo"));
    auto* grid = new QGridLayout(info);
    grid->setContentsMargins(0, 0, 0, 0);
    // Adds one row with a caption and a bold value label, and returns the label so that ShowEvent
    // can fill it.
    const auto value = [&](const char* name, int row, const QString& caption) {
        grid->addWidget(new TSLabel(caption, info), row, 0);
        auto* v = new QLabel(info);
        v->setObjectName(QString::fromLatin1(name));
        QFont bold = v->font();
        bold.setBold(true);
        v->setFont(bold);
        grid->addWidget(v, row, 1);
        return v;
    };
    LZelValue = value("LZelValue", 0, QStringLiteral("Steuerung"));
    LLineValue = value("LLineValue", 1, QStringLiteral("Linie"));
    LDateValue = value("LDateValue", 2, QStringLiteral("Datum"));
    LNameValue = value("LNameValue", 3, QStringLiteral("Name"));
    grid->setColumnStretch(1, 1);
    BClose = new TStdBtn(QStringLiteral("Schließen"), info);
    BClose->setObjectName(QStringLiteral("BClose"));
    grid->addWidget(BClose, 3, 2, Qt::AlignRight | Qt::AlignBottom);
    main->addWidget(info);

    Timer = new QTimer(this);
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, &QWidget::close);
    connect(BClose, &QPushButton::clicked, this, &QWidget::close);
}

void TFImg::loadPicture(const TLineEvent& event) {
    QImage picture;
    QString source;
    if (event.HasPhoto) {
        // source serves only the trace text: the person's id for a photo from the event, the file
        // name for the substitute picture.
        source = event.PersId;
        picture = QImage::fromData(event.Photo, "JPEG");
    } else {
        source = NoPictureFileName();
        QFile file(source);
        if (file.open(QIODevice::ReadOnly))
            picture = QImage::fromData(file.readAll(), "JPEG");
    }
    // fromData gives a null image for damaged or empty data, and a file that could not be opened
    // leaves picture null as well, so this one test covers all these cases.
    if (picture.isNull()) {
        DebugTrace(QStringLiteral("Fehler beim Laden des Bildes.|%"), source);
        return;
    }
    Image->SetPicture(picture);
}

void TFImg::ShowEvent(const TLineEvent& event) {
    try {
        setWindowTitle(event.Caption);
        // The countdown of the previous event is stopped first, or it could close the window early
        // for the new one. With a timeout of 10 the timer runs 10 * 1000 ms; with 0 the window
        // stays until it is closed.
        Timer->stop();
        const int seconds = PictureTimeoutSeconds();
        if (seconds > 0)
            Timer->start(seconds * 1000);
        LZelValue->setText(event.ZelId);
        LDateValue->setText(event.TimeText());
        LNameValue->setText(event.Name);
        loadPicture(event);
        LLineValue->setText(event.LineName);
        show();
        raise();
    } catch (const std::exception& e) {
        DebugTrace(QStringLiteral("%"), QString::fromLocal8Bit(e.what()));
    }
}

} // namespace tav
