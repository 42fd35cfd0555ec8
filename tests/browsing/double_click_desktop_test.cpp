// A reader's double click on a real desktop (two clicks 60 ms apart, from xdotool) on a boards-list row, a
// board-index row, a catalogue tile or the board index's catalogue button opens its screen once, sliding
// as in the application: the stack grows by one, the back button reads the screen the reader came from,
// and one Escape returns there. A triple click on the switch between the index and the catalogue switches
// once.
#include "browsing_support.h"
#include "support/real_desktop.h"

#include "browsing/KVRBoardsTableViewController.h"
#include "browsing/KVRCatalogueCollectionViewCell.h"
#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRThreadViewCell.h"
#include "browsing/KVRThreadViewController.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/navigation_bar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <functional>

namespace {

using browsing::boardEntry;
using lumaret::test::pumpEvents;
using lumaret::test::waitUntil;

class DoubleClickDesktopTest : public browsing::BrowsingTest
{
protected:
    // The boards list with /g/, in the window on the desktop, opening boards by `defaultView`.
    void showBoards(int defaultView)
    {
        foundation::UserDefaults::standard().setObjectForKey(QVariantList{boardEntry("g", "Technology", 1, 10)},
                                                             QStringLiteral("4ChanBoards"));
        KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(defaultView, KVRSettingKey::DefaultView, true);
        show(new KVRBoardsTableViewController);
        window->move(40, 40);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        pumpEvents(300);
    }

    void settle()
    {
        ASSERT_TRUE(waitUntil([&] { return !nav->isTransitioning(); }, 10000));
        pumpEvents(50);
    }

    // Opens /g/ from the boards list with a click of its own.
    void openBoard()
    {
        auto *list = static_cast<KVRBoardsTableViewController *>(nav->viewControllers().front());
        ui::TableViewCell *row = list->tableView()->cellForRowAtIndexPath({0, 0});
        ASSERT_TRUE(row);
        ASSERT_TRUE(lumaret::test::clickOnScreen(row, row->rect().center()));
        ASSERT_TRUE(waitUntil([&] { return nav->viewControllers().size() == 2u; }, 10000));
        settle();
    }

    // Double-clicks (or clicks `times` times) at `at` of `widget` as a reader does, and waits until the window
    // has had every click.
    void doubleClick(QWidget *widget, QPoint at, int times = 2)
    {
        ASSERT_TRUE(lumaret::test::clickRepeatedly(widget, at, times)) << "the window did not have " << times << " clicks";
        settle();
    }
};

} // namespace

