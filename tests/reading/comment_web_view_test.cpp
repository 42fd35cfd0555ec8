// The single-post web view over the thread pipeline's data from the fake board, pushed as the thread
// view's "HTML" action pushes it, with the page in the real web engine.
#include "reading/thread_view_support.h"

#include "common/ZVWebViewController.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_view.h"
#include "media/KVRWebMViewController.h"
#include "reading/KVRCommentWebViewController.h"

using namespace threadview;

namespace {

QVariantList posts(int count)
{
    QVariantList out;
    for (int i = 0; i < count; ++i) {
        QVariantMap p;
        p.insert(QStringLiteral("no"), 1000 + i);
        p.insert(QStringLiteral("resto"), i == 0 ? 0 : 1000);
        p.insert(QStringLiteral("time"), 1399000000 + i);
        p.insert(QStringLiteral("name"), QStringLiteral("Anonymous"));
        QString com = QStringLiteral("Post number %1").arg(i);
        if (i == 1)
            com = QStringLiteral("<a href=\"#p1003\" class=\"quotelink\">&gt;&gt;1003</a><br>"
                                 "<a href=\"/g/thread/77#p1002\" class=\"quotelink\">&gt;&gt;&gt;/g/77</a><br>"
                                 "QLC and RLC and POSTDATA stay words <s>hidden</s>");
        p.insert(QStringLiteral("com"), com);
        if (i % 2 == 0) {
            p.insert(QStringLiteral("tim"), 1399022071123LL);
            p.insert(QStringLiteral("ext"), QStringLiteral(".png"));
            p.insert(QStringLiteral("filename"), QStringLiteral("picture%1").arg(i));
            p.insert(QStringLiteral("fsize"), 20480);
            p.insert(QStringLiteral("w"), 400);
            p.insert(QStringLiteral("h"), 300);
        }
        out << p;
    }
    return out;
}

struct Loaded : KVRThreadDataSourceDelegate {
    int loads = 0;
    void dataSourceReceivedPosts(KVRThreadDataSource *) override { ++loads; }
};

class CommentWebViewTest : public ThreadViewTest
{
protected:
    KVRCommentWebViewController *open(int count, int row, bool locked = false, bool sticky = false)
    {
        serve(QStringLiteral("1000"), posts(count), "Sun, 13 Dec 2026 10:00:00 GMT");
        dataSource = std::make_unique<KVRThreadDataSource>(QStringLiteral("g"), QStringLiteral("1000"));
        dataSource->setDelegate(&loaded);
        dataSource->loadPosts();
        EXPECT_TRUE(waitUntil([&] { return loaded.loads == 1; }, 110000));
        auto *screen = new KVRCommentWebViewController;
        screen->setThreadIdentifier(QStringLiteral("1000"));
        screen->setThreadLocked(locked);
        screen->setThreadStickied(sticky);
        screen->setDetailItem({dataSource->comments(), row, dataSource->identifiers().value(row), dataSource->identifiers(),
                               QStringLiteral("g")});
        screen->setHidesBottomBarWhenPushed(true);
        nav->pushViewController(screen, false);
        return screen;
    }
    void TearDown() override
    {
        if (dataSource)
            dataSource->setDelegate(nullptr);
        ThreadViewTest::TearDown();
    }

    static QString evaluate(KVRCommentWebViewController *s, const QString &script)
    {
        QString result;
        bool done = false;
        s->commentWebView()->evaluateJavaScript(script, [&](const QString &r) {
            result = r;
            done = true;
        });
        EXPECT_TRUE(waitUntil([&] { return done; }, 15000));
        return result;
    }
    static bool pageShows(KVRCommentWebViewController *s, const QString &text)
    {
        return waitUntil([&] { return evaluate(s, QStringLiteral("document.body ? document.body.innerText : ''")).contains(text); }, 30000);
    }
    static void tap(ui::Button *b)
    {
        b->sendActionsForControlEvent(ui::ControlEvent::TouchDown);
        b->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    }

