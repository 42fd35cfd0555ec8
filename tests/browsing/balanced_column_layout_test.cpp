// The balanced-column layout inside a real collection view: column counts and gutters for a range of
// widths, placement always into the shortest column, headers, footers, sticky headers, items of no
// height, empty sections, and when the layout is worked out again.
#include "support/test_app.h"

#include "browsing/YBCollectionViewBalancedColumnLayout.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/window.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace ui;

namespace {

// A grid's data and its answers to the layout; an unset answer is an operation it does not implement.
struct Grid : CollectionViewDataSource, CollectionViewDelegate, YBCollectionViewBalancedColumnLayoutDelegate {
    // Items per section; the default is one empty section.
    std::vector<int> counts{0};
    // Left unset, the height callback answers nullopt and the layout picks its own height.
    std::function<std::optional<double>(const IndexPath &)> itemHeight;
    std::optional<double> headerHeight, footerHeight, cellWidth;
    // Counts header views asked for, so a test can tell whether headers were made at all.
    int headersMade = 0;

    int numberOfSectionsInCollectionView(CollectionView *) override { return int(counts.size()); }
    int collectionViewNumberOfItemsInSection(CollectionView *, int s) override { return counts[size_t(s)]; }
    CollectionViewCell *collectionViewCellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip) override
    {
        return cv->dequeueReusableCell(QStringLiteral("Item"), ip);
    }
    CollectionReusableView *collectionViewViewForSupplementaryElementOfKind(CollectionView *cv, const QString &kind,
                                                                            const IndexPath &ip) override
    {
        if (kind == YBCollectionViewBalancedColumnHeaderKind)
            ++headersMade;
        // Header and footer kinds share one reuse identifier, registered for both kinds in
        // Fixture.
        return cv->dequeueReusableSupplementaryView(kind, QStringLiteral("View"), ip);
    }
    std::optional<double> collectionViewLayoutHeightForItemAtIndexPath(CollectionView *, YBCollectionViewBalancedColumnLayout *,
                                                                       const IndexPath &ip) override
    {
        // An unset callback means the delegate gives no height for this item.
        return itemHeight ? itemHeight(ip) : std::nullopt;
    }
    std::optional<double> collectionViewLayoutHeightForHeaderInSection(CollectionView *, YBCollectionViewBalancedColumnLayout *, int) override
    {
        return headerHeight;
    }
    std::optional<double> collectionViewLayoutHeightForFooterInSection(CollectionView *, YBCollectionViewBalancedColumnLayout *, int) override
    {
        return footerHeight;
    }
    std::optional<double> collectionViewLayoutWidthForCellsInSection(CollectionView *, YBCollectionViewBalancedColumnLayout *, int) override
    {
        return cellWidth;
    }
};

struct Fixture {
    Window window;
    YBCollectionViewBalancedColumnLayout *layout = new YBCollectionViewBalancedColumnLayout;
    CollectionView *cv = nullptr;

    // Builds a laid-out view for one grid: classes are registered before the data source is set,
    // and the view is shown and laid out once, so tests read a prepared layout.
    Fixture(Grid &grid, qreal width, qreal height = 600)
    {
        // At least one pixel wide, so the zero-width case still gets a window while the view
        // itself keeps its zero width.
        window.resize(int(qMax<qreal>(width, 1)), int(height));
        cv = new CollectionView(layout, &window);
        cv->registerClass<CollectionViewCell>(QStringLiteral("Item"));
        cv->registerSupplementaryClass(YBCollectionViewBalancedColumnHeaderKind, QStringLiteral("View"),
                                       [] { return new CollectionReusableView; });
        cv->registerSupplementaryClass(YBCollectionViewBalancedColumnFooterKind, QStringLiteral("View"),
                                       [] { return new CollectionReusableView; });
        cv->setFrame(QRectF(0, 0, width, height));
        cv->setDelegate(&grid);
        cv->setDataSource(&grid);
        window.show();
        cv->layoutIfNeeded();
    }
    // Frame of one item by row and section; value() throws if the layout has no attributes for it.
    QRectF item(int row, int section = 0) const { return layout->layoutAttributesForItemAtIndexPath({section, row}).value().frame; }
};

} // namespace

