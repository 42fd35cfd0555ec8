#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

namespace foundation {

// Memory the main thread takes fresh from the system costs a page fault for each 4 KiB page it first
// writes: tens of microseconds each on a virtual machine, so a window-sized picture (the backing store a
// resize makes, a few MB) or a large network answer costs the frame it is made in. This keeps large blocks
// in the heap when they are freed, instead of handing them back to the system, and has a worker write a
// stretch of free heap of `bytes`, so that later large blocks of the main thread are cut from pages that are
// there already. `onWorker` runs on that worker first; `done` runs on the main thread once it is through.
// Call it on the main thread (it is the main thread's heap that is touched).
void touchHeapReserve(std::size_t bytes, std::function<void()> onWorker = {}, std::function<void()> done = {});

struct MemoryBlock {
    void *begin = nullptr;
    std::size_t bytes = 0;
};

// Keeps large blocks in the heap as touchHeapReserve does, and leaves `bytes` of free heap at the heap's
// top, where the main thread's next blocks are cut from: populate() on a worker brings its pages in before
// the main thread writes them. Call it on the main thread before other threads start.
MemoryBlock freeHeapAhead(std::size_t bytes);
// Brings the pages of a block of free heap (from freeHeapAhead) in now, without changing what they hold,
// even while the main thread cuts blocks from it.
void populate(MemoryBlock block);

// Has a worker bring the pages of [begin, begin + bytes) into memory, writable (in one call to the system
// per stretch: a fraction of what faulting them in one by one costs), and read each page once from there:
// on a virtual machine a page brought in but not yet touched from the program still costs its first
// toucher a fault of the hypervisor's (about 4 ms over a window's backing store). Contents stay as they
// are. For a block about to be written whole, e.g. a new window's backing store before its first paint.
// The block is the caller's: stop() before it is freed or unmapped.
class PagesAhead
{
public:
    static std::shared_ptr<PagesAhead> start(const void *begin, std::size_t bytes);
    // Returns once the worker is out of the block for good (at most one stretch later).
    void stop();

private:
    std::mutex m_lock;
    bool m_stopped = false;
};

} // namespace foundation
