#pragma once
// Small numeric helpers of the regression aligner: unpacking of the b-bit
// codes of a vector-quantised layer, and the seed store of a
// multiply-with-carry generator.

#include <cstdint>

namespace KalethSDK
{
    class MathUtils
    {
    public:
        // Largest code width accepted anywhere: a code book of 2^16 floats per
        // output is already far beyond any useful quantisation.
        static constexpr int kMaxQuantBits = 16;

        // output[k] = codebook[code k] for k = 0 .. n - 1. The codes are b bits
        // each, packed from the least significant bit of codes[0] upward; the
        // buffer is read as ceil(n * b / 32) little-endian 32-bit words, so it
        // must be padded to a whole word (codeBufferSize). b is 1 .. 16.
        static void dequantize(float* output, const std::uint8_t* codes, const float* codebook, int n, int bits);

        // Bytes the codes of n values take in a file: ceil(b * n / 8).
        static std::uint64_t codeByteCount(int n, int bits);
        // Bytes of a code buffer that dequantize may read: the code bytes
        // padded up to the next whole 32-bit word, with a full extra word when
        // they already end on one.
        static std::uint64_t codeBufferSize(int n, int bits);

        // Stores the two seeds of the multiply-with-carry generator.
        static void smwcrand(std::uint32_t z, std::uint32_t w);
        static std::uint32_t seedZ();
        static std::uint32_t seedW();
    };
}
