// A check of 200 watched threads against the fake board over loopback, with the watcher tab on screen:
// the requests go one at a time, half of the threads changed and are fetched, every change is sorted,
// counted, shown and saved. Reports the check's wall time and the main thread's worst stall, measured by
// a 1 ms probe timer, as wall time and as the main thread's own CPU time (the target is no stall over
// 8 ms of the program's own work); the idle figure is what the machine alone causes.
//
// The watcher waits a second between requests, so a real round of 200 threads (300 requests) takes five
// minutes. The measured rounds run with the spacing cut to kScaledSpacingMs, time running that much
// faster: `most_requests_in_any_second` counts the requests the board received in any window of one
// spacing, which is what one second is at full scale (goal: 1). `most_requests_in_any_second_real` is
// the same count over the first seconds of a round at the real spacing of one second.
#include "support/bench_app.h"
#include "support/stall_probe.h"
#include "support/fake_board.h"

#include "platform/foundation/user_defaults.h"
#include "platform/net/http_client.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "screens/KVRThreadWatcher.h"
#include "screens/KVRThreadWatcherTableViewController.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>

namespace {

using lumaret::bench::StallProbe;

constexpr int kThreads = 200;
constexpr int kScaledSpacingMs = 10;
constexpr int kRealSampleMs = 3500;

// Most of the times (ms, any order) that fall into one window of `window` ms (half-open).
int mostInAnyWindow(QList<qint64> times, qint64 window)
{
    std::sort(times.begin(), times.end());
    int most = 0;
    for (qsizetype i = 0, j = 0; i < times.size(); ++i) {
        while (times[i] - times[j] >= window)
            ++j;
        most = std::max(most, int(i - j + 1));
    }
    return most;
}

QByteArray threadJSON(qint64 no, qint64 replies)
{
    QVariantList posts{QVariantMap{{QStringLiteral("no"), no},
                                   {QStringLiteral("replies"), replies},
                                   {QStringLiteral("images"), replies / 3},
                                   {QStringLiteral("com"), QStringLiteral("Opening post")},
                                   {QStringLiteral("time"), 1764590400}}};
    for (qint64 i = 1; i <= replies; ++i)
        posts.append(QVariantMap{{QStringLiteral("no"), no + i}, {QStringLiteral("com"), QStringLiteral("a reply")}});
    return QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("posts"), posts}}).toJson(QJsonDocument::Compact);
}

QString path(int i)
{
    return QStringLiteral("/g/thread/%1.json").arg(100000 + i);
}

struct Setup {
    lumaret::test::FakeBoard board;
    QTemporaryDir dir;
    ui::Window *window = nullptr;