    Loaded loaded;
    std::unique_ptr<KVRThreadDataSource> dataSource;
};

} // namespace

TEST_F(CommentWebViewTest, ShowsThePostWithItsCounterThumbnailAndDetails)
{
    KVRCommentWebViewController *s = open(4, 0, true, true);
    EXPECT_EQ(s->buttonCountLabel()->text(), QStringLiteral("1/4"));
    EXPECT_FALSE(s->previousPostButton()->isEnabled());
    EXPECT_TRUE(s->nextPostButton()->isEnabled());
    EXPECT_EQ(s->postDetails()->text(), QStringLiteral("picture0.png\n(%1, 400x300)").arg(dataSource->comments().at(0)->fileSize()));
    EXPECT_DOUBLE_EQ(s->thumbnailPreview()->alpha(), 1.0);
    ASSERT_TRUE(pageShows(s, QStringLiteral("Post number 0")));
    EXPECT_TRUE(pageShows(s, QStringLiteral("No.1000")));
    // The opening post of a locked, sticky thread: both icons and the name indented by 5.
    const QString page = s->pageHTML();
    EXPECT_TRUE(page.contains(QStringLiteral("class=\"lockIcon retina\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("class=\"stickyIcon retina\"")));
    EXPECT_TRUE(page.contains(QStringLiteral("padding-left:5px;")));
    EXPECT_FALSE(page.contains(QStringLiteral("userIdentifier\" style"))) << "no poster ID, no badge";
    EXPECT_FALSE(page.contains(QStringLiteral("class=\"capcodeFlair"))) << "capcode 0, no capcode picture";
    ASSERT_EVENTUALLY(!s->thumbnailPreview()->image().isNull());
    lumaret::test::pumpEvents(300);
    window->grab().save(lumaret::test::outputPath(QStringLiteral("single-post-web-view.png")));

    // The next post: no icons, and a text post hides the top bar.
    tap(s->nextPostButton());
    EXPECT_EQ(s->buttonCountLabel()->text(), QStringLiteral("2/4"));
    EXPECT_FALSE(s->pageHTML().contains(QStringLiteral("lockIcon")));
    EXPECT_TRUE(s->pageHTML().contains(QStringLiteral("padding-left:0px;")));
    EXPECT_EQ(s->postDetails()->text(), QStringLiteral("<no image>"));
    EXPECT_EQ(s->topViewMargin(), -KVRCommentWebViewController::kTopViewSize);
    EXPECT_DOUBLE_EQ(s->thumbnailPreview()->alpha(), 0.4);
}

TEST_F(CommentWebViewTest, PlaceholderWordsInACommentStayWordsAndSpoilersReachThePage)
{
    KVRCommentWebViewController *s = open(4, 1);
    const QString page = s->pageHTML();
    EXPECT_TRUE(page.contains(QStringLiteral("QLC and RLC and POSTDATA stay words")));
    EXPECT_EQ(page.count(QStringLiteral("No.1001")), 1) << "the header is put in once";
    EXPECT_TRUE(page.contains(QStringLiteral("<s>hidden</s>")));
    EXPECT_FALSE(page.contains(QStringLiteral("BACKRGOUNDCOLOR"))) << "the template's own placeholders are all filled";
    ASSERT_TRUE(pageShows(s, QStringLiteral("stay words")));
}

