/*
 * Implements View, a QWidget with a fractional frame, a layer transform, alpha, inherited tint,
 * autoresizing of child views and deferred layout. The frame, alpha and transform setters first
 * offer the change to the detail record functions and stop there when one reports true; otherwise
 * the change is applied at once through applyAnimatedFrame, applyLayerTransform or an opacity
 * effect. A transform that scales is drawn by a TransformProxy sibling painting a grabbed picture,
 * while a plain translation just moves the widget. A resize autoresizes child views and then runs
 * layoutSubviews, with an owning ViewController told before and after.
 */
#include "platform/ui/view.h"

#include "platform/ui/appearance.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/view_controller.h"

#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace ui {

namespace detail {
bool recordFrameChange(View *view, const QRectF &from, const QRectF &to);
bool recordAlphaChange(View *view, qreal from, qreal to);
bool applyingAnimation();
bool recordTransformChange(View *view, const Transform3D &from, const Transform3D &to);
} // namespace detail

namespace {

// Draws a scaled view: a picture of it, scaled about its centre and moved, over black where the view
// stood. It covers the view's superview, just above the view, and lets every click through.
class TransformProxy : public QWidget {
public:
    // The picture is grabbed once here, so the proxy shows the view as it looked at creation, not
    // its later changes.
    TransformProxy(View *view)
        : QWidget(view->parentWidget())
        , m_view(view)
        , m_picture(view->grab())
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("ui.transformProxy"));
        setGeometry(parentWidget()->rect());
        // The first call puts the proxy directly under the view, the second moves the view under
        // the proxy, leaving the proxy immediately above the view.
        stackUnder(view);
        view->stackUnder(this);
        show();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_view)
            return;
        // The proxy follows its parent's size only when it paints.
        if (size() != parentWidget()->size())
            resize(parentWidget()->size());
        const Transform3D t = m_view->layerTransform();
        const QRectF r = m_view->frame();
        QPainter p(this);
        p.fillRect(r, Qt::black);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF c = r.center();
        // For a frame of 100 by 50 at the origin with scale 0.5 and tx 10, the picture is drawn 50
        // by 25 centred at (60, 25), over black covering the original 100 by 50.
        QRectF target(0, 0, r.width() * t.sx, r.height() * t.sy);
        target.moveCenter(c + QPointF(t.tx, t.ty));
        p.drawPixmap(target, m_picture, QRectF(m_picture.rect()));
    }

private:
    QPointer<View> m_view;
    QPixmap m_picture;
};

} // namespace

View::View(QWidget *parent)
    : View(QRectF(), parent)
{
}

View::View(const QRectF &frame, QWidget *parent)
    : QWidget(parent)
{
    m_frame = frame;
    setGeometry(toPixels(frame));
    m_autoresizeBase = QSizeF(size());
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { appearanceDidChange(); });
    if (parent)
        show();
}

View::~View()
{
    delete m_transformProxy.data();
}

QRect View::pixelGeometry() const
{
    // A plain translation moves the widget itself by tx and ty; with a scale the widget stays at
    // its frame and the proxy draws the offset picture.
    if (m_transform.isPlainTranslation())
        return toPixels(m_frame.translated(m_transform.tx, m_transform.ty));
    return toPixels(m_frame);
}

QRectF View::frame() const
{
    // While the widget still stands where the frame puts it, the fractional m_frame is returned;
    // if it was moved by setGeometry directly, the frame is read back from the geometry minus any
    // translation.
    if (pixelGeometry() == geometry())
        return m_frame;
    const QPointF offset = m_transform.isPlainTranslation() ? QPointF(m_transform.tx, m_transform.ty) : QPointF();
    return QRectF(geometry()).translated(-offset);
}

// Applies a frame without passing through detail::recordFrameChange, then lets child views follow
// the new size and repaints a proxy showing this view.
void applyAnimatedFrame(View *view, const QRectF &frame)
{
    view->m_frame = frame;
    view->setGeometry(view->pixelGeometry());
    view->syncAutoresizing();
    if (view->m_transformProxy)
        view->m_transformProxy->update();
}

