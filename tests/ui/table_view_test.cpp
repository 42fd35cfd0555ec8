// The table keeps only the rows on screen alive, asks each height once until the row is reloaded,
// places rows by the sum of the heights above them and answers clicks with the row's index path.
#include "support/test_app.h"

#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"

#include <QPaintEvent>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace ui;
using lumaret::test::outputPath;

namespace {

class CountingCell : public TableViewCell {
public:
    CountingCell(int *made, int *reused)
        : TableViewCell(TableViewCellStyle::Default, QStringLiteral("Row"))
        , m_reused(reused)
    {
        ++*made;
    }
    void prepareForReuse() override
    {
        TableViewCell::prepareForReuse();
        ++*m_reused;
    }

private:
    int *m_reused;
};

// A long single-section list whose rows have three different heights.
struct LongList : TableViewDataSource, TableViewDelegate {
    int rows = 10000;
    std::vector<int> heightAsks = std::vector<int>(size_t(rows), 0);
    int made = 0, reused = 0;
    std::vector<IndexPath> selected;
    bool editable = false;
    std::vector<int> model;

    LongList()
    {
        for (int i = 0; i < rows; ++i)
            model.push_back(i);
    }
    static qreal heightOf(int row) { return 40 + (row % 3) * 15; }

    int tableViewNumberOfRowsInSection(TableView *, int) override { return int(model.size()); }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        auto *cell = tv->dequeueReusableCell(QStringLiteral("Row"), ip);
        cell->textLabel()->setText(QStringLiteral("Row %1").arg(model[size_t(ip.row)]));
        return cell;
    }
    qreal tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &ip) override
    {
        ++heightAsks[size_t(model[size_t(ip.row)])];
        return heightOf(model[size_t(ip.row)]);
    }
    void tableViewDidSelectRowAtIndexPath(TableView *, const IndexPath &ip) override { selected.push_back(ip); }
    bool tableViewCanEditRowAtIndexPath(TableView *, const IndexPath &) override { return editable; }
    void tableViewCommitEditingStyleForRowAtIndexPath(TableView *tv, TableViewCellEditingStyle, const IndexPath &ip) override
    {
        model.erase(model.begin() + ip.row);
        tv->deleteRowsAtIndexPaths({ip});
    }
};

struct Fixture {
    LongList list;
    Window window;
    TableView *table = new TableView;

    Fixture()
    {
        table->registerClass(QStringLiteral("Row"), [this] { return new CountingCell(&list.made, &list.reused); });
        table->setDataSource(&list);
        table->setDelegate(&list);
        window.resize(400, 600);
        window.addSubview(table);
        table->setFrame(QRectF(0, 0, 400, 600));
        window.show();
        table->layoutIfNeeded();
    }
    int maxVisible() const { return int(600 / 40) + 2; }
    qreal topOf(int row) const
    {
        qreal y = 0;
        for (int i = 0; i < row; ++i)
            y += LongList::heightOf(i);
        return y;
    }
};

} // namespace

TEST(TableView, TenThousandRowsKeepOnlyVisibleCellsAndAskEachHeightOnce)
{
    Fixture f;
    const auto visible = f.table->indexPathsForVisibleRows();
    ASSERT_FALSE(visible.empty());
    EXPECT_EQ(visible.front(), (IndexPath{0, 0}));
    EXPECT_LE(int(visible.size()), f.maxVisible());
    EXPECT_LE(f.table->liveCellCount(), f.maxVisible());
    EXPECT_EQ(f.table->contentSize().height(), f.topOf(10000));
    for (int asks : f.list.heightAsks)
        ASSERT_EQ(asks, 1);

    // Scroll the whole way down in steps, as the wheel would.
    for (qreal y = 0; y < f.table->contentSize().height(); y += 450)
        f.table->setContentOffset(QPointF(0, y));
    f.table->scrollToRowAtIndexPath({0, 9999}, TableViewScrollPosition::Bottom, false);
    EXPECT_EQ(f.table->indexPathsForVisibleRows().back(), (IndexPath{0, 9999}));
    EXPECT_LE(f.table->liveCellCount(), f.maxVisible()) << "cells scrolled off are reused, not kept";
    EXPECT_LE(f.list.made, f.maxVisible());
    EXPECT_GT(f.list.reused, 1000);
    for (int asks : f.list.heightAsks)
        ASSERT_EQ(asks, 1) << "scrolling asks no height again";

    // The cells on screen show their own rows, where the heights above put them.
    for (TableViewCell *cell : f.table->visibleCells()) {
        const IndexPath ip = *f.table->indexPathForCell(cell);
        EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("Row %1").arg(ip.row));
        EXPECT_EQ(cell->frame().top(), f.topOf(ip.row));
        EXPECT_EQ(cell->frame().height(), LongList::heightOf(ip.row));
    }

    // Reloading a row asks its height again, and only its.
    f.table->reloadRowsAtIndexPaths({{0, 5000}});
    EXPECT_EQ(f.list.heightAsks[5000], 2);
    EXPECT_EQ(std::count(f.list.heightAsks.begin(), f.list.heightAsks.end(), 2), 1);
}

