/*
 * Lays out a scrolling list of sections, each a header, its rows and a footer, and keeps cells
 * only for the rows in view. Every section takes rows + 2 slots in one flat array of heights,
 * summed in a Fenwick tree, so both the top of any slot and the slot under any offset cost O(log
 * n). rebuildGeometry fills the slots from the data source and carries heights, selection and the
 * current row across a RowMap from new rows to old ones; reloads of data and sections, batched
 * inserts and deletes, and moves all end in it. layoutVisible then measures rows coming into view,
 * sends cells that left to the reuse pool and asks the data source for new ones. Selection,
 * editing controls, the keyboard's current row with its frame, and the context menu work on top of
 * these index paths.
 */
#include "platform/ui/table_view.h"

#include <QCursor>

#include "platform/ui/current_item_p.h"
#include "platform/ui/label.h"
#include "platform/ui/owned_view_p.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ui {

// Prefix sums of slot heights with point updates, both in O(log n).
class TableView::Fenwick {
public:
    // Builds in O(n): each node, once complete, adds its sum to its parent, index plus its lowest
    // set bit in 1-based terms. Example: heights [10, 20, 30]: node 1 gets 10 and passes it to
    // node 2; node 2 adds 20, giving 30, and passes nothing since 4 > 3; node 3 gets 30. So
    // prefix(2) reads node 2 alone as 30, and prefix(3) reads nodes 3 and 2 as 60.
    void build(const std::vector<qreal> &v)
    {
        m_n = int(v.size());
        m_t.assign(size_t(m_n) + 1, 0);
        for (int i = 0; i < m_n; ++i) {
            m_t[size_t(i) + 1] += v[size_t(i)];
            const int j = (i + 1) + ((i + 1) & -(i + 1));
            if (j <= m_n)
                m_t[size_t(j)] += m_t[size_t(i) + 1];
        }
    }
    // Adds d to each node whose range covers slot i, after moving to a 1-based index;
    // setSlotHeight passes the difference between new and old height.
    void add(int i, qreal d)
    {
        for (++i; i <= m_n; i += i & -i)
            m_t[size_t(i)] += d;
    }
    // Sum of the first `count` slots.
    qreal prefix(int count) const
    {
        qreal s = 0;
        for (int i = qMin(count, m_n); i > 0; i -= i & -i)
            s += m_t[size_t(i)];
        return s;
    }
    // The slot that contains offset y: the number of leading slots that end at or before y.
    int find(qreal y) const
    {
        int pos = 0;
        int step = 1;
        // step starts at the largest power of two not above m_n, so the descent below tries each
        // bit once.
        while (step * 2 <= m_n)
            step *= 2;
        for (; step > 0; step /= 2) {
            // A node is taken whenever the whole of its range still ends at or before y, so
            // zero-height slots are passed over. Example: heights [10, 20, 30], y = 15: node 2
            // (30) overshoots, node 1 (10) fits, so slot 1 holds the offset. With y = 30 the
            // result is 2, since a boundary belongs to the slot that starts there. An offset at or
            // past the total gives m_n.
            if (pos + step <= m_n && m_t[size_t(pos + step)] <= y) {
                pos += step;
                y -= m_t[size_t(pos)];
            }
        }
        return pos;
    }
    int size() const { return m_n; }

private:
    int m_n = 0;
    std::vector<qreal> m_t;
};

qreal TableViewDelegate::tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &)
{
    // By default every row is the table's rowHeight; a negative rowHeight makes measureRow size
    // each row by its cell.
    return tableView->rowHeight();
}

QString TableViewDelegate::tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView *, const IndexPath &)
{
    return QObject::tr("Delete");
}

TableView::TableView(TableViewStyle style, QWidget *parent)
    : ScrollView(parent)
    , m_style(style)
    , m_tree(std::make_unique<Fenwick>())
{
    // updateContentSize makes the content exactly as wide as the viewport, so there is nothing to
    // scroll sideways.
    setShowsHorizontalScrollIndicator(false);
    updateOpaqueness();
}

TableView::~TableView()
{
    // Cells are children of the document view and go with it; the pools only point at them.
    m_visible.clear();
    m_cellPool.clear();
}

