// The gallery tab as a user meets it: albums made, renamed and deleted through its alerts; an album opened
// in the photo browser's grid; media ticked, deleted, moved to another album and saved into Pictures; the
// picker the posting form opens; and screenshots of the album list and an album.

#include "failed_save_alert.h"
#include "support/fake_board.h"
#include "support/full_disk.h"
#include "support/test_app.h"

#include "media/DownloadManager.h"
#include "media/KVRGalleryStorage.h"
#include "media/KVRGalleryTableViewController.h"
#include "media/KVRWebMViewController.h"
#include "media/QZZoomingScrollView.h"
#include "media/QZGridViewController.h"
#include "media/QZPhotoBrowser.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/player/vlc_instance.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"
#include "platform/views/progress_hud.h"
#include "theme/KVRColours.h"

#include "platform/ui/button.h"

#include <QApplication>
#include <optional>
#include <QLineEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

using lumaret::test::fixturePath;
using lumaret::test::pumpEvents;

namespace {

// Looks a key up in the app's translations, so each expected title and message is compared with
// what the user actually sees.
QString tr(const char *key)
{
    return foundation::tr(QString::fromLatin1(key));
}

// Builds the path an album with this name has under the gallery storage root; the folder does not
// have to exist.
QString albumPath(const QString &name)
{
    return QDir(KVRGalleryStorage::rootDirectory()).filePath(name);
}

// Lists every entry below the folder, hidden ones included, as sorted relative paths. A folder
// shows up as well as its contents (for example "_thumbs" and "_thumbs/as.jpg"), so a comparison
// checks both the files and the folders, in any order.
QStringList tree(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

// Puts a fixture picture (and, unless told not to, its thumbnail) into an album under `name`.
void addMedia(const QString &album, const QString &name, const QString &fixture, bool withThumbnail = true)
{
    // Making the "_thumbs" path also makes the album folder above it, so a new album name needs no
    // separate mkpath.
    QDir().mkpath(QDir(album).filePath(QStringLiteral("_thumbs")));
    // QFile::copy does not overwrite an existing file, so each name can be added to an album only
    // once. A failed copy stops only this helper; the calling test goes on.
    ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("board/g/") + fixture), QDir(album).filePath(name)));
    if (withThumbnail) {
        // The fixture's thumbnail is its base name plus "s.jpg". It is copied to wherever the
        // storage expects the thumbnail of the new media name; for "a.png" the tests expect
        // "_thumbs/as.jpg".
        const QString thumb = KVRGalleryStorage::deletingPathExtension(fixture) + QStringLiteral("s.jpg");
        ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("board/g/") + thumb),
                                KVRGalleryStorage::thumbnailPathForMediaPath(QDir(album).filePath(name))));
    }
}

void addVideo(const QString &album, const QString &name)
{
    // Every video is the same clip, and its thumbnail reuses one fixture picture's thumbnail.
    ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("media/loop.webm")), QDir(album).filePath(name)));
    QDir().mkpath(QDir(album).filePath(QStringLiteral("_thumbs")));
    ASSERT_TRUE(QFile::copy(fixturePath(QStringLiteral("board/g/1399022200456s.jpg")),
                            KVRGalleryStorage::thumbnailPathForMediaPath(QDir(album).filePath(name))));
}

// Sends a left-button press and then a release straight to the widget, with matching local and
// global positions. Both are handled before this returns, with no event loop needed.
void click(QWidget *w, const QPointF &at)
{
    const QPointF global = w->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    // The release carries NoButton as the held buttons, because no button is down once it has been
    // let go.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// A picker delegate that keeps the last path and video flag it was handed. It also counts the
// calls, so a test can check for exactly one hand-over or none.
class Picked : public KVRGalleryTableViewControllerDelegate
{
public:
    QString path;
    bool isWebM = false;
    int calls = 0;
    void selectedPhotoWithPathIsWebM(const QString &p, bool webm) override
    {
        path = p;
        isWebM = webm;
        ++calls;
    }
};

class GalleryScreenTest : public ::testing::Test
{
protected:
    // The window is given a fixed phone-like size so that frame and layout checks come out the
    // same on every run. The plain root controller is what the picker test presents from; show()
    // replaces it.
    void SetUp() override
    {
        window.resize(480, 800);
        root = new ui::ViewController;
    }

    // A test can pass in a list it built itself, which is how the restart case shows a fresh
    // controller. Otherwise a new gallery list is put inside a navigation controller and made the
    // window's root.
    void show(KVRGalleryTableViewController *screen = nullptr)
    {
        gallery = screen ? screen : new KVRGalleryTableViewController;
        nav = new ui::NavigationController(gallery);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        settle(gallery);
    }

    // Static so that it can also settle the move chooser and the picker, which this fixture does
    // not hold. It asserts that the list eventually stops being busy, then pumps events so that
    // updates queued after that are handled too.
    static void settle(KVRGalleryTableViewController *g)
    {
        ASSERT_EVENTUALLY(!g->isBusy());
        pumpEvents(10);
    }

    // Describes each row as "name|count", for example "Cats|1", or as "?" when the row gives no
    // gallery cell. The result is sorted so that tests do not depend on row order.
    QStringList rowNames(KVRGalleryTableViewController *g = nullptr) const
    {
        KVRGalleryTableViewController *list = g ? g : gallery;
        QStringList names;
        for (int row = 0; row < list->tableView()->numberOfRowsInSection(0); ++row) {
            // Each row is scrolled to without animation before its cell is fetched, so that rows
            // below the visible part are read as well.
            list->tableView()->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::None, false);
            auto *cell = qobject_cast<KVRGalleryTableViewCell *>(list->tableView()->cellForRowAtIndexPath({0, row}));
            names << (cell ? cell->albumName()->text() + QLatin1Char('|') + cell->fileCount()->text() : QStringLiteral("?"));
        }
        names.sort();
        return names;
    }

    // Finds the album by name in the controller's directory info and uses that index as the table
    // row; it returns -1 when no album has that name.
    int rowOf(const QString &name, KVRGalleryTableViewController *g = nullptr) const
    {
        KVRGalleryTableViewController *list = g ? g : gallery;
        for (int row = 0; row < list->directoryInfo().size(); ++row)
            if (list->directoryInfo().at(row).directoryName == name)
                return row;
        return -1;
    }

    // Types into the alert's field and presses a button, as a user would.
    static void answerAlert(const QString &typed, const QString &button)
    {
        ui::AlertController *alert = ui::AlertController::topmost();
        ASSERT_TRUE(alert);
        ASSERT_FALSE(alert->textFields().empty());
        // The text is typed key by key into the field's line edit, so the alert sees the same
        // edits a user's typing would make.
        QTest::keyClicks(alert->textFields().front()->lineEdit(), typed);
        ASSERT_TRUE(alert->pressButtonWithTitle(button));
    }

    // Opens the album as a tap on its row would, then waits until the browser is on top of the
    // navigation stack. Only EXPECT is used here, so the result can be null and callers assert on
    // it. Layout is forced on the browser and its grid so that grid cells exist when the caller
    // looks for them.
    QZPhotoBrowser *openAlbum(const QString &name)
    {
        const int row = rowOf(name);
        EXPECT_GE(row, 0) << name.toStdString();
        gallery->tableView()->userSelectRowAtIndexPath({0, row});
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return nav->topViewController() == gallery->browser() && gallery->browser(); }));
        QZPhotoBrowser *browser = gallery->browser();
        if (browser) {
            browser->view()->layoutIfNeeded();
            if (browser->gridController()) {
                browser->gridController()->view()->layoutIfNeeded();
                browser->gridController()->collectionView()->layoutIfNeeded();
            }
        }
        return browser;
    }

    static void tick(QZPhotoBrowser *browser, quint64 index)
    {
        // Ticks the item at this index in the browser's grid by clicking the small selection
        // button on its cell.
        QZGridViewController *grid = browser->gridController();
        ASSERT_TRUE(grid);
        grid->collectionView()->layoutIfNeeded();
        // A cell offers its tick once its thumbnail is shown (or failed).
        ASSERT_EVENTUALLY(grid->cellForIndex(index) && grid->cellForIndex(index)->selectedButton()->isVisible());
        QZGridCell *cell = grid->cellForIndex(index);
        // The click lands near the button's top-left corner, inside its bounds.
        click(cell->selectedButton(), QPointF(8, 8));
    }

    // The window holds the whole screen being tested; root, nav and gallery point to what is
    // currently shown in it.
    ui::Window window;
    ui::ViewController *root = nullptr;
    ui::NavigationController *nav = nullptr;
    KVRGalleryTableViewController *gallery = nullptr;
};

} // namespace

