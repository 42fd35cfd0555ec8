// The zooming scroll view and the horizontally paged view: zoom limits and anchors, Ctrl+wheel and
// pinch, the wheel handed on when there is nothing to pan, drags handed from a page to the pages
// around it at its edges, vertical drags to the unclaimed-drag handler, and paging by keys and wheel.
#include "support/test_app.h"

#include "platform/ui/image_view.h"
#include "platform/ui/paged_scroll_view.h"
#include "platform/ui/zooming_scroll_view.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace ui;

namespace {

struct Zoomer : ZoomingScrollViewDelegate {
    View *view = nullptr;
    int didZoom = 0;
    int willBegin = 0;
    std::vector<qreal> ended;
    View *viewForZoomingInScrollView(ZoomingScrollView *) override { return view; }
    void scrollViewWillBeginZooming(ZoomingScrollView *, View *) override { ++willBegin; }
    void scrollViewDidZoom(ZoomingScrollView *) override { ++didZoom; }
    void scrollViewDidEndZooming(ZoomingScrollView *, View *, qreal s) override { ended.push_back(s); }
};

struct Pager : ScrollViewDelegate {
    int settled = 0;
    int beganDragging = 0;
    void scrollViewDidEndDecelerating(ScrollView *) override { ++settled; }
    void scrollViewWillBeginDragging(ScrollView *) override { ++beganDragging; }
};

void mouse(QWidget *w, QEvent::Type type, const QPointF &local, const QPointF &global, Qt::MouseButtons buttons)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, local, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A hand that stops before letting go: no flick. The pointer's place on screen is fixed when the press
// begins; the widget under it may move as it scrolls.
void drag(QWidget *w, const QPointF &from, const QPointF &to, int steps = 8)
{
    const QPointF origin = w->mapToGlobal(QPointF(0, 0));
    mouse(w, QEvent::MouseButtonPress, from, origin + from, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        const QPointF at = from + (to - from) * (qreal(i) / steps);
        mouse(w, QEvent::MouseMove, at, origin + at, Qt::LeftButton);
    }
    QTest::qWait(170);
    mouse(w, QEvent::MouseButtonRelease, to, origin + to, Qt::NoButton);
}

bool wheel(QWidget *w, const QPointF &at, QPoint angle, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), angle, Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
    return e.isAccepted();
}

} // namespace

TEST(ZoomingScrollView, ScaleSizesTheViewWithinLimitsAndKeepsTheAnchoredPoint)
{
    ZoomingScrollView sv;
    sv.setFrame(QRectF(0, 0, 200, 200));
    Zoomer z;
    z.view = new View;
    sv.addScrolledSubview(z.view);
    z.view->setFrame(QRectF(0, 0, 400, 300));
    sv.setZoomDelegate(&z);
    sv.setMinimumZoomScale(0.5);
    sv.setMaximumZoomScale(3);

    sv.setZoomScale(0.5);
    EXPECT_EQ(z.view->frame().size(), QSizeF(200, 150));
    EXPECT_EQ(sv.contentSize(), QSizeF(200, 150));
    sv.setZoomScale(10);
    EXPECT_DOUBLE_EQ(sv.zoomScale(), 3);
    EXPECT_EQ(z.view->frame().size(), QSizeF(1200, 900));
    sv.setZoomScale(0.1);
    EXPECT_DOUBLE_EQ(sv.zoomScale(), 0.5);

    // A view resized from outside (a new picture) is that size at the current scale.
    sv.setZoomScale(1);
    z.view->setFrame(QRectF(0, 0, 100, 80));
    sv.setZoomScale(2);
    EXPECT_EQ(z.view->frame().size(), QSizeF(200, 160));

    // zoomBy keeps the content under the anchor in place.
    z.view->setFrame(QRectF(0, 0, 800, 600));
    sv.setZoomScale(1);
    sv.setContentOffset(QPointF(100, 100));
    const QPointF anchor(50, 60);
    const QPointF before = (anchor + sv.contentOffset()) / sv.zoomScale();
    sv.zoomBy(1.5, anchor);
    EXPECT_DOUBLE_EQ(sv.zoomScale(), 1.5);
    const QPointF after = (anchor + sv.contentOffset()) / sv.zoomScale();
    EXPECT_NEAR(after.x(), before.x(), 0.01);
    EXPECT_NEAR(after.y(), before.y(), 0.01);
    EXPECT_GE(z.willBegin, 1);
    ASSERT_FALSE(z.ended.empty());
    EXPECT_DOUBLE_EQ(z.ended.back(), 1.5);

    // zoomToRect fills the view with the rectangle, centred on it.
    sv.zoomToRect(QRectF(300, 200, 100, 100), false);
    EXPECT_DOUBLE_EQ(sv.zoomScale(), 2);
    EXPECT_EQ(sv.contentOffset(), QPointF(350 * 2 - 100, 250 * 2 - 100));
}

