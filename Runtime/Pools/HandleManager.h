#pragma once
// Reusable integer handles with optional per-handle data kept in step: bit
// sets and arrays attached to the manager grow with it and are reset when a
// handle is handed out or freed.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/dynamic_array.h"
#include <cstddef>
#include <cstdint>

class HandleManager
{
public:
    HandleManager();
    ~HandleManager();
    HandleManager(const HandleManager&) = delete;
    HandleManager& operator=(const HandleManager&) = delete;

    // How many freed handles must be waiting before the oldest is reused;
    // 0 reuses the most recently freed handle at once.
    void SetReuseDelay(uint32_t delay) { m_ReuseDelay = delay; }

    // The manager grows *words (and keeps *setCount) for every handle; it
    // owns the buffer and frees it when destroyed.
    void AttachBitSet(uint32_t** words, uint32_t* setCount, const bool* newHandleValue);
    // The manager grows *data to capacity × elementSize; new handles get a
    // copy of *newValue, freed handles of *freedValue.
    void AttachArray(size_t elementSize, void** data, const void* newValue, const void* freedValue);

    uint32_t Allocate();
    void Free(uint32_t handle);
    void ClearHandles();

    uint32_t GetCapacity() const { return m_Capacity; }
    size_t GetWaitingCount() const { return m_FreeQueue.size() - m_ReadPosition; }

private:
    struct BitSet { uint32_t** words; uint32_t* setCount; const bool* newValue; };
    struct Array { size_t elementSize; void** data; const void* newValue; const void* freedValue; };

    void Grow();

    uint32_t m_Capacity = 0;
    uint32_t m_NextNew = 0;
    uint32_t m_ReuseDelay = 0;
    dynamic_array<uint32_t> m_FreeQueue;
    size_t m_ReadPosition = 0;
    dynamic_array<BitSet> m_BitSets;
    dynamic_array<Array> m_Arrays;
};

// Small versioned ids: index in the low 24 bits, a version in the high 8.
typedef uint32_t UniqueSmallID;

class UniqueIDGenerator
{
public:
    explicit UniqueIDGenerator(MemLabelId label);

    // 0 (never a valid id) after Cleanup or when all 2^24 - 1 indices are in use.
    UniqueSmallID CreateID();
    uint32_t CreatePureIndex() { return CreateID() & kIndexMask; }
    void DestroyPureIndex(uint32_t index);
    void Cleanup();

    static constexpr uint32_t kIndexMask = 0xFFFFFF;

private:
    dynamic_array<uint32_t> m_Slots;
    int32_t m_FreeHead;
};
