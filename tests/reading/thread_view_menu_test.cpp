// The thread view's post menu, quote lines and links, driven with the mouse in a window over a thread the
// fake board serves: what opens, what is collected, what is refused.
#include "thread_view_support.h"
#include "support/fake_desktop_opener.h"
#include "support/real_desktop.h"
#include "support/window_keys.h"
#include "support/window_mouse.h"

#include "browsing/KVRCatalogueCollectionViewController.h"
#include "browsing/KVRThreadViewController.h"
#include "common/ZVWebViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/views/popup_menu.h"
#include "platform/views/tip_bubble.h"
#include "posting/KVRCreateTableViewController.h"
#include "posting/KVRReportViewController.h"
#include "reading/KVRCommentWebViewController.h"
#include "reading/KVRPopupMenuItem.h"
#include "reading/KVRPostCells.h"
#include "reading/KVRScrollableSinglePostViewController.h"
#include "platform/web/web_view.h"
#include "settings/KVRSettingsKeys.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QTest>

using namespace threadview;
using lumaret::test::pumpEvents;

namespace {

// Tests that drive a thread view controller over a five-post thread served by the test board,
// mostly with simulated clicks and keys in a real window. They check what its post menu, quote
// collection, links, subject callout and reply form do. The fixture sets the settings, serves
// thread 1000 and opens it before each test. The helpers build on one another: `cell` reaches a
// post by row, `clickPost` and `openMenu` open its menu from the header, and `choose` picks an
// item by index. Quote lines collect in the view's comment prefix, which Reply hands to the form
// and then empties. Tests marked DESKTOP_TEST_F send real key presses through xdotool and wait on
// conditions rather than fixed pauses.
const QByteArray kMonday = "Mon, 07 Dec 2026 10:00:00 GMT";

// Builds one post map with the fields the board's thread JSON uses. Only post 1000 gets resto 0,
// which makes it the opening post; every other number gets resto 1000, a reply in thread 1000.
// Each time is a fixed base plus the number, so times rise with the number. withFile adds the file
// fields that make the view show the post with a thumbnail, as row 0 does.
QVariantMap post(qint64 no, const QString &comment, bool withFile = false)
{
    QVariantMap p{{"no", no}, {"resto", no == 1000 ? 0 : 1000}, {"time", 1399000000 + no}, {"name", "Anonymous"},
                  {"com", comment}};
    if (withFile) {
        p.insert("tim", 1399022071123LL);
        p.insert("ext", ".png");
        p.insert("filename", "picture");
        p.insert("fsize", 20480);
        p.insert("w", 400);
        p.insert("h", 300);
    }
    return p;
}

// Rows 0 to 4 hold posts 1000 to 1004, and tests address them by row. 1000 has a file. 1001 quotes
// 1000 and hides "a secret" in a spoiler. 1002 quotes 1001 and also 9999, which is not in the
// thread. 1003 holds a plain web address, a link to another board's thread and a board link. 1004
// is plain text.
QVariantList thread()
{
    return {post(1000, "The opening post", true),
            post(1001, "<a href=\"#p1000\" class=\"quotelink\">&gt;&gt;1000</a><br>Agreed, and <s>a secret</s>"),
            post(1002, "<a href=\"#p1001\" class=\"quotelink\">&gt;&gt;1001</a><br>"
                       "<a href=\"#p9999\" class=\"quotelink\">&gt;&gt;9999</a><br>Third"),
            post(1003, "See https://127.0.0.1:9/page and <a href=\"/a/thread/77#p78\" class=\"quotelink\">"
                       "&gt;&gt;&gt;/a/77</a> and <a href=\"/gd/\" class=\"quotelink\">&gt;&gt;&gt;/gd/</a>"),
            post(1004, "Last words")};
}

// Titles in menu order, so a whole menu can be compared with one list.
QStringList titles(const views::PopupMenu *menu)
{
    QStringList out;
    for (const auto &item : menu->items())
        out << item->title();
    return out;
}

// Passes each key through the same translation the app uses, so expected titles match whatever the
// translation gives.
QStringList tr(std::initializer_list<const char *> keys)
{
    QStringList out;
    for (const char *k : keys)
        out << foundation::tr(QString::fromLatin1(k));
    return out;
}

// A click where the pointer is, as a real click is, and what it set off.
void clickAt(QWidget *widget, QPoint point)
{
    // Sent through the window, so the widget under the point receives it, as it would for a real
    // click; the pump then lets the handlers the click queued run before the caller looks at the
    // result.
    lumaret::test::clickThroughWindow(widget, point);
    pumpEvents(20);
}

// The menu holds base items; the view fills it with KVRPopupMenuItem, whose identifier and index
// path the tests read. at() throws on an index past the end.
KVRPopupMenuItem *itemOf(const views::PopupMenu *menu, int index)
{
    return static_cast<KVRPopupMenuItem *>(menu->items().at(size_t(index)).get());
}

class ThreadMenuTest : public ThreadViewTest
{
protected:
    // Runs before each test; by its end the view shows the served thread with all five posts laid
    // out.
    void SetUp() override
    {
        ThreadViewTest::SetUp();
        auto &defaults = foundation::UserDefaults::standard();
        // Descriptive menus give each item a title as well as an image; one test turns this off to
        // check the icon-only menu.
        defaults.setBoolForKey(true, KVRSettingKey::DescriptiveActionMenu);
        // With 0, a board link opens the board's index; the links test sets 1 and expects the
        // catalogue instead.
        defaults.setIntegerForKey(0, KVRSettingKey::DefaultView);
        // Agreed to once: the reply form comes alone. A first reply's form has the agreement come over it a
        // turn after it appears, and the form's Close would then close the agreement, not the form.
        defaults.setBoolForKey(true, KVRSettingKey::AgreedToEULAv1);
        // The manager reads the defaults only when asked, so it reloads after they are set; tests
        // that change a setting later reload in the same way.
        KVRSettingsManager::sharedManager()->loadSettings();
        serve("1000", thread(), kMonday);
        vc = open("1000");
        // The second argument matches the number of posts served; openLongThread passes 80 for its
        // thread.
        ASSERT_TRUE(settle(vc, 5));
    }

    // Returns the cell now showing `row`, or null if none is on screen or the cell is not a post
    // cell.
    KVRBasePostCell *cell(int row)
    {
        const ui::IndexPath ip = ui::IndexPath::forRow(row, 0);
        // Scrolls the row to the top without animation, so its cell exists and sits still where a
        // click will find it.
        vc->tableView()->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Top, false);
        vc->tableView()->layoutIfNeeded();
        // Laying out may have started a row-height job; its arrival reloads the table and deals the cells
        // out anew, so the cell is taken after it.
        lumaret::test::pumpEvents(1);
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return !vc->rowHeightsPending(); }, 110000));
        // Scrolls again because the reload from the height job can move the rows; the cell is
        // taken only after this second layout.
        vc->tableView()->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Top, false);
        vc->tableView()->layoutIfNeeded();
        return qobject_cast<KVRBasePostCell *>(vc->tableView()->cellForRowAtIndexPath(ip));
    }

    // A click on the post's header line, as a reader clicks a post.
    void clickPost(int row)
    {
        // The header is clicked, not the comment: the post's tap recogniser ignores clicks on the
        // comment label, which handles its own clicks.
        KVRBasePostCell *c = cell(row);
        ASSERT_NE(c, nullptr);
        clickAt(c, c->timeLabel()->mapTo(c, c->timeLabel()->rect().center()));
    }

    // A thread of 80 posts, longer than the window, shown on the desktop.
    bool openLongThread()
    {
        // 80 rows are enough to pass the window's height, so Page Down and scrolling have room to
        // move.
        QVariantList longThread;
        for (int i = 0; i < 80; ++i)
            longThread << post(2000 + i, QStringLiteral("Post %1 of a long thread<br>with a second line").arg(i));
        // post() would give 2000 a resto of 1000, so row 0 is replaced by a post with resto 0, the
        // opening post of thread 2000.
        longThread[0] = QVariantMap{{"no", 2000}, {"resto", 0}, {"time", 1399002000}, {"name", "Anonymous"}, {"com", "The first"}};
        serve("2000", longThread, kMonday);
        vc = open("2000");
        // False if the posts never settle or the window is never exposed; callers assert on it.
        return settle(vc, 80) && QTest::qWaitForWindowExposed(window);
    }

    views::PopupMenu *openMenu(int row)
    {
        clickPost(row);
        views::PopupMenu *menu = vc->popupMenu();
        // A menu that exists but is not showing counts as none, so ASSERT_NE fails on a click that
        // opened nothing.
        return menu && menu->isVisibleMenu() ? menu : nullptr;
    }

    // Chooses a menu item with the mouse.
    static void choose(views::PopupMenu *menu, int index)
    {
        // Item rects are in the menu's own coordinates, so the click goes to the menu widget. In
        // the descriptive menu index 0 is Reply, 1 Quote, 2 Share, 3 Delete, 4 Report and 5 HTML.
        clickAt(menu, menu->itemRects().at(size_t(index)).center().toPoint());
    }

    // Clicks the link drawn over `text` in the row's comment.
    void clickLink(int row, const QString &text)
    {
        KVRBasePostCell *c = cell(row);
        ASSERT_NE(c, nullptr);
        KVRZelAttributedLabel *label = c->replyLabel();
        // Finds the first place `text` occurs in the label's plain string; the assert fails if the
        // text is not shown.
        const qsizetype at = label->attributedText().string().indexOf(text);
        ASSERT_GE(at, 0) << text.toStdString();
        // Takes the second character, so the point lies inside the link's run and not on its first
        // edge.
        const QPoint glyph = label->rectForCharacter(int(at) + 1).center().toPoint();
        // Checked before the click, so a point that misses the link fails here rather than opening
        // the post menu through the label.
        ASSERT_FALSE(label->linkAtPoint(glyph).isEmpty()) << text.toStdString();
        clickAt(label, glyph);
    }

    // A QPointer, so it reads as null once the view is deleted, as the quote link test does on
    // purpose.
    QPointer<KVRPostViewController> vc;
};

