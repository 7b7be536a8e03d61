/*
 * Unpacks tightly packed b-bit codes through a code book, computes the buffer sizes this needs,
 * and keeps two process-wide seeds that are only stored and returned here.
 */
#include "FaceCore/Regression/MathUtils.h"

#include <atomic>
#include <cstring>

namespace KalethSDK
{
    namespace
    {
        std::atomic<std::uint32_t> s_SeedZ{0};
        std::atomic<std::uint32_t> s_SeedW{0};
    }

    void MathUtils::dequantize(float* output, const std::uint8_t* codes, const float* codebook, int n, int bits)
    {
        if (n <= 0 || bits < 1 || bits > kMaxQuantBits)
            return;
        const std::uint32_t mask = (1u << bits) - 1u;
        std::uint64_t bit = 0;
        for (int k = 0; k < n; ++k, bit += static_cast<std::uint64_t>(bits))
        {
            const std::uint64_t wordIndex = bit >> 5;
            const unsigned shift = static_cast<unsigned>(bit & 31u);
            std::uint32_t word;
            // Copying through memcpy lets codes have any alignment. With 5 bits, code 6 starts at
            // bit 30, so word 0 supplies its two low bits and word 1 the other three.
            std::memcpy(&word, codes + wordIndex * 4, 4);
            std::uint32_t code = word >> shift;
            // A code that straddles two words takes its high bits from the
            // low end of the next one.
            if (shift + static_cast<unsigned>(bits) > 32u)
            {
                std::uint32_t next;
                std::memcpy(&next, codes + wordIndex * 4 + 4, 4);
                // A straddling code of at most 16 bits has a shift of 17 or more, so this shifts
                // by 1 to 15 and never by 32.
                code |= next << (32u - shift);
            }
            output[k] = codebook[code & mask];
        }
    }

    std::uint64_t MathUtils::codeByteCount(int n, int bits)
    {
        return (static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(bits) + 7) / 8;
    }

    std::uint64_t MathUtils::codeBufferSize(int n, int bits)
    {
        // 5 code bytes need 8, and 8 need 12.
        return (codeByteCount(n, bits) / 4 + 1) * 4;
    }

    void MathUtils::smwcrand(std::uint32_t z, std::uint32_t w)
    {
        s_SeedZ.store(z, std::memory_order_relaxed);
        s_SeedW.store(w, std::memory_order_relaxed);
    }

    std::uint32_t MathUtils::seedZ()
    {
        return s_SeedZ.load(std::memory_order_relaxed);
    }

    std::uint32_t MathUtils::seedW()
    {
        return s_SeedW.load(std::memory_order_relaxed);
    }
}
