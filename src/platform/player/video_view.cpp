/*
 * Paints the frame sink's newest picture into a view and measures each paint. geometryFor picks
 * the cropped part of the frame and its letterboxed place in the view, and aboutCentre turns and
 * zooms that place about the view's centre. drawPicture fills black only where the picture does
 * not land. paintEvent and renderedRegion both draw through drawPicture, so a snapshot matches the
 * screen. setFrameSink turns the sink's ready callback into a queued repaint on the main thread.
 */
#include "platform/player/video_view.h"

#include "platform/player/frame_sink.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QRegion>

#include <ctime>

namespace player {

namespace {
// Counts only the CPU time this thread used, so waiting or being preempted does not count.
qint64 threadCpuNanoseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}
} // namespace

VideoView::VideoView(QWidget *parent)
    : ui::View(parent)
{
    setBackgroundColor(Qt::black);
    // Every paint covers the whole rect, with the picture plus black or with black alone, so Qt
    // need not clear it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoView::VideoView(const QRectF &frame, QWidget *parent)
    : VideoView(parent)
{
    setFrame(frame);
}

VideoView::~VideoView()
{
    // Clears the callback so the sink stops posting repaints for a view that is going away.
    if (m_sink)
        m_sink->setFrameReady({});
}

void VideoView::setFrameSink(std::shared_ptr<FrameSink> sink)
{
    if (m_sink == sink)
        return;
    // The old sink must stop asking this view for repaints before the new one is wired.
    if (m_sink)
        m_sink->setFrameReady({});
    m_sink = std::move(sink);
    if (m_sink) {
        // The callback runs on the decoder thread and can outlive the view, so the queued lambda
        // checks the guarded pointer again on the main thread.
        QPointer<VideoView> self(this);
        // Decoder thread: ask the main thread for one repaint; the sink sends no more until it is taken.
        m_sink->setFrameReady([self] {
            QMetaObject::invokeMethod(self.data(), [self] { if (self) self->update(); }, Qt::QueuedConnection);
        });
    }
    // Repaints at once: with no sink the view goes black, and a new sink shows its current
    // picture.
    update();
}

void VideoView::setVideoTransform(const QTransform &transform)
{
    m_transform = transform;
    update();
}

void VideoView::setAspectRatio(const QString &ratio)
{
    m_aspect = ratio;
    update();
}

void VideoView::setCropGeometry(const QString &ratio)
{
    m_crop = ratio;
    update();
}

double VideoView::parseRatio(const QString &text)
{
    // Example: "16:9" gives about 1.78, while "16", "a:9", "0:9" and "16:9:1" all give 0.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return 0;
    bool okW = false, okH = false;
    const double w = parts[0].trimmed().toDouble(&okW);
    const double h = parts[1].trimmed().toDouble(&okH);
    // The negated comparisons also reject NaN, which plain w <= 0 would let through.
    if (!okW || !okH || !(w > 0) || !(h > 0))
        return 0;
    return w / h;
}

VideoView::Geometry VideoView::geometryFor(const QSize &frame, const QSizeF &view, const QString &aspectRatio,
                                           const QString &cropGeometry, double pixelAspect)
{
    Geometry g;
    if (frame.isEmpty() || view.isEmpty())
        return g;
    QRectF source(QPointF(0, 0), QSizeF(frame));
    // Example: a 1920x1080 frame (1.78) cropped "4:3" (1.33) keeps 1440x1080, starting at x 240.
    if (const double crop = parseRatio(cropGeometry); crop > 0) {
        const double own = source.width() / source.height();
        // A crop wider than the frame keeps the full width and trims the height instead, centred
        // vertically.
        QSizeF kept = crop > own ? QSizeF(source.width(), source.width() / crop)
                                 : QSizeF(source.height() * crop, source.height());
        source = QRectF(QPointF((frame.width() - kept.width()) / 2, (frame.height() - kept.height()) / 2), kept);
    }
    g.source = source;
    double ratio = parseRatio(aspectRatio);
    // With no valid aspect text, the source's ratio is widened by the pixel aspect: 720x576 with
    // 16/15 gives 1.33. A pixel aspect of 0 or less counts as 1.
    if (!(ratio > 0))
        ratio = source.width() * (pixelAspect > 0 ? pixelAspect : 1) / source.height();
    // Fits by width first, then by height if that is too tall: 4:3 in a 1920x1080 view becomes
    // 1440x1080 at x 240.
    QSizeF target(view.width(), view.width() / ratio);
    if (target.height() > view.height())
        target = QSizeF(view.height() * ratio, view.height());
    g.target = QRectF(QPointF((view.width() - target.width()) / 2, (view.height() - target.height()) / 2), target);
    return g;
}

QTransform VideoView::aboutCentre() const
{
    const QPointF c(width() / 2.0, height() / 2.0);
    // Moves the centre to the origin, applies m_transform, then moves it back, so rotation and
    // zoom pivot on the view's centre.
    return QTransform::fromTranslate(-c.x(), -c.y()) * m_transform * QTransform::fromTranslate(c.x(), c.y());
}

QSize VideoView::videoSize() const
{
    return m_sink ? m_sink->frameSize() : QSize();
}

bool VideoView::hasPicture() const
{
    return !videoSize().isEmpty();
}

QRectF VideoView::displayedVideoRect() const
{
    // Same geometry as drawPicture, but built from the sink's frame size and pixel aspect rather
    // than a frame in hand.
    const Geometry g = geometryFor(videoSize(), QSizeF(size()), m_aspect, m_crop, m_sink ? m_sink->pixelAspect() : 1);
    if (g.target.isEmpty())
        return QRectF();
    return aboutCentre().mapRect(g.target);
}

void VideoView::resetPaintStatistics()
{
    m_framesPainted = 0;
    m_worstPaintNs = m_worstPaintCpuNs = m_totalPaintNs = 0;
    m_paints = 0;
}

bool VideoView::drawPicture(QPainter &painter, const QRect &area, const QImage &frame, double pixelAspect) const
{
    if (frame.isNull())
        return false;
    // The geometry uses the whole view's size, not `area`, so a region render places the picture
    // exactly where the screen does.
    const Geometry g = geometryFor(frame.size(), QSizeF(size()), m_aspect, m_crop, pixelAspect);
    if (g.target.isEmpty())
        return false;
    const QTransform transform = aboutCentre();
    // Black only around the picture: filling the whole view first writes every pixel twice, a third of
    // a 720p paint. A picture turned by other than quarter turns (mid-animation) leaves corners that are
    // not a rectangle, so then the whole area is filled.
    const bool rectilinear = transform.type() <= QTransform::TxScale
        || (qFuzzyIsNull(transform.m11()) && qFuzzyIsNull(transform.m22()));
    if (rectilinear) {
        const QRect covered = transform.mapRect(g.target).toAlignedRect().intersected(area);
        // Edge pixels the picture only partly covers stay black underneath.
        for (const QRect &r : QRegion(area).subtracted(QRegion(covered.adjusted(1, 1, -1, -1))))
            painter.fillRect(r, Qt::black);
    } else {
        painter.fillRect(area, Qt::black);
    }
    // Combines with the painter's existing transform, so renderedRegion's scale and offset still
    // apply.
    painter.setTransform(transform, true);
    // Scaled without filtering: a smoothed 720p picture costs several milliseconds a frame.
    painter.drawImage(g.target, frame, g.source);
    return true;
}

QImage VideoView::renderedRegion(const QRect &region, qreal scale) const
{
    // Example: a 200x50 region at scale 0.5 gives a 100x25 image.
    const QSize size = (QSizeF(region.size()) * scale).toSize();
    if (!m_sink || size.isEmpty())
        return QImage();
    QImage out;
    m_sink->withShownFrame([&](const QImage &frame, double pixelAspect) {
        if (frame.isNull())
            return;
        out = QImage(size, QImage::Format_RGB32);
        QPainter painter(&out);
        painter.scale(scale, scale);
        // Scale and offset together put the region's top-left at the image's origin, in scaled
        // pixels.
        painter.translate(-region.topLeft());
        // Shrinking a lot: filtering keeps the colours of the whole area, not of a few sampled pixels.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!drawPicture(painter, region, frame, pixelAspect))
            out = QImage();
    });
    return out;
}

void VideoView::paintEvent(QPaintEvent *)
{
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuStart = threadCpuNanoseconds();
    QPainter painter(this);
    bool fresh = false;
    bool drawn = false;
    if (m_sink) {
        // The returned flag says whether this frame had not been painted before; only such paints
        // add to framesPainted.
        fresh = m_sink->withNewestFrame([&](const QImage &frame, double pixelAspect) {
            drawn = drawPicture(painter, rect(), frame, pixelAspect);
        });
    }
    if (!drawn) {
        // Nothing was drawn (no sink, no frame, or an empty target), so the whole view goes black
        // in the widget's own coordinates.
        painter.resetTransform();
        painter.fillRect(rect(), Qt::black);
    }
    // Ends painting before the clock is read, so the painter's finishing work counts in the
    // paint's time.
    painter.end();
    const qint64 spent = clock.nsecsElapsed();
    if (fresh)
        ++m_framesPainted;
    ++m_paints;
    m_totalPaintNs += spent;
    m_worstPaintNs = std::max(m_worstPaintNs, spent);
    m_worstPaintCpuNs = std::max(m_worstPaintCpuNs, threadCpuNanoseconds() - cpuStart);
}

} // namespace player
