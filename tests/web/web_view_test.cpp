// The web view over the real web engine, offscreen: pages served by the fake board, pages built from
// text at an internal address, navigation offered to the delegate, scripts evaluated, the engine
// loaded only when the first web view is made, nothing local loaded.
#include "support/environment.h"
#include "support/web_input.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include "platform/web/web_view.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QTest>
#include <unistd.h>
#include <QImage>
#include <cstring>
#include <memory>
#include <gtest/gtest.h>

using lumaret::test::FakeBoard;
using lumaret::test::waitUntil;
using web::NavigationType;
using web::WebView;

namespace {

struct Recorder : web::WebViewDelegate {
    std::vector<std::pair<QUrl, NavigationType>> offered;
    std::vector<QPointF> rightClicks;
    bool webViewContextMenuRequestedAt(WebView *, const QPointF &point, const QUrl &) override
    {
        rightClicks.push_back(point);
        return true;
    }
    int started = 0, finished = 0, failed = 0;
    // Addresses the delegate refuses (by path or whole address).
    std::function<bool(const QUrl &)> refuse = [](const QUrl &) { return false; };

    bool webViewShouldStartLoadWithRequest(WebView *, const QUrl &url, NavigationType type) override
    {
        offered.emplace_back(url, type);
        return !refuse(url);
    }
    void webViewDidStartLoad(WebView *) override { ++started; }
    void webViewDidFinishLoad(WebView *) override { ++finished; }
    void webViewDidFailLoadWithError(WebView *, const QString &) override { ++failed; }

    bool offeredURL(const QString &url) const
    {
        return std::any_of(offered.begin(), offered.end(), [&](const auto &o) { return o.first.toString() == url; });
    }
};

QString evaluate(WebView &view, const QString &script)
{
    const lumaret::test::ScriptAnswer answer = lumaret::test::runScript(view, script);
    EXPECT_TRUE(answer.came) << "script did not answer: " << script.toStdString();
    return answer.text;
}

// A page that says which it is, and which of them a view shows now (empty while none).
QString numberedPage(int n)
{
    return QStringLiteral("<html><body><p id=n>page %1</p></body></html>").arg(n);
}

QString shownNumber(WebView &view)
{
    return evaluate(view, QStringLiteral("document.getElementById('n') ? document.getElementById('n').innerText : ''"));
}

bool mapped(const char *library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(library);
}

struct Site {
    FakeBoard board;
    Site()
    {
        board.listen();
        board.setContent(QStringLiteral("/one.html"),
                         "<html><head><title>Page one</title></head><body>"
                         "<a id=next href='/two.html'>two</a> <a id=blocked href='/blocked.html'>blocked</a>"
                         "</body></html>",
                         "text/html");
        board.setContent(QStringLiteral("/two.html"), "<html><head><title>Page two</title></head><body>two</body></html>",
                         "text/html");
        board.setContent(QStringLiteral("/blocked.html"), "<html><head><title>Blocked</title></head></html>", "text/html");
    }
};

} // namespace

// The engine loads only once a web view is asked for. The view is there at once, with a spinner, and what
// it is told meanwhile waits for the engine: then its page shows in place of the spinner.
TEST(WebView, AskedForBeforeTheEngineIsThereItShowsASpinnerThenItsPage)
{
    if (WebView::isEngineLoaded() || WebView::isEngineWarmingUp())
        GTEST_SKIP() << "another test of this process made a web view first (CTest runs each test alone)";
    EXPECT_FALSE(mapped("libQt6WebEngineCore")) << "the test program itself must not link the engine";
    Recorder d;
    WebView view(WebView::Options{false});
    view.resize(500, 300);
    view.show();
    view.setDelegate(&d);
    view.loadHTMLString(QStringLiteral("<html><head><title>Cold</title></head><body>hello there</body></html>"));
    ASSERT_TRUE(waitUntil([&] { return d.finished == 1; }, 60000));
    EXPECT_TRUE(WebView::isEngineLoaded()) << WebView::engineLoadError().toStdString();
    EXPECT_TRUE(mapped("libQt6WebEngineCore"));
    EXPECT_EQ(d.failed, 0);
    EXPECT_TRUE(d.offered.empty()) << "the view's own load is not offered";
    EXPECT_TRUE(waitUntil([&] { return view.isShowingPage(); }, 10000));
    EXPECT_EQ(view.loadingIndicator(), nullptr);
    EXPECT_EQ(evaluate(view, QStringLiteral("document.body.innerText")), QStringLiteral("hello there"));
    view.setDelegate(nullptr);
}

