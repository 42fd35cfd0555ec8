#pragma once

// A table of rows in sections, the toolkit's way: a data source answers counts and cells, a delegate
// answers heights and hears about selection. Only the rows on screen have cells; a cell that scrolls
// off goes to a reuse pool for its identifier and is handed out again after prepareForReuse. Row
// heights are asked once and cached until the row is reloaded; rows are positioned by a prefix sum of
// the heights (a Fenwick tree), so a table of many thousands of rows scrolls in logarithmic time.

#include "platform/ui/refresh_control.h"
#include "platform/ui/reuse_pool_p.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/table_view_cell.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

namespace ui {

class TableView;
class RefreshControl;
class CurrentItemFrame;

enum class TableViewStyle { Plain, Grouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
// Row animations are drawn as plain updates here; the values keep the screens' statements.
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewSeparatorStyle { None, SingleLine };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView *) { return 1; }
    virtual int tableViewNumberOfRowsInSection(TableView *tableView, int section) = 0;
    virtual TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) = 0;
    virtual QString tableViewTitleForHeaderInSection(TableView *, int) { return {}; }
    virtual QString tableViewTitleForFooterInSection(TableView *, int) { return {}; }
    // Rows the user may delete (with tableViewCommitEditingStyleForRowAtIndexPath) or move.
    virtual bool tableViewCanEditRowAtIndexPath(TableView *, const IndexPath &) { return false; }
    virtual bool tableViewCanMoveRowAtIndexPath(TableView *, const IndexPath &) { return false; }
    virtual void tableViewCommitEditingStyleForRowAtIndexPath(TableView *, TableViewCellEditingStyle, const IndexPath &) {}
    // The user moved a row; the data source updates its model (the table has already moved the row).
    virtual void tableViewMoveRowAtIndexPathToIndexPath(TableView *, const IndexPath &, const IndexPath &) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Heights in points. The defaults take the table's rowHeight and its header/footer heights.
    // TableView::AutomaticDimension asks the configured cell's sizeThatFits.
    virtual qreal tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath);
    // An estimate lets the table ask real heights only as rows come near the screen.
    virtual std::optional<qreal> tableViewEstimatedHeightForRowAtIndexPath(TableView *, const IndexPath &) { return std::nullopt; }
    // Negative: the table's default (by style and whether the section has a title).
    virtual qreal tableViewHeightForHeaderInSection(TableView *, int) { return -1; }
    virtual qreal tableViewHeightForFooterInSection(TableView *, int) { return -1; }
    // A view of the delegate's (the table takes ownership); null: a title view when there is a title.
    virtual View *tableViewViewForHeaderInSection(TableView *, int) { return nullptr; }
    virtual View *tableViewViewForFooterInSection(TableView *, int) { return nullptr; }
    virtual void tableViewWillDisplayHeaderViewForSection(TableView *, View *, int) {}
    virtual void tableViewWillDisplayCellForRowAtIndexPath(TableView *, TableViewCell *, const IndexPath &) {}
    virtual void tableViewDidEndDisplayingCellForRowAtIndexPath(TableView *, TableViewCell *, const IndexPath &) {}
    virtual bool tableViewShouldHighlightRowAtIndexPath(TableView *, const IndexPath &) { return true; }
    // Answer another row to select it instead, or nothing to refuse the selection.
    virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView *, const IndexPath &ip) { return ip; }
    virtual void tableViewDidSelectRowAtIndexPath(TableView *, const IndexPath &) {}
    virtual void tableViewDidDeselectRowAtIndexPath(TableView *, const IndexPath &) {}
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(TableView *, const IndexPath &) {}
    virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView *, const IndexPath &)
    {
        return TableViewCellEditingStyle::Delete;
    }
    virtual QString tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView *, const IndexPath &);
    virtual IndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPath(TableView *, const IndexPath &,
                                                                        const IndexPath &proposed)
    {
        return proposed;
    }
};

