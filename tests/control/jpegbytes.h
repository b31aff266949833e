#pragma once
// Person photos for the tests: a picture as the JPEG bytes that tblpersimg keeps.
#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace tav::test {

inline QByteArray JpegBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "JPEG", 95);
    return bytes;
}

// A photo of one colour.
inline QByteArray JpegBytes(int width, int height, const QColor& colour) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(colour);
    return JpegBytes(img);
}

} // namespace tav::test