TEST(ZoomingScrollView, CtrlWheelAndPinchZoomThePlainWheelPansOnlyWhatIsLargerThanTheView)
{
    ZoomingScrollView sv;
    sv.setFrame(QRectF(0, 0, 200, 200));
    Zoomer z;
    z.view = new View;
    sv.addScrolledSubview(z.view);
    z.view->setFrame(QRectF(0, 0, 100, 100));
    sv.setZoomDelegate(&z);
    sv.setMinimumZoomScale(1);
    sv.setMaximumZoomScale(4);
    sv.setZoomScale(1);

    // Fitted: nothing to pan, the wheel is left to the views around (the pages).
    EXPECT_FALSE(wheel(&sv, QPointF(50, 50), QPoint(0, -120)));
    EXPECT_EQ(sv.contentOffset(), QPointF(0, 0));

    EXPECT_TRUE(wheel(&sv, QPointF(50, 50), QPoint(0, 120), Qt::ControlModifier));
    EXPECT_NEAR(sv.zoomScale(), 1.25, 1e-9);
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(50, 50),
                              QPointF(50, 50), sv.mapToGlobal(QPointF(50, 50)), 1.0, QPointF(), 0);
    QApplication::sendEvent(&sv, &pinch);
    EXPECT_NEAR(sv.zoomScale(), 2.5, 1e-9);

    // Larger than the view now (the pinch left it at the bottom-right): the wheel pans it, and at the
    // edge lets go again.
    ASSERT_EQ(sv.contentOffset(), QPointF(50, 50));
    EXPECT_TRUE(wheel(&sv, QPointF(50, 50), QPoint(0, 120)));
    EXPECT_LT(sv.contentOffset().y(), 50);
    for (int i = 0; i < 5; ++i)
        wheel(&sv, QPointF(50, 50), QPoint(0, 120));
    EXPECT_EQ(sv.contentOffset().y(), 0);
    EXPECT_FALSE(wheel(&sv, QPointF(50, 50), QPoint(0, 120))) << "at the top edge";
}

