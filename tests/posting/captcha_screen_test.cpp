// The web captcha screen over the real web engine, with the stand-in widget the fake board serves: the
// page filled for the scheme, the token read at navigation requests and delivered once, cancelling.
#include "request_support.h"
#include "support/environment.h"
#include "support/real_desktop.h"
#include "support/web_input.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "posting/KVREasyRecaptchaViewController.h"

#include <QDir>
#include <QPointer>
#include <QScreen>

using namespace postingtest;
using lumaret::test::waitUntil;

namespace {

// Records what the screen tells its delegate so the tests can count tokens and cancels afterwards.
// Its only other action is dismissing the screen when a token arrives.
class CaptchaDelegate : public QObject, public KVREasyRecaptchaViewControllerDelegate
{
public:
    // Every token received, in order. The tests expect exactly one after a solve, so a second
    // delivery shows up as a second entry.
    QStringList tokens;
    int cancels = 0;
    // Set inside the cancel callback. It is true only when the presenter has nothing presented at
    // that moment, which is how the cancel test checks that closing comes before the delegate is
    // told.
    bool presentationGoneAtCancel = false;
    // Held in a QPointer, so the check in the cancel callback reads null rather than a dangling
    // pointer if the root controller is gone.
    QPointer<ui::ViewController> presenter;
    void easyRecaptchaViewControllerReceievedResponse(KVREasyRecaptchaViewController *controller,
                                                      const QString &response) override
    {
        tokens << response;
        // Dismissing on the token, as a real delegate would, is what the solved test waits for
        // through the root's presentedViewController. After this the screen may be gone, so the
        // tests must check it before touching it again.
        controller->dismissViewController(true);
    }
    void easyRecaptchaViewControllerDidCancel(KVREasyRecaptchaViewController *) override
    {
        ++cancels;
        // Read at cancel time, not later: if the screen were still presented when the delegate is
        // told, this stays false.
        presentationGoneAtCancel = presenter && !presenter->presentedViewController();
    }
};

class CaptchaScreenTest : public PostRequestTest
{
protected:
    // Builds a visible window with a bare root controller for each test to present the screen
    // over. The delegate is pointed at that root before any test runs.
    void SetUp() override
    {
        PostRequestTest::SetUp();
        window = new ui::Window();
        window->resize(540, 620);
        root = new ui::ViewController;
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        delegate.presenter = root;
    }

    void TearDown() override
    {
        delete window;
        PostRequestTest::TearDown();
    }

    // Presents the screen and waits for the widget to be drawn in the page.
    KVREasyRecaptchaViewController *open()
    {
        // No time-out argument is passed here. The never-answering test passes one as a third
        // argument instead of calling this helper.
        screen = KVREasyRecaptchaViewController::presentOver(root, &delegate);
        // However long the engine's start takes on a busy machine: only the test's own limit ends the wait.
        const bool ready = waitUntil([&] { return page("document.getElementById('stub-recaptcha-checkbox') !== null") == "true"; },
                                     100000);
        // EXPECT rather than ASSERT because this helper returns a pointer. Callers wrap it in
        // ASSERT_TRUE, which only checks that the pointer is non-null.
        EXPECT_TRUE(ready) << "the widget never appeared";
        return screen;
    }

    // Evaluates in the page's own world, as the page's scripts see it.
    QString page(const QString &script)
    {
        // Only the text of the result is kept, so booleans come back as the strings "true" or
        // "false", and the tests compare against those strings.
        return lumaret::test::runScript(*screen->webView(), script, true, 10000).text;
    }

