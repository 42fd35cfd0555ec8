#include "platform/web/web_view.h"

#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLibrary>
#include <QOpenGLContext>
#include <QPointer>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>
#include <sys/mman.h>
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

// Starting the engine forks its helper processes from this one. From then on each page this process had
// is shared copy-on-write until it is written again, and the main thread's first write to each one costs
// a page fault; so does each page of memory it takes fresh from the system. On a virtual machine a fault
// costs tens of microseconds, and opening a screen writes thousands of pages (its widgets, a web page's
// frames, window-sized pictures): a stall of tens of milliseconds. Once the engine is up, a worker takes
// those faults instead: it makes the pages already in use writable again (their contents untouched).
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

void makeResidentPagesWritable()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident;
    for (const QByteArray &line : lines) {
        // start-end perms offset device inode [name]: only private writable memory not read from a file.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 5 || f[1] != "rw-p" || f[4] != "0")
            continue;
        if (f.size() > 5 && !f[5].startsWith('['))
            continue;
        const QList<QByteArray> range = f[0].split('-');
        const uintptr_t start = range.value(0).toULongLong(nullptr, 16);
        const uintptr_t end = range.value(1).toULongLong(nullptr, 16);
        if (end <= start)
            continue;
        // Only pages already there: a page never used is left for whoever first needs it.
        resident.assign((end - start) / page, 0);
        if (mincore(reinterpret_cast<void *>(start), end - start, resident.data()) != 0)
            continue;
        for (size_t i = 0; i < resident.size();) {
            if (!(resident[i] & 1)) {
                ++i;
                continue;
            }
            // A few dozen pages at a time, so the main thread never waits long for the address space.
            size_t j = i;
            while (j < resident.size() && (resident[j] & 1) && j - i < 64)
                ++j;
            if (madvise(reinterpret_cast<void *>(start + i * page), (j - i) * page, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
                return; // a kernel without it (before 5.14)
            i = j;
        }
    }
}

// `done` runs on the main thread once the worker is through.
void prefaultAfterEngineStart(std::function<void()> done)
{
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    std::thread([app, done = std::move(done)] {
        makeResidentPagesWritable();
        if (app)
            QMetaObject::invokeMethod(app, [done] { if (done) done(); }, Qt::QueuedConnection);
    }).detach();
}

} // namespace

WebView::WebView(QWidget *parent)
    : WebView(Options{}, parent)
{
}

WebView::WebView(const Options &options, QWidget *parent)
    : ui::View(parent)
{
    if (CreateBackendFunction create = loadEngine()) {
        m_backend.reset(create(this, backendOptions(options)));
        QWidget *w = m_backend->widget();
        w->setParent(this);
        w->setGeometry(rect());
        w->show();
    } else {
        auto *label = new QLabel(tr("Web pages cannot be shown: the web engine is not available."), this);
        label->setObjectName(QStringLiteral("web.unavailable"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setGeometry(rect());
        label->show();
    }
}

WebView::~WebView()
{
    m_delegate = nullptr;
    m_backend.reset();
}

bool WebView::isEngineLoaded() { return engine().create != nullptr; }

void WebView::warmUpEngine(std::function<void()> done)
{
    static bool started = false;
    if (started || engine().tried || rootWithSandbox()) {
        if (done)
            done();
        return;
    }
    started = true;
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    // Mapping the library (a few hundred megabytes of code and its relocations) runs beside the window;
    // starting the engine needs the main thread, and goes there once the window has nothing else to do.
    std::thread([app, done] {
        mapLibrary();
        if (!app)
            return;
        QMetaObject::invokeMethod(app, [done] {
            QTimer::singleShot(0, QCoreApplication::instance(), [done] {
                WarmEngineFunction warm = nullptr;
                if (!engine().tried && loadEngine()) {
                    Mapped &m = mapped();
                    std::lock_guard<std::mutex> guard(m.lock);
                    warm = m.warm;
                }
                if (warm)
                    warm(backendOptions(Options{}), [done] { prefaultAfterEngineStart(done); });
                else if (done)
                    done();
            });
        }, Qt::QueuedConnection);
    }).detach();
}
QString WebView::engineLoadError() { return engine().error; }

void WebView::layoutSubviews()
{
    for (QObject *o : children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow())
            w->setGeometry(rect());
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
    if (m_backend)
        m_backend->load(url);
    else if (m_delegate)
        m_delegate->webViewDidFailLoadWithError(this, engineLoadError());
}

void WebView::loadHTMLString(const QString &html, const QUrl &baseURL)
{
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
bool WebView::isLoading() const { return m_backend && m_backend->isLoading(); }

void WebView::goBack()
{
    if (m_backend)
        m_backend->goBack();
}

void WebView::goForward()
{
    if (m_backend)
        m_backend->goForward();
}

void WebView::reload()
{
    if (m_backend)
        m_backend->reload();
}

void WebView::stopLoading()
{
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
