// The catalogue of a busy board (150 threads on 10 pages, as /v/ has) in a 1280 by 800 window, on the window system there is (offscreen without one):
// loaded over real HTTP from a small server on loopback with a thumbnail for every thread, then scrolled
// from the first tile to the last one wheel notch a frame, the thumbnails landing between frames as they
// arrive. Reports every screen update (the scroll step laid out and painted) and the worst main-thread
// turn of the whole scroll, both in the main thread's CPU time.
#include "support/bench_app.h"
#include "support/loopback_server.h"
#include "support/stall_probe.h"

#include "browsing/KVRCatalogueCollectionViewController.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPages = 10;
constexpr int kPerPage = 15;
constexpr qreal kWheelStep = 120;
constexpr qint64 kTimBase = 1733000000000LL;

using lumaret::bench::threadCpuNs;

// An opening post as the catalogue carries it: subject and comment in HTML with entities, a thumbnail,
// counts, the last replies; some without a subject, some with a long one.
QJsonObject openingPost(int page, int i)
{
    const int n = page * kPerPage + i;
    const qint64 no = 689000000 + n * 37;
    QJsonObject op{{"no", no}, {"resto", 0}, {"now", "12/13/26(Sun)18:04:11"}, {"time", 1797000000 - n * 311},
                   {"name", "Anonymous"}, {"tim", kTimBase + n}, {"ext", n % 7 == 0 ? ".png" : ".jpg"},
                   {"filename", QStringLiteral("screenshot_%1").arg(n)}, {"fsize", 180000 + n * 97},
                   {"w", 1920}, {"h", 1080}, {"tn_w", 250}, {"tn_h", 141}, {"replies", (n * 53) % 400},
                   {"images", (n * 17) % 90}, {"omitted_posts", 0}, {"omitted_images", 0},
                   {"last_modified", 1797000500 - n * 13}, {"semantic_url", QStringLiteral("thread-%1").arg(n)}};
    static const QStringList subjects = {
        QStringLiteral("/vg/ general &#039;we&#039;re back&#039; edition"),
        QStringLiteral("What are you playing this weekend?"),
        QStringLiteral("Games that feel like &quot;home&quot; &amp; why"),
        QStringLiteral("Post the last three games you finished and rate them, anon, then say which one you would "
                       "give to someone who never played anything in the genre")};
    static const QStringList comments = {
        QStringLiteral("<span class=\"quote\">&gt;finally finish the backlog</span><br><span class=\"quote\">&gt;"
                       "new release drops</span><br>Every time."),
        QStringLiteral("Is it worth it at full price or wait for a sale?<br><br>I have about 40 hours a month."),
        QStringLiteral("<a href=\"#p689000001\" class=\"quotelink\">&gt;&gt;689000001</a><br>Nobody asked, but "
                       "the soundtrack alone carries it. <s>The ending too.</s>"),
        QStringLiteral("日本語のタイトルも<wbr>あります<br>https://example.org/a-very-long-<wbr>address/that/goes/on")};
    if (n % 5 != 4)
        op.insert("sub", subjects[n % subjects.size()]);
    op.insert("com", comments[(n / 2) % comments.size()]);
    if (n % 11 == 0)
        op.insert("sticky", 1);
    QJsonArray last;
    for (int r = 0; r < std::min(5, (n * 53) % 400); ++r)
        last.append(QJsonObject{{"no", no + r + 1}, {"resto", no}, {"time", 1797000100 - n * 311 + r},
                                {"name", "Anonymous"}, {"com", "bump"}});
    if (!last.isEmpty())
        op.insert("last_replies", last);
    return op;
}

QByteArray catalogueJSON()
{
    QJsonArray pages;
    for (int page = 0; page < kPages; ++page) {
        QJsonArray threads;
        for (int i = 0; i < kPerPage; ++i)
            threads.append(openingPost(page, i));
        pages.append(QJsonObject{{"page", page + 1}, {"threads", threads}});
    }
    // The service escapes every slash.
    return QJsonDocument(pages).toJson(QJsonDocument::Compact).replace("/", "\\/");
}

QByteArray thumbnailJPEG(int n)
{
    QImage image(250, 141, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 140, 200));
    QPainter p(&image);
    p.setPen(Qt::white);
    for (int y = 0; y < image.height(); y += 12)
        p.drawLine(0, y, image.width(), image.height() - y);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return bytes;
}

