// The single-post web view over the thread pipeline's data from the fake board, pushed as the thread
// view's "HTML" action pushes it, with the page in the real web engine.
#include "reading/thread_view_support.h"
#include "support/busy_load.h"
#include "support/event_counter.h"
#include "support/real_desktop.h"
#include "support/web_input.h"

#include "common/ZVWebViewController.h"
#include "platform/ui/animation.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_view.h"
#include "platform/text/link_detection.h"
#include "platform/web/web_view.h"
#include "media/KVRWebMViewController.h"
#include "reading/KVRCommentWebViewController.h"
#include "reading/KVRPostViewController.h"
#include "reading/KVRThreadViewHooks.h"
#include "platform/foundation/bundle.h"
#include "theme/KVRColours.h"

#include <algorithm>
#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>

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
    KVRCommentWebViewController *open(int count, int row, bool locked = false, bool sticky = false, bool animated = false)
    {
        return openWith(posts(count), row, locked, sticky, animated);
    }
    KVRCommentWebViewController *openWith(const QVariantList &thread, int row, bool locked = false, bool sticky = false,
                                          bool animated = false)
    {
        serve(QStringLiteral("1000"), thread, "Sun, 13 Dec 2026 10:00:00 GMT");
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
        nav->pushViewController(screen, animated);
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
        const lumaret::test::ScriptAnswer answer = lumaret::test::runScript(*s->commentWebView(), script);
        EXPECT_TRUE(answer.came);
        return answer.text;
    }
    // While the engine lays out a big page a script may answer late: that is only "not yet" here.
    static bool pageShows(KVRCommentWebViewController *s, const QString &text, int timeoutMs = 30000)
    {
        return waitUntil(
            [&] {
                return lumaret::test::runScript(*s->commentWebView(), QStringLiteral("document.body ? document.body.innerText : ''"))
                    .text.contains(text);
            },
            timeoutMs);
    }
    // The page of post `number` is the one shown and no other is on its way.
    // A sanitized engine on a desktop loaded twice over has taken over 30 s to load its first page: the
    // bound is the one the keys get below.
    static bool settledOn(KVRCommentWebViewController *s, const QString &number)
    {
        return waitUntil(
            [&] {
                return !s->isBuildingPage() && !s->commentWebView()->isLoading()
                    && evaluate(s, QStringLiteral("document.body ? document.body.innerText : ''")).contains(QStringLiteral("No.") + number);
            },
            100000);
    }
    // Whether `v`'s page holds the keys: its window is the active one and the page's document has the focus,
    // so a real key pressed now goes to it.
    static bool holdsTheKeys(web::WebView *v)
    {
        return v->window()->isActiveWindow() && lumaret::test::evaluateIn(*v, QStringLiteral("document.hasFocus()")) == QStringLiteral("true");
    }
    // Moves the real pointer to a point of `v`'s page until the page itself sees it there (the page is drawn
    // and takes input), then clicks there. With `thenKeys`, waits until the page has taken the click and
    // holds the keys.
    static bool clickInto(web::WebView *v, QPoint at, bool thenKeys)
    {
        lumaret::test::evaluateIn(*v, QStringLiteral("window.__pointerSeen = false; window.__clicked = false;"
                                                    "if (!window.__watching) { window.__watching = true;"
                                                    "document.addEventListener('mousemove', function () { window.__pointerSeen = true; }, true);"
                                                    "document.addEventListener('mouseup', function () { window.__clicked = true; }, true); }"));
        int nudge = 0;
        const bool seen = waitUntil([&] {
            return lumaret::test::pointAt(v, at + QPoint(++nudge % 2, 0))
                && lumaret::test::evaluateIn(*v, QStringLiteral("window.__pointerSeen === true")) == QStringLiteral("true");
        }, 100000);
        if (!seen || !lumaret::test::pointAt(v, at) || !lumaret::test::xdotool({QStringLiteral("click"), QStringLiteral("1")}))
            return false;
        return !thenKeys || waitUntil([&] {
            return lumaret::test::evaluateIn(*v, QStringLiteral("window.__clicked === true")) == QStringLiteral("true") && holdsTheKeys(v);
        }, 30000);
    }
    // A post whose link leads to a page of the board's site holding `body`, with `lines` lines of its own
    // under the link, opened on the real desktop; answered once the post's page is drawn and holds the keys
    // (null when it never did).
    KVRCommentWebViewController *openPostLinkingToAPage(const QString &body, int lines);
    // Where a click lands on the first link of the post.
    static QPoint firstLinkOf(KVRCommentWebViewController *s)
    {
        const QString at = evaluate(s, QStringLiteral("(function(){var r=document.querySelector('.comment a').getBoundingClientRect();"
                                                      "return Math.round(r.left+8)+','+Math.round(r.top+r.height/2);})()"));
        return QPoint(at.section(QLatin1Char(','), 0, 0).toInt(), at.section(QLatin1Char(','), 1, 1).toInt());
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
    EXPECT_EQ(s->postDetails()->text(), QStringLiteral("\u2068picture0\u2069.png\n(%1, 400x300)").arg(dataSource->comments().at(0)->fileSize()));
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
    ASSERT_EVENTUALLY(!s->isBuildingPage());
    EXPECT_FALSE(s->pageHTML().contains(QStringLiteral("lockIcon")));
    EXPECT_TRUE(s->pageHTML().contains(QStringLiteral("padding-left:0px;")));
    EXPECT_EQ(s->postDetails()->text(), QStringLiteral("<no image>"));
    EXPECT_EQ(s->topViewMargin(), -KVRCommentWebViewController::kTopViewSize);
    EXPECT_DOUBLE_EQ(s->thumbnailPreview()->alpha(), 0.4);
}

// Opened on a post without a picture, the screen shows the page where it belongs from the start: the top
// bar is out of the way at once, with no slide fighting the push (which squeezed the file details to a few
// pixels and resized the page with every step).
TEST_F(CommentWebViewTest, OpenedOnATextPostThePageStaysWhereItBelongs)
{
    // Pushed as a reader's click pushes it, sliding in (tests run without animations otherwise).
    struct Animations {
        Animations() { ui::setAnimationsEnabled(true); }
        ~Animations() { ui::setAnimationsEnabled(false); }
    } animations;
    KVRCommentWebViewController *s = open(4, 1, false, false, true);
    ASSERT_TRUE(waitUntil([&] { return s->isViewVisible() && nav->topViewController() == s; }, 5000));
    lumaret::test::EventCounter moves{QEvent::Move, QEvent::Resize};
    s->commentWebView()->installEventFilter(&moves);
    s->topView()->installEventFilter(&moves);
    s->postDetails()->installEventFilter(&moves);
    lumaret::test::pumpEvents(500);
    // The screen itself slides in; inside it nothing moves but the resize when the tab bar goes at the end.
    EXPECT_LE(moves.count, 1) << "the page, the top bar or the file details kept moving while the screen slid in";
    EXPECT_EQ(s->topViewMargin(), -KVRCommentWebViewController::kTopViewSize);
    EXPECT_EQ(s->commentWebView()->frame().top(), 0.0);
    EXPECT_EQ(s->topView()->frame().bottom(), 0.0) << "the top bar sits above the screen";
    s->commentWebView()->removeEventFilter(&moves);
    s->topView()->removeEventFilter(&moves);
    s->postDetails()->removeEventFilter(&moves);
}

// The app makes the engine's page and the screen's first pieces ahead, while the reader looks at the first
// window. The screen opened after that takes that page and still behaves as a new one: its own post, its
// details, no blank page to go back to.
TEST_F(CommentWebViewTest, OpenedAfterTheWarmUpShowsItsPostAsAFreshScreen)
{
    if (web::WebView::isEngineLoaded())
        GTEST_SKIP() << "another test of this process made a web view first (CTest runs each test alone)";
    bool ready = false;
    web::WebView::warmUpEngine([&] {
        KVRCommentWebViewController::prepareForFirstUse();
        ready = true;
    });
    ASSERT_TRUE(waitUntil([&] { return ready; }, 60000));
    lumaret::test::pumpEvents(100);
    KVRCommentWebViewController *s = open(4, 2);
    ASSERT_TRUE(pageShows(s, QStringLiteral("Post number 2")));
    EXPECT_EQ(s->postDetails()->text(), QStringLiteral("\u2068picture2\u2069.png\n(%1, 400x300)").arg(dataSource->comments().at(2)->fileSize()));
    // Once the page has loaded (its text may show a moment before the engine says it finished).
    EXPECT_TRUE(waitUntil([&] { return !s->commentWebView()->isLoading() && !s->commentWebView()->canGoBack(); }, 10000))
        << "the blank page it was made with is no page to go back to";
    EXPECT_EQ(s->commentWebView()->currentURL().scheme(), QStringLiteral("applewebdata"));
    tap(s->nextPostButton());
    ASSERT_TRUE(pageShows(s, QStringLiteral("Post number 3")));
    EXPECT_EQ(s->buttonCountLabel()->text(), QStringLiteral("4/4"));
}

