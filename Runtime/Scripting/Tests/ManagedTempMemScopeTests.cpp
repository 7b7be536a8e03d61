/*
 * Tests scopes that lend a stack allocator to the current thread. Opening a scope makes it current
 * and links it to the previous one; closing it restores that one and returns its allocator node to
 * a shared pool. The last test covers the allocator itself, which falls back to the heap when its
 * stack is full.
 */
#include "Runtime/Scripting/ManagedTempMemScope.h"

#include <gtest/gtest.h>

#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace ManagedTempMemScopeTestsFile
{

namespace
{
TEST(ManagedTempMemScope, NestedScopesRestoreTheOuterScope)
{
    // The checks need a thread with no open scope, so a scope leaked by an earlier test stops this
    // one here.
    ASSERT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);
    {
        ManagedTempMemScope outer(true);
        EXPECT_EQ(ManagedTempMemScope::GetCurrent(), &outer);
        EXPECT_EQ(outer.GetPreviousScope(), nullptr);
        {
            ManagedTempMemScope inner(false);
            EXPECT_EQ(ManagedTempMemScope::GetCurrent(), &inner);
            EXPECT_EQ(inner.GetPreviousScope(), &outer);
            EXPECT_NE(&inner.GetAllocator(), &outer.GetAllocator()) << "each open scope has its own node";
        }
        EXPECT_EQ(ManagedTempMemScope::GetCurrent(), &outer);
    }
    EXPECT_EQ(ManagedTempMemScope::GetCurrent(), nullptr);
}

TEST(ManagedTempMemScope, NodesArePooledAndScopesArePerThread)
{
    StackAllocatorPool& pool = GetManagedStackAllocators();
    { ManagedTempMemScope warm(true); }
    // The scope above has made sure that the pool holds a free node, so the two scopes that follow
    // must not create another.
    const int created = pool.GetCreatedNodeCount();
    TrackOverflowStackAllocator* first = nullptr;
    {
        ManagedTempMemScope scope(true);
        first = &scope.GetAllocator();
    }
    {
        ManagedTempMemScope again(true);
        EXPECT_EQ(&again.GetAllocator(), first) << "a closed scope's node is reused";
    }
    EXPECT_EQ(pool.GetCreatedNodeCount(), created);

    ManagedTempMemScope mine(true);
    // Starts as a non-null value, so the null checked below can only have been written by the
    // other thread.
    ManagedTempMemScope* seenOnOtherThread = &mine;
    std::thread other([&] {
        seenOnOtherThread = ManagedTempMemScope::GetCurrent();
        ManagedTempMemScope theirs(false);
        EXPECT_EQ(theirs.GetPreviousScope(), nullptr);
    });
    other.join();
    EXPECT_EQ(seenOnOtherThread, nullptr);
    EXPECT_EQ(ManagedTempMemScope::GetCurrent(), &mine);
}

TEST(ManagedTempMemScope, OverflowGoesToTheHeapAndIsFreedWithTheScope)
{
    ManagedTempMemScope scope(false);
    TrackOverflowStackAllocator& allocator = scope.GetAllocator();
    void* small = allocator.Allocate(64, 16);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(allocator.GetOverflowCount(), 0u);
    void* big = allocator.Allocate(TrackOverflowStackAllocator::kStackSize * 2, 64);
    // One full stack size doesn't fit either, because the 64 bytes of the small block are already
    // taken. Both large blocks therefore count as overflow.
    void* big2 = allocator.Allocate(TrackOverflowStackAllocator::kStackSize, 16);
    ASSERT_NE(big, nullptr);
    ASSERT_NE(big2, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % 64, 0u);
    EXPECT_EQ(allocator.GetOverflowCount(), 2u);
    EXPECT_TRUE(allocator.Contains(small));
    EXPECT_TRUE(allocator.Contains(big));
    int outside = 0;
    EXPECT_FALSE(allocator.Contains(&outside));
    EXPECT_FALSE(allocator.TryDeallocate(&outside));

    // Frees the older overflow block first: the blocks can be released in any order, and the count
    // drops from 2 to 1.
    EXPECT_TRUE(allocator.TryDeallocate(big));
    EXPECT_FALSE(allocator.Contains(big));
    EXPECT_TRUE(allocator.Contains(big2)) << "the remaining overflow block is still tracked";
    EXPECT_EQ(allocator.GetOverflowCount(), 1u);
    EXPECT_TRUE(allocator.TryDeallocate(small));

    // One byte more than the whole stack overflows even when the stack is empty. Together with
    // big2, two heap blocks are left for FreeAllAllocations to release.
    allocator.Allocate(TrackOverflowStackAllocator::kStackSize + 1, 16);
    allocator.FreeAllAllocations();
    EXPECT_EQ(allocator.GetOverflowCount(), 0u);
    EXPECT_FALSE(allocator.HasAllocations());
}
} // namespace
} // namespace ManagedTempMemScopeTestsFile
