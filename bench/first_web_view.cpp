// The first web screen of a run, as a user meets it: the app's window starts (against the fake board on
// loopback), the user looks at it for two seconds, then opens a post's web page with the engine cold
// (nothing loaded it ahead). Prints the longest main-thread block from the click until the page is shown
// (the main thread's CPU time, and the wall time of the same gap), the longest block while the user
// waited, whether the application's window was re-created (once, for GL drawing) on the way, and the resident memory
// of the app and of all its processes before and after. Runs on the display there is (DISPLAY or
// WAYLAND_DISPLAY), offscreen without one.
//
//   first_web_view [--wait-ms N] [--warm]
// --warm starts loading the engine when the user starts waiting, as opening the post menu does.
#include "support/loopback_server.h"
#include "support/network_guard.h"
#include "support/environment.h"
#include "support/stall_probe.h"
#include "support/built_libraries.h"
#include "support/fake_board.h"

#include "app/KVRAppDelegate.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/window.h"
#include "platform/web/web_view.h"
#include "reading/KVRCommentWebViewController.h"
#include "reading/KVRThreadDataSource.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWindow>
#include <cstdio>
#include <unistd.h>

using lumaret::bench::StallProbe;

namespace {

// Resident kilobytes of one process (0 when it is gone).
qint64 rssKB(const QString &pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// This process and every process it started (the engine's helper processes), in megabytes.
std::pair<double, double> residentMB()
{
    const QString self = QString::number(getpid());
    QHash<QString, QString> parent;
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray s = stat.readAll();
        const qsizetype close = s.lastIndexOf(')');
        if (close < 0)
            continue;
        const QList<QByteArray> fields = s.mid(close + 2).split(' ');
        if (fields.size() > 1)
            parent.insert(pid, QString::fromLatin1(fields[1]));
    }
    qint64 total = 0;
    for (auto it = parent.cbegin(); it != parent.cend(); ++it) {
        QString p = it.key();
        for (int depth = 0; depth < 16 && !p.isEmpty() && p != self; ++depth)
            p = parent.value(p);
        if (p == self)
            total += rssKB(it.key());
    }
    return {rssKB(self) / 1024.0, total / 1024.0};
}

// Stands between the web view and its screen and notes when the page has loaded: the user reads the
// page once it is there, so the page is asked for its text only then.
struct LoadWatch : web::WebViewDelegate {
    web::WebViewDelegate *screen = nullptr;
    bool finished = false;
    bool webViewShouldStartLoadWithRequest(web::WebView *v, const QUrl &url, web::NavigationType type) override
    {
        return screen->webViewShouldStartLoadWithRequest(v, url, type);
    }
    void webViewDidStartLoad(web::WebView *v) override { screen->webViewDidStartLoad(v); }
    void webViewDidFinishLoad(web::WebView *v) override
    {
        finished = true;
        screen->webViewDidFinishLoad(v);
    }
    void webViewDidFailLoadWithError(web::WebView *v, const QString &error) override
    {
        finished = true;
        screen->webViewDidFailLoadWithError(v, error);
    }
    void webViewTitleChanged(web::WebView *v, const QString &title) override { screen->webViewTitleChanged(v, title); }
    bool webViewContextMenuRequestedAt(web::WebView *v, const QPointF &point, const QUrl &link) override
    {
        return screen->webViewContextMenuRequestedAt(v, point, link);
    }
};

QString pageText(KVRCommentWebViewController *screen)
{
    QString text;
    bool done = false;
    screen->commentWebView()->evaluateJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                                 [&](const QString &t) {
                                                     text = t;
                                                     done = true;
                                                 });
    lumaret::bench::waitFor([&] { return done; }, 5000);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    lumaret::test::useBuiltLibraries();
    int waitMs = 2000;
    bool warm = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--wait-ms") == 0 && i + 1 < argc)
            waitMs = atoi(argv[++i]);
        else if (qstrcmp(argv[i], "--warm") == 0)
            warm = true;
    }
    QTemporaryDir home;
    qputenv("LUMARET_HOME", home.path().toUtf8());
    // The fake board points the app at itself through the environment, changed in place once threads run.
    web::WebView::prepareProcessEnvironment();
    lumaret::test::reserveEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The engine's sandbox refuses to run as root.
    if (geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);

    lumaret::test::FakeBoard board(QStringLiteral(LUMARET_FIXTURES_DIR "/board"));
    if (!board.serveTheApplication(QDir(home.path()).filePath(QStringLiteral("APIURLs.plist")))) {
        std::fprintf(stderr, "first_web_view: the fake board could not start\n");
        return 1;
    }
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setBoolForKey(false, KVRSettingKey::UseHTTPS);
    defaults.setBoolForKey(true, KVRSettingKey::AgreedToEULAv1);
    defaults.setBoolForKey(true, KVRSettingKey::ShownTutorial);
    defaults.setBoolForKey(true, KVRSettingKey::HasViewedModalsV1);
    defaults.synchronize();

    // The thread the user reads, parsed as the thread view parses it.
    QVariantList posts;
    for (int i = 0; i < 20; ++i) {
        QVariantMap p;
        p.insert(QStringLiteral("no"), 1000 + i);
        p.insert(QStringLiteral("resto"), i == 0 ? 0 : 1000);
        p.insert(QStringLiteral("time"), 1399000000 + i);
        p.insert(QStringLiteral("name"), QStringLiteral("Anonymous"));
        p.insert(QStringLiteral("com"), QStringLiteral("<a href=\"#p1000\" class=\"quotelink\">&gt;&gt;1000</a><br>"
                                                       "Post number %1 <span class=\"quote\">&gt;green</span>")
                                            .arg(i));
        posts << p;
    }
    const KVRThreadDataSource::ParsedThread thread = KVRThreadDataSource::postsFromDictionaries(
        posts, std::nullopt, QStringLiteral("g"), KVRThreadDataSource::commentTemplate(), QDateTime::currentDateTimeUtc());

    const std::pair<double, double> atLaunch = residentMB();
    KVRAppDelegate delegate;
    delegate.applicationDidFinishLaunchingWithOptions();
    if (warm)
        delegate.window()->afterFirstFrame([] { web::WebView::warmUpEngine(); });

    // The user looks at the window.
    StallProbe waiting;
    waiting.start();
    lumaret::bench::waitFor([] { return false; }, waitMs);
    waiting.stop();
    const std::pair<double, double> before = residentMB();
    const bool engineReady = web::WebView::isEngineLoaded();

    // The post's web page, pushed as the thread view's "HTML" action pushes it.
    auto *tabs = qobject_cast<ui::TabBarController *>(delegate.window()->rootViewController());
    auto *nav = tabs ? (tabs->viewControllers().empty() ? nullptr : qobject_cast<ui::NavigationController *>(tabs->viewControllers().front())) : nullptr;
    if (!nav) {
        std::fprintf(stderr, "first_web_view: no boards tab\n");
        return 1;
    }
    // The window must keep its native window and stay shown while the web view joins it.
    QWindow *handle = delegate.window()->windowHandle();
    const WId nativeWindow = delegate.window()->winId();
    bool windowHidden = false;
    QObject::connect(handle, &QWindow::visibleChanged, handle, [&](bool visible) { windowHidden |= !visible; });
    StallProbe opening;
    QElapsedTimer shown;
    opening.start();
    shown.start();
    auto *screen = new KVRCommentWebViewController;
    screen->setThreadIdentifier(QStringLiteral("1000"));
    screen->setDetailItem({thread.comments, 3, thread.identifiers.value(3), thread.identifiers, QStringLiteral("g")});
    screen->setHidesBottomBarWhenPushed(true);
    const qint64 pushCpu = lumaret::bench::threadCpuNs();
    nav->pushViewController(screen, true);
    const double pushMs = (lumaret::bench::threadCpuNs() - pushCpu) / 1e6;
    LoadWatch watch;
    watch.screen = screen->commentWebView()->delegate();
    screen->commentWebView()->setDelegate(&watch);
    // Shown: the page's widget is on screen with the post's text laid out.
    const bool pageShown = lumaret::bench::waitFor([&] { return watch.finished && screen->commentWebView()->isShowingPage(); }, 60000) &&
                           lumaret::bench::waitFor([&] { return pageText(screen).contains(QStringLiteral("Post number 3")); }, 60000);
    const double shownMs = shown.nsecsElapsed() / 1e6;
    // A little longer, so the page's first paint is inside the measure too.
    lumaret::bench::waitFor([] { return false; }, 300);
    const std::pair<double, double> after = residentMB();

    const bool recreated = delegate.window()->windowHandle() != handle || delegate.window()->winId() != nativeWindow;
    std::printf("first web view: platform %s; engine %s when opened%s; page shown after %.0f ms%s\n",
                qPrintable(QGuiApplication::platformName()), engineReady ? "ready" : "not loaded", warm ? " (--warm)" : "",
                shownMs, pageShown ? "" : " (NOT SHOWN)");
    // Drawing the page with GL makes Qt make the window's native window again, once per run.
    std::printf("first web view: the application's window was %s\n",
                recreated ? "re-created (once per run, for GL drawing)" : windowHidden ? "HIDDEN" : "kept (same native window, never hidden)");
    std::printf("first web view: longest main-thread block while waiting %.1f ms (CPU; %.1f ms wall)\n",
                waiting.worstCpu / 1e6, waiting.worstWall / 1e6);
    std::printf("first web view: longest main-thread block %.1f ms (CPU; %.1f ms wall)\n", opening.worstCpu / 1e6,
                opening.worstWall / 1e6);
    // The stable line counts what the main thread itself spent, as every other frame budget here does: the
    // wall time adds other processes holding the core and the engine's wait for its helper processes.
    std::printf("first web view: longest main-thread block %.0f ms\n", opening.worstCpu / 1e6);
    std::printf("first web view: the push itself %.1f ms CPU\n", pushMs);
    std::printf("first web view: resident memory at launch %.0f MB; before opening %.0f MB (all processes %.0f MB); "
                "after %.0f MB (all processes %.0f MB)\n",
                atLaunch.first, before.first, before.second, after.first, after.second);
    screen->commentWebView()->setDelegate(screen);
    nav->popViewController(false);
    lumaret::bench::waitFor([] { return false; }, 100);
    lumaret::test::FakeBoard::stopServingTheApplication();
    const bool clean = lumaret::bench::runWasClean("first_web_view");
    return pageShown && clean ? 0 : 1;
}