// Covers the album list from the first, empty use through creating, refusing bad names, Return to
// create, renaming in edit mode, deleting with confirmation, and a restart reading the same albums
// back from disk.
TEST_F(GalleryScreenTest, AlbumsAreMadeRenamedAndDeletedThroughTheirAlertsAndBadNamesAreRefused)
{
    show();
    // First use: the root exists and the list says there is nothing yet, in full.
    EXPECT_TRUE(QFileInfo(KVRGalleryStorage::rootDirectory()).isDir());
    EXPECT_EQ(gallery->title(), tr("GALLERY"));
    ui::Label *empty = gallery->emptyLabel();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), tr("NO_MEDIA"));
    // The label's text is measured at the label's own width with an almost unlimited height. Both
    // the needed width and height must fit the frame, which means no word or line is cut off.
    const QSizeF needed = empty->sizeThatFits(QSizeF(empty->frame().width(), 1e6));
    EXPECT_LE(needed.width(), empty->frame().width());
    EXPECT_LE(needed.height(), empty->frame().height());

    // The add button asks for a title.
    const auto right = gallery->navigationItem()->rightBarButtonItems();
    // There are two right-hand items: the first adds an album and the last refreshes, as the
    // refresh further down shows.
    ASSERT_EQ(right.size(), 2u);
    right.front()->trigger();
    ui::AlertController *alert = ui::AlertController::topmost();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), tr("CREATE_ALBUM"));
    EXPECT_EQ(alert->textFields().front()->placeholder(), tr("TITLE"));
    answerAlert(QStringLiteral("Cats"), tr("CREATE"));
    settle(gallery);
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Cats|0")});
    EXPECT_FALSE(empty->isVisible());
    auto *cell = qobject_cast<KVRGalleryTableViewCell *>(gallery->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->thumbnail()->image().size(), ui::imageNamed(QStringLiteral("GalleryPlaceholder")).size())
        << "an album without files shows the placeholder";
    // The thumbnail sits 6 points in from the cell's top-left corner and is 90 by 90.
    EXPECT_EQ(cell->thumbnail()->frame(), QRectF(6, 6, 90, 90));

    // Bad names: a clear message each, and nothing made.
    const QString documents = foundation::Paths::documentsDirectory();
    // The whole documents tree is snapshotted, not just the gallery root, because "../Out" would
    // land outside the root if it were accepted.
    const QStringList before = tree(documents);
    // Each refused name is paired with the message key it must produce; "." and ".." share one
    // key.
    const struct { QString name; const char *key; } bad[] = {
        {QStringLiteral("../Out"), "ALBUM_NAME_SLASH"},
        {QStringLiteral(".."), "ALBUM_NAME_DOTS"},
        {QStringLiteral("."), "ALBUM_NAME_DOTS"},
        {QStringLiteral(".secret"), "ALBUM_NAME_LEADING_DOT"},
    };
    for (const auto &c : bad) {
        SCOPED_TRACE(c.name.toStdString());
        right.front()->trigger();
        answerAlert(c.name, tr("CREATE"));
        settle(gallery);
        ui::AlertController *error = ui::AlertController::topmost();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->title(), tr("ERROR"));
        EXPECT_EQ(error->message(), tr(c.key));
        // Each error is dismissed before the next attempt, so the topmost alert always belongs to
        // the current name.
        ASSERT_TRUE(error->pressButtonWithTitle(tr("OK")));
    }
    EXPECT_EQ(tree(documents), before);
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Cats|0")});

    // Return in the title field creates the album, as the default button does.
    right.front()->trigger();
    QTest::keyClicks(ui::AlertController::topmost()->textFields().front()->lineEdit(), QStringLiteral("Birds"));
    QTest::keyClick(ui::AlertController::topmost()->textFields().front()->lineEdit(), Qt::Key_Return);
    settle(gallery);
    EXPECT_EQ(ui::AlertController::topmost(), nullptr);
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Birds|0"), QStringLiteral("Cats|0")}));
    // Swiping Birds away and confirming brings the list back to the single album the editing steps
    // expect.
    gallery->tableView()->userCommitDeleteForRowAtIndexPath({0, rowOf(QStringLiteral("Birds"))});
    ASSERT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(tr("DELETE")));
    settle(gallery);
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Cats|0")});

    // Editing: a tap on a row renames it; an existing name does nothing.
    addMedia(albumPath(QStringLiteral("Cats")), QStringLiteral("a.png"), QStringLiteral("1399022071123.png"));
    ASSERT_TRUE(QDir().mkpath(albumPath(QStringLiteral("Dogs"))));
    // Dogs was made on disk behind the list's back, so a refresh is needed before it appears as a
    // row.
    gallery->navigationItem()->rightBarButtonItems().back()->trigger();  // refresh
    settle(gallery);
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Cats|1"), QStringLiteral("Dogs|0")}));
    // In edit mode, tapping a row asks for a new name instead of opening the album.
    gallery->editButtonItem()->trigger();
    ASSERT_TRUE(gallery->tableView()->isEditing());
    gallery->tableView()->userSelectRowAtIndexPath({0, rowOf(QStringLiteral("Cats"))});
    alert = ui::AlertController::topmost();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), tr("RENAME_ALBUM"));
    // The rename field's placeholder is the current album name.
    EXPECT_EQ(alert->textFields().front()->placeholder(), QStringLiteral("Cats"));
    // Renaming to a name that is already taken closes the alert without an error and leaves both
    // albums as they were.
    answerAlert(QStringLiteral("Dogs"), tr("RENAME"));
    settle(gallery);
    EXPECT_EQ(ui::AlertController::topmost(), nullptr);
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Cats|1"), QStringLiteral("Dogs|0")}));
    gallery->tableView()->userSelectRowAtIndexPath({0, rowOf(QStringLiteral("Cats"))});
    answerAlert(QStringLiteral("Kittens"), tr("RENAME"));
    settle(gallery);
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("Dogs|0"), QStringLiteral("Kittens|1")}));
    // The whole folder moves under the new name, with its thumbnail folder and the thumbnail
    // inside it.
    EXPECT_EQ(tree(albumPath(QStringLiteral("Kittens"))), (QStringList{QStringLiteral("_thumbs"), QStringLiteral("_thumbs/as.jpg"), QStringLiteral("a.png")}));
    gallery->tableView()->userSelectRowAtIndexPath({0, rowOf(QStringLiteral("Kittens"))});
    // A name with a slash is refused on rename just as it is on create, and the album keeps its
    // folder.
    answerAlert(QStringLiteral("../../Kittens"), tr("RENAME"));
    settle(gallery);
    ASSERT_TRUE(ui::AlertController::topmost());
    EXPECT_EQ(ui::AlertController::topmost()->message(), tr("ALBUM_NAME_SLASH"));
    ui::AlertController::topmost()->pressButtonWithTitle(tr("OK"));
    EXPECT_TRUE(QFileInfo(albumPath(QStringLiteral("Kittens"))).isDir());
    // Leaves edit mode, so the delete steps below act on a list that is no longer editing.
    gallery->editButtonItem()->trigger();

    // Deleting asks first; Cancel keeps the album, Delete removes it with its files.
    gallery->tableView()->userCommitDeleteForRowAtIndexPath({0, rowOf(QStringLiteral("Kittens"))});
    alert = ui::AlertController::topmost();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), tr("DELETE_ALBUM"));
    // The confirmation names the album, so the user can see which album would be lost.
    EXPECT_TRUE(alert->message().contains(QStringLiteral("Kittens")));
    ASSERT_TRUE(alert->pressButtonWithTitle(tr("CANCEL")));
    settle(gallery);
    EXPECT_TRUE(QFileInfo(albumPath(QStringLiteral("Kittens"))).isDir());
    gallery->tableView()->userCommitDeleteForRowAtIndexPath({0, rowOf(QStringLiteral("Kittens"))});
    ASSERT_TRUE(ui::AlertController::topmost()->pressButtonWithTitle(tr("DELETE")));
    settle(gallery);
    EXPECT_FALSE(QFileInfo::exists(albumPath(QStringLiteral("Kittens"))));
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Dogs|0")});

    // A restart shows the same albums: what is on disk is the gallery.
    auto *again = new KVRGalleryTableViewController;
    show(again);
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Dogs|0")});
}

