#include "platform/foundation/heap_reserve.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace foundation {

namespace {

// Large blocks come from the heap and go back to it, instead of fresh mappings each time (glibc itself
// goes this way after freeing such a block), and freed memory at the top of the heap stays.
void keepLargeBlocksInHeap()
{
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

// The whole pages inside the block, or all pages it touches.
std::pair<std::uintptr_t, std::uintptr_t> pagesOf(const void *begin, std::size_t bytes, bool inside)
{
    constexpr std::uintptr_t page = 4096;
    const auto b = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = inside ? (b + page - 1) & ~(page - 1) : b & ~(page - 1);
    const std::uintptr_t end = inside ? (b + bytes) & ~(page - 1) : (b + bytes + page - 1) & ~(page - 1);
    return {first, std::max(first, end)};
}

bool populatePages(std::uintptr_t first, std::uintptr_t end)
{
    // A stretch at a time: the call holds the process's memory map for reading while it runs, and the main
    // thread's own mappings (libraries loaded, blocks made) wait for it meanwhile.
    constexpr std::uintptr_t stretch = 256 << 10;
    if (end <= first)
        return false;
    for (std::uintptr_t at = first; at < end; at += stretch)
        if (madvise(reinterpret_cast<void *>(at), std::min(stretch, end - at), MADV_POPULATE_WRITE) != 0)
            return false;
    return true;
}

// Writes each page without changing it, even while another thread writes there too: an atomic or of
// nothing. Only for memory that stays mapped meanwhile (free heap does: the heap is not trimmed below its
// reserve).
void touchPagesInPlace(std::uintptr_t first, std::uintptr_t end)
{
    for (std::uintptr_t at = first; at < end; at += 4096)
        __atomic_fetch_or(reinterpret_cast<unsigned char *>(at), static_cast<unsigned char>(0), __ATOMIC_RELAXED);
}

} // namespace

void touchHeapReserve(std::size_t bytes, std::function<void()> onWorker, std::function<void()> done)
{
    keepLargeBlocksInHeap();
#ifdef __GLIBC__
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
        // Brought in with one call (a fraction of what faulting the pages in one by one costs), then
        // written: on a virtual machine a page brought in still costs the first thread that writes it a
        // lighter fault of its own, and this block is ours to write.
        if (reserve) {
            const auto [first, end] = pagesOf(reserve, bytes, false);
            populatePages(first, end);
            std::memset(reserve, 0, bytes);
        }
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

MemoryBlock freeHeapAhead(std::size_t bytes)
{
    keepLargeBlocksInHeap();
#ifdef __GLIBC__
    // Freed at once: the heap keeps it at its top, where the blocks that follow are cut from.
    void *block = std::malloc(bytes);
    if (!block)
        return {};
    // Only its address is kept, never used to reach the block.
    const auto address = reinterpret_cast<std::uintptr_t>(block);
    std::free(block);
    return MemoryBlock{reinterpret_cast<void *>(address), bytes};
#else
    return {};
#endif
}

void populate(MemoryBlock block)
{
    // Only whole pages inside the block. Brought in with one call, then each written in place: on a
    // virtual machine a page brought in still costs the first thread that writes it a lighter fault of
    // its own, and this thread takes that too.
    if (block.begin && block.bytes) {
        const auto [first, end] = pagesOf(block.begin, block.bytes, true);
        populatePages(first, end);
        touchPagesInPlace(first, end);
    }
}

std::shared_ptr<PagesAhead> PagesAhead::start(const void *begin, std::size_t bytes)
{
    auto job = std::make_shared<PagesAhead>();
    if (!begin || !bytes)
        return job;
    const std::pair<std::uintptr_t, std::uintptr_t> pages = pagesOf(begin, bytes, false);
    QThreadPool::globalInstance()->start([job, pages] {
        // A short stretch at a time, the block held meanwhile: stop() waits for one stretch at most.
        constexpr std::uintptr_t stretch = 64 << 10;
        for (std::uintptr_t at = pages.first; at < pages.second; at += stretch) {
            const std::lock_guard<std::mutex> guard(job->m_lock);
            if (job->m_stopped)
                return;
            const std::uintptr_t end = std::min(at + stretch, pages.second);
            if (!populatePages(at, end))
                return;
            for (std::uintptr_t page = at; page < end; page += 4096)
                (void)*reinterpret_cast<const volatile unsigned char *>(page);
        }
    });
    return job;
}

void PagesAhead::stop()
{
    const std::lock_guard<std::mutex> guard(m_lock);
    m_stopped = true;
}

} // namespace foundation
