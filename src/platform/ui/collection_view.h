#pragma once

// A scrolling grid of items placed by a pluggable layout object, with the table's cell reuse: only
// the items whose frames meet the screen have cells.

#include "platform/ui/reuse_pool_p.h"
#include "platform/ui/scroll_view.h"

#include <QHash>
#include <QSet>
#include <functional>
#include <map>
#include <optional>

namespace ui {

class CollectionView;
class CurrentItemFrame;

enum class CollectionViewScrollPosition { None, Top, CenteredVertically, Bottom };
enum class CollectionElementCategory { Cell, SupplementaryView };
inline constexpr const char *CollectionElementKindSectionHeader = "UICollectionElementKindSectionHeader";
inline constexpr const char *CollectionElementKindSectionFooter = "UICollectionElementKindSectionFooter";

struct CollectionViewLayoutAttributes {
    IndexPath indexPath;
    QRectF frame;
    CollectionElementCategory category = CollectionElementCategory::Cell;
    QString kind;  // supplementary views only
    int zIndex = 0;
    qreal alpha = 1;
    bool hidden = false;
};

enum class CollectionUpdateAction { Insert, Delete, Reload, Move, None };
struct CollectionViewUpdateItem {
    CollectionUpdateAction action = CollectionUpdateAction::None;
    std::optional<IndexPath> before;
    std::optional<IndexPath> after;
};

// Places the items. The collection view calls prepareLayout after each invalidation, then asks for
// the content size and the attributes in the rectangle it shows.
class CollectionViewLayout : public QObject {
    Q_OBJECT
public:
    explicit CollectionViewLayout(QObject *parent = nullptr) : QObject(parent) {}

    CollectionView *collectionView() const;

    virtual void prepareLayout() {}
    virtual QSizeF collectionViewContentSize() const = 0;
    virtual std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const QRectF &rect) const = 0;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath &ip) const = 0;
    virtual std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(const QString &,
                                                                                                     const IndexPath &) const
    {
        return std::nullopt;
    }
    // Whether a change of the shown rectangle needs a new layout (by default: when its width changed).
    virtual bool shouldInvalidateLayoutForBoundsChange(const QRectF &oldBounds, const QRectF &newBounds) const
    {
        return oldBounds.width() != newBounds.width();
    }
    virtual void prepareForCollectionViewUpdates(const std::vector<CollectionViewUpdateItem> &) {}
    virtual void finalizeCollectionViewUpdates() {}

    // Marks the layout stale; the collection view prepares it again before its next layout pass.
    void invalidateLayout();
    bool isValid() const { return m_valid; }

private:
    friend class CollectionView;
    QPointer<CollectionView> m_collectionView;
    bool m_valid = false;
};

// A grid of equal items flowing left to right, then down, with optional section headers.
class CollectionViewFlowLayout : public CollectionViewLayout {
    Q_OBJECT
public:
    explicit CollectionViewFlowLayout(QObject *parent = nullptr) : CollectionViewLayout(parent) {}

    QSizeF itemSize() const { return m_itemSize; }
    void setItemSize(const QSizeF &s) { m_itemSize = s; invalidateLayout(); }
    qreal minimumLineSpacing() const { return m_lineSpacing; }
    void setMinimumLineSpacing(qreal s) { m_lineSpacing = s; invalidateLayout(); }
    qreal minimumInteritemSpacing() const { return m_interitemSpacing; }
    void setMinimumInteritemSpacing(qreal s) { m_interitemSpacing = s; invalidateLayout(); }
    EdgeInsets sectionInset() const { return m_sectionInset; }
    void setSectionInset(const EdgeInsets &i) { m_sectionInset = i; invalidateLayout(); }
    QSizeF headerReferenceSize() const { return m_headerSize; }
    void setHeaderReferenceSize(const QSizeF &s) { m_headerSize = s; invalidateLayout(); }

    void prepareLayout() override;
    QSizeF collectionViewContentSize() const override { return m_contentSize; }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const QRectF &rect) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath &ip) const override;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(const QString &kind,
                                                                                             const IndexPath &ip) const override;

private:
    QSizeF m_itemSize{50, 50};
    qreal m_lineSpacing = 10;
    qreal m_interitemSpacing = 10;
    EdgeInsets m_sectionInset;
    QSizeF m_headerSize{0, 0};
    QSizeF m_contentSize;
    struct Section {
        qreal top = 0; // the first row's top
        int count = 0;
    };
    CollectionViewLayoutAttributes itemAttributes(int section, int item) const;
    std::vector<Section> m_sections;
    int m_columns = 1;
    qreal m_rowSpacing = 0; // between the items of a row
    std::vector<CollectionViewLayoutAttributes> m_headers;
};

