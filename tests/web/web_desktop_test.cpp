// Web pages on real desktops, where keys, focus and pixels are the window system's: under X with a window
// manager and on Wayland, keys typed into the in-app browser's page reach its field, a transparent page shows
// the dark window behind it, a sheet over a page dims it and the page is back when the sheet goes (also when
// an overlay is deleted while shown), and the in-app browser's page stays above its toolbar with a warm engine.
#include "support/fake_board.h"
#include "support/real_desktop.h"
#include "support/test_app.h"
#include "support/web_input.h"

#include "common/ZVWebViewController.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "theme/KVRColours.h"

#include <QWindow>
#include <gtest/gtest.h>

using lumaret::test::Desktop;
using lumaret::test::waitUntil;

namespace {

constexpr int LoadTimeout = 60000;

QString evaluate(web::WebView *view, const QString &script) { return lumaret::test::evaluateIn(*view, script); }

// The page's element's rectangle's centre, in the web view's coordinates.
QPoint centreOf(web::WebView *view, const QString &id)
{
    const QString r = evaluate(view, QStringLiteral("(function(){var b=document.getElementById('%1').getBoundingClientRect();"
                                                    "return Math.round(b.left+b.width/2)+','+Math.round(b.top+b.height/2);})()").arg(id));
    return QPoint(r.section(QLatin1Char(','), 0, 0).toInt(), r.section(QLatin1Char(','), 1, 1).toInt());
}

// A window as the application shows one: on Wayland the compositor makes it full screen.
struct Shown {
    ui::Window window;
    ui::ViewController *root = new ui::ViewController;
    Shown()
    {
        window.resize(800, 600);
        window.move(40, 40);
        window.setRootViewController(root);
        window.makeKeyAndVisible();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(QGuiApplication::platformName(), lumaret::test::currentDesktop() == QLatin1String("x") ? QStringLiteral("xcb") : QStringLiteral("wayland"));
    }
};

// The page shown, at its place: the first web view of a run makes the window again, once.
bool settled(web::WebView *view)
{
    if (!waitUntil([&] { return view->isShowingPage() && !view->isLoading(); }, LoadTimeout))
        return false;
    const bool exposed = QTest::qWaitForWindowExposed(view->window());
    lumaret::test::pumpEvents(800);
    return exposed;
}

bool near(const QColor &a, const QColor &b, int by = 12)
{
    return std::abs(a.red() - b.red()) <= by && std::abs(a.green() - b.green()) <= by && std::abs(a.blue() - b.blue()) <= by;
}

std::string colourName(const QColor &c) { return c.name().toStdString(); }

} // namespace

DESKTOP_TEST(WebOnTheDesktop, TypedKeysReachTheBrowsersPageField)
{
    lumaret::test::FakeBoard board;
    board.listen();
    board.setContent(QStringLiteral("/form.html"),
                     "<html><head><title>Form</title></head><body>"
                     "<input id=field style='width:400px;height:60px;font-size:30px'>"
                     "<script>document.getElementById('field').addEventListener('input',function(e){"
                     "document.title='typed '+e.target.value;});</script></body></html>",
                     "text/html");
    Shown shown;
    ZVModalWebViewController *modal = KVRColours::modalWebControllerWithURL(board.url(QStringLiteral("/form.html")));
    shown.root->presentViewController(modal, false);
    web::WebView *view = modal->webViewController()->webView();
    ASSERT_TRUE(settled(view));
    ASSERT_TRUE(lumaret::test::clickOnScreen(view, centreOf(view, QStringLiteral("field"))));
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, QStringLiteral("document.activeElement.id")) == QStringLiteral("field"); }, 20000))
        << "the click did not focus the field";
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("hello")}));
    EXPECT_TRUE(waitUntil([&] { return evaluate(view, QStringLiteral("document.getElementById('field').value")) == QStringLiteral("hello"); }, 20000))
        << "the field holds '" << evaluate(view, QStringLiteral("document.getElementById('field').value")).toStdString() << "'";
    EXPECT_EQ(view->title(), QStringLiteral("typed hello")) << "the page's own input handler ran";
}

