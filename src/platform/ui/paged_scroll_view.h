#pragma once

// A horizontally paged scroll view: pages one view-width wide, side by side. A drag follows the pointer
// and settles on a page when let go (the next one when dragged past half a page or flicked); the wheel,
// the arrow keys, Page Up/Down, Space, Home and End turn one page (or go to an end). Whoever fills it
// places and reuses the pages (from the scroll delegate's callbacks); settling on a page ends with the
// delegate's scrollViewDidEndDecelerating, as a flick does.

#include "platform/ui/scroll_view.h"

#include <QElapsedTimer>

namespace ui {

class PagedScrollView : public ScrollView {
    Q_OBJECT
public:
    explicit PagedScrollView(QWidget *parent = nullptr);

    // The width of one page: the view's width.
    qreal pageWidth() const { return bounds().width(); }
    int numberOfPages() const;
    // The page whose slot holds the middle of the view.
    int currentPage() const;
    // Scrolls to a page as a flick would (ending with scrollViewDidEndDecelerating).
    void settleOnPage(int page, bool animated = true);

protected:
    bool shouldClaimDrag(const QPointF &translation) const override;
    void dragDidEnd(const QPointF &velocity) override;
    void scrollingAnimationDidEnd() override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void didSettle();

    QPointF m_dragStartOffset;
    bool m_settling = false;
    int m_settlingPage = 0;
    qreal m_wheelAccumulated = 0;
    QElapsedTimer m_sinceWheelTurn;
};

} // namespace ui
