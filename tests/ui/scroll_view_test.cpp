// Scrolling a stretch of content into view moves as little as it takes, inside the area the insets
// leave uncovered; the wheel pulls to refresh only from the top.
#include "support/test_app.h"

#include "platform/ui/refresh_control.h"
#include "platform/ui/scroll_view.h"

#include <QCoreApplication>
#include <QWheelEvent>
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

// Two wheel notches past the top pull to refresh, but only in a gesture that began at the top, and only
// once in it: a fast scroll up that runs into the top, or the rest of the same turn of the wheel, does
// not ask the board again (one scroll up a catalogue asked for it 29 times).
TEST(ScrollView, TheWheelPullsToRefreshOnceAndOnlyInAGestureThatBeganAtTheTop)
{
    ScrollView scroll;
    scroll.resize(300, 400);
    scroll.setContentSize(QSizeF(300, 4000));
    auto *control = new RefreshControl;
    scroll.setRefreshControl(control);
    int refreshes = 0;
    // The load answers at once, as the loopback board does.
    control->addAction(ControlEvent::ValueChanged, [&] {
        ++refreshes;
        control->endRefreshing();
    });
    quint64 clock = 1000;
    // `count` notches up, 10 ms apart, the first `pauseMs` after the last notch before.
    auto notchesUp = [&](int count, quint64 pauseMs) {
        for (int i = 0; i < count; ++i) {
            clock += i == 0 ? pauseMs : 10;
            QWheelEvent wheel(QPointF(100, 100), scroll.mapToGlobal(QPointF(100, 100)), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            wheel.setTimestamp(clock);
            QCoreApplication::sendEvent(&scroll, &wheel);
        }
    };

    scroll.setContentOffset(QPointF(0, 600), false);
    notchesUp(30, 1000);   // runs into the top after a third of the notches and keeps turning
    EXPECT_EQ(scroll.contentOffset().y(), 0);
    EXPECT_EQ(refreshes, 0) << "a scroll that ran into the top refreshed";

    notchesUp(1, 1000);
    EXPECT_EQ(refreshes, 0) << "one notch past the top refreshed";
    notchesUp(1, 10);
    EXPECT_EQ(refreshes, 1) << "two notches past the top, from the top, did not refresh";
    notchesUp(20, 10);
    EXPECT_EQ(refreshes, 1) << "the same gesture refreshed again";

    notchesUp(2, 1000);
    EXPECT_EQ(refreshes, 2) << "a new gesture at the top did not refresh";
}
