// The watcher as a new user meets it in the running shell: two watched threads, one gets new replies and
// the other goes away on the board; within the watcher's interval the tab shows both and its badge follows,
// and the file keeps it all for the next start.
#include "shell_driver.h"

#include "browsing/KVRThreadViewCell.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/plist.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/table_view.h"
#include "screens/KVRThreadWatcher.h"
#include "screens/KVRThreadWatcherTableViewController.h"
#include "settings/KVRSettingsKeys.h"
#include "support/environment.h"
#include "support/fake_board.h"
#include "support/test_app.h"
#include "theme/KVRColours.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace shelltest;

namespace {

// Builds the board's reply for one thread: the opening post carries the reply and image counts,
// then one short post per reply, numbered on from the thread's own number; threadJSON(500, 5, 2)
// gives six posts, 500 to 505.
QByteArray threadJSON(qint64 no, qint64 replies, qint64 images)
{
    QVariantList posts{QVariantMap{{"no", no}, {"replies", replies}, {"images", images}, {"sub", "Watched"},
                                   {"com", "Opening post"}, {"time", 1764590400}}};
    for (qint64 i = 1; i <= replies; ++i)
        posts.append(QVariantMap{{"no", no + i}, {"com", "reply"}});
    return QJsonDocument::fromVariant(QVariantMap{{"posts", posts}}).toJson(QJsonDocument::Compact);
}

// An entry as the watcher file stores it, with two replies, one image and Viewed set, the same
// counts the board first serves, so nothing counts as new when the shell starts.
QVariantMap watched(const QString &no, const QByteArray &lastModified)
{
    return {{"no", no},          {"board", "g"},          {"images", 1},         {"replies", 2},
            {"title", "Watched"}, {"thumbnailURL", ""},    {"imageURL", ""},      {"LastModified", lastModified},
            {"Viewed", true},     {"htmlTitle", "Watched " + no}, {"name", "Anonymous"}, {"capcodeValue", 0},
            {"locked", false},    {"sticky", false},       {"date", QDateTime::currentDateTimeUtc()}};
}

} // namespace