// Before the engine is there the spinner shows and nothing of the page does.
TEST(WebView, TheSpinnerShowsUntilTheEngineHasMadeThePage)
{
    if (WebView::isEngineLoaded() || WebView::isEngineWarmingUp())
        GTEST_SKIP() << "another test of this process made a web view first (CTest runs each test alone)";
    WebView view;
    view.resize(500, 300);
    view.show();
    view.loadHTMLString(QStringLiteral("<html><body>page</body></html>"));
    ASSERT_NE(view.loadingIndicator(), nullptr);
    EXPECT_TRUE(view.loadingIndicator()->isVisible());
    EXPECT_TRUE(view.loadingIndicator()->isAnimating());
    EXPECT_TRUE(view.rect().contains(view.loadingIndicator()->geometry().center()));
    EXPECT_FALSE(view.isShowingPage());
    EXPECT_EQ(view.inputWidget(), nullptr);
    EXPECT_TRUE(view.isLoading());
    EXPECT_TRUE(WebView::isEngineWarmingUp());
    ASSERT_TRUE(waitUntil([&] { return view.isShowingPage(); }, 60000));
    EXPECT_EQ(view.loadingIndicator(), nullptr);
}

namespace {

void loadsAPageFollowsALinkAndGoesBackAndForward()
{
    Site site;
    Recorder d;
    WebView view;
    view.resize(600, 400);
    view.show();
    view.setDelegate(&d);
    view.loadRequest(site.board.url(QStringLiteral("/one.html")));
    ASSERT_TRUE(waitUntil([&] { return d.finished == 1; }, 30000));
    EXPECT_GE(d.started, 1);
    EXPECT_EQ(view.title(), QStringLiteral("Page one"));
    EXPECT_EQ(view.currentURL(), site.board.url(QStringLiteral("/one.html")));
    EXPECT_FALSE(view.isLoading());
    EXPECT_FALSE(view.canGoBack());
    EXPECT_TRUE(d.offered.empty()) << "the view's own load is not offered";

    ASSERT_TRUE(lumaret::test::clickInPage(view, QStringLiteral("#next")));
    ASSERT_TRUE(waitUntil([&] { return d.finished == 2; }, 15000));
    ASSERT_EQ(d.offered.size(), 1u);
    EXPECT_EQ(d.offered[0].first, site.board.url(QStringLiteral("/two.html")));
    EXPECT_EQ(d.offered[0].second, NavigationType::LinkClicked);
    EXPECT_EQ(view.title(), QStringLiteral("Page two"));
    EXPECT_TRUE(view.canGoBack());
    EXPECT_FALSE(view.canGoForward());

    view.goBack();
    const bool back = waitUntil([&] { return view.title() == QStringLiteral("Page one") && !view.isLoading(); }, 15000);
    ASSERT_TRUE(back) << view.title().toStdString() << " loading " << view.isLoading() << " url "
                      << view.currentURL().toString().toStdString() << " offered " << d.offered.size();
    EXPECT_TRUE(view.canGoForward());
    EXPECT_FALSE(view.canGoBack());
    EXPECT_EQ(d.offered.back().second, NavigationType::BackForward);
    view.goForward();
    ASSERT_TRUE(waitUntil([&] { return view.title() == QStringLiteral("Page two") && !view.isLoading(); }, 15000));
    view.setDelegate(nullptr);
}

} // namespace

TEST(WebView, LoadsAPageFollowsALinkAndGoesBackAndForward)
{
    loadsAPageFollowsALinkAndGoesBackAndForward();
}

// The first web view takes the page made while the engine warmed up: to its user it is a new page,
// with no blank document to go back to and no load of its own reported.
TEST(WebView, TheFirstWebViewAfterTheWarmUpBehavesAsANewOne)
{
    if (WebView::isEngineLoaded())
        GTEST_SKIP() << "another test of this process made a web view first (CTest runs each test alone)";
    bool ready = false;
    WebView::warmUpEngine([&] { ready = true; });
    ASSERT_TRUE(waitUntil([&] { return ready; }, 60000));
    ASSERT_TRUE(WebView::isEngineLoaded()) << WebView::engineLoadError().toStdString();
    loadsAPageFollowsALinkAndGoesBackAndForward();
}

// The engine changes the process environment as it starts, on the main thread, while other threads read
// it. A name it added would grow the environment's array under them (and crash one, now and then): it
// finds every name it sets already there, and the array stays where the readers have it.
TEST(WebView, TheEngineStartsAndShowsAPageWithoutAddingToTheEnvironment)
{
    if (WebView::isEngineLoaded())
        GTEST_SKIP() << "another test of this process made a web view first (CTest runs each test alone)";
    const auto names = [] {
        QStringList out;
        for (char **entry = environ; *entry; ++entry)
            out << QString::fromLocal8Bit(*entry).section(QLatin1Char('='), 0, 0);
        out.sort();
        return out;
    };
    const QStringList before = names();
    char **const array = environ;
    Recorder d;
    WebView view;
    view.resize(400, 300);
    view.show();
    view.setDelegate(&d);
    view.loadHTMLString(QStringLiteral("<p>A page</p>"));
    ASSERT_TRUE(waitUntil([&] { return d.finished == 1; }, 60000));
    ASSERT_TRUE(WebView::isEngineLoaded()) << WebView::engineLoadError().toStdString();
    QStringList added;
    for (const QString &name : names())
        if (!before.contains(name))
            added << name;
    EXPECT_TRUE(added.isEmpty()) << "added: " << added.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(environ, array) << "the environment's array moved";
    view.setDelegate(nullptr);
}

