// The thread view's drawer: watching the thread and its information sheet, over real HTTP against the
// fake board.
#include "thread_view_support.h"

#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "browsing/KVRThreadViewCell.h"
#include "screens/KVRThreadWatcher.h"
#include "screens/KVRThreadWatcherTableViewController.h"

#include <QApplication>
#include <QTest>

using namespace threadview;

namespace {

const QByteArray kMonday = "Mon, 01 Dec 2026 10:00:00 GMT";

QVariantList postsWithOpening(const QVariantMap &extra, int count = 7)
{
    QVariantList posts = numberedPosts(count);
    QVariantMap first = posts[0].toMap();
    first.insert(QStringLiteral("no"), 500);
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        first.insert(it.key(), it.value());
    posts[0] = first;
    return posts;
}

QVariantList watched()
{
    return KVRThreadWatcher::sharedWatcher()->watchedThreads();
}

// Answers the alert on screen with the given button; fails when the alert is not the expected one.
void answer(const QString &titleKey, const QString &buttonKey)
{
    ui::AlertController *alert = ui::AlertController::topmost();
    ASSERT_NE(alert, nullptr);
    ASSERT_EQ(alert->title(), foundation::tr(titleKey));
    ASSERT_TRUE(alert->pressButtonWithTitle(foundation::tr(buttonKey)));
}

// The watcher's file as another program would read it, once every save has landed.
QVariantList fileRecordsOf(KVRThreadWatcher *watcher)
{
    watcher->waitForSaves();
    return foundation::Plist::readFile(watcher->watchedThreadsPath()).value_or(QVariant()).toList();
}

} // namespace

TEST_F(ThreadViewTest, TheWatchButtonAsksThenHandsTheThreadToTheWatcher)
{
    serve("500",
          postsWithOpening({{"name", "Poster"}, {"capcode", "mod"}, {"country", "NZ"}, {"replies", 6},
                            {"images", 3}, {"sub", "Cats"}, {"sticky", 1}}),
          kMonday);
    QPointer<KVRPostViewController> vc = open("500", "g", "Cats");
    vc->setSubject(QStringLiteral("Cats"));
    ASSERT_TRUE(settle(vc, 7));
    ASSERT_TRUE(vc->watchButton()->isEnabled());

    vc->menuButton()->trigger();
    vc->watchButton()->trigger();
    ui::AlertController *alert = ui::AlertController::topmost();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), foundation::tr(QStringLiteral("ADD_TO_THREAD_WATCHER")));
    EXPECT_EQ(alert->buttonTitles(),
              (QStringList{foundation::tr(QStringLiteral("CANCEL")), foundation::tr(QStringLiteral("ADD"))}));
    answer(QStringLiteral("THREAD_WATCHER"), QStringLiteral("CANCEL"));
    EXPECT_TRUE(watched().isEmpty());

    vc->watchButton()->trigger();
    answer(QStringLiteral("THREAD_WATCHER"), QStringLiteral("ADD"));
    ASSERT_EQ(watched().size(), 1);
    const QVariantMap record = watched().first().toMap();
    const QString thumbnail = record.value("thumbnailURL").toString();
    EXPECT_TRUE(thumbnail.startsWith(QStringLiteral("http://") + board.hostAndPort())) << thumbnail.toStdString();
    EXPECT_TRUE(record.value("imageURL").toString().endsWith(QStringLiteral(".png")));
    const QVariantMap expected{
        {"no", "500"}, {"board", "g"}, {"images", 3}, {"replies", 6}, {"title", "Cats"},
        {"LastModified", QString::fromLatin1(kMonday)}, {"Viewed", true}, {"name", "Poster"}, {"capcodeValue", 1},
        {"locked", false}, {"sticky", true}, {"subject", "Cats"}, {"countryCode", "NZ"}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(record.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    EXPECT_EQ(record.value("date").toDateTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    EXPECT_FALSE(record.value("countryURL").toString().isEmpty());
    EXPECT_FALSE(record.value("htmlTitle").toString().isEmpty());

    // On disk, read back by libplist; watching again replaces the record.
    KVRThreadWatcher::sharedWatcher()->waitForSaves();
    const QVariantList onDisk =
        foundation::Plist::readFile(KVRThreadWatcher::sharedWatcher()->watchedThreadsPath()).value_or(QVariant()).toList();
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk.first().toMap().value("no"), QStringLiteral("500"));
    vc->watchButton()->trigger();
    answer(QStringLiteral("THREAD_WATCHER"), QStringLiteral("ADD"));
    EXPECT_EQ(watched().size(), 1);
}

TEST_F(ThreadViewTest, TheWatcherAlertTakesEscapeAsCancelAndEnterAsAdd)
{
    serve("500", postsWithOpening({{"sub", "Cats"}}), kMonday);
    QPointer<KVRPostViewController> vc = open("500", "g", "Cats");
    ASSERT_TRUE(settle(vc, 7));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // The keys go where the focus is, as the keyboard sends them.
    const auto press = [](Qt::Key key) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key);
    };
    struct Step { Qt::Key key; int watchedAfter; };
    for (const Step &step : {Step{Qt::Key_Escape, 0}, Step{Qt::Key_Return, 1}}) {
        SCOPED_TRACE(step.key);
        vc->watchButton()->trigger();
        ASSERT_EVENTUALLY(ui::AlertController::topmost() && !ui::AlertController::topmost()->isBeingPresented());
        press(step.key);
        ASSERT_EVENTUALLY(ui::AlertController::topmost() == nullptr);
        lumaret::test::pumpEvents(50);
        EXPECT_EQ(watched().size(), step.watchedAfter);
        EXPECT_EQ(nav->topViewController(), vc.data()) << "the thread stays open";
    }
}