// The captcha's page is transparent: the window's colour shows through it, its words drawn over it.
DESKTOP_TEST(WebOnTheDesktop, ATransparentPageShowsTheDarkWindowBehindIt)
{
    Shown shown;
    const QColor dark(0x20, 0x24, 0x30);
    shown.root->view()->setBackgroundColor(dark);
    auto *view = new web::WebView(shown.root->view());
    view->setGeometry(0, 0, 600, 400);
    view->setBackgroundColor(Qt::transparent);
    view->show();
    view->loadHTMLString(QStringLiteral("<html><body style='margin:0;background:transparent'>"
                                        "<div id=mark style='margin:40px;width:100px;height:60px;background:#ffffff'></div></body></html>"));
    ASSERT_TRUE(settled(view));
    // One picture of the screen shows both, once the engine's first frame of the page has reached it (a
    // loaded page may be drawn a little later on a busy machine).
    QColor behind, drawn;
    EXPECT_TRUE(waitUntil([&] {
        const QImage picture = lumaret::test::screenPicture();
        const auto at = [&](QPoint p) {
            const QPoint s = lumaret::test::screenPoint(view, p);
            return picture.valid(s) ? QColor(picture.pixel(s)) : QColor();
        };
        behind = at(QPoint(400, 300));
        drawn = at(QPoint(90, 70));
        return near(behind, dark) && near(drawn, Qt::white);
    }, 20000)) << "behind the page: " << colourName(behind) << ", the page's own drawing: " << colourName(drawn);
}

