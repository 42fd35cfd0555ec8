/*
 * Shows the captcha page in a web view and turns the widget's answer into one delegate call.
 * reloadCaptcha builds the page from the bundled template once (filledTemplate), caches it and
 * loads it with baseURL as its origin. Every navigation the page then asks for makes
 * webViewShouldStartLoadWithRequest query the widget for its token, and notifyDelegateWithResponse
 * passes on only the first non-empty one. Requests to the solved host are refused and read by
 * their path. Cancel dismisses first and tells the delegate afterwards, and m_closing and
 * m_tokenDelivered end any later delivery.
 */
#include "posting/KVREasyRecaptchaViewController.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

namespace {

// The imageboard's own web domain: the captcha provider accepts its widget only on the site's pages.
const QString kBaseURL = QStringLiteral("https://boards.4chan.org/");
// The provider's widget script; when an override address is set, recaptcha/api.js under that
// address is used instead.
const QString kWidgetScript = QStringLiteral("https://www.google.com/recaptcha/api.js");
// The page asks for this address when the captcha is solved; it is never loaded.
const QString kSolvedHost = QStringLiteral("captcha.invalid");
// Written into the page wherever the tint or text colour is not a valid QColor.
const QString kNoTint = QStringLiteral("6c6c6c");

// The web view with the page, filling the screen.
class CaptchaView : public ui::View
{
public:
    // Set by loadView; until then layoutSubviews has nothing to size.
    web::WebView *web = nullptr;
    void layoutSubviews() override
    {
        if (web)
            web->setFrame(bounds());
    }
};

// Read from the environment on every call, so baseURL and widgetScriptURL both follow it. An empty
// QUrl means the built-in addresses are used. Anything without a host or not http/https is logged
// and ignored.
QUrl overrideURL()
{
    const QString text = qEnvironmentVariable("LUMARET_CAPTCHA_URL");
    if (text.isEmpty())
        return {};
    QUrl url(text);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        foundation::log(QStringLiteral("LUMARET_CAPTCHA_URL must be a web address; ignored"));
        return {};
    }
    if (!url.path().endsWith(QLatin1Char('/')))
        url.setPath(url.path() + QLatin1Char('/'));
    return url;
}

} // namespace

KVREasyRecaptchaViewController::KVREasyRecaptchaViewController(int colourscheme, QObject *parent)
    : ui::ViewController(parent)
    , m_colourscheme(colourscheme)
{
}

// Stops the load and detaches this controller as delegate, so a web view that outlives it cannot
// call back into it. m_webView is a QPointer, so a view already deleted is skipped.
KVREasyRecaptchaViewController::~KVREasyRecaptchaViewController()
{
    if (m_webView) {
        m_webView->stopLoading();
        m_webView->setDelegate(nullptr);
    }
}

KVREasyRecaptchaViewController *KVREasyRecaptchaViewController::presentOver(ui::ViewController *presenter,
                                                                           QObject *delegate, int widgetTimeoutMs)
{
    // 1 for a dark theme and 0 otherwise, which is the value stringFromColourscheme maps to "dark"
    // or "light".
    auto *screen = initWithTheme(KVRColours::themeIsDark() ? 1 : 0);
    screen->setDelegate(delegate);
    screen->setWidgetTimeoutMs(widgetTimeoutMs);
    auto *navigation = new ui::NavigationController(screen);
    navigation->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presenter->presentViewController(navigation, true);
    return screen;
}

QUrl KVREasyRecaptchaViewController::baseURL()
{
    const QUrl override = overrideURL();
    // A default QUrl is empty, so a missing or rejected override falls back to the constant.
    return override.isEmpty() ? QUrl(kBaseURL) : override;
}

QUrl KVREasyRecaptchaViewController::widgetScriptURL()
{
    const QUrl override = overrideURL();
    return override.isEmpty() ? QUrl(kWidgetScript) : override.resolved(QUrl(QStringLiteral("recaptcha/api.js")));
}

QString KVREasyRecaptchaViewController::stringFromColourscheme(int colourscheme)
{
    // Any value other than 1, including negative ones, gives "light".
    return colourscheme == 1 ? QStringLiteral("dark") : QStringLiteral("light");
}

QString KVREasyRecaptchaViewController::stringFromData(const QByteArray &data)
{
    return QString::fromUtf8(data);
}

