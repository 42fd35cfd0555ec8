#include "platform/image/decoded_image.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <limits>
#include <mutex>

namespace image {

namespace {

// Browsers show frames that ask for 10 ms or less at this pace; so do we.
constexpr int DefaultFrameDelayMs = 100;

// Formats the painter draws without converting on every paint.
QImage drawable(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
    }
}

qint64 costOf(const QList<QImage> &frames)
{
    qint64 cost = 0;
    for (const QImage &frame : frames)
        cost += frame.sizeInBytes();
    return cost;
}

} // namespace

DecodedImage::DecodedImage(const QImage &still)
    : DecodedImage(still.isNull() ? QList<QImage>() : QList<QImage>{still}, {0}, 0)
{
}

DecodedImage::DecodedImage(const QList<QImage> &frames, const QList<int> &delaysMs, int loopCount)
{
    auto data = std::make_shared<Data>();
    data->frames = frames;
    data->delays = delaysMs;
    data->delays.resize(frames.size(), DefaultFrameDelayMs);
    data->loopCount = loopCount;
    data->cost = costOf(frames);
    m_data = std::move(data);
}

namespace {

// Qt's readers refuse any picture over their own allocation limit (128 MiB unless raised), far below
// what a valid large photo takes; the caller's bound is checked before reading instead.
void allowAllocationsOf(qint64 bytes)
{
    static std::mutex mutex;
    const int megabytes = int(std::min<qint64>((bytes + (1 << 20) - 1) >> 20, std::numeric_limits<int>::max()));
    std::lock_guard lock(mutex);
    const int current = QImageReader::allocationLimit();
    if (current != 0 && current < megabytes)
        QImageReader::setAllocationLimit(megabytes);
}

} // namespace

DecodedImage DecodedImage::decode(const QByteArray &data, qint64 maxDecodedBytes, QString *error, int maxSide)
{
    allowAllocationsOf(maxDecodedBytes);
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return DecodedImage();
    };
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        return fail(QStringLiteral("not an image"));
    const QSize size = reader.size();
    // Refuse a picture whose announced size alone is over the limit, before allocating anything.
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > maxDecodedBytes)
        return fail(QStringLiteral("image of %1x%2 pixels is too large").arg(size.width()).arg(size.height()));

    QList<QImage> frames;
    QList<int> delays;
    qint64 cost = 0;
    const bool animated = reader.supportsAnimation();
    const bool scaled = !animated && maxSide > 0 && size.isValid() && std::max(size.width(), size.height()) > maxSide;
    if (scaled)
        reader.setScaledSize(size.scaled(QSize(maxSide, maxSide), Qt::KeepAspectRatio));
    while (true) {
        QImage frame;
        if (!reader.read(&frame))
            break;
        frame = drawable(frame);
        cost += frame.sizeInBytes();
        if (cost > maxDecodedBytes)
            return fail(QStringLiteral("decoded image larger than %1 bytes").arg(maxDecodedBytes));
        frames.append(frame);
        const int delay = reader.nextImageDelay();
        delays.append(delay <= 10 ? DefaultFrameDelayMs : delay);
        if (!animated || !reader.canRead())
            break;
    }
    if (frames.isEmpty())
        return fail(reader.errorString());
    if (frames.size() == 1)
        return DecodedImage(frames.first());
    return DecodedImage(frames, delays, reader.loopCount());
}

} // namespace image
