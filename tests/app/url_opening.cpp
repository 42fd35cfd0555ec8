// Opening the application by a "lumaret:" address: what each address makes, and how and when it is shown.

#include "shell_driver.h"
#include "support/test_app.h"

#include "app/KVRApplicationMain.h"
#include "app/KVRInstanceChannel.h"

#include "browsing/KVRBoardsTableViewController.h"
#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRThreadViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/user_defaults.h"
#include "platform/system/passcode_lock.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "posting/KVRCreateTableViewController.h"
#include "posting/KVREditFieldViewController.h"
#include "reading/KVRPostViewController.h"
#include "settings/KVRSettingsManager.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace shelltest;
using foundation::tr;

namespace {

const QVariantList kStoredBoards = {
    QVariantMap{{QStringLiteral("board"), QStringLiteral("g")},
                {QStringLiteral("title"), QStringLiteral("Technology")},
                {QStringLiteral("pages"), 7},
                {QStringLiteral("max_filesize"), 4194304},
                {QStringLiteral("max_webm_filesize"), 3145728},
                {QStringLiteral("max_comment_chars"), 2500}},
};

Shell launchWithBoards()
{
    QVariantMap defaults = firstRunDone();
    defaults.insert(QStringLiteral("AllBoards"), kStoredBoards);
    presetDefaults(defaults);
    return launch();
}

QUrl url(const char *text)
{
    return QUrl(QString::fromLatin1(text));
}

std::vector<ui::ViewController *> boardsStack(const Shell &shell)
{
    return shell.app->boardsController()->viewControllers();
}

} // namespace

TEST(URLOpening, EachTypeMakesItsScreen)
{
    Shell shell = launchWithBoards();

    ASSERT_TRUE(shell.app->applicationOpenURL(url("lumaret://open?type=thread&board=g&threadid=123")));
    auto *thread = qobject_cast<KVRPostViewController *>(shell.app->urlHandlerController());
    ASSERT_NE(thread, nullptr);
    const QString loading = tr(QStringLiteral("LOADING"));
    EXPECT_EQ(thread->detailItem(),
              (QVariantMap{{QStringLiteral("board"), QStringLiteral("g")}, {QStringLiteral("number"), QStringLiteral("123")},
                           {QStringLiteral("subtitle"), loading}, {QStringLiteral("htmlTitle"), loading}}));
    EXPECT_EQ(thread->subject(), loading);
    EXPECT_FALSE(thread->hasSetTitle());
    EXPECT_EQ(thread->maxCommentChars(), 2500);
    EXPECT_EQ(thread->maxFileSize(), 4194304);
    EXPECT_EQ(thread->maxWebMSize(), 3145728);

    ASSERT_TRUE(shell.app->applicationOpenURL(url("lumaret://open?type=catalogue&board=g")));
    auto *catalogue = qobject_cast<KVRCatalogueCollectionViewController *>(shell.app->urlHandlerController());
    ASSERT_NE(catalogue, nullptr);
    EXPECT_EQ(catalogue->board(), QStringLiteral("g"));
    EXPECT_EQ(catalogue->maxPages(), 7);
    EXPECT_EQ(catalogue->maxCommentChars(), 2500);

    // A board missing from the stored list gets the fallbacks.
    ASSERT_TRUE(shell.app->applicationOpenURL(url("lumaret://open?type=board&board=tv")));
    auto *index = qobject_cast<KVRThreadViewController *>(shell.app->urlHandlerController());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->board(), QStringLiteral("tv"));
    EXPECT_EQ(index->pageLimit(), 10);
    EXPECT_EQ(index->maxCommentChars(), 2000);
    EXPECT_EQ(index->maxFileSize(), 3145728);
    EXPECT_EQ(index->maxWebMSize(), 4194304);
    EXPECT_EQ(index->title(), QStringLiteral("/tv/"));
}

