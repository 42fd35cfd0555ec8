// The boards list over real HTTP: the first start fetches and stores the service's list, later starts
// read the stored one, bad answers keep what is stored, and the user's edits persist.
#include "browsing_support.h"

#include "browsing/KVRAddBoardTableViewController.h"
#include "browsing/KVRBoardCell.h"
#include "browsing/KVRBoardsTableViewController.h"
#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRThreadViewController.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/views/toolbar_drawer.h"
#include "theme/KVRColours.h"
#include "support/painted_colours.h"
#include "support/short_waits.h"
#include "support/window_keys.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QPainter>

using namespace browsing;

namespace {

const QString kUserBoards = QStringLiteral("4ChanBoards");

class BoardsListTest : public BrowsingTest
{
protected:
    KVRBoardsTableViewController *open()
    {
        list = new KVRBoardsTableViewController;
        show(list);
        return list;
    }

    int rows() const { return list->tableView()->numberOfRowsInSection(0); }

    KVRBoardCell *cellAt(int row) const
    {
        list->tableView()->layoutIfNeeded();
        return qobject_cast<KVRBoardCell *>(list->tableView()->cellForRowAtIndexPath({0, row}));
    }

    void storeUserBoards(const QVariantList &boards)
    {
        foundation::UserDefaults::standard().setObjectForKey(boards, kUserBoards);
    }

    static ui::AlertController *alert() { return ui::AlertController::topmost(); }

    // Opens the list on a first start whose fetch of the boards fails, and answers the alert that says so.
    void openAfterAFailedFirstFetch()
    {
        auto &defaults = foundation::UserDefaults::standard();
        defaults.removeObjectForKey(kUserBoards);
        defaults.removeObjectForKey(KVRSettingKey::AllBoards);
        board.setFault("/boards.json", Fault::answering(503));
        open();
        ASSERT_EVENTUALLY(alert() != nullptr);
        ASSERT_TRUE(alert()->pressButtonWithTitle(foundation::tr("OK")));
    }

    QPointer<KVRBoardsTableViewController> list;
};

TEST_F(BoardsListTest, FirstStartFetchesTheListStoresItWholeAndShowsTheWorkSafeBoards)
{
    open();
    ASSERT_EVENTUALLY(rows() == 3);
    EXPECT_EQ(board.count("GET", "/boards.json"), 1);
    EXPECT_EQ(codesOf(storedOnDisk(KVRSettingKey::AllBoards)), QStringList({"3", "g", "jp", "pol", "b"}));
    EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), QStringList({"3", "g", "jp"}));
    EXPECT_EQ(codesOf(list->boards()), QStringList({"3", "g", "jp"}));

    KVRBoardCell *g = cellAt(1);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->boardNameLabel()->text(), "Technology");
    EXPECT_EQ(g->boardIdentifier()->text(), "/g/");
    EXPECT_EQ(g->boardID(), "g");
    EXPECT_TRUE(g->nsfwIndicator()->isHidden());
    EXPECT_TRUE(g->isVisible());
    EXPECT_FALSE(list->emptyLabel()->isVisible());
    EXPECT_TRUE(g->boardNameLabel()->width() > 0);
}

// On a first start the board is slow: the first try gets no answer in time, a later one gets the list. The
// empty list says the board is still being tried meanwhile; then the boards show and no error is ever
// raised over them.
TEST_F(BoardsListTest, ALateBoardListIsShownWithoutAnErrorOverIt)
{
    const lumaret::test::ShortWaits waits(150, 600);
    board.setFault("/boards.json", Fault::delayedBy(600000).limitedTo(1));
    open();
    ASSERT_EVENTUALLY(list->emptyLabel()->text() == foundation::tr("STILL_TRYING"));
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(alert(), nullptr);
    bool alerted = false;
    ASSERT_EVENTUALLY([&] {
        alerted = alerted || alert() != nullptr;
        return rows() == 3;
    }());
    lumaret::test::pumpEvents(300);
    EXPECT_FALSE(alerted || alert()) << "an error was raised";
    EXPECT_EQ(board.count("GET", "/boards.json"), 2);
    EXPECT_EQ(codesOf(storedOnDisk(KVRSettingKey::AllBoards)), QStringList({"3", "g", "jp", "pol", "b"}));
    ASSERT_TRUE(cellAt(1));
    EXPECT_TRUE(cellAt(1)->isVisible());
    EXPECT_FALSE(list->emptyLabel()->isVisible());
}


