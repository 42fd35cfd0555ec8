#pragma once

// Runs a test again on a real window system, where the reader's keys and the screen's pixels are real: an
// X server (Xvfb) with a window manager (openbox), or a Wayland compositor (weston) shown in an X server, so
// that keys and clicks reach it as from a keyboard and a mouse (xdotool) and its picture can be read from the
// X server. The test's body runs in a child process of the test program; the parent reports the child's result.
//
// A test program run by itself skips these tests where a program they need is not installed, saying so; under
// ./scripts/test (LUMARET_REQUIRE_DESKTOPS=1, after scripts/install-deps) such a test fails instead, so that a
// green run means they ran.
#include "support/display_servers.h"
#include "support/test_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace lumaret::test {

enum class Desktop { X, Wayland };

inline const char *desktopName(Desktop d) { return d == Desktop::X ? "x" : "wayland"; }

// The desktop this process was started on by runOnDesktop (empty in the test program itself).
inline QString currentDesktop() { return qEnvironmentVariable("LUMARET_TEST_DESKTOP"); }

// Whether a real-desktop test that cannot run fails rather than skips (the test command sets it).
inline bool desktopsRequired() { return qEnvironmentVariableIntValue("LUMARET_REQUIRE_DESKTOPS") != 0; }

// Says why a real-desktop test cannot run where it is: it fails when desktops are required, else it is
// skipped. Use it as GTEST_SKIP() is used, in the test's own body.
#define LUMARET_DESKTOP_CANNOT_RUN(why)                                                                             \
    if (::lumaret::test::desktopsRequired())                                                                        \
        GTEST_FAIL() << (why) << " (LUMARET_REQUIRE_DESKTOPS is set: ./scripts/test runs every real-desktop test)"; \
    else                                                                                                            \
        GTEST_SKIP() << (why) << " (skipped: LUMARET_REQUIRE_DESKTOPS is not set)"

// What is missing to start the desktop; empty when all is there.
inline QString missingForDesktop(Desktop d)
{
    const QStringList missing = displays::missingPrograms(
        {QStringLiteral("Xvfb"), QStringLiteral("xdotool"), d == Desktop::X ? QStringLiteral("openbox") : QStringLiteral("weston")});
    return missing.isEmpty() ? QString()
                             : QStringLiteral("%1 not installed (scripts/install-deps installs it): no real %2 desktop to test on")
                                   .arg(missing.join(QStringLiteral(", ")), d == Desktop::X ? QStringLiteral("X") : QStringLiteral("Wayland"));
}

// The servers of one run, ended with it.
class DesktopServers {
public:
    // Starts the desktop; answers why it could not.
    QString start(Desktop d)
    {
        QString why = m_servers.startX();
        if (why.isEmpty())
            why = d == Desktop::X ? m_servers.startWindowManager(QStringLiteral("openbox")) : m_servers.startWeston(displays::WestonBackend::InX);
        env = m_servers.environment();
        env.insert(QStringLiteral("LUMARET_TEST_PLATFORM"), d == Desktop::X ? QStringLiteral("xcb") : QStringLiteral("wayland"));
        env.insert(QStringLiteral("LUMARET_TEST_DESKTOP"), QString::fromLatin1(desktopName(d)));
        return why;
    }

    QProcessEnvironment env;

private:
    displays::DisplayServers m_servers;
};

