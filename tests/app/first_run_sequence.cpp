// The first-run sequence as a user goes through it: agreement, tutorial, what's new, then never again.

#include "shell_driver.h"
#include "support/log_capture.h"
#include "support/test_app.h"

#include "browsing/KVRBoardsTableViewController.h"
#include "common/KVRSharedMethods.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/animation.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "platform/views/intro_view.h"
#include "common/KVREULAViewController.h"
#include "settings/KVRSettingsManager.h"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

using namespace shelltest;
using foundation::tr;

namespace {

KVRSettingsManager *settings()
{
    return KVRSettingsManager::sharedManager();
}

views::IntroView *shownIntro(const Shell &shell)
{
    ui::ViewController *screen = shell.presentedScreen();
    return screen ? screen->view()->findChild<views::IntroView *>() : nullptr;
}

// The agreement as a user answers it: the toolbar's Agree, then Agree in the confirmation sheet.
void agreeOnScreen(KVREULAViewController *eula)
{
    ASSERT_NE(eula, nullptr);
    eula->agreeItem()->trigger();
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->pressButtonWithTitle(tr(QStringLiteral("AGREE"))));
}

void skipTutorial(views::IntroView *intro)
{
    ASSERT_NE(intro, nullptr);
    intro->leftSkipButton()->sendActionsForControlEvent(ui::ControlEvent::TouchUpInside);
}

// With the keys, as a reader without a mouse: the pager holds them once its screen is in front.
void swipeThroughTutorial(views::IntroView *intro)
{
    ASSERT_NE(intro, nullptr);
    QPointer<views::IntroView> pager(intro);
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return QApplication::focusWidget() == pager; })) << "the pager does not hold the keys";
    for (int i = 0; pager && i < pager->pageCount(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
}

} // namespace

TEST(FirstRunSequence, FreshInstallWalksAgreementTutorialAndFinishes)
{
    Shell shell = launch();
    // Step 1: the agreement, and nothing stored yet.
    auto *eula = presentedAs<KVREULAViewController>(shell);
    ASSERT_NE(eula, nullptr);
    EXPECT_EQ(eula->delegate(), shell.tabs());
    EXPECT_FALSE(settings()->agreedToEULA());

    // Step 2: agreeing stores it and brings the tutorial.
    agreeOnScreen(eula);
    EXPECT_TRUE(settings()->agreedToEULA());
    views::IntroView *intro = shownIntro(shell);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->pageCount(), 15);
    EXPECT_EQ(intro->currentPageTitle(), tr(QStringLiteral("MANAGE_BOARDS")));

    // Step 3: skipped on the boards tab: the tutorial goes, the hint about Settings comes.
    skipTutorial(intro);
    EXPECT_TRUE(settings()->shownTutorial());
    ui::AlertController *hint = ui::AlertController::topmost();
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->title(), tr(QStringLiteral("INFORMATION")));
    EXPECT_EQ(hint->message(), tr(QStringLiteral("TUTORIAL_CAN_BE_ACCESSED_IN_THE_SETTINGS_PANEL")));
    EXPECT_EQ(hint->buttonTitles(), QStringList{QStringLiteral("OK")});

    // Its button runs the next step (after the alert has gone): the stored "1.0" equals the version,
    // so the sequence is done.
    ASSERT_TRUE(hint->pressButtonWithTitle(QStringLiteral("OK")));
    ASSERT_EVENTUALLY(settings()->hasViewedModals());
    EXPECT_EQ(shell.tabs()->presentedViewController(), nullptr);
}

