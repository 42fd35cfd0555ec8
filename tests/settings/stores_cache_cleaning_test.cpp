/*
 * Tests the settings store's day counting and its cleaning of cached files by age. The first test
 * checks daysBetweenDateAndDate on pairs of times, counting calendar days rather than elapsed
 * hours. The fixture serves a small PNG from a fake board and loads it, so the shared image loader
 * holds it in memory and on disk. It also builds a temporary folder of files with chosen
 * modification times, plus two old files outside that folder. Each case rebuilds the tree and
 * refills the caches before marking two paths in use, so every cleaning starts from the same
 * state.
 */
#include "settings_test_support.h"

#include "platform/foundation/file_in_use.h"
#include "platform/foundation/paths.h"
#include "platform/image/image_loader.h"
#include "support/fake_board.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QImage>

#include <sys/time.h>

namespace {

QDateTime daysAgoAtNoon(int days)
{
    // Noon keeps each timestamp away from midnight, so it lies plainly inside the day counted back
    // from today.
    return QDateTime(QDate::currentDate().addDays(-days), QTime(12, 0));
}

void setModified(const QString &path, const QDateTime &when)
{
    const qint64 secs = when.toSecsSinceEpoch();
    // utimes takes two times, access then modification; both get the same whole second, so files
    // and folders can be given an age directly.
    const timeval times[2] = {{static_cast<time_t>(secs), 0}, {static_cast<time_t>(secs), 0}};
    // ASSERT only returns from this helper, so the caller keeps running after a failure, which is
    // reported with the path.
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0) << path.toStdString();
}

void makeFile(const QString &path, const QDateTime &when)
{
    // Parent folders are made first, so nested names such as album-1/photo.jpg take one call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("x");
    file.close();
    // The time is set after writing and closing, since the write itself would leave the
    // modification time at now.
    setModified(path, when);
}

QStringList entriesOf(const QString &dir)
{
    // Hidden entries are listed too, so a leftover dot file would show in the comparison; sorting
    // lets the result match the sorted expected lists.
    QStringList names = QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort();
    return names;
}

} // namespace

TEST(CalendarDays, CountsWholeDaysBetweenTheStartsOfTheDays)
{
    // A fixed day keeps the cases independent of when the test runs.
    const QDate today(2026, 3, 10);
    struct Case {
        const char *name;
        QDateTime first;
        QDateTime second;
        qint64 days;
    } cases[] = {
        {"23:59 yesterday to 00:01 today", QDateTime(today.addDays(-1), QTime(23, 59)), QDateTime(today, QTime(0, 1)), 1},
        {"same day", QDateTime(today, QTime(0, 0)), QDateTime(today, QTime(23, 59, 59)), 0},
        {"later day first", QDateTime(today, QTime(1, 0)), QDateTime(today.addDays(-1), QTime(23, 0)), -1},
        {"three days and a minute", QDateTime(today.addDays(-3), QTime(0, 1)), QDateTime(today, QTime(0, 0)), 3},
        {"across a month", QDateTime(QDate(2026, 2, 27), QTime(12, 0)), QDateTime(QDate(2026, 3, 2), QTime(12, 0)), 3},
    };
    // The result is signed and counts day starts: 23:59 to 00:01 on the next day is two minutes
    // yet gives 1, and the reversed pair gives -1.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KVRSettingsManager::daysBetweenDateAndDate(c.first, c.second), c.days);
    }
}

class CacheCleaningTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Listening is asserted first; if it fails, the test stops before any content is served.
        ASSERT_TRUE(board.listen());
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QBuffer buffer(&pngBytes);
        buffer.open(QIODevice::WriteOnly);
        // A real encoded 4x4 PNG is served so the loader can decode it and keep it in both caches.
        picture.save(&buffer, "PNG");
        board.setContent(QStringLiteral("/g/1.png"), pngBytes);
        imageUrl = board.url(QStringLiteral("/g/1.png"));
        temporary = foundation::Paths::temporaryDirectory();
        // outside lies in the test home and besideTemporary in the caches folder next to the
        // temporary one, so the test can show that cleaning stays inside the temporary folder.
        outside = QDir(lumaret::test::testHome()).filePath(QStringLiteral("outside.bin"));
        besideTemporary = QDir(foundation::Paths::cachesDirectory()).filePath(QStringLiteral("beside.bin"));
    }

    // The image caches hold one picture, in memory and on disk.
    void fillImageCaches()
    {
        image::ImageLoader *loader = image::ImageLoader::shared();
        bool done = false;
        loader->load(imageUrl, [&](const image::DecodedImage &, image::ImageSource) { done = true; },
                     [&](const image::LoadError &) { done = true; });
        // Either callback sets done; the asserts after it show that the load succeeded and filled
        // both caches.
        ASSERT_EVENTUALLY(done);
        ASSERT_FALSE(loader->cachedImage(imageUrl).isNull());
        ASSERT_TRUE(loader->isOnDisk(imageUrl));
    }

    // A temporary folder with entries of known ages, one of them being written by a download, and old
    // files outside it.
    void makeTree()
    {
        // The folder is emptied and rebuilt so every case starts with the same entries, whatever
        // the previous case removed.
        QDir(temporary).removeRecursively();
        QDir().mkpath(temporary);
        // One second in the past, so today.bin is from today but never in the future.
        makeFile(path(QStringLiteral("today.bin")), QDateTime::currentDateTime().addSecs(-1));
        makeFile(path(QStringLiteral("one-day.bin")), daysAgoAtNoon(1));
        makeFile(path(QStringLiteral("three-days.webm")), daysAgoAtNoon(3));
        makeFile(path(QStringLiteral("four-days.bin")), daysAgoAtNoon(4));
        makeFile(path(QStringLiteral("album-1/photo.jpg")), daysAgoAtNoon(6));
        // The folder's own time is set after its file, since creating photo.jpg updated the
        // folder's modification time.
        setModified(path(QStringLiteral("album-1")), daysAgoAtNoon(6));
        // downloads-running and album-2 are thirty days old, so only being in use can keep them.
        makeFile(path(QStringLiteral("downloads-running")), daysAgoAtNoon(30));
        makeFile(path(QStringLiteral("album-2/part.jpg")), daysAgoAtNoon(30));
        setModified(path(QStringLiteral("album-2")), daysAgoAtNoon(30));
        makeFile(outside, daysAgoAtNoon(30));
        makeFile(besideTemporary, daysAgoAtNoon(30));
    }

    QString path(const QString &name) const { return QDir(temporary).filePath(name); }

    lumaret::test::FakeBoard board;
    QByteArray pngBytes;
    QUrl imageUrl;
    QString temporary;
    QString outside;
    QString besideTemporary;
};

TEST_F(CacheCleaningTest, AgeDecidesWhatGoesAndFilesInUseAndOutsideStay)
{
    // All names the tree puts directly in the temporary folder, in sorted order.
    const QStringList all{QStringLiteral("album-1"), QStringLiteral("album-2"), QStringLiteral("downloads-running"),
                          QStringLiteral("four-days.bin"), QStringLiteral("one-day.bin"),
                          QStringLiteral("three-days.webm"), QStringLiteral("today.bin")};
    const QStringList inUse{QStringLiteral("album-2"), QStringLiteral("downloads-running")};
    // For example, age 3 keeps today.bin, one-day.bin and three-days.webm but removes
    // four-days.bin and album-1; age 10 keeps everything and leaves the image caches full, while
    // each other age listed empties both caches.
    struct Case {
        qint32 age;
        QStringList kept;
        bool cachesEmptied;
    } cases[] = {
        {10, all, false},
        {-1, inUse, true},
        {0, inUse + QStringList{QStringLiteral("today.bin")}, true},
        {3,
         inUse + QStringList{QStringLiteral("one-day.bin"), QStringLiteral("three-days.webm"), QStringLiteral("today.bin")},
         true},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.age);
        // Sorted because entriesOf returns sorted names.
        c.kept.sort();
        makeTree();
        fillImageCaches();
        // Downloads still running: one file straight in the folder, one inside a folder of its own.
        foundation::FileInUse running(path(QStringLiteral("downloads-running")));
        // album-2 is kept whole because a file inside it is in use, though the folder itself is
        // thirty days old.
        foundation::FileInUse inFolder(path(QStringLiteral("album-2/part.jpg")));

        KVRSettingsManager::deleteCachedFilesWithFileAge(c.age);

        EXPECT_EQ(entriesOf(temporary), c.kept);
        EXPECT_TRUE(QFile::exists(path(QStringLiteral("album-2/part.jpg"))));
        EXPECT_TRUE(QFile::exists(outside));
        EXPECT_TRUE(QFile::exists(besideTemporary));
        image::ImageLoader *loader = image::ImageLoader::shared();
        // In each case where cleaning removes files, it also clears the image loader's memory and
        // disk caches.
        EXPECT_EQ(loader->cachedImage(imageUrl).isNull(), c.cachesEmptied);
        EXPECT_EQ(loader->isOnDisk(imageUrl), !c.cachesEmptied);
    }
}

TEST_F(CacheCleaningTest, AFinishedDownloadIsNoLongerProtected)
{
    makeTree();
    {
        // The mark lasts only while this object lives; leaving the block ends it.
        foundation::FileInUse running(path(QStringLiteral("downloads-running")));
        EXPECT_TRUE(foundation::FileInUse::isInUse(path(QStringLiteral("downloads-running"))));
    }
    EXPECT_FALSE(foundation::FileInUse::isInUse(path(QStringLiteral("downloads-running"))));
    // With -1 every entry is old enough, so once the mark is gone downloads-running and album-2 go
    // too, and the folder ends up empty.
    KVRSettingsManager::deleteCachedFilesWithFileAge(-1);
    EXPECT_TRUE(entriesOf(temporary).isEmpty());
}
