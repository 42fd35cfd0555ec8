// The main window as a desktop user meets it: where and how large it first opens, that it comes back
// where it was left, and that its title names what is shown.

#include "shell_driver.h"
#include "app/KVRApplicationMain.h"
#include "support/fake_board.h"
#include "support/test_app.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "common/KVRLoadingDataView.h"
#include "platform/ui/alert_controller.h"
#include "platform/ui/label.h"
#include "reading/KVRPostViewController.h"
#include "screens/KVRSettingsViewController.h"
#include "platform/ui/button.h"
#include "platform/ui/tab_bar_controller.h"
#include "screens/KVRThreadWatcher.h"
#include "settings/KVRSettingsKeys.h"

#include "support/held_defaults_writer.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace shelltest;

namespace {

const QString kFrameKey = QStringLiteral("MainWindowFrame");

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QRect shownFrame(const Shell &shell)
{
    return QRect(shell.app->window()->pos(), shell.app->window()->size());
}

// Where the tests leave the window: moved and resized by the user, inside the screen.
QRect frameLeft()
{
    return QRect(available().topLeft() + QPoint(37, 21),
                 QSize(qMin(610, available().width() - 40), qMin(480, available().height() - 60)));
}

void clearStoredFrame()
{
    foundation::UserDefaults::standard().removeObjectForKey(kFrameKey);
    foundation::UserDefaults::standard().synchronize();
}

} // namespace

TEST(DesktopWindow, TheFirstFrameSuitsTheScreen)
{
    struct Case {
        QRect screen;
        QRect expected;
    };
    // Two thirds of the screen, at least the phone's 420 x 760, never taller than fits under a title bar,
    // centred.
    const std::vector<Case> cases = {
        {QRect(0, 0, 1400, 1000), QRect(233, 100, 933, 760)},
        {QRect(0, 0, 2560, 1440), QRect(427, 220, 1706, 960)},
        {QRect(0, 0, 800, 600), QRect(133, 0, 533, 560)},
        {QRect(1920, 30, 1280, 994), QRect(2133, 127, 853, 760)},
    };
    for (const Case &c : cases) {
        const QRect frame = ui::Window::defaultFrame(c.screen);
        EXPECT_EQ(frame, c.expected) << c.screen.width() << "x" << c.screen.height();
        EXPECT_GE(frame.width(), qMin(420, c.screen.width()));
        EXPECT_LE(std::abs((frame.left() - c.screen.left()) - (c.screen.right() - frame.right())), 1) << "centred across";
        EXPECT_GE(frame.top(), c.screen.top()) << "the title bar stays on the screen";
        EXPECT_LE(frame.bottom() + 40, c.screen.bottom() + 1);
    }
}

TEST(DesktopWindow, FirstStartOpensCentredAndTheFrameLeftComesBack)
{
    clearStoredFrame();
    presetDefaults(firstRunDone());
    QRect left;
    {
        Shell shell = launch();
        ui::Window *window = shell.app->window();
        ASSERT_TRUE(window->isVisible());
        EXPECT_EQ(shownFrame(shell), ui::Window::defaultFrame(available()));
        EXPECT_GE(window->width(), qMin(420, available().width()));

        // The user moves and resizes it, then closes it.
        left = frameLeft();
        window->move(left.topLeft());
        window->resize(left.size());
        window->close();
    }
    // What was stored reads back as the frame left.
    const QVariantMap stored = foundation::UserDefaults::standard().dictionaryForKey(kFrameKey);
    EXPECT_EQ(stored.value(QStringLiteral("x")).toInt(), left.x());
    EXPECT_EQ(stored.value(QStringLiteral("y")).toInt(), left.y());
    EXPECT_EQ(stored.value(QStringLiteral("width")).toInt(), left.width());
    EXPECT_EQ(stored.value(QStringLiteral("height")).toInt(), left.height());
    EXPECT_FALSE(stored.value(QStringLiteral("maximized")).toBool());

    // The next start opens it there again.
    Shell again = launch();
    EXPECT_EQ(shownFrame(again), left);
    again.app->window()->close();
    clearStoredFrame();
}

