#pragma once

#include "platform/image/image_loader.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>
#include <memory>

namespace imagetest {

// A PNG of one colour.
inline QByteArray png(const QColor &color, int width = 8, int height = 8)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// An animated GIF with one frame per colour (at most four), each shown `delayCs` hundredths of a second,
// looping for ever. Encoded by hand: the code table is cleared every two pixels, so every code fits in
// three bits.
inline QByteArray gif(const QList<QColor> &frameColors, int width, int height, int delayCs)
{
    QByteArray out("GIF89a");
    auto le16 = [&out](int v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    le16(width);
    le16(height);
    out.append(char(0x81)); // global colour table of 4 entries
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < 4; ++i) {
        const QColor c = i < frameColors.size() ? frameColors.at(i) : QColor(Qt::black);
        out.append(char(c.red()));
        out.append(char(c.green()));
        out.append(char(c.blue()));
    }
    out.append(QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
    for (int frame = 0; frame < frameColors.size(); ++frame) {
        out.append(QByteArray("\x21\xF9\x04\x00", 4));
        le16(delayCs);
        out.append('\0');
        out.append('\0');
        out.append(char(0x2C));
        le16(0);
        le16(0);
        le16(width);
        le16(height);
        out.append('\0');
        out.append(char(2)); // minimum code size
        QByteArray data;
        quint32 bits = 0;
        int count = 0;
        auto put = [&](int code) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                data.append(char(bits & 0xff));
                bits >>= 8;
                count -= 8;
            }
        };
        for (int pixel = 0; pixel < width * height; ++pixel) {
            if (pixel % 2 == 0)
                put(4); // clear
            put(frame);
        }
        put(5); // end of information
        if (count > 0)
            data.append(char(bits & 0xff));
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const QByteArray block = data.mid(at, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append('\0');
    }
    out.append(';');
    return out;
}

inline QColor colourAt(const QImage &image)
{
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

// A loader over its own disk folder and HTTP client, talking to a fake board on loopback.
class ImageLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(board.listen());
        config.client = &client;
        config.diskDirectory = QDir(lumaret::test::testHome()).filePath(QStringLiteral("image-cache"));
        loader = std::make_unique<image::ImageLoader>(config);
    }

    // A new loader over the same disk cache, as after a restart of the application.
    void restart(const image::ImageLoader::Config &changed)
    {
        loader.reset();
        loader = std::make_unique<image::ImageLoader>(changed);
    }
    void restart() { restart(config); }

    int gets(const QString &path) const { return board.count("GET", path); }

    lumaret::test::FakeBoard board;
    net::HttpClient client;
    image::ImageLoader::Config config;
    std::unique_ptr<image::ImageLoader> loader;
};

// What one load delivered.
struct Result {
    bool done = false;
    image::DecodedImage image;
    image::ImageSource source = image::ImageSource::Network;
    std::optional<image::LoadError> error;

    image::ImageLoader::Success onSuccess()
    {
        return [this](const image::DecodedImage &i, image::ImageSource s) {
            done = true;
            image = i;
            source = s;
        };
    }
    image::ImageLoader::Failure onFailure()
    {
        return [this](const image::LoadError &e) {
            done = true;
            error = e;
        };
    }
};

} // namespace imagetest