void TableView::setDataSource(TableViewDataSource *ds)
{
    clearVisible(false);  // the old data source may be going away: tell it nothing
    m_dataSource = ds;
    // Marked unloaded, so the next layout rebuilds the geometry from the new source through
    // ensureLoaded.
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setDelegate(TableViewDelegate *d)
{
    clearVisible(false);
    m_delegate = d;
    // The same object is also handed to the scroll view as its scroll delegate.
    setScrollDelegate(d);
    m_loaded = false;
    setNeedsLayout();
}

// ---- reuse ----

void TableView::registerClass(const QString &identifier, CellFactory factory)
{
    m_cellPool.registerClass(identifier, std::move(factory));
}

void TableView::registerHeaderFooterClass(const QString &identifier, HeaderFooterFactory factory)
{
    m_headerPool.registerClass(identifier, std::move(factory));
}

TableViewCell *TableView::dequeueReusableCell(const QString &identifier)
{
    return m_cellPool.dequeue(identifier);
}

TableViewCell *TableView::dequeueReusableCell(const QString &identifier, const IndexPath &ip)
{
    // After a reload a row gets the cell it had: set up with the same content again, its text keeps its
    // laid-out lines instead of being measured and shaped anew.
    if (TableViewCell *cell = m_cellPool.dequeue(identifier, {}, [&ip](const TableViewCell *c) { return c->m_shownAt == ip; }))
        return cell;
    // No cell was shown at ip under this identifier. A new one comes from the registered factory,
    // or else a default cell with a warning. It is parented to the document view and stays hidden
    // until layoutVisible shows it.
    TableViewCell *cell = m_cellPool.make(identifier, [&identifier] {
        qWarning("ui: no cell class registered for \"%s\"", qPrintable(identifier));
        return new TableViewCell(TableViewCellStyle::Default, identifier);
    });
    cell->setReuseIdentifier(identifier);
    cell->setParent(documentView());
    cell->hide();
    return cell;
}

void TableView::prepareReusableCells(const QString &identifier, int count)
{
    // Fills the pool up to count cells ahead of need; the fallback factory gives null, so with no
    // class registered it stops at once instead of making default cells.
    while (m_cellPool.pooled(identifier) < count) {
        TableViewCell *cell = m_cellPool.make(identifier, [] { return nullptr; });
        if (!cell)
            return;
        cell->setReuseIdentifier(identifier);
        cell->setParent(documentView());
        enqueueCell(cell);
    }
}

TableViewHeaderFooterView *TableView::dequeueReusableHeaderFooterView(const QString &identifier)
{
    // Header and footer views have their own pool; an unregistered identifier gets a plain
    // TableViewHeaderFooterView.
    if (auto *v = m_headerPool.dequeue(identifier))
        return v;
    auto *v = m_headerPool.make(identifier, [&identifier] { return new TableViewHeaderFooterView(identifier); });
    v->setParent(documentView());
    return v;
}

void TableView::enqueueCell(TableViewCell *cell)
{
    if (!cell)
        return;
    m_cellPool.enqueue(cell);
    // A pooled cell loses its pressed highlight, so it does not carry it to the next row it is
    // given to.
    cell->setHighlighted(false);
}

int TableView::liveCellCount() const
{
    // Counts every cell still alive under the document view, whether shown or pooled.
    return int(documentView()->findChildren<TableViewCell *>(Qt::FindDirectChildrenOnly).size());
}

// ---- geometry ----

int TableView::numberOfRowsInSection(int section) const
{
    // Sections out of range count as empty.
    return section >= 0 && section < int(m_sections.size()) ? m_sections[size_t(section)].rows : 0;
}

int TableView::sectionOfSlot(int slot) const
{
    // m_sectionStart is sorted, so the last start at or before the slot names its section.
    // Example: starts [0, 5] (3 rows, then another section): slot 4, the first footer, gives 0;
    // slot 5, the second header, gives 1.
    auto it = std::upper_bound(m_sectionStart.begin(), m_sectionStart.end(), slot);
    return int(it - m_sectionStart.begin()) - 1;
}

qreal TableView::slotTop(int slot) const
{
    // Slot 0 begins below the table header view.
    return contentTop() + m_tree->prefix(slot);
}

void TableView::setSlotHeight(int slot, qreal h)
{
    // Only the difference goes into the tree; an unchanged height leaves it alone.
    const qreal d = h - m_heights[size_t(slot)];
    if (d == 0)
        return;
    m_heights[size_t(slot)] = h;
    m_tree->add(slot, d);
}

qreal TableView::contentTop() const
{
    // A hidden table header takes no room.
    return m_tableHeader && !m_tableHeader->isHidden() ? m_tableHeader->frame().height() : 0;
}

std::optional<qreal> TableView::estimateFor(const IndexPath &ip)
{
    // The delegate's estimate wins when positive, then the table-wide estimatedRowHeight; with
    // neither, the row must be measured straight away.
    if (m_delegate)
        if (auto e = m_delegate->tableViewEstimatedHeightForRowAtIndexPath(this, ip); e && *e > 0)
            return e;
    if (m_estimatedRowHeight > 0)
        return m_estimatedRowHeight;
    return std::nullopt;
}

qreal TableView::measureRow(const IndexPath &ip, char *how)
{
    // how reports where the height came from: 1 for a fixed height (delegate or rowHeight), 2 for
    // one measured from a configured cell. m_measured keeps this per slot, and 0 there means
    // estimated or stale.
    qreal h = m_delegate ? m_delegate->tableViewHeightForRowAtIndexPath(this, ip) : m_rowHeight;
    if (how)
        *how = 1;
    if (h < 0) {
        // Automatic: the configured cell says how tall it wants to be at the table's width.
        if (how)
            *how = 2;
        h = m_rowHeight;
        if (m_dataSource) {
            // The data source configures a real cell for the row. It is sized to the viewport's
            // width, asked for its fitting height, then returned to the pool. A fit of 0 or less
            // keeps rowHeight.
            if (TableViewCell *cell = m_dataSource->tableViewCellForRowAtIndexPath(this, ip)) {
                const qreal w = viewportSize().width();
                cell->setFrame(QRectF(0, 0, w, cell->frame().height()));
                const qreal fit = cell->sizeThatFits(QSizeF(w, 0)).height();
                if (fit > 0)
                    h = fit;
                enqueueCell(cell);
            }
        }
    }
    // Never negative, so a negative rowHeight behind an automatic row yields 0.
    return qMax<qreal>(0, h);
}

qreal TableView::headerHeight(int section) const
{
    // The order is: the delegate's answer when 0 or more; else sectionHeaderHeight when set and
    // the section has a title or the table is grouped. Otherwise plain tables give 28 with a title
    // and 0 without. Grouped tables give 44 with a title, 35 for an untitled first section and 26
    // for later ones.
    const qreal asked = m_delegate ? m_delegate->tableViewHeightForHeaderInSection(const_cast<TableView *>(this), section) : -1;
    if (asked >= 0)
        return asked;
    const bool title = !m_sections[size_t(section)].headerTitle.isEmpty();
    if (m_sectionHeaderHeight >= 0 && (title || m_style == TableViewStyle::Grouped))
        return m_sectionHeaderHeight;
    if (m_style == TableViewStyle::Plain)
        return title ? 28 : 0;
    return title ? 44 : (section == 0 ? 35 : 26);
}

qreal TableView::footerHeight(int section) const
{
    const qreal asked = m_delegate ? m_delegate->tableViewHeightForFooterInSection(const_cast<TableView *>(this), section) : -1;
    if (asked >= 0)
        return asked;
    const QString title = m_sections[size_t(section)].footerTitle;
    if (m_sectionFooterHeight >= 0 && (!title.isEmpty() || m_style == TableViewStyle::Grouped))
        return m_sectionFooterHeight;
    // An untitled footer takes no room in a plain table and 9 in a grouped one.
    if (title.isEmpty())
        return m_style == TableViewStyle::Plain ? 0 : 9;
    const QFontMetricsF fm(font());
    // A titled footer is as tall as its text wrapped at the viewport width less 30 (at least 100),
    // rounded up, plus 18. Example: text measuring 31.2 gives 32 + 18 = 50.
    const QRectF r = fm.boundingRect(QRectF(0, 0, qMax<qreal>(100, viewportSize().width() - 30), 1e6), Qt::TextWordWrap, title);
    return std::ceil(r.height()) + 18;
}

void TableView::rebuildGeometry(const RowMap *oldOf)
{
    // The old layout is copied first, because the members are overwritten below while oldSlot and
    // the carried heights and selection still read the old values. The current row is cleared and
    // placed again at the end.
    const std::vector<Section> oldSections = m_sections;
    const std::vector<int> oldStart = m_sectionStart;
    const std::vector<qreal> oldHeights = m_heights;
    const std::vector<char> oldMeasured = m_measured;
    const QSet<IndexPath> oldSelected = m_selected;
    const std::optional<IndexPath> oldCurrent = std::exchange(m_current, std::nullopt);
    std::optional<IndexPath> movedCurrent, rowAfterCurrent;
    // Maps an old index path to its old slot: section start, plus 1 for the header, plus the row.
    // It gives -1 when the path does not fit the old sections.
    auto oldSlot = [&](const IndexPath &ip) -> int {
        if (ip.section < 0 || ip.section >= int(oldSections.size()) || ip.row < 0 || ip.row >= oldSections[size_t(ip.section)].rows)
            return -1;
        return oldStart[size_t(ip.section)] + 1 + ip.row;
    };

    const int sections = m_dataSource ? qMax(0, m_dataSource->numberOfSectionsInTableView(this)) : 0;
    m_sections.assign(size_t(sections), Section());
    m_sectionStart.assign(size_t(sections), 0);
    int slotCount = 0;
    m_totalRows = 0;
    // Each section takes rows + 2 slots, header first and footer last. Example: sections of 3 and
    // 0 rows give starts [0, 5] and 7 slots.
    for (int s = 0; s < sections; ++s) {
        Section &sec = m_sections[size_t(s)];
        sec.rows = qMax(0, m_dataSource->tableViewNumberOfRowsInSection(this, s));
        sec.headerTitle = m_dataSource->tableViewTitleForHeaderInSection(this, s);
        sec.footerTitle = m_dataSource->tableViewTitleForFooterInSection(this, s);
        m_sectionStart[size_t(s)] = slotCount;
        slotCount += sec.rows + 2;
        m_totalRows += sec.rows;
    }
    m_heights.assign(size_t(slotCount), 0);
    m_measured.assign(size_t(slotCount), 0);
    m_selected.clear();
    // m_loaded is already true while heights are asked below, so an ensureLoaded reached from
    // those calls does not start a second rebuild.
    m_loaded = true;
    // Heights found here hold for this width; layoutVisible compares the width against it.
    m_measuredWidth = viewportSize().width();

    for (int s = 0; s < sections; ++s) {
        m_heights[size_t(slotOfHeader(s))] = headerHeight(s);
        m_heights[size_t(slotOfFooter(s))] = footerHeight(s);
        for (int r = 0; r < m_sections[size_t(s)].rows; ++r) {
            const IndexPath ip{s, r};
            const int slot = slotOfRow(ip);
            std::optional<IndexPath> old;
            // oldOf names, for each new row, the row it was before, or nothing for a new or
            // reloaded row; rows past the map's end count as new.
            if (oldOf && s < int(oldOf->size()) && r < int((*oldOf)[size_t(s)].size()))
                old = (*oldOf)[size_t(s)][size_t(r)];
            const int os = old ? oldSlot(*old) : -1;
            if (os >= 0) {
                // A row that stayed keeps its height (asked or estimated) and its selection.
                m_heights[size_t(slot)] = oldHeights[size_t(os)];
                m_measured[size_t(slot)] = oldMeasured[size_t(os)];
                if (oldSelected.contains(*old))
                    m_selected.insert(ip);
                // rowAfterCurrent is the first carried row that came after the current one, and it
                // takes over when the current row is gone. Example: rows 0 to 4 with row 2 current
                // and deleted: old row 3, now row 2, becomes current.
                if (oldCurrent == *old)
                    movedCurrent = ip;
                else if (oldCurrent && *oldCurrent < *old && !rowAfterCurrent)
                    rowAfterCurrent = ip;
                continue;
            }
            // A new row takes its estimate while m_measured stays 0, so measureRowsIn asks its
            // real height once it comes into view.
            if (auto e = estimateFor(ip)) {
                m_heights[size_t(slot)] = *e;
                continue;
            }
            char how = 1;
            m_heights[size_t(slot)] = measureRow(ip, &how);
            m_measured[size_t(slot)] = how;
        }
    }
    // The tree is built once from all heights rather than slot by slot.
    m_tree->build(m_heights);
    updateContentSize();
    // The current row follows its row; one removed (or reloaded) leaves the current place to the row there.
    if (movedCurrent)
        m_current = movedCurrent;
    else if (rowAfterCurrent && rowAfterCurrent->section == oldCurrent->section)
        m_current = rowAfterCurrent;
    else if (oldCurrent && oldCurrent->section < sections && m_sections[size_t(oldCurrent->section)].rows > 0)
        m_current = IndexPath{oldCurrent->section, qMin(oldCurrent->row, m_sections[size_t(oldCurrent->section)].rows - 1)};
}

void TableView::measureRowsIn(qreal top, qreal bottom)
{
    // Rows coming on screen with an estimated or stale height are asked now; a few passes settle
    // the rows whose positions moved because of the rows above them.
    for (int pass = 0; pass < 4; ++pass) {
        // Each pass walks from the slot at top to the first slot starting at or below bottom and
        // asks every row whose m_measured is 0. Changed heights shift which rows are in range, so
        // the next pass picks up rows that moved in; there are at most four passes, and they stop
        // early when one changes nothing.
        bool changed = false;
        const int n = m_tree->size();
        // Offsets in the tree start below the table header, hence the subtraction.
        int slot = m_tree->find(qMax<qreal>(0, top - contentTop()));
        int section = slot < n ? sectionOfSlot(slot) : -1;
        for (; slot < n && section >= 0; ++slot) {
            // section follows the slots as they cross the next section's start, instead of
            // searching again for each slot.
            while (section + 1 < int(m_sectionStart.size()) && slot >= m_sectionStart[size_t(section) + 1])
                ++section;
            if (slotTop(slot) >= bottom)
                break;
            // A header slot gives row -1 and a footer slot gives rows; both are skipped.
            const int row = slot - m_sectionStart[size_t(section)] - 1;
            if (row < 0 || row >= m_sections[size_t(section)].rows || m_measured[size_t(slot)])
                continue;
            char how = 1;
            const qreal h = measureRow({section, row}, &how);
            m_measured[size_t(slot)] = how;
            if (h != m_heights[size_t(slot)]) {
                setSlotHeight(slot, h);
                changed = true;
            }
        }
        if (!changed)
            break;
        updateContentSize();
    }
}

void TableView::updateContentSize()
{
    const qreal footer = m_tableFooter && !m_tableFooter->isHidden() ? m_tableFooter->frame().height() : 0;
    // Content height: the table header, every slot and the table footer.
    setContentSize(QSizeF(viewportSize().width(), contentTop() + m_tree->prefix(m_tree->size()) + footer));
}

void TableView::ensureLoaded()
{
    if (!m_loaded)
        rebuildGeometry(nullptr);
}

// ---- data changes ----

void TableView::clearVisible(bool notify)
{
    // Every visible cell goes back to the pool, with didEndDisplaying only when notify is set;
    // header and footer views are dropped too.
    dropVisibleCells(m_visible, [this, notify](const IndexPath &ip, TableViewCell *cell) {
        if (m_delegate && notify)
            m_delegate->tableViewDidEndDisplayingCellForRowAtIndexPath(this, cell, ip);
        enqueueCell(cell);
    });
    for (auto &[key, v] : m_visibleHeaders)
        dropHeaderView(v);
    m_visibleHeaders.clear();
}

void TableView::poolVisibleForRelayout()
{
    // Each cell is recorded in m_pooledShown so that hideUnclaimed can deal, after the next
    // layout, with those no row took back. Its m_shownAt still names the row it showed, so
    // dequeueReusableCell can hand it back to that row.
    dropVisibleCells(m_visible, [this](const IndexPath &ip, TableViewCell *cell) {
        if (m_delegate)
            m_delegate->tableViewDidEndDisplayingCellForRowAtIndexPath(this, cell, ip);
        // A cell without a reuse identifier cannot be handed out again, and the pool would free it; but
        // the data source may be keeping it to give back (a form's fixed rows): that is known only once
        // the rows are laid out again (hideUnclaimed).
        if (!cell->reuseIdentifier().isEmpty())
            m_cellPool.enqueue(cell, false);
        cell->setHighlighted(false);
        m_pooledShown.emplace_back(cell);
    });
    for (auto &[key, v] : m_visibleHeaders)
        dropHeaderView(v);
    m_visibleHeaders.clear();
}

void TableView::hideUnclaimed()
{
    // Taking the list leaves m_pooledShown empty for the next relayout.
    std::vector<QPointer<TableViewCell>> pooled;
    pooled.swap(m_pooledShown);
    for (const QPointer<TableViewCell> &cell : pooled) {
        if (!cell)
            continue;
        // A cell counts as claimed when the new layout put it in m_visible; the QPointer check
        // skips cells already deleted.
        bool claimed = false;
        for (const auto &[ip, shown] : m_visible)
            if (shown == cell) {
                claimed = true;
                break;
            }
        if (claimed)
            continue;
        if (cell->reuseIdentifier().isEmpty())
            m_cellPool.enqueue(cell);   // not given back: freed, as when it leaves the screen
        else
            cell->hide();
    }
}

void TableView::reloadData()
{
    poolVisibleForRelayout();
    // A full reload reads everything from the data source, so queued batch changes are dropped and
    // the delegate's header views are asked again.
    m_headerCache.clear();
    m_pendingDeletes.clear();
    m_pendingInserts.clear();
    m_pendingDeletedSections.clear();
    m_pendingInsertedSections.clear();
    m_pendingReloads.clear();
    // No map: every row counts as new.
    rebuildGeometry(nullptr);
    layoutVisible();
    hideUnclaimed();
}

TableView::RowMap TableView::identityMap() const
{
    // Every row the data source now reports maps to itself when the old layout had it, else to
    // nothing. Example: a section that had 3 rows and now reports 4 maps rows 0 to 2 to themselves
    // and row 3 as new.
    RowMap map;
    const int sections = m_dataSource ? m_dataSource->numberOfSectionsInTableView(const_cast<TableView *>(this)) : 0;
    for (int s = 0; s < sections; ++s) {
        const int rows = m_dataSource->tableViewNumberOfRowsInSection(const_cast<TableView *>(this), s);
        std::vector<std::optional<IndexPath>> list(static_cast<size_t>(qMax(0, rows)));
        for (int r = 0; r < rows; ++r)
            if (s < int(m_sections.size()) && r < m_sections[size_t(s)].rows)
                list[size_t(r)] = IndexPath{s, r};
        map.push_back(std::move(list));
    }
    return map;
}

void TableView::applyRowMap(const RowMap &map)
{
    poolVisibleForRelayout();
    rebuildGeometry(&map);
    layoutVisible();
    hideUnclaimed();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath> &rows, TableViewRowAnimation)
{
    // Before the first load there is nothing to refresh; that load asks every row anyway.
    if (!m_loaded)
        return;
    // Inside beginUpdates/endUpdates the rows wait for commitUpdates, which gives them empty map
    // entries.
    if (m_updateDepth > 0) {
        m_pendingReloads.insert(m_pendingReloads.end(), rows.begin(), rows.end());
        return;
    }
    for (const IndexPath &ip : rows) {
        if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
            continue;
        const int slot = slotOfRow(ip);
        // A row with an estimate is marked unmeasured and asked again on screen; one without is
        // measured now.
        if (auto e = estimateFor(ip)) {
            // Asked again when it comes on screen.
            m_measured[size_t(slot)] = 0;
        } else {
            char how = 1;
            setSlotHeight(slot, measureRow(ip, &how));
            m_measured[size_t(slot)] = how;
        }
        // Its visible cell is released, so layoutVisible asks the data source for a fresh cell for
        // the row.
        if (TableViewCell *cell = takeVisibleCell(m_visible, ip)) {
            if (m_delegate)
                m_delegate->tableViewDidEndDisplayingCellForRowAtIndexPath(this, cell, ip);
            enqueueCell(cell);
        }
    }
    updateContentSize();
    layoutVisible();
}

void TableView::reloadSections(const std::vector<int> &sections, TableViewRowAnimation)
{
    if (!m_loaded) {
        reloadData();
        return;
    }
    RowMap map = identityMap();
    // The rows of the reloaded sections map to nothing, so they get new heights and lose their
    // selection; numbers out of range are ignored.
    for (int s : sections)
        if (s >= 0 && s < int(map.size()))
            std::fill(map[size_t(s)].begin(), map[size_t(s)].end(), std::nullopt);
    // The delegate's header views for these sections are asked again.
    m_headerCache.clear();
    applyRowMap(map);
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath> &rows, TableViewRowAnimation)
{
    // Outside an update block each call commits at once; inside one it only queues.
    m_pendingInserts.insert(m_pendingInserts.end(), rows.begin(), rows.end());
    if (m_updateDepth == 0)
        commitUpdates();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath> &rows, TableViewRowAnimation)
{
    m_pendingDeletes.insert(m_pendingDeletes.end(), rows.begin(), rows.end());
    if (m_updateDepth == 0)
        commitUpdates();
}

void TableView::insertSections(const std::vector<int> &sections, TableViewRowAnimation)
{
    m_pendingInsertedSections.insert(m_pendingInsertedSections.end(), sections.begin(), sections.end());
    if (m_updateDepth == 0)
        commitUpdates();
}

void TableView::deleteSections(const std::vector<int> &sections, TableViewRowAnimation)
{
    m_pendingDeletedSections.insert(m_pendingDeletedSections.end(), sections.begin(), sections.end());
    if (m_updateDepth == 0)
        commitUpdates();
}

void TableView::beginUpdates() { ++m_updateDepth; }

void TableView::endUpdates()
{
    // An endUpdates without a matching beginUpdates is ignored, so the depth stays at 0 or above.
    if (m_updateDepth == 0)
        return;
    if (--m_updateDepth == 0)
        commitUpdates();
}

void TableView::commitUpdates()
{
    if (!m_loaded) {
        reloadData();
        return;
    }
    // In an empty batch, such as a bare beginUpdates/endUpdates pair, every map entry stays empty
    // below, so every row is estimated or measured again.
    const bool nothing = m_pendingDeletes.empty() && m_pendingInserts.empty() && m_pendingDeletedSections.empty()
                         && m_pendingInsertedSections.empty() && m_pendingReloads.empty();
    // Deletes and reloads name old index paths; inserts name new ones.
    const QSet<IndexPath> deletes(m_pendingDeletes.begin(), m_pendingDeletes.end());
    const QSet<IndexPath> inserts(m_pendingInserts.begin(), m_pendingInserts.end());
    const QSet<IndexPath> reloads(m_pendingReloads.begin(), m_pendingReloads.end());
    const QSet<int> deletedSections(m_pendingDeletedSections.begin(), m_pendingDeletedSections.end());
    const QSet<int> insertedSections(m_pendingInsertedSections.begin(), m_pendingInsertedSections.end());
    m_pendingDeletes.clear();
    m_pendingInserts.clear();
    m_pendingReloads.clear();
    m_pendingDeletedSections.clear();
    m_pendingInsertedSections.clear();

    // The old sections that survive, in order.
    std::vector<int> surviving;
    for (int s = 0; s < numberOfSections(); ++s)
        if (!deletedSections.contains(s))
            surviving.push_back(s);
    RowMap map;
    const int newSections = m_dataSource ? m_dataSource->numberOfSectionsInTableView(this) : 0;
    size_t next = 0;
    for (int ns = 0; ns < newSections; ++ns) {
        int os = -1;
        // Each new section that was not inserted takes the next surviving old section in turn.
        if (!insertedSections.contains(ns) && next < surviving.size())
            os = surviving[next++];
        const int rows = qMax(0, m_dataSource->tableViewNumberOfRowsInSection(this, ns));
        std::vector<std::optional<IndexPath>> list(static_cast<size_t>(rows));
        if (os >= 0) {
            std::vector<int> kept;
            for (int r = 0; r < numberOfRowsInSection(os); ++r)
                if (!deletes.contains({os, r}))
                    kept.push_back(r);
            // The old rows not deleted are handed in order to the new rows not inserted. Example:
            // old rows a, b and c, delete (0,1), insert (0,0): kept is [0, 2]. New row 0 is new,
            // row 1 gets (0,0) and row 2 gets (0,2).
            size_t k = 0;
            for (int r = 0; r < rows; ++r) {
                if (inserts.contains({ns, r}) || k >= kept.size())
                    continue;
                const IndexPath old{os, kept[k++]};
                // A reloaded row stays empty and is measured anew.
                if (!reloads.contains(old) && !nothing)
                    list[size_t(r)] = old;
            }
        }
        map.push_back(std::move(list));
    }
    // An empty batch asks every height again, as the toolkit does.
    applyRowMap(map);
}

void TableView::moveRowAtIndexPathToIndexPath(const IndexPath &from, const IndexPath &to)
{
    if (!m_loaded)
        return;
    // Starts from an identity map over the current layout. The moved entry is taken out and put in
    // at its target, clamped to the destination's length, so the row keeps its height and
    // selection. Example: rows a, b and c, moving (0,0) to (0,2): the section's map becomes (0,1),
    // (0,2), (0,0).
    RowMap map;
    for (int s = 0; s < numberOfSections(); ++s) {
        std::vector<std::optional<IndexPath>> list;
        for (int r = 0; r < numberOfRowsInSection(s); ++r)
            list.push_back(IndexPath{s, r});
        map.push_back(std::move(list));
    }
    if (from.section >= int(map.size()) || to.section >= int(map.size()) || from.row >= int(map[size_t(from.section)].size()))
        return;
    auto &src = map[size_t(from.section)];
    src.erase(src.begin() + from.row);
    auto &dst = map[size_t(to.section)];
    dst.insert(dst.begin() + qBound(0, to.row, int(dst.size())), IndexPath(from));
    applyRowMap(map);
}

void TableView::setRowHeight(qreal h)
{
    m_rowHeight = h;
    // Every height may depend on it, so the cells are released and the geometry is rebuilt from
    // nothing.
    if (m_loaded) {
        clearVisible();
        rebuildGeometry(nullptr);
        layoutVisible();
    }
}

// ---- layout ----

View *TableView::sectionView(int section, bool header)
{
    // Headers and footers share one key space, section × 2 plus 1 for a footer. Example: the
    // footer of section 3 is key 7.
    const int key = section * 2 + (header ? 0 : 1);
    View *v = nullptr;
    if (m_delegate)
        v = header ? m_delegate->tableViewViewForHeaderInSection(this, section)
                   : m_delegate->tableViewViewForFooterInSection(this, section);
    if (v) {
        // A delegate view is remembered per key; when the delegate hands over a different view
        // than last time, the earlier one is deleted later.
        auto cached = m_headerCache.find(key);
        if (cached != m_headerCache.end() && cached->second && cached->second != v)
            cached->second->deleteLater();  // the delegate made a new one; the old one is ours to free
        m_headerCache[key] = v;
    } else {
        // Without a delegate view, a title gets a pooled title view and no title gets nothing.
        const QString title = header ? m_sections[size_t(section)].headerTitle : m_sections[size_t(section)].footerTitle;
        if (title.isEmpty())
            return nullptr;
        auto *hf = dequeueReusableHeaderFooterView(QStringLiteral("ui.title"));
        hf->setGrouped(m_style == TableViewStyle::Grouped, !header);
        hf->textLabel()->setText(m_style == TableViewStyle::Grouped && header ? title.toUpper() : title);
        if (m_style == TableViewStyle::Plain)
            hf->setBackgroundColor(Appearance::shared().color(appearance::TableGroupedBackgroundColor));
        v = hf;
    }
    if (v->parentWidget() != documentView())
        v->setParent(documentView());
    v->show();
    // Called when the header comes onto the screen; a header kept across layouts is reused by
    // placeHeaderFooter without coming here.
    if (header && m_delegate)
        m_delegate->tableViewWillDisplayHeaderViewForSection(this, v, section);
    return v;
}

void TableView::dropHeaderView(View *v)
{
    if (!v)
        return;
    v->hide();
    // Only the table's own title views go back to the pool; delegate views are hidden and stay in
    // m_headerCache.
    if (auto *hf = qobject_cast<TableViewHeaderFooterView *>(v); hf && hf->reuseIdentifier() == QLatin1String("ui.title"))
        m_headerPool.enqueue(hf);
}

void TableView::placeHeaderFooter(int section, bool header, qreal y, std::unordered_map<int, View *> &keep)
{
    const int key = section * 2 + (header ? 0 : 1);
    // Each key is placed at most once per layout; the pinned header clears its entry first so it
    // can be placed again.
    if (keep.count(key))
        return;
    const qreal h = header ? slotHeight(slotOfHeader(section)) : slotHeight(slotOfFooter(section));
    // A zero-height slot shows no view.
    if (h <= 0)
        return;
    View *v = nullptr;
    // A view already on screen for the key is reused and taken out of m_visibleHeaders, so what
    // remains there afterwards has left the screen.
    if (auto it = m_visibleHeaders.find(key); it != m_visibleHeaders.end()) {
        v = it->second;
        m_visibleHeaders.erase(it);
    } else {
        v = sectionView(section, header);
    }
    if (!v)
        return;
    v->setFrame(QRectF(0, y, viewportSize().width(), h));
    // Raised above the cells, which matters for a pinned header drawn over scrolling rows.
    v->raise();
    keep[key] = v;
}

void TableView::configureCellChrome(TableViewCell *cell, const IndexPath &ip)
{
    // Called on every scroll step for the rows on screen: touch the cell only where it differs.
    const bool selected = m_selected.contains(ip);
    if (cell->isSelected() != selected)
        cell->setSelected(selected);
    const bool canEdit = m_dataSource && m_dataSource->tableViewCanEditRowAtIndexPath(this, ip)
                         && (!m_delegate || m_delegate->tableViewEditingStyleForRowAtIndexPath(this, ip) == TableViewCellEditingStyle::Delete);
    const bool canMove = m_dataSource && m_dataSource->tableViewCanMoveRowAtIndexPath(this, ip);
    const QString title = canEdit && m_delegate ? m_delegate->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(this, ip)
                                                : QString();
    // Editing controls are rebuilt only when the editing state or a permission differs, or, while
    // a delete button can show, its title does.
    if (cell->m_editing == m_editing && cell->m_canEdit == canEdit && cell->m_canMove == canMove
        && (!canEdit || !m_editing || cell->m_deleteTitle == title))
        return;
    cell->m_editing = m_editing;
    cell->m_deleteTitle = title;
    cell->setEditingControls(canEdit, canMove, title);
}

TableViewCell *TableView::makeCell(const IndexPath &ip)
{
    TableViewCell *cell = m_dataSource ? m_dataSource->tableViewCellForRowAtIndexPath(this, ip) : nullptr;
    // A missing cell is replaced by a blank one without a reuse identifier, so the row still fills
    // its place.
    if (!cell) {
        qWarning("ui: the data source gave no cell for row %d of section %d", ip.row, ip.section);
        cell = new TableViewCell(TableViewCellStyle::Default, QString());
    }
    if (cell->parentWidget() != documentView())
        cell->setParent(documentView());
    return cell;
}

void TableView::layoutVisible()
{
    // A nested call made while a layout runs returns at once; m_inLayout is cleared just before
    // hideUnclaimed.
    if (m_inLayout)
        return;
    m_inLayout = true;
    ensureLoaded();
    const qreal w = viewportSize().width();
    // After a width change, rows are asked again as they come on screen. If a width had been laid
    // out before, every row is reset. If the last width was 0, only rows measured from their cells
    // (2) are reset, since fixed heights do not depend on it.
    if (w != m_measuredWidth) {
        // Heights may depend on the width: rows are asked again as they come on screen.
        for (size_t i = 0; i < m_measured.size(); ++i)
            if (m_measuredWidth > 0 || m_measured[i] == 2)
                m_measured[i] = 0;
        m_measuredWidth = w;
    }
    const qreal top = contentOffset().y();
    const qreal bottom = top + viewportSize().height();
    // Rows in view are measured before anything is placed, so the positions below are final for
    // this layout.
    measureRowsIn(top, bottom);

    if (m_tableHeader)
        m_tableHeader->setFrame(QRectF(0, 0, w, m_tableHeader->frame().height()));
    if (m_tableFooter)
        m_tableFooter->setFrame(QRectF(0, contentTop() + m_tree->prefix(m_tree->size()), w, m_tableFooter->frame().height()));

    // First what is on screen now, then the rows that left go to the pool, then the new rows take
    // cells (from the pool when it can).
    struct Placed {
        int slot, section, local;
        qreal y, h;
    };
    std::vector<Placed> placed;
    const int n = m_tree->size();
    int slot = m_tree->find(qMax<qreal>(0, top - contentTop()));
    int section = slot < n ? sectionOfSlot(slot) : -1;
    const int firstSection = section;
    for (; slot < n && section >= 0; ++slot) {
        while (section + 1 < int(m_sectionStart.size()) && slot >= m_sectionStart[size_t(section) + 1])
            ++section;
        const qreal y = slotTop(slot);
        if (y >= bottom)
            break;
        const qreal h = m_heights[size_t(slot)];
        // The search sums heights in another order than the row tops are worked out: a row that ends
        // where the screen starts may be found first, and is not on screen.
        if (h > 0 && y + h > top + 0.01)
            placed.push_back({slot, section, slot - m_sectionStart[size_t(section)], y, h});
    }
    // local is the slot's place in its section: 0 is the header, 1 to rows are the rows, rows + 1
    // is the footer. Example: in a 3-row section, local 4 is the footer. Only rows go into needed.
    QSet<IndexPath> needed;
    for (const Placed &p : placed)
        if (p.local > 0 && p.local <= m_sections[size_t(p.section)].rows)
            needed.insert({p.section, p.local - 1});
    const auto endDisplaying = [this](const IndexPath &ip, TableViewCell *cell) {
        if (m_delegate)
            m_delegate->tableViewDidEndDisplayingCellForRowAtIndexPath(this, cell, ip);
        enqueueCell(cell);
    };
    // Cells whose rows left the screen go to the pool before new rows ask the data source, so
    // those rows can reuse them.
    dropVisibleCellsExcept(m_visible, needed, endDisplaying);

    VisibleCells<TableViewCell> visible;
    std::vector<std::pair<IndexPath, TableViewCell *>> fresh;
    std::unordered_map<int, View *> keepHeaders;
    for (const Placed &p : placed) {
        if (p.local == 0) {
            placeHeaderFooter(p.section, true, p.y, keepHeaders);
        } else if (p.local == m_sections[size_t(p.section)].rows + 1) {
            placeHeaderFooter(p.section, false, p.y, keepHeaders);
        } else {
            const IndexPath ip{p.section, p.local - 1};
            // A row that stays on screen keeps its cell.
            TableViewCell *cell = takeVisibleCell(m_visible, ip);
            if (!cell) {
                cell = makeCell(ip);
                // New cells are shown only after the old lists are settled, with willDisplay
                // first.
                fresh.emplace_back(ip, cell);
            }
            configureCellChrome(cell, ip);
            cell->setFrame(QRectF(0, p.y, w, p.h));
            // m_shownAt lets dequeueReusableCell give this cell back to the same row after a
            // reload.
            cell->m_shownAt = ip;
            visible[ip] = cell;
        }
    }
    // Plain tables keep the header of the section at the top pinned while its rows scroll under it.
    if (m_style == TableViewStyle::Plain && firstSection >= 0 && firstSection < numberOfSections()) {
        const int hs = slotOfHeader(firstSection);
        const qreal hh = slotHeight(hs);
        if (hh > 0) {
            const qreal natural = slotTop(hs);
            const qreal end = slotTop(slotOfFooter(firstSection) + 1);
            // The header sits at its own place, or at the screen's top once that has scrolled past
            // it, but never lower than where it would cross the section's end. Example: a header
            // 28 high at 100 in a section ending at 400: top 250 gives 250, top 390 gives 372,
            // pushed up by the next section.
            const qreal y = qMin(qMax(natural, top), end - hh);
            // Placed again at its pinned position (it may already be placed at its natural one).
            if (auto kept = keepHeaders.find(firstSection * 2); kept != keepHeaders.end()) {
                // Putting the view back in m_visibleHeaders lets placeHeaderFooter reuse the same
                // view and only move it.
                m_visibleHeaders[kept->first] = kept->second;
                keepHeaders.erase(kept);
            }
            placeHeaderFooter(firstSection, true, y, keepHeaders);
        }
    }
    // Cells still left in m_visible were not placed this time and leave the screen too.
    dropVisibleCells(m_visible, endDisplaying);
    for (auto &[key, v] : m_visibleHeaders)
        if (!keepHeaders.count(key))
            dropHeaderView(v);
    m_visible = std::move(visible);
    m_visibleHeaders = std::move(keepHeaders);
    for (auto &[ip, cell] : fresh) {
        if (m_delegate)
            m_delegate->tableViewWillDisplayCellForRowAtIndexPath(this, cell, ip);
        cell->show();
    }
    updateEmptyState();
    positionRefreshControl();
    if (m_currentFrame)
        placeCurrentFrame();
    m_inLayout = false;
    // Runs after m_inLayout is cleared; cells pooled by a reload that no row took back are now
    // hidden or, without an identifier, freed.
    hideUnclaimed();
}

void TableView::updateVisibleCells()
{
    // Only rows on screen are refreshed; rows laid out later get their chrome from
    // configureCellChrome.
    for (auto &[ip, cell] : m_visible) {
        configureCellChrome(cell, ip);
        cell->setNeedsLayout();
        cell->update();
    }
}

void TableView::updateEmptyState()
{
    if (m_backgroundView) {
        m_backgroundView->setFrame(bounds());
        m_backgroundView->lower();
    }
    if (m_emptyView) {
        // The empty view shows once the table is loaded and has no rows at all, below
        // m_emptyViewTopInset clamped to the table's height. Example: height 600, inset 800: the
        // inset becomes 600 and the frame has no height.
        const bool empty = m_loaded && m_totalRows == 0;
        m_emptyView->setVisible(empty);
        if (empty) {
            const QRectF b = bounds();
            const qreal inset = qBound<qreal>(0, m_emptyViewTopInset, b.height());
            m_emptyView->setFrame(QRectF(b.x(), b.y() + inset, b.width(), b.height() - inset));
            m_emptyView->raise();
        }
    }
}

void TableView::layoutSubviews()
{
    ScrollView::layoutSubviews();
    // The content size is brought up to date first, so a width change reaches it before the rows
    // are laid out.
    if (m_loaded)
        updateContentSize();
    layoutVisible();
}

void TableView::contentOffsetDidChange()
{
    // Scrolling lays out only once there is something to show.
    if (m_loaded || m_dataSource)
        layoutVisible();
}

void TableView::appearanceDidChange()
{
    ScrollView::appearanceDidChange();
    updateOpaqueness();
    for (auto &[ip, cell] : m_visible)
        cell->setNeedsLayout();
    for (auto &[key, v] : m_visibleHeaders)
        if (auto *hf = qobject_cast<TableViewHeaderFooterView *>(v); hf && m_style == TableViewStyle::Plain)
            hf->setBackgroundColor(Appearance::shared().color(appearance::TableGroupedBackgroundColor));
    update();
}

QColor TableView::fillColor() const
{
    const QColor bg = backgroundColor();
    if (bg.isValid())
        return bg;
    return Appearance::shared().color(m_style == TableViewStyle::Grouped ? appearance::TableGroupedBackgroundColor
                                                                           : appearance::TableBackgroundColor);
}

// A table filled with an opaque colour hides what lies under it, so a scroll step copies what stays in
// view and paints only the rows that come in.
void TableView::updateOpaqueness()
{
    setAttribute(Qt::WA_OpaquePaintEvent, fillColor().alpha() == 255);
}

void TableView::backgroundColorDidChange()
{
    updateOpaqueness();
}

void TableView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The table paints only its fill; cells and headers are child widgets that paint themselves.
    p.fillRect(rect(), fillColor());
}

