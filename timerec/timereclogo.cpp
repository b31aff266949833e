/*
 * Paints a clock and a time card into an image in memory and saves it as a bitmap file.
 * DefaultTimeRecLogo works with fixed pixel coordinates and paints later shapes over earlier ones,
 * so the order of its drawing calls matters. WriteDefaultTimeRecLogo prepares the folder and
 * stores the result.
 */
#include "timerec/timereclogo.h"

#include "timerec/timerecsettings.h"

#include <QDir>
#include <QPainter>

#include <cmath>
#include <numbers>

namespace tav {

QImage DefaultTimeRecLogo()
{
    QImage img(150, 80, QImage::Format_RGB32);
    img.fill(QColor(0, 0, 255)); // the background's default colour
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The clock: a white face with twelve marks, the hands at ten past eight.
    const QPointF centre(40, 40);
    p.setPen(QPen(QColor(20, 20, 90), 3));
    p.setBrush(Qt::white);
    p.drawEllipse(centre, 30, 30);
    for (int h = 0; h < 12; ++h) {
        // The angle runs clockwise from twelve, 30 degrees per mark. As y grows downwards, the
        // cosine is negated: h = 3 gives the point straight to the right of the centre.
        const double a = h * std::numbers::pi / 6.0;
        const double inner = h % 3 == 0 ? 21.0 : 24.0;
        p.setPen(QPen(QColor(20, 20, 90), h % 3 == 0 ? 3 : 1.5));
        p.drawLine(centre + QPointF(inner * std::sin(a), -inner * std::cos(a)),
                   centre + QPointF(27.0 * std::sin(a), -27.0 * std::cos(a)));
    }
    const auto hand = [&](double angle, double length, double width, const QColor& colour) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(centre, centre + QPointF(length * std::sin(angle), -length * std::cos(angle)));
    };
    // The hour hand moves on with the minutes: 8 1/6 hours times 30 degrees is 245 degrees. The
    // minute hand stands at 10 times 6, or 60 degrees.
    hand((8.0 + 10.0 / 60.0) * std::numbers::pi / 6.0, 15, 4, QColor(20, 20, 90));
    hand(10.0 * std::numbers::pi / 30.0, 23, 2.5, QColor(20, 20, 90));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 30, 30));
    p.drawEllipse(centre, 3, 3);
    // The time card: a white card with stamped lines, green for come, red for go.
    p.setBrush(Qt::white);
    p.setPen(QPen(QColor(20, 20, 90), 2));
    p.drawRoundedRect(QRectF(84, 12, 52, 58), 4, 4);
    for (int row = 0; row < 4; ++row) {
        // The bars start at 24, 36, 48 and 60; the last ends at 65, inside the card's lower edge
        // at 70.
        const double y = 24 + row * 12;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 160, 60));
        p.drawRect(QRectF(90, y, 18, 5));
        p.setBrush(row < 3 ? QColor(200, 30, 30) : QColor(210, 210, 210));
        p.drawRect(QRectF(112, y, 18, 5));
    }
    return img;
}

QString WriteDefaultTimeRecLogo(const QString& folder)
{
    const QString path = QDir(folder).filePath(TimeRecDefaultLogo);
    // mkpath also succeeds for a folder that exists already. The picture is drawn only once the
    // folder is there.
    if (!QDir().mkpath(folder) || !DefaultTimeRecLogo().save(path, "BMP"))
        return path;
    return QString();
}

} // namespace tav
