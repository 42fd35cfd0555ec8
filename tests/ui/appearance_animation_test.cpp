// The kit's look follows the shared appearance live; refresh by the desktop's gestures; a collection
// view reuses cells over any layout; animations interpolate for their duration when switched on.
#include "support/event_counter.h"
#include "support/stepped_animation_clock.h"
#include "support/test_app.h"

#include "platform/ui/animation.h"
#include "platform/ui/appearance.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/window.h"
#include "platform/views/navigation_progress_bar.h"
#include "platform/views/tip_bubble.h"
#include "platform/views/toolbar_drawer.h"

#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <set>

using namespace ui;

namespace {

class Rows : public TableViewController {
public:
    int count = 50;
    int refreshes = 0;

protected:
    void viewDidLoad() override
    {
        tableView()->registerClass<TableViewCell>(QStringLiteral("Cell"));
        auto *rc = new RefreshControl;
        rc->addAction(ControlEvent::ValueChanged, [this] { ++refreshes; });
        setRefreshControl(rc);
    }
    int tableViewNumberOfRowsInSection(TableView *, int) override { return count; }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        auto *cell = tv->dequeueReusableCell(QStringLiteral("Cell"), ip);
        cell->textLabel()->setText(QStringLiteral("Row %1").arg(ip.row));
        return cell;
    }
};

struct Shell {
    Window window;
    Rows *rows = new Rows;
    NavigationController *nav = new NavigationController(rows);
    Shell()
    {
        rows->setTitle(QStringLiteral("Rows"));
        window.resize(360, 640);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
    }
};

QColor pixel(QWidget *w, QPoint p)
{
    const QImage img = w->grab().toImage();
    return img.pixelColor(p * img.devicePixelRatio());
}

} // namespace

TEST(Appearance, ASchemeAppliedInOneBatchRecoloursOpenScreensAtOnce)
{
    Shell s;
    TableViewCell *cell = s.rows->tableView()->cellForRowAtIndexPath({0, 3});
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(pixel(cell, {cell->width() - 5, 5}), QColor(Qt::white));
    EXPECT_EQ(pixel(s.nav->navigationBar(), {3, 3}), QColor(247, 247, 247));

    QSignalSpy changed(&Appearance::shared(), &Appearance::changed);
    {
        Appearance::Batch batch;
        Appearance::shared().setColor(appearance::TableCellBackgroundColor, QColor(32, 32, 32));
        Appearance::shared().setColor(appearance::TableCellTextColor, QColor(230, 230, 230));
        Appearance::shared().setColor(appearance::NavigationBarBarTintColor, QColor(20, 40, 60));
        EXPECT_EQ(changed.count(), 0) << "nothing is redrawn half-way through a scheme";
    }
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(pixel(cell, {cell->width() - 5, 5}), QColor(32, 32, 32));
    EXPECT_EQ(cell->textLabel()->textColor(), QColor(230, 230, 230));
    EXPECT_EQ(pixel(s.nav->navigationBar(), {3, 3}), QColor(20, 40, 60));
    EXPECT_EQ(s.nav->navigationBar()->titleLabel()->textColor(), QColor(Qt::white)) << "a dark bar gets a light title";

    // A colour set on the view itself wins over the appearance.
    cell->setBackgroundColor(QColor(200, 0, 0));
    EXPECT_EQ(pixel(cell, {cell->width() - 5, 5}), QColor(200, 0, 0));
    Appearance::shared().reset(appearance::TableCellBackgroundColor);
    EXPECT_EQ(pixel(cell, {cell->width() - 5, 5}), QColor(200, 0, 0));
}

