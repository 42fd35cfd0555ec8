// The agreement screen as a user meets it: the text, the Agree button, the confirmation and the reminder.

#include "support/test_app.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_view.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/window.h"
#include "common/KVREULAViewController.h"

#include <QPointer>
#include <gtest/gtest.h>

using foundation::tr;

namespace {

// Because it implements the delegate interface, the screen leaves closing to it after an
// agreement. The last test, with a plain QObject, shows the other path.
class RecordingDelegate : public QObject, public KVREULAViewControllerDelegate
{
public:
    // One entry per callback, in call order, pairing the controller that called with the answer it
    // gave. Empty means the delegate was never told anything.
    std::vector<std::pair<KVREULAViewController *, bool>> answers;
    void EULAControllerDidSelectOptionAgreed(KVREULAViewController *controller, bool agreed) override
    {
        answers.emplace_back(controller, agreed);
    }
};

// Sets up a key window with a plain presenter and shows the agreement inside a navigation
// controller, as the app would. The members are initialised in declaration order, so the window
// and presenter exist before the constructor body uses them.
struct Presented
{
    std::unique_ptr<ui::Window> window = std::make_unique<ui::Window>();
    ui::ViewController *presenter = new ui::ViewController;
    // A QPointer, so shown() and the tests see null rather than a dangling pointer if the
    // controller is deleted after being dismissed.
    QPointer<KVREULAViewController> eula = new KVREULAViewController;

    explicit Presented(QObject *delegate)
    {
        // The delegate is set before presenting, so any button press during or after the
        // presentation reaches it.
        eula->setDelegate(delegate);
        window->setRootViewController(presenter);
        window->makeKeyAndVisible();
        presenter->presentViewController(new ui::NavigationController(eula), true);
    }
    // True only while the agreement controller still exists and the presenter still has something
    // presented. After a self-dismissal it turns false.
    bool shown() const { return eula && presenter->presentedViewController() != nullptr; }
};

// Checks that the confirmation is an action sheet titled LICENSE_AGREEMENT with no message, then
// presses AGREE. A fatal assertion here returns from this helper only, so the caller's later
// checks still run and report.
void pressAgreeInSheet()
{
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->preferredStyle(), ui::AlertControllerStyle::ActionSheet);
    EXPECT_EQ(sheet->title(), tr(QStringLiteral("LICENSE_AGREEMENT")));
    EXPECT_TRUE(sheet->message().isEmpty());
    ASSERT_TRUE(sheet->pressButtonWithTitle(tr(QStringLiteral("AGREE"))));
}

} // namespace

TEST(EULAScreen, ShowsTheAgreementAboveAToolbarWithAgreeOnTheRight)
{
    RecordingDelegate delegate;
    Presented p(&delegate);
    KVREULAViewController *eula = p.eula;
    EXPECT_EQ(eula->title(), tr(QStringLiteral("END-USER_LICENSE_AGREEMENT")));
    const QString text = foundation::Bundle::main().stringForResource(QStringLiteral("EULA"), QStringLiteral("txt"));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(eula->eulaView()->text(), text);
    EXPECT_FALSE(eula->eulaView()->isEditable());

    // Forces layout so the frames read below are the laid-out ones and not the initial geometry.
    eula->view()->layoutIfNeeded();
    const QRectF bounds = eula->view()->bounds();
    const QRectF bar = eula->toolbar()->frame();
    const QRectF textFrame = eula->eulaView()->frame();
    // The toolbar is 44 points tall, spans the full width and sits on the bottom edge. The text
    // view runs from the top down to the toolbar's top edge, leaving no gap or overlap.
    EXPECT_DOUBLE_EQ(bar.height(), 44.0);
    EXPECT_DOUBLE_EQ(bar.bottom(), bounds.bottom());
    EXPECT_DOUBLE_EQ(bar.width(), bounds.width());
    EXPECT_DOUBLE_EQ(textFrame.top(), 0.0);
    EXPECT_DOUBLE_EQ(textFrame.bottom(), bar.top());

    const std::vector<ui::BarButtonItem *> items = eula->toolbar()->items();
    ASSERT_EQ(items.size(), 2u);
    // A leading space item pushes the Agree button to the right end of the toolbar.
    EXPECT_TRUE(items[0]->isSpace());
    EXPECT_EQ(items[1], eula->agreeItem());
    EXPECT_EQ(items[1]->title(), tr(QStringLiteral("AGREE")));
}

TEST(EULAScreen, CancellingRemindsAndKeepsTheScreenAnyNumberOfTimes)
{
    RecordingDelegate delegate;
    Presented p(&delegate);
    // Two rounds show that the reminder can be dismissed repeatedly and the screen never closes on
    // cancel.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        p.eula->agreeItem()->trigger();
        ui::AlertController *sheet = ui::AlertController::topmost();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(sheet->pressButtonWithTitle(tr(QStringLiteral("CANCEL"))));
        ui::AlertController *reminder = ui::AlertController::topmost();
        ASSERT_NE(reminder, nullptr);
        EXPECT_EQ(reminder->title(), tr(QStringLiteral("INFORMATION")));
        EXPECT_EQ(reminder->message(), tr(QStringLiteral("MUST_AGREE_PROMPT")));
        EXPECT_EQ(reminder->buttonTitles(), QStringList{tr(QStringLiteral("OK"))});
        ASSERT_TRUE(reminder->pressButtonWithTitle(tr(QStringLiteral("OK"))));
        EXPECT_EQ(ui::AlertController::topmost(), nullptr);
        EXPECT_TRUE(p.shown());
    }
    // Cancelling never reaches the delegate, not even with a false answer.
    EXPECT_TRUE(delegate.answers.empty());
}

TEST(EULAScreen, AgreeingTellsTheDelegateOnceAndLeavesTheClosingToIt)
{
    RecordingDelegate delegate;
    Presented p(&delegate);
    p.eula->agreeItem()->trigger();
    pressAgreeInSheet();
    ASSERT_EQ(delegate.answers.size(), 1u);
    EXPECT_EQ(delegate.answers[0].first, p.eula.data());
    EXPECT_TRUE(delegate.answers[0].second);
    // The screen is still shown after agreeing, because closing it is left to a delegate that
    // implements the callback.
    EXPECT_TRUE(p.shown());
}

TEST(EULAScreen, ADelegateWithoutTheAnswerGetsNothingAndTheScreenClosesItself)
{
    // A QObject that does not implement the delegate interface. The screen then gets no one to
    // tell and dismisses itself.
    QObject plain;
    Presented p(&plain);
    p.eula->agreeItem()->trigger();
    pressAgreeInSheet();
    EXPECT_EQ(p.presenter->presentedViewController(), nullptr);
}
