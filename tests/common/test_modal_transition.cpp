// Screens that slide up over a shrinking screen, slide down again on close, and close by a drag down
// when they install it: driven through the kit's presentation, with real animations where timing
// matters.
#include "support/stepped_animation_clock.h"
#include "support/log_capture.h"
#include "support/simulated_pan.h"
#include "support/test_app.h"

#include "common/KVRInteractiveModalViewController.h"
#include "common/WMTModalTransition.h"
#include "platform/foundation/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"

#include <QTest>
#include <gtest/gtest.h>

using lumaret::test::waitUntil;
using ui::GestureRecognizerState;

namespace {

// A media-like screen: it installs the drag and counts its hooks.
class DraggableScreen : public KVRInteractiveModalViewController
{
public:
    // Each hook bumps its own counter, so a test can tell which dismissal hooks ran and how many
    // times: a drag that closes bumps begun and completed, one that springs back bumps begun and
    // cancelled.
    int begun = 0, completed = 0, cancelled = 0;
    // Stays null until viewDidLoad runs; the tests reach it only after presenting the screen,
    // which loads its view, and then feed it simulated pan states.
    ui::PanGestureRecognizer *pan = nullptr;

protected:
    // Keeps the recogniser that installDismissDrag returns, so the tests can drive that same
    // recogniser with simulatePan.
    void viewDidLoad() override { pan = installDismissDrag(); }
    void dismissBeginMethods() override { ++begun; }
    void dismissCompletionMethods() override { ++completed; }
    void dismissCancelMethods() override { ++cancelled; }
};

// An 800 by 600 window with a root controller shown as the screen underneath; a full-screen
// presentation over it is 600 points high, the height the slide offsets and the drag thresholds
// below are worked from.
struct Shell {
    ui::Window window;
    ui::ViewController *root = new ui::ViewController;

    Shell()
    {
        // A solid colour makes the screen underneath visible in the screenshot saved during the
        // mouse drag.
        root->view()->setBackgroundColor(QColor(40, 110, 200));
        window.resize(800, 600);
        window.setRootViewController(root);
        window.makeKeyAndVisible();
    }
};

// Turns real animations on for one test.
struct Animated {
    // Switches real animations on for this object's lifetime; the destructor switches them off
    // again, so the next test starts with animations off, as
    // WithAnimationsOffTheTransitionStillRunsAndEndsAtOnce needs.
    Animated() { ui::setAnimationsEnabled(true); }
    ~Animated() { ui::setAnimationsEnabled(false); }
};

} // namespace

// setModalAnimation puts the transition on workingController(): the navigation controller when the
// screen sits in one, otherwise the screen itself, and that controller also gets the transition as
// its delegate and a full-screen style.
TEST(ModalTransition, TheTransitionGoesToTheControllerThatIsPresented)
{
    // Inside a navigation controller the stack is presented and holds the transition.
    auto *screen = new KVRInteractiveModalViewController;
    auto *nav = new ui::NavigationController(screen);
    // Called after the navigation controller wraps the screen, so workingController() already
    // resolves to nav and the transition goes on nav rather than on the screen.
    screen->setModalAnimation();
    EXPECT_EQ(screen->workingController(), nav);
    WMTModalTransition *t = wmt_modalTransition(nav);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(wmt_modalTransition(screen), nullptr);
    EXPECT_EQ(t->owningController(), nav);
    EXPECT_DOUBLE_EQ(t->duration(), 0.25);
    EXPECT_EQ(nav->transitioningDelegate(), t);
    EXPECT_EQ(nav->modalPresentationStyle(), ui::ModalPresentationStyle::FullScreen);
    EXPECT_NE(dynamic_cast<KVRSlideUpShrinkTransition *>(t), nullptr);
    delete nav;

    // Alone, the screen holds its own.
    KVRInteractiveModalViewController alone;
    alone.setModalAnimation();
    EXPECT_EQ(alone.workingController(), &alone);
    ASSERT_NE(wmt_modalTransition(&alone), nullptr);
    EXPECT_EQ(wmt_modalTransition(&alone)->owningController(), &alone);
    // A default-constructed transition lasts 0.25 seconds, the quarter second the timed test below
    // steps through.
    EXPECT_DOUBLE_EQ(KVRSlideUpShrinkTransition().duration(), 0.25) << "the plain transition lasts a quarter second";
}

