// The application's browser over the real web engine, presented in a window as the thread view and the
// posting form present it: pages from the fake board, the toolbar following the page, the share menu,
// refused addresses, and picking an image by a right click.
#include "support/fake_board.h"
#include "support/fake_desktop_opener.h"
#include "support/test_app.h"
#include "support/web_input.h"

#include "common/ZVWebViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"
#include "theme/KVRColours.h"

#include <QBuffer>
#include <QClipboard>
#include <QApplication>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using lumaret::test::FakeBoard;
using lumaret::test::waitUntil;

namespace {

// The limit passed to waitUntil for page loads, larger than the 10000 used for lighter waits.
constexpr int LoadTimeout = 30000;

// A delegate that records each image address handed to it, so a repeated hand-over shows up as a
// second entry.
struct Picker : ZVModalWebViewControllerDelegate {
    QStringList picked;
    void selectedModalImageWithURLString(const QString &url) override { picked << url; }
};

// Holds a board serving the test pages and an 800×600 window whose root controller presents the
// browser.
struct Harness {
    FakeBoard board;
    ui::Window window;
    ui::ViewController *root = new ui::ViewController;

    Harness()
    {
        board.listen();
        // From the top, with no body margin, page.html holds a 200×150 image from the board (id
        // web) and a 200×150 image in a data: URL (id inline). It also holds a text paragraph, a
        // link to second.html, a file: link, and a link in the app's own scheme.
        board.setContent(QStringLiteral("/page.html"),
                         "<html><head><title>A page</title><style>body{margin:0}</style></head><body>"
                         "<img id=web src='/picture.png' style='display:block;width:200px;height:150px'>"
                         "<img id=inline src='data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==' "
                         "style='display:block;width:200px;height:150px'>"
                         "<p id=text>Plain words</p><a id=next href='/second.html'>second</a> "
                         "<a id=local href='file:///etc/hostname'>local</a> <a id=app href='lumaret://open?type=home'>app</a></body></html>",
                         "text/html");
        board.setContent(QStringLiteral("/second.html"), "<html><head><title>Second</title></head><body>two</body></html>",
                         "text/html");
        // A 20×20 solid image encoded to PNG in memory, so the board serves real image bytes for
        // /picture.png.
        QImage picture(20, 20, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        QByteArray png;
        QBuffer buffer(&png);
        // The buffer writes into png and must be open for writing before save.
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        board.setContent(QStringLiteral("/picture.png"), png, "image/png");
        window.resize(800, 600);
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }

    // A path starting with "/" is served by the board. Anything else, such as a file: or
    // javascript: address, is used as the whole address. The browser is presented with animation.
    ZVModalWebViewController *open(const QString &path)
    {
        auto *browser = KVRColours::modalWebControllerWithURL(path.startsWith(QLatin1Char('/')) ? board.url(path) : QUrl(path));
        root->presentViewController(browser, true);
        return browser;
    }
};

bool loaded(ZVWebViewController *b, const QString &title)
{
    // Both conditions are needed because the title can already match while the load is still going
    // on.
    return waitUntil([&] { return b->webView()->title() == title && !b->webView()->isLoading(); }, LoadTimeout);
}

QString evaluate(web::WebView *view, const QString &script)
{
    // A script with no answer fails the test through came; the text is returned either way.
    const lumaret::test::ScriptAnswer answer = lumaret::test::runScript(*view, script);
    EXPECT_TRUE(answer.came);
    return answer.text;
}

// The centre of an element of the page, in the web view's coordinates.
QPointF centreOf(web::WebView *view, const QString &id)
{
    // The script returns the element's viewport centre as "x,y". The web image sits at the top
    // left, so it gives "100,75", and the inline image below it gives "100,225".
    const QString r = evaluate(view, QStringLiteral("(function(){var b=document.getElementById('%1').getBoundingClientRect();"
                                                    "return (b.left+b.width/2)+','+(b.top+b.height/2);})()").arg(id));
    // section splits at the comma: field 0 is x and field 1 is y.
    return QPointF(r.section(QLatin1Char(','), 0, 0).toDouble(), r.section(QLatin1Char(','), 1, 1).toDouble());
}

} // namespace

TEST(WebBrowser, ShowsAPageWithItsTitleAndButtonsThatFollowTheLoad)
{
    Harness h;
    ZVModalWebViewController *modal = h.open(QStringLiteral("/page.html"));
    ZVWebViewController *browser = modal->webViewController();
    ASSERT_EQ(h.root->presentedViewController(), modal);
    EXPECT_FALSE(modal->isToolbarHidden()) << "the page's buttons stand in the bottom toolbar";
    EXPECT_EQ(browser->navigationItem()->rightBarButtonItem(), modal->doneButton()) << "Done on the right";

    // While loading: stop instead of reload, share off.
    ASSERT_TRUE(waitUntil([&] { return browser->webView()->isLoading(); }, LoadTimeout));
    auto items = browser->toolbarItems();
    // While the page loads, the stop item is among the toolbar items.
    EXPECT_NE(std::find(items.begin(), items.end(), browser->stopBarButtonItem()), items.end());
    EXPECT_FALSE(browser->actionBarButtonItem()->isEnabled());

    ASSERT_TRUE(loaded(browser, QStringLiteral("A page")));
    // The navigation title is waited for separately, since it can lag behind the page's own title.
    ASSERT_TRUE(waitUntil([&] { return browser->navigationItem()->title() == QStringLiteral("A page"); }, 10000));
    items = browser->toolbarItems();
    // After the load, refresh replaces stop and sharing is enabled. On the first page there is no
    // history in either direction.
    EXPECT_NE(std::find(items.begin(), items.end(), browser->refreshBarButtonItem()), items.end());
    EXPECT_EQ(std::find(items.begin(), items.end(), browser->stopBarButtonItem()), items.end());
    EXPECT_TRUE(browser->actionBarButtonItem()->isEnabled());
    EXPECT_FALSE(browser->backBarButtonItem()->isEnabled());
    EXPECT_FALSE(browser->forwardBarButtonItem()->isEnabled());
    EXPECT_EQ(modal->navigationBar()->barTintColor(), KVRColours::threadCellColour());

    // A link, then back and forward through the toolbar.
    evaluate(browser->webView(), QStringLiteral("document.getElementById('next').click()"));
    // Clicking "next" by script loads second.html, which adds one step of history.
    ASSERT_TRUE(loaded(browser, QStringLiteral("Second")));
    EXPECT_TRUE(browser->backBarButtonItem()->isEnabled());
    // Back returns to the first page, which then enables forward.
    browser->backBarButtonItem()->trigger();
    ASSERT_TRUE(loaded(browser, QStringLiteral("A page")));
    EXPECT_TRUE(browser->forwardBarButtonItem()->isEnabled());
    EXPECT_EQ(modal->toolbar()->itemTintColor(), KVRColours::labelTextColor()) << "the buttons in the scheme's label colour";
    // Lets the toolbar settle before the window is grabbed to a PNG in the test output.
    lumaret::test::pumpEvents(300);
    h.window.grab().save(lumaret::test::outputPath(QStringLiteral("web-browser.png")));

    // Done closes it.
    QPointer<ZVModalWebViewController> gone(modal);
    // Done removes the presented controller at once, while the QPointer is only expected to go
    // null eventually.
    modal->doneButton()->trigger();
    EXPECT_EQ(h.root->presentedViewController(), nullptr);
    EXPECT_EVENTUALLY(gone.isNull());
}

TEST(WebBrowser, TheShareMenuCopiesTheAddressAndOffersTheSystemBrowserOnly)
{
    Harness h;
    ZVModalWebViewController *modal = h.open(QStringLiteral("/page.html"));
    ZVWebViewController *browser = modal->webViewController();
    ASSERT_TRUE(loaded(browser, QStringLiteral("A page")));
    // The share item opens an action sheet presented by the modal controller.
    browser->actionBarButtonItem()->trigger();
    auto *sheet = qobject_cast<ui::AlertController *>(modal->presentedViewController());
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), h.board.url(QStringLiteral("/page.html")).toString());
    // Exactly three buttons, in this order: copy, the system browser, cancel.
    EXPECT_EQ(sheet->buttonTitles(), (QStringList{foundation::tr(QStringLiteral("COPY_URL")), foundation::tr(QStringLiteral("Open in Safari")),
                                                  foundation::tr(QStringLiteral("CANCEL"))}))
        << "no Chrome: nothing here opens its scheme";
    // Copy puts the page's full address on the clipboard.
    ASSERT_TRUE(sheet->pressButtonWithTitle(foundation::tr(QStringLiteral("COPY_URL"))));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), h.board.url(QStringLiteral("/page.html")).toString());

    // The system's browser: when none takes the address, it is offered for copying.
    lumaret::test::FakeDesktopOpener desktop;
    // The opener refuses every address it is given.
    desktop.setTakes(false);
    // Cleared, so the copy below must come from the second alert and not the first.
    QGuiApplication::clipboard()->clear();
    // The first sheet must be gone before the share item opens another.
    ASSERT_EVENTUALLY(modal->presentedViewController() == nullptr);
    browser->actionBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(qobject_cast<ui::AlertController *>(modal->presentedViewController()) != nullptr);
    ASSERT_TRUE(qobject_cast<ui::AlertController *>(modal->presentedViewController())
                    ->pressButtonWithTitle(foundation::tr(QStringLiteral("Open in Safari"))));
    // A refused address brings up an alert of Alert style, not a sheet, above everything else.
    ASSERT_EVENTUALLY(ui::AlertController::topmost() && ui::AlertController::topmost()->preferredStyle() == ui::AlertControllerStyle::Alert);
    // The opener was still asked, with the page's address. value(0) yields an empty QUrl rather
    // than failing if nothing was asked.
    EXPECT_EQ(desktop.opened().value(0), h.board.url(QStringLiteral("/page.html")));
    // That alert offers the address for copying instead.
    ASSERT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(foundation::tr(QStringLiteral("COPY_URL"))));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), h.board.url(QStringLiteral("/page.html")).toString());
}