class CollectionReusableView : public View {
    Q_OBJECT
public:
    explicit CollectionReusableView(QWidget *parent = nullptr) : View(parent) {}
    QString reuseIdentifier() const { return m_reuseIdentifier; }
    virtual void prepareForReuse() {}
    virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes &) {}

private:
    friend class CollectionView;
    QString m_reuseIdentifier;
};

class CollectionViewCell : public CollectionReusableView {
    Q_OBJECT
public:
    explicit CollectionViewCell(QWidget *parent = nullptr);

    // Made on first use: a cell that draws or places its views itself does without one.
    View *contentView() const;
    View *backgroundView() const { return m_backgroundView; }
    void setBackgroundView(View *v);
    View *selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(View *v);
    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool s);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool h);

    void layoutSubviews() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void touchesCancelled() override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void updateBackgrounds();
    void unhighlightAfterPress();
    PressOrDrag m_press;
    mutable View *m_contentView = nullptr;
    QPointer<View> m_backgroundView;
    QPointer<View> m_selectedBackgroundView;
    bool m_selected = false;
    bool m_highlighted = false;
};

class CollectionViewDataSource {
public:
    virtual ~CollectionViewDataSource() = default;
    virtual int numberOfSectionsInCollectionView(CollectionView *) { return 1; }
    virtual int collectionViewNumberOfItemsInSection(CollectionView *, int section) = 0;
    virtual CollectionViewCell *collectionViewCellForItemAtIndexPath(CollectionView *, const IndexPath &) = 0;
    virtual CollectionReusableView *collectionViewViewForSupplementaryElementOfKind(CollectionView *, const QString &,
                                                                                    const IndexPath &)
    {
        return nullptr;
    }
};

class CollectionViewDelegate : public ScrollViewDelegate {
public:
    virtual bool collectionViewShouldSelectItemAtIndexPath(CollectionView *, const IndexPath &) { return true; }
    virtual void collectionViewDidSelectItemAtIndexPath(CollectionView *, const IndexPath &) {}
    // A press on an item, and its end (sent before the selection the press may make).
    virtual void collectionViewDidHighlightItemAtIndexPath(CollectionView *, const IndexPath &) {}
    virtual void collectionViewDidUnhighlightItemAtIndexPath(CollectionView *, const IndexPath &) {}
    virtual void collectionViewDidDeselectItemAtIndexPath(CollectionView *, const IndexPath &) {}
    virtual void collectionViewWillDisplayCellForItemAtIndexPath(CollectionView *, CollectionViewCell *, const IndexPath &) {}
    virtual void collectionViewDidEndDisplayingCellForItemAtIndexPath(CollectionView *, CollectionViewCell *, const IndexPath &) {}
};

class CollectionView : public ScrollView {
    Q_OBJECT
public:
    using CellFactory = std::function<CollectionViewCell *()>;
    using SupplementaryFactory = std::function<CollectionReusableView *()>;

    explicit CollectionView(CollectionViewLayout *layout, QWidget *parent = nullptr);
    ~CollectionView() override;

    CollectionViewLayout *collectionViewLayout() const { return m_layout; }
    // Takes ownership of the layout.
    void setCollectionViewLayout(CollectionViewLayout *layout, bool animated = false);

    CollectionViewDataSource *dataSource() const { return m_dataSource; }
    void setDataSource(CollectionViewDataSource *ds) { m_dataSource = ds; reloadData(); }
    CollectionViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(CollectionViewDelegate *d) { m_delegate = d; setScrollDelegate(d); }

    void registerClass(const QString &identifier, CellFactory factory);
    template <class Cell> void registerClass(const QString &identifier)
    {
        registerClass(identifier, [] { return new Cell(); });
    }
    void registerSupplementaryClass(const QString &kind, const QString &identifier, SupplementaryFactory factory);
    CollectionViewCell *dequeueReusableCell(const QString &identifier, const IndexPath &ip);
    CollectionReusableView *dequeueReusableSupplementaryView(const QString &kind, const QString &identifier, const IndexPath &ip);

    void reloadData();
    void reloadItemsAtIndexPaths(const std::vector<IndexPath> &items);
    void reloadSections(const std::vector<int> &sections);
    void insertItemsAtIndexPaths(const std::vector<IndexPath> &items);
    void deleteItemsAtIndexPaths(const std::vector<IndexPath> &items);
    // Runs the block (which changes the data and calls the insert/delete operations) and lays out once.
    void performBatchUpdates(const std::function<void()> &updates, const std::function<void(bool)> &completion = {});

    int numberOfSections() const { return int(m_counts.size()); }
    int numberOfItemsInSection(int section) const;