TEST(RefreshControl, F5AndAWheelPullPastTheTopAskForARefreshOnceAndF5AgainStartsItAnew)
{
    Shell s;
    TableView *table = s.rows->tableView();
    RefreshControl *rc = s.rows->refreshControl();
    ASSERT_NE(rc, nullptr);
    QTest::keyClick(table, Qt::Key_F5);
    EXPECT_EQ(s.rows->refreshes, 1);
    EXPECT_TRUE(rc->isRefreshing());
    EXPECT_TRUE(rc->isVisible());
    EXPECT_EQ(table->contentInset().top, RefreshControl::Height);
    // F5 while it refreshes asks for it anew: a load waiting on a silent board is not waited out.
    QTest::keyClick(table, Qt::Key_F5);
    EXPECT_EQ(s.rows->refreshes, 2) << "F5 during a refresh did not start it anew";
    EXPECT_TRUE(rc->isRefreshing());
    rc->endRefreshing();
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_FALSE(rc->isVisible());

    // A held key's repeats ask nothing more, through the window's shortcut or the view's own keys, even
    // once the load has ended; Ctrl+R the same.
    s.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window)) << "the window's shortcuts answer only in the active window";
    for (int repeat = 0; repeat < 3; ++repeat) {
        QTest::simulateEvent(table, true, Qt::Key_F5, Qt::NoModifier, QString(), true);
        QKeyEvent held(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier, QString(), true);
        QCoreApplication::sendEvent(table, &held);
    }
    EXPECT_EQ(s.rows->refreshes, 2) << "a held key refreshed again";
    QKeyEvent ctrlR(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier);
    QCoreApplication::sendEvent(table, &ctrlR);
    EXPECT_EQ(s.rows->refreshes, 3) << "Ctrl+R did not refresh";
    rc->endRefreshing();

    auto wheelUp = [&] {
        QWheelEvent ev(QPointF(100, 100), table->mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(table, &ev);
    };
    wheelUp();
    EXPECT_EQ(s.rows->refreshes, 3) << "one notch at the top is not yet a pull";
    wheelUp();
    EXPECT_EQ(s.rows->refreshes, 4);
}

namespace {

// One column of items of growing heights: a layout of the test's own.
class ColumnLayout : public CollectionViewLayout {
public:
    std::vector<QRectF> frames;
    int prepared = 0;
    CollectionViewLayoutAttributes attributes(int item) const
    {
        CollectionViewLayoutAttributes a;
        a.indexPath = {0, item};
        a.frame = frames[size_t(item)];
        return a;
    }
    void prepareLayout() override
    {
        ++prepared;
        frames.clear();
        qreal y = 0;
        for (int i = 0; i < collectionView()->numberOfItemsInSection(0); ++i) {
            frames.emplace_back(10, y, 100, 20 + i % 5 * 10);
            y += frames.back().height() + 4;
        }
    }
    QSizeF collectionViewContentSize() const override { return {120, frames.empty() ? 0 : frames.back().bottom()}; }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const QRectF &rect) const override
    {
        std::vector<CollectionViewLayoutAttributes> out;
        for (size_t i = 0; i < frames.size(); ++i)
            if (frames[i].intersects(rect))
                out.push_back(attributes(int(i)));
        return out;
    }
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath &ip) const override
    {
        if (ip.row < 0 || ip.row >= int(frames.size()))
            return std::nullopt;
        return attributes(ip.row);
    }
};

struct Items : CollectionViewDataSource, CollectionViewDelegate {
    int count = 2000;
    std::vector<IndexPath> selected;
    int collectionViewNumberOfItemsInSection(CollectionView *, int) override { return count; }
    CollectionViewCell *collectionViewCellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip) override
    {
        auto *cell = cv->dequeueReusableCell(QStringLiteral("Item"), ip);
        cell->setProperty("item", ip.row);
        return cell;
    }
    void collectionViewDidSelectItemAtIndexPath(CollectionView *, const IndexPath &ip) override { selected.push_back(ip); }
};

// A 400 by 600 grid of 90-point items, 10 apart, in a window of its size (four columns, six rows shown).
CollectionView *flowGrid(Window &window)
{
    window.resize(400, 600);
    auto *flow = new CollectionViewFlowLayout;
    flow->setItemSize({90, 90});
    flow->setMinimumInteritemSpacing(10);
    flow->setMinimumLineSpacing(10);
    auto *cv = new CollectionView(flow, &window);
    cv->registerClass<CollectionViewCell>(QStringLiteral("Item"));
    cv->setFrame(QRectF(0, 0, 400, 600));
    return cv;
}

} // namespace

