#pragma once
#include "Runtime/Containers/CoreString.h"
#include "Runtime/Containers/HashFunctions.h"
#include <cstddef>
#include <cstdint>

// A 128-bit hash value, viewed as bytes, two 64-bit halves or four words.
struct Hash128
{
    union
    {
        uint8_t bytes[16];
        uint64_t u64[2];
        uint32_t u32[4];
    } hashData;

    Hash128() { Reset(); }
    // Copies the first min(length, 16) bytes and zero-fills the rest.
    Hash128(const void* data, size_t length);

    void Reset() { hashData.u64[0] = 0; hashData.u64[1] = 0; }
    bool IsValid() const { return (hashData.u64[0] | hashData.u64[1]) != 0; }
    uint32_t PackToUInt32() const { return hashData.u32[0] ^ hashData.u32[1] ^ hashData.u32[2] ^ hashData.u32[3]; }
    uint64_t PackToUInt64() const { return hashData.u64[0] ^ hashData.u64[1]; }

    bool operator==(const Hash128& o) const { return hashData.u64[0] == o.hashData.u64[0] && hashData.u64[1] == o.hashData.u64[1]; }
    bool operator!=(const Hash128& o) const { return !(*this == o); }
    // First word, then second, both unsigned: the order sorted hash tables use.
    bool operator<(const Hash128& o) const
    {
        return hashData.u64[0] != o.hashData.u64[0] ? hashData.u64[0] < o.hashData.u64[0] : hashData.u64[1] < o.hashData.u64[1];
    }

    // Stored as its sixteen bytes in memory order, one field each.
    static const char* GetTypeString() { return "Hash128"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        static const char* const kNames[16] = { "bytes[0]", "bytes[1]", "bytes[2]", "bytes[3]", "bytes[4]", "bytes[5]",
            "bytes[6]", "bytes[7]", "bytes[8]", "bytes[9]", "bytes[10]", "bytes[11]", "bytes[12]", "bytes[13]",
            "bytes[14]", "bytes[15]" };
        for (int i = 0; i < 16; ++i)
            transfer.Transfer(hashData.bytes[i], kNames[i]);
    }
};

namespace core
{
    // A hash key is already well mixed: its first word is its bucket hash.
    template<>
    struct hash<Hash128>
    {
        uint32_t operator()(const Hash128& h) const { return h.hashData.u32[0]; }
    };
}

// 32 lowercase hexadecimal digits, two per byte in memory order.
core::string Hash128ToString(const Hash128& hash);
