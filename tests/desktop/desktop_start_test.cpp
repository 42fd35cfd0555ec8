// The application as a new reader first starts it on a real desktop, not offscreen: under an X server with
// a window manager, and on a headless Wayland compositor. A fresh home (the agreement, the tutorial), the
// boards list from a fake board, a thread handed over by a second start's address, a post's own web page
// from the post's menu, then Ctrl+Q: the application ends normally and leaves no crash report.
#include "support/fake_board.h"
#include "support/real_desktop.h"
#include "support/test_app.h"

#include "platform/foundation/plist.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using lumaret::test::waitUntil;

namespace {

constexpr int kStepMs = 45000;

// Where the application's window shows: the display's environment for the application.
struct Desktop {
    QString platform;                 // "xcb" or "wayland"
    QProcessEnvironment env;          // DISPLAY or WAYLAND_DISPLAY (and its runtime folder)
    bool xdotool = false;             // real key presses can be sent (X only)
};

// The desktop on the servers started, for the application: the test program itself runs offscreen.
Desktop desktopOn(const lumaret::displays::DisplayServers &servers, const QString &platform)
{
    Desktop desktop;
    desktop.platform = platform;
    desktop.env = servers.environment();
    for (const char *name : {"QT_QPA_PLATFORM", "LUMARET_DRIVE"})
        desktop.env.remove(QString::fromLatin1(name));
    if (platform == QLatin1String("wayland"))
        desktop.env.remove(QStringLiteral("DISPLAY"));
    desktop.xdotool = platform == QLatin1String("xcb");
    return desktop;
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
    if (const QStringList missing = lumaret::displays::missingPrograms({QStringLiteral("Xvfb"), QStringLiteral("openbox"), QStringLiteral("xdotool")});
        !missing.isEmpty()) {
        LUMARET_DESKTOP_CANNOT_RUN(missing.join(QStringLiteral(", ")).toStdString() + " not installed (scripts/install-deps installs it)");
    }
    lumaret::displays::DisplayServers servers;
    QString why = servers.startX(QSize(1400, 1000));
    if (why.isEmpty())
        why = servers.startWindowManager(QStringLiteral("openbox"));
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    startAsANewReader(desktopOn(servers, QStringLiteral("xcb")));
}

TEST(DesktopStart, OnAHeadlessWaylandCompositor)
{
    if (!lumaret::displays::missingPrograms({QStringLiteral("weston")}).isEmpty()) {
        LUMARET_DESKTOP_CANNOT_RUN("weston not installed (scripts/install-deps installs it)");
    }
    lumaret::displays::DisplayServers servers;
    const QString why = servers.startWeston(lumaret::displays::WestonBackend::Headless, QSize(1400, 1000));
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    startAsANewReader(desktopOn(servers, QStringLiteral("wayland")));
}
