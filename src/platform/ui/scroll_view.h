#pragma once

#include "platform/ui/appearance.h"
#include "platform/ui/view.h"

#include <QPointer>
#include <functional>
#include <optional>

class QScrollBar;
class QVariantAnimation;

namespace ui {

class RefreshControl;
class ScrollView;

// A press on a row, a tile or a button inside a scroll view: it stays a click while the pointer
// stays within a few points of where it went down; beyond that it is a drag of the scroll view
// (the click is void). The child that took the press feeds its events in here.
class PressOrDrag {
public:
    static constexpr qreal ClickSlop = 6;
    // Starts tracking from the child's press (global position); no scroll view around: a plain click.
    void press(QWidget *child, const QPointF &globalPos);
    // Answers whether the press is (now) a drag.
    bool move(const QPointF &globalPos);
    // Ends the press; answers whether it stayed a click.
    bool release();
    bool isDrag() const { return m_drag; }
    bool isActive() const { return m_active; }

private:
    QPointer<ScrollView> m_scroll;
    QPointF m_start;
    bool m_active = false;
    bool m_drag = false;
};
class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView *) {}
    virtual void scrollViewWillBeginDragging(ScrollView *) {}
    virtual void scrollViewDidEndDraggingWillDecelerate(ScrollView *, bool) {}
    virtual void scrollViewDidEndDecelerating(ScrollView *) {}
    virtual void scrollViewDidEndScrollingAnimation(ScrollView *) {}
};

// A view that scrolls a content area bigger than itself: the content offset moves the document view
// (the parent of the scrolled subviews); a vertical and a horizontal scroll bar show and drive it.
// The wheel, the scroll bars, a drag with the middle button and the keyboard scroll it.
class ScrollView : public View {
    Q_OBJECT
public:
    explicit ScrollView(QWidget *parent = nullptr);

    // Scrolled subviews go into the document view.
    QWidget *documentView() const { return m_document; }
    void addScrolledSubview(QWidget *w);

    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(const QSizeF &size);
    QPointF contentOffset() const { return m_offset; }
    void setContentOffset(const QPointF &offset, bool animated = false);
    EdgeInsets contentInset() const { return m_inset; }
    void setContentInset(const EdgeInsets &inset);
    // The offsets the content can take, from (-inset.left, -inset.top).
    QPointF maximumContentOffset() const;
    // The stretch of content shown now, in content coordinates.
    QRectF visibleContentRect() const;
    // Scrolls as little as it takes to show `rect` (content coordinates) in the area the insets leave
    // uncovered; a rect larger than that area shows from its top-left corner.
    void scrollRectToVisible(const QRectF &rect, bool animated);

    bool isScrollEnabled() const { return m_scrollEnabled; }
    void setScrollEnabled(bool e) { m_scrollEnabled = e; }
    bool showsVerticalScrollIndicator() const { return m_showsVertical; }
    void setShowsVerticalScrollIndicator(bool s);
    void setShowsHorizontalScrollIndicator(bool s);
    ScrollIndicatorStyle indicatorStyle() const;
    void setIndicatorStyle(ScrollIndicatorStyle s) { m_indicatorStyle = s; m_hasIndicatorStyle = true; updateScrollBars(); }
    // Rubber-banding and paging feel exist for fingers; the desktop scrolls by wheel and bars.
    void setBounces(bool) {}
    void setAlwaysBounceVertical(bool) {}
    void setScrollsToTop(bool) {}
    void setDecelerationRate(qreal) {}

    bool isDragging() const { return m_dragging; }
    // An animated setContentOffset is still on its way.
    bool isAnimatingContentOffset() const;
    bool isDecelerating() const { return false; }

    // Drags. A press that moves scrolls the view, like a finger. A child that takes presses itself (a
    // tap-detecting view) hands its drag over with these, in global coordinates. A view that cannot
    // scroll the way a drag goes passes the drag to the scroll view around it (a zoomed photo at its
    // edge to the pages), and the outermost one to its unclaimed-drag handler (drag down to close).
    void beginDrag(const QPointF &globalPos);
    void continueDrag(const QPointF &globalPos);
    void endDrag();
    enum class DragPhase { Began, Changed, Ended };
    // translation: from where the drag began; velocity: points per second.
    using UnclaimedDragHandler = std::function<void(DragPhase phase, const QPointF &translation, const QPointF &velocity)>;
    void setUnclaimedDragHandler(UnclaimedDragHandler handler) { m_unclaimedHandler = std::move(handler); }
    // The scroll view that encloses a widget (not the widget itself), or null.
    static ScrollView *enclosingScrollView(const QWidget *widget);
    // A drag handed over by a child has become this view's: the rest of it comes here, wherever the
    // pointer goes (the child may scroll out of sight and be reused meanwhile).
    void takeOverDrag();