// Checks the topmost alert's title, message and buttons, then presses the first button so the
// alert is gone before the next step.
void expectAlert(const QString &title, const QString &message, const QStringList &buttons)
{
    ui::AlertController *alert = ui::AlertController::topmost();
    ASSERT_NE(alert, nullptr) << "no alert for " << message.toStdString();
    EXPECT_EQ(alert->title(), title);
    EXPECT_EQ(alert->message(), message);
    EXPECT_EQ(alert->buttonTitles(), buttons);
    // Pressing closes the alert; in the delete test this first button is the one that sends the
    // deletion.
    alert->pressButtonWithTitle(buttons.first());
    pumpEvents(10);
}

} // namespace

TEST_F(ThreadMenuTest, AClickOnAPostOpensItsMenuOfSixActionsOverThePost)
{
    views::PopupMenu *menu = openMenu(2);
    ASSERT_NE(menu, nullptr);
    // All six actions are present and in this order; with descriptive menus on, each has a title.
    EXPECT_EQ(titles(menu), tr({"REPLY", "QUOTE", "SHARE", "DELETE", "REPORT", "HTML"}));
    for (int i = 0; i < 6; ++i) {
        // Every item carries the post it was opened for, 1002 at row 2, so any action knows its
        // post without asking the menu.
        EXPECT_EQ(itemOf(menu, i)->identifier(), QStringLiteral("1002"));
        EXPECT_EQ(itemOf(menu, i)->indexPath(), ui::IndexPath::forRow(2, 0));
        EXPECT_FALSE(menu->items()[size_t(i)]->image().isNull()) << i;
    }
    // On screen, inside the window, every title readable in its item.
    QWidget *win = vc->view()->window();
    const QRect onWindow(menu->mapTo(win, QPoint(0, 0)), menu->size());
    // The whole menu, mapped into window coordinates, must fit inside the window.
    EXPECT_TRUE(win->rect().contains(onWindow)) << onWindow.x() << "," << onWindow.y();
    EXPECT_TRUE(menu->isVisible());
    const QFontMetricsF metrics(menu->font());
    // Each title must be narrower than its item, so no title is cut off.
    for (size_t i = 0; i < menu->items().size(); ++i)
        EXPECT_LT(metrics.horizontalAdvance(menu->items()[i]->title()), menu->itemRects()[i].width());
    // Pointing at the post that was clicked.
    const QRect post(cell(2)->mapTo(win, QPoint(0, 0)), cell(2)->size());
    // The arrow point is in window coordinates; it must fall inside the clicked cell's window
    // rectangle.
    EXPECT_TRUE(post.contains(menu->arrowPoint().toPoint()));
    win->grab().save(lumaret::test::outputPath(QStringLiteral("thread-post-menu.png")));

    // A click anywhere else closes it, and opens nothing.
    clickAt(win, QPoint(5, win->height() - 5));
    EXPECT_FALSE(vc->popupMenu());
    // The outside click only closes the menu; nothing is presented in its place.
    EXPECT_EQ(vc->presentedViewController(), nullptr);
}

// The menu is one step from the post's web page: opening it starts loading the web engine, which nothing
// before it loaded, in the background.
TEST_F(ThreadMenuTest, OpeningThePostMenuStartsLoadingTheWebEngine)
{
    // The engine can be loaded once per process, so a run in which another test loaded it can't
    // show the first load.
    if (web::WebView::isEngineLoaded() || web::WebView::isEngineWarmingUp())
        GTEST_SKIP() << "another test of this process loaded the web engine (CTest runs each test alone)";
    const auto engineMapped = [] {
        // Reads the process's mapped libraries, which exist on Linux; the engine counts as loaded
        // once its core library shows up there.
        QFile maps(QStringLiteral("/proc/self/maps"));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
    };
    // Lets any work the view queued after opening run first, so a load caused by the view alone
    // would show up now.
    pumpEvents(200);
    EXPECT_FALSE(engineMapped()) << "the thread view loaded the web engine by itself";
    ASSERT_NE(openMenu(2), nullptr);
    // Opening the menu starts the warm-up straight away; the library then maps some time later.
    EXPECT_TRUE(web::WebView::isEngineWarmingUp());
    EXPECT_TRUE(lumaret::test::waitUntil(engineMapped, 60000)) << "the engine library was never mapped";
    // Its start ends before the test does.
    EXPECT_TRUE(lumaret::test::waitUntil([] { return !web::WebView::isEngineWarmingUp(); }, 60000));
    // If the load failed, its error is printed with the failure.
    EXPECT_TRUE(web::WebView::isEngineLoaded()) << web::WebView::engineLoadError().toStdString();
}

TEST_F(ThreadMenuTest, WithoutDescriptiveMenuTheSameSixActionsAreIconsOnly)
{
    // Turned off after the fixture opened the view; the reload makes the next menu built from it
    // use the new setting.
    foundation::UserDefaults::standard().setBoolForKey(false, KVRSettingKey::DescriptiveActionMenu);
    KVRSettingsManager::sharedManager()->loadSettings();
    views::PopupMenu *menu = openMenu(1);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->items().size(), 6u);
    for (const auto &item : menu->items()) {
        EXPECT_TRUE(item->title().isEmpty());
        EXPECT_FALSE(item->image().isNull());
    }
    // Quote is still the second one.
    choose(menu, 1);
    // The quoted line has the form ">>" plus the post number and a newline.
    EXPECT_EQ(vc->commentPrefix(), QStringLiteral(">>1001\n"));
}

TEST_F(ThreadMenuTest, AMenuOpenedAtThePostsTopPointsNoHigherThan48)
{
    // Calls the view's menu method directly, with a point near the top of the cell, to test where
    // the arrow is placed.
    KVRBasePostCell *c = cell(3);
    ASSERT_NE(c, nullptr);
    vc->showMenuAtIndexPathWithPostObjectViewPoint(ui::IndexPath::forRow(3, 0), vc->threadDataSource()->comments()[3], c,
                                                   QPointF(10, 2));
    ASSERT_TRUE(vc->popupMenu());
    const QPointF arrow = vc->popupMenu()->arrowPoint();
    // The arrow is placed no higher than 48 in the cell's coordinates. A point at y 2 gives an
    // arrow at the cell's y 48, mapped into the window.
    EXPECT_EQ(arrow.y(), c->mapTo(c->window(), QPoint(0, 48)).y());
    // A second menu replaces the first.
    QPointer<views::PopupMenu> first = vc->popupMenu();
    vc->showMenuAtIndexPathWithPostObjectViewPoint(ui::IndexPath::forRow(3, 0), vc->threadDataSource()->comments()[3], c,
                                                   QPointF(10, 60));
    // Where the cell was when the menu opened: the table may move its cells once events run.
    const int expectedY = c->mapTo(c->window(), QPoint(0, 60)).y();
    pumpEvents(10);
    // Either the first menu was deleted or it no longer shows.
    EXPECT_TRUE(!first || !first->isVisibleMenu());
    ASSERT_TRUE(vc->popupMenu());
    EXPECT_EQ(vc->popupMenu()->arrowPoint().y(), expectedY);
}