TEST_F(CommentWebViewTest, StepsToBothEndsAndNoFurther)
{
    KVRCommentWebViewController *s = open(4, 0);
    tap(s->previousPostButton());
    EXPECT_EQ(s->currentRow(), 0) << "past the start nothing changes";
    for (int i = 0; i < 5; ++i)
        tap(s->nextPostButton());
    EXPECT_EQ(s->currentRow(), 3);
    EXPECT_EQ(s->buttonCountLabel()->text(), QStringLiteral("4/4"));
    EXPECT_FALSE(s->nextPostButton()->isEnabled());
    EXPECT_TRUE(s->previousPostButton()->isEnabled());
    EXPECT_EQ(s->postID(), QStringLiteral("1003"));
    ASSERT_TRUE(pageShows(s, QStringLiteral("Post number 3")));

    // Released outside: no step.
    s->navigationButtonsDown(s->previousPostButton());
    s->navigationButtonsTouchUpOutside(s->previousPostButton());
    EXPECT_EQ(s->currentRow(), 3);
    EXPECT_FALSE(s->isRepeating());
}

TEST_F(CommentWebViewTest, HoldingAButtonStepsAgainAndAgainUntilReleased)
{
    KVRCommentWebViewController *s = open(40, 0);
    s->navigationButtonsDown(s->nextPostButton());
    EXPECT_EQ(s->currentRow(), 0) << "a press alone does not step";
    ASSERT_TRUE(waitUntil([&] { return s->currentRow() >= 7; }, 20000));
    s->navigationButtonsTouchUpInside(s->nextPostButton());
    const int reached = s->currentRow();
    EXPECT_FALSE(s->isRepeating());
    lumaret::test::pumpEvents(700);
    EXPECT_EQ(s->currentRow(), reached) << "released: no more steps, and the release itself adds none";
}

TEST_F(CommentWebViewTest, PostLinksMoveThePageAndWebLinksOpenTheBrowser)
{
    KVRCommentWebViewController *s = open(4, 1);
    ASSERT_TRUE(pageShows(s, QStringLiteral("stay words")));
    // A link to a post of this thread.
    evaluate(s, QStringLiteral("document.links[0].click()"));
    ASSERT_TRUE(waitUntil([&] { return s->currentRow() == 3; }, 10000));
    EXPECT_EQ(s->buttonCountLabel()->text(), QStringLiteral("4/4"));

    // A link to another thread does nothing, even though this thread has a 1002.
    s->loadPageAtIndex(1);
    ASSERT_TRUE(pageShows(s, QStringLiteral("stay words")));
    evaluate(s, QStringLiteral("document.links[1].click()"));
    lumaret::test::pumpEvents(800);
    EXPECT_EQ(s->currentRow(), 1);

    // A web address opens the in-app browser; the page stays.
    EXPECT_FALSE(s->webViewShouldStartLoadWithRequest(s->commentWebView(), QUrl(QStringLiteral("https://example.org/")),
                                                      web::NavigationType::LinkClicked));
    EXPECT_NE(qobject_cast<ZVModalWebViewController *>(nav->presentedViewController()), nullptr);
    EXPECT_EQ(s->currentRow(), 1);
}

TEST_F(CommentWebViewTest, TheCounterOpensThePlayerThatSaysThereIsNoVideoAndTheTimerStopsWithTheScreen)
{
    KVRCommentWebViewController *s = open(10, 0);
    s->VLC();
    auto *playerNav = qobject_cast<ui::NavigationController *>(nav->presentedViewController());
    ASSERT_NE(playerNav, nullptr);
    auto *player = qobject_cast<KVRWebMViewController *>(playerNav->topViewController());
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(player->messageLabel());
    ASSERT_EVENTUALLY(player->messageLabel()->isVisible());
    EXPECT_EQ(player->messageLabel()->text(), QStringLiteral("There is no video to play."));
    nav->dismissViewController(false);
    ASSERT_EVENTUALLY(nav->presentedViewController() == nullptr);
    s->navigationButtonsDown(s->nextPostButton());
    EXPECT_TRUE(s->isRepeating());
    QPointer<KVRCommentWebViewController> gone(s);
    nav->popViewController(false);
    ASSERT_EVENTUALLY(gone.isNull());
    lumaret::test::pumpEvents(700);   // a timer left running would call a screen that is gone
}