// On a first start the board takes the request and says nothing: F5 (or Ctrl+R) starts the fetch anew at
// once instead of waiting out the silent try, and the list the new try gets is shown, once.
TEST_F(BoardsListTest, CtrlRDuringASilentFirstFetchStartsItAnew)
{
    const lumaret::test::ShortWaits waits(60000, 60000);
    board.setFault("/boards.json", Fault::delayedBy(600000).limitedTo(1));
    open();
    ASSERT_EVENTUALLY(board.count("GET", "/boards.json") == 1);
    lumaret::test::pressInWindow(window, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return board.count("GET", "/boards.json") == 2; }, 3000)) << "Ctrl+R sent nothing";
    ASSERT_EVENTUALLY(rows() == 3);
    lumaret::test::pumpEvents(200);
    EXPECT_EQ(board.count("GET", "/boards.json"), 2);
    EXPECT_EQ(alert(), nullptr);
    // With the list there, the keys have nothing to ask the board for.
    lumaret::test::pressInWindow(window, Qt::Key_F5);
    lumaret::test::pumpEvents(100);
    EXPECT_EQ(board.count("GET", "/boards.json"), 2);
}
TEST_F(BoardsListTest, ALaterStartReadsTheStoredListWithoutAnyRequest)
{
    storeUserBoards({boardEntry("pol", "Politically Incorrect", 0), boardEntry("g", "Technology", 1)});
    open();
    lumaret::test::pumpEvents(100);
    EXPECT_EQ(board.count("GET", "/boards.json"), 0);
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(cellAt(0)->boardNameLabel()->text(), "Politically Incorrect");

    // An empty stored list is the user's choice: the placeholder shows and nothing is fetched.
    delete window;
    window = new ui::Window();
    window->resize(480, 800);
    storeUserBoards({});
    open();
    lumaret::test::pumpEvents(100);
    EXPECT_EQ(board.count("GET", "/boards.json"), 0);
    EXPECT_EQ(rows(), 0);
    ASSERT_TRUE(list->emptyLabel());
    EXPECT_TRUE(list->emptyLabel()->isVisible());
    EXPECT_EQ(list->emptyLabel()->text(), foundation::tr("NO_BOARDS"));
    EXPECT_EQ(list->tableView()->separatorStyle(), ui::TableViewSeparatorStyle::None);
}