// The frame is written when the window closes on the defaults' writer thread, not in the turn of the close
// (a flush is milliseconds the closing window would wait for).
TEST(DesktopWindow, ClosingWritesTheFrameOffTheMainThread)
{
    clearStoredFrame();
    presetDefaults(firstRunDone());
    Shell shell = launch();
    ui::Window *window = shell.app->window();
    window->move(frameLeft().topLeft());
    window->resize(frameLeft().size());
    {
        lumaret::test::HeldDefaultsWriter writer;
        const QByteArray before = lumaret::test::HeldDefaultsWriter::fileBytes();
        window->close();
        EXPECT_TRUE(lumaret::test::HeldDefaultsWriter::fileBytes() == before) << "the frame was flushed on the main thread";
    }
    foundation::UserDefaults::waitForBackgroundWrites();
    const QVariantMap stored = foundation::UserDefaults(foundation::UserDefaults::standard().filePath()).dictionaryForKey(kFrameKey);
    EXPECT_EQ(QRect(stored.value(QStringLiteral("x")).toInt(), stored.value(QStringLiteral("y")).toInt(),
                    stored.value(QStringLiteral("width")).toInt(), stored.value(QStringLiteral("height")).toInt()),
              frameLeft());
    shell.app.reset();
    clearStoredFrame();
}

namespace {

const char *kQuitChildHome = "LUMARET_QUIT_TEST_HOME";
const char *kQuitChildStep = "LUMARET_QUIT_TEST_STEP";

// One run of the application in a process of its own over the given home: "quit" moves the window where
// the user leaves it and quits with Ctrl+Q from the event loop, as the application ends; "show" prints
// where the window opens.
QByteArray runChild(const QString &home, const QString &step)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kQuitChildHome), home);
    env.insert(QString::fromLatin1(kQuitChildStep), step);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=DesktopWindow.TheFrameLeftAtQuitIsWhereTheNextStartOpens")});
    if (!child.waitForFinished(60000))
        return "timed out";
    return child.readAllStandardOutput() + child.readAllStandardError()
        + QByteArray("\nEXIT=") + QByteArray::number(child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1);
}

void runQuitChildStep()
{
    qputenv("LUMARET_HOME", qgetenv(kQuitChildHome));
    presetDefaults(firstRunDone());
    Shell shell = launch();
    ui::Window *window = shell.app->window();
    if (qgetenv(kQuitChildStep) == "show") {
        const QRect shown = shownFrame(shell);
        printf("SHOWN=%d,%d,%d,%d\n", shown.x(), shown.y(), shown.width(), shown.height());
        fflush(stdout);
        return;
    }
    window->move(frameLeft().topLeft());
    window->resize(frameLeft().size());
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTimer::singleShot(0, window, [window] {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : window, Qt::Key_Q, Qt::ControlModifier);
    });
    // Ends when Ctrl+Q has closed the window and quit; the process then ends as the application does.
    QCoreApplication::exec();
    EXPECT_FALSE(window->isVisible());
}

} // namespace

// The frame the window closes with at quit is written while the application ends, and the next start
// opens the window there: the end of the application waits for what the writer thread still has to write.
TEST(DesktopWindow, TheFrameLeftAtQuitIsWhereTheNextStartOpens)
{
    if (qEnvironmentVariableIsSet(kQuitChildHome)) {
        runQuitChildStep();
        return;
    }
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray quit = runChild(home.path(), QStringLiteral("quit"));
    ASSERT_TRUE(quit.endsWith("EXIT=0")) << quit.toStdString();
    const QVariantMap stored = foundation::UserDefaults(home.filePath(QStringLiteral("Preferences/defaults.plist")))
                                   .dictionaryForKey(kFrameKey);
    EXPECT_EQ(QRect(stored.value(QStringLiteral("x")).toInt(), stored.value(QStringLiteral("y")).toInt(),
                    stored.value(QStringLiteral("width")).toInt(), stored.value(QStringLiteral("height")).toInt()),
              frameLeft());
    const QByteArray show = runChild(home.path(), QStringLiteral("show"));
    const QRect left = frameLeft();
    EXPECT_TRUE(show.contains(QStringLiteral("SHOWN=%1,%2,%3,%4\n").arg(left.x()).arg(left.y()).arg(left.width()).arg(left.height()).toUtf8()))
        << show.toStdString();
}

