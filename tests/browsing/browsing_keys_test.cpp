// A reader without a mouse opens a board from the boards list, a thread from the board index and one from
// the catalogue with the arrow keys and Return, each list holding the keys as it comes in front.
#include "browsing_support.h"
#include "support/real_desktop.h"
#include "support/window_keys.h"

#include "browsing/KVRBoardsTableViewController.h"
#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRThreadViewController.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/navigation_bar.h"
#include "reading/KVRPostViewController.h"

#include <QApplication>
#include <QTest>

namespace {

using browsing::boardEntry;
using lumaret::test::pressInWindow;
using lumaret::test::waitUntil;

// Fixture for the keyboard tests; `show`, `window` and `nav` come from `BrowsingTest`, and each
// test drives the screens only through key presses.
class BrowsingKeysTest : public browsing::BrowsingTest
{
protected:
    // Polls until the navigation stack's top is a `Screen` and no push or pop is running, so later
    // key presses and focus checks meet the screen in place; on timeout the failed expectation is
    // recorded and the last cast seen is returned, which callers then check with `ASSERT_TRUE`.
    template <class Screen> Screen *topWhenSettled()
    {
        Screen *top = nullptr;
        EXPECT_TRUE(waitUntil([&] {
            top = qobject_cast<Screen *>(nav->topViewController());
            return top && !nav->isTransitioning();
        }));
        return top;
    }
    // Qt sends key events to the application's focus widget, so a list takes arrows and Return
    // only while it is that widget.
    static bool holdsTheKeys(QWidget *list) { return QApplication::focusWidget() == list; }
};

} // namespace

TEST_F(BrowsingKeysTest, DownAndReturnOpenTheSecondBoardAndThenItsSecondThread)
{
    // Two stored boards, "b" then "g" with a page limit of 10: starting on row 0, one Down lands
    // on "g".
    foundation::UserDefaults::standard().setObjectForKey(
        QVariantList{boardEntry("b", "Random", 0), boardEntry("g", "Technology", 1, 10)}, QStringLiteral("4ChanBoards"));
    // Default view 0 makes a chosen board open as its index, a `KVRThreadViewController`, not the
    // catalogue.
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(0, KVRSettingKey::DefaultView, true);
    auto *list = new KVRBoardsTableViewController;
    show(list);
    // Key presses count only once the window is active; before that they could go nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(waitUntil([&] { return holdsTheKeys(list->tableView()); })) << "the boards list takes the keys";
    // The current row starts at the first board, which is why a single Down reaches the second.
    EXPECT_EQ(list->tableView()->currentIndexPath(), (ui::IndexPath{0, 0}));

    pressInWindow(window, Qt::Key_Down);
    pressInWindow(window, Qt::Key_Return);
    auto *index = topWhenSettled<KVRThreadViewController>();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->board(), QStringLiteral("g"));
    // The stack holds the boards list and the one index pushed by Return; a second push from a
    // repeated key would make it three.
    EXPECT_EQ(nav->viewControllers().size(), 2u) << "one board opened";

    // More than two threads guarantees a second row for Down, and focus must have moved to the
    // index's table; the message names whichever widget holds the keys if it has not.
    ASSERT_TRUE(waitUntil([&] { return index->threads().size() > 2 && holdsTheKeys(index->tableView()); }))
        << "threads " << index->threads().size() << ", keys at "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    // The second thread's ID is read before the keys, as the row may no longer be that thread once
    // another screen is in front.
    const QString second = index->threads().at(1)->threadID();
    pressInWindow(window, Qt::Key_Down);
    pressInWindow(window, Qt::Key_Return);
    auto *thread = topWhenSettled<KVRPostViewController>();
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->thread(), second);
}

// Right and Down move over the catalogue's columns; Return opens the tile framed.
TEST_F(BrowsingKeysTest, ArrowsAndReturnOpenTheThreadOfACatalogueTile)
{
    // The catalogue is shown alone with the board and limits set by hand, as the boards list would
    // otherwise hand them over.
    auto *catalogue = new KVRCatalogueCollectionViewController;
    catalogue->setBoard(QStringLiteral("g"));
    catalogue->setMaxPages(10);
    catalogue->setMaxFileSize(4194304);
    catalogue->setMaxWebMSize(6291456);
    catalogue->setMaxCommentChars(2000);
    show(catalogue);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ui::CollectionView *grid = catalogue->collectionView();
    // More than ten tiles gives the grid several rows and columns for Right and Down to move over.
    ASSERT_TRUE(waitUntil([&] { return !catalogue->isLoading() && grid->numberOfItemsInSection(0) > 10; }));
    ASSERT_TRUE(waitUntil([&] { return holdsTheKeys(grid); })) << "the catalogue takes the keys";
    // Lays the grid out so that the tile frames compared below are final.
    grid->layoutIfNeeded();

    const auto frameOf = [&](const ui::IndexPath &ip) { return grid->layoutAttributesForItemAtIndexPath(ip)->frame; };
    ASSERT_EQ(grid->currentIndexPath(), (ui::IndexPath{0, 0}));
    pressInWindow(window, Qt::Key_Right);
    const ui::IndexPath right = *grid->currentIndexPath();
    // Right must land strictly past the first tile's right edge while staying in the same band of
    // rows.
    EXPECT_GT(frameOf(right).left(), frameOf({0, 0}).right()) << "Right goes to the next column";
    EXPECT_LT(frameOf(right).top(), frameOf({0, 0}).bottom());
    pressInWindow(window, Qt::Key_Down);
    const ui::IndexPath below = *grid->currentIndexPath();
    // Half a pixel of slack allows for fractional layout; the next check keeps Down within the
    // same column by centres within one pixel.
    EXPECT_GE(frameOf(below).top(), frameOf(right).bottom() - 0.5) << "Down goes below it";
    EXPECT_LT(std::abs(frameOf(below).center().x() - frameOf(right).center().x()), 1) << "in the same column";

    const QString chosen = catalogue->threadForIndexPath(below)->threadID();
    pressInWindow(window, Qt::Key_Return);
    auto *thread = topWhenSettled<KVRPostViewController>();
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->thread(), chosen);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

