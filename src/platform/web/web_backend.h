#pragma once

// The seam between the web view and the web engine. The engine lives in a shared library of its own
// ("lumaret_webengine") that is loaded when the first web view is made, so starting the application
// neither maps the engine nor initialises the graphics stack it needs. Both sides are built from this
// tree with the same compiler and Qt, so the interface is plain C++.

#include <QColor>
#include <QPoint>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QWidget;

namespace web {

// Why a page is about to load (the toolkit's navigation types).
enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct BackendOptions {
    bool javaScriptEnabled = true;
    // Where the application's one web profile keeps its storage and its cache.
    QString storagePath;
    QString cachePath;
};

// What the engine tells its web view. All calls come on the main thread.
class BackendClient {
public:
    virtual ~BackendClient() = default;
    // Asked before every navigation of the main frame; false cancels it.
    virtual bool backendShouldStartLoad(const QUrl &url, NavigationType type) = 0;
    virtual void backendLoadStarted() = 0;
    virtual void backendLoadFinished(bool ok, const QString &error) = 0;
    virtual void backendTitleChanged(const QString &title) = 0;
    // The engine has drawn the page's content: a frame of a laid-out document has reached the widget (a
    // page still loading its pictures or the rest of a long text has that much to show).
    virtual void backendPageDrawn() = 0;
    // A navigation answered with a file to save (a download): the engine neither saves it nor leaves the
    // page shown.
    virtual void backendDownloadRefused(const QUrl &url) = 0;
    // A right click (the desktop's long press) at a point of the view, with the engine's address of the
    // link under it (empty when none); true when handled, false lets the backend offer the page's copy and
    // selection items.
    virtual bool backendContextMenuRequested(const QPoint &position, const QUrl &link) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // The engine's widget; the web view takes it as its only subview.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    virtual void setHtml(const QString &html, const QUrl &documentUrl) = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual bool isLoading() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;
    virtual void setZoomFactor(qreal factor) = 0;
    virtual void setBackgroundColor(const QColor &color) = 0;
    // Runs the script in a world of its own (it works while the page's scripts are off) and hands its
    // result on; `done` is not called once the backend is gone.
    virtual void runJavaScript(const QString &script, std::function<void(const QVariant &)> done) = 0;
    // Runs the script in the page's own world, where its scripts' objects live (only while the page's
    // scripts are on).
    virtual void runJavaScriptInPage(const QString &script, std::function<void(const QVariant &)> done) = 0;
    // The version of the engine, for the log.
    virtual QString engineVersion() const = 0;
};

using CreateBackendFunction = Backend *(*)(BackendClient *client, const BackendOptions &options);
// Starts the engine (its profile) ahead of the first web view; `ready` runs in a later turn.
using WarmEngineFunction = void (*)(const BackendOptions &options, std::function<void()> ready);
// The factory the engine library exports (C linkage, so it is found by name).
inline constexpr const char *CreateBackendSymbol = "lumaret_create_web_backend_v1";
inline constexpr const char *WarmEngineSymbol = "lumaret_warm_web_engine_v1";

} // namespace web