// ---- queries ----

TableViewCell *TableView::cellForRowAtIndexPath(const IndexPath &ip) const { return visibleCellAt(m_visible, ip); }

std::vector<TableViewCell *> TableView::visibleCells() const { return visibleCellList(m_visible); }

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const { return visibleIndexPaths(m_visible); }

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell *cell) const
{
    return visibleIndexPathOf(m_visible, cell);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(const QPointF &contentPoint) const
{
    if (!m_loaded)
        return std::nullopt;
    // contentPoint is in content coordinates; points in the table header lie above slot 0 and name
    // no row.
    const qreal y = contentPoint.y() - contentTop();
    if (y < 0)
        return std::nullopt;
    const int slot = m_tree->find(y);
    if (slot >= m_tree->size())
        return std::nullopt;
    const int s = sectionOfSlot(slot);
    const int row = slot - m_sectionStart[size_t(s)] - 1;
    // Header and footer slots give row -1 and rows, so they name no row. Example: header 28, rows
    // 44: y 20 is the header, while y 28 and y 30 are both row 0.
    if (row < 0 || row >= m_sections[size_t(s)].rows)
        return std::nullopt;
    return IndexPath{s, row};
}

QRectF TableView::rectForRowAtIndexPath(const IndexPath &ip)
{
    ensureLoaded();
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
        return {};
    const int slot = slotOfRow(ip);
    return QRectF(0, slotTop(slot), viewportSize().width(), slotHeight(slot));
}

QRectF TableView::rectForSection(int section)
{
    ensureLoaded();
    if (section < 0 || section >= numberOfSections())
        return {};
    const qreal top = slotTop(slotOfHeader(section));
    // A section spans from its header's top to the top of the slot after its footer.
    return QRectF(0, top, viewportSize().width(), slotTop(slotOfFooter(section) + 1) - top);
}

View *TableView::headerViewForSection(int section) const
{
    auto it = m_visibleHeaders.find(section * 2);
    return it != m_visibleHeaders.end() ? it->second : nullptr;
}

void TableView::scrollToRowAtIndexPath(const IndexPath &ip, TableViewScrollPosition position, bool animated)
{
    ensureLoaded();
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
        return;
    // Rows measured on arrival can move the target; settle it in a few passes.
    for (int pass = 0; pass < 3; ++pass) {
        const QRectF r = rectForRowAtIndexPath(ip);
        const qreal vh = viewportSize().height();
        const qreal cur = contentOffset().y();
        qreal y = cur;
        switch (position) {
        case TableViewScrollPosition::Top: y = r.top(); break;
        case TableViewScrollPosition::Middle: y = r.center().y() - vh / 2; break;
        case TableViewScrollPosition::Bottom: y = r.bottom() - vh; break;
        case TableViewScrollPosition::None:
            if (r.top() < cur)
                y = r.top();
            else if (r.bottom() > cur + vh)
                y = r.bottom() - vh;
            break;
        }
        // Only the last pass may animate; earlier ones jump, so the layout they trigger can
        // measure rows that move the target.
        const bool last = pass == 2;
        setContentOffset(QPointF(contentOffset().x(), y), animated && last);
        // Stops once the target's rect moves by less than half a point.
        if (std::abs(rectForRowAtIndexPath(ip).top() - r.top()) < 0.5 && std::abs(rectForRowAtIndexPath(ip).height() - r.height()) < 0.5)
            break;
    }
}

// ---- selection ----

void TableView::selectInternal(const IndexPath &ip, bool select, bool notify)
{
    if (select)
        m_selected.insert(ip);
    else
        m_selected.remove(ip);
    // Only a visible cell is updated here; other rows take the state from configureCellChrome when
    // laid out.
    if (TableViewCell *cell = cellForRowAtIndexPath(ip))
        cell->setSelected(select);
    if (notify && m_delegate) {
        if (select)
            m_delegate->tableViewDidSelectRowAtIndexPath(this, ip);
        else
            m_delegate->tableViewDidDeselectRowAtIndexPath(this, ip);
    }
}

void TableView::selectRowAtIndexPath(const IndexPath &ip, bool animated, TableViewScrollPosition position)
{
    ensureLoaded();
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
        return;
    // Selection by code deselects the others silently and tells the delegate nothing.
    if (!m_allowsMultiple)
        for (const IndexPath &other : std::vector<IndexPath>(m_selected.begin(), m_selected.end()))
            if (other != ip)
                selectInternal(other, false, false);
    selectInternal(ip, true, false);
    if (position != TableViewScrollPosition::None)
        scrollToRowAtIndexPath(ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath &ip, bool)
{
    selectInternal(ip, false, false);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const
{
    if (m_selected.isEmpty())
        return std::nullopt;
    // QSet has no order, so the least selected row by IndexPath's ordering is returned.
    return *std::min_element(m_selected.begin(), m_selected.end());
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const
{
    std::vector<IndexPath> out(m_selected.begin(), m_selected.end());
    std::sort(out.begin(), out.end());
    return out;
}

void TableView::userSelectRowAtIndexPath(const IndexPath &ip)
{
    ensureLoaded();
    if (!m_allowsSelection || (m_editing && !m_allowsSelectionDuringEditing))
        return;
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
        return;
    // With multiple selection, a click on a selected row deselects it without asking willSelect.
    if (m_allowsMultiple && m_selected.contains(ip)) {
        selectInternal(ip, false, true);
        return;
    }
    std::optional<IndexPath> target = ip;
    // The delegate may move the selection to another row or cancel it by returning nothing.
    if (m_delegate)
        target = m_delegate->tableViewWillSelectRowAtIndexPath(this, ip);
    if (!target)
        return;
    if (!m_allowsMultiple)
        for (const IndexPath &other : std::vector<IndexPath>(m_selected.begin(), m_selected.end()))
            if (other != *target)
                selectInternal(other, false, true);
    selectInternal(*target, true, true);
}

void TableView::cellPressed(TableViewCell *cell)
{
    m_pressedCell = cell;
    // The pointer now works the window: the row pressed becomes current, its frame hides.
    setKeyboardFocusShown(this, false);
    // The pressed row becomes current only if the keys may stand on it.
    if (const auto ip = indexPathForCell(cell); ip && isRowForKeys(*ip)) {
        m_current = ip;
        placeCurrentFrame();
    }
    if (!m_allowsSelection || (m_editing && !m_allowsSelectionDuringEditing))
        return;
    const auto ip = indexPathForCell(cell);
    // The highlight shows unless the delegate refuses it.
    if (ip && (!m_delegate || m_delegate->tableViewShouldHighlightRowAtIndexPath(this, *ip)))
        cell->setHighlighted(true);
}

void TableView::cellClicked(TableViewCell *cell, const QPointF &globalPos)
{
    setFocus(Qt::MouseFocusReason);
    std::optional<IndexPath> ip;
    // The row under the click point is preferred; the cell's own row is the fallback when the
    // point names none.
    if (QWidget *document = documentView())
        ip = indexPathForRowAtPoint(document->mapFromGlobal(globalPos));
    if (!ip)
        ip = indexPathForCell(cell);
    if (ip)
        userSelectRowAtIndexPath(*ip);
}

// ---- editing ----

void TableView::setEditing(bool editing, bool)
{
    if (m_editing == editing)
        return;
    m_editing = editing;
    // Rows on screen get their editing controls now; others get them when laid out.
    updateVisibleCells();
}

void TableView::userCommitDeleteForRowAtIndexPath(const IndexPath &ip)
{
    // The data source does the removal; the table changes only when it is told to.
    if (m_dataSource && m_dataSource->tableViewCanEditRowAtIndexPath(this, ip))
        m_dataSource->tableViewCommitEditingStyleForRowAtIndexPath(this, TableViewCellEditingStyle::Delete, ip);
}

void TableView::userMoveRow(const IndexPath &from, const IndexPath &to)
{
    if (!m_dataSource || !m_dataSource->tableViewCanMoveRowAtIndexPath(this, from))
        return;
    IndexPath target = m_delegate ? m_delegate->tableViewTargetIndexPathForMoveFromRowAtIndexPath(this, from, to) : to;
    if (target.section < 0 || target.section >= numberOfSections())
        return;
    // In its own section the row leaves a gap, so its last place is rows - 1; in another section
    // it may go after the last. Example: 5 rows, (0,1) to (0,9) becomes (0,4); into a section of 3
    // rows, at most row 3.
    const int limit = numberOfRowsInSection(target.section) - (target.section == from.section ? 1 : 0);
    target.row = qBound(0, target.row, qMax(0, limit));
    if (target == from) {
        // Dropped where it started: a layout puts its cell back.
        layoutVisible();
        return;
    }
    // The data source moves its data first, then the table moves the row, keeping its height and
    // selection.
    m_dataSource->tableViewMoveRowAtIndexPathToIndexPath(this, from, target);
    moveRowAtIndexPathToIndexPath(from, target);
}

// ---- views around the rows ----

void TableView::setTableHeaderView(View *v)
{
    replaceOwnedView(m_tableHeader, v, documentView());
    if (v)
        v->show();
    // The table header's height is contentTop, so the content size changes with it.
    if (m_loaded)
        updateContentSize();
    setNeedsLayout();
}

void TableView::setTableFooterView(View *v)
{
    replaceOwnedView(m_tableFooter, v, documentView());
    if (v)
        v->show();
    if (m_loaded)
        updateContentSize();
    setNeedsLayout();
}

void TableView::setBackgroundView(View *v)
{
    // Framed to the table's bounds by updateEmptyState and kept beneath the other children.
    replaceOwnedView(m_backgroundView, v, this);
    if (v) {
        v->show();
        v->lower();
    }
    updateEmptyState();
}

void TableView::setEmptyView(View *v)
{
    replaceOwnedView(m_emptyView, v, this);
    updateEmptyState();
}

QColor TableView::separatorColor() const
{
    return m_separatorColor.isValid() ? m_separatorColor : Appearance::shared().color(appearance::TableSeparatorColor);
}

// ---- refresh ----

bool TableView::userCanDeleteRow(const IndexPath &ip)
{
    return m_dataSource && m_dataSource->tableViewCanEditRowAtIndexPath(this, ip)
        && (!m_delegate || m_delegate->tableViewEditingStyleForRowAtIndexPath(this, ip) == TableViewCellEditingStyle::Delete);
}

void TableView::keyPressEvent(QKeyEvent *event)
{
    // The Delete key removes the selected row, else the row under the pointer, as its delete button would.
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // The row to delete is the selected row, else the current row while its frame shows, else
        // the row under the pointer.
        std::optional<IndexPath> ip = indexPathForSelectedRow();
        if (!ip && m_current && keyboardFocusShown(this))
            ip = m_current;
        if (!ip && underMouse())
            ip = indexPathForRowAtPoint(QPointF(mapFromGlobal(QCursor::pos())) + contentOffset());
        // A row that cannot be deleted lets the key go on to the handling below.
        if (ip && userCanDeleteRow(*ip)) {
            userCommitDeleteForRowAtIndexPath(*ip);
            return;
        }
    }
    // These keys are taken only when some row accepts the keys.
    if (isActivationKey(event) && firstShownRowForKeys()) {
        setKeyboardFocusShown(this, true);
        event->accept();
        // A key held down acts once, as a click.
        if (event->isAutoRepeat())
            return;
        // The first press only makes a row current and shows its frame.
        if (!m_current || !isRowForKeys(*m_current)) {
            m_current = firstShownRowForKeys();
            placeCurrentFrame();
            return;
        }
        const IndexPath row = *m_current;
        // The row is scrolled into view first, so its cell exists to take the click.
        showCurrentRow();
        // What a click on the row does: a recogniser on its cell that takes the click, else the selection.
        if (TableViewCell *cell = cellForCurrentRow(); cell && deliverClick(cell, keyPointInCell(this, cell)))
            return;
        userSelectRowAtIndexPath(row);
        return;
    }
    if (isContextMenuKey(event) && firstShownRowForKeys()) {
        event->accept();
        if (!event->isAutoRepeat())
            openContextMenuOfCurrentRow();
        return;
    }
    if (isCurrentItemKey(event) && moveCurrentByKey(event->key())) {
        event->accept();
        return;
    }
    ScrollView::keyPressEvent(event);
}

void TableView::focusInEvent(QFocusEvent *event)
{
    ScrollView::focusInEvent(event);
    // The frame shows only when the focus came by Tab or Shift+Tab.
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        setKeyboardFocusShown(this, true);
    // A current row that no longer accepts the keys is replaced by the first one in view.
    if (!m_current || !isRowForKeys(*m_current))
        m_current = firstShownRowForKeys();
    placeCurrentFrame();
}

void TableView::focusOutEvent(QFocusEvent *event)
{
    ScrollView::focusOutEvent(event);
    placeCurrentFrame();
}

// ---- the current row ----

void TableView::setCurrentIndexPath(const IndexPath &ip)
{
    ensureLoaded();
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
        return;
    m_current = ip;
    showCurrentRow();
}

bool TableView::isRowForKeys(const IndexPath &ip)
{
    ensureLoaded();
    if (!m_allowsSelection || (m_editing && !m_allowsSelectionDuringEditing))
        return false;
    if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section))
        return false;
    return !m_delegate || m_delegate->tableViewShouldHighlightRowAtIndexPath(this, ip);
}

// The first row the keys may stand on from `from` on (or back), `from` itself too when asked.
std::optional<IndexPath> TableView::rowForKeysFrom(IndexPath from, bool forward, bool includingFrom)
{
    ensureLoaded();
    if (!m_allowsSelection || (m_editing && !m_allowsSelectionDuringEditing) || m_totalRows == 0)
        return std::nullopt;
    // Moves one row on or back, passing over empty sections, and returns false once it leaves the
    // table. Example: sections of 2, 0 and 1 rows: forward from (0,1) reaches (2,0), and back from
    // (2,0) reaches (0,1).
    const auto step = [this, forward](IndexPath &ip) {
        if (forward) {
            ++ip.row;
            while (ip.section < numberOfSections() && ip.row >= numberOfRowsInSection(ip.section)) {
                ++ip.section;
                ip.row = 0;
            }
            return ip.section < numberOfSections();
        }
        --ip.row;
        while (ip.section >= 0 && ip.row < 0) {
            --ip.section;
            ip.row = ip.section >= 0 ? numberOfRowsInSection(ip.section) - 1 : -1;
        }
        return ip.section >= 0;
    };
    IndexPath ip = from;
    if (!includingFrom && !step(ip))
        return std::nullopt;
    // At most m_totalRows rows are tried, so the search ends even when no row accepts the keys.
    for (int left = m_totalRows; left > 0; --left) {
        if (isRowForKeys(ip))
            return ip;
        if (!step(ip))
            break;
    }
    return std::nullopt;
}

// The first row the keys may stand on that shows whole, else the first that shows in part, else the first.
std::optional<IndexPath> TableView::firstShownRowForKeys()
{
    ensureLoaded();
    // The top is inside the content inset; half a point of slack lets a row exactly at the top
    // count as shown whole.
    const qreal top = contentOffset().y() + contentInset().top;
    std::vector<IndexPath> shown = indexPathsForVisibleRows();
    std::sort(shown.begin(), shown.end());
    std::optional<IndexPath> partly;
    for (const IndexPath &ip : shown) {
        if (!isRowForKeys(ip))
            continue;
        if (rectForRowAtIndexPath(ip).top() >= top - 0.5)
            return ip;
        if (!partly)
            partly = ip;
    }
    // With no key row in view, the first key row of the table is taken.
    return partly ? partly : rowForKeysFrom(IndexPath{0, 0}, true, true);
}

bool TableView::moveCurrentByKey(int key)
{
    // Other keys return false, so keyPressEvent passes them on.
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp && key != Qt::Key_PageDown
        && key != Qt::Key_Home && key != Qt::Key_End)
        return false;
    const std::optional<IndexPath> first = firstShownRowForKeys();
    if (!first)
        return false;
    setKeyboardFocusShown(this, true);
    // Without a usable current row, a key only makes the first shown one current.
    if (!m_current || !isRowForKeys(*m_current)) {
        m_current = first;
        showCurrentRow();
        return true;
    }
    const qreal top = contentOffset().y() + contentInset().top;
    const qreal bottom = contentOffset().y() + viewportSize().height() - contentInset().bottom;
    // A page is the height in view less the insets, at least 40.
    const qreal page = qMax<qreal>(40, bottom - top);
    const QRectF r = rectForRowAtIndexPath(*m_current);
    const bool shown = r.bottom() > top && r.top() < bottom;
    // A row taller than the screen is read through before the next one becomes current, as a page is.
    const auto scrollBy = [this](qreal dy) { setContentOffset(contentOffset() + QPointF(0, dy), false); };
    // The row at `y` (content coordinates), or beside it: the first row of a section whose title is there,
    // the last of one whose footer is, the last of all below the end.
    const auto rowNear = [this](qreal y) -> std::optional<IndexPath> {
        ensureLoaded();
        if (m_totalRows == 0)
            return std::nullopt;
        // Past the end it gives the last row of the last section with rows. A header slot clamps
        // to row 0 and a footer slot to the last row. A section without rows gives the next key
        // row after it.
        const int slot = m_tree->find(qMax<qreal>(0, y - contentTop()));
        if (slot >= m_tree->size()) {
            int s = numberOfSections() - 1;
            while (s > 0 && numberOfRowsInSection(s) == 0)
                --s;
            return IndexPath{s, qMax(0, numberOfRowsInSection(s) - 1)};
        }
        const int section = sectionOfSlot(slot);
        const int rows = numberOfRowsInSection(section);
        if (rows == 0)
            return rowForKeysFrom(IndexPath{section, -1}, true, false);
        return IndexPath{section, qBound(0, slot - m_sectionStart[size_t(section)] - 1, rows - 1)};
    };
    std::optional<IndexPath> to;
    switch (key) {
    case Qt::Key_Down:
        // Example: a row ending 100 below the screen: Down scrolls 40, 40, then 20, and only the
        // fourth Down moves to the next row.
        if (shown && r.bottom() > bottom + 0.5)
            return scrollBy(qMin<qreal>(40, r.bottom() - bottom)), true;
        to = rowForKeysFrom(*m_current, true, false);
        break;
    case Qt::Key_Up:
        if (shown && r.top() < top - 0.5)
            return scrollBy(-qMin<qreal>(40, top - r.top())), true;
        to = rowForKeysFrom(*m_current, false, false);
        break;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp: {
        const bool down = key == Qt::Key_PageDown;
        if (shown && (down ? r.bottom() > bottom + 0.5 : r.top() < top - 0.5))
            return scrollBy(down ? qMin(page, r.bottom() - bottom) : -qMin(page, top - r.top())), true;
        // The list turns a page, and the current row goes as far, a screen further on, as in a file manager;
        // never the current row again.
        const qreal from = contentOffset().y();
        scrollBy(down ? page : -page);
        const qreal moved = contentOffset().y() - from;
        // When the list could not scroll (under half a point), the row a page from the current one
        // is taken; otherwise the point moves exactly as far as the list did.
        const qreal y = qAbs(moved) > 0.5 ? r.top() + moved : (down ? r.top() + page : r.top() - page);
        std::optional<IndexPath> at = rowNear(y);
        // If the row found there is not past the current row, the next row is taken. Otherwise the
        // nearest key row at or before it (after it, going up) is used, falling back to the next
        // row if that lands on or before the current one.
        if (!at || (down ? *at <= *m_current : *m_current <= *at))
            to = rowForKeysFrom(*m_current, down, false);
        else if (!(to = rowForKeysFrom(*at, !down, true)) || (down ? *to <= *m_current : *m_current <= *to))
            to = rowForKeysFrom(*m_current, down, false);
        break;
    }
    case Qt::Key_Home:
        to = rowForKeysFrom(IndexPath{0, 0}, true, true);
        break;
    case Qt::Key_End: {
        // End passes over trailing empty sections.
        int s = numberOfSections() - 1;
        while (s > 0 && numberOfRowsInSection(s) == 0)
            --s;
        to = rowForKeysFrom(IndexPath{s, numberOfRowsInSection(s) - 1}, false, true);
        break;
    }
    }
    if (to)
        m_current = to;
    // At either end the current row is shown whole again.
    m_current = m_current.value_or(*first);
    showCurrentRow();
    return true;
}

