// From a thread to the gallery as a new user goes: in the running shell, a thread served by the fake board
// has all its media saved into a new album from the drawer; the Downloads tab's badge counts the files down
// to nothing, the tab then lists the files the board did not have as failed, and the Gallery tab shows the
// new album with what did arrive.
#include "shell_driver.h"

#include "media/DownloadManager.h"
#include "media/KVRDownloaderTableViewController.h"
#include "media/KVRGalleryStorage.h"
#include "media/KVRGalleryTableViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/views/string_picker.h"
#include "reading/KVRPostViewController.h"
#include "settings/KVRSettingsKeys.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace shelltest;
using lumaret::test::waitUntil;

TEST(ThreadDownloads, AllOfAThreadsMediaIntoANewAlbumWhileTheBadgeCountsDown)
{
    lumaret::test::FakeBoard board(lumaret::test::fixturePath(QStringLiteral("board")));
    QTemporaryDir dir;
    ASSERT_TRUE(board.serveTheApplication(dir.filePath(QStringLiteral("APIURLs.plist"))));
    // The pictures come a little slowly, so the count can be watched going down.
    for (const char *name : {"1399022071123.png", "1399022071123s.jpg", "1399022200456.jpg", "1399022200456s.jpg"})
        board.setFault(QStringLiteral("/g/") + QLatin1String(name), lumaret::test::Fault::delayedBy(150));
    QVariantMap defaults = firstRunDone();
    defaults.insert(KVRSettingKey::UseHTTPS, false);
    presetDefaults(defaults);
    Shell shell = launch();
    DownloadManager::sharedManager()->setMaxConcurrentDownloads(2);

    ui::TabBarItem *badge = shell.tabs()->tabBar()->items().at(2);
    QStringList badges;
    QObject::connect(badge, &ui::TabBarItem::changed, [&] {
        if (badges.isEmpty() || badges.last() != badge->badgeValue())
            badges << badge->badgeValue();
    });

    auto *boards = qobject_cast<ui::NavigationController *>(shell.tabs()->viewControllers().front());
    ASSERT_NE(boards, nullptr);
    auto *thread = new KVRPostViewController(QVariantMap{{QStringLiteral("board"), QStringLiteral("g")},
                                                         {QStringLiteral("number"), QStringLiteral("57400001")},
                                                         {QStringLiteral("subtitle"), QStringLiteral("Desktop thread")}});
    boards->pushViewController(thread, false);
    ASSERT_TRUE(waitUntil([&] { return thread->tableView()->numberOfRowsInSection(0) == 6 && !thread->isLoading()
                                       && thread->downloadButton()->isEnabled(); }, 20000));

    // The drawer's download button, the new-album row, a name, Create.
    thread->downloadButton()->trigger();
    ASSERT_EVENTUALLY(views::StringPicker::topmost() != nullptr);
    views::StringPicker::topmost()->pressDone();
    ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
    ui::AlertController *name = ui::AlertController::topmost();
    ASSERT_FALSE(name->textFields().empty());
    name->textFields().front()->setText(QStringLiteral("Desktops"));
    ASSERT_TRUE(name->pressButtonWithTitle(foundation::tr(QStringLiteral("CREATE"))));

    // Four pictures of the thread with their thumbnails: the badge starts at 8 and only goes down.
    ASSERT_TRUE(waitUntil([&] { return badges.size() >= 2 && badges.last().isEmpty(); }, 20000))
        << badges.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(DownloadManager::sharedManager()->downloads().isEmpty());
    // Up by one as each file is queued, to 8; then only down, to nothing.
    const std::string seen = badges.join(QLatin1Char(',')).toStdString();
    const qsizetype top = badges.indexOf(QStringLiteral("8"));
    ASSERT_GE(top, 0) << seen;
    for (qsizetype i = 0; i < top; ++i)
        EXPECT_EQ(badges.at(i).toInt(), i + 1) << seen;
    for (qsizetype i = top + 1; i + 1 < badges.size(); ++i)
        EXPECT_LT(badges.at(i).toInt(), badges.at(i - 1).toInt()) << seen;
    EXPECT_GE(badges.size() - top, 4) << seen; // counted down, not cleared in one step
    EXPECT_TRUE(badges.last().isEmpty()) << seen;

    // The Downloads tab: nothing waiting, the files the board lacks (a video, a picture and their
    // thumbnails) listed as failed.
    shell.tabs()->setSelectedIndex(2);
    auto *downloads = qobject_cast<KVRDownloaderTableViewController *>(
        qobject_cast<ui::NavigationController *>(shell.tabs()->selectedViewController())->topViewController());
    ASSERT_NE(downloads, nullptr);
    ASSERT_EVENTUALLY(downloads->tableView()->numberOfRowsInSection(1) == 4);
    EXPECT_EQ(downloads->tableView()->numberOfRowsInSection(0), 0);

    // The Gallery tab: the new album with the two pictures that came.
    shell.tabs()->setSelectedIndex(1);
    auto *gallery = qobject_cast<KVRGalleryTableViewController *>(
        qobject_cast<ui::NavigationController *>(shell.tabs()->selectedViewController())->topViewController());
    ASSERT_NE(gallery, nullptr);
    gallery->loadTableViewData();
    ASSERT_EVENTUALLY(!gallery->isLoadingAlbums() && gallery->directoryInfo().size() == 1);
    EXPECT_EQ(gallery->directoryInfo().first().directoryName, QStringLiteral("Desktops"));
    EXPECT_EQ(gallery->directoryInfo().first().directoryContents, 2);
    const QString album = QDir(KVRGalleryStorage::rootDirectory()).filePath(QStringLiteral("Desktops"));
    EXPECT_EQ(QDir(album).entryList(QDir::Files),
              (QStringList{QStringLiteral("1399022071123.png"), QStringLiteral("1399022200456.jpg")}));
    EXPECT_EQ(QDir(album).entryList({QStringLiteral("_thumbs")}, QDir::Dirs).size(), 1);

    lumaret::test::FakeBoard::stopServingTheApplication();
}