TEST_F(CommentWebViewTest, EscapeGoesBackAtOnceAfterAClickInTheFileDetails)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    KVRCommentWebViewController *s = open(4, 0);
    ASSERT_TRUE(waitUntil([&] { return s->postDetails()->isVisible(); }, 5000));
    // The reader clicks into the details (to select the file name), then presses Escape once.
    auto *details = s->postDetails()->findChild<QPlainTextEdit *>();
    ASSERT_NE(details, nullptr);
    QTest::mouseClick(details->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 6));
    ASSERT_EQ(QApplication::focusWidget(), details);
    QTest::keyClick(details, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return nav->topViewController() != s; }, 5000));
}

TEST_F(CommentWebViewTest, PlaceholderWordsInACommentStayWordsAndSpoilersReachThePage)
{
    KVRCommentWebViewController *s = open(4, 1);
    ASSERT_EVENTUALLY(!s->isBuildingPage());
    EXPECT_EQ(s->pageBuildCount(), 1u) << "the page is built once when the screen opens";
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

namespace {

// A post whose comment (and name) carry markup the service never writes, every address on a second
// server that stands for the rest of the internet.
struct HostileCase {
    const char *what;
    QString com;
    QString visible;   // what the reader still sees of it
};

QVariantMap plainPost(qint64 no, const QString &com)
{
    QVariantMap p;
    p.insert(QStringLiteral("no"), no);
    p.insert(QStringLiteral("resto"), no == 1000 ? 0 : 1000);
    p.insert(QStringLiteral("time"), 1399000000 + no);
    p.insert(QStringLiteral("name"), QStringLiteral("Anonymous"));
    p.insert(QStringLiteral("com"), com);
    return p;
}

KVRCommentWebViewController *CommentWebViewTest::openPostLinkingToAPage(const QString &body, int lines)
{
    board.setContent(QStringLiteral("/long.html"), ("<html><body>" + body + "</body></html>").toUtf8(), "text/html");
    QString comment = QStringLiteral("<a href=\"%1\">a long page</a>").arg(board.url(QStringLiteral("/long.html")).toString());
    for (int i = 0; i < lines; ++i)
        comment += QStringLiteral("<br>Line %1").arg(i);
    QVariantList thread{plainPost(1000, QStringLiteral("op")), plainPost(1001, comment), plainPost(1002, QStringLiteral("two"))};
    window->resize(480, 700);
    KVRCommentWebViewController *s = openWith(thread, 1);
    if (!settledOn(s, QStringLiteral("1001")) || !QTest::qWaitForWindowExposed(window))
        return nullptr;
    // The page has the keys since it was opened, once the desktop has made the window the active one.
    return waitUntil([&] { return holdsTheKeys(s->commentWebView()); }, 100000) ? s : nullptr;
}

// Elements the service writes into comments (and the reply links and notes the page adds).
const char *kCommentElementCheck =
    "(function(){var ok=['A','SPAN','B','STRONG','I','EM','U','S','BR','WBR','PRE','TABLE','TBODY','TR','TD','TH','P'];"
    "var bad=[];document.querySelectorAll('.comment *').forEach(function(e){if(ok.indexOf(e.tagName)<0)bad.push(e.tagName);});"
    "document.querySelectorAll('script,iframe,frame,object,embed,video,audio,form,input,button,link,svg,picture,source,"
    "meta[http-equiv=refresh],base:not(:first-child),style:not([nonce])').forEach(function(e){bad.push(e.tagName);});"
    "document.querySelectorAll('.comment [style]').forEach(function(e){if(!/^\\s*color\\s*:/.test(e.getAttribute('style')))bad.push('style='+e.getAttribute('style'));});"
    "document.querySelectorAll('.comment a').forEach(function(e){var h=e.getAttribute('href')||'';"
    "if(!/^(#|\\/(?![\\/\\\\])|\\/\\/(?![\\/\\\\])|https?:\\/\\/(?![\\/\\\\]))[^\\s\\\\]*$/i.test(h))bad.push('href='+h);});"
    "return bad.join(' ');})()";

} // namespace

TEST_F(CommentWebViewTest, HostilePostsShowAsTextAndFetchNothing)
{
    FakeBoard elsewhere;
    ASSERT_TRUE(elsewhere.listen());
    const QString e = QStringLiteral("http://") + elsewhere.hostAndPort() + QStringLiteral("/evil");
    const std::vector<HostileCase> cases = {
        {"image", QStringLiteral("see <img src=\"%1/img.png\" onerror=\"x()\">this").arg(e), QStringLiteral("see this")},
        {"style sheet", QStringLiteral("<link rel=\"stylesheet\" href=\"%1/style.css\"><link rel=\"prefetch\" href=\"%1/pre\">sheet").arg(e),
         QStringLiteral("sheet")},
        {"style element", QStringLiteral("<style>@import url(%1/import.css); body{background:#ff0000 !important}"
                                         " .comment{display:none}</style>still here").arg(e),
         QStringLiteral("still here")},
        {"frame", QStringLiteral("<iframe src=\"%1/frame.html\"></iframe>after the frame").arg(e), QStringLiteral("after the frame")},
        {"media", QStringLiteral("<video src=\"%1/v.webm\" poster=\"%1/poster.png\" autoplay></video><audio src=\"%1/a.ogg\" autoplay>"
                                 "</audio>media").arg(e),
         QStringLiteral("media")},
        {"plugins", QStringLiteral("<object data=\"%1/o.swf\"></object><embed src=\"%1/e.swf\">plugins").arg(e), QStringLiteral("plugins")},
        {"refresh", QStringLiteral("<meta http-equiv=\"refresh\" content=\"0;url=%1/refresh.html\">refresh").arg(e), QStringLiteral("refresh")},
        {"form", QStringLiteral("<form action=\"%1/form\" method=\"post\"><input type=\"image\" src=\"%1/input.png\">"
                                "<button autofocus>Go</button></form>a form").arg(e),
         QStringLiteral("a form")},
        {"script", QStringLiteral("<script src=\"%1/script.js\"></script><script>document.title='ran'</script>no script").arg(e),
         QStringLiteral("no script")},
        {"style attribute", QStringLiteral("<span style=\"background:url(%1/bg.png)\" class=\"quote x\">styled</span>").arg(e),
         QStringLiteral("styled")},
        {"svg", QStringLiteral("<svg><image href=\"%1/svg.png\"/></svg>drawing").arg(e), QStringLiteral("drawing")},
        {"links", QStringLiteral("<a href=\"javascript:alert(1)\">one</a> <a href=\"&#106;avascript:alert(1)\">two</a> "
                                 "<a href=\"//%1/proto\">three</a> <a href=\"/\\%1/slash\">four</a> <a href=\"%2/web\">five</a>")
                      .arg(elsewhere.hostAndPort(), e),
         QStringLiteral("one two three four five")},
        {"base", QStringLiteral("<base href=\"%1/\">based").arg(e), QStringLiteral("based")},
        {"table", QStringLiteral("<table background=\"%1/t.png\"><tr><td background=\"%1/td.png\">cell</td></tr></table>").arg(e),
         QStringLiteral("cell")},
        {"picture", QStringLiteral("<picture><source srcset=\"%1/src.png\"><img srcset=\"%1/set.png\"></picture>pic").arg(e),
         QStringLiteral("pic")},
        {"unknown staff markup", QStringLiteral("<font color=\"red\">font</font> <div>div</div>"), QStringLiteral("font div")},
    };
    QVariantList thread{plainPost(1000, QStringLiteral("The opening post"))};
    for (size_t i = 0; i < cases.size(); ++i)
        thread << plainPost(qint64(1001 + i), cases[i].com);
    // The plain fields: a name and a poster ID with markup in them are shown as typed.
    QVariantMap named = plainPost(qint64(1001 + cases.size()), QStringLiteral("named"));
    named.insert(QStringLiteral("name"), QStringLiteral("<img src=\"%1/name.png\">Mallory").arg(e));
    named.insert(QStringLiteral("id"), QStringLiteral("<b>ID</b>"));
    thread << named;

    KVRCommentWebViewController *s = openWith(thread, 1);
    const QColor cell = KVRColours::threadCellColour();
    const QString background = QStringLiteral("rgb(%1, %2, %3)").arg(cell.red()).arg(cell.green()).arg(cell.blue());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        s->loadPageAtIndex(qint64(i + 1));
        ASSERT_TRUE(pageShows(s, cases[i].visible)) << evaluate(s, QStringLiteral("document.body.innerText")).toStdString();
        EXPECT_EQ(evaluate(s, QString::fromLatin1(kCommentElementCheck)), QString());
        EXPECT_EQ(evaluate(s, QStringLiteral("document.compatMode")), QStringLiteral("CSS1Compat")) << "standards mode";
        EXPECT_EQ(evaluate(s, QStringLiteral("getComputedStyle(document.body).backgroundColor")), background)
            << "the page keeps its own look";
        EXPECT_EQ(evaluate(s, QStringLiteral("document.title")), QString()) << "no script ran";
    }
    s->loadPageAtIndex(qint64(cases.size() + 1));
    ASSERT_TRUE(pageShows(s, QStringLiteral("Mallory")));
    EXPECT_TRUE(evaluate(s, QStringLiteral("document.body.innerText")).contains(QStringLiteral("<img src=")))
        << "the name's markup is its text";
    EXPECT_TRUE(evaluate(s, QStringLiteral("document.querySelector('.userIdentifier').innerText")) == QStringLiteral("<b>ID</b>"));

    // Even markup that reached the page some other way loads nothing from elsewhere.
    evaluate(s, QStringLiteral("document.body.insertAdjacentHTML('beforeend', '<img id=late src=\"%1/late.png\">"
                               "<link rel=stylesheet href=\"%1/late.css\">')").arg(e));
    lumaret::test::pumpEvents(1500);   // also long enough for a refresh of the page to have fired
    EXPECT_TRUE(elsewhere.requests().isEmpty()) << elsewhere.requests().value(0).path.toStdString();
    for (const auto &r : board.requests())
        EXPECT_FALSE(r.path.contains(QStringLiteral("evil"))) << r.path.toStdString();
    EXPECT_EQ(nav->presentedViewController(), nullptr) << "no page opened by itself";
    EXPECT_EQ(s->currentRow(), int(cases.size() + 1));
}