// At the window's least size every control of the tutorial shows whole inside the window and none
// covers another, on every page: the two buttons, the page's title and text, and each dot of the page
// control (found by what is painted, in colours the test picks).
TEST(FirstRunSequence, AtTheLeastWindowSizeTheTutorialsControlsShowApart)
{
    presetDefaults({{QStringLiteral("AgreedToEULAv1"), true}});
    Shell shell = launch();
    ui::Window *window = shell.app->window();
    const QSize least = window->minimumSize();
    window->resize(least);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return window->size() == least; }));
    views::IntroView *intro = shownIntro(shell);
    ASSERT_NE(intro, nullptr);
    ASSERT_EVENTUALLY(intro->isVisible() && QRect(intro->mapTo(window, QPoint(0, 0)), intro->size()) == window->rect());
    // Colours no picture or text of the tutorial uses.
    const QRgb otherDot = qRgb(251, 3, 247), currentDot = qRgb(2, 253, 5);
    intro->setPageIndicatorTintColor(QColor(otherDot));
    intro->setCurrentPageIndicatorTintColor(QColor(currentDot));

    for (int page = 0; page < intro->pageCount(); ++page) {
        SCOPED_TRACE(::testing::Message() << "page " << page);
        ASSERT_EQ(intro->currentPageIndex(), page);
        intro->layoutIfNeeded();
        struct Shown {
            QString what;
            QRect rect;
        };
        std::vector<Shown> shown;
        const auto rectOf = [&](QWidget *w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
        for (ui::Button *button : {intro->leftSkipButton(), intro->nextButton()}) {
            if (!button->isVisibleTo(window))
                continue;
            shown.push_back({button->currentTitle(), rectOf(button)});
            EXPECT_LE(button->titleLabel()->sizeThatFits(QSizeF()).width(), button->width())
                << "the words of " << button->currentTitle().toStdString() << " fit their button";
        }
        EXPECT_EQ(shown.size(), page + 1 < intro->pageCount() ? 2u : 1u) << "skip and next, or only done";
        int texts = 0;
        for (ui::Label *label : intro->findChildren<ui::Label *>()) {
            if (!label->isVisibleTo(window) || qobject_cast<ui::Button *>(label->parentWidget()) || label->text().isEmpty())
                continue;
            ++texts;
            shown.push_back({label->text().left(30), rectOf(label)});
        }
        EXPECT_EQ(texts, 2) << "the page's title and text";

        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_TRUE(window->rect().contains(shown[i].rect)) << shown[i].what.toStdString() << " is inside the window";
            for (size_t j = i + 1; j < shown.size(); ++j)
                EXPECT_FALSE(shown[i].rect.intersects(shown[j].rect))
                    << shown[i].what.toStdString() << " and " << shown[j].what.toStdString() << " overlap";
        }

        // The dots as painted: one run of dot-coloured columns per page, the current one among them,
        // none of it under a control.
        const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::vector<bool> dotColumn(size_t(shot.width()), false);
        int currentRuns = 0, runs = 0;
        std::vector<bool> currentColumn(size_t(shot.width()), false);
        QString covered;
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb px = shot.pixel(x, y) & 0xffffff;
                if (px != (otherDot & 0xffffff) && px != (currentDot & 0xffffff))
                    continue;
                dotColumn[size_t(x)] = true;
                if (px == (currentDot & 0xffffff))
                    currentColumn[size_t(x)] = true;
                for (const Shown &control : shown)
                    if (covered.isEmpty() && control.rect.contains(QPoint(x, y)))
                        covered = QStringLiteral("%1 at %2,%3").arg(control.what).arg(x).arg(y);
            }
        }
        for (int x = 0; x < shot.width(); ++x) {
            if (dotColumn[size_t(x)] && (x == 0 || !dotColumn[size_t(x - 1)]))
                ++runs;
            if (currentColumn[size_t(x)] && (x == 0 || !currentColumn[size_t(x - 1)]))
                ++currentRuns;
        }
        EXPECT_TRUE(covered.isEmpty()) << "a dot is painted under " << covered.toStdString();
        EXPECT_EQ(runs, intro->pageCount()) << "every dot shows, apart from the others";
        EXPECT_EQ(currentRuns, 1);
        if (::testing::Test::HasFailure()) {
            shot.save(lumaret::test::outputPath(QStringLiteral("tutorial-least-size-%1.png").arg(page)));
            return;
        }
        if (page + 1 < intro->pageCount())
            QTest::mouseClick(intro->nextButton(), Qt::LeftButton);
    }
}

TEST(FirstRunSequence, DecliningStoresNoAndShowsTheAgreementAgain)
{
    Shell shell = launch();
    auto *first = presentedAs<KVREULAViewController>(shell);
    ASSERT_NE(first, nullptr);
    shell.tabs()->EULAControllerDidSelectOptionAgreed(first, false);
    EXPECT_FALSE(settings()->agreedToEULA());
    EXPECT_TRUE(foundation::UserDefaults::standard().hasKey(QStringLiteral("AgreedToEULAv1")));
    auto *again = presentedAs<KVREULAViewController>(shell);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, first);
    EXPECT_EQ(shownIntro(shell), nullptr);
}

