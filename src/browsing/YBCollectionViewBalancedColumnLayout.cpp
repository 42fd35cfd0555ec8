/*
 * Works out, for every section, how many equal columns of one item width fit across the view, then
 * puts each item into whichever column is shortest at that moment, so column heights stay close.
 * prepareLayout rebuilds all of `m_sections` on each pass; each `Column` keeps the numbers of its
 * items and the one whose bottom edge is lowest, and a column's height is that edge plus the
 * vertical spacing. Sections stack: a section's first row, or its header, starts at the bottom of
 * the section before it, which bottomYOfSection finds. The query methods only read what
 * preparation stored. Between prepareForCollectionViewUpdates and finalizeCollectionViewUpdates,
 * the rows being reloaded are kept so they can appear in place.
 */
#include "browsing/YBCollectionViewBalancedColumnLayout.h"

#include <algorithm>
#include <cmath>

using ui::CollectionViewLayoutAttributes;
using ui::IndexPath;

namespace {

// More columns than this cannot be told apart on any screen; it only bounds a nonsensical item width.
constexpr double kMaxColumns = 100000;

double nonNegative(double v) { return v > 0 ? v : 0; }  // also turns NaN into 0

} // namespace

YBCollectionViewBalancedColumnLayout::YBCollectionViewBalancedColumnLayout(QObject *parent)
    : ui::CollectionViewLayout(parent)
{
    setup();
}

void YBCollectionViewBalancedColumnLayout::setup()
{
    m_stickyHeader = false;
    m_interItemSpacingY = 5.0;
    // The member already defaults to 300, so on construction setCellWidth sees an equal value and
    // does not invalidate.
    setCellWidth(300);
}

void YBCollectionViewBalancedColumnLayout::setCellWidth(uint width)
{
    // Setting the same width again leaves the prepared layout as it is.
    if (width == m_cellWidth)
        return;
    m_cellWidth = width;
    invalidateLayout();
}

YBCollectionViewBalancedColumnLayoutDelegate *YBCollectionViewBalancedColumnLayout::layoutDelegate() const
{
    ui::CollectionView *cv = collectionView();
    // Only a collection-view delegate that also adopts the layout delegate is asked; otherwise
    // every question gets the fallback answers.
    return cv ? dynamic_cast<YBCollectionViewBalancedColumnLayoutDelegate *>(cv->delegate()) : nullptr;
}

const YBCollectionViewBalancedColumnLayout::Section *YBCollectionViewBalancedColumnLayout::section(int s) const
{
    // Any out-of-range section, negative ones included, yields null, which the accessors below
    // turn into 0.
    return s >= 0 && s < int(m_sections.size()) ? &m_sections[size_t(s)] : nullptr;
}

double YBCollectionViewBalancedColumnLayout::sectionCellWidth(int s) const
{
    const Section *sec = section(s);
    return sec ? sec->cellWidth : 0;
}

int YBCollectionViewBalancedColumnLayout::sectionColumnCount(int s) const
{
    const Section *sec = section(s);
    return sec ? sec->columnCount : 0;
}

double YBCollectionViewBalancedColumnLayout::sectionGutter(int s) const
{
    const Section *sec = section(s);
    return sec ? sec->gutter : 0;
}

// ---- column measures ----

const CollectionViewLayoutAttributes *YBCollectionViewBalancedColumnLayout::lastInColumn(const Section &sec, const Column &column) const
{
    return column.last >= 0 ? &sec.items[size_t(column.last)] : nullptr;
}

double YBCollectionViewBalancedColumnLayout::columnHeight(const Section &sec, const Column &column) const
{
    const CollectionViewLayoutAttributes *last = lastInColumn(sec, column);
    // An empty column still measures one spacing (0 + 5 by default), so empty columns are never
    // chosen over shorter filled ones by accident.
    return (last ? last->frame.bottom() : 0) + m_interItemSpacingY;
}

void YBCollectionViewBalancedColumnLayout::recomputeLast(const Section &sec, Column &column) const
{
    column.last = -1;
    // Scans every remaining item and keeps the earliest one on equal bottoms; an emptied column
    // ends with -1.
    for (int item : column.items)
        if (column.last < 0 || sec.items[size_t(item)].frame.bottom() > sec.items[size_t(column.last)].frame.bottom())
            column.last = item;
}

