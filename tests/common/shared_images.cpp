// The app-switcher cover: window screenshot, Gaussian blur with its cropped rim, and image layering.
#include "common/KVRSharedMethods.h"

#include <QPainter>
#include <QWidget>
#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(SharedImages, ScreenshotDrawsTheWindowOverBlackAtItsOwnSize)
{
    QWidget window;
    window.resize(120, 80);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(200, 30, 40));
    window.setPalette(palette);
    QWidget child(&window);
    child.setGeometry(10, 10, 30, 20);
    child.setAutoFillBackground(true);
    palette.setColor(QPalette::Window, QColor(20, 200, 40));
    child.setPalette(palette);

    const QImage shot = KVRSharedMethods::screenShotOfWindow(&window);
    EXPECT_EQ(shot.size(), QSize(120, 80));
    EXPECT_EQ(shot.devicePixelRatio(), 1.0);
    EXPECT_EQ(QColor(shot.pixel(100, 60)), QColor(200, 30, 40));
    EXPECT_EQ(QColor(shot.pixel(20, 20)), QColor(20, 200, 40));
    EXPECT_TRUE(KVRSharedMethods::screenShotOfWindow(nullptr).isNull());
}

TEST(SharedImages, BlurFollowsAGaussianProfileAndCropsItsRim)
{
    // Left half black, right half white: across the edge a Gaussian blur of sigma s gives 255 * Phi(d / s).
    const int w = 200, h = 40;
    const double sigma = 6;
    QImage step(w, h, QImage::Format_RGB32);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            step.setPixel(x, y, x < w / 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));

    const QImage blurred = KVRSharedMethods::blurredImageFromImageStrength(step, sigma);
    ASSERT_EQ(blurred.size(), QSize(w - 12, h - 12));
    const int row = blurred.height() / 2;
    for (int d : {-12, -6, -3, 0, 3, 6, 12}) {
        const double xCentre = w / 2 + d + 0.5;          // pixel centre relative to the edge at w/2
        const double expected = 255 * 0.5 * std::erfc(-(xCentre - w / 2) / (sigma * std::sqrt(2.0)));
        const int x = w / 2 + d - 6;                      // the crop moves everything by the strength
        EXPECT_NEAR(qRed(blurred.pixel(x, row)), expected, 14) << "distance " << d;
    }
    // Far from the edge the colours are untouched, also at the cropped border.
    EXPECT_EQ(qRed(blurred.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(blurred.pixel(blurred.width() - 1, blurred.height() - 1)), 255);

    EXPECT_TRUE(KVRSharedMethods::blurredImageFromImageStrength(step, 20).isNull()); // nothing left inside the rim
    EXPECT_EQ(KVRSharedMethods::blurredImageFromImageStrength(step, 0).size(), step.size());
}

TEST(SharedImages, LayeringDrawsTheImageAtMostElevenTimes)
{
    QImage faint(8, 8, QImage::Format_ARGB32_Premultiplied);
    faint.fill(QColor(0, 0, 0, 26)); // about 10% opaque
    auto alphaAfter = [&](qint64 count) { return qAlpha(KVRSharedMethods::layerImageInterations(faint, count).pixel(4, 4)); };
    auto expectedAlpha = [](int draws) { return 255 * (1 - std::pow(1 - 26 / 255.0, draws)); };

    const QImage same = KVRSharedMethods::layerImageInterations(faint, 0);
    EXPECT_EQ(same.cacheKey(), faint.cacheKey());
    EXPECT_NEAR(alphaAfter(-3), expectedAlpha(1), 2);
    EXPECT_NEAR(alphaAfter(1), expectedAlpha(2), 2);
    EXPECT_NEAR(alphaAfter(2), expectedAlpha(3), 2);
    EXPECT_NEAR(alphaAfter(10), expectedAlpha(11), 3);
    EXPECT_EQ(alphaAfter(50), alphaAfter(10));
    EXPECT_EQ(KVRSharedMethods::layerImageInterations(faint, 2).size(), faint.size());
}

} // namespace
