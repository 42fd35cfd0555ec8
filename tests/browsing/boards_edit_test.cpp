// Editing the boards list as a user does: the add-board screen, one and several deletions, moves, and the
// stored list a restart reads.
#include "browsing_support.h"

#include "browsing/KVRAddBoardTableViewController.h"

#include <QApplication>
#include <QTest>
#include "browsing/KVRBoardCell.h"
#include "browsing/KVRBoardsTableViewController.h"
#include "common/KVRThemedLabel.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/text_field.h"
#include "platform/views/toolbar_drawer.h"
#include "support/held_defaults_writer.h"

#include <QLineEdit>
#include <QTest>

using namespace browsing;

namespace {

const QString kUserBoards = QStringLiteral("4ChanBoards");

class BoardsEditTest : public BrowsingTest
{
protected:
    void SetUp() override
    {
        BrowsingTest::SetUp();
        KVRSettingsManager::sharedManager()->updateBoardsWithArray(
            {boardEntry("3", "3DCG", 1), boardEntry("g", "Technology", 1), boardEntry("jp", "Otaku Culture", 1),
             boardEntry("f", "Flash", 0), boardEntry("tv", "Television & Film", 1)});
        foundation::UserDefaults::standard().setObjectForKey(
            QVariantList{boardEntry("3", "3DCG", 1), boardEntry("g", "Technology", 1), boardEntry("jp", "Otaku Culture", 1)},
            kUserBoards);
        list = new KVRBoardsTableViewController;
        show(list);
    }

    int rows() const { return list->tableView()->numberOfRowsInSection(0); }

    // Opens the add-board screen with the bar's + button.
    KVRAddBoardTableViewController *openAddBoard()
    {
        list->navigationItem()->rightBarButtonItem()->trigger();
        auto *stack = qobject_cast<ui::NavigationController *>(list->presentedViewController());
        return stack ? qobject_cast<KVRAddBoardTableViewController *>(stack->topViewController()) : nullptr;
    }

    static void type(KVRAddBoardTableViewController *add, const QString &text)
    {
        QTest::keyClicks(add->boardTextField()->lineEdit(), text);
    }

    static void erase(KVRAddBoardTableViewController *add, int count)
    {
        for (int i = 0; i < count; ++i)
            QTest::keyClick(add->boardTextField()->lineEdit(), Qt::Key_Backspace);
    }

    QPointer<KVRBoardsTableViewController> list;
};

TEST_F(BoardsEditTest, TheAddBoardScreenNamesTheTypedBoard)
{
    KVRAddBoardTableViewController *add = openAddBoard();
    ASSERT_TRUE(add);
    EXPECT_EQ(add->boardTextField()->placeholder(), "/3/");
    EXPECT_EQ(add->tableViewTitleForHeaderInSection(add->tableView(), 0), foundation::tr("ADD_BOARD"));
    struct Case {
        const char *typed;
        const char *header;
    } cases[] = {
        {"/tv/", "/tv/ - Television & Film"},   // slashes are left out of the code
        {"tv", "/tv/ - Television & Film"},
        {"tvx", ""},                            // one character too many
        {"TV", ""},                             // codes keep their letter case
        {"f", ""},                              // a board of the service that cannot be read here
        {"", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        add->boardTextField()->lineEdit()->selectAll();
        erase(add, 1);
        type(add, QString::fromUtf8(c.typed));
        EXPECT_EQ(add->boardTextField()->text(), QString::fromUtf8(c.typed));
        EXPECT_EQ(add->boardNameLabel()->text(), QString::fromUtf8(c.header));
        EXPECT_EQ(add->board().has_value(), *c.header != 0);
    }
    // The header line is on screen and wide enough for its text.
    type(add, "tv");
    EXPECT_TRUE(add->boardNameLabel()->isVisible());
    EXPECT_GE(add->boardNameLabel()->width(), add->boardNameLabel()->sizeThatFits({1000, 100}).width() - 1);
}

TEST_F(BoardsEditTest, AddingABoardAppendsItOnceAndStoresIt)
{
    KVRAddBoardTableViewController *add = openAddBoard();
    ASSERT_TRUE(add);
    type(add, "tv");
    add->navigationItem()->rightBarButtonItem()->trigger();   // Done
    EXPECT_FALSE(list->presentedViewController());
    ASSERT_EQ(rows(), 4);
    EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), QStringList({"3", "g", "jp", "tv"}));
    // The new row flashes selected, then its selection fades.
    EXPECT_EVENTUALLY(!list->tableView()->indexPathForSelectedRow());

