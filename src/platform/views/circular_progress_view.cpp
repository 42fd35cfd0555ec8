/*
 * Draws a progress ring from cached images. drawTrack strokes the full circle once per size,
 * scale, thickness and colour. drawRing paints the filled arc on a copy of that track. paintRing
 * caches each finished ring under a key holding everything that changes its pixels, and draws from
 * that cache. The view keeps the target progress and the progress displayed. setProgress either
 * moves the displayed value at once or sweeps it with one reused animation that repaints at each
 * step. paintEvent settles the colours and calls paintRing, which other views may also call.
 */
#include "platform/views/circular_progress_view.h"

#include "platform/ui/animation.h"

#include <QCache>
#include <QPainter>
#include <QVariantAnimation>
#include <algorithm>

namespace views {

namespace {

// Rings drawn once, by size, scale, thickness, colours and arc: a grid of loading cells shows dozens of
// identical rings, and stroking an antialiased circle for each on every repaint costs a frame.
QCache<QString, QImage> &ringCache()
{
    // Each ring is inserted at the default cost of 1, so the cache holds up to 64, dropping the
    // least recently used. The cache owns and deletes them.
    static QCache<QString, QImage> cache(64);
    return cache;
}

// The whole circle the arc runs over, which stays the same while the arc grows: stroked once per size and
// colour, not for every step of the progress.
QImage drawTrack(const QSize &size, qreal dpr, qreal thickness, const QColor &track)
{
    static QCache<QString, QImage> tracks(8);
    // The scale is part of the key because the image's pixel size depends on it.
    const QString key = QStringLiteral("%1x%2@%3/%4/%5")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr)
                            .arg(thickness)
                            .arg(quint64(track.rgba64()));
    if (const QImage *kept = tracks.object(key))
        return *kept;
    // A 37x37 ring at scale 2 is a 74x74-pixel image drawn in 37x37 logical units.
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    // The pen is centred on the circle, so one thickness is taken off. For example, 37 wide with
    // thickness 4 gives side 33 at (2, 2), and the stroke covers 0 to 37.
    const qreal side = std::min(size.width(), size.height()) - thickness;
    if (side > 0) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(track, thickness));
        painter.drawEllipse(QRectF(QPointF((size.width() - side) / 2, (size.height() - side) / 2), QSizeF(side, side)));
    }
    tracks.insert(key, new QImage(image));
    return image;
}

QImage drawRing(const QSize &size, qreal dpr, qreal thickness, const QColor &track, const QColor &fill, double displayed)
{
    // Painting on this copy detaches it from the cached track, which stays bare.
    QImage image = drawTrack(size, dpr, thickness, track);
    const qreal side = std::min(size.width(), size.height()) - thickness;
    if (side <= 0 || displayed <= 0)
        return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(QPointF((size.width() - side) / 2, (size.height() - side) / 2), QSizeF(side, side));
    QPen pen(fill, thickness);
    // A flat cap ends the arc at its angle, where the default square cap would run half a
    // thickness past it.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    // Qt's angles run counter-clockwise from three o'clock, in 16ths of a degree.
    painter.drawArc(ring, 90 * 16, -int(displayed * 360 * 16));
    return image;
}

} // namespace

CircularProgressView::CircularProgressView(QWidget *parent)
    : ui::View(parent)
{
}

CircularProgressView::CircularProgressView(const QRectF &frame, QWidget *parent)
    : ui::View(frame, parent)
{
}

void CircularProgressView::setProgress(double progress, bool animated)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
    // The sweep is stopped first, so a restart begins from wherever the ring currently stands.
    if (m_animation)
        m_animation->stop();
    if (!animated || !ui::areAnimationsEnabled()) {
        m_displayed = m_progress;
        update();
        return;
    }
    // One animation is made and connected once, then retargeted for each change.
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(200);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_displayed = v.toDouble();
            update();
        });
    }
    // Starting from the displayed value keeps a change made in mid-sweep continuous.
    m_animation->setStartValue(m_displayed);
    m_animation->setEndValue(m_progress);
    m_animation->start();
}

void CircularProgressView::setProgressTintColor(const QColor &c)
{
    m_progressTint = c;
    update();
}

void CircularProgressView::setTrackTintColor(const QColor &c)
{
    m_trackTint = c;
    update();
}

void CircularProgressView::setThickness(qreal points)
{
    // Thickness is kept at 1 or more.
    m_thickness = std::max<qreal>(1, points);
    update();
}

QSizeF CircularProgressView::sizeThatFits(const QSizeF &) const
{
    return QSizeF(37, 37);
}

void CircularProgressView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBackground(painter);

    QColor fill = m_progressTint.isValid() ? m_progressTint : tintColor();
    QColor track = m_trackTint;
    if (!track.isValid()) {
        track = fill;
        // An opaque fill gives a track at about 0.33 alpha.
        track.setAlphaF(fill.alphaF() / 3);
    }
    paintRing(painter, QRectF(QPointF(0, 0), QSizeF(size())), devicePixelRatioF(), m_thickness, track, fill, m_displayed);
}

void CircularProgressView::paintRing(QPainter &painter, const QRectF &rect, qreal dpr, qreal thickness, const QColor &track,
                                     const QColor &fill, double progress)
{
    const QSize size = rect.size().toSize();
    // This is the same test drawTrack and drawRing make: a ring with no room is not drawn or
    // cached.
    if (std::min(size.width(), size.height()) - thickness <= 0)
        return;
    // The arc as drawn: a 16th of a degree is the finest step drawArc takes.
    const int arc = int(progress * 360 * 16);
    const QString key = QStringLiteral("%1x%2@%3/%4/%5/%6/%7")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr)
                            .arg(thickness)
                            .arg(quint64(track.rgba64()))
                            .arg(quint64(fill.rgba64()))
                            .arg(arc);
    if (const QImage *ring = ringCache().object(key)) {
        painter.drawImage(rect.topLeft(), *ring);
        return;
    }
    const QImage ring = drawRing(size, dpr, thickness, track, fill, progress);
    painter.drawImage(rect.topLeft(), ring);
    // The cache keeps its own copy.
    ringCache().insert(key, new QImage(ring));
}

} // namespace views
