// Appearance callbacks arrive in the toolkit's order from every container: window, navigation
// stack, tab bar and modal presentation.
#include "support/test_app.h"

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

namespace {

using Log = std::vector<std::string>;

// Wraps any controller type and appends "name.event" to a shared Log on view load and on each
// appearance callback, so a test can compare the whole order against one list. Each appearance
// override calls Base first, so an entry lands after the base class has handled the event.
template <class Base> class Recording : public Base {
public:
    Recording(std::string name, Log *log)
        : m_name(std::move(name))
        , m_log(log)
    {
        // The title is the name, so the navigation bar's title label and the window title read
        // back the same string the log uses.
        Base::setTitle(QString::fromStdString(m_name));
    }

protected:
    // A controller's view loads at most once, so a second ".load" entry for the same name would
    // mean a reload.
    void viewDidLoad() override { m_log->push_back(m_name + ".load"); }
    void viewWillAppear(bool a) override { Base::viewWillAppear(a); m_log->push_back(m_name + ".willAppear"); }
    void viewDidAppear(bool a) override { Base::viewDidAppear(a); m_log->push_back(m_name + ".didAppear"); }
    void viewWillDisappear(bool a) override { Base::viewWillDisappear(a); m_log->push_back(m_name + ".willDisappear"); }
    void viewDidDisappear(bool a) override { Base::viewDidDisappear(a); m_log->push_back(m_name + ".didDisappear"); }

    std::string m_name;
    // Not owned: it points at a Log that must outlive the controller, either App::log or a test's
    // local one. FirstRun passes it on to the screen it creates.
    Log *m_log;
};

using Screen = Recording<ViewController>;

// A recording tab bar controller with the same constructor, so "tabs" entries can interleave with
// its children's.
class Shell : public Recording<TabBarController> {
public:
    using Recording::Recording;
};

// Two tabs, each a navigation stack: A is the first tab's root and C the second's. The window is
// shown in the constructor, so the log already holds the startup sequence when a test begins. log
// is declared first because the controllers below store its address.
struct App {
    Log log;
    Window window;
    Shell *tabs = new Shell("tabs", &log);
    Screen *a = new Screen("A", &log);
    Screen *c = new Screen("C", &log);
    NavigationController *nav1 = new NavigationController(a);
    NavigationController *nav2 = new NavigationController(c);

    App()
    {
        tabs->setViewControllers({nav1, nav2});
        window.resize(400, 700);
        window.setRootViewController(tabs);
        window.makeKeyAndVisible();
    }
    // Returns everything logged so far and empties the log, so each check sees only the events
    // since the previous take. Tests call it once after setup to drop the startup entries.
    Log take() { return std::exchange(log, {}); }
};

} // namespace

TEST(Lifecycle, WindowShowsTheSelectedTabsTopControllerOutsideInForWillAndInsideOutForDid)
{
    App app;
    // Will callbacks run outside-in (tabs before A) and did callbacks inside-out (A before tabs).
    // The child's view loads before the container's.
    EXPECT_EQ(app.take(), (Log{"A.load", "tabs.load", "tabs.willAppear", "A.willAppear", "A.didAppear", "tabs.didAppear"}));
    EXPECT_TRUE(app.a->isViewVisible());
    EXPECT_FALSE(app.c->isViewLoaded()) << "a tab never shown loads no view";
    EXPECT_EQ(app.a->view()->window(), &app.window);
}

