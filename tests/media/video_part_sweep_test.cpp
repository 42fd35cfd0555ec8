// Another instance cleaning its caches at start-up, right as a video's download makes its partial file in
// the temporary folder: the file is never taken from under the download, and the video arrives whole.
#include "support/fake_board.h"
#include "support/lock_race.h"
#include "support/test_app.h"

#include "platform/foundation/paths.h"
#include "platform/net/resumable_download.h"
#include "settings/KVRSettingsManager.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using lumaret::test::fixturePath;
using lumaret::test::testHome;
using lumaret::test::waitUntil;

TEST(VideoPartSweep, ChildCleansTheCaches)
{
    // Only the parent's runChildTest call sets this variable, passing the parent's own testHome(),
    // so a direct run of the suite skips this test.
    const QString home = qEnvironmentVariable("LUMARET_CACHE_SWEEP_CHILD_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "started by VideoPartSweep.ACacheCleaningOfAnotherInstanceNeverTakesARunningDownloadsFile only";
    // Set before the cleaning so that it works on the parent's home, where the download writes.
    qputenv("LUMARET_HOME", home.toUtf8());
    KVRSettingsManager::deleteCachedFilesWithFileAge(-1);
}

TEST(VideoPartSweep, ACacheCleaningOfAnotherInstanceNeverTakesARunningDownloadsFile)
{
    QFile fixture(fixturePath(QStringLiteral("board/g/1399025019744.webm")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QByteArray body = fixture.readAll();
    lumaret::test::FakeBoard board;
    board.listen();
    board.setContent(QStringLiteral("/g/1399025019744.webm"), body, "video/webm");
    const QString target = QDir(foundation::Paths::temporaryDirectory()).filePath(QStringLiteral("1399025019744.webm"));

    // The race runs the child cleaning for a partial file ending in ".webm.part"; swept() below
    // reports whether that cleaning took place.
    lumaret::test::SweepBeforeLock race(QStringLiteral(".webm.part"), [] {
        const lumaret::test::ChildRun child = lumaret::test::runChildTest(
            "VideoPartSweep.ChildCleansTheCaches", QStringLiteral("LUMARET_CACHE_SWEEP_CHILD_HOME"), testHome());
        EXPECT_TRUE(child.ended && child.status == QProcess::NormalExit && child.code == 0) << child.err.right(600).toStdString();
        // A skipped child prints no OK line, so this proves the child really cleaned and did not
        // stop at its skip.
        EXPECT_TRUE(child.out.contains("[       OK ] VideoPartSweep.ChildCleansTheCaches")) << child.out.right(600).toStdString();
    });
    net::ResumableDownload download(board.url(QStringLiteral("/g/1399025019744.webm")), target);
    bool succeeded = false;
    QString failure;
    download.setSuccess([&](const QString &) { succeeded = true; });
    download.setFailure([&](const QString &message) { failure = message; });
    download.start();
    // Both outcomes are set only from the download's callbacks; 30 s covers the child process's
    // start-up and its cleaning.
    ASSERT_TRUE(waitUntil([&] { return succeeded || !failure.isEmpty(); }, 30000));
    EXPECT_TRUE(race.swept()) << "the download locked no partial file";
    EXPECT_TRUE(succeeded) << failure.toStdString();
    QFile arrived(target);
    ASSERT_TRUE(arrived.open(QIODevice::ReadOnly)) << "the video is not at its place";
    // A byte comparison: a partial file removed or cut during the cleaning would show here as a
    // shorter or different video.
    EXPECT_EQ(arrived.readAll(), body);
    // After success the partial file must be gone, not left beside the finished video.
    EXPECT_FALSE(QFile::exists(net::ResumableDownload::partialPathFor(target)));
}
