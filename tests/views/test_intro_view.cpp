#include "platform/ui/button.h"
#include "platform/views/intro_view.h"
#include "support/test_app.h"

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

TEST(IntroView, TakesTheArrowKeysWhenItComesOnScreen)
{
    QWidget window;
    window.resize(320, 480);
    auto *elsewhere = new QLineEdit(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    elsewhere->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), elsewhere);
    auto *intro = new IntroView(QRectF(0, 0, 320, 480));
    intro->buildWithPages(threePages());
    intro->setParent(&window);
    intro->show();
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