// Scrolls the least that shows the current row (below a plain table's pinned section title), one taller
// than the screen from its top; rows not yet measured are, once they come near, and it is settled again.
void TableView::showCurrentRow()
{
    if (!m_current)
        return;
    const IndexPath ip = *m_current;
    for (int pass = 0; pass < 3; ++pass) {
        const QRectF row = rectForRowAtIndexPath(ip);
        if (row.isEmpty())
            break;
        QRectF r = row;
        // In a plain table the rect is extended up by the section's header height, so the row is
        // not left under the pinned title.
        if (m_style == TableViewStyle::Plain)
            r.setTop(r.top() - slotHeight(slotOfHeader(ip.section)));
        scrollRectToVisible(r, false);
        const QRectF after = rectForRowAtIndexPath(ip);
        // Stops once rows measured on arrival no longer move the row.
        if (std::abs(after.top() - row.top()) < 0.5 && std::abs(after.height() - row.height()) < 0.5)
            break;
    }
    placeCurrentFrame();
}

void TableView::placeCurrentFrame()
{
    // The frame is made the first time the table has focus; until then there is nothing to place.
    if (!m_currentFrame) {
        if (!hasFocus())
            return;
        m_currentFrame = new CurrentItemFrame(this);
    }
    // Rows that arrive while the table holds the keys without a current row (a list still loading when
    // it took them) give it one.
    if (hasFocus() && (!m_current || !isRowForKeys(*m_current)))
        m_current = firstShownRowForKeys();
    const bool valid = m_current && m_current->section < numberOfSections() && m_current->row < numberOfRowsInSection(m_current->section);
    // Without a valid current row the frame gets an empty rect.
    m_currentFrame->place(valid ? rectForRowAtIndexPath(*m_current) : QRectF());
}