TEST_F(ThreadMenuTest, QuoteLinesCollectInOrderAndUnquoteRemovesEveryCopyOfOne)
{
    // Quotes posts 1001, 1003 and 1002 in that order.
    views::PopupMenu *menu = openMenu(1);
    ASSERT_NE(menu, nullptr);
    choose(menu, 1);
    ASSERT_NE(menu = openMenu(3), nullptr);
    choose(menu, 1);
    ASSERT_NE(menu = openMenu(2), nullptr);
    choose(menu, 1);
    // Lines follow the order of quoting, not the order of the thread.
    EXPECT_EQ(vc->commentPrefix(), QStringLiteral(">>1001\n>>1003\n>>1002\n"));

    // A quoted post offers Unquote in Quote's place.
    ASSERT_NE(menu = openMenu(3), nullptr);
    EXPECT_EQ(titles(menu), tr({"REPLY", "UNQUOTE", "SHARE", "DELETE", "REPORT", "HTML"}));
    EXPECT_TRUE(itemOf(menu, 0)->isQuoted());
    // The quoted flag is set on Reply and Quote but not on Share; Quote's title then reads
    // Unquote.
    EXPECT_TRUE(itemOf(menu, 1)->isQuoted());
    EXPECT_FALSE(itemOf(menu, 2)->isQuoted());
    choose(menu, 1);
    // Unquoting 1003 removes only its line; the other lines keep their order.
    EXPECT_EQ(vc->commentPrefix(), QStringLiteral(">>1001\n>>1002\n"));

    // Every copy goes; ">>10011" is another post's line and stays.
    ASSERT_NE(menu = openMenu(1), nullptr);
    // A bare item with only an identifier; with isQuoted false, the call appends the post's line,
    // as Quote does.
    KVRPopupMenuItem copy(QString(), QImage(), {});
    copy.setIdentifier(QStringLiteral("1001"));
    copy.setIsQuoted(false);
    // What the view collected earlier, as a reader could have (quote, unquote elsewhere, quote again).
    vc->quotePostWithPopupMenuItem(&copy);
    KVRPopupMenuItem other(QString(), QImage(), {});
    other.setIdentifier(QStringLiteral("10011"));
    vc->quotePostWithPopupMenuItem(&other);
    // The prefix now holds 1001 twice and a line whose number begins with 1001.
    EXPECT_EQ(vc->commentPrefix(), QStringLiteral(">>1001\n>>1002\n>>1001\n>>10011\n"));
    choose(menu, 1); // the menu opened when 1001 was quoted: Unquote
    // Both copies of >>1001 go, while >>10011 stays: removal matches whole lines, not a line's
    // start.
    EXPECT_EQ(vc->commentPrefix(), QStringLiteral(">>1002\n>>10011\n"));
}

TEST_F(ThreadMenuTest, ReplyingInALockedThreadSaysSoAndKeepsTheQuotes)
{
    QVariantList posts = thread();
    QVariantMap first = posts[0].toMap();
    // A closed flag on the opening post marks the thread as locked.
    first.insert("closed", 1);
    posts[0] = first;
    // Served with a later date and the changed posts, then loaded again; the wait holds until the
    // load is done and the view sees the lock.
    serve("1000", posts, "Tue, 08 Dec 2026 10:00:00 GMT");
    vc->loadPosts();
    ASSERT_WHEN(!vc->isLoading() && vc->threadDataSource()->threadLocked());
    pumpEvents(20);

    views::PopupMenu *menu = openMenu(1);
    ASSERT_NE(menu, nullptr);
    // Quotes 1001 first, so the prefix is not empty when Reply is chosen.
    choose(menu, 1);
    ASSERT_NE(menu = openMenu(2), nullptr);
    // Reply on 1002 adds its quote line and then refuses, since the thread is locked.
    choose(menu, 0);
    // The only button is Cancel, which closes the alert.
    expectAlert(foundation::tr("INFORMATION"), foundation::tr("THREAD_LOCKED"), tr({"CANCEL"}));
    // Reply quoted the post first, then found the thread locked: the lines are all still there.
    EXPECT_EQ(vc->commentPrefix(), QStringLiteral(">>1001\n>>1002\n"));
}

TEST_F(ThreadMenuTest, AClickOnAQuoteLinkOpensThatPostAloneOverTheThread)
{
    // Post 1002's link to 1001.
    clickLink(2, QStringLiteral(">>1001"));
    // The single post is presented in its own navigation stack over the thread, not pushed onto
    // it.
    auto *stack = qobject_cast<ui::NavigationController *>(vc->presentedViewController());
    ASSERT_NE(stack, nullptr);
    auto *single = qobject_cast<KVRScrollableSinglePostViewController *>(stack->topViewController());
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->postNumber(), QStringLiteral("1001"));
    // Reply type 1 here, a post without a file; the opening post, which has a file, gives 0 below.
    EXPECT_EQ(single->replyType(), 1);
    EXPECT_EQ(single->thread(), QStringLiteral("1000"));
    // The single post view shares the thread's data source object, not a copy of it.
    EXPECT_EQ(single->threadDataSource().get(), vc->threadDataSource());
    EXPECT_TRUE(single->commentLabel()->text().contains(QStringLiteral("Agreed")));
    EXPECT_TRUE(single->view()->isVisible());
    vc->view()->window()->grab().save(lumaret::test::outputPath(QStringLiteral("thread-quote-link.png")));

    // The post stays readable even when the thread view goes away underneath.
    single->dismiss();
    pumpEvents(20);
    // Post 1001's link to the opening post.
    clickLink(1, QStringLiteral(">>1000"));
    stack = qobject_cast<ui::NavigationController *>(vc->presentedViewController());
    ASSERT_NE(stack, nullptr);
    QPointer<KVRScrollableSinglePostViewController> kept =
        qobject_cast<KVRScrollableSinglePostViewController *>(stack->topViewController());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->replyType(), 0); // the opening post has a file
    std::shared_ptr<KVRThreadDataSource> source = kept->threadDataSource();
    // Taken out of the view's ownership, so deleting the view does not delete the stack with it.
    stack->setParent(nullptr);
    // vc's QPointer reads null from here on.
    delete vc.data();
    // The shared pointer keeps the data source alive after the view is gone, still holding the
    // five posts, and its delegate is cleared.
    EXPECT_EQ(source->identifiers().size(), 5);
    EXPECT_EQ(source->delegate(), nullptr);
    // Has no parent any more, so it is deleted here by hand.
    delete stack;
}

TEST_F(ThreadMenuTest, AQuoteLinkToAPostNotInTheThreadSaysSo)
{
    // 9999 is quoted in post 1002 but is no post of this thread.
    clickLink(2, QStringLiteral(">>9999"));
    expectAlert(foundation::tr("ERROR"), foundation::tr("NOT_FOUND_IN_THREAD"), tr({"OK"}));
    EXPECT_EQ(vc->presentedViewController(), nullptr);
    // Nothing is presented and nothing is pushed: the thread stays on top.
    EXPECT_EQ(nav->topViewController(), vc.data());
}

