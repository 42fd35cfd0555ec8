#pragma once

// Finds what a long main-thread turn is made of. With LUMARET_BENCH_SAMPLE_TURNS set, a watcher thread
// reads the main thread's CPU clock every millisecond and, once the main thread has spent 6 ms of its own
// CPU since the event loop last woke (and every 4 ms after), writes the main thread's backtrace to stderr
// ("=== sample at N ms into turn"). Pipe through c++filt. A number as its value (LUMARET_BENCH_SAMPLE_TURNS=3)
// sets the first sample's time in milliseconds, and samples then follow every millisecond. Unset, it does
// nothing.
#include <QAbstractEventDispatcher>
#include <QObject>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

namespace lumaret::bench {

namespace turn_sampler {
inline std::atomic<bool> inTurn{false};
inline std::atomic<qint64> turnStartCpu{0};
inline std::atomic<int> samples{0};
inline clockid_t mainClock;
inline pthread_t mainThread;

inline qint64 cpuNs(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline void sample(int)
{
    void *frames[96];
    const int n = backtrace(frames, 96);
    char head[64];
    const int length = std::snprintf(head, sizeof head, "=== sample at %.1f ms into turn\n",
                                     double(cpuNs(mainClock) - turnStartCpu.load()) / 1e6);
    (void)!write(2, head, size_t(length));
    backtrace_symbols_fd(frames, n, 2);
}
} // namespace turn_sampler

// Call on the main thread once its event dispatcher exists.
inline void sampleLongTurnsIfAsked()
{
    using namespace turn_sampler;
    if (!qEnvironmentVariableIsSet("LUMARET_BENCH_SAMPLE_TURNS"))
        return;
    const int firstMs = qEnvironmentVariableIntValue("LUMARET_BENCH_SAMPLE_TURNS");
    const qint64 first = firstMs > 0 ? qint64(firstMs) * 1000000 : 6000000;
    const qint64 every = firstMs > 0 ? 1000000 : 4000000;
    mainThread = pthread_self();
    pthread_getcpuclockid(mainThread, &mainClock);
    std::signal(SIGUSR2, sample);
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [] {
        turnStartCpu = cpuNs(mainClock);
        samples = 0;
        inTurn = true;
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [] { inTurn = false; });
    QThread *watcher = QThread::create([first, every] {
        for (;;) {
            usleep(1000);
            if (inTurn && cpuNs(mainClock) - turnStartCpu.load() > first + qint64(samples) * every
                && samples < 40) {
                ++samples;
                pthread_kill(mainThread, SIGUSR2);
            }
        }
    });
    watcher->start();   // runs to the program's end
}

} // namespace lumaret::bench
