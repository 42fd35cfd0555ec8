/*
 * Zooms the delegate's view by sizing it. applyZoom multiplies the view's unscaled size by the
 * scale, sets the result as the view's frame and as the content size, and tells the delegate.
 * setZoomScale, zoomToRect and zoomBy each clamp a target between the two limits and reach it
 * through applyZoom; the last two also move the content offset and bracket the change with the
 * delegate's will-begin and did-end calls. Each of them stops a running zoom animation before it
 * changes anything. Ctrl+wheel and native pinches go to zoomBy, and a smart-zoom gesture goes to
 * setZoomScale.
 */
#include "platform/ui/zooming_scroll_view.h"

#include "platform/ui/animation.h"

#include <QNativeGestureEvent>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>

namespace ui {

ZoomingScrollView::ZoomingScrollView(QWidget *parent)
    : ScrollView(parent)
{
    // The keys belong to the view around the pages (they turn them).
    setFocusPolicy(Qt::NoFocus);
}

void ZoomingScrollView::setZoomDelegate(ZoomingScrollViewDelegate *d)
{
    // The same object also becomes the scroll delegate, so this replaces any scroll delegate set
    // before.
    m_zoomDelegate = d;
    setScrollDelegate(d);
}

View *ZoomingScrollView::zoomingView()
{
    return m_zoomDelegate ? m_zoomDelegate->viewForZoomingInScrollView(this) : nullptr;
}

// m_baseSize starts as an invalid, negative size, so on the first zoom the view's real frame
// differs from it and is taken as its size at the current scale.
QSizeF ZoomingScrollView::unscaledSize(View *view) const
{
    // Someone sized the view since the last zoom (a new image): that size is its size at this scale.
    const QSizeF now = view->frame().size();
    const QSizeF expected = m_baseSize * m_zoom;
    // The 0.01 tolerance absorbs rounding. For example, with base 100x50 at zoom 2 the expected
    // frame is 200x100; a frame of 300x150 gives a new base of 150x75.
    if (m_zoom > 0 && (std::abs(now.width() - expected.width()) > 0.01 || std::abs(now.height() - expected.height()) > 0.01))
        return now / m_zoom;
    if (m_zoom <= 0 && !now.isEmpty())
        return now;
    return m_baseSize;
}

void ZoomingScrollView::applyZoom(qreal scale)
{
    // With no view only the scale is recorded, and the next call with a view sizes it.
    View *view = zoomingView();
    if (!view) {
        m_zoom = scale;
        return;
    }
    // This must run before m_zoom changes, because unscaledSize divides by the old scale.
    m_baseSize = unscaledSize(view);
    m_zoom = scale;
    // Only the size changes and the origin stays, so this zooms about the view's top-left.
    QRectF frame = view->frame();
    frame.setSize(m_baseSize * scale);
    view->setFrame(frame);
    setContentSize(frame.size());
    if (m_zoomDelegate)
        m_zoomDelegate->scrollViewDidZoom(this);
}

void ZoomingScrollView::setZoomScale(qreal scale, bool animated)
{
    // Limits are swapped into order before clamping, so a minimum set above the maximum still
    // gives a range.
    if (m_zoomAnimation)
        m_zoomAnimation->stop();
    // A limit of 0 means none is set yet (nothing to show): take the scale as it comes.
    if (m_max > 0 || m_min > 0)
        scale = qBound(qMin(m_min, m_max), scale, qMax(m_min, m_max));
    // Without a view there is nothing to animate, so the scale is stored at once.
    if (!animated || !areAnimationsEnabled() || !zoomingView()) {
        applyZoom(scale);
        return;
    }
    auto *anim = new QVariantAnimation(this);
    m_zoomAnimation = anim;
    anim->setStartValue(m_zoom);
    anim->setEndValue(scale);
    anim->setDuration(300);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { applyZoom(v.toReal()); });
    // The animation is deleted when it stops, and m_zoomAnimation, being a QPointer, then reads
    // null.
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

bool ZoomingScrollView::isZoomAnimating() const
{
    return m_zoomAnimation && m_zoomAnimation->state() == QAbstractAnimation::Running;
}

// Fits `rect` with the smaller ratio, so all of it shows. For example, a 400x300 view and a 100x50
// rect give min(4, 6) = 4, which is then clamped. Its centre (50, 25) lands at (200, 100) and less
// half the view gives an offset of (0, -50), plus the view's origin.
void ZoomingScrollView::zoomToRect(const QRectF &rect, bool animated)
{
    View *view = zoomingView();
    const QSizeF vs = bounds().size();
    if (!view || rect.width() <= 0 || rect.height() <= 0 || vs.isEmpty())
        return;
    if (m_zoomAnimation)
        m_zoomAnimation->stop();
    const qreal lo = qMin(m_min, m_max), hi = qMax(m_min, m_max);
    const qreal target = qBound(lo, qMin(vs.width() / rect.width(), vs.height() / rect.height()), hi);
    const qreal from = m_zoom;
    const QPointF fromOffset = contentOffset();
    const QPointF centre = rect.center();
    auto step = [this, centre, vs, view](qreal scale) {
        applyZoom(scale);
        // The view may have moved (centred while smaller than the page) in the delegate's layout.
        const QPointF origin = view->frame().topLeft();
        setContentOffset(origin + centre * scale - QPointF(vs.width() / 2, vs.height() / 2), false);
    };
    if (m_zoomDelegate)
        m_zoomDelegate->scrollViewWillBeginZooming(this, view);
    m_zooming = true;
    if (!animated || !areAnimationsEnabled()) {
        step(target);
        m_zooming = false;
        if (m_zoomDelegate)
            m_zoomDelegate->scrollViewDidEndZooming(this, view, m_zoom);
        return;
    }
    auto *anim = new QVariantAnimation(this);
    m_zoomAnimation = anim;
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(300);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    // The view may be deleted while the animation runs, so each step checks the guard first.
    QPointer<View> guard(view);
    connect(anim, &QVariantAnimation::valueChanged, this, [this, from, target, fromOffset, centre, vs, guard](const QVariant &v) {
        if (!guard)
            return;
        const qreal t = v.toReal();
        // The scale moves linearly in t. The goal offset is recomputed each step from the view's
        // current frame, since layout may move it.
        applyZoom(from + (target - from) * t);
        // Glide from where the content was to where the target point sits in the middle.
        const QPointF goal = guard->frame().topLeft() + centre * m_zoom - QPointF(vs.width() / 2, vs.height() / 2);
        setContentOffset(fromOffset + (goal - fromOffset) * t, false);
    });
    // This runs only when the animation reaches its end. It clears the zooming flag and reports
    // the scale reached.
    connect(anim, &QVariantAnimation::finished, this, [this, guard] {
        m_zooming = false;
        if (guard && m_zoomDelegate)
            m_zoomDelegate->scrollViewDidEndZooming(this, guard, m_zoom);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZoomingScrollView::zoomBy(qreal factor, const QPointF &anchor)
{
    View *view = zoomingView();
    if (!view || factor <= 0 || m_zoom <= 0)
        return;
    if (m_zoomAnimation)
        m_zoomAnimation->stop();
    const qreal lo = qMin(m_min, m_max), hi = qMax(m_min, m_max);
    const qreal target = qBound(lo, m_zoom * factor, hi);
    // If the target is already at a limit nothing changes, and the delegate hears nothing.
    if (std::abs(target - m_zoom) < 1e-6)
        return;
    // This is the unscaled content point under the anchor. For example, with anchor (100, 100),
    // offset (0, 0), origin (0, 0) and zoom 2 it is (50, 50); at a target of 3 the offset becomes
    // 150 − 100 = (50, 50), leaving that point under the anchor.
    const QPointF point = (anchor + contentOffset() - view->frame().topLeft()) / m_zoom;
    m_zooming = true;
    if (m_zoomDelegate)
        m_zoomDelegate->scrollViewWillBeginZooming(this, view);
    applyZoom(target);
    setContentOffset(view->frame().topLeft() + point * target - anchor, false);
    m_zooming = false;
    if (m_zoomDelegate)
        m_zoomDelegate->scrollViewDidEndZooming(this, view, m_zoom);
}

bool ZoomingScrollView::handleNativeZoom(qreal delta, const QPointF &anchor)
{
    if (!zoomingView())
        return false;
    // A gesture value of 0.1 becomes a factor of 1.1.
    zoomBy(1.0 + delta, anchor);
    return true;
}

void ZoomingScrollView::wheelEvent(QWheelEvent *event)
{
    if (event->modifiers() & Qt::ControlModifier) {
        // One wheel notch is 120 units, so one notch zooms by 1.25, two by 1.5625 and one back by
        // 0.8.
        const qreal steps = event->angleDelta().y() / 120.0;
        if (steps != 0 && zoomingView()) {
            zoomBy(std::pow(1.25, steps), event->position());
            event->accept();
            return;
        }
    }
    const QPointF before = contentOffset();
    const QPointF mx = maximumContentOffset();
    // Content counts as pannable only when it overhangs the view by more than half a point on some
    // axis.
    const bool pannable = isScrollEnabled() && (mx.x() > 0.5 || mx.y() > 0.5);
    if (!pannable) {
        event->ignore();
        return;
    }
    ScrollView::wheelEvent(event);
    // At an edge the wheel belongs to the views around this one.
    event->setAccepted(contentOffset() != before);
}

bool ZoomingScrollView::event(QEvent *e)
{
    if (e->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture && handleNativeZoom(g->value(), g->position())) {
            e->accept();
            return true;
        }
        if (g->gestureType() == Qt::SmartZoomNativeGesture && zoomingView()) {
            // A smart zoom goes back to the minimum, or from the minimum to the midpoint of the
            // limits. With limits 1 and 3 it goes from 1 to 2, and from 2 to 1.
            setZoomScale(m_zoom > m_min + 1e-3 ? m_min : (m_min + m_max) / 2, true);
            return true;
        }
    }
    return ScrollView::event(e);
}

} // namespace ui