TEST(BalancedColumnLayout, DefaultsAreAThreeHundredPointColumnFivePointsApartWithoutStickyHeaders)
{
    YBCollectionViewBalancedColumnLayout layout;
    EXPECT_EQ(layout.cellWidth(), 300u);
    EXPECT_EQ(layout.interItemSpacingY(), 5.0);
    EXPECT_FALSE(layout.stickyHeader());
}

// The gutter is the room left after the columns, shared among columns plus one gaps: two 147-point
// columns in 320 leave 26, so 26/3 each; three in 480 leave 39, so 9.75.
TEST(BalancedColumnLayout, ColumnsAndGuttersFollowTheWidth)
{
    struct Case {
        const char *name;
        qreal width;
        uint cellWidth;
        std::optional<double> delegateWidth;
        int columns;
        double gutter;
        // With equal heights, the item after the last column goes back under the first, so its x
        // repeats.
        std::vector<double> firstXs;  // x of items 0, 1, … (equal heights fill a row first)
    };
    const std::vector<Case> cases = {
        {"one column", 320, 300, {}, 1, 10, {10, 10}},
        {"two columns", 320, 147, {}, 2, 26.0 / 3, {26.0 / 3, 26.0 / 3 * 2 + 147, 26.0 / 3}},
        {"three columns", 480, 147, {}, 3, 39.0 / 4, {9.75, 9.75 * 2 + 147, 9.75 * 3 + 294, 9.75}},
        {"the delegate's width wins", 480, 300, 147.0, 3, 9.75, {9.75, 166.5, 323.25}},
        {"a zero width from the delegate falls back", 320, 300, 0.0, 1, 10, {10}},
        {"narrower than one item: one column at the edge", 100, 147, {}, 1, 0, {0, 0}},
        {"no width at all", 0, 147, {}, 1, 0, {0, 0}},
        {"items of no width", 320, 0, {}, 1, 320.0 / 2, {160, 160}},
        {"exactly one item wide", 147, 147, {}, 1, 0, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Grid grid;
        grid.counts = {int(c.firstXs.size())};
        grid.cellWidth = c.delegateWidth;
        grid.itemHeight = [](const IndexPath &) { return 100.0; };
        Fixture f(grid, c.width);
        f.layout->setCellWidth(c.cellWidth);
        f.cv->layoutIfNeeded();
        EXPECT_EQ(f.layout->sectionColumnCount(0), c.columns);
        EXPECT_NEAR(f.layout->sectionGutter(0), c.gutter, 1e-9);
        for (size_t i = 0; i < c.firstXs.size(); ++i) {
            EXPECT_NEAR(f.item(int(i)).x(), c.firstXs[i], 1e-9) << "item " << i;
            // The delegate's width is used only when above zero; otherwise the layout's own cell
            // width.
            EXPECT_EQ(f.item(int(i)).width(), c.delegateWidth.value_or(0) > 0 ? *c.delegateWidth : double(c.cellWidth));
            EXPECT_GE(f.item(int(i)).x(), 0) << "never left of the view";
        }
        // Every item is on screen in a real cell where the layout put it.
        for (size_t i = 0; i < c.firstXs.size(); ++i)
            if (CollectionViewCell *cell = f.cv->cellForItemAtIndexPath({0, int(i)})) {
                // Only items that have a cell on screen are compared.
                EXPECT_EQ(cell->frame(), f.item(int(i)));
            }
    }
}

TEST(BalancedColumnLayout, EveryItemGoesIntoTheShortestColumnLowestIndexOnATie)
{
    struct Case {
        const char *name;
        qreal width;
        std::function<double(int)> height;
        double spacing;
        std::optional<double> header;
    };
    const std::vector<Case> cases = {
        {"equal heights fill row by row", 480, [](int) { return 100.0; }, 8, {}},
        {"mixed heights", 480, [](int i) { return double((i * 37) % 120 + 20); }, 8, {}},
        {"random heights, with a header", 800, [](int i) { return double(QRandomGenerator(uint(i)).bounded(400)); }, 8, 44.0},
        {"items of no height", 320, [](int i) { return i % 3 == 0 ? 0.0 : 60.0; }, 5, {}},
        {"all of no height", 320, [](int) { return 0.0; }, 5, {}},
        {"no spacing", 480, [](int i) { return double(i % 4 * 10); }, 0, 20.0},
        {"one column", 150, [](int i) { return double(i % 7 + 1); }, 8, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Grid grid;
        // 150 items give every column many placements and ties.
        grid.counts = {150};
        grid.headerHeight = c.header;
        grid.itemHeight = [&c](const IndexPath &ip) { return c.height(ip.row); };
        Fixture f(grid, c.width);
        f.layout->setCellWidth(147);
        f.layout->setInterItemSpacingY(c.spacing);
        // The spacing is changed after the first pass, so the layout is invalidated to use it.
        f.layout->invalidateLayout();
        f.cv->layoutIfNeeded();

        const int columns = f.layout->sectionColumnCount(0);
        ASSERT_GE(columns, 1);
        const double g = f.layout->sectionGutter(0);
        // A header of no height takes no room; one of 44 with spacing 8 puts the first row at 52.
        const double top = c.header.value_or(0) > 0 ? *c.header + c.spacing : 0;
        // nullopt marks an empty column, which starts at the top; a column of zero-height items
        // ends at 0 yet the next item still goes one spacing below it.
        std::vector<std::optional<double>> bottoms(static_cast<size_t>(columns));  // lowest bottom edge so far per column
        for (int i = 0; i < 150; ++i) {
            // Strict less-than keeps the lowest column index when bottoms tie, with empty columns
            // counted as zero.
            size_t shortest = 0;
            for (size_t k = 1; k < bottoms.size(); ++k)
                if (bottoms[k].value_or(0) < bottoms[shortest].value_or(0))
                    shortest = k;
            const QRectF r = f.item(i);
            // Column k starts at g + k * (147 + g), one gutter before each column.
            ASSERT_NEAR(r.x(), g + shortest * (147 + g), 1e-9) << "item " << i << " went into the shortest column";
            // Below the column's bottom plus the spacing, or at the section's top when the column
            // is empty.
            ASSERT_NEAR(r.y(), bottoms[shortest] ? *bottoms[shortest] + c.spacing : top, 1e-9) << "item " << i;
            ASSERT_EQ(r.height(), c.height(i));
            bottoms[shortest] = std::max(bottoms[shortest].value_or(0), r.bottom());
        }
        // No two items overlap, even those of no height.
        for (int i = 0; i < 150; ++i)
            for (int j = i + 1; j < 150; ++j)
                if (f.item(i).x() == f.item(j).x()) {
                    // Items in one column must have a gap; touching edges are allowed only when
                    // the spacing is zero.
                    ASSERT_TRUE(f.item(i).bottom() < f.item(j).top() || f.item(j).bottom() < f.item(i).top()
                                || (c.spacing == 0 && (f.item(i).bottom() <= f.item(j).top() || f.item(j).bottom() <= f.item(i).top())))
                        << "items " << i << " and " << j;
                }
        // Content height is the lowest column bottom plus one spacing.
        double tallest = 0;
        for (const auto &b : bottoms)
            tallest = std::max(tallest, b.value_or(0) + c.spacing);
        EXPECT_NEAR(f.cv->contentSize().height(), tallest, 1e-9);
        // max_element returns the first of equal maxima, so the tallest column ties to the lowest
        // index, as shortest does.
        EXPECT_EQ(f.layout->tallestColumnInSection(0),
                  int(std::max_element(bottoms.begin(), bottoms.end(), [](auto a, auto b) { return a.value_or(0) < b.value_or(0); })
                      - bottoms.begin()));
    }
}

// In the first case section 1 starts at 304: header 44, spacing 10, items 210, spacing 10, footer
// 30; an empty section takes no room and has neither header nor footer.
TEST(BalancedColumnLayout, HeadersAndFootersFrameTheirSections)
{
    struct Case {
        const char *name;
        std::optional<double> header, footer;
        std::vector<int> counts;
        std::vector<double> sectionTops;   // y of each section's header (or its first items)
        std::vector<bool> hasHeader, hasFooter;
    };
    // Two columns of 100-point items 10 apart: a section of 3 items is 210 + 10 high.
    const std::vector<Case> cases = {
        {"header and footer", 44.0, 30.0, {3, 2}, {0, 44 + 10 + 220 + 30}, {true, true}, {true, true}},
        {"header only", 44.0, {}, {3, 2}, {0, 44 + 10 + 220}, {true, true}, {false, false}},
        {"header of no height", 0.0, {}, {3}, {0}, {true}, {false}},
        {"footer only", {}, 30.0, {3, 1}, {0, 250}, {false, false}, {true, true}},
        {"an empty section between", 44.0, 30.0, {3, 0, 2}, {0, 304, 304}, {true, false, true}, {true, false, true}},
        {"neither", {}, {}, {2, 2}, {0, 110}, {false, false}, {false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Grid grid;
        grid.counts = c.counts;
        grid.headerHeight = c.header;
        grid.footerHeight = c.footer;
        grid.itemHeight = [](const IndexPath &) { return 100.0; };
        Fixture f(grid, 320, 2000);
        f.layout->setCellWidth(147);
        f.layout->setInterItemSpacingY(10);
        f.layout->invalidateLayout();
        f.cv->layoutIfNeeded();

        for (size_t s = 0; s < c.counts.size(); ++s) {
            SCOPED_TRACE(s);
            // Headers are asked for at item 0 and footers at the section's last item, which is -1
            // for an empty section.
            const auto header = f.layout->layoutAttributesForSupplementaryViewOfKind(YBCollectionViewBalancedColumnHeaderKind, {int(s), 0});
            const auto footer = f.layout->layoutAttributesForSupplementaryViewOfKind(YBCollectionViewBalancedColumnFooterKind,
                                                                                    {int(s), c.counts[s] - 1});
            ASSERT_EQ(header.has_value(), c.hasHeader[s]);
            ASSERT_EQ(footer.has_value(), c.hasFooter[s]);
            if (c.counts[s] == 0)
                continue;
            // A header of no height adds no spacing below it.
            const double headerRoom = header && header->frame.height() > 0 ? header->frame.height() + 10 : 0;
            if (header) {
                EXPECT_EQ(header->frame, QRectF(0, c.sectionTops[s], 320, *c.header)) << "spans the width at the section's top";
                EXPECT_EQ(header->kind, YBCollectionViewBalancedColumnHeaderKind);
            }
            // With two columns the first two items share the first row.
            EXPECT_EQ(f.item(0, int(s)).y(), c.sectionTops[s] + headerRoom) << "first row under the header";
            if (c.counts[s] > 1) {
                EXPECT_EQ(f.item(1, int(s)).y(), c.sectionTops[s] + headerRoom);
            }
            if (footer) {
                double lowest = 0;
                for (int j = 0; j < c.counts[s]; ++j)
                    lowest = std::max(lowest, f.item(j, int(s)).bottom());
                // The footer spans the width, one spacing under the lowest item of the section.
                EXPECT_EQ(footer->frame, QRectF(0, lowest + 10, 320, *c.footer)) << "one spacing under the tallest column";
            }
        }
        // The content ends with the lowest column or footer of any section.
        const int last = int(c.counts.size()) - 1;
        // The expected height is the greatest of every column height and footer bottom across
        // sections.
        double expectedHeight = 0;
        for (size_t s = 0; s < c.counts.size(); ++s) {
            for (int k = 0; k < f.layout->sectionColumnCount(int(s)); ++k)
                expectedHeight = std::max(expectedHeight, f.layout->heightForColumnInSection(k, int(s)));
            if (const auto footer = f.layout->layoutAttributesForSupplementaryViewOfKind(YBCollectionViewBalancedColumnFooterKind,
                                                                                         {int(s), c.counts[s] - 1}))
                expectedHeight = std::max(expectedHeight, footer->frame.bottom());
        }
        EXPECT_EQ(f.cv->contentSize().height(), expectedHeight);
        if (c.footer) {
            EXPECT_EQ(f.cv->contentSize().height(), f.layout->bottomYOfSection(last)) << "the last footer ends the content";
        }
        // Header views are asked for only when the delegate gives a header height, even one of
        // zero.
        EXPECT_EQ(grid.headersMade > 0, c.header.has_value()) << "header views were asked for";
    }
}

// With no height from the delegate an item is as tall as it is wide, so the second row starts at
// 147 plus the default spacing of 5.
TEST(BalancedColumnLayout, WithoutAnItemHeightItemsAreSquare)
{
    Grid grid;
    grid.counts = {4};
    Fixture f(grid, 320);
    f.layout->setCellWidth(147);
    f.cv->layoutIfNeeded();
    EXPECT_EQ(f.item(0).size(), QSizeF(147, 147));
    EXPECT_EQ(f.item(2).y(), 147 + 5);
}

// A column's height is its lowest bottom plus one spacing: column 0 ends at 75, so 80, and column
// 1 at 80, so 85.
TEST(BalancedColumnLayout, ColumnMeasuresOfTheLastPreparation)
{
    Grid grid;
    grid.counts = {3};
    std::map<int, double> heights{{0, 50}, {1, 80}, {2, 20}};
    grid.itemHeight = [&](const IndexPath &ip) { return heights[ip.row]; };
    Fixture f(grid, 320);
    f.layout->setCellWidth(147);
    f.cv->layoutIfNeeded();
    // Column 0: item 0 (0..50) then item 2 (55..75); column 1: item 1 (0..80).
    EXPECT_EQ(f.layout->lastAttributesInColumnInSection(0, 0)->indexPath, (IndexPath{0, 2}));
    EXPECT_EQ(f.layout->heightForColumnInSection(0, 0), 80.0);
    EXPECT_EQ(f.layout->heightForColumnInSection(1, 0), 85.0);
    EXPECT_EQ(f.layout->shortestColumnInSection(0), 0);
    EXPECT_EQ(f.layout->tallestColumnInSection(0), 1);
    EXPECT_EQ(f.layout->bottomYOfSection(0), 85.0);
    // Column 2 does not exist with two columns, nor does section 1 with one section.
    EXPECT_FALSE(f.layout->lastAttributesInColumnInSection(2, 0).has_value());
    EXPECT_FALSE(f.layout->lastAttributesInColumnInSection(0, 1).has_value());

    const auto item2 = *f.layout->layoutAttributesForItemAtIndexPath({0, 2});
    EXPECT_EQ(f.layout->columnForAttributesInSection(item2, 0), 0);
    // Moving item 2 by hand: column 0 then ends at item 0's 50, so 55; column 1 keeps 85, since
    // item 2's bottom of 75 is above 80.
    f.layout->removeAttributesFromColumnInSection(item2, 0, 0);
    EXPECT_EQ(f.layout->columnForAttributesInSection(item2, 0), YBCollectionViewBalancedColumnLayout::NotFound);
    EXPECT_EQ(f.layout->heightForColumnInSection(0, 0), 55.0) << "the height comes from what the column holds now";
    f.layout->addAttributesToColumnInSection(item2, 1, 0);
    EXPECT_EQ(f.layout->columnForAttributesInSection(item2, 0), 1);
    EXPECT_EQ(f.layout->heightForColumnInSection(1, 0), 85.0) << "item 2 lies above item 1's bottom edge";
}

// Two sections of ten 100-point rows in a 300-point view, so each section scrolls past the
// viewport.
TEST(BalancedColumnLayout, StickyHeadersStayOnTopWhileTheirSectionScrolls)
{
    Grid grid;
    grid.counts = {20, 20};
    grid.headerHeight = 44;
    grid.itemHeight = [](const IndexPath &) { return 100.0; };
    Fixture f(grid, 320, 300);
    f.layout->setCellWidth(147);
    f.layout->setStickyHeader(true);
    f.cv->layoutIfNeeded();
    const double end0 = f.layout->bottomYOfSection(0);

    const auto headerAt = [&](qreal offset, int section) {
        f.cv->setContentOffset({0, offset});
        for (const auto &a : f.layout->layoutAttributesForElementsInRect(f.cv->visibleContentRect()))
            if (a.kind == YBCollectionViewBalancedColumnHeaderKind && a.indexPath.section == section)
                return std::optional(a);
        return std::optional<CollectionViewLayoutAttributes>();
    };
    auto h = headerAt(400, 0);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->frame, QRectF(0, 400, 320, 44)) << "pinned to the top edge";
    // A pinned header is raised above the cells.
    EXPECT_EQ(h->zIndex, 1024);
    h = headerAt(end0 - 20, 0);
    ASSERT_TRUE(h);
    // Near the section's end the header's bottom meets that end instead of the top edge.
    EXPECT_EQ(h->frame.y(), end0 - 44) << "pushed up by the end of its section";
    h = headerAt(0, 1);
    ASSERT_TRUE(h) << "every header is answered, wherever it lies";
    // The next section's header sits where section 0 ends, even when asked for at offset 0.
    EXPECT_EQ(h->frame.y(), end0);
    // With sticky headers every bounds change, even to the same rectangle, needs a new layout.
    EXPECT_TRUE(f.layout->shouldInvalidateLayoutForBoundsChange(QRectF(0, 0, 320, 300), QRectF(0, 0, 320, 300)));

    f.layout->setStickyHeader(false);
    h = headerAt(400, 0);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->frame.y(), 0) << "not sticky: the header scrolls away";
    EXPECT_EQ(h->zIndex, 0);
    // Without them a scroll at the same width keeps the layout.
    EXPECT_FALSE(f.layout->shouldInvalidateLayoutForBoundsChange(QRectF(0, 0, 320, 300), QRectF(0, 50, 320, 250)));
}

TEST(BalancedColumnLayout, AWidthChangeReflowsTheColumnsAndAScrollDoesNot)
{
    Grid grid;
    grid.counts = {40};
    int asked = 0;
    // Each height request is counted, to tell a full re-measure from a kept layout.
    grid.itemHeight = [&](const IndexPath &ip) { ++asked; return 100.0 + ip.row % 5 * 20; };
    Fixture f(grid, 320);
    f.layout->setCellWidth(147);
    f.cv->layoutIfNeeded();
    EXPECT_EQ(f.layout->sectionColumnCount(0), 2);
    asked = 0;

    f.cv->setContentOffset({0, 500});
    f.cv->layoutIfNeeded();
    EXPECT_EQ(asked, 0) << "a scroll keeps the layout";

    f.cv->setFrame(QRectF(0, 0, 640, 600));
    f.cv->layoutIfNeeded();
    EXPECT_EQ(asked, 40) << "a new width measures every item again";
    // 640 points fit four 147-point columns, so the first row holds items 0 to 3.
    EXPECT_EQ(f.layout->sectionColumnCount(0), 4);
    EXPECT_EQ(f.item(3).y(), 0);
    EXPECT_EQ(f.cv->contentSize().width(), 640);
    for (CollectionViewCell *cell : f.cv->visibleCells())
        EXPECT_EQ(cell->frame(), f.item(f.cv->indexPathForCell(cell)->row)) << "cells moved to the new columns";

    // Setting the cell width it already has leaves the layout valid; a new value invalidates it.
    f.layout->setCellWidth(147);
    EXPECT_TRUE(f.layout->isValid()) << "the same width changes nothing";
    f.layout->setCellWidth(200);
    EXPECT_FALSE(f.layout->isValid());
}

TEST(BalancedColumnLayout, AnUpdateBatchRecordsTheReloadedItemsWhichStayPut)
{
    Grid grid;
    grid.counts = {6};
    Fixture f(grid, 320);
    // The reload moves item 2 to 3, and only its after-path is kept; the delete is not recorded.
    f.layout->prepareForCollectionViewUpdates({{CollectionUpdateAction::Reload, IndexPath{0, 2}, IndexPath{0, 3}},
                                               {CollectionUpdateAction::Delete, IndexPath{0, 4}, std::nullopt}});
    ASSERT_TRUE(f.layout->reloadIndexPaths());
    EXPECT_EQ(*f.layout->reloadIndexPaths(), (std::vector<IndexPath>{{0, 3}}));
    const auto reloaded = f.layout->initialLayoutAttributesForAppearingItemAtIndexPath({0, 3});
    ASSERT_TRUE(reloaded);
    // A reloaded item starts at its final frame and fully opaque.
    EXPECT_EQ(reloaded->frame, f.item(3));
    EXPECT_EQ(reloaded->alpha, 1.0);
    EXPECT_FALSE(f.layout->initialLayoutAttributesForAppearingItemAtIndexPath({0, 1})) << "appears where it ends up";
    // A deleted item ends fully opaque.
    EXPECT_EQ(f.layout->finalLayoutAttributesForDisappearingItemAtIndexPath({0, 4})->alpha, 1.0);
    f.layout->finalizeCollectionViewUpdates();
    EXPECT_FALSE(f.layout->reloadIndexPaths());

    // A batch through the collection view leaves the list dropped and the layout prepared afresh.
    grid.counts = {5};
    f.cv->performBatchUpdates([&] { f.cv->deleteItemsAtIndexPaths({{0, 1}}); });
    EXPECT_FALSE(f.layout->reloadIndexPaths());
    // Five items remain, so only rows 0 to 4 have attributes.
    EXPECT_FALSE(f.layout->layoutAttributesForItemAtIndexPath({0, 5}));
    EXPECT_TRUE(f.layout->layoutAttributesForItemAtIndexPath({0, 4}));
}

// With no data source or delegate the layout yields zero content height and no elements, and
// out-of-range sections and unknown kinds give zero or nothing.
TEST(BalancedColumnLayout, WithoutADelegateOrSectionsNothingFails)
{
    Window window;
    window.resize(300, 300);
    auto *layout = new YBCollectionViewBalancedColumnLayout;
    auto *cv = new CollectionView(layout, &window);
    cv->setFrame(QRectF(0, 0, 300, 300));
    window.show();
    cv->layoutIfNeeded();
    EXPECT_EQ(cv->contentSize(), QSizeF(300, 0));
    EXPECT_TRUE(layout->layoutAttributesForElementsInRect(QRectF(0, 0, 300, 300)).empty());
    EXPECT_EQ(layout->shortestColumnInSection(3), 0);
    EXPECT_EQ(layout->bottomYOfSection(-1), 0);
    EXPECT_FALSE(layout->layoutAttributesForSupplementaryViewOfKind(QStringLiteral("other"), {0, 0}));
}