// Deleting from the grid removes only the ticked files and their thumbnails, even when a photo
// page is shown. A partial failure is reported and clears the selection, and the browser closes
// once the album is empty.
TEST_F(GalleryScreenTest, GridDeletionDeletesWhatIsTickedAndClosesTheBrowserOnlyWhenTheAlbumIsEmpty)
{
    const QString album = albumPath(QStringLiteral("Pics"));
    addMedia(album, QStringLiteral("1.png"), QStringLiteral("1399022071123.png"));
    addMedia(album, QStringLiteral("2.jpg"), QStringLiteral("1399022200456.jpg"));
    // The GIF gets no thumbnail, so deleting it also tests the case where there is no thumbnail to
    // remove.
    addMedia(album, QStringLiteral("3.gif"), QStringLiteral("1399022300789.gif"), false);
    addMedia(album, QStringLiteral("4.jpg"), QStringLiteral("1399022400123.jpg"));
    addVideo(album, QStringLiteral("5.webm"));
    show();
    QZPhotoBrowser *browser = openAlbum(QStringLiteral("Pics"));
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->showingGridView()) << "an album opens on its grid";
    EXPECT_EQ(browser->numberOfPhotos(), 5u);
    EXPECT_TRUE(gallery->thumbnailAtIndex(gallery->numberOfItems() - 1));
    // Waits until the first grid cell has drawn its thumbnail, so the grid is loaded before any
    // ticking starts.
    ASSERT_EVENTUALLY(browser->gridController()->cellForIndex(0)
                      && !browser->gridController()->cellForIndex(0)->imageView()->image().isNull());

    // Finds a file's index by name, using the video file for a video and the photo file otherwise.
    // When no name matches it returns ~0ull, which the bounds check below then rejects.
    auto indexOf = [&](const QString &name) -> quint64 {
        for (qsizetype i = 0; i < qsizetype(gallery->numberOfItems()); ++i) {
            const QZPhotoPtr p = gallery->imageAtIndex(quint64(i));
            if (QFileInfo((p->isWebM() ? p->webMURL() : p->photoURL()).toLocalFile()).fileName() == name)
                return quint64(i);
        }
        return ~0ull;
    };
    const quint64 webm = indexOf(QStringLiteral("5.webm"));
    ASSERT_LT(webm, 5u);
    EXPECT_TRUE(gallery->imageAtIndex(quint64(webm))->isWebM());
    // For a video, the photo URL is its thumbnail image: "5.webm" shows "_thumbs/5s.jpg" in the
    // grid.
    EXPECT_EQ(gallery->imageAtIndex(quint64(webm))->photoURL().toLocalFile(), QDir(album).filePath(QStringLiteral("_thumbs/5s.jpg")));

    // Tick the video and the picture without a thumbnail in the grid, and delete.
    browser->selectionButton()->trigger();
    tick(browser, webm);
    tick(browser, indexOf(QStringLiteral("3.gif")));
    EXPECT_EQ(gallery->selectedMedia().size(), 2);
    browser->gridController()->deleteImageButton()->trigger();
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_TRUE(sheet);
    // With two items ticked, the sheet offers the plural delete title and then Cancel.
    EXPECT_EQ(sheet->buttonTitles(), (QStringList{tr("DELETE_PHOTOS"), tr("CANCEL")}));
    ASSERT_TRUE(sheet->pressButtonWithTitle(tr("DELETE_PHOTOS")));
    settle(gallery);
    EXPECT_EQ(ui::AlertController::topmost(), nullptr) << "a missing thumbnail is no failure";
    // Only the three untouched pictures and their thumbnails remain; the video's thumbnail went
    // with the video.
    EXPECT_EQ(tree(album), (QStringList{QStringLiteral("1.png"), QStringLiteral("2.jpg"), QStringLiteral("4.jpg"),
                                        QStringLiteral("_thumbs"), QStringLiteral("_thumbs/1s.jpg"),
                                        QStringLiteral("_thumbs/2s.jpg"), QStringLiteral("_thumbs/4s.jpg")}));
    // Three items are still left, so the browser stays open.
    EXPECT_EQ(nav->topViewController(), browser);
    EXPECT_EQ(browser->numberOfPhotos(), 3u);
    EXPECT_TRUE(gallery->selectedMedia().isEmpty());
    EXPECT_FALSE(browser->displaySelectionButtons) << "out of selection mode";
    // The grid still covers the whole browser, its pages' toolbar included.
    ASSERT_TRUE(browser->showingGridView());
    QWidget *gridView = browser->gridController()->view();
    // The grid's geometry is checked against the browser's full rect. Hit-testing at the centre of
    // the browser's toolbar must land on the grid or one of its children, so the toolbar cannot be
    // clicked through the grid.
    EXPECT_EQ(gridView->geometry(), browser->view()->rect());
    const QPoint toolbarCentre = browser->toolbar()->geometry().center();
    QWidget *under = browser->view()->childAt(toolbarCentre);
    EXPECT_TRUE(under && (under == gridView || gridView->isAncestorOf(under)));

    // On a photo's page with another photo ticked: the ticked one goes, not the one shown.
    browser->selectionButton()->trigger();
    tick(browser, indexOf(QStringLiteral("4.jpg")));
    browser->gridController()->collectionViewDidSelectItemAtIndexPath(browser->gridController()->collectionView(),
                                                                     ui::IndexPath::forItem(int(indexOf(QStringLiteral("1.png"))), 0));
    ASSERT_FALSE(browser->showingGridView());
    browser->deleteImageButton()->trigger();
    sheet = ui::AlertController::topmost();
    ASSERT_TRUE(sheet);
    // With a single item ticked, the sheet uses the singular title.
    EXPECT_EQ(sheet->buttonTitles().first(), tr("DELETE_PHOTO"));
    sheet->pressButtonWithTitle(tr("DELETE_PHOTO"));
    settle(gallery);
    EXPECT_TRUE(QFileInfo::exists(QDir(album).filePath(QStringLiteral("1.png"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(album).filePath(QStringLiteral("4.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(album).filePath(QStringLiteral("_thumbs/4s.jpg"))));
    EXPECT_EQ(browser->numberOfPhotos(), 2u);

    // A partial failure: a ticked file vanished behind the gallery's back. The other still goes, the
    // user is told, and no tick is left pointing at another file.
    browser->selectionButton()->trigger();
    // Both remaining items are ticked directly. The first file is then removed from disk, so one
    // deletion fails and the other succeeds.
    browser->setPhotoSelectedAtIndex(true, 0);
    browser->setPhotoSelectedAtIndex(true, 1);
    const QString vanishing = gallery->imageAtIndex(0)->photoURL().toLocalFile();
    ASSERT_TRUE(QFile::remove(vanishing));
    browser->deleteImageButton()->trigger();
    ui::AlertController::topmost()->pressButtonWithTitle(tr("DELETE_PHOTOS"));
    settle(gallery);
    ui::AlertController *error = ui::AlertController::topmost();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message(), tr("UNABLE_TO_DELETE_MEDIA"));
    error->pressButtonWithTitle(tr("OK"));
    EXPECT_TRUE(gallery->selectedMedia().isEmpty());
    // The thumbnail of the file that vanished is left: it goes only with a file the gallery deleted.
    EXPECT_EQ(tree(album), (QStringList{QStringLiteral("_thumbs"),
                                        QDir(QStringLiteral("_thumbs")).filePath(QFileInfo(KVRGalleryStorage::thumbnailPathForMediaPath(vanishing)).fileName())}));
    // Nothing left: back to the albums, whose count follows.
    EXPECT_EQ(nav->topViewController(), gallery);
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Pics|0")});
}

// Deleting from the photo page keeps the browser open while anything is left, and closes it after
// the last photo. It then checks that the list comes back laid out below an opaque bar.
TEST_F(GalleryScreenTest, TheLastPhotoDeletedOnItsPageClosesTheBrowser)
{
    const QString album = albumPath(QStringLiteral("One"));
    addMedia(album, QStringLiteral("only.jpg"), QStringLiteral("1399022400123.jpg"));
    addMedia(album, QStringLiteral("other.png"), QStringLiteral("1399022071123.png"));
    show();
    QZPhotoBrowser *browser = openAlbum(QStringLiteral("One"));
    ASSERT_TRUE(browser);
    browser->gridController()->collectionViewDidSelectItemAtIndexPath(browser->gridController()->collectionView(),
                                                                     ui::IndexPath::forItem(0, 0));
    browser->deleteImageButton()->trigger();
    ui::AlertController::topmost()->pressButtonWithTitle(tr("DELETE_PHOTO"));
    settle(gallery);
    EXPECT_EQ(nav->topViewController(), browser) << "one photo is left, the browser stays";
    EXPECT_EQ(browser->numberOfPhotos(), 1u);
    browser->deleteImageButton()->trigger();
    ui::AlertController::topmost()->pressButtonWithTitle(tr("DELETE_PHOTO"));
    settle(gallery);
    EXPECT_EQ(nav->topViewController(), gallery);
    // Only the empty thumbnail folder is left in the album.
    EXPECT_EQ(tree(album), QStringList{QStringLiteral("_thumbs")});
    // Back on the list, the rows start below the navigation bar again.
    pumpEvents(50);
    gallery->view()->layoutIfNeeded();
    auto *first = gallery->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(first);
    // The bar's bottom edge is mapped into window coordinates. The first row may start up to one
    // point above it to allow for rounding.
    const qreal barBottom = nav->navigationBar()->mapTo(&window, QPointF(0, nav->navigationBar()->height())).y();
    EXPECT_GE(first->mapTo(&window, QPointF(0, 0)).y(), barBottom - 1);
    EXPECT_FALSE(nav->navigationBar()->isTranslucent());
}

// Moving ticked files into another album through the chooser takes their thumbnails with them.
// Moving into the same album fails with a message, and Cancel moves nothing. Moving the last file
// closes the browser and brings back the list's own bar.
TEST_F(GalleryScreenTest, MovingTakesTheTickedFilesWithTheirThumbnailsToTheAlbumChosen)
{
    const QString from = albumPath(QStringLiteral("From"));
    const QString to = albumPath(QStringLiteral("To"));
    addMedia(from, QStringLiteral("a.png"), QStringLiteral("1399022071123.png"));
    addMedia(from, QStringLiteral("b.jpg"), QStringLiteral("1399022200456.jpg"));
    addVideo(from, QStringLiteral("c.webm"));
    ASSERT_TRUE(QDir().mkpath(to));
    show();
    QZPhotoBrowser *browser = openAlbum(QStringLiteral("From"));
    ASSERT_TRUE(browser);
    browser->selectionButton()->trigger();
    // a.png and c.webm are ticked. For the video, photoURL is its thumbnail "_thumbs/cs.jpg",
    // which does not end in "b.jpg" either, so only b.jpg is left unticked.
    for (quint64 i = 0; i < 3; ++i)
        if (!gallery->imageAtIndex(quint64(i))->photoURL().toLocalFile().endsWith(QStringLiteral("b.jpg")))
            tick(browser, i);
    ASSERT_EQ(gallery->selectedMedia().size(), 2);
    browser->gridController()->moveItem()->trigger();

    // The chooser is a second gallery list, shown in its own navigation controller on top of the
    // gallery, with Cancel on the left.
    auto *chooserNav = qobject_cast<ui::NavigationController *>(gallery->presentedViewController());
    ASSERT_TRUE(chooserNav);
    auto *chooser = qobject_cast<KVRGalleryTableViewController *>(chooserNav->topViewController());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->galleryType(), KVRGalleryTableViewController::MoveTarget);
    settle(chooser);
    ASSERT_TRUE(chooser->navigationItem()->leftBarButtonItem());
    EXPECT_EQ(chooser->navigationItem()->leftBarButtonItem()->title(), tr("CANCEL"));

    // The album open in the browser cannot be deleted from under it.
    chooser->tableView()->userCommitDeleteForRowAtIndexPath({0, rowOf(QStringLiteral("From"), chooser)});
    ui::AlertController *refusal = ui::AlertController::topmost();
    ASSERT_TRUE(refusal);
    // The refusal message is the translated text with the album name filled in for its
    // placeholder.
    EXPECT_EQ(refusal->message(), tr("ALBUM_IS_OPEN").arg(QStringLiteral("From")));
    refusal->pressButtonWithTitle(tr("OK"));
    EXPECT_TRUE(QFileInfo(from).isDir());

    chooser->tableView()->userSelectRowAtIndexPath({0, rowOf(QStringLiteral("To"), chooser)});
    ASSERT_EVENTUALLY(gallery->presentedViewController() == nullptr);
    settle(gallery);
    // Each moved file arrives with its thumbnail, and b.jpg stays behind with its own.
    EXPECT_EQ(tree(to), (QStringList{QStringLiteral("_thumbs"), QStringLiteral("_thumbs/as.jpg"), QStringLiteral("_thumbs/cs.jpg"),
                                     QStringLiteral("a.png"), QStringLiteral("c.webm")}));
    EXPECT_EQ(tree(from), (QStringList{QStringLiteral("_thumbs"), QStringLiteral("_thumbs/bs.jpg"), QStringLiteral("b.jpg")}));
    EXPECT_EQ(browser->numberOfPhotos(), 1u) << "the album shows without the moved files";
    EXPECT_FALSE(browser->displaySelectionButtons);
    EXPECT_TRUE(gallery->selectedMedia().isEmpty());

    // Into the album the file already lies in: nothing moves and the user is told.
    browser->selectionButton()->trigger();
    tick(browser, 0);
    browser->gridController()->moveItem()->trigger();
    chooser = qobject_cast<KVRGalleryTableViewController *>(
        qobject_cast<ui::NavigationController *>(gallery->presentedViewController())->topViewController());
    settle(chooser);
    // b.jpg already lies in From, so choosing From gives the error alert and nothing moves.
    chooser->tableView()->userSelectRowAtIndexPath({0, rowOf(QStringLiteral("From"), chooser)});
    ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
    EXPECT_EQ(ui::AlertController::topmost()->message(), tr("ERROR_MOVING_FILES."));
    ui::AlertController::topmost()->pressButtonWithTitle(tr("OK"));
    EXPECT_TRUE(QFileInfo::exists(QDir(from).filePath(QStringLiteral("b.jpg"))));

    // Cancel closes the chooser and moves nothing.
    browser->selectionButton()->trigger();
    tick(browser, 0);
    browser->gridController()->moveItem()->trigger();
    chooser = qobject_cast<KVRGalleryTableViewController *>(
        qobject_cast<ui::NavigationController *>(gallery->presentedViewController())->topViewController());
    chooser->navigationItem()->leftBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(gallery->presentedViewController() == nullptr);
    // The three entries are b.jpg, "_thumbs" and its thumbnail, so nothing left From.
    EXPECT_EQ(tree(from).size(), 3);

    // Moving the last file closes the browser.
    browser->gridController()->moveItem()->trigger();
    chooser = qobject_cast<KVRGalleryTableViewController *>(
        qobject_cast<ui::NavigationController *>(gallery->presentedViewController())->topViewController());
    settle(chooser);
    chooser->tableView()->userSelectRowAtIndexPath({0, rowOf(QStringLiteral("To"), chooser)});
    ASSERT_EVENTUALLY(nav->topViewController() == gallery);
    settle(gallery);
    EXPECT_EQ(rowNames(), (QStringList{QStringLiteral("From|0"), QStringLiteral("To|3")}));
    // The list's own bar is back, not the browser's dark see-through one (the chooser came and went on top).
    EXPECT_FALSE(nav->navigationBar()->isTranslucent());
    EXPECT_EQ(nav->navigationBar()->barTintColor(), KVRColours::threadCellColour());
}

// Saving ticked files into Pictures reports how many were saved and how many failed, with one
// reason. A video is refused and a full disk takes whatever does not fit. The alert stays until it
// is answered, and the count of files in Pictures matches.
TEST_F(GalleryScreenTest, SavingIntoPicturesSaysWhatWasNotSaved)
{
    const QString album = albumPath(QStringLiteral("Save"));
    addMedia(album, QStringLiteral("a.png"), QStringLiteral("1399022071123.png"));
    addMedia(album, QStringLiteral("b.jpg"), QStringLiteral("1399022200456.jpg"));
    addVideo(album, QStringLiteral("v.webm"));
    show();
    QZPhotoBrowser *browser = openAlbum(QStringLiteral("Save"));
    ASSERT_TRUE(browser);
    const QString pictures = foundation::Paths::picturesDirectory();

    struct Run { int saved = -1, failed = -1; };
    Run run;
    // The saved and failed counts are recorded when saveFinished fires. Resetting them to -1
    // before each save lets the wait tell a new result from the last one.
    QObject::connect(gallery, &KVRGalleryTableViewController::saveFinished, gallery, [&](int s, int f) { run = {s, f}; });
    // Enters selection mode, ticks each item whose file name is listed (the video file itself for
    // videos), presses download, chooses the Pictures option and waits for the counts.
    auto saveSelection = [&](const QStringList &names) {
        run = {};
        browser->selectionButton()->trigger();
        for (qsizetype i = 0; i < qsizetype(gallery->numberOfItems()); ++i) {
            const QZPhotoPtr p = gallery->imageAtIndex(quint64(i));
            if (names.contains(QFileInfo((p->isWebM() ? p->webMURL() : p->photoURL()).toLocalFile()).fileName()))
                tick(browser, quint64(i));
        }
        browser->gridController()->downloadButton()->trigger();
        ASSERT_TRUE(ui::AlertController::topmost());
        ui::AlertController::topmost()->pressButtonWithTitle(tr("CAMERA_ROLL"));
        ASSERT_EVENTUALLY(run.saved >= 0);
    };

    saveSelection({QStringLiteral("a.png"), QStringLiteral("b.jpg")});
    EXPECT_EQ(run.saved, 2);
    EXPECT_EQ(run.failed, 0);
    // A fully successful save is reported only by the progress overlay reading "SAVED", and that
    // overlay then goes away by itself.
    views::ProgressHUD *hud = views::ProgressHUD::HUDForView(browser->view());
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText(), tr("SAVED"));
    EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), 2);
    ASSERT_EVENTUALLY(views::ProgressHUD::HUDForView(browser->view()) == nullptr || !views::ProgressHUD::HUDForView(browser->view())->isShowing());

    // What could not be saved is said as the photo browser says it, counts and reason, and stays until the
    // reader clicks OK: a video cannot go into Pictures; a full disk takes one picture of two, and its
    // refusal is the reason given, the one the reader can do something about.
    const qint64 room = std::max(QFileInfo(QDir(album).filePath(QStringLiteral("a.png"))).size(),
                                 QFileInfo(QDir(album).filePath(QStringLiteral("b.jpg"))).size())
                      + std::min(QFileInfo(QDir(album).filePath(QStringLiteral("a.png"))).size(),
                                 QFileInfo(QDir(album).filePath(QStringLiteral("b.jpg"))).size()) / 2;
    struct Case { QStringList names; qint64 roomLeft; int saved, failed; QString message; };
    // A roomLeft of -1 leaves the disk as it is; 0 lets nothing fit. When both the video and the
    // full disk fail, the message gives the disk as the reason.
    const Case cases[] = {
        {{QStringLiteral("a.png"), QStringLiteral("v.webm")}, -1, 1, 1,
         QStringLiteral("1 saved, 1 failed\na video cannot be saved to Pictures")},
        {{QStringLiteral("a.png"), QStringLiteral("b.jpg"), QStringLiteral("v.webm")}, room, 1, 2,
         QStringLiteral("1 saved, 2 failed\nthe disk is full")},
        {{QStringLiteral("a.png"), QStringLiteral("b.jpg")}, 0, 0, 2, QStringLiteral("0 saved, 2 failed\nthe disk is full")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // Pictures is emptied before each case, so the file count at the end reflects only this
        // case.
        QDir(pictures).removeRecursively();
        QDir().mkpath(pictures);
        browser->selectionButton()->trigger();
        // The size limit lives in an optional and is dropped after the alert checks, so later
        // cases and tests write to Pictures without it.
        std::optional<lumaret::test::FullDisk> disk;
        if (c.roomLeft >= 0)
            disk.emplace(QStringList{pictures}, c.roomLeft);
        saveSelection(c.names);
        EXPECT_EQ(run.saved, c.saved);
        EXPECT_EQ(run.failed, c.failed);
        lumaret::test::expectFailedSaveAlertStaysUntilAnswered(c.message);
        disk.reset();
        // Exactly as many files are in Pictures as were reported saved.
        EXPECT_EQ(QDir(pictures).entryList(QDir::Files).size(), c.saved);
        // The progress overlay has gone; the alert alone said it.
        ASSERT_EVENTUALLY(views::ProgressHUD::HUDForView(browser->view()) == nullptr
                          || !views::ProgressHUD::HUDForView(browser->view())->isShowing());
    }
}

// The picker opened for the posting form hands the chosen picture or video to its delegate once,
// by its media path. Cancel closes it without a call.
TEST_F(GalleryScreenTest, ThePickerHandsTheChosenFileToItsDelegate)
{
    const QString album = albumPath(QStringLiteral("Attach"));
    addMedia(album, QStringLiteral("a.png"), QStringLiteral("1399022071123.png"));
    addVideo(album, QStringLiteral("v.webm"));
    window.setRootViewController(root);
    window.makeKeyAndVisible();

    // One round picks a picture and one picks a video; each round opens a fresh picker from the
    // same root.
    for (const bool video : {false, true}) {
        SCOPED_TRACE(video ? "video" : "picture");
        Picked picked;
        KVRGalleryTableViewController *picker = KVRGalleryTableViewController::presentPickerFrom(root, &picked);
        ASSERT_EQ(picker->galleryType(), KVRGalleryTableViewController::Picker);
        settle(picker);
        // The picker offers only refresh on the right; there is no add button.
        EXPECT_EQ(picker->navigationItem()->rightBarButtonItems().size(), 1u) << "refresh alone";
        EXPECT_EQ(picker->navigationItem()->leftBarButtonItem()->title(), tr("CANCEL"));
        ASSERT_EQ(picker->directoryInfo().size(), 1);
        picker->tableView()->userSelectRowAtIndexPath({0, 0});
        ASSERT_EVENTUALLY(picker->browser() && picker->navigationController()->topViewController() == picker->browser());
        QZPhotoBrowser *browser = picker->browser();
        // In picker mode the browser opens on the grid and has no selection button; choosing an
        // item enables the Done button.
        EXPECT_TRUE(browser->pickerMode);
        EXPECT_TRUE(browser->showingGridView());
        EXPECT_FALSE(browser->selectionButton());
        // Moves to the first item whose video flag matches this round.
        quint64 index = 0;
        while (index < quint64(qsizetype(picker->numberOfItems())) && picker->imageAtIndex(quint64(index))->isWebM() != video)
            ++index;
        browser->gridController()->view()->layoutIfNeeded();
        browser->gridController()->collectionViewDidSelectItemAtIndexPath(browser->gridController()->collectionView(),
                                                                         ui::IndexPath::forItem(int(index), 0));
        ASSERT_TRUE(browser->doneButton());
        ASSERT_TRUE(browser->doneButton()->isEnabled());
        browser->doneButton()->trigger();
        EXPECT_EQ(picked.calls, 1);
        // For the video, the path handed over is the .webm file, not the thumbnail that the grid
        // shows for it.
        EXPECT_EQ(picked.path, QDir(album).filePath(video ? QStringLiteral("v.webm") : QStringLiteral("a.png")));
        EXPECT_EQ(picked.isWebM, video);
        // Waits until the picker has gone from the root before the next round presents another
        // one.
        ASSERT_EVENTUALLY(root->presentedViewController() == nullptr);
    }

    // Cancel closes the picker with nothing picked.
    Picked none;
    KVRGalleryTableViewController *picker = KVRGalleryTableViewController::presentPickerFrom(root, &none);
    settle(picker);
    picker->navigationItem()->leftBarButtonItem()->trigger();
    ASSERT_EVENTUALLY(root->presentedViewController() == nullptr);
    EXPECT_EQ(none.calls, 0);
}

// While the list is still being read, the empty-list label stays hidden, and it stays hidden once
// an album has been found.
TEST_F(GalleryScreenTest, TheListSaysItHasNoAlbumsOnlyOnceItHasReadThem)
{
    addMedia(albumPath(QStringLiteral("Cats")), QStringLiteral("a.png"), QStringLiteral("1399022071123.png"));
    gallery = new KVRGalleryTableViewController;
    nav = new ui::NavigationController(gallery);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    // The window is painted synchronously here, before settle lets the read finish, so the check
    // that follows sees the list as first drawn.
    window.repaint();
    // Shown while its worker still reads the albums: no "No albums yet" over a list that has one.
    ui::Label *empty = gallery->emptyLabel();
    ASSERT_TRUE(empty);
    EXPECT_FALSE(empty->isVisible());
    settle(gallery);
    EXPECT_EQ(rowNames(), QStringList{QStringLiteral("Cats|1")});
    EXPECT_FALSE(empty->isVisible());
}

// Checks where the album row places its labels once a real thumbnail has loaded, then saves
// pictures of the album list and of an album's grid.
TEST_F(GalleryScreenTest, ScreenshotsOfTheAlbumListAndAnAlbum)
{
    const QString cats = albumPath(QStringLiteral("Cats"));
    addMedia(cats, QStringLiteral("1399022071123.png"), QStringLiteral("1399022071123.png"));
    addMedia(cats, QStringLiteral("1399022200456.jpg"), QStringLiteral("1399022200456.jpg"));
    addMedia(cats, QStringLiteral("1399022400123.jpg"), QStringLiteral("1399022400123.jpg"));
    addVideo(cats, QStringLiteral("clip.webm"));
    ASSERT_TRUE(QDir().mkpath(albumPath(QStringLiteral("Empty album"))));
    show();
    ASSERT_EQ(gallery->directoryInfo().size(), 2);
    const int row = rowOf(QStringLiteral("Cats"));
    auto *cell = qobject_cast<KVRGalleryTableViewCell *>(gallery->tableView()->cellForRowAtIndexPath({0, row}));
    ASSERT_TRUE(cell);
    const QSize placeholder = ui::imageNamed(QStringLiteral("GalleryPlaceholder")).size();
    // Waits until the cell shows a loaded thumbnail in place of the placeholder, comparing by
    // size.
    ASSERT_EVENTUALLY(!cell->thumbnail()->image().isNull() && cell->thumbnail()->image().size() != placeholder);
    // The name and the count sit beside the thumbnail, inside the row.
    EXPECT_EQ(cell->albumName()->frame().left(), 102);
    EXPECT_EQ(cell->albumName()->frame().top(), 31);
    EXPECT_EQ(cell->fileCount()->frame().top(), cell->albumName()->frame().bottom() + 1);
    EXPECT_LE(cell->fileCount()->frame().bottom(), 100);
    // The count is 4: three pictures and the video, with their thumbnails not counted.
    EXPECT_EQ(cell->fileCount()->text(), QStringLiteral("4"));
    pumpEvents(30);
    window.grab().save(lumaret::test::outputPath(QStringLiteral("gallery-albums.png")));

    QZPhotoBrowser *browser = openAlbum(QStringLiteral("Cats"));
    ASSERT_TRUE(browser);
    QZGridViewController *grid = browser->gridController();
    ASSERT_TRUE(grid);
    // Waits until the first four grid cells have images, so the saved picture shows thumbnails
    // rather than empty cells.
    for (quint64 i = 0; i < 4; ++i)
        ASSERT_EVENTUALLY(grid->cellForIndex(i) && !grid->cellForIndex(i)->imageView()->image().isNull());
    pumpEvents(30);
    window.grab().save(lumaret::test::outputPath(QStringLiteral("gallery-album-grid.png")));
}

// An album opens with its grid below the navigation bar and a back button that shows only the
// arrow. A video chosen in the grid shows a centred play button, and that button starts playback.
TEST_F(GalleryScreenTest, AnAlbumOpensBelowTheBarWithTheBackArrowAloneAndItsVideoPlaysFromTheGrid)
{
    // Starting libVLC scans its plug-ins: seconds on a loaded machine.
    player::enqueue([] { player::sharedInstance(); });
    // The player instance is started and the queue drained before the gallery is shown, with up to
    // 60000 ms allowed.
    ASSERT_TRUE(player::drainQueue(60000));
    const QString album = albumPath(QStringLiteral("Clips"));
    for (int i = 0; i < 9; ++i)
        addMedia(album, QStringLiteral("p%1.jpg").arg(i), QStringLiteral("1399022400123.jpg"));
    addVideo(album, QStringLiteral("z-clip.webm"));
    show();
    QZPhotoBrowser *browser = openAlbum(QStringLiteral("Clips"));
    ASSERT_TRUE(browser);
    QZGridViewController *grid = browser->gridController();
    ASSERT_TRUE(grid);
    pumpEvents(100);
    grid->view()->layoutIfNeeded();
    grid->collectionView()->layoutIfNeeded();

    // The back button: the arrow, no word.
    ui::Button *back = nav->navigationBar()->backButton();
    ASSERT_TRUE(back->isVisible());
    EXPECT_EQ(back->currentTitle(), QStringLiteral("‹"));

    // The first row starts below the navigation bar.
    ASSERT_EVENTUALLY(grid->cellForIndex(0));
    const qreal barBottom = nav->navigationBar()->mapTo(&window, QPointF(0, nav->navigationBar()->height())).y();
    // The first cell's top, in window coordinates, must be no more than one point above the bar's
    // bottom edge.
    EXPECT_GE(grid->cellForIndex(0)->mapTo(&window, QPointF(0, 0)).y(), barBottom - 1);

    // The video, chosen in the grid, shows its play button, which plays it.
    int video = -1;
    for (quint64 i = 0; i < browser->numberOfPhotos(); ++i)
        if (browser->photoAtIndex(i) && browser->photoAtIndex(i)->isWebM())
            video = int(i);
    ASSERT_GE(video, 0);
    grid->collectionViewDidSelectItemAtIndexPath(grid->collectionView(), ui::IndexPath::forItem(video, 0));
    // Choosing an item in the grid switches to its page, after which the browser no longer has a
    // grid controller.
    ASSERT_EVENTUALLY(!browser->gridController());
    pumpEvents(50);
    QZZoomingScrollView *page = browser->pageDisplayedAtIndex(quint64(video));
    ASSERT_TRUE(page);
    auto *play = qobject_cast<ui::Button *>(page->webMButton());
    ASSERT_TRUE(play && play->isVisible());
    const QPointF centre = QRectF(play->mapTo(&window, QPoint(0, 0)), play->size()).center();
    const QPointF pageCentre = QRectF(page->mapTo(&window, QPoint(0, 0)), page->size()).center();
    // The play button's centre must be within one point of the page's centre on both axes.
    EXPECT_NEAR(centre.x(), pageCentre.x(), 1.0);
    EXPECT_NEAR(centre.y(), pageCentre.y(), 1.0);
    click(play, QPointF(play->width() / 2.0, play->height() / 2.0));
    ASSERT_EVENTUALLY(qobject_cast<KVRWebMViewController *>(browser->presentedViewController()));
    auto *videoScreen = qobject_cast<KVRWebMViewController *>(browser->presentedViewController());
    // Waits up to 10000 ms for the video screen's player to exist and report that it is playing.
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return videoScreen->mediaPlayer() && videoScreen->mediaPlayer()->isPlaying(); }, 10000));
    videoScreen->dismissView();
    ASSERT_EVENTUALLY(!browser->presentedViewController());
    // The player queue is drained after the video screen is dismissed, so that queued player work
    // is finished before the test ends.
    EXPECT_TRUE(player::drainQueue());
}

