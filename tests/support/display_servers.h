#pragma once

// Display servers of a run's own, for the tests and benchmarks that need a real window system: an X server
// (Xvfb), a window manager on it, and a Wayland compositor (weston) shown in that X server or headless. The
// servers end with their DisplayServers, last started first. Nothing here needs an event loop.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QProcessEnvironment>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class QProcess;

namespace lumaret::displays {

// Those of `programs` not found on the PATH.
QStringList missingPrograms(const QStringList &programs);

enum class WestonBackend {
    InX,        // a window of the X server started before: xdotool's input and the X screen's picture reach it
    Headless,   // no output at all
};

class DisplayServers
{
public:
    DisplayServers();
    ~DisplayServers();
    DisplayServers(const DisplayServers &) = delete;
    DisplayServers &operator=(const DisplayServers &) = delete;

    // Each answers why it could not start; empty when it did.
    // Xvfb, on a display number it picks itself.
    QString startX(QSize screen = QSize(1280, 1024));
    // An X server started elsewhere, for the window manager to go on.
    void useX(const QString &display) { m_env.insert(QStringLiteral("DISPLAY"), display); }
    // A window manager on the X server, waited for until it has taken the screen (it names its check window
    // and what it supports on the root window), so that what is shown next is managed.
    QString startWindowManager(const QString &program = QStringLiteral("openbox"));
    // weston with every window full screen, on a socket in a runtime folder of its own.
    QString startWeston(WestonBackend backend, QSize screen = QSize(1280, 1024));

    // The environment for programs shown on these servers: the system's, with no display of the caller's,
    // and DISPLAY, WAYLAND_DISPLAY and XDG_RUNTIME_DIR of the servers started.
    QProcessEnvironment environment() const { return m_env; }
    QString xDisplay() const { return m_env.value(QStringLiteral("DISPLAY")); }

    // Ends every server now, last started first.
    void stopAll();

private:
    QProcess *launch(const QString &program, const QStringList &arguments);

    QProcessEnvironment m_env;
    std::vector<std::unique_ptr<QProcess>> m_processes;
    std::unique_ptr<QTemporaryDir> m_runtime;
};

// The X screen's picture as it stands, read from the X server itself (the DISPLAY of the environment when
// `display` is empty); a null image when it cannot be read.
QImage xScreenPicture(const QString &display = QString());
// One pixel of it, read alone: a test watching a point for a change reads that, not the whole screen, so
// its wait is spent in its event loop rather than in reading.
QColor xScreenColour(const QPoint &at, const QString &display = QString());

} // namespace lumaret::displays
