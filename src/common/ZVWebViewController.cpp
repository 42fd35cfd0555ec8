/*
 * An in-app browser that loads only http and https addresses and lets the reader pick an image
 * from a page. ZVWebViewController owns a lazily created web view as its view, acts as its
 * delegate, and after each load event refreshes a bottom toolbar of back, forward, refresh-or-stop
 * and share buttons and the shared activity indicator. A long press asks the page, through a
 * bundled script, which elements lie under the point; on an image with a web source it offers a
 * sheet whose choice goes to its delegate. ZVModalWebViewController wraps it in a navigation
 * controller with a Done button and forwards picked images to its own delegate.
 */
#include "common/ZVWebViewController.h"

#include "common/KVRSharedMethods.h"
#include "common/ZVWebViewControllerActivity.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/toolbar.h"

#include <memory>

namespace {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

ZVWebViewController::ZVWebViewController(const QUrl &url, QObject *parent)
    : ui::ViewController(parent)
    , m_url(url)
{
}

ZVWebViewController::~ZVWebViewController()
{
    // Releases this controller's share of the shared indicator and, if a web view was made, stops
    // it and detaches itself as delegate before going away.
    showLoadingIndicator(false);
    if (m_webView) {
        m_webView->stopLoading();
        m_webView->setDelegate(nullptr);
    }
}

web::WebView *ZVWebViewController::webView()
{
    // Made on first use by any caller, not only loadView, so toolbar updates and button actions
    // also create it.
    if (!m_webView) {
        m_webView = new web::WebView;
        m_webView->setScalesPageToFit(true);
        m_webView->setDelegate(this);
    }
    return m_webView;
}

void ZVWebViewController::loadView()
{
    setView(webView());
}

void ZVWebViewController::viewDidLoad()
{
    // The start address goes through the same check, so a non-web address shows the refusal
    // instead of loading.
    loadURL(m_url);
    updateToolbarItems();
}

void ZVWebViewController::loadURL(const QUrl &url)
{
    if (!isWebAddress(url)) {
        refuseAddress(url);
        return;
    }
    webView()->loadRequest(url);
}

void ZVWebViewController::refuseAddress(const QUrl &url)
{
    // Other schemes (file:, javascript:, app schemes) would open things on this computer or run text
    // from a page as a program.
    foundation::log(QStringLiteral("Browser refused an address that is not a web address: %1").arg(url.scheme()));
    QPointer<ZVWebViewController> self(this);
    // The alert goes over the browser once it is on screen.
    auto show = [self] {
        if (self)
            KVRSharedMethods::showErrorMessageViewController(foundation::tr(QStringLiteral("LINK_NOT_WEB_ADDRESS")), self);
    };
    // When the browser is not on screen yet, for example during viewDidLoad, the alert is queued
    // for a later turn of the event loop; the guarded pointer drops it if the browser is gone by
    // then.
    if (isViewVisible())
        show();
    else
        QMetaObject::invokeMethod(this, show, Qt::QueuedConnection);
}

ui::BarButtonItem *ZVWebViewController::backBarButtonItem()
{
    // Each button is made once and kept, so updateToolbarItems can reuse it and tell it apart from
    // the spacers it throws away.
    if (!m_back) {
        m_back = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("ZVWebViewController.bundle/ZVWebViewControllerBack")),
                                       ui::BarButtonItemStyle::Plain, [this](ui::BarButtonItem *) { goBackClicked(); }, this);
        m_back->setWidth(18);
        m_back->setAccessibilityLabel(foundation::tr(QStringLiteral("GO_BACK")));
    }
    return m_back;
}

ui::BarButtonItem *ZVWebViewController::forwardBarButtonItem()
{
    if (!m_forward) {
        m_forward = new ui::BarButtonItem(ui::imageNamed(QStringLiteral("ZVWebViewController.bundle/ZVWebViewControllerNext")),
                                          ui::BarButtonItemStyle::Plain, [this](ui::BarButtonItem *) { goForwardClicked(); }, this);
        m_forward->setWidth(18);
        m_forward->setAccessibilityLabel(foundation::tr(QStringLiteral("GO_FORWARD")));
    }
    return m_forward;
}

ui::BarButtonItem *ZVWebViewController::refreshBarButtonItem()
{
    if (!m_refresh)
        m_refresh = new ui::BarButtonItem(ui::BarButtonSystemItem::Refresh, [this](ui::BarButtonItem *) { reloadClicked(); }, this);
    return m_refresh;
}

