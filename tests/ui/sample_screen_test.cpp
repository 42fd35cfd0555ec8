// A sample app built only from kit classes: tabs of navigation stacks, a long table that pushes a
// longer one, a form sheet and an alert. Screenshots go to the test output folder for a person to
// look at.
#include "support/test_app.h"

#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/search_bar.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/switch.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/text_view.h"
#include "platform/ui/window.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// Each entry is a short board code and a display name joined by '|'. BoardsScreen splits each
// entry into its two labels, and the code alone becomes the title of the pushed thread. The test
// compares the row count against kBoards.size().
const QStringList kBoards = {
    QStringLiteral("a|Anime & Manga"), QStringLiteral("c|Anime/Cute"), QStringLiteral("g|Technology"),
    QStringLiteral("ck|Food & Cooking"), QStringLiteral("diy|Do It Yourself"), QStringLiteral("fit|Fitness"),
    QStringLiteral("gd|Graphic Design"), QStringLiteral("k|Weapons"), QStringLiteral("lit|Literature"),
    QStringLiteral("mu|Music"), QStringLiteral("n|Transportation"), QStringLiteral("o|Auto"),
    QStringLiteral("out|Outdoors"), QStringLiteral("p|Photography"), QStringLiteral("po|Papercraft & Origami"),
    QStringLiteral("sci|Science & Math"), QStringLiteral("tg|Traditional Games"), QStringLiteral("toy|Toys"),
    QStringLiteral("trv|Travel"), QStringLiteral("tv|Television & Film"), QStringLiteral("v|Video Games"),
    QStringLiteral("vg|Video Game Generals"), QStringLiteral("vr|Retro Games"), QStringLiteral("w|Anime/Wallpapers"),
    QStringLiteral("wg|Wallpapers/General"), QStringLiteral("x|Paranormal"),
};

// A long thread of posts, pushed from BoardsScreen. It shows the navigation toolbar while it is on
// screen and hides the toolbar again when it goes away, so the boards list beneath never keeps it.
class ThreadScreen : public TableViewController {
public:
    explicit ThreadScreen(const QString &board)
    {
        setTitle(QStringLiteral("/%1/ thread").arg(board));
        // Keeps the tab bar visible while this screen sits on top of the boards stack.
        setHidesBottomBarWhenPushed(false);
    }
    // Row count for the only section. The test scrolls to row 1500 and expects at most 30 live
    // cells, so the row count must stay far above one window's worth for that check to mean
    // anything.
    int posts = 3000;

protected:
    void viewDidLoad() override
    {
        // The identifier is registered before any dequeue. The factory builds Subtitle cells,
        // which gives every dequeued cell the detailTextLabel used below.
        tableView()->registerClass(QStringLiteral("TextCell"),
                                   [] { return new TableViewCell(TableViewCellStyle::Subtitle, QStringLiteral("TextCell")); });
        auto *reply = new BarButtonItem(BarButtonSystemItem::Compose, {}, this);
        navigationItem()->setRightBarButtonItem(reply);
        // The flexible spaces on either side of "Watch" spread the three buttons across the
        // toolbar.
        setToolbarItems({new BarButtonItem(BarButtonSystemItem::Refresh),
                         new BarButtonItem(BarButtonSystemItem::FlexibleSpace),
                         new BarButtonItem(QStringLiteral("Watch"), BarButtonItemStyle::Plain),
                         new BarButtonItem(BarButtonSystemItem::FlexibleSpace),
                         new BarButtonItem(BarButtonSystemItem::Action)});
        // Adds an empty 50-point footer, which leaves blank space after the last post.
        auto *footer = new View;
        footer->setFrame(QRectF(0, 0, 320, 50));
        tableView()->setTableFooterView(footer);
    }
    void viewWillAppear(bool animated) override
    {
        // The base call runs first, then the toolbar is shown. The test reads isToolbarHidden()
        // right after the push and expects false.
        TableViewController::viewWillAppear(animated);
        navigationController()->setToolbarHidden(false);
    }
    void viewWillDisappear(bool) override { navigationController()->setToolbarHidden(true); }
    int tableViewNumberOfRowsInSection(TableView *, int) override { return posts; }
    // Every fourth row (0, 4, 8, …) is 88 points tall to fit the three-line quote, and the rest
    // are 60. Row 1500 gives 1500 % 4 == 0, so it is 88.
    qreal tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &ip) override { return ip.row % 4 == 0 ? 88 : 60; }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        auto *cell = tv->dequeueReusableCell(QStringLiteral("TextCell"), ip);
        // The post number is 41000000 plus the row, so row 2 reads "No.41000002".
        cell->textLabel()->setText(QStringLiteral("Anonymous  No.%1").arg(41000000 + ip.row));
        cell->detailTextLabel()->setNumberOfLines(ip.row % 4 == 0 ? 3 : 1);
        // Quoting rows point three posts back. Row 4 quotes 41000001, and row 0 quotes 40999997.
        cell->detailTextLabel()->setText(ip.row % 4 == 0 ? QStringLiteral(">>%1\nA longer reply that quotes an earlier post and goes on for a second line.")
                                                                  .arg(41000000 + ip.row - 3)
                                                            : QStringLiteral("Reply number %1 in this thread.").arg(ip.row));
        // Odd rows get one background colour and even rows the other, so neighbouring posts
        // alternate.
        cell->setBackgroundColor(ip.row % 2 ? QColor(240, 224, 214) : QColor(255, 255, 238));
        return cell;
    }
};

