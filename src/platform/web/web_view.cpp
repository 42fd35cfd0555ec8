#include "platform/web/web_view.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLibrary>
#include <QOpenGLContext>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <vector>
#include <unistd.h>

// Qt's own setter of the context every GL user shares; the engine needs one before it starts.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace web {

namespace {

constexpr const char *InternalHostSuffix = ".applewebdata.invalid";

struct Engine {
    bool tried = false;
    CreateBackendFunction create = nullptr;
    QString error;
};

Engine &engine()
{
    static Engine e;
    return e;
}

QStringList libraryCandidates()
{
    return foundation::Paths::ownLibraryCandidates("LUMARET_WEB_ENGINE_LIBRARY", QStringLiteral("liblumaret_webengine.so"));
}

// The engine draws with GL and shares its context with Qt's; it needs the shared context before it starts.
// The window the first page is shown in was not made for GL drawing, so Qt makes its native window anew
// then, once per run: a window made for GL from the start costs about 50 MB more at rest (measured with
// Mesa, on X and on Wayland alike), for every reader, most of whom never open a page.
void prepareGraphics()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!QOpenGLContext::globalShareContext()) {
        auto *context = new QOpenGLContext(QCoreApplication::instance());
        // Without GL (an offscreen run) creation fails and the engine draws in software, but it still
        // reads the shared context's format, so the context is set either way.
        context->create();
        qt_gl_set_global_share_context(context);
    }
}

// Finding and mapping the library touches no Qt object but its own QLibrary, so it may run on a
// worker thread ahead of the first web view.
struct Mapped {
    std::mutex lock;
    bool done = false;
    CreateBackendFunction create = nullptr;
    WarmEngineFunction warm = nullptr;
    QString error;
};

Mapped &mapped()
{
    static Mapped m;
    return m;
}

void mapLibrary()
{
    Mapped &m = mapped();
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.done)
        return;
    m.done = true;
    QStringList errors;
    for (const QString &path : libraryCandidates()) {
        if (!QFileInfo::exists(path))
            continue;
        // Kept loaded for the life of the process: pages and the profile live in it.
        auto *library = new QLibrary(path);
        library->setLoadHints(QLibrary::ExportExternalSymbolsHint);
        if (!library->load()) {
            errors << library->errorString();
            delete library;
            continue;
        }
        m.create = reinterpret_cast<CreateBackendFunction>(library->resolve(CreateBackendSymbol));
        m.warm = reinterpret_cast<WarmEngineFunction>(library->resolve(WarmEngineSymbol));
        if (m.create)
            break;
        errors << QStringLiteral("%1 has no web view factory").arg(path);
    }
    if (!m.create)
        m.error = errors.isEmpty() ? QStringLiteral("The web engine library (liblumaret_webengine.so) was not found.")
                                   : errors.join(QLatin1Char('\n'));
}

// The engine refuses to start as root with its sandbox on, and ends the whole process when asked to.
bool rootWithSandbox()
{
    if (geteuid() != 0)
        return false;
    const QByteArray off = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (!off.isEmpty() && off != "0")
        return false;
    return !qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").contains("--no-sandbox");
}

CreateBackendFunction loadEngine()
{
    Engine &e = engine();
    if (e.tried)
        return e.create;
    e.tried = true;
    if (rootWithSandbox()) {
        e.error = QStringLiteral("The web engine does not run as root with its sandbox on; run Lumaret as a user (or set "
                                 "QTWEBENGINE_DISABLE_SANDBOX=1 to run the engine without its sandbox).");
        foundation::log(QStringLiteral("Web views are unavailable: %1").arg(e.error));
        return nullptr;
    }
    prepareGraphics();
    mapLibrary();
    Mapped &m = mapped();
    std::lock_guard<std::mutex> guard(m.lock);
    e.create = m.create;
    e.error = m.error;
    if (!e.create)
        foundation::log(QStringLiteral("Web views are unavailable: %1").arg(e.error));
    return e.create;
}

BackendOptions backendOptions(const WebView::Options &options)
{
    BackendOptions o;
    o.javaScriptEnabled = options.javaScriptEnabled;
    o.storagePath = QDir(foundation::Paths::documentsDirectory()).filePath(QStringLiteral("WebEngine"));
    o.cachePath = QDir(foundation::Paths::cachesDirectory()).filePath(QStringLiteral("WebEngine"));
    return o;
}

QString resultText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return {};
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d, 'g', 17);
    }
    default:
        return v.toString();
    }
}

int g_pageCounter = 0;

// What a view loads: web pages only. Anything else would open something on this computer, or hand the
// address to another program.
bool isLoadableAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("about");
}