TEST_F(ThreadViewTest, AThreadOpenedByLinkIsWatchedUnderItsRealTitleWithoutOptionalKeys)
{
    // No subject, no image and no flag on the opening post; opened as a link opens it.
    QVariantList posts = postsWithOpening({{"com", "Opening <b>words</b>"}});
    QVariantMap first = posts[0].toMap();
    first.remove("tim");
    first.remove("ext");
    first.remove("filename");
    posts[0] = first;
    serve("500", posts, QByteArray());
    QVariantMap reference{{"board", "g"}, {"number", "500"}, {"subtitle", foundation::tr(QStringLiteral("LOADING"))},
                          {"htmlTitle", foundation::tr(QStringLiteral("LOADING"))}};
    auto *vc = new KVRPostViewController(reference);
    nav->pushViewController(vc, false);
    ASSERT_TRUE(settle(vc, 7));

    vc->addToWatcher();
    answer(QStringLiteral("THREAD_WATCHER"), QStringLiteral("ADD"));
    ASSERT_EQ(watched().size(), 1);
    const QVariantMap record = watched().first().toMap();
    EXPECT_EQ(record.value("title"), QStringLiteral("Opening words"));
    EXPECT_NE(record.value("htmlTitle"), foundation::tr(QStringLiteral("LOADING")));
    EXPECT_TRUE(record.value("htmlTitle").toString().contains(QStringLiteral("words")));
    EXPECT_EQ(record.value("thumbnailURL"), QString());
    EXPECT_EQ(record.value("imageURL"), QString());
    EXPECT_EQ(record.value("name").typeId(), QMetaType::QString);
    for (const char *key : {"subject", "countryCode", "countryURL"})
        EXPECT_FALSE(record.contains(key)) << key;
    EXPECT_EQ(record.size(), 15);
}

