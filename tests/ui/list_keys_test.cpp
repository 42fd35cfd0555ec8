// A list and a tile grid keep a current row or tile while they hold the keys, as the desktop's own item
// views do: the arrow keys, Page Up/Down, Home and End move it and keep it in view (rows far off have no
// cell yet), it is framed in the tint while the keys are in use, and Return, Enter or Space do what a click
// on it does. Tab leaves a text view as it leaves every other field.
#include "support/painted_colours.h"
#include "support/test_app.h"
#include "support/window_keys.h"

#include "platform/ui/appearance.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <set>

using namespace ui;
using lumaret::test::outputPath;
using lumaret::test::pressInWindow;
using lumaret::test::shareOfPixelsNear;
using lumaret::test::waitUntil;

namespace {

// Two sections of rows of three heights; rows in `unselectable` cannot be selected (a settings row with a
// switch), and one row is taller than the screen.
struct Rows : TableViewDataSource, TableViewDelegate {
    std::vector<int> counts{3, 400};
    std::set<IndexPath> unselectable{{0, 1}, {1, 0}};
    IndexPath tall{1, 5};
    std::vector<IndexPath> selected;

    int numberOfSectionsInTableView(TableView *) override { return int(counts.size()); }
    int tableViewNumberOfRowsInSection(TableView *, int section) override { return counts[size_t(section)]; }
    QString tableViewTitleForHeaderInSection(TableView *, int section) override { return QStringLiteral("Section %1").arg(section); }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        auto *cell = tv->dequeueReusableCell(QStringLiteral("Row"), ip);
        cell->textLabel()->setText(QStringLiteral("Row %1.%2").arg(ip.section).arg(ip.row));
        return cell;
    }
    qreal tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &ip) override
    {
        return ip == tall ? 1500 : 40 + (ip.row % 3) * 10;
    }
    bool tableViewShouldHighlightRowAtIndexPath(TableView *, const IndexPath &ip) override { return !unselectable.count(ip); }
    void tableViewDidSelectRowAtIndexPath(TableView *, const IndexPath &ip) override { selected.push_back(ip); }
};

struct TableFixture {
    Rows rows;
    Window window;
    TableView *table = new TableView;
    TextField *field = new TextField;

    TableFixture()
    {
        table->registerClass<TableViewCell>(QStringLiteral("Row"));
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window.resize(400, 600);
        window.addSubview(field);
        field->setFrame(QRectF(0, 0, 400, 40));
        window.addSubview(table);
        table->setFrame(QRectF(0, 40, 400, 560));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        table->layoutIfNeeded();
    }
    // The row's place in the table's own coordinates.
    QRectF shownRect(const IndexPath &ip) { return table->rectForRowAtIndexPath(ip).translated(-table->contentOffset()); }
    bool wholeInView(const IndexPath &ip)
    {
        const QRectF r = shownRect(ip);
        return r.top() >= -0.5 && r.bottom() <= table->height() + 0.5;
    }
};

// The share of the row's edge (a band two points wide just inside it) painted in `colour`.
double framed(QWidget *window, QWidget *list, const QRectF &rowInList, const QColor &colour)
{
    const QImage shown = window->grab().toImage();
    const QRect r = QRectF(list->mapTo(window, rowInList.topLeft().toPoint()), rowInList.size()).toRect();
    const QRect left(r.left(), r.top() + 6, 2, r.height() - 12);
    const QRect right(r.right() - 1, r.top() + 6, 2, r.height() - 12);
    const QRect top(r.left() + 6, r.top(), r.width() - 12, 2);
    return (shareOfPixelsNear(shown, left, colour, 40) + shareOfPixelsNear(shown, right, colour, 40)
            + shareOfPixelsNear(shown, top, colour, 40))
           / 3;
}

} // namespace

