/*
 * Takes over write() for the whole test program and forwards to the next definition found with
 * dlsym(RTLD_NEXT). FullDisk's constructor stores canonical folder prefixes and a byte budget
 * under g_lock, then arms the hook; its destructor disarms it. While the hook is armed, a write
 * whose descriptor resolves under a folder is clipped to the remaining budget and fails with
 * ENOSPC once the budget is zero. Any granted bytes the system did not take are refunded.
 */
#include "support/full_disk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Read without the lock for the fast path; the folders and budget are only touched under g_lock.
std::atomic<bool> g_armed{false};
std::mutex g_lock;
std::vector<std::string> g_folders;   // canonical, each ending in '/'
qint64 g_left = 0;

using WriteFunction = ssize_t (*)(int, const void *, size_t);

WriteFunction systemWrite()
{
    // Resolved once, on the first call, and kept.
    static const auto next = reinterpret_cast<WriteFunction>(dlsym(RTLD_NEXT, "write"));
    return next;
}

// readlink does not null-terminate, so only `n` bytes are used. The trailing '/' on each folder
// keeps "/a/b/" from matching "/a/bc/x". Callers hold g_lock.
bool underFolders(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    const std::string path(target, size_t(n));
    for (const std::string &folder : g_folders)
        if (path.compare(0, folder.size(), folder) == 0)
            return true;
    return false;
}

} // namespace

// Every write of the test program comes here first (the program's own definition takes the place of the C
// library's); all but those a FullDisk refuses go on to the system's.
extern "C" ssize_t write(int fd, const void *data, size_t size)
{
    const WriteFunction next = systemWrite();
    if (!g_armed.load(std::memory_order_acquire) || size == 0)
        return next(fd, data, size);
    size_t granted = size;
    bool counted = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // Checked again under the lock because the destructor may have disarmed in between.
        if (g_armed.load(std::memory_order_relaxed) && underFolders(fd)) {
            counted = true;
            // With g_left 10 and size 25, the grant is 10 and the budget drops to 0. The next
            // write is granted 0 and fails.
            granted = size_t(std::min<qint64>(g_left, qint64(size)));
            g_left -= qint64(granted);
            if (granted == 0) {
                errno = ENOSPC;
                return -1;
            }
        }
    }
    const ssize_t written = next(fd, data, granted);
    // With a grant of 10: writing 4 returns 6 to the budget; a failed write (-1) counts as 0 and
    // returns all 10.
    if (counted && written < ssize_t(granted)) {
        // What the system did not take is still free.
        std::lock_guard<std::mutex> hold(g_lock);
        if (g_armed.load(std::memory_order_relaxed))
            g_left += qint64(granted) - std::max<qint64>(0, qint64(written));
    }
    return written;
}

namespace lumaret::test {

FullDisk::FullDisk(const QStringList &folders, qint64 bytesLeft)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_folders.clear();
    for (const QString &folder : folders) {
        QDir().mkpath(folder);
        // canonicalFilePath needs an existing folder, hence mkpath first. Canonical paths match
        // the resolved /proc links.
        g_folders.push_back(QFile::encodeName(QFileInfo(folder).canonicalFilePath()).toStdString() + '/');
    }
    // A negative budget is clamped to 0.
    g_left = std::max<qint64>(0, bytesLeft);
    g_armed.store(true, std::memory_order_release);
}

// A refund arriving after this finds the hook disarmed and is dropped.
FullDisk::~FullDisk()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_armed.store(false, std::memory_order_release);
    g_folders.clear();
}

} // namespace lumaret::test
