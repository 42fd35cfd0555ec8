/*
 * Scrolls a document widget inside the view by placing it at minus the content offset, with the
 * offset clamped between minus the insets and the content's far end. Two Qt scroll bars are kept
 * in step with that offset. Every change of offset, whether from the wheel, keys, bars, a drag or
 * an animation, ends in applyOffset, which places the document, syncs the bars, places the refresh
 * control and reports the scroll. A drag starts in beginDrag and runs through continueDrag. Once
 * the pointer has moved six points, continueDrag gives the gesture to this view, to an enclosing
 * scroll view or to the unclaimed handler, and endDrag finishes it. PressOrDrag lets a child start
 * a drag. A wheel pull past the top, F5, Ctrl+R and a context menu all feed the refresh control.
 */
#include "platform/ui/scroll_view.h"

#include "platform/ui/animation.h"
#include "platform/ui/owned_view_p.h"
#include "platform/ui/refresh_control.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QDateTime>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>
#include <vector>

namespace ui {

namespace {
// Wheel events further apart than this begin a new gesture.
constexpr quint64 kWheelGestureGapMs = 250;
} // namespace

ScrollView::ScrollView(QWidget *parent)
    : View(parent)
{
    // The document holds the scrolled subviews; moving its geometry is what scrolls them.
    m_document = new QWidget(this);
    m_document->setObjectName(QStringLiteral("ui_document"));
    m_document->show();
    m_vbar = new QScrollBar(Qt::Vertical, this);
    m_hbar = new QScrollBar(Qt::Horizontal, this);
    for (QScrollBar *bar : {m_vbar, m_hbar}) {
        bar->setCursor(Qt::ArrowCursor);
        // Dragging a bar sets that axis of the offset. m_syncingBars drops the valueChanged
        // signals that updateScrollBars causes itself, so a rounded bar value is not fed back into
        // the offset.
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int v) {
            if (m_syncingBars)
                return;
            QPointF p = m_offset;
            (bar == m_vbar ? p.ry() : p.rx()) = v;
            setContentOffset(p, false);
        });
    }
    setFocusPolicy(Qt::WheelFocus);
    updateScrollBars();
    Window::afterAnyFirstFrame(this, [this] { styleVerticalBarAhead(); });
}

void ScrollView::addScrolledSubview(QWidget *w)
{
    w->setParent(m_document);
    w->show();
}

void ScrollView::setContentSize(const QSizeF &size)
{
    if (m_contentSize == size)
        return;
    m_contentSize = size;
    // Re-clamps the current offset against the new size and places the document again.
    applyOffset();
}

void ScrollView::setContentInset(const EdgeInsets &inset)
{
    m_inset = inset;
    applyOffset();
}

QPointF ScrollView::maximumContentOffset() const
{
    const QSizeF vs = viewportSize();
    // The far end is never below the near bound, so content shorter than the view cannot scroll.
    // Example: content height 300, top inset 44, bottom inset 0, viewport 500 gives max(-44, -200)
    // = -44, so -44 is the only offset.
    return QPointF(qMax(-m_inset.left, m_contentSize.width() + m_inset.right - vs.width()),
                   qMax(-m_inset.top, m_contentSize.height() + m_inset.bottom - vs.height()));
}

QPointF ScrollView::clampOffset(const QPointF &p) const
{
    const QPointF mx = maximumContentOffset();
    return QPointF(qBound(-m_inset.left, p.x(), mx.x()), qBound(-m_inset.top, p.y(), mx.y()));
}

QRectF ScrollView::visibleContentRect() const
{
    return QRectF(m_offset, viewportSize());
}

namespace {

// The start of a span of `shown` length that holds [low, high] with the least move from `start`;
// a span too short for it starts at `low`.
qreal leastMoveToShow(qreal start, qreal shown, qreal low, qreal high)
{
    // Example with start 100 and shown 200: [50, 80] gives 50; [250, 350] gives 150; [120, 180]
    // gives 100, since it is already inside the span.
    if (high - low > shown || low < start)
        return low;
    if (high > start + shown)
        return high - shown;
    return start;
}

} // namespace