// Installing a second transition on the same controller clears the first one's owner and drops the
// controller's reference to it.
TEST(ModalTransition, ASecondTransitionDetachesTheFirst)
{
    ui::ViewController a, b;
    auto first = std::make_shared<KVRSlideUpShrinkTransition>();
    wmt_setModalTransition(&a, first);
    // The transition answers with itself only when the presented controller is its owner; with the
    // roles swapped it answers nullptr.
    EXPECT_EQ(first->animationControllerForPresentedControllerPresentingControllerSourceController(&a, &b, &b), first.get());
    EXPECT_EQ(first->animationControllerForPresentedControllerPresentingControllerSourceController(&b, &a, &a), nullptr)
        << "asked about another controller it answers none";

    auto second = std::make_shared<KVRSlideUpShrinkTransition>(0.5);
    wmt_setModalTransition(&a, second);
    // Once its owner is cleared, the old transition answers nullptr to both the presentation and
    // the dismissal query, so it can no longer drive a itself.
    EXPECT_EQ(first->owningController(), nullptr);
    EXPECT_EQ(first->animationControllerForPresentedControllerPresentingControllerSourceController(&a, &b, &b), nullptr);
    EXPECT_EQ(first->animationControllerForDismissedController(&a), nullptr);
    EXPECT_EQ(wmt_modalTransition(&a), second.get());
    EXPECT_EQ(a.transitioningDelegate(), second.get());
    // Only the local shared_ptr still holds the first transition, so wmt_setModalTransition
    // released the reference it had taken.
    EXPECT_EQ(first.use_count(), 1) << "the controller let go of the old transition";
}