TEST_F(CommentWebViewTest, TheServicesOwnMarkupKeepsItsMeaning)
{
    const QString com = QStringLiteral(
        "<a href=\"#p1000\" class=\"quotelink\">&gt;&gt;1000</a><br><span class=\"quote\">&gt;green text</span><br>"
        "<span class=\"deadlink\">&gt;&gt;999</span> <s>secret</s> <b>bold</b> <i>it</i> <u>under</u> <strong>strong</strong> "
        "<em>em</em><pre class=\"prettyprint\">int main() {}</pre>&quot;quoted&quot; &amp; &#039;single&#039; &#44;"
        "<br><br><b style=\"color: red;\">(USER WAS BANNED FOR THIS POST)</b>"
        "<span class=\"abbr\">[EXIF data available]</span><br><table class=\"exif\"><tr><td colspan=\"2\"><b>Camera</b></td></tr>"
        "<tr><td>Make</td><td>Canon</td></tr></table>");
    KVRCommentWebViewController *s = openWith({plainPost(1000, QStringLiteral("op")), plainPost(1001, com)}, 1);
    ASSERT_TRUE(pageShows(s, QStringLiteral("green text")));
    const QString counts = evaluate(
        s, QStringLiteral("['a.quotelink','span.quote','span.deadlink','s','b','i','u','strong','em','pre.prettyprint',"
                          "'table.exif td[colspan=\"2\"]'].map(function(q){return document.querySelectorAll('.comment '+q).length;}).join(',')"));
    EXPECT_EQ(counts, QStringLiteral("1,1,1,1,3,1,1,1,1,1,1"));
    const QString text = evaluate(s, QStringLiteral("document.querySelector('.comment').innerText"));
    EXPECT_TRUE(text.contains(QStringLiteral(">>1000 [OP]"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("[!] >>999"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"quoted\" & 'single' ,"))) << text.toStdString();
    EXPECT_EQ(evaluate(s, QStringLiteral("getComputedStyle(document.querySelectorAll('.comment b')[1]).color")),
              QStringLiteral("rgb(255, 0, 0)"))
        << "the ban note stays red";
    lumaret::test::pumpEvents(300);
    window->grab().save(lumaret::test::outputPath(QStringLiteral("single-post-web-view-markup.png")));
}

// A dead quote reads as the board wrote it, behind the dead mark and marked dead whole, also one the board
// wrote with an arrow too many (">>>34511118": an arrow, then the dead quote).
TEST_F(CommentWebViewTest, ADeadQuoteKeepsTheBoardsTextWhole)
{
    const struct {
        const char *com;
        const char *shown;
    } cases[] = {
        {"<span class=\"deadlink\">&gt;&gt;999</span> gone", "[!] >>999"},
        {"&gt;<span class=\"deadlink\">&gt;&gt;34511118</span> gone", "[!] >>>34511118"},
        {"<span class=\"quote\">&gt;<span class=\"deadlink\">&gt;&gt;34511118</span> green</span>", "[!] >>>34511118"},
    };
    QVariantList thread{plainPost(1000, QStringLiteral("op"))};
    for (size_t i = 0; i < std::size(cases); ++i)
        thread << plainPost(qint64(1001 + i), QString::fromUtf8(cases[i].com));
    KVRCommentWebViewController *s = openWith(thread, 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].com);
        s->loadPageAtIndex(qint64(i + 1));
        ASSERT_TRUE(settledOn(s, QString::number(1001 + i)));
        const QString text = evaluate(s, QStringLiteral("document.querySelector('.comment').innerText"));
        EXPECT_TRUE(text.startsWith(QString::fromUtf8(cases[i].shown) + QLatin1Char(' '))) << text.toStdString();
        EXPECT_EQ(evaluate(s, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.comment .deadlink'),"
                                             "function(e){return e.innerText;}).join('|')")).toStdString(),
                  std::string(cases[i].shown));
    }
}

TEST_F(CommentWebViewTest, AVeryLongCommentShowsAsMuchAsFitsAndSaysItWasCut)
{
    // Text that grows nine-fold when the page is encoded for the engine, well past what it takes at once.
    QString longCom = QStringLiteral("Start of a long post. ");
    longCom += QString(400000, QChar(0x9577));
    longCom += QStringLiteral(" the end");
    KVRCommentWebViewController *s = openWith({plainPost(1000, QStringLiteral("op")), plainPost(1001, longCom)}, 1);
    ASSERT_TRUE(pageShows(s, QStringLiteral("Start of a long post.")));
    const QString note = foundation::tr(QStringLiteral("POST_CUT_TOO_LONG"));
    EXPECT_TRUE(pageShows(s, note));
    EXPECT_EQ(s->buttonCountLabel()->text(), QStringLiteral("2/2"));
    const int shown = evaluate(s, QStringLiteral("document.querySelector('.comment').innerText.length")).toInt();
    EXPECT_GT(shown, 150000) << "as much as fits is shown";

    // A long comment that fits is shown whole, without the note.
    s->loadPageAtIndex(0);
    // The long page's text may hold "op" too: wait until the comment shown is the short one itself.
    ASSERT_TRUE(waitUntil(
        [&] {
            return evaluate(s, QStringLiteral("(document.querySelector('.comment') || {innerText: ''}).innerText"))
                       .trimmed() == QStringLiteral("op");
        },
        30000));
    EXPECT_FALSE(evaluate(s, QStringLiteral("document.body.innerText")).contains(note));
}

