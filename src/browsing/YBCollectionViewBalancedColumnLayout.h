#pragma once

// A collection-view layout that places items of one width and varying heights into as many equal
// columns as fit across the view, each item going into the column that is shortest at the time, so the
// columns grow evenly. Each section may have a header above its items and a footer below them; headers
// can stick to the top edge while their section scrolls.

#include "platform/ui/collection_view.h"

#include <QString>
#include <limits>
#include <optional>
#include <vector>

class YBCollectionViewBalancedColumnLayout;

// Element kinds. Items are ordinary cells; the cell kind only names them inside the layout.
inline const QString YBCollectionViewBalancedColumnHeaderKind = QStringLiteral("YBCollectionViewBalancedColumnHeaderKind");
inline const QString YBCollectionViewBalancedColumnFooterKind = QStringLiteral("YBCollectionViewBalancedColumnFooterKind");
inline const QString YBCollectionViewBalancedColumnCellKind = QStringLiteral("YBCollectionViewBalancedColumnCellKind");

// Adopted by the collection view's own delegate. Every operation is optional: an answer of no value
// means "not implemented", and the layout falls back (a square item, no header, no footer, the layout's
// cell width).
class YBCollectionViewBalancedColumnLayoutDelegate
{
public:
    virtual ~YBCollectionViewBalancedColumnLayoutDelegate() = default;
    virtual std::optional<double> collectionViewLayoutHeightForItemAtIndexPath(ui::CollectionView *, YBCollectionViewBalancedColumnLayout *,
                                                                               const ui::IndexPath &)
    {
        return std::nullopt;
    }
    virtual std::optional<double> collectionViewLayoutHeightForHeaderInSection(ui::CollectionView *, YBCollectionViewBalancedColumnLayout *, int)
    {
        return std::nullopt;
    }
    virtual std::optional<double> collectionViewLayoutHeightForFooterInSection(ui::CollectionView *, YBCollectionViewBalancedColumnLayout *, int)
    {
        return std::nullopt;
    }
    virtual std::optional<double> collectionViewLayoutWidthForCellsInSection(ui::CollectionView *, YBCollectionViewBalancedColumnLayout *, int)
    {
        return std::nullopt;
    }
};

class YBCollectionViewBalancedColumnLayout : public ui::CollectionViewLayout
{
    Q_OBJECT

public:
    // The column index answered when attributes are in no column.
    static constexpr qsizetype NotFound = std::numeric_limits<qsizetype>::max();

    explicit YBCollectionViewBalancedColumnLayout(QObject *parent = nullptr);

    void setup();

    uint cellWidth() const { return m_cellWidth; }
    void setCellWidth(uint width);
    double interItemSpacingY() const { return m_interItemSpacingY; }
    void setInterItemSpacingY(double spacing) { m_interItemSpacingY = spacing; }
    bool stickyHeader() const { return m_stickyHeader; }
    void setStickyHeader(bool sticky) { m_stickyHeader = sticky; }
    // A section without items gets no header, unless this is set: then its header stays (a search
    // field in it stays usable while nothing matches).
    bool keepsHeadersOfEmptySections() const { return m_keepsEmptyHeaders; }
    void setKeepsHeadersOfEmptySections(bool keep) { m_keepsEmptyHeaders = keep; }

    // What the last preparation worked out for a section (0 / empty when the section does not exist).
    double sectionCellWidth(int section) const;
    int sectionColumnCount(int section) const;
    double sectionGutter(int section) const;

    // Column measures. A column's height is the bottom edge of its lowest item plus the spacing.
    double bottomYOfSection(int section) const;
    std::optional<ui::CollectionViewLayoutAttributes> lastAttributesInColumnInSection(int column, int section) const;
    double heightForColumnInSection(int column, int section) const;
    int shortestColumnInSection(int section) const;
    int tallestColumnInSection(int section) const;
    void removeAttributesFromColumnInSection(const ui::CollectionViewLayoutAttributes &attributes, int column, int section);
    void addAttributesToColumnInSection(const ui::CollectionViewLayoutAttributes &attributes, int column, int section);
    qsizetype columnForAttributesInSection(const ui::CollectionViewLayoutAttributes &attributes, int section) const;

    void prepareLayout() override;
    QSizeF collectionViewContentSize() const override;
    std::vector<ui::CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const QRectF &rect) const override;
    std::optional<ui::CollectionViewLayoutAttributes> layoutAttributesForItemAtIndexPath(const ui::IndexPath &ip) const override;
    std::optional<ui::CollectionViewLayoutAttributes> layoutAttributesForSupplementaryViewOfKind(const QString &kind,
                                                                                                 const ui::IndexPath &ip) const override;
    bool shouldInvalidateLayoutForBoundsChange(const QRectF &oldBounds, const QRectF &newBounds) const override;
    void prepareForCollectionViewUpdates(const std::vector<ui::CollectionViewUpdateItem> &updates) override;
    void finalizeCollectionViewUpdates() override;
    // Where an item comes from and goes to in an animated update. Items neither fade in nor out, and a
    // reloaded item stays where it is.
    std::optional<ui::CollectionViewLayoutAttributes> initialLayoutAttributesForAppearingItemAtIndexPath(const ui::IndexPath &ip) const;
    std::optional<ui::CollectionViewLayoutAttributes> finalLayoutAttributesForDisappearingItemAtIndexPath(const ui::IndexPath &ip) const;
    // The items being reloaded by the update batch under way, or no value outside a batch.
    const std::optional<std::vector<ui::IndexPath>> &reloadIndexPaths() const { return m_reloadIndexPaths; }

private:
    struct Column {
        std::vector<int> items;  // item numbers, in placement order
        int last = -1;           // the item with the greatest bottom edge (the earliest on a tie)
    };
    struct Section {
        double cellWidth = 0;
        int columnCount = 0;
        double gutter = 0;
        std::vector<Column> columns;
        std::vector<ui::CollectionViewLayoutAttributes> items;
        std::optional<ui::CollectionViewLayoutAttributes> header;  // stored with item 0
        std::optional<ui::CollectionViewLayoutAttributes> footer;  // stored with the last item
    };

    YBCollectionViewBalancedColumnLayoutDelegate *layoutDelegate() const;
    const Section *section(int s) const;
    const ui::CollectionViewLayoutAttributes *lastInColumn(const Section &sec, const Column &column) const;
    double columnHeight(const Section &sec, const Column &column) const;
    void placeItem(YBCollectionViewBalancedColumnLayoutDelegate *delegate, int s, int j);
    ui::CollectionViewLayoutAttributes supplementary(YBCollectionViewBalancedColumnLayoutDelegate *delegate, const QString &kind,
                                                     int s, int j) const;
    void recomputeLast(const Section &sec, Column &column) const;

    uint m_cellWidth = 300;
    double m_interItemSpacingY = 5.0;
    bool m_stickyHeader = false;
    bool m_keepsEmptyHeaders = false;
    std::vector<Section> m_sections;
    std::optional<std::vector<ui::IndexPath>> m_reloadIndexPaths;
};