void applyLayerTransform(View *view, const Transform3D &t)
{
    view->m_transform = t;
    // A proxy exists only while the transform scales and a parent can host it; deleting it through
    // the QPointer clears the pointer.
    const bool proxied = !t.isPlainTranslation() && view->parentWidget();
    if (proxied && !view->m_transformProxy)
        view->m_transformProxy = new TransformProxy(view);
    else if (!proxied && view->m_transformProxy)
        delete view->m_transformProxy.data();
    view->setGeometry(view->pixelGeometry());
    if (view->m_transformProxy)
        view->m_transformProxy->update();
}

void View::setLayerTransform(const Transform3D &t)
{
    if (detail::recordTransformChange(this, m_transform, t))
        return;
    applyLayerTransform(this, t);
}

void View::setFrame(const QRectF &f)
{
    if (detail::recordFrameChange(this, frame(), f))
        return;
    applyAnimatedFrame(this, f);
}

void View::setCenter(const QPointF &c)
{
    QRectF f = frame();
    f.moveCenter(c);
    setFrame(f);
}

void View::setBackgroundColor(const QColor &c)
{
    m_backgroundColor = c;
    backgroundColorDidChange();
    update();
}

void View::setAlpha(qreal alpha)
{
    // Out-of-range alpha is clamped, so 1.5 acts as fully opaque.
    alpha = std::clamp(alpha, 0.0, 1.0);
    // Set directly or by a newer animation, the alpha no longer follows an animation begun earlier.
    if (!detail::applyingAnimation())
        ++m_alphaGeneration;
    if (detail::recordAlphaChange(this, m_alpha, alpha))
        return;
    m_alpha = alpha;
    // Full opacity removes the effect altogether instead of keeping one at 1.
    if (alpha >= 1.0) {
        if (m_opacity)
            setGraphicsEffect(nullptr);  // deletes the effect
        return;
    }
    if (!m_opacity) {
        m_opacity = new QGraphicsOpacityEffect(this);
        setGraphicsEffect(m_opacity);
    }
    m_opacity->setOpacity(alpha);
}

// The tint is resolved on each read: this view's own, then the nearest ancestor View with its own,
// then the appearance's.
QColor View::tintColor() const
{
    if (m_tintColor.isValid())
        return m_tintColor;
    for (QWidget *p = parentWidget(); p; p = p->parentWidget())
        if (auto *v = qobject_cast<View *>(p); v && v->m_tintColor.isValid())
            return v->m_tintColor;
    return Appearance::shared().color(appearance::TintColor);
}

void View::setTintColor(const QColor &c)
{
    m_tintColor = c;
    tintColorDidChange();
    // Non-View widgets are just repainted; a View is notified unless it or a View between it and
    // this one has its own tint.
    for (QWidget *w : findChildren<QWidget *>()) {
        auto *v = qobject_cast<View *>(w);
        if (!v) {
            w->update();
            continue;
        }
        // A view with its own tint, or below one, keeps its colour.
        bool inherits = true;
        for (QWidget *p = w; p && p != this; p = p->parentWidget())
            if (auto *pv = qobject_cast<View *>(p); pv && pv->m_tintColor.isValid()) {
                inherits = false;
                break;
            }
        if (inherits)
            v->tintColorDidChange();
    }
}

void View::setUserInteractionEnabled(bool enabled)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, !enabled);
}

void View::setContentMode(ContentMode mode)
{
    m_contentMode = mode;
    update();
}

static bool explicitlyHidden(QWidget *w)
{
    // Only a widget hidden by an explicit hide counts; one never shown yet is shown when added.
    return w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden);
}

void View::addSubview(QWidget *view)
{
    if (!view || view == this)
        return;
    const bool hidden = explicitlyHidden(view);
    if (view->parentWidget() != this)
        view->setParent(this);
    // A new or re-added subview goes on top of its siblings.
    view->raise();
    if (!hidden)
        view->show();
}