TEST(URLOpening, AddressesThatMakeNothingOrAreRefused)
{
    Shell shell = launchWithBoards();
    struct Case { const char *address; bool accepted; };
    const Case cases[] = {
        {"lumaret://open?type=home&board=g", true},
        {"lumaret://open?type=Thread&board=g&threadid=1", true},   // types are exact
        {"lumaret://open?type=THREAD&board=g&threadid=1", true},
        {"lumaret://open?type=thread&threadid=123", true},          // a thread needs its board
        {"lumaret://open?type=thread&board=g", true},               // and its number
        {"lumaret://open?type=board", true},
        {"lumaret://open?Type=thread&board=g&threadid=1", false},   // no "type" at all
        {"lumaret://open?board=g", false},
        {"lumaret://open", false},
        {"lumaret://open?type=board&board=G", false},               // board codes: lower case and digits
        {"lumaret://open?type=board&board=..%2Fetc", false},
        {"lumaret://open?type=catalogue&board=g%20x", false},
        {"lumaret://open?type=thread&board=g&threadid=12a", false},  // thread numbers: digits
        {"lumaret://open?type=thread&board=g&threadid=-1", false},
        {"lumaret://open?type=thread&board=g&threadid=1%2F..%2F2", false},
        {"lumaret://open?type=board&board=g%0A", false},              // a trailing line break is no code
        {"lumaret://open?type=thread&board=g&threadid=123%0A", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(shell.app->applicationOpenURL(url(c.address)), c.accepted);
        EXPECT_EQ(shell.app->urlHandlerController(), nullptr);
    }
    shell.app->applicationDidBecomeActive();
    EXPECT_EQ(boardsStack(shell).size(), 1u);
}

TEST(URLOpening, EachAddressIsPushedWhenActiveWithoutChangingTheTab)
{
    Shell shell = launchWithBoards();
    shell.tabs()->setSelectedIndex(4);
    ASSERT_TRUE(shell.app->applicationOpenURL(url("lumaret://open?type=thread&board=g&threadid=123")));
    // Nothing is shown until the application is active.
    EXPECT_EQ(boardsStack(shell).size(), 1u);
    ui::ViewController *made = shell.app->urlHandlerController();
    shell.app->applicationDidBecomeActive();
    ASSERT_EQ(boardsStack(shell).size(), 2u);
    EXPECT_EQ(boardsStack(shell).back(), made);
    EXPECT_EQ(shell.tabs()->selectedIndex(), 4);
    EXPECT_FALSE(shell.app->shouldShowViewController());
    // Shown once: becoming active again pushes nothing more.
    shell.app->applicationWillResignActive();
    shell.app->applicationDidBecomeActive();
    ASSERT_EQ(boardsStack(shell).size(), 2u);

    // The second address of the process replaces the first on the stack, in the same way.
    ASSERT_TRUE(shell.app->applicationOpenURL(url("lumaret://open?type=board&board=g")));
    ui::ViewController *second = shell.app->urlHandlerController();
    ASSERT_NE(second, made);
    EXPECT_EQ(boardsStack(shell).back(), made) << "shown only when the application becomes active";
    shell.app->applicationWillResignActive();
    shell.app->applicationDidBecomeActive();
    ASSERT_EQ(boardsStack(shell).size(), 2u);
    EXPECT_EQ(boardsStack(shell).back(), second);
    EXPECT_EQ(shell.tabs()->selectedIndex(), 4);

    // An address that makes nothing leaves the screen shown as it is.
    ASSERT_TRUE(shell.app->applicationOpenURL(url("lumaret://open?type=home")));
    shell.app->applicationWillResignActive();
    shell.app->applicationDidBecomeActive();
    ASSERT_EQ(boardsStack(shell).size(), 2u);
    EXPECT_EQ(boardsStack(shell).back(), second);
}

// Addresses handed to the running application by later starts of the program, through the channel a second
// start talks to: each one is shown, in the order they came, over the boards list, the tab left as it is.
namespace {

// Hands `address` over as a second start does (from another thread: the channel is served on this one),
// as from a start that began at `startedAt`.
bool handOver(const QString &address, qint64 startedAt = KVRInstanceChannel::now())
{
    std::atomic<int> result{-1};
    std::thread sender([&] { result = KVRInstanceChannel::sendToRunningInstance(address, 5000, startedAt) ? 1 : 0; });
    const bool done = lumaret::test::waitUntil([&] { return result.load() != -1; });
    sender.join();
    return done && result.load() == 1;
}

KVRPostViewController *shownThread(const Shell &shell)
{
    const std::vector<ui::ViewController *> stack = boardsStack(shell);
    return stack.size() == 2u ? qobject_cast<KVRPostViewController *>(stack.back()) : nullptr;
}

QString threadNumber(KVRPostViewController *thread)
{
    return thread ? thread->detailItem().value(QStringLiteral("number")).toString() : QString();
}

} // namespace

TEST(URLOpening, EveryAddressHandedToTheRunningApplicationOpens)
{
    Shell shell = launchWithBoards();
    KVRApplicationLifecycle lifecycle(shell.app.get());
    KVRInstanceChannel channel;
    ASSERT_TRUE(channel.listen());
    lifecycle.receiveHandOversFrom(&channel);
    shell.tabs()->setSelectedIndex(3);

    for (const char *number : {"111", "222", "333"}) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(handOver(QStringLiteral("lumaret://open?type=thread&board=g&threadid=%1").arg(QLatin1String(number))));
        ASSERT_EVENTUALLY(threadNumber(shownThread(shell)) == QLatin1String(number));
        EXPECT_EQ(shell.tabs()->selectedIndex(), 3);
        EXPECT_EQ(shownThread(shell)->detailItem().value(QStringLiteral("board")), QStringLiteral("g"));
    }
    // Another type, too.
    ASSERT_TRUE(handOver(QStringLiteral("lumaret://open?type=catalogue&board=g")));
    ASSERT_EVENTUALLY(boardsStack(shell).size() == 2u
                      && qobject_cast<KVRCatalogueCollectionViewController *>(boardsStack(shell).back()));
    EXPECT_EQ(qobject_cast<KVRCatalogueCollectionViewController *>(boardsStack(shell).back())->board(), QStringLiteral("g"));
    // One that makes nothing, and a start that only asks to come forward, leave it in place.
    ASSERT_TRUE(handOver(QStringLiteral("lumaret://open?type=home")));
    ASSERT_TRUE(handOver(QString()));
    ui::ViewController *catalogue = boardsStack(shell).back();
    ASSERT_TRUE(handOver(QStringLiteral("lumaret://open?type=board&board=g")));
    ASSERT_EVENTUALLY(boardsStack(shell).size() == 2u && qobject_cast<KVRThreadViewController *>(boardsStack(shell).back()));
    EXPECT_NE(boardsStack(shell).back(), catalogue);
}

