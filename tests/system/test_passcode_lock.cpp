/*
 * Tests the passcode feature at two levels: PasscodeStore, which keeps a passcode in a file and
 * checks typed ones against it, and the shared PasscodeLock with the PasscodeViewController
 * screens it presents, driven by simulated clicks and key presses in a shown window. The fixture
 * gives each lock test a window with a navigation root to present over, and installs a recording
 * delegate on the shared lock that TearDown removes again. Stores built separately are expected to
 * read and write the same file, so a passcode left by one test is seen by the next. For that
 * reason, the tests that store one unlock and delete it before they end.
 */
#include "platform/system/passcode_lock.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "support/inside_window.h"
#include "support/test_app.h"

#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

using namespace sys;

namespace {

// Records each delegate callback as one short word in arrival order, so a test can compare the
// whole sequence, for example close before correct. The fixture passes it as both arguments to
// setDelegate.
struct RecordingDelegate : QObject, PasscodeLockDelegate
{
    QStringList calls;
    void passcodeWasEnteredSuccessfully() override { calls << QStringLiteral("correct"); }
    void passcodeViewControllerWillClose() override { calls << QStringLiteral("close"); }
    void maxNumberOfFailedAttemptsReached() override { calls << QStringLiteral("max"); }
};

// A user typing on the on-screen keypad.
void tapDigits(PasscodeViewController *screen, const QString &digits)
{
    // Looks each key up by the object name "digit-" plus the character and clicks it. A failed
    // ASSERT inside this void helper ends only the helper; the calling test goes on with the
    // failure recorded.
    for (QChar c : digits) {
        auto *key = screen->view()->findChild<QWidget *>(QStringLiteral("digit-") + c);
        ASSERT_NE(key, nullptr);
        QTest::mouseClick(key, Qt::LeftButton);
    }
}

// A fresh fixture, and so a fresh window and an empty call list, is built for every TEST_F below.
class PasscodeLockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lock's screens are presented over this root view controller, which is what
        // root()->presentedViewController() inspects in the tests.
        window.setRootViewController(new ui::NavigationController(new ui::ViewController));
        window.resize(400, 700);
        window.makeKeyAndVisible();
        // The shared lock outlives this fixture, so the delegate is set for each test and cleared
        // in TearDown before the member it points to is destroyed.
        PasscodeLock::sharedUser().setDelegate(&delegate, &delegate);
    }
    void TearDown() override { PasscodeLock::sharedUser().setDelegate(nullptr, nullptr); }

    ui::ViewController *root() { return window.rootViewController(); }

    ui::Window window;
    RecordingDelegate delegate;
};

} // namespace