void View::insertSubviewAtIndex(QWidget *view, int index)
{
    addSubview(view);
    const auto subs = subviews();
    // subviews() is back to front; put `view` just above the one at index-1.
    if (index <= 0) {
        view->lower();
        return;
    }
    // others lists the remaining subviews back to front, without the one being placed.
    std::vector<QWidget *> others;
    for (QWidget *w : subs)
        if (w != view)
            others.push_back(w);
    if (index - 1 < int(others.size()))
        view->stackUnder(others[size_t(index)]);
}

void View::insertSubviewBelow(QWidget *view, QWidget *sibling)
{
    addSubview(view);
    if (sibling && sibling->parentWidget() == this)
        view->stackUnder(sibling);
}

void View::insertSubviewAbove(QWidget *view, QWidget *sibling)
{
    addSubview(view);
    if (sibling && sibling->parentWidget() == this) {
        // Stacking the view under the sibling and then the sibling under the view leaves the view
        // directly above it.
        view->stackUnder(sibling);
        sibling->stackUnder(view);
    }
}

void View::bringSubviewToFront(QWidget *view)
{
    if (view && view->parentWidget() == this)
        view->raise();
}

void View::sendSubviewToBack(QWidget *view)
{
    if (view && view->parentWidget() == this)
        view->lower();
}

void View::removeFromSuperview()
{
    if (!parentWidget())
        return;
    hide();
    // Dropping the parent leaves deletion to whoever holds the view.
    setParent(nullptr);
    // Detached views are plain objects again; hiding keeps Qt from showing them as windows.
    setAttribute(Qt::WA_WState_ExplicitShowHide, false);
}

std::vector<QWidget *> View::subviews() const
{
    std::vector<QWidget *> out;
    // Child windows are skipped; non-View widgets are included, in child order.
    for (QObject *o : children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow())
            out.push_back(w);
    return out;
}

bool View::isDescendantOfView(const QWidget *view) const
{
    // A view counts as its own descendant.
    return view && (view == this || view->isAncestorOf(this));
}

View *View::viewWithTag(int tag)
{
    if (m_tag == tag)
        return this;
    // This view is checked first, then every descendant View, and the first match wins.
    for (View *v : findChildren<View *>())
        if (v->m_tag == tag)
            return v;
    return nullptr;
}

void View::setNeedsLayout()
{
    // Calls before the event loop runs coalesce into one queued pass; the lambda checks the flag
    // again because layoutIfNeeded or a resize may have run the layout meanwhile.
    if (m_layoutPending)
        return;
    m_layoutPending = true;
    QMetaObject::invokeMethod(this, [this] {
        if (m_layoutPending)
            runLayout();
    }, Qt::QueuedConnection);
}

void View::layoutIfNeeded()
{
    // Parents lay out before their direct child views, recursively down the tree.
    if (m_layoutPending)
        runLayout();
    for (View *v : findChildren<View *>(Qt::FindDirectChildrenOnly))
        v->layoutIfNeeded();
}

void View::runLayout()
{
    // The flag is cleared first so setNeedsLayout from inside layoutSubviews schedules another
    // pass; m_inLayout stops the resize a layout causes from laying out again reentrantly.
    m_layoutPending = false;
    if (m_inLayout)
        return;
    m_inLayout = true;
    auto *vc = qobject_cast<ViewController *>(m_controller.data());
    // The owning controller is told before and after, bracketing layoutSubviews.
    if (vc)
        vc->rootViewLaidOut(true);
    layoutSubviews();
    if (vc)
        vc->rootViewLaidOut(false);
    m_inLayout = false;
}

ViewController *View::viewController() const
{
    return qobject_cast<ViewController *>(m_controller.data());
}

QSizeF View::sizeThatFits(const QSizeF &) const
{
    // By default a view fits its current size, so sizeToFit leaves a plain View unchanged.
    return frame().size();
}

void View::sizeToFit()
{
    const QSizeF s = sizeThatFits(QSizeF(0, 0));
    setFrame(QRectF(frame().topLeft(), s));
}