// Taking the keys makes the first row shown current; Down and Up pass the rows that cannot be selected and
// the section titles; Return, Enter and Space select the current row as a click does, once for a key held.
TEST(ListKeys, ATableMovesItsCurrentRowPastWhatCannotBeSelectedAndActsOnIt)
{
    TableFixture f;
    f.field->becomeFirstResponder();
    pressInWindow(&f.window, Qt::Key_Tab);
    ASSERT_TRUE(f.table->hasFocus());
    EXPECT_EQ(f.table->currentIndexPath(), (IndexPath{0, 0}));

    const struct {
        const char *name;
        Qt::Key key;
        IndexPath current;
    } steps[] = {
        {"Down passes a row that cannot be selected", Qt::Key_Down, {0, 2}},
        {"Down passes the next section's title and its first row", Qt::Key_Down, {1, 1}},
        {"Up goes back over them", Qt::Key_Up, {0, 2}},
        {"Up again", Qt::Key_Up, {0, 0}},
        {"Up at the top stays", Qt::Key_Up, {0, 0}},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        pressInWindow(&f.window, s.key);
        EXPECT_EQ(f.table->currentIndexPath(), s.current);
        EXPECT_TRUE(f.wholeInView(s.current));
    }
    EXPECT_TRUE(f.rows.selected.empty()) << "moving selects nothing";

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        f.rows.selected.clear();
        pressInWindow(&f.window, Qt::Key_Down);
        const IndexPath current = *f.table->currentIndexPath();
        pressInWindow(&f.window, key);
        EXPECT_EQ(f.rows.selected, (std::vector<IndexPath>{current})) << QTest::toString(QKeySequence(key));
        EXPECT_EQ(f.table->indexPathForSelectedRow(), current);
    }
    // A key held down repeats: the row is acted on once.
    f.rows.selected.clear();
    QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(f.table, &held);
    EXPECT_TRUE(f.rows.selected.empty());
}

// End goes to the last row, which has no cell until the table scrolls to it; it shows whole and framed in
// the tint, in a light and a dark scheme. Home goes back to the first. Page Down and Up move about a screen,
// and a row taller than the screen is read through before the next becomes current.
TEST(ListKeys, ATableKeepsItsCurrentRowInViewAndFramedInTheTint)
{
    const struct {
        const char *name;
        QColor background, tint;
    } schemes[] = {{"light", QColor(255, 255, 255), QColor(0, 122, 255)}, {"dark", QColor(20, 20, 24), QColor(255, 159, 10)}};
    const QColor tintBefore = Appearance::shared().color(appearance::TintColor);
    for (const auto &scheme : schemes) {
        SCOPED_TRACE(scheme.name);
        Appearance::shared().setColor(appearance::TintColor, scheme.tint);
        TableFixture f;
        f.table->setBackgroundColor(scheme.background);
        f.field->becomeFirstResponder();
        pressInWindow(&f.window, Qt::Key_Tab);
        const IndexPath last{1, 399};
        ASSERT_EQ(f.table->cellForRowAtIndexPath(last), nullptr);
        pressInWindow(&f.window, Qt::Key_End);
        EXPECT_EQ(f.table->currentIndexPath(), last);
        ASSERT_TRUE(waitUntil([&] { return f.table->cellForRowAtIndexPath(last) != nullptr; }));
        EXPECT_TRUE(f.wholeInView(last));
        const double edge = framed(&f.window, f.table, f.shownRect(last), scheme.tint);
        if (edge < 0.8)
            f.window.grab().save(outputPath(QStringLiteral("list-keys-end-%1.png").arg(scheme.name)));
        EXPECT_GT(edge, 0.8) << "the last row is framed in the tint";
        EXPECT_LT(framed(&f.window, f.table, f.shownRect({1, 398}), scheme.tint), 0.1) << "only the current row is";

        // The pointer hides the frame, the keys bring it back.
        TableViewCell *cell = f.table->cellForRowAtIndexPath({1, 397});
        QTest::mousePress(cell, Qt::LeftButton, {}, QPoint(20, 10));
        QTest::mouseRelease(cell, Qt::LeftButton, {}, QPoint(20, 10));
        EXPECT_EQ(f.table->currentIndexPath(), (IndexPath{1, 397})) << "the row clicked becomes current";
        EXPECT_LT(framed(&f.window, f.table, f.shownRect({1, 397}), scheme.tint), 0.1) << "no frame after a click";
        pressInWindow(&f.window, Qt::Key_Up);
        EXPECT_EQ(f.table->currentIndexPath(), (IndexPath{1, 396}));
        EXPECT_GT(framed(&f.window, f.table, f.shownRect({1, 396}), scheme.tint), 0.8);

        pressInWindow(&f.window, Qt::Key_Home);
        EXPECT_EQ(f.table->currentIndexPath(), (IndexPath{0, 0}));
        EXPECT_TRUE(f.wholeInView({0, 0}));
        // Leaving the table hides its frame.
        f.field->becomeFirstResponder();
        EXPECT_LT(framed(&f.window, f.table, f.shownRect({0, 0}), scheme.tint), 0.1);
    }
    Appearance::shared().setColor(appearance::TintColor, tintBefore);
}