// Links are followed only when the reader clicks them (real input on the page), and the service's own links
// act as in the thread view: a post of this thread (also by the older "1000#p1003") moves the page, another
// thread or board opens it, any other web address opens the in-app browser.
TEST_F(CommentWebViewTest, ClickedLinksActAsInTheThreadViewAndScriptsClickNothing)
{
    QStringList boardsOpened;
    KVRThreadViewHooks hooks;
    hooks.openBoard = [&](ui::NavigationController *, const QString &board) { boardsOpened << board; };
    setThreadViewHooks(hooks);
    // The service's boards site is the fake board here, written protocol-relative as the service writes it.
    const QString site = QStringLiteral("//") + board.hostAndPort();
    QVariantList thread{plainPost(1000, QStringLiteral("op")),
                        plainPost(1001, QStringLiteral("<a href=\"#p1003\" class=\"quotelink\">&gt;&gt;1003</a><br>"
                                                       "<a href=\"%1/g/thread/1000#p1002\" class=\"quotelink\">&gt;&gt;1002</a><br>"
                                                       "<a href=\"%1/jp/\" class=\"quotelink\">&gt;&gt;&gt;/jp/</a><br>"
                                                       "<a href=\"/gd/\" class=\"quotelink\">&gt;&gt;&gt;/gd/</a><br>"
                                                       "<a href=\"%1/a/thread/777#p778\" class=\"quotelink\">&gt;&gt;&gt;/a/778</a><br>"
                                                       "<a href=\"https://www.example.org/rules\">rules</a><br>"
                                                       "<a href=\"1000#p1003\" class=\"quotelink\">&gt;&gt;1003</a>")
                                            .arg(site)),
                        plainPost(1002, QStringLiteral("two")), plainPost(1003, QStringLiteral("three"))};
    KVRCommentWebViewController *s = openWith(thread, 1);
    ASSERT_TRUE(settledOn(s, QStringLiteral("1001")));
    web::WebView &page = *s->commentWebView();
    const auto link = [](int i) { return QStringLiteral(".comment a:nth-of-type(%1)").arg(i); };

    // A script's click is no reader's: nothing moves, nothing opens.
    evaluate(s, QStringLiteral("document.querySelectorAll('.comment a').forEach(function(a){a.click();})"));
    lumaret::test::pumpEvents(800);
    EXPECT_EQ(s->currentRow(), 1);
    EXPECT_EQ(nav->topViewController(), s);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_TRUE(boardsOpened.isEmpty());

    // A post of this thread, by number and by the service's full address of this thread.
    ASSERT_TRUE(lumaret::test::clickInPage(page, link(1)));
    ASSERT_TRUE(waitUntil([&] { return s->currentRow() == 3; }, 10000));
    s->loadPageAtIndex(1);
    ASSERT_TRUE(settledOn(s, QStringLiteral("1001")));
    ASSERT_TRUE(lumaret::test::clickInPage(page, link(2)));
    ASSERT_TRUE(waitUntil([&] { return s->currentRow() == 2; }, 10000));
    s->loadPageAtIndex(1);
    ASSERT_TRUE(settledOn(s, QStringLiteral("1001")));
    // The older form a thread's posts link each other by: thread number and post number alone.
    ASSERT_TRUE(lumaret::test::clickInPage(page, link(7)));
    ASSERT_TRUE(waitUntil([&] { return s->currentRow() == 3; }, 10000));
    s->loadPageAtIndex(1);
    ASSERT_TRUE(settledOn(s, QStringLiteral("1001")));

    // Other boards, written as the service writes them.
    ASSERT_TRUE(lumaret::test::clickInPage(page, link(3)));
    ASSERT_TRUE(waitUntil([&] { return boardsOpened.size() == 1; }, 10000));
    ASSERT_TRUE(settledOn(s, QStringLiteral("1001")));
    ASSERT_TRUE(lumaret::test::clickInPage(page, link(4)));
    ASSERT_TRUE(waitUntil([&] { return boardsOpened.size() == 2; }, 10000));
    EXPECT_EQ(boardsOpened, (QStringList{QStringLiteral("jp"), QStringLiteral("gd")}));

    // Another thread opens as a thread view, pushed over this screen.
    ASSERT_TRUE(lumaret::test::clickInPage(page, link(5)));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<KVRPostViewController *>(nav->topViewController()) != nullptr; }, 10000));
    auto *other = qobject_cast<KVRPostViewController *>(nav->topViewController());
    EXPECT_EQ(other->detailItem().value(QStringLiteral("board")).toString(), QStringLiteral("a"));
    EXPECT_EQ(other->detailItem().value(QStringLiteral("number")).toString(), QStringLiteral("777"));
    nav->popViewController(false);
    ASSERT_EVENTUALLY(nav->topViewController() == s);

    // Any other web address: the in-app browser, the page stays.
    ASSERT_TRUE(lumaret::test::clickInPage(page, link(6)));
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ZVModalWebViewController *>(nav->presentedViewController()) != nullptr; }, 10000));
    EXPECT_EQ(s->currentRow(), 1);
    setThreadViewHooks({});
}


namespace {

// The thread view's rendering of a post's comment, every spoiler shown, as one string.
QString threadViewText(const KVRPostObject &post)
{
    QList<qint64> all;
    for (qsizetype i = 0; i < KVRThreadDataSource::spoilerCountInComment(post.comment()); ++i)
        all << i;
    const KVRAttributedComment rendered = KVRThreadDataSource::attributedCommentForPost(post, QStringLiteral("1000"), all, 12);
    return rendered ? rendered->string() : QString();
}

// Text compared across the two renderings: where lines break (blocks, table cells) is theirs to choose.
QString withoutSpaces(QString text)
{
    text.remove(QRegularExpression(QStringLiteral("\\s+")));
    return text;
}

// What the single-post page shows of its post: the header's number, the comment's text and links, the
// note that the comment was cut.
struct Shown {
    QString text;
    int links = -1;
    QString note;
};

Shown shownOn(KVRCommentWebViewController *s, const QString &number)
{
    Shown shown;
    const QString script = QStringLiteral(
        "(function(){var c=document.querySelector('.comment');if(!c||document.body.innerText.indexOf('No.%1')<0)return '';"
        "var n=document.querySelector('p.cut');return JSON.stringify({t:c.innerText,l:c.querySelectorAll('a[href]').length,"
        "n:n?n.innerText:''});})()").arg(number);
    QString answer;
    EXPECT_TRUE(lumaret::test::waitUntil([&] { return !(answer = lumaret::test::evaluateIn(*s->commentWebView(), script)).isEmpty(); }, 30000))
        << "post " << number.toStdString() << " never showed";
    const QJsonObject o = QJsonDocument::fromJson(answer.toUtf8()).object();
    shown.text = o.value(QStringLiteral("t")).toString();
    shown.links = o.value(QStringLiteral("l")).toInt(-1);
    shown.note = o.value(QStringLiteral("n")).toString();
    return shown;
}

// Every comment the fixtures hold (each once), in a stable order.
QStringList fixtureComments()
{
    QStringList files;
    QDirIterator it(lumaret::test::fixturePath(QString()), {QStringLiteral("*.json")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    QStringList comments;
    for (const QString &path : files) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QJsonValue posts = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("posts"));
        for (const QJsonValue &p : posts.toArray()) {
            const QString com = p.toObject().value(QStringLiteral("com")).toString();
            if (!com.isEmpty() && !comments.contains(com))
                comments << com;
        }
    }
    return comments;
}

// Links a comment holds that lead somewhere on the web or the service (not "javascript:" ones), older
// threads' links to their own posts by number included.
int webLinksIn(const QString &com)
{
    static const QRegularExpression anchor(QStringLiteral("<a\\s[^>]*href=\"(#|/|https?://|[0-9]+#p)"),
                                           QRegularExpression::CaseInsensitiveOption);
    return int(com.count(anchor));
}

// Addresses the thread view finds in a comment's text outside its links, each one a link there.
int plainAddressesIn(const KVRPostObject &post)
{
    QList<qint64> all;
    for (qsizetype i = 0; i < KVRThreadDataSource::spoilerCountInComment(post.comment()); ++i)
        all << i;
    const KVRAttributedComment rendered = KVRThreadDataSource::attributedCommentForPost(post, QStringLiteral("1000"), all, 12);
    int count = 0;
    if (rendered)
        for (const text::DetectedLink &d : text::detectWebAddresses(rendered->string()))
            count += rendered->linkAtIndex(d.range.location).isEmpty() ? 1 : 0;
    return count;
}

class CommentWebViewFixtures : public CommentWebViewTest, public ::testing::WithParamInterface<int>
{
};

} // namespace

