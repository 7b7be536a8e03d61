/*
 * Serves address space by moving a cursor through the current chunk, and reserves a new chunk when
 * the rest is too short; the tail left behind is not handed out later. Replaced chunks go onto a
 * linked list that the destructor walks. ReserveMemoryBlock changes the cursor and the list under
 * the mutex, and its pieces must still be committed before use.
 */
#include "Runtime/Allocator/LocalLowLevelAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"

LocalLowLevelAllocator::LocalLowLevelAllocator(LowLevelVirtualAllocator& virtualAllocator, size_t pageSize, uint16_t ownerIndex)
    : m_VirtualAllocator(virtualAllocator)
    , m_PageSize(pageSize)
    , m_OwnerIndex(ownerIndex)
    , m_Cursor(nullptr)
    , m_End(nullptr)
    , m_ChunkStart(nullptr)
    , m_EarlierChunks(nullptr)
{
}

LocalLowLevelAllocator::~LocalLowLevelAllocator()
{
    while (Chunk* chunk = m_EarlierChunks)
    {
        m_EarlierChunks = chunk->next;
        m_VirtualAllocator.ReleaseMemoryBlock(chunk->start, chunk->length);
        // Chunk records are system memory: they outlive the labelled
        // allocators during the manager's final clean-up.
        MemoryManager::LowLevelFree(chunk, sizeof(Chunk));
    }
    if (m_ChunkStart)
        m_VirtualAllocator.ReleaseMemoryBlock(m_ChunkStart, size_t(m_End - m_ChunkStart));
}

void* LocalLowLevelAllocator::ReserveMemoryBlock(size_t size)
{
    size = GetAlignedSize(size);
    Mutex::AutoLock lock(m_Mutex);
    // The null test sends the first call here even for a size of zero.
    if (size_t(m_End - m_Cursor) < size || !m_Cursor)
    {
        // The record for the outgoing chunk is taken before the reservation, so a failure of
        // either leaves the current chunk in use.
        Chunk* record = nullptr;
        if (m_ChunkStart)
        {
            record = static_cast<Chunk*>(MemoryManager::LowLevelCAllocate(1, sizeof(Chunk)));
            if (!record)
                return nullptr;
        }
        // A 300 KiB request reserves 512 KiB, for example.
        const size_t chunkSize = (size + kVirtualBlockSize - 1) & ~size_t(kVirtualBlockSize - 1);
        char* chunk = static_cast<char*>(m_VirtualAllocator.ReserveMemoryBlock(chunkSize, MakeBlockInfo(m_OwnerIndex)));
        if (!chunk)
        {
            if (record)
                MemoryManager::LowLevelFree(record, sizeof(Chunk));
            return nullptr;
        }
        if (record)
        {
            *record = Chunk{m_ChunkStart, size_t(m_End - m_ChunkStart), m_EarlierChunks};
            m_EarlierChunks = record;
        }
        m_ChunkStart = m_Cursor = chunk;
        m_End = chunk + chunkSize;
    }
    char* block = m_Cursor;
    m_Cursor += size;
    return block;
}