// Starts made at once reach the running application in any order: the address of the latest start is the
// one shown, one from an earlier start that arrives after it is not opened, and a refused one counts for
// nothing.
TEST(URLOpening, OfStartsMadeAtOnceTheLatestStartsAddressShows)
{
    Shell shell = launchWithBoards();
    KVRApplicationLifecycle lifecycle(shell.app.get());
    KVRInstanceChannel channel;
    ASSERT_TRUE(channel.listen());
    lifecycle.receiveHandOversFrom(&channel);
    const qint64 t = KVRInstanceChannel::now();
    struct Case {
        qint64 startedAt;
        const char *number;
        const char *shown;
    };
    const Case cases[] = {
        {t + 20, "222", "222"},
        {t + 10, "111", "222"},   // began before the one shown
        {t + 30, "12a", "222"},   // refused
        {t + 25, "333", "333"},   // after the one shown, before the refused one
        {t + 25, "444", "444"},   // at the same moment: the one that came last
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.number);
        ASSERT_TRUE(handOver(QStringLiteral("lumaret://open?type=thread&board=g&threadid=%1").arg(QLatin1String(c.number)), c.startedAt));
        ASSERT_EVENTUALLY(threadNumber(shownThread(shell)) == QLatin1String(c.shown));
        EXPECT_TRUE(shownThread(shell)->isViewVisible());
    }
}

