// The web engine side of the web view: QWebEngineView over the application's one profile. Built as a
// shared library that the web view loads on first use.

#include "platform/foundation/dispatch.h"
#include "platform/web/web_backend.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QContextMenuEvent>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineView>
#include <qtwebenginecoreversion.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Pages load nothing from this computer: no files, no resources of a program.
class LocalRequestBlocker : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("file") || scheme == QLatin1String("qrc") || scheme == QLatin1String("filesystem"))
            info.block(true);
        // Addresses of pages built in memory exist nowhere on the network.
        else if (url.host().endsWith(QLatin1String(".applewebdata.invalid")) && info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            info.block(true);
    }
};

QWebEngineProfile *sharedProfile(const web::BackendOptions &options)
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QStringLiteral("Lumaret"), QCoreApplication::instance());
        if (!options.storagePath.isEmpty())
            profile->setPersistentStoragePath(options.storagePath);
        if (!options.cachePath.isEmpty())
            profile->setCachePath(options.cachePath);
        profile->setUrlRequestInterceptor(new LocalRequestBlocker(profile));
        QWebEngineSettings *s = profile->settings();
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        // A link to another program's scheme (mailto:, app schemes) the reader clicks is put to the page's
        // navigation rule, which never lets it go to the desktop's opener (see Page), so the view can say
        // why nothing opens; one a page's script makes on its own is dropped unasked.
        s->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    }
    return profile;
}

web::NavigationType navigationType(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return web::NavigationType::LinkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return web::NavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return web::NavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return web::NavigationType::Reload;
    default:
        return web::NavigationType::Other;
    }
}

// Whether the engine loads addresses of this scheme itself; it hands any other to the desktop's opener once
// the navigation is let go, and opens no load for it.
bool engineLoadsScheme(const QUrl &url)
{
    static const QStringList own{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("about"), QStringLiteral("data"),
                                 QStringLiteral("blob"), QStringLiteral("file"), QStringLiteral("filesystem"), QStringLiteral("qrc"),
                                 QStringLiteral("javascript"), QStringLiteral("ws"), QStringLiteral("wss")};
    return own.contains(url.scheme().toLower());
}