TEST_F(ThreadMenuTest, LinksOpenWhatTheirShapeSays)
{
    // What each link is expected to open; Nothing means no alert, no presented screen and no push.
    enum Opens { Browser, SinglePost, Thread, Board, Alert, Nothing };
    struct Case {
        const char *url;
        Opens opens;
        QString detail; // browser: address; single post: number; thread: board/number; alert: message key
    };
    // Only http and https addresses go to the browser; other schemes are refused with an alert.
    // applewebdata addresses are read as paths on the board: "#p" with a number is a post in this
    // thread, and board/thread/number is another thread. A lower-case board name alone is a board;
    // FT_INDEX: is a spoiler. A post anchor with no number, or a thread with no number, does
    // nothing; an upper-case or odd board name, a thread number with letters and an unknown path
    // get the parse alert.
    const QList<Case> cases{
        {"https://127.0.0.1:9/page", Browser, "https://127.0.0.1:9/page"},
        {"http://127.0.0.1:9/a?b=c", Browser, "http://127.0.0.1:9/a?b=c"},
        {"file:///etc/passwd", Alert, "LINK_NOT_WEB_ADDRESS"},
        {"javascript:alert(1)", Alert, "LINK_NOT_WEB_ADDRESS"},
        {"data:text/html,hi", Alert, "LINK_NOT_WEB_ADDRESS"},
        {"applewebdata://0/#p1003", SinglePost, "1003"},
        {"applewebdata://0/#p4242", Alert, "NOT_FOUND_IN_THREAD"},
        {"applewebdata://0/#p", Nothing, {}},
        {"applewebdata://0/a/thread/77#p78", Thread, "a/77"},
        {"applewebdata://0/g/thread/1000", Thread, "g/1000"},
        {"applewebdata://0/A!/thread/77#p78", Alert, "UNABLE_TO_PARSE_URL"},
        {"applewebdata://0/a/thread/7x7", Alert, "UNABLE_TO_PARSE_URL"},
        {"applewebdata://0/a/thread/#p78", Nothing, {}},
        {"applewebdata://0/gd/", Board, "gd"},
        {"applewebdata://0/GD/", Alert, "UNABLE_TO_PARSE_URL"},
        {"applewebdata://0/what", Alert, "UNABLE_TO_PARSE_URL"},
        {"applewebdata://0/FT_INDEX:", Nothing, {}},
    };
    // 1 makes board links open the catalogue, as the Board cases expect.
    foundation::UserDefaults::standard().setIntegerForKey(1, KVRSettingKey::DefaultView);
    KVRSettingsManager::sharedManager()->loadSettings();
    KVRBasePostCell *c = cell(3);
    ASSERT_NE(c, nullptr);
    for (const Case &k : cases) {
        SCOPED_TRACE(k.url);
        // Pushes are counted against the stack's depth before the link.
        const int depth = int(nav->viewControllers().size());
        // Calls the label delegate directly with each address, so the cases do not depend on
        // clicking where a link is drawn.
        vc->attributedLabelDidSelectLinkWithURL(c->replyLabel(), QString::fromLatin1(k.url));
        // What a pushed thread is titled before its load: read before the events run, where the fake board
        // on loopback can already have answered.
        QString subjectAtPush, htmlTitleAtPush;
        // Only a thread pushed by this link is read; when vc is still on top, nothing was pushed.
        if (auto *top = qobject_cast<KVRPostViewController *>(nav->topViewController()); top && top != vc) {
            subjectAtPush = top->subject();
            htmlTitleAtPush = top->detailItem().value("htmlTitle").toString();
        }
        pumpEvents(10);
        ui::ViewController *presented = vc->presentedViewController();
        switch (k.opens) {
        case Browser: {
            auto *browser = qobject_cast<ZVModalWebViewController *>(presented);
            ASSERT_NE(browser, nullptr);
            EXPECT_EQ(browser->webViewController()->URL().toString(), k.detail);
            break;
        }
        case SinglePost: {
            auto *stack = qobject_cast<ui::NavigationController *>(presented);
            ASSERT_NE(stack, nullptr);
            auto *single = qobject_cast<KVRScrollableSinglePostViewController *>(stack->topViewController());
            ASSERT_NE(single, nullptr);
            EXPECT_EQ(single->postNumber(), k.detail);
            break;
        }
        case Thread: {
            EXPECT_EQ(presented, nullptr);
            // A thread link pushes exactly one view onto the same stack; the case pops it again so
            // the next case starts from the thread.
            ASSERT_EQ(int(nav->viewControllers().size()), depth + 1);
            auto *pushed = qobject_cast<KVRPostViewController *>(nav->topViewController());
            ASSERT_NE(pushed, nullptr);
            EXPECT_EQ(pushed->board() + "/" + pushed->thread(), k.detail);
            EXPECT_EQ(subjectAtPush, foundation::tr("LOADING"));
            EXPECT_EQ(htmlTitleAtPush, foundation::tr("LOADING"));
            // 2000 is what this board's settings give, or what the view falls back to without
            // them; the file size only has to be positive.
            EXPECT_EQ(pushed->maxCommentChars(), 2000); // the board's limits, or their fallbacks
            EXPECT_GT(pushed->maxFileSize(), 0);
            nav->popViewController(false);
            break;
        }
        case Board: {
            EXPECT_EQ(presented, nullptr);
            ASSERT_EQ(int(nav->viewControllers().size()), depth + 1);
            auto *catalogue = qobject_cast<KVRCatalogueCollectionViewController *>(nav->topViewController());
            ASSERT_NE(catalogue, nullptr);
            EXPECT_EQ(catalogue->board(), k.detail);
            nav->popViewController(false);
            break;
        }
        case Alert:
            expectAlert(foundation::tr("ERROR"), foundation::tr(k.detail), tr({"OK"}));
            break;
        case Nothing:
            EXPECT_EQ(presented, nullptr);
            EXPECT_EQ(ui::AlertController::topmost(), nullptr);
            EXPECT_EQ(int(nav->viewControllers().size()), depth);
            break;
        }
        // Anything still presented, such as the browser or the single post, is closed without
        // animation before the next case.
        if (ui::ViewController *still = vc->presentedViewController()) {
            still->dismissViewController(false);
            pumpEvents(10);
        }
        // Every case must leave the thread on top, or the depth check of the next case would be
        // off.
        ASSERT_EQ(nav->topViewController(), vc.data());
    }
    // The linked thread was asked of its own board.
    EXPECT_GE(board.count("HEAD", threadPath("a", "77")), 1);
}

TEST_F(ThreadMenuTest, ClickedLinksInACommentOpenTheirThreadBoardAndPage)
{
    // Post 1003's link to thread 77 of board a.
    clickLink(3, QStringLiteral(">>>/a/77"));
    auto *pushed = qobject_cast<KVRPostViewController *>(nav->topViewController());
    ASSERT_NE(pushed, nullptr);
    EXPECT_EQ(pushed->board(), QStringLiteral("a"));
    EXPECT_EQ(pushed->thread(), QStringLiteral("77"));
    nav->popViewController(false);
    pumpEvents(10);

    // With the index as the default view a board link opens the board's index.
    clickLink(3, QStringLiteral(">>>/gd/"));
    auto *index = qobject_cast<KVRThreadViewController *>(nav->topViewController());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->board(), QStringLiteral("gd"));
    nav->popViewController(false);
    pumpEvents(10);

    // Matched without its scheme; the text in the post and the opened address both carry https.
    clickLink(3, QStringLiteral("127.0.0.1:9/page"));
    auto *browser = qobject_cast<ZVModalWebViewController *>(vc->presentedViewController());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->webViewController()->URL(), QUrl(QStringLiteral("https://127.0.0.1:9/page")));
}

TEST_F(ThreadMenuTest, ASpoilerLinkRevealsItInPlace)
{
    KVRBasePostCell *c = cell(1);
    ASSERT_NE(c, nullptr);
    // A hidden spoiler's text is not in the label.
    ASSERT_FALSE(c->replyLabel()->text().contains(QStringLiteral("a secret")));
    // FT_INDEX:0 asks for the first spoiler of the label's post to be shown.
    vc->attributedLabelDidSelectLinkWithURL(c->replyLabel(), QStringLiteral("applewebdata://0/FT_INDEX:0"));
    pumpEvents(20);
    // Read from a freshly fetched cell, since revealing can reload the row and replace the cell.
    EXPECT_TRUE(cell(1)->replyLabel()->text().contains(QStringLiteral("a secret")));
    // The data source records which spoilers of each row are shown: row 1 maps to a list holding
    // spoiler 0.
    EXPECT_EQ(vc->threadDataSource()->exclusionIndexes().value(1), QList<qint64>{0});
}

TEST_F(ThreadMenuTest, RightClickOffersTheLinkSheetOnAWebLinkAndTheMenuElsewhere)
{
    KVRBasePostCell *c = cell(3);
    ASSERT_NE(c, nullptr);
    KVRZelAttributedLabel *label = c->replyLabel();
    const qsizetype at = label->attributedText().string().indexOf(QStringLiteral("127.0.0.1"));
    // Index plus two puts the point well inside the address's link.
    const QPoint onLink = label->rectForCharacter(int(at) + 2).center().toPoint();
    // A right click sent straight to the label, at the same point in local and global coordinates.
    QContextMenuEvent onWeb(QContextMenuEvent::Mouse, onLink, label->mapToGlobal(onLink));
    QApplication::sendEvent(label, &onWeb);
    pumpEvents(10);
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_NE(sheet, nullptr);
    // On a web link, the right click gives the link's sheet, with Copy URL among its buttons, and
    // no post menu.
    EXPECT_TRUE(sheet->buttonTitles().contains(foundation::tr("COPY_URL")));
    EXPECT_FALSE(vc->popupMenu());
    sheet->dismissViewController(false);
    pumpEvents(10);

    // The table may have dealt its cells out again meanwhile (a late row height, a thumbnail): the post
    // is clicked where it is on screen now.
    c = cell(3);
    ASSERT_NE(c, nullptr);
    const QPoint header = c->timeLabel()->mapTo(c, c->timeLabel()->rect().center());
    // A right click on the post's header, away from any link, opens the post menu.
    QContextMenuEvent onPost(QContextMenuEvent::Mouse, header, c->mapToGlobal(header));
    QApplication::sendEvent(c, &onPost);
    pumpEvents(10);
    ASSERT_TRUE(vc->popupMenu());
    EXPECT_EQ(itemOf(vc->popupMenu(), 0)->identifier(), QStringLiteral("1003"));
    // Holding an in-page link does nothing.
    vc->popupMenu()->dismissAnimated(false);
    // An in-page post link held down opens neither a sheet nor anything else; the point does not
    // matter here.
    vc->attributedLabelDidLongPressLinkWithURLAtPoint(label, QStringLiteral("applewebdata://0/#p1000"), QPointF());
    pumpEvents(10);
    EXPECT_EQ(ui::AlertController::topmost(), nullptr);
}

TEST_F(ThreadMenuTest, TheHTMLActionPushesThePostAsAWebPage)
{
    views::PopupMenu *menu = openMenu(2);
    ASSERT_NE(menu, nullptr);
    // HTML, the sixth item.
    choose(menu, 5);
    // The page is pushed onto the thread's stack, not presented over it.
    auto *web = qobject_cast<KVRCommentWebViewController *>(nav->topViewController());
    ASSERT_NE(web, nullptr);
    // The page's HTML is filled in after the push; the wait holds until it is there.
    ASSERT_WHEN(!web->pageHTML().isEmpty());
    EXPECT_EQ(web->postID(), QStringLiteral("1002"));
    // The page knows both the post number and the row it came from.
    EXPECT_EQ(web->currentRow(), 2);
    EXPECT_TRUE(web->pageHTML().contains(QStringLiteral("Third")));
}