TEST(PagedScrollView, DragsSettleOnPagesAndZoomedPagesHandOverAtTheirEdges)
{
    PagedScrollView pager;
    pager.setFrame(QRectF(0, 0, 300, 200));
    pager.setContentSize(QSizeF(900, 200));
    Pager events;
    pager.setScrollDelegate(&events);

    // A page that is zoomed in: 600 wide in a 300 wide view.
    auto *page = new ZoomingScrollView;
    pager.addScrolledSubview(page);
    page->setFrame(QRectF(0, 0, 300, 200));
    Zoomer z;
    z.view = new View;
    page->addScrolledSubview(z.view);
    z.view->setFrame(QRectF(0, 0, 600, 200));
    page->setZoomDelegate(&z);
    page->setMaximumZoomScale(2);
    page->setZoomScale(1);

    // A drag to the left pans the zoomed page first; the pages stay.
    drag(page, QPointF(250, 100), QPointF(100, 100));
    EXPECT_EQ(page->contentOffset(), QPointF(150, 0));
    EXPECT_EQ(pager.contentOffset(), QPointF(0, 0));
    drag(page, QPointF(250, 100), QPointF(50, 100));
    EXPECT_EQ(page->contentOffset(), QPointF(300, 0)) << "at its right edge";
    EXPECT_EQ(pager.contentOffset(), QPointF(0, 0));

    // At its edge, the next drag goes to the pages, which settle on the next one past half a page.
    drag(page, QPointF(250, 100), QPointF(50, 100));
    EXPECT_EQ(page->contentOffset(), QPointF(300, 0));
    EXPECT_EQ(pager.contentOffset(), QPointF(300, 0));
    EXPECT_EQ(pager.currentPage(), 1);
    EXPECT_EQ(events.settled, 1);
    EXPECT_EQ(events.beganDragging, 1);

    // A short drag springs back; the ends hold.
    drag(&pager, QPointF(200, 100), QPointF(150, 100));
    EXPECT_EQ(pager.contentOffset(), QPointF(300, 0));
    drag(&pager, QPointF(50, 100), QPointF(290, 100));
    EXPECT_EQ(pager.currentPage(), 0);
    drag(&pager, QPointF(50, 100), QPointF(290, 100));
    EXPECT_EQ(pager.contentOffset(), QPointF(0, 0)) << "nothing before the first page";

    // Up and down drags are nobody's to scroll: the outermost view's handler gets them.
    std::vector<std::pair<ScrollView::DragPhase, QPointF>> unclaimed;
    pager.setUnclaimedDragHandler([&](ScrollView::DragPhase p, const QPointF &t, const QPointF &) { unclaimed.push_back({p, t}); });
    page->setZoomScale(0.5);   // fitted: the page cannot move either
    drag(page, QPointF(100, 20), QPointF(100, 180));
    ASSERT_GE(unclaimed.size(), 3u);
    EXPECT_EQ(unclaimed.front().first, ScrollView::DragPhase::Began);
    EXPECT_EQ(unclaimed.back().first, ScrollView::DragPhase::Ended);
    EXPECT_EQ(unclaimed.back().second, QPointF(0, 160));
    EXPECT_EQ(pager.contentOffset(), QPointF(0, 0));
}

TEST(PagedScrollView, KeysAndTheWheelTurnOnePageAtATime)
{
    PagedScrollView pager;
    pager.setFrame(QRectF(0, 0, 300, 200));
    pager.setContentSize(QSizeF(1500, 200));
    Pager events;
    pager.setScrollDelegate(&events);

    struct Case { int key; int page; };
    const Case cases[] = {{Qt::Key_Right, 1}, {Qt::Key_Space, 2}, {Qt::Key_Left, 1}, {Qt::Key_End, 4},
                          {Qt::Key_PageDown, 4}, {Qt::Key_Home, 0}, {Qt::Key_PageUp, 0}};
    int settled = 0;
    for (const Case &c : cases) {
        QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
        QApplication::sendEvent(&pager, &press);
        EXPECT_EQ(pager.currentPage(), c.page) << "key " << c.key;
        EXPECT_EQ(pager.contentOffset().x(), c.page * 300.0);
        EXPECT_EQ(events.settled, ++settled);
    }

    // One notch down turns forward; notches in quick succession (a fling) turn only one page.
    EXPECT_TRUE(wheel(&pager, QPointF(10, 10), QPoint(0, -120)));
    EXPECT_EQ(pager.currentPage(), 1);
    wheel(&pager, QPointF(10, 10), QPoint(0, -120));
    EXPECT_EQ(pager.currentPage(), 1);
    QTest::qWait(300);
    wheel(&pager, QPointF(10, 10), QPoint(0, 120));
    EXPECT_EQ(pager.currentPage(), 0);
    // A touchpad's small steps add up to one turn.
    QTest::qWait(300);
    for (int i = 0; i < 4; ++i)
        wheel(&pager, QPointF(10, 10), QPoint(-40, 0));
    EXPECT_EQ(pager.currentPage(), 1);
}