TEST(WebBrowser, AddressesThatAreNotWebPagesAreRefusedWithAnError)
{
    // A file: address and a javascript: address, each with its own harness, so every pass starts
    // with a fresh board and window.
    for (const QString &address : {QStringLiteral("file:///etc/hostname"), QStringLiteral("javascript:alert(1)")}) {
        SCOPED_TRACE(address.toStdString());
        Harness h;
        ZVModalWebViewController *modal = h.open(address);
        ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
        ui::AlertController *alert = ui::AlertController::topmost();
        EXPECT_EQ(alert->title(), foundation::tr(QStringLiteral("ERROR")));
        // The refusal says the address is not a web address.
        EXPECT_EQ(alert->message(), foundation::tr(QStringLiteral("LINK_NOT_WEB_ADDRESS")));
        EXPECT_TRUE(alert->view()->isVisible());
        // The engine never loaded it, so the web view's URL is still empty.
        EXPECT_TRUE(modal->webViewController()->webView()->currentURL().isEmpty()) << "nothing was loaded";
        alert->pressButtonWithTitle(foundation::tr(QStringLiteral("OK")));
    }

    // On a page the engine itself follows no link to a local file or to another program's scheme.
    Harness h;
    ZVModalWebViewController *modal = h.open(QStringLiteral("/page.html"));
    ZVWebViewController *browser = modal->webViewController();
    ASSERT_TRUE(loaded(browser, QStringLiteral("A page")));
    // Clicks the file: link and the app-scheme link by script.
    for (const QString &link : {QStringLiteral("local"), QStringLiteral("app")})
        evaluate(browser->webView(), QStringLiteral("document.getElementById('%1').click()").arg(link));
    // Gives any navigation time to begin. Afterwards the unchanged title and URL, and the missing
    // back history, show that neither link was followed.
    lumaret::test::pumpEvents(800);
    EXPECT_EQ(browser->webView()->title(), QStringLiteral("A page"));
    EXPECT_EQ(browser->webView()->currentURL(), h.board.url(QStringLiteral("/page.html")));
    EXPECT_FALSE(browser->webView()->canGoBack());
}