lumaret::bench::LoopbackAnswer answer(const QByteArray &, const QString &path)
{
    static const QByteArray catalogue = catalogueJSON();
    static std::vector<QByteArray> thumbnails = [] {
        std::vector<QByteArray> out;
        for (int i = 0; i < 12; ++i)
            out.push_back(thumbnailJPEG(i));
        return out;
    }();
    static const QRegularExpression thumbnail(QStringLiteral("^/v/(\\d+)s\\.jpg$"));
    if (path == QLatin1String("/v/catalog.json"))
        return {200, "Content-Type: application/json\r\nLast-Modified: Sun, 13 Dec 2026 18:05:00 GMT\r\n", catalogue};
    if (const QRegularExpressionMatch m = thumbnail.match(path); m.hasMatch())
        return {200, "Content-Type: image/jpeg\r\n", thumbnails[size_t(m.captured(1).toLongLong() % 12)]};
    return {};
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Screen {
    lumaret::bench::LoopbackServer server{answer};
    QTemporaryDir dir;
    ui::Window window;
    KVRCatalogueCollectionViewController *catalogue = nullptr;
    bool loaded = false;

    Screen()
    {
        QVariantMap urls;
        urls.insert(QStringLiteral("Catalogue"), QStringLiteral("%@") + server.host() + QStringLiteral("/%@/catalog.json"));
        lumaret::bench::useAsBoard(server, dir.path(), urls);
        ui::setAnimationsEnabled(false);
        // The answers are made before the clock runs: they are the server's work, not the app's.
        server.runOnServerThread([] {
            answer({}, QStringLiteral("/v/catalog.json"));
            answer({}, QStringLiteral("/v/%1s.jpg").arg(kTimBase));
        });

        auto *nav = new ui::NavigationController(new ui::ViewController());
        window.setRootViewController(nav);
        window.resize(1280, 800);
        window.makeKeyAndVisible();
        catalogue = new KVRCatalogueCollectionViewController();
        catalogue->setBoard(QStringLiteral("v"));
        nav->pushViewController(catalogue, false);
        loaded = lumaret::bench::waitFor([&] {
            return !catalogue->isLoading() && catalogue->threads().size() == kPages * kPerPage;
        }, 60000);
        catalogue->collectionView()->layoutIfNeeded();
        // The first screen's thumbnails in place before the scroll starts.
        lumaret::bench::waitFor([] { return false; }, 1000);
    }
};

void BM_ScrollCatalogue(benchmark::State &state)
{
    static Screen *screen = new Screen();
    if (!screen->loaded) {
        state.SkipWithError("the catalogue did not load");
        return;
    }
    ui::CollectionView *grid = screen->catalogue->collectionView();
    std::vector<double> updates;
    qint64 worstTurn = 0;
    int maxCells = 0;
    // The event loop between two screen updates, as a 60 Hz screen leaves it: thumbnails land meanwhile.
    auto between = [&] {
        QElapsedTimer frame;
        frame.start();
        while (frame.elapsed() < 16) {
            const qint64 start = threadCpuNs();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            const qint64 spent = threadCpuNs() - start;
            worstTurn = std::max(worstTurn, spent);
            if (spent < 100000)
                QThread::usleep(500);
        }
    };
    for (auto _ : state) {
        grid->setContentOffset(QPointF(0, -grid->contentInset().top));
        grid->layoutIfNeeded();
        between();
        while (true) {
            const qreal y = grid->contentOffset().y();
            const qreal end = grid->maximumContentOffset().y();
            const qint64 start = threadCpuNs();
            grid->setContentOffset(QPointF(0, std::min(y + kWheelStep, end)));
            grid->layoutIfNeeded();
            // Painted as the event loop paints a frame: what the step left to repaint.
            QCoreApplication::sendPostedEvents(&screen->window, QEvent::UpdateRequest);
            const qint64 spent = threadCpuNs() - start;
            updates.push_back(double(spent) / 1e6);
            worstTurn = std::max(worstTurn, spent);
            maxCells = std::max(maxCells, grid->liveCellCount());
            between();
            if (grid->contentOffset().y() <= y)
                break;
        }
    }
    const double worstUpdate = updates.empty() ? 0 : *std::max_element(updates.begin(), updates.end());
    const int over8 = int(std::count_if(updates.begin(), updates.end(), [](double ms) { return ms > 8; }));
    state.counters["screen_updates"] = double(updates.size());
    state.counters["median_update_ms"] = median(updates);
    state.counters["worst_update_ms"] = worstUpdate;
    state.counters["updates_over_8ms"] = over8;
    state.counters["worst_turn_ms"] = double(worstTurn) / 1e6;
    state.counters["max_live_cells"] = maxCells;
    std::printf("catalogue of %d threads scrolled in %zu screen updates: median %.2f ms, worst %.2f ms, %d over 8 ms; "
                "worst main-thread turn %.2f ms; at most %d cells alive\n",
                kPages * kPerPage, updates.size(), median(updates), worstUpdate, over8, double(worstTurn) / 1e6, maxCells);
    std::fflush(stdout);
}
BENCHMARK(BM_ScrollCatalogue)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

LUMARET_BENCH_MAIN()