std::optional<CollectionViewLayoutAttributes> YBCollectionViewBalancedColumnLayout::lastAttributesInColumnInSection(int column, int s) const
{
    const Section *sec = section(s);
    if (!sec || column < 0 || column >= int(sec->columns.size()))
        return std::nullopt;
    if (const CollectionViewLayoutAttributes *last = lastInColumn(*sec, sec->columns[size_t(column)]))
        return *last;
    return std::nullopt;
}

double YBCollectionViewBalancedColumnLayout::heightForColumnInSection(int column, int s) const
{
    const Section *sec = section(s);
    if (!sec || column < 0 || column >= int(sec->columns.size()))
        return m_interItemSpacingY;
    return columnHeight(*sec, sec->columns[size_t(column)]);
}

int YBCollectionViewBalancedColumnLayout::shortestColumnInSection(int s) const
{
    const Section *sec = section(s);
    if (!sec)
        return 0;
    int best = 0;
    // Strict `<` keeps the leftmost of equal columns, so a fresh section fills its first row left
    // to right: with three empty columns at height 5, items 0, 1 and 2 go to columns 0, 1 and 2.
    double smallest = std::numeric_limits<double>::max();
    for (size_t c = 0; c < sec->columns.size(); ++c) {
        const double h = columnHeight(*sec, sec->columns[c]);
        if (h < smallest) {
            smallest = h;
            best = int(c);
        }
    }
    return best;
}

int YBCollectionViewBalancedColumnLayout::tallestColumnInSection(int s) const
{
    const Section *sec = section(s);
    if (!sec)
        return 0;
    int best = 0;
    // Starting from 0 with strict `>`, the leftmost column is answered when all heights tie.
    double greatest = 0;
    for (size_t c = 0; c < sec->columns.size(); ++c) {
        const double h = columnHeight(*sec, sec->columns[c]);
        if (h > greatest) {
            greatest = h;
            best = int(c);
        }
    }
    return best;
}

double YBCollectionViewBalancedColumnLayout::bottomYOfSection(int s) const
{
    const Section *sec = section(s);
    if (!sec)
        return 0;
    // A section without items takes no room: the next one starts where the one before it ended.
    if (sec->items.empty())
        return bottomYOfSection(s - 1);
    // The tallest column's height already includes the trailing spacing, so the next section
    // starts one spacing below the lowest item.
    double bottom = sec->columns.empty() ? 0 : columnHeight(*sec, sec->columns[size_t(tallestColumnInSection(s))]);
    if (sec->footer)
        bottom = std::max(bottom, sec->footer->frame.bottom());
    return bottom;
}

void YBCollectionViewBalancedColumnLayout::removeAttributesFromColumnInSection(const CollectionViewLayoutAttributes &attributes,
                                                                               int column, int s)
{
    if (s < 0 || s >= int(m_sections.size()))
        return;
    Section &sec = m_sections[size_t(s)];
    if (column < 0 || column >= int(sec.columns.size()))
        return;
    Column &col = sec.columns[size_t(column)];
    // Looks the item up by row only; its attributes stay in `sec.items`, and only the column's
    // membership and lowest item change.
    const auto it = std::find(col.items.begin(), col.items.end(), attributes.indexPath.row);
    if (it == col.items.end())
        return;
    col.items.erase(it);
    recomputeLast(sec, col);
}

void YBCollectionViewBalancedColumnLayout::addAttributesToColumnInSection(const CollectionViewLayoutAttributes &attributes,
                                                                          int column, int s)
{
    if (s < 0 || s >= int(m_sections.size()))
        return;
    Section &sec = m_sections[size_t(s)];
    const int item = attributes.indexPath.row;
    if (column < 0 || column >= int(sec.columns.size()) || item < 0 || item >= int(sec.items.size()))
        return;
    // The stored attributes for that row are replaced, but the row is not taken out of any other
    // column; moving an item needs removeAttributesFromColumnInSection on the old column first, or
    // it counts in both.
    sec.items[size_t(item)] = attributes;
    Column &col = sec.columns[size_t(column)];
    col.items.push_back(item);
    if (col.last < 0 || attributes.frame.bottom() > sec.items[size_t(col.last)].frame.bottom())
        col.last = item;
}

