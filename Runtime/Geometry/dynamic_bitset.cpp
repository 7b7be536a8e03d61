/*
 * Allocates the word array rounded up to whole 32-bit words, so 33 bits take 2 words, and frees
 * it; zero bits leave m_Words null.
 */
#include "Runtime/Geometry/dynamic_bitset.h"

#include <cstring>

dynamic_bitset_base::dynamic_bitset_base(size_t bitCount, MemLabelId label)
    : m_Label(label), m_Words(nullptr), m_BitCount(bitCount), m_WordCount((bitCount + 31) / 32)
{
    if (m_WordCount == 0)
        return;
    m_Words = static_cast<uint32_t*>(ZELTO_MALLOC_ALIGNED(label, m_WordCount * sizeof(uint32_t), 4));
    std::memset(m_Words, 0, m_WordCount * sizeof(uint32_t));
}

dynamic_bitset_base::~dynamic_bitset_base()
{
    if (m_Words != nullptr)
        ZELTO_FREE(m_Label, m_Words);
}
