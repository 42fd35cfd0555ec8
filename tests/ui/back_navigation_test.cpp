// Going back from the keyboard and the mouse, as on a desktop: Esc, Alt+Left and the mouse's back button
// step back through the navigation stack the user sees, and only that one.
#include "support/test_app.h"

#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace ui;

namespace {

ViewController *screen(const QString &title)
{
    auto *vc = new ViewController;
    vc->setTitle(title);
    return vc;
}

// Two tabs, each with its own navigation stack rooted at "Boards" or "Settings". The tests expect
// the boards tab to be on screen until setSelectedIndex(1) is called.
struct Shell {
    Window window;
    TabBarController *tabs = new TabBarController;
    NavigationController *boards = new NavigationController(screen("Boards"));
    NavigationController *settings = new NavigationController(screen("Settings"));

    Shell()
    {
        tabs->setViewControllers({boards, settings});
        window.resize(400, 700);
        window.setRootViewController(tabs);
        window.makeKeyAndVisible();
        window.activateWindow();
    }

    void push(NavigationController *nav, const QString &title)
    {
        // Pushing without animation means the stack has already changed when push returns, so only
        // showing and activation need waiting for.
        ViewController *pushed = screen(title);
        nav->pushViewController(pushed, false);
        // Keys go to the active window; a screen pushed in the tab on screen shows there.
        ASSERT_EVENTUALLY(window.isActiveWindow() && (tabs->selectedViewController() != nav || pushed->isViewVisible()));
    }

    // Waits for a running pop to finish.
    void settle(NavigationController *nav)
    {
        // This is also called after an Esc that should do nothing, so any pop it started anyway
        // has finished before the counts are checked.
        ASSERT_EVENTUALLY(!nav->isTransitioning());
    }
};

} // namespace

TEST(BackNavigation, EscAltLeftAndTheMouseBackButtonPopTheStackOnScreen)
{
    // Boards ends up as Boards, Board, Thread, Replies; Settings ends up as Settings, Filters.
    // Each back step below should remove one screen from the boards stack only.
    Shell s;
    s.push(s.boards, "Board");
    s.push(s.boards, "Thread");
    s.push(s.boards, "Replies");
    s.push(s.settings, "Filters");

    QTest::keyClick(&s.window, Qt::Key_Escape);
    s.settle(s.boards);
    EXPECT_EQ(s.boards->topViewController()->title(), "Thread");
    EXPECT_EQ(s.settings->viewControllers().size(), 2u) << "the hidden tab's stack stays as it was";

    QTest::keyClick(&s.window, Qt::Key_Left, Qt::AltModifier);
    s.settle(s.boards);
    EXPECT_EQ(s.boards->topViewController()->title(), "Board");

    // The back button goes to the top screen's content view rather than the window, so this checks
    // that a mouse event from inside the screen is also seen.
    QWidget *content = s.boards->topViewController()->view();
    QTest::mousePress(content, Qt::BackButton, {}, content->rect().center());
    QTest::mouseRelease(content, Qt::BackButton, {}, content->rect().center());
    s.settle(s.boards);
    EXPECT_EQ(s.boards->topViewController()->title(), "Boards");

    // At the root there is nothing to go back to.
    QTest::keyClick(&s.window, Qt::Key_Escape);
    s.settle(s.boards);
    EXPECT_EQ(s.boards->viewControllers().size(), 1u);
    EXPECT_EQ(s.tabs->selectedViewController(), s.boards);

    // With the settings tab on screen, its stack of two is the one the next Esc pops.
    s.tabs->setSelectedIndex(1);
    QTest::keyClick(&s.window, Qt::Key_Escape);
    s.settle(s.settings);
    EXPECT_EQ(s.settings->viewControllers().size(), 1u) << "the tab on screen goes back";
}

TEST(BackNavigation, EscInATextFieldFirstLeavesTheField)
{
    Shell s;
    s.push(s.boards, "Catalogue");
    // The field sits in the pushed "Catalogue" screen, so popping that screen would make the stack
    // size 1.
    auto *field = new QLineEdit(s.boards->topViewController()->view());
    field->show();
    field->setFocus();
    QTest::keyClicks(field, "desk");
    ASSERT_TRUE(field->hasFocus());

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->text(), "desk");
    EXPECT_EQ(s.boards->viewControllers().size(), 2u) << "the first Esc only leaves the field";

    // The second Esc goes to the window, because the field no longer has focus.
    QTest::keyClick(&s.window, Qt::Key_Escape);
    s.settle(s.boards);
    EXPECT_EQ(s.boards->viewControllers().size(), 1u);
}

