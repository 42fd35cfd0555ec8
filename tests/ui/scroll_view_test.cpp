// Scrolling a stretch of content into view moves as little as it takes, inside the area the insets
// leave uncovered.
#include "support/test_app.h"

#include "platform/ui/scroll_view.h"

#include <gtest/gtest.h>

using namespace ui;

TEST(ScrollView, ScrollRectToVisibleMovesAsLittleAsItTakes)
{
    ScrollView scroll;
    scroll.resize(300, 400);
    scroll.setContentSize(QSizeF(1000, 2000));
    // A bar covers the top 50 points, a toolbar the bottom 20: 330 points of content show.
    scroll.setContentInset(EdgeInsets{50, 0, 20, 0});
    const struct {
        const char *name;
        QPointF from;
        QRectF rect;
        QPointF expected;
    } cases[] = {
        {"already shown: no move", {0, 100}, {10, 200, 50, 100}, {0, 100}},
        {"below: its bottom meets the toolbar", {0, 100}, {10, 600, 50, 40}, {0, 640 - 400 + 20}},
        {"above: its top meets the bar", {0, 500}, {10, 300, 50, 40}, {0, 300 - 50}},
        {"under the bar at the top: shown below it", {0, 100}, {10, 120, 50, 40}, {0, 120 - 50}},
        {"taller than what shows: from its top", {0, 0}, {10, 900, 50, 500}, {0, 900 - 50}},
        {"to the right", {0, 100}, {700, 200, 50, 40}, {750 - 300, 100}},
        {"past the end: as far as the content goes", {0, 0}, {10, 1990, 50, 40}, {0, 2000 + 20 - 400}},
        {"before the start: back to the top", {0, 500}, {0, 0, 50, 10}, {0, -50}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        scroll.setContentOffset(c.from, false);
        ASSERT_EQ(scroll.contentOffset(), c.from);
        scroll.scrollRectToVisible(c.rect, false);
        EXPECT_EQ(scroll.contentOffset(), c.expected);
    }
}