TEST(FirstRunSequence, TutorialFinishedBySwipingShowsNoHintAndNextAppearanceShowsWhatsNew)
{
    // An earlier version's what's-new was the last one shown.
    presetDefaults({{QStringLiteral("AgreedToEULAv1"), true}, {QStringLiteral("LatestWhatsNewVersionShown"), QStringLiteral("0.9")}});
    Shell shell = launch();
    views::IntroView *intro = shownIntro(shell);
    ASSERT_NE(intro, nullptr);
    swipeThroughTutorial(intro);
    EXPECT_TRUE(settings()->shownTutorial());
    // Going past the last page closes the tutorial with no hint; the tab bar's next appearance runs the
    // next step: what's new for this version.
    ui::AlertController *alert = ui::AlertController::topmost();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), tr(QStringLiteral("WHAT'S_NEW")));
    EXPECT_EQ(alert->message(), KVRSharedMethods::whatsNewForVersion(QStringLiteral("1.0")).value_or(QString()));
    EXPECT_TRUE(shell.tabs()->shownWhatsNew());
    // Stored at once, read only at the next load.
    EXPECT_EQ(foundation::UserDefaults::standard().objectForKey(QStringLiteral("LatestWhatsNewVersionShown")).toString(),
              QStringLiteral("1.0"));
    EXPECT_EQ(settings()->latestWhatsNewShown(), QStringLiteral("0.9"));
    ASSERT_TRUE(alert->pressButtonWithTitle(tr(QStringLiteral("OK"))));

    // What's new comes once per process: further steps in this process show nothing and do not finish.
    shell.tabs()->showModals();
    EXPECT_EQ(shell.tabs()->presentedViewController(), nullptr);
    EXPECT_FALSE(settings()->hasViewedModals());
    // After the next load the sequence finishes.
    settings()->loadSettings();
    shell.tabs()->showModals();
    EXPECT_TRUE(settings()->hasViewedModals());
}

TEST(FirstRunSequence, SkippingOnAnotherTabShowsNoHint)
{
    presetDefaults({{QStringLiteral("AgreedToEULAv1"), true}});
    Shell shell = launch();
    ASSERT_NE(shownIntro(shell), nullptr);
    shell.tabs()->setSelectedIndex(3);
    lumaret::test::LogCapture log;
    skipTutorial(shownIntro(shell));
    EXPECT_TRUE(settings()->shownTutorial());
    lumaret::test::pumpEvents(50);
    EXPECT_EQ(ui::AlertController::topmost(), nullptr);
    EXPECT_EQ(shell.tabs()->presentedViewController(), nullptr);
}