// A post being written stays in front while threads are handed over one after another: the newest one is
// beneath it, and closing the form shows that one.
TEST(URLOpening, AFormWithWritingStaysInFrontWithTheNewestAddressBeneath)
{
    Shell shell = launchWithBoards();
    KVRApplicationLifecycle lifecycle(shell.app.get());
    KVRInstanceChannel channel;
    ASSERT_TRUE(channel.listen());
    lifecycle.receiveHandOversFrom(&channel);
    ui::NavigationController *boards = shell.app->boardsController();
    QPointer<KVRCreateTableViewController> form =
        KVRCreateTableViewController::openPostingForm(boards->topViewController(), QStringLiteral("g"), QString(), QString());
    ASSERT_EVENTUALLY(form && form->isViewVisible());
    QTest::keyClicks(form->optionsTextField()->lineEdit(), QStringLiteral("Name"));

    for (const char *number : {"111", "222", "333"}) {
        SCOPED_TRACE(number);
        ASSERT_TRUE(handOver(QStringLiteral("lumaret://open?type=thread&board=g&threadid=%1").arg(QLatin1String(number))));
        ASSERT_EVENTUALLY(threadNumber(shownThread(shell)) == QLatin1String(number));
        ASSERT_TRUE(form);
        EXPECT_EQ(shell.tabs()->presentedViewController(), form->navigationController());
        EXPECT_TRUE(form->isViewVisible());
        EXPECT_EQ(form->optionsText(), QStringLiteral("Name"));
    }
    KVRPostViewController *newest = shownThread(shell);
    form->navigationItem()->leftBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(!form && shell.tabs()->presentedViewController() == nullptr);
    EXPECT_EQ(shownThread(shell), newest);
    EXPECT_EQ(threadNumber(newest), QStringLiteral("333"));
    EXPECT_TRUE(newest->isViewVisible());
}

// The screen an address makes is in place the moment it is pushed: it does not slide in.
TEST(URLOpening, TheScreenIsInPlaceAtOnce)
{
    Shell shell = launchWithBoards();
    ui::setAnimationsEnabled(true);
    const auto off = qScopeGuard([] { ui::setAnimationsEnabled(false); });
    ASSERT_TRUE(shell.app->applicationOpenURL(url("lumaret://open?type=thread&board=g&threadid=123")));
    ui::ViewController *made = shell.app->urlHandlerController();
    ui::ViewController *boards = boardsStack(shell).front();
    shell.app->applicationDidBecomeActive();
    ASSERT_EQ(boardsStack(shell).back(), made);
    EXPECT_EQ(made->view()->frame().topLeft(), QPointF(0, 0));
    EXPECT_TRUE(made->view()->isVisible());
    EXPECT_FALSE(boards->view()->isVisible()) << "the boards list is not left showing beside it";
}

TEST(URLOpening, PresentedScreenIsDismissedAndStackPoppedBeforeThePush)
{
    Shell shell = launchWithBoards();
    ui::NavigationController *boards = shell.app->boardsController();
    boards->pushViewController(new ui::ViewController, false);
    boards->presentViewController(new ui::ViewController, false);
    ASSERT_NE(shell.tabs()->presentedViewController(), nullptr);

    ASSERT_TRUE(shell.app->applicationOpenURL(url("lumaret://open?type=catalogue&board=g")));
    shell.app->applicationDidBecomeActive();
    EXPECT_EQ(shell.tabs()->presentedViewController(), nullptr);
    ASSERT_EQ(boardsStack(shell).size(), 2u);
    EXPECT_NE(qobject_cast<KVRBoardsTableViewController *>(boardsStack(shell).front()), nullptr);
    EXPECT_EQ(boardsStack(shell).back(), shell.app->urlHandlerController());
}

// A thread handed over while a post is being written goes beneath the form: the form stays in front with all
// that is written in it (also text still in a field's editor), and closing it shows the thread. A form with
// nothing written goes, as any presented screen does.
namespace {
struct HandOverCase {
    const char *name;
    bool comment;        // a comment written in the form
    bool inEditor;       // text typed in the comment's editor, still open
    bool options;        // a name typed in the Options field
    bool kept;
};
void PrintTo(const HandOverCase &c, std::ostream *os) { *os << c.name; }
// Each in a process of its own: one application a process.
class URLOpeningHandOver : public ::testing::TestWithParam<HandOverCase> {};
} // namespace