TEST(WebView, ARefusedNavigationLeavesThePageAndScriptsAnswerAsText)
{
    Site site;
    Recorder d;
    d.refuse = [](const QUrl &url) { return url.path() == QStringLiteral("/blocked.html"); };
    WebView view;
    view.setDelegate(&d);
    view.loadRequest(site.board.url(QStringLiteral("/one.html")));
    ASSERT_TRUE(waitUntil([&] { return d.finished == 1; }, 30000));

    EXPECT_EQ(evaluate(view, QStringLiteral("1 + 2")), QStringLiteral("3"));
    EXPECT_EQ(evaluate(view, QStringLiteral("document.title")), QStringLiteral("Page one"));
    EXPECT_EQ(evaluate(view, QStringLiteral("1 / 4")), QStringLiteral("0.25"));
    EXPECT_EQ(evaluate(view, QStringLiteral("undefined")), QString());

    evaluate(view, QStringLiteral("document.getElementById('blocked').click()"));
    ASSERT_TRUE(waitUntil([&] { return d.offeredURL(site.board.url(QStringLiteral("/blocked.html")).toString()); }, 10000));
    lumaret::test::pumpEvents(500);
    EXPECT_EQ(view.title(), QStringLiteral("Page one"));
    EXPECT_EQ(site.board.count("GET", QStringLiteral("/blocked.html")), 0) << "a refused page is never requested";
    view.setDelegate(nullptr);
}

TEST(WebView, APageFromTextOffersEveryLinkAtItsInternalAddressAndLoadsNothingLocal)
{
    Recorder d;
    WebView view(WebView::Options{false});
    view.resize(600, 400);
    view.show();
    view.setDelegate(&d);
    view.loadHTMLString(QStringLiteral("<html><head><title>Post</title>"
                                       "<script>document.title = 'scripts ran';</script></head><body>"
                                       "<a href='#p123'>same</a> <a href='/#p456'>root</a> <a href='/g/thread/5#p7'>other</a>"
                                       "<a href='file:///etc/passwd'>file</a>"
                                       "<img id=local src='file:///usr/share/pixmaps/debian-logo.png'>"
                                       "</body></html>"));
    ASSERT_TRUE(waitUntil([&] { return d.finished == 1; }, 30000));
    EXPECT_EQ(view.title(), QStringLiteral("Post")) << "the page's own scripts are off";
    EXPECT_EQ(view.currentURL().scheme(), QStringLiteral("applewebdata"));
    const QString base = QStringLiteral("applewebdata://") + view.currentURL().host();

    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(lumaret::test::clickInPage(view, QStringLiteral("a:nth-of-type(%1)").arg(i)));
        ASSERT_TRUE(waitUntil([&] { return d.offered.size() >= size_t(i); }, 10000));
    }
    EXPECT_TRUE(d.offeredURL(base + QStringLiteral("/#p123")));
    EXPECT_TRUE(d.offeredURL(base + QStringLiteral("/#p456")));
    EXPECT_TRUE(d.offeredURL(base + QStringLiteral("/g/thread/5#p7")));
    for (const auto &o : d.offered)
        EXPECT_EQ(o.second, NavigationType::LinkClicked);

    // Internal addresses are never loaded, even when the delegate lets them.
    lumaret::test::pumpEvents(300);
    EXPECT_EQ(view.title(), QStringLiteral("Post"));
    EXPECT_EQ(evaluate(view, QStringLiteral("document.getElementById('local').naturalWidth")), QStringLiteral("0"))
        << "a local image is not loaded";
    evaluate(view, QStringLiteral("document.links[3].click()"));
    lumaret::test::pumpEvents(500);
    EXPECT_EQ(view.title(), QStringLiteral("Post")) << "a local file is not opened";
    view.setDelegate(nullptr);
}

