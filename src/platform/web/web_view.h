#pragma once

// A web view in the toolkit's shape over the web engine, which is loaded when the first web view is
// asked for, or ahead of it (warmUpEngine) when the reader is one step from one (see web_backend.h). A
// view asked for before the engine is up is there at once, with a spinner, and shows its page once the
// engine has made it; what it is told meanwhile (pages to load, scripts) waits for the engine. The page
// is the engine's own widget, an ordinary child of the view. Pages built from a string without an address of their own live at an
// internal address "applewebdata://<token>/…"; every link on such a page, "#p123" and "/#p123"
// included, is offered to the delegate before it is followed.

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/view.h"
#include "platform/web/web_backend.h"

#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

namespace web {

class WebView;

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool webViewShouldStartLoadWithRequest(WebView *, const QUrl &url, NavigationType type)
    {
        Q_UNUSED(url);
        Q_UNUSED(type);
        return true;
    }
    virtual void webViewDidStartLoad(WebView *) {}
    virtual void webViewDidFinishLoad(WebView *) {}
    virtual void webViewDidFailLoadWithError(WebView *, const QString &error) { Q_UNUSED(error); }
    virtual void webViewTitleChanged(WebView *, const QString &title) { Q_UNUSED(title); }
    // A right click on the page (the desktop's long press), in the view's coordinates, with the address
    // of the link under it (empty when there is none). Answer true when the delegate shows its own menu;
    // otherwise the view offers the page's copy and selection items that apply there.
    virtual bool webViewContextMenuRequestedAt(WebView *, const QPointF &point, const QUrl &link)
    {
        Q_UNUSED(point);
        Q_UNUSED(link);
        return false;
    }
};

class WebView : public ui::View, private BackendClient {
    Q_OBJECT
public:
    struct Options {
        // Pages made of text from the service are shown with scripts off.
        bool javaScriptEnabled = true;
    };

    explicit WebView(QWidget *parent = nullptr);
    WebView(const Options &options, QWidget *parent = nullptr);
    ~WebView() override;

    // Not owned; a delegate that goes away must set it to null first.
    void setDelegate(WebViewDelegate *delegate) { m_delegate = delegate; }
    WebViewDelegate *delegate() const { return m_delegate; }

    void loadRequest(const QUrl &url);
    // A page from text. With no base address (or an "applewebdata:" one) the page lives at an internal
    // address and relative links resolve against it.
    void loadHTMLString(const QString &html, const QUrl &baseURL = QUrl());

    bool canGoBack() const;
    bool canGoForward() const;
    bool isLoading() const;
    void goBack();
    void goForward();
    void reload();
    void stopLoading();
    // The address of the page shown (an internal page answers its "applewebdata:" address).
    QUrl currentURL() const;
    QString title() const;

    // Pages are laid out for the view's width; a factor other than 1 zooms.
    bool scalesPageToFit() const { return m_scalesPageToFit; }
    void setScalesPageToFit(bool fit) { m_scalesPageToFit = fit; }
    void setZoomFactor(qreal factor);

    // Runs a script in the page (in a world of its own, so it also runs while the page's scripts are
    // off) and hands its result as text; numbers and booleans are written as a page would.
    void evaluateJavaScript(const QString &script, std::function<void(const QString &)> done);
    // The same in the page's own world, for asking the page's scripts (e.g. a widget's state). Only a
    // view whose scripts are on can answer; otherwise the result is empty.
    void evaluateJavaScriptInPage(const QString &script, std::function<void(const QString &)> done);

    // The web view's page background (the view's own background colour shows until a page paints).
    void setBackgroundColor(const QColor &color);

    // Whether the engine library has been loaded in this process, and why it could not be.
    static bool isEngineLoaded();
    static QString engineLoadError();
    // Loads and starts the engine in the background: the library is mapped on a worker thread, the engine
    // started on the main thread in turns of its own. Called when the reader is one step from a web view, and by the first web view itself;
    // `done` runs on the main thread once all that is through (or the engine could not be loaded).
    static void warmUpEngine(std::function<void()> done = {});
    // Between the first warmUpEngine and its end.
    static bool isEngineWarmingUp();
    // Puts in the process environment, ahead, what the engine sets there when it starts. Call it before
    // any other thread runs (see the definition).
    static void prepareProcessEnvironment();

    // Whether the page is shown (false while the spinner shows).
    bool isShowingPage() const;
    // The spinner shown until the first page is there (null once it is).
    ui::ActivityIndicatorView *loadingIndicator() const { return m_spinner; }
    // The engine's widget showing the page, a child of the view (null until the engine made it).
    QWidget *pageWidget() const;

    // The internal address scheme and its translation to and from the engine's addresses.
    static QString internalScheme() { return QStringLiteral("applewebdata"); }

    // The widget that takes the page's mouse input (tests click it), null while the engine has none.
    QWidget *inputWidget() const;
    static QUrl appURLFromEngineURL(const QUrl &engineURL);
    static QUrl engineURLFromAppURL(const QUrl &appURL);

    void layoutSubviews() override;

private:
    void makeBackend();
    // Keeps a call for when the engine is there; false once it is (or could not be loaded).
    bool deferUntilEngine(std::function<void()> call);

    bool backendShouldStartLoad(const QUrl &url, NavigationType type) override;
    void backendLoadStarted() override;
    void backendLoadFinished(bool ok, const QString &error) override;
    void backendTitleChanged(const QString &title) override;
    bool backendContextMenuRequested(const QPoint &position, const QUrl &link) override;

    std::unique_ptr<Backend> m_backend;
    Options m_options;
    bool m_engineAsked = false;
    std::vector<std::function<void()>> m_pending;
    QPointer<ui::ActivityIndicatorView> m_spinner;
    QPointer<QWidget> m_page;
    WebViewDelegate *m_delegate = nullptr;
    bool m_scalesPageToFit = false;
    QString m_token;
};

} // namespace web
