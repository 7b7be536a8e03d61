#pragma once
// Reserves address space for one owning allocator from the virtual-memory
// allocator, in 256 KiB-rounded chunks marked with the owner's index, and
// hands out page-rounded pieces of them. Pieces are never returned one by
// one: every chunk is released when this object is destroyed.
#include "Runtime/Allocator/LowLevelVirtualAllocator.h"
#include "Runtime/Threads/Mutex.h"

class LocalLowLevelAllocator
{
public:
    LocalLowLevelAllocator(LowLevelVirtualAllocator& virtualAllocator, size_t pageSize, uint16_t ownerIndex);
    ~LocalLowLevelAllocator();
    LocalLowLevelAllocator(const LocalLowLevelAllocator&) = delete;
    LocalLowLevelAllocator& operator=(const LocalLowLevelAllocator&) = delete;

    void* ReserveMemoryBlock(size_t size);
    void ReleaseMemoryBlock(void* /*ptr*/, size_t /*size*/) {}
    size_t CommitMemory(void* ptr, size_t size) { return m_VirtualAllocator.CommitMemory(ptr, size); }
    size_t DecommitMemory(void* ptr, size_t size) { return m_VirtualAllocator.DecommitMemory(ptr, size); }
    size_t GetAlignedSize(size_t size) const { return (size + m_PageSize - 1) & ~(m_PageSize - 1); }

private:
    struct Chunk
    {
        char* start;
        size_t length;
        Chunk* next;
    };

    LowLevelVirtualAllocator& m_VirtualAllocator;
    size_t m_PageSize;
    uint16_t m_OwnerIndex;
    char* m_Cursor;
    char* m_End;
    char* m_ChunkStart;
    Mutex m_Mutex;
    Chunk* m_EarlierChunks;
};