TEST_P(URLOpeningHandOver, KeepsAFormWithWritingInFrontAndPutsTheThreadBeneath)
{
    const HandOverCase &c = GetParam();
    Shell shell = launchWithBoards();
    ui::NavigationController *boards = shell.app->boardsController();
    QPointer<KVRCreateTableViewController> form =
        KVRCreateTableViewController::openPostingForm(boards->topViewController(), QStringLiteral("g"), QString(), QString());
    ASSERT_EVENTUALLY(form && form->isViewVisible());
    const auto openEditor = [&] {
        form->tableView()->userSelectRowAtIndexPath(*form->tableView()->indexPathForCell(form->commentCell()));
        KVREditFieldViewController *editor = nullptr;
        lumaret::test::waitUntil([&] {
            return (editor = qobject_cast<KVREditFieldViewController *>(form->navigationController()->topViewController()))
                   && editor->isViewVisible();
        });
        return editor;
    };
    if (c.comment || c.inEditor) {
        KVREditFieldViewController *editor = openEditor();
        ASSERT_TRUE(editor);
        QTest::keyClicks(editor->editTextView()->editor(), QStringLiteral("handed over"));
        if (c.comment) {
            form->navigationController()->popViewController(false);
            ASSERT_EVENTUALLY(form->navigationController()->topViewController() == form);
        }
    }
    if (c.options)
        QTest::keyClicks(form->optionsTextField()->lineEdit(), QStringLiteral("Name"));

    ASSERT_TRUE(shell.app->applicationOpenURL(url("lumaret://open?type=thread&board=g&threadid=123")));
    ui::ViewController *made = shell.app->urlHandlerController();
    shell.app->applicationDidBecomeActive();
    ASSERT_EQ(boardsStack(shell).size(), 2u);
    EXPECT_EQ(boardsStack(shell).back(), made);
    if (!c.kept) {
        EXPECT_EQ(shell.tabs()->presentedViewController(), nullptr);
        ASSERT_EVENTUALLY(!form);
        return;
    }
    ASSERT_TRUE(form);
    EXPECT_EQ(shell.tabs()->presentedViewController(), form->navigationController());
    EXPECT_TRUE(form->view()->window()->isVisible());
    if (c.inEditor) {
        auto *editor = qobject_cast<KVREditFieldViewController *>(form->navigationController()->topViewController());
        ASSERT_TRUE(editor);
        EXPECT_TRUE(editor->isViewVisible());
        EXPECT_EQ(editor->editTextView()->text(), QStringLiteral("handed over"));
        form->navigationController()->popViewController(false);
        ASSERT_EVENTUALLY(form->navigationController()->topViewController() == form);
    }
    EXPECT_EQ(form->postValueForKey(QStringLiteral("comment")), c.options ? QString() : QStringLiteral("handed over"));
    EXPECT_EQ(form->commentPreviewLabel()->text(), c.options ? QString() : QStringLiteral("handed over"));
    EXPECT_EQ(form->optionsText(), c.options ? QStringLiteral("Name") : QString());

    // Closed on purpose, the form goes and the thread handed over is there.
    form->navigationItem()->leftBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(!form && shell.tabs()->presentedViewController() == nullptr);
    EXPECT_EQ(boardsStack(shell).back(), made);
    EXPECT_TRUE(made->isViewVisible());
}

INSTANTIATE_TEST_SUITE_P(Cases, URLOpeningHandOver,
                         ::testing::Values(HandOverCase{"CommentWritten", true, false, false, true},
                                           HandOverCase{"NameTypedInOptions", false, false, true, true},
                                           HandOverCase{"CommentStillInItsEditor", false, true, false, true},
                                           HandOverCase{"NothingWritten", false, false, false, false}),
                         [](const ::testing::TestParamInfo<HandOverCase> &info) { return std::string(info.param.name); });

TEST(URLOpening, TheLockScreenIsNeverDismissedByAnAddress)
{
    QVariantMap defaults = firstRunDone();
    presetDefaults(defaults);
    sys::PasscodeStore store = sys::PasscodeLock::sharedUser().store();
    ASSERT_TRUE(store.setPasscode(QStringLiteral("1234")));
    Shell shell = launch();
    ASSERT_TRUE(sys::PasscodeLock::sharedUser().isLockScreenShown());

    ASSERT_TRUE(shell.app->applicationOpenURL(url("lumaret://open?type=thread&board=g&threadid=5")));
    shell.app->applicationDidBecomeActive();
    EXPECT_TRUE(sys::PasscodeLock::sharedUser().isLockScreenShown());
    EXPECT_EQ(boardsStack(shell).size(), 1u);

    // Once unlocked, the address's screen is shown.
    sys::PasscodeViewController *lock = sys::PasscodeLock::sharedUser().currentScreen();
    for (int digit : {1, 2, 3, 4})
        lock->typeDigit(digit);
    ASSERT_EVENTUALLY(boardsStack(shell).size() == 2u);
    EXPECT_EQ(boardsStack(shell).back(), shell.app->urlHandlerController());
    EXPECT_FALSE(sys::PasscodeLock::sharedUser().isLockScreenShown());
}
