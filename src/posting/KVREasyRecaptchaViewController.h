#pragma once

#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

#include <QColor>
#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace ui {
class ActivityIndicatorView;
class BarButtonItem;
}

class KVREasyRecaptchaViewController;

// Told the captcha's token, or that the user gave up. The receiver of a token dismisses the screen.
class KVREasyRecaptchaViewControllerDelegate
{
public:
    virtual ~KVREasyRecaptchaViewControllerDelegate() = default;
    virtual void easyRecaptchaViewControllerReceievedResponse(KVREasyRecaptchaViewController *controller,
                                                              const QString &response) = 0;
    // Sent once the screen has closed.
    virtual void easyRecaptchaViewControllerDidCancel(KVREasyRecaptchaViewController *controller) = 0;
};

// The captcha before a post or a report: the bundle's "captchatemplate" page, coloured for the scheme,
// carrying the captcha provider's widget, in a web view loaded with the imageboard's secure root as its
// base. At every navigation request of the page it asks the widget for its token
// ("grecaptcha.getResponse();") and hands a non-empty one to its delegate, once per screen: later
// requests deliver nothing more, so a post cannot be sent twice from one captcha. Cancel closes it.
class KVREasyRecaptchaViewController : public ui::ViewController, public web::WebViewDelegate
{
    Q_OBJECT

public:
    // `colourscheme` 1 gives the dark page, anything else the light one.
    explicit KVREasyRecaptchaViewController(int colourscheme, QObject *parent = nullptr);
    ~KVREasyRecaptchaViewController() override;
    static KVREasyRecaptchaViewController *initWithTheme(int colourscheme)
    {
        return new KVREasyRecaptchaViewController(colourscheme);
    }

    // How long the page waits for the provider's widget before it says the captcha could not be loaded
    // and offers Try Again.
    static constexpr int kWidgetTimeoutMs = 20000;

    // Makes a screen for the current scheme with `delegate` and the widget time-out, wraps it in a
    // navigation controller shown as a form sheet and presents it over `presenter`, animated: what the
    // posting form and the report screen do.
    static KVREasyRecaptchaViewController *presentOver(ui::ViewController *presenter, QObject *delegate,
                                                       int widgetTimeoutMs = kWidgetTimeoutMs);

    // Any object may be the delegate; it is told only when it implements
    // KVREasyRecaptchaViewControllerDelegate. Held weakly: the screen never keeps its presenter alive.
    QObject *delegate() const { return m_delegate; }
    void setDelegate(QObject *delegate) { m_delegate = delegate; }

    int colourscheme() const { return m_colourscheme; }
    QColor tintColour() const { return m_tintColour; }
    void setTintColour(const QColor &colour) { m_tintColour = colour; }
    QColor textColour() const { return m_textColour; }
    std::optional<QString> cachedHTML() const { return m_cachedHTML; }
    web::WebView *webView() const { return m_webView; }
    ui::ActivityIndicatorView *activityIndicator() const { return m_activityIndicator; }
    bool tokenDelivered() const { return m_tokenDelivered; }

    // The page's base address: the imageboard's secure root, or LUMARET_CAPTCHA_URL when set (to try
    // the app offline against a fake board, which also serves a stand-in widget).
    static QUrl baseURL();
    // Where the page loads the provider's widget script from.
    static QUrl widgetScriptURL();

    // This screen's wait for the widget (kWidgetTimeoutMs unless set); a change holds from the next page built.
    int widgetTimeoutMs() const { return m_widgetTimeoutMs; }
    void setWidgetTimeoutMs(int ms) { m_widgetTimeoutMs = std::max(1, ms); }

    // Builds the page once, starts the indicator and loads the page.
    void reloadCaptcha();
    void cancel();
    void notifyDelegateWithResponse(const QString &response);
    static QString stringFromColourscheme(int colourscheme);
    static QString stringFromData(const QByteArray &data);
    // The template with its placeholders filled; an empty page that says so when the template is missing.
    QString filledTemplate() const;

    // web::WebViewDelegate
    bool webViewShouldStartLoadWithRequest(web::WebView *, const QUrl &url, web::NavigationType type) override;
    void webViewDidStartLoad(web::WebView *) override;
    void webViewDidFinishLoad(web::WebView *) override;
    void webViewDidFailLoadWithError(web::WebView *, const QString &error) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    KVREasyRecaptchaViewControllerDelegate *delegateInterface() const;

    std::optional<QString> m_cachedHTML;
    int m_colourscheme;
    int m_widgetTimeoutMs = kWidgetTimeoutMs;
    ui::ActivityIndicatorView *m_activityIndicator = nullptr;
    QPointer<QObject> m_delegate;
    QColor m_tintColour;
    QColor m_textColour;
    // Weak: the view tree it lives in can be deleted before this controller (with its navigation
    // controller's view).
    QPointer<web::WebView> m_webView;
    bool m_tokenDelivered = false;
    bool m_closing = false;
};
