/*
 * Shows sections of items as a scrolling grid and recycles the widgets that draw them. On each
 * offset change, the flow layout works out frames for the items in the visible rectangle, using
 * only item numbers and section tops. The collection view then takes its visible cells and
 * supplementary views from a map keyed by index path, or from pools filled by the data source, and
 * hands the rest back to the pools. Cells find their collection by walking up their parents and
 * report presses, highlights and clicks to it. A current item, moved by arrow, page, Home and End
 * keys, is framed for the keyboard. prepareIfNeeded must refresh the counts and run prepareLayout
 * before any layout attributes are read.
 */
#include "platform/ui/collection_view.h"

#include "platform/ui/appearance.h"
#include "platform/ui/current_item_p.h"
#include "platform/ui/owned_view_p.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ui {

namespace {

// New cells that a layout pass shows together with the document, rather than one by one.
constexpr qsizetype kCellsShownTogether = 8;

// Views with a higher zIndex lie above those with a lower one; among equals the order does not matter.
// Restacking a view repaints it, so the views on screen are restacked only when their order is wrong,
// not at every scroll step.
void stackByZIndex(QWidget *document, const std::vector<std::pair<int, QWidget *>> &placed)
{
    // Maps each placed view to its zIndex. A view placed twice keeps its last zIndex.
    QHash<const QObject *, int> zIndex;
    zIndex.reserve(qsizetype(placed.size()));
    for (const auto &[z, view] : placed)
        zIndex.insert(view, z);
    bool ordered = true;
    // Starts below every int, so the first placed child always passes.
    int highest = std::numeric_limits<int>::min();
    // Children that the layout did not place this pass are skipped. Only the relative order of
    // placed views is checked. For example, children A(z 1) then B(z 0) fail because 0 < 1.
    for (const QObject *child : document->children()) { // bottom to top
        const auto it = zIndex.constFind(child);
        if (it == zIndex.cend())
            continue;
        if (*it < highest) {
            ordered = false;
            break;
        }
        highest = *it;
    }
    // placed is sorted lowest zIndex first, so raising each in turn leaves the highest on top. In
    // the example, B is raised, then A, so A ends above B.
    if (!ordered)
        for (const auto &[z, view] : placed)
            view->raise();
}

} // namespace

// ---- layout ----

CollectionView *CollectionViewLayout::collectionView() const { return m_collectionView; }

// Clearing m_valid makes the next prepareIfNeeded read the counts again and rerun prepareLayout.
// setNeedsLayout schedules that pass.
void CollectionViewLayout::invalidateLayout()
{
    m_valid = false;
    if (m_collectionView)
        m_collectionView->setNeedsLayout();
}

// Rebuilds the section tops and headers from scratch each time. Nothing is kept from the previous
// pass, so a change in width or counts is always picked up.
void CollectionViewFlowLayout::prepareLayout()
{
    m_sections.clear();
    m_headers.clear();
    CollectionView *cv = collectionView();
    if (!cv)
        return;
    const qreal width = cv->bounds().width();
    // The usable width is never less than one item's width, so a view narrower than an item still
    // gets one column.
    const qreal avail = qMax<qreal>(m_itemSize.width(), width - m_sectionInset.left - m_sectionInset.right);
    // For example, width 400 with section insets 10 and 10 gives avail 380. With item width 100
    // and spacing 10, floor(390 / 110) = 3 columns, and the horizontal gap becomes (380 - 300) / 2
    // = 40.
    m_columns = qMax(1, int(std::floor((avail + m_interitemSpacing) / (m_itemSize.width() + m_interitemSpacing))));
    // Items of a row are spread over the whole width, as the toolkit justifies them.
    m_rowSpacing = m_columns > 1 ? (avail - m_columns * m_itemSize.width()) / (m_columns - 1) : 0;
    qreal y = 0;
    // A header entry is pushed for every section, even one of zero height, so m_headers and
    // m_sections share indexes. y is the running content height down the sections.
    for (int s = 0; s < cv->numberOfSections(); ++s) {
        CollectionViewLayoutAttributes header;
        header.indexPath = {s, 0};
        header.category = CollectionElementCategory::SupplementaryView;
        header.kind = QString::fromLatin1(CollectionElementKindSectionHeader);
        header.frame = QRectF(0, y, width, qMax<qreal>(0, m_headerSize.height()));
        m_headers.push_back(header);
        y += header.frame.height() + m_sectionInset.top;
        // Every item's place follows from its number: an album of thousands is not placed item by item
        // (nor stored) each time the grid is laid out.
        const int n = cv->numberOfItemsInSection(s);
        // Section.top is where the section's first row starts, below its header and top inset.
        // itemAttributes places every item from it.
        m_sections.push_back(Section{y, n});
        // Rounds up. For example, 7 items in 3 columns take 3 rows, and with item height 100 and
        // line spacing 10 they add 320.
        const int rows = (n + m_columns - 1) / m_columns;
        if (rows > 0)
            y += rows * m_itemSize.height() + (rows - 1) * m_lineSpacing;
        y += m_sectionInset.bottom;
    }
    m_contentSize = QSizeF(width, y);
}

// The frame comes from the item number alone. For example, item 4 in 3 columns is column 1, row 1.
// There is no range check, so callers must pass an existing section and item.
CollectionViewLayoutAttributes CollectionViewFlowLayout::itemAttributes(int section, int item) const
{
    CollectionViewLayoutAttributes a;
    a.indexPath = {section, item};
    const int col = item % m_columns;
    const int row = item / m_columns;
    a.frame = QRectF(m_sectionInset.left + col * (m_itemSize.width() + m_rowSpacing),
                     m_sections[size_t(section)].top + row * (m_itemSize.height() + m_lineSpacing), m_itemSize.width(),
                     m_itemSize.height());
    return a;
}

