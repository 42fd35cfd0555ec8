#include "platform/image/decoded_image.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <cmath>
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

// The size a picture of `size` is decoded at to be shown at `shown`: JPEG decodes directly into eighths
// of its size (the smallest number of eighths that is not below `shown`; Qt then scales that), every
// other format decodes the whole picture first.
QSize decodingSize(const QByteArray &format, const QSize &size, const QSize &shown)
{
    if (format != "jpeg" || shown.isEmpty())
        return size;
    const double factor = std::min(double(size.width()) / shown.width(), double(size.height()) / shown.height());
    const int eighths = std::clamp(int(std::ceil(8 / factor)), 1, 8);
    return QSize(int((qint64(size.width()) * eighths + 7) / 8), int((qint64(size.height()) * eighths + 7) / 8));
}

} // namespace

DecodedImage DecodedImage::decode(const QByteArray &data, qint64 maxDecodedBytes, QString *error, int maxSide,
                                  const QSize &fill)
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
    // The size it will be shown at comes first. A still picture to fill a view is the middle of it in the
    // view's shape (JPEG decodes those pixels only), scaled to the view's pixels; one larger than
    // `maxSide` is decoded scaled down to it.
    const bool animated = reader.supportsAnimation();
    const QSize cut = !animated && size.isValid() && !fill.isEmpty() ? fill.scaled(size, Qt::KeepAspectRatio) : QSize();
    const bool filling = !cut.isEmpty();
    const bool bounded = !filling && !animated && maxSide > 0 && size.isValid() && std::max(size.width(), size.height()) > maxSide;
    const QSize shown = filling ? fill : bounded ? size.scaled(QSize(maxSide, maxSide), Qt::KeepAspectRatio) : size;
    // Refuse, before allocating anything, only a picture whose decoding at that size is over the limit.
    const QSize decoded = filling ? (reader.format() == "jpeg" ? cut : size)
                        : bounded ? decodingSize(reader.format(), size, shown)
                                  : size;
    if (decoded.isValid() && qint64(decoded.width()) * decoded.height() * 4 > maxDecodedBytes)
        return fail(QStringLiteral("image of %1x%2 pixels is too large").arg(size.width()).arg(size.height()));

    QList<QImage> frames;
    QList<int> delays;
    qint64 cost = 0;
    if (filling)
        reader.setClipRect(QRect(QPoint((size.width() - cut.width()) / 2, (size.height() - cut.height()) / 2), cut));
    if (filling || bounded)
        reader.setScaledSize(shown);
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