    ScrollViewDelegate *scrollDelegate() const { return m_scrollDelegate; }
    void setScrollDelegate(ScrollViewDelegate *d) { m_scrollDelegate = d; }

    QScrollBar *verticalScrollBar() const { return m_vbar; }

    // The pull-to-refresh control: here a wheel pull past the top, F5 / Ctrl+R, or "Refresh" in the
    // context menu. While it refreshes it shows as a strip above the content. Takes ownership.
    RefreshControl *refreshControl() const;
    void setRefreshControl(RefreshControl *rc);

    void layoutSubviews() override;
    void appearanceDidChange() override;

Q_SIGNALS:
    void didScroll();

protected:
    // The content moved (or the visible size changed): subclasses lay out what is visible now.
    virtual void contentOffsetDidChange() {}
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Height of the scrolling area (the view less nothing; the bars float over the content).
    QSizeF viewportSize() const { return bounds().size(); }
    // A wheel turn that tries to scroll above the top: two notches pull the refresh control.
    virtual void overscrolledTop(qreal amount);
    void updateScrollBars();
    QString scrollBarSheet() const;
    void styleVerticalBarAhead();
    // Whether a drag that moved by `translation` so far is this view's to scroll.
    virtual bool shouldClaimDrag(const QPointF &translation) const;
    // The drag this view scrolled has ended (paged views snap to a page here).
    virtual void dragDidEnd(const QPointF &velocity) { Q_UNUSED(velocity); }
    // An animated change of the offset reached its end (before the delegate hears of it).
    virtual void scrollingAnimationDidEnd() {}
    bool isScrollingAnimationRunning() const;
    // Keeps the refresh control's strip above the content's top edge.
    void positionRefreshControl();
    // What the user's "Refresh" (or F5, Ctrl+R) does: starts the refresh control, or asks it anew while
    // it refreshes.
    void triggerRefresh();

private:
    void applyOffset();
    bool canScrollByCopy() const;
    void scrollDocumentBy(const QPoint &delta);
    QPointF clampOffset(const QPointF &p) const;

    QWidget *m_document = nullptr;
    QScrollBar *m_vbar = nullptr;
    QScrollBar *m_hbar = nullptr;
    QSizeF m_contentSize;
    QPointF m_offset;
    QPointF m_reportedOffset;
    EdgeInsets m_inset;
    bool m_scrollEnabled = true;
    bool m_showsVertical = true;
    bool m_showsHorizontal = true;
    bool m_hasIndicatorStyle = false;
    ScrollIndicatorStyle m_indicatorStyle = ScrollIndicatorStyle::Default;
    enum class DragOwner { Pending, Self, Ancestor, Unclaimed };
    bool m_dragging = false;
    bool m_dragActive = false;
    DragOwner m_dragOwner = DragOwner::Pending;
    QPointF m_dragStart;
    QPointF m_dragStartOffset;
    QPointF m_dragLast;
    QPointF m_dragVelocity;
    qint64 m_dragLastTime = 0;
    QPointer<ScrollView> m_dragForwardedTo;
    QPointer<QVariantAnimation> m_offsetAnimation;
    UnclaimedDragHandler m_unclaimedHandler;
    bool m_syncingBars = false;
    // What the bars were last set from: a layout pass that changes none of it leaves them alone.
    struct BarsState {
        qreal insetTop = 0, insetLeft = 0, viewportWidth = 0, viewportHeight = 0, maxX = 0, maxY = 0;
        int valueX = 0, valueY = 0;
        bool showsVertical = false, showsHorizontal = false, white = false;
        bool operator==(const BarsState &) const = default;
    };
    std::optional<BarsState> m_barsSetFrom;
    ScrollViewDelegate *m_scrollDelegate = nullptr;
    QPointer<RefreshControl> m_refreshControl;
    qreal m_overscroll = 0;
    // Wheel events less than a moment apart are one gesture. Only a gesture that began at the top pulls
    // to refresh, once: a fast scroll up that runs into the top, or a touchpad's momentum, does not ask
    // the board again and again.
    std::optional<quint64> m_lastWheelTime;
    bool m_wheelGestureBeganAtTop = false;
    bool m_wheelGestureRefreshed = false;
};

} // namespace ui
