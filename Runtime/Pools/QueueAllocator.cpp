/*
 * Hands out variable-sized blocks from one fixed buffer, each preceded by an 8-byte header. Live
 * blocks form a chain from m_Oldest to m_Newest, walked by adding a header's length or, where
 * wraps is set, by jumping to the buffer start. Free just sets a flag; the space returns when
 * ClearFreedAllocations, run at the start of Alloc, moves m_Oldest past flagged blocks.
 */
#include "Runtime/Pools/QueueAllocator.h"
#include "Runtime/Logging/LogAssert.h"

QueueAllocator::QueueAllocator(size_t size, MemLabelId label)
    : m_Capacity(uint32_t((size + 3) & ~size_t(3))), m_Label(label)
{
    m_Buffer = static_cast<uint8_t*>(ZELTO_MALLOC(m_Label, m_Capacity == 0 ? 4 : m_Capacity));
}

QueueAllocator::~QueueAllocator()
{
    ClearFreedAllocations(true);
    ZELTO_FREE(m_Label, m_Buffer);
}

QueueAllocator::Header* QueueAllocator::HeaderFromUser(void* ptr) const
{
    if (ptr == nullptr)
        return nullptr;
    uint8_t* p = static_cast<uint8_t*>(ptr);
    // A pointer outside the buffer is rejected before its header is read. The upper bound is
    // inclusive because a zero-byte block in the last 8 bytes has its user pointer exactly at the
    // buffer end.
    if (p < m_Buffer + sizeof(Header) || p > m_Buffer + m_Capacity)
        return nullptr;
    Header* h = reinterpret_cast<Header*>(p - sizeof(Header));
    return h->marker == kMarker ? h : nullptr;
}

void* QueueAllocator::Alloc(size_t size)
{
    ClearFreedAllocations(false);
    if (size > UINT32_MAX - 16)
        return nullptr;
    // Header plus payload, rounded up to 4: 16 gives 27 & ~3 = 24, and 1 gives 12. The limit above
    // keeps the sum within the 32-bit length field.
    size_t length = (size + 11) & ~size_t(3);
    size_t offset = 0;
    if (m_Oldest == nullptr)
    {
        if (m_Capacity < length)
            return nullptr;
    }
    else
    {
        size_t end = OffsetOf(m_Newest) + m_Newest->length;
        size_t oldest = OffsetOf(m_Oldest);
        if (OffsetOf(m_Newest) < oldest)
        {
            // Wrapped: the free space is the gap up to the oldest block.
            if (oldest - end < length)
                return nullptr;
            offset = end;
        }
        else if (m_Capacity - end >= length)
        {
            offset = end;
        }
        else
        {
            if (oldest < length)
                return nullptr;
            offset = 0;
        }
    }

    Header* h = reinterpret_cast<Header*>(m_Buffer + offset);
    h->marker = kMarker;
    h->freed = 0;
    h->wraps = 0;
    h->length = uint32_t(length);
    // The previous newest block learns here where its successor lies; with no previous block, this
    // one becomes both ends of the queue.
    if (m_Newest != nullptr)
        m_Newest->wraps = offset == 0 ? 1 : 0;
    else
        m_Oldest = h;
    m_Newest = h;
    return reinterpret_cast<uint8_t*>(h) + sizeof(Header);
}

void QueueAllocator::Free(void* ptr)
{
    Header* h = HeaderFromUser(ptr);
    if (h == nullptr)
    {
        if (ptr != nullptr)
            ErrorString("QueueAllocator: freeing a pointer it did not hand out");
        return;
    }
    // Another thread may free a block while the owner reclaims older ones:
    // the flag is the one word they share.
    __atomic_store_n(&h->freed, uint8_t(1), __ATOMIC_RELEASE);
}

void QueueAllocator::ClearFreedAllocations(bool force)
{
    while (m_Oldest != nullptr && (force || __atomic_load_n(&m_Oldest->freed, __ATOMIC_ACQUIRE) != 0))
    {
        if (m_Oldest == m_Newest)
        {
            // Emptying both ends makes the next Alloc start at offset 0, so the whole capacity is
            // usable again.
            m_Oldest = nullptr;
            m_Newest = nullptr;
            break;
        }
        m_Oldest = m_Oldest->wraps ? reinterpret_cast<Header*>(m_Buffer)
                                   : reinterpret_cast<Header*>(reinterpret_cast<uint8_t*>(m_Oldest) + m_Oldest->length);
    }
}

bool QueueAllocator::ReleasePendingFreedBlocks()
{
    ClearFreedAllocations(false);
    return IsEmpty();
}

bool QueueAllocator::HasWrapFlag(const void* ptr) const
{
    Header* h = HeaderFromUser(const_cast<void*>(ptr));
    return h != nullptr && h->wraps != 0;
}