void KVREasyRecaptchaViewController::loadView()
{
    auto *root = new CaptchaView;
    root->setBackgroundColor(KVRColours::backgroundColour());

    navigationItem()->setLeftBarButtonItem(
        new ui::BarButtonItem(ui::BarButtonSystemItem::Cancel, [this](ui::BarButtonItem *) { cancel(); }, this));

    m_activityIndicator = new ui::ActivityIndicatorView(ui::ActivityIndicatorStyle::Gray);
    m_activityIndicator->setColor(
        KVRColours::getTextColoursAndThemeWithScheme(int(KVRSettingsManager::sharedManager()->currentTheme())));
    m_activityIndicator->setHidesWhenStopped(true);
    m_activityIndicator->resize(20, 20);
    navigationItem()->setRightBarButtonItem(new ui::BarButtonItem(m_activityIndicator, this));

    setTitle(foundation::tr(QStringLiteral("RECAPTCHA")));

    m_webView = new web::WebView;
    m_webView->setBackgroundColor(Qt::transparent);
    m_webView->setDelegate(this);
    root->addSubview(m_webView);
    // Handed to the root so its layout keeps the web view at full bounds; m_webView is this
    // controller's weak handle on the same view.
    root->web = m_webView;
    setView(root);

    // The text colour is read when the view loads. A tint set earlier through setTintColour is
    // kept.
    m_textColour = KVRColours::labelTextColor();
    // No colour is set app-wide for activity indicators here, so the page takes the text colour.
    if (!m_tintColour.isValid())
        m_tintColour = m_textColour;
}

void KVREasyRecaptchaViewController::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // Runs after loadView, because filledTemplate reads the colours that loadView sets and the
    // load needs the web view.
    reloadCaptcha();
}

QString KVREasyRecaptchaViewController::filledTemplate() const
{
    QString page = stringFromData(foundation::Bundle::main().dataForResource(QStringLiteral("captchatemplate"),
                                                                             QStringLiteral("html")));
    // The fallback page has no widget and sends no navigation requests, so the screen can only be
    // cancelled. reloadCaptcha caches it like any page.
    if (page.isEmpty()) {
        foundation::log(QStringLiteral("The captcha page is missing from the application."));
        return QStringLiteral("<!DOCTYPE html><html><body style=\"font:15px sans-serif;text-align:center;"
                              "padding-top:40px;color:#%1\">%2</body></html>")
            .arg(m_textColour.isValid() ? KVRColours::hexString(m_textColour) : kNoTint,
                 foundation::tr(QStringLiteral("CAPTCHA_PAGE_MISSING")).toHtmlEscaped());
    }
    // Each placeholder is replaced everywhere it appears. Translated text is HTML-escaped before
    // it goes in.
    page.replace(QLatin1String("__COLOUR_SCHEME__"), stringFromColourscheme(m_colourscheme));
    page.replace(QLatin1String("__TINT_COLOUR__"), m_tintColour.isValid() ? KVRColours::hexString(m_tintColour) : kNoTint);
    page.replace(QLatin1String("<!-- __LOADING_RECAPTCHA__ -->"),
                 foundation::tr(QStringLiteral("LOADING...")).toHtmlEscaped());
    page.replace(QLatin1String("__TEXT_COLOUR__"), m_textColour.isValid() ? KVRColours::hexString(m_textColour) : kNoTint);
    page.replace(QLatin1String("__CAPTCHA_NOT_LOADED__"),
                 foundation::tr(QStringLiteral("CAPTCHA_NOT_LOADED")).toHtmlEscaped());
    page.replace(QLatin1String("__TRY_AGAIN__"), foundation::tr(QStringLiteral("TRY_AGAIN")).toHtmlEscaped());
    // At least 1, because setWidgetTimeoutMs clamps the value; 20000 unless changed.
    page.replace(QLatin1String("__CAPTCHA_TIMEOUT_MS__"), QString::number(m_widgetTimeoutMs));
    // The encoded address is HTML-escaped so a character such as & in an override's query cannot
    // break the markup.
    page.replace(QLatin1String("__RECAPTCHA_SCRIPT__"),
                 QString::fromUtf8(widgetScriptURL().toEncoded()).toHtmlEscaped());
    return page;
}

