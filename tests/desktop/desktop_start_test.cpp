// The application as a new reader first starts it on a real desktop, not offscreen: under an X server with
// a window manager, and on a headless Wayland compositor. A fresh home (the agreement, the tutorial), the
// boards list from a fake board, a thread handed over by a second start's address, a post's own web page
// from the post's menu, then Ctrl+Q: the application ends normally and leaves no crash report.
#include "support/fake_board.h"
#include "support/test_app.h"

#include "platform/foundation/plist.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using lumaret::test::waitUntil;

namespace {

constexpr int kStepMs = 45000;

// A server process of the test's own (the display server, the window manager), ended with the test.
class Server
{
public:
    Server() = default;
    Server(const Server &) = delete;
    ~Server()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->terminate();
            if (!m_process->waitForFinished(5000))
                m_process->kill();
            m_process->waitForFinished(5000);
        }
    }

    QProcess *start(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
    {
        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(env);
        m_process->start(program, arguments);
        return m_process->waitForStarted(10000) ? m_process.get() : nullptr;
    }

private:
    std::unique_ptr<QProcess> m_process;
};

// Where the application's window shows: the display's environment for the application.
struct Desktop {
    QString platform;                 // "xcb" or "wayland"
    QProcessEnvironment env;          // DISPLAY or WAYLAND_DISPLAY (and its runtime folder)
    bool xdotool = false;             // real key presses can be sent (X only)
};

QProcessEnvironment baseEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The test program itself runs offscreen; the application must not.
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "LUMARET_DRIVE"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// Starts Xvfb on a display number of its choosing, and openbox on it when installed.
bool startX(Server &x, Server &windowManager, Desktop &desktop)
{
    QProcessEnvironment env = baseEnvironment();
    QProcess *server = x.start(QStandardPaths::findExecutable(QStringLiteral("Xvfb")),
                               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1400x1000x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")},
                               env);
    if (!server)
        return false;
    QByteArray number;
    if (!waitUntil([&] {
            number += server->readAllStandardOutput();
            return number.contains('\n') || server->state() == QProcess::NotRunning;
        }, 20000) || !number.contains('\n'))
        return false;
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":") + QString::fromLatin1(number.trimmed()));
    desktop.platform = QStringLiteral("xcb");
    desktop.env = env;
    desktop.xdotool = !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (!openbox.isEmpty()) {
        if (!windowManager.start(openbox, {}, env))
            return false;
        if (!desktop.xdotool)
            return true;
        // Managing the screen once xdotool no longer hears that no window manager keeps the active window.
        return waitUntil([&] {
            QProcess probe;
            probe.setProcessEnvironment(env);
            probe.start(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")});
            probe.waitForFinished(5000);
            return probe.exitCode() == 0 || !probe.readAllStandardError().contains("claims not to support");
        }, 20000);
    }
    return true;
}

// Starts weston's headless backend on a socket in a runtime folder of the test's own.
bool startWayland(Server &weston, const QString &runtime, Desktop &desktop)
{
    QProcessEnvironment env = baseEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    const QString socket = QStringLiteral("lumaret-test-%1").arg(getpid());
    if (!weston.start(QStandardPaths::findExecutable(QStringLiteral("weston")),
                      {QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--socket=") + socket,
                       QStringLiteral("--idle-time=0"), QStringLiteral("--width=1400"), QStringLiteral("--height=1000")},
                      env))
        return false;
    if (!waitUntil([&] { return QFileInfo::exists(QDir(runtime).filePath(socket)); }, 20000))
        return false;
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    desktop.platform = QStringLiteral("wayland");
    desktop.env = env;
    return true;
}