// The page's side of the reader's input. It runs in a world of the application's own, which the page's
// scripts cannot reach and which runs while they are off, and looks only at the events the engine made from
// the reader's own pointer and keys (trusted; a script's are not):
// - a click names the link it activates; Enter on a link is a click of it too, made when the page takes the
//   key, so after every key before it (a Tab that brought the link its focus). The name holds until the
//   click's own work is done (the navigation it starts has been asked for by then) and counts for one
//   navigation to that very link;
// - whether the element that has the top page's focus is a field the reader types a value into: text of any
//   kind, numbers, dates and times (not boxes, buttons, sliders, colours or files, which take no typing);
// - Escape: in such a field (of any frame) it leaves the field; elsewhere it goes up to the view's parents
//   (the page never sees it). Judged when the page takes the key, so after every key before it (a Tab that
//   brought a field its focus).
// It tells the view through the console, each line behind a token only this world knows.
QString readerInputScript(const QString &token)
{
    return QStringLiteral(R"JS((function () {
  var token = '%1';
  var doc = Math.random().toString(36).slice(2);
  var serial = 0;
  function tell(words) { console.log(token + ' ' + words); }
  function linkOf(event) {
    var path = event.composedPath();
    for (var i = 0; i < path.length; ++i) {
      var e = path[i];
      if (!e || e.nodeType !== 1 || (e.localName !== 'a' && e.localName !== 'area'))
        continue;
      var href = e.href;
      if (href && typeof href === 'object')
        href = href.baseVal ? new URL(href.baseVal, e.baseURI).href : '';
      if (href)
        return String(href);
    }
    return '';
  }
  window.addEventListener('click', function (event) {
    if (!event.isTrusted || event.button !== 0)
      return;
    var link = linkOf(event);
    if (!link)
      return;
    var id = doc + '.' + (++serial);
    tell('link ' + id + ' ' + link);
    setTimeout(function () { tell('done ' + id); }, 0);
  }, true);
  var typed = ['text', 'search', 'url', 'tel', 'email', 'password', 'number', 'date', 'time', 'datetime-local', 'month', 'week'];
  var said = null;
  function focused() {
    var e = document.activeElement;
    while (e && e.shadowRoot && e.shadowRoot.activeElement)
      e = e.shadowRoot.activeElement;
    return e;
  }
  function typing(e) {
    if (!e)
      return false;
    if (e.isContentEditable)
      return true;
    if (e.localName === 'textarea')
      return !e.disabled && !e.readOnly;
    if (e.localName === 'input')
      return typed.indexOf(e.type) >= 0 && !e.disabled && !e.readOnly;
    return false;
  }
  window.addEventListener('keydown', function (event) {
    if (!event.isTrusted || event.key !== 'Escape' || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey)
      return;
    event.stopImmediatePropagation();
    event.preventDefault();
    var e = focused();
    if (!typing(e)) {
      tell('escape');
      return;
    }
    if (e.blur)
      e.blur();
  }, true);
  if (window !== window.top)
    return;
  // Here from the first (and again after the page moved within itself, which the view also sees as a load).
  tell('world');
  window.addEventListener('hashchange', function () { tell('world'); }, true);
  window.addEventListener('popstate', function () { tell('world'); }, true);
  function tellField() {
    var now = typing(focused());
    if (now !== said) {
      said = now;
      tell('field ' + (now ? 1 : 0));
    }
  }
  window.addEventListener('focusin', tellField, true);
  window.addEventListener('focusout', function () { setTimeout(tellField, 0); }, true);
  // Escape leaves the field; a field taken out of the page while it had the focus told no one.
  window.__lumaretLeaveField = function () {
    var e = focused();
    if (e && e.blur)
      e.blur();
    tellField();
  };
  tellField();
})();)JS")
        .arg(token);
}

