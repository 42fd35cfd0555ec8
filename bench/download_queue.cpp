// A queue of 300 downloads from the fake board over loopback (the board on a thread of its own), with the
// Downloads tab on screen: the run's wall time, the most downloads in flight at any moment against the
// queue's limit, the main thread's worst stall (wall and its own CPU time, measured by a 1 ms probe timer;
// the target is no stall over 8 ms of the program's own work) and how much the process's resident memory
// grew against the bytes downloaded (files are written to disk as they arrive, never held whole).
#include "support/bench_app.h"
#include "support/fake_board.h"
#include "support/stall_probe.h"

#include "media/DownloadManager.h"
#include "media/KVRDownloaderTableViewController.h"
#include "platform/net/http_client.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <utility>
#include <vector>

namespace {

using lumaret::bench::StallProbe;

constexpr int kFiles = 300;
constexpr int kFileBytes = 256 * 1024;
constexpr qint64 kLimit = 5;

QString mediaPath(int i)
{
    return QStringLiteral("/g/%1.jpg").arg(1399022000000LL + i);
}

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The fake board runs on a thread of its own, so serving 75 MB does not count as the app's main-thread work.
struct Setup {
    QThread serverThread;
    QObject *serverContext = new QObject;
    lumaret::test::FakeBoard *board = nullptr;
    ui::Window *window = nullptr;
    QString album;

    Setup()
    {
        serverContext->moveToThread(&serverThread);
        serverThread.start();
        QMetaObject::invokeMethod(serverContext, [this] {
            board = new lumaret::test::FakeBoard;
            for (int i = 0; i < kFiles; ++i) {
                QByteArray body(kFileBytes, char('a' + i % 26));
                board->setContent(mediaPath(i), body, "image/jpeg");
            }
            board->listen();
        }, Qt::BlockingQueuedConnection);
        album = QDir(QString::fromUtf8(qgetenv("LUMARET_HOME"))).filePath(QStringLiteral("Documents/Lumaret/Gallery/Bench"));
        DownloadManager::sharedManager()->setMaxConcurrentDownloads(kLimit);
        // The app's HTTP client is made at launch (the boards list is fetched with it) long before a
        // thread's files are queued: its making is not the queue's work.
        net::HttpClient::shared();
        window = new ui::Window();
        window->resize(480, 800);
        window->setRootViewController(new ui::NavigationController(new KVRDownloaderTableViewController));
        window->makeKeyAndVisible();
        // The tab is on screen, shown and painted, before the queue is measured: its first showing is not
        // the queue's work.
        QDeadlineTimer shown(500);
        while (!shown.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ~Setup()
    {
        delete window;
        QMetaObject::invokeMethod(serverContext, [this] { delete board; }, Qt::BlockingQueuedConnection);
        serverThread.quit();
        serverThread.wait();
        delete serverContext;
    }

    static void pump(const std::function<bool()> &done)
    {
        QDeadlineTimer deadline(120000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

void BM_ThreeHundredDownloads(benchmark::State &state)
{
    // Made once and ended before the application object (it holds a window).
    static Setup &setup = *[] {
        auto *made = new Setup;
        lumaret::bench::onShutdown([made] { delete made; });
        return made;
    }();
    DownloadManager *queue = DownloadManager::sharedManager();
    qint64 worstWall = 0;
    qint64 worstCpu = 0;
    qint64 inFlight = 0;
    qint64 rssGrowth = 0;
    int complete = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QDir(setup.album).removeRecursively();
        queue->clearRecentFailures();
        const qint64 rssBefore = residentBytes();
        // The addresses and names are the fixture's, made before the app is asked to fetch them.
        std::vector<std::pair<QString, QUrl>> files;
        for (int i = 0; i < kFiles; ++i)
            files.emplace_back(QDir(setup.album).filePath(QFileInfo(mediaPath(i)).fileName()), setup.board->url(mediaPath(i)));
        state.ResumeTiming();

        StallProbe probe;
        qint64 rssPeak = rssBefore;
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            inFlight = std::max(inFlight, queue->countActiveDownloads());
            rssPeak = std::max(rssPeak, residentBytes());
        });
        probe.start();
        sampler.start(2);
        for (const auto &[path, url] : files)
            queue->addDownloadWithFilenameURLSaveToCameraRollOnCompletion(path, url, false);
        Setup::pump([&] { return queue->downloads().isEmpty(); });
        probe.timer.stop();
        sampler.stop();
        worstWall = std::max(worstWall, probe.worstWall);
        worstCpu = std::max(worstCpu, probe.worstCpu);
        rssGrowth = std::max(rssGrowth, rssPeak - rssBefore);

        state.PauseTiming();
        complete = 0;
        for (int i = 0; i < kFiles; ++i)
            complete += QFileInfo(QDir(setup.album).filePath(QFileInfo(mediaPath(i)).fileName())).size() == kFileBytes;
        state.ResumeTiming();
    }
    state.counters["files"] = kFiles;
    state.counters["files_complete"] = complete;
    state.counters["failed"] = double(queue->recentFailures().size());
    state.counters["limit"] = double(kLimit);
    state.counters["most_in_flight"] = double(inFlight);
    state.counters["worst_stall_wall_ms"] = double(worstWall) / 1e6;
    state.counters["worst_stall_main_cpu_ms"] = double(worstCpu) / 1e6;
    state.counters["downloaded_MB"] = double(kFiles) * kFileBytes / 1e6;
    state.counters["rss_growth_MB"] = double(rssGrowth) / 1e6;
}
BENCHMARK(BM_ThreeHundredDownloads)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

LUMARET_BENCH_MAIN();