    // The return key adds like Done; a board already in the list is not added twice.
    add = openAddBoard();
    ASSERT_TRUE(add);
    type(add, "/g/");
    QTest::keyClick(add->boardTextField()->lineEdit(), Qt::Key_Return);
    EXPECT_FALSE(list->presentedViewController());
    EXPECT_EQ(rows(), 4);
    EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), QStringList({"3", "g", "jp", "tv"}));

    // Cancel and an unknown code add nothing.
    add = openAddBoard();
    type(add, "jp");
    add->navigationItem()->leftBarButtonItem()->trigger();
    add = openAddBoard();
    type(add, "zz");
    add->navigationItem()->rightBarButtonItem()->trigger();
    EXPECT_EQ(rows(), 4);
}

// Escape on the add-board screen is its Cancel, even with a known board typed in its field: one Escape
// closes the screen, as a dialog's, and nothing is added. The keys are the list's again.
TEST_F(BoardsEditTest, EscapeOnTheAddBoardScreenCancelsIt)
{
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    KVRAddBoardTableViewController *add = openAddBoard();
    ASSERT_TRUE(add);
    add->boardTextField()->lineEdit()->setFocus();
    type(add, "tv");
    ASSERT_TRUE(add->boardTextField()->lineEdit()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_EVENTUALLY(!list->presentedViewController());
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(codesOf(stored(kUserBoards)), QStringList({"3", "g", "jp"}));
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_TRUE(list->view()->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == list->view())
        << "the keys do not go back to the list";
}

TEST_F(BoardsEditTest, DeletingOneRowRemovesThatBoard)
{
    // The row's delete button (or "Delete" in its context menu) is the desktop's swipe.
    list->tableView()->userCommitDeleteForRowAtIndexPath({0, 1});
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(codesOf(list->boards()), QStringList({"3", "jp"}));
    EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), QStringList({"3", "jp"}));
    list->tableView()->layoutIfNeeded();
    auto *second = qobject_cast<KVRBoardCell *>(list->tableView()->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->boardID(), "jp");
}

TEST_F(BoardsEditTest, EditModeDeletesTheSelectedBoardsWithTheTrashButton)
{
    EXPECT_FALSE(list->drawer()->isDrawerVisible());
    list->editButtonItem()->trigger();
    ASSERT_TRUE(list->isEditing());
    EXPECT_TRUE(list->drawer()->isDrawerVisible());
    EXPECT_FALSE(list->trashButton()->isEnabled());

    ui::TableView *table = list->tableView();
    table->userSelectRowAtIndexPath({0, 0});
    table->userSelectRowAtIndexPath({0, 2});
    EXPECT_EQ(table->indexPathsForSelectedRows().size(), 2u);
    EXPECT_TRUE(list->trashButton()->isEnabled());
    EXPECT_EQ(nav->topViewController(), list);   // selecting in edit mode opens nothing

    // Deselecting both disables the button again.
    table->userSelectRowAtIndexPath({0, 0});
    table->userSelectRowAtIndexPath({0, 2});
    EXPECT_FALSE(list->trashButton()->isEnabled());

    table->userSelectRowAtIndexPath({0, 0});
    table->userSelectRowAtIndexPath({0, 2});
    list->trashButton()->trigger();
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->buttonTitles(), QStringList({foundation::tr("DELETE"), foundation::tr("CANCEL")}));
    ASSERT_TRUE(sheet->pressButtonWithTitle(foundation::tr("CANCEL")));
    EXPECT_EQ(rows(), 3);

    list->trashButton()->trigger();
    ASSERT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(foundation::tr("DELETE")));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), QStringList({"g"}));
    EXPECT_FALSE(list->trashButton()->isEnabled());

    list->editButtonItem()->trigger();
    EXPECT_FALSE(list->isEditing());
    EXPECT_FALSE(list->drawer()->isDrawerVisible());
}

