// The Pictures folder as the saved-photos album: bytes copied unchanged, names made safe and kept in the
// folder, nothing overwritten, data that is no picture refused; answers on the main thread.
#include "support/lock_race.h"
#include "support/test_app.h"

#include "platform/foundation/file_in_use.h"
#include "platform/foundation/paths.h"
#include "platform/system/photo_library.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <gtest/gtest.h>

namespace {

QByteArray picture(const char *format)
{
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(PhotoLibrary, ChildSweepsThePicturesFolder)
{
    const QString home = qEnvironmentVariable("LUMARET_SWEEP_CHILD_HOME");
    if (home.isEmpty())
        GTEST_SKIP() << "started by PhotoLibrary.ASweepOfAnotherInstanceNeverTakesASaveInFlight only";
    qputenv("LUMARET_HOME", home.toUtf8());
    sys::PhotoLibrary::removeLeftoverPartialFiles();
}

// Another instance starting while a save is under way sweeps the Pictures folder for partial files that
// no running save holds. It comes right after the save made its partial file: the save still lands, whole,
// and its partial file is gone.
TEST(PhotoLibrary, ASweepOfAnotherInstanceNeverTakesASaveInFlight)
{
    const QByteArray png = picture("PNG");
    lumaret::test::SweepBeforeLock race(QStringLiteral("/.lumaret-save-"), [] {
        const lumaret::test::ChildRun child = lumaret::test::runChildTest(
            "PhotoLibrary.ChildSweepsThePicturesFolder", QStringLiteral("LUMARET_SWEEP_CHILD_HOME"),
            qEnvironmentVariable("LUMARET_HOME"));
        EXPECT_TRUE(child.ended && child.status == QProcess::NormalExit && child.code == 0) << child.err.right(600).toStdString();
        EXPECT_TRUE(child.out.contains("[       OK ] PhotoLibrary.ChildSweepsThePicturesFolder")) << child.out.right(600).toStdString();
    });
    QString error;
    const QString saved = sys::PhotoLibrary::write(png, QStringLiteral("swept"), &error);
    EXPECT_TRUE(race.swept()) << "no save locked its partial file";
    ASSERT_FALSE(saved.isEmpty()) << error.toStdString();
    EXPECT_EQ(readAll(saved), png);
    const QStringList left = QDir(foundation::Paths::picturesDirectory()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QStringLiteral("swept.png")});
}

TEST(PhotoLibrary, SavesTheBytesUnchangedUnderASafeNewName)
{
    const QString pictures = QDir(foundation::Paths::picturesDirectory()).canonicalPath();
    struct Case { const char *suggested; const char *format; const char *expectedName; };
    const Case cases[] = {
        {"1399022400123.jpg", "JPG", "1399022400123.jpg"},
        {"../../etc/passwd", "PNG", "passwd.png"},
        {"my cat (1).gif", "PNG", "my_cat__1_.png"},   // the extension follows the bytes
        {".hidden", "PNG", "image.png"},
        {"", "PNG", "image-2.png"},                    // never over an existing file
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.suggested);
        const QByteArray bytes = picture(c.format);
        QString written, error;
        bool onMain = false;
        sys::PhotoLibrary::writeImageDataToSavedPhotosAlbum(bytes, QString::fromUtf8(c.suggested),
                                                            [&](const QString &path, const QString &e) {
                                                                written = path.isEmpty() ? QStringLiteral("-") : path;
                                                                error = e;
                                                                onMain = QThread::currentThread() == QCoreApplication::instance()->thread();
                                                            });
        ASSERT_EVENTUALLY(!written.isEmpty());
        EXPECT_TRUE(onMain);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(QFileInfo(written).fileName(), QString::fromUtf8(c.expectedName));
        EXPECT_EQ(QFileInfo(written).canonicalPath(), pictures);
        EXPECT_EQ(readAll(written), bytes);
    }