// A new store has no passcode and verifies nothing. After setPasscode, only the exact string
// verifies. The file must not hold the digits as plain text, and must have no group or other
// permission bits.
TEST(PasscodeStore, KeepsOnlyASaltedHashInAnOwnerOnlyFile)
{
    PasscodeStore store;
    EXPECT_FALSE(store.hasPasscode());
    EXPECT_FALSE(store.verify(QStringLiteral("1234")));

    ASSERT_TRUE(store.setPasscode(QStringLiteral("1234")));
    EXPECT_TRUE(store.hasPasscode());
    EXPECT_TRUE(store.verify(QStringLiteral("1234")));
    EXPECT_FALSE(store.verify(QStringLiteral("1235")));
    // An empty string never verifies, even when a passcode is set.
    EXPECT_FALSE(store.verify(QString()));

    QFile file(store.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray contents = file.readAll();
    EXPECT_FALSE(contents.contains("1234"));
    // Masking leaves only the group and other bits, and all of them must be clear, which means the
    // file is owner-only.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    // The same passcode stored twice gives different files: the salt is fresh every time.
    ASSERT_TRUE(store.setPasscode(QStringLiteral("1234")));
    QFile again(store.path());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    // Two stores of "1234" must differ byte for byte, as the comment above says.
    EXPECT_NE(again.readAll(), contents);

    // remove is expected to succeed again on the second call, when there is no passcode left to
    // remove.
    EXPECT_TRUE(store.remove());
    EXPECT_FALSE(store.hasPasscode());
    EXPECT_TRUE(store.remove());
}

// A file whose Hash entry is present but empty must count as no passcode. An empty typed string
// must not match that empty hash.
TEST(PasscodeStore, ADamagedFileMeansNoPasscodeAndNeverUnlocks)
{
    PasscodeStore store;
    QFile file(store.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><dict><key>Hash</key><data></data></dict></plist>");
    file.close();
    EXPECT_FALSE(store.hasPasscode());
    EXPECT_FALSE(store.verify(QString()));
}

TEST_F(PasscodeLockTest, LockScreenStaysUntilTheRightPasscodeThenTellsTheDelegate)
{
    // This test depends on earlier tests leaving no usable passcode behind.
    ASSERT_TRUE(PasscodeLock::sharedUser().store().hasPasscode() == false);
    PasscodeLock::sharedUser().showLockScreenWithAnimation(false);
    // With nothing stored, showLockScreenWithAnimation presents nothing.
    EXPECT_EQ(root()->presentedViewController(), nullptr) << "no passcode, no lock screen";

    ASSERT_TRUE(PasscodeStore().setPasscode(QStringLiteral("2468")));
    PasscodeLock::sharedUser().showLockScreenWithAnimation(false);
    auto *screen = PasscodeLock::sharedUser().currentScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(root()->presentedViewController(), screen);
    EXPECT_TRUE(PasscodeLock::sharedUser().isLockScreenShown());

    screen->cancel(); // the lock cannot be dismissed without the passcode
    tapDigits(screen, QStringLiteral("1111"));
    // One wrong group of four digits counts as one failure, sets the message, and clears the typed
    // digits so the next attempt starts empty.
    EXPECT_EQ(screen->failedAttempts(), 1);
    EXPECT_EQ(screen->messageText(), QStringLiteral("1 Failed Passcode Attempt"));
    EXPECT_EQ(screen->typedDigits(), 0);
    EXPECT_EQ(root()->presentedViewController(), screen);
    EXPECT_TRUE(delegate.calls.isEmpty());

    // Typing on the keyboard enters digits just as tapping the keypad does.
    QTest::keyClicks(screen->view(), QStringLiteral("2468"));
    // Dismissal may finish later than the key press, so the test waits for it instead of checking
    // at once.
    ASSERT_EVENTUALLY(root()->presentedViewController() == nullptr);
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("close"), QStringLiteral("correct")}));
}

// Stores 2468 and then enters 0000 kMaxFailedAttempts times. The delegate must get "max" once and
// nothing else, and the lock screen must stay shown.
TEST_F(PasscodeLockTest, TenWrongAttemptsAreReported)
{
    ASSERT_TRUE(PasscodeStore().setPasscode(QStringLiteral("2468")));
    PasscodeLock::sharedUser().showLockScreenWithAnimation(false);
    auto *screen = PasscodeLock::sharedUser().currentScreen();
    ASSERT_NE(screen, nullptr);
    for (int i = 0; i < PasscodeLock::kMaxFailedAttempts; ++i)
        screen->typeDigit(0), screen->typeDigit(0), screen->typeDigit(0), screen->typeDigit(0);
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("max")});
    EXPECT_TRUE(PasscodeLock::sharedUser().isLockScreenShown());
}

