#pragma once

// A scroll view that zooms one of its subviews: the zoom scale sizes that view (its frame is its
// unscaled size times the scale) and the content follows it. Ctrl+wheel and a touchpad pinch zoom
// around the pointer; the wheel pans while the content is larger than the view and is left to the
// views around it otherwise (so a photo at its fitted size lets the wheel turn pages).

#include "platform/ui/scroll_view.h"

class QVariantAnimation;

namespace ui {

class ZoomingScrollView;

class ZoomingScrollViewDelegate : public ScrollViewDelegate {
public:
    virtual View *viewForZoomingInScrollView(ZoomingScrollView *) { return nullptr; }
    virtual void scrollViewWillBeginZooming(ZoomingScrollView *, View *) {}
    virtual void scrollViewDidZoom(ZoomingScrollView *) {}
    virtual void scrollViewDidEndZooming(ZoomingScrollView *, View *, qreal scale) { Q_UNUSED(scale); }
};

class ZoomingScrollView : public ScrollView {
    Q_OBJECT
public:
    explicit ZoomingScrollView(QWidget *parent = nullptr);

    ZoomingScrollViewDelegate *zoomDelegate() const { return m_zoomDelegate; }
    // Also the scroll delegate.
    void setZoomDelegate(ZoomingScrollViewDelegate *d);

    qreal zoomScale() const { return m_zoom; }
    // Clamped to the minimum and maximum; resizes the zooming view about its origin.
    void setZoomScale(qreal scale, bool animated = false);
    qreal minimumZoomScale() const { return m_min; }
    void setMinimumZoomScale(qreal s) { m_min = s; }
    qreal maximumZoomScale() const { return m_max; }
    void setMaximumZoomScale(qreal s) { m_max = s; }

    // Zooms so that `rect` (in the zooming view's unscaled coordinates) fills the view, centred on it.
    void zoomToRect(const QRectF &rect, bool animated);
    // Zooms by `factor`, keeping the content under `anchor` (this view's coordinates) where it is.
    void zoomBy(qreal factor, const QPointF &anchor);

    bool isZooming() const { return m_zooming; }
    bool isZoomAnimating() const;

    // The view zoomed (the delegate's answer), or null.
    View *zoomingView();

    // A pinch by `delta` (a native zoom gesture's value) about `anchor`; answers whether there was a view to
    // zoom. A gesture that reaches another view first is handed on here.
    bool handleNativeZoom(qreal delta, const QPointF &anchor);

protected:
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    void applyZoom(qreal scale);
    QSizeF unscaledSize(View *view) const;

    ZoomingScrollViewDelegate *m_zoomDelegate = nullptr;
    qreal m_zoom = 1;
    qreal m_min = 1;
    qreal m_max = 1;
    QSizeF m_baseSize;        // the zooming view's unscaled size
    bool m_zooming = false;
    QPointer<QVariantAnimation> m_zoomAnimation;
};

} // namespace ui