// Puts an element at the very start of a page, but behind its doctype: anything before the doctype
// would switch the page into quirks mode. A base element there still lands in the page's head.
QString withElementAfterDoctype(const QString &html, const QString &element)
{
    qsizetype i = 0;
    while (i < html.size() && (html.at(i).isSpace() || html.at(i) == QChar(0xFEFF)))
        ++i;
    if (QStringView(html).mid(i).startsWith(QLatin1String("<!doctype"), Qt::CaseInsensitive)) {
        const qsizetype end = html.indexOf(QLatin1Char('>'), i);
        if (end >= 0)
            return html.left(end + 1) + element + html.mid(end + 1);
    }
    return element + html;
}

// Whether the engine has been through its warm-up (or could not be loaded), and who waits for that.
struct Warming {
    bool started = false;
    bool done = false;
    std::vector<std::function<void()>> waiting;
};

Warming &warming()
{
    static Warming w;
    return w;
}

void finishWarmUp()
{
    Warming &w = warming();
    w.done = true;
    const std::vector<std::function<void()>> waiting = std::exchange(w.waiting, {});
    for (const auto &ready : waiting)
        if (ready)
            ready();
}

} // namespace

WebView::WebView(QWidget *parent)
    : WebView(Options{}, parent)
{
}

WebView::WebView(const Options &options, QWidget *parent)
    : ui::View(parent)
    , m_options(options)
{
    // The view takes the keys for its page: they go on to the page once it is shown.
    setFocusPolicy(Qt::StrongFocus);
    // Until its first page is there the view shows a spinner; the screen around it is whole meanwhile.
    m_spinner = new ui::ActivityIndicatorView(ui::ActivityIndicatorStyle::Gray, this);
    m_spinner->setObjectName(QStringLiteral("web.loading"));
    m_spinner->startAnimating();
    // An engine that is up makes the view's page at once; otherwise the engine loads first (in the
    // background, turn by turn) and what the view is asked meanwhile waits for it.
    QPointer<WebView> self(this);
    warmUpEngine([self] {
        if (self)
            self->makeBackend();
    });
}

WebView::~WebView()
{
    m_delegate = nullptr;
    m_backend.reset();
}