TEST(FirstRunSequence, WithHasViewedModalsNothingIsEverShown)
{
    presetDefaults({{QStringLiteral("HasViewedModalsV1"), true}, {QStringLiteral("AgreedToEULAv1"), false}});
    lumaret::test::LogCapture log;
    Shell shell = launch();
    EXPECT_EQ(shell.tabs()->presentedViewController(), nullptr);
    shell.tabs()->showModals();
    EXPECT_EQ(shell.tabs()->presentedViewController(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Already one controller presented.")));
}

TEST(FirstRunSequence, TutorialFromSettingsSkippedOnBoardsShowsHintThenOnlyLogs)
{
    presetDefaults(firstRunDone());
    Shell shell = launch();
    ASSERT_EQ(shell.tabs()->presentedViewController(), nullptr);
    foundation::NotificationCenter::defaultCenter().postNotificationName(QStringLiteral("Lumaret.ShowTutorial"));
    ASSERT_NE(shownIntro(shell), nullptr);
    skipTutorial(shownIntro(shell));
    ui::AlertController *hint = ui::AlertController::topmost();
    ASSERT_NE(hint, nullptr);
    lumaret::test::LogCapture log;
    ASSERT_TRUE(hint->pressButtonWithTitle(QStringLiteral("OK")));
    ASSERT_EVENTUALLY(log.contains(QStringLiteral("Already one controller presented.")));
    EXPECT_EQ(shell.tabs()->presentedViewController(), nullptr);
}

TEST(FirstRunSequence, NoWhatsNewWhenTheStoredVersionIsHigher)
{
    presetDefaults({{QStringLiteral("AgreedToEULAv1"), true},
                    {QStringLiteral("ShownTutorial"), true},
                    {QStringLiteral("LatestWhatsNewVersionShown"), QStringLiteral("1.10")}});
    Shell shell = launch();
    EXPECT_EQ(shell.tabs()->presentedViewController(), nullptr);
    EXPECT_FALSE(shell.tabs()->shownWhatsNew());
    EXPECT_TRUE(settings()->hasViewedModals());
}

TEST(FirstRunSequence, VersionsCompareByTheirNumbers)
{
    struct Case { const char *a; const char *b; int expected; };
    const Case cases[] = {
        {"1.9", "1.10", -1}, {"1.0", "1.0.1", -1}, {"2.10", "2.9", 1}, {"1.0", "1.0", 0},
        {"1.01", "1.1", 0},  {"10", "9", 1},        {"1.0", "1.0a", -1}, {"", "1.0", -1},
        {"1.2.3", "1.2.3", 0}, {"99999999999999999999.1", "99999999999999999999.2", -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(KVRTabBarController::compareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected)
            << c.a << " vs " << c.b;
        EXPECT_EQ(KVRTabBarController::compareVersions(QString::fromLatin1(c.b), QString::fromLatin1(c.a)), -c.expected)
            << c.b << " vs " << c.a;
    }
}

TEST(FirstRunSequence, TutorialPagesFollowTheirKeys)
{
    const std::vector<KVRTutorialPage> pages = KVRTabBarController::tutorialPages();
    ASSERT_EQ(pages.size(), 15u);
    EXPECT_EQ(pages[0].title(), tr(QStringLiteral("MANAGE_BOARDS")));
    EXPECT_EQ(pages[9].detailText(), tr(QStringLiteral("ADD_REPLY_NOTE")));
    // Every page has a title of its own, not its body repeated.
    EXPECT_EQ(pages[12].title(), tr(QStringLiteral("COMMENT_ACTIONS")));
    for (const KVRTutorialPage &page : pages) {
        EXPECT_NE(page.detailText(), page.title());
        EXPECT_FALSE(page.title().isEmpty());
        EXPECT_FALSE(page.detailText().isEmpty()) << page.title().toStdString();
        EXPECT_FALSE(page.image().isNull()) << page.title().toStdString();
    }
}

// The window's first frame shows the tabs: the agreement, which fades in from nothing anyway, is made
// right after that frame instead of holding it up.
TEST(FirstRunSequence, TheAgreementComesRightAfterTheFirstFrameOfTheTabs)
{
    presetDefaults({{QStringLiteral("4ChanBoards"), QVariantList()}});
    Shell shell;
    shell.app = std::make_unique<KVRAppDelegate>();
    shell.app->applicationDidFinishLaunchingWithOptions();
    ui::Window *window = shell.app->window();
    ASSERT_TRUE(window->isVisible());
    EXPECT_EQ(shell.tabs()->presentedViewController(), nullptr);
    EXPECT_FALSE(window->hasShownFirstFrame());

    ASSERT_EVENTUALLY(window->hasShownFirstFrame());
    EXPECT_NE(presentedAs<KVREULAViewController>(shell), nullptr);
    EXPECT_FALSE(settings()->agreedToEULA());
}

// A reader without a mouse goes through the agreement, the tutorial and the hint with the keys alone and
// then finds them on the boards list, where Down moves its current row: not on the bar's first button.
TEST(FirstRunSequence, ByTheKeysAloneTheBoardsListHoldsTheKeysAfterwards)
{
    // As the reader sees them: the screens slide and fade.
    ui::setAnimationsEnabled(true);
    Shell shell = launch();
    QWidget *window = shell.tabs()->view()->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto press = [](Qt::Key key) {
        ASSERT_TRUE(lumaret::test::waitUntil([] { return QApplication::focusWidget() != nullptr; }));
        QTest::keyClick(QApplication::focusWidget(), key);
    };
    auto *eula = presentedAs<KVREULAViewController>(shell);
    ASSERT_NE(eula, nullptr);
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return QApplication::focusWidget() && eula->view()->isAncestorOf(QApplication::focusWidget()); }));
    // Tab to Agree, Space; Down to the sheet's Agree, Return.
    press(Qt::Key_Tab);
    press(Qt::Key_Space);
    ASSERT_TRUE(lumaret::test::waitUntil([] {
        ui::AlertController *up = ui::AlertController::topmost();
        return up && !up->isBeingPresented() && QApplication::focusWidget() && up->view()->isAncestorOf(QApplication::focusWidget());
    }));
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return shownIntro(shell) && QApplication::focusWidget() == shownIntro(shell); }));
    // Escape skips the tutorial; Return answers the hint.
    press(Qt::Key_Escape);
    ASSERT_TRUE(lumaret::test::waitUntil([] {
        ui::AlertController *up = ui::AlertController::topmost();
        return up && !up->isBeingPresented() && QApplication::focusWidget() && up->view()->isAncestorOf(QApplication::focusWidget());
    }));
    press(Qt::Key_Return);
    ASSERT_TRUE(lumaret::test::waitUntil([] { return settings()->hasViewedModals(); }));
    ui::ViewController *boards = shell.tabs()->selectedViewController();
    if (auto *stack = qobject_cast<ui::NavigationController *>(boards))
        boards = stack->topViewController();
    ASSERT_NE(qobject_cast<KVRBoardsTableViewController *>(boards), nullptr);
    EXPECT_TRUE(lumaret::test::waitUntil([&] { return QApplication::focusWidget() && boards->view()->isAncestorOf(QApplication::focusWidget()); }))
        << "the keys are on " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
    EXPECT_EQ(qobject_cast<ui::Button *>(QApplication::focusWidget()), nullptr);
    ui::setAnimationsEnabled(false);
}