// Opened by its address, the thread's subject is the "LOADING" text until the posts are here; what the
// title's long press shows and what the watcher stores is the thread's own subject after that, and a record
// stored earlier with the placeholder is mended when the thread next loads.
TEST_F(ThreadViewTest, AThreadOpenedByItsAddressIsWatchedUnderItsOwnSubjectAndOldPlaceholderRecordsAreMended)
{
    const QString loading = foundation::tr(QStringLiteral("LOADING"));
    serve("500", postsWithOpening({{"sub", "Keyboards &amp; mice"}}), kMonday);
    auto openByAddress = [&] {
        QVariantMap reference{{"board", "g"}, {"number", "500"}, {"subtitle", loading}, {"htmlTitle", loading}};
        auto *vc = new KVRPostViewController(reference);
        vc->setSubject(loading);
        nav->pushViewController(vc, false);
        return QPointer<KVRPostViewController>(vc);
    };

    // A record stored by an earlier version while the thread was still loading.
    QVariantMap old{{"no", "500"}, {"board", "g"}, {"images", 0}, {"replies", 0}, {"title", loading},
                    {"thumbnailURL", ""}, {"imageURL", ""}, {"LastModified", ""}, {"Viewed", true},
                    {"htmlTitle", loading}, {"name", "Anonymous"}, {"capcodeValue", 0}, {"locked", false},
                    {"sticky", false}, {"date", QDateTime::fromSecsSinceEpoch(0, Qt::UTC)}, {"subject", loading}};
    KVRThreadWatcher::sharedWatcher()->addThreadWithDictionaryTriggerDelegate(old, false);

    QPointer<KVRPostViewController> vc = openByAddress();
    ASSERT_TRUE(settle(vc, 7));
    ASSERT_EQ(watched().size(), 1);
    QVariantMap record = watched().first().toMap();
    EXPECT_EQ(record.value("subject"), QStringLiteral("Keyboards & mice"));
    EXPECT_EQ(record.value("title"), QStringLiteral("Keyboards & mice"));
    EXPECT_EQ(record.value("htmlTitle"), QStringLiteral("Keyboards &amp; mice"));
    KVRThreadWatcher::sharedWatcher()->waitForSaves();
    const QVariantList onDisk =
        foundation::Plist::readFile(KVRThreadWatcher::sharedWatcher()->watchedThreadsPath()).value_or(QVariant()).toList();
    ASSERT_EQ(onDisk.size(), 1);
    EXPECT_EQ(onDisk.first().toMap().value("subject"), QStringLiteral("Keyboards & mice"));

    // The long press on the title shows the subject.
    ASSERT_TRUE(waitUntil([&] { return nav->navigationBar()->topItem() == vc->navigationItem(); }));
    foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ShowSubjectCallout);
    ASSERT_TRUE(vc->subjectCallout());
    EXPECT_EQ(vc->subjectCallout()->message(), QStringLiteral("Keyboards & mice"));

    // Watching it again stores the thread's own subject.
    KVRThreadWatcher::sharedWatcher()->removeThreadFromBoardWithIdentifierTriggerDelegate("g", "500", false);
    vc->addToWatcher();
    answer(QStringLiteral("THREAD_WATCHER"), QStringLiteral("ADD"));
    ASSERT_EQ(watched().size(), 1);
    record = watched().first().toMap();
    EXPECT_EQ(record.value("subject"), QStringLiteral("Keyboards & mice"));
    EXPECT_EQ(record.value("title"), QStringLiteral("Keyboards & mice"));
}

TEST_F(ThreadViewTest, AThreadOpenedFromALinkTakesTheTitleTheCatalogueGivesItOnceLoaded)
{
    struct Case {
        const char *name;
        QVariantMap opening;
    };
    const QList<Case> cases{
        {"subject", {{"sub", "Keyboards &amp; mice"}, {"com", "Which switches?"}}},
        {"comment only", {{"com", "Opening <b>words</b> of<br>the thread"}}},
        {"long subject", {{"sub", QString(QStringLiteral("Mechanical keyboards ")).repeated(8)}}},
    };
    ui::NavigationBar *bar = nav->navigationBar();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        serve("500", postsWithOpening(c.opening), kMonday);
        // From the catalogue: the title is the one its grid made from the opening post.
        const QString subtitle = KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(
            c.opening.value("sub"), c.opening.value("com"), false);
        QPointer<KVRPostViewController> fromCatalogue = open("500", "g", subtitle);
        ASSERT_TRUE(settle(fromCatalogue, 7));
        const QString expected = bar->titleLabel()->text();
        EXPECT_FALSE(expected.trimmed().isEmpty());

        // From a link in one of its posts: "Loading" until the posts are here, then the same title.
        fromCatalogue->attributedLabelDidSelectLinkWithURL(nullptr, QStringLiteral("applewebdata://0/g/thread/500"));
        auto *fromLink = qobject_cast<KVRPostViewController *>(nav->topViewController());
        ASSERT_NE(fromLink, nullptr);
        ASSERT_NE(fromLink, fromCatalogue.data());
        lumaret::test::pumpEvents(1);
        if (fromLink->isLoading()) {
            EXPECT_EQ(bar->titleLabel()->text(), foundation::tr(QStringLiteral("LOADING")));
        }
        ASSERT_TRUE(settle(fromLink, 7));
        ASSERT_TRUE(waitUntil([&] { return bar->topItem() == fromLink->navigationItem(); }));
        EXPECT_EQ(fromLink->title(), fromCatalogue->title());
        EXPECT_EQ(bar->titleLabel()->text(), expected);
        EXPECT_TRUE(bar->titleLabel()->isVisible());
        EXPECT_LE(bar->titleLabel()->geometry().right(), bar->width());

        nav->popToRootViewController(false);
        lumaret::test::pumpEvents(10);
    }
}

