// The flow layout places equal items left to right, then down, section after section; a rectangle
// asks for exactly the items (and headers) that meet it, in item order.
#include "support/test_app.h"

#include "platform/ui/collection_view.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace ui;

namespace {

struct Sections : CollectionViewDataSource {
    std::vector<int> counts;
    int numberOfSectionsInCollectionView(CollectionView *) override { return int(counts.size()); }
    int collectionViewNumberOfItemsInSection(CollectionView *, int section) override { return counts[size_t(section)]; }
    CollectionViewCell *collectionViewCellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip) override
    {
        return cv->dequeueReusableCell(QStringLiteral("Item"), ip);
    }
};

} // namespace

TEST(FlowLayout, RectanglesFindExactlyTheItemsThatMeetThem)
{
    Sections data;
    data.counts = {7, 0, 2000};
    auto *layout = new CollectionViewFlowLayout;
    layout->setItemSize(QSizeF(100, 100));
    layout->setMinimumInteritemSpacing(2);
    layout->setMinimumLineSpacing(2);
    layout->setSectionInset(EdgeInsets{1, 1, 1, 1});
    layout->setHeaderReferenceSize(QSizeF(0, 30));
    CollectionView grid(layout);
    grid.registerClass<CollectionViewCell>(QStringLiteral("Item"));
    grid.setDataSource(&data);
    grid.resize(320, 480);
    grid.layoutIfNeeded();

    // 318 points between the insets hold 3 columns, spread 9 points apart.
    const struct {
        IndexPath ip;
        QRectF frame;
    } places[] = {
        {{0, 0}, {1, 31, 100, 100}},
        {{0, 4}, {110, 133, 100, 100}},
        {{0, 6}, {1, 235, 100, 100}},
        // Section 0 ends at 31 + 3 rows (304) + 1; the empty section takes its header and insets (32).
        {{2, 0}, {1, 399, 100, 100}},
        {{2, 1999}, {110, 399 + 666 * 102, 100, 100}},
    };
    for (const auto &p : places) {
        SCOPED_TRACE(QStringLiteral("item %1.%2").arg(p.ip.section).arg(p.ip.row).toStdString());
        const auto a = layout->layoutAttributesForItemAtIndexPath(p.ip);
        ASSERT_TRUE(a.has_value());
        EXPECT_EQ(a->frame, p.frame);
        EXPECT_EQ(a->indexPath, p.ip);
    }
    EXPECT_FALSE(layout->layoutAttributesForItemAtIndexPath({0, 7}).has_value());
    EXPECT_FALSE(layout->layoutAttributesForItemAtIndexPath({1, 0}).has_value());
    EXPECT_FALSE(layout->layoutAttributesForItemAtIndexPath({3, 0}).has_value());
    EXPECT_EQ(layout->collectionViewContentSize(), QSizeF(320, 399 + 667 * 100 + 666 * 2 + 1));

    const QRectF rects[] = {
        {0, 0, 320, 480},        // the first screen: headers and items of two sections
        {0, 130, 320, 3},         // only the gap between two rows and the edges of the rows around it
        {0, 131, 320, 2},         // exactly a gap: nothing
        {105, 0, 4, 10000},       // a column gap all the way down: the headers alone
        {50, 20000, 100, 500},    // deep inside the big section, two columns
        {0, 67000, 320, 5000},    // past the end
        {0, -50, 320, 40},        // above the content
    };
    for (const QRectF &rect : rects) {
        SCOPED_TRACE(QStringLiteral("rect %1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height()).toStdString());
        std::vector<IndexPath> expected;
        for (int s = 0; s < 3; ++s) {
            if (const auto h = layout->layoutAttributesForSupplementaryViewOfKind(
                    QString::fromLatin1(CollectionElementKindSectionHeader), {s, 0});
                h && h->frame.intersects(rect))
                expected.push_back(h->indexPath);
            for (int i = 0; i < data.counts[size_t(s)]; ++i)
                if (layout->layoutAttributesForItemAtIndexPath({s, i})->frame.intersects(rect))
                    expected.push_back({s, i});
        }
        std::vector<IndexPath> found;
        for (const auto &a : layout->layoutAttributesForElementsInRect(rect))
            found.push_back(a.indexPath);
        EXPECT_EQ(found, expected);
    }
}

namespace {

// A grid whose first item holds a text field.
struct FieldItem : Sections {
    QPointer<QLineEdit> field;
    CollectionViewCell *collectionViewCellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip) override
    {
        CollectionViewCell *cell = Sections::collectionViewCellForItemAtIndexPath(cv, ip);
        if (ip.row == 0 && !field) {
            field = new QLineEdit(cell);
            field->setGeometry(2, 2, 56, 22);
            field->show();
        }
        return cell;
    }
};

} // namespace

// A grid filled a few rows a turn shows each batch of new items whole, and a batch that comes while the
// reader types in a field of the grid leaves the keys in the field.
TEST(FlowLayout, NewItemsAppearWholeAndAFieldInTheGridKeepsTheKeys)
{
    FieldItem data;
    data.counts = {200};
    auto *layout = new CollectionViewFlowLayout;
    layout->setItemSize(QSizeF(60, 60));
    Window window;
    window.resize(320, 480);
    auto *grid = new CollectionView(layout);
    grid->registerClass<CollectionViewCell>(QStringLiteral("Item"));
    grid->setNewCellsPerTurn(10);
    window.addSubview(grid);
    grid->setFrame(QRectF(0, 0, 320, 480));
    window.show();
    window.activateWindow();
    ASSERT_EVENTUALLY(QApplication::activeWindow() == &window);
    grid->setDataSource(&data);
    grid->layoutIfNeeded();
    ASSERT_TRUE(data.field);
    ASSERT_LT(grid->visibleCells().size(), size_t(20)) << "the first turn makes only some of the items";
    data.field->setFocus();
    QTest::keyClicks(data.field, QStringLiteral("ab"));

    // The rest come in the next turns, ten at a time, while the field has the keys.
    ASSERT_EVENTUALLY(grid->visibleCells().size() >= size_t(25));
    EXPECT_TRUE(data.field->hasFocus()) << "the field lost the keys when the items came";
    QTest::keyClick(static_cast<QWidget *>(nullptr), Qt::Key_C);
    EXPECT_EQ(data.field->text(), QStringLiteral("abc"));
    for (CollectionViewCell *cell : grid->visibleCells())
        EXPECT_TRUE(cell->isVisible());

    // Without a field holding the keys, a jump fills the screen anew, every item shown.
    window.setFocus();
    grid->setContentOffset(QPointF(0, 1200));
    ASSERT_EVENTUALLY(grid->visibleCells().size() >= size_t(25));
    for (CollectionViewCell *cell : grid->visibleCells())
        EXPECT_TRUE(cell->isVisible());
    EXPECT_TRUE(grid->documentView()->isVisible());
}
