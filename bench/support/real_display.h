#pragma once

// What the benchmarks that run the app as a program need of a real X display: an Xvfb of their own, a
// window manager on it, and a home whose first run is done.
#include <QString>

class QProcess;

namespace lumaret::bench {

// The monotonic clock in nanoseconds, the one the app's start-up probe counts from.
qint64 monotonicNs();

// Starts Xvfb on a display number it picks itself; answers the display's name (":N"), or empty.
QString startXvfb(QProcess &xvfb);

// Starts a window manager on `display` and waits until it has taken the screen (it names its check
// window on the root window), so the first program timed does not race its start.
bool startWindowManager(QProcess &wm, const QString &program, const QString &display);

// Ends a program: asked first, killed when it does not go.
void stop(QProcess &p);

// A home whose first run is done (agreement, tutorial) and that talks plain HTTP, as the fake boards do.
void writeFirstRunDone(const QString &home);

} // namespace lumaret::bench
