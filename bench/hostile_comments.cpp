// Comments shaped to make an HTML reader slow, as a board may send them: thousands of opened tags followed
// by end tags of another name, tags opened inside a <div> that end tags cannot pass, one element nested
// thousands deep, tags of thousands of attributes, table cells in ever deeper rows.
//
// BM_HostileMarkupScaling renders each shape at 25 KB and at 400 KB (16 times as long) and reports, per
// shape and as "worst_ratio", how much more the longer one cost (fastest of three, thread CPU time):
// linear is 16, the square 256. It fails when a shape costs more than 64 times as much.
//
// BM_HostileCatalogue and BM_HostileThread show, in a real window against the fake board over loopback,
// a catalogue of 150 threads without subject and a thread of 100 posts, every comment 200 KB of the first
// shape (hostile:1), and report the main thread's worst stall while they load (a 1 ms probe timer, as wall
// time and as the main thread's own CPU time; the goal is no turn over 8 ms of the program's own work).
// hostile:0 is the same with comments of a line: what the screens cost whatever the comments; hostile:2
// with comments of plain words at the board's own limit of 2,000 characters, every tile's title as long as
// a real one gets. The probe runs from the push to the end of leaving (the screen's deletion included).
// The thread is then left while its comments render: "rendered_after_leaving" counts the comments
// rendered after.
#include "support/bench_app.h"
#include "support/stall_probe.h"
#include "support/fake_board.h"
#include "support/turn_sampler.h"

#include "browsing/KVRCatalogueCollectionViewController.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "platform/text/html_renderer.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "reading/KVRPostViewController.h"
#include "reading/KVRThreadDataSource.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <utility>
#include <memory>
#include <cstdio>
#include <ctime>

namespace {

using lumaret::bench::StallProbe;

struct Shape {
    const char *name;
    QString head; // repeated for the first half
    QString tail; // repeated for the second half
};

const Shape kShapes[] = {
    {"opened_then_other_ends", QStringLiteral("<b>"), QStringLiteral("</i>")},
    {"ends_held_by_a_div", QStringLiteral("<i><div><b>"), QStringLiteral("</i>")},
    {"one_element_deep", QStringLiteral("<span class=\"quote\">"), QStringLiteral("</span>")},
    {"many_attributes", QStringLiteral("<a href=\"#p1\" class=\"quotelink\" a=1 b=2 c=3 d=4 e=5 f=6 g=7>x"),
     QStringLiteral("</a>")},
    {"cells_in_deeper_rows", QStringLiteral("<tr><s>"), QStringLiteral("<td>x")},
    {"open_links", QStringLiteral("<a href=\"#p1\">&gt;&gt;1"), QStringLiteral("</b>")},
};

// `bytes` of the shape: its head repeated, then its tail as often.
QString shaped(const Shape &shape, qsizetype bytes)
{
    const qsizetype n = std::max<qsizetype>(1, bytes / (shape.head.size() + shape.tail.size()));
    return shape.head.repeated(n) + shape.tail.repeated(n);
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double fastestRender(const QString &html)
{
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double start = cpuSeconds();
        benchmark::DoNotOptimize(text::attributedStringFromHTML(html));
        best = std::min(best, cpuSeconds() - start);
    }
    return best;
}

void BM_HostileMarkupScaling(benchmark::State &state)
{
    constexpr qsizetype kSmall = 25 * 1024;
    constexpr qsizetype kLarge = 400 * 1024;
    double worst = 0;
    const char *worstShape = "";
    double slowestLargeMs = 0;
    for (auto _ : state) {
        for (const Shape &shape : kShapes) {
            const double small = fastestRender(shaped(shape, kSmall));
            const double large = fastestRender(shaped(shape, kLarge));
            const double ratio = large / std::max(small, 1e-9);
            state.counters[std::string(shape.name) + "_ratio"] = ratio;
            std::fprintf(stderr, "%-24s 25 KB %8.3f ms, 400 KB %8.3f ms: %5.1fx (linear 16, square 256)\n", shape.name,
                         small * 1e3, large * 1e3, ratio);
            if (ratio > worst) {
                worst = ratio;
                worstShape = shape.name;
            }
            slowestLargeMs = std::max(slowestLargeMs, large * 1e3);
        }
    }
    state.counters["worst_ratio"] = worst;
    state.counters["slowest_400KB_ms"] = slowestLargeMs;
    std::fprintf(stderr, "worst: %s, 16x the markup cost %.1fx\n", worstShape, worst);
    if (worst > 64)
        state.SkipWithError("a comment's rendering cost grows faster than its length");
}
BENCHMARK(BM_HostileMarkupScaling)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- In a window, against the fake board ------------------------------------------------------------------

constexpr int kCatalogueThreads = 150;
constexpr int kThreadPosts = 100;
constexpr qsizetype kCommentBytes = 200 * 1024;

QString hostileComment(int i)
{
    static const QString tags = shaped(kShapes[0], kCommentBytes);
    return QStringLiteral("Post %1 ").arg(i) + tags;
}

// 2,000 characters of words of every length, in lines, different for every post.
QString longComment(int i)
{
    static const QStringList words = QStringLiteral(
        "the a of board thread picture reply anonymous catalogue quote information extraordinarily "
        "https://example.org/some/long/address/of/a/page.html unbelievable x yes no 12345 "
        "internationalisation window").split(QLatin1Char(' '));
    QString text = QStringLiteral("Post %1").arg(i);
    for (int w = i; text.size() < 2000; ++w)
        text += (w % 23 == 0 ? QStringLiteral("<br>") : QStringLiteral(" ")) + words.at((w * 7 + i) % words.size());
    return text.left(2000);
}

// The comments a board of each kind serves: 0 a line, 1 hostile markup, 2 long prose.
QString commentOfKind(int kind, int i)
{
    switch (kind) {
    case 1: return hostileComment(i);
    case 2: return longComment(i);
    default: return QStringLiteral("Post %1 is short").arg(i);
    }
}

QString boardOfKind(int kind)
{
    return QStringList{QStringLiteral("a"), QStringLiteral("g"), QStringLiteral("v")}.at(kind);
}

// The board serves from a thread of its own: what its sending costs is not the app's main thread's.
struct Setup {
    QThread boardThread;
    QObject boardContext;
    std::unique_ptr<lumaret::test::FakeBoard> board;
    QTemporaryDir dir;
    ui::Window *window = nullptr;
    ui::NavigationController *nav = nullptr;

