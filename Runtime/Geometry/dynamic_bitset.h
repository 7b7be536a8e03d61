/*
 * Stores bits in 32-bit words, where bit 37 is bit 5 of word 1; writes outside the size are
 * ignored and reads there give false.
 */
#pragma once
// Fixed-size bitset whose zero-filled words come from a memory label.
#include "Runtime/Allocator/MemoryMacros.h"

#include <cstddef>
#include <cstdint>

class dynamic_bitset_base
{
public:
    dynamic_bitset_base(size_t bitCount, MemLabelId label);
    ~dynamic_bitset_base();
    // A copy would free the same m_Words twice.
    dynamic_bitset_base(const dynamic_bitset_base&) = delete;
    dynamic_bitset_base& operator=(const dynamic_bitset_base&) = delete;

    size_t size() const { return m_BitCount; }
    size_t word_count() const { return m_WordCount; }
    const uint32_t* words() const { return m_Words; }

    // The range check runs first, so an empty set's null m_Words is not dereferenced.
    bool test(size_t bit) const { return bit < m_BitCount && (m_Words[bit >> 5] >> (bit & 31)) & 1u; }
    void set(size_t bit, bool value = true)
    {
        if (bit >= m_BitCount)
            return;
        if (value)
            m_Words[bit >> 5] |= 1u << (bit & 31);
        else
            m_Words[bit >> 5] &= ~(1u << (bit & 31));
    }

private:
    MemLabelId m_Label;
    uint32_t* m_Words;
    size_t m_BitCount;
    size_t m_WordCount;
};