TEST(TableView, AReloadGivesEachRowOnScreenTheCellItHad)
{
    Fixture f;
    f.table->setContentOffset(QPointF(0, f.topOf(120)));
    f.table->layoutIfNeeded();
    std::map<IndexPath, TableViewCell *> before;
    for (const IndexPath &ip : f.table->indexPathsForVisibleRows())
        before[ip] = f.table->cellForRowAtIndexPath(ip);
    ASSERT_GT(before.size(), 3u);
    const int made = f.list.made;

    // A row set up again in its own cell keeps what that cell had worked out for it (its text's lines).
    f.table->reloadData();
    for (const auto &[ip, cell] : before) {
        EXPECT_EQ(f.table->cellForRowAtIndexPath(ip), cell) << "row " << ip.row;
        EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("Row %1").arg(ip.row));
        EXPECT_TRUE(cell->isVisible());
    }
    EXPECT_EQ(f.list.made, made) << "no cell is made for a reload";

    // Rows that moved up by one take whichever cells are free, each showing its own row.
    f.list.model.erase(f.list.model.begin());
    f.table->reloadData();
    for (TableViewCell *cell : f.table->visibleCells()) {
        const IndexPath ip = *f.table->indexPathForCell(cell);
        EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("Row %1").arg(f.list.model[size_t(ip.row)]));
    }
}

// A reload lays the same rows out again without taking their cells off the screen in between (no hide
// and show, which costs every cell's widgets a round of events), and the cells it gave out to no row are
// hidden: no stale row is left showing where the list ended.
TEST(TableView, AReloadKeepsReusedCellsShownAndHidesTheOnesLeftOver)
{
    Fixture f;
    struct HideCounter : QObject {
        int hides = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            hides += e->type() == QEvent::Hide;
            return false;
        }
    } counter;
    const std::vector<TableViewCell *> shown = f.table->visibleCells();
    ASSERT_GT(shown.size(), 5u);
    for (TableViewCell *cell : shown)
        cell->installEventFilter(&counter);

    f.table->reloadData();
    EXPECT_EQ(counter.hides, 0);
    EXPECT_EQ(f.table->visibleCells(), shown);

    f.list.model.resize(3);
    f.table->reloadData();
    ASSERT_EQ(f.table->visibleCells().size(), 3u);
    int showing = 0;
    for (TableViewCell *cell : f.table->documentView()->findChildren<TableViewCell *>(Qt::FindDirectChildrenOnly))
        showing += cell->isVisible();
    EXPECT_EQ(showing, 3) << "only the three rows' cells are on screen";
    for (TableViewCell *cell : f.table->visibleCells())
        EXPECT_EQ(cell->textLabel()->text(), QStringLiteral("Row %1").arg(f.table->indexPathForCell(cell)->row));
}