    CollectionViewCell *cellForItemAtIndexPath(const IndexPath &ip) const;
    std::vector<CollectionViewCell *> visibleCells() const;
    std::vector<IndexPath> indexPathsForVisibleItems() const;
    std::optional<IndexPath> indexPathForCell(const CollectionViewCell *cell) const;
    std::optional<IndexPath> indexPathForItemAtPoint(const QPointF &contentPoint) const;
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const IndexPath &ip);
    void scrollToItemAtIndexPath(const IndexPath &ip, CollectionViewScrollPosition position, bool animated);

    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool a) { m_allowsSelection = a; }
    bool allowsMultipleSelection() const { return m_allowsMultiple; }
    void setAllowsMultipleSelection(bool a) { m_allowsMultiple = a; }
    void selectItemAtIndexPath(const IndexPath &ip, bool animated);
    void deselectItemAtIndexPath(const IndexPath &ip, bool animated);
    std::vector<IndexPath> indexPathsForSelectedItems() const;
    // What a click on the item does: asks the delegate, selects, tells the delegate.
    void userSelectItemAtIndexPath(const IndexPath &ip);
    // The item the arrow keys, Return and Space act on while the grid holds the keys, framed then; the
    // first item shown when the grid takes the keys without one.
    std::optional<IndexPath> currentIndexPath() const { return m_current; }
    // Scrolls it into view.
    void setCurrentIndexPath(const IndexPath &ip);

    View *backgroundView() const { return m_backgroundView; }
    void setBackgroundView(View *v);
    View *emptyView() const { return m_emptyView; }
    void setEmptyView(View *v);
    // Room kept above the empty view (for a header that stays while there are no items).
    qreal emptyViewTopInset() const { return m_emptyViewTopInset; }
    void setEmptyViewTopInset(qreal inset) { m_emptyViewTopInset = inset; setNeedsLayout(); }

    int liveCellCount() const;
    // At most this many cells are made or handed out again in one turn of the event loop (0: no limit);
    // the items after them, in layout order, get theirs on the next turns. A grid that fills a screen with
    // dozens of cells at once then shows its first rows within a frame and the rest a frame or two later.
    int newCellsPerTurn() const { return m_newCellsPerTurn; }
    void setNewCellsPerTurn(int n) { m_newCellsPerTurn = qMax(0, n); }

    void layoutSubviews() override;
    void appearanceDidChange() override;

    // A click released at this point (global): the item under it, which is the cell's unless the items
    // moved or were reloaded under the pointer meanwhile.
    void cellClicked(CollectionViewCell *cell, const QPointF &globalPos);
    void cellPressed(CollectionViewCell *cell);
    void cellHighlightChanged(CollectionViewCell *cell, bool highlighted);

protected:
    void contentOffsetDidChange() override;
    void paintEvent(QPaintEvent *event) override;
    void backgroundColorDidChange() override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QColor fillColor() const;
    void updateOpaqueness();
    void prepareIfNeeded();
    void layoutVisible();
    void endDisplaying(const IndexPath &ip, CollectionViewCell *cell);
    void clearVisible();
    void countNewCell();
    // The current item.
    bool isItem(const IndexPath &ip) const;
    std::optional<IndexPath> itemFrom(IndexPath from, bool forward) const;
    std::optional<IndexPath> itemBeside(const IndexPath &from, int key);
    std::optional<IndexPath> firstShownItem();
    bool moveCurrentByKey(int key);
    void showCurrentItem();
    CollectionViewCell *cellForCurrentItem();
    void openContextMenuOfCurrentItem();
    bool m_openingContextMenuByKeys = false;
    void placeCurrentFrame();

    QPointer<CollectionViewLayout> m_layout;
    CollectionViewDataSource *m_dataSource = nullptr;
    CollectionViewDelegate *m_delegate = nullptr;
    ReusePool<CollectionViewCell> m_cellPool;
    ReusePool<CollectionReusableView> m_supplementaryPool;  // identifiers: kind + '/' + identifier
    std::vector<int> m_counts;
    VisibleCells<CollectionViewCell> m_visible;
    std::map<std::pair<QString, IndexPath>, CollectionReusableView *> m_visibleSupplementary;
    QSet<IndexPath> m_selected;
    std::optional<IndexPath> m_current;
    QPointer<CurrentItemFrame> m_currentFrame;
    QRectF m_lastBounds;
    bool m_allowsSelection = true;
    bool m_allowsMultiple = false;
    int m_batchDepth = 0;
    std::vector<CollectionViewUpdateItem> m_updates;
    QPointer<View> m_backgroundView;
    QPointer<View> m_emptyView;
    qreal m_emptyViewTopInset = 0;
    int m_newCellsPerTurn = 0;
    int m_newCellsThisTurn = 0;
    bool m_cellsDeferred = false;
};

} // namespace ui