// The engine calls a script's navigation a clicked link too; the view passes it on as one only when it is
// the navigation the reader's click asked for: to the link under the click.
TEST(WebView, AScriptsNavigationIsNoClickedLink)
{
    Site site;
    Recorder d;
    d.refuse = [](const QUrl &) { return true; };
    WebView view;
    view.resize(600, 400);
    view.show();
    view.setDelegate(&d);
    view.loadHTMLString(QStringLiteral("<html><body><a id=go href='%1'>go</a> <p id=words>words</p>"
                                       "<a id=trap href='%1'>trap</a>"
                                       "<script>setTimeout(function(){location.href='%2';},50);"
                                       "document.getElementById('words').addEventListener('click',function(){location.href='%3';});"
                                       "document.getElementById('trap').addEventListener('click',function(e){e.preventDefault();"
                                       "location.href='%3';});</script></body></html>")
                            .arg(site.board.url(QStringLiteral("/two.html")).toString(), site.board.url(QStringLiteral("/one.html")).toString(),
                                 site.board.url(QStringLiteral("/blocked.html")).toString()),
                        site.board.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return d.offeredURL(site.board.url(QStringLiteral("/one.html")).toString()); }, 30000));
    EXPECT_NE(d.offered.back().second, NavigationType::LinkClicked) << "nobody clicked";
    // A script's click on a link is no reader's either.
    evaluate(view, QStringLiteral("document.getElementById('go').click()"));
    ASSERT_TRUE(waitUntil([&] { return d.offeredURL(site.board.url(QStringLiteral("/two.html")).toString()); }, 10000));
    EXPECT_NE(d.offered.back().second, NavigationType::LinkClicked);
    // The reader's click is.
    const size_t before = d.offered.size();
    ASSERT_TRUE(lumaret::test::clickInPage(view, QStringLiteral("#go")));
    ASSERT_TRUE(waitUntil([&] { return d.offered.size() > before; }, 10000));
    EXPECT_EQ(d.offered.back().first, site.board.url(QStringLiteral("/two.html")));
    EXPECT_EQ(d.offered.back().second, NavigationType::LinkClicked);
    // A script that answers the reader's click with a navigation of its own, on plain words or in place of
    // the link clicked, is no clicked link: only the link under the click is.
    for (const QString &target : {QStringLiteral("#words"), QStringLiteral("#trap")}) {
        const size_t count = d.offered.size();
        ASSERT_TRUE(lumaret::test::clickInPage(view, target));
        ASSERT_TRUE(waitUntil([&] { return d.offered.size() > count; }, 10000)) << target.toStdString();
        EXPECT_EQ(d.offered.back().first, site.board.url(QStringLiteral("/blocked.html")));
        EXPECT_EQ(d.offered.back().second, NavigationType::Other) << target.toStdString();
    }
    view.setDelegate(nullptr);
}

// The view has no second window. A link that names another (target="_blank"), clicked by the reader, is a
// clicked link of this view and loads here, once; a window opened by a script that answers the reader's
// click loads here as that script's navigation. A window a script opens by itself, or a script's click on
// such a link, opens nothing and asks nothing of the board.
TEST(WebView, AWindowTheReadersClickOpensLoadsInThisView)
{
    Site site;
    site.board.setContent(QStringLiteral("/popup.html"), "<html><head><title>Popup</title></head></html>", "text/html");
    Recorder d;
    WebView view;
    view.resize(600, 400);
    view.show();
    view.setDelegate(&d);
    const QUrl two = site.board.url(QStringLiteral("/two.html"));
    const QUrl blocked = site.board.url(QStringLiteral("/blocked.html"));
    const QUrl popup = site.board.url(QStringLiteral("/popup.html"));
    const auto showPage = [&] {
        view.loadHTMLString(QStringLiteral("<html><body style='font-size:30px'><a id=blank target=_blank href='%1'>two</a>"
                                           "<p><button id=open onclick=\"window.open('%2')\">open</button></p>"
                                           "<script>window.open('%3');"
                                           "var a = document.createElement('a'); a.href = '%3'; a.target = '_blank';"
                                           "a.textContent = 'hidden'; document.body.appendChild(a); a.click();</script>"
                                           "</body></html>")
                                .arg(two.toString(), blocked.toString(), popup.toString()),
                            site.board.url(QStringLiteral("/")));
        return waitUntil([&] { return view.isShowingPage() && !view.isLoading() && view.currentURL() != two; }, 30000);
    };
    ASSERT_TRUE(showPage());
    const auto offeredAs = [&](const QUrl &url) {
        std::vector<NavigationType> types;
        for (const auto &[offered, type] : d.offered)
            if (offered == url)
                types.push_back(type);
        return types;
    };

    ASSERT_TRUE(lumaret::test::clickInPage(view, QStringLiteral("#blank")));
    ASSERT_TRUE(waitUntil([&] { return view.currentURL() == two && !view.isLoading(); }, 30000)) << "the link opened nothing";
    EXPECT_EQ(evaluate(view, QStringLiteral("document.title")), QStringLiteral("Page two"));
    EXPECT_EQ(offeredAs(two), std::vector<NavigationType>{NavigationType::LinkClicked});
    EXPECT_EQ(site.board.count("GET", QStringLiteral("/two.html")), 1);

    ASSERT_TRUE(showPage());
    ASSERT_TRUE(lumaret::test::clickInPage(view, QStringLiteral("#open")));
    ASSERT_TRUE(waitUntil([&] { return view.currentURL() == blocked && !view.isLoading(); }, 30000)) << "the window opened nothing";
    EXPECT_EQ(offeredAs(blocked), std::vector<NavigationType>{NavigationType::Other}) << "no link was clicked";
    EXPECT_EQ(site.board.count("GET", QStringLiteral("/blocked.html")), 1);

    // The page's own windows, opened twice by now (at each showing), were never asked about or fetched.
    EXPECT_TRUE(offeredAs(popup).empty());
    EXPECT_EQ(site.board.count("GET", QStringLiteral("/popup.html")), 0);
    view.setDelegate(nullptr);
}