TEST(WebBrowser, ARightClickOnAWebImageHandsItsAddressToThePostingFormOnce)
{
    Harness h;
    Picker picker;
    ZVModalWebViewController *modal = h.open(QStringLiteral("/page.html"));
    modal->setModalDelegate(&picker);
    ZVWebViewController *browser = modal->webViewController();
    ASSERT_TRUE(loaded(browser, QStringLiteral("A page")));
    // Waits until the board image has finished loading, so a right click on it finds an image with
    // an address.
    ASSERT_TRUE(waitUntil([&] { return evaluate(browser->webView(), QStringLiteral("document.getElementById('web').complete")) == QStringLiteral("true"); }, 10000));

    // On text nothing opens.
    browser->openContextualMenuAt(centreOf(browser->webView(), QStringLiteral("text")));
    // Right-clicking the paragraph presents nothing over the browser.
    lumaret::test::pumpEvents(800);
    EXPECT_EQ(modal->presentedViewController(), nullptr);

    // On the picture: a sheet titled with its address, Select and Cancel; a second press opens no second sheet.
    const QPointF at = centreOf(browser->webView(), QStringLiteral("web"));
    browser->openContextualMenuAt(at);
    // The same spot pressed twice in a row must still give one sheet, as the presentedAlerts check
    // below confirms.
    browser->openContextualMenuAt(at);
    // The sheet appears only later, hence the wait.
    ASSERT_EVENTUALLY(browser->imageSheet() != nullptr);
    ui::AlertController *sheet = browser->imageSheet();
    const QString address = h.board.url(QStringLiteral("/picture.png")).toString();
    EXPECT_EQ(sheet->title(), address);
    EXPECT_EQ(sheet->buttonTitles(), (QStringList{foundation::tr(QStringLiteral("SELECT_IMAGE")), foundation::tr(QStringLiteral("CANCEL"))}));
    EXPECT_TRUE(sheet->view()->isVisible());
    lumaret::test::pumpEvents(300);
    // After events settle there is still exactly one presented alert, so the second press opened
    // nothing.
    EXPECT_EQ(ui::AlertController::presentedAlerts().size(), 1u);
    h.window.grab().save(lumaret::test::outputPath(QStringLiteral("web-browser-image-sheet.png")));

    QPointer<ZVModalWebViewController> gone(modal);
    // Select hands the address to the delegate once and closes the browser.
    ASSERT_TRUE(sheet->pressButtonWithTitle(foundation::tr(QStringLiteral("SELECT_IMAGE"))));
    EXPECT_EQ(picker.picked, QStringList{address});
    EXPECT_EQ(h.root->presentedViewController(), nullptr) << "the browser closes after the pick";
}