void KVREasyRecaptchaViewController::reloadCaptcha()
{
    // Built once per screen. A colour or time-out changed after the first load does not reach
    // later reloads, including those from Try Again.
    if (!m_cachedHTML)
        m_cachedHTML = filledTemplate();
    if (m_activityIndicator)
        m_activityIndicator->startAnimating();
    if (m_webView)
        m_webView->loadHTMLString(*m_cachedHTML, baseURL());
}

KVREasyRecaptchaViewControllerDelegate *KVREasyRecaptchaViewController::delegateInterface() const
{
    return dynamic_cast<KVREasyRecaptchaViewControllerDelegate *>(m_delegate.data());
}

void KVREasyRecaptchaViewController::cancel()
{
    // A second tap neither dismisses twice nor tells the delegate twice.
    if (m_closing)
        return;
    m_closing = true;
    // The delegate hears of the cancel only after the dismissal finishes. Both are captured
    // weakly; self may be null by then and is passed as it is.
    QPointer<KVREasyRecaptchaViewController> self(this);
    QPointer<QObject> delegate = m_delegate;
    dismissViewController(true, [self, delegate] {
        if (auto *d = dynamic_cast<KVREasyRecaptchaViewControllerDelegate *>(delegate.data()))
            d->easyRecaptchaViewControllerDidCancel(self);
    });
}

void KVREasyRecaptchaViewController::notifyDelegateWithResponse(const QString &response)
{
    // One token per screen: the page asks for navigations again and again once solved, and each
    // answer would otherwise be another post.
    if (m_tokenDelivered || m_closing || response.isEmpty())
        return;
    // Set before the call, so a delegate that reacts synchronously and triggers another navigation
    // cannot receive a second token.
    m_tokenDelivered = true;
    if (KVREasyRecaptchaViewControllerDelegate *d = delegateInterface())
        d->easyRecaptchaViewControllerReceievedResponse(this, response);
}

bool KVREasyRecaptchaViewController::webViewShouldStartLoadWithRequest(web::WebView *webView, const QUrl &url,
                                                                       web::NavigationType type)
{
    Q_UNUSED(type);
    QPointer<KVREasyRecaptchaViewController> self(this);
    // Asked on every navigation request, ordinary loads included. The reply arrives after this
    // method has returned, and only a non-empty token is passed on.
    webView->evaluateJavaScriptInPage(QStringLiteral("grecaptcha.getResponse();"), [self](const QString &response) {
        if (self && !response.isEmpty())
            self->notifyDelegateWithResponse(response);
    });
    // Every other host loads normally, so the widget's own frames and scripts are allowed.
    if (url.host() != kSolvedHost)
        return true;
    // The page's own requests to the address that is never loaded: "solved" only asks for the token;
    // "failed" and "retry" come from its message that the widget could not be loaded.
    if (url.path() == QLatin1String("/failed") && m_activityIndicator)
        m_activityIndicator->stopAnimating();
    // Deferred to the event loop; the guard skips it if the screen is gone or closing by then.
    if (url.path() == QLatin1String("/retry")) {
        QPointer<KVREasyRecaptchaViewController> self(this);
        // Not from inside the web view's own navigation request.
        QMetaObject::invokeMethod(this, [self] {
            if (self && !self->m_closing)
                self->reloadCaptcha();
        }, Qt::QueuedConnection);
    }
    // Requests to the solved host are never loaded, whatever their path.
    return false;
}

void KVREasyRecaptchaViewController::webViewDidStartLoad(web::WebView *)
{
    if (m_activityIndicator)
        m_activityIndicator->startAnimating();
}

void KVREasyRecaptchaViewController::webViewDidFinishLoad(web::WebView *webView)
{
    if (m_activityIndicator)
        m_activityIndicator->stopAnimating();
    // Turns off text selection and the long-press callout on the page; neither result is used.
    webView->evaluateJavaScript(QStringLiteral("document.documentElement.style.webkitUserSelect='none';"), {});
    webView->evaluateJavaScript(QStringLiteral("document.documentElement.style.webkitTouchCallout='none';"), {});
}

void KVREasyRecaptchaViewController::webViewDidFailLoadWithError(web::WebView *, const QString &error)
{
    Q_UNUSED(error);
    // Any failed load only stops the indicator. The page stays as it is, with no automatic retry.
    if (m_activityIndicator)
        m_activityIndicator->stopAnimating();
}