// The order matters: board, environment, watcher file and defaults are all set before launch(),
// then the board changes while the shortened timer runs, and only then are the tab and the file
// checked.
TEST(WatcherTab, NewRepliesAndAGoneThreadShowWithinTheIntervalAndAreKept)
{
    lumaret::test::FakeBoard board;
    // The board must be listening before its address goes into the API URL plist that the
    // environment points the app at.
    ASSERT_TRUE(board.listen());
    QTemporaryDir dir;
    const QString plist = dir.filePath(QStringLiteral("APIURLs.plist"));
    ASSERT_TRUE(board.writeApiUrlsPlist(plist));
    lumaret::test::setEnvironment("LUMARET_API_URLS", plist.toUtf8());
    lumaret::test::setEnvironment("LUMARET_MEDIA_HOSTS", board.mediaHosts().toUtf8());

    const QByteArray monday = "Mon, 01 Dec 2026 10:00:00 GMT";
    for (const char *no : {"500", "600"}) {
        const QString path = QStringLiteral("/g/thread/%1.json").arg(QLatin1String(no));
        // Both threads start at two replies and one image, matching the entries written to the
        // watcher file.
        board.setContent(path, threadJSON(QByteArray(no).toLongLong(), 2, 1), "application/json");
        board.setLastModified(path, monday);
    }
    // The watcher file is written before launch so the shell reads both entries at start.
    const QString file = QDir(foundation::Paths::appDirectory()).filePath(QStringLiteral("WatchedThreads.plist"));
    ASSERT_TRUE(foundation::Plist::writeFile(file, QVariantList{watched("500", monday), watched("600", monday)}));
    QVariantMap defaults = firstRunDone();
    defaults.insert(KVRSettingKey::UseHTTPS, false);
    defaults.insert(KVRSettingKey::AutoRefreshWatcher, true);
    defaults.insert(KVRSettingKey::WatcherRefreshInterval, 30);
    // Preset before launch(), so the watcher starts with auto-refresh on and the 30-second
    // interval checked just after.
    presetDefaults(defaults);

    Shell shell = launch();
    KVRThreadWatcher *w = KVRThreadWatcher::sharedWatcher();
    ui::TabBarItem *badge = shell.tabs()->watcherTab();
    EXPECT_EQ(w->timerInterval(), 30);
    // No badge yet: the board still matches what the file holds.
    EXPECT_FALSE(badge->hasBadge());

    // On the board: one thread gets three more replies, the other is deleted.
    board.setContent(QStringLiteral("/g/thread/500.json"), threadJSON(500, 5, 2), "application/json");
    // A new Last-Modified next to the higher counts marks thread 500 as changed.
    board.setLastModified(QStringLiteral("/g/thread/500.json"), "Tue, 02 Dec 2026 10:00:00 GMT");
    board.removeContent(QStringLiteral("/g/thread/600.json"));
    // The settings' interval is 30 seconds; the same timer, shorter, keeps the test quick.
    w->setupTimerWithInterval(0.2);
    // One badge count: only thread 500 has new replies; the deleted thread does not raise it.
    ASSERT_EVENTUALLY(badge->badgeValue() == QStringLiteral("1"));
    // value_or keeps the check false, rather than failing, until the entry exists.
    ASSERT_EVENTUALLY(w->dictionaryForPostWithIdentifierOnBoard("600", "g").value_or(QVariantMap()).contains("has404d"));
    // Stopping the timer keeps later checks from racing another refresh.
    w->destroyTimer();

    // Tab 3 must hold a navigation stack topped by the watcher list; the casts and null checks
    // below fail the test otherwise.
    shell.tabs()->setSelectedIndex(3);
    auto *nav = qobject_cast<ui::NavigationController *>(shell.tabs()->selectedViewController());
    ASSERT_NE(nav, nullptr);
    auto *list = qobject_cast<KVRThreadWatcherTableViewController *>(nav->topViewController());
    ASSERT_NE(list, nullptr);
    ui::TableView *table = list->tableView();
    ASSERT_EVENTUALLY(table->numberOfRowsInSection(0) == 2 && table->cellForRowAtIndexPath({0, 0}));
    // Gives the visible cells time to fill in their text and colours before they are read.
    lumaret::test::pumpEvents(50);
    auto *fresh = qobject_cast<KVRThreadViewCell *>(table->cellForRowAtIndexPath({0, 0}));
    auto *gone = qobject_cast<KVRThreadViewCell *>(table->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(fresh && gone);
    EXPECT_EQ(fresh->title()->text(), QStringLiteral("Watched 500"));
    // The replies-and-images label leads with the new count of 5.
    EXPECT_TRUE(fresh->repliesImagesCount()->text().startsWith(QStringLiteral("5 ")));
    EXPECT_EQ(fresh->backgroundColor(), KVRColours::greenCellColour());
    EXPECT_EQ(gone->backgroundColor(), KVRColours::redCellColour());

    // What the next start reads.
    w->waitForSaves();
    const QVariantList kept = foundation::Plist::readFile(file).value_or(QVariant()).toList();
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.at(0).toMap().value("replies").toLongLong(), 5);
    // The new replies are unseen, so the entry is no longer marked viewed.
    EXPECT_FALSE(kept.at(0).toMap().value("Viewed").toBool());
    // The file keeps the original order: thread 500 first, then the gone thread 600 with its flag.
    EXPECT_TRUE(kept.at(1).toMap().value("has404d").toBool());

    // Cleared so later tests in the same process do not reach this board.
    lumaret::test::clearEnvironment("LUMARET_API_URLS");
    lumaret::test::clearEnvironment("LUMARET_MEDIA_HOSTS");
}