// Sampled on a clock the test moves: on the wall clock a main thread held up longer than the quarter
// second (a busy machine) saw the transition jump from its start to its end.
TEST(ModalTransition, PresentingSlidesUpOverTheShrinkingScreenAndDismissingReversesIt)
{
    Shell shell;
    Animated on;
    // While this clock exists, animation time moves only with clock.advance, so each check below
    // sees a known point in the 250 ms transition.
    lumaret::test::SteppedAnimationClock clock;
    auto *screen = new KVRInteractiveModalViewController;
    auto *nav = new ui::NavigationController(screen);
    screen->setModalAnimation();
    WMTModalTransition *t = wmt_modalTransition(nav);
    ui::View *under = shell.root->view();

    bool presented = false;
    // Presenting with animation starts the transition before the call returns: its presented,
    // presenting and context fields are already set.
    shell.root->presentViewController(nav, true, [&] { presented = true; });
    EXPECT_EQ(t->presentedViewController(), nav);
    EXPECT_EQ(t->presentingViewController(), shell.root);
    EXPECT_FALSE(t->dismissing());
    EXPECT_NE(t->transitionContext(), nullptr);

    // At its start the new screen waits below the window over the full-size screen underneath, and
    // stays there while no time passes, however long the wait.
    lumaret::test::pumpEvents(400);
    // An offset of 600 equals the window height, so the new screen starts fully below the window.
    EXPECT_NEAR(nav->view()->layerTransform().ty, 600, 1);
    EXPECT_NEAR(under->layerTransform().sx, 1.0, 1e-3);
    EXPECT_FALSE(presented);

    // Half-way the new screen is half-way up and the one underneath half-way to 80 %.
    clock.advance(125);
    // At 125 of 250 ms the offset is near 300 and the screen underneath near 0.9, half-way from
    // 1.0 to 0.8; the tolerances leave room for a curve.
    EXPECT_NEAR(nav->view()->layerTransform().ty, 300, 30);
    EXPECT_NEAR(under->layerTransform().sx, 0.9, 0.01);
    EXPECT_NEAR(under->layerTransform().sy, 0.9, 0.01);
    EXPECT_GT(nav->view()->geometry().top(), 0) << "the new screen is drawn below its place";
    EXPECT_FALSE(presented);
    // 125 + 115 = 240 ms, still 10 ms short of the end, so the completion has not run and the
    // scale has not quite reached 0.8.
    clock.advance(115);
    EXPECT_FALSE(presented) << "the transition lasts its quarter second";
    EXPECT_LT(under->layerTransform().sx, 0.81);

    // The last 10 ms reaches 250; ASSERT_EVENTUALLY waits because the completion is delivered
    // through the event loop.
    clock.advance(10);
    ASSERT_EVENTUALLY(presented);
    EXPECT_TRUE(nav->view()->layerTransform().fuzzyEquals(ui::Transform3D::makeTranslation(0, 0, 0)));
    // After presenting, the covered screen is reset to identity; the dismissal then starts it
    // again from 0.8, as the check after dismissViewController shows.
    EXPECT_TRUE(under->layerTransform().isIdentity()) << "the screen underneath is full size again once covered";
    EXPECT_EQ(nav->view()->geometry(), QRect(0, 0, 800, 600));
    // The context, the container and the presented controller are all cleared once the transition
    // ends, so the transition holds none of them between transitions.
    EXPECT_EQ(t->transitionContext(), nullptr);
    EXPECT_EQ(t->transitionContainerView(), nullptr) << "the container is let go after each transition";
    EXPECT_EQ(t->presentedViewController(), nullptr);
    EXPECT_EQ(shell.root->presentedViewController(), nav);

    // A Cancel button's plain dismissal runs the same slide down, without a drag.
    bool dismissed = false;
    // The navigation controller is deleted after the dismissal; the QPointer makes that deletion
    // visible without touching a dangling pointer.
    QPointer<ui::NavigationController> gone(nav);
    nav->dismissViewController(true, [&] { dismissed = true; });
    EXPECT_TRUE(t->dismissing());
    // No drag is in progress, so the dismissal context is not interactive.
    EXPECT_FALSE(t->transitionContext()->isInteractive());
    EXPECT_NEAR(under->layerTransform().sx, 0.8, 1e-3) << "the screen underneath starts from 80 %";
    EXPECT_NEAR(gone->view()->layerTransform().ty, 0, 1);
    clock.advance(125);
    // Checked half-way so the controller is known to still exist while its slide down is being
    // measured.
    ASSERT_TRUE(gone);
    EXPECT_NEAR(gone->view()->layerTransform().ty, 300, 30);
    EXPECT_NEAR(under->layerTransform().sx, 0.9, 0.01) << "the screen underneath grows back half-way";
    EXPECT_FALSE(dismissed);
    clock.advance(115);
    EXPECT_FALSE(dismissed);
    clock.advance(10);
    ASSERT_EVENTUALLY(dismissed);
    EXPECT_TRUE(under->layerTransform().isIdentity());
    EXPECT_EQ(shell.root->presentedViewController(), nullptr);
    EXPECT_TRUE(under->isVisible());
    // Deletion comes later through the event loop, so this waits for it.
    EXPECT_EVENTUALLY(gone.isNull());
}

// Without the Animated guard animations are off: both presentation and dismissal finish,
// completions included, before the calls return.
TEST(ModalTransition, WithAnimationsOffTheTransitionStillRunsAndEndsAtOnce)
{
    Shell shell;
    auto *screen = new KVRInteractiveModalViewController;
    screen->setModalAnimation();
    bool presented = false;
    shell.root->presentViewController(screen, true, [&] { presented = true; });
    EXPECT_TRUE(presented);
    EXPECT_TRUE(shell.root->view()->layerTransform().isIdentity());
    EXPECT_EQ(screen->view()->geometry(), QRect(0, 0, 800, 600));
    bool dismissed = false;
    screen->dismissViewController(true, [&] { dismissed = true; });
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(shell.root->presentedViewController(), nullptr);
}