// A form's fixed rows: cells without a reuse identifier that the data source keeps and gives back on every
// reload. They stay alive and shown through reloads (a footer that changes needs one); cells without an
// identifier that are not given back are freed, as before.
TEST(TableView, FixedCellsGivenBackOnAReloadStayAliveAndShown)
{
    struct Form : TableViewDataSource {
        std::vector<QPointer<TableViewCell>> cells;
        QString footer;
        bool giveBack = true;
        int tableViewNumberOfRowsInSection(TableView *, int) override { return int(cells.size()); }
        TableViewCell *tableViewCellForRowAtIndexPath(TableView *, const IndexPath &ip) override
        {
            return giveBack ? cells[size_t(ip.row)].data() : new TableViewCell;
        }
        QString tableViewTitleForFooterInSection(TableView *, int) override { return footer; }
    } form;
    for (int i = 0; i < 3; ++i)
        form.cells.emplace_back(new TableViewCell);
    Window window;
    auto *table = new TableView(TableViewStyle::Grouped);
    table->setDataSource(&form);
    window.resize(400, 600);
    window.addSubview(table);
    table->setFrame(QRectF(0, 0, 400, 600));
    window.show();
    table->layoutIfNeeded();
    for (const QString &footer : {QStringLiteral("A notice under the rows"), QString(), QStringLiteral("Again")}) {
        form.footer = footer;
        table->reloadData();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<TableViewCell> &cell : form.cells) {
            ASSERT_TRUE(cell) << "a cell the data source keeps was freed";
            EXPECT_TRUE(cell->isVisible());
        }
    }
    // Cells the data source no longer gives back are freed.
    form.giveBack = false;
    const std::vector<QPointer<TableViewCell>> kept = form.cells;
    table->reloadData();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const QPointer<TableViewCell> &cell : kept)
        EXPECT_FALSE(cell);
    form.cells.clear();
}

TEST(TableView, ScrollsARowToTheRequestedPosition)
{
    Fixture f;
    struct Case {
        int row;
        TableViewScrollPosition position;
    };
    for (const Case &c : {Case{5000, TableViewScrollPosition::Top}, Case{7001, TableViewScrollPosition::Middle},
                          Case{123, TableViewScrollPosition::Bottom}, Case{4000, TableViewScrollPosition::None}}) {
        f.table->scrollToRowAtIndexPath({0, c.row}, c.position, false);
        const QRectF r = f.table->rectForRowAtIndexPath({0, c.row});
        const qreal y = f.table->contentOffset().y();
        EXPECT_EQ(r.top(), f.topOf(c.row));
        switch (c.position) {
        case TableViewScrollPosition::Top: EXPECT_EQ(y, r.top()); break;
        case TableViewScrollPosition::Middle: EXPECT_NEAR(y + 300, r.center().y(), 0.5); break;
        case TableViewScrollPosition::Bottom: EXPECT_EQ(y + 600, r.bottom()); break;
        case TableViewScrollPosition::None: EXPECT_TRUE(r.top() >= y && r.bottom() <= y + 600); break;
        }
        ASSERT_NE(f.table->cellForRowAtIndexPath({0, c.row}), nullptr) << "row " << c.row << " is on screen";
    }
    // Past the end the offset stops at the last row.
    f.table->scrollToRowAtIndexPath({0, 9999}, TableViewScrollPosition::Top, false);
    EXPECT_EQ(f.table->contentOffset().y(), f.table->contentSize().height() - 600);
}

TEST(TableView, AClickSelectsTheRowUnderThePointer)
{
    Fixture f;
    f.table->scrollToRowAtIndexPath({0, 300}, TableViewScrollPosition::Top, false);
    TableViewCell *cell = f.table->cellForRowAtIndexPath({0, 302});
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_EQ(f.list.selected.size(), 1u);
    EXPECT_EQ(f.list.selected.front(), (IndexPath{0, 302}));
    EXPECT_EQ(f.table->indexPathForSelectedRow(), (IndexPath{0, 302}));
    EXPECT_TRUE(cell->isSelected());

    f.table->deselectRowAtIndexPath({0, 302}, true);
    EXPECT_FALSE(cell->isSelected());
    EXPECT_FALSE(f.table->indexPathForSelectedRow().has_value());
}

