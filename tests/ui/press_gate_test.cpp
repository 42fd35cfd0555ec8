// A press that changed the screen in front is not followed into the new one: the press that comes after
// it within the window system's double-click time and distance (its double click, its release, and a third
// press as close) is delivered to nothing, whatever stands under it now. A press that changed nothing is
// delivered as ever, and what opens without a press is never held back. The presses come as the window
// system hands them to the window, with their own times.
#include "support/test_app.h"

#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QStyleHints>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

namespace {

const QRectF kButtonFrame(100, 200, 160, 60);

// A screen with one button at the same place on every screen of its kind: a press on it presents another
// screen like it (as "Done" brings a prompt whose button stands where it was), or does what it is given.
class Screen : public ViewController {
public:
    Button *button = nullptr;
    QLineEdit *field = nullptr;
    int pressed = 0;
    std::function<void(Screen *)> onPress;

    void viewDidLoad() override
    {
        view()->setBackgroundColor(Qt::white);
        button = new Button(view());
        button->setTitle(QStringLiteral("Go"), StateNormal);
        button->setFrame(kButtonFrame);
        button->addAction(ControlEvent::TouchUpInside, [this] {
            ++pressed;
            if (onPress)
                onPress(this);
        });
        field = new QLineEdit(QStringLiteral("hello world"), view());
        field->setGeometry(20, 400, 300, 40);
    }
};

struct Shown {
    Window window;
    Screen *root = new Screen;
    NavigationController *nav = new NavigationController(root);
    int time = 100000;

    Shown()
    {
        setAnimationsEnabled(false);
        window.resize(480, 700);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QPoint inWindow(QWidget *w, QPoint at) const { return w->mapTo(&window, at); }
    QPoint buttonCentre() { return inWindow(root->button, root->button->rect().center()); }

    // The window system's report of the left button at `at`, `after` milliseconds after the last one.
    void mouse(QEvent::Type type, QPoint at, int after)
    {
        time += after;
        QWindow *w = window.windowHandle();
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        qt_handleMouseEvent(w, at, w->mapToGlobal(at), held, Qt::LeftButton, type, Qt::NoModifier, time);
    }
    void press(QPoint at, int after) { mouse(QEvent::MouseButtonPress, at, after); }
    void release(QPoint at, int after) { mouse(QEvent::MouseButtonRelease, at, after); }
    void click(QPoint at, int after)
    {
        press(at, after);
        release(at, 20);
    }

    Screen *presented() const
    {
        auto *stack = qobject_cast<NavigationController *>(root->presentedViewController());
        return stack ? static_cast<Screen *>(stack->topViewController()) : nullptr;
    }
};

int doubleClickTime() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }
int doubleClickDistance() { return QGuiApplication::styleHints()->mouseDoubleClickDistance(); }

void presentAnother(Screen *from)
{
    auto *next = new Screen;
    from->presentViewController(new NavigationController(next), areAnimationsEnabled());
}

} // namespace

// The second press of a double click on a button that presented a screen does not press the button that
// now stands there, nor does a third; a press after the double-click time, or further than its distance,
// does.
TEST(PressGate, ThePressAfterOneThatChangedTheScreenInFrontIsDeliveredToNothing)
{
    struct Case {
        const char *name;
        bool animated;
        // The later clicks: milliseconds after the first's release, and how far from it.
        std::vector<std::pair<int, int>> later;
        // How many of them press the button of the screen opened.
        int pressesThere;
    };
    const std::vector<Case> cases = {
        {"a double click", false, {{60, 0}}, 0},
        {"a double click, sliding", true, {{60, 0}}, 0},
        {"a triple click", false, {{60, 0}, {60, 1}}, 0},
        {"a triple click, sliding", true, {{60, 0}, {60, 1}}, 0},
        {"a second click after the double-click time", false, {{doubleClickTime() + 50, 0}}, 1},
        {"a second click further than the double-click distance", false, {{60, doubleClickDistance() + 6}}, 1},
        // The slow second changed nothing: the third is its double click, delivered.
        {"a quick third click after a slow second", false, {{doubleClickTime() + 50, 0}, {60, 0}}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Shown s;
        s.root->onPress = presentAnother;
        const QPoint at = s.buttonCentre();
        setAnimationsEnabled(c.animated);
        s.click(at, 0);
        ASSERT_TRUE(s.presented()) << "the first click presents";
        Screen *opened = s.presented();
        for (const auto &[after, off] : c.later)
            s.click(at + QPoint(off, 0), after);
        ASSERT_EVENTUALLY(!opened->isBeingPresented());
        EXPECT_EQ(s.root->pressed, 1);
        EXPECT_EQ(opened->pressed, c.pressesThere) << "the button that stands where the first was";
        setAnimationsEnabled(false);
    }
}

// A double click in a field of text, which changes nothing in front, selects a word; a double click on a
// button that changes nothing presses it twice.
TEST(PressGate, APressAfterOneThatChangedNothingIsDeliveredAsEver)
{
    Shown s;
    const QFontMetrics metrics(s.root->field->font());
    const QPoint word = s.inWindow(s.root->field, QPoint(metrics.horizontalAdvance(QStringLiteral("hello wo")) + 6, 20));
    s.click(word, 0);
    s.press(word, 60);
    s.release(word, 20);
    EXPECT_EQ(s.root->field->selectedText(), QStringLiteral("world"));

    s.click(s.buttonCentre(), doubleClickTime() + 50);
    s.click(s.buttonCentre(), 60);
    EXPECT_EQ(s.root->pressed, 2);
}

// What opens without a press while the held-back press is down (a timer's or an answer's alert over the
// screen just opened) is shown, and Escape answers it.
TEST(PressGate, WhatOpensByItselfDuringTheHeldBackPressIsShown)
{
    for (const bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "sliding" : "at once");
        Shown s;
        s.root->onPress = presentAnother;
        const QPoint at = s.buttonCentre();
        setAnimationsEnabled(animated);
        s.click(at, 0);
        Screen *opened = s.presented();
        ASSERT_TRUE(opened);
        s.press(at, 60);
        auto *alert = AlertController::alertControllerWithTitle(QStringLiteral("Not saved"), QStringLiteral("The list was not saved."),
                                                                AlertControllerStyle::Alert);
        alert->addAction(QStringLiteral("OK"), AlertActionStyle::Cancel);
        QPointer<AlertController> shown(alert);
        opened->presentViewController(alert, animated);
        s.release(at, 20);
        ASSERT_TRUE(shown) << "the alert was dropped";
        EXPECT_EVENTUALLY(shown->isViewVisible() && !shown->isBeingPresented());
        EXPECT_EQ(AlertController::topmost(), shown.data());
        EXPECT_EQ(opened->pressed, 0);
        setAnimationsEnabled(false);
    }
}

// A triple click on a switch that puts one screen in the other's place switches once.
TEST(PressGate, ATripleClickOnASwitchSwitchesOnce)
{
    Shown s;
    int switches = 0;
    const auto flip = [&](Screen *from) {
        ++switches;
        auto *other = new Screen;
        other->onPress = from->onPress;
        s.nav->setViewControllers({other}, false);
    };
    s.root->onPress = flip;
    const QPoint at = s.buttonCentre();
    s.click(at, 0);
    s.click(at, 60);
    s.click(at, 60);
    EXPECT_EQ(switches, 1);
    s.click(at, doubleClickTime() + 50);
    EXPECT_EQ(switches, 2) << "a click of its own switches again";
}
