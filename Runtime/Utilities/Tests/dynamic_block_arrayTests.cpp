/*
 * Checks that a block-based array keeps its elements in place as it grows, that its block count
 * follows its size, and that the bit-set helper rounds up. Addresses are recorded while appending
 * and compared once growth has finished.
 */
#include "Runtime/Utilities/BitSetUtility.h"
#include "Runtime/Utilities/dynamic_block_array.h"
#include "Runtime/Containers/CoreString.h"

#include <gtest/gtest.h>

#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace dynamic_block_arrayTestsFile
{

TEST(DynamicBlockArray, ElementAddressesStayStable)
{
    dynamic_block_array<int, 32> a(kMemTempAlloc);
    std::vector<int*> addresses;
    for (int i = 0; i < 1000; ++i)
        addresses.push_back(&a.emplace_back(i));
    EXPECT_EQ(a.size(), 1000u);
    EXPECT_EQ(a.block_count(), 32u); // ceil(1000 / 32)
    for (int i = 0; i < 1000; ++i)
    {
        ASSERT_EQ(&a[i], addresses[i]);
        ASSERT_EQ(a[i], i);
    }
    // Element i sits at position i % 32 of block i / 32.
    EXPECT_EQ(&a[33] - &a[32], 1);
    // Clearing gives up the blocks as well, and the array must then fill again from index 0.
    a.clear_dealloc();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.block_count(), 0u);
    a.emplace_back(5);
    EXPECT_EQ(a[0], 5);
}

TEST(DynamicBlockArray, HoldsNonTrivialElements)
{
    dynamic_block_array<core::string, 4> a;
    for (int i = 0; i < 10; ++i)
        a.emplace_back("a string long enough for the heap");
    EXPECT_EQ(a.back(), "a string long enough for the heap");
    // Ten elements fill two blocks of 4 and start a third.
    EXPECT_EQ(a.block_count(), 3u);
}

TEST(BitSetUtility, NumberOfBlocks)
{
    struct Case { size_t bits; size_t blocks; };
    // The last case covers overflow: adding 31 to SIZE_MAX before dividing by 32 would wrap to 30
    // and give 0 blocks.
    const Case cases[] = { { 0, 0 }, { 1, 1 }, { 32, 1 }, { 33, 2 }, { 64, 2 }, { 65, 3 }, { SIZE_MAX, SIZE_MAX / 32 + 1 } };
    for (const Case& c : cases)
        EXPECT_EQ(BitSetUtility::GetNumberOfBlocks(c.bits), c.blocks) << c.bits;
}
} // namespace dynamic_block_arrayTestsFile