class TableView : public ScrollView {
    Q_OBJECT
public:
    static constexpr qreal AutomaticDimension = -1;
    using CellFactory = std::function<TableViewCell *()>;
    using HeaderFooterFactory = std::function<TableViewHeaderFooterView *()>;

    explicit TableView(TableViewStyle style = TableViewStyle::Plain, QWidget *parent = nullptr);
    ~TableView() override;

    TableViewStyle style() const { return m_style; }

    TableViewDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(TableViewDataSource *ds);
    TableViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(TableViewDelegate *d);

    // Cell classes by reuse identifier.
    void registerClass(const QString &identifier, CellFactory factory);
    template <class Cell> void registerClass(const QString &identifier)
    {
        registerClass(identifier, [identifier] { return new Cell(TableViewCellStyle::Default, identifier); });
    }
    void registerHeaderFooterClass(const QString &identifier, HeaderFooterFactory factory);
    // A pooled cell for the identifier, else null (the caller makes one).
    TableViewCell *dequeueReusableCell(const QString &identifier);
    // A pooled cell for the identifier, else a new one from the registered class.
    TableViewCell *dequeueReusableCell(const QString &identifier, const IndexPath &indexPath);
    // Makes cells of the registered class ahead and pools them until `count` wait under the identifier,
    // so that a layout about to show many rows at once finds them made.
    void prepareReusableCells(const QString &identifier, int count);
    TableViewHeaderFooterView *dequeueReusableHeaderFooterView(const QString &identifier);

    // Data.
    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<IndexPath> &rows, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void reloadSections(const std::vector<int> &sections, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void insertRowsAtIndexPaths(const std::vector<IndexPath> &rows, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath> &rows, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void insertSections(const std::vector<int> &sections, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void deleteSections(const std::vector<int> &sections, TableViewRowAnimation animation = TableViewRowAnimation::None);
    void moveRowAtIndexPathToIndexPath(const IndexPath &from, const IndexPath &to);
    // Changes between these are laid out once, at endUpdates.
    void beginUpdates();
    void endUpdates();

    int numberOfSections() const { return int(m_sections.size()); }
    int numberOfRowsInSection(int section) const;
    int totalNumberOfRows() const { return m_totalRows; }

    // Sizes.
    qreal rowHeight() const { return m_rowHeight; }
    void setRowHeight(qreal h);
    qreal estimatedRowHeight() const { return m_estimatedRowHeight; }
    void setEstimatedRowHeight(qreal h) { m_estimatedRowHeight = h; }
    qreal sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(qreal h) { m_sectionHeaderHeight = h; }
    qreal sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(qreal h) { m_sectionFooterHeight = h; }

    // Rows on screen.
    TableViewCell *cellForRowAtIndexPath(const IndexPath &ip) const;
    std::vector<TableViewCell *> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell *cell) const;
    // Point in the table's content coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(const QPointF &contentPoint) const;
    // In content coordinates.
    QRectF rectForRowAtIndexPath(const IndexPath &ip);
    QRectF rectForSection(int section);
    View *headerViewForSection(int section) const;
    void scrollToRowAtIndexPath(const IndexPath &ip, TableViewScrollPosition position, bool animated);

    // Selection.
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool a) { m_allowsSelection = a; }
    bool allowsMultipleSelection() const { return m_allowsMultiple; }
    void setAllowsMultipleSelection(bool a) { m_allowsMultiple = a; }
    bool allowsSelectionDuringEditing() const { return m_allowsSelectionDuringEditing; }
    void setAllowsSelectionDuringEditing(bool a) { m_allowsSelectionDuringEditing = a; }
    void selectRowAtIndexPath(const IndexPath &ip, bool animated, TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath &ip, bool animated);
    std::optional<IndexPath> indexPathForSelectedRow() const;
    std::vector<IndexPath> indexPathsForSelectedRows() const;
    // What a click on the row does: asks the delegate, selects, tells the delegate.
    void userSelectRowAtIndexPath(const IndexPath &ip);
    // The row the arrow keys, Return and Space act on while the table holds the keys, framed then; the
    // first row shown when the table takes the keys without one. Rows that cannot be selected are passed.
    std::optional<IndexPath> currentIndexPath() const { return m_current; }
    // Scrolls it into view.
    void setCurrentIndexPath(const IndexPath &ip);

    // Editing: delete buttons on editable rows and drag handles on movable ones.
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);
    // What the delete button of a row (or "Delete" in its context menu) does.
    void userCommitDeleteForRowAtIndexPath(const IndexPath &ip);
    // What dragging a row's handle does: asks the delegate for the target, moves, tells the data source.
    void userMoveRow(const IndexPath &from, const IndexPath &to);
    // Whether the data source lets the user delete the row (the context menu and the Delete key offer it).
    bool userCanDeleteRow(const IndexPath &ip);

