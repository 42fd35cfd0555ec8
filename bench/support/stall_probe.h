#pragma once

// Ticks every millisecond on the main thread. A long gap between two ticks is a stall; the main thread's
// own CPU time over that gap is what the program itself spent (on a loaded machine the rest is other
// processes holding the core).

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace lumaret::bench {

inline qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct StallProbe {
    QElapsedTimer clock;
    QTimer timer;
    qint64 lastWall = 0;
    qint64 lastCpu = 0;
    qint64 worstWall = 0;
    qint64 worstCpu = 0;

    StallProbe()
    {
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(1);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        clock.start();
        lastWall = clock.nsecsElapsed();
        lastCpu = threadCpuNs();
        timer.start();
    }
    void stop() { timer.stop(); }
    void tick()
    {
        const qint64 wall = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        worstWall = std::max(worstWall, wall - lastWall - 1000000);
        worstCpu = std::max(worstCpu, cpu - lastCpu);
        lastWall = wall;
        lastCpu = cpu;
    }
};

} // namespace lumaret::bench
