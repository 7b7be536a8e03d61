/*
 * Checks how temporary allocations behave on per-thread stacks: which thread sees a stack, how its
 * block is reused, grown and resized, and what happens without one. Each test starts a new
 * std::thread, because a stack belongs to the thread that called MemoryManager::ThreadInitialize
 * and goes with ThreadCleanup. The threads are joined at once, so locals captured by reference
 * stay alive and the checks run in a fixed order.
 */
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/TLSAllocator.h"
#include <cstring>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace TLSAllocatorTestsFile
{

namespace
{
    class TLSAllocatorTest : public LabelledAllocatorTest
    {
    protected:
        TLSAllocator& Tls() { return *Manager().GetTLSAllocator(); }
    };
}

TEST_F(TLSAllocatorTest, EachThreadHasItsOwnStack)
{
    void* mainBlock = ZELTO_MALLOC(kMemTempAlloc, 32);
    EXPECT_TRUE(Tls().IsAssigned());
    StackAllocator* mainStack = Tls().GetCurrentStack();
    std::thread([&] {
        EXPECT_FALSE(Tls().IsAssigned());
        MemoryManager::ThreadInitialize(64 * 1024);
        ASSERT_TRUE(Tls().IsAssigned());
        EXPECT_NE(Tls().GetCurrentStack(), mainStack);
        EXPECT_EQ(Tls().GetCurrentStack()->GetBlockSize(), 64u * 1024);
        void* p = ZELTO_MALLOC(kMemTempAlloc, 32);
        EXPECT_TRUE(Tls().Contains(p));
        // Contains answers for the calling thread's stack alone: mainBlock is still live, but on
        // another stack.
        EXPECT_FALSE(Tls().Contains(mainBlock));
        EXPECT_GE(Tls().GetAllocatedMemorySize(), 64u);  // both threads' blocks
        ZELTO_FREE(kMemTempAlloc, p);
        MemoryManager::ThreadCleanup();
        EXPECT_FALSE(Tls().IsAssigned());
    }).join();
    ZELTO_FREE(kMemTempAlloc, mainBlock);
}

TEST_F(TLSAllocatorTest, AnEndedThreadsBlockServesTheNextThreadOfTheSameSize)
{
    char* first = nullptr;
    char* second = nullptr;
    // The join comes before the next call, so the first thread has given its 96 KiB block back by
    // the time the second asks for one.
    auto run = [&](char*& base) {
        std::thread([&] {
            MemoryManager::ThreadInitialize(96 * 1024);
            base = Tls().GetCurrentStack()->GetBlockBase();
            MemoryManager::ThreadCleanup();
        }).join();
    };
    run(first);
    run(second);
    EXPECT_EQ(first, second);
}

TEST_F(TLSAllocatorTest, TheTopGrowsInPlaceUpToTwiceTheTempSizeThenMovesToTheFallback)
{
    std::thread([&] {
        MemoryManager::ThreadInitialize(64 * 1024);
        char* p = static_cast<char*>(ZELTO_MALLOC(kMemTempAlloc, 1000));
        std::memcpy(p, "grow me", 8);
        // 100 KiB is past the 64 KiB block but below twice that, 128 KiB, so the top grows where
        // it is. The 200 KiB asked for next exceeds that limit and has to move.
        char* grown = static_cast<char*>(ZELTO_REALLOC_(kMemTempAlloc, p, 100 * 1024));
        EXPECT_EQ(grown, p);  // committed further, same place
        char* moved = static_cast<char*>(ZELTO_REALLOC_(kMemTempAlloc, grown, 200 * 1024));
        EXPECT_NE(moved, grown);
        EXPECT_EQ(OwnerName(moved), "ALLOC_TEMP_JOB_ASYNC");
        EXPECT_STREQ(moved, "grow me");
        EXPECT_FALSE(Tls().GetCurrentStack()->HasAllocations());
        ZELTO_FREE(kMemTempAlloc, moved);
        MemoryManager::ThreadCleanup();
    }).join();
}

TEST_F(TLSAllocatorTest, ANewBlockSizeWaitsUntilTheStackIsEmpty)
{
    std::thread([&] {
        MemoryManager::ThreadInitialize(64 * 1024);
        StackAllocator* stack = Tls().GetCurrentStack();
        void* p = ZELTO_MALLOC(kMemTempAlloc, 16);
        Tls().SetBlockSizeForCurrentThread(256 * 1024);
        EXPECT_EQ(stack->GetBlockSize(), 64u * 1024);
        EXPECT_EQ(stack->GetRequestedBlockSize(), 256u * 1024);
        // p still points into the old block, so this call has to leave the stack as it is.
        MemoryManager::ThreadTempAllocFrameMaintenance();
        EXPECT_EQ(stack->GetBlockSize(), 64u * 1024);
        ZELTO_FREE(kMemTempAlloc, p);
        MemoryManager::ThreadTempAllocFrameMaintenance();
        EXPECT_EQ(stack->GetBlockSize(), 256u * 1024);
        // 200 KiB would not fit in twice the old 64 KiB either, so the owner's name proves that
        // the new size is in use.
        void* q = ZELTO_MALLOC(kMemTempAlloc, 200 * 1024);
        EXPECT_EQ(OwnerName(q), "ALLOC_TEMP_THREAD");
        ZELTO_FREE(kMemTempAlloc, q);
        MemoryManager::ThreadCleanup();
    }).join();
}

TEST_F(TLSAllocatorTest, WithoutAStackEveryOperationDeclines)
{
    CapturedAllocatorMessages messages;
    std::thread([&] {
        EXPECT_EQ(Tls().Allocate(16, 16), nullptr);
        EXPECT_EQ(Tls().Reallocate(nullptr, 16, 16), nullptr);
        alignas(16) char local[32];
        EXPECT_FALSE(Tls().TryDeallocate(local + 16));
        EXPECT_FALSE(Tls().Contains(local + 16));
        Tls().Deallocate(local + 16);
    }).join();
    // Deallocate alone reports the foreign pointer; TryDeallocate declines through its return
    // value.
    EXPECT_EQ(messages.Count("can not be deallocated by allocator ALLOC_TEMP_THREAD"), 1);
}
} // namespace TLSAllocatorTestsFile
