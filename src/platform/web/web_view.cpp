#include "platform/web/web_view.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QOpenGLContext>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <sys/stat.h>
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
#ifdef LUMARET_WEB_ENGINE_BUILD_PATH
    const QString buildPath = QStringLiteral(LUMARET_WEB_ENGINE_BUILD_PATH);
#else
    const QString buildPath;
#endif
    return foundation::Paths::ownLibraryCandidates("LUMARET_WEB_ENGINE_LIBRARY", QStringLiteral("liblumaret_webengine.so"),
                                                   buildPath);
}

QtMessageHandler g_previousHandler = nullptr;

// The engine asks for a shared GL context set up before the application object; made here, late,
// Qt warns about the attribute. The warning says nothing useful once the context exists.
void quietLateAttributeWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("AA_ShareOpenGLContexts")))
        return;
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

void prepareGraphics()
{
    g_previousHandler = qInstallMessageHandler(quietLateAttributeWarning);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!QOpenGLContext::globalShareContext()) {
        auto *context = new QOpenGLContext(QCoreApplication::instance());
        // Without GL (an offscreen run) creation fails and the engine draws in software, but it still
        // reads the shared context's format, so the context is set either way.
        context->create();
        qt_gl_set_global_share_context(context);
    }
}

void restoreMessages()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}

