// A press on a row, a tile or a button inside a list: released where it went down it is a click and
// opens what is under it; moved more than a few points it is a drag that scrolls the list and opens
// nothing. Driven with real mouse events through the window, as a user's mouse would.
#include "support/test_app.h"

#include "platform/text/attributed_label.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/switch.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

namespace {

// Rows 60 points high; each row holds a button on its right, like a thumbnail on a thread row.
struct Rows : TableViewDataSource, TableViewDelegate {
    int count = 200;
    std::vector<int> opened;
    std::vector<int> buttonClicks;

    int tableViewNumberOfRowsInSection(TableView *, int) override { return count; }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        auto *cell = tv->dequeueReusableCell(QStringLiteral("Row"), ip);
        cell->textLabel()->setText(QStringLiteral("Row %1").arg(ip.row));
        auto *button = cell->findChild<Button *>();
        if (!button) {
            button = new Button(ButtonType::Custom, cell->contentView());
            button->setBackgroundColor(Qt::gray);
        }
        button->setFrame(QRectF(300, 5, 50, 50));
        button->removeAllActions();
        const int row = ip.row;
        button->addAction(ControlEvent::TouchUpInside, [this, row] { buttonClicks.push_back(row); });
        return cell;
    }
    qreal tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &) override { return 60; }
    void tableViewDidSelectRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        opened.push_back(ip.row);
        tv->deselectRowAtIndexPath(ip, false);
    }
};

struct TableShown {
    Rows rows;
    Window window;
    TableView *table = new TableView;
    TableShown()
    {
        table->registerClass(QStringLiteral("Row"), [] { return new TableViewCell(TableViewCellStyle::Default, QStringLiteral("Row")); });
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window.resize(400, 600);
        window.addSubview(table);
        table->setFrame(QRectF(0, 0, 400, 600));
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        table->layoutIfNeeded();
    }
};

// The mouse as the window system reports it: the window finds the widget under the pointer (or the
// one that holds the pointer) as it does for a user.
void press(QWidget *window, QPoint at) { QTest::mousePress(window->windowHandle(), Qt::LeftButton, {}, at); }
void moveTo(QWidget *window, QPoint at) { QTest::mouseMove(window->windowHandle(), at); }
void release(QWidget *window, QPoint at) { QTest::mouseRelease(window->windowHandle(), Qt::LeftButton, {}, at); }
void click(QWidget *window, QPoint at)
{
    press(window, at);
    release(window, at);
}

// A drag through the window in small steps, as a mouse moves.
void drag(QWidget *window, QPoint from, QPoint to, int steps = 10)
{
    press(window, from);
    for (int i = 1; i <= steps; ++i)
        moveTo(window, from + (to - from) * i / steps);
    release(window, to);
}

} // namespace

TEST(PressAndDrag, AClickOpensTheRowAndADragScrollsWithoutOpening)
{
    struct Case {
        const char *name;
        QPoint from;
        QPoint to;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"still", {100, 90}, {100, 90}, true},
        {"a jitter of a few points", {100, 90}, {103, 92}, true},
        {"a drag up", {100, 500}, {100, 200}, false},
        {"a short drag", {100, 300}, {100, 300 - 150}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableShown s;
        if (c.from == c.to || (c.from - c.to).manhattanLength() <= 6) {
            press(&s.window, c.from);
            moveTo(&s.window, c.to);
            release(&s.window, c.to);
        } else {
            drag(&s.window, c.from, c.to);
        }
        if (c.opens) {
            EXPECT_EQ(s.rows.opened, std::vector<int>{1});
            EXPECT_EQ(s.table->contentOffset().y(), 0.0);
        } else {
            EXPECT_TRUE(s.rows.opened.empty());
            EXPECT_NEAR(s.table->contentOffset().y(), c.from.y() - c.to.y(), 1.0) << "the rows follow the pointer";
        }
    }
}

