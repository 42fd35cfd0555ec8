// What a launch does before the user touches anything: the launch count, the passcode removal file,
// the lock screen, the five tabs and their badges.

#include "shell_driver.h"
#include "support/log_capture.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include "browsing/KVRBoardsTableViewController.h"
#include "media/Download.h"
#include "media/DownloadManager.h"
#include "media/KVRDownloaderTableViewController.h"
#include "media/KVRGalleryTableViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/image/image_loader.h"
#include "platform/system/passcode_lock.h"
#include "platform/net/network_activity.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/table_view_controller.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/window.h"
#include "common/KVREULAViewController.h"
#include "screens/KVRSettingsViewController.h"
#include "screens/KVRThreadWatcher.h"
#include "screens/KVRThreadWatcherTableViewController.h"
#include "settings/KVRSettingsManager.h"

#include <QApplication>
#include <QBitArray>
#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QThread>
#include <gtest/gtest.h>
#include <optional>
#include <thread>

using namespace shelltest;
using foundation::tr;

namespace {

// Only builds the path of the marker file in the documents directory and never creates it; the
// RemovePasscode test creates it empty and expects the launch to delete both the passcode and the
// file.
QString removePasscodeFile()
{
    return QDir(foundation::Paths::documentsDirectory()).filePath(QStringLiteral("RemovePasscode"));
}

// Replaces WatchedThreads.plist with unviewed records first, then viewed ones, then gone ones
// (unviewed with "has404d" set). The badge tests expect only the first group to count: (2, 3, 1)
// writes six records and the badge reads "2".
void writeWatchedThreads(int unviewed, int viewed, int gone)
{
    QVariantList records;
    // Captured by reference, so the numbers keep rising across all three loops and no two records
    // share one: (2, 3, 1) gives 1000 to 1005.
    int number = 1000;
    const auto add = [&](bool isViewed, bool isGone) {
        QVariantMap record{{QStringLiteral("no"), QString::number(number++)},
                           {QStringLiteral("board"), QStringLiteral("g")},
                           {QStringLiteral("Viewed"), isViewed}};
        // Only gone records carry the "has404d" key at all; the others leave it out rather than
        // storing false.
        if (isGone)
            record.insert(QStringLiteral("has404d"), true);
        records.append(record);
    };
    for (int i = 0; i < unviewed; ++i)
        add(false, false);
    for (int i = 0; i < viewed; ++i)
        add(true, false);
    for (int i = 0; i < gone; ++i)
        add(false, true);
    // A failed write ends this helper only, as gtest's fatal assertions do in a void function; the
    // calling test goes on to its own checks.
    ASSERT_TRUE(foundation::Plist::writeFile(
        QDir(foundation::Paths::appDirectory()).filePath(QStringLiteral("WatchedThreads.plist")), records));
}

// Returns the store's own success so callers can wrap it in ASSERT_TRUE before launching.
bool storePasscode(const QString &passcode)
{
    sys::PasscodeStore store = sys::PasscodeLock::sharedUser().store();
    return store.setPasscode(passcode);
}

} // namespace

