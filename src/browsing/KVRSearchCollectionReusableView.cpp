#include "browsing/KVRSearchCollectionReusableView.h"

#include "platform/ui/search_bar.h"
#include "platform/ui/toolbar.h"

namespace {
// The room the sort button and the bar's margins take at the right.
constexpr qreal kSortRoom = 58;
} // namespace

void KVRSearchCollectionReusableView::layoutSubviews()
{
    ui::CollectionReusableView::layoutSubviews();
    const QRectF b = bounds();
    if (m_searchBar)
        m_searchBar->setFrame(QRectF(0, 0, qMax<qreal>(0, b.width() - kSortRoom), b.height()));
    if (m_toolBar) {
        m_toolBar->setFrame(b);
        m_toolBar->layoutSubviews();
    }
}