qsizetype YBCollectionViewBalancedColumnLayout::columnForAttributesInSection(const CollectionViewLayoutAttributes &attributes, int s) const
{
    const Section *sec = section(s);
    if (!sec)
        return NotFound;
    for (size_t c = 0; c < sec->columns.size(); ++c)
        for (int item : sec->columns[c].items) {
            const CollectionViewLayoutAttributes &a = sec->items[size_t(item)];
            // Every compared field must match, so attributes for the right row but with a stale
            // frame answer NotFound.
            if (a.indexPath == attributes.indexPath && a.frame == attributes.frame && a.kind == attributes.kind
                && a.category == attributes.category && a.zIndex == attributes.zIndex && a.alpha == attributes.alpha
                && a.hidden == attributes.hidden)
                return qsizetype(c);
        }
    return NotFound;
}

// ---- preparation ----

void YBCollectionViewBalancedColumnLayout::prepareLayout()
{
    // Everything is rebuilt from scratch; without a collection view the layout stays empty and
    // every query answers nothing.
    m_sections.clear();
    ui::CollectionView *cv = collectionView();
    if (!cv)
        return;
    YBCollectionViewBalancedColumnLayoutDelegate *delegate = layoutDelegate();
    const int sectionCount = cv->numberOfSections();
    const double frameWidth = cv->frame().width();
    m_sections.resize(size_t(sectionCount));

    for (int s = 0; s < sectionCount; ++s) {
        Section &sec = m_sections[size_t(s)];
        double w = m_cellWidth;
        if (delegate)
            if (const auto given = delegate->collectionViewLayoutWidthForCellsInSection(cv, this, s); given && *given > 0)
                w = *given;
        // A view narrower than one item still shows one column (its items start at the left edge), and an
        // item width of 0 never divides anything.
        const int n = w > 0 ? int(std::clamp(std::floor(frameWidth / w), 1.0, kMaxColumns)) : 1;
        sec.cellWidth = w;
        sec.columnCount = n;
        sec.gutter = nonNegative((frameWidth - w * n) / (n + 1));
    }

    for (int s = 0; s < sectionCount; ++s) {
        Section &sec = m_sections[size_t(s)];
        const int count = cv->numberOfItemsInSection(s);
        sec.columns.assign(size_t(sec.columnCount), Column{});
        sec.items.reserve(size_t(count));
        // An empty section runs no loop below, so its header can only come from this line.
        if (count == 0 && m_keepsEmptyHeaders && delegate && delegate->collectionViewLayoutHeightForHeaderInSection(cv, this, s))
            sec.header = supplementary(delegate, YBCollectionViewBalancedColumnHeaderKind, s, 0);
        for (int j = 0; j < count; ++j) {
            // The header is made before item 0 is placed because placeItem reads its height to
            // push the first row down.
            if (j == 0 && delegate && delegate->collectionViewLayoutHeightForHeaderInSection(cv, this, s))
                sec.header = supplementary(delegate, YBCollectionViewBalancedColumnHeaderKind, s, j);
            placeItem(delegate, s, j);
            // The footer comes after the last item so tallestColumnInSection already sees every
            // item of the section.
            if (j == count - 1 && delegate && delegate->collectionViewLayoutHeightForFooterInSection(cv, this, s))
                sec.footer = supplementary(delegate, YBCollectionViewBalancedColumnFooterKind, s, j);
        }
    }
}