TEST_F(BoardsListTest, NSFWMarksFollowTheSetting)
{
    QVariantMap noFlag = boardEntry("b", "Random", 0);
    noFlag.remove("ws_board");
    storeUserBoards({boardEntry("pol", "Politically Incorrect", 0), boardEntry("g", "Technology", 1), noFlag});
    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(true, KVRSettingKey::ShowNSFWIndicators, true);
    open();
    ASSERT_EQ(rows(), 3);
    struct Row {
        int row;
        bool marked;
    } expected[] = {{0, true}, {1, false}, {2, true}};
    for (const Row &r : expected) {
        SCOPED_TRACE(r.row);
        KVRBoardCell *cell = cellAt(r.row);
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->nsfwIndicator()->isVisible(), r.marked);
        // The title never runs under the mark, shown or not.
        EXPECT_LE(cell->boardNameLabel()->frame().right(), cell->nsfwIndicator()->frame().left() - 8 + 0.01);
    }
    // The mark as drawn: red disc, white mark in the middle, clear corners.
    KVRCircleView *indicator = cellAt(0)->nsfwIndicator();
    EXPECT_EQ(indicator->frame().size(), QSizeF(25, 25));
    QImage mark(25, 25, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    {
        QPainter painter(&mark);
        painter.setRenderHint(QPainter::Antialiasing);
        indicator->drawRect(painter, QRectF(0, 0, 25, 25));
    }
    EXPECT_EQ(qAlpha(mark.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(mark.pixel(24, 24)), 0);
    const QColor top = mark.pixelColor(4, 12);
    EXPECT_GT(top.red(), 180);
    EXPECT_LT(top.green(), 40);
    int white = 0;
    for (int y = 0; y < mark.height(); ++y)
        for (int x = 0; x < mark.width(); ++x)
            white += mark.pixelColor(x, y).lightness() > 230 ? 1 : 0;
    EXPECT_GT(white, 5);
    // The mark stays inside the disc: its edge rows are red or clear, never white.
    for (int x = 0; x < 25; ++x)
        for (int y : {0, 1, 23, 24})
            EXPECT_LT(mark.pixelColor(x, y).green(), 200) << x << "," << y;

    KVRSettingsManager::sharedManager()->setObjectForSettingKeyReload(false, KVRSettingKey::ShowNSFWIndicators, true);
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(cellAt(row)->nsfwIndicator()->isVisible()) << row;
}

// An empty, broken or failed answer keeps both stored lists and offers to try again.
TEST_F(BoardsListTest, BadAnswersKeepTheStoredListsAndOfferARetry)
{
    const QVariantList all{boardEntry("g", "Technology", 1), boardEntry("tv", "Television", 1)};
    const QVariantList mine{boardEntry("tv", "Television", 1)};
    struct Case {
        const char *name;
        Fault fault;
    } cases[] = {
        {"empty", Fault::withBody(R"({"boards":[]})")},
        {"not a list", Fault::withBody(R"({"boards":{"g":1}})")},
        {"no boards key", Fault::withBody(R"([{"board":"g"}])")},
        {"only bad codes", Fault::withBody(R"({"boards":[{"board":"../x","title":"X","ws_board":1},{"title":"none"}]})")},
        {"a code with a line break", Fault::withBody(R"({"boards":[{"board":"0\n","title":"Zero","ws_board":1}]})")},
        {"not JSON", Fault::withBody("<html>busy</html>")},
        {"server error", Fault::answering(500)},
        {"hang-up", Fault::hangingUp()},
    };
    storeUserBoards(mine);
    open();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        KVRSettingsManager::sharedManager()->updateBoardsWithArray(all);
        storeUserBoards(mine);
        board.setFault("/boards.json", c.fault);
        foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ReloadBoards);
        ASSERT_EVENTUALLY(alert() != nullptr);
        EXPECT_EQ(alert()->title(), foundation::tr("ERROR"));
        EXPECT_FALSE(alert()->message().isEmpty());
        EXPECT_EQ(codesOf(storedOnDisk(KVRSettingKey::AllBoards)), QStringList({"g", "tv"}));
        EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), QStringList({"tv"}));
        EXPECT_EQ(codesOf(list->boards()), QStringList({"tv"}));
        EXPECT_EQ(rows(), 1);
        ASSERT_TRUE(alert()->pressButtonWithTitle(foundation::tr("OK")));
    }

    // Trying again once the service answers properly replaces the lists.
    board.setFault("/boards.json", Fault::answering(500));
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ReloadBoards);
    ASSERT_EVENTUALLY(alert() != nullptr);
    board.clearFaults();
    ASSERT_TRUE(alert()->pressButtonWithTitle(foundation::tr("RETRY")));
    ASSERT_EVENTUALLY(rows() == 3);
    EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), QStringList({"3", "g", "jp"}));
    EXPECT_EQ(codesOf(storedOnDisk(KVRSettingKey::AllBoards)).size(), 5);
}

TEST_F(BoardsListTest, AFailedFirstFetchCanBeTriedAgainFromTheAlert)
{
    board.setFault("/boards.json", Fault::answering(503));
    open();
    EXPECT_EQ(list->emptyLabel()->text(), foundation::tr("LOADING"));
    ASSERT_EVENTUALLY(alert() != nullptr);
    EXPECT_FALSE(foundation::UserDefaults::standard().hasKey(kUserBoards));
    EXPECT_EQ(list->emptyLabel()->text(), foundation::tr("BOARDS_NOT_LOADED"));
    board.clearFaults();
    ASSERT_TRUE(alert()->pressButtonWithTitle(foundation::tr("RETRY")));
    ASSERT_EVENTUALLY(rows() == 3);
}

