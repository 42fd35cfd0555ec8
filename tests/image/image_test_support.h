#pragma once

#include "platform/image/image_loader.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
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

// A baseline JPEG of one colour and any size, encoded by hand without a picture of that size in memory:
// every 8x8 block of the three components (no subsampling, quantisers of 1) holds only its DC value,
// which is the colour's for the first block and unchanged after, so each later block is two bits.
inline QByteArray flatJpeg(const QColor &colour, int width, int height)
{
    QByteArray out;
    auto byte = [&out](int v) { out.append(char(v & 0xff)); };
    auto be16 = [&](int v) { byte(v >> 8); byte(v); };
    auto marker = [&](int m, int length) { byte(0xff); byte(m); be16(length); };
    // The first block's DC difference per component: eight times the level shifted to zero.
    const double r = colour.red(), g = colour.green(), b = colour.blue();
    const double levels[3] = {0.299 * r + 0.587 * g + 0.114 * b, 128 - 0.168736 * r - 0.331264 * g + 0.5 * b,
                              128 + 0.5 * r - 0.418688 * g - 0.081312 * b};
    int dc[3], category[3];
    for (int c = 0; c < 3; ++c) {
        dc[c] = 8 * (qBound(0, qRound(levels[c]), 255) - 128);
        int magnitude = std::abs(dc[c]);
        category[c] = 0;
        while (magnitude) {
            ++category[c];
            magnitude >>= 1;
        }
    }
    // DC codes: category 0 is "0"; the others' categories get three-bit codes from "100" on.
    QList<int> others;
    for (const int c : category)
        if (c && !others.contains(c))
            others << c;
    std::sort(others.begin(), others.end());

    byte(0xff); byte(0xd8);
    marker(0xe0, 16);
    out.append("JFIF", 5);
    byte(1); byte(1); byte(0); be16(1); be16(1); byte(0); byte(0);
    marker(0xdb, 67);
    byte(0);
    for (int i = 0; i < 64; ++i)
        byte(1);
    marker(0xc0, 17);
    byte(8); be16(height); be16(width); byte(3);
    for (int c = 1; c <= 3; ++c) {
        byte(c); byte(0x11); byte(0);
    }
    marker(0xc4, 19 + 1 + int(others.size()));
    byte(0x00);
    for (int length = 1; length <= 16; ++length)
        byte(length == 1 ? 1 : length == 3 ? int(others.size()) : 0);
    byte(0);
    for (const int c : others)
        byte(c);
    marker(0xc4, 20);
    byte(0x10);
    for (int length = 1; length <= 16; ++length)
        byte(length == 1 ? 1 : 0);
    byte(0x00);   // end of block, code "0"
    marker(0xda, 12);
    byte(3);
    for (int c = 1; c <= 3; ++c) {
        byte(c); byte(0x00);
    }
    byte(0); byte(63); byte(0);

    QByteArray scan;
    quint32 bits = 0;
    int count = 0;
    auto put = [&](quint32 value, int length) {
        for (int i = length - 1; i >= 0; --i) {
            bits = (bits << 1) | ((value >> i) & 1);
            if (++count == 8) {
                scan.append(char(bits));
                if (bits == 0xff)
                    scan.append('\0');
                bits = 0;
                count = 0;
            }
        }
    };
    for (int c = 0; c < 3; ++c) {
        if (category[c]) {
            put(4 + quint32(others.indexOf(category[c])), 3);
            put(quint32(dc[c] >= 0 ? dc[c] : dc[c] + (1 << category[c]) - 1), category[c]);
        } else {
            put(0, 1);
        }
        put(0, 1);
    }
    // Every later block: no change of DC ("0"), end of block ("0"); six zero bits a unit of three blocks.
    const qint64 later = qint64((width + 7) / 8) * ((height + 7) / 8) - 1;
    qint64 zeroBits = later * 6;
    while (count && zeroBits) {
        put(0, 1);
        --zeroBits;
    }
    scan.append(QByteArray(qsizetype(zeroBits / 8), '\0'));
    put(0, int(zeroBits % 8));
    if (count)
        put((1u << (8 - count)) - 1, 8 - count);
    out.append(scan);
    byte(0xff); byte(0xd9);
    return out;
}

inline QColor colourAt(const QImage &image)
{
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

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

    // Loads and waits for the end; answers what was delivered.
    Result loadNow(const image::ImageRequest &request)
    {
        Result r;
        loader->load(request, r.onSuccess(), r.onFailure());
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return r.done; }));
        return r;
    }

    lumaret::test::FakeBoard board;
    net::HttpClient client;
    image::ImageLoader::Config config;
    std::unique_ptr<image::ImageLoader> loader;
};

} // namespace imagetest