// Something shown over a page is drawn over it; once it goes, the page is there again, also when it was
// deleted while shown.
DESKTOP_TEST(WebOnTheDesktop, ASheetOverAPageDimsItAndThePageComesBack)
{
    Shown shown;
    auto *view = new web::WebView(shown.root->view());
    view->setGeometry(0, 0, 800, 600);
    view->show();
    const QColor green(0x00, 0xcc, 0x00);
    view->loadHTMLString(QStringLiteral("<html><body style='margin:0;background:#00cc00'>page</body></html>"));
    ASSERT_TRUE(settled(view));
    const QPoint probe(400, 100);
    ASSERT_TRUE(waitUntil([&] { return near(lumaret::test::screenColourAt(view, probe), green); }, 20000))
        << colourName(lumaret::test::screenColourAt(view, probe));

    auto *sheet = ui::AlertController::alertControllerWithTitle(QStringLiteral("A sheet"), QString(), ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(QStringLiteral("Cancel"), ui::AlertActionStyle::Cancel);
    shown.root->presentViewController(sheet, false);
    const auto dimmed = [&] {
        const QColor c = lumaret::test::screenColourAt(view, probe);
        return c.green() > 20 && c.green() < 0xcc - 30 && c.red() < 40 && c.blue() < 40;
    };
    EXPECT_TRUE(waitUntil(dimmed, 20000)) << "under the sheet: " << colourName(lumaret::test::screenColourAt(view, probe));
    shown.root->dismissViewController(false);
    EXPECT_TRUE(waitUntil([&] { return near(lumaret::test::screenColourAt(view, probe), green); }, 20000))
        << "after the sheet: " << colourName(lumaret::test::screenColourAt(view, probe));

    // An overlay of the view's own, and one of the screen's, each deleted while shown.
    for (QWidget *parent : std::initializer_list<QWidget *>{view, shown.root->view()}) {
        auto *overlay = new ui::View(parent);
        overlay->setBackgroundColor(QColor(0, 0, 0, 128));
        overlay->setGeometry(0, 0, 800, 600);
        overlay->show();
        overlay->raise();
        EXPECT_TRUE(waitUntil(dimmed, 20000)) << "under the overlay: " << colourName(lumaret::test::screenColourAt(view, probe));
        delete overlay;
        EXPECT_TRUE(waitUntil([&] { return near(lumaret::test::screenColourAt(view, probe), green); }, 20000))
            << "after the overlay: " << colourName(lumaret::test::screenColourAt(view, probe));
    }
}

// With the engine already up (a link sheet opened first), the browser's page starts below its toolbar.
DESKTOP_TEST(WebOnTheDesktop, TheWarmBrowsersPageStaysAboveItsToolbar)
{
    lumaret::test::FakeBoard board;
    board.listen();
    board.setContent(QStringLiteral("/green.html"), "<html><body style='margin:0;background:#00cc00'>green</body></html>", "text/html");
    bool warm = false;
    web::WebView::warmUpEngine([&] { warm = true; });
    ASSERT_TRUE(waitUntil([&] { return warm; }, LoadTimeout));
    Shown shown;
    ZVModalWebViewController *modal = KVRColours::modalWebControllerWithURL(board.url(QStringLiteral("/green.html")));
    shown.root->presentViewController(modal, false);
    web::WebView *view = modal->webViewController()->webView();
    ASSERT_TRUE(settled(view));
    ui::Toolbar *toolbar = modal->toolbar();
    ASSERT_TRUE(toolbar->isVisible());
    const QWidget *page = view->pageWidget();
    const QRect pageInWindow(page->mapTo(&shown.window, QPoint()), page->size());
    const QRect toolbarInWindow(toolbar->mapTo(&shown.window, QPoint()), toolbar->size());
    EXPECT_FALSE(pageInWindow.intersects(toolbarInWindow)) << "page bottom " << pageInWindow.bottom() << ", toolbar top " << toolbarInWindow.top();
    // And as the reader sees it: no green along the toolbar's middle line.
    const QImage picture = lumaret::test::screenPicture();
    int greenPixels = 0;
    for (int x = 2; x < toolbar->width() - 2; x += 4) {
        const QPoint p = lumaret::test::screenPoint(toolbar, QPoint(x, toolbar->height() / 2));
        if (picture.valid(p) && near(QColor(picture.pixel(p)), QColor(0, 0xcc, 0)))
            ++greenPixels;
    }
    EXPECT_EQ(greenPixels, 0) << "the page shows over the toolbar";
}

// The first web view of a run shows its page at the view's place and size, and so do later ones, also one
// resized while out of sight.
DESKTOP_TEST(WebOnTheDesktop, PagesShowAtTheirViewsPlaceAndSize)
{
    Shown shown;
    auto *view = new web::WebView(web::WebView::Options{false}, shown.root->view());
    view->setGeometry(0, 40, 600, 360);
    view->show();
    view->loadHTMLString(QStringLiteral("<html><body style='background:#0c0'>page</body></html>"));
    ASSERT_TRUE(settled(view)) << web::WebView::engineLoadError().toStdString();
    EXPECT_EQ(evaluate(view, QStringLiteral("document.body.innerText")), QStringLiteral("page"));
    EXPECT_EQ(view->pageWidget()->geometry(), view->rect());
    EXPECT_EQ(evaluate(view, QStringLiteral("window.innerWidth")), QString::number(view->width()));

    auto *warm = new web::WebView(web::WebView::Options{false}, shown.root->view());
    warm->setGeometry(0, 40, 500, 300);
    warm->show();
    view->hide();
    warm->loadHTMLString(QStringLiteral("<html><body>again</body></html>"));
    ASSERT_TRUE(settled(warm));
    EXPECT_EQ(warm->pageWidget()->geometry(), warm->rect());
    EXPECT_EQ(evaluate(warm, QStringLiteral("window.innerWidth")), QString::number(warm->width()));

    warm->hide();
    warm->resize(520, 320);
    warm->show();
    ASSERT_TRUE(waitUntil([&] { return warm->isShowingPage(); }, 10000));
    EXPECT_EQ(warm->pageWidget()->geometry(), warm->rect());
    EXPECT_TRUE(waitUntil([&] { return evaluate(warm, QStringLiteral("window.innerWidth")) == QString::number(warm->width()); }, 5000));
}

// The first page of a run has Qt make the window's native window anew for GL drawing: the page is drawn in
// it and the window is still shown, on X and on Wayland.
DESKTOP_TEST(WebOnTheDesktop, TheFirstPageOfARunIsDrawnInTheWindowMadeAgain)
{
    ASSERT_FALSE(web::WebView::isEngineLoaded());
    lumaret::test::FakeBoard board;
    board.listen();
    board.setContent(QStringLiteral("/blue.html"), "<html><body style='margin:0;background:#2060c0'>blue</body></html>", "text/html");
    Shown shown;
    lumaret::test::pumpEvents(500);
    ZVModalWebViewController *modal = KVRColours::modalWebControllerWithURL(board.url(QStringLiteral("/blue.html")));
    shown.root->presentViewController(modal, false);
    web::WebView *view = modal->webViewController()->webView();
    ASSERT_TRUE(settled(view)) << web::WebView::engineLoadError().toStdString();
    QColor drawn;
    EXPECT_TRUE(waitUntil([&] {
        // Away from the screen's middle, where the pointer stands.
        drawn = lumaret::test::screenColourAt(view, QPoint(view->width() / 4, view->height() * 3 / 4));
        return near(drawn, QColor(0x20, 0x60, 0xc0));
    }, 20000)) << "the page is not drawn: " << colourName(drawn);
    EXPECT_TRUE(shown.window.isVisible());
    ASSERT_TRUE(shown.window.windowHandle());
    EXPECT_TRUE(shown.window.windowHandle()->isExposed()) << "the window made again is not on screen";
}

// Escape in a field of the browser's page leaves the field and keeps what was typed; the next one closes the
// browser, as it does wherever else the page has the keys.
DESKTOP_TEST(WebOnTheDesktop, EscapeInAPageFieldLeavesItThenClosesTheBrowser)
{
    lumaret::test::FakeBoard board;
    board.listen();
    board.setContent(QStringLiteral("/form.html"),
                     "<html><head><title>Form</title></head><body>"
                     "<input id=field style='width:400px;height:60px;font-size:30px'></body></html>",
                     "text/html");
    Shown shown;
    ZVModalWebViewController *modal = KVRColours::modalWebControllerWithURL(board.url(QStringLiteral("/form.html")));
    shown.root->presentViewController(modal, false);
    web::WebView *view = modal->webViewController()->webView();
    ASSERT_TRUE(settled(view));
    ASSERT_TRUE(lumaret::test::clickOnScreen(view, centreOf(view, QStringLiteral("field"))));
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, QStringLiteral("document.activeElement.id")) == QStringLiteral("field"); }, 20000))
        << "the click did not focus the field";
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("hi")}));
    ASSERT_TRUE(waitUntil([&] { return evaluate(view, QStringLiteral("document.getElementById('field').value")) == QStringLiteral("hi"); }, 20000));
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(waitUntil([&] { return evaluate(view, QStringLiteral("document.activeElement.id")) != QStringLiteral("field"); }, 15000))
        << "Escape did not leave the field";
    lumaret::test::pumpEvents(500);
    EXPECT_EQ(shown.root->presentedViewController(), modal) << "the first Escape closed the browser";
    EXPECT_EQ(evaluate(view, QStringLiteral("document.getElementById('field').value")), QStringLiteral("hi"));
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    EXPECT_TRUE(waitUntil([&] { return shown.root->presentedViewController() == nullptr; }, 15000)) << "the second Escape did not close the browser";
}