class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile *profile, web::BackendClient *client, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_client(client)
        , m_token(QString::number(QRandomGenerator::system()->generate64(), 36) + QString::number(QRandomGenerator::system()->generate64(), 36))
    {
        QWebEngineScript reader;
        reader.setName(QStringLiteral("lumaret-reader-input"));
        reader.setInjectionPoint(QWebEngineScript::DocumentCreation);
        reader.setWorldId(QWebEngineScript::ApplicationWorld);
        reader.setRunsOnSubFrames(true);
        reader.setSourceCode(readerInputScript(m_token));
        scripts().insert(reader);
        // The view has no second window: a link that names another (target="_blank") or a window the
        // reader's click opens goes in this one, as a navigation of this page asked about like any other.
        // A window the page opens on its own, with no click of the reader's behind it, is not opened.
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
            const QUrl url = request.requestedUrl();
            if (!url.isValid() || url.isEmpty())
                return;
            const bool named = takeReaderLink(url);
            if (!named && !request.isUserInitiated())
                return;
            // Not from inside the engine's own call.
            QTimer::singleShot(0, this, [this, url, named] {
                m_windowNavigation = WindowNavigation{url, named};
                load(url);
            });
        });
    }

    // Set while the view itself loads an address or a page: those are the caller's own loads.
    bool ownLoadPending = false;
    // How many of those the engine has taken (asked about and been let go on).
    quint64 ownLoadsTaken = 0;
    // A navigation of the main frame was refused and the engine has not ended its load yet.
    bool refusedLoadOpen = false;
    // The client is being asked about a navigation of the main frame.
    bool deciding = false;
    // Called when the client let that navigation go.
    std::function<void()> allowed;
    // Called when the page left an Escape of the reader's (no field of it was being typed in).
    std::function<void()> escapeLeft;

    // Whether the element with the page's focus is a field the reader types into, as the page said last.
    bool fieldFocused() const { return m_fieldFocused; }
    // Whether the reader-input world runs in the page shown (it judges Escape there itself).
    bool readerWorldLive() const { return m_worldLive; }
    // A page is on its way: until its world speaks, the view judges.
    void pageLoadStarted() { m_worldLive = false; }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // Another program's address is never let go, from whatever frame: the engine would hand it to the
        // desktop. The client still hears of it (and may tell the reader).
        const bool external = !engineLoadsScheme(url);
        if (!isMainFrame && !external)
            return true;
        // The load this page made for a window it was asked to open stands for the click behind it.
        const std::optional<WindowNavigation> window = std::exchange(m_windowNavigation, std::nullopt);
        const bool forWindow = window && type == NavigationTypeTyped && window->url == url;
        if (ownLoadPending && type == NavigationTypeTyped && !forWindow) {
            ownLoadPending = false;
            ++ownLoadsTaken;
            m_readerLinks.clear();
            return true;
        }
        // The engine calls a script's navigation a clicked link too: only the one the reader's click or
        // Enter named is.
        if (forWindow)
            type = window->readerLink ? NavigationTypeLinkClicked : NavigationTypeOther;
        else if (type == NavigationTypeLinkClicked && !takeReaderLink(url))
            type = NavigationTypeOther;
        deciding = true;
        const bool go = m_client->backendShouldStartLoad(url, navigationType(type)) && !external;
        deciding = false;
        if (!go && !external)
            refusedLoadOpen = true;
        else if (go) {
            // The page goes: what its reader named there names nothing any more.
            m_readerLinks.clear();
            if (allowed)
                allowed();
        }
        return go;
    }

    // No second window is ever made (see newWindowRequested above).
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }

    // The page's own messages are not the application's business; the reader-input world's are.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &message, int, const QString &) override
    {
        if (!message.startsWith(m_token + QLatin1Char(' ')))
            return;
        const QStringList words = message.mid(m_token.size() + 1).split(QLatin1Char(' '));
        const QString &what = words.value(0);
        if (what == QLatin1String("link") && words.size() == 3)
            m_readerLinks.emplace_back(words.at(1), QUrl(words.at(2)));
        else if (what == QLatin1String("done") && words.size() == 2)
            std::erase_if(m_readerLinks, [&](const auto &named) { return named.first == words.at(1); });
        else if (what == QLatin1String("field") && words.size() == 2)
            m_fieldFocused = words.at(1) == QLatin1String("1");
        else if (what == QLatin1String("world") && words.size() == 1)
            m_worldLive = true;
        else if (what == QLatin1String("escape") && words.size() == 1 && escapeLeft)
            escapeLeft();
    }

private:
    bool takeReaderLink(const QUrl &url)
    {
        const auto named = std::find_if(m_readerLinks.begin(), m_readerLinks.end(), [&](const auto &n) { return n.second == url; });
        if (named == m_readerLinks.end())
            return false;
        m_readerLinks.erase(named);
        return true;
    }

    struct WindowNavigation {
        QUrl url;
        bool readerLink = false;   // the reader's click named this link
    };

    web::BackendClient *m_client;
    // Known only to the reader-input world of the page's documents.
    const QString m_token;
    // The load made in this page for a window the page asked for, until the engine asks about it.
    std::optional<WindowNavigation> m_windowNavigation;
    // The links the reader's clicks and Enters named whose navigation is still to be asked for.
    std::vector<std::pair<QString, QUrl>> m_readerLinks;
    bool m_fieldFocused = false;
    bool m_worldLive = false;
};