    ui::Window *window = nullptr;
    ui::ViewController *root = nullptr;
    // A QPointer because the delegate dismisses the screen on a token. The solved test checks
    // isNull before using it again.
    QPointer<KVREasyRecaptchaViewController> screen;
    // A fixture member, so it outlives every screen presented during the test.
    CaptchaDelegate delegate;
};

// Needs no window or web engine: filledTemplate is read from a screen built on the stack, one per
// case.
TEST(CaptchaPage, TheTemplateIsFilledForTheScheme)
{
    struct Case {
        int scheme;
        QColor tint;
        QString theme;
        QString tintText;
    } cases[] = {
        {1, QColor(0x12, 0xab, 0xef), "dark", "12ABEF"},
        {0, QColor(), "light", "6c6c6c"},
        {7, QColor::fromHsvF(0, 0, 0.5), "light", "7F7F7F"},
    };
    // Scheme 1 gives the dark theme, while 0 and 7 both give light. A valid tint is written as
    // upper-case hex: 0x12,0xab,0xef gives 12ABEF. An HSV value of 0.5 gives grey 127 on each
    // channel, so 7F7F7F. An invalid QColor falls back to 6c6c6c.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scheme);
        KVREasyRecaptchaViewController screen(c.scheme);
        screen.setTintColour(c.tint);
        const QString html = screen.filledTemplate();
        EXPECT_TRUE(html.contains("data-theme=\"" + c.theme + "\""));
        // The tint lands in the #loading rule as six hex digits with no alpha.
        EXPECT_TRUE(html.contains("#loading { color: #" + c.tintText + ";"));
        // The loading text is inserted HTML-escaped, so the check escapes the translated string
        // the same way.
        EXPECT_TRUE(html.contains(foundation::tr("LOADING...").toHtmlEscaped()));
        // The text colour is this default in every case, whatever the scheme or tint.
        EXPECT_TRUE(html.contains("color: #6c6c6c;")) << "no text colour before the view loads";
        // Every placeholder must be replaced; one left behind fails with its own name in the
        // message.
        for (const char *placeholder : {"__COLOUR_SCHEME__", "__TINT_COLOUR__", "__LOADING_RECAPTCHA__", "__TEXT_COLOUR__",
                                        "__RECAPTCHA_SCRIPT__", "__CAPTCHA_NOT_LOADED__", "__TRY_AGAIN__", "__CAPTCHA_TIMEOUT_MS__"})
            EXPECT_FALSE(html.contains(placeholder)) << placeholder;
    }
    // Cleared first so the default is checked. A file URL in the variable is not taken either, and
    // the base stays the default. The variable is cleared again at the end so later tests see no
    // override.
    lumaret::test::clearEnvironment("LUMARET_CAPTCHA_URL");
    EXPECT_EQ(KVREasyRecaptchaViewController::baseURL(), QUrl("https://boards.4chan.org/"));
    EXPECT_EQ(KVREasyRecaptchaViewController::widgetScriptURL(), QUrl("https://www.google.com/recaptcha/api.js"));
    lumaret::test::setEnvironment("LUMARET_CAPTCHA_URL", "file:///etc/");
    EXPECT_EQ(KVREasyRecaptchaViewController::baseURL(), QUrl("https://boards.4chan.org/"));
    lumaret::test::clearEnvironment("LUMARET_CAPTCHA_URL");
}

TEST_F(CaptchaScreenTest, TheSolvedWidgetsTokenIsDeliveredOnceAndOnlyOnceSolved)
{
    ASSERT_TRUE(open());
    EXPECT_EQ(screen->title(), foundation::tr("RECAPTCHA"));
    // The page comes from the fake board on the local host, not from the default base.
    EXPECT_EQ(screen->webView()->currentURL().host(), "127.0.0.1");
    EXPECT_EVENTUALLY(!screen->activityIndicator()->isAnimating());
    // Once the widget is drawn, the loading text is hidden with display none.
    EXPECT_EQ(page("document.getElementById('loading').style.display"), "none") << "the loading text goes with the widget";
    // The widget script is fetched exactly once for the opening.
    EXPECT_EQ(board.count("GET", "/recaptcha/api.js"), 1);

    // A navigation request while unsolved hands nothing over, and the page stays.
    page("captchaSolved();");
    // Gives a navigation request time to arrive. While unsolved, no token reaches the delegate and
    // the widget stays in the page.
    lumaret::test::pumpEvents(400);
    EXPECT_TRUE(delegate.tokens.isEmpty());
    EXPECT_EQ(page("document.getElementById('stub-recaptcha-checkbox') !== null"), "true");

    // Solving it (a click on the box) hands the token over once; further requests bring nothing more.
    page("document.getElementById('stub-recaptcha-checkbox').click();");
    // Clicking the checkbox solves the widget; the token goes to the delegate, which dismisses the
    // screen.
    ASSERT_EVENTUALLY(delegate.tokens.size() == 1);
    // The token must be the one the fake board issues.
    EXPECT_EQ(delegate.tokens.first(), FakeBoard::captchaToken());
    // The screen may already be destroyed after dismissal, so a null pointer also passes.
    EXPECT_TRUE(screen.isNull() || screen->tokenDelivered());
    EXPECT_EVENTUALLY(!root->presentedViewController());
    // Only if the screen survives: a direct notify and two more navigation requests, all of which
    // must be swallowed because the token was already delivered.
    if (screen) {
        screen->notifyDelegateWithResponse("another");
        page("captchaSolved(); captchaSolved();");
    }
    lumaret::test::pumpEvents(400);
    // Still one after the pump: delivery happens once, and a solve never counts as a cancel.
    EXPECT_EQ(delegate.tokens.size(), 1);
    EXPECT_EQ(delegate.cancels, 0);
}