TEST(WebBrowser, AnImageThatIsNotOnTheWebIsNotHandedOn)
{
    Harness h;
    Picker picker;
    ZVModalWebViewController *modal = h.open(QStringLiteral("/page.html"));
    modal->setModalDelegate(&picker);
    ZVWebViewController *browser = modal->webViewController();
    ASSERT_TRUE(loaded(browser, QStringLiteral("A page")));
    // Right-clicks the image held in a data: URL.
    browser->openContextualMenuAt(centreOf(browser->webView(), QStringLiteral("inline")));
    ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
    // That image has no web address, so the error alert appears instead of the image sheet and the
    // delegate receives nothing.
    EXPECT_EQ(ui::AlertController::topmost()->message(), foundation::tr(QStringLiteral("LINK_NOT_WEB_ADDRESS")));
    EXPECT_EQ(browser->imageSheet(), nullptr);
    EXPECT_TRUE(picker.picked.isEmpty());
}

TEST(WebBrowser, APageThatMovesByItselfToAnAddressThatIsNotAWebPageRaisesNoAlert)
{
    Harness h;
    // The page tries three moves on its own. First, a zero-delay meta refresh to a file: address.
    // Then, after 100 ms, a form submission to the app's scheme followed by a jump to a file:
    // address.
    h.board.setContent(QStringLiteral("/moving.html"),
                       "<html><head><title>Moving</title><meta http-equiv=refresh content='0;url=file:///etc/hostname'></head>"
                       "<body><form id=f action='lumaret://open?type=home'></form>"
                       "<script>setTimeout(function(){document.getElementById('f').submit();"
                       "location.href='file:///etc/hostname';}, 100)</script></body></html>",
                       "text/html");
    ZVModalWebViewController *modal = h.open(QStringLiteral("/moving.html"));
    ZVWebViewController *browser = modal->webViewController();
    ASSERT_TRUE(loaded(browser, QStringLiteral("Moving")));
    // 1500 covers both the 100 ms timer and the immediate refresh.
    lumaret::test::pumpEvents(1500);
    EXPECT_EQ(ui::AlertController::topmost(), nullptr) << "only a link the reader clicked may bring up an error";
    // None of the moves went anywhere: the browser is still on moving.html.
    EXPECT_EQ(browser->webView()->currentURL(), h.board.url(QStringLiteral("/moving.html")));
}

