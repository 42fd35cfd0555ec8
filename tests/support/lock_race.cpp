/*
 * Puts a one-shot hook in front of the system's flock(). The constructor stores the marker and the
 * sweep under the mutex and arms the hook. The first shared lock on a file whose path holds the
 * marker disarms it and takes the sweep, then runs it outside the mutex and marks it run for
 * swept(). The destructor disarms the hook and drops the sweep.
 */
#include "support/lock_race.h"

#include <QFile>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

std::mutex g_lock;
std::atomic<bool> g_armed{false};
std::atomic<bool> g_swept{false};
std::string g_marker;
std::function<void()> g_sweep;

// readlink writes no terminating zero, so only its first n bytes are compared; a failed or empty
// read counts as no match.
bool pathHolds(int fd, const std::string &marker)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 && std::string(target, size_t(n)).find(marker) != std::string::npos;
}

} // namespace

// Every lock of the test program comes here first (the program's own definition takes the place of the C
// library's); all go on to the system's.
extern "C" int flock(int fd, int operation) noexcept
{
    using LockFunction = int (*)(int, int);
    // Looked up once: the next flock after this one in symbol search order.
    static const auto next = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, "flock"));
    if ((operation & LOCK_SH) && g_armed.load()) {
        std::function<void()> sweep;
        {
            std::lock_guard<std::mutex> hold(g_lock);
            // Checked again under the mutex, so only one of two racing locks takes the sweep.
            if (g_armed.load() && pathHolds(fd, g_marker)) {
                g_armed = false;
                sweep = std::move(g_sweep);
            }
        }
        if (sweep) {
            // Run without holding g_lock; a lock the sweep takes itself finds the hook already
            // disarmed and goes straight through.
            sweep();
            g_swept = true;
        }
    }
    return next(fd, operation);
}

namespace lumaret::test {

SweepBeforeLock::SweepBeforeLock(const QString &marker, std::function<void()> sweep)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_marker = QFile::encodeName(marker).toStdString();
    g_sweep = std::move(sweep);
    g_swept = false;
    g_armed = true;
}

SweepBeforeLock::~SweepBeforeLock()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_armed = false;
    g_sweep = nullptr;
}

bool SweepBeforeLock::swept() const
{
    return g_swept.load();
}

} // namespace lumaret::test