// The engine's view. A right click goes to the client first; what it leaves gets a menu of the page's items
// that work here. Escape goes up to the window (which closes or leaves the screen) unless a field of the
// page is being typed in, which it leaves first.
class View : public QWebEngineView {
public:
    explicit View(web::BackendClient *client)
        : m_client(client)
    {
        // The engine's input widget is a child; one made before this constructor ran is not announced.
        for (QObject *child : children())
            if (child->isWidgetType())
                child->installEventFilter(this);
    }

protected:
    void contextMenuEvent(QContextMenuEvent *event) override
    {
        const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
        const QPoint position = request ? request->position() : event->pos();
        const QUrl link = request ? request->linkUrl() : QUrl();
        if (m_client && m_client->backendContextMenuRequested(position, link))
            return;
        // The engine's own menu offers going back, saving and new windows, which a view without tabs,
        // downloads or history of its own cannot do; its copy and selection items work.
        static const QWebEnginePage::WebAction working[] = {
            QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut, QWebEnginePage::Copy, QWebEnginePage::Paste,
            QWebEnginePage::PasteAndMatchStyle, QWebEnginePage::SelectAll, QWebEnginePage::Unselect,
            QWebEnginePage::CopyLinkToClipboard, QWebEnginePage::CopyImageToClipboard, QWebEnginePage::CopyImageUrlToClipboard,
            QWebEnginePage::CopyMediaUrlToClipboard};
        QMenu *menu = createStandardContextMenu();
        bool separatorDue = false;
        const QList<QAction *> actions = menu->actions();
        QList<QAction *> kept;
        for (QAction *action : actions) {
            const bool works = std::any_of(std::begin(working), std::end(working),
                                           [&](QWebEnginePage::WebAction a) { return pageAction(a) == action; });
            menu->removeAction(action);
            if (action->isSeparator()) {
                separatorDue = !kept.isEmpty();
            } else if (works) {
                if (std::exchange(separatorDue, false))
                    menu->addSeparator();
                menu->addAction(action);
                kept.append(action);
            }
        }
        menu->setObjectName(QStringLiteral("web.contextMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose, true);
        if (kept.isEmpty())
            delete menu;
        else
            menu->popup(event->globalPos());
    }

    void childEvent(QChildEvent *event) override
    {
        if (event->added() && event->child()->isWidgetType())
            event->child()->installEventFilter(this);
        QWebEngineView::childEvent(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)
                return escape(watched, key);
        }
        return QWebEngineView::eventFilter(watched, event);
    }

public:
    // An Escape the page left goes to the view's parents, as one that never reached it.
    void passEscapeUp()
    {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        if (QWidget *up = parentWidget())
            QCoreApplication::sendEvent(up, &key);
    }

private:
    bool escape(QObject *watched, QKeyEvent *event)
    {
        auto *input = qobject_cast<QWidget *>(watched);
        const auto *own = dynamic_cast<const Page *>(page());
        // The page judges from its own events, in the order it takes the keys.
        if (own && own->readerWorldLive())
            return false;
        // The engine asks for the input method while a field of text has the page's focus; a number, date
        // or time field takes typing without it, as the page tells.
        const bool typing = (own && own->fieldFocused())
            || (input && (input->testAttribute(Qt::WA_InputMethodEnabled) || input->inputMethodQuery(Qt::ImEnabled).toBool()
                          || (input->inputMethodQuery(Qt::ImHints).toInt() & Qt::ImhHiddenText)));
        if (typing) {
            page()->runJavaScript(QStringLiteral("if (window.__lumaretLeaveField) window.__lumaretLeaveField();"
                                                 " else if (document.activeElement) document.activeElement.blur();"),
                                  QWebEngineScript::ApplicationWorld);
            event->accept();
            return true;
        }
        // Not the page's: it goes to the view's parents as a key the page left.
        if (QWidget *up = parentWidget())
            QCoreApplication::sendEvent(up, event);
        return true;
    }

    web::BackendClient *m_client;
};

class Backend final : public web::Backend {
public:
    Backend(web::BackendClient *client, const web::BackendOptions &options)
        : m_client(client)
    {
        auto *view = new View(client);
        m_view = view;
        m_page = new Page(sharedProfile(options), client, m_view);
        m_page->escapeLeft = [view] { view->passEscapeUp(); };
        // A load asked for while the client decided about a navigation it let go goes after that answer.
        m_page->allowed = [this] {
            if (m_waitingLoad && !m_page->refusedLoadOpen)
                QTimer::singleShot(0, m_view, [this] {
                    if (m_page && !m_page->refusedLoadOpen)
                        issueWaitingLoad();
                });
        };
        m_page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, options.javaScriptEnabled);
        m_view->setPage(m_page);
        QObject::connect(m_page, &QWebEnginePage::loadStarted, m_view, [this] {
            m_page->pageLoadStarted();
            m_loading = true;
            m_askedLoadStarted = m_asked && askedLoadTaken();
            m_client->backendLoadStarted();
        });
        QObject::connect(m_page, &QWebEnginePage::loadFinished, m_view, [this](bool ok) {
            m_loading = false;
            m_page->refusedLoadOpen = false;
            // The engine reports the loads of a page as one: a load asked for while another was under way
            // ends with it (successfully), or starts again after the one it replaced has ended (failed).
            if (m_asked && askedLoadTaken() && (ok || m_askedLoadStarted))
                m_asked = false;
            const QString error = ok ? QString() : std::exchange(m_lastError, QString());
            // The load asked for while a refused navigation was still open goes now (see loadOwn).
            issueWaitingLoad();
            m_client->backendLoadFinished(ok, error);
        });
        QObject::connect(m_page, &QWebEnginePage::loadingChanged, m_view, [this](const QWebEngineLoadingInfo &info) {
            if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                m_lastError = info.errorString();
        });
        // A link that answers with a file to save is not followed (the page stays) and the file is not
        // taken: the download, not accepted, is dropped; the client hears of it.
        QObject::connect(m_page->profile(), &QWebEngineProfile::downloadRequested, m_view, [this](QWebEngineDownloadRequest *download) {
            if (download->page() == m_page)
                m_client->backendDownloadRefused(download->url());
        });
        QObject::connect(m_page, &QWebEnginePage::titleChanged, m_view,
                         [this](const QString &title) { m_client->backendTitleChanged(title); });
        // The engine reports the size of the page's contents with the frames it draws, never before the first
        // one of a document: it is the first sign that there is something to show.
        QObject::connect(m_page, &QWebEnginePage::contentsSizeChanged, m_view, [this](const QSizeF &size) {
            if (!size.isEmpty())
                m_client->backendPageDrawn();
        });
    }

