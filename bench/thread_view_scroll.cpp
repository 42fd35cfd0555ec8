// The thread view with a 3,000-post thread, on the window system there is (offscreen without one): the time to work out every row's height at a new
// width, and a full scroll from the first post to the last in wheel-sized steps, each step laid out and
// painted, reporting the worst and the mean frame. The thread comes over real HTTP from a small server on
// loopback, so the view loads it exactly as it loads any thread.
#include "support/bench_app.h"
#include "support/scroll_frames.h"
#include "support/loopback_server.h"
#include "support/long_thread.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "reading/KVRPostViewController.h"
#include "reading/KVRThreadPreviousStateManager.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"
#include "theme/KVRColours.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPosts = lumaret::bench::kLongThreadPosts;
constexpr qreal kWheelStep = 120; // points per frame: one notch of a mouse wheel

// Answers every request with the thread (HEAD and GET alike) and 404 for media, which the view's image
// loads take as failures and leave the placeholders in place.
lumaret::bench::LoopbackAnswer answer(const QByteArray &, const QString &path)
{
    static const QByteArray thread = lumaret::bench::longThreadJSON();
    if (!path.contains(QLatin1String("/thread/")))
        return {};
    return {200, "Content-Type: application/json\r\nLast-Modified: Mon, 05 May 2014 10:00:00 GMT\r\n", thread};
}

using lumaret::bench::waitFor;

// The longest time the main thread spent without coming back to its event loop: a zero-interval timer
// ticks at every pass of the loop, so the largest gap between two ticks is the longest block. Counted in
// the main thread's own CPU time, so that waiting for a core on a busy machine is not taken for work; the
// wall-clock gap is kept too.
class BlockWatch
{
public:
    BlockWatch()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_longestCpu = m_longestWall = 0;
        m_longestFaults = 0;
        m_clock.start();
        m_lastWall = 0;
        m_lastCpu = cpuNs();
        m_lastFaults = freshPageFaults();
        m_timer.start();
    }
    // Counts a stretch the caller ran on the main thread itself (a call that lays out at once).
    void include(qint64 wallNs, qint64 cpu)
    {
        m_longestWall = std::max(m_longestWall, wallNs);
        m_longestCpu = std::max(m_longestCpu, cpu);
    }
    void tick()
    {
        const qint64 wall = m_clock.nsecsElapsed();
        const qint64 cpu = cpuNs();
        const long faults = freshPageFaults();
        m_longestWall = std::max(m_longestWall, wall - m_lastWall);
        if (cpu - m_lastCpu > m_longestCpu) {
            m_longestCpu = cpu - m_lastCpu;
            m_longestFaults = faults - m_lastFaults;
        }
        m_lastWall = wall;
        m_lastCpu = cpu;
        m_lastFaults = faults;
    }
    void stop()
    {
        tick();
        m_timer.stop();
    }
    double cpuMs() const { return double(m_longestCpu) / 1e6; }
    // Pages the longest block touched for the first time (each one the kernel had to supply).
    long longestBlockFreshPages() const { return m_longestFaults; }
    double wallMs() const { return double(m_longestWall) / 1e6; }

    static long freshPageFaults()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }
    static qint64 cpuNs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastWall = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longestWall = 0;
    qint64 m_longestCpu = 0;
    long m_lastFaults = 0;
    long m_longestFaults = 0;
};

// What touching `pages` fresh pages costs this machine, in the main thread's CPU time: on a resize the
// window system's buffer for the window is made anew, and the kernel supplies each of its pages at the
// first paint. Measured here so the share of a block that is this supply and not the app's work shows.
double freshPagesCostMs(long pages)
{
    if (pages <= 0)
        return 0;
    const size_t bytes = size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
    void *memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return 0;
    const qint64 start = BlockWatch::cpuNs();
    std::memset(memory, 1, bytes);
    const qint64 spent = BlockWatch::cpuNs() - start;
    munmap(memory, bytes);
    return double(spent) / 1e6;
}

