#include "request_support.h"

#include "posting/KVRImageMetadata.h"

#include <QImageReader>

using namespace postingtest;

namespace {

QImage decoded(const QByteArray &bytes, QImageIOHandler::Transformations *transformation = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    if (transformation)
        *transformation = reader.transformation();
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

QByteArray segment(quint8 marker, const QByteArray &payload)
{
    QByteArray s;
    s += char(0xff);
    s += char(marker);
    const int length = int(payload.size()) + 2;
    s += char(length >> 8);
    s += char(length & 0xff);
    return s + payload;
}

// An EXIF block (big-endian TIFF) with the orientation, a camera model and a GPS pointer: what a phone writes.
QByteArray exifPayload(quint16 orientation)
{
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8);
    tiff += QByteArray("\0\x02", 2);
    tiff += QByteArray("\x01\x12\0\x03\0\0\0\x01", 8) + char(0) + char(orientation) + QByteArray(2, 0);
    tiff += QByteArray("\x01\x10\0\x02\0\0\0\x0c\0\0\0\x26", 12);   // Model, ASCII, 12 bytes at 38
    tiff += QByteArray(4, 0);
    tiff += QByteArray("SecretPhone\0", 12);
    return QByteArray("Exif\0\0", 6) + tiff + QByteArray("GPS 51.5007N 0.1246W", 20);
}

QByteArray jpegWithMetadata(quint16 orientation)
{
    QImage image(40, 30, QImage::Format_RGB32);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, qRgb(x * 6, y * 8, 128));
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    // After SOI and the JFIF header: EXIF, XMP and a comment, as cameras and editors add them.
    const qsizetype afterApp0 = 2 + 2 + ((quint8(plain[4]) << 8) | quint8(plain[5]));
    const QByteArray metadata = segment(0xe1, exifPayload(orientation))
        + segment(0xe1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta>SecretPlace</x:xmpmeta>")
        + segment(0xed, "Photoshop 3.0\0SecretCaption") + segment(0xfe, "SecretComment");
    return plain.left(afterApp0) + metadata + plain.mid(afterApp0);
}

TEST(ImageMetadata, JpegLosesItsMetadataButKeepsEveryPixelAndItsOrientation)
{
    for (const quint16 orientation : {quint16(1), quint16(6)}) {
        SCOPED_TRACE(orientation);
        const QByteArray original = jpegWithMetadata(orientation);
        QImageIOHandler::Transformations before;
        const QImage originalPixels = decoded(original, &before);
        ASSERT_FALSE(originalPixels.isNull());
        bool ok = false;
        const QByteArray stripped = KVRImageMetadata::dataWithoutMetadata(original, "JPG", &ok);
        EXPECT_TRUE(ok);
        for (const char *secret : {"SecretPhone", "GPS", "SecretPlace", "SecretCaption", "SecretComment"})
            EXPECT_FALSE(stripped.contains(secret)) << secret;
        EXPECT_TRUE(stripped.startsWith(QByteArray("\xff\xd8\xff\xe0", 4))) << "the JFIF header stays first";
        QImageIOHandler::Transformations after;
        EXPECT_EQ(decoded(stripped, &after), originalPixels);
        EXPECT_EQ(after, before);
        EXPECT_LT(stripped.size(), original.size());
    }
}

TEST(ImageMetadata, PngAndGifLoseTextAndCommentsButKeepTheirPictures)
{
    QImage image(12, 9, QImage::Format_ARGB32);
    image.fill(qRgba(10, 200, 30, 180));
    image.setText("Comment", "SecretText");
    image.setText("Location", QString::fromUtf8("Secret Ünïcode place"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    ASSERT_TRUE(png.contains("SecretText"));

    // A 2x1 GIF with an animation loop, a comment and an XMP application block.
    QByteArray gif("GIF89a\x02\0\x01\0\x80\0\0", 13);
    gif += QByteArray("\xff\0\0\0\0\xff", 6);                                      // two colours
    gif += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\0\0\0", 19);
    gif += QByteArray("\x21\xfe\x0dSecretComment\0", 17);
    gif += QByteArray("\x21\xff\x0bXMP DataXMP\x0bSecretPlace\0", 27);
    gif += QByteArray("\x2c\0\0\0\0\x02\0\x01\0\0\x02\x02\x44\x0a\0\x3b", 16);

    for (const auto &[bytes, extension] : {std::pair{png, QString("png")}, std::pair{gif, QString("gif")}}) {
        SCOPED_TRACE(extension.toStdString());
        const QImage before = decoded(bytes);
        ASSERT_FALSE(before.isNull());
        bool ok = false;
        const QByteArray stripped = KVRImageMetadata::dataWithoutMetadata(bytes, extension, &ok);
        EXPECT_TRUE(ok);
        for (const char *secret : {"SecretText", "Secret", "XMP"})
            EXPECT_FALSE(stripped.contains(secret)) << secret;
        EXPECT_EQ(decoded(stripped), before);
    }
    EXPECT_TRUE(KVRImageMetadata::dataWithoutMetadata(gif, "gif").contains("NETSCAPE2.0"));
}

TEST(ImageMetadata, FilesItCannotReadPassUnchanged)
{
    const QByteArray cases[] = {QByteArray("\xff\xd8\xff\xe1\x7f", 5), QByteArray("\x89PNG\r\n\x1a\n\0\0", 10),
                                QByteArray("GIF89a"), QByteArray("\x1a\x45\xdf\xa3 webm"), QByteArray()};
    for (const QByteArray &bytes : cases) {
        bool ok = true;
        EXPECT_EQ(KVRImageMetadata::dataWithoutMetadata(bytes, "jpg", &ok), bytes);
        EXPECT_FALSE(ok);
    }
    for (const char *e : {"jpg", "JPEG", ".png", "gif"})
        EXPECT_TRUE(KVRImageMetadata::isStrippableExtension(e)) << e;
    for (const char *e : {"webm", "bmp", ""})
        EXPECT_FALSE(KVRImageMetadata::isStrippableExtension(e)) << e;
}

TEST_F(PostRequestTest, TheRemoveMetadataSettingDecidesWhatThePostedImageCarries)
{
    const QByteArray photo = jpegWithMetadata(6);
    KVRPostContent content = reply("a photo");
    content.fileData = photo;
    content.fileExtension = "JPG";
    content.fileMimeType = "image/jpeg";

    setBoolSetting(KVRSettingKey::RemoveMetadata, true);
    ASSERT_TRUE(post(content, QString(), false));
    setBoolSetting(KVRSettingKey::RemoveMetadata, false);
    ASSERT_TRUE(post(content, QString(), false));
    ASSERT_EQ(posts().size(), 2);

    const QByteArray sentStripped = posts().at(0).formPart("upfile")->value;
    EXPECT_FALSE(sentStripped.contains("SecretPhone"));
    EXPECT_FALSE(sentStripped.contains("GPS"));
    EXPECT_EQ(decoded(sentStripped), decoded(photo));
    EXPECT_EQ(posts().at(1).formPart("upfile")->value, photo);
}

} // namespace