// A launch that finds unreadable stored files must move each one aside under
// "<name>.unreadable-<something>", log the new path and carry on as on a fresh install: count 1,
// no lock, no watcher badge.
TEST(LaunchSteps, DamagedStoredFilesAreSetAsideAndTheAppStarts)
{
    // Binary property lists whose keys hold U+0000 (a 51-byte defaults file of this kind once aborted every
    // launch), next to plain garbage.
    const auto withNul = [](const QVariant &value) {
        // Encodes a normal binary plist, then turns every 'X' byte into NUL; the keys below carry
        // an X for this purpose.
        QByteArray data = foundation::Plist::toBinary(value);
        data.replace('X', '\0');
        return data;
    };
    const QString app = foundation::Paths::appDirectory();
    // One entry per damaged file: where it goes, its exact bytes (compared with the aside later)
    // and a label for SCOPED_TRACE.
    const struct {
        QString path;
        QByteArray bytes;
        QString what;
    } files[] = {
        {foundation::Paths::userDefaultsFile(), withNul(QVariantMap{{QStringLiteral("LaunchCouXt"), 4}}),
         QStringLiteral("user defaults")},
        {QDir(app).filePath(QStringLiteral("WatchedThreads.plist")),
         withNul(QVariantList{QVariantMap{{QStringLiteral("nXo"), QStringLiteral("1")}}}),
         QStringLiteral("watched threads")},
        {sys::PasscodeLock::sharedUser().store().path(), QByteArray("\0\xff\xfe garbage"), QStringLiteral("passcode")},
    };
    for (const auto &f : files) {
        // The passcode store's directory may not exist yet on a clean profile, so parent
        // directories are made before writing.
        QDir().mkpath(QFileInfo(f.path).absolutePath());
        QFile file(f.path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(f.bytes);
    }
    // Capture starts before launch so the "set aside as" lines written during launch are seen.
    lumaret::test::LogCapture log;
    Shell shell = launch();
    ASSERT_NE(shell.tabs(), nullptr);
    // A count of 1 shows the damaged defaults were not read: the launch started from empty
    // defaults.
    EXPECT_EQ(foundation::UserDefaults::standard().integerForKey(QStringLiteral("LaunchCount")), 1);
    EXPECT_FALSE(sys::PasscodeLock::sharedUser().isLockScreenShown());
    EXPECT_FALSE(shell.tabs()->watcherTab()->hasBadge());
    for (const auto &f : files) {
        SCOPED_TRACE(f.what.toStdString());
        const QFileInfo info(f.path);
        // The asides must sit in the same directory as the original; exactly one match per file
        // means each was set aside once and none was deleted.
        const QStringList asides = info.dir().entryList({info.fileName() + QStringLiteral(".unreadable-*")});
        ASSERT_EQ(asides.size(), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("set aside as ") + info.dir().filePath(asides.first())));
        QFile aside(info.dir().filePath(asides.first()));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        // The aside holds the original bytes unchanged, so it was moved rather than rewritten.
        EXPECT_EQ(aside.readAll(), f.bytes);
    }
}

TEST(LaunchSteps, LaunchCountRisesByOneEachLaunch)
{
    // From a stored 4 the launch must give 5 everywhere it shows: the manager, the stored defaults
    // and the log.
    presetDefaults({{QStringLiteral("LaunchCount"), 4}});
    lumaret::test::LogCapture log;
    Shell shell = launch();
    EXPECT_EQ(KVRSettingsManager::sharedManager()->launchCount(), 5);
    EXPECT_EQ(foundation::UserDefaults::standard().integerForKey(QStringLiteral("LaunchCount")), 5);
    EXPECT_TRUE(log.contains(QStringLiteral("The launch count is: 5")));
}

TEST(LaunchSteps, FirstLaunchCountsOne)
{
    // No defaults are preset here, and the very first launch must store 1.
    Shell shell = launch();
    EXPECT_EQ(foundation::UserDefaults::standard().integerForKey(QStringLiteral("LaunchCount")), 1);
}

TEST(LaunchSteps, RemovePasscodeFileDeletesThePasscodeAndItselfAndNoLockShows)
{
    // With the first run marked done, nothing but the lock could be presented over the tabs, so
    // the final check isolates the lock.
    presetDefaults(firstRunDone());
    ASSERT_TRUE(storePasscode(QStringLiteral("4321")));
    // The marker is created empty and closed at once; only its existence is tested.
    QFile marker(removePasscodeFile());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    Shell shell = launch();
    EXPECT_FALSE(sys::PasscodeLock::sharedUser().doesPasscodeExist());
    EXPECT_FALSE(QFileInfo::exists(removePasscodeFile()));
    EXPECT_FALSE(sys::PasscodeLock::sharedUser().isLockScreenShown());
    // Besides the lock flag, nothing at all may be presented over the tabs.
    EXPECT_EQ(shell.tabs()->presentedViewController(), nullptr);
}