DESKTOP_TEST_F(DoubleClickDesktopTest, ADoubleClickOpensTheScreenOnceAndOneEscapeReturns)
{
    ui::setAnimationsEnabled(true);
    struct Opener {
        const char *name;
        int defaultView;
        // Readies the screen the opener is on (a click of its own) and answers the widget and point clicked.
        std::function<std::pair<QWidget *, QPoint>()> where;
        std::function<bool(ui::ViewController *)> opened;
    };
    const std::vector<Opener> openers = {
        {"a boards-list row", 1,
         [this]() -> std::pair<QWidget *, QPoint> {
             auto *list = static_cast<KVRBoardsTableViewController *>(nav->topViewController());
             ui::TableViewCell *row = list->tableView()->cellForRowAtIndexPath({0, 0});
             return {row, row->rect().center()};
         },
         [](ui::ViewController *vc) { return qobject_cast<KVRCatalogueCollectionViewController *>(vc) != nullptr; }},
        {"a board-index row", 0,
         [this]() -> std::pair<QWidget *, QPoint> {
             openBoard();
             auto *index = qobject_cast<KVRThreadViewController *>(nav->topViewController());
             EXPECT_TRUE(waitUntil([&] { return index && index->tableView()->numberOfRowsInSection(0) > 3; }, 15000));
             index->tableView()->layoutIfNeeded();
             ui::TableViewCell *row = index->tableView()->cellForRowAtIndexPath({0, 2});
             // The row's title, away from its thumbnail.
             return {row, QPoint(row->width() * 3 / 4, row->height() / 2)};
         },
         [](ui::ViewController *vc) { return vc->metaObject()->className() == QByteArray("KVRPostViewController"); }},
        {"a catalogue tile", 1,
         [this]() -> std::pair<QWidget *, QPoint> {
             openBoard();
             auto *catalogue = qobject_cast<KVRCatalogueCollectionViewController *>(nav->topViewController());
             EXPECT_TRUE(waitUntil([&] { return catalogue && catalogue->collectionView()->numberOfItemsInSection(0) > 3; }, 15000));
             catalogue->collectionView()->layoutIfNeeded();
             ui::CollectionViewCell *tile = catalogue->collectionView()->cellForItemAtIndexPath({0, 1});
             // The tile's title, under its thumbnail.
             return {tile, QPoint(tile->width() / 2, tile->height() - 20)};
         },
         [](ui::ViewController *vc) { return vc->metaObject()->className() == QByteArray("KVRPostViewController"); }},
        {"the board index's catalogue button", 0,
         [this]() -> std::pair<QWidget *, QPoint> {
             openBoard();
             ui::ViewController *index = nav->topViewController();
             ui::NavigationBar *bar = nav->navigationBar();
             bar->layoutIfNeeded();
             ui::Button *button = bar->buttonForItem(index->navigationItem()->rightBarButtonItems().at(1));
             return {button, button->rect().center()};
         },
         [](ui::ViewController *vc) { return qobject_cast<KVRCatalogueCollectionViewController *>(vc) != nullptr; }},
    };
    for (const Opener &opener : openers) {
        SCOPED_TRACE(opener.name);
        showBoards(opener.defaultView);
        const auto [widget, at] = opener.where();
        ASSERT_TRUE(widget);
        const std::vector<ui::ViewController *> before = nav->viewControllers();
        const bool replaces = !qobject_cast<KVRBoardsTableViewController *>(before.back())
                              && QByteArray(opener.name).contains("button");
        doubleClick(widget, at);

        // One screen more (the catalogue button puts the catalogue in the board index's place).
        const std::vector<ui::ViewController *> after = nav->viewControllers();
        EXPECT_EQ(after.size(), before.size() + (replaces ? 0 : 1)) << "the double click opened "
                                                                     << int(after.size()) - int(before.size()) << " screens";
        if (after.size() != before.size() + (replaces ? 0 : 1) || after.size() < 2)
            continue;
        EXPECT_TRUE(opener.opened(after.back())) << after.back()->metaObject()->className();
        ui::ViewController *below = after[after.size() - 2];
        EXPECT_EQ(below, replaces ? before[before.size() - 2] : before.back());
        const QString belowTitle = below->navigationItem()->title();
        EXPECT_EQ(nav->navigationBar()->backButton()->currentTitle(),
                  QStringLiteral("‹ ") + (belowTitle.size() > 14 ? QStringLiteral("Back") : belowTitle))
            << "the back button reads the screen the reader came from";

        // One Escape returns there.
        ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        EXPECT_TRUE(waitUntil([&] { return nav->viewControllers().size() == after.size() - 1; }, 10000));
        settle();
        EXPECT_EQ(nav->topViewController(), below);
        EXPECT_EQ(nav->viewControllers().size(), after.size() - 1);
    }
}

DESKTOP_TEST_F(DoubleClickDesktopTest, ATripleClickOnTheCatalogueSwitchSwitchesOnce)
{
    ui::setAnimationsEnabled(true);
    showBoards(0);
    openBoard();
    ui::ViewController *index = nav->topViewController();
    ASSERT_TRUE(index && !qobject_cast<KVRCatalogueCollectionViewController *>(index));
    ui::NavigationBar *bar = nav->navigationBar();
    bar->layoutIfNeeded();
    ui::Button *button = bar->buttonForItem(index->navigationItem()->rightBarButtonItems().at(1));
    ASSERT_TRUE(button);
    doubleClick(button, button->rect().center(), 3);
    EXPECT_TRUE(qobject_cast<KVRCatalogueCollectionViewController *>(nav->topViewController()))
        << "the triple click ended on " << nav->topViewController()->metaObject()->className();
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}
