// Work a window leaves until its first frame is on screen, and pictures drawn ahead on a worker.
#include "support/test_app.h"

#include "platform/ui/image.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSvgRenderer>
#include <QGuiApplication>
#include <QThreadPool>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

using namespace ui;
using lumaret::test::waitUntil;

namespace {

// Counts the paints delivered to widgets.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            ++paints;
        return false;
    }
};

} // namespace

TEST(FirstFrame, WorkWaitsForTheFirstPaintAndLaterWorkRunsAtTheNextTurn)
{
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    Window window;
    std::vector<int> paintsSeen;
    window.afterFirstFrame([&] { paintsSeen.push_back(counter.paints); });
    window.afterFirstFrame([&] { paintsSeen.push_back(counter.paints); });
    // Nothing runs inside the call, nor before the window is shown.
    EXPECT_TRUE(paintsSeen.empty());
    QCoreApplication::processEvents();
    EXPECT_TRUE(paintsSeen.empty());
    EXPECT_FALSE(window.hasShownFirstFrame());

    window.makeKeyAndVisible();
    ASSERT_TRUE(waitUntil([&] { return paintsSeen.size() == 2u; }));
    EXPECT_TRUE(window.hasShownFirstFrame());
    EXPECT_GT(paintsSeen[0], 0) << "ran before the window painted";
    EXPECT_GT(paintsSeen[1], 0);

    // Once the frame is shown, work asked for runs at the next turn, not inside the call.
    bool later = false;
    window.afterFirstFrame([&] { later = true; });
    EXPECT_FALSE(later);
    EXPECT_TRUE(waitUntil([&] { return later; }));
    // Each piece of work runs once.
    lumaret::test::pumpEvents(50);
    EXPECT_EQ(paintsSeen.size(), 2u);
    qApp->removeEventFilter(&counter);
}

// The title goes with the window when it is made: set after, the window manager would show the bare
// application name first and the X server be asked again while it maps the window.
TEST(FirstFrame, AWindowIsShownWithTheTitleOfTheScreenInFront)
{
    Window window;
    auto *screen = new ViewController;
    screen->setTitle(QStringLiteral("Boards"));
    window.setRootViewController(screen);
    window.makeKeyAndVisible();
    EXPECT_EQ(window.windowTitle().toStdString(),
              (QStringLiteral("Boards \u2014 ") + QGuiApplication::applicationDisplayName()).toStdString());
}

TEST(FirstFrame, AWindowThatNeverPaintsRunsTheWorkAllTheSame)
{
    Window window;  // never shown
    bool ran = false;
    window.afterFirstFrame([&] { ran = true; });
    EXPECT_TRUE(waitUntil([&] { return ran; }));
}

TEST(FirstFrame, APictureAskedForOnSeveralThreadsAtOnceIsDrawnOnce)
{
    // Drawn ahead on a worker while this thread and others ask for it too: all get the one drawing.
    prefetchImagesNamed({QStringLiteral("Clover"), QStringLiteral("Settings-Selected")});
    std::vector<QImage> got(6);
    for (int i = 0; i < 6; ++i)
        QThreadPool::globalInstance()->start([&, i] {
            got[size_t(i)] = imageNamed(i % 2 ? QStringLiteral("Clover") : QStringLiteral("Settings-Selected"));
        });
    const QImage clover = imageNamed(QStringLiteral("Clover"));
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_FALSE(clover.isNull());
    const QImage settings = imageNamed(QStringLiteral("Settings-Selected"));
    ASSERT_FALSE(settings.isNull());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(got[size_t(i)].cacheKey(), (i % 2 ? clover : settings).cacheKey()) << i;
    EXPECT_TRUE(imageNamed(QStringLiteral("NoSuchPicture")).isNull());
}

TEST(FirstFrame, ABundleSvgIsDrawnAtTwiceItsSizeAsTheSvgLibraryDrawsIt)
{
    const QImage clover = imageNamed(QStringLiteral("Clover-Selected"));
    ASSERT_FALSE(clover.isNull());
    QSvgRenderer reference(QStringLiteral(":/bundle/images/Clover-Selected.svg"));
    ASSERT_TRUE(reference.isValid());
    const QSize size = reference.defaultSize() * 2;
    QImage expected(size, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    reference.render(&painter);
    painter.end();
    EXPECT_EQ(clover.size(), size);
    EXPECT_EQ(clover.devicePixelRatio(), 2.0);
    EXPECT_EQ(clover.format(), QImage::Format_ARGB32_Premultiplied);
    int differing = 0, painted = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb a = clover.pixel(x, y), b = expected.pixel(x, y);
            painted += qAlpha(a) > 0;
            differing += std::abs(qAlpha(a) - qAlpha(b)) > 2 || std::abs(qRed(a) - qRed(b)) > 2
                || std::abs(qGreen(a) - qGreen(b)) > 2 || std::abs(qBlue(a) - qBlue(b)) > 2;
        }
    EXPECT_GT(painted, size.width() * size.height() / 20);
    EXPECT_EQ(differing, 0);
}

