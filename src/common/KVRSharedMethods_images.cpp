// Screenshots, blurring and layering for the picture that covers the application in the app switcher.
#include "common/KVRSharedMethods.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

// Widths of three successive box blurs whose result approximates a Gaussian of standard deviation
// `sigma` (three passes are within a few percent of the true curve and cost O(1) per pixel whatever
// the radius, where a direct kernel of a 20-point blur would need over a hundred taps per pixel).
std::array<int, 3> boxRadiiForGaussian(double sigma)
{
    constexpr int passes = 3;
    const double idealWidth = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int lower = int(std::floor(idealWidth));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double idealLowerCount = (12.0 * sigma * sigma - passes * lower * lower - 4.0 * passes * lower - 3.0 * passes)
                                   / (-4.0 * lower - 4.0);
    const int lowerCount = int(std::lround(idealLowerCount));
    std::array<int, 3> radii{};
    for (int i = 0; i < passes; ++i)
        radii[i] = ((i < lowerCount ? lower : upper) - 1) / 2;
    return radii;
}

// One box blur of radius `r` along a line of `count` pixels `stride` apart; pixels beyond the ends repeat
// the edge pixel. Works on the four 8-bit channels of premultiplied ARGB.
void boxBlurLine(const QRgb *source, QRgb *target, int count, qsizetype stride, int r)
{
    if (r <= 0 || count <= 0) {
        for (int i = 0; i < count; ++i)
            target[i * stride] = source[i * stride];
        return;
    }
    const int window = 2 * r + 1;
    auto at = [&](int i) { return source[qsizetype(std::clamp(i, 0, count - 1)) * stride]; };
    std::array<int, 4> sum{};
    auto add = [&](QRgb p, int sign) {
        sum[0] += sign * qAlpha(p);
        sum[1] += sign * qRed(p);
        sum[2] += sign * qGreen(p);
        sum[3] += sign * qBlue(p);
    };
    for (int i = -r; i <= r; ++i)
        add(at(i), 1);
    for (int i = 0; i < count; ++i) {
        target[i * stride] = qRgba((sum[1] + r) / window, (sum[2] + r) / window, (sum[3] + r) / window,
                                   (sum[0] + r) / window);
        add(at(i + r + 1), 1);
        add(at(i - r), -1);
    }
}

QImage gaussianBlur(const QImage &input, double sigma)
{
    QImage image = input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (sigma <= 0 || image.isNull())
        return image;
    const int w = image.width(), h = image.height();
    QImage scratch(w, h, QImage::Format_ARGB32_Premultiplied);
    const qsizetype rowStride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (int radius : boxRadiiForGaussian(sigma)) {
        auto *src = reinterpret_cast<QRgb *>(image.bits());
        auto *tmp = reinterpret_cast<QRgb *>(scratch.bits());
        for (int y = 0; y < h; ++y)
            boxBlurLine(src + y * rowStride, tmp + y * rowStride, w, 1, radius);
        for (int x = 0; x < w; ++x)
            boxBlurLine(tmp + x, src + x, h, rowStride, radius);
    }
    return image;
}

} // namespace

QImage KVRSharedMethods::screenShotOfWindow(QWidget *window)
{
    if (!window)
        return QImage();
    // The application's "screen" on the desktop is its window.
    QImage shot(window->size(), QImage::Format_ARGB32_Premultiplied);
    shot.setDevicePixelRatio(1.0);
    shot.fill(Qt::black);
    QPainter painter(&shot);
    window->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.end();
    return shot;
}

QImage KVRSharedMethods::blurredImageFromImageStrength(const QImage &image, double strength)
{
    if (image.isNull())
        return QImage();
    const double s = std::max(0.0, strength);
    const int inset = int(std::lround(s));
    const QRect kept(inset, inset, image.width() - 2 * inset, image.height() - 2 * inset);
    if (kept.width() <= 0 || kept.height() <= 0)
        return QImage();
    QImage result = gaussianBlur(image, s).copy(kept);
    result.setDevicePixelRatio(1.0);
    return result;
}

QImage KVRSharedMethods::blurredScreenshotOfWindowStrength(QWidget *window, double strength)
{
    return blurredImageFromImageStrength(screenShotOfWindow(window), strength);
}

QImage KVRSharedMethods::layerImageInterations(const QImage &image, qint64 count)
{
    if (count == 0 || image.isNull())
        return image;
    QImage layered(image.size(), QImage::Format_ARGB32_Premultiplied);
    layered.setDevicePixelRatio(image.devicePixelRatio());
    layered.fill(Qt::transparent);
    QPainter painter(&layered);
    const qint64 draws = 1 + (count > 0 ? std::min<qint64>(count, 10) : 0);
    for (qint64 i = 0; i < draws; ++i)
        painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return layered;
}
