// The add button of the catalogue and of the board index: the posting form for a new thread on the board,
// and the new thread opening in a thread view once the form says it was posted.
#include "browsing_support.h"

#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRThreadViewController.h"
#include "platform/ui/bar_button_item.h"
#include "posting/KVRCreateTableViewController.h"
#include "reading/KVRPostViewController.h"

using namespace browsing;

namespace {

// A named factory for a screen that has the add button. The name feeds SCOPED_TRACE and the
// screenshot's file name, and make builds a new, unshown screen on each call, so each loop pass
// starts from a fresh screen.
struct Screen {
    const char *name;
    std::function<ui::ViewController *()> make;
};

// Gives a catalogue or a board index the same three posting limits and returns any other screen
// unchanged. Both tests later expect these exact numbers on the form and on the opened thread
// view, so they show the limits are handed on from the screen. Changing a value here means
// changing those expectations too.
ui::ViewController *limited(ui::ViewController *screen)
{
    if (auto *c = qobject_cast<KVRCatalogueCollectionViewController *>(screen)) {
        c->setMaxCommentChars(1500);
        c->setMaxFileSize(2097152);
        c->setMaxWebMSize(3145728);
    } else if (auto *i = qobject_cast<KVRThreadViewController *>(screen)) {
        i->setMaxCommentChars(1500);
        i->setMaxFileSize(2097152);
        i->setMaxWebMSize(3145728);
    }
    return screen;
}

// Built on the first call as a function-local static and shared by both tests. Only the factories
// are kept, so no screen is carried from one test into another.
const QList<Screen> &screens()
{
    static const QList<Screen> list{
        {"catalogue",
         [] {
             auto *c = new KVRCatalogueCollectionViewController;
             c->setBoard(QStringLiteral("g"));
             return limited(c);
         }},
        {"board index", [] { return limited(new KVRThreadViewController(QStringLiteral("g"), 10)); }},
    };
    return list;
}

// Finds the add item by its system item, not by position, and answers nullptr when the screen has
// none. The first test asserts it is found; the second calls trigger on the result directly.
ui::BarButtonItem *addButton(ui::ViewController *screen)
{
    for (ui::BarButtonItem *item : screen->navigationItem()->rightBarButtonItems())
        if (item->systemItem() == ui::BarButtonSystemItem::Add)
            return item;
    return nullptr;
}

} // namespace

TEST_F(BrowsingTest, TheAddButtonOpensANewThreadFormForTheBoardWithItsLimits)
{
    for (const Screen &s : screens()) {
        SCOPED_TRACE(s.name);
        ui::ViewController *screen = s.make();
        show(screen);
        ui::BarButtonItem *add = addButton(screen);
        ASSERT_NE(add, nullptr);
        // The rightmost button.
        EXPECT_EQ(screen->navigationItem()->rightBarButtonItems().front(), add);
        // Triggering presents the form modally, inside a navigation stack in form-sheet style with
        // the form on top.
        add->trigger();
        auto *stack = qobject_cast<ui::NavigationController *>(screen->presentedViewController());
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(stack->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
        auto *form = qobject_cast<KVRCreateTableViewController *>(stack->topViewController());
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->controllerType(), int(KVRCreateTableViewController::NewThread));
        EXPECT_EQ(form->board(), QStringLiteral("g"));
        // A new thread has no thread ID and no quoted base comment to start from.
        EXPECT_TRUE(form->threadID().isEmpty());
        EXPECT_FALSE(form->baseComment().has_value());
        EXPECT_EQ(form->maxCommentChars(), 1500);
        EXPECT_EQ(form->maxFileSize(), 2097152);
        EXPECT_EQ(form->maxWebMSize(), 3145728);
        // The screen is the form's delegate; the second test reaches it this way to report a
        // posted thread.
        EXPECT_EQ(form->delegate(), screen);
        ASSERT_TRUE(form->isViewLoaded());
        EXPECT_TRUE(form->subjectCell() && form->subjectCell()->isVisible());
        // Spaces in the name become dashes, so "board index" gives
        // new-thread-form-board-index.png.
        window->grab().save(lumaret::test::outputPath(QStringLiteral("new-thread-form-%1.png").arg(s.name).replace(' ', '-')));
        // Events are pumped so the dismissal finishes before the check and before the next screen
        // is shown.
        form->dismissView();
        lumaret::test::pumpEvents(20);
        EXPECT_EQ(screen->presentedViewController(), nullptr);
    }
}

TEST_F(BrowsingTest, ANewThreadPostedFromTheFormOpensInAThreadView)
{
    struct Case {
        std::optional<QString> subject;
        std::optional<QString> comment;
        QString subtitle;
    };
    // Each case pairs what the form reports with the subtitle the thread view should show. The
    // entity in "Cats &amp; dogs" is decoded to "Cats & dogs". With no subject, the comment gives
    // the subtitle with its tags stripped: "Only <b>words</b>" becomes "Only words".
    const QList<Case> cases{
        {QStringLiteral("Cats &amp; dogs"), QStringLiteral("Both"), QStringLiteral("Cats & dogs")},
        {std::nullopt, QStringLiteral("Only <b>words</b>"), QStringLiteral("Only words")},
    };
    for (const Screen &s : screens()) {
        for (const Case &c : cases) {
            SCOPED_TRACE(s.name);
            ui::ViewController *screen = s.make();
            show(screen);
            addButton(screen)->trigger();
            auto *stack = qobject_cast<ui::NavigationController *>(screen->presentedViewController());
            ASSERT_NE(stack, nullptr);
            auto *form = qobject_cast<KVRCreateTableViewController *>(stack->topViewController());
            ASSERT_NE(form, nullptr);
            // The test takes the form's part itself, calling the delegate interface the way the
            // form does once a post succeeds.
            auto *delegate = dynamic_cast<KVRCreateTableViewControllerDelegate *>(form->delegate());
            ASSERT_NE(delegate, nullptr);
            // The form is closed, and its dismissal allowed to finish, before the report. The
            // pushed thread view is then checked on nav with no modal stack over the screen.
            form->dismissView();
            lumaret::test::pumpEvents(20);
            delegate->newThreadCreatedOnBoardSubjectCommentIdentifier(QStringLiteral("g"), c.subject, c.comment,
                                                                      QStringLiteral("4242"));
            auto *opened = qobject_cast<KVRPostViewController *>(nav->topViewController());
            ASSERT_NE(opened, nullptr);
            EXPECT_EQ(opened->board(), QStringLiteral("g"));
            EXPECT_EQ(opened->thread(), QStringLiteral("4242"));
            EXPECT_EQ(opened->detailItem().value("subtitle").toString(), c.subtitle);
            EXPECT_FALSE(opened->detailItem().value("htmlTitle").toString().isEmpty());
            // detailItem holds exactly four entries. Only subtitle and htmlTitle are checked by
            // value.
            EXPECT_EQ(opened->detailItem().size(), 4);
            EXPECT_EQ(opened->maxCommentChars(), 1500);
            EXPECT_EQ(opened->maxFileSize(), 2097152);
            EXPECT_EQ(opened->maxWebMSize(), 3145728);
            // The thread is asked of the board.
            EXPECT_TRUE(waitUntil([&] { return board.count("HEAD", QStringLiteral("/g/thread/4242.json")) > 0; }));
            // Clearing the request log stops the next pass's HEAD count from being met by this
            // pass's request.
            board.clearRequests();
        }
    }
}