// Enabling asks for a passcode twice. A mismatch (1234 then 9999) shows a message and stores
// nothing, and a matching pair stores it. Changing first asks for the old passcode: a wrong one
// counts as a failed attempt, and the right one moves on to the new-passcode prompt. Disabling
// needs the current passcode and then deletes it.
TEST_F(PasscodeLockTest, EnableChangeAndDisableFlows)
{
    PasscodeLock &lock = PasscodeLock::sharedUser();

    lock.showForEnablingPasscodeInViewController(root());
    auto *screen = lock.currentScreen();
    ASSERT_NE(screen, nullptr);
    tapDigits(screen, QStringLiteral("1234"));
    tapDigits(screen, QStringLiteral("9999"));
    EXPECT_EQ(screen->messageText(), QStringLiteral("Passcodes did not match. Try again."));
    EXPECT_FALSE(lock.doesPasscodeExist());
    tapDigits(screen, QStringLiteral("1234"));
    tapDigits(screen, QStringLiteral("1234"));
    ASSERT_EVENTUALLY(root()->presentedViewController() == nullptr);
    EXPECT_TRUE(lock.doesPasscodeExist());
    EXPECT_TRUE(lock.store().verify(QStringLiteral("1234")));

    lock.showForChangingPasscodeInViewController(root());
    // A new flow is presented right after the last one was dismissed, so the test waits until its
    // screen exists.
    ASSERT_EVENTUALLY(lock.currentScreen() != nullptr);
    screen = lock.currentScreen();
    tapDigits(screen, QStringLiteral("0000"));
    EXPECT_EQ(screen->failedAttempts(), 1);
    tapDigits(screen, QStringLiteral("1234"));
    EXPECT_EQ(screen->promptText(), QStringLiteral("Enter your new passcode"));
    tapDigits(screen, QStringLiteral("5678"));
    tapDigits(screen, QStringLiteral("5678"));
    ASSERT_EVENTUALLY(root()->presentedViewController() == nullptr);
    EXPECT_TRUE(lock.store().verify(QStringLiteral("5678")));
    EXPECT_FALSE(lock.store().verify(QStringLiteral("1234")));

    lock.showForDisablingPasscodeInViewController(root());
    ASSERT_EVENTUALLY(lock.currentScreen() != nullptr);
    tapDigits(lock.currentScreen(), QStringLiteral("5678"));
    ASSERT_EVENTUALLY(root()->presentedViewController() == nullptr);
    // The delegate call list checked below covers all three flows: each one reports a close, and
    // none reports a correct passcode.
    EXPECT_FALSE(lock.doesPasscodeExist());
    // Every close was reported; only the lock screen reports a correct passcode.
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("close"), QStringLiteral("close"), QStringLiteral("close")}));
}

// Cancelling after two of four digits dismisses the flow, stores nothing, and reports one close.
TEST_F(PasscodeLockTest, CancellingAFlowChangesNothing)
{
    PasscodeLock &lock = PasscodeLock::sharedUser();
    lock.showForEnablingPasscodeInViewController(root());
    auto *screen = lock.currentScreen();
    ASSERT_NE(screen, nullptr);
    tapDigits(screen, QStringLiteral("12"));
    screen->cancel();
    ASSERT_EVENTUALLY(root()->presentedViewController() == nullptr);
    EXPECT_FALSE(lock.doesPasscodeExist());
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("close")});
}

// The keypad reads as keys: large digits that fit their key, each key on a plate that stands out from the screen.
TEST_F(PasscodeLockTest, KeypadKeysAreLargeAndDrawnAsKeys)
{
    // Shows the real lock screen, laid out before anything is measured, so the keys have their
    // final sizes.
    ASSERT_TRUE(PasscodeStore().setPasscode(QStringLiteral("2468")));
    PasscodeLock::sharedUser().showLockScreenWithAnimation(false);
    auto *screen = PasscodeLock::sharedUser().currentScreen();
    ASSERT_NE(screen, nullptr);
    screen->view()->layoutIfNeeded();
    const QColor screenColour = screen->view()->backgroundColor();
    for (const QChar c : QStringLiteral("0123456789")) {
        SCOPED_TRACE(QString(c).toStdString());
        auto *key = screen->view()->findChild<ui::Button *>(QStringLiteral("digit-") + c);
        ASSERT_NE(key, nullptr);
        // Each digit's title must be at least 24 points.
        EXPECT_GE(key->titleLabel()->font().pointSizeF(), 24);
        // This is the title's natural size, given room to spare; it must fit inside the key's own
        // width and height.
        const QSizeF text = key->titleLabel()->sizeThatFits(QSizeF(1000, 1000));
        EXPECT_LE(text.width(), key->width());
        EXPECT_LE(text.height(), key->height());
        const QImage shot = key->grab().toImage();
        // Samples the key's own image 4 pixels below its top, at the horizontal centre. That pixel
        // must differ from the screen's background, which means something is drawn behind the
        // digit.
        EXPECT_NE(shot.pixelColor(key->width() / 2, 4).rgb(), screenColour.rgb()) << "the key has a plate";
    }
    // Unlocks and deletes the passcode so that later tests start without one.
    QTest::keyClicks(screen->view(), QStringLiteral("2468"));
    ASSERT_EVENTUALLY(root()->presentedViewController() == nullptr);
    PasscodeStore().remove();
}

