// The thread view with a 3,000-post thread, offscreen: the time to work out every row's height at a new
// width, and a full scroll from the first post to the last in wheel-sized steps, each step laid out and
// painted, reporting the worst and the mean frame. The thread comes over real HTTP from a small server on
// loopback, so the view loads it exactly as it loads any thread.
#include "support/bench_app.h"

#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "reading/KVRPostViewController.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPosts = 3000;
constexpr qreal kWheelStep = 120; // points per frame: one notch of a mouse wheel

QByteArray threadJSON()
{
    QVariantList posts;
    const QStringList lines = {QStringLiteral("Have you tried turning it off and on again?"),
                               QStringLiteral("<span class=\"quote\">&gt;implying</span> that works"),
                               QStringLiteral("Long answer: the scheduler picks the next task by its virtual run time, "
                                              "so a task that slept a while runs first; see the man page."),
                               QStringLiteral("<a href=\"https://example.org/a/b\">https://example.org/a/b</a>")};
    for (int i = 0; i < kPosts; ++i) {
        QVariantMap p;
        p.insert(QStringLiteral("no"), 5000 + i);
        p.insert(QStringLiteral("time"), 1700000000 + i * 7);
        p.insert(QStringLiteral("name"), QStringLiteral("Anonymous"));
        p.insert(QStringLiteral("id"), QStringLiteral("ID%1").arg(i % 37));
        QString com = QStringLiteral("<a href=\"#p%1\" class=\"quotelink\">&gt;&gt;%1</a><br>").arg(5000 + (i * 13) % (i + 1));
        for (int l = 0; l <= i % 5; ++l)
            com += lines[(i + l) % lines.size()] + QStringLiteral("<br>");
        if (i % 9 == 0)
            com += QStringLiteral("<s>spoiler %1</s>").arg(i);
        p.insert(QStringLiteral("com"), com);
        if (i % 4 == 0) {
            p.insert(QStringLiteral("tim"), 1699000000000LL + i);
            p.insert(QStringLiteral("ext"), QStringLiteral(".jpg"));
            p.insert(QStringLiteral("filename"), QStringLiteral("file%1").arg(i));
            p.insert(QStringLiteral("fsize"), 100000 + i);
            p.insert(QStringLiteral("w"), 800);
            p.insert(QStringLiteral("h"), 600);
        }
        posts.append(p);
    }
    QVariantMap root;
    root.insert(QStringLiteral("posts"), posts);
    return QJsonDocument::fromVariant(root).toJson(QJsonDocument::Compact);
}

// Answers every request with the thread (HEAD and GET alike) and 404 for media, which the view's image
// loads take as failures and leave the placeholders in place.
class ThreadServer : public QObject
{
public:
    explicit ThreadServer(QByteArray body) : m_body(std::move(body))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] { answer(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

private:
    void answer(QTcpSocket *s)
    {
        m_buffer[s] += s->readAll();
        QByteArray &buf = m_buffer[s];
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buf.left(end);
        buf.remove(0, end + 4);
        const bool isHead = head.startsWith("HEAD ");
        const bool isThread = head.contains("/thread/");
        QByteArray reply = isThread ? QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                 "Last-Modified: Mon, 05 May 2014 10:00:00 GMT\r\n")
                                    : QByteArray("HTTP/1.1 404 Not Found\r\n");
        const QByteArray body = isThread ? m_body : QByteArray();
        reply += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n";
        if (!isHead)
            reply += body;
        s->write(reply);
    }

    QTcpServer m_server;
    QByteArray m_body;
    QHash<QTcpSocket *, QByteArray> m_buffer;
};

bool waitFor(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

struct Screen {
    ThreadServer server{threadJSON()};
    QTemporaryDir dir;
    ui::Window window;
    ui::NavigationController *nav = nullptr;
    KVRPostViewController *view = nullptr;

    Screen()
    {
        QMap<QString, QVariant> urls;
        urls.insert(QStringLiteral("PostList"), QStringLiteral("%@") + server.host() + QStringLiteral("/%@/thread/%@.json"));
        urls.insert(QStringLiteral("RepliesRegex"), QStringLiteral("href=\"#p(\\d+)\""));
        const QString plist = dir.filePath(QStringLiteral("APIURLs.plist"));
        foundation::Plist::writeFile(plist, urls);
        qputenv("LUMARET_API_URLS", plist.toUtf8());
        const QString hosts = server.host() + QLatin1Char(',') + server.host() + QLatin1Char(',') + server.host();
        qputenv("LUMARET_MEDIA_HOSTS", hosts.toUtf8());
        foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::UseHTTPS);
        foundation::UserDefaults::standard().setBoolForKey(true, KVRSettingKey::ShowReplies);
        KVRSettingsManager::sharedManager()->loadSettings();

        QVariantMap reference;
        reference.insert(QStringLiteral("board"), QStringLiteral("g"));
        reference.insert(QStringLiteral("number"), QStringLiteral("5000"));
        reference.insert(QStringLiteral("subtitle"), QStringLiteral("A long thread"));
        nav = new ui::NavigationController(new ui::ViewController());
        window.setRootViewController(nav);
        window.resize(480, 900);
        window.makeKeyAndVisible();
        view = new KVRPostViewController(reference);
        nav->pushViewController(view, false);
        waitFor([&] { return view->threadDataSource() && view->threadDataSource()->comments().size() == kPosts &&
                             !view->isLoading(); }, 60000);
        view->loadMoreCommentsToNumber(kPosts); // every post in the table
        QCoreApplication::processEvents();
    }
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
    double worst = 0, sum = 0;
    int frames = 0, maxCells = 0, over8 = 0;
    std::vector<double> times;
    for (auto _ : state) {
        table->setContentOffset(QPointF(0, -table->contentInset().top));
        table->layoutIfNeeded();
        QElapsedTimer frame;
        while (true) {
            const qreal y = table->contentOffset().y();
            frame.start();
            table->setContentOffset(QPointF(0, y + kWheelStep));
            table->layoutIfNeeded();
            s.window.repaint();
            const double ms = double(frame.nsecsElapsed()) / 1e6;
            worst = std::max(worst, ms);
            times.push_back(ms);
            over8 += ms > 8 ? 1 : 0;
            sum += ms;
            ++frames;
            maxCells = std::max(maxCells, table->liveCellCount());
            if (table->contentOffset().y() <= y) // the end
                break;
        }
    }
    state.counters["frames"] = frames;
    state.counters["worst_frame_ms"] = worst;
    state.counters["mean_frame_ms"] = frames ? sum / frames : 0;
    state.counters["max_live_cells"] = maxCells;
    std::sort(times.begin(), times.end());
    const double p99 = times.empty() ? 0 : times[size_t(double(times.size() - 1) * 0.99)];
    state.counters["p99_frame_ms"] = p99;
    state.counters["frames_over_8ms"] = over8;
    std::printf("full scroll of %d posts: %d frames, worst frame %.2f ms, 99th percentile %.2f ms, mean %.2f ms, "
                "%d frames over 8 ms, at most %d cells alive\n",
                kPosts, frames, worst, p99, frames ? sum / frames : 0.0, over8, maxCells);
}
BENCHMARK(BM_FullScroll)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

LUMARET_BENCH_MAIN()