ui::BarButtonItem *ZVWebViewController::stopBarButtonItem()
{
    if (!m_stop)
        m_stop = new ui::BarButtonItem(ui::BarButtonSystemItem::Stop, [this](ui::BarButtonItem *) { stopClicked(); }, this);
    return m_stop;
}

ui::BarButtonItem *ZVWebViewController::actionBarButtonItem()
{
    if (!m_action)
        m_action = new ui::BarButtonItem(ui::BarButtonSystemItem::Action, [this](ui::BarButtonItem *) { actionButtonClicked(); }, this);
    return m_action;
}

void ZVWebViewController::updateToolbarItems()
{
    web::WebView *wv = webView();
    backBarButtonItem()->setEnabled(wv->canGoBack());
    forwardBarButtonItem()->setEnabled(wv->canGoForward());
    actionBarButtonItem()->setEnabled(!wv->isLoading());
    // Only one of the two shows: stop while loading, refresh otherwise; share is off while
    // loading.
    ui::BarButtonItem *refreshOrStop = wv->isLoading() ? stopBarButtonItem() : refreshBarButtonItem();

    // The desktop takes the phone's arrangement: the page's buttons in the bottom toolbar.
    auto fixed = [this](qreal width) {
        auto *space = new ui::BarButtonItem(ui::BarButtonSystemItem::FixedSpace, {}, this);
        space->setWidth(width);
        return space;
    };
    auto flexible = [this] { return new ui::BarButtonItem(ui::BarButtonSystemItem::FlexibleSpace, {}, this); };
    // The spaces of the previous arrangement go with it.
    for (ui::BarButtonItem *old : toolbarItems())
        if (old != m_back && old != m_forward && old != m_refresh && old != m_stop && old != m_action)
            old->deleteLater();
    // The toolbar takes the navigation bar's style, and as tint the colour set on this browser
    // when it is valid, else the bar's tint.
    if (ui::NavigationController *nav = navigationController()) {
        ui::Toolbar *toolbar = nav->toolbar();
        toolbar->setBarStyle(nav->navigationBar()->barStyle());
        toolbar->setTintColor(m_toolbarTintColour.isValid() ? m_toolbarTintColour : nav->navigationBar()->tintColor());
    }
    // Five buttons split by flexible spaces, with zero-width fixed spaces at both ends, replaced
    // without animation on every update.
    setToolbarItems({fixed(0), backBarButtonItem(), flexible(), forwardBarButtonItem(), flexible(), refreshOrStop, flexible(),
                     actionBarButtonItem(), fixed(0)},
                    false);
}

void ZVWebViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // The navigation controller's toolbar shows only while the browser is on screen;
    // viewWillDisappear hides it again.
    if (ui::NavigationController *nav = navigationController())
        nav->setToolbarHidden(false, animated);
    updateToolbarItems();
}

void ZVWebViewController::viewWillDisappear(bool animated)
{
    ui::ViewController::viewWillDisappear(animated);
    if (ui::NavigationController *nav = navigationController())
        nav->setToolbarHidden(true, animated);
}

void ZVWebViewController::viewDidDisappear(bool animated)
{
    ui::ViewController::viewDidDisappear(animated);
    // Leaving the screen drops the indicator even if a load is still running; the next load start
    // shows it again.
    showLoadingIndicator(false);
}

void ZVWebViewController::showLoadingIndicator(bool visible)
{
    // One request's worth on the shared indicator, however many loads start and end.
    if (visible == m_indicatorShown)
        return;
    // Example: start, start, finish gives one show and one hide, because the second true is
    // ignored.
    m_indicatorShown = visible;
    KVRSharedMethods::setStatusBarActivityIndicatorVisible(visible);
}

void ZVWebViewController::goBackClicked() { webView()->goBack(); }
void ZVWebViewController::goForwardClicked() { webView()->goForward(); }
void ZVWebViewController::reloadClicked() { webView()->reload(); }

void ZVWebViewController::stopClicked()
{
    webView()->stopLoading();
    showTitleOfStoppedLoad();
    updateToolbarItems();
}

void ZVWebViewController::showTitleOfStoppedLoad()
{
    // A load that was stopped or failed never gets to set the page's title: the page reached so far gives
    // its title (the engine's stands in with the page's address when it has none), and with no page at
    // all the address asked for stands there, so the title is never left empty.
    web::WebView *wv = webView();
    // Order of fallbacks: the page's title, the title the bar already shows, the current address,
    // then the address asked for.
    QString title = wv->title();
    if (title.isEmpty())
        title = navigationItem()->title();
    if (title.isEmpty())
        title = (wv->currentURL().isEmpty() ? m_url : wv->currentURL()).toDisplayString();
    navigationItem()->setTitle(title);
}

