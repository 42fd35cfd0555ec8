// The photo object over the image loader and the fake board: one transfer per photo however often it is
// asked, the end always announced on a later turn (also for a failure, with the cache path set), progress
// for the right photo, cancelling and unloading that keep a late answer out, GIF frames, local files.
#include "support/fake_board.h"
#include "support/test_app.h"

#include "media/QZPhoto.h"
#include "platform/foundation/notification_center.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using lumaret::test::Fault;
using lumaret::test::fixturePath;
using lumaret::test::pumpEvents;

namespace {

QByteArray fixture(const QString &relative)
{
    QFile f(fixturePath(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PhotoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.listen());
        board.setRoot(fixturePath(QStringLiteral("board")));
        image::ImageLoader::Config config;
        config.client = &client;
        config.diskDirectory = QDir(lumaret::test::testHome()).filePath(QStringLiteral("photo-cache"));
        loader = std::make_unique<image::ImageLoader>(config);
        auto &centre = foundation::NotificationCenter::defaultCenter();
        centre.addObserver(&observer, QString::fromLatin1(QZPhoto::LoadingDidEndNotification),
                           [this](const foundation::Notification &n) { ended.append(n.object.value<QObject *>()); });
        centre.addObserver(&observer, QString::fromLatin1(QZPhoto::ProgressNotification),
                           [this](const foundation::Notification &n) {
                               const QVariantMap info = n.object.toMap();
                               progress.append({info.value(QStringLiteral("photo")).value<QObject *>(),
                                                info.value(QStringLiteral("progress")).toFloat()});
                           });
    }

    int endsFor(const QZPhotoPtr &p) const { return int(ended.count(p.get())); }

    lumaret::test::FakeBoard board;
    net::HttpClient client;
    std::unique_ptr<image::ImageLoader> loader;
    QObject observer;
    QList<QObject *> ended;
    QList<QPair<QObject *, float>> progress;
};

} // namespace

TEST_F(PhotoTest, LoadsOnceAnnouncesTheEndLaterAndKnowsItsCachedFile)
{
    const QString path = QStringLiteral("/g/1399022400123.jpg");
    const QZPhotoPtr photo = QZPhoto::photoWithURL(board.url(path), loader.get());
    photo->loadUnderlyingImageAndNotify();
    photo->loadUnderlyingImageAndNotify();
    EXPECT_TRUE(photo->isLoadingInProgress());
    ASSERT_EVENTUALLY(endsFor(photo) == 1);
    pumpEvents(50);
    EXPECT_EQ(endsFor(photo), 1) << "two calls while loading: one end";
    EXPECT_EQ(board.count("GET", path), 1);
    ASSERT_FALSE(photo->underlyingImage().isNull());
    EXPECT_EQ(photo->underlyingImage().image().size(), QSize(1600, 1000));
    EXPECT_FALSE(photo->isLoadingInProgress());

    // The cached file holds the bytes as served.
    QFile cached(photo->cachedImagePath());
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly)) << photo->cachedImagePath().toStdString();
    EXPECT_EQ(cached.readAll(), fixture(QStringLiteral("board") + path));

    // Progress went to this photo only, as fractions up to the whole.
    ASSERT_FALSE(progress.isEmpty());
    for (const auto &p : std::as_const(progress)) {
        EXPECT_EQ(p.first, photo.get());
        EXPECT_GT(p.second, 0.f);
        EXPECT_LE(p.second, 1.f);
    }
    EXPECT_FLOAT_EQ(progress.last().second, 1.f);

    // Loaded already: the end comes on the next turn, not during the call, and nothing is fetched.
    photo->loadUnderlyingImageAndNotify();
    EXPECT_EQ(endsFor(photo), 1);
    ASSERT_EVENTUALLY(endsFor(photo) == 2);
    EXPECT_EQ(board.count("GET", path), 1);
}