namespace {

// The middle of the first element `selector` finds, in the view's coordinates.
QPoint pointOf(WebView &view, const QString &selector)
{
    const QString r = evaluate(view, QStringLiteral("(function(){var b=document.querySelector('%1').getBoundingClientRect();"
                                                    "return Math.round(b.left+Math.min(b.width/2,8))+','+Math.round(b.top+b.height/2);})()")
                                         .arg(selector));
    return QPoint(r.section(QLatin1Char(','), 0, 0).toInt(), r.section(QLatin1Char(','), 1, 1).toInt());
}

// The pointer comes to rest at `at`, as a reader's hand brings it there.
void restPointerAt(WebView &view, QPoint at)
{
    for (int i = 0; i < 6; ++i) {
        QWidget *input = view.childAt(at);
        ASSERT_NE(input, nullptr);
        const QPointF p(QPointF(input->mapFrom(&view, at)) + QPointF(i % 2, 0));
        QMouseEvent move(QEvent::MouseMove, p, input->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(input, &move);
        lumaret::test::pumpEvents(100);
    }
}

} // namespace

// A click or a key counts for the link it was on, and only for a navigation to that link soon after: a
// script that navigates to the link the pointer rests on after a click on plain words, or anywhere after
// Enter on plain words, is no clicked link. Enter on a link that has the page's focus is.
TEST(WebView, AScriptsLaterNavigationNeverPassesForAnEarlierClickOrKey)
{
    Site site;
    Recorder d;
    d.refuse = [](const QUrl &) { return true; };
    WebView view;
    view.resize(600, 400);
    view.show();
    view.setDelegate(&d);
    const QString two = site.board.url(QStringLiteral("/two.html")).toString();
    view.loadHTMLString(QStringLiteral("<html><body style='font-size:30px'><p id=words>plain words</p><a id=go href='%1'>go there</a>"
                                       "</body></html>").arg(two),
                        site.board.url(QStringLiteral("/")));
    ASSERT_TRUE(waitUntil([&] { return view.isShowingPage() && !view.isLoading() && !evaluate(view, QStringLiteral("document.title + document.body.innerText")).isEmpty(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return view.inputWidget() != nullptr; }, 10000));
    const auto scriptGoes = [&](const char *why) {
        const size_t count = d.offered.size();
        view.evaluateJavaScriptInPage(QStringLiteral("location.href='%1'").arg(two), {});
        ASSERT_TRUE(waitUntil([&] { return d.offered.size() > count; }, 10000)) << why;
        EXPECT_EQ(d.offered.back().first, QUrl(two)) << why;
        EXPECT_NE(d.offered.back().second, NavigationType::LinkClicked) << why;
    };

    // A click on the words, taken by the page, then the pointer rests on the link.
    evaluate(view, QStringLiteral("document.addEventListener('click', function () { window.__clicked = true; }, true)"));
    ASSERT_TRUE(lumaret::test::clickInPage(view, QStringLiteral("#words")));
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, QStringLiteral("window.__clicked === true")) == QStringLiteral("true"); }, 10000))
        << "the page did not take the click";
    restPointerAt(view, pointOf(view, QStringLiteral("#go")));
    scriptGoes("after a click on plain words");

    // Enter with no link focused.
    QWidget *input = view.inputWidget();
    QTest::keyClick(input, Qt::Key_Return);
    scriptGoes("after Enter on plain words");

    // Tab brings the page's focus to the link; Enter there is the reader's.
    QTest::keyClick(input, Qt::Key_Tab);
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, QStringLiteral("document.activeElement.id")) == QStringLiteral("go"); }, 10000));
    const size_t count = d.offered.size();
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return d.offered.size() > count; }, 10000));
    EXPECT_EQ(d.offered.back().first, QUrl(two));
    EXPECT_EQ(d.offered.back().second, NavigationType::LinkClicked);
    view.setDelegate(nullptr);
}