    Setup()
    {
        lumaret::bench::sampleLongTurnsIfAsked();
        boardThread.start();
        boardContext.moveToThread(&boardThread);
        const QString plist = dir.filePath(QStringLiteral("APIURLs.plist"));
        QString mediaHosts;
        QMetaObject::invokeMethod(&boardContext, [&] { serve(plist, mediaHosts); }, Qt::BlockingQueuedConnection);
        qputenv("LUMARET_API_URLS", plist.toUtf8());
        qputenv("LUMARET_MEDIA_HOSTS", mediaHosts.toUtf8());
        foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::UseHTTPS);
        foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::AutoRefreshThreads);
        KVRSettingsManager::sharedManager()->loadSettings();

        window = new ui::Window();
        window->resize(480, 800);
        nav = new ui::NavigationController(new ui::ViewController);
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
        // The window's first showing (styles, fonts, the first painting) is the program's start, not a load.
        pump([this] { return window->windowHandle() && window->windowHandle()->isExposed(); });
        lumaret::bench::onShutdown([this] {
            delete window;
            QMetaObject::invokeMethod(&boardContext, [this] { board.reset(); }, Qt::BlockingQueuedConnection);
            boardThread.quit();
            boardThread.wait();
        });
    }

    void serve(const QString &plist, QString &mediaHosts)
    {
        board = std::make_unique<lumaret::test::FakeBoard>();
        board->listen();
        board->writeApiUrlsPlist(plist);
        mediaHosts = board->mediaHosts();
        for (const int kind : {0, 1, 2})
            serveBoard(kind);
    }

    // /g/ holds the hostile comments, /a/ the same threads with comments of a line, to read against, and
    // /v/ long ones.
    void serveBoard(int kind)
    {
        const QString code = boardOfKind(kind);
        auto comment = [kind](int i) { return commentOfKind(kind, i); };
        QVariantList threads;
        for (int i = 0; i < kCatalogueThreads; ++i)
            threads << QVariantMap{{QStringLiteral("no"), 5000 + i}, {QStringLiteral("com"), comment(i)},
                                   {QStringLiteral("time"), 1700000000}, {QStringLiteral("replies"), 1},
                                   {QStringLiteral("images"), 0}};
        board->setContent(QStringLiteral("/%1/catalog.json").arg(code),
                          QJsonDocument::fromVariant(QVariantList{QVariantMap{{QStringLiteral("page"), 1},
                                                                              {QStringLiteral("threads"), threads}}})
                              .toJson(QJsonDocument::Compact),
                          "application/json");
        QVariantList posts;
        for (int i = 0; i < kThreadPosts; ++i)
            posts << QVariantMap{{QStringLiteral("no"), 7000 + i}, {QStringLiteral("com"), comment(i)},
                                 {QStringLiteral("time"), 1700000000 + i}, {QStringLiteral("name"), QStringLiteral("Anonymous")}};
        board->setContent(QStringLiteral("/%1/thread/7000.json").arg(code),
                          QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("posts"), posts}}).toJson(QJsonDocument::Compact),
                          "application/json");
        board->setLastModified(QStringLiteral("/%1/thread/7000.json").arg(code), "Mon, 01 Dec 2026 10:00:00 GMT");
    }

    static bool pump(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(300000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return done();
    }
};

Setup &setup()
{
    static Setup *s = new Setup;
    return *s;
}

// A frame's worth of the main thread's own work.
constexpr qint64 kFrameNs = 8000000;

// The program's first showing of a screen pays what any first screen pays once (the font database, the
// icon theme, the bundled pictures): said on a line of its own, and not held against the budget of a load.
StallProbe &firstShowing()
{
    static StallProbe probe;
    return probe;
}
bool takeFirstShowing()
{
    static bool taken = false;
    return !std::exchange(taken, true);
}