void ZVWebViewController::doneButtonClicked()
{
    dismissViewController(true);
}

void ZVWebViewController::actionButtonClicked()
{
    // The share menu: the page's address, copied or handed to another browser.
    const QUrl address = webView()->currentURL();
    // The sheet's title is the page's current address in fully encoded form.
    auto *sheet = ui::AlertController::alertControllerWithTitle(address.toString(QUrl::FullyEncoded), QString(),
                                                                ui::AlertControllerStyle::ActionSheet);
    sheet->addAction(foundation::tr(QStringLiteral("COPY_URL")), ui::AlertActionStyle::Default,
                     [address](ui::AlertAction *) { KVRSharedMethods::copyURLToPasteboard(address); });
    // Each activity lives on in its action's closure; only those that accept the address get a row
    // in the sheet.
    std::vector<std::shared_ptr<ZVWebViewControllerActivity>> activities{std::make_shared<ZVWebViewControllerActivitySafari>(),
                                                                         std::make_shared<ZVWebViewControllerActivityChrome>()};
    for (const auto &activity : activities) {
        if (!activity->canPerformWithActivityItems({address}))
            continue;
        activity->prepareWithActivityItems({address});
        activity->setPresenter(this);
        sheet->addAction(activity->activityTitle(), ui::AlertActionStyle::Default,
                         [activity](ui::AlertAction *) { activity->performActivity(); });
    }
    sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel);
    presentViewController(sheet, true);
}

// ---- loading ----

bool ZVWebViewController::webViewShouldStartLoadWithRequest(web::WebView *, const QUrl &url, web::NavigationType)
{
    // about: pages such as about:blank pass this check even though loadURL refuses them as a start
    // address; every other non-web scheme is cancelled and refused.
    if (isWebAddress(url) || url.scheme() == QLatin1String("about"))
        return true;
    refuseAddress(url);
    return false;
}

void ZVWebViewController::webViewDidStartLoad(web::WebView *)
{
    showLoadingIndicator(true);
    updateToolbarItems();
}

void ZVWebViewController::webViewDidFinishLoad(web::WebView *wv)
{
    showLoadingIndicator(false);
    QPointer<ZVWebViewController> self(this);
    // The title comes from the page after the load; the guarded pointer skips it if the browser is
    // gone when the answer arrives.
    wv->evaluateJavaScript(QStringLiteral("document.title"), [self](const QString &title) {
        if (self)
            self->navigationItem()->setTitle(title);
    });
    updateToolbarItems();
}

void ZVWebViewController::webViewDidFailLoadWithError(web::WebView *, const QString &)
{
    showLoadingIndicator(false);
    showTitleOfStoppedLoad();
    updateToolbarItems();
}

void ZVWebViewController::webViewDidRefuseDownload(web::WebView *, const QUrl &url)
{
    // Files are not saved from the browser: the page stays, and the reader learns why the link opened nothing.
    foundation::log(QStringLiteral("Browser did not download a file from %1").arg(url.host()));
    KVRSharedMethods::showErrorMessageViewController(foundation::tr(QStringLiteral("LINK_IS_A_DOWNLOAD")), this);
}

// ---- picking an image ----

bool ZVWebViewController::webViewContextMenuRequestedAt(web::WebView *, const QPointF &point, const QUrl &)
{
    openContextualMenuAt(point);
    // The page's own menu stays off.
    return true;
}