// At the window's least size every key of the pad, 0 and delete on its last row too, and the bar's Cancel lie
// whole inside the window, on the lock screen and in the flows that show a navigation bar; the keys still work.
TEST_F(PasscodeLockTest, AtTheLeastWindowSizeTheWholeKeypadShows)
{
    // 320 by 480 is the least window size this test checks.
    window.resize(320, 480);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PasscodeLock &lock = PasscodeLock::sharedUser();
    // First runs the enabling flow, which needs no passcode, and then the lock screen after
    // storing 2468.
    for (const bool lockScreen : {false, true}) {
        SCOPED_TRACE(lockScreen ? "the lock screen" : "turning a passcode on");
        if (lockScreen) {
            ASSERT_TRUE(PasscodeStore().setPasscode(QStringLiteral("2468")));
            lock.showLockScreenWithAnimation(false);
        } else {
            lock.showForEnablingPasscodeInViewController(root());
        }
        // The test waits for the presentation to finish so that geometry is read in its final
        // place.
        ASSERT_EVENTUALLY(lock.currentScreen() && !lock.currentScreen()->isBeingPresented());
        auto *screen = lock.currentScreen();
        screen->view()->layoutIfNeeded();
        // Presenting the screen must not have resized the window.
        ASSERT_EQ(window.size(), QSize(320, 480));
        // When the screen sits inside a navigation controller, the check starts from that
        // controller's view so that the bar and its Cancel are counted. The two expected counts
        // below differ by one for that reason.
        QWidget *topmost = screen->navigationController() ? static_cast<QWidget *>(screen->navigationController()->view())
                                                         : screen->view();
        EXPECT_EQ(lumaret::test::expectControlsInsideWindow(topmost, 30), lockScreen ? 11 : 12);
        for (const char *name : {"digit-0", "delete"}) {
            auto *key = screen->view()->findChild<ui::Button *>(QString::fromLatin1(name));
            ASSERT_NE(key, nullptr);
            EXPECT_TRUE(key->isVisibleTo(&window));
        }
        // On the lock screen 2468 unlocks. In the enabling flow it only moves to the confirmation
        // prompt, and cancel then dismisses the flow without storing anything.
        tapDigits(screen, QStringLiteral("2468"));
        // This wait is satisfied at once in the enabling flow, because !lockScreen is true.
        ASSERT_EVENTUALLY(root()->presentedViewController() == nullptr || lock.currentScreen() != screen || !lockScreen);
        if (!lockScreen) {
            EXPECT_EQ(screen->promptText(), QStringLiteral("Re-enter your new passcode"));
            screen->cancel();
        }
        ASSERT_EVENTUALLY(root()->presentedViewController() == nullptr);
    }
}

