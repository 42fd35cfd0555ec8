// A reader with only a keyboard: every button, bar button, segment, switch, stepper half and tab is reached
// by Tab, is drawn with the focus frame, and Space presses it; Ctrl+Tab switches tabs; alerts, sheets and
// the post menu choose any of their choices by the arrows and Return.
#include "support/painted_colours.h"
#include "support/test_app.h"
#include "support/window_keys.h"

#include "platform/ui/alert_controller.h"
#include "platform/ui/appearance.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/focus_frame.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/segmented_control.h"
#include "platform/ui/stepper.h"
#include "platform/ui/switch.h"
#include "platform/ui/tab_bar.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/text_field.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"
#include "platform/views/popup_menu.h"
#include "platform/views/string_picker.h"
#include "theme/KVRColours.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

using namespace ui;
using lumaret::test::contrastRatio;
using lumaret::test::pressInWindow;

namespace {

// A screen of one of each control, in a navigation stack with a bar button and a toolbar, as the first of
// two tabs.
class ControlsScreen : public ViewController {
public:
    Button *button = nullptr;
    SegmentedControl *segments = nullptr;
    Switch *toggle = nullptr;
    Stepper *stepper = nullptr;
    BarButtonItem *barItem = nullptr;
    BarButtonItem *toolItem = nullptr;
    int buttonPresses = 0, barPresses = 0, toolPresses = 0, segmentChanges = 0;

protected:
    void viewDidLoad() override
    {
        view()->setBackgroundColor(Appearance::shared().color(appearance::TableBackgroundColor));
        auto *field = new TextField(view());
        field->setFrame(QRectF(20, 20, 200, 30));
        button = new Button(ButtonType::System, view());
        button->setTitle(QStringLiteral("Try Again"));
        button->setFrame(QRectF(20, 70, 140, 40));
        button->addAction(ControlEvent::TouchUpInside, [this] { ++buttonPresses; });
        segments = new SegmentedControl({QStringLiteral("Catalogue"), QStringLiteral("Index")}, view());
        segments->setFrame(QRectF(20, 130, 200, 29));
        segments->addAction(ControlEvent::ValueChanged, [this] { ++segmentChanges; });
        toggle = new Switch(view());
        toggle->setFrame(QRectF(20, 180, 51, 31));
        stepper = new Stepper(view());
        stepper->setFrame(QRectF(20, 230, 94, 29));
        stepper->setValue(5);
        barItem = new BarButtonItem(QStringLiteral("Post"), BarButtonItemStyle::Done,
                                    [this](BarButtonItem *) { ++barPresses; }, this);
        navigationItem()->setRightBarButtonItem(barItem);
        toolItem = new BarButtonItem(QStringLiteral("Reply"), BarButtonItemStyle::Plain,
                                     [this](BarButtonItem *) { ++toolPresses; }, this);
        setToolbarItems({toolItem});
    }
};

struct Shown {
    Window window;
    ControlsScreen *screen = new ControlsScreen;
    NavigationController *nav = new NavigationController(screen);
    ViewController *second = new ViewController;
    ViewController *third = new ViewController;
    TabBarController *tabs = new TabBarController;