// Downloads land in albums while the list is on screen: the counts, previews and new albums follow
// without the refresh button.
TEST_F(GalleryScreenTest, TheListFollowsDownloadsIntoItsAlbums)
{
    // A local fake board serves the fixture files over HTTP, so downloads run through the real
    // download queue.
    lumaret::test::FakeBoard board(fixturePath(QStringLiteral("board")));
    ASSERT_TRUE(board.listen());
    const QString cats = albumPath(QStringLiteral("Cats"));
    ASSERT_TRUE(QDir().mkpath(cats));
    show();
    ASSERT_EQ(rowNames(), QStringList{QStringLiteral("Cats|0")});
    const QImage placeholder = ui::imageNamed(QStringLiteral("GalleryPlaceholder"));

    DownloadManager queue;
    // Each download writes to the given path; false keeps it out of Pictures.
    auto fetch = [&](const QString &file, const QString &destination) {
        queue.addDownloadWithFilenameURLSaveToCameraRollOnCompletion(destination, board.url(QStringLiteral("/g/") + file),
                                                                     false);
    };
    fetch(QStringLiteral("1399022200456.jpg"), QDir(cats).filePath(QStringLiteral("1399022200456.jpg")));
    fetch(QStringLiteral("1399022200456s.jpg"), QDir(cats).filePath(QStringLiteral("_thumbs/1399022200456s.jpg")));
    // Dogs does not exist yet, so this download must both create the album and make the list show
    // it.
    fetch(QStringLiteral("1399022300789.gif"), QDir(albumPath(QStringLiteral("Dogs"))).filePath(QStringLiteral("1399022300789.gif")));
    ASSERT_EVENTUALLY(queue.downloads().isEmpty());

    // Cats ends up with count 1 even though it received two files: the one in "_thumbs" is its
    // thumbnail and is not counted. If the wait fails, the message shows the rows that were seen.
    const QStringList expected{QStringLiteral("Cats|1"), QStringLiteral("Dogs|1")};
    EXPECT_TRUE(lumaret::test::waitUntil([&] { return rowNames() == expected; })) << rowNames().join(u',').toStdString();
    // The preview shows the downloaded thumbnail, not the placeholder.
    const int row = rowOf(QStringLiteral("Cats"));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(lumaret::test::waitUntil([&] {
        auto *cell = qobject_cast<KVRGalleryTableViewCell *>(gallery->tableView()->cellForRowAtIndexPath({0, row}));
        return cell && !cell->thumbnail()->image().isNull() && cell->thumbnail()->image().size() != placeholder.size();
    }));
}