void View::addGestureRecognizer(GestureRecognizer *recognizer)
{
    if (!recognizer)
        return;
    // Parented to the view, the recogniser is deleted with it; removing it only detaches it and
    // keeps that parent.
    recognizer->setParent(this);
    recognizer->attachTo(this);
    m_recognizers.push_back(recognizer);
}

void View::removeGestureRecognizer(GestureRecognizer *recognizer)
{
    auto it = std::find(m_recognizers.begin(), m_recognizers.end(), recognizer);
    if (it == m_recognizers.end())
        return;
    m_recognizers.erase(it);
    recognizer->detach();
}

std::vector<GestureRecognizer *> View::gestureRecognizers() const
{
    std::vector<GestureRecognizer *> out;
    // Entries that have become null are skipped.
    for (const auto &r : m_recognizers)
        if (r)
            out.push_back(r);
    return out;
}

QPointF View::convertPointToView(const QPointF &p, const QWidget *view) const
{
    // A null view means global screen coordinates in both directions.
    if (!view)
        return mapToGlobal(p);
    return view->mapFromGlobal(mapToGlobal(p));
}

QPointF View::convertPointFromView(const QPointF &p, const QWidget *view) const
{
    if (!view)
        return mapFromGlobal(p);
    return mapFromGlobal(view->mapToGlobal(p));
}

QRectF View::convertRectToView(const QRectF &r, const QWidget *view) const
{
    // Only the top-left is mapped; the size is kept as is.
    return QRectF(convertPointToView(r.topLeft(), view), r.size());
}

QImage View::snapshot()
{
    // Pending layout runs first so the picture shows subviews where they belong.
    layoutIfNeeded();
    return grab().toImage();
}

void View::paintBackground(QPainter &painter)
{
    if (!m_backgroundColor.isValid() || m_backgroundColor.alpha() == 0)
        return;
    if (m_cornerRadius > 0) {
        const QRectF r(rect());
        // The radius is capped at half the smaller side; band rounds it up so the plain fill never
        // reaches into a curve.
        const qreal radius = std::min({m_cornerRadius, r.width() / 2, r.height() / 2});
        const qreal band = std::ceil(radius);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // For a tile 40 by 300 with radius 12, band is 12: rows 12 to 288 are a plain fill and
        // only the two 12-row caps are antialiased paths.
        if (r.height() > 2 * band && radius > 0) {
            // Only the rows with the corners need an antialiased path; the band between them is a plain
            // fill, several times cheaper for a tall tile, and a grid repaints every tile at each step.
            painter.fillRect(QRectF(0, band, r.width(), r.height() - 2 * band), m_backgroundColor);
            const qreal d = 2 * radius;
            QPainterPath top;
            // Each cap is a closed shape from the band's edge along one side, round both corners
            // and back to the band on the other side.
            top.moveTo(0, band);
            top.lineTo(0, radius);
            top.arcTo(QRectF(0, 0, d, d), 180, -90);
            top.lineTo(r.width() - radius, 0);
            top.arcTo(QRectF(r.width() - d, 0, d, d), 90, -90);
            top.lineTo(r.width(), band);
            top.closeSubpath();
            painter.fillPath(top, m_backgroundColor);
            QPainterPath bottom;
            const qreal h = r.height();
            bottom.moveTo(r.width(), h - band);
            bottom.lineTo(r.width(), h - radius);
            bottom.arcTo(QRectF(r.width() - d, h - d, d, d), 0, -90);
            bottom.lineTo(radius, h);
            bottom.arcTo(QRectF(0, h - d, d, d), 270, -90);
            bottom.lineTo(0, h - band);
            bottom.closeSubpath();
            painter.fillPath(bottom, m_backgroundColor);
        } else {
            QPainterPath path;
            path.addRoundedRect(r, m_cornerRadius, m_cornerRadius);
            painter.fillPath(path, m_backgroundColor);
        }
        painter.restore();
        return;
    }
    painter.fillRect(rect(), m_backgroundColor);
}

void View::setClipsToBounds(bool clips)
{
    if (m_clipsToBounds == clips)
        return;
    m_clipsToBounds = clips;
    updateCornerMask();
}

