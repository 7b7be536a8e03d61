/*
 * Hands out integer handles and small versioned ids, reusing freed ones. HandleManager takes new
 * handles from a counter and freed ones from a queue, and each Allocate or Free also updates the
 * attached bit sets and arrays, which Grow enlarges together. UniqueIDGenerator threads its free
 * list through the same slots that hold the live ids, so it needs no second container.
 */
#include "Runtime/Pools/HandleManager.h"
#include <cstring>

HandleManager::HandleManager()
    : m_FreeQueue(kMemDynamicArray), m_BitSets(kMemDynamicArray), m_Arrays(kMemDynamicArray)
{
}

// The buffers are freed through the owners' pointers, so the variables passed to AttachBitSet and
// AttachArray must outlive the manager.
HandleManager::~HandleManager()
{
    for (BitSet& b : m_BitSets)
    {
        ZELTO_FREE(kMemDefault, *b.words);
        *b.words = nullptr;
    }
    for (Array& a : m_Arrays)
    {
        ZELTO_FREE(kMemDefault, *a.data);
        *a.data = nullptr;
    }
}

void HandleManager::AttachBitSet(uint32_t** words, uint32_t* setCount, const bool* newHandleValue)
{
    m_BitSets.push_back(BitSet{ words, setCount, newHandleValue });
    // At capacity 0 one word is still allocated. Grow then counts zero old words and clears that
    // word as new. *words must be null or a block that this realloc can take.
    size_t wordCount = (size_t(m_Capacity) + 31) / 32;
    *words = static_cast<uint32_t*>(ZELTO_REALLOC_ALIGNED(kMemDefault, *words, (wordCount ? wordCount : 1) * 4, 16));
}

void HandleManager::AttachArray(size_t elementSize, void** data, const void* newValue, const void* freedValue)
{
    m_Arrays.push_back(Array{ elementSize, data, newValue, freedValue });
    size_t bytes = size_t(m_Capacity) * elementSize;
    *data = ZELTO_REALLOC_ALIGNED(kMemDefault, *data, bytes ? bytes : 1, 16);
}

void HandleManager::Grow()
{
    uint32_t oldCapacity = m_Capacity;
    // Capacity goes 1, 2, 4, 8. Doubling is always enough because new handles rise by one and
    // Allocate grows as soon as one equals the capacity.
    m_Capacity = m_Capacity == 0 ? 1 : m_Capacity * 2;
    size_t oldWords = (size_t(oldCapacity) + 31) / 32;
    size_t newWords = (size_t(m_Capacity) + 31) / 32;
    for (BitSet& b : m_BitSets)
    {
        *b.words = static_cast<uint32_t*>(ZELTO_REALLOC_ALIGNED(kMemDefault, *b.words, newWords * 4, 16));
        if (newWords > oldWords)
            std::memset(*b.words + oldWords, 0, (newWords - oldWords) * 4);
    }
    for (Array& a : m_Arrays)
        *a.data = ZELTO_REALLOC_ALIGNED(kMemDefault, *a.data, size_t(m_Capacity) * a.elementSize, 16);
}