// Root of the first tab. Selecting a row pushes a ThreadScreen, editing mode allows delete and
// reorder, and the Add button presents a form sheet.
class BoardsScreen : public TableViewController {
public:
    BoardsScreen() { setTitle(QStringLiteral("Boards")); }
    // A mutable copy of kBoards. Deletes and moves change only this list, and the row count and
    // cells read from it.
    QStringList boards = kBoards;

protected:
    void viewDidLoad() override
    {
        tableView()->registerClass(QStringLiteral("Board"),
                                   [] { return new TableViewCell(TableViewCellStyle::Subtitle, QStringLiteral("Board")); });
        navigationItem()->setRightBarButtonItem(editButtonItem());
        // Add wraps a new empty screen in its own navigation stack and presents it as a form
        // sheet. The test then finds this sheet as the tab controller's presented view controller.
        navigationItem()->setLeftBarButtonItem(new BarButtonItem(BarButtonSystemItem::Add, [this](BarButtonItem *) {
            auto *sheetRoot = new ViewController;
            sheetRoot->setTitle(QStringLiteral("Add board"));
            auto *sheet = new NavigationController(sheetRoot);
            sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
            presentViewController(sheet, true);
        }));
    }
    int tableViewNumberOfRowsInSection(TableView *, int) override { return int(boards.size()); }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        auto *cell = tv->dequeueReusableCell(QStringLiteral("Board"), ip);
        // Each entry must contain '|'. parts[0] is the code shown as "/g/", and parts[1] is the
        // name shown beneath it.
        const QStringList parts = boards[ip.row].split(QLatin1Char('|'));
        cell->textLabel()->setText(QStringLiteral("/%1/").arg(parts[0]));
        cell->detailTextLabel()->setText(parts[1]);
        cell->setAccessoryType(TableViewCellAccessory::DisclosureIndicator);
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        tv->deselectRowAtIndexPath(ip, true);
        // section() with 0, 0 keeps the text before the first '|'. "g|Technology" gives "g", so
        // the pushed title becomes "/g/ thread".
        navigationController()->pushViewController(new ThreadScreen(boards[ip.row].section(QLatin1Char('|'), 0, 0)), true);
    }
    bool tableViewCanEditRowAtIndexPath(TableView *, const IndexPath &) override { return true; }
    bool tableViewCanMoveRowAtIndexPath(TableView *, const IndexPath &) override { return true; }
    void tableViewCommitEditingStyleForRowAtIndexPath(TableView *tv, TableViewCellEditingStyle, const IndexPath &ip) override
    {
        // The entry is removed from boards before deleteRowsAtIndexPaths. That way, the row count
        // the table asks for afterwards already has one row fewer: 26 becomes 25 in the test.
        boards.removeAt(ip.row);
        tv->deleteRowsAtIndexPaths({ip});
    }
    void tableViewMoveRowAtIndexPathToIndexPath(TableView *, const IndexPath &from, const IndexPath &to) override
    {
        // Only the model changes here, and no table call follows. Rows after the move read their
        // text from the new order.
        boards.move(from.row, to.row);
    }
};

