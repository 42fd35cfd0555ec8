#pragma once

// How much of a stretch of a picture is painted in a colour: what a reader sees of a control's colours.
#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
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

// WCAG 2 relative luminance and contrast ratio of two opaque colours.
inline double relativeLuminance(const QColor &c)
{
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

inline double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The painted colour inside `area` that stands out most against `against`: the core of what is drawn.
inline QColor mostContrastingPixel(const QImage &picture, const QRect &area, const QColor &against)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const QRect r = area.intersected(image.rect());
    QColor best = against;
    double bestRatio = 1;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double ratio = contrastRatio(c, against);
            if (ratio > bestRatio) {
                best = c;
                bestRatio = ratio;
            }
        }
    return best;
}

} // namespace lumaret::test