    Shown()
    {
        nav->setTabBarItem(new TabBarItem(QStringLiteral("Boards"), {}, {}, nav));
        second->setTabBarItem(new TabBarItem(QStringLiteral("Watcher"), {}, {}, second));
        third->setTabBarItem(new TabBarItem(QStringLiteral("Settings"), {}, {}, third));
        tabs->setViewControllers({nav, second, third});
        window.resize(420, 640);
        window.setRootViewController(tabs);
        window.makeKeyAndVisible();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        nav->setToolbarHidden(false);
        lumaret::test::pumpEvents(20);
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { pressInWindow(&window, key, modifiers); }
    QWidget *focus() const { return QApplication::focusWidget(); }
};

// A column of the frame's ring (its second pixel in from the left edge, over its middle rows), in the
// window's picture: what the reader sees of the frame.
QRect ringColumn(QWidget *owner, QWidget *window)
{
    const QRect r = focusFrameRect(owner).toAlignedRect();
    const QPoint topLeft = owner->mapTo(window, r.topLeft());
    return QRect(topLeft.x() + 1, topLeft.y() + r.height() / 2 - 2, 1, 5);
}

QColor averageColour(const QImage &picture, const QRect &area)
{
    long r = 0, g = 0, b = 0, n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            r += c.red(), g += c.green(), b += c.blue(), ++n;
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

struct Kind {
    const char *name;
    // The widget that holds the keys at this stop.
    std::function<QWidget *(Shown &)> owner;
    // Whether the keys are at this stop (a widget, or a part of it).
    std::function<bool(Shown &)> reached;
    // Whether Space pressed it.
    std::function<bool(Shown &)> pressed;
};

Button *barButton(Shown &, BarButtonItem *item)
{
    return item->button();
}

const std::vector<Kind> &kinds()
{
    static const std::vector<Kind> list = {
        {"button", [](Shown &s) -> QWidget * { return s.screen->button; },
         [](Shown &s) { return s.focus() == s.screen->button; }, [](Shown &s) { return s.screen->buttonPresses == 1; }},
        {"navigation bar button", [](Shown &s) -> QWidget * { return barButton(s, s.screen->barItem); },
         [](Shown &s) { return s.focus() && s.focus() == barButton(s, s.screen->barItem); },
         [](Shown &s) { return s.screen->barPresses == 1; }},
        {"toolbar button", [](Shown &s) -> QWidget * { return barButton(s, s.screen->toolItem); },
         [](Shown &s) { return s.focus() && s.focus() == barButton(s, s.screen->toolItem); },
         [](Shown &s) { return s.screen->toolPresses == 1; }},
        {"second segment", [](Shown &s) -> QWidget * { return s.screen->segments; },
         [](Shown &s) { return s.focus() == s.screen->segments && s.screen->segments->focusedSegmentIndex() == 1; },
         [](Shown &s) { return s.screen->segmentChanges == 1 && s.screen->segments->selectedSegmentIndex() == 1; }},
        {"switch", [](Shown &s) -> QWidget * { return s.screen->toggle; },
         [](Shown &s) { return s.focus() == s.screen->toggle; }, [](Shown &s) { return s.screen->toggle->isOn(); }},
        {"stepper's minus", [](Shown &s) -> QWidget * { return s.screen->stepper; },
         [](Shown &s) { return s.focus() == s.screen->stepper && s.screen->stepper->focusedHalf() == 0; },
         [](Shown &s) { return s.screen->stepper->value() == 4; }},
        {"stepper's plus", [](Shown &s) -> QWidget * { return s.screen->stepper; },
         [](Shown &s) { return s.focus() == s.screen->stepper && s.screen->stepper->focusedHalf() == 1; },
         [](Shown &s) { return s.screen->stepper->value() == 6; }},
        {"tab", [](Shown &s) -> QWidget * { return s.tabs->tabBar(); },
         [](Shown &s) { return s.focus() == s.tabs->tabBar() && s.tabs->tabBar()->focusedIndex() == 2; },
         [](Shown &s) { return s.tabs->selectedIndex() == 2; }},
    };
    return list;
}

} // namespace

// In the light ("Classic") and the dark ("Night") scheme: Tab reaches each kind of control, the focus
// frame shows on it in a colour that stands out from what was there before (3:1, as the desktop asks of a
// focus indicator), and Space presses it once.
TEST(KeyboardControls, TabReachesEveryKindOfControlDrawsItFocusedAndSpacePressesIt)
{
    for (const int scheme : {int(KVRColours::Classic), int(KVRColours::Night)}) {
        for (const Kind &kind : kinds()) {
            SCOPED_TRACE(std::string(kind.name) + (scheme == KVRColours::Night ? " (Night)" : " (Classic)"));
            KVRColours::setAppearanceSettingsWithScheme(scheme);
            Shown s;
            const QImage before = s.window.grab().toImage();
            int tabs = 0;
            while (!kind.reached(s) && tabs < 30) {
                s.press(Qt::Key_Tab);
                ++tabs;
            }
            ASSERT_TRUE(kind.reached(s)) << "Tab never reached it";
            QWidget *owner = kind.owner(s);
            ASSERT_TRUE(focusFrameShown(owner)) << "no focus frame";
            const QImage after = s.window.grab().toImage();
            const QRect column = ringColumn(owner, &s.window);
            const QColor was = averageColour(before, column), now = averageColour(after, column);
            EXPECT_GE(contrastRatio(was, now), 3.0) << "the frame (" << now.name().toStdString()
                                                    << ") hardly shows on " << was.name().toStdString();
            s.press(Qt::Key_Space);
            EXPECT_TRUE(kind.pressed(s)) << "Space did not press it";
        }
    }
    KVRColours::setAppearanceSettingsWithScheme(KVRColours::Classic);
}

// The frame is the keyboard's: a control reached by Tab shows it, one that holds the keys after a click
// elsewhere took them by the mouse does not, and neither does one that lost the keys.
TEST(KeyboardControls, TheFrameShowsOnlyWhereTheKeyboardPutTheKeys)
{
    Shown s;
    Button *button = s.screen->button;
    EXPECT_FALSE(focusFrameShown(button));
    button->setFocus(Qt::MouseFocusReason);
    EXPECT_TRUE(button->hasFocus());
    EXPECT_FALSE(focusFrameShown(button)) << "a click shows no focus frame";
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(focusFrameShown(button));
    s.press(Qt::Key_Tab);
    while (s.focus() != button)
        s.press(Qt::Key_Tab);
    EXPECT_TRUE(focusFrameShown(button));
    s.press(Qt::Key_Tab);
    EXPECT_NE(s.focus(), button);
    EXPECT_FALSE(focusFrameShown(button)) << "the frame stays behind on a control that lost the keys";
}

// The arrows move between segments and choose the one they reach, as the desktop's tab bars and groups of
// choices do; Tab and Shift+Tab visit each segment, then leave the control.
TEST(KeyboardControls, ArrowsMoveBetweenSegmentsAndChooseThem)
{
    Shown s;
    SegmentedControl *segments = s.screen->segments;
    while (s.focus() != segments)
        s.press(Qt::Key_Tab);
    EXPECT_EQ(segments->focusedSegmentIndex(), 0);
    EXPECT_EQ(segments->selectedSegmentIndex(), SegmentedControl::NoSegment);
    s.press(Qt::Key_Right);
    EXPECT_EQ(segments->focusedSegmentIndex(), 1);
    EXPECT_EQ(segments->selectedSegmentIndex(), 1);
    EXPECT_EQ(s.screen->segmentChanges, 1);
    s.press(Qt::Key_Right); // the last: the arrows do not leave the control
    EXPECT_EQ(s.focus(), segments);
    EXPECT_EQ(segments->focusedSegmentIndex(), 1);
    EXPECT_EQ(s.screen->segmentChanges, 1);
    s.press(Qt::Key_Left);
    EXPECT_EQ(segments->selectedSegmentIndex(), 0);
    EXPECT_EQ(s.screen->segmentChanges, 2);
    // Shift+Tab from the first segment leaves the control backwards; Tab comes back to that segment, and
    // Shift+Tab from after the control enters it at its last segment.
    s.press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_NE(s.focus(), segments);
    s.press(Qt::Key_Tab);
    EXPECT_EQ(s.focus(), segments);
    EXPECT_EQ(segments->focusedSegmentIndex(), 0);
    s.press(Qt::Key_Tab);
    s.press(Qt::Key_Tab);
    EXPECT_NE(s.focus(), segments);
    s.press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(s.focus(), segments);
    EXPECT_EQ(segments->focusedSegmentIndex(), 1);
}

// Ctrl+Tab and Ctrl+Page Down choose the next tab, Ctrl+Shift+Tab and Ctrl+Page Up the one before, round
// again at the ends, wherever the keys are in the window; never while a screen is presented over the tabs.
TEST(KeyboardControls, CtrlTabSwitchesTabsRoundAgainAtTheEnds)
{
    Shown s;
    s.screen->button->setFocus(Qt::OtherFocusReason);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int tab;
    } steps[] = {
        {Qt::Key_Tab, Qt::ControlModifier, 1},
        {Qt::Key_Tab, Qt::ControlModifier, 2},
        {Qt::Key_Tab, Qt::ControlModifier, 0},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 2},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier, 1},
        {Qt::Key_PageDown, Qt::ControlModifier, 2},
        {Qt::Key_PageDown, Qt::ControlModifier, 0},
        {Qt::Key_PageUp, Qt::ControlModifier, 2},
    };
    for (const auto &step : steps) {
        s.press(step.key, step.modifiers);
        EXPECT_EQ(s.tabs->selectedIndex(), step.tab) << QKeySequence(step.key | step.modifiers).toString().toStdString();
    }
    auto *sheet = new ViewController;
    s.tabs->selectedViewController()->presentViewController(sheet, false);
    ASSERT_EVENTUALLY(sheet->isViewLoaded() && sheet->view()->isVisible());
    s.press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(s.tabs->selectedIndex(), 2) << "a tab switched under a presented screen";
}