TEST(CollectionView, AFlowGridAndACustomLayoutBothKeepOnlyVisibleItemsAlive)
{
    Window window;
    Items items;
    CollectionView *cv = flowGrid(window);
    cv->setDataSource(&items);
    cv->setDelegate(&items);
    window.show();
    cv->layoutIfNeeded();

    // Four columns of 90 fit in 400; six rows of 100 fill 600.
    EXPECT_EQ(cv->contentSize().height(), 500 * 90 + 499 * 10);
    const auto visible = cv->indexPathsForVisibleItems();
    EXPECT_EQ(visible.size(), 24u);
    EXPECT_LE(cv->liveCellCount(), 24);
    // Spare width spreads the columns: (400 - 4 * 90) / 3 between them.
    const CollectionViewCell *sixth = cv->cellForItemAtIndexPath({0, 5});
    ASSERT_NE(sixth, nullptr);
    EXPECT_EQ(sixth->frame().topLeft(), QPointF(90 + 40.0 / 3, 100));

    cv->scrollToItemAtIndexPath({0, 1500}, CollectionViewScrollPosition::CenteredVertically, false);
    CollectionViewCell *target = cv->cellForItemAtIndexPath({0, 1500});
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->property("item").toInt(), 1500);
    EXPECT_LE(cv->liveCellCount(), 28) << "cells that left the screen were reused for the new ones";
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(items.selected.size(), 1u);
    EXPECT_EQ(items.selected[0], (IndexPath{0, 1500}));
    EXPECT_TRUE(target->isSelected());

    // The same view over another layout.
    auto *column = new ColumnLayout;
    cv->setCollectionViewLayout(column);
    cv->setContentOffset({0, 0});
    cv->layoutIfNeeded();
    EXPECT_EQ(column->collectionView(), cv);
    EXPECT_GE(column->prepared, 1);
    const CollectionViewCell *fourth = cv->cellForItemAtIndexPath({0, 3});
    ASSERT_NE(fourth, nullptr);
    EXPECT_EQ(fourth->frame(), column->frames[3]);
    EXPECT_EQ(cv->contentSize().height(), column->frames.back().bottom());
    EXPECT_LE(cv->liveCellCount(), 2 * 24 + 30);
}