// Walks the rows of each section that the rectangle can touch, instead of every item. Headers are
// returned only when they have a height.
std::vector<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForElementsInRect(const QRectF &rect) const
{
    std::vector<CollectionViewLayoutAttributes> out;
    const qreal pitch = m_itemSize.height() + m_lineSpacing;
    for (size_t s = 0; s < m_sections.size(); ++s) {
        if (m_headerSize.height() > 0 && m_headers[s].frame.intersects(rect))
            out.push_back(m_headers[s]);
        const Section &section = m_sections[s];
        if (section.count == 0)
            continue;
        // Rows from the top: start at the first whose bottom is below the rectangle's top.
        const int rows = (section.count + m_columns - 1) / m_columns;
        // Guesses the first row from the rectangle's top and backs up one row for safety, clamped
        // to [0, rows]. For example, with top 0, pitch 110 and rect.top 250, floor(2.27) - 1 = 1.
        // The while loop then skips row 1, whose bottom at 210 is not below 250. A pitch of zero
        // or less starts from row 0.
        int row = pitch > 0 ? qBound(0, int(std::floor((rect.top() - section.top) / pitch)) - 1, rows) : 0;
        while (row < rows && section.top + row * pitch + m_itemSize.height() <= rect.top())
            ++row;
        // Stops at the first row that starts at or below the rectangle's bottom. The inner loop
        // ends at count for a section's last, partial row.
        for (; row < rows && section.top + row * pitch < rect.bottom(); ++row) {
            for (int item = row * m_columns; item < std::min(section.count, (row + 1) * m_columns); ++item) {
                CollectionViewLayoutAttributes a = itemAttributes(int(s), item);
                // Each item is still tested, since a narrow rectangle can miss some of a row's
                // columns.
                if (a.frame.intersects(rect))
                    out.push_back(std::move(a));
            }
        }
    }
    return out;
}

// Rejects any section or item outside the prepared counts before computing, since itemAttributes
// does not check.
std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(const IndexPath &ip) const
{
    if (ip.section < 0 || ip.section >= int(m_sections.size()) || ip.row < 0 || ip.row >= m_sections[size_t(ip.section)].count)
        return std::nullopt;
    return itemAttributes(ip.section, ip.row);
}

// Only section headers are known. Any other kind, or a section out of range, gives nullopt. A
// zero-height header is still returned here.
std::optional<CollectionViewLayoutAttributes> CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(
    const QString &kind, const IndexPath &ip) const
{
    if (kind != QLatin1String(CollectionElementKindSectionHeader) || ip.section < 0 || ip.section >= int(m_headers.size()))
        return std::nullopt;
    return m_headers[size_t(ip.section)];
}

// ---- cells ----

CollectionViewCell::CollectionViewCell(QWidget *parent)
    : CollectionReusableView(parent)
{
}

// Made on first use, even from a const call, and parented to the cell.
View *CollectionViewCell::contentView() const
{
    if (!m_contentView) {
        auto *self = const_cast<CollectionViewCell *>(this);
        m_contentView = new View(bounds(), self);
        // Above the backgrounds, below whatever the cell placed on itself.
        m_contentView->lower();
        if (m_selectedBackgroundView)
            m_selectedBackgroundView->lower();
        if (m_backgroundView)
            m_backgroundView->lower();
    }
    return m_contentView;
}

void CollectionViewCell::setBackgroundView(View *v)
{
    // replaceOwnedView swaps in v under this cell.
    replaceOwnedView(m_backgroundView, v, this);
    if (v) {
        // Presses pass through the background to the cell, so they still start highlight and click
        // tracking.
        v->setAttribute(Qt::WA_TransparentForMouseEvents);
        v->show();
        v->lower();
    }
    setNeedsLayout();
}

// Visibility is left to updateBackgrounds, which shows the view only while selected or
// highlighted.
void CollectionViewCell::setSelectedBackgroundView(View *v)
{
    replaceOwnedView(m_selectedBackgroundView, v, this);
    if (v)
        v->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateBackgrounds();
    setNeedsLayout();
}

void CollectionViewCell::setSelected(bool s)
{
    m_selected = s;
    updateBackgrounds();
}

void CollectionViewCell::setHighlighted(bool h)
{
    m_highlighted = h;
    updateBackgrounds();
}

// Does nothing without a selected background. Otherwise it keeps that view between the background
// and the content view, re-lowering the background each time.
void CollectionViewCell::updateBackgrounds()
{
    if (m_selectedBackgroundView) {
        m_selectedBackgroundView->setVisible(m_selected || m_highlighted);
        if (m_contentView)
            m_selectedBackgroundView->stackUnder(m_contentView);
        else
            m_selectedBackgroundView->lower();
        if (m_backgroundView)
            m_backgroundView->lower();
    }
}

// All three views always fill the cell, so their frames follow any resize of the cell.
void CollectionViewCell::layoutSubviews()
{
    if (m_contentView)
        m_contentView->setFrame(bounds());
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->setFrame(bounds());
}

// Starts from the parent, since a cell sits in the document view rather than directly in the
// collection. Returns null when no ancestor is a CollectionView.
static CollectionView *owningCollection(QWidget *w)
{
    for (QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (auto *cv = qobject_cast<CollectionView *>(p))
            return cv;
    return nullptr;
}

void CollectionViewCell::mousePressEvent(QMouseEvent *event)
{
    // Non-left buttons are ignored, so the event reaches the parent.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The highlight and its delegate notice happen only when the collection allows selection.
    if (CollectionView *cv = owningCollection(this); cv && cv->allowsSelection()) {
        setHighlighted(true);
        cv->cellHighlightChanged(this, true);
    }
    // A press that moves scrolls the grid; one that stays put is a click on the item.
    m_press.press(this, event->globalPosition());
    // The press makes the item current even when selection is off.
    if (CollectionView *cv = owningCollection(this))
        cv->cellPressed(this);
    event->accept();
}

void CollectionViewCell::unhighlightAfterPress()
{
    if (!m_highlighted)
        return;
    setHighlighted(false);
    if (CollectionView *cv = owningCollection(this))
        cv->cellHighlightChanged(this, false);
}

// While a press is not yet a drag, a move that m_press answers true for drops the highlight. Once
// it is a drag, later moves are still passed on.
void CollectionViewCell::mouseMoveEvent(QMouseEvent *event)
{
    if (m_press.isActive() && !m_press.isDrag() && m_press.move(event->globalPosition()))
        unhighlightAfterPress();
    else if (m_press.isDrag())
        m_press.move(event->globalPosition());
}

void CollectionViewCell::touchesCancelled()
{
    // A gesture took the press (a long press): neither a click nor a drag.
    m_press.release();
    unhighlightAfterPress();
}

// The highlight goes whichever way the press ends. Only a release that m_press counts as a click
// selects, and the pointer's global position decides the item.
void CollectionViewCell::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool click = m_press.release();
    unhighlightAfterPress();
    if (click)
        if (CollectionView *cv = owningCollection(this))
            cv->cellClicked(this, event->globalPosition());
}