void WebView::makeBackend()
{
    if (m_engineAsked)
        return;
    m_engineAsked = true;
    if (CreateBackendFunction create = loadEngine()) {
        m_backend.reset(create(this, backendOptions(m_options)));
        // An ordinary child: focus, keys, transparency and what is shown over it are the widget tree's.
        // Until the engine has drawn the page's content it stands just outside the view, at the view's
        // size: shown to the engine, which draws only pages that are shown, but out of the reader's
        // sight, so neither the engine's empty surface (white before the page paints) nor another place or
        // size ever shows. (With GL the window switches to texture drawing the first time: Qt then makes
        // its native window again, once per run, where it was not made ready for it.)
        QWidget *page = m_backend->widget();
        page->setObjectName(QStringLiteral("web.page"));
        page->setParent(this);
        page->setGeometry(pageGeometry());
        // Below whatever was put in the view meanwhile (a note, a sheet's dimming).
        page->lower();
        page->show();
        m_page = page;
        if (backgroundColor().isValid())
            m_backend->setBackgroundColor(backgroundColor());
    } else {
        delete m_spinner.data();
        auto *label = new QLabel(tr("Web pages cannot be shown: the web engine is not available."), this);
        label->setObjectName(QStringLiteral("web.unavailable"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setGeometry(rect());
        label->show();
    }
    const std::vector<std::function<void()>> pending = std::exchange(m_pending, {});
    for (const auto &call : pending)
        call();
}

bool WebView::deferUntilEngine(std::function<void()> call)
{
    if (m_engineAsked)
        return false;
    m_pending.push_back(std::move(call));
    return true;
}

bool WebView::isShowingPage() const { return m_page && m_pageDrawn && m_page->isVisible(); }

QRect WebView::pageGeometry() const
{
    // Below the view, which cuts its children to its own rectangle.
    return m_pageDrawn ? rect() : rect().translated(0, std::max(height(), 1));
}

void WebView::showPage()
{
    if (m_pageDrawn || !m_page)
        return;
    m_pageDrawn = true;
    m_page->setGeometry(pageGeometry());
    delete m_spinner.data();
    // From now on focus given to the view is the page's; Tab and Shift+Tab pass through it as through one
    // widget.
    const bool focused = hasFocus();
    setFocusProxy(m_page);
    if (focused)
        m_page->setFocus(Qt::OtherFocusReason);
}

QWidget *WebView::pageWidget() const { return m_page; }

bool WebView::isEngineLoaded() { return engine().create != nullptr; }

bool WebView::isEngineWarmingUp() { return warming().started && !warming().done; }

void WebView::warmUpEngine(std::function<void()> done)
{
    Warming &w = warming();
    if (w.done || engine().tried || rootWithSandbox()) {
        w.started = true;
        w.done = true;
        if (done)
            done();
        return;
    }
    w.waiting.push_back(std::move(done));
    if (w.started)
        return;
    w.started = true;
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    // Mapping the library (a few hundred megabytes of code and its relocations) runs beside the window;
    // starting the engine needs the main thread, and goes there in turns of its own.
    // On the shared pool, which the application waits for before it ends: the library's initialisers use
    // the GUI library, which must not be going away meanwhile.
    QThreadPool::globalInstance()->start([app] {
        mapLibrary();
        if (!app)
            return;
        // Setting the engine up and starting it each take a turn of their own.
        QMetaObject::invokeMethod(app, [] {
            foundation::inLaterTurn(QCoreApplication::instance(), [] {
                WarmEngineFunction warm = nullptr;
                if (!engine().tried && loadEngine()) {
                    Mapped &m = mapped();
                    std::lock_guard<std::mutex> guard(m.lock);
                    warm = m.warm;
                }
                if (!warm) {
                    finishWarmUp();
                    return;
                }
                foundation::inLaterTurn(QCoreApplication::instance(), [warm] { warm(backendOptions(Options{}), finishWarmUp); });
            });
        }, Qt::QueuedConnection);
    });
}
QString WebView::engineLoadError() { return engine().error; }

// The engine sets a variable of the graphics library's when it starts, on the main thread, while this
// process's other threads run. Adding a variable grows the environment's array, which may move and free
// the old one under a thread reading it (the C library's getenv takes no lock): a crash at the first web
// view, now and then. With the variable already there the engine's change is made in place.
void WebView::prepareProcessEnvironment()
{
    if (!qEnvironmentVariableIsSet("force_s3tc_enable"))
        qputenv("force_s3tc_enable", "true"); // the engine's own value
}

void WebView::layoutSubviews()
{
    for (QObject *o : children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow() && w != m_spinner)
            w->setGeometry(w == m_page ? pageGeometry() : rect());
    if (m_spinner) {
        const QSizeF size = m_spinner->sizeThatFits(QSizeF(width(), height()));
        m_spinner->setGeometry(QRectF(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size).toRect());
    }
}

QUrl WebView::appURLFromEngineURL(const QUrl &engineURL)
{
    const QString host = engineURL.host();
    if (!host.endsWith(QLatin1String(InternalHostSuffix)))
        return engineURL;
    QUrl app(engineURL);
    app.setScheme(internalScheme());
    app.setHost(host.left(host.size() - int(qstrlen(InternalHostSuffix))));
    return app;
}

QUrl WebView::engineURLFromAppURL(const QUrl &appURL)
{
    if (appURL.scheme() != internalScheme())
        return appURL;
    QUrl engineURL(appURL);
    engineURL.setScheme(QStringLiteral("http"));
    engineURL.setHost((appURL.host().isEmpty() ? QStringLiteral("0") : appURL.host()) + QLatin1String(InternalHostSuffix));
    if (engineURL.path().isEmpty())
        engineURL.setPath(QStringLiteral("/"));
    return engineURL;
}

void WebView::loadRequest(const QUrl &url)
{
    if (deferUntilEngine([this, url] { loadRequest(url); }))
        return;
    if (m_backend && isLoadableAddress(url))
        m_backend->load(url);
    else if (m_backend && m_delegate)
        m_delegate->webViewDidFailLoadWithError(this, tr("Only web addresses are loaded."));
    else if (m_delegate)
        m_delegate->webViewDidFailLoadWithError(this, engineLoadError());
}

void WebView::loadHTMLString(const QString &html, const QUrl &baseURL)
{
    if (deferUntilEngine([this, html, baseURL] { loadHTMLString(html, baseURL); }))
        return;
    if (!m_backend) {
        if (m_delegate)
            m_delegate->webViewDidFailLoadWithError(this, engineLoadError());
        return;
    }
    if (!baseURL.isEmpty() && baseURL.scheme() != internalScheme()) {
        m_backend->setHtml(html, baseURL);
        return;
    }
    QUrl base = baseURL;
    if (base.isEmpty()) {
        if (m_token.isEmpty())
            m_token = QString::number(g_pageCounter++);
        base = QUrl(internalScheme() + QStringLiteral("://") + m_token + QLatin1Char('/'));
    }
    const QUrl engineBase = engineURLFromAppURL(base);
    // Links resolve against the base while the document itself stands at another address, so a link
    // to "#p123" leaves the document and is offered to the delegate like any other.
    const QString baseElement = QStringLiteral("<base href=\"%1\">")
                                    .arg(QString::fromUtf8(engineBase.toEncoded()).toHtmlEscaped());
    m_backend->setHtml(withElementAfterDoctype(html, baseElement), engineBase.resolved(QUrl(QStringLiteral(".page"))));
}

bool WebView::canGoBack() const { return m_backend && m_backend->canGoBack(); }
bool WebView::canGoForward() const { return m_backend && m_backend->canGoForward(); }
bool WebView::isLoading() const { return m_backend ? m_backend->isLoading() : !m_pending.empty(); }

void WebView::goBack()
{
    if (deferUntilEngine([this] { goBack(); }))
        return;
    if (m_backend)
        m_backend->goBack();
}

void WebView::goForward()
{
    if (deferUntilEngine([this] { goForward(); }))
        return;
    if (m_backend)
        m_backend->goForward();
}

void WebView::reload()
{
    if (deferUntilEngine([this] { reload(); }))
        return;
    if (m_backend)
        m_backend->reload();
}

void WebView::stopLoading()
{
    // A load still waiting for the engine is simply not made.
    if (!m_engineAsked) {
        m_pending.clear();
        return;
    }
    if (m_backend)
        m_backend->stop();
}

QUrl WebView::currentURL() const
{
    return m_backend ? appURLFromEngineURL(m_backend->url()) : QUrl();
}

QString WebView::title() const
{
    return m_backend ? m_backend->title() : QString();
}

void WebView::setZoomFactor(qreal factor)
{
    if (deferUntilEngine([this, factor] { setZoomFactor(factor); }))
        return;
    if (m_backend)
        m_backend->setZoomFactor(factor);
}

void WebView::setBackgroundColor(const QColor &color)
{
    ui::View::setBackgroundColor(color);
    if (m_backend)
        m_backend->setBackgroundColor(color.isValid() ? color : QColor(Qt::transparent));
}

void WebView::evaluateJavaScript(const QString &script, std::function<void(const QString &)> done)
{
    if (deferUntilEngine([this, script, done] { evaluateJavaScript(script, done); }))
        return;
    if (!m_backend) {
        if (done)
            done(QString());
        return;
    }
    m_backend->runJavaScript(script, [done](const QVariant &result) {
        if (done)
            done(resultText(result));
    });
}

void WebView::evaluateJavaScriptInPage(const QString &script, std::function<void(const QString &)> done)
{
    if (deferUntilEngine([this, script, done] { evaluateJavaScriptInPage(script, done); }))
        return;
    if (!m_backend) {
        if (done)
            done(QString());
        return;
    }
    m_backend->runJavaScriptInPage(script, [done](const QVariant &result) {
        if (done)
            done(resultText(result));
    });
}

bool WebView::backendShouldStartLoad(const QUrl &url, NavigationType type)
{
    const QUrl appURL = appURLFromEngineURL(url);
    const bool internal = appURL.scheme() == internalScheme();
    const bool allowed = !m_delegate || m_delegate->webViewShouldStartLoadWithRequest(this, appURL, type);
    // Internal addresses name nothing that could be loaded; the delegate may act on them, never load them.
    // Nothing on this computer is opened either, whatever the delegate says.
    return allowed && !internal && isLoadableAddress(appURL);
}

void WebView::backendLoadStarted()
{
    if (m_delegate)
        m_delegate->webViewDidStartLoad(this);
}

void WebView::backendPageDrawn() { showPage(); }

void WebView::backendDownloadRefused(const QUrl &url)
{
    if (m_delegate)
        m_delegate->webViewDidRefuseDownload(this, url);
}

void WebView::backendLoadFinished(bool ok, const QString &error)
{
    // A load that ended without drawing anything (an empty document, an error) shows what the engine has.
    showPage();
    if (!m_delegate)
        return;
    if (ok)
        m_delegate->webViewDidFinishLoad(this);
    else
        m_delegate->webViewDidFailLoadWithError(this, error);
}

void WebView::backendTitleChanged(const QString &title)
{
    if (m_delegate)
        m_delegate->webViewTitleChanged(this, title);
}

} // namespace web

namespace web {

bool WebView::backendContextMenuRequested(const QPoint &position, const QUrl &link)
{
    return m_delegate && m_delegate->webViewContextMenuRequestedAt(this, QPointF(position), link.isEmpty() ? QUrl() : appURLFromEngineURL(link));
}

QWidget *WebView::inputWidget() const
{
    if (!m_backend)
        return nullptr;
    QWidget *w = m_backend->widget();
    return w->focusProxy() ? w->focusProxy() : w;
}

} // namespace web