// The Menu key and Shift+F10 on the current row of the board index, or tile of the catalogue, do what a long
// press there does: the options of that thread, whose Hide hides it.
TEST_F(BrowsingKeysTest, TheMenuKeyOffersTheOptionsOfTheCurrentThreadInTheIndexAndCatalogue)
{
    foundation::UserDefaults::standard().setObjectForKey(
        QVariantList{boardEntry("b", "Random", 0), boardEntry("g", "Technology", 1, 10)}, QStringLiteral("4ChanBoards"));
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(0, KVRSettingKey::DefaultView, true);
    auto *list = new KVRBoardsTableViewController;
    show(list);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_TRUE(waitUntil([&] { return holdsTheKeys(list->tableView()); }));
    pressInWindow(window, Qt::Key_Down);
    pressInWindow(window, Qt::Key_Return);
    auto *index = topWhenSettled<KVRThreadViewController>();
    ASSERT_TRUE(index);
    ASSERT_TRUE(waitUntil([&] { return index->threads().size() > 3 && holdsTheKeys(index->tableView()); }));

    // Checks the options sheet that is up, presses Hide and checks the thread is stored as hidden
    // for "g"; a failed `ASSERT` here ends only this lambda, not the test.
    const auto optionsFor = [&](const QString &thread, const char *way) {
        SCOPED_TRACE(way);
        ui::AlertController *sheet = ui::AlertController::topmost();
        ASSERT_TRUE(sheet) << "no options";
        EXPECT_EQ(sheet->title(), foundation::tr("THREAD_OPTIONS"));
        ASSERT_TRUE(sheet->pressButtonWithTitle(foundation::tr("HIDE")));
        EXPECT_TRUE(waitUntil([&] { return ui::AlertController::topmost() == nullptr; }));
        // `hiddenThreadsForBoard` returns an optional; an absent list counts as empty, so the
        // check fails rather than throwing.
        EXPECT_TRUE(KVRSettingsManager::sharedManager()->hiddenThreadsForBoard("g").value_or(QStringList()).contains(thread));
    };
    // The index: Down to the second thread, the Menu key; then Shift+F10 on the one now second.
    pressInWindow(window, Qt::Key_Down);
    ASSERT_EQ(index->tableView()->currentIndexPath(), (ui::IndexPath{0, 1}));
    QString second = index->threads().at(1)->threadID();
    pressInWindow(window, Qt::Key_Menu);
    optionsFor(second, "Menu on the index");
    // Hiding removes the thread, so row 1 must come to hold another one while the current row
    // stays at index 1.
    ASSERT_TRUE(waitUntil([&] { return index->threads().at(1)->threadID() != second; }));
    EXPECT_EQ(index->tableView()->currentIndexPath(), (ui::IndexPath{0, 1}));
    second = index->threads().at(1)->threadID();
    pressInWindow(window, Qt::Key_F10, Qt::ShiftModifier);
    optionsFor(second, "Shift+F10 on the index");
    // Shift+F10 must only raise the options; had it also activated the row, a thread screen would
    // be on top.
    EXPECT_EQ(nav->topViewController(), index) << "the key also opened the thread";

    // The catalogue: Right to the second tile.
    auto *catalogue = new KVRCatalogueCollectionViewController;
    catalogue->setBoard(QStringLiteral("g"));
    catalogue->setMaxPages(10);
    catalogue->setMaxFileSize(4194304);
    catalogue->setMaxWebMSize(6291456);
    catalogue->setMaxCommentChars(2000);
    // Pushed without animation over the index, so the grid can take the keys at once.
    nav->pushViewController(catalogue, false);
    ui::CollectionView *grid = catalogue->collectionView();
    ASSERT_TRUE(waitUntil([&] { return !catalogue->isLoading() && grid->numberOfItemsInSection(0) > 10 && holdsTheKeys(grid); }));
    grid->layoutIfNeeded();
    pressInWindow(window, Qt::Key_Right);
    const ui::IndexPath tile = *grid->currentIndexPath();
    // Right must have moved off the first tile, or the sheet would be for the same tile as before.
    ASSERT_NE(tile, (ui::IndexPath{0, 0}));
    const QString chosen = catalogue->threadForIndexPath(tile)->threadID();
    pressInWindow(window, Qt::Key_Menu);
    optionsFor(chosen, "Menu on the catalogue");
    EXPECT_EQ(nav->topViewController(), catalogue) << "the key also opened the thread";
}