TableViewCell *TableView::cellForCurrentRow()
{
    if (!m_current)
        return nullptr;
    // The row was just scrolled to: its cell is made by the layout that follows.
    layoutIfNeeded();
    return cellForRowAtIndexPath(*m_current);
}

// The keys' right click: on the current row, shown first, at its middle; the cell (and what the screen put on
// it) answers as it answers a right click there, the table's own row menu last.
void TableView::openContextMenuOfCurrentRow()
{
    setKeyboardFocusShown(this, true);
    if (!m_current || !isRowForKeys(*m_current))
        m_current = firstShownRowForKeys();
    showCurrentRow();
    TableViewCell *cell = cellForCurrentRow();
    if (!cell)
        return;
    // The flag is up while the cell answers, so a keyboard context menu event it passes up reaches
    // the table's own menu instead of starting over.
    m_openingContextMenuByKeys = true;
    contextMenuFromKeys(cell, keyPointInCell(this, cell));
    m_openingContextMenuByKeys = false;
}

void TableView::contextMenuEvent(QContextMenuEvent *event)
{
    // A request by the keys made by the window system (not one of ours passed up from the cell) is for
    // the current row.
    if (event->reason() == QContextMenuEvent::Keyboard && !m_openingContextMenuByKeys && firstShownRowForKeys()) {
        event->accept();
        openContextMenuOfCurrentRow();
        return;
    }
    const QPointF contentPoint = QPointF(event->pos()) + contentOffset();
    const auto ip = indexPathForRowAtPoint(contentPoint);
    // The menu frees itself when closed.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (ip && userCanDeleteRow(*ip)) {
        const QString title = m_delegate ? m_delegate->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(this, *ip)
                                         : tr("Delete");
        const IndexPath row = *ip;
        menu->addAction(title, this, [this, row] { userCommitDeleteForRowAtIndexPath(row); });
    }
    if (refreshControl() && refreshControl()->isEnabled() && !refreshControl()->isRefreshing())
        menu->addAction(tr("Refresh"), this, [this] { triggerRefresh(); });
    // With neither action the menu is deleted and the event ignored, so it goes on to the parent.
    if (menu->actions().isEmpty()) {
        delete menu;
        event->ignore();
        return;
    }
    menu->popup(event->globalPos());
}

} // namespace ui