    ~Backend() override
    {
        // Deleting the page answers its pending scripts (with nothing): their callers are gone by then.
        *m_live = false;
        // The widget may already be gone with its parent, the web view.
        if (m_view) {
            m_view->disconnect();
            if (m_page)
                m_page->disconnect();
            delete m_view.data();
        }
    }

    QWidget *widget() override { return m_view; }

    void load(const QUrl &url) override
    {
        if (url.isValid())
            ask();
        loadOwn([page = m_page, url] { page->load(url); });
    }

    void setHtml(const QString &html, const QUrl &documentUrl) override
    {
        ask();
        loadOwn([page = m_page, html, documentUrl] { page->setHtml(html, documentUrl); });
    }

    bool canGoBack() const override { return m_page->history()->canGoBack(); }
    bool canGoForward() const override { return m_page->history()->canGoForward(); }
    bool isLoading() const override { return m_loading || m_asked; }
    void goBack() override { m_page->history()->back(); }
    void goForward() override { m_page->history()->forward(); }
    void reload() override { m_page->triggerAction(QWebEnginePage::Reload); }
    void stop() override
    {
        m_asked = false;
        m_waitingLoad = nullptr;
        m_page->triggerAction(QWebEnginePage::Stop);
    }
    QUrl url() const override { return m_page->url(); }
    QString title() const override { return m_page->title(); }
    void setZoomFactor(qreal factor) override { m_page->setZoomFactor(factor); }
    void setBackgroundColor(const QColor &color) override { m_page->setBackgroundColor(color); }