// A row left selected outside Edit (a board just added, say) is not a row the user picked: Edit starts
// with nothing selected, and Trash removes only what was picked in it.
TEST_F(BoardsEditTest, TrashRemovesOnlyRowsPickedInEdit)
{
    ui::TableView *table = list->tableView();
    table->selectRowAtIndexPath({0, 2}, false, ui::TableViewScrollPosition::None);
    ASSERT_EQ(table->indexPathsForSelectedRows().size(), 1u);

    list->editButtonItem()->trigger();
    ASSERT_TRUE(list->isEditing());
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    EXPECT_FALSE(list->trashButton()->isEnabled());

    table->userSelectRowAtIndexPath({0, 0});
    ASSERT_TRUE(list->trashButton()->isEnabled());
    list->trashButton()->trigger();
    ASSERT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(foundation::tr("DELETE")));
    EXPECT_EQ(codesOf(list->boards()), QStringList({"g", "jp"}));
    EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), QStringList({"g", "jp"}));
}

TEST_F(BoardsEditTest, MovesAreStoredAndARestartShowsTheEditedList)
{
    list->editButtonItem()->trigger();
    list->tableView()->userMoveRow({0, 0}, {0, 2});
    EXPECT_EQ(codesOf(list->boards()), QStringList({"g", "jp", "3"}));
    EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), QStringList({"g", "jp", "3"}));
    list->tableView()->userMoveRow({0, 2}, {0, 1});
    list->editButtonItem()->trigger();
    EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), QStringList({"g", "3", "jp"}));

    // A new start (a new screen over the file on disk) shows that order and fetches nothing.
    const QVariantList onDisk = storedOnDisk(kUserBoards);
    delete window;
    window = new ui::Window();
    window->resize(480, 800);
    foundation::UserDefaults::standard().removeObjectForKey(kUserBoards);
    foundation::UserDefaults::standard().setObjectForKey(onDisk, kUserBoards);
    list = new KVRBoardsTableViewController;
    show(list);
    lumaret::test::pumpEvents(50);
    EXPECT_EQ(board.count("GET", "/boards.json"), 0);
    ASSERT_EQ(rows(), 3);
    list->tableView()->layoutIfNeeded();
    auto *first = qobject_cast<KVRBoardCell *>(list->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->boardNameLabel()->text(), "Technology");
}

// Each edit of the list reaches the file on the defaults' writer thread, not in the turn of the edit (a
// flush is milliseconds the list would stand still for), and the list a restart reads is the edited one.
TEST_F(BoardsEditTest, EachEditIsWrittenOffTheMainThreadAndSurvivesARestart)
{
    struct Case {
        const char *edit;
        std::function<void()> perform;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"move", [this] {
             list->editButtonItem()->trigger();
             list->tableView()->userMoveRow({0, 0}, {0, 2});
             list->editButtonItem()->trigger();
         }, {"g", "jp", "3"}},
        {"add", [this] {
             KVRAddBoardTableViewController *add = openAddBoard();
             ASSERT_TRUE(add);
             type(add, "tv");
             add->navigationItem()->rightBarButtonItem()->trigger();
         }, {"g", "jp", "3", "tv"}},
        {"delete one", [this] { list->tableView()->userCommitDeleteForRowAtIndexPath({0, 1}); }, {"g", "3", "tv"}},
        {"trash", [this] {
             list->editButtonItem()->trigger();
             list->tableView()->userSelectRowAtIndexPath({0, 2});
             list->trashButton()->trigger();
             ASSERT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(foundation::tr("DELETE")));
             list->editButtonItem()->trigger();
         }, {"g", "3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edit);
        lumaret::test::HeldDefaultsWriter writer;
        const QByteArray before = lumaret::test::HeldDefaultsWriter::fileBytes();
        c.perform();
        EXPECT_EQ(codesOf(list->boards()), c.expected);
        EXPECT_TRUE(lumaret::test::HeldDefaultsWriter::fileBytes() == before) << "the edit was flushed on the main thread";
        writer.release();
        EXPECT_EQ(codesOf(storedOnDisk(kUserBoards)), c.expected);
    }
}

} // namespace