TEST_F(ThreadMenuTest, TheCommentLabelAndButtonsKeepTheirClicksFromThePostsRecogniser)
{
    KVRBasePostCell *text = cell(1);
    ASSERT_NE(text, nullptr);
    auto *tap = text->tapRecognizer();
    ASSERT_NE(tap, nullptr);
    const QPointF onLabel = text->replyLabel()->mapTo(text, text->replyLabel()->rect().center());
    const QPointF onHeader = text->timeLabel()->mapTo(text, text->timeLabel()->rect().center());
    // The post's recogniser refuses clicks on the comment label and takes clicks on the header
    // line.
    EXPECT_FALSE(vc->gestureRecognizerShouldReceiveTouchAt(tap, onLabel));
    EXPECT_TRUE(vc->gestureRecognizerShouldReceiveTouchAt(tap, onHeader));
    // Row 0 is the opening post, which has a file, so its cell has a thumbnail.
    auto *image = qobject_cast<KVRPostImageViewCell *>(cell(0));
    ASSERT_NE(image, nullptr);
    const QPointF onThumbnail = image->postImageView()->mapTo(image, image->postImageView()->rect().center());
    // Clicks on the thumbnail are kept from the recogniser too.
    EXPECT_FALSE(vc->gestureRecognizerShouldReceiveTouchAt(image->tapRecognizer(), onThumbnail));

    // A click on the comment's text (not a link) opens the menu through the label itself.
    KVRZelAttributedLabel *label = cell(4)->replyLabel();
    // Index 1 is the second character of "Last words", plain text with no link.
    const QPoint word = label->rectForCharacter(1).center().toPoint();
    clickAt(label, word);
    ASSERT_TRUE(vc->popupMenu());
    // The label opens the menu itself, for post 1004.
    EXPECT_EQ(itemOf(vc->popupMenu(), 0)->identifier(), QStringLiteral("1004"));
}

TEST_F(ThreadMenuTest, ALeftSwipeStepsToTheNextPostAndNotPastTheLast)
{
    // 300 high, so the five posts no longer fit and swiping has room to scroll.
    window->resize(480, 300);
    pumpEvents(20);
    KVRBasePostCell *c = cell(0);
    ASSERT_NE(c, nullptr);
    // A left swipe on the first post, at a point near the cell's top.
    c->swipeRecognizer()->simulate(QPointF(100, 20));
    pumpEvents(20);
    const QRectF second = vc->tableView()->rectForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
    const qreal visibleBottom = vc->tableView()->contentOffset().y() + vc->tableView()->bounds().height();
    // The swipe scrolls until the next post's bottom meets the bottom of the visible area, within
    // 2.
    EXPECT_NEAR(second.bottom(), visibleBottom, 2);

    KVRBasePostCell *last = cell(4);
    // Scrolled to the end first, so the last post sits at the bottom before its swipe.
    vc->tableView()->scrollToRowAtIndexPath(ui::IndexPath::forRow(4, 0), ui::TableViewScrollPosition::Bottom, false);
    const QPointF before = vc->tableView()->contentOffset();
    last->swipeRecognizer()->simulate(QPointF(100, 20));
    pumpEvents(20);
    // At the last post, a swipe leaves the offset exactly as it was.
    EXPECT_EQ(vc->tableView()->contentOffset(), before);
}

TEST_F(ThreadMenuTest, TheSubjectCalloutShowsOnlyWithASubjectOnScreen)
{
    auto &centre = foundation::NotificationCenter::defaultCenter();
    // The served thread has no subject, so the request shows no callout.
    centre.postNotificationName(KVRNotification::ShowSubjectCallout);
    EXPECT_FALSE(vc->subjectCallout() && vc->subjectCallout()->isShown());

    // Pops the fixture's view so the titled thread can be pushed on the same stack.
    nav->popViewController(false);
    pumpEvents(10);
    auto *titled = new KVRPostViewController(QVariantMap{{"board", "g"}, {"number", "1000"}, {"subtitle", "A thread"}});
    // Set with an escaped ampersand; the callout shows it unescaped.
    titled->setSubject(QStringLiteral("Cats &amp; dogs"));
    nav->pushViewController(titled, false);
    ASSERT_TRUE(settle(titled, 5));
    centre.postNotificationName(KVRNotification::ShowSubjectCallout);
    views::TipBubble *callout = titled->subjectCallout();
    ASSERT_NE(callout, nullptr);
    EXPECT_TRUE(callout->isShown());
    EXPECT_TRUE(callout->isVisible());
    EXPECT_EQ(callout->message(), QStringLiteral("Cats & dogs"));
    // The callout's text follows the reader's font size setting.
    EXPECT_EQ(callout->textFont().pointSizeF(), KVRSettingsManager::sharedManager()->fontSize());
    // At most the view's width less 16, with half a point of rounding allowed.
    EXPECT_LE(callout->width(), titled->view()->width() - 16 + 0.5);
    // Below the bar, on screen.
    QWidget *host = callout->parentWidget();
    const QRect bar(nav->navigationBar()->mapTo(host, QPoint(0, 0)), nav->navigationBar()->size());
    // The callout's top is at or below the navigation bar's last row, both in the host's
    // coordinates.
    EXPECT_GE(callout->y(), bar.bottom() - 1);
    callout->dismissAnimated(false);

    // Covered by another screen, the thread shows none.
    auto *cover = new ui::ViewController;
    // Another screen pushed over the thread; the earlier callout, now dismissed, must not come
    // back.
    nav->pushViewController(cover, false);
    pumpEvents(10);
    centre.postNotificationName(KVRNotification::ShowSubjectCallout);
    EXPECT_FALSE(callout->isShown());
}

// A window made narrower or wider moves the title: the subject callout that pointed at it goes.
TEST_F(ThreadMenuTest, AResizedWindowTakesTheSubjectCalloutAway)
{
    // Swaps the fixture's view for one with a subject, as the test above does.
    nav->popViewController(false);
    pumpEvents(10);
    auto *titled = new KVRPostViewController(QVariantMap{{"board", "g"}, {"number", "1000"}, {"subtitle", "A thread"}});
    titled->setSubject(QStringLiteral("Cats &amp; dogs"));
    nav->pushViewController(titled, false);
    ASSERT_TRUE(settle(titled, 5));
    // One narrower and one wider width, each checked with a callout shown again first.
    for (const int width : {320, 700}) {
        SCOPED_TRACE(width);
        foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ShowSubjectCallout);
        views::TipBubble *callout = titled->subjectCallout();
        ASSERT_NE(callout, nullptr);
        ASSERT_TRUE(callout->isVisible());
        window->resize(width, 600);
        pumpEvents(50);
        EXPECT_FALSE(callout->isVisible()) << "the callout points at where the title was";
    }
}

TEST_F(ThreadMenuTest, ShareAndDeleteInTheMenuOfferThePostsAddressAndItsDeletion)
{
    views::PopupMenu *menu = openMenu(0);
    ASSERT_NE(menu, nullptr);
    choose(menu, 2);   // SHARE
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_NE(sheet, nullptr);
    // The sheet's title is the post's address on the test board's host and port.
    EXPECT_EQ(sheet->title(), QStringLiteral("http://%1/g/thread/1000//q#1000").arg(board.hostAndPort()));
    EXPECT_EQ(sheet->buttonTitles(), tr({"COPY_URL", "Open in Safari", "CANCEL"}));
    sheet->pressButtonWithTitle(foundation::tr(QStringLiteral("CANCEL")));
    pumpEvents(20);

    menu = openMenu(0);
    ASSERT_NE(menu, nullptr);
    // The opening post has a file, so the alert also offers deleting only the image.
    choose(menu, 3);   // DELETE, for the opening post with its file
    expectAlert(foundation::tr(QStringLiteral("DELETE_POST")), foundation::tr(QStringLiteral("NOTE_STICKIES")),
                tr({"DELETE", "DELETE_POST_IMAGE", "CANCEL"}));
    // Pressing the alert's first button, Delete, sends one POST to the board's delete address.
    ASSERT_EVENTUALLY(board.count("POST", "/g/imgboard.php") == 1);
    // The form body starts with the post number set to delete, the user delete mode and the thread
    // number, followed by the password field.
    EXPECT_TRUE(board.requests("POST", "/g/imgboard.php").first().body.startsWith("1000=delete&mode=usrdel&res=1000&pwd="));
}

TEST_F(ThreadMenuTest, ReportInTheMenuOpensTheReportScreenForThePost)
{
    views::PopupMenu *menu = openMenu(3);
    ASSERT_NE(menu, nullptr);
    // Report, the fifth item.
    choose(menu, 4);   // REPORT
    pumpEvents(50);
    // Presented from the navigation controller, not from the thread view.
    auto *presented = dynamic_cast<ui::NavigationController *>(nav->presentedViewController());
    ASSERT_NE(presented, nullptr);
    auto *report = dynamic_cast<KVRReportViewController *>(presented->topViewController());
    ASSERT_NE(report, nullptr);
    // The report screen gets the board and the number of the post at row 3.
    EXPECT_EQ(report->board(), QStringLiteral("g"));
    EXPECT_EQ(report->postIdentifier(), QStringLiteral("1003"));
}