TEST(ListKeys, PageKeysMoveAScreenAndATallRowIsReadThrough)
{
    TableFixture f;
    f.table->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(f.table->currentIndexPath(), (IndexPath{0, 0}));
    // Below the tall row: the list turns a page and the current row goes as far.
    const IndexPath start{1, 10};
    f.table->setCurrentIndexPath(start);
    const qreal startAt = f.shownRect(start).top();
    const qreal offset = f.table->contentOffset().y();
    pressInWindow(&f.window, Qt::Key_PageDown);
    const IndexPath paged = *f.table->currentIndexPath();
    EXPECT_GT(paged.row, start.row + 8) << paged.section << "." << paged.row;
    EXPECT_NEAR(f.table->contentOffset().y() - offset, 560, 60) << "a page turned";
    EXPECT_NEAR(f.shownRect(paged).top(), startAt, 60) << "where the current row stood";
    EXPECT_TRUE(f.wholeInView(paged));
    pressInWindow(&f.window, Qt::Key_PageUp);
    EXPECT_EQ(f.table->currentIndexPath(), start);
    EXPECT_TRUE(f.wholeInView(start));

    // Down onto the tall row shows its top; more Downs scroll through it until its end shows, then go on.
    f.table->setCurrentIndexPath({1, 4});
    pressInWindow(&f.window, Qt::Key_Down);
    ASSERT_EQ(f.table->currentIndexPath(), f.rows.tall);
    EXPECT_NEAR(f.shownRect(f.rows.tall).top(), 0, 30) << "its top shows (under the section's pinned title)";
    int presses = 0;
    while (f.table->currentIndexPath() == f.rows.tall && presses < 100) {
        const qreal before = f.table->contentOffset().y();
        pressInWindow(&f.window, Qt::Key_Down);
        ++presses;
        if (f.table->currentIndexPath() == f.rows.tall) {
            EXPECT_GT(f.table->contentOffset().y(), before) << "each Down reads on";
        }
    }
    EXPECT_EQ(f.table->currentIndexPath(), (IndexPath{1, 6}));
    EXPECT_GT(presses, 20) << "the tall row was read through, a step a press";
    EXPECT_TRUE(f.wholeInView({1, 6}));
}

// The current row stays on its row when rows above it come and go, and a table that takes the keys shown
// further down makes the first row shown current.
TEST(ListKeys, TheCurrentRowFollowsItsRowAndStartsWhereTheReaderLooks)
{
    TableFixture f;
    f.table->scrollToRowAtIndexPath({1, 100}, TableViewScrollPosition::Top, false);
    f.table->setFocus(Qt::OtherFocusReason);
    const IndexPath first = *f.table->currentIndexPath();
    EXPECT_TRUE(first == (IndexPath{1, 100}) || first == (IndexPath{1, 101})) << first.section << "." << first.row;
    EXPECT_TRUE(f.wholeInView(first));

    f.table->setCurrentIndexPath({1, 120});
    f.rows.counts[1] += 1;
    f.table->insertRowsAtIndexPaths({{1, 10}});
    EXPECT_EQ(f.table->currentIndexPath(), (IndexPath{1, 121}));
    f.rows.counts[1] -= 2;
    f.table->deleteRowsAtIndexPaths({{1, 0}, {1, 121}});
    EXPECT_EQ(f.table->currentIndexPath(), (IndexPath{1, 120})) << "a removed current row leaves its place to the next";
    f.rows.counts[1] = 50;
    f.table->reloadData();
    EXPECT_EQ(f.table->currentIndexPath(), (IndexPath{1, 49}));
}

namespace {

struct Tiles : CollectionViewDataSource, CollectionViewDelegate {
    int count = 300;
    std::vector<IndexPath> selected;
    int collectionViewNumberOfItemsInSection(CollectionView *, int) override { return count; }
    CollectionViewCell *collectionViewCellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip) override
    {
        auto *cell = cv->dequeueReusableCell(QStringLiteral("Tile"), ip);
        cell->setBackgroundColor(QColor(200, 200, 200));
        return cell;
    }
    void collectionViewDidSelectItemAtIndexPath(CollectionView *, const IndexPath &ip) override { selected.push_back(ip); }
};

} // namespace

