#include "platform/ui/button.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/views/intro_view.h"
#include "support/painted_colours.h"
#include "support/test_app.h"
#include "theme/KVRColours.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace views;

namespace {

struct Finish : IntroViewDelegate
{
    std::vector<IntroFinishType> calls;
    void introDidFinish(IntroView *, IntroFinishType type) override { calls.push_back(type); }
};

std::vector<IntroPage> threePages()
{
    std::vector<IntroPage> pages(3);
    pages[0].title = QStringLiteral("Boards");
    pages[1].title = QStringLiteral("Threads");
    pages[2].title = QStringLiteral("Media");
    return pages;
}

} // namespace

TEST(IntroView, GoingOnPastTheLastPageFinishesOnceWithTypeZero)
{
    IntroView intro(QRectF(0, 0, 320, 480));
    Finish delegate;
    intro.setDelegate(&delegate);
    intro.buildWithPages(threePages());
    intro.show();

    EXPECT_EQ(intro.currentPageTitle(), QStringLiteral("Boards"));
    QTest::keyClick(&intro, Qt::Key_Left); // nothing before the first page
    EXPECT_EQ(intro.currentPageIndex(), 0);
    QTest::keyClick(&intro, Qt::Key_Right);
    QTest::keyClick(&intro, Qt::Key_Right);
    EXPECT_EQ(intro.currentPageTitle(), QStringLiteral("Media"));
    EXPECT_TRUE(delegate.calls.empty());

    QTest::keyClick(&intro, Qt::Key_Right);
    QTest::keyClick(&intro, Qt::Key_Right);
    intro.skip();
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(int(delegate.calls[0]), 0);
}

TEST(IntroView, SkipSkipsAndNextPagesThenFinishes)
{
    // Skip on the first page finishes as skipped.
    {
        IntroView intro(QRectF(0, 0, 320, 480));
        Finish delegate;
        intro.setDelegate(&delegate);
        intro.buildWithPages(threePages());
        intro.show();
        intro.layoutIfNeeded();
        EXPECT_NE(intro.leftSkipButton()->currentTitle(), intro.nextButton()->currentTitle());
        QTest::mouseClick(intro.leftSkipButton(), Qt::LeftButton);
        ASSERT_EQ(delegate.calls.size(), 1u);
        EXPECT_EQ(int(delegate.calls[0]), 1);
        EXPECT_EQ(intro.currentPageIndex(), 0);
    }
    // Next goes page by page; on the last page it says so and finishes as going past it does.
    IntroView intro(QRectF(0, 0, 320, 480));
    Finish delegate;
    intro.setDelegate(&delegate);
    intro.buildWithPages(threePages());
    intro.setButtonTitles(QStringLiteral("Skip"), QStringLiteral("Next"), QStringLiteral("Done"));
    intro.show();
    intro.layoutIfNeeded();
    for (int page = 0; page < 2; ++page) {
        EXPECT_EQ(intro.nextButton()->currentTitle(), QStringLiteral("Next"));
        EXPECT_TRUE(intro.leftSkipButton()->isVisibleTo(&intro));
        QTest::mouseClick(intro.nextButton(), Qt::LeftButton);
        EXPECT_EQ(intro.currentPageIndex(), page + 1);
    }
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_EQ(intro.nextButton()->currentTitle(), QStringLiteral("Done"));
    EXPECT_FALSE(intro.leftSkipButton()->isVisibleTo(&intro));
    QTest::mouseClick(intro.nextButton(), Qt::LeftButton);
    ASSERT_EQ(delegate.calls.size(), 1u);
    EXPECT_EQ(int(delegate.calls[0]), 0);
}

// The pager's screen, presented over a screen whose field has the keys, gives the pager the keys by the
// kit's rule: the arrows page it at once.
TEST(IntroView, TakesTheArrowKeysWhenItComesOnScreen)
{
    ui::Window window;
    window.resize(320, 480);
    auto *under = new ui::ViewController;
    auto *elsewhere = new QLineEdit(under->view());
    window.setRootViewController(under);
    window.makeKeyAndVisible();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    elsewhere->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), elsewhere);
    auto *screen = new ui::ViewController;
    auto *intro = new IntroView(QRectF(0, 0, 320, 480));
    intro->buildWithPages(threePages());
    screen->view()->addSubview(intro);
    under->presentViewController(screen, false);
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return QApplication::focusWidget() == intro; }));
    // The keys go where the focus is, as they do for a user.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(intro->currentPageIndex(), 1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(intro->currentPageIndex(), 0);
}

TEST(IntroView, ASwipeMovesBetweenPages)
{
    IntroView intro(QRectF(0, 0, 320, 480));
    intro.buildWithPages(threePages());
    intro.show();
    QTest::mousePress(&intro, Qt::LeftButton, {}, QPoint(250, 200));
    QTest::mouseMove(&intro, QPoint(150, 202));
    QTest::mouseRelease(&intro, Qt::LeftButton, {}, QPoint(60, 205));
    EXPECT_EQ(intro.currentPageIndex(), 1);
    QTest::mousePress(&intro, Qt::LeftButton, {}, QPoint(60, 200));
    QTest::mouseMove(&intro, QPoint(150, 202));
    QTest::mouseRelease(&intro, Qt::LeftButton, {}, QPoint(250, 205));
    EXPECT_EQ(intro.currentPageIndex(), 0);
}

// The page dots as the tutorial colours them in each scheme (the other pages' dots in the background's
// colour, the current one in the text colour): every dot is painted, by the WCAG formula, at least 3:1
// from the background, so the reader sees how many pages there are.
TEST(IntroView, EveryPageDotShowsOnTheBackgroundOfEveryScheme)
{
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(KVRColours::themeNameForScheme(scheme).toStdString());
        const QColor background = KVRColours::backgroundColourWithColourScheme(scheme);
        const QColor label = KVRColours::labelTextColorWithColourScheme(scheme);
        IntroView intro(QRectF(0, 0, 320, 480));
        intro.setBackgroundColor(background);
        intro.buildWithPages(threePages());
        intro.setPageIndicatorTintColor(background);
        intro.setCurrentPageIndicatorTintColor(label);
        intro.show();
        const QImage shot = intro.grab().toImage();
        // The columns of the bottom bar's middle where something reads 3:1 from the background.
        std::vector<int> inked;
        for (int x = 120; x < 200; ++x)
            for (int y = shot.height() - 80; y < shot.height(); ++y)
                if (lumaret::test::contrastRatio(shot.pixelColor(x, y), background) >= 3.0) {
                    inked.push_back(x);
                    break;
                }
        int dots = 0;
        for (std::size_t i = 0; i < inked.size(); ++i)
            if (i == 0 || inked[i] - inked[i - 1] > 2)
                ++dots;
        EXPECT_EQ(dots, 3);
        EXPECT_TRUE(shot.copy(100, shot.height() - 80, 120, 80)
                        .save(lumaret::test::outputPath(QStringLiteral("intro-dots-scheme-%1.png").arg(scheme))));
    }
}