TEST_F(CaptchaScreenTest, CancelClosesTheScreenFirstThenTellsTheDelegate)
{
    ASSERT_TRUE(open());
    // Cancel is the left bar button of the screen's navigation item.
    ui::BarButtonItem *cancel = screen->navigationItem()->leftBarButtonItem();
    ASSERT_NE(cancel, nullptr);
    cancel->trigger();
    ASSERT_EVENTUALLY(delegate.cancels == 1);
    // The delegate found nothing presented over the root when it was told, so the screen closed
    // first.
    EXPECT_TRUE(delegate.presentationGoneAtCancel);
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(delegate.tokens.isEmpty());
}

TEST_F(CaptchaScreenTest, ADelegateWithoutTheCallbacksIsToldNothing)
{
    // A plain QObject has neither callback. The test only requires that solving and cancelling
    // still run to the end.
    QObject plain;
    screen = KVREasyRecaptchaViewController::presentOver(root, &plain);
    // open() is not used here because it passes the recording delegate.
    ASSERT_TRUE(waitUntil([&] { return page("document.getElementById('stub-recaptcha-checkbox') !== null") == "true"; }, 20000));
    page("document.getElementById('stub-recaptcha-checkbox').click();");
    // The screen still marks the token delivered with nobody to hand it to.
    ASSERT_EVENTUALLY(screen->tokenDelivered());
    // Cancelling without a cancel callback still dismisses the screen.
    screen->navigationItem()->leftBarButtonItem()->trigger();
    EXPECT_EVENTUALLY(!root->presentedViewController());
}

TEST_F(CaptchaScreenTest, AWidgetThatCannotLoadSaysSoAndTheScreenStillCancels)
{
    // Every request for the widget script is answered with 404.
    board.setFault("/recaptcha/api.js", lumaret::test::Fault::answering(404));
    screen = KVREasyRecaptchaViewController::presentOver(root, &delegate);
    const QString failed = foundation::tr("CAPTCHA_NOT_LOADED");
    // The failure text replaces the loading text and stays visible: display is not set to none.
    ASSERT_TRUE(waitUntil([&] { return page("document.getElementById('loading').textContent") == failed; }, 20000));
    EXPECT_EQ(page("document.getElementById('loading').style.display"), "");
    EXPECT_EVENTUALLY(!screen->activityIndicator()->isAnimating());
    // A navigation request with no widget loaded delivers nothing.
    page("captchaSolved();");
    lumaret::test::pumpEvents(300);
    EXPECT_TRUE(delegate.tokens.isEmpty());
    screen->navigationItem()->leftBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(delegate.cancels == 1);
}

