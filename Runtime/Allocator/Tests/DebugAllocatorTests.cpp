/*
 * Checks an allocator that places each block against the end of its pages, with a guard page
 * behind it. The tests build their own allocators on the manager's virtual allocator, then check
 * block addresses, ownership answers and size counts. The last three write one byte past a block
 * under different guard modes, with the fatal writes done in a child process.
 */
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Allocator/AllocatorUtility.h"
#include "Runtime/Allocator/DebugAllocator.h"
#include "Runtime/Allocator/VirtualAllocator.h"
#include <cstring>
#include <unistd.h>

// Its own namespace: test files share translation units in unity builds.
namespace DebugAllocatorTestsFile
{

namespace
{
    MemoryManager::VirtualAllocator& Virtual() { return GetMemoryManager().GetVirtualAllocator(); }
    const uintptr_t kPage = uintptr_t(sysconf(_SC_PAGESIZE));

    void WriteOnePastTheEnd(char* p, size_t size)
    {
        // Volatile keeps the compiler from dropping a store to memory that nothing reads
        // afterwards.
        volatile char* end = p + size;
        *end = 1;
    }
}

TEST(DebugAllocator, ABlockEndsAtItsGuardPage)
{
    DebugAllocator allocator(Virtual(), "TEST_DEBUG");
    // A size that keeps the 16-byte alignment ends exactly at the guard page;
    // any other ends less than the alignment before it.
    char* exact = static_cast<char*>(allocator.Allocate(112, 16));
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ((reinterpret_cast<uintptr_t>(exact) + 112) % kPage, 0u);
    char* p = static_cast<char*>(allocator.Allocate(100, 16));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // 100 rounds up to 112, so the block starts 112 bytes before the guard page and leaves 12
    // unused bytes after its end.
    EXPECT_EQ(AlignUp(reinterpret_cast<uintptr_t>(p) + 100, 16) % kPage, 0u);
    std::memset(p, 0x33, 100);
    EXPECT_TRUE(allocator.Contains(p));
    // An address inside the block is not owned; just the pointer that Allocate returned is.
    EXPECT_FALSE(allocator.Contains(p + 16));
    EXPECT_EQ(allocator.GetPtrSize(p), 100u);
    // The count adds the sizes asked for, 112 + 100, not the rounded sizes or whole pages.
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 212u);
    EXPECT_EQ(GetMemoryManager().GetAllocatorContainingPtr(p), &allocator);
    allocator.Deallocate(p);
    allocator.Deallocate(exact);
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(allocator.GetReservedMemorySize(), 0u);
}

TEST(DebugAllocator, ForeignAndGuardPagePointersAreNotOwned)
{
    DebugAllocator allocator(Virtual(), "TEST_DEBUG");
    DebugAllocator other(Virtual(), "TEST_DEBUG_OTHER");
    char* p = static_cast<char*>(allocator.Allocate(4096, 16));
    EXPECT_EQ((reinterpret_cast<uintptr_t>(p) % kPage), 0u);  // a page multiple starts on a page
    EXPECT_TRUE(allocator.Contains(p));
    EXPECT_FALSE(other.Contains(p));
    EXPECT_FALSE(allocator.Contains(p + 4096));  // the guard page itself is never read
    EXPECT_FALSE(allocator.Contains(p + 4096 + 16));
    alignas(16) char onStack[32];
    EXPECT_FALSE(allocator.Contains(onStack));
    allocator.Deallocate(p);
    // The question must be answered for a released address too, without a fault.
    EXPECT_FALSE(allocator.Contains(p));
}

TEST(DebugAllocator, ReallocateCopiesIntoAFreshBlock)
{
    DebugAllocator allocator(Virtual(), "TEST_DEBUG");
    char* p = static_cast<char*>(allocator.Allocate(10, 16));
    // Nine letters and the terminator fill the 10 bytes exactly.
    std::memcpy(p, "abcdefghi", 10);
    char* q = static_cast<char*>(allocator.Reallocate(p, 5000, 64));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 64, 0u);
    EXPECT_STREQ(q, "abcdefghi");
    // One live block shows that the old one was released after the copy.
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 1u);
    allocator.Deallocate(q);
}

TEST(DebugAllocatorDeathTest, WritingPastTheEndFaultsOnTheGuardPage)
{
    DebugAllocator allocator(Virtual(), "TEST_DEBUG");
    char* p = static_cast<char*>(allocator.Allocate(128, 16));
    p[127] = 1;  // the last byte is fine
    // The write happens in a child process, so the parent's block is untouched and can still be
    // freed below.
    EXPECT_DEATH(WriteOnePastTheEnd(p, 128), "");
    allocator.Deallocate(p);
}

TEST(DebugAllocatorDeathTest, AReadOnlyGuardPageCatchesWritesOnly)
{
    DebugAllocator allocator(Virtual(), "TEST_DEBUG");
    allocator.SetBufferOverrunProtectionMode(DebugAllocator::kGuardReadOnly);
    char* p = static_cast<char*>(allocator.Allocate(64, 16));
    // 64 is a multiple of 16, so p[64] is the first byte of the guard page; reading it is allowed
    // here and gives zero.
    volatile char past = p[64];
    EXPECT_EQ(past, 0);
    EXPECT_DEATH(WriteOnePastTheEnd(p, 64), "");
    allocator.Deallocate(p);
}

TEST(DebugAllocator, AWritableGuardPageLetsOverrunsThrough)
{
    DebugAllocator allocator(Virtual(), "TEST_DEBUG");
    allocator.SetBufferOverrunProtectionMode(DebugAllocator::kGuardWritable);
    char* p = static_cast<char*>(allocator.Allocate(64, 16));
    WriteOnePastTheEnd(p, 64);
    EXPECT_EQ(p[64], 1);
    allocator.Deallocate(p);
}
} // namespace DebugAllocatorTestsFile