TEST(CollectionView, AScreenfulOfCellsIsMadeAFewRowsATurnTopRowsFirst)
{
    Window window;
    Items items;
    CollectionView *cv = flowGrid(window);
    cv->setNewCellsPerTurn(8);
    window.show();
    cv->setDataSource(&items);
    cv->layoutIfNeeded();

    // 24 items are on screen: the first turn makes the top two rows, and the rest follow without any
    // further call, a few rows a turn.
    auto madeItems = [&] {
        std::set<int> made;
        for (const IndexPath &ip : cv->indexPathsForVisibleItems())
            made.insert(ip.row);
        return made;
    };
    EXPECT_EQ(madeItems(), (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    QCoreApplication::processEvents();
    EXPECT_EQ(madeItems().size(), 8u) << "the rows made are painted on a turn of their own";
    for (int turn = 0; turn < 10 && madeItems().size() < 24; ++turn)
        QCoreApplication::processEvents();
    std::set<int> all;
    for (int i = 0; i < 24; ++i)
        all.insert(i);
    EXPECT_EQ(madeItems(), all);
    EXPECT_EQ(cv->cellForItemAtIndexPath({0, 23})->frame(), cv->layoutAttributesForItemAtIndexPath({0, 23})->frame);

    // A jump to another screen (on a later turn, as a user's scroll comes) makes its cells the same way,
    // reusing the ones that left it.
    QCoreApplication::processEvents();
    cv->scrollToItemAtIndexPath({0, 1000}, CollectionViewScrollPosition::Top, false);
    cv->layoutIfNeeded();
    EXPECT_EQ(madeItems(), (std::set<int>{1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007}));
    for (int turn = 0; turn < 10 && !cv->cellForItemAtIndexPath({0, 1023}); ++turn)
        QCoreApplication::processEvents();
    ASSERT_NE(cv->cellForItemAtIndexPath({0, 1023}), nullptr);
    EXPECT_EQ(cv->cellForItemAtIndexPath({0, 1023})->property("item").toInt(), 1023);
    EXPECT_LE(cv->liveCellCount(), 24 + 8);

    // Without a limit a screenful is made at once.
    cv->setNewCellsPerTurn(0);
    cv->reloadData();
    EXPECT_EQ(madeItems().size(), 24u);
}

TEST(Animation, RunsForItsDurationWhenOnAndAtOnceWhenOff)
{
    Window window;
    window.resize(300, 300);
    auto *v = new View(&window);
    v->setFrame(QRectF(0, 0, 50, 50));
    window.show();

    bool done = false;
    animate(0.2, [&] { v->setFrame(QRectF(200, 0, 50, 50)); v->setAlpha(0.2); }, [&](bool finished) { done = finished; });
    EXPECT_TRUE(done) << "switched off (tests): the completion runs before animate returns";
    EXPECT_EQ(v->frame(), QRectF(200, 0, 50, 50));

    // On: sampled on a clock the test moves, so a busy machine cannot hide the frames in between.
    setAnimationsEnabled(true);
    lumaret::test::SteppedAnimationClock clock;
    done = false;
    animate(0.2, [&] { v->setFrame(QRectF(0, 100, 50, 50)); }, [&](bool) { done = true; });
    EXPECT_FALSE(done);
    EXPECT_EQ(v->frame(), QRectF(200, 0, 50, 50)) << "the frame moves over the duration, not at once";
    clock.advance(100);
    EXPECT_NEAR(v->frame().x(), 100, 10) << "half-way through, half-way there";
    EXPECT_NEAR(v->frame().y(), 50, 5);
    EXPECT_FALSE(done);
    clock.advance(90);
    EXPECT_FALSE(done);
    clock.advance(10);
    EXPECT_TRUE(done);
    EXPECT_EQ(v->frame(), QRectF(0, 100, 50, 50));

    // A block that animates nothing completes after its duration on the same time, not on the wall clock.
    done = false;
    animate(0.2, [] {}, [&](bool) { done = true; });
    lumaret::test::pumpEvents(300);
    EXPECT_FALSE(done) << "no animation time has passed";
    clock.advance(190);
    EXPECT_FALSE(done);
    clock.advance(10);
    EXPECT_TRUE(done);

    // An animated push completes its callbacks after the slide.
    Window win2;
    auto *root = new ViewController;
    auto *nav = new NavigationController(root);
    win2.resize(300, 400);
    win2.setRootViewController(nav);
    win2.makeKeyAndVisible();
    auto *next = new ViewController;
    nav->pushViewController(next, true);
    EXPECT_TRUE(nav->isTransitioning());
    EXPECT_TRUE(next->isViewVisible());
    clock.advance(150);
    EXPECT_TRUE(nav->isTransitioning());
    EXPECT_NEAR(next->view()->frame().left(), 150, 15) << "the new screen is half-way in";
    clock.advance(150);
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return !nav->isTransitioning(); }));
    EXPECT_EQ(next->view()->frame().topLeft(), QPointF(0, 0));
    EXPECT_FALSE(root->isViewVisible());
    setAnimationsEnabled(false);
}

// A fade still running does not undo what is set after it: a spinner stopped (alpha 0) while its fade-in
// runs stays out of sight, and a newer fade takes over from an older, longer one.
// What closes while it still slides or fades (a sheet dismissed mid-push, a screen closed while its bar
// fades) is not called back when the animation ends: its completion would run on freed memory.
TEST(Animation, WhatClosesWhileItAnimatesIsNotCalledBackAfterwards)
{
    ui::setAnimationsEnabled(true);
    struct Off {
        ~Off() { ui::setAnimationsEnabled(false); }
    } off;
    lumaret::test::SteppedAnimationClock clock;
    auto *window = new Window;
    auto *first = new ViewController;
    first->setTitle(QStringLiteral("First"));
    auto *nav = new NavigationController(first);
    window->resize(360, 640);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    auto *second = new ViewController;
    second->setTitle(QStringLiteral("Second"));
    nav->pushViewController(second, true);
    auto *drawer = new views::ToolbarDrawer(nullptr, first->view());
    drawer->showFromNavigationBar(nav->navigationBar(), false);
    drawer->hideDrawer(true);
    auto *bar = new views::NavigationProgressBar(first->view());
    bar->showProgress();
    bar->finishProgress();
    auto *bubble = new views::TipBubble(QStringLiteral("Tip"));
    bubble->presentPointingAtRect(QRectF(10, 10, 20, 20), first->view(), views::TipBubble::Direction::Up, 200, false);
    bubble->dismissAnimated(true);
    clock.advance(100);
    ASSERT_EQ(nav->topViewController(), second);
    QPointer<NavigationController> navGone(nav);
    delete window;
    ASSERT_TRUE(navGone.isNull());
    // The animations' time runs out with their views and controllers gone.
    clock.advance(2000);
    lumaret::test::pumpEvents(50);
}

