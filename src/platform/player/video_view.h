#pragma once

#include "platform/ui/view.h"

#include <QTransform>
#include <memory>

namespace player {

class FrameSink;

// The surface a media player draws into: the newest decoded picture, cropped and shaped by the
// player's crop geometry and aspect ratio, fitted into the view on black, then turned and zoomed by the
// view's own transform about its centre. All of it is our drawing, so it is the same headless.
class VideoView : public ui::View
{
    Q_OBJECT
public:
    explicit VideoView(QWidget *parent = nullptr);
    explicit VideoView(const QRectF &frame, QWidget *parent = nullptr);
    ~VideoView() override;

    // Rotation and zoom of the picture about the view's centre (identity at start).
    QTransform videoTransform() const { return m_transform; }
    void setVideoTransform(const QTransform &transform);

    // Ratio texts such as "16:9" or "2.21:1"; empty for none. Set by the media player.
    void setAspectRatio(const QString &ratio);
    void setCropGeometry(const QString &ratio);
    QString aspectRatio() const { return m_aspect; }
    QString cropGeometry() const { return m_crop; }

    // The region of the picture shown and where it lands in the view before the transform.
    struct Geometry {
        QRectF source;
        QRectF target;
    };
    static Geometry geometryFor(const QSize &frame, const QSizeF &view, const QString &aspectRatio,
                                const QString &cropGeometry, double pixelAspect = 1);
    // A ratio text as a number; 0 when it is not "W:H" with two positive numbers.
    static double parseRatio(const QString &text);

    // Where the picture is drawn now, transform included (empty before the first picture).
    QRectF displayedVideoRect() const;
    QSize videoSize() const;
    bool hasPicture() const;

    // The area `region` (in the view's coordinates) of what the view shows now, drawn at `scale`: for
    // bars that blur what lies under them. Null before the first picture.
    QImage renderedRegion(const QRect &region, qreal scale) const;

    // Measurements for benchmarks: paints that showed a new picture, the slowest paint (wall clock and
    // the main thread's own CPU time, which a loaded machine does not inflate) and all paints' total.
    quint64 framesPainted() const { return m_framesPainted; }
    qint64 worstPaintNanoseconds() const { return m_worstPaintNs; }
    qint64 worstPaintCpuNanoseconds() const { return m_worstPaintCpuNs; }
    qint64 totalPaintNanoseconds() const { return m_totalPaintNs; }
    quint64 paints() const { return m_paints; }
    void resetPaintStatistics();

    // The media player connects its pictures here (main thread).
    void setFrameSink(std::shared_ptr<FrameSink> sink);
    std::shared_ptr<FrameSink> frameSink() const { return m_sink; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTransform aboutCentre() const;
    // Paints `frame` as the view shows it; answers whether anything of it was drawn.
    bool drawPicture(QPainter &painter, const QRect &area, const QImage &frame, double pixelAspect) const;

    std::shared_ptr<FrameSink> m_sink;
    QTransform m_transform;
    QString m_aspect;
    QString m_crop;
    quint64 m_framesPainted = 0;
    qint64 m_worstPaintNs = 0;
    qint64 m_worstPaintCpuNs = 0;
    qint64 m_totalPaintNs = 0;
    quint64 m_paints = 0;
};

} // namespace player
