/*
 * Turns mouse and gesture events on a photo page into tap counts, drags and pinches, and draws
 * large pictures from a copy scaled on a worker thread. Both view classes pass every event to
 * their own QZTapCounter first, and only events it refuses reach the base view. A left press that
 * moves more than 6 pixels becomes a drag of the enclosing scroll view. A release without a drag
 * becomes a tap numbered 1 to 3. A zoom gesture goes to the enclosing zooming view. The image view
 * runs one scaling job at a time and drops its result if the picture changed meanwhile.
 */
#include "media/QZTapDetectingViews.h"

#include "platform/image/view_loading.h"
#include "platform/ui/zooming_scroll_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Pictures of at least this many pixels are scaled down off the main thread.
constexpr qint64 ScaleOffThreadPixels = 1000 * 1000;

// Starts at the parent, not at the widget itself, and returns the nearest zooming view above it,
// or null.
ui::ZoomingScrollView *enclosingZoomingView(const QWidget *w)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *z = qobject_cast<ui::ZoomingScrollView *>(p))
            return z;
    return nullptr;
}

} // namespace

bool QZTapCounter::handle(QWidget *widget, QEvent *event, const std::function<void(int, const QPointF &)> &tapped)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // A double-click is handled as a plain press, so this counter, not Qt, decides the tap count.
    case QEvent::MouseButtonDblClick: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton)
            return false;
        m_pressed = true;
        m_dragging = false;
        m_pressGlobal = e->globalPosition();
        e->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_pressed || !(e->buttons() & Qt::LeftButton))
            return false;
        ui::ScrollView *scroll = ui::ScrollView::enclosingScrollView(widget);
        // A drag starts once the Manhattan distance passes 6 pixels. With no scroll view above, no
        // drag ever starts, so the release still counts as a tap however far the pointer went.
        if (!m_dragging && (e->globalPosition() - m_pressGlobal).manhattanLength() > 6 && scroll) {
            m_dragging = true;
            scroll->beginDrag(m_pressGlobal);
        }
        if (m_dragging && scroll)
            scroll->continueDrag(e->globalPosition());
        // Moves during a press are taken even when no drag has begun.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (!m_pressed || e->button() != Qt::LeftButton)
            return false;
        m_pressed = false;
        // A release that ends a drag produces no tap.
        if (m_dragging) {
            m_dragging = false;
            if (ui::ScrollView *scroll = ui::ScrollView::enclosingScrollView(widget))
                scroll->endDrag();
            return true;
        }
        const QPointF at = e->position();
        // A tap follows the last one when it comes within the system double-click interval and
        // less than 12 Manhattan pixels away. Four quick clicks give 1, 2, 3, 3 because of the
        // cap, while a slow or distant click restarts at 1.
        const bool follows = m_sinceLastTap.isValid() && m_sinceLastTap.elapsed() < QApplication::doubleClickInterval()
                             && (at - m_lastTapAt).manhattanLength() < 12;
        m_count = follows ? qMin(m_count + 1, 3) : 1;
        m_lastTapAt = at;
        m_sinceLastTap.start();
        // Every release reports its count, so a double click delivers 1 and then 2, and the
        // listener sees the single tap first.
        if (tapped)
            tapped(m_count, at);
        return true;
    }
    case QEvent::NativeGesture: {
        // A pinch on the picture zooms the page it is on.
        auto *g = static_cast<QNativeGestureEvent *>(event);
        ui::ZoomingScrollView *page = enclosingZoomingView(widget);
        if (!page || g->gestureType() != Qt::ZoomNativeGesture)
            return false;
        // The gesture's value is passed on unchanged, and the point is mapped into the page's
        // coordinates.
        page->handleNativeZoom(g->value(), page->mapFromGlobal(g->globalPosition()));
        return true;
    }
    default:
        return false;
    }
}

QZTapDetectingImageView::QZTapDetectingImageView(QWidget *parent)
    : ui::ImageView(parent)
{
    setUserInteractionEnabled(true);
}

QZTapDetectingImageView::QZTapDetectingImageView(const QImage &image, QWidget *parent)
    : ui::ImageView(image, parent)
{
    setUserInteractionEnabled(true);
}

bool QZTapDetectingImageView::event(QEvent *event)
{
    // Counts 1 and 2 go to their own handlers; anything else, which can only be 3, goes to the
    // triple handler.
    if (m_taps.handle(this, event, [this](int count, const QPointF &p) {
            if (count == 1)
                handleSingleTap(p);
            else if (count == 2)
                handleDoubleTap(p);
            else
                handleTripleTap(p);
        }))
        return true;
    return ui::ImageView::event(event);
}

