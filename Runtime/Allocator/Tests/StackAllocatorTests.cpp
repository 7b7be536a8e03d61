/*
 * Exercises a stack allocator over a fixed 16 KiB block by comparing the pointers it returns with
 * computed positions. Each test gets a fresh allocator from the fixture, laid over the same static
 * buffer, so bytes persist between tests but bookkeeping does not. Tests that expect warnings, or
 * their absence, create the message capture before touching the allocator.
 */
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Allocator/StackAllocator.h"
#include <cstring>

// Its own namespace: test files share translation units in unity builds.
namespace StackAllocatorTestsFile
{

namespace
{
    class StackAllocatorTest : public ::testing::Test
    {
    protected:
        // The 64-byte alignment makes offsets from the block start predictable for the alignments
        // of 16 and 32 used below.
        alignas(64) static inline char s_Block[16384];
        StackAllocator m_Stack{s_Block, sizeof(s_Block), "TEST_STACK"};
        static uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
    };
}

TEST_F(StackAllocatorTest, AnAlignedAllocationStartsPastThePreviousEndPlusItsAlignment)
{
    char* first = static_cast<char*>(m_Stack.Allocate(10, 16));
    EXPECT_EQ(first, s_Block + 16);
    char* second = static_cast<char*>(m_Stack.Allocate(100, 32));
    // The first block ends at offset 16 + 10 = 26, which rounds up to 32; adding the alignment of
    // 32 puts the second at offset 64.
    EXPECT_EQ(Address(second), ((Address(first) + 10 + 31) & ~uintptr_t(31)) + 32);
    EXPECT_EQ(m_Stack.GetPtrSize(second), 100u);
    EXPECT_EQ(m_Stack.GetAllocatedMemorySize(), 110u);
    EXPECT_EQ(m_Stack.GetNumberOfAllocations(), 2u);
    m_Stack.Deallocate(second);
    m_Stack.Deallocate(first);
    EXPECT_FALSE(m_Stack.HasAllocations());
    EXPECT_EQ(m_Stack.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(m_Stack.GetBookKeepingMemorySize(), 0u);
}

TEST_F(StackAllocatorTest, AnOutOfOrderFreeIsReclaimedOnlyWhenEverythingAboveIsGone)
{
    CapturedAllocatorMessages messages;
    char* a = static_cast<char*>(m_Stack.Allocate(64, 16));
    char* b = static_cast<char*>(m_Stack.Allocate(64, 16));
    char* c = static_cast<char*>(m_Stack.Allocate(64, 16));
    m_Stack.Deallocate(b);  // out of order: marked, not reclaimed
    // Marking b already removes its 64 bytes from the total, leaving a and c, although its space
    // cannot be reused yet.
    EXPECT_EQ(m_Stack.GetAllocatedMemorySize(), 128u);
    char* d = static_cast<char*>(m_Stack.Allocate(64, 16));
    EXPECT_GT(d, c);  // b's space is still behind c
    m_Stack.Deallocate(d);
    m_Stack.Deallocate(c);  // pops c, then the freed b
    char* e = static_cast<char*>(m_Stack.Allocate(64, 16));
    EXPECT_EQ(e, b);
    m_Stack.Deallocate(e);
    m_Stack.Deallocate(a);
    EXPECT_FALSE(m_Stack.HasAllocations());
    // Double frees of marked blocks are absorbed; nothing was refused.
    EXPECT_EQ(messages.All().size(), 0u);
}

TEST_F(StackAllocatorTest, APointerOutsideTheBlockIsRefusedWithAWarning)
{
    CapturedAllocatorMessages messages;
    alignas(16) char elsewhere[32];
    EXPECT_FALSE(m_Stack.TryDeallocate(elsewhere + 16));
    EXPECT_TRUE(m_Stack.TryDeallocate(nullptr));
    m_Stack.Deallocate(elsewhere + 16);
    // A count of one shows that only Deallocate warns; the failed TryDeallocate above stays
    // silent.
    EXPECT_EQ(messages.Count("Calling Deallocate on pointer, that can not be deallocated by allocator TEST_STACK"), 1);
    EXPECT_EQ(messages.FlagsOf("Calling Deallocate"), kAllocatorWarningFlags);
}

TEST_F(StackAllocatorTest, AFullFixedBlockRefuses)
{
    EXPECT_EQ(m_Stack.Allocate(sizeof(s_Block), 16), nullptr);
    // With 16 bytes lost in front, this request ends exactly at the block's end, so even one more
    // byte cannot fit.
    void* p = m_Stack.Allocate(sizeof(s_Block) - 16, 16);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(m_Stack.Allocate(1, 16), nullptr);
    m_Stack.Deallocate(p);
}

TEST_F(StackAllocatorTest, ReallocateGrowsTheTopInPlaceAndMovesOthers)
{
    char* a = static_cast<char*>(m_Stack.Allocate(32, 16));
    std::memcpy(a, "bottom", 7);
    char* b = static_cast<char*>(m_Stack.Allocate(32, 16));
    std::memcpy(b, "top", 4);
    EXPECT_EQ(m_Stack.Reallocate(b, 1000, 16), b);
    EXPECT_EQ(m_Stack.GetPtrSize(b), 1000u);
    EXPECT_EQ(m_Stack.Reallocate(a, 16, 16), a);  // shrinking stays
    // Block b lies directly above a, so growing a past its place needs a new block on top and a
    // copy of the contents.
    char* moved = static_cast<char*>(m_Stack.Reallocate(a, 64, 16));
    EXPECT_NE(moved, a);
    EXPECT_STREQ(moved, "bottom");
    // 1000 bytes for b plus 64 for the moved block; the old place of a no longer counts.
    EXPECT_EQ(m_Stack.GetAllocatedMemorySize(), 1064u);
    // Drops b and the moved block together, without individual frees.
    m_Stack.FreeAllStackAllocations();
    EXPECT_FALSE(m_Stack.HasAllocations());
    EXPECT_EQ(m_Stack.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(m_Stack.GetNumberOfAllocations(), 0u);
}
} // namespace StackAllocatorTestsFile