    // Views around the rows. The table takes ownership.
    View *tableHeaderView() const { return m_tableHeader; }
    void setTableHeaderView(View *v);
    View *tableFooterView() const { return m_tableFooter; }
    void setTableFooterView(View *v);
    // Behind the rows, filling the table.
    View *backgroundView() const { return m_backgroundView; }
    void setBackgroundView(View *v);
    // Shown instead of the rows while the table has none (a loading or "nothing here" view).
    View *emptyView() const { return m_emptyView; }
    void setEmptyView(View *v);
    // Leaves this much of the top uncovered by the empty view (a search field above the rows stays).
    qreal emptyViewTopInset() const { return m_emptyViewTopInset; }
    void setEmptyViewTopInset(qreal inset) { m_emptyViewTopInset = inset; updateEmptyState(); }

    TableViewSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewSeparatorStyle s) { m_separatorStyle = s; updateVisibleCells(); }
    QColor separatorColor() const;
    void setSeparatorColor(const QColor &c) { m_separatorColor = c; updateVisibleCells(); }
    EdgeInsets separatorInset() const { return m_separatorInset; }
    void setSeparatorInset(const EdgeInsets &i) { m_separatorInset = i; updateVisibleCells(); }
    void setLayoutMargins(const EdgeInsets &) {}  // see TableViewCell::setLayoutMargins


    // Diagnostics for tests and benchmarks: cells alive (on screen plus pooled).
    int liveCellCount() const;

    void layoutSubviews() override;
    void appearanceDidChange() override;

    // Cells tell the table about clicks.
    void cellPressed(TableViewCell *cell);
    // A click released at this point (global): the row under it, which is the cell's unless the rows
    // moved or were reloaded under the pointer meanwhile.
    void cellClicked(TableViewCell *cell, const QPointF &globalPos);

protected:
    void contentOffsetDidChange() override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void backgroundColorDidChange() override;