void ScrollView::scrollRectToVisible(const QRectF &rect, bool animated)
{
    const QSizeF vs = viewportSize();
    // The spans that count exclude the insets, so the rect ends up in the part of the view that is
    // not covered by an inset.
    const qreal shownWidth = vs.width() - m_inset.left - m_inset.right;
    const qreal shownHeight = vs.height() - m_inset.top - m_inset.bottom;
    const qreal x = leastMoveToShow(m_offset.x() + m_inset.left, shownWidth, rect.left(), rect.right());
    const qreal y = leastMoveToShow(m_offset.y() + m_inset.top, shownHeight, rect.top(), rect.bottom());
    setContentOffset(QPointF(x - m_inset.left, y - m_inset.top), animated);
}

void ScrollView::setContentOffset(const QPointF &offset, bool animated)
{
    // Clamped first, so both the animation's end and the no-change test use an offset that can
    // actually be reached.
    const QPointF target = clampOffset(offset);
    // A new offset replaces one still being animated to.
    if (m_offsetAnimation)
        m_offsetAnimation->stop();
    // With animations off, or when the view is already at the target, the offset is set at once.
    if (animated && areAnimationsEnabled() && target != m_offset) {
        auto *anim = new QVariantAnimation(this);
        m_offsetAnimation = anim;
        anim->setStartValue(m_offset);
        anim->setEndValue(target);
        anim->setDuration(250);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            // Each frame is clamped again, since the content size may shrink while the animation
            // runs.
            m_offset = clampOffset(v.toPointF());
            applyOffset();
        });
        connect(anim, &QVariantAnimation::finished, this, [this, anim] {
            // Stopped by a newer offset: that one reports instead.
            if (anim->currentTime() < anim->duration())
                return;
            scrollingAnimationDidEnd();
            if (m_scrollDelegate)
                m_scrollDelegate->scrollViewDidEndScrollingAnimation(this);
        });
        // The animation deletes itself when it stops or finishes.
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        return;
    }
    // Even with no change, applyOffset runs again so that a changed size or inset still gets
    // applied.
    if (target == m_offset) {
        applyOffset();
        return;
    }
    m_offset = target;
    applyOffset();
}

// A step of a scroll repaints only the strip that comes into view: Qt copies the pixels that stay, as
// its own scroll areas do. That needs a view that paints itself opaque and no effect on the way up to
// the window, which the copied pixels would not have gone through; otherwise the document is moved
// and the whole view repainted.
bool ScrollView::canScrollByCopy() const
{
    if (!isVisible() || !testAttribute(Qt::WA_OpaquePaintEvent))
        return false;
    for (const QWidget *w = this; w; w = w->parentWidget())
        if (w->graphicsEffect())
            return false;
    return true;
}

void ScrollView::scrollDocumentBy(const QPoint &delta)
{
    // QWidget::scroll moves every child; all but the document keep their places. The children are told
    // of their moves as they happen, so one may be gone by the time it is put back.
    std::vector<std::pair<QPointer<QWidget>, QRect>> others;
    // Records every child widget except the document and top-level windows (the bars, the refresh
    // control) so they can be put back after the scroll.
    for (QObject *o : children())
        if (auto *w = qobject_cast<QWidget *>(o); w && w != m_document && !w->isWindow())
            others.emplace_back(w, w->geometry());
    // QWidget::scroll copies the pixels that stay and moves every child by the delta.
    scroll(delta.x(), delta.y());
    for (const auto &[w, geometry] : others)
        if (w)
            w->setGeometry(geometry);
}

bool ScrollView::isAnimatingContentOffset() const
{
    return m_offsetAnimation && m_offsetAnimation->state() == QAbstractAnimation::Running;
}

void ScrollView::applyOffset()
{
    m_offset = clampOffset(m_offset);
    const QSizeF vs = viewportSize();
    // The document is at least the viewport's size. Its height is capped at QWIDGETSIZE_MAX, the
    // largest height a widget can take.
    const int w = int(std::ceil(qMax(m_contentSize.width(), vs.width())));
    const int h = int(std::ceil(qMin<qreal>(QWIDGETSIZE_MAX, qMax(m_contentSize.height(), vs.height()))));
    const QRect target(qRound(-m_offset.x()), qRound(-m_offset.y()), w, h);
    const QRect was = m_document->geometry();
    // Copying pixels is used only when the document keeps its size and only its position moves.
    if (was.size() == target.size() && was.topLeft() != target.topLeft() && canScrollByCopy())
        scrollDocumentBy(target.topLeft() - was.topLeft());
    else
        m_document->setGeometry(target);
    updateScrollBars();
    // The wheel pull toward a refresh starts over once the offset leaves the top by more than a
    // point.
    if (m_offset.y() > -m_inset.top + 1)
        m_overscroll = 0;
    positionRefreshControl();
    contentOffsetDidChange();
    // Layouts and resizes that keep the offset still run contentOffsetDidChange, but they do not
    // emit didScroll or call the delegate.
    if (m_offset == m_reportedOffset)
        return;
    m_reportedOffset = m_offset;
    Q_EMIT didScroll();
    if (m_scrollDelegate)
        m_scrollDelegate->scrollViewDidScroll(this);
}