// Keys given to the view, before its page is there or after, are the page's; Tab and Shift+Tab pass through
// the page to the fields around it, and back.
TEST(WebView, TheViewsKeysAreItsPagesAndTabPassesThroughIt)
{
    QWidget window;
    window.resize(600, 500);
    auto *before = new QLineEdit(&window);
    before->setGeometry(0, 0, 200, 30);
    auto *view = new WebView(&window);
    view->setGeometry(0, 40, 600, 400);
    auto *after = new QLineEdit(&window);
    after->setGeometry(0, 450, 200, 30);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    view->setFocus();
    view->loadHTMLString(QStringLiteral("<html><body><p>No links here</p></body></html>"));
    ASSERT_TRUE(waitUntil([&] { return view->isShowingPage() && !view->isLoading(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == view->inputWidget(); }, 10000))
        << "the page did not take the keys the view was given";
    // Back out of the page to the field before it, then forward through it to the field after it.
    // Each key moves the keys on (the page hands them back once it has no link left to go to).
    for (int i = 0; i < 4 && QApplication::focusWidget() != before; ++i) {
        QWidget *had = QApplication::focusWidget();
        QTest::keyClick(had, Qt::Key_Backtab, Qt::ShiftModifier);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != had; }, 10000)) << "Shift+Tab stayed in the page";
    }
    EXPECT_EQ(QApplication::focusWidget(), before) << "Shift+Tab stayed in the page";
    for (int i = 0; i < 6 && QApplication::focusWidget() != after; ++i) {
        QWidget *had = QApplication::focusWidget();
        QTest::keyClick(had, Qt::Key_Tab);
        ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() != had; }, 10000)) << "Tab stayed in the page";
    }
    EXPECT_EQ(QApplication::focusWidget(), after) << "Tab stayed in the page";
}

// A page asked for is loading from that moment on, until it is the one the view shows: the engine says a
// load started only a while later. Whoever waits for the load to end finds the new page, never the one
// before it, also when a second page is asked for before the first came.
TEST(WebView, APageAskedForIsLoadingUntilItIsTheOneShown)
{
    Recorder d;
    WebView view;
    view.resize(500, 300);
    view.show();
    view.setDelegate(&d);
    const auto page = numberedPage;
    const auto shown = [&] { return shownNumber(view); };
    for (int n = 1; n <= 6; ++n) {
        // Every third time, the page asked for before it is still on its way.
        if (n % 3 == 0)
            view.loadHTMLString(page(100 + n));
        view.loadHTMLString(page(n));
        EXPECT_TRUE(view.isLoading()) << "page " << n;
        ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }, 30000)) << "page " << n;
        EXPECT_EQ(shown(), QStringLiteral("page %1").arg(n));
    }
    view.setDelegate(nullptr);
}

// A page asked for while the engine is still on its way to the one before is the one shown in the end, and
// the view is loading until it is: a reader stepping quickly through posts sees the last post asked for.
TEST(WebView, APageAskedForWhileTheLastIsOnItsWayIsTheOneShown)
{
    WebView view(WebView::Options{false});
    view.resize(500, 300);
    view.show();
    const auto page = numberedPage;
    const auto shown = [&] { return shownNumber(view); };
    view.loadHTMLString(page(0));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && shown() == QStringLiteral("page 0"); }, 60000));
    int n = 0;
    for (int delayMs : {0, 1, 2, 4, 8, 15, 30, 60}) {
        for (int i = 0; i < 3; ++i) {
            view.loadHTMLString(page(++n));
            lumaret::test::pumpEvents(delayMs);
            view.loadHTMLString(page(++n));
            ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }, 30000)) << "page " << n;
            EXPECT_TRUE(waitUntil([&] { return shown() == QStringLiteral("page %1").arg(n); }, 5000))
                << "asked " << delayMs << " ms after the one before, page " << n << " shows " << shown().toStdString();
        }
    }
}

// A page asked for while the engine is loading the one before (its start told, its end not yet) is the one
// shown in the end, with a start and an end of its own: the view is loading until it is shown, and not after.
TEST(WebView, APageAskedForWhileTheLastIsLoadingIsShownAndItsLoadEnds)
{
    Recorder d;
    WebView view(WebView::Options{false});
    view.resize(500, 300);
    view.show();
    view.setDelegate(&d);
    const auto page = numberedPage;
    const auto shown = [&] { return shownNumber(view); };
    view.loadHTMLString(page(0));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && shown() == QStringLiteral("page 0"); }, 60000));
    int n = 0;
    for (int delayMs : {0, 1, 3, 6, 10}) {
        for (int i = 0; i < 4; ++i) {
            const int starts = d.started;
            view.loadHTMLString(page(++n));
            ASSERT_TRUE(waitUntil([&] { return d.started > starts; }, 30000)) << "page " << n;
            lumaret::test::pumpEvents(delayMs);
            const int finishes = d.finished;
            view.loadHTMLString(page(++n));
            ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }, 30000)) << "page " << n << " is still loading";
            EXPECT_EQ(shown(), QStringLiteral("page %1").arg(n)) << delayMs << " ms into the load before";
            EXPECT_GT(d.finished, finishes) << "page " << n << " was shown without an end of its load";
        }
    }
    view.setDelegate(nullptr);
}