// Runs the test `name` ("Suite.Test") of this program on the desktop and expects it to pass there.
inline void runOnDesktop(Desktop d, const char *name)
{
    DesktopServers servers;
    const QString why = servers.start(d);
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    QProcess child;
    child.setProcessEnvironment(servers.env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child and all it starts (the web engine's helpers) form one group, ended together after the run,
    // so a run that hangs leaves nothing behind.
    child.setChildProcessModifier([] { setpgid(0, 0); });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QString::fromLatin1(name)});
    const qint64 group = child.processId();
    const bool ended = child.waitForFinished(240000);
    if (group > 0)
        ::kill(-pid_t(group), SIGKILL);
    child.waitForFinished(5000);
    const QByteArray output = child.readAll();
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

// The reader's hand on the desktop this process runs on (see above).
inline bool xdotool(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The point of the X screen where a point of a widget is shown.
inline QPoint screenPoint(const QWidget *widget, QPoint at)
{
    const QWidget *window = widget->window();
    const QPoint inWindow = widget->mapTo(window, at);
    // On Wayland the window fills weston's output, which stands at the X screen's corner.
    if (currentDesktop() == QLatin1String("wayland"))
        return inWindow;
    return window->geometry().topLeft() + inWindow;
}

// Moves the pointer to a point of `widget` until the widget's window is told the pointer moved in it: then
// the window is on the screen where the point is (a window just shown may not be there yet, on Wayland
// above all), and a click there lands in it.
inline bool pointAt(const QWidget *widget, QPoint at)
{
    struct Watch : QObject {
        QPointer<QWindow> window;
        bool seen = false;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (watched == window && (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter))
                seen = true;
            return false;
        }
    } watch;
    watch.window = widget->window()->windowHandle();
    qApp->installEventFilter(&watch);
    const auto moveTo = [&](QPoint p) {
        return xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    };
    // A pointer already at the point moves no more: it goes beside it and back each time.
    int nudge = 0;
    const bool seen = waitUntil([&] { return moveTo(screenPoint(widget, at + QPoint(++nudge % 2, 0))) && watch.seen; }, 100000);
    qApp->removeEventFilter(&watch);
    return seen && moveTo(screenPoint(widget, at));
}

inline bool clickOnScreen(const QWidget *widget, QPoint at, int button = 1)
{
    return pointAt(widget, at) && xdotool({QStringLiteral("click"), QString::number(button)});
}

// Counts the releases of the mouse the window system hands a window. An application filter made after the
// application's windows sees each one before they do, also one the application then delivers to nothing.
struct WindowSystemReleases : QObject {
    explicit WindowSystemReleases(QWindow *w) : window(w) { qApp->installEventFilter(this); }
    QPointer<QWindow> window;
    int count = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window && event->type() == QEvent::MouseButtonRelease && event->spontaneous())
            ++count;
        return false;
    }
};

// Clicks the left button `times` times at a point of `widget`, 60 ms apart (a double or a triple click to the
// window system), and waits until its window has had every release.
inline bool clickRepeatedly(const QWidget *widget, QPoint at, int times)
{
    WindowSystemReleases releases(widget->window()->windowHandle());
    return pointAt(widget, at)
           && xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(times), QStringLiteral("--delay"),
                       QStringLiteral("60"), QStringLiteral("1")})
           && waitUntil([&] { return releases.count >= times; }, 20000);
}

// The screen's picture as the reader sees it, read from the X server the desktop is shown in.
inline QImage screenPicture() { return displays::xScreenPicture(); }

inline QColor screenColourAt(const QWidget *widget, QPoint at)
{
    return displays::xScreenColour(screenPoint(widget, at));
}

} // namespace lumaret::test

// A test whose body runs on each desktop: the test program starts the desktop and runs the body there.
#define DESKTOP_TEST(Suite, Name)                                                                                   \
    static void Suite##_##Name##_Body();                                                                            \
    TEST(Suite, Name##_OnX) { LUMARET_DESKTOP_RUN(X, #Suite "." #Name "_OnX", Suite##_##Name##_Body) }             \
    TEST(Suite, Name##_OnWayland) { LUMARET_DESKTOP_RUN(Wayland, #Suite "." #Name "_OnWayland", Suite##_##Name##_Body) } \
    static void Suite##_##Name##_Body()
// The same with a fixture: the suite is named Fixture + Name, its two tests OnX and OnWayland.
#define DESKTOP_TEST_F(Fixture, Name)                                                                               \
    class Fixture##Name : public Fixture {                                                                          \
    protected:                                                                                                      \
        void body();                                                                                                \
    };                                                                                                              \
    TEST_F(Fixture##Name, OnX) { LUMARET_DESKTOP_RUN(X, #Fixture #Name ".OnX", body) }                             \
    TEST_F(Fixture##Name, OnWayland) { LUMARET_DESKTOP_RUN(Wayland, #Fixture #Name ".OnWayland", body) }           \
    void Fixture##Name::body()
#define LUMARET_DESKTOP_RUN(desktop, name, body)                                                                    \
    if (lumaret::test::currentDesktop().isEmpty()) {                                                                \
        if (const QString why = lumaret::test::missingForDesktop(lumaret::test::Desktop::desktop); !why.isEmpty()) { \
            LUMARET_DESKTOP_CANNOT_RUN(why.toStdString());                                                          \
        }                                                                                                           \
        lumaret::test::runOnDesktop(lumaret::test::Desktop::desktop, name);                                         \
        return;                                                                                                     \
    }                                                                                                               \
    body();