// The keys in the browser: after its share menu closes they are the page's again (without a click first),
// and Escape closes the browser as Done does.
TEST(WebBrowser, AfterTheShareMenuTheKeysAreThePagesAndEscapeClosesTheBrowser)
{
    Harness h;
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    ZVModalWebViewController *modal = h.open(QStringLiteral("/page.html"));
    ZVWebViewController *browser = modal->webViewController();
    ASSERT_TRUE(loaded(browser, QStringLiteral("A page")));
    // The page must hold the keys before the share menu opens, so their return afterwards can be
    // checked.
    browser->webView()->setFocus();
    const auto inPage = [&] {
        QWidget *focus = QApplication::focusWidget();
        // Focus may sit on the web view or on a widget inside it; either counts as being in the
        // page.
        return focus && (focus == browser->webView() || browser->webView()->isAncestorOf(focus));
    };
    ASSERT_EVENTUALLY(inPage());

    browser->actionBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(qobject_cast<ui::AlertController *>(modal->presentedViewController()) != nullptr);
    // The sheet takes the keys, so focus must be inside its view before Escape is sent to it.
    ASSERT_EVENTUALLY(QApplication::focusWidget() && modal->presentedViewController()->view()->isAncestorOf(QApplication::focusWidget()));
    // This Escape closes only the sheet; the browser stays.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EVENTUALLY(modal->presentedViewController() == nullptr);
    EXPECT_TRUE(inPage()) << "the keys do not go back to the page";

    QPointer<ZVModalWebViewController> gone(modal);
    // Sent to the page's focus widget with no click in between, the second Escape closes the
    // browser just as Done does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return h.root->presentedViewController() == nullptr; }, 10000)) << "Escape did not close the browser";
}