// Runs the event loop for `ms` milliseconds.
void runFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Screen {
    lumaret::bench::LoopbackServer server{answer};
    QTemporaryDir dir;
    ui::Window window;
    ui::NavigationController *nav = nullptr;
    KVRPostViewController *view = nullptr;

    Screen()
    {
        QVariantMap urls;
        urls.insert(QStringLiteral("PostList"), QStringLiteral("%@") + server.host() + QStringLiteral("/%@/thread/%@.json"));
        urls.insert(QStringLiteral("RepliesRegex"), QStringLiteral("href=\"#p(\\d+)\""));
        foundation::UserDefaults::standard().setBoolForKey(true, KVRSettingKey::ShowReplies);
        lumaret::bench::useAsBoard(server, dir.path(), urls);

        QVariantMap reference;
        reference.insert(QStringLiteral("board"), QStringLiteral("g"));
        reference.insert(QStringLiteral("number"), QStringLiteral("5000"));
        reference.insert(QStringLiteral("subtitle"), QStringLiteral("A long thread"));
        // In the app a thread opens from a window that has shown another screen first: the boards list,
        // with a title, bar buttons and text in its rows. That screen stands here, so the process's first
        // use of text (the font database read, the bar's and the rows' fonts loaded, the string tables read)
        // and the window's first paint are done before the clock runs, as they are in the app.
        // As at the app's start-up, the colour scheme is applied first (its comment stylesheet made once).
        KVRColours::setAppearanceSettingsWithScheme(int(KVRSettingsManager::sharedManager()->currentTheme()));
        auto *boards = new ui::ViewController();
        boards->setTitle(foundation::tr(QStringLiteral("BOARDS")));
        boards->navigationItem()->setLeftBarButtonItem(
            new ui::BarButtonItem(QStringLiteral("Edit"), ui::BarButtonItemStyle::Plain, {}, boards));
        boards->navigationItem()->setRightBarButtonItem(new ui::BarButtonItem(ui::BarButtonSystemItem::Add, {}, boards));
        auto *row = new ui::Label(QStringLiteral("Technology"), boards->view());
        row->setFrame(QRectF(16, 16, 400, 40));
        nav = new ui::NavigationController(boards);
        window.setRootViewController(nav);
        window.resize(480, 900);
        window.makeKeyAndVisible();
        // After its first frame the app does the thread screen's first-use work on workers.
        KVRPostViewController::prepareAhead();
        runFor(300);
        // The thread remembered with every post loaded, as a reader who read it all would have it.
        KVRThreadPreviousStateManager::setLoadedCountCurrentPositionForThreadBoard(kPosts, 0, QStringLiteral("5000"),
                                                                                  QStringLiteral("g"));
        // The test server's answer is made before the clock runs: it is not the app's work.
        server.runOnServerThread([] { answer({}, QStringLiteral("/g/thread/5000.json")); });
        BlockWatch watch;
        watch.start();
        view = new KVRPostViewController(reference);
        QElapsedTimer push;
        push.start();
        const qint64 pushCpu = BlockWatch::cpuNs();
        nav->pushViewController(view, false);
        watch.include(push.nsecsElapsed(), BlockWatch::cpuNs() - pushCpu);
        waitFor([&] { return view->threadDataSource() && view->threadDataSource()->comments().size() == kPosts &&
                             !view->isLoading(); }, 60000);
        view->loadMoreCommentsToNumber(kPosts); // every post in the table
        runFor(1500); // whatever the view finishes after the posts arrived
        watch.stop();
        const double openWallMs = watch.wallMs();
        openBlockMs = watch.cpuMs();

        // A resize: the visible rows at once, the rest as the view sees fit.
        view->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(kPosts / 2, 0), ui::TableViewScrollPosition::Top,
                                                  false);
        runFor(200);
        watch.start();
        QElapsedTimer resize;
        resize.start();
        const qint64 resizeCpu = BlockWatch::cpuNs();
        window.resize(620, 900);
        view->tableView()->layoutIfNeeded();
        watch.include(resize.nsecsElapsed(), BlockWatch::cpuNs() - resizeCpu);
        runFor(1500);
        watch.stop();
        resizeBlockMs = watch.cpuMs();
        std::printf("open: longest main-thread block %.2f ms (CPU; %.2f ms wall)\n", openBlockMs, openWallMs);
        const long freshPages = watch.longestBlockFreshPages();
        std::printf("resize: longest main-thread block %.2f ms (CPU; %.2f ms wall); %ld fresh pages touched in it "
                    "(the window's new %dx%d buffer is %ld), which alone cost this machine %.2f ms\n",
                    resizeBlockMs, watch.wallMs(), freshPages, window.width(), window.height(),
                    long(window.width()) * window.height() * 4 / long(sysconf(_SC_PAGESIZE)),
                    freshPagesCostMs(freshPages));
        std::fflush(stdout);
    }
    double openBlockMs = 0;
    double resizeBlockMs = 0;
};

Screen &screen()
{
    static Screen *s = new Screen();
    return *s;
}

// Every row's height at a new width: the work a window resize asks for.
void BM_RowHeightsAtNewWidth(benchmark::State &state)
{
    Screen &s = screen();
    ui::TableView *table = s.view->tableView();
    if (table->numberOfRowsInSection(0) != kPosts) {
        state.SkipWithError("the thread did not load");
        return;
    }
    int flip = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.window.resize(480 + (++flip % 2), 900); // the width changes: every cached height is stale
        table->setFrame(QRectF(0, 0, 480 + (flip % 2), table->frame().height()));
        state.ResumeTiming();
        qreal total = 0;
        for (int row = 0; row < kPosts; ++row)
            total += s.view->tableViewHeightForRowAtIndexPath(table, ui::IndexPath::forRow(row, 0));
        benchmark::DoNotOptimize(total);
    }
    state.counters["rows"] = kPosts;
    state.counters["us_per_row"] = benchmark::Counter(double(kPosts), benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}
BENCHMARK(BM_RowHeightsAtNewWidth)->Unit(benchmark::kMillisecond)->Iterations(5);

// A full scroll from the first row to the last, one wheel notch per frame; each frame is the table's
// layout (cells reused, heights measured as rows come near) and a paint of the window.
void BM_FullScroll(benchmark::State &state)
{
    Screen &s = screen();
    ui::TableView *table = s.view->tableView();
    if (table->numberOfRowsInSection(0) != kPosts) {
        state.SkipWithError("the thread did not load");
        return;
    }
    lumaret::bench::ScrollFrames frames;
    for (auto _ : state)
        frames.scrollThrough(table, &s.window, kWheelStep);
    frames.report(state, QStringLiteral("%1 posts").arg(kPosts));
}
BENCHMARK(BM_FullScroll)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

LUMARET_BENCH_MAIN()