// Back from an album to the list: what the album held goes with its browser (its pictures, its listing
// and its photos), and it opens again as before.
TEST_F(GalleryScreenTest, AClosedAlbumLetsGoOfItsPicturesAndListingAndOpensAgain)
{
    // Thirty files named p00 to p29 are added, padded to two digits.
    const QString album = albumPath(QStringLiteral("Walls"));
    for (int i = 0; i < 30; ++i)
        addMedia(album, QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("1399022400123.jpg"));
    show();
    // The album is opened twice, so the second round shows that it opens again after everything
    // from the first round was let go.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        QZPhotoBrowser *browser = openAlbum(QStringLiteral("Walls"));
        ASSERT_TRUE(browser);
        QZGridViewController *grid = browser->gridController();
        ASSERT_TRUE(grid);
        EXPECT_EQ(gallery->numberOfItems(), 30u);
        for (quint64 i = 0; i < 6; ++i)
            ASSERT_EVENTUALLY(grid->cellForIndex(i) && !grid->cellForIndex(i)->imageView()->image().isNull()) << i;
        // Once six cells have images, the shared image loader must be holding some bytes, and the
        // first thumbnail must have its image loaded.
        EXPECT_GT(image::ImageLoader::shared()->memoryCostBytes(), 0);
        const QZPhotoPtr thumbnail = gallery->thumbnailAtIndex(0);
        ASSERT_TRUE(thumbnail);
        EXPECT_FALSE(thumbnail->underlyingImage().isNull());

        QPointer<QZPhotoBrowser> closing(browser);
        // The browser is popped without animation. The QPointer becomes null once the browser
        // object has been deleted, and the test waits for that.
        nav->popViewController(false);
        ASSERT_EVENTUALLY(!closing);
        EXPECT_EQ(nav->topViewController(), gallery);
        EXPECT_EQ(image::ImageLoader::shared()->memoryCostBytes(), 0);
        // The test still holds the thumbnail's pointer, so the photo object lives on, but its
        // image must have been dropped and the loader must hold no bytes.
        EXPECT_TRUE(thumbnail->underlyingImage().isNull());
        EXPECT_EQ(gallery->numberOfItems(), 0u) << "the listing of a closed album";
        EXPECT_FALSE(gallery->thumbnailAtIndex(0)) << "nor its photos";
        // The list no longer has an album open: no items, no photos and an empty current album
        // path.
        EXPECT_TRUE(gallery->currentAlbumPath().isEmpty());
    }
}
