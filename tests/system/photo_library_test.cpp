// The Pictures folder as the saved-photos album: bytes copied unchanged, names made safe and kept in the
// folder, nothing overwritten, data that is no picture refused; answers on the main thread.
#include "support/test_app.h"

#include "platform/foundation/paths.h"
#include "platform/system/photo_library.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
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