void ZVWebViewController::openContextualMenuAt(const QPointF &point)
{
    // A press that lasts, or a second one while the page is asked, opens no second sheet.
    if (m_lookingUpImage || m_imageSheet)
        return;
    // Cleared only in the second script's answer, once both lookups are back.
    m_lookingUpImage = true;
    // The bundled script defines the two page functions called below and is evaluated again before
    // each lookup.
    const QString tools = foundation::Bundle::main().stringForResource(QStringLiteral("JSTools"), QStringLiteral("js"));
    // Coordinates are truncated to whole numbers for the script call: 120.7, 45.2 becomes 120, 45.
    const int x = int(point.x());
    const int y = int(point.y());
    QPointer<ZVWebViewController> self(this);
    web::WebView *wv = webView();
    wv->evaluateJavaScript(tools, {});
    // Two lookups in sequence: first the comma-separated tag names under the point, then the
    // source at the same point.
    wv->evaluateJavaScript(QStringLiteral("MyAppGetHTMLElementsAtPoint(%1,%2);").arg(x).arg(y), [self, x, y](const QString &tags) {
        if (!self)
            return;
        self->webView()->evaluateJavaScript(QStringLiteral("MyAppGetLinkSRCAtPoint(%1,%2);").arg(x).arg(y),
                                            [self, tags](const QString &source) {
            if (!self)
                return;
            self->m_lookingUpImage = false;
            self->m_selectedImageURLString.clear();
            // Only an exact ",IMG," entry counts, so a tag name merely starting with IMG does not
            // match.
            if (!tags.contains(QLatin1String(",IMG,")))
                return;   // not an image: nothing opens
            if (!isWebAddress(QUrl(source))) {
                // A picture embedded in the page or on this computer would be read and sent as it is.
                self->refuseAddress(QUrl(source));
                return;
            }
            // Kept for actionSheetClickedButtonAtIndex, which hands it to the delegate when Select
            // is chosen.
            self->m_selectedImageURLString = source;
            auto *sheet = ui::AlertController::alertControllerWithTitle(source, QString(), ui::AlertControllerStyle::ActionSheet);
            QPointer<ui::AlertController> sheetGuard(sheet);
            // Both actions route by index: the chosen action's title is looked up among the
            // sheet's button titles.
            auto clicked = [self, sheetGuard](ui::AlertAction *action) {
                if (self && sheetGuard)
                    self->actionSheetClickedButtonAtIndex(sheetGuard, int(sheetGuard->buttonTitles().indexOf(action->title())));
            };
            sheet->addAction(foundation::tr(QStringLiteral("SELECT_IMAGE")), ui::AlertActionStyle::Default, clicked);
            sheet->addAction(foundation::tr(QStringLiteral("CANCEL")), ui::AlertActionStyle::Cancel, clicked);
            // A sheet still held here blocks a second one from opening.
            self->m_imageSheet = sheet;
            self->presentViewController(sheet, true);
        });
    });
}

void ZVWebViewController::actionSheetClickedButtonAtIndex(ui::AlertController *sheet, int index)
{
    const QStringList titles = sheet ? sheet->buttonTitles() : QStringList();
    // An index outside the titles, including -1 from a title not found, does nothing.
    if (index < 0 || index >= titles.size())
        return;
    const QString title = titles[index];
    if (title == foundation::tr(QStringLiteral("CANCEL")))
        return;
    if (title == foundation::tr(QStringLiteral("SELECT_IMAGE"))) {
        // Select hands the stored source to the delegate, if set, and dismisses; Cancel and any
        // other title do nothing.
        if (m_myDelegate)
            m_myDelegate->selectedImageWithURLString(m_selectedImageURLString);
        dismissViewController(true);
    }
}

// ---- the modal wrapper ----

ZVModalWebViewController::ZVModalWebViewController(const QUrl &url, QObject *parent)
    : ZVModalWebViewController(url, QColor(), parent)
{
}

ZVModalWebViewController::ZVModalWebViewController(const QUrl &url, const QColor &buttonTintColour, QObject *parent)
    : ui::NavigationController(nullptr, parent)
{
    // The browser is the only controller in the stack and reports picked images back to this
    // wrapper.
    m_webViewController = new ZVWebViewController(url);
    m_webViewController->setMyDelegate(this);
    m_webViewController->setToolbarTintColour(buttonTintColour);
    setViewControllers({m_webViewController});

    QPointer<ZVWebViewController> browser(m_webViewController);
    // Done reaches the browser through a guarded pointer and does nothing once it is gone; the
    // button is parented to the browser.
    m_done = new ui::BarButtonItem(ui::BarButtonSystemItem::Done, [browser](ui::BarButtonItem *) {
        if (browser)
            browser->doneButtonClicked();
    }, m_webViewController);
    // An invalid colour, as from the one-address constructor, leaves Done and the toolbar at their
    // current tint.
    if (buttonTintColour.isValid()) {
        m_done->setTintColor(buttonTintColour);
        toolbar()->setTintColor(buttonTintColour);
    }
    // Done stands on the right, as on a phone.
    m_webViewController->navigationItem()->setRightBarButtonItem(m_done);
}

void ZVModalWebViewController::viewWillAppear(bool animated)
{
    ui::NavigationController::viewWillAppear(animated);
    // A title set on the wrapper is copied to the browser each time it appears; an empty one
    // leaves the browser's own.
    if (m_webViewController && !title().isEmpty())
        m_webViewController->setTitle(title());
    navigationBar()->setTintColor(m_barsTintColor);
}

void ZVModalWebViewController::selectedImageWithURLString(const QString &urlString)
{
    // Forwards the picked address, or drops it when no delegate is set.
    if (m_delegate)
        m_delegate->selectedModalImageWithURLString(urlString);
}