TEST(TableView, DeletingARowThroughEditingKeepsTheOtherHeights)
{
    Fixture f;
    f.list.editable = true;
    f.table->setEditing(true);
    TableViewCell *cell = f.table->cellForRowAtIndexPath({0, 1});
    ASSERT_NE(cell, nullptr);
    // The row's minus control reveals Delete; Delete commits.
    auto buttons = cell->findChildren<Control *>();
    ASSERT_GE(buttons.size(), 2);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    EXPECT_EQ(f.list.model.size(), 9999u);
    EXPECT_EQ(f.table->numberOfRowsInSection(0), 9999);
    EXPECT_EQ(f.list.model[1], 2);
    EXPECT_EQ(f.table->rectForRowAtIndexPath({0, 1}).height(), LongList::heightOf(2));
    for (int asks : f.list.heightAsks)
        ASSERT_EQ(asks, 1) << "rows that stayed keep their heights";
}

TEST(TableView, EmptyViewShowsWhileThereAreNoRows)
{
    Fixture f;
    auto *empty = new View;
    f.table->setEmptyView(empty);
    EXPECT_FALSE(empty->isVisible());
    f.list.model.clear();
    f.table->reloadData();
    EXPECT_TRUE(empty->isVisible());
    EXPECT_TRUE(f.table->visibleCells().empty());
    f.list.model = {1, 2};
    f.table->reloadData();
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(f.table->visibleCells().size(), 2u);
}

namespace {

// Counts the pixels a widget is asked to repaint.
struct PaintedArea : QObject {
    qint64 pixels = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                pixels += qint64(r.width()) * r.height();
        return false;
    }
};

} // namespace

// A scroll step copies the rows that stay in view and paints only those that come in; what the window
// then shows is exactly what painting it afresh shows, with the scroll bar in place, whichever way and
// however far the table moves. Under a see-through bar laid over the table nothing can be copied, and
// the table is painted whole, as right as ever.
TEST(TableView, AScrollStepPaintsOnlyWhatComesInAndLeavesNothingStale)
{
    Fixture f;
    f.table->setShowsVerticalScrollIndicator(true);
    f.table->reloadData();
    f.table->layoutIfNeeded();
    QTest::qWait(50);
    PaintedArea painted;
    f.table->installEventFilter(&painted);
    const qint64 whole = qint64(f.table->width()) * f.table->height();

    const struct {
        const char *name;
        qreal by;
        bool wheel;
    } steps[] = {{"a wheel notch down", 120, true}, {"a small step", 37, true},     {"back up", -50, true},
                 {"a page", 580, false},             {"more than a page", 2000, false}, {"up past a row's seams", -333, false},
                 {"a step of half a point", 0.5, false}};
    for (bool overlaid : {false, true}) {
        if (overlaid) {
            auto *bar = new View;
            bar->setBackgroundColor(QColor(40, 40, 200, 120));
            f.window.addSubview(bar);
            bar->setFrame(QRectF(0, 0, 400, 60));
            QTest::qWait(20);
        }
        for (const auto &s : steps) {
            SCOPED_TRACE(std::string(s.name) + (overlaid ? ", under a bar" : ""));
            painted.pixels = 0;
            f.table->setContentOffset(f.table->contentOffset() + QPointF(0, s.by));
            f.table->layoutIfNeeded();
            QCoreApplication::sendPostedEvents(&f.window, QEvent::UpdateRequest);
            if (!overlaid && s.wheel) {
                EXPECT_LT(painted.pixels, whole / 2) << "a wheel step repaints only the rows that came in";
            }
            QCoreApplication::processEvents();
            const QImage shown = f.window.windowHandle()->screen()->grabWindow(f.window.winId()).toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            const QImage fresh = f.window.grab().toImage().convertToFormat(QImage::Format_RGB32);
            ASSERT_EQ(shown.size(), fresh.size());
            int differing = 0;
            for (int y = 0; y < fresh.height(); ++y)
                for (int x = 0; x < fresh.width(); ++x)
                    differing += shown.pixel(x, y) != fresh.pixel(x, y);
            if (differing) {
                shown.save(outputPath(QStringLiteral("scroll-step-shown.png")));
                fresh.save(outputPath(QStringLiteral("scroll-step-fresh.png")));
            }
            EXPECT_EQ(differing, 0);
        }
    }
}