TEST(LaunchSteps, StoredPasscodeRaisesTheLockAndTheRightOneRunsTheSequence)
{
    // No firstRunDone here: the first-run screens are due as well, which the end of the test
    // relies on.
    ASSERT_TRUE(storePasscode(QStringLiteral("2580")));
    // Counts every PasscodeHidden post; the observer is added before launch so no post is missed,
    // and exactly one is expected for one unlock.
    int hidden = 0;
    QObject observer;
    foundation::NotificationCenter::defaultCenter().addObserver(
        &observer, QStringLiteral("Lumaret.PasscodeHidden"), [&](const foundation::Notification &) { ++hidden; });

    Shell shell = launch();
    sys::PasscodeViewController *lockScreen = sys::PasscodeLock::sharedUser().currentScreen();
    ASSERT_NE(lockScreen, nullptr);
    EXPECT_EQ(lockScreen->mode(), sys::PasscodeViewController::Mode::Lock);
    EXPECT_EQ(shell.topPresented(), lockScreen);

    // Capture starts after launch so "CORRECT" can only come from the digits typed below.
    lumaret::test::LogCapture log;
    // Digits go in one at a time as a user's taps would, matching the stored "2580".
    for (int digit : {2, 5, 8, 0})
        lockScreen->typeDigit(digit);
    // The lock goes away asynchronously, so the test waits for it instead of checking at once.
    ASSERT_EVENTUALLY(!sys::PasscodeLock::sharedUser().isLockScreenShown());
    EXPECT_EQ(hidden, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("CORRECT")));
    // The first-run sequence goes on under the lock: the agreement is what remains.
    EXPECT_NE(presentedAs<KVREULAViewController>(shell), nullptr);
    // The agreement is the screen presented directly on the tabs and nothing sits above it.
    EXPECT_EQ(shell.topPresented(), shell.tabs()->presentedViewController());
}

TEST(LaunchSteps, FiveTabsInOrderWithTheirItems)
{
    presetDefaults(firstRunDone());
    Shell shell = launch();
    KVRTabBarController *tabs = shell.tabs();
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->viewControllers().size(), 5u);
    const auto root = [&](int i) {
        // Yields nullptr when a tab is not a navigation controller, so the qobject_cast checks
        // below fail instead of dereferencing a wrong type.
        auto *nav = qobject_cast<ui::NavigationController *>(tabs->viewControllers()[size_t(i)]);
        return nav ? nav->viewControllers().front() : nullptr;
    };
    EXPECT_NE(qobject_cast<KVRBoardsTableViewController *>(root(0)), nullptr);
    EXPECT_NE(qobject_cast<KVRGalleryTableViewController *>(root(1)), nullptr);
    EXPECT_NE(qobject_cast<KVRDownloaderTableViewController *>(root(2)), nullptr);
    EXPECT_NE(qobject_cast<KVRThreadWatcherTableViewController *>(root(3)), nullptr);
    auto *settingsScreen = qobject_cast<KVRSettingsViewController *>(root(4));
    ASSERT_NE(settingsScreen, nullptr);
    EXPECT_EQ(settingsScreen->tableStyle(), ui::TableViewStyle::Grouped);
    // The app's boards controller is the first tab's navigation controller itself, not the boards
    // screen at its root.
    EXPECT_EQ(shell.app->boardsController(), tabs->viewControllers()[0]);

    const std::vector<ui::TabBarItem *> items = tabs->tabBar()->items();
    ASSERT_EQ(items.size(), 5u);
    // Index 2 has no key: the downloads item is a system item, and the loop checks it separately
    // and skips the title and image checks.
    const QStringList keys = {QStringLiteral("BOARDS"), QStringLiteral("GALLERY"), QString(), QStringLiteral("WATCHER"),
                              QStringLiteral("SETTINGS")};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Every tab, system item included, must carry its root screen's title.
        EXPECT_EQ(root(i)->title(), items[size_t(i)]->title());
        if (i == 2) {
            EXPECT_TRUE(items[2]->isSystemItem());
            EXPECT_EQ(items[2]->systemItem(), ui::TabBarSystemItem::Downloads);
            EXPECT_EQ(items[2]->tag(), 0);
            continue;
        }
        EXPECT_EQ(items[size_t(i)]->title(), tr(keys[i]));
        EXPECT_FALSE(items[size_t(i)]->image().isNull());
        EXPECT_FALSE(items[size_t(i)]->selectedImage().isNull());
    }
    EXPECT_EQ(tabs->downloadTab(), items[2]);
    EXPECT_EQ(tabs->watcherTab(), items[3]);
    // The launch must leave the download queue allowing five transfers at once.
    EXPECT_EQ(DownloadManager::sharedManager()->maxConcurrentDownloads(), 5);

    // What a person sees: the tabs along the bottom of the window.
    ui::Window *window = shell.app->window();
    // The screenshot is only checked to exist and to be saved as shell.png for a person to look
    // at; its pixels are not compared.
    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(lumaret::test::outputPath(QStringLiteral("shell.png"))));
}