void YBCollectionViewBalancedColumnLayout::placeItem(YBCollectionViewBalancedColumnLayoutDelegate *delegate, int s, int j)
{
    Section &sec = m_sections[size_t(s)];
    const int c = shortestColumnInSection(s);
    Column &column = sec.columns[size_t(c)];
    const double w = sec.cellWidth;
    const double g = sec.gutter;

    // Without a delegate answer the item is square; a negative or NaN answer becomes height 0.
    double h = w;
    if (delegate)
        if (const auto given = delegate->collectionViewLayoutHeightForItemAtIndexPath(collectionView(), this, {s, j}))
            h = nonNegative(*given);

    // Whether the column is empty is asked of the column itself, not read off its height: an item of
    // height 0 at the top would otherwise leave the column looking empty and the next item on top of it.
    double y;
    if (column.items.empty()) {
        // Example: previous section bottom 400 and a 44-high header give a first-row y of 400 + 44
        // + 5 = 449; a 0-high header adds nothing, not even the spacing.
        y = s > 0 ? bottomYOfSection(s - 1) : 0;
        if (sec.header && sec.header->frame.height() != 0)
            y += sec.header->frame.height() + m_interItemSpacingY;
    } else {
        // A filled column's height is its lowest bottom plus spacing, so successive items sit one
        // spacing apart.
        y = columnHeight(sec, column);
    }

    CollectionViewLayoutAttributes a;
    a.indexPath = {s, j};
    a.category = ui::CollectionElementCategory::Cell;
    // Column c's left edge is one gutter plus c widths and gutters: c = 2, w = 300, g = 25 gives x
    // = 675.
    a.frame = QRectF(g + c * (w + g), y, w, h);
    // Fresh attributes are in no column yet, so they only need appending to the chosen one.
    sec.items.push_back(a);
    column.items.push_back(j);
    if (column.last < 0 || a.frame.bottom() > sec.items[size_t(column.last)].frame.bottom())
        column.last = j;
}

CollectionViewLayoutAttributes YBCollectionViewBalancedColumnLayout::supplementary(YBCollectionViewBalancedColumnLayoutDelegate *delegate,
                                                                                    const QString &kind, int s, int j) const
{
    ui::CollectionView *cv = collectionView();
    const double width = cv ? cv->frame().width() : 0;
    CollectionViewLayoutAttributes a;
    a.indexPath = {s, j};
    a.category = ui::CollectionElementCategory::SupplementaryView;
    a.kind = kind;
    if (kind == YBCollectionViewBalancedColumnHeaderKind) {
        const auto h = delegate ? delegate->collectionViewLayoutHeightForHeaderInSection(cv, const_cast<YBCollectionViewBalancedColumnLayout *>(this), s)
                                : std::nullopt;
        // A header spans the full width and starts where the previous section ended, at 0 for the
        // first section.
        a.frame = QRectF(0, s > 0 ? bottomYOfSection(s - 1) : 0, width, nonNegative(h.value_or(0)));
    } else if (kind == YBCollectionViewBalancedColumnFooterKind) {
        const auto h = delegate ? delegate->collectionViewLayoutHeightForFooterInSection(cv, const_cast<YBCollectionViewBalancedColumnLayout *>(this), s)
                                : std::nullopt;
        // The footer starts at the tallest column's height, i.e. one spacing below the section's
        // lowest item.
        a.frame = QRectF(0, heightForColumnInSection(tallestColumnInSection(s), s), width, nonNegative(h.value_or(0)));
    } else {
        // Any other kind gets a zero-height frame at the top-left.
        a.frame = QRectF(0, 0, width, 0);
    }
    return a;
}

// ---- queries ----

std::vector<CollectionViewLayoutAttributes> YBCollectionViewBalancedColumnLayout::layoutAttributesForElementsInRect(const QRectF &rect) const
{
    std::vector<CollectionViewLayoutAttributes> out;
    ui::CollectionView *cv = collectionView();
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const Section &sec = m_sections[s];
        for (const CollectionViewLayoutAttributes &a : sec.items)
            if (a.frame.intersects(rect))
                out.push_back(a);
        // Headers are always answered: a sticky one may be pinned far from where it was placed.
        if (sec.header) {
            CollectionViewLayoutAttributes h = *sec.header;
            if (m_stickyHeader && cv) {
                h.zIndex = 1024;
                // The pinned header follows the scroll offset but never rises above where it was
                // placed, and never extends past its own section's bottom, so the next section
                // pushes it out; zIndex 1024 draws it over the cells.
                const double y = std::min(std::max(h.frame.y(), cv->contentOffset().y()), bottomYOfSection(int(s)) - h.frame.height());
                h.frame = QRectF(h.frame.x(), y, cv->bounds().width(), h.frame.height());
            }
            out.push_back(h);
        }
        // Footers, like items, are returned only when they meet the rect.
        if (sec.footer && sec.footer->frame.intersects(rect))
            out.push_back(*sec.footer);
    }
    return out;
}