// Every real comment of the fixtures, shown on the single-post page, keeps all the text the thread view
// shows of it and every link to the service or the web. A quarter of them per run.
TEST_P(CommentWebViewFixtures, RealCommentsKeepEveryWordAndLink)
{
    constexpr int kShards = 4;
    const QStringList comments = fixtureComments();
    ASSERT_GT(comments.size(), 100);
    QVariantList thread{plainPost(1000, QStringLiteral("op"))};
    for (qsizetype i = 0; i < comments.size(); ++i)
        thread << plainPost(qint64(1001 + i), comments.at(i));
    KVRCommentWebViewController *s = openWith(thread, 0);
    int checked = 0;
    for (int row = 1 + GetParam(); row < int(thread.size()); row += kShards) {
        const KVRPostObject &post = *dataSource->comments().at(row);
        SCOPED_TRACE(post.postID().toStdString() + ": " + comments.at(row - 1).left(300).toStdString());
        s->loadPageAtIndex(row);
        const Shown shown = shownOn(s, post.postID());
        // All the thread view shows; the page may show more (the EXIF table the thread view folds away).
        const QString threadView = withoutSpaces(threadViewText(post));
        EXPECT_TRUE(withoutSpaces(shown.text).contains(threadView))
            << "page: " << shown.text.toStdString() << "\nthread view: " << threadViewText(post).toStdString();
        EXPECT_EQ(shown.links, webLinksIn(comments.at(row - 1)) + plainAddressesIn(post));
        EXPECT_EQ(shown.note, QString());
        ++checked;
    }
    EXPECT_GT(checked, 20);
}

INSTANTIATE_TEST_SUITE_P(Quarters, CommentWebViewFixtures, ::testing::Range(0, 4));

// Shapes the parser reads in its own way: what must remain of each on the page (and in the thread view,
// where it applies), with its links and the note when the rest could not be read.
TEST_F(CommentWebViewTest, HostileShapesKeepWhatMustRemain)
{
    struct Case {
        const char *what;
        QString com;
        QString remains;
        int links;
        const char *note;   // nullptr: none
        bool threadViewToo;
    };
    QString deep = QStringLiteral("start ");
    for (int i = 0; i < 300; ++i)
        deep += QStringLiteral("<span>x");
    const std::vector<Case> cases = {
        {"word break in an address", QStringLiteral("see https://example.org/do<wbr>wn/load and the rest"),
         QStringLiteral("see https://example.org/down/load and the rest"), 1, nullptr, true},
        {"word break before markup", QStringLiteral("one<wbr>two <b>three</b> <a href=\"#p1000\" class=\"quotelink\">&gt;&gt;1000</a> four"),
         QStringLiteral("four"), 1, nullptr, true},
        {"plugin", QStringLiteral("<embed src=\"http://example.org/e.swf\">after the plugin"), QStringLiteral("after the plugin"), 0,
         nullptr, true},
        {"frames, objects and plugins",
         QStringLiteral("<iframe src=\"http://example.org/f.html\">in the frame</iframe><object data=\"http://example.org/o.swf\">"
                        "</object><embed src=\"http://example.org/e.swf\">text after them"),
         QStringLiteral("text after them"), 0, nullptr, true},
        {"NUL inside a tag", QStringLiteral("before <b") + QChar(0) + QStringLiteral(">bold</b> after"), QStringLiteral("before"), 0,
         "POST_CUT_UNREADABLE", false},
        {"nesting past the parser's limit", deep, QStringLiteral("start"), 0, "POST_CUT_UNREADABLE", false},
        // A formula or drawing left open holds the rest of the comment, which both views show.
        {"unclosed formula", QStringLiteral("before <math><mi>x</mi> and <b>the rest</b>"), QStringLiteral("before x and the rest"), 0,
         nullptr, true},
        {"unclosed drawing", QStringLiteral("before <svg><text>label</text> and the rest"), QStringLiteral("before label and the rest"), 0,
         nullptr, true},
        // What an unclosed script or markup comment swallows is not shown, and the page says so.
        {"unclosed script", QStringLiteral("before <script>x = 1; the rest"), QStringLiteral("before"), 0, "POST_CUT_UNREADABLE", false},
        {"unclosed markup comment", QStringLiteral("before <!-- the rest"), QStringLiteral("before"), 0, "POST_CUT_UNREADABLE", false},
        {"link address left open", QStringLiteral("before <a href=\"#p1000"), QStringLiteral("before"), 0, "POST_CUT_UNREADABLE", false},
        {"an unclosed list of choices", QStringLiteral("before <select><option>one</option> the rest"), QStringLiteral("before"), 0,
         "POST_CUT_UNREADABLE", false},
        // The end of a page inside a comment ends nothing.
        {"page end", QStringLiteral("before </body></html> after <b>it</b>"), QStringLiteral("before after it"), 0, nullptr, false},
        {"another board", QStringLiteral("<a href=\"//boards.4chan.org/jp/\" class=\"quotelink\">&gt;&gt;&gt;/jp/</a> over there"),
         QStringLiteral(">>>/jp/ over there"), 1, nullptr, true},
        {"a board search", QStringLiteral("<a href=\"//boards.4chan.org/g/catalog#s=rice\" class=\"quotelink\">&gt;&gt;&gt;/g/rice</a>"),
         QStringLiteral(">>>/g/rice"), 1, nullptr, true},
        {"staff link", QStringLiteral("<a href=\"https://www.4chan.org/rules#global\">the rules</a> apply"), QStringLiteral("the rules apply"),
         1, nullptr, true},
    };
    QVariantList thread{plainPost(1000, QStringLiteral("op"))};
    for (size_t i = 0; i < cases.size(); ++i)
        thread << plainPost(qint64(1001 + i), cases[i].com);
    KVRCommentWebViewController *s = openWith(thread, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const KVRPostObject &post = *dataSource->comments().at(int(i + 1));
        s->loadPageAtIndex(qint64(i + 1));
        const Shown shown = shownOn(s, post.postID());
        EXPECT_TRUE(shown.text.simplified().contains(cases[i].remains)) << shown.text.toStdString();
        EXPECT_EQ(shown.links, cases[i].links);
        EXPECT_EQ(shown.note, cases[i].note ? foundation::tr(QString::fromLatin1(cases[i].note)) : QString());
        if (cases[i].threadViewToo) {
            EXPECT_TRUE(threadViewText(post).simplified().contains(cases[i].remains)) << threadViewText(post).toStdString();
        }
    }
}

// A direction control in a name or poster ID stays inside it: the header's number reads left to right
// after the name, on the page as laid out.
TEST_F(CommentWebViewTest, DirectionControlsInANameCannotReorderTheHeader)
{
    QVariantMap post = plainPost(1001, QStringLiteral("reply"));
    post.insert(QStringLiteral("name"), QStringLiteral("Anon\u202Eymous"));
    post.insert(QStringLiteral("id"), QStringLiteral("ab\u2069\u202Ecd"));
    KVRCommentWebViewController *s = openWith({plainPost(1000, QStringLiteral("op")), post}, 1);
    ASSERT_TRUE(pageShows(s, QStringLiteral("reply")));
    // Where the "N" of "No.1001" and its last digit are drawn, and where the name ends.
    const QString where = evaluate(
        s, QStringLiteral("(function(){var w=document.createTreeWalker(document.body,NodeFilter.SHOW_TEXT);var n,t=null;"
                          "while((n=w.nextNode()))if(n.data.indexOf('No.1001')>=0)t=n;if(!t)return '';"
                          "var r=document.createRange(),i=t.data.indexOf('No.1001');"
                          "r.setStart(t,i);r.setEnd(t,i+1);var first=r.getBoundingClientRect().left;"
                          "r.setStart(t,i+6);r.setEnd(t,i+7);var last=r.getBoundingClientRect().left;"
                          "var name=document.querySelector('div span');var end=name.getBoundingClientRect().right;"
                          "return [Math.round(first),Math.round(last),Math.round(end)].join(',');})()"));
    const QStringList x = where.split(QLatin1Char(','));
    ASSERT_EQ(x.size(), 3) << where.toStdString();
    EXPECT_LT(x[0].toInt(), x[1].toInt()) << "the number reads left to right";
    EXPECT_GE(x[0].toInt(), x[2].toInt()) << "the number stands after the name";
    EXPECT_TRUE(evaluate(s, QStringLiteral("document.body.innerText")).contains(QStringLiteral("Anon\u202Eymous")))
        << "the name is shown as written";
}

