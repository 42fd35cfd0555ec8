/*
 * Checks where the popup menu sits next to its target, and that a click on an item runs that
 * item's action once. It also checks that clicking outside, Escape, a wheel turn or a window
 * resize dismiss the menu without running any item, and that keyboard focus returns to the widget
 * that had it. Each test builds a Host and creates menus with makeMenu, so every chosen title
 * collects in one list. Menus are held through QPointer, which turns null if a menu deletes
 * itself, so the checks read "menu && visible".
 */
#include "platform/ui/image.h"
#include "platform/views/popup_menu.h"
#include "support/test_app.h"

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace views;
using lumaret::test::pumpEvents;

namespace {

// A shown 400×600 window with one child strip at y 300 to 359. Menus are anchored to rects given
// in that child's coordinates.
struct Host {
    QWidget window;
    QWidget *child = nullptr;
    Host()
    {
        window.resize(400, 600);
        // Parented to the window, so Qt deletes it together with the Host.
        child = new QWidget(&window);
        child->setGeometry(0, 300, 400, 60);
        // Shown so that childAt, mapTo and geometry reflect real placement.
        window.show();
    }
};

// A menu of three items that records which one was chosen.
QPointer<PopupMenu> makeMenu(QStringList *chosen)
{
    // Every item shares one icon, and each action appends its item's title to *chosen, so the
    // caller's list must outlive the menu.
    std::vector<PopupMenuItemPtr> items;
    for (const char *title : {"One", "Two", "Three"})
        items.push_back(std::make_shared<PopupMenuItem>(QString::fromLatin1(title), ui::imageNamed("Quote.png"),
                                                        [chosen](PopupMenuItem *item) { *chosen << item->title(); }));
    // Created here without a parent. The QPointer lets callers tell a deleted menu from one that
    // only hid.
    return new PopupMenu(std::move(items));
}

// The widget the window shows at `point`, as a click there would reach it.
void clickWindowAt(QWidget &window, QPoint point)
{
    // childAt returns the deepest visible child under the point, so the click lands on a menu item
    // or on whatever covers that spot. With nothing there, the window itself takes the click.
    QWidget *target = window.childAt(point);
    if (!target)
        target = &window;
    // QTest expects local coordinates, hence mapFrom. For example, window point (5,590) on a
    // widget placed at y 300 becomes (5,290).
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, point));
    pumpEvents(10);
}

} // namespace

TEST(PopupMenu, SitsAboveItsTargetOrBelowWhenThereIsNoRoomAndStaysInTheWindow)
{
    Host host;
    QStringList chosen;
    QPointer<PopupMenu> above = makeMenu(&chosen);
    // The target rect is child-local, so its top is at window y 300 + 20 = 320, with room above
    // it; the menu therefore opens above.
    above->showInView(host.child, QRectF(0, 20, 400, 60), false);
    EXPECT_TRUE(above->isAbove());
    // QRect::bottom() is inclusive, so bottom()+1 is the lower edge. A value of 320 means the menu
    // ends exactly at the target's top.
    EXPECT_EQ(above->geometry().bottom() + 1, 320);
    EXPECT_TRUE(host.window.rect().contains(above->mapTo(&host.window, QPoint(0, 0))));
    above->dismissAnimated(false);

    // With the child moved to the top and the target at y 10, there is no room above, so the menu
    // opens below. The target's x of -300 lies left of the window, so the x check shows the menu
    // is kept inside it.
    host.child->setGeometry(0, 0, 400, 60);
    QPointer<PopupMenu> below = makeMenu(&chosen);
    below->showInView(host.child, QRectF(-300, 10, 100, 60), false);
    EXPECT_FALSE(below->isAbove());
    EXPECT_EQ(below->geometry().top(), 10);
    EXPECT_GE(below->mapTo(&host.window, QPoint(0, 0)).x(), 0);
}

