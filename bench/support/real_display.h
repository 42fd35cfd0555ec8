#pragma once

// What the benchmarks that run the app as a program need besides a real X display (tests/support/
// display_servers.h starts that): the app's clock, and a home whose first run is done.
#include <QString>

class QProcess;

namespace lumaret::bench {

// The monotonic clock in nanoseconds, the one the app's start-up probe counts from.
qint64 monotonicNs();

// Ends a program: asked first, killed when it does not go.
void stop(QProcess &p);

// A home whose first run is done (agreement, tutorial) and that talks plain HTTP, as the fake boards do.
void writeFirstRunDone(const QString &home);

} // namespace lumaret::bench
