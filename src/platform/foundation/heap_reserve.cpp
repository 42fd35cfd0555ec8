#include "platform/foundation/heap_reserve.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace foundation {

void touchHeapReserve(std::size_t bytes, std::function<void()> onWorker, std::function<void()> done)
{
#ifdef __GLIBC__
    // Large blocks come from the heap and go back to it, instead of fresh mappings each time (glibc itself
    // goes this way after freeing such a block), and freed memory at the top of the heap stays.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Taken here, on the main thread, so it is the main thread's heap the worker writes.
    void *reserve = bytes ? std::malloc(bytes) : nullptr;
#else
    bytes = 0;
    void *reserve = nullptr;
#endif
    QPointer<QCoreApplication> app(QCoreApplication::instance());
    std::thread([app, reserve, bytes, onWorker = std::move(onWorker), done = std::move(done)] {
        if (onWorker)
            onWorker();
        if (reserve)
            std::memset(reserve, 0, bytes);
        if (app)
            QMetaObject::invokeMethod(app, [reserve, done] {
                std::free(reserve);
                if (done)
                    done();
            }, Qt::QueuedConnection);
        else
            std::free(reserve);
    }).detach();
}

void populateInBackground(const void *begin, std::size_t bytes)
{
    if (!begin || !bytes)
        return;
    constexpr std::uintptr_t page = 4096;
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(begin) + bytes + page - 1) & ~(page - 1);
    // Populating only faults pages in: it never changes what they hold, so a block freed or reused
    // meanwhile comes to no harm (the call then fails or pre-faults the new owner's pages).
    QThreadPool::globalInstance()->start([first, end] {
        madvise(reinterpret_cast<void *>(first), end - first, MADV_POPULATE_WRITE);
    });
}

} // namespace foundation