// The pixels of a tab's picture as the bar draws it: true where the picture's colour shows over the bar.
QList<QBitArray> tabPictureInk(ui::TabBar *bar, int index)
{
    // Format_RGB32 makes pixelColor read the same way whatever format grab returns.
    const QImage shot = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRectF item = bar->rectForItem(index);
    // A 30-by-28 box centred on the item and starting 4 below its top; with the item centred at x
    // 100 and its top at 0, the box spans x 85 to 114 and y 4 to 31, each end included.
    const QRect icon = QRectF(item.center().x() - 15, item.top() + 4, 30, 28).toAlignedRect();
    const QColor background = bar->barTintColor();
    QList<QBitArray> ink;
    for (int y = icon.top(); y <= icon.bottom(); ++y) {
        QBitArray row(icon.width());
        for (int x = icon.left(); x <= icon.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Sum of the three channel differences from the bar colour: against a bar at
            // (250,250,250), a pixel at (200,200,200) scores 150 and counts as picture, one at
            // (230,230,230) scores 60 and counts as bar, so faint edge blending reads as bar.
            const int distance = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green())
                + qAbs(c.blue() - background.blue());
            row.setBit(x - icon.left(), distance > 96);
        }
        ink.append(row);
    }
    return ink;
}

// Bar pixels a picture encloses: those no path of bar pixels joins to the edge of the picture's box.
int enclosedBarPixels(const QList<QBitArray> &ink)
{
    const int h = int(ink.size());
    // An empty list gives a zero width, so every loop below is skipped and the result is 0.
    const int w = h ? int(ink[0].size()) : 0;
    QList<QBitArray> outside(h, QBitArray(w));
    QList<QPoint> todo;
    // Every bar pixel on the box's border seeds the fill; corners may be seeded twice, which the
    // visited check absorbs.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((y == 0 || x == 0 || y == h - 1 || x == w - 1) && !ink[y].testBit(x))
                todo.append(QPoint(x, y));
    // An explicit stack replaces recursion; neighbours are four-way only, so bar pixels that touch
    // the outside only at a diagonal gap in the picture still count as enclosed.
    while (!todo.isEmpty()) {
        const QPoint p = todo.takeLast();
        // Neighbours are pushed without checks, so bounds, picture pixels and already-reached
        // pixels are all filtered here.
        if (p.x() < 0 || p.y() < 0 || p.x() >= w || p.y() >= h || ink[p.y()].testBit(p.x()) || outside[p.y()].testBit(p.x()))
            continue;
        outside[p.y()].setBit(p.x());
        todo << p + QPoint(1, 0) << p - QPoint(1, 0) << p + QPoint(0, 1) << p - QPoint(0, 1);
    }
    int enclosed = 0;
    // Enclosed means bar colour that the fill never reached: a one-pixel ring of picture around a
    // 3-by-3 patch of bar gives 9.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            enclosed += !ink[y].testBit(x) && !outside[y].testBit(x) ? 1 : 0;
    return enclosed;
}

TEST(LaunchSteps, SelectedTabPicturesAreFilledShapesWithTheirInsidesCutOut)
{
    presetDefaults(firstRunDone());
    Shell shell = launch();
    KVRTabBarController *tabs = shell.tabs();
    ASSERT_NE(tabs, nullptr);
    ui::TabBar *bar = tabs->tabBar();
    // The pictures with something drawn inside their outline: a photo's hills and sun, an eye's pupil, a
    // gear's hole. Selected, the inside shows as the bar through the filled shape, not a block of colour.
    for (int i : {1, 3, 4}) {
        SCOPED_TRACE(i);
        // Tab 0 is selected first so tab i is drawn in its plain state.
        tabs->setSelectedIndex(0);
        const QList<QBitArray> plain = tabPictureInk(bar, i);
        tabs->setSelectedIndex(i);
        const QList<QBitArray> selected = tabPictureInk(bar, i);
        int plainInk = 0;
        int selectedInk = 0;
        // Both lists share the box's geometry, so they have the same number of rows.
        for (qsizetype y = 0; y < plain.size(); ++y) {
            plainInk += int(plain[y].count(true));
            selectedInk += int(selected[y].count(true));
        }
        EXPECT_GT(selectedInk, plainInk) << "the selected picture is the filled one";
        // At least 8 enclosed bar pixels means the selected picture has holes in it rather than
        // being a solid block of colour.
        EXPECT_GE(enclosedBarPixels(selected), 8) << "nothing shows through the selected picture";
    }
    // Leaves the first tab selected, as it was after launch.
    tabs->setSelectedIndex(0);
}