// Ignoring the event passes it up to the collection view.
void CollectionViewCell::contextMenuEvent(QContextMenuEvent *event)
{
    // A right click (or the Menu key) is the desktop's long press: the tile's long press when it has one,
    // else the grid's (refresh).
    if (deliverLongPress(this, QPointF(event->pos())))
        event->accept();
    else
        event->ignore();
}

// ---- collection view ----

CollectionView::CollectionView(CollectionViewLayout *layout, QWidget *parent)
    : ScrollView(parent)
{
    // The grid scrolls only vertically, since the flow layout sizes content to the view's width.
    setShowsHorizontalScrollIndicator(false);
    setCollectionViewLayout(layout);
    updateOpaqueness();
}

CollectionView::~CollectionView()
{
    m_visible.clear();
    m_visibleSupplementary.clear();
    m_cellPool.clear();
    m_supplementaryPool.clear();
}

// The old layout is deleted later only when it differs and this view is its parent. A layout
// without a parent is adopted. Marking it invalid makes the next prepareIfNeeded read counts and
// prepare it for this view.
void CollectionView::setCollectionViewLayout(CollectionViewLayout *layout, bool)
{
    if (m_layout && m_layout != layout && m_layout->parent() == this)
        m_layout->deleteLater();
    m_layout = layout;
    if (layout) {
        if (!layout->parent())
            layout->setParent(this);
        layout->m_collectionView = this;
        layout->m_valid = false;
    }
    setNeedsLayout();
}

void CollectionView::registerClass(const QString &identifier, CellFactory factory)
{
    m_cellPool.registerClass(identifier, std::move(factory));
}

void CollectionView::registerSupplementaryClass(const QString &kind, const QString &identifier, SupplementaryFactory factory)
{
    // The key is kind and identifier joined by '/'. dequeueReusableSupplementaryView must build it
    // the same way.
    m_supplementaryPool.registerClass(kind + QLatin1Char('/') + identifier, std::move(factory));
}

CollectionViewCell *CollectionView::dequeueReusableCell(const QString &identifier, const IndexPath &)
{
    // A reused cell comes back unselected and unhighlighted. layoutVisible then sets the selection
    // it should show.
    if (auto *cell = m_cellPool.dequeue(identifier, [](CollectionViewCell *c) {
            c->setSelected(false);
            c->setHighlighted(false);
        }))
        return cell;
    // An identifier with no registered class still gets a plain cell, after a warning.
    CollectionViewCell *cell = m_cellPool.make(identifier, [&identifier] {
        qWarning("ui: no collection cell class registered for \"%s\"", qPrintable(identifier));
        return new CollectionViewCell;
    });
    cell->m_reuseIdentifier = identifier;
    // Hidden until layoutVisible gives it a frame, so it never shows at the document's origin
    // first.
    cell->setParent(documentView());
    cell->hide();
    return cell;
}

CollectionReusableView *CollectionView::dequeueReusableSupplementaryView(const QString &kind, const QString &identifier,
                                                                         const IndexPath &)
{
    const QString key = kind + QLatin1Char('/') + identifier;
    if (auto *v = m_supplementaryPool.dequeue(key))
        return v;
    // Unlike cells, a missing class falls back without a warning.
    CollectionReusableView *v = m_supplementaryPool.make(key, [] { return new CollectionReusableView; });
    v->m_reuseIdentifier = key;
    v->setParent(documentView());
    v->hide();
    return v;
}

// Counts every cell whose direct parent is the document view, shown or hidden.
int CollectionView::liveCellCount() const
{
    return int(documentView()->findChildren<CollectionViewCell *>(Qt::FindDirectChildrenOnly).size());
}

// Any section outside the counts reads as empty. isItem and itemFrom rely on this when they step
// past either end.
int CollectionView::numberOfItemsInSection(int section) const
{
    return section >= 0 && section < int(m_counts.size()) ? m_counts[size_t(section)] : 0;
}

// The delegate hears of the cell before it returns to the pool.
void CollectionView::endDisplaying(const IndexPath &ip, CollectionViewCell *cell)
{
    if (m_delegate)
        m_delegate->collectionViewDidEndDisplayingCellForItemAtIndexPath(this, cell, ip);
    m_cellPool.enqueue(cell);
}

// Returns every visible cell and supplementary view to the pools and leaves both maps empty.
void CollectionView::clearVisible()
{
    dropVisibleCells(m_visible, [this](const IndexPath &ip, CollectionViewCell *cell) { endDisplaying(ip, cell); });
    for (auto &[key, v] : m_visibleSupplementary)
        m_supplementaryPool.enqueue(v);
    m_visibleSupplementary.clear();
}