TEST_F(PhotoTest, AFailedLoadEndsWithoutAnImageAndStillKnowsItsPath)
{
    struct Case { const char *name; QUrl url; };
    const Case cases[] = {
        {"404", board.url(QStringLiteral("/g/gone.jpg"))},
        {"not an image", board.url(QStringLiteral("/g/1.json"))},
        {"no address", QUrl()},
        {"missing local file", QUrl::fromLocalFile(QStringLiteral("/nonexistent/a.png"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ended.clear();   // an earlier photo's address may be reused by this one
        const QZPhotoPtr photo = QZPhoto::photoWithURL(c.url, loader.get());
        photo->loadUnderlyingImageAndNotify();
        ASSERT_EVENTUALLY(endsFor(photo) == 1);
        EXPECT_TRUE(photo->underlyingImage().isNull());
        EXPECT_FALSE(photo->isLoadingInProgress());
        if (!c.url.isEmpty()) {
            EXPECT_FALSE(photo->cachedImagePath().isEmpty());
        }
    }
}

TEST_F(PhotoTest, CancelledOrUnloadedPhotosNeverTakeALateAnswer)
{
    const QString path = QStringLiteral("/g/1399022400123.jpg");
    board.setFault(path, Fault::delayedBy(150));
    const QZPhotoPtr photo = QZPhoto::photoWithURL(board.url(path), loader.get());

    photo->loadUnderlyingImageAndNotify();
    pumpEvents(20);
    photo->cancelAnyLoading();
    EXPECT_FALSE(photo->isLoadingInProgress());
    pumpEvents(400);
    EXPECT_EQ(endsFor(photo), 0) << "a cancelled load announces nothing";
    EXPECT_TRUE(photo->underlyingImage().isNull());

    // A new load starts afresh and ends.
    board.clearFaults();
    photo->loadUnderlyingImageAndNotify();
    ASSERT_EVENTUALLY(endsFor(photo) == 1);
    EXPECT_FALSE(photo->underlyingImage().isNull());

    // Unloading while another (slow) download runs: that answer never fills the photo.
    const QString other = QStringLiteral("/g/1399022071123.png");
    board.setFault(other, Fault::delayedBy(150));
    const QZPhotoPtr second = QZPhoto::photoWithURL(board.url(other), loader.get());
    second->loadUnderlyingImageAndNotify();
    pumpEvents(20);
    second->unloadUnderlyingImage();
    pumpEvents(400);
    EXPECT_TRUE(second->underlyingImage().isNull());
    EXPECT_EQ(endsFor(second), 0);

    // A photo released while loading is simply gone; its answer goes nowhere.
    {
        const QZPhotoPtr dropped = QZPhoto::photoWithURL(board.url(QStringLiteral("/g/1399022200456.jpg")), loader.get());
        dropped->loadUnderlyingImageAndNotify();
    }
    pumpEvents(300);
}

TEST_F(PhotoTest, AnimatedGifKeepsItsFramesAndLocalFilesLoadLikeRemoteOnes)
{
    const QZPhotoPtr gif = QZPhoto::photoWithURL(board.url(QStringLiteral("/g/1399022300789.gif")), loader.get());
    gif->loadUnderlyingImageAndNotify();
    ASSERT_EVENTUALLY(endsFor(gif) == 1);
    EXPECT_TRUE(gif->underlyingImage().isAnimated());
    EXPECT_EQ(gif->underlyingImage().frameCount(), 3);

    const QString local = fixturePath(QStringLiteral("board/g/1399022071123.png"));
    const QZPhotoPtr file = QZPhoto::photoWithURL(QUrl::fromLocalFile(local), loader.get());
    file->loadUnderlyingImageAndNotify();
    ASSERT_EVENTUALLY(endsFor(file) == 1);
    EXPECT_FALSE(file->underlyingImage().isNull());
    EXPECT_EQ(file->cachedImagePath(), local) << "a local file is its own cached file";
    EXPECT_TRUE(board.requests().isEmpty() || board.count("GET", QStringLiteral("/g/1399022071123.png")) == 0);
}