void View::setCornerRadius(qreal radius)
{
    radius = std::max<qreal>(0, radius);
    if (m_cornerRadius == radius)
        return;
    m_cornerRadius = radius;
    updateCornerMask();
    update();
}

void View::updateCornerMask()
{
    // The mask is an integer polygon of the rounded rect, set only while clipping; it is cleared
    // only when one is set.
    if (m_clipsToBounds && m_cornerRadius > 0 && !size().isEmpty()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    } else if (!mask().isEmpty()) {
        clearMask();
    }
}

void View::paintEvent(QPaintEvent *)
{
    // A view with no visible background creates no painter at all.
    if (!m_backgroundColor.isValid() || m_backgroundColor.alpha() == 0)
        return;
    QPainter painter(this);
    paintBackground(painter);
}

void View::applyAutoresizing(const QSizeF &oldSize, const QSizeF &newSize)
{
    // Splits the size change among the flexible parts in proportion to their current sizes, or
    // equally when all of them are 0. With old width 300, x 50 and width 100, flexible left and
    // right margins, a growth of 100 moves x to 75 and the right margin takes the other 75.
    auto adjust = [](qreal pos, qreal len, qreal oldTotal, qreal newTotal, bool flexLead, bool flexLen, bool flexTrail,
                     qreal &outPos, qreal &outLen) {
        outPos = pos;
        outLen = len;
        const qreal delta = newTotal - oldTotal;
        const int count = int(flexLead) + int(flexLen) + int(flexTrail);
        if (count == 0 || delta == 0)
            return;
        const qreal trail = oldTotal - pos - len;
        const qreal sum = (flexLead ? pos : 0) + (flexLen ? len : 0) + (flexTrail ? trail : 0);
        auto share = [&](bool flex, qreal part) {
            if (!flex)
                return 0.0;
            return sum != 0 ? delta * part / sum : delta / count;
        };
        outPos = pos + share(flexLead, pos);
        outLen = len + share(flexLen, len);
    };
    for (QObject *o : children()) {
        auto *v = qobject_cast<View *>(o);
        if (!v || v->m_autoresizing == AutoresizingNone)
            continue;
        const QRectF f = v->frame();
        const unsigned m = v->m_autoresizing;
        qreal x, w, y, h;
        adjust(f.x(), f.width(), oldSize.width(), newSize.width(), m & FlexibleLeftMargin, m & FlexibleWidth,
               m & FlexibleRightMargin, x, w);
        adjust(f.y(), f.height(), oldSize.height(), newSize.height(), m & FlexibleTopMargin, m & FlexibleHeight,
               m & FlexibleBottomMargin, y, h);
        // Sizes are clamped at 0 so shrinking cannot give a negative width or height.
        applyAnimatedFrame(v, QRectF(x, y, qMax<qreal>(0, w), qMax<qreal>(0, h)));
    }
}

void View::syncAutoresizing()
{
    // A hidden widget gets its resize event only when shown, with no old size: the size the subviews
    // were placed for is kept here instead.
    const QSizeF now(size());
    // Comparing with the stored base instead of the resize event's old size covers widgets resized
    // while hidden.
    if (now == m_autoresizeBase)
        return;
    const QSizeF old = m_autoresizeBase;
    m_autoresizeBase = now;
    applyAutoresizing(old, now);
}

void View::resizeEvent(QResizeEvent *)
{
    syncAutoresizing();
    if (m_clipsToBounds && m_cornerRadius > 0)
        updateCornerMask();
    // Layout runs at once on each resize, not queued.
    runLayout();
}

QEvent::Type View::touchesCancelledEventType()
{
    // The event type is registered once, on the first call, and reused afterwards.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

bool View::event(QEvent *event)
{
    if (event->type() == touchesCancelledEventType()) {
        touchesCancelled();
        return true;
    }
    return QWidget::event(event);
}

// Without recognisers the press is ignored, so it passes on to the parent widget.
void View::mousePressEvent(QMouseEvent *event)
{
    // A view with recognisers owns the press so it also gets the move and release.
    if (!gestureRecognizers().empty())
        event->accept();
    else
        event->ignore();
}

} // namespace ui