void QZTapDetectingImageView::handleSingleTap(const QPointF &p)
{
    if (m_tapDelegate)
        m_tapDelegate->imageViewSingleTapDetected(this, p);
}

void QZTapDetectingImageView::handleDoubleTap(const QPointF &p)
{
    if (m_tapDelegate)
        m_tapDelegate->imageViewDoubleTapDetected(this, p);
}

void QZTapDetectingImageView::handleTripleTap(const QPointF &p)
{
    if (m_tapDelegate)
        m_tapDelegate->imageViewTripleTapDetected(this, p);
}

void QZTapDetectingImageView::startAnimatedGIF(bool animate)
{
    // A still picture leaves the view as it is.
    if (!m_savedAnimation.isAnimated())
        return;
    if (animate) {
        image::showImage(this, m_savedAnimation);
        return;
    }
    // Stops the animation and shows the saved picture's still image.
    image::stopAnimation(this);
    setImage(m_savedAnimation.image());
}

bool QZTapDetectingImageView::isAnimatingGIF() const
{
    return image::isAnimating(this);
}

bool QZTapDetectingImageView::hasScaledPicture() const
{
    // The target is in device pixels: a 400×300 view at ratio 2 wants 800×600.
    const QSize target = (QSizeF(size()) * devicePixelRatioF()).toSize();
    // The copy is usable only if it came from the current image (same cache key) and has exactly
    // the current target size.
    return !m_scaled.isNull() && m_scaledFrom == image().cacheKey() && m_scaled.size() == target;
}

void QZTapDetectingImageView::requestScaled(const QSize &pixels)
{
    // The watcher is created once and reused for later requests.
    if (!m_scaling) {
        m_scaling = new QFutureWatcher<QImage>(this);
        connect(m_scaling, &QFutureWatcher<QImage>::finished, this, [this] {
            const QImage scaled = m_scaling->result();
            // A result scaled from an image that has since been replaced is dropped.
            if (image().cacheKey() == m_scalingFrom) {
                m_scaled = scaled;
                m_scaledFrom = m_scalingFrom;
            }
            // A size reached meanwhile asks again from the paint.
            update();
        });
    }
    // Requests are ignored while a job runs; the update() in the finished handler repaints, and
    // that paint asks again if the size changed.
    if (m_scaling->isRunning())
        return;
    const QImage source = image();
    m_scalingTo = pixels;
    m_scalingFrom = source.cacheKey();
    // The worker gets its own QImage value and the size, never the view.
    m_scaling->setFuture(QtConcurrent::run([source, pixels] {
        return source.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }));
}

void QZTapDetectingImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBackground(painter);
    const QImage img = image();
    if (img.isNull() || width() <= 0 || height() <= 0)
        return;
    const qreal dpr = devicePixelRatioF();
    const QSize target = (QSizeF(size()) * dpr).toSize();
    // The worker path is used only for pictures of at least a million pixels drawn smaller in both
    // dimensions, e.g. 2000×1500 shown at 800×600.
    const bool large = qint64(img.width()) * img.height() >= ScaleOffThreadPixels;
    if (large && target.width() < img.width() && target.height() < img.height()) {
        if (hasScaledPicture()) {
            QImage scaled = m_scaled;
            scaled.setDevicePixelRatio(dpr);
            painter.drawImage(QPointF(0, 0), scaled);
            return;
        }
        // Quick now, smooth when the worker is done.
        painter.drawImage(QRectF(rect()), img);
        requestScaled(target);
        return;
    }
    // Otherwise any scaled copy is discarded, and the picture is drawn smoothed directly.
    m_scaled = QImage();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), img);
}

QZTapDetectingView::QZTapDetectingView(QWidget *parent)
    : ui::View(parent)
{
    setUserInteractionEnabled(true);
}

bool QZTapDetectingView::event(QEvent *event)
{
    // The same routing as the image view: the counter first, then the base view.
    if (m_taps.handle(this, event, [this](int count, const QPointF &p) {
            if (count == 1)
                handleSingleTap(p);
            else if (count == 2)
                handleDoubleTap(p);
            else
                handleTripleTap(p);
        }))
        return true;
    return ui::View::event(event);
}

void QZTapDetectingView::handleSingleTap(const QPointF &p)
{
    if (m_tapDelegate)
        m_tapDelegate->viewSingleTapDetected(this, p);
}

void QZTapDetectingView::handleDoubleTap(const QPointF &p)
{
    if (m_tapDelegate)
        m_tapDelegate->viewDoubleTapDetected(this, p);
}

void QZTapDetectingView::handleTripleTap(const QPointF &p)
{
    if (m_tapDelegate)
        m_tapDelegate->viewTripleTapDetected(this, p);
}
