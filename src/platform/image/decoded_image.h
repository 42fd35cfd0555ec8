#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>
#include <memory>

namespace image {

// A decoded picture: one frame for a still image, several with their display times for an animation.
// Immutable and cheap to copy (the frames are shared), so it can be handed between threads and kept in
// the memory cache while views show it.
class DecodedImage
{
public:
    DecodedImage() = default;
    explicit DecodedImage(const QImage &still);
    // `delaysMs` holds one display time per frame; `loopCount` -1 loops for ever.
    DecodedImage(const QList<QImage> &frames, const QList<int> &delaysMs, int loopCount);

    bool isNull() const { return !m_data || m_data->frames.isEmpty(); }
    // The first frame: what a view shows when it does not animate.
    QImage image() const { return isNull() ? QImage() : m_data->frames.first(); }
    bool isAnimated() const { return !isNull() && m_data->frames.size() > 1; }
    qsizetype frameCount() const { return m_data ? m_data->frames.size() : 0; }
    QList<QImage> frames() const { return m_data ? m_data->frames : QList<QImage>(); }
    QList<int> frameDelaysMs() const { return m_data ? m_data->delays : QList<int>(); }
    int loopCount() const { return m_data ? m_data->loopCount : 0; }
    // Bytes the decoded pixels occupy: what the memory cache's budget counts.
    qint64 byteCost() const { return m_data ? m_data->cost : 0; }
    // Whether another DecodedImage shares these frames (a photo or a playing animation holds them).
    bool isSharedWithOthers() const { return m_data && m_data.use_count() > 1; }

    // Decodes image data (any format Qt reads; every frame of an animated GIF). Refuses, with a message
    // in `error`, data that is no image or that would take more than `maxDecodedBytes` once decoded.
    // A still picture with a side longer than `maxSide` (0: no bound) is decoded scaled down to fit it,
    // by the format's own reduced decoding where it has one (JPEG). With a valid `fill`, a still picture is
    // instead decoded scaled to cover that many pixels and cut to them (centred), as a view filled with it
    // shows it: the whole picture is never in memory at once.
    static DecodedImage decode(const QByteArray &data, qint64 maxDecodedBytes, QString *error = nullptr,
                               int maxSide = 0, const QSize &fill = QSize());

private:
    struct Data {
        QList<QImage> frames;
        QList<int> delays;
        int loopCount = -1;
        qint64 cost = 0;
    };
    std::shared_ptr<const Data> m_data;
};

} // namespace image