namespace {

// The posting form presented over `presenter`, or null.
KVRCreateTableViewController *presentedForm(ui::ViewController *presenter)
{
    auto *stack = qobject_cast<ui::NavigationController *>(presenter->presentedViewController());
    if (!stack)
        return nullptr;
    // Every posting form is expected as a form sheet, whoever presents it.
    EXPECT_EQ(stack->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
    return qobject_cast<KVRCreateTableViewController *>(stack->topViewController());
}

} // namespace

TEST_F(ThreadMenuTest, ReplyOpensTheFormWithTheCollectedQuotesAndThisPostsLineLast)
{
    // Limits set on the view, which must pass them on to the form.
    vc->setMaxFileSize(3145728);
    vc->setMaxWebMSize(4194304);
    views::PopupMenu *menu = openMenu(1);
    ASSERT_NE(menu, nullptr);
    choose(menu, 1);
    ASSERT_NE(menu = openMenu(3), nullptr);
    choose(menu, 1);
    ASSERT_NE(menu = openMenu(2), nullptr);
    // Reply on 1002, with 1001 and 1003 already quoted.
    choose(menu, 0);

    KVRCreateTableViewController *form = presentedForm(vc);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->controllerType(), int(KVRCreateTableViewController::Reply));
    // The collected lines come first and the replied post's line comes last.
    EXPECT_EQ(form->baseComment(), std::optional<QString>(QStringLiteral(">>1001\n>>1003\n>>1002\n")));
    EXPECT_EQ(form->threadID(), QStringLiteral("1000"));
    EXPECT_EQ(form->board(), QStringLiteral("g"));
    EXPECT_EQ(form->maxCommentChars(), 2000);
    EXPECT_EQ(form->maxFileSize(), 3145728);
    EXPECT_EQ(form->maxWebMSize(), 4194304);
    EXPECT_EQ(form->delegate(), vc.data());
    // Once the form has them, the view's prefix is emptied.
    EXPECT_TRUE(vc->commentPrefix().isEmpty());
    // The reader sees the quotes in the comment row.
    ASSERT_WHEN(form->isViewLoaded() && form->commentPreviewLabel());
    EXPECT_TRUE(form->commentPreviewLabel()->text().contains(QStringLiteral(">>1003")));
    vc->view()->window()->grab().save(lumaret::test::outputPath(QStringLiteral("thread-reply-form.png")));
    // However late the turns after its opening run, nothing comes over the form: its Close closes it.
    pumpEvents(100);
    // With the agreement accepted in SetUp, the form stays the frontmost screen after the turns
    // that follow its opening.
    EXPECT_EQ(window->frontmostViewController(), form);

    // Cancelled, the lines are gone all the same; a quoted post replied to is not quoted twice.
    form->dismissView();
    // The form slides away over turns of its own; a busy machine takes longer than a fixed pause.
    ASSERT_WHEN(vc->presentedViewController() == nullptr);
    // Cancelling does not bring the lines back.
    EXPECT_TRUE(vc->commentPrefix().isEmpty());
    ASSERT_NE(menu = openMenu(4), nullptr);
    // 1004 quoted first, then replied to.
    choose(menu, 1);
    ASSERT_NE(menu = openMenu(4), nullptr);
    choose(menu, 0);
    ASSERT_NE(form = presentedForm(vc), nullptr);
    // Replying to a post already quoted gives its line once, not twice.
    EXPECT_EQ(form->baseComment(), std::optional<QString>(QStringLiteral(">>1004\n")));
}

TEST_F(ThreadMenuTest, TheDrawersReplyButtonOpensTheFormAndAPostedReplyReloadsTheThread)
{
    // The reply button is enabled before the drawer opens.
    ASSERT_TRUE(vc->addButton()->isEnabled());
    // Opens the drawer, then presses its reply button.
    vc->menuButton()->trigger();
    vc->addButton()->trigger();
    KVRCreateTableViewController *form = presentedForm(vc);
    ASSERT_NE(form, nullptr);
    // Nothing quoted: the form starts with an empty comment.
    EXPECT_EQ(form->baseComment().value_or(QString()), QString());
    form->dismissView();
    pumpEvents(20);

    // The form tells the thread view of a posted reply: the thread is asked for again.
    board.clearRequests();
    QVariantList posts = thread();
    // A sixth post, served with a later date, stands for the posted reply.
    posts.append(post(1005, "A new reply"));
    serve("1000", posts, "Wed, 09 Dec 2026 10:00:00 GMT");
    // Called through the delegate interface, as the form would call it after posting.
    static_cast<KVRCreateTableViewControllerDelegate *>(vc.data())->createdNewReply();
    // Six posts, the one added included.
    ASSERT_TRUE(settle(vc, 6));
    // The thread path of board g was asked again.
    EXPECT_GE(board.count("HEAD", threadPath("g", "1000")), 1);
}

TEST_F(ThreadMenuTest, TheSinglePostViewsReplyStartsWithThatPostsQuote)
{
    clickLink(2, QStringLiteral(">>1001"));
    auto *stack = qobject_cast<ui::NavigationController *>(vc->presentedViewController());
    ASSERT_NE(stack, nullptr);
    auto *single = qobject_cast<KVRScrollableSinglePostViewController *>(stack->topViewController());
    ASSERT_NE(single, nullptr);
    const auto items = single->navigationItem()->rightBarButtonItems();
    // The single post view shows two right bar buttons; the second is reply.
    ASSERT_EQ(items.size(), 2u);
    ASSERT_TRUE(items[1]->isEnabled());
    items[1]->trigger();
    KVRCreateTableViewController *form = presentedForm(single);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->controllerType(), int(KVRCreateTableViewController::Reply));
    // The form starts with the shown post's line alone.
    EXPECT_EQ(form->baseComment(), std::optional<QString>(QStringLiteral(">>1001\n")));
    EXPECT_EQ(form->threadID(), QStringLiteral("1000"));
    EXPECT_EQ(form->board(), QStringLiteral("g"));
    // The form opened here has no delegate.
    EXPECT_EQ(form->delegate(), nullptr);
}

// On a real desktop, however the post menu closes (Escape, a click outside it, Quote), the thread's list has
// the keys again: Page Down scrolls it.
// A reader without a mouse: Down makes the second post current, and the Menu key, Shift+F10 (the desktop's
// right click) and Return (a click) each open that post's menu over it; its Reply replies to that post.
TEST_F(ThreadMenuTest, KeysOpenTheCurrentPostsMenuAndItsReply)
{
    // Needs an active window and the list holding focus, or the keys go elsewhere.
    ui::TableView *list = vc->tableView();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ASSERT_WHEN(QApplication::focusWidget() == list);
    // Waits for row heights, so rows don't move after the menu has placed its arrow.
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return !vc->rowHeightsPending(); }, 110000));
    // Home makes row 0 current, so Down lands on row 1 whatever was current before.
    lumaret::test::pressInWindow(window, Qt::Key_Home);
    lumaret::test::pressInWindow(window, Qt::Key_Down);
    ASSERT_EQ(list->currentIndexPath(), ui::IndexPath::forRow(1, 0));

    struct Way {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Three ways to open the current post's menu; each is checked on its own.
    const Way ways[] = {{"Menu", Qt::Key_Menu, Qt::NoModifier},
                        {"Shift+F10", Qt::Key_F10, Qt::ShiftModifier},
                        {"Return", Qt::Key_Return, Qt::NoModifier}};
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        lumaret::test::pressInWindow(window, way.key, way.modifiers);
        pumpEvents(10);
        views::PopupMenu *menu = vc->popupMenu();
        ASSERT_TRUE(menu && menu->isVisibleMenu()) << "no post menu";
        EXPECT_TRUE(menu->isVisible());
        EXPECT_EQ(titles(menu), tr({"REPLY", "QUOTE", "SHARE", "DELETE", "REPORT", "HTML"}));
        EXPECT_EQ(itemOf(menu, 0)->identifier(), QStringLiteral("1001"));
        EXPECT_EQ(itemOf(menu, 0)->indexPath(), ui::IndexPath::forRow(1, 0));
        // Pointing at the current post, on screen.
        QWidget *row = list->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
        ASSERT_NE(row, nullptr);
        // The arrow points into the current post's row, in window coordinates.
        EXPECT_TRUE(QRect(row->mapTo(window, QPoint(0, 0)), row->size()).contains(menu->arrowPoint().toPoint()));
        EXPECT_EQ(ui::AlertController::topmost(), nullptr) << "the link sheet opened instead";
        // No popup of the list's own may open along with the post menu.
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the list's own menu opened too";
        menu->dismissAnimated(false);
        pumpEvents(10);
    }

    // The list scrolled by the wheel far from the current post: the key brings the post back into view and
    // opens its menu there.
    ASSERT_TRUE(openLongThread());
    list = vc->tableView();
    ASSERT_WHEN(QApplication::focusWidget() == list);
    // End makes the last row, 79, current.
    lumaret::test::pressInWindow(window, Qt::Key_End);
    const ui::IndexPath last = ui::IndexPath::forRow(79, 0);
    ASSERT_EQ(list->currentIndexPath(), last);
    // Scrolled to the top without animation, so the current post has no cell on screen.
    list->setContentOffset(QPointF(0, 0), false);
    pumpEvents(10);
    // Proves row 79 is off screen before the key is pressed.
    ASSERT_EQ(list->cellForRowAtIndexPath(last), nullptr);
    lumaret::test::pressInWindow(window, Qt::Key_Menu);
    pumpEvents(10);
    views::PopupMenu *menu = vc->popupMenu();
    ASSERT_TRUE(menu && menu->isVisibleMenu());
    // The menu is for the current post, 2079, even though it was off screen.
    EXPECT_EQ(itemOf(menu, 0)->identifier(), QStringLiteral("2079"));
    // The key scrolled the row back into view, so it has a cell again.
    QWidget *row = list->cellForRowAtIndexPath(last);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(QRect(row->mapTo(window, QPoint(0, 0)), row->size()).contains(menu->arrowPoint().toPoint()));

    // Its Reply opens the form for that post.
    choose(menu, 0);
    KVRCreateTableViewController *form = presentedForm(vc);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->controllerType(), int(KVRCreateTableViewController::Reply));
    // Just this post's line: nothing else was quoted.
    EXPECT_EQ(form->baseComment(), std::optional<QString>(QStringLiteral(">>2079\n")));
}