// In a grid Right and Left go along a line and on to the next, Up and Down to the tile above or below;
// End shows the last tile, framed; Return opens the current tile as a click does.
TEST(ListKeys, AGridMovesItsCurrentTileInTwoDimensions)
{
    const QColor tintBefore = Appearance::shared().color(appearance::TintColor);
    Appearance::shared().setColor(appearance::TintColor, QColor(0, 122, 255));
    Tiles tiles;
    Window window;
    auto *layout = new CollectionViewFlowLayout;
    layout->setItemSize(QSizeF(100, 100));
    layout->setMinimumInteritemSpacing(10);
    layout->setMinimumLineSpacing(10);
    auto *grid = new CollectionView(layout);
    grid->registerClass<CollectionViewCell>(QStringLiteral("Tile"));
    grid->setBackgroundColor(Qt::white);
    grid->setDataSource(&tiles);
    grid->setDelegate(&tiles);
    window.resize(320, 480);
    window.addSubview(grid);
    grid->setFrame(QRectF(0, 0, 320, 480));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    grid->layoutIfNeeded();
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(grid->currentIndexPath(), (IndexPath{0, 0}));

    // Three tiles a line.
    const struct {
        Qt::Key key;
        int item;
    } steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 3}, {Qt::Key_Down, 6},  {Qt::Key_Left, 5},
                 {Qt::Key_Up, 2},    {Qt::Key_Left, 1},  {Qt::Key_Down, 4},  {Qt::Key_Down, 7}, {Qt::Key_Up, 4}};
    for (const auto &s : steps) {
        pressInWindow(&window, s.key);
        EXPECT_EQ(grid->currentIndexPath(), (IndexPath{0, s.item})) << QTest::toString(QKeySequence(s.key));
    }
    pressInWindow(&window, Qt::Key_Return);
    EXPECT_EQ(tiles.selected, (std::vector<IndexPath>{{0, 4}}));

    pressInWindow(&window, Qt::Key_End);
    const IndexPath last{0, 299};
    EXPECT_EQ(grid->currentIndexPath(), last);
    ASSERT_TRUE(waitUntil([&] { return grid->cellForItemAtIndexPath(last) != nullptr; }));
    const QRectF frame = grid->layoutAttributesForItemAtIndexPath(last)->frame.translated(-grid->contentOffset());
    EXPECT_GE(frame.top(), -0.5);
    EXPECT_LE(frame.bottom(), grid->height() + 0.5);
    EXPECT_GT(framed(&window, grid, frame, QColor(0, 122, 255)), 0.8);
    pressInWindow(&window, Qt::Key_Space);
    EXPECT_EQ(tiles.selected.back(), last);

    pressInWindow(&window, Qt::Key_PageUp);
    const int paged = grid->currentIndexPath()->row;
    EXPECT_LT(paged, 299 - 3 * 3) << "a page up goes up at least three lines";
    EXPECT_EQ(paged % 3, 299 % 3) << "in the same column";
    pressInWindow(&window, Qt::Key_Home);
    EXPECT_EQ(grid->currentIndexPath(), (IndexPath{0, 0}));
    EXPECT_NEAR(grid->contentOffset().y(), 0, 0.5);
    Appearance::shared().setColor(appearance::TintColor, tintBefore);
}

// Tab leaves a text view for the next field and Shift+Tab comes back, with nothing typed into the text.
TEST(ListKeys, TabLeavesATextViewWithoutTypingIntoIt)
{
    Window window;
    window.resize(400, 400);
    auto *text = new TextView;
    auto *field = new TextField;
    window.addSubview(text);
    window.addSubview(field);
    text->setFrame(QRectF(0, 0, 400, 200));
    field->setFrame(QRectF(0, 220, 400, 40));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    text->setText(QStringLiteral("A comment"));
    text->becomeFirstResponder();
    ASSERT_TRUE(text->isFirstResponder());
    pressInWindow(&window, Qt::Key_Tab);
    EXPECT_EQ(text->text(), QStringLiteral("A comment"));
    EXPECT_TRUE(field->isFirstResponder()) << "Tab went on to the field";
    pressInWindow(&window, Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(text->isFirstResponder()) << "Shift+Tab came back";
    EXPECT_EQ(text->text(), QStringLiteral("A comment"));
}