TEST(PressAndDrag, ADragStartingOnAButtonInARowScrollsAndPressesNothing)
{
    TableShown s;
    drag(&s.window, {325, 450}, {325, 100});
    EXPECT_TRUE(s.rows.buttonClicks.empty());
    EXPECT_TRUE(s.rows.opened.empty());
    EXPECT_NEAR(s.table->contentOffset().y(), 350, 1.0);
    // The rows that scrolled under the pointer were reused meanwhile: a click now opens the one shown.
    click(&s.window, {100, 30});
    ASSERT_EQ(s.rows.opened.size(), 1u);
    EXPECT_EQ(s.rows.opened[0], (350 + 30) / 60);
    click(&s.window, {325, 30});
    EXPECT_EQ(s.rows.buttonClicks, std::vector<int>{(350 + 30) / 60});
}

TEST(PressAndDrag, AClickOpensTheRowUnderItEvenWhenTheRowsMovedMeanwhile)
{
    TableShown s;
    // The list is filled anew and moves between the press and the release (a load that ended above,
    // a setting that changed): the cell pressed is now elsewhere or another row's.
    press(&s.window, {100, 250});
    s.rows.count = 150;
    s.table->reloadData();
    s.table->setContentOffset(QPointF(0, 120));
    s.table->layoutIfNeeded();
    release(&s.window, {100, 250});
    EXPECT_EQ(s.rows.opened, std::vector<int>{(250 + 120) / 60});
}

namespace {

struct Tiles : CollectionViewDataSource, CollectionViewDelegate {
    std::vector<int> opened;
    int collectionViewNumberOfItemsInSection(CollectionView *, int) override { return 300; }
    CollectionViewCell *collectionViewCellForItemAtIndexPath(CollectionView *cv, const IndexPath &ip) override
    {
        auto *cell = cv->dequeueReusableCell(QStringLiteral("Tile"), ip);
        cell->setBackgroundColor(ip.row % 2 ? Qt::lightGray : Qt::darkGray);
        return cell;
    }
    void collectionViewDidSelectItemAtIndexPath(CollectionView *, const IndexPath &ip) override { opened.push_back(ip.row); }
};

} // namespace

TEST(PressAndDrag, OnTheTilesOfAGridAClickOpensAndADragScrolls)
{
    Tiles tiles;
    Window window;
    auto *layout = new CollectionViewFlowLayout;
    layout->setItemSize(QSizeF(90, 90));
    layout->setMinimumInteritemSpacing(10);
    layout->setMinimumLineSpacing(10);
    auto *grid = new CollectionView(layout);
    grid->registerClass<CollectionViewCell>(QStringLiteral("Tile"));
    grid->setDataSource(&tiles);
    grid->setDelegate(&tiles);
    window.resize(400, 600);
    window.addSubview(grid);
    grid->setFrame(QRectF(0, 0, 400, 600));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    grid->layoutIfNeeded();

    drag(&window, {45, 500}, {45, 200});
    EXPECT_TRUE(tiles.opened.empty());
    EXPECT_NEAR(grid->contentOffset().y(), 300, 1.0);

    click(&window, {45, 45});
    ASSERT_EQ(tiles.opened.size(), 1u);
    const auto expected = grid->indexPathForItemAtPoint(QPointF(45, 45 + 300));
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(tiles.opened[0], expected->row);
}

namespace {

// Rows that hold one of each kind of child a row or tile can have, side by side, as the screens' rows hold
// a title, a text without links (a post's name line), a flag, a switch or a choice of a few.
struct MixedRows : TableViewDataSource, TableViewDelegate {
    std::vector<int> opened;
    int switched = 0;
    int segments = 0;

