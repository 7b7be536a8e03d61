#include "Runtime/Utilities/GrowableBuffer.h"

#include <cstdint>

GrowableBuffer::GrowableBuffer(const GrowableBuffer& other)
    : m_Label(other.m_Label), m_Data(nullptr), m_ReservedSize(other.m_ReservedSize), m_UsedSize(other.m_UsedSize), m_InitialSize(other.m_InitialSize)
{
    if (m_ReservedSize != 0)
    {
        m_Data = ZELTO_MALLOC_ALIGNED(m_Label, m_ReservedSize, kAlignment);
        if (m_UsedSize != 0)
            std::memcpy(m_Data, other.m_Data, m_UsedSize);
    }
}

GrowableBuffer::~GrowableBuffer()
{
    Reset();
}

void GrowableBuffer::Reset()
{
    if (m_Data != nullptr)
        ZELTO_FREE(m_Label, m_Data);
    m_Data = nullptr;
    m_ReservedSize = 0;
    m_UsedSize = 0;
}

void GrowableBuffer::Reserve(size_t size)
{
    if (size <= m_ReservedSize)
        return;
    // A fresh block rather than a reallocation: the 64-byte alignment must
    // hold for the new block whatever the allocator does in place.
    void* block = ZELTO_MALLOC_ALIGNED(m_Label, size, kAlignment);
    if (m_UsedSize != 0)
        std::memcpy(block, m_Data, m_UsedSize);
    if (m_Data != nullptr)
        ZELTO_FREE(m_Label, m_Data);
    m_Data = block;
    m_ReservedSize = size;
}

void* GrowableBuffer::Grow(size_t size)
{
    // Doubles, never by less than the initial size, and at least to what
    // is asked; a request that cannot be represented is passed on as the
    // largest size, which the memory manager reports as out of memory.
    const size_t needed = size > SIZE_MAX - m_UsedSize ? SIZE_MAX : m_UsedSize + size;
    if (needed > m_ReservedSize)
    {
        size_t target = m_ReservedSize > SIZE_MAX / 2 ? SIZE_MAX : m_ReservedSize * 2;
        if (target < m_InitialSize)
            target = m_InitialSize;
        if (target < needed)
            target = needed;
        Reserve(target);
    }
    void* at = static_cast<char*>(m_Data) + m_UsedSize;
    m_UsedSize = needed;
    return at;
}
