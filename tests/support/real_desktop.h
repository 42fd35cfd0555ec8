#pragma once

// Runs a test again on a real window system, where the reader's keys and the screen's pixels are real: an
// X server (Xvfb) with a window manager (openbox), or a Wayland compositor (weston) shown in an X server, so
// that keys and clicks reach it as from a keyboard and a mouse (xdotool) and its picture can be read (import).
// The test's body runs in a child process of the test program; the parent reports the child's result.
#include "support/test_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <unistd.h>
#include <vector>

namespace lumaret::test {

enum class Desktop { X, Wayland };

inline const char *desktopName(Desktop d) { return d == Desktop::X ? "x" : "wayland"; }

// The desktop this process was started on by runOnDesktop (empty in the test program itself).
inline QString currentDesktop() { return qEnvironmentVariable("LUMARET_TEST_DESKTOP"); }

// What is missing to start the desktop; empty when all is there.
inline QString missingForDesktop(Desktop d)
{
    QStringList needed{QStringLiteral("Xvfb"), QStringLiteral("xdotool"), QStringLiteral("import")};
    needed << (d == Desktop::X ? QStringLiteral("openbox") : QStringLiteral("weston"));
    QStringList missing;
    for (const QString &program : std::as_const(needed))
        if (QStandardPaths::findExecutable(program).isEmpty())
            missing << program;
    return missing.isEmpty() ? QString()
                             : QStringLiteral("%1 not installed (scripts/install-deps installs it): no real %2 desktop to test on")
                                   .arg(missing.join(QStringLiteral(", ")), d == Desktop::X ? QStringLiteral("X") : QStringLiteral("Wayland"));
}

// The servers of one run, ended with it.
class DesktopServers {
public:
    DesktopServers() = default;
    DesktopServers(const DesktopServers &) = delete;
    ~DesktopServers()
    {
        for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(5000))
                (*it)->kill();
            (*it)->waitForFinished(2000);
        }
    }

    // Starts the desktop; answers why it could not.
    QString start(Desktop d)
    {
        env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        QProcess *x = launch(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                      QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                                      QStringLiteral("tcp")});
        if (!x)
            return QStringLiteral("Xvfb did not start");
        QByteArray number;
        if (!waitUntil([&] {
                number += x->readAllStandardOutput();
                return number.contains('\n') || x->state() == QProcess::NotRunning;
            }, 20000) || !number.contains('\n'))
            return QStringLiteral("Xvfb gave no display");
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
        if (d == Desktop::X) {
            if (!launch(QStringLiteral("openbox"), {}))
                return QStringLiteral("openbox did not start");
            // Managing the screen once xdotool hears that a window manager keeps the active window.
            waitUntil([&] {
                QProcess probe;
                probe.setProcessEnvironment(env);
                probe.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
                probe.waitForFinished(5000);
                return probe.exitCode() == 0 || !probe.readAllStandardError().contains("claims not to support");
            }, 20000);
            env.insert(QStringLiteral("LUMARET_TEST_PLATFORM"), QStringLiteral("xcb"));
        } else {
            if (!m_runtime.isValid())
                return QStringLiteral("no runtime folder");
            QFile::setPermissions(m_runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
            const QString socket = QStringLiteral("lumaret-web-%1").arg(getpid());
            // Every window full screen in weston's own window, which stands at the X screen's corner: a
            // point of the application's window is that point of the X screen.
            if (!launch(QStringLiteral("weston"), {QStringLiteral("--backend=x11-backend.so"), QStringLiteral("--shell=kiosk-shell.so"),
                                                   QStringLiteral("--use-pixman"), QStringLiteral("--width=1280"),
                                                   QStringLiteral("--height=1024"), QStringLiteral("--idle-time=0"),
                                                   QStringLiteral("--socket=") + socket}))
                return QStringLiteral("weston did not start");
            if (!waitUntil([&] { return QFileInfo::exists(QDir(m_runtime.path()).filePath(socket)); }, 20000))
                return QStringLiteral("weston made no socket");
            env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
            env.insert(QStringLiteral("LUMARET_TEST_PLATFORM"), QStringLiteral("wayland"));
        }
        env.insert(QStringLiteral("LUMARET_TEST_DESKTOP"), QString::fromLatin1(desktopName(d)));
        return {};
    }

    QProcessEnvironment env;

private:
    QProcess *launch(const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(QStandardPaths::findExecutable(program), arguments);
        if (!process->waitForStarted(10000))
            return nullptr;
        m_processes.push_back(std::move(process));
        return m_processes.back().get();
    }

    std::vector<std::unique_ptr<QProcess>> m_processes;
    QTemporaryDir m_runtime;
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

inline bool clickOnScreen(const QWidget *widget, QPoint at, int button = 1)
{
    const QPoint p = screenPoint(widget, at);
    return xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())})
        && xdotool({QStringLiteral("click"), QString::number(button)});
}

// The screen's picture as the reader sees it.
inline QImage screenPicture()
{
    QProcess p;
    p.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
    if (!p.waitForFinished(20000))
        return {};
    return QImage::fromData(p.readAllStandardOutput(), "PNG").convertToFormat(QImage::Format_RGB32);
}

inline QColor screenColourAt(const QWidget *widget, QPoint at)
{
    const QImage picture = screenPicture();
    const QPoint p = screenPoint(widget, at);
    return picture.valid(p) ? QColor(picture.pixel(p)) : QColor();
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
        if (const QString why = lumaret::test::missingForDesktop(lumaret::test::Desktop::desktop); !why.isEmpty())  \
            GTEST_SKIP() << why.toStdString();                                                                      \
        lumaret::test::runOnDesktop(lumaret::test::Desktop::desktop, name);                                         \
        return;                                                                                                     \
    }                                                                                                               \
    body();
