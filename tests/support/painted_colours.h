#pragma once

// How much of a stretch of a picture is painted in a colour: what a reader sees of a control's colours.
#include <QColor>
#include <QImage>
#include <QRect>

#include <cstdlib>

namespace lumaret::test {

// The share (0 to 1) of the pixels of `area` within `tolerance` of `colour` in every channel.
inline double shareOfPixelsNear(const QImage &picture, const QRect &area, const QColor &colour, int tolerance = 24)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty())
        return 0;
    qint64 near = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance
                && std::abs(qBlue(p) - colour.blue()) <= tolerance)
                ++near;
        }
    return double(near) / double(qint64(r.width()) * r.height());
}

} // namespace lumaret::test