    Setup()
    {
        board.listen();
        const QString plist = dir.filePath(QStringLiteral("APIURLs.plist"));
        board.writeApiUrlsPlist(plist);
        qputenv("LUMARET_API_URLS", plist.toUtf8());
        qputenv("LUMARET_MEDIA_HOSTS", board.mediaHosts().toUtf8());
        foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::UseHTTPS);
        KVRSettingsManager::sharedManager()->loadSettings();
        KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
        for (int i = 0; i < kThreads; ++i) {
            board.setContent(path(i), threadJSON(100000 + i, 10), "application/json");
            board.setLastModified(path(i), "Mon, 01 Dec 2026 10:00:00 GMT");
            w->addThreadWithDictionaryTriggerDelegate(
                QVariantMap{{QStringLiteral("no"), QString::number(100000 + i)},
                            {QStringLiteral("board"), QStringLiteral("g")},
                            {QStringLiteral("images"), 3},
                            {QStringLiteral("replies"), 10},
                            {QStringLiteral("title"), QStringLiteral("Watched thread %1").arg(i)},
                            {QStringLiteral("thumbnailURL"), QString()},
                            {QStringLiteral("imageURL"), QString()},
                            {QStringLiteral("LastModified"), QStringLiteral("Mon, 01 Dec 2026 10:00:00 GMT")},
                            {QStringLiteral("Viewed"), true},
                            {QStringLiteral("htmlTitle"), QStringLiteral("Watched <b>thread</b> %1").arg(i)},
                            {QStringLiteral("name"), QStringLiteral("Anonymous")},
                            {QStringLiteral("capcodeValue"), 0},
                            {QStringLiteral("locked"), false},
                            {QStringLiteral("sticky"), false},
                            {QStringLiteral("date"), QDateTime::currentDateTimeUtc()}},
                false);
        }
        w->waitForSaves();
        w->setRequestSpacing(std::chrono::milliseconds(kScaledSpacingMs));
        window = new ui::Window();
        window->resize(480, 800);
        window->setRootViewController(new ui::NavigationController(new KVRThreadWatcherTableViewController));
        window->makeKeyAndVisible();
        waitForChecks();
        QObject::connect(&board, &lumaret::test::FakeBoard::requestReceived, &board,
                         [this](const lumaret::test::RecordedRequest &) { arrivals << clock.elapsed(); });
        clock.start();
    }

    QElapsedTimer clock;
    QList<qint64> arrivals;   // when the board received each request (ms on `clock`)

    static void pump(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(60000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    static void waitForChecks()
    {
        pump([] { return KVRThreadWatcher::sharedWatcher()->runningChecks() == 0; });
    }
};

void BM_CheckTwoHundredThreads(benchmark::State &state)
{
    static Setup setup;
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    int round = 0;
    qint64 worstWall = 0;
    qint64 worstCpu = 0;
    int mostPerSecond = 0;

    // A few seconds of a round at the real spacing, then the rest of that round at the scaled one.
    {
        const QByteArray date = lumaret::test::FakeBoard::httpDate(QDateTime::currentDateTimeUtc().addSecs(-5));
        for (int i = 0; i < kThreads; i += 2)
            setup.board.setLastModified(path(i), date);
        w->setRequestSpacing(std::chrono::milliseconds(1000));
        setup.arrivals.clear();
        w->checkForUpdates();
        QDeadlineTimer sample(kRealSampleMs);
        Setup::pump([&] { return sample.hasExpired(); });
        state.counters["most_requests_in_any_second_real"] = mostInAnyWindow(setup.arrivals, 1000);
        w->setRequestSpacing(std::chrono::milliseconds(kScaledSpacingMs));
        Setup::waitForChecks();
        for (const QVariant &r : w->watchedThreads())
            w->setThreadViewedWithDictionary(r.toMap());
        w->waitForSaves();
    }
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        const QByteArray date = lumaret::test::FakeBoard::httpDate(QDateTime::currentDateTimeUtc().addSecs(round));
        for (int i = 0; i < kThreads; i += 2) {
            setup.board.setContent(path(i), threadJSON(100000 + i, 10 + round), "application/json");
            setup.board.setLastModified(path(i), date);
        }
        setup.board.clearRequests();
        setup.arrivals.clear();
        state.ResumeTiming();

        StallProbe probe;
        probe.start();
        w->checkForUpdates();
        Setup::pump([&] {
            return w->runningChecks() == 0 && setup.board.count("GET", path(kThreads - 2)) == 1
                && w->unviewedThreads() >= kThreads / 2;
        });
        probe.timer.stop();
        worstWall = std::max(worstWall, probe.worstWall);
        worstCpu = std::max(worstCpu, probe.worstCpu);
        mostPerSecond = std::max(mostPerSecond, mostInAnyWindow(setup.arrivals, kScaledSpacingMs));

        state.PauseTiming();
        // Back to all viewed for the next round (not measured).
        for (const QVariant &r : w->watchedThreads())
            w->setThreadViewedWithDictionary(r.toMap());
        w->waitForSaves();
        state.ResumeTiming();
    }
    state.counters["threads"] = kThreads;
    state.counters["worst_stall_wall_ms"] = double(worstWall) / 1e6;
    state.counters["worst_stall_main_cpu_ms"] = double(worstCpu) / 1e6;
    state.counters["fetched_per_check"] = kThreads / 2;
    state.counters["most_requests_in_any_second"] = mostPerSecond;
}
BENCHMARK(BM_CheckTwoHundredThreads)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same probe with nothing to do: the stall the machine itself causes (other processes, the
// scheduler), to read the figure above against.
void BM_IdleMainThread(benchmark::State &state)
{
    qint64 worstWall = 0;
    qint64 worstCpu = 0;
    // What the check above left to be deleted later is its teardown, not the machine's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        StallProbe probe;
        probe.start();
        QEventLoop loop;
        QTimer::singleShot(800, &loop, &QEventLoop::quit);
        loop.exec();
        worstWall = std::max(worstWall, probe.worstWall);
        worstCpu = std::max(worstCpu, probe.worstCpu);
    }
    state.counters["worst_stall_wall_ms"] = double(worstWall) / 1e6;
    state.counters["worst_stall_main_cpu_ms"] = double(worstCpu) / 1e6;
}
BENCHMARK(BM_IdleMainThread)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

LUMARET_BENCH_MAIN();