void ScrollView::setShowsVerticalScrollIndicator(bool s)
{
    m_showsVertical = s;
    updateScrollBars();
}

void ScrollView::setShowsHorizontalScrollIndicator(bool s)
{
    m_showsHorizontal = s;
    updateScrollBars();
}

ScrollIndicatorStyle ScrollView::indicatorStyle() const
{
    if (m_hasIndicatorStyle)
        return m_indicatorStyle;
    // Without a style set on this view, the application appearance's value is used.
    return ScrollIndicatorStyle(Appearance::shared().value(appearance::ScrollIndicatorStyle).toInt());
}

QString ScrollView::scrollBarSheet() const
{
    // The White style gives a translucent white handle; any other style gives a translucent black
    // one.
    const QString handle = indicatorStyle() == ScrollIndicatorStyle::White ? QStringLiteral("rgba(255,255,255,130)")
                                                                           : QStringLiteral("rgba(0,0,0,110)");
    return QStringLiteral("QScrollBar{background:transparent;margin:2px;}"
                          "QScrollBar:vertical{width:9px;}QScrollBar:horizontal{height:9px;}"
                          "QScrollBar::handle{background:%1;border-radius:3px;min-height:30px;min-width:30px;}"
                          "QScrollBar::add-line,QScrollBar::sub-line{width:0;height:0;}"
                          "QScrollBar::add-page,QScrollBar::sub-page{background:transparent;}")
        .arg(handle);
}

// A list's vertical bar is usually shown as soon as its rows arrive, in the turn that makes and paints
// them: it is styled ahead, in a turn of its own, while the view waits for its content (and after the
// application's first frame, which has no use for it).
void ScrollView::styleVerticalBarAhead()
{
    if (!m_vbar || !m_showsVertical || m_vbar->isVisible())
        return;
    const QString sheet = scrollBarSheet();
    if (m_vbar->styleSheet() != sheet)
        m_vbar->setStyleSheet(sheet);
}

void ScrollView::updateScrollBars()
{
    if (!m_vbar)
        return;
    const QSizeF vs = viewportSize();
    const QPointF mx = maximumContentOffset();
    // A snapshot of every input to the bars; when it matches the last one, nothing is set again.
    const BarsState from{m_inset.top, m_inset.left, vs.width(), vs.height(), mx.x(), mx.y(), qRound(m_offset.x()),
                         qRound(m_offset.y()), m_showsVertical, m_showsHorizontal,
                         indicatorStyle() == ScrollIndicatorStyle::White};
    if (m_barsSetFrom == from)
        return;
    m_barsSetFrom = from;
    m_syncingBars = true;
    // Each range runs from minus the inset to the far end, so a bar's value equals the offset on
    // its axis.
    m_vbar->setRange(int(std::floor(-m_inset.top)), int(std::ceil(mx.y())));
    m_vbar->setPageStep(qMax(1, int(vs.height())));
    m_vbar->setSingleStep(40);
    m_vbar->setValue(qRound(m_offset.y()));
    m_hbar->setRange(int(std::floor(-m_inset.left)), int(std::ceil(mx.x())));
    m_hbar->setPageStep(qMax(1, int(vs.width())));
    m_hbar->setValue(qRound(m_offset.x()));
    m_syncingBars = false;
    // A bar shows only when it is enabled and its axis can scroll by more than half a point.
    const bool showVertical = m_showsVertical && mx.y() > -m_inset.top + 0.5;
    const bool showHorizontal = m_showsHorizontal && mx.x() > -m_inset.left + 0.5;
    const QString sheet = scrollBarSheet();
    // A style sheet costs its parsing and the bar's styling; most scroll views never show one of their
    // bars (a page, a zoomed picture), so a bar gets its sheet when first shown.
    for (auto [bar, shown] : {std::pair{m_vbar, showVertical}, std::pair{m_hbar, showHorizontal}}) {
        if (shown && bar->styleSheet() != sheet)
            bar->setStyleSheet(sheet);
        bar->setVisible(shown);
    }
}