// On a presented screen with nothing to go back to, Esc in a one-line field is its Cancel at once, as in a
// dialog; in writing of several lines the first Esc only leaves the field, keeping the text, and the next
// one cancels.
TEST(BackNavigation, EscInAPresentedScreensFieldCancelsItButWritingIsLeftFirst)
{
    // One shell serves both passes. Each pass presents and dismisses its own form, so the second
    // pass starts where the first began.
    Shell s;
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "several lines" : "one line");
        ViewController *form = screen("Form");
        int cancelled = 0;
        // The handler both counts and dismisses. The checks on cancelled and
        // presentedViewController below rely on both.
        auto *cancel = new BarButtonItem(QStringLiteral("Cancel"), BarButtonItemStyle::Plain,
                                         [&](BarButtonItem *) { ++cancelled; s.tabs->dismissViewController(false); }, form);
        // The Cancel role marks this item as the one Esc is expected to press.
        cancel->setRole(BarButtonItemRole::Cancel);
        form->navigationItem()->setLeftBarButtonItem(cancel);
        s.tabs->presentViewController(new NavigationController(form), false);
        ASSERT_EVENTUALLY(s.window.isActiveWindow() && form->isViewVisible());
        // The cast gives the conditional operator a common type for its two different editor
        // classes.
        QWidget *field = writing ? static_cast<QWidget *>(new QPlainTextEdit(form->view())) : new QLineEdit(form->view());
        field->show();
        field->setFocus();
        QTest::keyClicks(field, "tv");
        ASSERT_TRUE(field->hasFocus());

        QTest::keyClick(field, Qt::Key_Escape);
        if (writing) {
            EXPECT_EQ(cancelled, 0) << "a stray Esc threw the writing away";
            EXPECT_FALSE(field->hasFocus());
            EXPECT_EQ(static_cast<QPlainTextEdit *>(field)->toPlainText(), "tv");
            ASSERT_TRUE(QApplication::focusWidget());
            // Focus has moved off the text editor, so the second Esc is sent to whichever widget
            // now holds focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        }
        EXPECT_EQ(cancelled, 1);
        EXPECT_EQ(s.tabs->presentedViewController(), nullptr);
        // The next pass presents on top of the boards screen, so wait until it shows again.
        ASSERT_EVENTUALLY(s.boards->topViewController()->isViewVisible());
    }
}

TEST(BackNavigation, AScreenPresentedOnTopKeepsTheStackBeneathAndAHiddenBackButtonMeansNoBack)
{
    Shell s;
    s.push(s.boards, "Thread");
    auto *form = new NavigationController(screen("Form"));
    s.tabs->presentViewController(form, false);
    ASSERT_EVENTUALLY(form->isViewVisible());

    // The form's own stack holds only its root. Esc should neither pop the Thread screen beneath
    // nor dismiss the form.
    QTest::keyClick(&s.window, Qt::Key_Escape);
    s.settle(s.boards);
    EXPECT_EQ(s.boards->viewControllers().size(), 2u) << "the screen beneath the form stays";
    EXPECT_EQ(s.tabs->presentedViewController(), form);

    // With two screens in the presented stack, Esc pops the form's stack and not the boards stack.
    form->pushViewController(screen("Field"), false);
    QTest::keyClick(&s.window, Qt::Key_Escape);
    s.settle(form);
    EXPECT_EQ(form->viewControllers().size(), 1u) << "the presented stack goes back";
    s.tabs->dismissViewController(false);
    ASSERT_EVENTUALLY(s.boards->topViewController()->isViewVisible());

    // Thread stays on top with a hidden back button, so an Esc here should leave the boards stack
    // at two screens.
    s.boards->topViewController()->navigationItem()->setHidesBackButton(true);
    QTest::keyClick(&s.window, Qt::Key_Escape);
    s.settle(s.boards);
    EXPECT_EQ(s.boards->viewControllers().size(), 2u) << "a screen without a back button is not left this way";
}
