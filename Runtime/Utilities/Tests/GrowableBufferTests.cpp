/*
 * Checks how GrowableBuffer reserves, aligns, copies and releases its memory. The first test
 * follows the reserved size through many small writes and one large one; the second compares a
 * copy with its source and then contrasts Clear with Reset.
 */
#include "Runtime/Utilities/GrowableBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GrowableBufferTestsFile
{

TEST(GrowableBuffer, GrowsByDoublingFromTheInitialSize)
{
    GrowableBuffer buffer(kMemTempAlloc, 64);
    EXPECT_EQ(buffer.GetReservedSize(), 0u);
    std::vector<size_t> reserved;
    for (uint32_t i = 0; i < 100; ++i)
    {
        buffer.WriteValue(i);
        if (reserved.empty() || reserved.back() != buffer.GetReservedSize())
            reserved.push_back(buffer.GetReservedSize());
        ASSERT_EQ(reinterpret_cast<uintptr_t>(buffer.GetData()) % 64, 0u);
    }
    // The 100 values take 400 bytes. The 17th needs 68 bytes and doubles 64 to 128; the 33rd and
    // 65th cause the next two steps.
    EXPECT_EQ(reserved, (std::vector<size_t>{ 64, 128, 256, 512 }));
    EXPECT_EQ(buffer.GetUsedSize(), 400u);
    const uint32_t* values = static_cast<const uint32_t*>(buffer.GetData());
    // Values written early must survive the moves to larger blocks.
    for (uint32_t i = 0; i < 100; ++i)
        ASSERT_EQ(values[i], i);

    // A write larger than the double takes exactly what it needs.
    std::vector<char> big(5000, 'x');
    buffer.WriteData(big.data(), big.size());
    // Doubling 512 gives 1024, less than the 400 + 5000 bytes needed.
    EXPECT_EQ(buffer.GetReservedSize(), 5400u);
}

TEST(GrowableBuffer, CopyReservesLikeTheSourceAndCopiesUsedBytes)
{
    GrowableBuffer source(kMemTempAlloc, 256);
    const char text[] = "command stream";
    // The size includes the terminator, so the copy can be compared as a string.
    source.WriteData(text, sizeof(text));
    GrowableBuffer copy(source);
    EXPECT_EQ(copy.GetMemoryLabel(), kMemTempAlloc);
    EXPECT_EQ(copy.GetReservedSize(), 256u);
    EXPECT_EQ(copy.GetUsedSize(), sizeof(text));
    EXPECT_EQ(copy.GetInitialSize(), 256u);
    EXPECT_NE(copy.GetData(), source.GetData());
    EXPECT_STREQ(static_cast<const char*>(copy.GetData()), text);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(copy.GetData()) % 64, 0u);

    GrowableBuffer empty(kMemDefault, 32);
    GrowableBuffer emptyCopy(empty);
    // Nothing was reserved, so the copy allocates nothing but still takes over the initial size.
    EXPECT_EQ(emptyCopy.GetData(), nullptr);
    EXPECT_EQ(emptyCopy.GetInitialSize(), 32u);

    source.Clear();
    EXPECT_EQ(source.GetUsedSize(), 0u);
    EXPECT_EQ(source.GetReservedSize(), 256u);
    source.Reset();
    EXPECT_EQ(source.GetData(), nullptr);
}
} // namespace GrowableBufferTestsFile