void ScrollView::layoutSubviews()
{
    const QRectF b = bounds();
    // Both bars are 11 wide, along the right and bottom edges. The horizontal one stops 11 short
    // of the right edge to leave the corner free.
    m_vbar->setGeometry(toPixels(QRectF(b.width() - 11, 0, 11, b.height())));
    m_hbar->setGeometry(toPixels(QRectF(0, b.height() - 11, b.width() - 11, 11)));
    // Raised so the document, which is placed under them, does not cover them.
    m_vbar->raise();
    m_hbar->raise();
    applyOffset();
}

void ScrollView::appearanceDidChange()
{
    updateScrollBars();
    update();
}

void ScrollView::wheelEvent(QWheelEvent *event)
{
    if (!m_scrollEnabled) {
        event->ignore();
        return;
    }
    QPointF delta = event->pixelDelta();
    if (delta.isNull())
        delta = QPointF(event->angleDelta()) / 120.0 * QApplication::wheelScrollLines() * 20.0;
    // Shift turns vertical wheel motion into horizontal motion and the other way round.
    if (event->modifiers() & Qt::ShiftModifier)
        delta = QPointF(delta.y(), delta.x());
    const QPointF before = m_offset;
    const bool atTop = m_offset.y() <= -m_inset.top + 0.5;
    const quint64 now = event->timestamp();
    // A new gesture begins at an explicit begin phase, at the first wheel event, or after a gap of
    // more than 250 ms.
    if (event->phase() == Qt::ScrollBegin || !m_lastWheelTime || now - *m_lastWheelTime > kWheelGestureGapMs) {
        m_wheelGestureBeganAtTop = atTop;
        m_wheelGestureRefreshed = false;
        m_overscroll = 0;
    }
    m_lastWheelTime = now;
    // Only an upward scroll at the top counts toward a refresh. The gesture must also have begun
    // at the top, not have triggered a refresh yet and not be momentum, so a fling that reaches
    // the top never refreshes.
    if (delta.y() > 0 && atTop && m_wheelGestureBeganAtTop && !m_wheelGestureRefreshed
        && event->phase() != Qt::ScrollMomentum)
        overscrolledTop(delta.y());
    // A positive delta moves the offset toward the top.
    setContentOffset(m_offset - delta, false);
    // Let an outer scroll area take what this one could not use.
    event->setAccepted(before != m_offset || delta.y() > 0);
}

void ScrollView::keyPressEvent(QKeyEvent *event)
{
    // With a refresh control, F5 and Ctrl+R refresh, and auto-repeats are swallowed. Without one,
    // these keys fall through to the default branch.
    if (event->key() == Qt::Key_F5 || (event->key() == Qt::Key_R && (event->modifiers() & Qt::ControlModifier))) {
        if (m_refreshControl) {
            if (!event->isAutoRepeat())
                triggerRefresh();
            return;
        }
    }
    // A page keeps 40 points of overlap and is never less than 40.
    const qreal page = qMax<qreal>(40, viewportSize().height() - 40);
    QPointF p = m_offset;
    switch (event->key()) {
    case Qt::Key_Up: p.ry() -= 40; break;
    case Qt::Key_Down: p.ry() += 40; break;
    case Qt::Key_PageUp: p.ry() -= page; break;
    case Qt::Key_PageDown:
    case Qt::Key_Space: p.ry() += page; break;
    case Qt::Key_Home: p.ry() = -m_inset.top; break;
    case Qt::Key_End: p.ry() = maximumContentOffset().y(); break;
    default:
        View::keyPressEvent(event);
        return;
    }
    setContentOffset(p, false);
}

void ScrollView::mousePressEvent(QMouseEvent *event)
{
    // A drag on the scroll view's own background scrolls it, like a finger.
    if (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton) {
        View::mousePressEvent(event);
        return;
    }
    // Only starts tracking; who owns the drag is decided once the pointer has moved.
    beginDrag(event->globalPosition());
    event->accept();
}

void ScrollView::mouseMoveEvent(QMouseEvent *event)
{
    // Moves without the left or middle button held are ignored.
    if (!(event->buttons() & (Qt::LeftButton | Qt::MiddleButton)))
        return;
    continueDrag(event->globalPosition());
}

void ScrollView::mouseReleaseEvent(QMouseEvent *)
{
    // Releases the grab taken in takeOverDrag.
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
    endDrag();
}

