// On a real desktop (xdotool's clicks 60 ms apart, the window system's own double-click time and distance),
// the click after one that changed the screen in front lands nowhere: a double click on a button that
// presents a screen does not press the button standing at the same place on it, an alert an answer shows
// during the second click is shown, a triple click on a switch switches once, and a double click in a field
// of text still selects a word.
#include "support/real_desktop.h"
#include "support/test_app.h"

#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/button.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;
using lumaret::test::waitUntil;

namespace {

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
        button->setFrame(QRectF(100, 200, 160, 60));
        button->addAction(ControlEvent::TouchUpInside, [this] {
            ++pressed;
            if (onPress)
                onPress(this);
        });
        field = new QLineEdit(QStringLiteral("hello world"), view());
        field->setGeometry(20, 400, 300, 40);
    }
};

// Counts the window system's releases on the window, and runs `onRelease` with each one's number.
struct Releases : QObject {
    QPointer<QWindow> window;
    int count = 0;
    std::function<void(int)> onRelease;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && event->type() == QEvent::MouseButtonRelease && event->spontaneous()) {
            ++count;
            if (onRelease)
                onRelease(count);
        }
        return false;
    }
};

struct Shown {
    Window window;
    // The first screen: a switch replaces (and deletes) it.
    QPointer<Screen> root = new Screen;
    NavigationController *nav = new NavigationController(root);
    Releases releases;

    Shown()
    {
        setAnimationsEnabled(true);
        window.resize(480, 700);
        window.move(40, 40);
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        releases.window = window.windowHandle();
        // After the window's own watchers: it sees each release first.
        qApp->installEventFilter(&releases);
    }

    // Clicks `times` times at the point, 60 ms apart, and waits until the window has had every release.
    void click(QWidget *w, QPoint at, int times)
    {
        const int before = releases.count;
        ASSERT_TRUE(lumaret::test::pointAt(w, at));
        ASSERT_TRUE(lumaret::test::xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times),
                                            QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")}));
        ASSERT_TRUE(waitUntil([&] { return releases.count >= before + times; }, 20000)) << "the window had " << releases.count - before << " clicks";
        ASSERT_TRUE(waitUntil([&] { return !nav->isTransitioning() && !(root && root->presentedViewController() && root->presentedViewController()->isBeingPresented()); }, 20000));
    }

    Screen *presented() const
    {
        auto *stack = root ? qobject_cast<NavigationController *>(root->presentedViewController()) : nullptr;
        return stack ? static_cast<Screen *>(stack->topViewController()) : nullptr;
    }
};

} // namespace

DESKTOP_TEST(PressGateOnTheDesktop, TheClickAfterOneThatChangedTheScreenLandsNowhere)
{
    {
        SCOPED_TRACE("a double click on a button that presents a screen, with an answer's alert during the second click");
        Shown s;
        QPointer<AlertController> alert;
        s.root->onPress = [&](Screen *from) {
            from->presentViewController(new NavigationController(new Screen), true);
            s.releases.onRelease = [&](int n) {
                // The answer comes while the second click is delivered.
                if (n != 2 || !s.presented())
                    return;
                alert = AlertController::alertControllerWithTitle(QStringLiteral("Not saved"), QStringLiteral("The list was not saved."),
                                                                  AlertControllerStyle::Alert);
                alert->addAction(QStringLiteral("OK"), AlertActionStyle::Cancel);
                s.presented()->presentViewController(alert, true);
            };
        };
        s.click(s.root->button, s.root->button->rect().center(), 2);
        ASSERT_TRUE(s.presented());
        EXPECT_EQ(s.root->pressed, 1);
        EXPECT_EQ(s.presented()->pressed, 0) << "the second click pressed the button of the screen it opened";
        ASSERT_TRUE(alert) << "the answer's alert was dropped";
        EXPECT_TRUE(waitUntil([&] { return alert && alert->isViewVisible() && AlertController::topmost() == alert; }, 20000))
            << "the answer's alert is not shown";
    }
    {
        SCOPED_TRACE("a triple click on a switch");
        Shown s;
        int switches = 0;
        std::function<void(Screen *)> flip = [&](Screen *) {
            ++switches;
            auto *other = new Screen;
            other->onPress = flip;
            s.nav->setViewControllers({other}, false);
        };
        s.root->onPress = flip;
        QWidget *button = s.root->button;
        const QPoint at = button->rect().center();
        s.click(button, at, 3);
        EXPECT_EQ(switches, 1) << "the triple click switched " << switches << " times";
    }
    {
        SCOPED_TRACE("a double click in a field of text");
        Shown s;
        QLineEdit *field = s.root->field;
        const QPoint word(QFontMetrics(field->font()).horizontalAdvance(QStringLiteral("hello wo")) + 6, field->height() / 2);
        s.click(field, word, 2);
        EXPECT_TRUE(waitUntil([&] { return field->selectedText() == QStringLiteral("world"); }, 10000))
            << "selected '" << field->selectedText().toStdString() << "'";
    }
}