// After a failed first fetch the Boards tab is not stuck: the empty screen says so and offers Try Again,
// + fetches the list (then opens the add screen), and a list fetched from Settings fills the tab.
TEST_F(BoardsListTest, AfterAFailedFirstFetchTheTabCanStillGetTheList)
{
    enum class Way { TryAgain, Plus, Settings };
    for (const Way way : {Way::TryAgain, Way::Plus, Way::Settings}) {
        SCOPED_TRACE(int(way));
        ASSERT_NO_FATAL_FAILURE(openAfterAFailedFirstFetch());
        ASSERT_EQ(rows(), 0);

        // What the reader sees: the reason, and a button under it that is on screen.
        EXPECT_EQ(list->emptyLabel()->text(), foundation::tr("BOARDS_NOT_LOADED"));
        ui::Button *tryAgain = list->tryAgainButton();
        ASSERT_TRUE(tryAgain);
        EXPECT_TRUE(tryAgain->isVisible());
        EXPECT_EQ(tryAgain->titleForState(ui::StateNormal), foundation::tr("TRY_AGAIN"));
        const QRectF label = list->emptyLabel()->rect();
        EXPECT_TRUE(label.contains(tryAgain->frame())) << "the button lies outside the empty screen";
        const qreal textBottom = (label.height() + list->emptyLabel()->sizeThatFits(QSizeF(label.width(), 0)).height()) / 2;
        EXPECT_GE(tryAgain->frame().top(), textBottom) << "the button covers the text";
        EXPECT_GE(tryAgain->frame().width(), tryAgain->sizeThatFits(QSizeF()).width());

        board.clearFaults();
        const int fetches = board.count("GET", QStringLiteral("/boards.json"));
        switch (way) {
        case Way::TryAgain:
            QTest::mouseClick(tryAgain, Qt::LeftButton, {}, tryAgain->rect().center());
            break;
        case Way::Plus:
            list->navigationItem()->rightBarButtonItem()->trigger();
            break;
        case Way::Settings:
            // Settings' "Update the List of Boards" stores the service's list; the tab shows again.
            KVRSettingsManager::sharedManager()->updateBoardsWithArray(
                {boardEntry("3", "3DCG", 1), boardEntry("g", "Technology", 1), boardEntry("f", "Flash", 0)});
            nav->pushViewController(new ui::ViewController, false);
            nav->popViewController(false);
            break;
        }
        ASSERT_EVENTUALLY(rows() >= 2);
        EXPECT_EQ(codesOf(list->boards()).mid(0, 2), QStringList({"3", "g"}));
        EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), codesOf(list->boards()));
        EXPECT_FALSE(tryAgain->isVisible());
        EXPECT_EQ(board.count("GET", QStringLiteral("/boards.json")) - fetches, way == Way::Settings ? 0 : 1);
        if (way == Way::Plus) {
            ASSERT_EVENTUALLY(list->presentedViewController() != nullptr);
            auto *stack = qobject_cast<ui::NavigationController *>(list->presentedViewController());
            ASSERT_TRUE(stack);
            EXPECT_TRUE(qobject_cast<KVRAddBoardTableViewController *>(stack->topViewController()));
            list->dismissViewController(false);
        }
    }
}

// + with a list of the user's own but no stored board list: the list is fetched for the add screen
// and the user's own boards stay as they are.
TEST_F(BoardsListTest, PlusFetchesAMissingBoardListWithoutReplacingTheUsersOwn)
{
    storeUserBoards({boardEntry("jp", "Otaku Culture", 1)});
    open();
    ASSERT_EQ(rows(), 1);
    list->navigationItem()->rightBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(list->presentedViewController() != nullptr);
    EXPECT_EQ(codesOf(storedOnDisk(KVRSettingKey::AllBoards)).size(), 5);
    EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), QStringList({"jp"}));
    EXPECT_EQ(rows(), 1);
}

// A board added below the visible rows fades its selection too, with animations on, so that Edit
// never starts with it selected.
TEST_F(BoardsListTest, ABoardAddedOutOfViewDoesNotStaySelected)
{
    QVariantList many;
    QVariantList all;
    for (int i = 0; i < 40; ++i) {
        many << boardEntry(QStringLiteral("b%1").arg(i), QStringLiteral("Board %1").arg(i), 1);
        all << many.last();
    }
    all << boardEntry("tv", "Television", 1);
    KVRSettingsManager::sharedManager()->updateBoardsWithArray(all);
    storeUserBoards(many);
    open();
    ASSERT_EQ(rows(), 40);
    ui::setAnimationsEnabled(true);
    list->addBoardViewControllerAddBoard(nullptr, boardEntry("tv", "Television", 1));
    ASSERT_EQ(rows(), 41);
    EXPECT_EVENTUALLY(list->tableView()->indexPathsForSelectedRows().empty());
    ui::setAnimationsEnabled(false);
}