// A drag released on a 600-point view: the single-precision threshold sits just above one tenth.
TEST(ModalTransition, ADragClosesPastTheThresholdAndSpringsBackShortOfItOrMovingUp)
{
    // Worked on a 600-point view, 61 points is 0.1017 of it and closes, while 60 points is exactly
    // 0.1 and springs back; an upward release velocity springs back even at 400 points; 900 points
    // caps progress at 1.
    struct Case {
        const char *what;
        qreal travel, releaseVelocity;
        bool closes;
    } cases[] = {
        {"61 points at rest", 61, 0, true},
        {"61 points moving down", 61, 200, true},
        {"exactly 60 points", 60, 0, false},
        {"well past, moving up", 400, -30, false},
        {"further than the view is high", 900, 10, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh window and screen for each case, so state left by one case cannot leak into the
        // next.
        Shell shell;
        Animated on;
        auto *screen = new DraggableScreen;
        screen->setModalAnimation();
        bool presented = false;
        shell.root->presentViewController(screen, true, [&] { presented = true; });
        ASSERT_EVENTUALLY(presented);
        ASSERT_EQ(screen->view()->height(), 600);
        WMTModalTransition *t = wmt_modalTransition(screen);

        // A downward Began starts an interactive dismissal at once: the begin hook runs, an
        // interaction controller exists and the transition reports dismissing.
        lumaret::test::simulatePan(screen->pan, {0, 10}, {0, 300}, GestureRecognizerState::Began);
        EXPECT_EQ(screen->begun, 1);
        ASSERT_NE(t->interactionController(), nullptr);
        EXPECT_TRUE(t->dismissing());
        lumaret::test::simulatePan(screen->pan, {0, c.travel}, {0, 300}, GestureRecognizerState::Changed);
        // Progress is travel over view height capped at 1: 61 gives 0.1017, 900 gives 1.
        const double expected = std::min(1.0, c.travel / 600);
        EXPECT_DOUBLE_EQ(t->interactionController()->percentComplete(), expected) << "progress is capped at 1";
        // The top follows progress times height, so 61 points of travel puts the top near 61.
        EXPECT_NEAR(screen->view()->geometry().top(), 600 * expected, 1) << "the screen follows the drag";
        // The scale of the screen underneath runs from 0.8 to 1.0 with progress: 61 points gives
        // about 0.8203, 900 points gives 1.0.
        EXPECT_NEAR(shell.root->view()->layerTransform().sx, 0.8 + 0.2 * expected, 1e-9)
            << "the screen underneath grows with the drag";

        // A closing release deletes the screen, so later checks of its survival go through this
        // guard.
        QPointer<DraggableScreen> guard(screen);
        lumaret::test::simulatePan(screen->pan, {0, c.travel}, {0, c.releaseVelocity}, GestureRecognizerState::Ended);
        // The interaction controller is cleared on release whether the drag closes or springs
        // back.
        EXPECT_EQ(t->interactionController(), nullptr);
        if (c.closes) {
            EXPECT_EQ(screen->completed, 1);
            EXPECT_EQ(screen->cancelled, 0);
            ASSERT_EVENTUALLY(shell.root->presentedViewController() == nullptr);
            EXPECT_TRUE(shell.root->view()->layerTransform().isIdentity());
            EXPECT_EVENTUALLY(guard.isNull());
        } else {
            EXPECT_EQ(screen->completed, 0);
            EXPECT_EQ(screen->cancelled, 1);
            // Waits for the spring back to finish: the screen is back at the top and the
            // transition context has been cleared.
            ASSERT_EVENTUALLY(screen->view()->geometry().top() == 0 && t->transitionContext() == nullptr);
            EXPECT_EQ(shell.root->presentedViewController(), screen) << "the screen stays";
            EXPECT_TRUE(screen->isViewVisible());
            // After springing back the transition is not in a dismissal with a live context.
            EXPECT_FALSE(t->dismissing() && t->transitionContext());

            // And it can be dragged again.
            lumaret::test::simulatePan(screen->pan, {0, 10}, {0, 300}, GestureRecognizerState::Began);
            EXPECT_EQ(screen->begun, 2);
            lumaret::test::simulatePan(screen->pan, {0, 300}, {0, 300}, GestureRecognizerState::Ended);
            EXPECT_EQ(screen->completed, 1);
            EXPECT_EVENTUALLY(shell.root->presentedViewController() == nullptr);
        }
    }
}

// Animations are off here, so the presentation has finished when presentViewController returns.
TEST(ModalTransition, ADragAboveItsStartReportsNoProgressAndADragStartingUpStartsNothing)
{
    Shell shell;
    auto *screen = new DraggableScreen;
    screen->setModalAnimation();
    shell.root->presentViewController(screen, true);
    WMTModalTransition *t = wmt_modalTransition(screen);

    lumaret::test::simulatePan(screen->pan, {0, 5}, {0, 100}, GestureRecognizerState::Began);
    // Dragged 120 points above its start, progress is clamped to 0 and the screen stays at the
    // top.
    lumaret::test::simulatePan(screen->pan, {0, -120}, {0, -100}, GestureRecognizerState::Changed);
    ASSERT_NE(t->interactionController(), nullptr);
    EXPECT_DOUBLE_EQ(t->interactionController()->percentComplete(), 0.0);
    EXPECT_EQ(screen->view()->geometry().top(), 0);
    // A Cancelled state runs the cancel hook and leaves the screen presented.
    lumaret::test::simulatePan(screen->pan, {0, -120}, {0, -100}, GestureRecognizerState::Cancelled);
    EXPECT_EQ(screen->cancelled, 1);
    EXPECT_EQ(shell.root->presentedViewController(), screen);

    // Moving up at the start: the gesture is ended at once, nothing begins and no hook runs.
    lumaret::test::simulatePan(screen->pan, {0, -10}, {0, -300}, GestureRecognizerState::Began);
    EXPECT_EQ(screen->pan->state(), GestureRecognizerState::Possible);
    EXPECT_EQ(t->interactionController(), nullptr);
    EXPECT_EQ(screen->begun, 1);
    EXPECT_EQ(screen->cancelled, 1);
    EXPECT_EQ(screen->completed, 0);
    EXPECT_EQ(shell.root->presentedViewController(), screen);
}

// A cancelled drag writes exactly one log line, which begins with the prefix checked below.
TEST(ModalTransition, AGivenUpDragIsLoggedWithTheFrameworkVersion)
{
    Shell shell;
    auto *screen = new DraggableScreen;
    screen->setModalAnimation();
    shell.root->presentViewController(screen, true);
    // Made after the presentation, so only the lines written by the drag are captured.
    lumaret::test::LogCapture log;
    lumaret::test::simulatePan(screen->pan, {0, 10}, {0, 100}, GestureRecognizerState::Began);
    lumaret::test::simulatePan(screen->pan, {0, 20}, {0, 100}, GestureRecognizerState::Cancelled);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("Foundation: 6.")));
}

