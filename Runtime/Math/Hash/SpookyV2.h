#pragma once
// SpookyHash version 2: a fast 128-bit non-cryptographic hash for
// little-endian machines. Results match the published version-2 algorithm.
#include <cstddef>
#include <cstdint>

class SpookyHash
{
public:
    // hash1 and hash2 carry the two 64-bit seeds in and the two halves out.
    static void Hash128(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);
    static uint64_t Hash64(const void* message, size_t length, uint64_t seed);
    static uint32_t Hash32(const void* message, size_t length, uint32_t seed);

private:
    // Messages shorter than this take the short path.
    static constexpr size_t kBufferSize = 192;
    static constexpr int kNumVars = 12;
    static constexpr size_t kBlockSize = kNumVars * 8;
    static constexpr uint64_t kConst = 0xdeadbeefdeadbeefULL;

    static void Short(const void* message, size_t length, uint64_t* hash1, uint64_t* hash2);
};