TEST(DesktopWindow, AFrameOnAScreenThatIsGoneOpensOnTheScreenThereIs)
{
    presetDefaults(firstRunDone());
    // Left on a second screen to the right that is no longer attached.
    presetDefaults({{kFrameKey, QVariantMap{{QStringLiteral("x"), available().right() + 300},
                                            {QStringLiteral("y"), 100},
                                            {QStringLiteral("width"), 500},
                                            {QStringLiteral("height"), 400},
                                            {QStringLiteral("maximized"), false}}}});
    Shell shell = launch();
    EXPECT_EQ(shownFrame(shell), ui::Window::defaultFrame(available()));
    shell.app.reset();

    // Half off the screen's top-left corner: the title bar would be out of reach, so it comes back whole.
    presetDefaults({{kFrameKey, QVariantMap{{QStringLiteral("x"), available().left() + 100},
                                            {QStringLiteral("y"), available().top() - 200},
                                            {QStringLiteral("width"), 300},
                                            {QStringLiteral("height"), 300},
                                            {QStringLiteral("maximized"), false}}}});
    Shell moved = launch();
    EXPECT_EQ(shownFrame(moved), ui::Window::defaultFrame(available()));
    moved.app.reset();
    clearStoredFrame();
}

TEST(DesktopWindow, AMaximisedWindowOpensMaximisedAndKeepsItsNormalFrame)
{
    presetDefaults(firstRunDone());
    const QRect normal(available().topLeft() + QPoint(10, 10), QSize(450, 520));
    presetDefaults({{kFrameKey, QVariantMap{{QStringLiteral("x"), normal.x()},
                                            {QStringLiteral("y"), normal.y()},
                                            {QStringLiteral("width"), normal.width()},
                                            {QStringLiteral("height"), normal.height()},
                                            {QStringLiteral("maximized"), true}}}});
    Shell shell = launch();
    ui::Window *window = shell.app->window();
    EXPECT_TRUE(window->isMaximized());
    window->close();
    const QVariantMap stored = foundation::UserDefaults::standard().dictionaryForKey(kFrameKey);
    EXPECT_TRUE(stored.value(QStringLiteral("maximized")).toBool());
    EXPECT_EQ(stored.value(QStringLiteral("width")).toInt(), normal.width());
    EXPECT_EQ(stored.value(QStringLiteral("height")).toInt(), normal.height());
    clearStoredFrame();
}

// An address handed over by a second start raises the window as it is: a maximised window stays
// maximised where it is; only a minimised one is brought back.
TEST(DesktopWindow, AnAddressHandedOverRaisesTheWindowAsItIs)
{
    clearStoredFrame();
    presetDefaults(firstRunDone());
    Shell shell = launch();
    ui::Window *window = shell.app->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    KVRApplicationLifecycle lifecycle(shell.app.get());
    const Qt::WindowStates shown = Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen;
    const struct {
        const char *name;
        Qt::WindowStates before;
        Qt::WindowStates after;
    } cases[] = {
        {"maximised", Qt::WindowMaximized, Qt::WindowMaximized},
        {"minimised", Qt::WindowMinimized, Qt::WindowNoState},
        {"normal", Qt::WindowNoState, Qt::WindowNoState},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        window->setWindowState(Qt::WindowNoState);
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return !(window->windowState() & shown); }));
        window->setWindowState(c.before);
        ASSERT_TRUE(lumaret::test::waitUntil([&] { return (window->windowState() & shown) == c.before; }));
        lumaret::test::pumpEvents(50);
        const QRect before = window->geometry();
        lifecycle.activateForURL();
        lumaret::test::pumpEvents(50);
        EXPECT_EQ(window->windowState() & shown, c.after);
        EXPECT_TRUE(window->isVisible());
        if (!(c.before & Qt::WindowMinimized)) {
            EXPECT_EQ(window->geometry(), before) << "the window kept its place and size";
        }
    }
    window->close();
    clearStoredFrame();
}

