#pragma once
// Fixed-size block pool: blocks are carved from large "bubbles" and recycled
// through a free list; they go back to the memory manager only all at once.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/dynamic_array.h"
#include <cstddef>
#include <cstdint>

class MemoryPool
{
public:
    // The flag and name are accepted for callers' bookkeeping only.
    MemoryPool(MemLabelId label, bool flag, const char* name, int blockSize, int bubbleSize, int alignment = 16);
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    void* Allocate();
    void* Allocate(size_t size);
    void Deallocate(void* ptr);
    void DeallocateAll();
    void AllocNewBubble();

    int GetBlockSize() const { return m_BlockSize; }
    int GetBubbleSize() const { return m_BubbleSize; }
    int GetBlocksPerBubble() const { return m_BlocksPerBubble; }
    size_t GetBubbleCount() const { return m_Bubbles.size(); }

    static void StaticInitialize();
    static void StaticDestroy();
    static void RegisterStaticMemoryPool(MemoryPool* pool);
    static size_t GetRegisteredPoolCount();

private:
    struct FreeBlock { FreeBlock* next; };

    int m_BlockSize;
    int m_BubbleSize;
    int m_BlocksPerBubble;
    dynamic_array<void*> m_Bubbles;
    FreeBlock* m_FreeHead = nullptr;
    bool m_AllowGrowing = true;
    int m_Alignment;
    MemLabelId m_Label;
};