void ScrollView::takeOverDrag()
{
    // After the grab, later moves and the release come here rather than to the child that got the
    // press.
    if (m_dragActive && isVisible())
        grabMouse();
}

void PressOrDrag::press(QWidget *child, const QPointF &globalPos)
{
    // The nearest scroll view above the child, or null; without one, press, move and release only
    // tell a click from a drag.
    m_scroll = ScrollView::enclosingScrollView(child);
    m_start = globalPos;
    m_active = true;
    m_drag = false;
    if (m_scroll)
        m_scroll->beginDrag(globalPos);
}

bool PressOrDrag::move(const QPointF &globalPos)
{
    // After the release, this answers whether the last gesture was a drag.
    if (!m_active)
        return m_drag;
    if (m_drag) {
        // Only while the scroll view could not take the pointer over.
        if (m_scroll)
            m_scroll->continueDrag(globalPos);
    } else if ((globalPos - m_start).manhattanLength() > ClickSlop) {
        m_drag = true;
        if (m_scroll) {
            m_scroll->continueDrag(globalPos);
            m_scroll->takeOverDrag();
        }
    }
    return m_drag;
}

bool PressOrDrag::release()
{
    // A click only when there was a press and no drag.
    const bool click = m_active && !m_drag;
    if (m_active && m_scroll)
        m_scroll->endDrag();  // nothing when the scroll view ended it itself
    m_active = false;
    return click;
}

bool ScrollView::isScrollingAnimationRunning() const
{
    return m_offsetAnimation && m_offsetAnimation->state() == QAbstractAnimation::Running;
}

ScrollView *ScrollView::enclosingScrollView(const QWidget *widget)
{
    // Starts from the parent, so a scroll view never finds itself.
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *sv = qobject_cast<ScrollView *>(w))
            return sv;
    return nullptr;
}

bool ScrollView::shouldClaimDrag(const QPointF &t) const
{
    if (!m_scrollEnabled)
        return false;
    // The offset moves against the finger: dragging left shows what lies to the right.
    const QPointF mx = maximumContentOffset();
    // The larger axis of the translation decides, and the view claims the drag only if it can
    // still move that way. For example, t = (-20, 5) is claimed when offset.x is below the far
    // end.
    if (std::abs(t.x()) >= std::abs(t.y()))
        return t.x() < 0 ? m_offset.x() < mx.x() - 0.5 : m_offset.x() > -m_inset.left + 0.5;
    return t.y() < 0 ? m_offset.y() < mx.y() - 0.5 : m_offset.y() > -m_inset.top + 0.5;
}

void ScrollView::beginDrag(const QPointF &globalPos)
{
    // Stopping the animation makes the drag start from where the content stands now.
    if (m_offsetAnimation)
        m_offsetAnimation->stop();
    m_dragActive = true;
    m_dragging = false;
    m_dragOwner = DragOwner::Pending;
    m_dragForwardedTo = nullptr;
    m_dragStart = m_dragLast = globalPos;
    m_dragStartOffset = m_offset;
    m_dragVelocity = QPointF();
    m_dragLastTime = QDateTime::currentMSecsSinceEpoch();
}

void ScrollView::continueDrag(const QPointF &globalPos)
{
    if (!m_dragActive)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now > m_dragLastTime) {
        // Velocity in points per second, smoothed at 70% new sample and 30% previous value.
        const QPointF v = (globalPos - m_dragLast) * 1000.0 / double(now - m_dragLastTime);
        m_dragVelocity = m_dragVelocity * 0.3 + v * 0.7;
        m_dragLastTime = now;
    }
    m_dragLast = globalPos;
    const QPointF d = globalPos - m_dragStart;
    if (m_dragOwner == DragOwner::Pending) {
        // Within 6 points (Manhattan distance) no owner is chosen yet.
        if (d.manhattanLength() <= 6)
            return;
        if (shouldClaimDrag(d)) {
            m_dragOwner = DragOwner::Self;
            m_dragging = true;
            m_dragStartOffset = m_offset;
            if (m_scrollDelegate)
                m_scrollDelegate->scrollViewWillBeginDragging(this);
        } else if (ScrollView *outer = enclosingScrollView(this)) {
            m_dragOwner = DragOwner::Ancestor;
            m_dragForwardedTo = outer;
            // The outer view starts from the original press point, so its translation matches this
            // one's.
            outer->beginDrag(m_dragStart);
        } else if (m_unclaimedHandler) {
            m_dragOwner = DragOwner::Unclaimed;
            m_unclaimedHandler(DragPhase::Began, d, m_dragVelocity);
            return;
        } else {
            m_dragOwner = DragOwner::Unclaimed;
            return;
        }
    }
    switch (m_dragOwner) {
    case DragOwner::Self:
        setContentOffset(m_dragStartOffset - d, false);
        break;
    case DragOwner::Ancestor:
        if (m_dragForwardedTo)
            m_dragForwardedTo->continueDrag(globalPos);
        break;
    case DragOwner::Unclaimed:
        if (m_unclaimedHandler)
            m_unclaimedHandler(DragPhase::Changed, d, m_dragVelocity);
        break;
    case DragOwner::Pending:
        break;
    }
}

