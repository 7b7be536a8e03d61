#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>
#include <cstring>

namespace dynamic_array_detail
{
namespace
{
    // A byte count that cannot be represented is passed on as the largest
    // size, so the memory manager reports it as out of memory instead of a
    // short buffer being handed back.
    inline size_t BufferBytes(size_t count, size_t elementSize)
    {
        if (elementSize != 0 && count > SIZE_MAX / elementSize)
            return SIZE_MAX;
        return count * elementSize;
    }
}

void dynamic_array_data::set_capacity(size_t newCapacity, size_t elementSize, size_t align, const ElementOps* ops)
{
    if (newCapacity < m_size)
        newCapacity = m_size;

    if (owns_data())
    {
        if (newCapacity == 0)
        {
            if (m_data != nullptr)
                ZELTO_FREE(m_label, m_data);
            m_data = nullptr;
        }
        else if (ops == nullptr || m_data == nullptr)
        {
            m_data = m_data == nullptr
                ? ZELTO_MALLOC_ALIGNED(m_label, BufferBytes(newCapacity, elementSize), align)
                : ZELTO_REALLOC_ALIGNED(m_label, m_data, BufferBytes(newCapacity, elementSize), align);
        }
        else
        {
            // Elements that are not plain bytes move one by one.
            void* block = ZELTO_MALLOC_ALIGNED(m_label, BufferBytes(newCapacity, elementSize), align);
            ops->relocate(block, m_data, m_size);
            ZELTO_FREE(m_label, m_data);
            m_data = block;
        }
        m_capacity = newCapacity << 1;
        return;
    }

    // A borrowed buffer is copied out and left alone; from here on the array
    // owns its buffer.
    void* block = nullptr;
    if (newCapacity != 0)
    {
        block = ZELTO_MALLOC_ALIGNED(m_label, BufferBytes(newCapacity, elementSize), align);
        if (m_size != 0)
        {
            if (ops == nullptr)
                std::memcpy(block, m_data, m_size * elementSize);
            else
                ops->copy(block, m_data, m_size);
        }
    }
    m_data = block;
    m_capacity = newCapacity << 1;
}

void dynamic_array_data::grow(size_t elementSize, size_t align, const ElementOps* ops)
{
    const size_t old = capacity();
    set_capacity(old == 0 ? 1 : old * 2, elementSize, align, ops);
}

void dynamic_array_data::reserve(size_t count, size_t elementSize, size_t align, const ElementOps* ops)
{
    set_capacity(count, elementSize, align, ops);
}

void dynamic_array_data::resize_buffer(size_t count, int policy, size_t elementSize, size_t align, const ElementOps* ops)
{
    const size_t doubled = capacity() * 2;
    const size_t newCapacity = (policy == kGrowExact || count >= doubled) ? count : doubled;
    set_capacity(newCapacity, elementSize, align, ops);
}

void dynamic_array_data::swap(dynamic_array_data& other)
{
    dynamic_array_data temp = *this;
    *this = other;
    other = temp;
}

void dynamic_array_data::free_buffer()
{
    if (owns_data() && m_data != nullptr)
        ZELTO_FREE(m_label, m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}
}