// The same with the desktop's own keys, from xdotool, on X and on Wayland: the window is made the active
// one by a click on its bar, then keys alone open the second board and its second thread.
DESKTOP_TEST_F(BrowsingKeysTest, KeysAloneOpenABoardAndAThread)
{
    foundation::UserDefaults::standard().setObjectForKey(
        QVariantList{boardEntry("b", "Random", 0), boardEntry("g", "Technology", 1, 10)}, QStringLiteral("4ChanBoards"));
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(0, KVRSettingKey::DefaultView, true);
    auto *list = new KVRBoardsTableViewController;
    show(list);
    // A fixed position keeps the window clear of the screen edge for the click and the screen
    // picture.
    window->move(40, 40);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ui::NavigationBar *bar = nav->navigationBar();
    // A real click on the navigation bar's middle makes the desktop activate the window, as
    // synthetic focus would not.
    ASSERT_TRUE(lumaret::test::clickOnScreen(bar, QPoint(bar->width() / 2, bar->height() / 2)));
    // Each key goes through xdotool; the lambda yields whether the command succeeded.
    const auto key = [](const char *name) { return lumaret::test::xdotool({QStringLiteral("key"), QString::fromLatin1(name)}); };
    // Real keys go to the desktop's active window, so holding the keys also needs the window to be
    // active.
    const auto holds = [&](QWidget *w) { return window->isActiveWindow() && holdsTheKeys(w); };
    ASSERT_TRUE(waitUntil([&] { return holds(list->tableView()); }, 30000)) << "the boards list does not hold the keys";

    ASSERT_TRUE(key("Down"));
    // xdotool delivers asynchronously, so the move is waited for rather than read at once.
    ASSERT_TRUE(waitUntil([&] { return list->tableView()->currentIndexPath() == ui::IndexPath{0, 1}; }, 10000));
    ASSERT_TRUE(key("Return"));
    auto *index = topWhenSettled<KVRThreadViewController>();
    ASSERT_TRUE(index);
    EXPECT_EQ(index->board(), QStringLiteral("g"));
    ASSERT_TRUE(waitUntil([&] { return index->threads().size() > 2 && holds(index->tableView()); }, 30000));
    const QString second = index->threads().at(1)->threadID();
    ASSERT_TRUE(key("Down"));
    ASSERT_TRUE(waitUntil([&] { return index->tableView()->currentIndexPath() == ui::IndexPath{0, 1}; }, 10000));
    // The row is drawn current on the screen the reader sees: its left edge (a few pixels wide, wherever the
    // desktop puts the window's pixels) is painted in the tint, its middle is not.
    const QRectF row = index->tableView()->rectForRowAtIndexPath({0, 1}).translated(-index->tableView()->contentOffset());
    const QColor tint = index->tableView()->tintColor();
    QImage screen;
    // Smallest sum of absolute RGB differences from the tint over columns `fromX` to `toX` on the
    // row's middle line; 1000 is above the largest possible sum of 765. For example (250,10,10)
    // against a tint of (255,0,0) gives 5+10+10 = 25, under the threshold of 40.
    const auto nearestToTint = [&](int fromX, int toX) {
        int best = 1000;
        for (int x = fromX; x <= toX; ++x) {
            const QColor c = screen.pixelColor(lumaret::test::screenPoint(index->tableView(), QPoint(x, int(row.center().y()))));
            best = std::min(best, std::abs(c.red() - tint.red()) + std::abs(c.green() - tint.green()) + std::abs(c.blue() - tint.blue()));
        }
        return best;
    };
    // The compositor shows the window's new frame a moment after it is drawn.
    EXPECT_TRUE(waitUntil([&] {
        // The screen is grabbed again on each poll, since an earlier picture may predate the new
        // frame.
        screen = lumaret::test::screenPicture();
        return nearestToTint(0, 4) < 40;
    }, 10000)) << "the current row's edge is not drawn in the tint " << tint.name().toStdString() << ": " << nearestToTint(0, 4);
    // The middle five columns must all stay more than 120 away from the tint, so the whole row is
    // not tinted.
    EXPECT_GT(nearestToTint(int(row.width() / 2) - 2, int(row.width() / 2) + 2), 120) << "the row's middle is";
    ASSERT_TRUE(key("Return"));
    auto *thread = topWhenSettled<KVRPostViewController>();
    ASSERT_TRUE(thread);
    EXPECT_EQ(thread->thread(), second);
    // The list, the index and the thread: one push per Return.
    EXPECT_EQ(nav->viewControllers().size(), 3u);
}
