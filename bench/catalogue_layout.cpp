// The catalogue's balanced-column layout with 150 tiles (a board's catalogue) and 1,000 tiles: the
// preparation alone (what every reload costs), and a re-flow at a new window width with the cells that
// come on screen placed. Each must stay well inside one frame (8 ms).
#include "support/bench_app.h"

#include "browsing/YBCollectionViewBalancedColumnLayout.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/window.h"

#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

struct Tiles : ui::CollectionViewDataSource, ui::CollectionViewDelegate, YBCollectionViewBalancedColumnLayoutDelegate {
    std::vector<double> heights;
    int collectionViewNumberOfItemsInSection(ui::CollectionView *, int) override { return int(heights.size()); }
    ui::CollectionViewCell *collectionViewCellForItemAtIndexPath(ui::CollectionView *cv, const ui::IndexPath &ip) override
    {
        return cv->dequeueReusableCell(QStringLiteral("Tile"), ip);
    }
    ui::CollectionReusableView *collectionViewViewForSupplementaryElementOfKind(ui::CollectionView *cv, const QString &kind,
                                                                                const ui::IndexPath &ip) override
    {
        return cv->dequeueReusableSupplementaryView(kind, QStringLiteral("Header"), ip);
    }
    std::optional<double> collectionViewLayoutHeightForItemAtIndexPath(ui::CollectionView *, YBCollectionViewBalancedColumnLayout *,
                                                                       const ui::IndexPath &ip) override
    {
        return heights[size_t(ip.row)];
    }
    std::optional<double> collectionViewLayoutHeightForHeaderInSection(ui::CollectionView *, YBCollectionViewBalancedColumnLayout *, int) override
    {
        return 44.0;
    }
};

struct Grid {
    Tiles tiles;
    ui::Window window;
    YBCollectionViewBalancedColumnLayout *layout = new YBCollectionViewBalancedColumnLayout;
    ui::CollectionView *cv = nullptr;

    explicit Grid(int count)
    {
        QRandomGenerator random(7);
        // Tiles as the catalogue makes them: a 147-point thumbnail, the counts line and one to six title lines.
        for (int i = 0; i < count; ++i)
            tiles.heights.push_back(147 + 8 + 12 + 8 + 17.0 * (1 + random.bounded(6)) + 8);
        layout->setCellWidth(147);
        layout->setInterItemSpacingY(8);
        window.resize(1200, 900);
        cv = new ui::CollectionView(layout, &window);
        cv->registerClass<ui::CollectionViewCell>(QStringLiteral("Tile"));
        cv->registerSupplementaryClass(YBCollectionViewBalancedColumnHeaderKind, QStringLiteral("Header"),
                                       [] { return new ui::CollectionReusableView; });
        cv->setFrame(QRectF(0, 0, 1200, 900));
        cv->setDelegate(&tiles);
        cv->setDataSource(&tiles);
        window.show();
        cv->layoutIfNeeded();
    }
};

void BM_PrepareLayout(benchmark::State &state)
{
    Grid grid(int(state.range(0)));
    for (auto _ : state) {
        grid.layout->prepareLayout();
        benchmark::DoNotOptimize(grid.layout->collectionViewContentSize());
    }
    state.counters["tiles"] = double(state.range(0));
}
BENCHMARK(BM_PrepareLayout)->Arg(150)->Arg(1000)->Unit(benchmark::kMicrosecond);

// A window resize: the layout is prepared for the new width and the tiles on screen move or are made.
void BM_ReflowAtNewWidth(benchmark::State &state)
{
    Grid grid(int(state.range(0)));
    int flip = 0;
    for (auto _ : state) {
        const qreal width = (++flip % 2) ? 900 : 1200;
        grid.cv->setFrame(QRectF(0, 0, width, 900));
        grid.cv->layoutIfNeeded();
        benchmark::DoNotOptimize(grid.cv->contentSize());
    }
    state.counters["tiles"] = double(state.range(0));
}
BENCHMARK(BM_ReflowAtNewWidth)->Arg(150)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

LUMARET_BENCH_MAIN();