TEST_F(ThreadViewTest, AddingBeforeThePostsArriveDoesNothing)
{
    serve("500", postsWithOpening({}), kMonday);
    board.setFault(threadPath("g", "500"), lumaret::test::Fault::delayedBy(800));
    QPointer<KVRPostViewController> vc = open("500");
    lumaret::test::pumpEvents(50);
    EXPECT_FALSE(vc->watchButton()->isEnabled());
    vc->addToWatcher();
    answer(QStringLiteral("THREAD_WATCHER"), QStringLiteral("ADD"));
    lumaret::test::pumpEvents(50);
    EXPECT_TRUE(watched().isEmpty());
    EXPECT_EQ(ui::AlertController::topmost(), nullptr);
    settle(vc, 7);
}

TEST_F(ThreadViewTest, TheInformationSheetShowsTheThreadsFigures)
{
    struct Case {
        QVariantMap first;
        QString text;
    };
    const QList<Case> cases{
        {{{"closed", 1}, {"unique_ips", 4}, {"replies", 6}, {"images", 2}},
         "This thread is locked or archived.\nPosters: 4\nReplies: 6\nImages: 2"},
        {{{"replies", 6}, {"images", 0}}, "Posters: Unknown\nReplies: 6\nImages: 0"},
    };
    for (const Case &c : cases) {
        serve("500", postsWithOpening(c.first), kMonday);
        QPointer<KVRPostViewController> vc = open("500");
        ASSERT_TRUE(settle(vc, 7));
        ASSERT_TRUE(vc->informationButton()->isEnabled());
        vc->informationButton()->trigger();
        ui::AlertController *alert = ui::AlertController::topmost();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), foundation::tr(QStringLiteral("THREAD_INFORMATION")));
        EXPECT_EQ(alert->message(), c.text);
        EXPECT_EQ(alert->buttonTitles(), QStringList{foundation::tr(QStringLiteral("OK"))});
        // Every line is on screen inside the alert.
        const QRect shown = alert->view()->rect();
        const QFontMetrics metrics(alert->view()->font());
        for (const QString &line : c.text.split(u'\n'))
            EXPECT_LT(metrics.horizontalAdvance(line), shown.width()) << line.toStdString();
        answer(QStringLiteral("THREAD_INFORMATION"), QStringLiteral("OK"));
        nav->popViewController(false);
        lumaret::test::pumpEvents(20);
    }
}