// Tab into a date field and Escape pressed back to back, before the page has said where its focus went:
// Escape leaves the field the Tab reached and the browser stays; the next Escape closes it.
TEST(WebBrowser, EscapeRightAfterATabIntoAFieldLeavesTheField)
{
    Harness h;
    // The date field writes "in" into the title on focus and "left" on blur, so the page's own
    // focus state can be read from its title.
    h.board.setContent(QStringLiteral("/date.html"),
                       "<html><head><title>Date</title></head><body><p>When?</p><input id=when type=date>"
                       "<script>var w=document.getElementById('when');"
                       "w.addEventListener('focus',function(){document.title='in';});"
                       "w.addEventListener('blur',function(){document.title='left';});</script></body></html>",
                       "text/html");
    h.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h.window));
    ZVModalWebViewController *modal = h.open(QStringLiteral("/date.html"));
    ZVWebViewController *browser = modal->webViewController();
    ASSERT_TRUE(loaded(browser, QStringLiteral("Date")));
    ASSERT_EVENTUALLY(!modal->isBeingPresented());
    browser->webView()->setFocus();
    ASSERT_EVENTUALLY(QApplication::focusWidget() && browser->webView()->isAncestorOf(QApplication::focusWidget()));
    // Both keys go to this widget, the one focused before the Tab, with no wait between them.
    QWidget *input = QApplication::focusWidget();
    QTest::keyClick(input, Qt::Key_Tab);
    QTest::keyClick(input, Qt::Key_Escape);
    // Checked right after the keys, before the page has reported any focus change.
    EXPECT_FALSE(modal->isBeingDismissed()) << "Escape closed the browser";
    // "left" means the field got focus from the Tab and then lost it to the Escape.
    ASSERT_TRUE(waitUntil([&] { return browser->webView()->title() == QStringLiteral("left"); }, 10000))
        << "the page's title is " << browser->webView()->title().toStdString();
    EXPECT_EQ(h.root->presentedViewController(), modal);
    EXPECT_FALSE(modal->isBeingDismissed()) << "Escape closed the browser";
    // With the field left, the next Escape goes to the browser and closes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return h.root->presentedViewController() == nullptr; }, 10000)) << "Escape did not close the browser";
}

// A link to another program's address (mailto:) that the reader clicks opens nothing, hands nothing to the
// desktop, and says why; the page stays and is not left loading.
TEST(WebBrowser, AClickedMailLinkOpensNothingAndSaysWhy)
{
    // Declared before the harness, so it is destroyed after it and records any address handed to
    // the desktop during the test.
    lumaret::test::FakeDesktopOpener opener;
    Harness h;
    h.board.setContent(QStringLiteral("/mail.html"),
                       "<html><head><title>Write to us</title></head><body><a id=mail href='mailto:someone@example.org'>write</a></body></html>",
                       "text/html");
    ZVWebViewController *browser = h.open(QStringLiteral("/mail.html"))->webViewController();
    ASSERT_TRUE(loaded(browser, QStringLiteral("Write to us")));
    // clickInPage acts as the reader's click, which is what allows this link to bring up an error.
    ASSERT_TRUE(lumaret::test::clickInPage(*browser->webView(), QStringLiteral("#mail")));
    ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
    ui::AlertController *alert = ui::AlertController::topmost();
    EXPECT_EQ(alert->message(), foundation::tr(QStringLiteral("LINK_NOT_WEB_ADDRESS")));
    EXPECT_TRUE(alert->view()->isVisible());
    alert->pressButtonWithTitle(foundation::tr(QStringLiteral("OK")));
    lumaret::test::pumpEvents(1000);
    // Nothing went to the desktop. On failure, the first address handed over is printed.
    EXPECT_TRUE(opener.opened().isEmpty()) << "handed to the desktop: " << opener.opened().value(0).toString().toStdString();
    EXPECT_EQ(browser->webView()->currentURL(), h.board.url(QStringLiteral("/mail.html")));
    // The page is not left in a loading state.
    EXPECT_FALSE(browser->webView()->isLoading());
}