TEST_F(BoardsListTest, ReloadBoardsReplacesTheUsersOwnListAndOrder)
{
    storeUserBoards({boardEntry("pol", "Politically Incorrect", 0), boardEntry("jp", "Otaku Culture", 1)});
    open();
    ASSERT_EQ(rows(), 2);
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ReloadBoards);
    ASSERT_EVENTUALLY(codesOf(list->boards()) == QStringList({"3", "g", "jp"}));
    ASSERT_EVENTUALLY(rows() == 3);
    EXPECT_EQ(cellAt(0)->boardIdentifier()->text(), "/3/");
}

// A tap opens the board as its index or its catalogue, by the setting, with its limits.
TEST_F(BoardsListTest, ATapOpensTheBoardByTheDefaultView)
{
    QVariantMap old = boardEntry("b", "Random", 0);
    for (const char *key : {"pages", "max_filesize", "max_webm_filesize", "max_comment_chars"})
        old.remove(key);
    QVariantMap g = boardEntry("g", "Technology", 1, 7);
    g.insert("max_webm_filesize", 6291456);
    storeUserBoards({g, old});
    open();

    auto &settings = *KVRSettingsManager::sharedManager();
    settings.setObjectForSettingKeyReload(0, KVRSettingKey::DefaultView, true);
    list->tableView()->userSelectRowAtIndexPath({0, 0});
    auto *index = qobject_cast<KVRThreadViewController *>(nav->topViewController());
    ASSERT_TRUE(index);
    EXPECT_EQ(index->board(), "g");
    EXPECT_EQ(index->pageLimit(), 7);
    EXPECT_EQ(index->maxFileSize(), 4194304);
    EXPECT_EQ(index->maxWebMSize(), 6291456);
    EXPECT_EQ(index->maxCommentChars(), 2000);
    EXPECT_EQ(list->detailViewController(), index);
    nav->popViewController(false);
    EXPECT_FALSE(list->tableView()->indexPathForSelectedRow());

    settings.setObjectForSettingKeyReload(1, KVRSettingKey::DefaultView, true);
    list->tableView()->userSelectRowAtIndexPath({0, 1});
    auto *catalogue = qobject_cast<KVRCatalogueCollectionViewController *>(nav->topViewController());
    ASSERT_TRUE(catalogue);
    EXPECT_EQ(catalogue->board(), "b");
    // A board the list gives no limits for gets the service's usual ones.
    EXPECT_EQ(catalogue->maxPages(), 10);
    EXPECT_EQ(catalogue->maxFileSize(), 3145728);
    EXPECT_EQ(catalogue->maxWebMSize(), 4194304);
    EXPECT_EQ(catalogue->maxCommentChars(), 2000);
}

} // namespace

namespace {

// Contrast, by the WCAG formula, of what is painted: the Try Again button's letters against the screen
// behind them, in every scheme; text needs 4.5:1.
TEST_F(BoardsListTest, TryAgainReadsInEveryScheme)
{
    ASSERT_NO_FATAL_FAILURE(openAfterAFailedFirstFetch());
    ASSERT_EVENTUALLY(alert() == nullptr);
    auto &defaults = foundation::UserDefaults::standard();
    ui::Button *tryAgain = list->tryAgainButton();
    ASSERT_TRUE(tryAgain && tryAgain->isVisible());
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(KVRColours::themeNameForScheme(scheme).toStdString());
        defaults.setIntegerForKey(scheme, KVRSettingKey::StockThemeValue);
        KVRSettingsManager::sharedManager()->loadSettings();
        foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ChangeTheme, scheme);
        lumaret::test::pumpEvents(30);
        const QImage shot = window->snapshot();
        const QRect area(tryAgain->mapTo(window, QPoint(0, 0)), tryAgain->size());
        const QColor behind = shot.pixelColor(area.left() - 4 < 0 ? area.right() + 4 : area.left() - 4, area.center().y());
        const QColor letters = lumaret::test::mostContrastingPixel(shot, area, behind);
        const double ratio = lumaret::test::contrastRatio(letters, behind);
        EXPECT_GE(ratio, 4.5) << letters.name().toStdString() << " on " << behind.name().toStdString();
        EXPECT_TRUE(shot.copy(area.adjusted(-20, -20, 20, 20))
                        .save(lumaret::test::outputPath(QStringLiteral("boards-try-again-scheme-%1.png").arg(scheme))));
    }
}

} // namespace
