// Colour schemes on the boards list and the board index: a scheme change recolours the open screens at
// once, and a picture of each screen per scheme is left in the test-output folder for a person to look at.
#include "browsing_support.h"

#include "browsing/KVRBoardCell.h"
#include "browsing/KVRBoardsTableViewController.h"
#include "browsing/KVRThreadViewCell.h"
#include "browsing/KVRThreadViewController.h"
#include "theme/KVRColours.h"

#include <QPainter>

using namespace browsing;

namespace {

// Fixture that adds scheme switching to BrowsingTest's fake board, window and navigation stack.
class BrowsingSchemesTest : public BrowsingTest
{
protected:
    // Switches the running app to `scheme` the way the settings screen would, so the screens
    // already open must react to it.
    static void applyScheme(int scheme)
    {
        foundation::UserDefaults::standard().setIntegerForKey(scheme, KVRSettingKey::StockThemeValue);
        KVRSettingsManager::sharedManager()->loadSettings();
        // The defaults are written and reloaded before the notification goes out, so the settings
        // already hold the new scheme when the open screens are told to recolour.
        foundation::NotificationCenter::defaultCenter().postNotificationName(KVRNotification::ChangeTheme, scheme);
    }
};

TEST_F(BrowsingSchemesTest, SchemeChangesRecolourBothScreensLive)
{
    // The boards list reads this stored array; its first entry, "g", is the row checked below and
    // later tapped to open /g/.
    foundation::UserDefaults::standard().setObjectForKey(
        QVariantList{boardEntry("g", "Technology", 1), boardEntry("pol", "Politically Incorrect", 0),
                     boardEntry("jp", "Otaku Culture", 1)},
        QStringLiteral("4ChanBoards"));
    window->resize(480, 700);
    auto *list = new KVRBoardsTableViewController;
    show(list);
    // Every scheme from 0 up to SchemeCount - 1 is applied while the list stays on screen, so a
    // screen built in an earlier scheme must follow the change.
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(scheme);
        applyScheme(scheme);
        // Gives the posted notification and the repaints it starts time to run before colours are
        // read.
        lumaret::test::pumpEvents(30);
        list->tableView()->layoutIfNeeded();
        auto *cell = qobject_cast<KVRBoardCell *>(list->tableView()->cellForRowAtIndexPath({0, 0}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->boardNameLabel()->textColor(), KVRColours::labelTextColorWithColourScheme(scheme));
        // The navigation bar takes the scheme's thread-cell colour, not its text colour.
        EXPECT_EQ(nav->navigationBar()->barTintColor(), KVRColours::threadCellColourWithColourScheme(scheme));
        const QImage shot = window->snapshot();
        ASSERT_FALSE(shot.isNull());
        // Each picture lands in the test-output folder as boards-scheme-N.png, N being the scheme
        // number.
        EXPECT_TRUE(shot.save(lumaret::test::outputPath(QStringLiteral("boards-scheme-%1.png").arg(scheme))));
    }

    // Selecting the "g" row pushes that board's index on top of the list.
    list->tableView()->userSelectRowAtIndexPath({0, 0});
    auto *index = qobject_cast<KVRThreadViewController *>(nav->topViewController());
    ASSERT_TRUE(index);
    // Waits until the page request, the end of loading and at least one thumbnail request, so the
    // pictures show a filled index.
    ASSERT_EVENTUALLY(board.count("GET", "/g/2.json") == 1 && !index->isLoadingPage() &&
                      board.count("GET", "/g/1399022071123s.jpg") >= 1);
    for (int scheme = 0; scheme < KVRColours::SchemeCount; ++scheme) {
        SCOPED_TRACE(scheme);
        applyScheme(scheme);
        lumaret::test::pumpEvents(80);
        index->tableView()->layoutIfNeeded();
        // The second row of section 0, a thread row rather than the first row.
        auto *cell = qobject_cast<KVRThreadViewCell *>(index->tableView()->cellForRowAtIndexPath({0, 1}));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->title()->textColor(), KVRColours::labelTextColorWithColourScheme(scheme));
        // The index keeps the name colour itself; it is compared with the scheme's name colour.
        EXPECT_EQ(index->nameLabelColour(), KVRColours::nameColourWithColourScheme(scheme));
        const QImage shot = window->snapshot();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(lumaret::test::outputPath(QStringLiteral("board-index-scheme-%1.png").arg(scheme))));
    }
}

// The title label places its text by its alignment; the row keeps its thumbnail black and forgets the
// previous row's tap action when reused.
TEST_F(BrowsingSchemesTest, ThreadRowCellAndTitleLabel)
{
    KVRTitleLabel label;
    label.setSystemFontSize(14);
    label.setNumberOfLines(0);
    label.setText("One line");
    const QRectF bounds(0, 0, 300, 120);
    // h is the height of the single line at width 300: for example, with h = 17 Middle expects y =
    // (120 - 17) / 2 = 51.5 and Bottom expects y = 103.
    const qreal h = label.sizeThatFits({300, 0}).height();
    struct Case {
        qint64 alignment;
        QRectF expected;
    } cases[] = {
        {KVRTitleLabel::Top, QRectF(0, 0, 300, h)},
        {KVRTitleLabel::Middle, QRectF(0, (120 - h) / 2, 300, h)},
        {KVRTitleLabel::Bottom, QRectF(0, 120 - h, 300, h)},
        {3, bounds},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.alignment);
        label.setVerticalAlignment(c.alignment);
        EXPECT_EQ(label.verticalAlignment(), c.alignment);
        EXPECT_EQ(label.textRectForBoundsLimitedToNumberOfLines(bounds, 0), c.expected);
    }

    KVRThreadViewCell cell(ui::TableViewCellStyle::Default, "ThreadCell");
    cell.setFrame(QRectF(0, 0, 400, 100));
    int taps = 0;
    // The action counts taps, so a count still at 0 after reuse shows the action was dropped.
    cell.thumbnailImageView()->addAction(ui::ControlEvent::TouchUpInside, [&taps] { ++taps; });
    cell.thumbnailImageView()->setData("123");
    cell.thumbnailImageView()->setUserInteractionEnabled(false);
    // Selection and highlight are both on, and the thumbnail background must still read opaque
    // black.
    cell.setSelected(true);
    cell.setHighlighted(true);
    EXPECT_EQ(cell.thumbnailImageView()->backgroundColor(), QColor::fromRgbF(0, 0, 0, 1));
    // Reuse must drop the action and the data and turn interaction back on; the three checks below
    // cover each one.
    cell.prepareForReuse();
    cell.thumbnailImageView()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
    EXPECT_EQ(taps, 0);
    EXPECT_FALSE(cell.thumbnailImageView()->data().isValid());
    EXPECT_TRUE(cell.thumbnailImageView()->userInteractionEnabled());
    // The flag moves the name: 32 points with a flag, 8 without.
    cell.setFlagLeft(KVRThreadViewCell::kFlagLeftWithFlag);
    cell.layoutIfNeeded();
    // 70 + 32 = 102 is the name label's left edge with a flag, and 70 + 8 = 78 is its left edge
    // without one.
    EXPECT_EQ(cell.nameLabel()->geometry().left(), 70 + 32);
    cell.setFlagLeft(KVRThreadViewCell::kFlagLeftWithoutFlag);
    cell.layoutIfNeeded();
    EXPECT_EQ(cell.nameLabel()->geometry().left(), 70 + 8);
}

} // namespace