// Escape in any field whose value the reader types (numbers, dates and times too) leaves the field first and
// keeps the browser open; in a box, a slider or a colour, which take no typing, it closes the browser at once.
DESKTOP_TEST(WebOnTheDesktop, EscapeLeavesEveryTypedFieldFirst)
{
    lumaret::test::FakeBoard board;
    board.listen();
    Shown shown;
    const struct {
        const char *type;
        bool typed;
    } cases[] = {{"number", true}, {"date", true},     {"time", true},  {"datetime-local", true}, {"month", true},
                 {"week", true},   {"search", true},   {"email", true}, {"checkbox", false},      {"range", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const QString path = QStringLiteral("/%1.html").arg(QString::fromLatin1(c.type));
        board.setContent(path,
                         QStringLiteral("<html><head><title>Field</title></head><body>"
                                        "<input id=field type=%1 style='width:400px;height:60px;font-size:30px'></body></html>")
                             .arg(QString::fromLatin1(c.type))
                             .toUtf8(),
                         "text/html");
        ZVModalWebViewController *modal = KVRColours::modalWebControllerWithURL(board.url(path));
        shown.root->presentViewController(modal, false);
        web::WebView *view = modal->webViewController()->webView();
        ASSERT_TRUE(settled(view));
        // Near the field's left end: a date's or time's first part, a number's digits.
        QPoint at = centreOf(view, QStringLiteral("field"));
        if (c.typed)
            at.rx() -= 160;
        ASSERT_TRUE(lumaret::test::clickOnScreen(view, at));
        ASSERT_TRUE(waitUntil([&] { return evaluate(view, QStringLiteral("document.activeElement.id")) == QStringLiteral("field"); }, 20000))
            << "the click did not focus the field";
        ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        if (c.typed) {
            EXPECT_TRUE(waitUntil([&] { return evaluate(view, QStringLiteral("document.activeElement.id")) != QStringLiteral("field"); }, 15000))
                << "Escape did not leave the field";
            lumaret::test::pumpEvents(500);
            EXPECT_EQ(shown.root->presentedViewController(), modal) << "the first Escape closed the browser";
            ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        }
        EXPECT_TRUE(waitUntil([&] { return shown.root->presentedViewController() == nullptr; }, 15000)) << "Escape did not close the browser";
        if (shown.root->presentedViewController())
            shown.root->dismissViewController(false);
    }
}

namespace {

struct Offered : web::WebViewDelegate {
    std::vector<std::pair<QUrl, web::NavigationType>> offered;
    // Every navigation is refused: the page stays for the next step.
    bool webViewShouldStartLoadWithRequest(web::WebView *, const QUrl &url, web::NavigationType type) override
    {
        offered.emplace_back(url, type);
        return false;
    }
};

} // namespace

// Only the reader's own click on a link counts for it, on a real desktop: a link a script lays under the
// pointer that stays where the click left it, and a script's navigation a while after a click on a link
// whose own action the page stopped, are no clicked links.
DESKTOP_TEST(WebOnTheDesktop, OnlyTheReadersClickOnALinkCountsForIt)
{
    lumaret::test::FakeBoard board;
    board.listen();
    Shown shown;
    auto *view = new web::WebView(shown.root->view());
    view->setGeometry(0, 0, 800, 600);
    view->show();
    Offered d;
    view->setDelegate(&d);
    const QString two = board.url(QStringLiteral("/two.html")).toString();
    view->loadHTMLString(QStringLiteral("<html><body style='margin:0;font-size:30px'>"
                                        "<p id=words style='height:80px;margin:20px'>plain words</p>"
                                        "<a id=go href='%1' style='display:block;margin:20px'>go there</a>"
                                        "<a id=trap href='%1' style='display:block;margin:20px'>a link the page stops</a>"
                                        "<script>var two='%1';"
                                        "document.getElementById('words').addEventListener('click',function(e){"
                                        "var a=document.createElement('a');a.id='laid';a.href=two;a.textContent='laid';"
                                        "a.style.cssText='position:fixed;display:block;width:60px;height:60px;background:#0c0;left:'+(e.clientX-30)+'px;top:'+(e.clientY-30)+'px';"
                                        "document.body.appendChild(a);setTimeout(function(){location.href=two;},500);});"
                                        "document.getElementById('trap').addEventListener('click',function(e){e.preventDefault();"
                                        "setTimeout(function(){location.href=two;},500);});</script></body></html>")
                             .arg(two),
                         board.url(QStringLiteral("/")));
    ASSERT_TRUE(settled(view));
    const auto clickThenOffered = [&](const QString &id) {
        const size_t before = d.offered.size();
        EXPECT_TRUE(lumaret::test::clickOnScreen(view, centreOf(view, id)));
        EXPECT_TRUE(waitUntil([&] { return d.offered.size() > before; }, 20000)) << "no navigation after a click on " << id.toStdString();
        return d.offered.size() > before ? d.offered.back() : std::pair<QUrl, web::NavigationType>();
    };

    const auto laid = clickThenOffered(QStringLiteral("words"));
    const QPoint pointer = centreOf(view, QStringLiteral("words"));
    EXPECT_EQ(evaluate(view, QStringLiteral("document.elementFromPoint(%1,%2).id").arg(pointer.x()).arg(pointer.y())), QStringLiteral("laid"))
        << "the script's link is under the pointer";
    EXPECT_EQ(laid.first, QUrl(two));
    EXPECT_NE(laid.second, web::NavigationType::LinkClicked) << "a link laid under the pointer after the click counted as clicked";

    const auto later = clickThenOffered(QStringLiteral("trap"));
    EXPECT_EQ(later.first, QUrl(two));
    EXPECT_NE(later.second, web::NavigationType::LinkClicked) << "a script's navigation after the click counted as the reader's";

    const auto clicked = clickThenOffered(QStringLiteral("go"));
    EXPECT_EQ(clicked.first, QUrl(two));
    EXPECT_EQ(clicked.second, web::NavigationType::LinkClicked) << "the reader's click on the link did not count";
    view->setDelegate(nullptr);
}