// The engine tells of the start of a navigation it refuses and ends that load a while later: a page asked
// for meanwhile (a click the screen answers by moving to another page itself) is the one shown, and the view
// is loading until it is.
TEST(WebView, APageAskedForAsARefusedNavigationEndsIsTheOneShown)
{
    Recorder d;
    WebView view;
    view.resize(500, 300);
    view.show();
    view.setDelegate(&d);
    const auto page = [](int n) {
        return QStringLiteral("<html><body><p id=n>page %1</p><a id=go href=\"#p%1\">next</a></body></html>").arg(n);
    };
    const auto shown = [&] { return shownNumber(view); };
    int n = 0;
    bool askInTheRefusal = false;
    // Pages at the internal address are never loaded by a link; the delegate is asked all the same.
    d.refuse = [&](const QUrl &) {
        if (askInTheRefusal)
            view.loadHTMLString(page(++n));
        return true;
    };
    view.loadHTMLString(page(n));
    ASSERT_TRUE(waitUntil([&] { return !view.isLoading() && shown() == QStringLiteral("page 0"); }, 60000));
    // -1: asked for from inside the refusal itself.
    for (int delayMs : {-1, 0, 2, 10, 40}) {
        for (int i = 0; i < 3; ++i) {
            const size_t offers = d.offered.size();
            askInTheRefusal = delayMs < 0;
            const int before = n;
            evaluate(view, QStringLiteral("document.getElementById('go').click(); 1"));
            ASSERT_TRUE(waitUntil([&] { return d.offered.size() > offers; }, 10000));
            askInTheRefusal = false;
            if (delayMs >= 0) {
                lumaret::test::pumpEvents(delayMs);
                view.loadHTMLString(page(++n));
            }
            ASSERT_EQ(n, before + 1);
            ASSERT_TRUE(waitUntil([&] { return !view.isLoading(); }, 30000)) << "page " << n;
            EXPECT_TRUE(waitUntil([&] { return shown() == QStringLiteral("page %1").arg(n); }, 5000))
                << "asked " << delayMs << " ms after the refusal, page " << n << " shows " << shown().toStdString();
        }
    }
    view.setDelegate(nullptr);
}

TEST(WebView, ARightClickOnThePageReachesTheDelegateWithItsPoint)
{
    Recorder d;
    WebView view;
    view.resize(400, 300);
    view.show();
    view.setDelegate(&d);
    view.loadHTMLString(QStringLiteral("<html><body style='margin:0'><p>Some words</p></body></html>"));
    ASSERT_TRUE(waitUntil([&] { return d.finished == 1; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return view.inputWidget() != nullptr; }));
    // The renderer may take input only some time after the load has finished (a busy machine shows it):
    // the pointer moves over the page until the page itself has seen a move, and only then is it clicked.
    EXPECT_EQ(evaluate(view, QStringLiteral("window.moved = false; document.addEventListener('mousemove', "
                                            "function () { window.moved = true; }); 'listening'")),
              QStringLiteral("listening"));
    int moves = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QPointF at(100 + 10 * (++moves % 2), 60);
            QMouseEvent move(QEvent::MouseMove, at, view.inputWidget()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(view.inputWidget(), &move);
            return evaluate(view, QStringLiteral("window.moved")) == QStringLiteral("true");
        },
        30000));
    QTest::mouseClick(view.inputWidget(), Qt::RightButton, {}, QPoint(120, 80));
    ASSERT_TRUE(waitUntil([&] { return !d.rightClicks.empty(); }, 10000));
    EXPECT_NEAR(d.rightClicks.front().x(), 120, 2);
    EXPECT_NEAR(d.rightClicks.front().y(), 80, 2);
    view.setDelegate(nullptr);
}

TEST(WebView, APageThatMovesByItselfIsNeverOfferedAsAClickedLink)
{
    Site site;
    Recorder d;
    d.refuse = [](const QUrl &) { return true; };
    WebView view(WebView::Options{false});
    view.resize(400, 300);
    view.show();
    view.setDelegate(&d);
    // A refresh, and a form the page submits itself (an image input of the size of the page, clicked by
    // the test the way a script would), each on a page with scripts off.
    view.loadHTMLString(QStringLiteral("<!DOCTYPE html><html><head><meta http-equiv=\"refresh\" content=\"0;url=%1\"></head>"
                                       "<body>moving</body></html>")
                            .arg(site.board.url(QStringLiteral("/refresh.html")).toString()));
    ASSERT_TRUE(waitUntil([&] { return d.offeredURL(site.board.url(QStringLiteral("/refresh.html")).toString()); }, 30000));
    view.loadHTMLString(QStringLiteral("<!DOCTYPE html><html><body><form id=f action=\"%1\"><input name=q value=1></form>"
                                       "</body></html>")
                            .arg(site.board.url(QStringLiteral("/form.html")).toString()));
    // The refused refresh may end the first load either way; the form's page is what is waited for.
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, QStringLiteral("document.getElementById('f') ? 'form' : ''")) == QStringLiteral("form"); },
                          30000));
    evaluate(view, QStringLiteral("document.getElementById('f').submit()"));
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(d.offered.begin(), d.offered.end(), [](const auto &o) { return o.first.path() == QStringLiteral("/form.html"); });
    }, 30000));
    for (const auto &o : d.offered)
        EXPECT_NE(o.second, NavigationType::LinkClicked) << o.first.toString().toStdString();
    EXPECT_EQ(site.board.count("GET", QStringLiteral("/refresh.html")), 0);
    EXPECT_EQ(site.board.count("GET", QStringLiteral("/form.html")), 0);
    view.setDelegate(nullptr);
}