    void runJavaScript(const QString &script, std::function<void(const QVariant &)> done) override
    {
        QPointer<QObject> view(m_view);
        m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [live = m_live, view, done](const QVariant &result) {
            if (*live && view && done)
                done(result);
        });
    }

    void runJavaScriptInPage(const QString &script, std::function<void(const QVariant &)> done) override
    {
        QPointer<QObject> view(m_view);
        m_page->runJavaScript(script, QWebEngineScript::MainWorld, [live = m_live, view, done](const QVariant &result) {
            if (*live && view && done)
                done(result);
        });
    }

    QString engineVersion() const override { return QStringLiteral(QTWEBENGINECORE_VERSION_STR); }

private:
    // The engine tells of the start of a navigation it was told to refuse, and ends that load a while later
    // (aborted); a load asked for in between (also from inside the refusal) is taken into that load and ends
    // with it, its own start and end never told, and may be dropped with it. So a load asked for then waits
    // for that end; the last one asked for goes. The engine has always ended it well within the fallback.
    // A load asked for while another is under way (its start told, its end not yet) fares no better: the
    // engine may end the one under way as failed and never tell the new one's start or end, then show the
    // new page or an empty one, and the view may be left loading for ever. So the one under way is stopped,
    // and the new one goes when the engine has ended it.
    void loadOwn(std::function<void()> load)
    {
        const bool stopUnderWay = m_loading && !m_page->refusedLoadOpen && !m_page->deciding;
        if (!m_page->refusedLoadOpen && !m_page->deciding && !m_loading) {
            m_page->ownLoadPending = true;
            load();
            return;
        }
        m_waitingLoad = std::move(load);
        QTimer::singleShot(kRefusedLoadFallbackMs, m_view, [this, generation = ++m_waitingGeneration] {
            if (generation != m_waitingGeneration || !m_waitingLoad || !m_page)
                return;
            m_page->refusedLoadOpen = false;
            issueWaitingLoad();
        });
        if (stopUnderWay)
            m_page->triggerAction(QWebEnginePage::Stop);
    }
    void issueWaitingLoad()
    {
        if (!m_waitingLoad || !m_page)
            return;
        const std::function<void()> load = std::exchange(m_waitingLoad, nullptr);
        m_page->ownLoadPending = true;
        load();
    }

    void ask()
    {
        m_asked = true;
        m_askedAt = m_page->ownLoadsTaken;
        m_askedLoadStarted = false;
    }
    bool askedLoadTaken() const { return m_page && m_page->ownLoadsTaken != m_askedAt; }

    web::BackendClient *m_client;
    QPointer<QWebEngineView> m_view;
    QPointer<Page> m_page;
    // False once the backend is being destroyed; script answers check it (a QPointer to the view would be
    // read while the view is half destroyed).
    std::shared_ptr<bool> m_live = std::make_shared<bool>(true);
    bool m_loading = false;
    // A load asked for and not ended yet. The engine tells of its start a while later, and the end of a
    // load it replaces may come in between: loading all the same, or a caller waiting for the page would
    // take the one still shown for the new one.
    bool m_asked = false;
    quint64 m_askedAt = 0;             // the page's own loads taken when it was asked for
    bool m_askedLoadStarted = false;   // the engine started a load since it took this one
    QString m_lastError;
    static constexpr int kRefusedLoadFallbackMs = 3000;
    std::function<void()> m_waitingLoad;
    quint64 m_waitingGeneration = 0;
};

} // namespace

extern "C" Q_DECL_EXPORT void lumaret_warm_web_engine_v1(const web::BackendOptions &options, std::function<void()> ready)
{
    // The profile starts the engine; the window gets its events before the waiting views go on.
    sharedProfile(options);
    foundation::inLaterTurn(QCoreApplication::instance(), [ready] {
        if (ready)
            ready();
    });
}

extern "C" Q_DECL_EXPORT web::Backend *lumaret_create_web_backend_v1(web::BackendClient *client, const web::BackendOptions &options)
{
    return new Backend(client, options);
}