TEST_F(CaptchaScreenTest, AWidgetThatNeverAnswersIsGivenUpWithTryAgain)
{
    // The provider's script is asked for and never answered; the second time it comes.
    board.setFault("/recaptcha/api.js", lumaret::test::Fault::delayedBy(120000).limitedTo(1));
    // The third argument is the page's time-out for the widget. 1500 is far below the fault's
    // delay, so the first try gives up.
    screen = KVREasyRecaptchaViewController::presentOver(root, &delegate, 1500);
    const QString failed = foundation::tr("CAPTCHA_NOT_LOADED");
    ASSERT_TRUE(waitUntil([&] { return page("document.getElementById('loading').textContent") == failed; }, 20000));
    // After the time-out, the retry button is shown with its translated label.
    EXPECT_NE(page("getComputedStyle(document.getElementById('retry')).display"), "none");
    EXPECT_EQ(page("document.getElementById('retry').textContent"), foundation::tr("TRY_AGAIN"));
    EXPECT_EVENTUALLY(!screen->activityIndicator()->isAnimating());
    // Still one request: the stalled request is not retried on its own.
    EXPECT_EQ(board.count("GET", "/recaptcha/api.js"), 1);

    // Try Again loads the widget this time.
    page("document.getElementById('retry').click();");
    ASSERT_TRUE(waitUntil([&] { return page("document.getElementById('stub-recaptcha-checkbox') !== null") == "true"; }, 20000));
    // The click makes a second request, which the fault's limit of one lets through at once.
    EXPECT_EQ(board.count("GET", "/recaptcha/api.js"), 2);
    EXPECT_EQ(page("getComputedStyle(document.getElementById('retry')).display"), "none");
    EXPECT_EQ(page("getComputedStyle(document.getElementById('loading')).display"), "none");
    // The time-out of the first try does not take the widget away.
    lumaret::test::pumpEvents(1800);
    EXPECT_EQ(page("getComputedStyle(document.getElementById('loading')).display"), "none");

    // Cancel still closes it.
    screen->navigationItem()->leftBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(delegate.cancels == 1);
}

TEST_F(CaptchaScreenTest, Screenshot)
{
    // Set before open() so it is in force when the screen is presented.
    setBoolSetting(KVRSettingKey::UseHTTPS, false);
    ASSERT_TRUE(open());
    EXPECT_EVENTUALLY(!screen->activityIndicator()->isAnimating());
    lumaret::test::pumpEvents(300);
    // The grab is written under the test output path. Only a failed save fails the test.
    const QString path = lumaret::test::outputPath("captcha-screen.png");
    EXPECT_TRUE(window->grab().save(path));
}

} // namespace

// On a real desktop, Escape cancels the captcha also after a click in its page (where the keys then are).
DESKTOP_TEST_F(CaptchaScreenTest, EscapeAfterAClickInThePageCancels)
{
    // Waits until the window is exposed, since real pointer and key events need it on screen.
    window->resize(540, 620);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(open());
    web::WebView *view = screen->webView();
    // Waits for the page to finish loading, not only for the widget to be there.
    ASSERT_TRUE(waitUntil([&] { return view->isShowingPage() && !view->isLoading(); }, 100000));
    // In a corner of the page, away from the widget. The pointer goes there until the page itself sees it
    // there: then the page is on the screen where the click lands.
    const QPoint corner(view->width() - 10, view->height() - 10);
    // A listener marks when the page receives a mousemove.
    page("window.__pointerSeen = false;"
         "document.addEventListener('mousemove', function () { window.__pointerSeen = true; });");
    // Alternates the target by one pixel so every mousemove is a real move with a fresh event.
    // With nudge 1 the x offset is 1; with nudge 2 it is 0.
    int nudge = 0;
    ASSERT_TRUE(waitUntil([&] {
        const QPoint at = lumaret::test::screenPoint(view, corner - QPoint(++nudge % 2, 0));
        return lumaret::test::xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())})
            && page("window.__pointerSeen === true") == "true";
    }, 100000)) << "the page never saw the pointer";
    // Button 1 is clicked where the pointer already is, a place the page has seen.
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("click"), QStringLiteral("1")}));
    // The keys are in the page now.
    ASSERT_TRUE(waitUntil([&] { return page("document.hasFocus()") == "true"; }, 100000)) << "the click gave the page no keys";
    // The screen is still presented before Escape, so a later null shows that Escape closed it.
    ASSERT_EQ(root->presentedViewController() != nullptr, true);
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    // Up to 15000 each for the cancel to arrive and the presentation to go.
    EXPECT_TRUE(waitUntil([&] { return delegate.cancels == 1; }, 15000)) << "Escape did not cancel the captcha";
    EXPECT_TRUE(waitUntil([&] { return root->presentedViewController() == nullptr; }, 15000));
}