// Presented without setModalAnimation: viewDidLoad still installs the recogniser, but with no
// transition the drag runs no hooks and the screen stays at the top.
TEST(ModalTransition, WithoutATransitionADragMovesNothingAndRunsNoHooks)
{
    Shell shell;
    auto *screen = new DraggableScreen;
    shell.root->presentViewController(screen, false);
    lumaret::test::simulatePan(screen->pan, {0, 10}, {0, 300}, GestureRecognizerState::Began);
    lumaret::test::simulatePan(screen->pan, {0, 300}, {0, 300}, GestureRecognizerState::Changed);
    lumaret::test::simulatePan(screen->pan, {0, 300}, {0, 300}, GestureRecognizerState::Ended);
    EXPECT_EQ(screen->begun + screen->completed + screen->cancelled, 0);
    EXPECT_EQ(shell.root->presentedViewController(), screen);
    EXPECT_EQ(screen->view()->geometry().top(), 0);
}

// Real mouse events through the window instead of simulatePan.
TEST(ModalTransition, ARealMouseDragDownClosesTheScreen)
{
    Shell shell;
    Animated on;
    auto *screen = new DraggableScreen;
    screen->setModalAnimation();
    bool presented = false;
    shell.root->presentViewController(screen, true, [&] { presented = true; });
    ASSERT_EVENTUALLY(presented);
    ui::View *v = screen->view();
    v->setBackgroundColor(QColor(240, 240, 240));
    QTest::mousePress(v, Qt::LeftButton, {}, QPoint(200, 100));
    // Press at y 100, then moves at 110 through 380 in 30-point steps with 5 ms between them, so
    // the recogniser sees motion over time; the release is at 400.
    for (int y = 110; y <= 400; y += 30) {
        QTest::qWait(5);
        QTest::mouseMove(v, QPoint(200, y));
    }
    EXPECT_EQ(screen->begun, 1);
    EXPECT_GT(v->geometry().top(), 150) << "the screen follows the mouse";
    // Saved while the screen is part-way down, for looking at after the run.
    shell.window.grab().save(lumaret::test::outputPath(QStringLiteral("modal-transition-drag.png")));
    QTest::mouseRelease(v, Qt::LeftButton, {}, QPoint(200, 400));
    EXPECT_EQ(screen->completed, 1);
    EXPECT_EVENTUALLY(shell.root->presentedViewController() == nullptr);
}
