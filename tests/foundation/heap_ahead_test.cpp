// Memory brought in ahead of the thread that writes it.
#include "platform/foundation/heap_reserve.h"

#include <QThreadPool>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <thread>
#include <vector>

namespace {

constexpr std::uintptr_t kPage = 4096;

// Whole pages of the block that are in memory, and how many whole pages it has.
std::pair<int, int> residentPages(const void *block, std::size_t bytes)
{
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kPage - 1);
    std::vector<unsigned char> resident((end - first) / kPage);
    if (mincore(reinterpret_cast<void *>(first), end - first, resident.data()) != 0)
        return {-1, int(resident.size())};
    int n = 0;
    for (unsigned char r : resident)
        n += r & 1;
    return {n, int(resident.size())};
}

} // namespace

TEST(HeapAhead, TheNextBlocksOfTheThreadThatFreedItComeFromPagesAlreadyInMemory)
{
    const foundation::MemoryBlock ahead = foundation::freeHeapAhead(8 << 20);
    ASSERT_TRUE(ahead.begin);
    std::thread([ahead] { foundation::populate(ahead); }).join();

    // Blocks a few hundred KiB to a few MiB large, as pictures and backing stores are, cut after it.
    std::vector<void *> blocks;
    for (std::size_t bytes : {std::size_t(300) << 10, std::size_t(1) << 20, std::size_t(3) << 20}) {
        void *block = std::malloc(bytes);
        ASSERT_TRUE(block);
        const auto [resident, pages] = residentPages(block, bytes);
        EXPECT_EQ(resident, pages) << bytes << " bytes";
        blocks.push_back(block);
    }
    for (void *block : blocks)
        std::free(block);
}

TEST(HeapAhead, BringingPagesInLeavesWhatTheyHoldAsItWas)
{
    // A block in use (a window's backing store) is populated while its owner may be writing it.
    const std::size_t bytes = std::size_t(2) << 20;
    auto *block = static_cast<unsigned char *>(std::malloc(bytes));
    ASSERT_TRUE(block);
    // Its first half written, its second never touched.
    for (std::size_t i = 0; i < bytes / 2; i += 1531)
        block[i] = static_cast<unsigned char>(i * 7);
    std::thread([block, bytes] { foundation::populate({block, bytes}); }).join();
    for (std::size_t i = 0; i < bytes / 2; i += 1531)
        ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7)) << i;
    const auto [resident, pages] = residentPages(block, bytes);
    EXPECT_EQ(resident, pages);
    std::free(block);
}

TEST(HeapAhead, AWorkerBringingABlockInLeavesItAsItWasAndIsOutOfItOnceStopped)
{
    const std::size_t bytes = std::size_t(4) << 20;
    // Left to run through: every page in memory, what the block held unchanged.
    {
        void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        auto *block = static_cast<unsigned char *>(map);
        for (std::size_t i = 0; i < bytes / 2; i += 1531)
            block[i] = static_cast<unsigned char>(i * 7);
        const std::shared_ptr<foundation::PagesAhead> ahead = foundation::PagesAhead::start(block, bytes);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (residentPages(block, bytes).first < residentPages(block, bytes).second && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto [resident, pages] = residentPages(block, bytes);
        EXPECT_EQ(resident, pages);
        for (std::size_t i = 0; i < bytes / 2; i += 1531)
            ASSERT_EQ(block[i], static_cast<unsigned char>(i * 7)) << i;
        ahead->stop();
        munmap(map, bytes);
    }
    // Stopped at any point, the block can go at once: the worker never reads it again (it would crash).
    for (int round = 0; round < 40; ++round) {
        void *map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(map, MAP_FAILED);
        const std::shared_ptr<foundation::PagesAhead> ahead = foundation::PagesAhead::start(map, bytes);
        std::this_thread::sleep_for(std::chrono::microseconds(round * 50));
        ahead->stop();
        ASSERT_EQ(munmap(map, bytes), 0);
    }
    // The workers see every block gone before they end.
    QThreadPool::globalInstance()->waitForDone();
}
