#pragma once
// The logo the time-recording program shows at the right of its background by default
// (TimeRecDefaultLogo in the program folder), drawn by our own code at build time.
#include <QImage>
#include <QString>

namespace tav {

// A clock beside a time card on the program's default blue.
QImage DefaultTimeRecLogo();
// Writes it as TimeRecDefaultLogo (BMP) into `folder`; the path that could not be written, else empty.
QString WriteDefaultTimeRecLogo(const QString& folder);

} // namespace tav