// A country code the service would never send names no flag and fetches nothing; a real one still shows.
TEST_F(CommentWebViewTest, ABadCountryCodeShowsNoFlagAndFetchesNothing)
{
    QVariantMap good = plainPost(1000, QStringLiteral("op"));
    good.insert(QStringLiteral("country"), QStringLiteral("GB"));
    QVariantMap bad = plainPost(1001, QStringLiteral("reply"));
    bad.insert(QStringLiteral("country"), QStringLiteral("../../h/900017/country?x="));
    KVRCommentWebViewController *s = openWith({good, bad}, 0);
    ASSERT_TRUE(pageShows(s, QStringLiteral("op")));
    EXPECT_TRUE(evaluate(s, QStringLiteral("(document.querySelector('img.flag')||{}).src||''")).endsWith(QStringLiteral("/image/country/gb.gif")));
    s->loadPageAtIndex(1);
    ASSERT_TRUE(pageShows(s, QStringLiteral("reply")));
    EXPECT_EQ(evaluate(s, QStringLiteral("document.querySelectorAll('img.flag').length")), QStringLiteral("0"));
    lumaret::test::pumpEvents(300);
    for (const auto &r : board.requests())
        EXPECT_FALSE(r.path.contains(QStringLiteral("900017"))) << r.path.toStdString();
}

// Stepping to a very long post hands its page to a worker: the step itself returns with the page still
// being built, and the page shown in the end is that post's.
TEST_F(CommentWebViewTest, ALongPostsPageIsBuiltBesideTheScreen)
{
    QString longCom = QStringLiteral("Start of a long post. ");
    for (int i = 0; i < 36000; ++i)
        longCom += QStringLiteral("word <b>bold</b> <a href=\"#p1000\" class=\"quotelink\">&gt;&gt;1000</a><br>");
    KVRCommentWebViewController *s = openWith({plainPost(1000, QStringLiteral("op")), plainPost(1001, longCom)}, 0);
    ASSERT_TRUE(pageShows(s, QStringLiteral("op")));
    s->loadPageAtIndex(1);
    EXPECT_TRUE(s->isBuildingPage()) << "the page was built in the step itself";
    EXPECT_EQ(s->buttonCountLabel()->text(), QStringLiteral("2/2"));
    // Megabytes of page: the engine takes 10 to 20 s to lay them out when every core is shared several
    // times over, more when busier still.
    ASSERT_TRUE(pageShows(s, QStringLiteral("Start of a long post."), 120000));
    EXPECT_FALSE(s->isBuildingPage());
}

// Opened before anything loaded the web engine, the screen is there in the turn of the click with a spinner
// where the page goes; the spinner gives way to the page once the engine has made it.
TEST_F(CommentWebViewTest, OpenedWithTheEngineColdItShowsASpinnerThenThePage)
{
    if (web::WebView::isEngineLoaded() || web::WebView::isEngineWarmingUp())
        GTEST_SKIP() << "another test of this process loaded the web engine (CTest runs each test alone)";
    KVRCommentWebViewController *s = open(4, 2);
    // The same turn: the screen is on top and shown, its page not yet.
    EXPECT_EQ(nav->topViewController(), s);
    EXPECT_TRUE(s->isViewVisible());
    web::WebView *page = s->commentWebView();
    ASSERT_NE(page->loadingIndicator(), nullptr);
    EXPECT_TRUE(page->loadingIndicator()->isVisible());
    EXPECT_TRUE(page->loadingIndicator()->isAnimating());
    EXPECT_TRUE(page->loadingIndicator()->geometry().intersects(page->rect()));
    EXPECT_FALSE(page->isShowingPage());
    EXPECT_TRUE(s->toolBar()->isVisible());
    EXPECT_EQ(s->buttonCountLabel()->text(), QStringLiteral("3/4"));

    ASSERT_TRUE(pageShows(s, QStringLiteral("Post number 2")));
    EXPECT_TRUE(waitUntil([&] { return page->isShowingPage(); }, 10000));
    EXPECT_EQ(page->loadingIndicator(), nullptr);
    ASSERT_NE(page->pageWidget(), nullptr);
    EXPECT_EQ(page->pageWidget()->geometry(), page->rect());
}

// An alert over the page is drawn over it (the page stays, under the alert); a screen pushed over it
// hides it; the page is back once either is gone.
TEST_F(CommentWebViewTest, AnAlertOrAScreenOverThePageIsSeenAndThePageComesBackAfter)
{
    KVRCommentWebViewController *s = open(4, 2);
    ASSERT_TRUE(pageShows(s, QStringLiteral("Post number 2")));
    web::WebView *page = s->commentWebView();
    ASSERT_TRUE(waitUntil([&] { return page->isShowingPage(); }, 10000));

    auto *alert = ui::AlertController::alertControllerWithTitle(QStringLiteral("Over the page"), QString(),
                                                                ui::AlertControllerStyle::Alert);
    alert->addAction(QStringLiteral("OK"), ui::AlertActionStyle::Default);
    s->presentViewController(alert, false);
    ASSERT_TRUE(waitUntil([&] { return alert->isViewVisible(); }, 10000));
    QWidget *window = page->window();
    const QPoint alertCentre = alert->view()->mapTo(window, alert->view()->rect().center());
    QWidget *under = window->childAt(alertCentre);
    EXPECT_TRUE(under && (under == alert->view() || alert->view()->isAncestorOf(under))) << "the page is over the alert";
    EXPECT_TRUE(page->isShowingPage()) << "the page stays under the alert";
    ASSERT_TRUE(alert->pressButtonWithTitle(QStringLiteral("OK")));
    EXPECT_TRUE(waitUntil([&] { return page->isShowingPage(); }, 10000)) << "the page did not come back";

    auto *over = new ui::ViewController;
    nav->pushViewController(over, false);
    ASSERT_TRUE(waitUntil([&] { return over->isViewVisible(); }, 10000));
    EXPECT_TRUE(waitUntil([&] { return !page->isShowingPage(); }, 10000)) << "the page stayed over the pushed screen";
    nav->popViewController(false);
    EXPECT_TRUE(waitUntil([&] { return page->isShowingPage(); }, 10000)) << "the page did not come back";
}

// On a real desktop, after a click into the page the reader's keys page through a long post (Page Down,
// End), Tab reaches its links and Enter follows one: to the post it names.
DESKTOP_TEST_F(CommentWebViewTest, KeysPageThroughAPostAndReachItsLinks)
{
    QString lines;
    for (int i = 0; i < 150; ++i)
        lines += QStringLiteral("Line %1 <a href=\"#p1002\" class=\"quotelink\">&gt;&gt;1002</a><br>").arg(i);
    QVariantList thread{plainPost(1000, QStringLiteral("op")), plainPost(1001, lines), plainPost(1002, QStringLiteral("two"))};
    window->resize(480, 700);
    KVRCommentWebViewController *s = openWith(thread, 1);
    ASSERT_TRUE(settledOn(s, QStringLiteral("1001")));
    web::WebView *page = s->commentWebView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const auto scrollY = [&] { return evaluate(s, QStringLiteral("Math.round(window.scrollY)")).toInt(); };
    // Beside the text of the first line, where no link is.
    ASSERT_TRUE(clickInto(page, QPoint(page->width() - 30, 30), true)) << "the click gave the page no keys";
    ASSERT_EQ(s->currentRow(), 1);
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("Next")}));
    EXPECT_TRUE(waitUntil([&] { return scrollY() > 100; }, 15000)) << "Page Down left the page at " << scrollY();
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("End")}));
    EXPECT_TRUE(waitUntil([&] {
        return evaluate(s, QStringLiteral("window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 2")) == QStringLiteral("true");
    }, 15000)) << "End left the page at " << scrollY();
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    EXPECT_TRUE(waitUntil([&] { return evaluate(s, QStringLiteral("document.activeElement.tagName")) == QStringLiteral("A"); }, 15000))
        << "Tab reached " << evaluate(s, QStringLiteral("document.activeElement.tagName")).toStdString();
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    EXPECT_TRUE(waitUntil([&] { return s->currentRow() == 2; }, 15000)) << "Enter on the link did not move the page";
}

