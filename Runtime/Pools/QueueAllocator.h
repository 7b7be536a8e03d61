#pragma once
// A ring buffer whose blocks are reclaimed in allocation order: a freed block
// returns its space only once every older block has been freed too.
// One owner thread allocates and reclaims; Free may come from any thread.
#include "Runtime/Allocator/MemoryMacros.h"
#include <cstddef>
#include <cstdint>

class QueueAllocator
{
public:
    QueueAllocator(size_t size, MemLabelId label);
    ~QueueAllocator();
    QueueAllocator(const QueueAllocator&) = delete;
    QueueAllocator& operator=(const QueueAllocator&) = delete;

    void* Alloc(size_t size);
    void Free(void* ptr);
    void ClearFreedAllocations(bool force);
    // True when the queue is empty afterwards.
    bool ReleasePendingFreedBlocks();

    bool IsEmpty() const { return m_Oldest == nullptr; }
    uint32_t GetCapacity() const { return m_Capacity; }
    // Whether the block at ptr is followed by a block at the buffer start.
    bool HasWrapFlag(const void* ptr) const;

private:
    struct Header
    {
        uint16_t marker;
        uint8_t freed;
        uint8_t wraps;
        uint32_t length;
    };
    static_assert(sizeof(Header) == 8, "block header is 8 bytes");
    static constexpr uint16_t kMarker = 0xABCD;

    size_t OffsetOf(const Header* h) const { return size_t(reinterpret_cast<const uint8_t*>(h) - m_Buffer); }
    Header* HeaderFromUser(void* ptr) const;

    Header* m_Newest = nullptr;
    Header* m_Oldest = nullptr;
    uint8_t* m_Buffer = nullptr;
    uint32_t m_Capacity;
    MemLabelId m_Label;
};
