#pragma once

#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/view_controller.h"
#include "platform/web/web_view.h"

#include <QColor>
#include <QPointer>
#include <QUrl>

namespace ui {
class BarButtonItem;
}

// Told the address of the image the user picked in the browser.
class ZVWebViewControllerControllerDelegate
{
public:
    virtual ~ZVWebViewControllerControllerDelegate() = default;
    virtual void selectedImageWithURLString(const QString &urlString) = 0;
};

class ZVModalWebViewControllerDelegate
{
public:
    virtual ~ZVModalWebViewControllerDelegate() = default;
    virtual void selectedModalImageWithURLString(const QString &urlString) = 0;
};

// The application's own browser screen: a web page with back, forward, reload or stop and share, and
// picking an image from the page by a long press (a right click here).
class ZVWebViewController : public ui::ViewController, public web::WebViewDelegate
{
    Q_OBJECT

public:
    explicit ZVWebViewController(const QUrl &url, QObject *parent = nullptr);
    ~ZVWebViewController() override;

    QUrl URL() const { return m_url; }
    web::WebView *webView();

    QColor toolbarTintColour() const { return m_toolbarTintColour; }
    void setToolbarTintColour(const QColor &colour) { m_toolbarTintColour = colour; }
    ZVWebViewControllerControllerDelegate *myDelegate() const { return m_myDelegate; }
    void setMyDelegate(ZVWebViewControllerControllerDelegate *delegate) { m_myDelegate = delegate; }
    QString selectedImageURLString() const { return m_selectedImageURLString; }

    // Only web addresses are loaded; anything else is refused with an error alert.
    void loadURL(const QUrl &url);
    void updateToolbarItems();

    ui::BarButtonItem *backBarButtonItem();
    ui::BarButtonItem *forwardBarButtonItem();
    ui::BarButtonItem *refreshBarButtonItem();
    ui::BarButtonItem *stopBarButtonItem();
    ui::BarButtonItem *actionBarButtonItem();

    void goBackClicked();
    void goForwardClicked();
    void reloadClicked();
    void stopClicked();
    void actionButtonClicked();
    void doneButtonClicked();

    // Asks the page what lies under the point (view coordinates) and offers an image found there.
    void openContextualMenuAt(const QPointF &point);
    void actionSheetClickedButtonAtIndex(ui::AlertController *sheet, int index);

    // The sheet open for a long press, if any (tests and the share menu read it).
    ui::AlertController *imageSheet() const { return m_imageSheet; }

    // web::WebViewDelegate
    bool webViewShouldStartLoadWithRequest(web::WebView *, const QUrl &url, web::NavigationType type) override;
    void webViewDidStartLoad(web::WebView *) override;
    void webViewDidFinishLoad(web::WebView *) override;
    void webViewDidFailLoadWithError(web::WebView *, const QString &error) override;
    void webViewDidRefuseDownload(web::WebView *, const QUrl &url) override;
    bool webViewContextMenuRequestedAt(web::WebView *, const QPointF &point, const QUrl &link) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

private:
    void refuseAddress(const QUrl &url);
    void showLoadingIndicator(bool visible);
    void showTitleOfStoppedLoad();

    QUrl m_url;
    QPointer<web::WebView> m_webView;
    QPointer<ui::BarButtonItem> m_back, m_forward, m_refresh, m_stop, m_action;
    QColor m_toolbarTintColour;
    ZVWebViewControllerControllerDelegate *m_myDelegate = nullptr;
    QString m_selectedImageURLString;
    QPointer<ui::AlertController> m_imageSheet;
    bool m_lookingUpImage = false;
    bool m_indicatorShown = false;
};

// The browser in its navigation controller with a Done button, presented modally.
class ZVModalWebViewController : public ui::NavigationController, public ZVWebViewControllerControllerDelegate
{
    Q_OBJECT

public:
    explicit ZVModalWebViewController(const QUrl &url, QObject *parent = nullptr);
    ZVModalWebViewController(const QUrl &url, const QColor &buttonTintColour, QObject *parent = nullptr);

    QColor barsTintColor() const { return m_barsTintColor; }
    void setBarsTintColor(const QColor &colour) { m_barsTintColor = colour; }
    ZVWebViewController *webViewController() const { return m_webViewController; }
    ui::BarButtonItem *doneButton() const { return m_done; }

    // Not owned; the posting form sets itself before presenting the browser.
    ZVModalWebViewControllerDelegate *modalDelegate() const { return m_delegate; }
    void setModalDelegate(ZVModalWebViewControllerDelegate *delegate) { m_delegate = delegate; }

    void selectedImageWithURLString(const QString &urlString) override;

protected:
    void viewWillAppear(bool animated) override;

private:
    QColor m_barsTintColor;
    QPointer<ZVWebViewController> m_webViewController;
    QPointer<ui::BarButtonItem> m_done;
    ZVModalWebViewControllerDelegate *m_delegate = nullptr;
};