// A link that answers with a file to download: the browser saves nothing, the page it showed stays (with its
// title; opened on the file itself, the file's address stands as the title), and the reader is told why
// nothing opened.
TEST(WebBrowser, ALinkToAFileLeavesThePageAndSaysTheFileIsNotOpenedHere)
{
    struct Case {
        const char *name;
        bool fromAPage;
    };
    // Two passes: one follows a link on a page to the file, the other opens the browser straight
    // on the file.
    for (const Case &c : {Case{"a link in a page", true}, Case{"the browser opened on the file", false}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.board.setContent(QStringLiteral("/files.html"),
                           "<html><head><title>Files</title></head><body><a id=file href='/archive.zip'>archive</a></body></html>",
                           "text/html");
        // 4000 bytes served with a zip content type, which the test expects to be treated as a
        // download.
        h.board.setContent(QStringLiteral("/archive.zip"), QByteArray(4000, 'z'), "application/zip");
        ZVWebViewController *browser = h.open(c.fromAPage ? QStringLiteral("/files.html") : QStringLiteral("/archive.zip"))->webViewController();
        if (c.fromAPage) {
            ASSERT_TRUE(loaded(browser, QStringLiteral("Files")));
            ASSERT_TRUE(lumaret::test::clickInPage(*browser->webView(), QStringLiteral("#file")));
        }
        ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
        ui::AlertController *alert = ui::AlertController::topmost();
        EXPECT_EQ(alert->message(), foundation::tr(QStringLiteral("LINK_IS_A_DOWNLOAD")));
        EXPECT_TRUE(alert->view()->isVisible());
        // The board counts GET requests per path, so the file was requested exactly once.
        EXPECT_EQ(h.board.count("GET", QStringLiteral("/archive.zip")), 1);
        alert->pressButtonWithTitle(foundation::tr(QStringLiteral("OK")));
        // After OK, waits for the engine to finish before the URL and title are read.
        ASSERT_TRUE(waitUntil([&] { return !browser->webView()->isLoading(); }, LoadTimeout));
        lumaret::test::pumpEvents(300);
        if (c.fromAPage) {
            EXPECT_EQ(browser->webView()->currentURL(), h.board.url(QStringLiteral("/files.html")));
            EXPECT_EQ(browser->navigationItem()->title(), QStringLiteral("Files"));
        } else {
            // Opened on the file itself there is no page title, so the title falls back to the
            // file's display address.
            EXPECT_EQ(browser->navigationItem()->title(), h.board.url(QStringLiteral("/archive.zip")).toDisplayString());
        }
        // No second message follows the first.
        EXPECT_EQ(ui::AlertController::topmost(), nullptr) << "a second message";
    }
}

// Stop leaves a title: the page's, as far as it came, or the address asked for when nothing came.
TEST(WebBrowser, StopLeavesTheTitleOfWhatCameOrTheAddress)
{
    struct Case {
        const char *name;
        QString path;
        QString title;   // empty: the address
    };
    // Each pass sets both pages and both faults, but opens only its own path.
    for (const Case &c : {Case{"the text came, a picture did not", QStringLiteral("/slow.html"), QStringLiteral("Slow page")},
                          Case{"nothing came", QStringLiteral("/silent.html"), QString()}}) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.board.setContent(QStringLiteral("/slow.html"),
                           "<html><head><title>Slow page</title></head><body>words<img src='/never.png'></body></html>", "text/html");
        h.board.setContent(QStringLiteral("/silent.html"), "<html><head><title>Never</title></head></html>", "text/html");
        // Both faults hold the response for 600000, far beyond any wait here. So /slow.html never
        // gets its picture and /silent.html never answers at all.
        h.board.setFault(QStringLiteral("/never.png"), lumaret::test::Fault::delayedBy(600000));
        h.board.setFault(QStringLiteral("/silent.html"), lumaret::test::Fault::delayedBy(600000));
        ZVWebViewController *browser = h.open(c.path)->webViewController();
        // Waiting for the request to reach the board shows that the load has started.
        ASSERT_TRUE(waitUntil([&] { return h.board.count("GET", c.path) == 1; }, LoadTimeout));
        if (!c.title.isEmpty()) {
            // For the slow page, its title must already have arrived before Stop is pressed.
            ASSERT_TRUE(waitUntil([&] { return browser->webView()->title() == c.title; }, LoadTimeout));
        }
        ASSERT_TRUE(browser->webView()->isLoading());
        // While loading, the navigation title stays empty even when the page's title is already
        // known.
        EXPECT_TRUE(browser->navigationItem()->title().isEmpty()) << "titled before its load ended";
        browser->stopBarButtonItem()->trigger();
        ASSERT_TRUE(waitUntil([&] { return !browser->webView()->isLoading(); }, LoadTimeout));
        lumaret::test::pumpEvents(300);
        // Worked cases: slow.html keeps "Slow page", and silent.html, having received nothing,
        // shows the display string of its own address.
        EXPECT_EQ(browser->navigationItem()->title(), c.title.isEmpty() ? h.board.url(c.path).toDisplayString() : c.title);
    }
}
