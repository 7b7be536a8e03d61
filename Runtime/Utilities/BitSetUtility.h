#pragma once
#include <cstddef>

namespace BitSetUtility
{
    // Number of 32-bit words a bit set of bitCount bits needs.
    constexpr size_t GetNumberOfBlocks(size_t bitCount)
    {
        return bitCount / 32 + (bitCount % 32 != 0 ? 1 : 0);
    }
}