TEST(WebView, AsRootWithTheEnginesSandboxOnTheViewSaysSoInsteadOfEndingTheProgram)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root is refused by the engine";
    if (WebView::isEngineLoaded())
        GTEST_SKIP() << "another test of this process made a web view first (CTest runs each test alone)";
    const QByteArray sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    lumaret::test::setEnvironment("QTWEBENGINE_DISABLE_SANDBOX", "0");
    WebView::warmUpEngine();
    WebView view;
    view.resize(400, 300);
    view.show();
    lumaret::test::pumpEvents(300);
    EXPECT_FALSE(WebView::isEngineLoaded());
    EXPECT_FALSE(mapped("libQt6WebEngineCore")) << "the engine, started, would end this process";
    auto *label = view.findChild<QWidget *>(QStringLiteral("web.unavailable"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(WebView::engineLoadError().contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX")));
    lumaret::test::setEnvironment("QTWEBENGINE_DISABLE_SANDBOX", sandbox);
}

// A page shows once the engine has drawn it, not when its last picture has come (one may never come), and
// not before: while its text is on its way the view shows its spinner, and the engine's page (an empty white
// surface until the text is drawn) stays out of the view.
TEST(WebView, APageShowsWithItsTextWhileAPictureIsStillComing)
{
    FakeBoard board;
    board.listen();
    board.setContent(QStringLiteral("/text.html"),
                     "<html><head><title>Text first</title></head><body style='background:#202430;color:#ffffff'>"
                     "<p id=t>The words came</p><img src='/never.png' width=100 height=100></body></html>",
                     "text/html");
    board.setContent(QStringLiteral("/never.png"), QByteArray("\x89PNG", 4), "image/png");
    constexpr int TextDelayMs = 2000;
    board.setFault(QStringLiteral("/text.html"), lumaret::test::Fault::delayedBy(TextDelayMs));
    board.setFault(QStringLiteral("/never.png"), lumaret::test::Fault::delayedBy(600000));
    Recorder d;
    WebView view;
    view.resize(500, 300);
    view.show();
    view.setDelegate(&d);
    view.loadRequest(board.url(QStringLiteral("/text.html")));
    ASSERT_TRUE(waitUntil([&] { return board.count("GET", QStringLiteral("/text.html")) == 1; }, 60000));
    QElapsedTimer sinceAsked;
    sinceAsked.start();
    const auto engineSurfaceInSight = [&] {
        const QWidget *page = view.pageWidget();
        return page && page->isVisible() && view.rect().intersects(page->geometry());
    };
    // The text is not there yet.
    while (sinceAsked.elapsed() < TextDelayMs / 2) {
        ASSERT_FALSE(view.isShowingPage());
        ASSERT_FALSE(engineSurfaceInSight()) << "the engine's page shows before it has anything to draw";
        ASSERT_NE(view.loadingIndicator(), nullptr);
        lumaret::test::pumpEvents(20);
    }
    // The text has come, the picture has not (and will not for minutes): the page shows, with its text.
    ASSERT_TRUE(waitUntil([&] { return view.isShowingPage(); }, 60000)) << "the page waits for its last picture";
    qInfo("shown %lld ms after the board was asked for the text, which it answers after %d ms",
          static_cast<long long>(sinceAsked.elapsed()), TextDelayMs);
    EXPECT_TRUE(engineSurfaceInSight());
    EXPECT_EQ(view.pageWidget()->geometry(), view.rect());
    EXPECT_EQ(view.loadingIndicator(), nullptr);
    // The engine asks for the picture as it comes to it, which may be after it drew the text: once it has,
    // the page still shows and is still loading.
    ASSERT_TRUE(waitUntil([&] { return board.count("GET", QStringLiteral("/never.png")) > 0; }, 60000))
        << "the engine never asked for the picture";
    EXPECT_EQ(board.count("GET", QStringLiteral("/never.png")), 1);
    EXPECT_TRUE(view.isShowingPage());
    EXPECT_TRUE(engineSurfaceInSight());
    EXPECT_TRUE(view.isLoading());
    EXPECT_EQ(d.finished + d.failed, 0) << "the load has not ended";
    EXPECT_EQ(evaluate(view, QStringLiteral("document.getElementById('t').innerText")), QStringLiteral("The words came"));
    view.setDelegate(nullptr);
}
