#pragma once

#include <ctime>

#include <QtGlobal>

namespace lumaret::test {

// CPU time of the calling thread: unlike wall time it does not grow while other processes hold the cores.
inline qint64 threadCpuMicroseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

} // namespace lumaret::test