// Creating the engine's shared GL context (on the main thread) loads the GL driver: Mesa's vendor library
// and its DRI driver, which brings LLVM with it, a few hundred milliseconds of mapping and relocating.
// Loaded here first, on a worker, with the flags their loaders use, the main thread's own dlopen only
// finds them loaded. Nothing is set up: no display is opened and no driver entry point is called.
// Anything missing is skipped; the main thread then loads what it needs as it would have.
void preloadGraphicsLibraries(const QString &platform)
{
    const bool x11 = platform == QLatin1String("xcb") && qgetenv("QT_XCB_GL_INTEGRATION") != "xcb_egl";
    const bool egl = platform.startsWith(QLatin1String("wayland")) || platform == QLatin1String("eglfs")
        || (platform == QLatin1String("xcb") && !x11);
    if (!x11 && !egl)
        return;
    // Kept for the life of the process, as libglvnd keeps it.
    void *mesa = dlopen(x11 ? "libGLX_mesa.so.0" : "libEGL_mesa.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!mesa)
        return;
    Dl_info info{};
    void *entry = dlsym(mesa, x11 ? "__glx_Main" : "__egl_Main");
    if (!entry || !dladdr(entry, &info) || !info.dli_fname)
        return;
    const QString libraryDir = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    // With another vendor's GL beside it the display may choose that one; Mesa's driver would then be
    // mapped for nothing.
    if (QFileInfo::exists(libraryDir + (x11 ? QStringLiteral("/libGLX_nvidia.so.0") : QStringLiteral("/libEGL_nvidia.so.0"))))
        return;
    // Mesa looks for its DRI driver in LIBGL_DRIVERS_PATH, else in "dri" beside its own library.
    QStringList dirs;
    const QByteArray driversPath = qgetenv("LIBGL_DRIVERS_PATH");
    if (!driversPath.isEmpty() && geteuid() == getuid())
        dirs = QString::fromLocal8Bit(driversPath).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    dirs << libraryDir + QStringLiteral("/dri");
    for (const QString &dir : std::as_const(dirs)) {
        // The drivers are one file under many names (hard links): the driver Mesa picks for the display
        // is then this same file, which the dynamic loader maps only once. A driver that stands alone
        // may not be the one picked, so it is left to Mesa.
        const QByteArray path = QFile::encodeName(dir + QStringLiteral("/swrast_dri.so"));
        struct stat st{};
        if (::stat(path.constData(), &st) != 0)
            continue;
        if (st.st_nlink > 1)
            dlopen(path.constData(), RTLD_NOW | RTLD_GLOBAL);
        break;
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
    restoreMessages();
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

// The page's own native window. Keys the page leaves unhandled (Esc, Alt+Left) go on to the application's
// window, as they would from any widget in it.
class PageSurface : public QWidget {
public:
    QPointer<QWidget> container;

protected:
    // The container places the window over itself, also while out of sight; shown, a window takes its
    // widget's geometry, which would put back the place and size it had before.
    void showEvent(QShowEvent *event) override
    {
        if (const QWindow *own = windowHandle(); own && own->geometry() != geometry())
            setGeometry(own->geometry());
        QWidget::showEvent(event);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        if (container && container->window())
            QCoreApplication::sendEvent(container->window(), event);
        else
            event->ignore();
    }
};

// Answers whether the widget is behind something the window shows above it: a later sibling of the widget
// or of one of its ancestors (a screen pushed over it, an alert, a sheet) that overlaps it.
bool coveredWithinWindow(const QWidget *widget)
{
    const QWidget *window = widget->window();
    const QRect area(widget->mapTo(window, QPoint()), widget->size());
    for (const QWidget *w = widget; w && w != window; w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        if (!parent)
            break;
        const QObjectList &siblings = parent->children();
        for (qsizetype i = siblings.indexOf(const_cast<QWidget *>(w)) + 1; i < siblings.size(); ++i) {
            const auto *sibling = qobject_cast<const QWidget *>(siblings.at(i));
            if (!sibling || sibling->isWindow() || !sibling->isVisible())
                continue;
            // Neighbours that merely touch it (rounded frames) leave it uncovered.
            const QRect overlap = QRect(sibling->mapTo(window, QPoint()), sibling->size()) & area;
            if (overlap.width() > 2 && overlap.height() > 2)
                return true;
        }
    }
    return false;
}

} // namespace

// Tells the view, once per event-loop turn, when something that could cover it changed: the view or one of
// its ancestors, or a sibling of any of them, was shown, hidden, moved, resized or raised, or an ancestor
// gained or lost a child. What is watched follows the widget tree as it changes.
class WebView::CoverWatch : public QObject {
public:
    explicit CoverWatch(WebView *view)
        : QObject(view)
        , m_view(view)
    {
        rewatch();
    }

    void rewatch()
    {
        for (const QPointer<QWidget> &w : std::as_const(m_watched))
            if (w)
                w->removeEventFilter(this);
        m_watched.clear();
        for (QWidget *w = m_view; w; w = w->parentWidget()) {
            watch(w);
            if (w->isWindow())
                break;
            for (QObject *sibling : w->parentWidget()->children())
                if (sibling != w && sibling->isWidgetType())
                    watch(static_cast<QWidget *>(sibling));
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ZOrderChange:
            schedule(false);
            break;
        case QEvent::ChildAdded:
        case QEvent::ChildRemoved:
            if (!static_cast<QChildEvent *>(event)->child()->isWidgetType())
                break;
            [[fallthrough]];
        case QEvent::ParentChange:
            // What is watched follows the view's own line of ancestors; a sibling's children (a list's rows)
            // cover the view no more than the sibling itself does.
            if (static_cast<QWidget *>(watched)->isAncestorOf(m_view))
                schedule(true);
            break;
        default:
            break;
        }
        return false;
    }

private:
    void watch(QWidget *w)
    {
        w->installEventFilter(this);
        m_watched.append(w);
    }

    void schedule(bool rewatchFirst)
    {
        m_rewatch |= rewatchFirst;
        if (m_scheduled)
            return;
        m_scheduled = true;
        QMetaObject::invokeMethod(this, [this] {
            m_scheduled = false;
            if (std::exchange(m_rewatch, false))
                rewatch();
            m_view->updatePageVisibility();
        }, Qt::QueuedConnection);
    }

    WebView *m_view;
    QList<QPointer<QWidget>> m_watched;
    bool m_scheduled = false;
    bool m_rewatch = false;
};

WebView::WebView(QWidget *parent)
    : WebView(Options{}, parent)
{
}

WebView::WebView(const Options &options, QWidget *parent)
    : ui::View(parent)
    , m_options(options)
{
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
    // The engine's window goes before the container that holds it.
    delete m_surface.data();
}

void WebView::makeBackend()
{
    if (m_engineAsked)
        return;
    m_engineAsked = true;
    if (CreateBackendFunction create = loadEngine()) {
        m_backend.reset(create(this, backendOptions(m_options)));
        const QOpenGLContext *gl = QOpenGLContext::globalShareContext();
        // With GL the engine draws its page as a texture. In the application's window that would make
        // the window switch to texture drawing, destroying and re-creating its native window (it
        // vanishes for a moment); the page gets a native window of its own instead, in a container.
        m_ownPageWindow = gl && gl->isValid();
        placePage();
        if (backgroundColor().isValid())
            m_backend->setBackgroundColor(backgroundColor());
        // Kept out of sight while something in the window is shown over the view (a native window would
        // stay on top of it).
        new CoverWatch(this);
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

void WebView::placePage()
{
    if (m_container || !m_backend)
        return;
    QWidget *page = m_backend->widget();
    if (m_ownPageWindow) {
        // The native window is made once the engine's view holds its drawing widget, which comes with
        // the page's first document: a native window made before it is made again as a GL one when the
        // widget comes, and the new window is nobody's child, so the view would stay blank.
        if (!page->focusProxy())
            return;
        auto *surface = new PageSurface;
        m_surface = surface;
        m_surface->setAttribute(Qt::WA_NativeWindow);
        // At the view's size: the container sizes the page's window only as it is itself resized.
        m_surface->resize(size());
        auto *layout = new QHBoxLayout(m_surface);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        m_surface->winId();
        m_container = QWidget::createWindowContainer(m_surface->windowHandle(), this);
        surface->container = m_container;
    } else {
        // Without GL (an offscreen run) it draws in software, as any widget does.
        m_container = new QWidget(this);
        auto *layout = new QHBoxLayout(m_container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
    }
    m_container->setObjectName(QStringLiteral("web.page"));
    m_container->setGeometry(rect());
    m_container->hide();
}

void WebView::updatePageVisibility()
{
    if (!m_container)
        return;
    const bool show = m_pageShown && isVisible() && !coveredWithinWindow(this);
    if (show != m_container->isVisible())
        m_container->setVisible(show);
}

bool WebView::isShowingPage() const { return m_container && m_container->isVisible(); }

QWidget *WebView::pageWindowContainer() const { return m_container; }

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
    const QString platform = QGuiApplication::platformName();
    // Mapping the library (a few hundred megabytes of code and its relocations) runs beside the window;
    // starting the engine needs the main thread, and goes there in turns of its own.
    // On the shared pool, which the application waits for before it ends: the library's initialisers use
    // the GUI library, which must not be going away meanwhile.
    QThreadPool::globalInstance()->start([app, platform] {
        preloadGraphicsLibraries(platform);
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

void WebView::layoutSubviews()
{
    for (QObject *o : children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow() && w != m_spinner)
            w->setGeometry(rect());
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
    if (m_backend)
        m_backend->load(url);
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
    const QString scheme = appURL.scheme().toLower();
    const bool web = scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("about");
    return allowed && !internal && web;
}

void WebView::backendLoadStarted()
{
    if (m_delegate)
        m_delegate->webViewDidStartLoad(this);
}

void WebView::backendLoadFinished(bool ok, const QString &error)
{
    if (!m_pageShown) {
        placePage();
        if (m_container) {
            m_pageShown = true;
            delete m_spinner.data();
            updatePageVisibility();
        }
    }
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

bool WebView::backendContextMenuRequested(const QPoint &position)
{
    return m_delegate && m_delegate->webViewContextMenuRequestedAt(this, QPointF(position));
}

QWidget *WebView::inputWidget() const
{
    if (!m_backend)
        return nullptr;
    QWidget *w = m_backend->widget();
    return w->focusProxy() ? w->focusProxy() : w;
}

} // namespace web