    int tableViewNumberOfRowsInSection(TableView *, int) override { return 100; }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        auto *cell = tv->dequeueReusableCell(QStringLiteral("Mixed"), ip);
        if (!cell->findChild<Switch *>()) {
            auto *label = new Label(cell->contentView());
            label->setText(QStringLiteral("Title"));
            label->setObjectName(QStringLiteral("label"));
            auto *text = new text::AttributedLabel(cell->contentView());
            text->setText(QStringLiteral("Anonymous"));
            text->setObjectName(QStringLiteral("text"));
            auto *picture = new ImageView(cell->contentView());
            picture->setBackgroundColor(Qt::darkGray);
            picture->setObjectName(QStringLiteral("picture"));
            auto *toggle = new Switch(cell->contentView());
            toggle->addAction(ControlEvent::ValueChanged, [this] { ++switched; });
            toggle->setObjectName(QStringLiteral("switch"));
            auto *choice = new SegmentedControl({QStringLiteral("A"), QStringLiteral("B")}, cell->contentView());
            choice->addAction(ControlEvent::ValueChanged, [this] { ++segments; });
            choice->setObjectName(QStringLiteral("segments"));
            qreal x = 0;
            for (QWidget *w : {static_cast<QWidget *>(label), static_cast<QWidget *>(picture), static_cast<QWidget *>(toggle), static_cast<QWidget *>(choice)}) {
                static_cast<View *>(w)->setFrame(QRectF(x, 10, 60, 40));
                x += 64;
            }
            text->setGeometry(int(x), 10, 60, 40);
        }
        return cell;
    }
    qreal tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &) override { return 60; }
    void tableViewDidSelectRowAtIndexPath(TableView *tv, const IndexPath &ip) override
    {
        opened.push_back(ip.row);
        tv->deselectRowAtIndexPath(ip, false);
    }
};

} // namespace

TEST(PressAndDrag, ADragStartingOnAnyChildOfARowScrollsAndOpensOrSwitchesNothing)
{
    // (The header lines of the screens' rows, texts that take presses of their own, are tried on the screens.)
    const char *children[] = {"label", "text", "picture", "switch", "segments"};
    for (const char *child : children) {
        SCOPED_TRACE(child);
        MixedRows rows;
        Window window;
        auto *table = new TableView;
        table->registerClass(QStringLiteral("Mixed"), [] { return new TableViewCell(TableViewCellStyle::Default, QStringLiteral("Mixed")); });
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window.resize(400, 600);
        window.addSubview(table);
        table->setFrame(QRectF(0, 0, 400, 600));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        table->layoutIfNeeded();
        TableViewCell *row = table->cellForRowAtIndexPath({0, 6});
        ASSERT_TRUE(row);
        auto *target = row->findChild<QWidget *>(QString::fromLatin1(child));
        ASSERT_TRUE(target);
        const QPoint from = target->mapTo(&window, QPoint(target->width() / 2, target->height() / 2));
        drag(&window, from, from - QPoint(0, 200));
        EXPECT_TRUE(rows.opened.empty()) << "the drag opened a row";
        EXPECT_EQ(rows.switched, 0);
        EXPECT_EQ(rows.segments, 0);
        EXPECT_NEAR(table->contentOffset().y(), 200, 1.0) << "the rows did not follow the pointer";
    }
}

TEST(PressAndDrag, AClickOnATextOfARowThatTakesNoClicksItselfOpensTheRow)
{
    for (const char *child : {"label", "text", "picture"}) {
        SCOPED_TRACE(child);
        MixedRows rows;
        Window window;
        auto *table = new TableView;
        table->registerClass(QStringLiteral("Mixed"), [] { return new TableViewCell(TableViewCellStyle::Default, QStringLiteral("Mixed")); });
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        window.resize(400, 600);
        window.addSubview(table);
        table->setFrame(QRectF(0, 0, 400, 600));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        table->layoutIfNeeded();
        auto *target = table->cellForRowAtIndexPath({0, 3})->findChild<QWidget *>(QString::fromLatin1(child));
        ASSERT_TRUE(target);
        const QPoint at = target->mapTo(&window, QPoint(target->width() / 2, target->height() / 2));
        press(&window, at);
        moveTo(&window, at + QPoint(2, 1));
        release(&window, at + QPoint(2, 1));
        EXPECT_EQ(rows.opened, std::vector<int>{3});
    }
}
