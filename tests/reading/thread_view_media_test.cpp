// The thread view's media against the fake board: a thumbnail opens the photo browser at its picture
// (a WebM stands as its thumbnail and carries the video), closing goes back to the post even after a
// refresh removed posts; the thread's media downloaded into a new album, again into the same album
// (nothing queued twice), with a table of refused album names; the browser's selection into an existing
// album and into the Pictures folder (videos left out, the temporary folder removed afterwards); the
// reverse image search sheet.
#include "thread_view_support.h"
#include "media/failed_save_alert.h"
#include "support/full_disk.h"
#include "support/real_desktop.h"

#include "common/KVRButton.h"
#include "common/KVRProgressHUD.h"
#include "media/DownloadManager.h"
#include "media/KVRGalleryStorage.h"
#include "media/QZPhotoBrowser.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/whole_file.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/views/string_picker.h"
#include "platform/foundation/notification_center.h"
#include "reading/KVRPostCells.h"
#include "theme/KVRColours.h"
#include "platform/foundation/user_defaults.h"
#include "settings/KVRSettingsKeys.h"
#include "support/painted_colours.h"

#include <QApplication>

#include <QDir>
#include <QFile>
#include <QTest>
#include <zlib.h>

using namespace threadview;
using lumaret::test::pumpEvents;