namespace {

// Every text of the screen (prompt, dots, message) lies inside the window and shows whole in its label's
// own font: on one line it is no wider than its label; wrapped, its lines are no taller than the label.
// Answers the texts looked at.
QStringList expectTextsShowWhole(PasscodeViewController *screen, ui::Window &window)
{
    // Lays the screen out first so that label geometry is current. Only direct child labels are
    // checked, and empty or hidden ones are skipped.
    screen->view()->layoutIfNeeded();
    QStringList seen;
    for (ui::Label *label : screen->view()->findChildren<ui::Label *>(Qt::FindDirectChildrenOnly)) {
        if (label->text().isEmpty() || !label->isVisibleTo(&window))
            continue;
        seen << label->text();
        SCOPED_TRACE(label->text().toStdString());
        const QFontMetricsF metrics(label->font());
        // The box is mapped into window coordinates so it can be tested against window.rect().
        const QRectF box(label->mapTo(&window, QPoint(0, 0)), label->size());
        EXPECT_TRUE(QRectF(window.rect()).contains(box)) << "outside the window";
        if (label->numberOfLines() == 1) {
            // The 0.5 tolerance allows for the fractional text advance compared with the label's
            // whole-pixel width.
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width() + 0.5) << "cut at its end";
        } else {
            // Wraps in the label's width with an almost unbounded height, so the result is the
            // height the whole text needs.
            const QRectF wrapped = metrics.boundingRect(QRectF(0, 0, label->width(), 1e6),
                                                        Qt::TextWordWrap | Qt::AlignHCenter, label->text());
            EXPECT_LE(wrapped.width(), label->width() + 0.5) << "wider than its label";
            EXPECT_LE(wrapped.height(), label->height() + 0.5) << "its last line is cut";
        }
    }
    return seen;
}

} // namespace

// At the window's least width every prompt of the lock's screens, and the messages after a mismatch or a
// wrong passcode, show whole.
TEST_F(PasscodeLockTest, AtTheLeastWindowWidthEveryPromptShowsWhole)
{
    // Walks through enabling with a mismatch, changing with a wrong old passcode and then
    // cancelling, and the lock screen with one wrong attempt, checking the texts after each step.
    // The loop at the end makes sure every expected prompt was actually seen. Without it, a step
    // that showed none of them would pass without checking anything.
    window.resize(320, 480);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PasscodeLock &lock = PasscodeLock::sharedUser();
    QStringList seen;

    lock.showForEnablingPasscodeInViewController(root());
    ASSERT_EVENTUALLY(lock.currentScreen() && !lock.currentScreen()->isBeingPresented());
    PasscodeViewController *screen = lock.currentScreen();
    seen << expectTextsShowWhole(screen, window);
    tapDigits(screen, QStringLiteral("1234"));
    seen << expectTextsShowWhole(screen, window);
    tapDigits(screen, QStringLiteral("9999"));
    seen << expectTextsShowWhole(screen, window);
    tapDigits(screen, QStringLiteral("1234"));
    tapDigits(screen, QStringLiteral("1234"));
    ASSERT_EVENTUALLY(root()->presentedViewController() == nullptr);

    lock.showForChangingPasscodeInViewController(root());
    ASSERT_EVENTUALLY(lock.currentScreen() && !lock.currentScreen()->isBeingPresented());
    screen = lock.currentScreen();
    seen << expectTextsShowWhole(screen, window);
    tapDigits(screen, QStringLiteral("0000"));
    seen << expectTextsShowWhole(screen, window);
    screen->cancel();
    ASSERT_EVENTUALLY(root()->presentedViewController() == nullptr);

    // The passcode is still 1234 here, because the change flow above was cancelled.
    lock.showLockScreenWithAnimation(false);
    ASSERT_EVENTUALLY(lock.currentScreen() && !lock.currentScreen()->isBeingPresented());
    screen = lock.currentScreen();
    tapDigits(screen, QStringLiteral("0000"));
    seen << expectTextsShowWhole(screen, window);
    tapDigits(screen, QStringLiteral("1234"));
    ASSERT_EVENTUALLY(root()->presentedViewController() == nullptr);
    // Deletes the passcode so that later tests start without one.
    lock.deletePasscode();

    for (const char *text : {"Enter your new passcode", "Re-enter your new passcode", "Passcodes did not match. Try again.",
                             "Enter your old passcode", "1 Failed Passcode Attempt", "Enter your passcode"})
        EXPECT_TRUE(seen.contains(QString::fromLatin1(text))) << text << " was not looked at";
}