std::optional<CollectionViewLayoutAttributes> YBCollectionViewBalancedColumnLayout::layoutAttributesForItemAtIndexPath(const IndexPath &ip) const
{
    const Section *sec = section(ip.section);
    if (!sec || ip.row < 0 || ip.row >= int(sec->items.size()))
        return std::nullopt;
    return sec->items[size_t(ip.row)];
}

std::optional<CollectionViewLayoutAttributes>
YBCollectionViewBalancedColumnLayout::layoutAttributesForSupplementaryViewOfKind(const QString &kind, const IndexPath &ip) const
{
    const Section *sec = section(ip.section);
    if (!sec)
        return std::nullopt;
    // A header is answered only for row 0, where it was stored; an empty section that kept its
    // header is answered there too.
    if (kind == YBCollectionViewBalancedColumnHeaderKind && ip.row == 0)
        return sec->header;
    // The footer is stored with the last row, so only that row number finds it; an empty section
    // (last row -1) never has one.
    if (kind == YBCollectionViewBalancedColumnFooterKind && ip.row == int(sec->items.size()) - 1)
        return sec->footer;
    return std::nullopt;
}

QSizeF YBCollectionViewBalancedColumnLayout::collectionViewContentSize() const
{
    ui::CollectionView *cv = collectionView();
    double height = 0;
    for (const Section &sec : m_sections) {
        // The greatest height over all columns of all sections is taken; since sections stack,
        // this is normally the last section's bottom, raised by a footer if it reaches lower.
        for (const Column &column : sec.columns)
            height = std::max(height, columnHeight(sec, column));
        if (sec.footer)
            height = std::max(height, sec.footer->frame.bottom());
    }
    return QSizeF(cv ? cv->frame().width() : 0, height);
}

bool YBCollectionViewBalancedColumnLayout::shouldInvalidateLayoutForBoundsChange(const QRectF &oldBounds, const QRectF &newBounds) const
{
    // A sticky header must be re-pinned at every scroll offset; otherwise only a width change
    // alters the column count and positions.
    return m_stickyHeader || newBounds.width() != oldBounds.width();
}

// ---- animated updates ----

void YBCollectionViewBalancedColumnLayout::prepareForCollectionViewUpdates(const std::vector<ui::CollectionViewUpdateItem> &updates)
{
    ui::CollectionViewLayout::prepareForCollectionViewUpdates(updates);
    // The list exists, even empty, for the whole batch, which is what marks an update as under
    // way.
    m_reloadIndexPaths.emplace();
    for (const ui::CollectionViewUpdateItem &u : updates)
        if (u.action == ui::CollectionUpdateAction::Reload && u.after)
            m_reloadIndexPaths->push_back(*u.after);
}

void YBCollectionViewBalancedColumnLayout::finalizeCollectionViewUpdates()
{
    ui::CollectionViewLayout::finalizeCollectionViewUpdates();
    m_reloadIndexPaths.reset();
}

std::optional<CollectionViewLayoutAttributes>
YBCollectionViewBalancedColumnLayout::initialLayoutAttributesForAppearingItemAtIndexPath(const IndexPath &ip) const
{
    // Only a reloaded item has a start of its own; any other appears where it ends up.
    if (!m_reloadIndexPaths || std::find(m_reloadIndexPaths->begin(), m_reloadIndexPaths->end(), ip) == m_reloadIndexPaths->end())
        return std::nullopt;
    // A reloaded item starts from its prepared frame at full opacity, so the update neither moves
    // nor fades it.
    auto a = layoutAttributesForItemAtIndexPath(ip);
    if (a)
        a->alpha = 1.0;
    return a;
}

std::optional<CollectionViewLayoutAttributes>
YBCollectionViewBalancedColumnLayout::finalLayoutAttributesForDisappearingItemAtIndexPath(const IndexPath &ip) const
{
    // A disappearing item ends at its current frame with full opacity, so it is not faded out;
    // out-of-range paths answer no value.
    auto a = layoutAttributesForItemAtIndexPath(ip);
    if (a)
        a->alpha = 1.0;
    return a;
}