uint32_t HandleManager::Allocate()
{
    uint32_t handle;
    size_t waiting = m_FreeQueue.size() - m_ReadPosition;
    // With a delay of 2, freeing 5, 6 and 7 leaves three waiting, so the next call returns 5; the
    // call after that finds only two and takes a new handle.
    if (waiting > m_ReuseDelay)
    {
        if (m_ReuseDelay > 0)
        {
            handle = m_FreeQueue[m_ReadPosition++];
            size_t remaining = m_FreeQueue.size() - m_ReadPosition;
            // Waiting until the read part is at least as long as the remainder keeps the cost of
            // moving low compared with the handles already served.
            if (m_ReadPosition >= (m_ReuseDelay > remaining ? m_ReuseDelay : remaining))
            {
                // Move the waiting handles to the front so the queue does not
                // grow without bound.
                std::memmove(m_FreeQueue.data(), m_FreeQueue.data() + m_ReadPosition, remaining * sizeof(uint32_t));
                m_FreeQueue.resize_uninitialized(remaining);
                m_ReadPosition = 0;
            }
        }
        else
        {
            handle = m_FreeQueue.back();
            m_FreeQueue.pop_back();
        }
    }
    else
    {
        handle = m_NextNew++;
        if (handle == m_Capacity)
            Grow();
    }

    for (BitSet& b : m_BitSets)
    {
        uint32_t& word = (*b.words)[handle / 32];
        uint32_t bit = 1u << (handle % 32);
        // The count changes only when the bit does. Both directions are needed because
        // ClearHandles leaves old bits in place, so a reissued handle may find its bit set.
        bool wasSet = (word & bit) != 0;
        bool set = b.newValue && *b.newValue;
        if (set && !wasSet) { word |= bit; ++*b.setCount; }
        if (!set && wasSet) { word &= ~bit; --*b.setCount; }
    }
    for (Array& a : m_Arrays)
        if (a.newValue)
            std::memcpy(static_cast<uint8_t*>(*a.data) + size_t(handle) * a.elementSize, a.newValue, a.elementSize);
    return handle;
}

void HandleManager::Free(uint32_t handle)
{
    if (handle >= m_NextNew)
        return;  // never handed out
    for (BitSet& b : m_BitSets)
    {
        uint32_t& word = (*b.words)[handle / 32];
        uint32_t bit = 1u << (handle % 32);
        if (word & bit)
        {
            word &= ~bit;
            --*b.setCount;
        }
    }
    for (Array& a : m_Arrays)
        if (a.freedValue)
            std::memcpy(static_cast<uint8_t*>(*a.data) + size_t(handle) * a.elementSize, a.freedValue, a.elementSize);
    m_FreeQueue.push_back(handle);
}

// Numbering restarts at 0 while the capacity and the attached buffers are kept.
void HandleManager::ClearHandles()
{
    m_FreeQueue.clear();
    m_ReadPosition = 0;
    m_NextNew = 0;
}

UniqueIDGenerator::UniqueIDGenerator(MemLabelId label)
    : m_Slots(label), m_FreeHead(1)
{
    m_Slots.push_back(kIndexMask);  // slot 0 is reserved
}

UniqueSmallID UniqueIDGenerator::CreateID()
{
    if (m_FreeHead < 0 || m_Slots.empty())
        return 0;
    if (uint32_t(m_FreeHead) == m_Slots.size())
    {
        // The highest index handed out is 0xFFFFFE, so the link to the next index still fits in 24
        // bits.
        if (m_Slots.size() > kIndexMask - 1)
            return 0;
        m_Slots.push_back(uint32_t(m_FreeHead + 1));
    }
    uint32_t index = uint32_t(m_FreeHead);
    uint32_t& slot = m_Slots[index];
    m_FreeHead = int32_t(slot & kIndexMask);
    // A free slot holds the next free index below its last version. Index 1 first yields
    // 0x01000001 and, once destroyed and reused, 0x02000001. The version wraps from 255 to 0, but
    // the id stays nonzero because the index is at least 1.
    uint32_t version = ((slot >> 24) + 1) & 0xFF;
    slot = index | (version << 24);
    return slot;
}

void UniqueIDGenerator::DestroyPureIndex(uint32_t index)
{
    if (index == 0 || index >= m_Slots.size() || m_FreeHead < 0)
        return;
    uint32_t& slot = m_Slots[index];
    // Keeps the version in the high bits so that the next CreateID on this index can raise it.
    slot = (slot & ~kIndexMask) | (uint32_t(m_FreeHead) & kIndexMask);
    m_FreeHead = int32_t(index);
}

void UniqueIDGenerator::Cleanup()
{
    m_Slots.clear_dealloc();
    // A negative head marks the generator as closed: CreateID then returns 0 and DestroyPureIndex
    // does nothing.
    m_FreeHead = -1;
}
