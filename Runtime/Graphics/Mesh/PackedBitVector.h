#pragma once
// Bit-packed vectors of the compressed mesh form. Values are written one
// after the other with the vector's bit size, least significant bit first,
// each byte filled from its lowest bit upwards; a value may straddle bytes.
//
// PackedFloatVector quantises floats to bitSize bits over [start, start +
// range]; PackedIntVector stores unsigned integers with the bit length of the
// largest one.
//
// Failures: the unpackers never read outside the byte array. A vector whose
// bit size is 32 or more (25 or more for floats), whose byte array is
// shorter than its item count needs, or that claims more than 2^24 items is
// malformed: IsConsistent answers
// false and the unpackers write nothing.
#include "Runtime/Utilities/dynamic_array.h"
#include <cstddef>
#include <cstdint>

class PackedFloatVector
{
public:
    PackedFloatVector() : m_Data(kMemDynamicArray) {}

    // Packs `itemsPerChunk` floats at the start of each of `chunkCount`
    // chunks `chunkStride` bytes apart. With `adjustBitSize` the bit size
    // grows by ceil(log2(range)) for ranges above 1.
    void PackFloats(const float* data, int itemsPerChunk, int chunkStride, int chunkCount, int bitSize, bool adjustBitSize);
    // Decodes `itemsPerChunk` values a chunk from value `start` on, for
    // `chunkCount` chunks (-1: every item), writing each chunk's values to
    // consecutive floats and stepping `chunkStride` bytes. False (nothing
    // written) when the vector is malformed or holds too few items.
    bool UnpackFloats(float* out, int itemsPerChunk, int chunkStride, int start = 0, int chunkCount = -1) const;

    bool IsConsistent() const;
    uint32_t Count() const { return m_NumItems; }
    float GetRange() const { return m_Range; }
    float GetStart() const { return m_Start; }
    uint8_t GetBitSize() const { return m_BitSize; }
    const dynamic_array<uint8_t>& GetData() const { return m_Data; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Range, "m_Range");
        transfer.Transfer(m_Start, "m_Start");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.Align();
    }
    static const char* GetTypeString() { return "PackedBitVector"; }

private:
    uint32_t m_NumItems = 0;
    float m_Range = 0;
    float m_Start = 0;
    dynamic_array<uint8_t> m_Data;
    uint8_t m_BitSize = 0;
};

class PackedIntVector
{
public:
    PackedIntVector() : m_Data(kMemDynamicArray) {}

    template<class T>
    void PackInts(const T* data, size_t count);
    // Decodes every item into `out` (Count() values). False (nothing
    // written) when the vector is malformed.
    template<class T>
    bool UnpackInts(T* out) const;

    bool IsConsistent() const;
    uint32_t Count() const { return m_NumItems; }
    uint8_t GetBitSize() const { return m_BitSize; }
    const dynamic_array<uint8_t>& GetData() const { return m_Data; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_NumItems, "m_NumItems");
        transfer.Transfer(m_Data, "m_Data");
        transfer.Align();
        transfer.Transfer(m_BitSize, "m_BitSize");
        transfer.Align();
    }
    static const char* GetTypeString() { return "PackedBitVector"; }

private:
    uint32_t m_NumItems = 0;
    dynamic_array<uint8_t> m_Data;
    uint8_t m_BitSize = 0;
};

namespace PackedBits
{
    // Bytes needed for `count` values of `bits` bits (64-bit arithmetic).
    inline uint64_t ByteCount(uint64_t count, uint32_t bits) { return (count * bits + 7) / 8; }
    void Write(uint8_t* data, uint64_t bitPosition, uint32_t bits, uint32_t value);
    // A vector of bit size 0 holds no bytes whatever its count, so the count
    // alone is bounded: at most 2^24 items (far beyond any mesh this library
    // draws), so damaged data cannot ask for gigabytes.
    constexpr uint32_t kMaxItems = 1u << 24;
    bool CountIsPlausible(uint32_t count);
    uint32_t Read(const uint8_t* data, uint64_t bitPosition, uint32_t bits);
}

template<class T>
void PackedIntVector::PackInts(const T* data, size_t count)
{
    uint32_t largest = 0;
    for (size_t i = 0; i < count; ++i)
        largest = largest > uint32_t(data[i]) ? largest : uint32_t(data[i]);
    uint32_t bits = 0;
    while (bits < 32 && (largest >> bits) != 0)
        ++bits;
    m_NumItems = uint32_t(count);
    m_BitSize = uint8_t(bits);
    m_Data.clear();
    m_Data.resize_initialized(size_t(PackedBits::ByteCount(count, bits)), 0);
    for (size_t i = 0; i < count && bits > 0; ++i)
        PackedBits::Write(m_Data.data(), uint64_t(i) * bits, bits, uint32_t(data[i]));
}

template<class T>
bool PackedIntVector::UnpackInts(T* out) const
{
    if (!IsConsistent())
        return false;
    for (uint32_t i = 0; i < m_NumItems; ++i)
        out[i] = m_BitSize == 0 ? T(0) : T(PackedBits::Read(m_Data.data(), uint64_t(i) * m_BitSize, m_BitSize));
    return true;
}