// The same with the desktop's own keys from xdotool, on X and Wayland: Down, then the Menu key or Shift+F10,
// opens the second post's menu; Escape closes it.
DESKTOP_TEST_F(ThreadMenuTest, TheMenuKeyAndShiftF10OpenThePostMenuOnTheDesktop)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ui::NavigationBar *bar = nav->navigationBar();
    // A real click on the bar activates the window, so keys from xdotool reach it.
    ASSERT_TRUE(lumaret::test::clickOnScreen(bar, QPoint(bar->width() / 2, bar->height() / 2)));
    ui::TableView *list = vc->tableView();
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return window->isActiveWindow() && QApplication::focusWidget() == list; }, 30000))
        << "the thread does not hold the keys";
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return !vc->rowHeightsPending(); }, 110000));
    // Presses one key by its xdotool name; false if the command fails.
    const auto key = [](const char *name) { return lumaret::test::xdotool({QStringLiteral("key"), QString::fromLatin1(name)}); };
    ASSERT_TRUE(key("Home"));
    ASSERT_TRUE(key("Down"));
    // Keys from outside arrive in their own time, so the current row is waited for.
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return list->currentIndexPath() == ui::IndexPath::forRow(1, 0); }, 10000));
    for (const char *way : {"Menu", "shift+F10"}) {
        SCOPED_TRACE(way);
        ASSERT_TRUE(key(way));
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return vc->popupMenu() && vc->popupMenu()->isVisibleMenu(); }, 15000)) << "no menu";
        EXPECT_EQ(itemOf(vc->popupMenu(), 0)->identifier(), QStringLiteral("1001"));
        QWidget *row = list->cellForRowAtIndexPath(ui::IndexPath::forRow(1, 0));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(QRect(row->mapTo(window, QPoint(0, 0)), row->size()).contains(vc->popupMenu()->arrowPoint().toPoint()));
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the list's own menu opened too";
        ASSERT_TRUE(key("Escape"));
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return !vc->popupMenu() || !vc->popupMenu()->isVisibleMenu(); }, 15000)) << "the menu stayed";
        // Escape closes only the menu; the thread is not popped.
        ASSERT_EQ(nav->topViewController(), vc.data());
    }
}

DESKTOP_TEST_F(ThreadMenuTest, AfterThePostMenuClosesPageDownScrollsTheThread)
{
    ASSERT_TRUE(openLongThread());
    ui::TableView *list = vc->tableView();
    // "Next" is the xdotool name of Page Down.
    const auto key = [](const char *name) { return lumaret::test::xdotool({QStringLiteral("key"), QString::fromLatin1(name)}); };
    struct Way {
        const char *name;
        std::function<void(views::PopupMenu *)> close;
    };
    const std::vector<Way> ways{
        {"Escape", [&](views::PopupMenu *) { ASSERT_TRUE(key("Escape")); }},
        {"a click outside", [&](views::PopupMenu *m) {
             // Beside the menu, over the list.
             const QPoint below = m->mapTo(window, QPoint(0, 0)) + QPoint(m->width() / 2, m->isAbove() ? m->height() + 120 : -120);
             ASSERT_TRUE(lumaret::test::clickOnScreen(window, below));
         }},
        {"Quote", [&](views::PopupMenu *m) {
             // Found by title rather than index, so the search does not depend on item order; it
             // fails if Quote is missing.
             int quote = -1;
             for (size_t i = 0; i < m->items().size(); ++i)
                 if (m->items()[i]->title() == foundation::tr(QStringLiteral("QUOTE")))
                     quote = int(i);
             ASSERT_GE(quote, 0);
             ASSERT_TRUE(lumaret::test::clickOnScreen(m, m->itemRects().at(size_t(quote)).center().toPoint()));
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        // The list stands still (the last Page Down's scroll is over), so the row stays where it is clicked.
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return !list->isAnimatingContentOffset(); }, 110000));
        KVRBasePostCell *c = cell(20);
        ASSERT_NE(c, nullptr);
        ASSERT_TRUE(lumaret::test::clickOnScreen(c, c->timeLabel()->mapTo(c, c->timeLabel()->rect().center())));
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return vc->popupMenu() && vc->popupMenu()->isVisibleMenu(); }, 15000)) << "no menu";
        way.close(vc->popupMenu());
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return !vc->popupMenu() || !vc->popupMenu()->isVisibleMenu(); }, 15000)) << "the menu stayed";
        // Lets closing and any focus change finish before the key.
        pumpEvents(400);
        ASSERT_EQ(nav->topViewController(), vc.data());
        // Nothing may be left presented to hold the keys.
        ASSERT_EQ(nav->presentedViewController(), nullptr);
        const qreal before = list->contentOffset().y();
        ASSERT_TRUE(key("Next"));
        // More than 100 beyond the offset before the key counts as a paged scroll.
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return list->contentOffset().y() > before + 100; }, 10000))
            << "Page Down left the thread at " << list->contentOffset().y() << " (was " << before << ")";
    }
}

// On a real desktop a double click on the post menu's "HTML" opens the post's page once and the menu goes with
// the first click: nothing of it stays over the page or the thread, and one Escape returns to the thread.
DESKTOP_TEST_F(ThreadMenuTest, ADoubleClickOnHTMLOpensThePageOnceAndTheMenuGoes)
{
    // Animations on, so the menu's closing takes time and the second click can land on a menu
    // still fading.
    ui::setAnimationsEnabled(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    KVRBasePostCell *c = cell(2);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(lumaret::test::clickOnScreen(c, c->timeLabel()->mapTo(c, c->timeLabel()->rect().center())));
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return vc->popupMenu() && vc->popupMenu()->isVisibleMenu(); }, 15000)) << "no menu";
    QPointer<views::PopupMenu> menu = vc->popupMenu();
    ASSERT_EQ(menu->items().at(5)->title(), foundation::tr(QStringLiteral("HTML")));
    // The depth before the clicks, for counting pushes.
    const size_t before = nav->viewControllers().size();
    // Two clicks at the HTML item.
    ASSERT_TRUE(lumaret::test::clickRepeatedly(menu, menu->itemRects().at(5).center().toPoint(), 2));
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return !nav->isTransitioning() && nav->viewControllers().size() > before; }, 15000));
    // Exactly one page pushed, however many clicks reached the menu.
    EXPECT_EQ(nav->viewControllers().size(), before + 1);
    EXPECT_TRUE(qobject_cast<KVRCommentWebViewController *>(nav->topViewController()));
    // The menu may be deleted or only hidden; either counts.
    EXPECT_TRUE(lumaret::test::waitUntil([&] { return !menu || !menu->isVisible(); }, 15000)) << "the menu stayed over the page";
    EXPECT_FALSE(vc->popupMenu() && vc->popupMenu()->isVisibleMenu());
    // The first web view of a run makes the window again: the keys reach it once it is back and active.
    auto *web = qobject_cast<KVRCommentWebViewController *>(nav->topViewController());
    ASSERT_NE(web, nullptr);
    // The page's HTML is waited for before keys are sent.
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return !web->pageHTML().isEmpty(); }, 60000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Wayland lets no client activate a window; the compositor gives it the keys once it is shown.
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
    // One Escape pops the page, back to the thread.
    EXPECT_TRUE(lumaret::test::waitUntil([&] { return !nav->isTransitioning() && nav->topViewController() == vc.data(); }, 15000))
        << "Escape did not return to the thread";
    EXPECT_TRUE(!menu || !menu->isVisible()) << "the menu is over the thread";
}