TEST(LaunchSteps, BadgesShowTheCountsFoundAtLaunch)
{
    presetDefaults(firstRunDone());
    // Six records, but only the two live unviewed ones should show on the badge.
    writeWatchedThreads(2, 3, 1);
    // The download is queued before launch, so its badge must come from the state read at launch,
    // not from a later notification.
    DownloadManager::sharedManager()->setDownloads(
        {new Download(QStringLiteral("/tmp/a.jpg"), QUrl(QStringLiteral("https://i.example/a.jpg")))});
    Shell shell = launch();
    EXPECT_EQ(shell.tabs()->watcherTab()->badgeValue(), QStringLiteral("2"));
    EXPECT_EQ(shell.tabs()->downloadTab()->badgeValue(), QStringLiteral("1"));
}

TEST(LaunchSteps, BadgesFollowTheNotificationsAndClearAtZero)
{
    presetDefaults(firstRunDone());
    Shell shell = launch();
    ui::TabBarItem *downloads = shell.tabs()->downloadTab();
    ui::TabBarItem *watcher = shell.tabs()->watcherTab();
    EXPECT_FALSE(downloads->hasBadge());
    EXPECT_FALSE(watcher->hasBadge());

    DownloadManager *queue = DownloadManager::sharedManager();
    QList<Download *> three;
    for (int i = 0; i < 3; ++i)
        three.append(new Download(QStringLiteral("/tmp/%1.jpg").arg(i), QUrl(QStringLiteral("https://i.example/x.jpg"))));
    queue->setDownloads(three);
    // The badge is expected to change only after updateCountNotification; setting the list alone
    // is not checked.
    queue->updateCountNotification();
    EXPECT_EQ(downloads->badgeValue(), QStringLiteral("3"));
    queue->setDownloads({});
    queue->updateCountNotification();
    // A count of zero removes the badge instead of showing "0".
    EXPECT_FALSE(downloads->hasBadge());

    // The watcher badge reads the watcher's own count, whatever the notification carries.
    writeWatchedThreads(4, 1, 0);
    KVRThreadWatcher::sharedWatcher()->loadThreads();
    EXPECT_EQ(watcher->badgeValue(), QStringLiteral("4"));
    // The notification's value of 99 is ignored; the badge still shows the watcher's own count of
    // four.
    foundation::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("Lumaret.UpdatedWatcher"), 99);
    EXPECT_EQ(watcher->badgeValue(), QStringLiteral("4"));
    // Only viewed and gone records remain, so the count drops to zero and the badge goes.
    writeWatchedThreads(0, 2, 1);
    KVRThreadWatcher::sharedWatcher()->loadThreads();
    EXPECT_FALSE(watcher->hasBadge());
}

TEST(LaunchSteps, CountsPostedFromAnotherThreadChangeBadgesOnTheMainThreadOnly)
{
    presetDefaults(firstRunDone());
    writeWatchedThreads(1, 0, 0);
    Shell shell = launch();
    ui::TabBarItem *watcher = shell.tabs()->watcherTab();
    ASSERT_EQ(watcher->badgeValue(), QStringLiteral("1"));

    // The badge is first set to a wrong value so the return to "1" is an observable change.
    watcher->setBadgeValue(QStringLiteral("stale"));
    // Starts true and can only turn false: any change emitted off the main thread spoils it for
    // good.
    bool changedOnMain = true;
    QObject spy;
    QObject::connect(watcher, &ui::TabBarItem::changed, &spy, [&] {
        changedOnMain = changedOnMain && QThread::currentThread() == qApp->thread();
    });
    // Both notifications are posted from a plain std::thread, which is joined before anything is
    // checked.
    std::thread poster([] {
        foundation::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("Lumaret.UpdatedWatcher"), 1);
        foundation::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("Lumaret.DownloadsUpdated"));
    });
    poster.join();
    // Nothing was touched from the posting thread; the main thread's loop makes the change.
    EXPECT_EQ(watcher->badgeValue(), QStringLiteral("stale"));
    // The downloads notification is posted too, but only the watcher badge is checked.
    ASSERT_EVENTUALLY(watcher->badgeValue() == QStringLiteral("1"));
    EXPECT_TRUE(changedOnMain);
}

