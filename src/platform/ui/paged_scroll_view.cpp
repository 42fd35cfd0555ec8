#include "platform/ui/paged_scroll_view.h"

#include "platform/ui/animation.h"

#include <QKeyEvent>
#include <QWheelEvent>
#include <cmath>

namespace ui {

PagedScrollView::PagedScrollView(QWidget *parent)
    : ScrollView(parent)
{
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);
    setFocusPolicy(Qt::StrongFocus);
}

int PagedScrollView::numberOfPages() const
{
    const qreal w = pageWidth();
    return w > 0 ? int(std::round(contentSize().width() / w)) : 0;
}

int PagedScrollView::currentPage() const
{
    const qreal w = pageWidth();
    const int count = numberOfPages();
    if (w <= 0 || count <= 0)
        return 0;
    return qBound(0, int(std::floor((contentOffset().x() + w / 2) / w)), count - 1);
}

bool PagedScrollView::shouldClaimDrag(const QPointF &t) const
{
    // Every sideways drag turns pages, even at the ends; up and down drags are not ours.
    if (!isScrollEnabled() || std::abs(t.x()) < std::abs(t.y()))
        return false;
    return contentSize().width() > pageWidth() + 0.5;
}

void PagedScrollView::settleOnPage(int page, bool animated)
{
    const int count = numberOfPages();
    if (count <= 0)
        return;
    page = qBound(0, page, count - 1);
    const QPointF target(page * pageWidth(), contentOffset().y());
    if (animated && areAnimationsEnabled() && std::abs(target.x() - contentOffset().x()) > 0.5) {
        m_settling = true;
        m_settlingPage = page;
        setContentOffset(target, true);
        return;
    }
    setContentOffset(target, false);
    didSettle();
}

void PagedScrollView::didSettle()
{
    m_settling = false;
    if (scrollDelegate())
        scrollDelegate()->scrollViewDidEndDecelerating(this);
}

void PagedScrollView::scrollingAnimationDidEnd()
{
    if (m_settling)
        didSettle();
}

void PagedScrollView::dragDidEnd(const QPointF &velocity)
{
    const qreal w = pageWidth();
    if (w <= 0)
        return;
    // The page the drag started on, then one further when dragged past half a page or flicked.
    const QPointF start = contentOffset();
    const qreal position = start.x() / w;
    int page = int(std::round(position));
    if (velocity.x() < -300)
        page = int(std::ceil(position - 0.01));
    else if (velocity.x() > 300)
        page = int(std::floor(position + 0.01));
    settleOnPage(page, true);
}

void PagedScrollView::wheelEvent(QWheelEvent *event)
{
    if (!isScrollEnabled() || numberOfPages() <= 1) {
        event->ignore();
        return;
    }
    const QPoint angle = event->angleDelta();
    // Down or right turns forward, up or left back; a touchpad's stream of small steps adds up.
    const qreal delta = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
    if (m_sinceWheelTurn.isValid() && m_sinceWheelTurn.elapsed() < 250) {
        event->accept();   // one notch, or one touchpad swipe, turns one page
        return;
    }
    m_wheelAccumulated += delta;
    if (std::abs(m_wheelAccumulated) >= 120) {
        const int step = m_wheelAccumulated > 0 ? -1 : 1;
        m_wheelAccumulated = 0;
        m_sinceWheelTurn.start();
        settleOnPage(currentPage() + step, true);
    }
    event->accept();
}

void PagedScrollView::keyPressEvent(QKeyEvent *event)
{
    // A key pressed while a page turn runs turns on from the page it is going to: quick presses add up.
    const int page = m_settling && isAnimatingContentOffset() ? m_settlingPage : currentPage();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_PageUp:
    case Qt::Key_Backspace:
        settleOnPage(page - 1, true);
        break;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
        settleOnPage(page + 1, true);
        break;
    case Qt::Key_Home:
        settleOnPage(0, true);
        break;
    case Qt::Key_End:
        settleOnPage(numberOfPages() - 1, true);
        break;
    default:
        View::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace ui