// The stable line says the main thread's worst turn in tenths of a millisecond of its own CPU time;
// a turn of a load over a frame fails the benchmark.
void report(benchmark::State &state, const char *screen, const StallProbe &probe)
{
    state.counters["worst_stall_wall_ms"] = double(probe.worstWall) / 1e6;
    state.counters["worst_stall_main_cpu_ms"] = double(probe.worstCpu) / 1e6;
    if (firstShowing().worstCpu)
        std::printf("first screen of the program: worst main-thread turn %.1f ms (CPU)\n",
                    double(std::exchange(firstShowing().worstCpu, 0)) / 1e6);
    const char *comments = std::array{"a line", "200 KB", "2,000 characters"}.at(size_t(state.range(0)));
    std::printf("%s, comments of %s: worst main-thread turn %.1f ms (CPU; %.1f ms wall), budget %.0f ms\n", screen,
                comments, double(probe.worstCpu) / 1e6, double(probe.worstWall) / 1e6, double(kFrameNs) / 1e6);
    std::fflush(stdout);
    if (probe.worstCpu > kFrameNs)
        state.SkipWithError("a main-thread turn took longer than a frame");
}

// state.range(0): the kind of comments (commentOfKind).
void BM_HostileCatalogue(benchmark::State &state)
{
    Setup &s = setup();
    const QString code = boardOfKind(int(state.range(0)));
    StallProbe worst;
    for (auto _ : state) {
        StallProbe probe;
        probe.start();
        QPointer<KVRCatalogueCollectionViewController> catalogue = new KVRCatalogueCollectionViewController;
        catalogue->setBoard(code);
        catalogue->setMaxPages(10);
        s.nav->pushViewController(catalogue, false);
        const bool shown = Setup::pump([&] {
            return catalogue && !catalogue->isLoading()
                && catalogue->collectionView()->numberOfItemsInSection(0) == kCatalogueThreads;
        });
        if (!shown)
            state.SkipWithError("the catalogue never showed its tiles");
        // Leaving is the reader's too: the screen's deletion and what it frees.
        s.nav->popViewController(false);
        Setup::pump([&] { return !catalogue && QThreadPool::globalInstance()->activeThreadCount() == 0; });
        probe.stop();
        StallProbe &into = takeFirstShowing() ? firstShowing() : worst;
        into.worstWall = std::max(into.worstWall, probe.worstWall);
        into.worstCpu = std::max(into.worstCpu, probe.worstCpu);
    }
    report(state, "catalogue of 150 threads", worst);
}
BENCHMARK(BM_HostileCatalogue)->ArgName("hostile")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_HostileThread(benchmark::State &state)
{
    Setup &s = setup();
    const QString code = boardOfKind(int(state.range(0)));
    // As the catalogue's tile gives it: the opening post's text.
    const QString opening = commentOfKind(int(state.range(0)), 0);
    StallProbe worst;
    quint64 afterLeaving = 0;
    for (auto _ : state) {
        StallProbe probe;
        probe.start();
        QPointer<KVRPostViewController> thread = new KVRPostViewController(
            QVariantMap{{QStringLiteral("board"), code}, {QStringLiteral("number"), QStringLiteral("7000")},
                        {QStringLiteral("subtitle"), opening}, {QStringLiteral("htmlTitle"), opening}});
        s.nav->pushViewController(thread, false);
        const bool shown = Setup::pump([&] {
            return thread && !thread->isLoading() && thread->tableView()->numberOfRowsInSection(0) == kThreadPosts;
        });
        if (!shown)
            state.SkipWithError("the thread never showed its posts");
        s.nav->popViewController(false);
        Setup::pump([&] { return !thread; });
        probe.stop();
        StallProbe &into = takeFirstShowing() ? firstShowing() : worst;
        into.worstWall = std::max(into.worstWall, probe.worstWall);
        into.worstCpu = std::max(into.worstCpu, probe.worstCpu);

        // Opened again and left as soon as its first comment is rendered.
        state.PauseTiming();
        const quint64 before = KVRThreadDataSource::renderedCommentCount();
        QPointer<KVRPostViewController> again = new KVRPostViewController(
            QVariantMap{{QStringLiteral("board"), code}, {QStringLiteral("number"), QStringLiteral("7000")},
                        {QStringLiteral("subtitle"), QStringLiteral("Post 0")}});
        s.nav->pushViewController(again, false);
        Setup::pump([&] { return KVRThreadDataSource::renderedCommentCount() > before; });
        s.nav->popViewController(false);
        const quint64 atLeaving = KVRThreadDataSource::renderedCommentCount();
        Setup::pump([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; });
        afterLeaving = std::max(afterLeaving, KVRThreadDataSource::renderedCommentCount() - atLeaving);
        state.ResumeTiming();
    }
    report(state, "thread of 100 posts", worst);
    state.counters["rendered_after_leaving"] = double(afterLeaving);
}
BENCHMARK(BM_HostileThread)->ArgName("hostile")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

LUMARET_BENCH_MAIN();
