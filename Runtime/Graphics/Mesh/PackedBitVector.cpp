/*
 * Packs floats into small integers and reads them back, with the bit-level reader and writer that
 * PackedIntVector's templates share. PackFloats finds the value range, picks a bit size and writes
 * each value as a step within that range; UnpackFloats reverses this from the stored start, range
 * and bit size. Write and Read do no bounds checks, so the unpackers must pass IsConsistent first.
 */
#include "Runtime/Graphics/Mesh/PackedBitVector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
    // A float holds 24 significant bits, so the largest quantised value, 2^24 - 1, is still exact
    // as a float.
    constexpr uint32_t kMaxFloatBits = 24;
    // Bit sizes of 32 and more cannot come from a packer (a value is at
    // most 32 bits and a 32-bit mask would overflow the decoder's shift).
    constexpr uint32_t kMaxIntBits = 31;
}

bool PackedBits::CountIsPlausible(uint32_t count)
{
    return count <= kMaxItems;
}

// Bits are ORed in, so the target must be zeroed beforehand. Five bits of value 22 (10110) at
// position 6 put 10 in the top of the first byte and 101 in the bottom of the next.
void PackedBits::Write(uint8_t* data, uint64_t bitPosition, uint32_t bits, uint32_t value)
{
    for (uint32_t b = 0; b < bits;)
    {
        uint8_t* byte = data + (bitPosition >> 3);
        const uint32_t shift = uint32_t(bitPosition & 7);
        const uint32_t take = std::min(bits - b, 8 - shift);
        const uint32_t part = (value >> b) & ((1u << take) - 1u);
        *byte = uint8_t(*byte | (part << shift));
        b += take;
        bitPosition += take;
    }
}

uint32_t PackedBits::Read(const uint8_t* data, uint64_t bitPosition, uint32_t bits)
{
    uint32_t value = 0;
    for (uint32_t b = 0; b < bits;)
    {
        const uint8_t byte = data[bitPosition >> 3];
        const uint32_t shift = uint32_t(bitPosition & 7);
        const uint32_t take = std::min(bits - b, 8 - shift);
        // Each piece returns to the place Write took it from, at bit b of the value.
        value |= ((uint32_t(byte) >> shift) & ((1u << take) - 1u)) << b;
        b += take;
        bitPosition += take;
    }
    return value;
}

// ---- floats ------------------------------------------------------------------------------

void PackedFloatVector::PackFloats(const float* data, int itemsPerChunk, int chunkStride, int chunkCount, int bitSize, bool adjustBitSize)
{
    const uint8_t* base = reinterpret_cast<const uint8_t*>(data);
    auto value = [&](int chunk, int item) {
        float v;
        std::memcpy(&v, base + size_t(chunk) * size_t(chunkStride) + size_t(item) * sizeof(float), sizeof(float));
        return v;
    };
    // A NaN takes no part in the range (it packs as the range's start); a
    // range of NaNs only is empty.
    float lo = INFINITY, hi = -INFINITY;
    for (int c = 0; c < chunkCount; ++c)
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            const float v = value(c, i);
            if (std::isnan(v))
                continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    if (lo > hi)
        lo = hi = 0.0f;
    if (chunkCount <= 0 || itemsPerChunk <= 0)
    {
        m_NumItems = 0;
        m_Range = 0;
        m_Start = 0;
        m_BitSize = 0;
        m_Data.clear();
        return;
    }
    m_Range = hi - lo;
    // Keeps a wide range from coarsening the steps: range 10 turns 8 bits into 12. The finite test
    // avoids converting an infinite logarithm to int.
    if (adjustBitSize && m_Range > 0 && std::isfinite(m_Range))
        bitSize += std::max(0, int(std::ceil(std::log2(m_Range))));
    m_Start = lo;
    m_NumItems = uint32_t(itemsPerChunk) * uint32_t(chunkCount);
    // Equal values need no bits, as m_Start alone restores them.
    m_BitSize = lo == hi ? 0 : uint8_t(std::min<int>(std::max(bitSize, 0), int(kMaxFloatBits)));
    m_Data.clear();
    m_Data.resize_initialized(size_t(PackedBits::ByteCount(m_NumItems, m_BitSize)), 0);
    // Leaving here also keeps a zero range out of the division below.
    if (bitSize <= 0 || m_BitSize == 0)
        return;
    const float maxValue = float((1u << m_BitSize) - 1u);
    const float inverseRange = 1.0f / m_Range;
    uint64_t position = 0;
    for (int c = 0; c < chunkCount; ++c)
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            // Written so that a NaN (a NaN value, or an infinite one over an
            // infinite range) lands on 0: std::clamp would pass it through to
            // the integer conversion below.
            const float scaled = (value(c, i) - m_Start) * inverseRange;
            const float t = scaled > 0.0f ? (scaled < 1.0f ? scaled : 1.0f) : 0.0f;
            // The minimum matters at 24 bits, where 16777215 + 0.5 rounds up to 16777216 in float
            // and would no longer fit.
            const uint32_t q = std::min(uint32_t(t * maxValue + 0.5f), uint32_t(maxValue));
            PackedBits::Write(m_Data.data(), position, m_BitSize, q);
            position += m_BitSize;
        }
}

bool PackedFloatVector::IsConsistent() const
{
    return m_BitSize <= kMaxFloatBits && PackedBits::CountIsPlausible(m_NumItems) && m_Data.size() >= PackedBits::ByteCount(m_NumItems, m_BitSize);
}

bool PackedFloatVector::UnpackFloats(float* out, int itemsPerChunk, int chunkStride, int start, int chunkCount) const
{
    if (!IsConsistent() || itemsPerChunk <= 0 || start < 0)
        return false;
    // Only whole chunks count: 10 items at 3 per chunk give 3 chunks.
    if (chunkCount < 0)
        chunkCount = int(m_NumItems / uint32_t(itemsPerChunk));
    // Checked in 64 bits and before any write, so a failed call leaves the output untouched.
    if (uint64_t(start) + uint64_t(chunkCount) * uint64_t(itemsPerChunk) > m_NumItems)
        return false;
    const double scale = m_BitSize == 0 ? 0.0 : double(m_Range) / double((1u << m_BitSize) - 1u);
    uint8_t* chunk = reinterpret_cast<uint8_t*>(out);
    uint64_t position = uint64_t(start) * m_BitSize;
    for (int c = 0; c < chunkCount; ++c, chunk += chunkStride)
        for (int i = 0; i < itemsPerChunk; ++i)
        {
            const uint32_t q = m_BitSize == 0 ? 0 : PackedBits::Read(m_Data.data(), position, m_BitSize);
            position += m_BitSize;
            // With start 0, range 2 and 8 bits, 1.0 was stored as 128 and returns as about 1.0039.
            const float v = float(double(m_Start) + double(q) * scale);
            std::memcpy(chunk + size_t(i) * sizeof(float), &v, sizeof(float));
        }
    return true;
}

// ---- ints ---------------------------------------------------------------------------------

bool PackedIntVector::IsConsistent() const
{
    // Ten items of 5 bits need (50 + 7) / 8 = 7 bytes; a longer array also passes.
    return m_BitSize <= kMaxIntBits && PackedBits::CountIsPlausible(m_NumItems) && m_Data.size() >= PackedBits::ByteCount(m_NumItems, m_BitSize);
}