// A thread in the older form: its opening post has an empty subject and no counts. It is titled by its
// comment and counted by its posts everywhere the reader meets it: the title bar, the information sheet,
// the watcher's record on disk and the watcher's row, also after the watcher fetched it anew.
TEST_F(ThreadViewTest, AnOlderThreadWithAnEmptySubjectAndNoCountsIsTitledByItsCommentAndCountedByItsPosts)
{
    const auto olderForm = [](int count) {
        QVariantList posts = postsWithOpening({{"sub", ""}, {"com", "Opening <b>words</b>"}}, count);
        for (const QVariant &p : posts) {
            EXPECT_FALSE(p.toMap().contains("replies"));
            EXPECT_FALSE(p.toMap().contains("images"));
        }
        return posts;
    };
    // Seven posts: six replies, two of them with a file (the opening post's own does not count).
    serve("500", olderForm(7), kMonday);
    // A record stored while such threads were read as empty: no title, no replies, no images.
    KVRThreadWatcher *watcher = KVRThreadWatcher::sharedWatcher();
    watcher->addThreadWithDictionaryTriggerDelegate(
        {{"no", "500"}, {"board", "g"}, {"images", 0}, {"replies", 0}, {"title", ""}, {"thumbnailURL", ""}, {"imageURL", ""},
         {"LastModified", QString::fromLatin1(kMonday)}, {"Viewed", true}, {"htmlTitle", ""}, {"name", "Anonymous"},
         {"capcodeValue", 0}, {"locked", false}, {"sticky", false}, {"date", QDateTime::fromSecsSinceEpoch(0, Qt::UTC)}},
        false);
    const QString subtitle = KVRSharedMethods::stringFromHTMLSubjectCommentLimitText(QString(""), QString("Opening <b>words</b>"), false);
    EXPECT_EQ(subtitle, QStringLiteral("Opening words")) << "as the catalogue and the board index title it";
    QPointer<KVRPostViewController> vc = open("500", "g", subtitle);
    ASSERT_TRUE(settle(vc, 7));
    ASSERT_TRUE(waitUntil([&] { return nav->navigationBar()->topItem() == vc->navigationItem(); }));
    EXPECT_EQ(nav->navigationBar()->titleLabel()->text(), QStringLiteral("Opening words"));
    EXPECT_TRUE(nav->navigationBar()->titleLabel()->isVisible());
    // The old record is mended once the thread has loaded.
    ASSERT_EQ(fileRecordsOf(watcher).size(), 1);
    const QVariantMap mended = fileRecordsOf(watcher).first().toMap();
    EXPECT_EQ(mended.value("title"), QStringLiteral("Opening words"));
    EXPECT_EQ(mended.value("replies").toLongLong(), 6);
    EXPECT_EQ(mended.value("images").toLongLong(), 2);
    watcher->removeThreadFromBoardWithIdentifierTriggerDelegate("g", "500", false);

    vc->informationButton()->trigger();
    ui::AlertController *alert = ui::AlertController::topmost();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->message(), QStringLiteral("Posters: Unknown\nReplies: 6\nImages: 2"));
    answer(QStringLiteral("THREAD_INFORMATION"), QStringLiteral("OK"));

    vc->addToWatcher();
    answer(QStringLiteral("THREAD_WATCHER"), QStringLiteral("ADD"));
    const QVariantList onDisk = fileRecordsOf(watcher);
    ASSERT_EQ(onDisk.size(), 1);
    const QVariantMap record = onDisk.first().toMap();
    EXPECT_EQ(record.value("title"), QStringLiteral("Opening words"));
    EXPECT_EQ(record.value("replies").toLongLong(), 6);
    EXPECT_EQ(record.value("images").toLongLong(), 2);

    // Three more replies, one with a file; the watcher's list checks as it shows and fetches the thread.
    serve("500", olderForm(10), "Tue, 02 Dec 2026 10:00:00 GMT");
    nav->popViewController(false);
    auto *list = new KVRThreadWatcherTableViewController;
    nav->pushViewController(list, false);
    ASSERT_TRUE(waitUntil([&] { return watcher->runningChecks() == 0 && !watcher->watchedThreads().isEmpty()
                                       && watcher->watchedThreads().first().toMap().value("replies").toLongLong() == 9; }));
    list->tableView()->layoutIfNeeded();
    auto *row = qobject_cast<KVRThreadViewCell *>(list->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->title()->text(), QStringLiteral("Opening words"));
    EXPECT_EQ(row->repliesImagesCount()->text(), QStringLiteral("9 replies, 3 images."));
    EXPECT_TRUE(row->repliesImagesCount()->isVisible());
    const QVariantMap fetched = fileRecordsOf(watcher).first().toMap();
    EXPECT_EQ(fetched.value("replies").toLongLong(), 9);
    EXPECT_EQ(fetched.value("images").toLongLong(), 3);
}

// A thread without a subject whose opening post is 200 KB, opened from a tile that gave its whole text as
// the subtitle: the record keeps a title of a line or two and no more of the markup than titles are made
// from; the watcher list reads every record at each start.
TEST_F(ThreadViewTest, AWatchedThreadOfAHugeOpeningPostKeepsATitleNotThePost)
{
    const QString comment = QStringLiteral("Opening words ") + QStringLiteral("<b>").repeated(28000)
                          + QStringLiteral("</i>").repeated(28000);
    serve("500", postsWithOpening({{"com", comment}}), kMonday);
    const QString teaser = QStringLiteral("word ").repeated(40000);
    QPointer<KVRPostViewController> vc = open("500", "g", teaser);
    ASSERT_TRUE(settle(vc, 7));

    vc->addToWatcher();
    answer(QStringLiteral("THREAD_WATCHER"), QStringLiteral("ADD"));
    ASSERT_EQ(watched().size(), 1);
    const QVariantMap record = watched().first().toMap();
    const QString title = record.value("title").toString();
    ASSERT_LE(title.size(), 201);
    EXPECT_EQ(title, teaser.left(200) + QChar(0x2026));
    EXPECT_LE(record.value("htmlTitle").toString().size(), 8192);
    EXPECT_TRUE(record.value("htmlTitle").toString().startsWith(QStringLiteral("Opening words <b><b>")));
    // The navigation bar shows the same title on one line.
    EXPECT_EQ(vc->title(), KVRSharedMethods::stringByRemovingLinesFromString(title));
}