void ScrollView::endDrag()
{
    if (!m_dragActive)
        return;
    m_dragActive = false;
    // A pause before letting go means no fling.
    const QPointF velocity = QDateTime::currentMSecsSinceEpoch() - m_dragLastTime > 150 ? QPointF() : m_dragVelocity;
    // Put back to Pending, ready for the next drag.
    const DragOwner owner = std::exchange(m_dragOwner, DragOwner::Pending);
    switch (owner) {
    case DragOwner::Self:
        m_dragging = false;
        if (m_scrollDelegate)
            m_scrollDelegate->scrollViewDidEndDraggingWillDecelerate(this, false);
        dragDidEnd(velocity);
        break;
    case DragOwner::Ancestor:
        if (m_dragForwardedTo)
            m_dragForwardedTo->endDrag();
        m_dragForwardedTo = nullptr;
        break;
    case DragOwner::Unclaimed:
        if (m_unclaimedHandler)
            m_unclaimedHandler(DragPhase::Ended, m_dragLast - m_dragStart, velocity);
        break;
    case DragOwner::Pending:
        break;
    }
}

// ---- refresh ----

RefreshControl *ScrollView::refreshControl() const { return m_refreshControl; }

void ScrollView::setRefreshControl(RefreshControl *rc)
{
    // The previous control is deleted later and the new one becomes a child of this view.
    replaceOwnedView(m_refreshControl, rc, this);
    if (!rc)
        return;
    connect(rc, &RefreshControl::refreshingChanged, this, [this](bool refreshing) {
        EdgeInsets inset = contentInset();
        const bool atTop = contentOffset().y() <= -inset.top + 1;
        // While refreshing, the top inset is the strip's height, so the strip sits above the rows;
        // when refreshing ends, the top inset is set to 0.
        inset.top = refreshing ? RefreshControl::Height : 0;
        setContentInset(inset);
        // Only a view that was at the top scrolls to show the strip; one scrolled further down
        // stays where it is.
        if (refreshing && atTop)
            setContentOffset(QPointF(contentOffset().x(), -inset.top));
        positionRefreshControl();
    });
    positionRefreshControl();
}

void ScrollView::positionRefreshControl()
{
    if (!m_refreshControl)
        return;
    m_refreshControl->setVisible(m_refreshControl->isRefreshing());
    // The strip sits just above the content's top: y = -offset.y - Height, so at offset -44 it is
    // at 0.
    m_refreshControl->setFrame(QRectF(0, -contentOffset().y() - RefreshControl::Height, viewportSize().width(), RefreshControl::Height));
    m_refreshControl->raise();
}

void ScrollView::triggerRefresh()
{
    if (m_refreshControl)
        m_refreshControl->userTriggeredAnew();
}

void ScrollView::overscrolledTop(qreal amount)
{
    // Two wheel notches past the top pull to refresh.
    if (!m_refreshControl || m_refreshControl->isRefreshing() || !m_refreshControl->isEnabled())
        return;
    m_overscroll += amount;
    // At 60 points per notch, the first notch leaves 60 and the second reaches 120, which triggers
    // the refresh and starts the count over.
    if (m_overscroll >= 100) {
        m_overscroll = 0;
        m_wheelGestureRefreshed = true;
        m_refreshControl->userTriggered();
    }
}

void ScrollView::contextMenuEvent(QContextMenuEvent *event)
{
    // Ignored, so a parent can show its own menu.
    if (!m_refreshControl || !m_refreshControl->isEnabled() || m_refreshControl->isRefreshing()) {
        event->ignore();
        return;
    }
    auto *menu = new QMenu(this);
    // The menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(tr("Refresh"), this, [this] { triggerRefresh(); });
    menu->popup(event->globalPos());
}

} // namespace ui