// An address written as plain text is a link on the page as in the thread view: the same addresses, found
// by the same rule (a word break inside one included), and a click opens it as the thread view does, in
// the in-app browser, also one on the service's own site.
TEST_F(CommentWebViewTest, APlainAddressIsALinkThatOpensAsInTheThreadView)
{
    const QString host = board.hostAndPort();
    const QString com = QStringLiteral("paste: http://%1/paste/ab<wbr>cd12 (and www.example.org/notes.)<br>"
                                       "<a href=\"#p1000\" class=\"quotelink\">&gt;&gt;1000</a> see "
                                       "http://%1/g/thread/1000, and https://%1/rules!")
                            .arg(host);
    QVariantList thread{plainPost(1000, QStringLiteral("op")), plainPost(1001, com)};
    KVRCommentWebViewController *s = openWith(thread, 1);
    ASSERT_TRUE(settledOn(s, QStringLiteral("1001")));

    // The thread view's links of the same post, as its comment label finds them.
    const KVRAttributedComment rendered = KVRThreadDataSource::attributedCommentForPost(
        *dataSource->comments().at(1), QStringLiteral("1000"), {}, 12);
    ASSERT_TRUE(rendered);
    QStringList threadView;
    for (const text::DetectedLink &d : text::detectWebAddresses(rendered->string()))
        if (rendered->linkAtIndex(d.range.location).isEmpty())
            threadView << d.url;
    ASSERT_EQ(threadView, (QStringList{QStringLiteral("http://%1/paste/abcd12").arg(host), QStringLiteral("http://www.example.org/notes"),
                                       QStringLiteral("http://%1/g/thread/1000").arg(host), QStringLiteral("https://%1/rules").arg(host)}));
    const QString hrefs = evaluate(s, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('.comment a:not(.quotelink)'),"
                                                     "function(a){return a.getAttribute('href');}).join(' ')"));
    EXPECT_EQ(hrefs, threadView.join(QLatin1Char(' ')));
    EXPECT_TRUE(shownOn(s, QStringLiteral("1001")).text.contains(QStringLiteral("http://%1/paste/abcd12 (and www.example.org/notes.)").arg(host)));

    // A click opens the browser on the address; the page stays on its post, and a thread's address on the
    // service's site opens there too rather than as a thread view.
    for (int i : {0, 2, 3}) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(lumaret::test::clickInPage(*s->commentWebView(), QStringLiteral(".comment a[href=\"%1\"]").arg(threadView.at(i))));
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<ZVModalWebViewController *>(nav->presentedViewController()) != nullptr; }, 10000));
        auto *browser = qobject_cast<ZVModalWebViewController *>(nav->presentedViewController());
        EXPECT_EQ(browser->webViewController()->URL().adjusted(QUrl::StripTrailingSlash), QUrl(threadView.at(i)));
        EXPECT_EQ(s->currentRow(), 1);
        EXPECT_EQ(nav->topViewController(), s);
        nav->dismissViewController(false);
        ASSERT_EVENTUALLY(nav->presentedViewController() == nullptr);
    }
}

// A comment cut anywhere inside a tag is judged by itself: the page shows what came before the cut and
// says the rest could not be read. The same comment whole gets no note.
TEST_F(CommentWebViewTest, ACommentCutInsideATagGetsTheNote)
{
    const QString whole = QStringLiteral("before <b>bold</b> <a href=\"#p1000\" class=\"quotelink\">&gt;&gt;1000</a> after");
    struct Case {
        const char *what;
        QString com;
    };
    const std::vector<Case> cases = {
        {"right after <", QStringLiteral("before <")},
        {"right after </", QStringLiteral("before <b>bold</")},
        {"inside a tag name", QStringLiteral("before <stro")},
        {"inside an attribute name", QStringLiteral("before <a hr")},
        {"between attributes", QStringLiteral("before <a href=\"#p1000\" ")},
        {"before an attribute's value", QStringLiteral("before <a href=")},
        {"inside an unquoted value", QStringLiteral("before <a href=#p10")},
        {"after a slash in a tag", QStringLiteral("before <br/")},
        {"inside a closing tag", QStringLiteral("before <b>bold</b")},
        {"inside a markup declaration", QStringLiteral("before <!DOCTY")},
    };
    QVariantList thread{plainPost(1000, QStringLiteral("op")), plainPost(1001, whole)};
    for (size_t i = 0; i < cases.size(); ++i)
        thread << plainPost(qint64(1002 + i), cases[i].com);
    KVRCommentWebViewController *s = openWith(thread, 1);
    const Shown intact = shownOn(s, QStringLiteral("1001"));
    EXPECT_EQ(intact.note, QString());
    EXPECT_EQ(intact.text.simplified(), QStringLiteral("before bold >>1000 [OP] after"));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        s->loadPageAtIndex(qint64(i + 2));
        const Shown shown = shownOn(s, QString::number(1002 + i));
        EXPECT_TRUE(shown.text.startsWith(QStringLiteral("before"))) << shown.text.toStdString();
        EXPECT_EQ(shown.note, foundation::tr(QStringLiteral("POST_CUT_UNREADABLE")));
    }
}

namespace {

// The engine's pages alive in the process: each web view makes one.
int enginePages()
{
    int pages = 0;
    for (QWidget *w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("web.page"))
            ++pages;
    return pages;
}

} // namespace

// On a real desktop the in-app browser opened from a post, by Enter on a link of a page that was never
// clicked or by a click on it, takes the keys: Page Down scrolls its page, not the post's, Enter there makes
// no second browser, and Escape (also after a click in its page) closes it. Then Escape, after a click in
// the post's page, goes back.
DESKTOP_TEST_F(CommentWebViewTest, TheBrowserOpenedFromAPostTakesTheKeysAndEscapeClosesIt)
{
    QString lines;
    for (int i = 0; i < 200; ++i)
        lines += QStringLiteral("<p>Line %1 of a long page</p>").arg(i);
    KVRCommentWebViewController *s = openPostLinkingToAPage(lines, 100);
    ASSERT_NE(s, nullptr) << "the post's page never held the keys";
    web::WebView *page = s->commentWebView();
    const auto scrollY = [](web::WebView *v) { return lumaret::test::evaluateIn(*v, QStringLiteral("Math.round(window.scrollY)")).toInt(); };
    const auto key = [](const char *name) { return lumaret::test::xdotool({QStringLiteral("key"), QString::fromLatin1(name)}); };
    const int pagesBefore = enginePages();

    for (const char *way : {"Enter", "click"}) {
        SCOPED_TRACE(way);
        if (QLatin1String(way) == QLatin1String("Enter")) {
            // The page was never clicked: it has the keys since it was opened.
            ASSERT_TRUE(key("Tab"));
            ASSERT_TRUE(waitUntil([&] { return evaluate(s, QStringLiteral("document.activeElement.tagName")) == QStringLiteral("A"); }, 15000))
                << "Tab did not reach the page's link";
            ASSERT_TRUE(key("Return"));
        } else {
            ASSERT_TRUE(clickInto(page, firstLinkOf(s), false)) << "the post's page never saw the pointer";
        }
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<ZVModalWebViewController *>(nav->presentedViewController()) != nullptr; }, 15000))
            << "the link opened no browser";
        auto *browser = qobject_cast<ZVModalWebViewController *>(nav->presentedViewController());
        web::WebView *browserPage = browser->webViewController()->webView();
        ASSERT_TRUE(waitUntil([&] { return browserPage->isShowingPage() && !browserPage->isLoading(); }, 60000));
        if (QLatin1String(way) == QLatin1String("click"))
            ASSERT_TRUE(clickInto(browserPage, QPoint(browserPage->width() - 20, 20), true)) << "the click gave the browser's page no keys";
        else
            ASSERT_TRUE(waitUntil([&] { return holdsTheKeys(browserPage); }, 30000)) << "the browser's page never held the keys";
        const int postAt = scrollY(page);
        ASSERT_TRUE(key("Next"));
        EXPECT_TRUE(waitUntil([&] { return scrollY(browserPage) > 100; }, 15000)) << "Page Down left the browser's page at " << scrollY(browserPage);
        EXPECT_EQ(scrollY(page), postAt) << "Page Down scrolled the post under the browser";
        // Enter goes to the browser's page, not to the hidden post's link: no second browser.
        ASSERT_TRUE(key("Return"));
        lumaret::test::pumpEvents(1500);
        EXPECT_EQ(nav->presentedViewController(), browser);
        EXPECT_EQ(enginePages(), pagesBefore + 1) << "a second browser was made";
        ASSERT_TRUE(key("Escape"));
        EXPECT_TRUE(waitUntil([&] { return nav->presentedViewController() == nullptr; }, 15000)) << "Escape did not close the browser";
        EXPECT_TRUE(waitUntil([&] { return enginePages() == pagesBefore; }, 15000)) << "the closed browser's page lives on";
        ASSERT_EQ(nav->topViewController(), s);
    }
    // A click in the post's page, beside its text: Escape still goes back.
    ASSERT_TRUE(clickInto(page, QPoint(page->width() - 20, 60), true)) << "the click gave the post's page no keys";
    ASSERT_EQ(nav->presentedViewController(), nullptr);
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(waitUntil([&] { return nav->topViewController() != s; }, 15000)) << "Escape after a click in the page did not go back";
}