// Grouped settings table with three sections of 3, 2 and 1 rows. Only the first two sections have
// headers, and only the second has a footer.
class SettingsScreen : public TableViewController {
public:
    SettingsScreen()
        : TableViewController(TableViewStyle::Grouped)
    {
        setTitle(QStringLiteral("Settings"));
    }

protected:
    int numberOfSectionsInTableView(TableView *) override { return 3; }
    int tableViewNumberOfRowsInSection(TableView *, int s) override { return s == 0 ? 3 : s == 1 ? 2 : 1; }
    QString tableViewTitleForHeaderInSection(TableView *, int s) override
    {
        return s == 0 ? QStringLiteral("Threads") : s == 1 ? QStringLiteral("Appearance") : QString();
    }
    QString tableViewTitleForFooterInSection(TableView *, int s) override
    {
        return s == 1 ? QStringLiteral("The theme applies to every screen at once.") : QString();
    }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *, const IndexPath &ip) override
    {
        // Cells are built fresh for each row instead of dequeued, so no reuse identifier is
        // registered on this table.
        auto *cell = new TableViewCell(TableViewCellStyle::Value1);
        static const QStringList names = {QStringLiteral("Auto refresh"), QStringLiteral("Show replies"),
                                          QStringLiteral("Refresh interval"), QStringLiteral("Theme"),
                                          QStringLiteral("Font size"), QStringLiteral("Reset all settings")};
        // Maps (section, row) onto a flat index into names. Section 0 gives 0–2, section 1 gives
        // 3–4, and section 2 gives 5. For example, section 1, row 1 gives 3 + 1 = 4, "Font size".
        const int index = ip.section == 0 ? ip.row : ip.section == 1 ? 3 + ip.row : 5;
        cell->textLabel()->setText(names[index]);
        cell->setSelectionStyle(TableViewCellSelectionStyle::None);
        // Indexes 0 and 1 get switches, and only "Auto refresh" starts on. Index 3 gets the theme
        // control, 5 gets red text, and 2 and 4 fall through to a value label with a disclosure
        // indicator.
        if (index < 2) {
            auto *sw = new Switch;
            sw->setOn(index == 0);
            cell->setAccessoryView(sw);
        } else if (index == 3) {
            auto *seg = new SegmentedControl({QStringLiteral("Classic"), QStringLiteral("Night"), QStringLiteral("Grey")});
            seg->setSelectedSegmentIndex(0);
            cell->setAccessoryView(seg);
        } else if (index == 5) {
            cell->textLabel()->setTextColor(QColor(255, 59, 48));
        } else {
            cell->detailTextLabel()->setText(index == 2 ? QStringLiteral("30 s") : QStringLiteral("14"));
            cell->setAccessoryType(TableViewCellAccessory::DisclosureIndicator);
        }
        return cell;
    }
};

// Builds a five-tab window whose first tab is the boards stack and whose last is settings. It
// saves screenshots of the current state on request.
struct SampleApp {
    Window window;
    TabBarController *tabs = new TabBarController;
    BoardsScreen *boards = new BoardsScreen;
    // Members initialise in declaration order. boardsNav wraps boards, so boards must be declared
    // before it.
    NavigationController *boardsNav = new NavigationController(boards);
    SettingsScreen *settings = new SettingsScreen;

    SampleApp()
    {
        auto *gallery = new ViewController;
        gallery->setTitle(QStringLiteral("Gallery"));
        auto *downloads = new ViewController;
        downloads->setTabBarItem(new TabBarItem(TabBarSystemItem::Downloads, 0));
        auto *watcher = new ViewController;
        watcher->setTitle(QStringLiteral("Watcher"));
        // The settings stack is at index 4, which the test selects with setSelectedIndex(4).
        tabs->setViewControllers({boardsNav, new NavigationController(gallery), new NavigationController(downloads),
                                  new NavigationController(watcher), new NavigationController(settings)});
        downloads->tabBarItem()->setBadgeValue(QStringLiteral("3"));
        window.resize(420, 760);
        window.setRootViewController(tabs);
        window.makeKeyAndVisible();
    }
    void shoot(const QString &name)
    {
        window.layoutIfNeeded();
        // Pending events are processed after layout so the grab shows the current state. The
        // ASSERTs in this void helper return only from shoot, not from the test.
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.save(lumaret::test::outputPath(name)));
    }
};

} // namespace