private:
    TableViewCell *cellForCurrentRow();
    void openContextMenuOfCurrentRow();
    bool m_openingContextMenuByKeys = false;
    QColor fillColor() const;
    void updateOpaqueness();
    struct Section {
        int rows = 0;
        QString headerTitle;
        QString footerTitle;
    };
    class Fenwick;

    // Geometry. `oldOf` gives, per new section, the old index path of each new row (none: a new row
    // whose height must be asked); null rebuilds everything from the data source.
    using RowMap = std::vector<std::vector<std::optional<IndexPath>>>;
    void rebuildGeometry(const RowMap *oldOf = nullptr);
    RowMap identityMap() const;
    void applyRowMap(const RowMap &map);
    void ensureLoaded();
    int slotOfRow(const IndexPath &ip) const { return m_sectionStart[size_t(ip.section)] + 1 + ip.row; }
    int slotOfHeader(int section) const { return m_sectionStart[size_t(section)]; }
    int slotOfFooter(int section) const { return m_sectionStart[size_t(section)] + 1 + m_sections[size_t(section)].rows; }
    qreal slotTop(int slot) const;
    qreal slotHeight(int slot) const { return m_heights[size_t(slot)]; }
    void setSlotHeight(int slot, qreal h);
    qreal measureRow(const IndexPath &ip, char *how = nullptr);
    std::optional<qreal> estimateFor(const IndexPath &ip);
    int sectionOfSlot(int slot) const;
    qreal headerHeight(int section) const;
    qreal footerHeight(int section) const;
    void measureRowsIn(qreal top, qreal bottom);
    qreal contentTop() const;
    void updateContentSize();

    // Cells.
    void layoutVisible();
    void enqueueCell(TableViewCell *cell);
    TableViewCell *makeCell(const IndexPath &ip);
    void configureCellChrome(TableViewCell *cell, const IndexPath &ip);
    void updateVisibleCells();
    void clearVisible(bool notify = true);
    // Before laying out the same place again: the cells go to the pool but stay shown, since most are
    // handed out again to the rows they showed; hideUnclaimed() then hides the ones that were not.
    void poolVisibleForRelayout();
    void hideUnclaimed();
    View *sectionView(int section, bool header);
    void placeHeaderFooter(int section, bool header, qreal y, std::unordered_map<int, View *> &keep);
    void dropHeaderView(View *v);
    void selectInternal(const IndexPath &ip, bool select, bool notify);
    void updateEmptyState();
    // The current row.
    bool isRowForKeys(const IndexPath &ip);
    std::optional<IndexPath> rowForKeysFrom(IndexPath from, bool forward, bool includingFrom);
    std::optional<IndexPath> firstShownRowForKeys();
    bool moveCurrentByKey(int key);
    void showCurrentRow();
    void placeCurrentFrame();

    TableViewStyle m_style;
    TableViewDataSource *m_dataSource = nullptr;
    TableViewDelegate *m_delegate = nullptr;
    ReusePool<TableViewCell> m_cellPool;
    ReusePool<TableViewHeaderFooterView> m_headerPool;

    std::vector<Section> m_sections;
    std::vector<int> m_sectionStart;       // slot of each section's header
    std::vector<qreal> m_heights;          // per slot
    std::vector<char> m_measured;          // per slot: 0 estimated or stale, 1 asked, 2 asked and automatic
    qreal m_measuredWidth = 0;
    std::unordered_map<int, QPointer<View>> m_headerCache;  // views the delegate gave, by key
    std::unique_ptr<Fenwick> m_tree;
    int m_totalRows = 0;
    bool m_loaded = false;
    int m_updateDepth = 0;
    std::vector<IndexPath> m_pendingDeletes;   // old index paths
    std::vector<IndexPath> m_pendingInserts;   // new index paths
    std::vector<int> m_pendingDeletedSections; // old
    std::vector<int> m_pendingInsertedSections; // new
    std::vector<IndexPath> m_pendingReloads;   // old
    void commitUpdates();

    VisibleCells<TableViewCell> m_visible;
    std::unordered_map<int, View *> m_visibleHeaders;  // key: section*2 (+1 for a footer)
    QSet<IndexPath> m_selected;
    std::optional<IndexPath> m_current;
    QPointer<CurrentItemFrame> m_currentFrame;

    qreal m_rowHeight = 44;
    qreal m_estimatedRowHeight = 0;
    qreal m_sectionHeaderHeight = -1;
    qreal m_sectionFooterHeight = -1;
    bool m_allowsSelection = true;
    bool m_allowsMultiple = false;
    bool m_allowsSelectionDuringEditing = false;
    bool m_editing = false;
    QPointer<View> m_tableHeader;
    QPointer<View> m_tableFooter;
    QPointer<View> m_backgroundView;
    QPointer<View> m_emptyView;
    qreal m_emptyViewTopInset = 0;
    TableViewSeparatorStyle m_separatorStyle = TableViewSeparatorStyle::SingleLine;
    QColor m_separatorColor;
    EdgeInsets m_separatorInset{0, 15, 0, 0};
    QPointer<TableViewCell> m_pressedCell;
    bool m_inLayout = false;
    std::vector<QPointer<TableViewCell>> m_pooledShown;   // pooled by poolVisibleForRelayout, not yet hidden
};

} // namespace ui