TEST(Animation, AnAlphaSetAfterAFadeBeganIsTheOneThatStays)
{
    Window window;
    window.resize(300, 300);
    auto *spinner = new View(&window);
    spinner->setFrame(QRectF(0, 0, 50, 50));
    spinner->setAlpha(0);
    auto *badge = new View(&window);
    badge->setFrame(QRectF(100, 0, 50, 50));
    window.show();
    setAnimationsEnabled(true);
    lumaret::test::SteppedAnimationClock clock;

    bool faded = false;
    animate(0.2, [&] { spinner->setAlpha(1); }, [&](bool) { faded = true; });
    clock.advance(80);
    ASSERT_GT(spinner->alpha(), 0.0);
    ASSERT_LT(spinner->alpha(), 1.0) << "the fade-in is under way";
    spinner->setAlpha(0);   // the page came in while the spinner faded in
    EXPECT_EQ(spinner->alpha(), 0.0);

    bool longDone = false, shortDone = false;
    animate(1.0, [&] { badge->setAlpha(0); }, [&](bool) { longDone = true; });
    clock.advance(48);
    ASSERT_LT(badge->alpha(), 1.0) << "the long fade-out is under way";
    animate(0.1, [&] { badge->setAlpha(1); }, [&](bool) { shortDone = true; });
    clock.advance(112);
    ASSERT_TRUE(faded && shortDone);
    EXPECT_EQ(spinner->alpha(), 0.0);
    EXPECT_EQ(badge->alpha(), 1.0);
    std::vector<qreal> later;
    for (int frame = 0; frame < 100 && !longDone; ++frame) {
        clock.advance(16);
        later.push_back(badge->alpha());
    }
    ASSERT_TRUE(longDone);
    EXPECT_GT(later.size(), 40u) << "the older fade still had most of its second to run";
    EXPECT_EQ(*std::min_element(later.begin(), later.end()), 1.0) << "the older fade went on changing the alpha";
    EXPECT_EQ(spinner->alpha(), 0.0);
    setAnimationsEnabled(false);
}

TEST(CollectionView, AnOpaqueGridSparesTheViewsBeneathItAndASeeThroughOneShowsThem)
{
    Window window;
    window.resize(400, 600);
    auto *under = new View(QRectF(0, 0, 400, 600), &window);
    under->setBackgroundColor(Qt::red);
    Items items;
    items.count = 3;
    auto *flow = new CollectionViewFlowLayout;
    flow->setItemSize({90, 90});
    auto *cv = new CollectionView(flow, under);
    cv->registerClass<CollectionViewCell>(QStringLiteral("Item"));
    cv->setFrame(QRectF(0, 0, 400, 600));
    cv->setBackgroundColor(Qt::black);
    cv->setDataSource(&items);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    cv->layoutIfNeeded();
    window.repaint();
    CollectionViewCell *cell = cv->cellForItemAtIndexPath({0, 0});
    ASSERT_NE(cell, nullptr);

    // A cell that changes repaints itself and the grid's fill, not the screen under the grid.
    lumaret::test::EventCounter counter{QEvent::Paint};
    under->installEventFilter(&counter);
    cell->repaint();
    EXPECT_EQ(counter.count, 0);
    EXPECT_EQ(window.grab().toImage().pixelColor(390, 590), QColor(Qt::black));

    // A grid without a fill of its own shows what lies under it.
    cv->setBackgroundColor(QColor(0, 0, 0, 0));
    window.repaint();
    EXPECT_GE(counter.count, 1);
    EXPECT_EQ(window.grab().toImage().pixelColor(390, 590), QColor(Qt::red));
}