TEST(LaunchSteps, CacheLifeDecidesWhichTemporaryFilesSurviveTheLaunch)
{
    struct Case { QVariant cacheLife; bool oldFileKept; };
    // Absent counts as 0: files from before today go. 10 keeps everything.
    const Case cases[] = {{QVariant(), false}, {10, true}, {5, true}, {1, false}};
    for (const Case &c : cases) {
        // The absent case prints as an empty trace label.
        SCOPED_TRACE(c.cacheLife.toString().toStdString());
        auto &defaults = foundation::UserDefaults::standard();
        defaults.setObjectForKey(c.cacheLife, QStringLiteral("CacheLife"));
        defaults.synchronize();
        const QString path = QDir(foundation::Paths::temporaryDirectory()).filePath(QStringLiteral("old.tmp"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        // The time is set on a second opening, after the write is closed, so flushing the write
        // cannot bump the modification time again.
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        file.close();
        Shell shell = launch();
        // The cleaning begins once the first frame is on screen.
        ASSERT_EVENTUALLY(shell.app->cacheCleaning().isFinished());
        EXPECT_EQ(QFileInfo::exists(path), c.oldFileKept);
        // Each case starts from a fresh file; its shell is destroyed at the end of the iteration.
        QFile::remove(path);
    }
}

// The launch's cleaning begins after the first frame: the pictures the first screen cached by then are
// this launch's own and stay; what the cache held before the launch goes.
TEST(LaunchSteps, TheLaunchsCleaningKeepsWhatThisLaunchCached)
{
    lumaret::test::FakeBoard board;
    ASSERT_TRUE(board.listen());
    // A small solid PNG built in memory, served at both paths so either cached file can stand in
    // for a download.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    {
        QBuffer buffer(&png);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    board.setContent("/i/new.png", png, "image/png");
    board.setContent("/i/old.png", png, "image/png");
    image::ImageLoader *images = image::ImageLoader::shared();
    const QUrl cachedNow = board.url("/i/new.png");
    const QUrl cachedBefore = board.url("/i/old.png");
    // Puts the PNG straight into the image loader's disk cache for the URL, as if it had been
    // downloaded.
    const auto writeCached = [&](const QUrl &url) {
        QDir().mkpath(images->diskDirectory());
        QFile file(images->diskCachePath(url));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    };
    // Cached by an earlier run, a minute before this launch.
    writeCached(cachedBefore);
    {
        QFile old(images->diskCachePath(cachedBefore));
        ASSERT_TRUE(old.open(QIODevice::Append));
        // Dated a minute back so it is older than this launch.
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    // "CacheLife" absent: the image cache is emptied at every launch. (The boards list is stored: the
    // service is not asked for it.)
    QVariantMap defaults = firstRunDone();
    defaults.insert(QStringLiteral("4ChanBoards"), QVariantList());
    presetDefaults(defaults);

    // The launch is driven by hand instead of launch(), so a file can be cached after
    // applicationDidFinishLaunchingWithOptions returns and before the cleaning starts.
    Shell shell;
    shell.app = std::make_unique<KVRAppDelegate>();
    shell.app->applicationDidFinishLaunchingWithOptions();
    // The first screen caches a picture as the launch goes on, before its cleaning has begun.
    writeCached(cachedNow);
    // Waits until the first frame has been shown and the cleaning has finished.
    ASSERT_EVENTUALLY(shell.app->window()->hasShownFirstFrame() && shell.app->cacheCleaning().isFinished());

    EXPECT_TRUE(QFileInfo::exists(images->diskCachePath(cachedNow)));
    EXPECT_FALSE(QFileInfo::exists(images->diskCachePath(cachedBefore)));
    // The picture comes from the disk, the server is not asked for it again.
    std::optional<image::ImageSource> source;
    // Records where the picture came from; any load error fails the test.
    images->load(cachedNow, [&](const image::DecodedImage &, image::ImageSource from) { source = from; },
                 [](const image::LoadError &e) { ADD_FAILURE() << e.message.toStdString(); });
    ASSERT_EVENTUALLY(source.has_value());
    EXPECT_EQ(*source, image::ImageSource::Disk);
    // The server must never have been asked for the picture that survived.
    EXPECT_EQ(board.count("GET", "/i/new.png"), 0);
}

// Partial files of downloads killed in an earlier run go at the next start, whatever the cache life
// (10 keeps everything else); other temporary files and the albums' own files stay.
TEST(LaunchSteps, PartialDownloadsOfAnEarlierRunGoAtStart)
{
    auto &defaults = foundation::UserDefaults::standard();
    // A cache life of 10 keeps ordinary temporary files, so only the rule for partial downloads
    // can remove anything here.
    defaults.setObjectForKey(10, QStringLiteral("CacheLife"));
    defaults.synchronize();
    const QString temporary = foundation::Paths::temporaryDirectory();
    const QString album = QDir(foundation::Paths::documentsDirectory()).filePath(QStringLiteral("Lumaret/Gallery/Kept"));
    // Three staging names: "downloads-" in the temporary directory, ".downloads-" in an album
    // folder and in its _thumbs subfolder.
    const QString partial = QDir(temporary).filePath(QStringLiteral("downloads-6f1c7f8e-3a9b-4f57-9d8e-2b1a0c4d5e6f"));
    const QString staging = QDir(album).filePath(QStringLiteral(".downloads-2c9e1d3a-5b7f-4e8a-9c0d-1e2f3a4b5c6d"));
    const QString thumbStaging = QDir(album).filePath(QStringLiteral("_thumbs/.downloads-7a8b9c0d-1e2f-4a3b-8c5d-6e7f8a9b0c1d"));
    const QString other = QDir(temporary).filePath(QStringLiteral("other.tmp"));
    // A normal album file beside the staging files must survive.
    const QString photo = QDir(album).filePath(QStringLiteral("1399022071123.png"));
    // Every file gets the same four bytes; directories are made first because the album does not
    // exist yet.
    for (const QString &path : {partial, staging, thumbStaging, other, photo}) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("half");
    }
    Shell shell = launch();
    ASSERT_EVENTUALLY(shell.app->cacheCleaning().isFinished());
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_FALSE(QFileInfo::exists(thumbStaging));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(QFileInfo::exists(photo));
    // Removes what the test left behind so later tests start clean.
    QFile::remove(other);
    QDir(album).removeRecursively();
}

TEST(LaunchSteps, UpdateSettingsNotificationReloadsTheStore)
{
    presetDefaults(firstRunDone());
    Shell shell = launch();
    // Blurring is off after a launch with only the first-run defaults.
    ASSERT_FALSE(KVRSettingsManager::sharedManager()->blurAppSwitcher());
    // What the settings screen's switches do: write straight into the defaults, then tell everyone.
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setBoolForKey(true, QStringLiteral("BlurSwitcher"));
    // Written to disk before the notification, so the reload triggered by it reads the new value.
    defaults.synchronize();
    foundation::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("Lumaret.UpdateSettings"));
    // No relaunch: the notification alone must make the manager report the new value.
    EXPECT_TRUE(KVRSettingsManager::sharedManager()->blurAppSwitcher());
}

// Requests in progress show as a small spinner in the window's corner, over every screen, whichever
// thread reports them; it goes when they end.
TEST(LaunchSteps, NetworkActivityShowsInTheWindowsCorner)
{
    presetDefaults(firstRunDone());
    Shell shell = launch();
    ui::Window *window = shell.app->window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->isNetworkActivityIndicatorVisible());

    net::NetworkActivityIndicator::setVisible(true);
    // Set from the main thread, the spinner appears at once without waiting.
    ASSERT_TRUE(window->isNetworkActivityIndicatorVisible());
    ui::ActivityIndicatorView *spinner = window->networkActivityIndicator();
    ASSERT_TRUE(spinner->isVisible());
    const QRectF f = spinner->frame();
    // Inside the window, starting less than 20 from the top, in its right half.
    EXPECT_TRUE(window->bounds().contains(f));
    EXPECT_LT(f.top(), 20);
    EXPECT_GT(f.left(), window->bounds().width() / 2);
    // Nothing covers it: of the window's widgets there, it is the topmost (it lets clicks through).
    QWidget *top = nullptr;
    const QObjectList children = window->children();
    // Later children are stacked above earlier ones by default, so walking them backwards finds
    // the topmost visible widget that holds the spinner's centre.
    for (auto it = children.rbegin(); it != children.rend() && !top; ++it) {
        auto *w = qobject_cast<QWidget *>(*it);
        if (w && w->isVisible() && w->geometry().contains(f.center().toPoint()))
            top = w;
    }
    EXPECT_EQ(top, spinner);
    EXPECT_TRUE(spinner->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Hidden from another thread; the change reaches the window only later, hence the wait.
    std::thread([] { net::NetworkActivityIndicator::setVisible(false); }).join();
    ASSERT_EVENTUALLY(!window->isNetworkActivityIndicatorVisible());
    EXPECT_FALSE(spinner->isVisible());
}

// The tabs not shown at launch cost nothing before the first frame: each screen is built when its tab is
// first chosen and shows then what it always showed, while the counts on their items follow meanwhile.
TEST(LaunchSteps, HiddenTabsAreBuiltWhenFirstChosenAndCountMeanwhile)
{
    presetDefaults(firstRunDone());
    // Two unviewed threads, which the watcher screen later shows as two rows.
    writeWatchedThreads(2, 0, 0);
    Shell shell = launch();
    KVRTabBarController *tabs = shell.tabs();
    const auto root = [&](int i) {
        return qobject_cast<ui::NavigationController *>(tabs->viewControllers()[size_t(i)])->viewControllers().front();
    };
    // Only the first tab's screen may be loaded at launch.
    for (int i = 1; i < 5; ++i)
        EXPECT_FALSE(root(i)->isViewLoaded()) << "tab " << i << " was built before it was chosen";
    EXPECT_EQ(tabs->watcherTab()->badgeValue(), QStringLiteral("2"));
    // The download count is raised and set back to zero with no screen built; the empty list also
    // lets the downloads screen show its empty text later.
    DownloadManager::sharedManager()->setDownloads({new Download(QStringLiteral("/tmp/a.jpg"), QUrl(QStringLiteral("https://i.example/a.jpg")))});
    DownloadManager::sharedManager()->updateCountNotification();
    EXPECT_EQ(tabs->downloadTab()->badgeValue(), QStringLiteral("1"));
    DownloadManager::sharedManager()->setDownloads({});
    DownloadManager::sharedManager()->updateCountNotification();
    // Updating the badges must not build the screens behind those tabs.
    EXPECT_FALSE(root(2)->isViewLoaded());
    EXPECT_FALSE(root(3)->isViewLoaded());

    // True only for a label with exactly this text that is visible in the window, has a width, and
    // is at least as wide as it needs at that width, so clipped text does not count.
    const auto showsText = [&](ui::ViewController *screen, const QString &text) {
        for (ui::Label *label : screen->view()->findChildren<ui::Label *>())
            if (label->text() == text && label->isVisibleTo(shell.app->window()) && label->width() > 0
                && label->width() >= label->sizeThatFits(QSizeF(label->width(), 1000)).width())
                return true;
        return false;
    };
    for (int i = 1; i < 5; ++i) {
        // Chosen as a user's tap would choose it, which must build the screen on the spot.
        tabs->userSelectedTab(i);
        ui::ViewController *screen = root(i);
        ASSERT_TRUE(screen->isViewLoaded());
        ASSERT_EVENTUALLY(screen->isViewVisible());
        EXPECT_TRUE(screen->view()->isVisible());
        EXPECT_GT(screen->view()->height(), 0);
        auto *stack = qobject_cast<ui::NavigationController *>(tabs->viewControllers()[size_t(i)]);
        // The navigation bar's title must match the tab's title.
        EXPECT_EQ(stack->navigationBar()->topItem()->title(), tabs->tabBar()->items()[size_t(i)]->title());
        // The gallery, downloads, watcher and settings screens are all table screens; the cast is
        // not checked.
        auto *table = qobject_cast<ui::TableViewController *>(screen)->tableView();
        switch (i) {
        case 1: EXPECT_EVENTUALLY(showsText(screen, tr(QStringLiteral("NO_MEDIA")))); break;
        case 2: EXPECT_EVENTUALLY(showsText(screen, tr(QStringLiteral("NO_ACTIVE_DOWNLOADS")))); break;
        case 3:
            // One row per unviewed thread written above.
            ASSERT_EQ(table->numberOfRowsInSection(0), 2);
            EXPECT_EVENTUALLY(table->visibleCells().size() == 2u);
            break;
        // The settings table has one section per settings key.
        case 4: EXPECT_EQ(table->numberOfSections(), int(KVRSettingsViewController::sectionKeys().size())); break;
        }
    }
    // The watcher's count stays what the watcher says once its screen exists.
    writeWatchedThreads(1, 1, 0);
    KVRThreadWatcher::sharedWatcher()->loadThreads();
    EXPECT_EQ(tabs->watcherTab()->badgeValue(), QStringLiteral("1"));
}
