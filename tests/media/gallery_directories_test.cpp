// The gallery's album folders as every writer asks for them.

#include "support/test_app.h"
#include "support/log_capture.h"

#include "media/KVRGalleryTableViewController.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/window.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <gtest/gtest.h>

// Asking for the album folders makes the gallery root the first time and logs that it did. Only
// subfolders count as albums, and hidden ones count too. The same albums come back either as path
// strings or as file URLs.
TEST(GalleryDirectories, RootIsCreatedOnFirstUseAndOnlyFoldersAreAlbums)
{
    const QString root = KVRGalleryTableViewController::galleryRootDirectory();
    EXPECT_EQ(root, QDir(foundation::Paths::documentsDirectory()).filePath(QStringLiteral("Lumaret/Gallery")));
    // The test relies on starting without the root folder; otherwise the creation step and its log
    // line could not be seen.
    EXPECT_FALSE(QFileInfo::exists(root));

    // The capture must exist before the first call, or the creation message would be missed.
    lumaret::test::LogCapture log;
    // Passing true asks for path strings. The optional is empty only when the root cannot be had,
    // as the next test shows.
    std::optional<QVariantList> albums = KVRGalleryTableViewController::galleryDirectoriesStringFormat(true);
    ASSERT_TRUE(albums.has_value());
    EXPECT_TRUE(albums->isEmpty());
    EXPECT_TRUE(QFileInfo(root).isDir());
    EXPECT_TRUE(log.contains(QStringLiteral("Created gallery directory.")));

    // A hidden folder and a loose file sit beside an ordinary folder: the folder with the leading
    // dot must be listed, and the file must not.
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Cats")));
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral(".hidden album")));
    QFile stray(QDir(root).filePath(QStringLiteral("loose.jpg")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    // With the log cleared, the check below shows that a root which already exists is not made
    // again.
    log.clear();
    albums = KVRGalleryTableViewController::galleryDirectoriesStringFormat(true);
    ASSERT_TRUE(albums.has_value());
    QStringList paths;
    for (const QVariant &a : *albums)
        paths << a.toString();
    // Sorting makes the comparison independent of the order the listing returns.
    paths.sort();
    EXPECT_EQ(paths, (QStringList{QDir(root).filePath(QStringLiteral(".hidden album")), QDir(root).filePath(QStringLiteral("Cats"))}));
    EXPECT_FALSE(log.contains(QStringLiteral("Created gallery directory.")));

    // Passing false gives QUrl values instead. Each one must turn back into one of the two paths
    // just listed.
    const std::optional<QVariantList> addresses = KVRGalleryTableViewController::galleryDirectoriesStringFormat(false);
    ASSERT_TRUE(addresses.has_value());
    ASSERT_EQ(addresses->size(), 2);
    for (const QVariant &a : *addresses) {
        ASSERT_EQ(a.metaType(), QMetaType::fromType<QUrl>());
        EXPECT_TRUE(paths.contains(a.toUrl().toLocalFile()));
    }
}

TEST(GalleryDirectories, ARootThatCannotBeMadeShowsAnErrorAndGivesNoAnswer)
{
    // A visible window is set up first so that the error alert has something to appear over.
    ui::Window window;
    window.setRootViewController(new ui::ViewController);
    window.makeKeyAndVisible();
    // A file where the application's folder should be blocks the gallery root.
    const QString appFolder = QDir(foundation::Paths::documentsDirectory()).filePath(QStringLiteral("Lumaret"));
    // Any folder already at that path is removed so that a plain file can take its place.
    QDir(appFolder).removeRecursively();
    QFile blocker(appFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The alert is looked for straight after the call, with no events pumped, so it must already
    // be up by the time the call returns.
    EXPECT_FALSE(KVRGalleryTableViewController::galleryDirectoriesStringFormat(true).has_value());
    ui::AlertController *alert = ui::AlertController::topmost();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), foundation::tr(QStringLiteral("ERROR")));
    EXPECT_FALSE(alert->message().isEmpty());
    EXPECT_EQ(alert->buttonTitles(), QStringList{foundation::tr(QStringLiteral("OK"))});
    // The blocking file is taken away so it cannot stand in the way of later tests that use the
    // documents folder.
    QFile::remove(appFolder);
}