void CollectionView::countNewCell()
{
    // A zero or negative m_newCellsPerTurn means no limit. Only the first new cell of a turn
    // schedules the reset, because later calls see a count above zero.
    if (m_newCellsPerTurn <= 0 || m_newCellsThisTurn++ > 0)
        return;
    // The count ends with this turn; the cells held back are made a turn later still, so the rows made now
    // are painted in the turn between, on their own.
    QMetaObject::invokeMethod(this, [this] {
        // The first queued call runs in the next event-loop turn and starts a fresh count. The
        // nested call waits one turn more before making the held-back cells. For example, with 6
        // per turn and 20 wanted, 6 are made now and the rest come 6 at a time on later turns.
        m_newCellsThisTurn = 0;
        QMetaObject::invokeMethod(this, [this] {
            // The flag is cleared before the layout runs, so a layout that again hits the limit
            // sets it anew.
            if (std::exchange(m_cellsDeferred, false))
                layoutVisible();
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

// Drops all visible cells and the selection, then re-reads counts and fills the screen. The
// current item survives, moved back into range by prepareIfNeeded.
void CollectionView::reloadData()
{
    clearVisible();
    m_selected.clear();
    m_counts.clear();
    if (m_layout)
        m_layout->m_valid = false;
    prepareIfNeeded();
    layoutVisible();
}

void CollectionView::prepareIfNeeded()
{
    if (!m_layout || m_layout->m_valid)
        return;
    m_counts.clear();
    // No data source means no sections. Negative counts from the data source are taken as zero.
    const int sections = m_dataSource ? qMax(0, m_dataSource->numberOfSectionsInCollectionView(this)) : 0;
    for (int s = 0; s < sections; ++s)
        m_counts.push_back(qMax(0, m_dataSource->collectionViewNumberOfItemsInSection(this, s)));
    // Marked valid before prepareLayout, so any prepareIfNeeded reached during it or through
    // setContentSize returns at once instead of running again.
    m_layout->m_valid = true;
    m_layout->prepareLayout();
    setContentSize(m_layout->collectionViewContentSize());
    // The current item keeps its place while there is an item there, else the last of its section.
    if (m_current && !isItem(*m_current)) {
        const int count = numberOfItemsInSection(m_current->section);
        // For example, current item {1, 9} with section 1 now holding 4 items becomes {1, 3}. If
        // section 1 is empty or gone, there is no current item.
        m_current = count > 0 ? std::optional<IndexPath>(IndexPath{m_current->section, count - 1}) : std::nullopt;
    }
}

void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath> &items)
{
    // Taking the cells out of the visible map makes layoutVisible ask the data source for those
    // items again. These cells skip the end-displaying notice.
    for (const IndexPath &ip : items)
        m_cellPool.enqueue(takeVisibleCell(m_visible, ip));
    if (m_layout)
        m_layout->invalidateLayout();
    prepareIfNeeded();
    layoutVisible();
}

// Every section is reloaded whatever is passed.
void CollectionView::reloadSections(const std::vector<int> &)
{
    reloadData();
}

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath> &items)
{
    // Outside a batch the change is applied at once through an empty batch. Inside one it only
    // queues.
    for (const IndexPath &ip : items)
        m_updates.push_back({CollectionUpdateAction::Insert, std::nullopt, ip});
    if (m_batchDepth == 0)
        performBatchUpdates({});
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath> &items)
{
    for (const IndexPath &ip : items)
        m_updates.push_back({CollectionUpdateAction::Delete, ip, std::nullopt});
    if (m_batchDepth == 0)
        performBatchUpdates({});
}

void CollectionView::performBatchUpdates(const std::function<void()> &updates, const std::function<void(bool)> &completion)
{
    // The depth counter lets nested batches and the insert and delete calls inside updates only
    // queue their changes. The outermost call applies everything once.
    ++m_batchDepth;
    if (updates)
        updates();
    --m_batchDepth;
    if (m_batchDepth > 0)
        return;
    // The whole queue is taken and emptied before any reload, so changes queued during the reload
    // are kept for a later batch.
    const auto changes = std::exchange(m_updates, {});
    // Changes are not animated item by item. All visible cells are dropped, the selection is
    // cleared, and the layout sees the change list before it is prepared again. The completion is
    // always told true.
    clearVisible();
    m_selected.clear();
    if (m_layout) {
        m_layout->m_valid = false;
        m_layout->prepareForCollectionViewUpdates(changes);
    }
    prepareIfNeeded();
    layoutVisible();
    if (m_layout)
        m_layout->finalizeCollectionViewUpdates();
    if (completion)
        completion(true);
}

void CollectionView::layoutVisible()
{
    // Nothing is placed without a layout.
    if (!m_layout)
        return;
    prepareIfNeeded();
    const QRectF rect = visibleContentRect();
    VisibleCells<CollectionViewCell> visible;
    std::map<std::pair<QString, IndexPath>, CollectionReusableView *> supplementary;
    std::vector<std::pair<IndexPath, CollectionViewCell *>> fresh;
    std::vector<std::pair<int, QWidget *>> placed; // by zIndex, lowest first
    auto attributes = m_layout->layoutAttributesForElementsInRect(rect);
    // The sort is stable, so views with equal zIndex keep the layout's order. placed is built from
    // this order, lowest zIndex first, which stackByZIndex relies on.
    std::stable_sort(attributes.begin(), attributes.end(), [](const auto &a, const auto &b) { return a.zIndex < b.zIndex; });
    // Cells that left the screen go to the pool first, so the new ones can reuse them.
    QSet<IndexPath> needed;
    for (const auto &a : attributes)
        if (a.category == CollectionElementCategory::Cell)
            needed.insert(a.indexPath);
    const auto drop = [this](const IndexPath &ip, CollectionViewCell *cell) { endDisplaying(ip, cell); };
    dropVisibleCellsExcept(m_visible, needed, drop);
    // Many new cells (the first fill, a jump, a grid filled a few rows a turn) are shown together: every
    // widget shown on its own under the pointer asks the window system where the pointer is, a round trip
    // each, while the cells shown with their parent ask once. A scroll step's row or two are shown as they
    // come, and nothing is hidden while a field in the grid has the keys.
    QWidget *document = documentView();
    const QWidget *focus = QApplication::focusWidget();
    // New cells to come are estimated as the needed cells not already on screen, capped by what
    // this turn may still make. For example, a first fill of 24 with none kept is shown together,
    // while a scroll step adding 3 to 24 kept is not.
    const qsizetype kept = qsizetype(m_visible.size());
    qsizetype coming = needed.size() - kept;
    if (m_newCellsPerTurn > 0)
        coming = std::min<qsizetype>(coming, m_newCellsPerTurn - m_newCellsThisTurn);
    const bool showTogether = coming >= kCellsShownTogether && coming >= kept && document->isVisible()
                              && !(focus && document->isAncestorOf(focus));
    if (showTogether)
        document->hide();
    for (const CollectionViewLayoutAttributes &a : attributes) {
        if (a.category == CollectionElementCategory::Cell) {
            // Attributes past the prepared counts are skipped, so the data source is never asked
            // for an item it does not have.
            if (a.indexPath.section >= numberOfSections() || a.indexPath.row >= numberOfItemsInSection(a.indexPath.section))
                continue;
            // Takes the cell out of m_visible. Whatever is left there afterwards was not placed
            // this pass.
            CollectionViewCell *cell = takeVisibleCell(m_visible, a.indexPath);
            if (!cell) {
                // Past the turn's budget, the item is left without a cell and marked for the retry
                // that countNewCell schedules.
                if (m_newCellsPerTurn > 0 && m_newCellsThisTurn >= m_newCellsPerTurn) {
                    m_cellsDeferred = true;
                    continue;
                }
                countNewCell();
                // A null cell, or no data source, leaves the item empty for this pass.
                cell = m_dataSource ? m_dataSource->collectionViewCellForItemAtIndexPath(this, a.indexPath) : nullptr;
                if (!cell)
                    continue;
                if (cell->parentWidget() != documentView())
                    cell->setParent(documentView());
                fresh.emplace_back(a.indexPath, cell);
            }
            // Kept cells get the same treatment as new ones: the current frame, selection,
            // attributes and visibility.
            cell->setFrame(a.frame);
            cell->setSelected(m_selected.contains(a.indexPath));
            cell->applyLayoutAttributes(a);
            cell->setVisible(!a.hidden);
            placed.emplace_back(a.zIndex, cell);
            visible[a.indexPath] = cell;
        } else {
            const auto key = std::make_pair(a.kind, a.indexPath);
            CollectionReusableView *v = nullptr;
            // A supplementary view already shown for the same kind and index path is reused.
            // Otherwise the data source makes one.
            if (auto it = m_visibleSupplementary.find(key); it != m_visibleSupplementary.end()) {
                v = it->second;
                m_visibleSupplementary.erase(it);
            } else if (m_dataSource) {
                v = m_dataSource->collectionViewViewForSupplementaryElementOfKind(this, a.kind, a.indexPath);
            }
            if (!v)
                continue;
            if (v->parentWidget() != documentView())
                v->setParent(documentView());
            v->setFrame(a.frame);
            v->applyLayoutAttributes(a);
            v->setVisible(!a.hidden);
            placed.emplace_back(a.zIndex, v);
            supplementary[key] = v;
        }
    }
    // The current frame is placed before the document is shown again, so both appear together.
    stackByZIndex(document, placed);
    if (m_currentFrame)
        placeCurrentFrame();
    if (showTogether)
        document->show();
    // Cells no longer needed, or skipped above, end displaying and return to the pool. So do
    // supplementary views that were not reused.
    dropVisibleCells(m_visible, drop);
    for (auto &[key, v] : m_visibleSupplementary)
        m_supplementaryPool.enqueue(v);
    m_visible = std::move(visible);
    m_visibleSupplementary = std::move(supplementary);
    // The maps are swapped before the delegate hears of new cells, so cellForItemAtIndexPath
    // already finds them during the call.
    for (auto &[ip, cell] : fresh)
        if (m_delegate)
            m_delegate->collectionViewWillDisplayCellForItemAtIndexPath(this, cell, ip);

    int total = 0;
    for (int c : m_counts)
        total += c;
    // The background always fills the view and sits at the bottom of its stack.
    if (m_backgroundView) {
        m_backgroundView->setFrame(bounds());
        m_backgroundView->lower();
    }
    if (m_emptyView) {
        m_emptyView->setVisible(total == 0);
        if (total == 0) {
            const QRectF b = bounds();
            // The inset is kept within the view's height. For example, with height 600, an inset
            // of 100 gives a 500-high empty view at y + 100, and an inset of 800 gives one of
            // height 0.
            const qreal inset = qBound<qreal>(0, m_emptyViewTopInset, b.height());
            m_emptyView->setFrame(QRectF(b.x(), b.y() + inset, b.width(), b.height() - inset));
            m_emptyView->raise();
        }
    }
}

void CollectionView::layoutSubviews()
{
    const QRectF b = bounds();
    // The layout decides whether a change of bounds needs a new pass, for example a new width for
    // the columns. m_lastBounds is updated each time so the next call compares against these
    // bounds.
    if (m_layout && m_layout->m_valid && m_layout->shouldInvalidateLayoutForBoundsChange(m_lastBounds, b))
        m_layout->m_valid = false;
    m_lastBounds = b;
    prepareIfNeeded();
    ScrollView::layoutSubviews();
}

void CollectionView::contentOffsetDidChange()
{
    // Every change of offset rebuilds the visible set.
    layoutVisible();
}

void CollectionView::appearanceDidChange()
{
    ScrollView::appearanceDidChange();
    updateOpaqueness();
    update();
}

QColor CollectionView::fillColor() const
{
    const QColor bg = backgroundColor();
    // Without a background colour of its own, the grid uses the appearance's collection
    // background.
    return bg.isValid() ? bg : Appearance::shared().color(appearance::CollectionBackgroundColor);
}

// A grid filled with an opaque colour hides whatever lies under it: telling the toolkit so spares painting
// the screens beneath it (whole-window fills) every time a cell changes.
void CollectionView::updateOpaqueness()
{
    // Only a fully opaque fill is declared opaque. Any alpha below 255 lets what is beneath show
    // through.
    setAttribute(Qt::WA_OpaquePaintEvent, fillColor().alpha() == 255);
}

void CollectionView::backgroundColorDidChange()
{
    updateOpaqueness();
}

void CollectionView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Fills the whole widget with the same colour that updateOpaqueness tests.
    p.fillRect(rect(), fillColor());
}

CollectionViewCell *CollectionView::cellForItemAtIndexPath(const IndexPath &ip) const { return visibleCellAt(m_visible, ip); }

std::vector<CollectionViewCell *> CollectionView::visibleCells() const { return visibleCellList(m_visible); }

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const { return visibleIndexPaths(m_visible); }

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell *cell) const
{
    return visibleIndexPathOf(m_visible, cell);
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(const QPointF &contentPoint) const
{
    if (!m_layout)
        return std::nullopt;
    // The point is in document coordinates. The first cell whose frame contains it wins, and
    // headers are skipped.
    for (const auto &a : m_layout->layoutAttributesForElementsInRect(QRectF(contentPoint, QSizeF(1, 1))))
        if (a.category == CollectionElementCategory::Cell && a.frame.contains(contentPoint))
            return a.indexPath;
    return std::nullopt;
}

std::optional<CollectionViewLayoutAttributes> CollectionView::layoutAttributesForItemAtIndexPath(const IndexPath &ip)
{
    prepareIfNeeded();
    return m_layout ? m_layout->layoutAttributesForItemAtIndexPath(ip) : std::nullopt;
}

// Attributes are prepared first, so an item not yet laid out can still be scrolled to. A path with
// no item does nothing.
void CollectionView::scrollToItemAtIndexPath(const IndexPath &ip, CollectionViewScrollPosition position, bool animated)
{
    const auto a = layoutAttributesForItemAtIndexPath(ip);
    if (!a)
        return;
    const qreal vh = bounds().height();
    qreal y = contentOffset().y();
    switch (position) {
    case CollectionViewScrollPosition::Top: y = a->frame.top(); break;
    case CollectionViewScrollPosition::CenteredVertically: y = a->frame.center().y() - vh / 2; break;
    case CollectionViewScrollPosition::Bottom: y = a->frame.bottom() - vh; break;
    // Scrolls only as far as needed. For example, offset 0 with height 500 and a frame from 600 to
    // 700 gives y = 200. An item already fully shown leaves the offset alone.
    case CollectionViewScrollPosition::None:
        if (a->frame.top() < y)
            y = a->frame.top();
        else if (a->frame.bottom() > y + vh)
            y = a->frame.bottom() - vh;
        break;
    }
    setContentOffset(QPointF(contentOffset().x(), y), animated);
}

void CollectionView::selectItemAtIndexPath(const IndexPath &ip, bool)
{
    // The selection is copied before iterating because deselectItemAtIndexPath removes from it.
    // Programmatic selection tells no delegate.
    if (!m_allowsMultiple)
        for (const IndexPath &other : std::vector<IndexPath>(m_selected.begin(), m_selected.end()))
            deselectItemAtIndexPath(other, false);
    m_selected.insert(ip);
    if (auto *cell = cellForItemAtIndexPath(ip))
        cell->setSelected(true);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath &ip, bool)
{
    m_selected.remove(ip);
    if (auto *cell = cellForItemAtIndexPath(ip))
        cell->setSelected(false);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const
{
    std::vector<IndexPath> out(m_selected.begin(), m_selected.end());
    // QSet has no order, so the paths are sorted to give a stable answer.
    std::sort(out.begin(), out.end());
    return out;
}

void CollectionView::userSelectItemAtIndexPath(const IndexPath &ip)
{
    if (!m_allowsSelection)
        return;
    // With multiple selection on, clicking a selected item toggles it off without asking
    // shouldSelect.
    if (m_allowsMultiple && m_selected.contains(ip)) {
        deselectItemAtIndexPath(ip, false);
        if (m_delegate)
            m_delegate->collectionViewDidDeselectItemAtIndexPath(this, ip);
        return;
    }
    if (m_delegate && !m_delegate->collectionViewShouldSelectItemAtIndexPath(this, ip))
        return;
    // In single selection the delegate hears of every deselection, then of the new selection.
    if (!m_allowsMultiple)
        for (const IndexPath &other : std::vector<IndexPath>(m_selected.begin(), m_selected.end())) {
            deselectItemAtIndexPath(other, false);
            if (m_delegate)
                m_delegate->collectionViewDidDeselectItemAtIndexPath(this, other);
        }
    selectItemAtIndexPath(ip, false);
    if (m_delegate)
        m_delegate->collectionViewDidSelectItemAtIndexPath(this, ip);
}

void CollectionView::cellClicked(CollectionViewCell *cell, const QPointF &globalPos)
{
    std::optional<IndexPath> ip;
    // The item under the pointer at release wins. The pressed cell's own item is the fallback.
    if (QWidget *document = documentView())
        ip = indexPathForItemAtPoint(document->mapFromGlobal(globalPos));
    if (!ip)
        ip = indexPathForCell(cell);
    if (ip)
        userSelectItemAtIndexPath(*ip);
}

void CollectionView::cellPressed(CollectionViewCell *cell)
{
    // The pointer now works the window: the item pressed becomes current, its frame hides.
    setKeyboardFocusShown(this, false);
    // A cell not in the visible map leaves the current item as it was.
    if (const auto ip = indexPathForCell(cell)) {
        m_current = ip;
        placeCurrentFrame();
    }
}

void CollectionView::cellHighlightChanged(CollectionViewCell *cell, bool highlighted)
{
    const auto ip = indexPathForCell(cell);
    // Highlight changes reach the delegate only for a cell in the visible map.
    if (!ip || !m_delegate)
        return;
    if (highlighted)
        m_delegate->collectionViewDidHighlightItemAtIndexPath(this, *ip);
    else
        m_delegate->collectionViewDidUnhighlightItemAtIndexPath(this, *ip);
}

void CollectionView::setBackgroundView(View *v)
{
    // The background is kept at the bottom, beneath the document's cells.
    replaceOwnedView(m_backgroundView, v, this);
    if (v) {
        v->show();
        v->lower();
    }
}

void CollectionView::setEmptyView(View *v)
{
    // The empty view's visibility and frame are set by the next layoutVisible.
    replaceOwnedView(m_emptyView, v, this);
    setNeedsLayout();
}

// ---- the current item ----

bool CollectionView::isItem(const IndexPath &ip) const
{
    // True only for an existing item in a section within the current counts.
    return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 && ip.row < numberOfItemsInSection(ip.section);
}

// The item after `from` (or before it), across sections.
std::optional<IndexPath> CollectionView::itemFrom(IndexPath ip, bool forward) const
{
    // Steps past empty sections. For example, forward from the last item of section 0, with
    // section 1 empty, gives {2, 0}. Backward from {1, 0} with section 0 empty runs to section -1
    // and gives nullopt.
    if (forward) {
        ++ip.row;
        while (ip.section < numberOfSections() && ip.row >= numberOfItemsInSection(ip.section)) {
            ++ip.section;
            ip.row = 0;
        }
    } else {
        --ip.row;
        while (ip.section >= 0 && ip.row < 0) {
            --ip.section;
            ip.row = ip.section >= 0 ? numberOfItemsInSection(ip.section) - 1 : -1;
        }
    }
    return isItem(ip) ? std::optional<IndexPath>(ip) : std::nullopt;
}

// The item the arrow key `key` goes to from `from`, as the reader sees the grid: below (above) the nearest
// that starts lower (higher), a tile in its own column before one beside it, whatever the layout; beside it
// the nearest that stands level with it, else the next (previous) item in order, so a line continues on the
// next one.
std::optional<IndexPath> CollectionView::itemBeside(const IndexPath &from, int key)
{
    const auto start = layoutAttributesForItemAtIndexPath(from);
    if (!start || !m_layout)
        return std::nullopt;
    const QRectF s = start->frame;
    const bool vertical = key == Qt::Key_Up || key == Qt::Key_Down;
    const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
    const qreal contentHeight = qMax(contentSize().height(), s.bottom());
    // Looked for in a band beyond the item, widened until something is found or the content ends.
    for (qreal reach = qMax<qreal>(viewportSize().height(), 3 * s.height());; reach *= 2) {
        // Vertical bands reach below or above the item, and sideways bands are level with it. Each
        // spans the full content width and more, so candidates in any column are seen.
        const QRectF band = vertical ? (forward ? QRectF(0, s.top(), contentSize().width() + s.right(), s.height() + reach)
                                                : QRectF(0, s.bottom() - s.height() - reach, contentSize().width() + s.right(), s.height() + reach))
                                     : QRectF(0, s.top(), contentSize().width() + s.right(), s.height());
        std::optional<IndexPath> best;
        qreal bestScore = 0;
        for (const CollectionViewLayoutAttributes &a : m_layout->layoutAttributesForElementsInRect(band)) {
            if (a.category != CollectionElementCategory::Cell || a.indexPath == from || !isItem(a.indexPath) || a.hidden)
                continue;
            const QRectF f = a.frame;
            const qreal dx = f.center().x() - s.center().x();
            const qreal dy = f.top() - s.top();
            qreal score = 0;
            if (vertical) {
                // A candidate below must start more than half a unit lower and have its centre
                // lower, and the same holds above in reverse.
                if (forward ? (dy <= 0.5 || f.center().y() <= s.center().y()) : (dy >= -0.5 || f.center().y() >= s.center().y()))
                    continue;
                // Horizontal distance counts double, so a tile in the same column two rows down
                // (dy 220, score 220) beats one beside it a row down (dy 110, dx 110, score 330).
                score = std::abs(dy) + 2 * std::abs(dx);
            } else {
                // Beside means past the item's centre by more than half a unit and overlapping it
                // vertically. The score weighs vertical misalignment double.
                if ((forward ? dx <= 0.5 : dx >= -0.5) || f.top() >= s.bottom() || f.bottom() <= s.top())
                    continue;
                score = std::abs(dx) + 2 * std::abs(f.center().y() - s.center().y());
            }
            // Ties go to the lower index path, so the answer does not depend on the layout's
            // order.
            if (!best || score < bestScore || (score == bestScore && a.indexPath < *best)) {
                best = a.indexPath;
                bestScore = score;
            }
        }
        if (best)
            return best;
        // With nothing level beside it, Left and Right go to the previous or next item, so a line
        // wraps.
        if (!vertical)
            return itemFrom(from, forward);
        // Vertically, nullopt comes only after the band passes the content's top or bottom.
        if (forward ? band.bottom() >= contentHeight : band.top() <= 0)
            return std::nullopt;
    }
}

// The first item that shows whole, else the first that shows in part, else the first.
std::optional<IndexPath> CollectionView::firstShownItem()
{
    // Prepared first, so the counts used by isItem are current.
    prepareIfNeeded();
    // The shown area leaves out the content insets, so a tile under an inset counts as hidden.
    const QRectF shown = visibleContentRect().adjusted(0, contentInset().top, 0, -contentInset().bottom);
    std::vector<IndexPath> items = indexPathsForVisibleItems();
    std::sort(items.begin(), items.end());
    std::optional<IndexPath> partly;
    // Only items with cells on screen are looked at, in index order. A tile whose top lies within
    // half a unit of the shown top counts as whole.
    for (const IndexPath &ip : items) {
        const auto a = layoutAttributesForItemAtIndexPath(ip);
        if (!a || !a->frame.intersects(shown))
            continue;
        if (a->frame.top() >= shown.top() - 0.5)
            return ip;
        if (!partly)
            partly = ip;
    }
    if (partly)
        return partly;
    // With no tile shown, the first existing item is used. With no items at all, the result is
    // nullopt.
    return isItem(IndexPath{0, 0}) ? std::optional<IndexPath>(IndexPath{0, 0}) : itemFrom(IndexPath{0, 0}, true);
}

bool CollectionView::moveCurrentByKey(int key)
{
    // A false result lets the key fall through to ScrollView's scrolling.
    if (!m_allowsSelection)
        return false;
    const std::optional<IndexPath> first = firstShownItem();
    if (!first)
        return false;
    setKeyboardFocusShown(this, true);
    // Without a valid current item, the first key only picks the first shown tile and does not
    // move.
    if (!m_current || !isItem(*m_current)) {
        m_current = first;
        showCurrentItem();
        return true;
    }
    std::optional<IndexPath> to;
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        to = itemBeside(*m_current, key);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // Line by line, as far as a screen's height goes.
        const bool down = key == Qt::Key_PageDown;
        // The page is the viewport less the insets, at least 40. For example, with page 500 and
        // row pitch 110, the loop steps 110, 220, 330, 440 and stops at 550.
        const qreal page = qMax<qreal>(40, viewportSize().height() - contentInset().top - contentInset().bottom);
        const auto start = layoutAttributesForItemAtIndexPath(*m_current);
        for (std::optional<IndexPath> ip = itemBeside(*m_current, key == Qt::Key_PageDown ? Qt::Key_Down : Qt::Key_Up); ip && start;
             ip = itemBeside(*ip, down ? Qt::Key_Down : Qt::Key_Up)) {
            to = ip;
            const auto a = layoutAttributesForItemAtIndexPath(*ip);
            if (!a || std::abs(a->frame.top() - start->frame.top()) >= page - 0.5)
                break;
        }
        // The grid turns a page with it.
        setContentOffset(contentOffset() + QPointF(0, down ? page : -page), false);
        break;
    }
    case Qt::Key_Home:
        to = isItem(IndexPath{0, 0}) ? std::optional<IndexPath>(IndexPath{0, 0}) : itemFrom(IndexPath{0, 0}, true);
        break;
    case Qt::Key_End: {
        // Looks back for the last non-empty section, stopping at section 0. When that one is empty
        // too, itemFrom walks back from it.
        int s = numberOfSections() - 1;
        while (s > 0 && numberOfItemsInSection(s) == 0)
            --s;
        to = isItem(IndexPath{s, numberOfItemsInSection(s) - 1})
                 ? std::optional<IndexPath>(IndexPath{s, numberOfItemsInSection(s) - 1})
                 : itemFrom(IndexPath{s, numberOfItemsInSection(s)}, false);
        break;
    }
    default:
        return false;
    }
    // A key with no target leaves the current item as it was, but still scrolls it into view.
    if (to)
        m_current = to;
    showCurrentItem();
    return true;
}

void CollectionView::setCurrentIndexPath(const IndexPath &ip)
{
    // Counts are refreshed first so the path is checked against the data source's current sizes. A
    // path with no item is ignored.
    prepareIfNeeded();
    if (!isItem(ip))
        return;
    m_current = ip;
    showCurrentItem();
}

// Scrolls the least that shows the current item whole; its cell is made once it comes near.
void CollectionView::showCurrentItem()
{
    if (m_current)
        if (const auto a = layoutAttributesForItemAtIndexPath(*m_current))
            scrollRectToVisible(a->frame, false);
    placeCurrentFrame();
}

// The frame is made only while the grid has focus. Once made, it is placed on every call.
void CollectionView::placeCurrentFrame()
{
    if (!m_currentFrame) {
        if (!hasFocus())
            return;
        m_currentFrame = new CurrentItemFrame(this);
    }
    // Items that arrive while the grid holds the keys without a current item (a grid still loading when it
    // took them) give it one.
    if (hasFocus() && (!m_current || !isItem(*m_current)) && m_layout && m_layout->isValid())
        m_current = firstShownItem();
    std::optional<CollectionViewLayoutAttributes> a;
    if (m_current && isItem(*m_current) && m_layout && m_layout->isValid())
        a = m_layout->layoutAttributesForItemAtIndexPath(*m_current);
    // An empty rect is passed when there is no item to frame.
    m_currentFrame->place(a ? a->frame : QRectF());
}

void CollectionView::keyPressEvent(QKeyEvent *event)
{
    // Keys are checked in order: activation, context menu, then navigation. Any key none of them
    // takes goes to ScrollView.
    if (isActivationKey(event) && m_allowsSelection && firstShownItem()) {
        setKeyboardFocusShown(this, true);
        event->accept();
        // A key held down acts once, as a click.
        if (event->isAutoRepeat())
            return;
        // When there is no current item, the first press only picks one and frames it.
        if (!m_current || !isItem(*m_current)) {
            m_current = firstShownItem();
            placeCurrentFrame();
            return;
        }
        const IndexPath item = *m_current;
        // Scrolling first makes the item's cell exist before cellForCurrentItem looks it up.
        showCurrentItem();
        // What a click on the tile does: a recogniser on its cell that takes the click, else the selection.
        if (CollectionViewCell *cell = cellForCurrentItem(); cell && deliverClick(cell, keyPointInCell(this, cell)))
            return;
        userSelectItemAtIndexPath(item);
        return;
    }
    if (isContextMenuKey(event) && firstShownItem()) {
        event->accept();
        if (!event->isAutoRepeat())
            openContextMenuOfCurrentItem();
        return;
    }
    if (isCurrentItemKey(event) && moveCurrentByKey(event->key())) {
        event->accept();
        return;
    }
    ScrollView::keyPressEvent(event);
}

// Returns null when there is no current item or its cell was not made, for example when held back
// by the per-turn limit.
CollectionViewCell *CollectionView::cellForCurrentItem()
{
    if (!m_current)
        return nullptr;
    // The item was just scrolled to: its cell is made by the layout that follows.
    layoutIfNeeded();
    return cellForItemAtIndexPath(*m_current);
}

// The keys' right click: on the current tile, shown first, at its middle; the cell (and what the screen put on
// it) answers as it answers a right click there, the grid's own menu last.
void CollectionView::openContextMenuOfCurrentItem()
{
    setKeyboardFocusShown(this, true);
    if (!m_current || !isItem(*m_current))
        m_current = firstShownItem();
    showCurrentItem();
    CollectionViewCell *cell = cellForCurrentItem();
    if (!cell)
        return;
    // The flag marks the keyboard request passed up from the cell, so contextMenuEvent hands it to
    // ScrollView rather than sending it back here.
    m_openingContextMenuByKeys = true;
    contextMenuFromKeys(cell, keyPointInCell(this, cell));
    m_openingContextMenuByKeys = false;
}

void CollectionView::contextMenuEvent(QContextMenuEvent *event)
{
    // A request by the keys made by the window system (not one of ours passed up from the cell) is for
    // the current tile.
    if (event->reason() == QContextMenuEvent::Keyboard && !m_openingContextMenuByKeys && firstShownItem()) {
        event->accept();
        openContextMenuOfCurrentItem();
        return;
    }
    ScrollView::contextMenuEvent(event);
}

void CollectionView::focusInEvent(QFocusEvent *event)
{
    ScrollView::focusInEvent(event);
    // Only Tab and Backtab show the keyboard frame. A click that gives focus leaves it hidden.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        setKeyboardFocusShown(this, true);
    // Counts are refreshed before a current item is chosen and the frame is made.
    prepareIfNeeded();
    if (!m_current || !isItem(*m_current))
        m_current = firstShownItem();
    placeCurrentFrame();
}

void CollectionView::focusOutEvent(QFocusEvent *event)
{
    ScrollView::focusOutEvent(event);
    // The frame is placed again once the grid no longer has focus.
    placeCurrentFrame();
}

} // namespace ui