// On a real desktop, Tab and Shift+Tab pressed again and again over the thread, each followed by Page Down,
// stay in the screen in front: the reply form's sheet, an alert, an action sheet, the post menu. The thread
// beneath never scrolls and the keys never reach it.
DESKTOP_TEST_F(ThreadMenuTest, TabAndShiftTabNeverLeaveTheScreenInFront)
{
    ASSERT_TRUE(openLongThread());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ui::TableView *list = vc->tableView();
    const auto key = [](const char *name) { return lumaret::test::xdotool({QStringLiteral("key"), QString::fromLatin1(name)}); };
    // True when focus is the given widget or lies inside it; false with no widget or no focus.
    const auto inside = [](QWidget *area) {
        QWidget *focus = QApplication::focusWidget();
        return area && focus && (focus == area || area->isAncestorOf(focus));
    };
    struct Front {
        const char *name;
        // Brings the screen up; answers the widget whose keys it owns.
        std::function<QWidget *()> open;
        std::function<void()> close;
    };
    const auto alertOf = [&](ui::AlertControllerStyle style) {
        // Style is copied into each opener; the rest is taken by reference from the test.
        return [&, style]() -> QWidget * {
            auto *alert = ui::AlertController::alertControllerWithTitle(QStringLiteral("Title"), QStringLiteral("Message"), style);
            alert->addAction(QStringLiteral("One"), ui::AlertActionStyle::Default);
            alert->addAction(QStringLiteral("Two"), ui::AlertActionStyle::Cancel);
            vc->presentViewController(alert, true);
            EXPECT_TRUE(lumaret::test::waitUntil([&] { return alert->isViewVisible() && !alert->isBeingPresented(); }, 15000));
            // The alert's view is the area that must keep the keys.
            return alert->view();
        };
    };
    const auto closeAlert = [&] {
        ASSERT_NE(ui::AlertController::topmost(), nullptr);
        // "Two" is the cancel action, which closes the alert.
        ui::AlertController::topmost()->pressButtonWithTitle(QStringLiteral("Two"));
    };
    // Four screens that can stand in front of the thread: the reply form, an alert, an action
    // sheet and the post menu.
    const std::vector<Front> fronts{
        {"the reply form", [&]() -> QWidget * {
             // The drawer's reply button, as in the drawer test above.
             vc->menuButton()->trigger();
             vc->addButton()->trigger();
             KVRCreateTableViewController *form = presentedForm(vc);
             EXPECT_NE(form, nullptr);
             if (!form)
                 return nullptr;
             EXPECT_TRUE(lumaret::test::waitUntil([&] { return form->isViewVisible() && !form->navigationController()->isBeingPresented(); }, 15000));
             // The form's navigation stack is what must keep the keys, not the form alone.
             return form->navigationController()->view();
         }, [&] {
             if (KVRCreateTableViewController *form = presentedForm(vc))
                 form->dismissView();
             // The drawer the form was opened from goes too: it would cover the posts.
             vc->menuButton()->trigger();
         }},
        {"an alert", alertOf(ui::AlertControllerStyle::Alert), closeAlert},
        {"an action sheet", alertOf(ui::AlertControllerStyle::ActionSheet), closeAlert},
        {"the post menu", [&]() -> QWidget * {
             KVRBasePostCell *c = cell(20);
             EXPECT_NE(c, nullptr);
             // Lets earlier work run before the click, so the row stays where it was found.
             pumpEvents(300);
             EXPECT_TRUE(lumaret::test::clickOnScreen(c, c->timeLabel()->mapTo(c, c->timeLabel()->rect().center())));
             EXPECT_TRUE(lumaret::test::waitUntil([&] { return vc->popupMenu() && vc->popupMenu()->isVisibleMenu(); }, 15000));
             // The menu's parent widget is where its keys go, as the keys-alone test checks.
             return vc->popupMenu() ? vc->popupMenu()->parentWidget() : nullptr;
         }, [&] {
             ASSERT_TRUE(key("Escape"));
         }},
    };
    for (const Front &front : fronts) {
        SCOPED_TRACE(front.name);
        QWidget *area = front.open();
        ASSERT_NE(area, nullptr);
        // The front screen must hold focus before any key is sent.
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return inside(area); }, 15000)) << "the screen in front did not take the keys";
        const qreal before = list->contentOffset().y();
        // Four Tabs, then four Shift+Tabs, each followed by Page Down.
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(key(i < 4 ? "Tab" : "shift+Tab"));
            ASSERT_TRUE(key("Next"));
            pumpEvents(300);
            QWidget *focus = QApplication::focusWidget();
            // i % 4 + 1 tells which press of its kind moved the focus.
            ASSERT_TRUE(inside(area)) << (i < 4 ? "Tab " : "Shift+Tab ") << i % 4 + 1 << " gave the keys to "
                                      << (focus ? focus->metaObject()->className() : "nothing");
            // Page Down after any of them must leave the thread's offset exactly as it was.
            ASSERT_EQ(list->contentOffset().y(), before) << "Page Down after key " << i + 1 << " scrolled the thread beneath";
        }
        front.close();
        // Before the next screen, nothing may be presented and no menu may show.
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return nav->presentedViewController() == nullptr && (!vc->popupMenu() || !vc->popupMenu()->isVisibleMenu()); }, 15000));
        pumpEvents(300);
    }
    // With nothing in front, Page Down pages the thread again.
    const qreal before = list->contentOffset().y();
    ASSERT_TRUE(key("Next"));
    EXPECT_TRUE(lumaret::test::waitUntil([&] { return list->contentOffset().y() > before + 100; }, 10000));
}

// On a real desktop, with keys alone once the post menu is up: the arrows light its "Reply" and Return opens
// the reply form; its "Share" gives a sheet whose "Open in Web Browser" the arrows and Return choose.
DESKTOP_TEST_F(ThreadMenuTest, KeysAloneChooseThePostMenusReplyAndASheetsChoice)
{
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Records the addresses handed to the desktop for opening, rather than opening them.
    lumaret::test::FakeDesktopOpener browser;
    // Sends each named key in turn and fails on the first that xdotool can't send.
    const auto keys = [](std::initializer_list<const char *> names) {
        for (const char *name : names)
            ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("key"), QString::fromLatin1(name)})) << name;
    };
    const auto menuUp = [&]() -> views::PopupMenu * {
        // Row 0's header, the opening post.
        KVRBasePostCell *c = cell(0);
        EXPECT_NE(c, nullptr);
        if (!c)
            return nullptr;
        pumpEvents(300);
        EXPECT_TRUE(lumaret::test::clickOnScreen(c, c->timeLabel()->mapTo(c, c->timeLabel()->rect().center())));
        EXPECT_TRUE(lumaret::test::waitUntil([&] {
            views::PopupMenu *m = vc->popupMenu();
            QWidget *focus = QApplication::focusWidget();
            // The menu must show and its parent widget must hold focus, or the arrow keys would
            // not reach it.
            return m && m->isVisibleMenu() && focus && focus == m->parentWidget();
        }, 15000)) << "no menu holding the keys";
        return vc->popupMenu();
    };

    views::PopupMenu *menu = menuUp();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(titles(menu).indexOf(foundation::tr(QStringLiteral("REPLY"))), 0);
    keys({"Right"});
    // With nothing lit, the first Right lights the first item, Reply.
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return menu->highlightedIndex() == 0; }, 15000));
    keys({"Return"});
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return presentedForm(vc) != nullptr; }, 15000)) << "Reply opened no form";
    KVRCreateTableViewController *form = presentedForm(vc);
    EXPECT_EQ(form->controllerType(), int(KVRCreateTableViewController::Reply));
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return form->isViewVisible() && !form->navigationController()->isBeingPresented(); }, 15000));
    form->dismissView();
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return vc->presentedViewController() == nullptr; }, 15000));

    menu = menuUp();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(titles(menu).indexOf(foundation::tr(QStringLiteral("SHARE"))), 2);
    // Three Rights: the first lights item 0 and the next two move on to Share at 2.
    keys({"Right", "Right", "Right"});
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return menu->highlightedIndex() == 2; }, 15000));
    keys({"Return"});
    ASSERT_TRUE(lumaret::test::waitUntil([&] {
        ui::AlertController *sheet = ui::AlertController::topmost();
        QWidget *focus = QApplication::focusWidget();
        // The sheet's view must hold focus before its buttons are chosen by keys.
        return sheet && sheet->isViewVisible() && focus && focus == sheet->view();
    }, 15000)) << "no sheet holding the keys";
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_EQ(sheet->buttonTitles(), tr({"COPY_URL", "Open in Safari", "CANCEL"}));
    // The first Down lights the first button and the second moves to the second; Return chooses
    // it, the open-in-browser choice.
    keys({"Down", "Down", "Return"});
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return !browser.opened().isEmpty(); }, 15000)) << "nothing was opened";
    // Only the post's address was handed over, once.
    EXPECT_EQ(browser.opened(), QList<QUrl>{QUrl(QStringLiteral("http://%1/g/thread/1000//q#1000").arg(board.hostAndPort()))});
}