// The window is never smaller than the screens need: at least the phone's width they were laid out for.
// A frame stored smaller comes back at that least size (and is kept so), and there a sheet fits whole.
TEST(DesktopWindow, AFrameStoredTooSmallOpensAtTheLeastSizeWhereSheetsFit)
{
    presetDefaults(firstRunDone());
    const QPoint at = available().topLeft() + QPoint(30, 20);
    presetDefaults({{kFrameKey, QVariantMap{{QStringLiteral("x"), at.x()},
                                            {QStringLiteral("y"), at.y()},
                                            {QStringLiteral("width"), 100},
                                            {QStringLiteral("height"), 100},
                                            {QStringLiteral("maximized"), false}}}});
    Shell shell = launch();
    ui::Window *window = shell.app->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QSize least = window->minimumSize();
    EXPECT_GE(least.width(), 320) << "narrower than the phone the screens were laid out for";
    EXPECT_GE(least.height(), 480) << "lower than the screens laid out at a fixed height need";
    EXPECT_EQ(window->size(), least);
    EXPECT_EQ(window->pos(), at);
    window->resize(150, 150);
    EXPECT_EQ(window->size(), least) << "the window cannot be made smaller";

    // The settings' help sheet, at the least size: every button of it inside the window.
    shell.tabs()->setSelectedIndex(4);
    auto *settingsStack = qobject_cast<ui::NavigationController *>(shell.tabs()->selectedViewController());
    ASSERT_TRUE(settingsStack);
    auto *settings = qobject_cast<KVRSettingsViewController *>(settingsStack->topViewController());
    ASSERT_TRUE(settings);
    settings->showHelpSheet(nullptr);
    ASSERT_TRUE(lumaret::test::waitUntil([] { return ui::AlertController::topmost(); }));
    ui::AlertController *sheet = ui::AlertController::topmost();
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return sheet->view()->isVisible(); }));
    sheet->view()->layoutIfNeeded();
    int buttons = 0;
    for (ui::Button *button : sheet->view()->findChildren<ui::Button *>()) {
        if (!button->isVisible())
            continue;
        ++buttons;
        const QRect shown(button->mapTo(window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(window->rect().contains(shown)) << button->titleForState(ui::StateNormal).toStdString();
    }
    EXPECT_EQ(buttons, int(sheet->buttonTitles().size()));
    sheet->cancel();

    window->close();
    const QVariantMap stored = foundation::UserDefaults::standard().dictionaryForKey(kFrameKey);
    EXPECT_EQ(QSize(stored.value(QStringLiteral("width")).toInt(), stored.value(QStringLiteral("height")).toInt()), least);
    clearStoredFrame();
}

TEST(DesktopWindow, TheTitleNamesTheBoardAndThreadShown)
{
    QTemporaryDir dir;
    lumaret::test::FakeBoard board(lumaret::test::fixturePath(QStringLiteral("board")));
    ASSERT_TRUE(board.serveTheApplication(QDir(dir.path()).filePath(QStringLiteral("APIURLs.plist"))));
    QVariantMap defaults = firstRunDone();
    defaults.insert(KVRSettingKey::UseHTTPS, false);
    presetDefaults(defaults);
    Shell shell = launch();
    ui::Window *window = shell.app->window();
    const QString boards = foundation::tr(QStringLiteral("BOARDS"));
    const QString app = QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    ASSERT_TRUE(lumaret::test::waitUntil([&] { return window->windowTitle() == boards + app; }))
        << window->windowTitle().toStdString();

    ASSERT_TRUE(shell.app->applicationOpenURL(QUrl(QStringLiteral("lumaret://open?type=thread&board=g&threadid=57399925"))));
    shell.app->applicationDidBecomeActive();
    // The subject is the poster's: the window keeps its direction to itself.
    const QString expected = QStringLiteral("/g/ \u2014 \u2068Shell scripting tips\u2069") + app;
    EXPECT_TRUE(lumaret::test::waitUntil([&] { return window->windowTitle() == expected; }))
        << window->windowTitle().toStdString();

    // Back on the boards list, the title follows.
    shell.app->boardsController()->popToRootViewController(false);
    EXPECT_TRUE(lumaret::test::waitUntil([&] { return window->windowTitle() == boards + app; }))
        << window->windowTitle().toStdString();
    shell.app.reset();
    board.stopServingTheApplication();
}

TEST(DesktopWindow, AThreadOpenedByAddressThatDoesNotLoadIsNotLeftTitledLoading)
{
    QTemporaryDir dir;
    lumaret::test::FakeBoard board(lumaret::test::fixturePath(QStringLiteral("board")));
    ASSERT_TRUE(board.serveTheApplication(QDir(dir.path()).filePath(QStringLiteral("APIURLs.plist"))));
    // A thread the board does not have (404); an address opens one screen per launch.
    QVariantMap defaults = firstRunDone();
    defaults.insert(KVRSettingKey::UseHTTPS, false);
    presetDefaults(defaults);
    Shell shell = launch();
    ui::Window *window = shell.app->window();
    const QString app = QStringLiteral(" \u2014 ") + QGuiApplication::applicationDisplayName();
    const QString loading = foundation::tr(QStringLiteral("LOADING"));
    const struct {
        const char *thread;
        QString title;
        QString message;
    } cases[] = {
        {"57399000", foundation::tr(QStringLiteral("THREAD_NOT_FOUND")), foundation::tr(QStringLiteral("THREAD_GONE"))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.thread);
        const QString number = QString::fromLatin1(c.thread);
        ASSERT_TRUE(shell.app->applicationOpenURL(
            QUrl(QStringLiteral("lumaret://open?type=thread&board=g&threadid=") + number)));
        shell.app->applicationDidBecomeActive();
        KVRPostViewController *vc = nullptr;
        ASSERT_TRUE(lumaret::test::waitUntil([&] {
            vc = qobject_cast<KVRPostViewController *>(shell.app->boardsController()->topViewController());
            return vc && !vc->isLoading() && vc->loadingView()->messageLabel()->text() == c.message;
        }));
        const QString expected = QStringLiteral("/g/ \u2014 \u2068") + c.title + QStringLiteral("\u2069") + app;
        EXPECT_TRUE(lumaret::test::waitUntil([&] { return window->windowTitle() == expected; }))
            << window->windowTitle().toStdString();
        EXPECT_FALSE(window->windowTitle().contains(loading));
        EXPECT_TRUE(vc->loadingView()->messageLabel()->isVisible());

        // Watching it stores nothing, least of all a "Loading…" title.
        vc->addToWatcher();
        lumaret::test::pumpEvents(30);
        ui::AlertController *alert = ui::AlertController::topmost();
        ASSERT_NE(alert, nullptr);
        ASSERT_TRUE(alert->pressButtonWithTitle(foundation::tr(QStringLiteral("ADD"))));
        lumaret::test::pumpEvents(30);
        EXPECT_FALSE(KVRThreadWatcher::sharedWatcher()->dictionaryForPostWithIdentifierOnBoard(number, QStringLiteral("g")));
        shell.app->boardsController()->popToRootViewController(false);
    }
    shell.app.reset();
    board.stopServingTheApplication();
}
