// The board index with 10 pages of 15 threads, on the window system there is (offscreen without one): every page loaded from the bottom as a reader
// would, then a full scroll from the first thread to the last in wheel-sized steps, each step laid out and
// painted, reporting the worst and the mean frame; and the time to work out every row's height at a new
// width. The pages come over real HTTP from a small server on loopback.
#include "support/bench_app.h"
#include "support/scroll_frames.h"
#include "support/loopback_server.h"

#include "browsing/KVRThreadViewController.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "settings/KVRSettingsKeys.h"
#include "settings/KVRSettingsManager.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPages = 10;
constexpr int kPerPage = 15;
constexpr qreal kWheelStep = 120;

QByteArray pageJSON(int page)
{
    const QStringList subjects = {QStringLiteral("Desktop thread"), QStringLiteral("Home server general"),
                                  QStringLiteral("What are you working on? Post your projects, your editors, your "
                                                 "build systems and the bugs that kept you up last night"),
                                  QStringLiteral("Mechanical keyboards")};
    QJsonArray threads;
    for (int i = 0; i < kPerPage; ++i) {
        const int no = 57400000 + page * 100 + i;
        QJsonObject op{{"no", no}, {"name", "Anonymous"}, {"time", 1399022000 - no % 5000}, {"resto", 0},
                       {"replies", i * 7}, {"images", i}, {"com", "Body of the thread<br>&gt;with a quote"},
                       {"tim", 1399022071123LL + i}, {"ext", ".png"}, {"filename", "file"}, {"country", "GB"}};
        if (i % 5 != 4)
            op.insert("sub", subjects[(page + i) % subjects.size()]);
        threads.append(QJsonObject{{"posts", QJsonArray{op}}});
    }
    return QJsonDocument(QJsonObject{{"threads", threads}}).toJson(QJsonDocument::Compact);
}

// Answers /g/<n>.json with a page and everything else (thumbnails, flags) with 404.
lumaret::bench::LoopbackAnswer answer(const QByteArray &, const QString &path)
{
    static const QRegularExpression page(QStringLiteral("^/g/(\\d+)\\.json$"));
    const QRegularExpressionMatch m = page.match(path);
    if (!m.hasMatch())
        return {};
    return {200, "Content-Type: application/json\r\n", pageJSON(m.captured(1).toInt())};
}

using lumaret::bench::waitFor;

struct Screen {
    lumaret::bench::LoopbackServer server{answer};
    QTemporaryDir dir;
    ui::Window window;
    ui::NavigationController *nav = nullptr;
    KVRThreadViewController *index = nullptr;
    bool loaded = false;

    Screen()
    {
        QVariantMap urls;
        urls.insert(QStringLiteral("ThreadList"), QStringLiteral("%@") + server.host() + QStringLiteral("/%@/%i.json"));
        lumaret::bench::useAsBoard(server, dir.path(), urls);

        nav = new ui::NavigationController(new ui::ViewController());
        window.setRootViewController(nav);
        window.resize(480, 900);
        window.makeKeyAndVisible();
        index = new KVRThreadViewController(QStringLiteral("g"), kPages);
        nav->pushViewController(index, false);
        // The reader goes to the bottom again and again until every page is in.
        ui::TableView *table = index->tableView();
        loaded = waitFor([&] {
            if (!index->isLoadingPage()) {
                table->layoutIfNeeded();
                table->setContentOffset(table->maximumContentOffset());
            }
            return table->numberOfRowsInSection(0) == kPages * kPerPage && !index->isLoadingPage();
        }, 60000);
    }
};

Screen &screen()
{
    static Screen *s = new Screen();
    return *s;
}

void BM_RowHeightsAtNewWidth(benchmark::State &state)
{
    Screen &s = screen();
    ui::TableView *table = s.index->tableView();
    if (!s.loaded) {
        state.SkipWithError("the pages did not load");
        return;
    }
    int flip = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.window.resize(480 + (++flip % 2), 900);
        table->setFrame(QRectF(0, 0, 480 + (flip % 2), table->frame().height()));
        s.index->updateLabelWidth();
        state.ResumeTiming();
        qreal total = 0;
        for (int row = 0; row < kPages * kPerPage; ++row)
            total += s.index->tableViewHeightForRowAtIndexPath(table, ui::IndexPath::forRow(row, 0));
        benchmark::DoNotOptimize(total);
    }
    state.counters["rows"] = kPages * kPerPage;
}
BENCHMARK(BM_RowHeightsAtNewWidth)->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_FullScroll(benchmark::State &state)
{
    Screen &s = screen();
    ui::TableView *table = s.index->tableView();
    if (!s.loaded) {
        state.SkipWithError("the pages did not load");
        return;
    }
    lumaret::bench::ScrollFrames frames;
    for (auto _ : state)
        frames.scrollThrough(table, &s.window, kWheelStep);
    frames.report(state, QStringLiteral("%1 threads").arg(kPages * kPerPage));
}
BENCHMARK(BM_FullScroll)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

LUMARET_BENCH_MAIN()