TEST(Lifecycle, PushAndPopPairTheCallbacksAndFreeThePoppedController)
{
    App app;
    app.take();
    auto *b = new Screen("B", &app.log);
    app.nav1->pushViewController(b, true);
    // The new controller loads first, then each pair runs old before new: willDisappear,
    // willAppear, didDisappear, didAppear.
    EXPECT_EQ(app.take(), (Log{"B.load", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"}));
    EXPECT_EQ(app.nav1->topViewController(), b);
    EXPECT_EQ(b->navigationController(), app.nav1);
    EXPECT_EQ(app.nav1->navigationBar()->titleLabel()->text(), QStringLiteral("B"));
    EXPECT_FALSE(app.nav1->navigationBar()->backButton()->isHidden());
    EXPECT_TRUE(b->view()->isVisible());
    EXPECT_FALSE(app.a->view()->isVisible());

    // The back button pops, as a user would.
    QPointer<ViewController> gone(b);
    // A click on the back button, not a direct pop, so the bar's own wiring is tested too.
    QTest::mouseClick(app.nav1->navigationBar()->backButton(), Qt::LeftButton);
    EXPECT_EQ(app.take(), (Log{"B.willDisappear", "A.willAppear", "B.didDisappear", "A.didAppear"}));
    EXPECT_EQ(app.nav1->viewControllers(), std::vector<ViewController *>{app.a});
    // The check polls, so a free that is deferred to the event loop still passes.
    EXPECT_TRUE(lumaret::test::waitUntil([&] { return gone.isNull(); })) << "a popped controller nobody kept is freed";
}

TEST(Lifecycle, PopToRootSkipsTheControllersInBetween)
{
    App app;
    auto *b = new Screen("B", &app.log);
    auto *d = new Screen("D", &app.log);
    app.nav1->pushViewController(b, false);
    app.nav1->pushViewController(d, false);
    app.take();
    // Both b and d come back, in stack order, but only the top one, D, gets callbacks. B was never
    // on screen after D covered it.
    const auto popped = app.nav1->popToRootViewController(true);
    EXPECT_EQ(popped, (std::vector<ViewController *>{b, d}));
    EXPECT_EQ(app.take(), (Log{"D.willDisappear", "A.willAppear", "D.didDisappear", "A.didAppear"}));
    // With only the root left, a pop returns nullptr and the stack is unchanged.
    EXPECT_EQ(app.nav1->popViewController(true), nullptr) << "the root is never popped";
}

TEST(Lifecycle, PushOntoAHiddenTabLoadsNothingUntilTheTabIsSelected)
{
    App app;
    app.take();
    auto *e = new Screen("E", &app.log);
    app.nav2->pushViewController(e, false);
    // nav2 is not on screen, so pushing E loads and shows nothing.
    EXPECT_EQ(app.take(), Log{});
    EXPECT_EQ(app.nav2->topViewController(), e);

    // A click on the second tab switches.
    QTest::mouseClick(app.tabs->tabBar(), Qt::LeftButton, {}, app.tabs->tabBar()->rectForItem(1).center().toPoint());
    EXPECT_EQ(app.tabs->selectedIndex(), 1);
    EXPECT_EQ(app.take(), (Log{"A.willDisappear", "E.load", "E.willAppear", "A.didDisappear", "E.didAppear"}));

    // Clicking the selected tab again takes its stack back to the root.
    QTest::mouseClick(app.tabs->tabBar(), Qt::LeftButton, {}, app.tabs->tabBar()->rectForItem(1).center().toPoint());
    EXPECT_EQ(app.nav2->topViewController(), app.c);
    // C loads only now: it was under E the whole time, so it had never been shown.
    EXPECT_EQ(app.take(), (Log{"C.load", "E.willDisappear", "C.willAppear", "E.didDisappear", "C.didAppear"}));
}

TEST(Lifecycle, FullScreenPresentationCoversThePresenterAndDismissalBringsItBack)
{
    App app;
    app.take();
    auto *modal = new Screen("M", &app.log);
    bool presented = false;
    // The modal is animated, yet the next line expects the completion to have run by the time the
    // call returns.
    app.a->presentViewController(modal, true, [&] { presented = true; });
    EXPECT_TRUE(presented);
    // A full-screen modal hides the presenter's whole chain, so tabs and A both disappear, with
    // the container outside the child as at startup.
    EXPECT_EQ(app.take(), (Log{"M.load", "tabs.willDisappear", "A.willDisappear", "M.willAppear", "A.didDisappear",
                               "tabs.didDisappear", "M.didAppear"}));
    // The chain: the outermost container presents, and every controller in it sees the screen.
    EXPECT_EQ(app.a->presentedViewController(), modal);
    EXPECT_EQ(app.tabs->presentedViewController(), modal);
    // Presenting from A is handed up: the presenter is tabs, the outermost container.
    EXPECT_EQ(modal->presentingViewController(), app.tabs);
    EXPECT_EQ(modal->view()->window(), &app.window);
    EXPECT_EQ(modal->view()->frame().size(), QSizeF(app.window.size()));

    // Presenting again while something is presented is refused, and the refused screen, which nothing
    // owns, is freed: it would otherwise live unseen until the end.
    QPointer<ViewController> second = new Screen("S", &app.log);
    bool refusedCompleted = false;
    // Refused because tabs already presents the modal. The completion never runs.
    app.c->presentViewController(second, false, [&] { refusedCompleted = true; });
    EXPECT_FALSE(refusedCompleted);
    EXPECT_EQ(app.tabs->presentedViewController(), modal);
    EXPECT_TRUE(lumaret::test::waitUntil([&] { return second.isNull(); }));
    // One with an owner of its own is the owner's to free.
    QObject owner;
    QPointer<ViewController> owned = new Screen("O", &app.log);
    owned->setParent(&owner);
    app.c->presentViewController(owned, false);
    // Events are pumped first, so a deferred free would have run before the next line checks that
    // the owned screen is still there.
    lumaret::test::pumpEvents(50);
    EXPECT_FALSE(owned.isNull());
    app.take();

    bool dismissed = false;
    QPointer<ViewController> gone(modal);
    // The completion runs after the presenter has cleared its presented controller.
    modal->dismissViewController(true, [&] {
        dismissed = true;
        // By the completion the presenter is free to present again.
        EXPECT_EQ(app.tabs->presentedViewController(), nullptr);
    });
    EXPECT_TRUE(dismissed);
    // The same pairs as at presentation, with the roles swapped.
    EXPECT_EQ(app.take(), (Log{"M.willDisappear", "tabs.willAppear", "A.willAppear", "M.didDisappear", "A.didAppear",
                               "tabs.didAppear"}));
    EXPECT_TRUE(lumaret::test::waitUntil([&] { return gone.isNull(); }));
}

TEST(Lifecycle, AFormSheetLeavesThePresenterOnScreenAndNestedPresentationsDismissTogether)
{
    App app;
    app.take();
    auto *sheetRoot = new Screen("F", &app.log);
    auto *sheet = new NavigationController(sheetRoot);
    sheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    // A form sheet leaves its presenter on screen, so neither tabs nor A disappear; only F's own
    // entries appear.
    app.tabs->presentViewController(sheet, false);
    EXPECT_EQ(app.take(), (Log{"F.load", "F.willAppear", "F.didAppear"}));
    EXPECT_TRUE(app.a->isViewVisible());
    // The sheet is narrower than the window, which is why the presenter still shows beside it.
    EXPECT_LT(sheet->view()->frame().width(), app.window.width());

    // The sheet's content presents on top; dismissing from the bottom of the chain closes both.
    auto *top = new Screen("T", &app.log);
    sheetRoot->presentViewController(top, false);
    EXPECT_EQ(sheet->presentedViewController(), top);
    // As with tabs, presenting from the sheet's content is handed up to the sheet, its outermost
    // container.
    EXPECT_EQ(top->presentingViewController(), sheet);
    app.take();
    // Dismissing at the bottom of the chain closes every presentation above it, here both the
    // sheet and T.
    app.tabs->dismissViewController(false);
    // F went off screen when T covered it, so only T disappears now.
    EXPECT_EQ(app.take(), (Log{"T.willDisappear", "T.didDisappear"}));
    EXPECT_EQ(app.tabs->presentedViewController(), nullptr);
}

TEST(Lifecycle, AContainerMayPresentFromItsOwnViewDidAppear)
{
    // The first-run sequence of the shell presents from viewDidAppear; its children are on screen by then.
    Log log;
    // A shell that presents a screen from its own viewDidAppear on first run.
    struct FirstRun : public Shell {
        using Shell::Shell;
        Screen *modal = nullptr;
        void viewDidAppear(bool a) override
        {
            Shell::viewDidAppear(a);
            // The guard stops a second presentation when the shell appears again after the screen
            // goes.
            if (!modal) {
                modal = new Screen("EULA", m_log);
                presentViewController(modal, true);
            }
        }
    };
    Window window;
    auto *tabs = new FirstRun("tabs", &log);
    auto *a = new Screen("A", &log);
    tabs->setViewControllers({new NavigationController(a)});
    window.setRootViewController(tabs);
    window.makeKeyAndVisible();
    // The startup sequence completes in full before the presentation begins, so the children are
    // on screen when it starts.
    EXPECT_EQ(log, (Log{"A.load", "tabs.load", "tabs.willAppear", "A.willAppear", "A.didAppear", "tabs.didAppear",
                        "EULA.load", "tabs.willDisappear", "A.willDisappear", "EULA.willAppear", "A.didDisappear",
                        "tabs.didDisappear", "EULA.didAppear"}));
    EXPECT_EQ(tabs->presentedViewController(), tabs->modal);
}

TEST(Lifecycle, AControllerPushedWithHiddenBottomBarTakesTheTabBarsRoom)
{
    App app;
    auto *full = new Screen("F", &app.log);
    // Pushing this controller hides the tab bar. The two checks below show that its stack then
    // fills the window's full height.
    full->setHidesBottomBarWhenPushed(true);
    app.nav1->pushViewController(full, false);
    EXPECT_FALSE(app.tabs->tabBar()->isVisible());
    EXPECT_EQ(app.nav1->view()->frame().height(), app.window.height());
    app.nav1->pushViewController(new Screen("G", &app.log), false);
    // G does not set the flag itself; the bar stays hidden while F is anywhere on the stack.
    EXPECT_FALSE(app.tabs->tabBar()->isVisible()) << "controllers above it keep the bar hidden";
    app.nav1->popToRootViewController(false);
    EXPECT_TRUE(app.tabs->tabBar()->isVisible());
    // With the bar back, the stack's height shrinks again by the bar's height.
    EXPECT_EQ(app.nav1->view()->frame().height(), app.window.height() - TabBar::Height);
}

// The window's title names the screen in front, also when a sheet over it goes: a sheet leaves its
// presenter on screen, so the presenter does not appear again, yet it is in front once more.
TEST(Lifecycle, TheWindowTitleFollowsTheScreenInFrontWhenASheetOverItGoes)
{
    App app;
    app.window.resize(900, 800);
    // The window title is the front screen's name followed by a separator and the application's
    // display name.
    const QString suffix = QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    auto titled = [&](const QString &title) {
        // Polls with a larger limit than the other waits, because the sheets animate.
        return lumaret::test::waitUntil([&] { return app.window.windowTitle() == title + suffix; }, 10000);
    };
    auto *thread = new Screen("Thread", &app.log);
    app.nav1->pushViewController(thread, false);
    ASSERT_TRUE(titled(QStringLiteral("Thread"))) << app.window.windowTitle().toStdString();

    // The form over the thread, the captcha over the form: sheets, shown and closed with their animations.
    auto *form = new Screen("Reply", &app.log);
    auto *formSheet = new NavigationController(form);
    formSheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    thread->presentViewController(formSheet, true);
    ASSERT_TRUE(titled(QStringLiteral("Reply"))) << app.window.windowTitle().toStdString();
    auto *captcha = new Screen("Captcha", &app.log);
    auto *captchaSheet = new NavigationController(captcha);
    captchaSheet->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    form->presentViewController(captchaSheet, true);
    ASSERT_TRUE(titled(QStringLiteral("Captcha"))) << app.window.windowTitle().toStdString();

    bool closed = false;
    captcha->dismissViewController(true, [&] { closed = true; });
    // Dismissals are animated here, so the test waits for the completion before reading the title.
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return closed; }));
    // Reply never disappeared under the captcha sheet, yet it is the screen in front again and its
    // name must return to the title.
    EXPECT_TRUE(titled(QStringLiteral("Reply"))) << "over the form: " << app.window.windowTitle().toStdString();

    closed = false;
    form->dismissViewController(true, [&] { closed = true; });
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return closed; }));
    EXPECT_TRUE(titled(QStringLiteral("Thread"))) << "over the thread: " << app.window.windowTitle().toStdString();
}
