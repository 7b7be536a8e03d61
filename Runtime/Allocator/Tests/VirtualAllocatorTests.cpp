/*
 * Tests the address-space layer under the allocators: reservations marked with their owner, the
 * registry of allocator indices, and the helper that cuts pieces from larger chunks.
 * RefusingAllocator serves here as an owner with a registered index. The first two tests and the
 * last share the manager's virtual allocator, so they give back what they reserve; the registry
 * test fills an instance of its own.
 */
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Allocator/LocalLowLevelAllocator.h"
#include "Runtime/Allocator/VirtualAllocator.h"
#include <cstring>
#include <memory>

// Its own namespace: test files share translation units in unity builds.
namespace VirtualAllocatorTestsFile
{

TEST(VirtualAllocator, ReservationsAreAlignedAndMarkedWithTheirOwner)
{
    auto& va = GetMemoryManager().GetVirtualAllocator();
    RefusingAllocator owner;
    // 100 bytes past three blocks means a fourth block, which must carry the owner's mark as well.
    const size_t size = 3 * kVirtualBlockSize + 100;
    char* p = static_cast<char*>(va.ReserveMemoryBlock(size, MakeBlockInfo(owner.GetAllocatorIndex(), 0x123)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kVirtualBlockSize, 0u);
    for (size_t block = 0; block < 4; ++block)
    {
        const BlockInfo info = va.GetBlockInfoFromPointer(p + block * kVirtualBlockSize + 5);
        EXPECT_EQ(GetBlockInfoOwner(info), owner.GetAllocatorIndex());
        EXPECT_EQ(GetBlockInfoUserBits(info), 0x123u);
        // The top bits hold the distance from the reservation's start in blocks, which is how an
        // inner pointer leads back to p.
        EXPECT_EQ(info >> kBlockInfoDistanceShift, block);
        EXPECT_EQ(va.GetMemoryBlockFromPointer(p + block * kVirtualBlockSize + 5), p);
    }
    EXPECT_EQ(GetMemoryManager().GetAllocatorContainingPtr(p + 1000), &owner);
    // Commit and decommit work in whole pages and return the rounded size, so 100 bytes count as
    // one page.
    ASSERT_EQ(va.CommitMemory(p, 100), va.GetPageSize());
    std::memset(p, 1, 100);
    EXPECT_EQ(va.DecommitMemory(p, 100), va.GetPageSize());
    va.ReleaseMemoryBlock(p, size);
    // Info 0 stands for memory without an owner, so released addresses no longer lead to an
    // allocator.
    EXPECT_EQ(va.GetBlockInfoFromPointer(p), 0u);
    EXPECT_EQ(va.GetMemoryBlockFromPointer(p), nullptr);
}

TEST(VirtualAllocator, TheBlockStartIsFoundPastTheSaturatedDistance)
{
    auto& va = GetMemoryManager().GetVirtualAllocator();
    RefusingAllocator owner;
    const size_t size = 310 * size_t(kVirtualBlockSize);
    char* p = static_cast<char*>(va.ReserveMemoryBlock(size, MakeBlockInfo(owner.GetAllocatorIndex())));
    ASSERT_NE(p, nullptr);
    // Block 300 lies beyond the largest distance an entry can hold, 255, so a single entry is not
    // enough to find the start.
    char* inside = p + 300 * size_t(kVirtualBlockSize) + 77;
    EXPECT_EQ(va.GetBlockInfoFromPointer(inside) >> kBlockInfoDistanceShift, 255u);
    EXPECT_EQ(va.GetMemoryBlockFromPointer(inside), p);
    va.ReleaseMemoryBlock(p, size);
}

TEST(VirtualAllocator, TheRegistryHandsOutIndicesAndRefusesBeyondItsSize)
{
    CapturedAllocatorMessages messages;
    auto va = std::make_unique<MemoryManager::VirtualAllocator>();
    RefusingAllocator dummy;
    std::vector<uint16_t> indices;
    // Index 0 means refused, which leaves 1 to 2047 to hand out: 2047 registrations fill the table
    // and the next one gets 0.
    for (int i = 0; i < MemoryManager::VirtualAllocator::kMaxAllocators - 1; ++i)
        indices.push_back(va->RegisterAllocator(&dummy));
    EXPECT_EQ(indices.front(), 1u);
    EXPECT_EQ(indices.back(), 2047u);
    EXPECT_EQ(va->GetRegisteredAllocator(5), &dummy);
    EXPECT_EQ(va->RegisterAllocator(&dummy), 0u);
    EXPECT_EQ(messages.Count("More than 2048 Allocators are registered. Reduce allocator count"), 1);
    va->UnregisterAllocator(7);
    EXPECT_EQ(va->GetRegisteredAllocator(7), nullptr);
    // The freed index is the only one open, so it has to be reused.
    EXPECT_EQ(va->RegisterAllocator(&dummy), 7u);
}

TEST(LocalLowLevelAllocator, PiecesComeFromChunksOwnedByOneAllocator)
{
    auto& va = GetMemoryManager().GetVirtualAllocator();
    RefusingAllocator owner;
    const size_t reservedBefore = va.GetReservedBytes();
    {
        LocalLowLevelAllocator local(va, va.GetPageSize(), owner.GetAllocatorIndex());
        EXPECT_EQ(local.GetAlignedSize(1), va.GetPageSize());
        char* a = static_cast<char*>(local.ReserveMemoryBlock(100));
        char* b = static_cast<char*>(local.ReserveMemoryBlock(100));
        // Each 100-byte request is rounded up to a page, and the two pages lie side by side in one
        // chunk.
        EXPECT_EQ(b, a + va.GetPageSize());
        char* big = static_cast<char*>(local.ReserveMemoryBlock(600 * 1024));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(big) % kVirtualBlockSize, 0u);
        EXPECT_EQ(GetBlockInfoOwner(va.GetBlockInfoFromPointer(big)), owner.GetAllocatorIndex());
        EXPECT_EQ(local.CommitMemory(big, 10), va.GetPageSize());
        big[0] = 1;
        EXPECT_GT(va.GetReservedBytes(), reservedBefore);
    }
    // The inner scope has ended, and the helper's destructor must have returned its chunks, the
    // big one included.
    EXPECT_EQ(va.GetReservedBytes(), reservedBefore);
}
} // namespace VirtualAllocatorTestsFile