namespace {

struct Answered {
    Window window;
    ViewController *root = new ViewController;
    Answered()
    {
        window.resize(420, 640);
        window.setRootViewController(root);
        window.makeKeyAndVisible();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { pressInWindow(&window, key, modifiers); }
};

} // namespace

// An alert or an action sheet takes the keys when it shows; the arrows (or Tab) move between its choices,
// shown with the focus frame, and Return picks the one they rest on, not the preferred one; Escape still
// cancels and Enter with no choice moved to still picks the preferred one.
TEST(KeyboardControls, AlertsAndSheetsPickAnyChoiceByArrowsAndReturn)
{
    const struct {
        const char *name;
        AlertControllerStyle style;
        std::vector<Qt::Key> keys;
        QString picked;
    } cases[] = {
        {"sheet, Down twice", AlertControllerStyle::ActionSheet, {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, "Pictures Folder"},
        {"sheet, Up from nothing is the last", AlertControllerStyle::ActionSheet, {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, "Pictures Folder"},
        {"sheet, Tab then Space", AlertControllerStyle::ActionSheet, {Qt::Key_Tab, Qt::Key_Space}, "Open in Web Browser"},
        {"sheet, round again", AlertControllerStyle::ActionSheet,
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, "Open in Web Browser"},
        {"sheet, Enter alone", AlertControllerStyle::ActionSheet, {Qt::Key_Enter}, "Copy Link"},
        {"sheet, Escape", AlertControllerStyle::ActionSheet, {Qt::Key_Down, Qt::Key_Escape}, "Cancel"},
        {"alert, Right to the second", AlertControllerStyle::Alert, {Qt::Key_Right, Qt::Key_Right, Qt::Key_Return}, "Pictures Folder"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Answered a;
        a.root->view()->setFocus(Qt::OtherFocusReason);
        QString picked;
        auto *alert = new AlertController(QStringLiteral("Open"), QString(), c.style);
        for (const char *title : {"Open in Web Browser", "Pictures Folder", "Copy Link"}) {
            const QString t = QString::fromLatin1(title);
            AlertAction *action = alert->addAction(t, AlertActionStyle::Default, [&picked, t](AlertAction *) { picked = t; });
            if (t == QStringLiteral("Copy Link"))
                alert->setPreferredAction(action);
        }
        alert->addAction(QStringLiteral("Cancel"), AlertActionStyle::Cancel, [&picked](AlertAction *) { picked = QStringLiteral("Cancel"); });
        a.root->presentViewController(alert, false);
        // The kit gives it the keys, with no choice yet chosen.
        ASSERT_EVENTUALLY(QApplication::focusWidget() == alert->view());
        for (Qt::Key key : c.keys) {
            a.press(key);
            if (key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Tab) {
                QWidget *focus = QApplication::focusWidget();
                ASSERT_TRUE(focus && qobject_cast<Button *>(focus) && alert->view()->isAncestorOf(focus));
                EXPECT_TRUE(focusFrameShown(focus)) << "the choice the keys rest on is not drawn focused";
            }
        }
        ASSERT_EVENTUALLY(!picked.isEmpty());
        EXPECT_EQ(picked, c.picked);
    }
}

// The string picker gets the keys from the kit, not by hand: the arrows choose the row, Tab its buttons.
TEST(KeyboardControls, StringPickerTakesTheKeysAndTabWalksItsButtons)
{
    Answered a;
    a.root->view()->setFocus(Qt::OtherFocusReason);
    QString picked;
    bool cancelled = false;
    auto *picker = new views::StringPicker(QStringLiteral("Save into Album"),
                                           {QStringLiteral("[New Album]"), QStringLiteral("Cats"), QStringLiteral("Dogs")}, 0,
                                           [&](int, const QString &row) { picked = row; }, [&] { cancelled = true; });
    a.root->presentViewController(picker, false);
    ASSERT_EVENTUALLY(QApplication::focusWidget() == picker->view());
    a.press(Qt::Key_Down);
    a.press(Qt::Key_Down);
    a.press(Qt::Key_Tab);
    auto *cancel = qobject_cast<Button *>(QApplication::focusWidget());
    ASSERT_TRUE(cancel && picker->view()->isAncestorOf(cancel));
    EXPECT_EQ(cancel->currentTitle(), QStringLiteral("Cancel"));
    a.press(Qt::Key_Tab);
    auto *done = qobject_cast<Button *>(QApplication::focusWidget());
    ASSERT_TRUE(done);
    EXPECT_EQ(done->currentTitle(), QStringLiteral("Done"));
    EXPECT_TRUE(focusFrameShown(done));
    a.press(Qt::Key_Space);
    ASSERT_EVENTUALLY(!picked.isEmpty());
    EXPECT_EQ(picked, QStringLiteral("Dogs"));
    EXPECT_FALSE(cancelled);
}

// The post menu: the arrows and Tab light its items one by one (round again at the ends), drawn with the
// focus frame, and Return runs the lit one; Escape still closes it running nothing.
TEST(KeyboardControls, PostMenuChoosesAnItemByArrowsAndReturn)
{
    const struct {
        const char *name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        QString chosen;
    } cases[] = {
        {"Right twice", {{Qt::Key_Right, {}}, {Qt::Key_Right, {}}, {Qt::Key_Return, {}}}, "Reply"},
        {"Left from nothing is the last", {{Qt::Key_Left, {}}, {Qt::Key_Return, {}}}, "HTML"},
        {"Tab round again", {{Qt::Key_Tab, {}}, {Qt::Key_Tab, {}}, {Qt::Key_Tab, {}}, {Qt::Key_Tab, {}}, {Qt::Key_Space, {}}}, "Quote"},
        {"Shift+Tab", {{Qt::Key_Tab, Qt::ShiftModifier}, {Qt::Key_Tab, Qt::ShiftModifier}, {Qt::Key_Enter, {}}}, "Reply"},
        {"Return on nothing", {{Qt::Key_Return, {}}, {Qt::Key_Escape, {}}}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Answered a;
        QStringList chosen;
        std::vector<views::PopupMenuItemPtr> items;
        for (const char *title : {"Quote", "Reply", "HTML"})
            items.push_back(std::make_shared<views::PopupMenuItem>(QString::fromLatin1(title), QImage(),
                                                                   [&chosen](views::PopupMenuItem *item) { chosen << item->title(); }));
        QPointer<views::PopupMenu> menu = new views::PopupMenu(std::move(items));
        menu->showInView(a.root->view(), QRectF(100, 300, 200, 40), false);
        for (const auto &[key, modifiers] : c.keys) {
            a.press(key, modifiers);
            if (menu && menu->isVisibleMenu() && key != Qt::Key_Return) {
                EXPECT_GE(menu->highlightedIndex(), 0);
            }
        }
        ASSERT_EVENTUALLY(!menu || !menu->isVisibleMenu());
        EXPECT_EQ(chosen.join(','), c.chosen);
    }
}

// What the keys rest on in the menu is drawn: its focus frame, in the lit item's text colour.
TEST(KeyboardControls, PostMenuDrawsTheItemTheKeysRestOn)
{
    Answered a;
    std::vector<views::PopupMenuItemPtr> items;
    for (const char *title : {"Quote", "Reply"})
        items.push_back(std::make_shared<views::PopupMenuItem>(QString::fromLatin1(title), QImage(), nullptr));
    QPointer<views::PopupMenu> menu = new views::PopupMenu(std::move(items));
    menu->setHighlightedTextColor(QColor(255, 200, 0));
    menu->showInView(a.root->view(), QRectF(100, 300, 200, 40), false);
    const QRectF second = menu->itemRects()[1];
    const QRect column(second.toAlignedRect().left() + 3, int(second.center().y()) - 2, 1, 5);
    EXPECT_LT(lumaret::test::shareOfPixelsNear(menu->grab().toImage(), column, QColor(255, 200, 0)), 0.5);
    a.press(Qt::Key_Right);
    a.press(Qt::Key_Right);
    EXPECT_EQ(menu->highlightedIndex(), 1);
    EXPECT_GE(lumaret::test::shareOfPixelsNear(menu->grab().toImage(), column, QColor(255, 200, 0)), 0.8);
    menu->dismissAnimated(false);
}