// The crash reports a run left anywhere in its home.
QStringList crashReports(const QString &home)
{
    QStringList reports;
    QDirIterator folders(home, {QStringLiteral("CrashReports")}, QDir::Dirs, QDirIterator::Subdirectories);
    while (folders.hasNext()) {
        QDirIterator files(folders.next(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            reports << files.next();
    }
    return reports;
}

// A first start on the desktop, as the file's comment says.
void startAsANewReader(const Desktop &desktop)
{
    lumaret::test::FakeBoard board(lumaret::test::fixturePath(QStringLiteral("board")));
    ASSERT_TRUE(board.listen());
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/lumaret-desktop-XXXXXX"));
    ASSERT_TRUE(home.isValid());
    const QString apiURLs = QDir(home.path()).filePath(QStringLiteral("APIURLs.plist"));
    ASSERT_TRUE(board.writeApiUrlsPlist(apiURLs));
    const QString appHome = QDir(home.path()).filePath(QStringLiteral("home"));
    // The fake board speaks plain HTTP; the crash reporter is on, so a crash would leave its report.
    // Nothing else is stored: the first start's agreement and tutorial come, and no window frame.
    ASSERT_TRUE(QDir().mkpath(QDir(appHome).filePath(QStringLiteral("Preferences"))));
    ASSERT_TRUE(foundation::Plist::writeFile(
        QDir(appHome).filePath(QStringLiteral("Preferences/defaults.plist")),
        QVariantMap{{QStringLiteral("UseHTTPS"), false},
                    {QStringLiteral("CrashReporterAPIKey"), QStringLiteral("0123456789abcdef0123456789abcdef01234567")}}));
    ASSERT_TRUE(QFileInfo::exists(QDir(appHome).filePath(QStringLiteral("Preferences/defaults.plist"))));

    QProcessEnvironment env = desktop.env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), desktop.platform);
    env.insert(QStringLiteral("LUMARET_HOME"), appHome);
    env.insert(QStringLiteral("LUMARET_API_URLS"), apiURLs);
    env.insert(QStringLiteral("LUMARET_MEDIA_HOSTS"), board.mediaHosts());
    env.insert(QStringLiteral("http_proxy"), QString());
    env.insert(QStringLiteral("https_proxy"), QString());
    if (geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Under X the test presses Ctrl+Q itself; on Wayland, where nothing outside may send input, the
    // application's own event queue takes the keys.
    QProcessEnvironment driven = env;
    driven.insert(QStringLiteral("LUMARET_DRIVE"), desktop.xdotool ? QStringLiteral("x") : QStringLiteral("all"));

    QProcess app;
    app.setProcessEnvironment(driven);
    app.start(QStringLiteral(LUMARET_DESKTOP_DRIVER));
    ASSERT_TRUE(app.waitForStarted(10000));
    QByteArray output, errors;
    const auto said = [&](const QByteArray &line) {
        output += app.readAllStandardOutput();
        errors += app.readAllStandardError();
        return output.contains("drive: " + line);
    };
    const auto waitFor = [&](const QByteArray &line) {
        return waitUntil([&] { return said(line) || said("stuck") || app.state() == QProcess::NotRunning; }, kStepMs)
            && said(line);
    };
    const auto context = [&] { return (output + "\n--- standard error:\n" + errors.right(4000)).toStdString(); };
    const auto stop = qScopeGuard([&] {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    });

    ASSERT_TRUE(waitFor("waiting for a thread")) << context();
    EXPECT_TRUE(said("agreement") && said("tutorial") && said("boards ")) << context();

    // A second start hands its address to the running one and ends.
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(LUMARET_APP_BINARY), {QStringLiteral("lumaret://open?type=thread&board=g&threadid=57311523")});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, kStepMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    ASSERT_TRUE(waitFor("single post page")) << context();
    EXPECT_GE(board.count("GET", QStringLiteral("/g/thread/57311523.json")), 1);
    if (desktop.xdotool) {
        ASSERT_TRUE(waitFor("ready to quit")) << context();
        const QByteArray marker = "drive: window ";
        const qsizetype at = output.indexOf(marker);
        const QByteArray window = output.mid(at + marker.size()).split('\n').first().trimmed();
        QProcess press;
        press.setProcessEnvironment(env);
        // The window manager gives the window the focus, and the keys are pressed as on a keyboard.
        press.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::fromLatin1(window),
                                                QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+q")});
        ASSERT_TRUE(press.waitForFinished(20000));
        EXPECT_EQ(press.exitCode(), 0) << press.readAllStandardError().toStdString();
    }
    ASSERT_TRUE(waitUntil([&] { return app.state() == QProcess::NotRunning; }, kStepMs)) << "did not quit\n" << context();
    said({});
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << context();
    EXPECT_EQ(app.exitCode(), 0) << context();
    EXPECT_TRUE(crashReports(appHome).isEmpty()) << crashReports(appHome).join(QLatin1Char(' ')).toStdString();
}

} // namespace

TEST(DesktopStart, UnderAnXServerWithAWindowManager)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps installs it): no X server to start on";
    Server x, windowManager;
    Desktop desktop;
    ASSERT_TRUE(startX(x, windowManager, desktop)) << "Xvfb or openbox did not start";
    startAsANewReader(desktop);
}

TEST(DesktopStart, OnAHeadlessWaylandCompositor)
{
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
        GTEST_SKIP() << "weston is not installed (scripts/install-deps installs it): no Wayland compositor to start on";
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Server weston;
    Desktop desktop;
    ASSERT_TRUE(startWayland(weston, runtime.path(), desktop)) << "weston did not start";
    startAsANewReader(desktop);
}