TEST(PopupMenu, AClickOnAnItemRunsItOnceAndAnyOtherWayOfLeavingRunsNothing)
{
    Host host;
    QStringList chosen;
    QPointer<PopupMenu> menu = makeMenu(&chosen);
    menu->showInView(host.child, QRectF(0, 20, 400, 60), false);
    const QPoint second = menu->mapTo(&host.window, menu->itemRects()[1].center().toPoint());
    clickWindowAt(host.window, second);
    EXPECT_EQ(chosen, QStringList{"Two"});
    // Holds both when the menu deleted itself (null QPointer) and when it only hid.
    EXPECT_FALSE(menu && menu->isVisibleMenu());
    // With the menu gone, a second click there chooses nothing.
    clickWindowAt(host.window, second);
    // Still only "Two", because the second click found no menu at that point.
    EXPECT_EQ(chosen, QStringList{"Two"});

    struct Way {
        const char *name;
        std::function<void(PopupMenu *)> leave;
    };
    const QList<Way> ways{
        {"click outside", [&](PopupMenu *) { clickWindowAt(host.window, QPoint(5, 590)); }},
        {"escape", [&](PopupMenu *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"wheel", [&](PopupMenu *) {
             QWidget *under = host.window.childAt(QPoint(5, 590));
             // An ASSERT inside a lambda only returns from the lambda, so a failure here still
             // lets the loop check dismissal.
             ASSERT_NE(under, nullptr);
             // One wheel notch downward (angleDelta y -120) at window point (5,590), sent straight
             // to the widget under it.
             QWheelEvent wheel(QPointF(5, 5), host.window.mapToGlobal(QPointF(5, 590)), QPoint(), QPoint(0, -120),
                               Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(under, &wheel);
         }},
        {"window resized", [&](PopupMenu *) { host.window.resize(300, 500); }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        bool dismissed = false;
        QPointer<PopupMenu> m = makeMenu(&chosen);
        // dismissed is local to each pass, so each way must trigger the handler on its own.
        m->setDismissHandler([&] { dismissed = true; });
        m->showInView(host.child, QRectF(0, 20, 200, 60), false);
        ASSERT_TRUE(m->isVisibleMenu());
        way.leave(m);
        pumpEvents(10);
        EXPECT_TRUE(dismissed);
        EXPECT_FALSE(m && m->isVisibleMenu());
    }
    // None of the four ways ran an item, so the list still holds only the earlier "Two".
    EXPECT_EQ(chosen, QStringList{"Two"});
}

// While the menu is up it has the keys (Escape closes it); however it closes, they go back to where they
// were, so the list under it pages again.
TEST(PopupMenu, HowEverItClosesTheKeysGoBackWhereTheyWere)
{
    Host host;
    // QApplication::focusWidget follows keyboard focus only in the active window, so the window
    // must be active before any focus check means anything.
    host.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host.window));
    // A focusable widget below the child (y 400 to 549), whose focus must come back after each
    // menu.
    auto *list = new QWidget(&host.window);
    list->setFocusPolicy(Qt::StrongFocus);
    list->setGeometry(0, 400, 400, 150);
    list->show();
    QStringList chosen;
    struct Way {
        const char *name;
        std::function<void(PopupMenu *)> leave;
    };
    const QList<Way> ways{
        {"escape", [&](PopupMenu *) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"click outside", [&](PopupMenu *) { clickWindowAt(host.window, QPoint(5, 590)); }},
        {"an item chosen", [&](PopupMenu *m) {
             clickWindowAt(host.window, m->mapTo(&host.window, m->itemRects()[0].center().toPoint()));
         }},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        list->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), list);
        QPointer<PopupMenu> m = makeMenu(&chosen);
        m->showInView(host.child, QRectF(0, 20, 200, 60), false);
        // Showing the menu must take the focus away from the list.
        ASSERT_NE(QApplication::focusWidget(), list);
        way.leave(m);
        pumpEvents(10);
        EXPECT_FALSE(m && m->isVisibleMenu());
        EXPECT_EQ(QApplication::focusWidget(), list);
    }
    // Only the "an item chosen" pass runs an item: the first one, "One".
    EXPECT_EQ(chosen, QStringList{"One"});
}