// On a real desktop, Tab to a link of the post and Enter pressed back to back open the in-app browser every
// time, once, also while every core of the machine is busy: the page's answer to Enter is the link the Tab
// before it gave the focus.
DESKTOP_TEST_F(CommentWebViewTest, TabThenEnterAtOnceOpensTheLinkEveryTime)
{
    board.setContent(QStringLiteral("/page.html"), "<html><body>a page</body></html>", "text/html");
    const QString comment = QStringLiteral("See <a href=\"%1\">the page</a> for more.").arg(board.url(QStringLiteral("/page.html")).toString());
    QVariantList thread{plainPost(1000, QStringLiteral("op")), plainPost(1001, comment)};
    window->resize(480, 700);
    KVRCommentWebViewController *s = openWith(thread, 1);
    ASSERT_TRUE(settledOn(s, QStringLiteral("1001")));
    web::WebView *page = s->commentWebView();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const int pagesBefore = enginePages();
    lumaret::test::BusyLoad load;
    ASSERT_GT(load.running(), 0);

    int opened = 0;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        // Beside the post's header: the page has the keys, and Tab goes on from there to the link.
        ASSERT_TRUE(clickInto(page, QPoint(page->width() - 30, 30), true)) << "the click gave the page no keys";
        ASSERT_TRUE(waitUntil([&] { return evaluate(s, QStringLiteral("document.activeElement.tagName")) != QStringLiteral("A"); }, 15000));
        ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), QStringLiteral("Tab"),
                                            QStringLiteral("Return")}));
        if (!waitUntil([&] { return qobject_cast<ZVModalWebViewController *>(nav->presentedViewController()) != nullptr; }, 15000)) {
            ADD_FAILURE() << "Tab then Enter opened no browser; the page's focus: "
                          << evaluate(s, QStringLiteral("document.activeElement.tagName")).toStdString();
            continue;
        }
        auto *browser = nav->presentedViewController();
        lumaret::test::pumpEvents(300);
        EXPECT_EQ(nav->presentedViewController(), browser);
        EXPECT_EQ(enginePages(), pagesBefore + 1) << "a second browser was made";
        ++opened;
        nav->dismissViewController(false);
        ASSERT_TRUE(waitUntil([&] { return nav->presentedViewController() == nullptr && enginePages() == pagesBefore; }, 15000));
        ASSERT_EQ(nav->topViewController(), s);
    }
    EXPECT_EQ(opened, 30);
}

// On a real desktop, Tab and Shift+Tab in the in-app browser opened over a post's page walk the browser's
// page, its links and round again, however often they are pressed; Page Down after each scrolls that page
// and never the post's page beneath, which never gets the keys.
DESKTOP_TEST_F(CommentWebViewTest, TabAndShiftTabStayInTheBrowserOverAPost)
{
    QString lines = QStringLiteral("<a href=\"#one\">one</a> <a href=\"#two\">two</a> <a href=\"#three\">three</a>");
    for (int i = 0; i < 300; ++i)
        lines += QStringLiteral("<p>Line %1 of a long page</p>").arg(i);
    KVRCommentWebViewController *s = openPostLinkingToAPage(lines, 150);
    ASSERT_NE(s, nullptr) << "the post's page never held the keys";
    web::WebView *page = s->commentWebView();
    const auto scrollY = [](web::WebView *v) { return lumaret::test::evaluateIn(*v, QStringLiteral("Math.round(window.scrollY)")).toInt(); };
    const auto key = [](const char *name) { return lumaret::test::xdotool({QStringLiteral("key"), QString::fromLatin1(name)}); };

    ASSERT_TRUE(clickInto(page, firstLinkOf(s), false)) << "the post's page never saw the pointer";
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<ZVModalWebViewController *>(nav->presentedViewController()) != nullptr; }, 15000))
        << "the link opened no browser";
    auto *browser = qobject_cast<ZVModalWebViewController *>(nav->presentedViewController());
    web::WebView *browserPage = browser->webViewController()->webView();
    ASSERT_TRUE(waitUntil([&] { return browserPage->isShowingPage() && !browserPage->isLoading(); }, 60000));
    const auto inBrowser = [&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && browser->view()->isAncestorOf(focus);
    };
    ASSERT_TRUE(waitUntil(inBrowser, 15000)) << "the browser did not take the keys";
    const int postAt = scrollY(page);
    const auto activeLink = [&] {
        return lumaret::test::evaluateIn(*browserPage, QStringLiteral("document.activeElement.tagName == 'A' ? document.activeElement.textContent : ''"));
    };
    // Where the keys are: a link of the browser's page, else a control of the browser (its bar buttons).
    const auto stop = [&]() -> QString {
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return QString();
        if (focus == browserPage || browserPage->isAncestorOf(focus))
            return activeLink();
        return QStringLiteral("control@%1").arg(quintptr(focus), 0, 16);
    };
    const auto isLink = [](const QString &at) { return !at.isEmpty() && !at.startsWith(QLatin1String("control@")); };
    // Tab walks the page's links and the browser's controls, round again; Shift+Tab the same way back.
    QStringList forward, backward;
    for (QStringList *walk : {&forward, &backward}) {
        const bool ahead = walk == &forward;
        for (int i = 0; i < 40; ++i) {
            SCOPED_TRACE((ahead ? "Tab " : "Shift+Tab ") + std::to_string(i + 1));
            const QString before = stop();
            ASSERT_TRUE(key(ahead ? "Tab" : "shift+Tab"));
            ASSERT_TRUE(waitUntil([&] { const QString now = stop(); return !now.isEmpty() && now != before; }, 15000))
                << "the keys did not move from " << before.toStdString() << " (walked "
                << walk->join(QLatin1Char(' ')).toStdString() << ")";
            EXPECT_TRUE(inBrowser()) << "the keys left the browser";
            const QString at = stop();
            *walk << at;
            if (isLink(at)) {
                // The page has moved its focus to the link before Page Down is pressed: Page Down scrolls it.
                const int linkAt = scrollY(browserPage);
                ASSERT_TRUE(key("Next"));
                EXPECT_TRUE(waitUntil([&] { return scrollY(browserPage) > linkAt + 100; }, 15000))
                    << "Page Down left the browser's page at " << scrollY(browserPage);
            }
            EXPECT_TRUE(inBrowser()) << "the keys left the browser";
            EXPECT_EQ(lumaret::test::evaluateIn(*page, QStringLiteral("document.hasFocus()")), QStringLiteral("false"))
                << "the post's page beneath has the keys";
            EXPECT_EQ(scrollY(page), postAt) << "Page Down scrolled the post beneath";
            // Round once and on to the same stop again.
            if (walk->size() > 1 && walk->indexOf(at) < walk->size() - 1)
                break;
        }
    }
    // Forward: one, two, three, the browser's controls, one again.
    ASSERT_GE(forward.size(), 5);
    EXPECT_EQ(forward.mid(0, 3), (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
    EXPECT_EQ(forward.last(), QStringLiteral("one"));
    for (const QString &at : forward.mid(3, forward.size() - 4))
        EXPECT_FALSE(isLink(at)) << "after the last link Tab went to " << at.toStdString();
    // Backward from one: the same round the other way.
    QStringList round = forward.mid(0, forward.size() - 1);
    std::reverse(round.begin(), round.end());
    round.append(round.first());
    EXPECT_EQ(backward, round);
    ASSERT_TRUE(key("Escape"));
    EXPECT_TRUE(waitUntil([&] { return nav->presentedViewController() == nullptr; }, 15000));
}