TEST(SampleScreen, PushesPopsPresentsAndScrollsALongThread)
{
    SampleApp app;
    TableView *list = app.boards->tableView();
    // Before any edit, the list shows one row per kBoards entry: 26.
    ASSERT_EQ(list->numberOfRowsInSection(0), int(kBoards.size()));
    app.shoot(QStringLiteral("kit-sample-boards.png"));

    // A click on /g/ pushes its thread.
    TableViewCell *g = list->cellForRowAtIndexPath({0, 2});
    ASSERT_NE(g, nullptr);
    // A click inside the /g/ cell selects row 2, which pushes a ThreadScreen titled "/g/ thread".
    QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(40, 20));
    auto *thread = dynamic_cast<ThreadScreen *>(app.boardsNav->topViewController());
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(app.boardsNav->navigationBar()->titleLabel()->text(), QStringLiteral("/g/ thread"));
    EXPECT_FALSE(app.boardsNav->isToolbarHidden());
    TableView *posts = thread->tableView();
    // Scrolls without animation so the offset is final at once and row 1500 can be fetched on the
    // next line.
    posts->scrollToRowAtIndexPath({0, 1500}, TableViewScrollPosition::Middle, false);
    ASSERT_NE(posts->cellForRowAtIndexPath({0, 1500}), nullptr);
    // With 3000 posts, at most 30 cells may exist at a time, so cells must be reused rather than
    // made per row.
    EXPECT_LE(posts->liveCellCount(), 30);
    app.shoot(QStringLiteral("kit-sample.png"));

    // An action sheet over the thread, answered by its button.
    bool watched = false;
    auto *sheet = new AlertController(QStringLiteral("Thread"), QStringLiteral("What do you want to do?"),
                                      AlertControllerStyle::ActionSheet);
    sheet->addAction(QStringLiteral("Watch thread"), AlertActionStyle::Default, [&](AlertAction *) { watched = true; });
    sheet->addAction(QStringLiteral("Report"), AlertActionStyle::Destructive);
    sheet->addAction(QStringLiteral("Cancel"), AlertActionStyle::Cancel);
    thread->presentViewController(sheet, true);
    app.shoot(QStringLiteral("kit-sample-sheet.png"));
    // pressButtonWithTitle returns whether a button with that title was found. Pressing it runs
    // the action, which sets watched.
    ASSERT_TRUE(AlertController::topmost()->pressButtonWithTitle(QStringLiteral("Watch thread")));
    EXPECT_TRUE(watched);

    // Back to the boards, then the add-board form sheet.
    QTest::mouseClick(app.boardsNav->navigationBar()->backButton(), Qt::LeftButton);
    EXPECT_EQ(app.boardsNav->topViewController(), app.boards);
    // Going back runs ThreadScreen::viewWillDisappear, which hides the toolbar again.
    EXPECT_TRUE(app.boardsNav->isToolbarHidden());
    // Runs the Add button's handler directly, which presents the form sheet.
    app.boards->navigationItem()->leftBarButtonItem()->trigger();
    ASSERT_NE(app.tabs->presentedViewController(), nullptr);
    EXPECT_EQ(app.tabs->presentedViewController()->modalPresentationStyle(), ModalPresentationStyle::FormSheet);
    app.tabs->dismissViewController(true);
    EXPECT_EQ(app.tabs->presentedViewController(), nullptr);

    // Editing the boards: delete one through its controls.
    app.boards->setEditing(true, true);
    TableViewCell *first = list->cellForRowAtIndexPath({0, 0});
    ASSERT_NE(first, nullptr);
    // Goes through BoardsScreen's commit handler, so the model loses its first entry and the count
    // drops to 25.
    list->userCommitDeleteForRowAtIndexPath({0, 0});
    EXPECT_EQ(list->numberOfRowsInSection(0), int(kBoards.size()) - 1);
    app.shoot(QStringLiteral("kit-sample-editing.png"));
    app.boards->setEditing(false, true);

    // Switches to the settings tab, the last of the five.
    app.tabs->setSelectedIndex(4);
    app.shoot(QStringLiteral("kit-sample-settings.png"));
    EXPECT_EQ(app.settings->tableView()->numberOfSections(), 3);
}