namespace {

const QByteArray kMonday = "Mon, 05 May 2014 10:00:00 GMT";
const QByteArray kTuesday = "Tue, 06 May 2014 10:00:00 GMT";

QVariantMap post(qint64 no, const QString &comment, qint64 tim = 0, const QString &ext = QString(),
                 const QString &filename = QString())
{
    QVariantMap p{{QStringLiteral("no"), no}, {QStringLiteral("time"), 1399022071 + no % 1000},
                  {QStringLiteral("com"), comment}, {QStringLiteral("resto"), no == 7000 ? 0 : 7000}};
    if (tim) {
        p.insert(QStringLiteral("tim"), tim);
        p.insert(QStringLiteral("ext"), ext);
        p.insert(QStringLiteral("filename"), filename);
        p.insert(QStringLiteral("fsize"), 40960);
        p.insert(QStringLiteral("w"), 400);
        p.insert(QStringLiteral("h"), 300);
        p.insert(QStringLiteral("tn_w"), 250);
        p.insert(QStringLiteral("tn_h"), 187);
    }
    return p;
}

// Four media posts (PNG, JPEG, GIF, WebM) among text posts; every file is on the fake board.
QVariantList mediaThread()
{
    return {post(7000, QStringLiteral("Opening"), 1399022071123LL, QStringLiteral(".png"), QStringLiteral("first")),
            post(7001, QStringLiteral("Just text")),
            post(7002, QStringLiteral("A photo"), 1399022200456LL, QStringLiteral(".jpg"), QStringLiteral("fish &amp; chips")),
            post(7003, QStringLiteral("A moving one"), 1399022300789LL, QStringLiteral(".gif"), QStringLiteral("cat")),
            post(7004, QStringLiteral("A video"), 1399025019744LL, QStringLiteral(".webm"), QStringLiteral("clip")),
            post(7005, QStringLiteral("More text"))};
}

const QStringList kMedia = {QStringLiteral("1399022071123.png"), QStringLiteral("1399022200456.jpg"),
                            QStringLiteral("1399022300789.gif"), QStringLiteral("1399025019744.webm")};
const QStringList kThumbs = {QStringLiteral("1399022071123s.jpg"), QStringLiteral("1399022200456s.jpg"),
                             QStringLiteral("1399022300789s.jpg"), QStringLiteral("1399025019744s.jpg")};

QByteArray fixture(const QString &name)
{
    QFile f(lumaret::test::fixturePath(QStringLiteral("board/g/") + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList filesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// A zlib-compressed Flash film whose content is `megabytes` MB of zeros: more than the file judge ever
// inflates, so its structure cannot tell whether it is whole.
QByteArray compressedFlashFilm(int megabytes)
{
    z_stream stream{};
    EXPECT_EQ(deflateInit(&stream, 9), Z_OK);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray film = QByteArray("CWS\x0A", 4);
    const quint32 length = 8 + (quint32(megabytes) << 20);
    for (int shift = 0; shift < 32; shift += 8)
        film += char((length >> shift) & 0xFF);
    QByteArray out(1 << 16, '\0');
    for (int i = 0; i <= megabytes; ++i) {
        const bool last = i == megabytes;
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(zeros.constData()));
        stream.avail_in = last ? 0 : uInt(zeros.size());
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(out.data());
            stream.avail_out = uInt(out.size());
            result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
            film += out.left(out.size() - qsizetype(stream.avail_out));
        } while (stream.avail_out == 0 || (last && result != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return film;
}

class ThreadViewMediaTest : public ThreadViewTest
{
protected:
    void SetUp() override
    {
        ThreadViewTest::SetUp();
        serve(QStringLiteral("7000"), mediaThread(), kMonday);
        vc = open(QStringLiteral("7000"));
        ASSERT_TRUE(settle(vc, 6));
        gallery = KVRGalleryStorage::rootDirectory();
    }
    void TearDown() override
    {
        DownloadManager::sharedManager()->cancelAll();
        KVRGalleryStorage::waitForPendingWork();
        ThreadViewTest::TearDown();
    }

    // Clicks the thumbnail of the post on that row, as a user would.
    void clickThumbnail(int row)
    {
        ui::TableView *table = vc->tableView();
        table->scrollToRowAtIndexPath({0, row}, ui::TableViewScrollPosition::Top, false);
        table->layoutIfNeeded();
        auto *cell = qobject_cast<KVRPostImageViewCell *>(table->cellForRowAtIndexPath({0, row}));
        ASSERT_NE(cell, nullptr);
        KVRButton *thumb = cell->postImageView();
        QTest::mouseClick(thumb, Qt::LeftButton, {}, thumb->rect().center());
        pumpEvents(30);
    }
    QZPhotoBrowser *browser() const { return vc->photoBrowser(); }

    views::StringPicker *waitForPicker()
    {
        lumaret::test::waitUntil([] { return views::StringPicker::topmost() != nullptr; });
        return views::StringPicker::topmost();
    }
    // Picks the album row named `name` in the chooser on screen.
    bool pickAlbum(const QString &name)
    {
        views::StringPicker *picker = waitForPicker();
        if (!picker || !picker->rows().contains(name))
            return false;
        picker->selectRow(int(picker->rows().indexOf(name)));
        picker->pressDone();
        return true;
    }
    // Chooses the chooser's new-album row and types `name` into the alert.
    bool createAlbum(const QString &name)
    {
        views::StringPicker *picker = waitForPicker();
        if (!picker)
            return false;
        EXPECT_EQ(picker->rows().value(0), QStringLiteral("[%1]").arg(foundation::tr(QStringLiteral("CREATE_DIRECTORY"))));
        EXPECT_EQ(picker->title(), foundation::tr(QStringLiteral("SELECT_DIRECTORY")));
        picker->selectRow(0);
        picker->pressDone();
        if (!lumaret::test::waitUntil([] { return ui::AlertController::topmost() != nullptr; }))
            return false;
        ui::AlertController *alert = ui::AlertController::topmost();
        EXPECT_EQ(alert->title(), foundation::tr(QStringLiteral("CREATE_ALBUM")));
        if (alert->textFields().empty())
            return false;
        alert->textFields().front()->setText(name);
        return alert->pressButtonWithTitle(foundation::tr(QStringLiteral("CREATE")));
    }
    // The progress overlay's text in a screen's view, once it shows.
    static QString overlayText(ui::ViewController *screen)
    {
        QString text;
        lumaret::test::waitUntil([&] {
            auto *hud = screen && screen->isViewLoaded() ? views::ProgressHUD::HUDForView(screen->view()) : nullptr;
            text = hud ? hud->labelText() : QString();
            return !text.isEmpty();
        });
        return text;
    }
    bool visible(int row) const
    {
        vc->tableView()->layoutIfNeeded();
        const std::vector<ui::IndexPath> rows = vc->tableView()->indexPathsForVisibleRows();
        return std::find(rows.begin(), rows.end(), ui::IndexPath{0, row}) != rows.end();
    }
    // No progress overlay is shown in the window (the one of a finished save has gone).
    bool noOverlayShown() const
    {
        for (const views::ProgressHUD *hud : window->findChildren<views::ProgressHUD *>())
            if (hud->isVisible())
                return false;
        return true;
    }
    static bool queueIdle() { return DownloadManager::sharedManager()->downloads().isEmpty(); }

    // What the board was asked for, as "METHOD path" lines.
    QStringList requestedPaths() const
    {
        QStringList asked;
        for (const auto &r : board.requests())
            asked << QString::fromLatin1(r.method) + QLatin1Char(' ') + r.path;
        return asked;
    }

    QPointer<KVRPostViewController> vc;
    QString gallery;
};

} // namespace

TEST_F(ThreadViewMediaTest, AThumbnailOpensTheBrowserAtItsPictureAndDoneGoesBackToThatPost)
{
    window->resize(480, 300); // a few rows on screen, so going back to a post scrolls
    clickThumbnail(3); // the GIF, third of the four pictures
    ASSERT_NE(browser(), nullptr);
    ASSERT_EVENTUALLY(browser()->isViewVisible());
    EXPECT_EQ(browser()->currentIndex(), 2u);
    EXPECT_EQ(browser()->numberOfPhotos(), 4u);
    ASSERT_EQ(vc->images().size(), 4);
    // Captions from the file names, entities decoded; the video stands as its thumbnail and carries itself.
    EXPECT_EQ(vc->images().at(1)->caption(), QStringLiteral("fish & chips.jpg"));
    EXPECT_EQ(vc->images().at(2)->caption(), QStringLiteral("cat.gif"));
    const QZPhotoPtr video = vc->images().at(3);
    EXPECT_TRUE(video->isWebM());
    EXPECT_EQ(video->photoURL(), board.url(QStringLiteral("/g/1399025019744s.jpg")));
    EXPECT_EQ(video->webMURL(), board.url(QStringLiteral("/g/1399025019744.webm")));
    EXPECT_EQ(vc->thumbnails().at(0)->photoURL(), board.url(QStringLiteral("/g/1399022071123s.jpg")));
    EXPECT_TRUE(vc->photoBrowserQueue().isEmpty());

    // Paged on to the video, then Done: the thread shows the video's post at the top.
    browser()->jumpToPageAtIndex(3, false);
    vc->tableView()->scrollToRowAtIndexPath({0, 0}, ui::TableViewScrollPosition::Top, false);
    browser()->doneButtonPressed(nullptr);
    ASSERT_EVENTUALLY(nav->presentedViewController() == nullptr);
    vc->tableView()->layoutIfNeeded();
    EXPECT_TRUE(visible(4));
    EXPECT_FALSE(visible(0));
}

TEST_F(ThreadViewMediaTest, ClosingAfterARefreshRemovedPostsFindsThePostByItsNumber)
{
    window->resize(480, 300);
    clickThumbnail(4); // the video, last picture
    ASSERT_NE(browser(), nullptr);
    EXPECT_EQ(browser()->currentIndex(), 3u);

    // Meanwhile two earlier posts are deleted on the board and the thread refreshes.
    QVariantList fewer = mediaThread();
    fewer.removeAt(2); // the JPEG's post
    fewer.removeAt(1); // a text post
    serve(QStringLiteral("7000"), fewer, kTuesday);
    vc->loadPosts();
    ASSERT_TRUE(settle(vc, 4));
    browser()->doneButtonPressed(nullptr);
    ASSERT_EVENTUALLY(nav->presentedViewController() == nullptr);
    // The video's post is row 2 now, not the fourth picture's old row (which no longer exists).
    ASSERT_EQ(vc->threadDataSource()->comments().at(2)->postID(), QStringLiteral("7004"));
    EXPECT_TRUE(visible(2));
    EXPECT_FALSE(visible(0));

    // When the post shown is itself gone, the nearest one before it that is left; never beyond the list.
    clickThumbnail(1); // the GIF, now the second row
    ASSERT_NE(browser(), nullptr);
    EXPECT_EQ(browser()->currentIndex(), 1u);
    serve(QStringLiteral("7000"), QVariantList{fewer.at(0), fewer.at(3)}, "Wed, 07 May 2014 10:00:00 GMT");
    vc->loadPosts();
    ASSERT_TRUE(settle(vc, 2));
    browser()->doneButtonPressed(nullptr);
    ASSERT_EVENTUALLY(nav->presentedViewController() == nullptr);
    EXPECT_TRUE(visible(0)); // the opening post, the GIF's nearest predecessor
}

TEST_F(ThreadViewMediaTest, TheDrawerSavesEveryFileWithItsThumbnailIntoANewAlbumOnce)
{
    int updates = 0;
    QObject observer;
    foundation::NotificationCenter::defaultCenter().addObserver(
        &observer, KVRNotification::DownloadsUpdated, [&](const foundation::Notification &) { ++updates; });

    vc->downloadButton()->trigger();
    ASSERT_TRUE(createAlbum(QStringLiteral("Thread pics")));
    EXPECT_EQ(overlayText(vc), QStringLiteral("4 files are downloading"));
    EXPECT_GT(updates, 0); // the Downloads tab's badge follows these
    ASSERT_EVENTUALLY(queueIdle());
    const QString album = QDir(gallery).filePath(QStringLiteral("Thread pics"));
    EXPECT_EQ(filesIn(album), sorted(kMedia));
    EXPECT_EQ(filesIn(QDir(album).filePath(QStringLiteral("_thumbs"))), sorted(kThumbs));
    for (const QString &name : kMedia)
        EXPECT_EQ(contents(QDir(album).filePath(name)), fixture(name)) << name.toStdString();
    EXPECT_EQ(contents(QDir(album).filePath(QStringLiteral("_thumbs/1399025019744s.jpg"))), fixture(QStringLiteral("1399025019744s.jpg")));
    EXPECT_EQ(QFileInfo(album).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // The same album again: everything is there already, so nothing is fetched.
    board.clearRequests();
    pumpEvents(1600); // the first overlay goes
    vc->downloadButton()->trigger();
    ASSERT_TRUE(pickAlbum(QStringLiteral("Thread pics")));
    EXPECT_EQ(overlayText(vc), foundation::tr(QStringLiteral("NOTHING_TO_DOWNLOAD")));
    pumpEvents(100);
    EXPECT_TRUE(queueIdle());
    EXPECT_TRUE(board.requests().isEmpty());
}

// A picture the board itself serves broken (cut at upload), with its length: the download goes by the
// length and keeps it, judged once as it was written. Every later Download All finds it there and fetches
// nothing; only a file that no download of this version wrote (an older one may have left it cut) is
// judged by its structure, and fetched again when cut.
TEST_F(ThreadViewMediaTest, AFileWrittenWholeIsThereAtEveryLaterDownloadAll)
{
    const QString jpeg = QStringLiteral("1399022200456.jpg");
    const QByteArray broken = fixture(jpeg).left(300);
    board.setContent(QStringLiteral("/g/") + jpeg, broken, "image/jpeg");
    vc->downloadButton()->trigger();
    ASSERT_TRUE(createAlbum(QStringLiteral("Kept")));
    EXPECT_EQ(overlayText(vc), QStringLiteral("4 files are downloading"));
    ASSERT_EVENTUALLY(queueIdle());
    const QString album = QDir(gallery).filePath(QStringLiteral("Kept"));
    EXPECT_EQ(filesIn(album), sorted(kMedia));
    EXPECT_EQ(contents(QDir(album).filePath(jpeg)), broken);

    const auto downloadAllAgain = [&] {
        board.clearRequests();
        pumpEvents(1600);   // the last overlay goes
        vc->downloadButton()->trigger();
        EXPECT_TRUE(pickAlbum(QStringLiteral("Kept")));
        const QString said = overlayText(vc);
        EXPECT_TRUE(lumaret::test::waitUntil([] { return queueIdle(); }));
        return said;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(downloadAllAgain(), foundation::tr(QStringLiteral("NOTHING_TO_DOWNLOAD")));
        EXPECT_EQ(requestedPaths(), QStringList());
        EXPECT_EQ(contents(QDir(album).filePath(jpeg)), broken);
    }

    // A PNG cut short in the album by an older version: fetched again, once.
    const QString png = QStringLiteral("1399022071123.png");
    const QString pngPath = QDir(album).filePath(png);
    ASSERT_TRUE(QFile::remove(pngPath));
    {
        QFile cut(pngPath);
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(fixture(png).left(200));
    }
    EXPECT_EQ(downloadAllAgain(), QStringLiteral("1 file is downloading"));
    EXPECT_EQ(board.requests().size(), 1);
    EXPECT_EQ(board.count("GET", QStringLiteral("/g/") + png), 1);
    EXPECT_EQ(contents(pngPath), fixture(png));
    EXPECT_EQ(downloadAllAgain(), foundation::tr(QStringLiteral("NOTHING_TO_DOWNLOAD")));
    EXPECT_TRUE(board.requests().isEmpty());
}

// A file served with no length whose structure cannot tell whether it is whole (a compressed Flash film
// larger than is ever inflated to judge it) is kept as it came, but not marked as written whole: every later
// Download All judges it again, so once it is found cut short on the disk it is fetched again. Its
// thumbnail, whole by its structure, is marked and taken as there.
TEST_F(ThreadViewMediaTest, AFileWhoseStructureCannotTellIsKeptUnmarkedAndJudgedAgain)
{
    const qint64 tim = 1399030000111LL;
    const QString swf = QString::number(tim) + QStringLiteral(".swf");
    const QString thumb = QString::number(tim) + QStringLiteral("s.jpg");
    const QByteArray film = compressedFlashFilm(40);
    ASSERT_EQ(foundation::judgeWholeness(film), foundation::Wholeness::Unknown);
    serve(QStringLiteral("7100"), {post(7100, QStringLiteral("A film"), tim, QStringLiteral(".swf"), QStringLiteral("film"))}, kMonday);
    board.setContent(QStringLiteral("/g/") + swf, film, "application/x-shockwave-flash");
    lumaret::test::Fault noLength;
    noLength.omitLength = true;
    board.setFault(QStringLiteral("/g/") + swf, noLength);
    board.setContent(QStringLiteral("/g/") + thumb, fixture(QStringLiteral("1399022071123s.jpg")), "image/jpeg");
    QPointer<KVRPostViewController> filmThread = open(QStringLiteral("7100"));
    ASSERT_TRUE(settle(filmThread, 1));

    filmThread->downloadButton()->trigger();
    ASSERT_TRUE(createAlbum(QStringLiteral("Films")));
    EXPECT_EQ(overlayText(filmThread), QStringLiteral("1 file is downloading"));
    ASSERT_EVENTUALLY(queueIdle());
    ASSERT_TRUE(DownloadManager::sharedManager()->recentFailures().isEmpty())
        << DownloadManager::sharedManager()->recentFailures().first().url.toString().toStdString() << ": "
        << DownloadManager::sharedManager()->recentFailures().first().message.toStdString();
    const QString album = QDir(gallery).filePath(QStringLiteral("Films"));
    const QString filmPath = QDir(album).filePath(swf);
    const QString thumbPath = QDir(album).filePath(QStringLiteral("_thumbs/") + thumb);
    EXPECT_EQ(contents(filmPath), film);
    ASSERT_TRUE(foundation::isMarkedWrittenWhole(thumbPath)) << "this file system keeps no marks";
    EXPECT_FALSE(foundation::isMarkedWrittenWhole(filmPath)) << "marked as written whole, never to be judged again";

    const auto downloadAllAgain = [&] {
        board.clearRequests();
        pumpEvents(1600);   // the last overlay goes
        filmThread->downloadButton()->trigger();
        EXPECT_TRUE(pickAlbum(QStringLiteral("Films")));
        const QString said = overlayText(filmThread);
        EXPECT_TRUE(lumaret::test::waitUntil([] { return queueIdle(); }));
        return said;
    };
    // Judged again, it still cannot be told from a whole one: kept, and still unmarked.
    EXPECT_EQ(downloadAllAgain(), foundation::tr(QStringLiteral("NOTHING_TO_DOWNLOAD")));
    EXPECT_TRUE(board.requests().isEmpty());
    EXPECT_EQ(contents(filmPath), film);
    EXPECT_FALSE(foundation::isMarkedWrittenWhole(filmPath));

    // Cut short on the disk since (a full disk, a crash): the next Download All fetches it again.
    {
        QFile cut(filmPath);
        ASSERT_TRUE(cut.resize(film.size() / 64));
    }
    EXPECT_EQ(downloadAllAgain(), QStringLiteral("1 file is downloading"));
    EXPECT_EQ(board.requests().size(), 1);
    EXPECT_EQ(board.count("GET", QStringLiteral("/g/") + swf), 1);
    EXPECT_EQ(contents(filmPath), film);
    EXPECT_FALSE(foundation::isMarkedWrittenWhole(filmPath));
}

TEST_F(ThreadViewMediaTest, AnAlbumNameThatCannotBeUsedIsRefusedAndNothingIsQueued)
{
    struct Case {
        QString name;
        QString message;
    };
    const QList<Case> cases = {
        {QStringLiteral("../Outside"), foundation::tr(QStringLiteral("ALBUM_NAME_SLASH"))},
        {QStringLiteral("a/b"), foundation::tr(QStringLiteral("ALBUM_NAME_SLASH"))},
        {QStringLiteral(".."), foundation::tr(QStringLiteral("ALBUM_NAME_DOTS"))},
        {QStringLiteral("."), foundation::tr(QStringLiteral("ALBUM_NAME_DOTS"))},
        {QStringLiteral(".hidden"), foundation::tr(QStringLiteral("ALBUM_NAME_LEADING_DOT"))},
        {QStringLiteral("   "), foundation::tr(QStringLiteral("ALBUM_NAME_BLANK"))},
        {QString(), foundation::tr(QStringLiteral("ALBUM_NAME_BLANK"))},
    };
    ASSERT_TRUE(KVRGalleryStorage::ensureRootDirectory());
    const QString parent = QFileInfo(gallery).absolutePath();
    const QStringList before = QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        vc->downloadButton()->trigger();
        ASSERT_TRUE(createAlbum(c.name));
        ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
        ui::AlertController *error = ui::AlertController::topmost();
        EXPECT_EQ(error->title(), foundation::tr(QStringLiteral("ERROR")));
        EXPECT_EQ(error->message(), c.message);
        ASSERT_TRUE(error->pressButtonWithTitle(foundation::tr(QStringLiteral("OK"))));
        EXPECT_TRUE(queueIdle());
    }
    pumpEvents(100);
    EXPECT_TRUE(board.requests("GET", QStringLiteral("/g/1399022071123.png")).isEmpty());
    // Nothing was made next to the gallery, and the gallery holds no album and no file.
    EXPECT_EQ(QDir(parent).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(QDir(gallery).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(ThreadViewMediaTest, TheBrowsersSelectionGoesIntoAnExistingAlbumOrIntoPictures)
{
    ASSERT_TRUE(KVRGalleryStorage::createAlbum(QStringLiteral("Keep")).ok());
    clickThumbnail(0);
    ASSERT_NE(browser(), nullptr);
    ASSERT_EVENTUALLY(browser()->isViewVisible());

    // Two ticked on the grid (the video among them), saved into the album through the save sheet. The
    // grid's download button works only while something is ticked.
    browser()->showGrid(false);
    QZGridViewController *grid = browser()->gridController();
    ASSERT_NE(grid, nullptr);
    browser()->setSelectionModeOn(true);
    ASSERT_NE(grid->downloadButton(), nullptr);
    EXPECT_FALSE(grid->downloadButton()->isEnabled());
    browser()->setPhotoSelectedAtIndex(true, 3);
    browser()->setPhotoSelectedAtIndex(true, 1);
    EXPECT_EQ(vc->photoBrowserQueue(), (QList<quint64>{3, 1}));
    EXPECT_TRUE(grid->downloadButton()->isEnabled());
    browser()->downloadPhotosCacheToTempBarButtonItem(false, nullptr);
    views::StringPicker *picker = waitForPicker();
    ASSERT_NE(picker, nullptr);
    // Over the browser, in the dark colours.
    EXPECT_TRUE(picker->presentingViewController() == browser()
                || picker->presentingViewController() == browser()->navigationController());
    EXPECT_EQ(picker->sheetBackgroundColor(), KVRColours::threadCellColourWithColourScheme(2));
    ASSERT_TRUE(pickAlbum(QStringLiteral("Keep")));
    EXPECT_EQ(overlayText(grid), QStringLiteral("2 files are downloading"));
    ASSERT_EVENTUALLY(queueIdle());
    const QString album = QDir(gallery).filePath(QStringLiteral("Keep"));
    EXPECT_EQ(filesIn(album), (QStringList{QStringLiteral("1399022200456.jpg"), QStringLiteral("1399025019744.webm")}));
    EXPECT_EQ(filesIn(QDir(album).filePath(QStringLiteral("_thumbs"))),
              (QStringList{QStringLiteral("1399022200456s.jpg"), QStringLiteral("1399025019744s.jpg")}));

    // The same two for Pictures: the video is left out, the picture saved, its temporary folder gone.
    const QStringList temporaryBefore = QDir(foundation::Paths::temporaryDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EVENTUALLY(noOverlayShown());
    browser()->setPhotoSelectedAtIndex(true, 0);
    browser()->cameraRollSaveAction(nullptr); // three ticked: the thread view fetches them
    EXPECT_EQ(overlayText(grid), QStringLiteral("2 files are downloading"));
    // Once both have ended, the video left out is said, with why.
    lumaret::test::expectFailedSaveAlertStaysUntilAnswered(QStringLiteral("2 saved, 1 failed\na video cannot be saved to Pictures"));
    ASSERT_EVENTUALLY(queueIdle());
    const QStringList pictures = filesIn(foundation::Paths::picturesDirectory());
    EXPECT_EQ(pictures.size(), 2) << pictures.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(pictures.join(QLatin1Char(' ')).contains(QStringLiteral(".webm")));
    EXPECT_TRUE(board.requests("GET", QStringLiteral("/g/1399022071123.png")).size() >= 1);
    ASSERT_EVENTUALLY(QDir(foundation::Paths::temporaryDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot) == temporaryBefore);
}

// Photos ticked in the thread's browser and saved to Pictures, where some cannot be written or fetched: the
// overlay says how many files are on their way, and once the last has ended an alert says how many were
// saved and how many failed (the count even when none was saved), and why, shown whole, until the reader
// clicks OK. A full disk is the reason given when it was among the failures.
TEST_F(ThreadViewMediaTest, ASaveToPicturesThatLeftFilesOutSaysHowManyFailedAndWhy)
{
    clickThumbnail(0);
    ASSERT_NE(browser(), nullptr);
    ASSERT_EVENTUALLY(browser()->isViewVisible());
    const QString pictures = foundation::Paths::picturesDirectory();
    const qint64 png = fixture(kMedia.at(0)).size(), gif = fixture(kMedia.at(2)).size();
    struct Case {
        QList<quint64> ticked;   // 0 PNG, 1 JPEG, 2 GIF, 3 WebM
        qint64 roomLeft;         // in Pictures; -1: as much as it takes
        bool jpegMissing;        // the board answers 404 for the JPEG
        int queued, saved;
        QString message;
    };
    const Case cases[] = {
        // Room for either picture, never for both.
        {{0, 2, 3}, std::max(png, gif) + std::min(png, gif) / 2, false, 2, 1,
         QStringLiteral("1 saved, 2 failed\nthe disk is full")},
        {{0, 1}, 0, false, 2, 0, QStringLiteral("0 saved, 2 failed\nthe disk is full")},
        {{0, 1, 2}, -1, true, 3, 2, QStringLiteral("2 saved, 1 failed\n") + foundation::tr(QStringLiteral("NETWORK_NOT_FOUND"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        QDir(pictures).removeRecursively();
        QDir().mkpath(pictures);
        if (c.jpegMissing)
            board.setFault(QStringLiteral("/g/") + kMedia.at(1), lumaret::test::Fault::answering(404));
        std::optional<lumaret::test::FullDisk> disk;
        if (c.roomLeft >= 0)
            disk.emplace(QStringList{pictures}, c.roomLeft);
        ASSERT_EVENTUALLY(noOverlayShown());
        browser()->setSelectionModeOn(true);
        for (quint64 index : c.ticked)
            browser()->setPhotoSelectedAtIndex(true, index);
        browser()->cameraRollSaveAction(nullptr);
        EXPECT_EQ(overlayText(browser()), QStringLiteral("%1 files are downloading").arg(c.queued));

        lumaret::test::expectFailedSaveAlertStaysUntilAnswered(c.message);
        EXPECT_TRUE(queueIdle()) << "said before the last download ended";
        disk.reset();
        board.clearFaults();
        EXPECT_EQ(filesIn(pictures).size(), c.saved) << filesIn(pictures).join(QLatin1Char(' ')).toStdString();
        browser()->setSelectionModeOn(false);
    }
}

TEST_F(ThreadViewMediaTest, HoldingAThumbnailOffersTheSearchSitesFilledWithItsAddresses)
{
    vc->showImageSourceSheetAtIndexPath({0, 2});
    ASSERT_EVENTUALLY(ui::AlertController::topmost() != nullptr);
    ui::AlertController *sheet = ui::AlertController::topmost();
    EXPECT_EQ(sheet->title(), QStringLiteral("fish & chips.jpg"));
    const QStringList buttons = sheet->buttonTitles();
    EXPECT_EQ(buttons.size(), 6);
    EXPECT_TRUE(buttons.contains(QStringLiteral("IQDB")));
    EXPECT_EQ(buttons.last(), foundation::tr(QStringLiteral("CANCEL")));
    sheet->cancel();

    const KVRPostObjectPtr jpeg = vc->threadDataSource()->comments().at(2);
    const QUrl filled = KVRPostViewController::sourceURLByReplacingPlaceholdersInAddressPostObject(
        QStringLiteral("https://example.org/?thumb=%TURL&image=%URL"), *jpeg);
    EXPECT_EQ(filled.host(), QStringLiteral("example.org"));
    const QString query = QUrl::fromPercentEncoding(filled.query(QUrl::FullyEncoded).toUtf8());
    EXPECT_EQ(query, QStringLiteral("thumb=%1&image=%2")
                         .arg(board.url(QStringLiteral("/g/1399022200456s.jpg")).toString(),
                              board.url(QStringLiteral("/g/1399022200456.jpg")).toString()));
    // The addresses travel escaped, so their own "&" and "?" cannot break the search address.
    EXPECT_FALSE(filled.query(QUrl::FullyEncoded).contains(QStringLiteral("://")));
}

// The album chooser is a panel of the scheme, and takes the keys wherever the focus was: its background
// the scheme's cell colour, Cancel and Done in the scheme's text colour (never the toolkit's blue), the
// arrows and Return pick an album, Escape closes it.
TEST_F(ThreadViewMediaTest, TheAlbumChooserPaintsInTheSchemesColoursAndAnswersTheKeys)
{
    ASSERT_EQ(KVRGalleryStorage::createAlbum(QStringLiteral("Cats"), true).status,
              KVRGalleryStorage::AlbumResult::Status::Done);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const QColor systemBlue(0, 122, 255);
    auto &defaults = foundation::UserDefaults::standard();
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(scheme);
        defaults.setIntegerForKey(scheme, KVRSettingKey::StockThemeValue);
        KVRSettingsManager::sharedManager()->loadSettings();
        KVRColours::setAppearanceSettingsWithScheme(scheme);
        vc->downloadButton()->trigger();
        views::StringPicker *picker = waitForPicker();
        ASSERT_TRUE(picker);
        ASSERT_EVENTUALLY(!picker->isBeingPresented());
        pumpEvents(100);
        QWidget *panel = picker->view();
        QWidget *top = panel->window();
        const QImage shot = top->grab().toImage();
        const QRect panelArea(panel->mapTo(top, QPoint(0, 0)), panel->size());
        const QColor cell = KVRColours::threadCellColourWithColourScheme(scheme);
        const QColor text = KVRColours::labelTextColorWithColourScheme(scheme);
        EXPECT_GT(lumaret::test::shareOfPixelsNear(shot, panelArea.adjusted(12, 12, -12, -12), cell, 4), 0.5);
        for (const char *title : {"Cancel", "Done"}) {
            ui::Button *button = nullptr;
            for (ui::Button *b : panel->findChildren<ui::Button *>())
                if (b->isVisible() && b->titleForState(ui::StateNormal) == QLatin1String(title))
                    button = b;
            ASSERT_TRUE(button) << title;
            const QRect area(button->mapTo(top, QPoint(0, 0)), button->size());
            EXPECT_GT(lumaret::test::shareOfPixelsNear(shot, area, text, 40), 0.004) << title;
            if (std::abs(text.hue() - systemBlue.hue()) > 20 || text.saturation() < 60) {
                EXPECT_EQ(lumaret::test::shareOfPixelsNear(shot, area, systemBlue, 40), 0.0) << title;
            }
        }
        if (std::abs(text.hue() - systemBlue.hue()) > 20 || text.saturation() < 60) {
            EXPECT_EQ(lumaret::test::shareOfPixelsNear(shot, panelArea, systemBlue, 40), 0.0) << "the tick is blue";
        }
        EXPECT_TRUE(shot.copy(panelArea.adjusted(-10, -10, 10, 10))
                        .save(lumaret::test::outputPath(QStringLiteral("album-chooser-scheme-%1.png").arg(scheme))));

        // Keys, as the keyboard sends them: to the widget with the focus.
        ASSERT_TRUE(QApplication::focusWidget());
        if (scheme == 0) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            ASSERT_EVENTUALLY(views::StringPicker::topmost() == nullptr);
            // Return picked Cats, the row under the new-album row.
            ASSERT_EVENTUALLY(!filesIn(QDir(gallery).filePath(QStringLiteral("Cats"))).isEmpty());
            ASSERT_EVENTUALLY(queueIdle());
            ASSERT_EVENTUALLY(noOverlayShown());
        } else {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            ASSERT_EVENTUALLY(views::StringPicker::topmost() == nullptr);
            EXPECT_EQ(nav->topViewController(), vc.data()) << "Escape closed the chooser only";
        }
    }
}

// Whole pictures with bytes after their end (a video appended to a phone photo, an editor's trailer),
// served byte for byte with a matching length: Download All keeps each exactly as it came.
TEST_F(ThreadViewMediaTest, DownloadAllKeepsWholePicturesWithBytesAfterTheirEnd)
{
    const auto trailer = [](int size) {
        QByteArray bytes;
        for (int i = 0; i < size; ++i)
            bytes += char((i * 37 + 11) % 251);
        return bytes;
    };
    const QMap<QString, QByteArray> served = {
        {QStringLiteral("1399022200456.jpg"), fixture(QStringLiteral("1399022200456.jpg")) + trailer(120)},
        {QStringLiteral("1399022071123.png"), fixture(QStringLiteral("1399022071123.png")) + trailer(64)},
        {QStringLiteral("1399022300789.gif"), fixture(QStringLiteral("1399022300789.gif")) + trailer(64)},
    };
    for (auto it = served.cbegin(); it != served.cend(); ++it)
        board.setContent(QStringLiteral("/g/") + it.key(), it.value(), "application/octet-stream");

    vc->downloadButton()->trigger();
    ASSERT_TRUE(createAlbum(QStringLiteral("Trailers")));
    EXPECT_EQ(overlayText(vc), QStringLiteral("4 files are downloading"));
    ASSERT_EVENTUALLY(queueIdle());
    EXPECT_TRUE(DownloadManager::sharedManager()->recentFailures().isEmpty())
        << DownloadManager::sharedManager()->recentFailures().first().message.toStdString();
    const QString album = QDir(gallery).filePath(QStringLiteral("Trailers"));
    EXPECT_EQ(filesIn(album), sorted(kMedia));
    for (const QString &name : kMedia)
        EXPECT_EQ(contents(QDir(album).filePath(name)), served.value(name, fixture(name))) << name.toStdString();
}

// After one save into the gallery from the browser, every later save takes the picture in front of the
// reader: the photo ticked only to name the one to save is not left ticked.
TEST_F(ThreadViewMediaTest, EachSaveFromTheBrowserTakesThePictureInFront)
{
    ASSERT_TRUE(KVRGalleryStorage::createAlbum(QStringLiteral("Keep")).ok());
    clickThumbnail(2);
    ASSERT_NE(browser(), nullptr);
    ASSERT_EVENTUALLY(browser()->isViewVisible());
    ASSERT_EQ(browser()->currentIndex(), 1u);
    const QString album = QDir(gallery).filePath(QStringLiteral("Keep"));
    const auto saveToGallery = [&] {
        browser()->saveItem()->trigger();
        ui::AlertController *sheet = ui::AlertController::topmost();
        if (!sheet)
            return false;
        sheet->pressButtonWithTitle(foundation::tr(QStringLiteral("GALLERY")));
        return pickAlbum(QStringLiteral("Keep"));
    };

    ASSERT_TRUE(saveToGallery());
    EXPECT_EQ(overlayText(browser()), QStringLiteral("1 file is downloading"));
    ASSERT_EVENTUALLY(queueIdle());
    EXPECT_EQ(filesIn(album), (QStringList{QStringLiteral("1399022200456.jpg")}));
    EXPECT_TRUE(vc->photoBrowserQueue().isEmpty());

    // The next page, then the first: each save brings the picture shown, nothing else.
    pumpEvents(1600);
    browser()->setCurrentPhotoIndex(2);
    ASSERT_TRUE(saveToGallery());
    EXPECT_EQ(overlayText(browser()), QStringLiteral("1 file is downloading"));
    ASSERT_EVENTUALLY(queueIdle());
    EXPECT_EQ(filesIn(album), (QStringList{QStringLiteral("1399022200456.jpg"), QStringLiteral("1399022300789.gif")}));
    pumpEvents(1600);
    browser()->setCurrentPhotoIndex(0);
    ASSERT_TRUE(saveToGallery());
    EXPECT_EQ(overlayText(browser()), QStringLiteral("1 file is downloading"));
    ASSERT_EVENTUALLY(queueIdle());
    EXPECT_EQ(filesIn(album), (QStringList{QStringLiteral("1399022071123.png"), QStringLiteral("1399022200456.jpg"),
                                           QStringLiteral("1399022300789.gif")}));
    EXPECT_EQ(contents(QDir(album).filePath(QStringLiteral("1399022071123.png"))), fixture(QStringLiteral("1399022071123.png")));
}

// On a real desktop, Tab and Shift+Tab in the photo browser opened over a thread, each followed by Page Down,
// stay in the browser: its pages take the keys, and the thread beneath neither scrolls nor gets them.
// On a real desktop a double click on the album chooser's Done with the new-album row chosen brings up the
// name prompt and leaves it there: the second click does not press its Create, which stands where Done was.
DESKTOP_TEST_F(ThreadViewMediaTest, ADoubleClickOnDoneForANewAlbumLeavesTheNamePromptUp)
{
    ui::setAnimationsEnabled(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    vc->downloadButton()->trigger();
    views::StringPicker *picker = waitForPicker();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return picker->isViewVisible() && !picker->isBeingPresented(); }, 15000));
    picker->selectRow(0);
    ui::Button *done = nullptr;
    for (ui::Button *b : picker->view()->findChildren<ui::Button *>())
        if (b->currentTitle() == QStringLiteral("Done") && b->isVisible())
            done = b;
    ASSERT_NE(done, nullptr);
    ASSERT_TRUE(lumaret::test::clickRepeatedly(done, done->rect().center(), 2));
    ASSERT_TRUE(lumaret::test::waitUntil([] { return ui::AlertController::topmost() != nullptr; }, 15000));
    ui::AlertController *prompt = ui::AlertController::topmost();
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return !prompt->isBeingPresented(); }, 15000));
    pumpEvents(300);
    ASSERT_EQ(ui::AlertController::topmost(), prompt);
    EXPECT_EQ(prompt->title(), foundation::tr(QStringLiteral("CREATE_ALBUM"))) << "the prompt was answered: " << prompt->title().toStdString();
    EXPECT_TRUE(prompt->isViewVisible());
    EXPECT_EQ(ui::AlertController::presentedAlerts().size(), 1u);
    EXPECT_TRUE(queueIdle());
}

DESKTOP_TEST_F(ThreadViewMediaTest, TabAndShiftTabStayInThePhotoBrowser)
{
    window->resize(480, 300); // a few rows on screen, so the thread beneath could scroll
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    clickThumbnail(0);
    ASSERT_NE(browser(), nullptr);
    QPointer<QZPhotoBrowser> shown = browser();
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return shown->isViewVisible() && !shown->navigationController()->isBeingPresented(); }, 15000));
    QWidget *area = shown->navigationController()->view();
    const auto inside = [&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && (focus == area || area->isAncestorOf(focus));
    };
    ASSERT_TRUE(lumaret::test::waitUntil(inside, 15000)) << "the browser did not take the keys";
    const qreal before = vc->tableView()->contentOffset().y();
    const auto key = [](const char *name) { return lumaret::test::xdotool({QStringLiteral("key"), QString::fromLatin1(name)}); };
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(key(i < 4 ? "Tab" : "shift+Tab"));
        ASSERT_TRUE(key("Next"));
        pumpEvents(300);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(inside()) << "key " << i + 1 << " gave the keys to " << (focus ? focus->metaObject()->className() : "nothing");
        ASSERT_EQ(vc->tableView()->contentOffset().y(), before) << "Page Down after key " << i + 1 << " scrolled the thread beneath";
    }
    // Page Down paged the browser itself.
    EXPECT_GT(shown->currentIndex(), 0u);
    shown->doneButtonPressed(nullptr);
    ASSERT_EVENTUALLY(nav->presentedViewController() == nullptr);
}