    QString error;
    EXPECT_TRUE(sys::PhotoLibrary::write(QByteArray("<html>not a picture</html>"), QStringLiteral("x.jpg"), &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    QString failed;
    sys::PhotoLibrary::writeImageFileToSavedPhotosAlbum(QStringLiteral("/nonexistent/file.png"), QString(),
                                                        [&](const QString &path, const QString &e) {
                                                            EXPECT_TRUE(path.isEmpty());
                                                            failed = e.isEmpty() ? QStringLiteral("?") : e;
                                                        });
    ASSERT_EVENTUALLY(!failed.isEmpty());
}

namespace {

// A JPEG of its own colour and size: every one differs from every other in bytes.
QByteArray distinctJpeg(int n)
{
    QImage image(300 + n, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + n * 37) % 256, (y * 3 + n * 11) % 256, (x * y + n) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    return bytes;
}

} // namespace

// Saves of pictures that share one name, all at once: each lands whole under a name of its own, none is
// lost, none is mixed with another, and no partial file stays behind.
TEST(PhotoLibrary, SavesOfOneNameAtOnceEachLandWholeUnderTheirOwnName)
{
    const QDir pictures(foundation::Paths::picturesDirectory());
    for (const QString &name : pictures.entryList(QDir::Files | QDir::Hidden))
        QFile::remove(pictures.filePath(name));
    constexpr int kSaves = 24;
    QList<QByteArray> sources;
    for (int n = 0; n < kSaves; ++n)
        sources << distinctJpeg(n);
    QStringList written;
    QStringList errors;
    for (const QByteArray &bytes : std::as_const(sources))
        sys::PhotoLibrary::writeImageDataToSavedPhotosAlbum(bytes, QStringLiteral("image.jpg"),
                                                            [&](const QString &path, const QString &error) {
                                                                if (path.isEmpty())
                                                                    errors << error;
                                                                else
                                                                    written << path;
                                                            });
    ASSERT_EVENTUALLY(written.size() + errors.size() == kSaves);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u',').toStdString();
    EXPECT_EQ(QSet<QString>(written.begin(), written.end()).size(), kSaves);
    QStringList expectedNames{QStringLiteral("image.jpg")};
    for (int n = 2; n <= kSaves; ++n)
        expectedNames << QStringLiteral("image-%1.jpg").arg(n);
    QStringList names = pictures.entryList(QDir::Files | QDir::Hidden);
    names.sort();
    expectedNames.sort();
    EXPECT_EQ(names, expectedNames);
    QList<QByteArray> found;
    for (const QString &path : std::as_const(written))
        found << readAll(path);
    for (const QByteArray &source : std::as_const(sources))
        EXPECT_EQ(found.count(source), 1);
}

// At start, partial files of saves cut off by a kill go; anything else in the folder stays, and so does
// the partial file of a save running now.
TEST(PhotoLibrary, LeftoverPartialFilesOfSavesGoAtTheNextStart)
{
    const QDir pictures(foundation::Paths::picturesDirectory());
    const QString leftover = pictures.filePath(QStringLiteral(".lumaret-save-0b7e9ad20d4e4c1f9a591f1d0d3c2a11.part"));
    const QString running = pictures.filePath(QStringLiteral(".lumaret-save-5d0b1c2e7f7a4b448f0e7e2b8f0c9d33.part"));
    const QStringList others = {pictures.filePath(QStringLiteral(".lumaret-save-notours.part")),
                                pictures.filePath(QStringLiteral(".image.jpg.part")),
                                pictures.filePath(QStringLiteral("lumaret-save-0b7e9ad20d4e4c1f9a591f1d0d3c2a11.part")),
                                pictures.filePath(QStringLiteral("photo.jpg"))};
    for (const QString &path : QStringList{leftover, running} + others) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("partial");
    }
    // A link is never followed nor removed, whatever its name.
    ASSERT_TRUE(QFile::link(leftover, QDir(pictures).filePath(QStringLiteral(".lumaret-save-11111111111111111111111111111111.part"))));
    {
        foundation::FileInUse mark(running);
        sys::PhotoLibrary::removeLeftoverPartialFiles();
        EXPECT_FALSE(QFileInfo::exists(leftover));
        EXPECT_TRUE(QFileInfo::exists(running));
        for (const QString &path : others)
            EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    }
    sys::PhotoLibrary::removeLeftoverPartialFiles();
    EXPECT_FALSE(QFileInfo::exists(running));
    for (const QString &path : others)
        QFile::remove(path);
    QFile::remove(QDir(pictures).filePath(QStringLiteral(".lumaret-save-11111111111111111111111111111111.part")));
}
