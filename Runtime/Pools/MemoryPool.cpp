/*
 * Serves fixed-size blocks from large bubbles through a free list whose links live inside the free
 * blocks themselves. Allocate pops the head and adds a bubble when the list is empty; Deallocate
 * pushes the block back. Memory returns to the manager only in DeallocateAll, which the destructor
 * also runs. A separate global list tracks registered static pools without owning them.
 */
#include "Runtime/Pools/MemoryPool.h"
#include "Runtime/Pools/StaticMemoryPools.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
    dynamic_array<MemoryPool*>* g_StaticPools = nullptr;

    void InitializePools(void*) { MemoryPool::StaticInitialize(); }
    void CleanupPools(void*) { MemoryPool::StaticDestroy(); }
    RegisterRuntimeInitializeAndCleanup s_PoolRegistrar(InitializePools, CleanupPools, 0);
}

MemoryPool::MemoryPool(MemLabelId label, bool, const char*, int blockSize, int bubbleSize, int alignment)
    : m_Bubbles(label), m_Alignment(alignment < 1 ? 1 : alignment), m_Label(label)
{
    // A free block stores the next-block pointer in its first word.
    m_BlockSize = blockSize < 8 ? 8 : blockSize;
    if (bubbleSize < m_BlockSize)
        bubbleSize = m_BlockSize;
    // Rounds up to a multiple of 4096: 5000 becomes 8192, which holds 341 blocks of 24 bytes and
    // leaves 8 bytes unused.
    m_BubbleSize = (bubbleSize + 4095) & ~4095;
    m_BlocksPerBubble = m_BubbleSize / m_BlockSize;
}

MemoryPool::~MemoryPool()
{
    DeallocateAll();
}

void* MemoryPool::Allocate()
{
    return Allocate(size_t(m_BlockSize));
}

void* MemoryPool::Allocate(size_t size)
{
    // A smaller request still takes a whole block; a larger one fails, since blocks are never
    // joined.
    if (size > size_t(m_BlockSize))
    {
        ErrorStringMsg("requested larger amount than block size! requested: %d, blocksize: %d", int(size), m_BlockSize);
        return nullptr;
    }
    if (m_FreeHead == nullptr && m_AllowGrowing)
        AllocNewBubble();
    if (m_FreeHead == nullptr)
        return nullptr;
    FreeBlock* block = m_FreeHead;
    m_FreeHead = block->next;
    return block;
}

void MemoryPool::AllocNewBubble()
{
    char* bubble = static_cast<char*>(ZELTO_MALLOC_ALIGNED_NULL(m_Label, size_t(m_BubbleSize), size_t(m_Alignment)));
    if (bubble != nullptr)
    {
        m_Bubbles.push_back(bubble);
        for (int i = 0; i < m_BlocksPerBubble; ++i)
        {
            FreeBlock* block = reinterpret_cast<FreeBlock*>(bubble + size_t(i) * size_t(m_BlockSize));
            // Links the blocks in address order and ends the chain with the old head, so a call
            // made while free blocks remain does not lose them.
            block->next = (i + 1 < m_BlocksPerBubble) ? reinterpret_cast<FreeBlock*>(bubble + size_t(i + 1) * size_t(m_BlockSize)) : m_FreeHead;
        }
        m_FreeHead = reinterpret_cast<FreeBlock*>(bubble);
    }
    if (m_FreeHead == nullptr)
        ErrorString("out of memory!");
}

void MemoryPool::Deallocate(void* ptr)
{
    if (ptr == nullptr)
        return;
    // The link overwrites the start of the block, so its contents are gone once it is returned.
    // The block freed last is the next one handed out.
    FreeBlock* block = static_cast<FreeBlock*>(ptr);
    block->next = m_FreeHead;
    m_FreeHead = block;
}

// Every block still in use becomes invalid here. The pool itself stays usable, as the next
// Allocate finds no free block and makes a new bubble.
void MemoryPool::DeallocateAll()
{
    for (void* bubble : m_Bubbles)
        ZELTO_FREE(m_Label, bubble);
    m_Bubbles.clear_dealloc();
    m_FreeHead = nullptr;
}

void MemoryPool::StaticInitialize()
{
    if (g_StaticPools == nullptr)
        g_StaticPools = ZELTO_NEW(dynamic_array<MemoryPool*>, kMemPoolAlloc)(kMemPoolAlloc);
}

void MemoryPool::StaticDestroy()
{
    ZELTO_DELETE(g_StaticPools, kMemPoolAlloc);
}

void MemoryPool::RegisterStaticMemoryPool(MemoryPool* pool)
{
    // Creates the list on demand, so a pool may register before the runtime initialisation step
    // has run.
    StaticInitialize();
    g_StaticPools->push_back(pool);
}

void UnregisterStaticMemoryPool(MemoryPool* pool)
{
    if (g_StaticPools == nullptr)
        return;
    for (size_t i = 0; i < g_StaticPools->size(); ++i)
        if ((*g_StaticPools)[i] == pool)
        {
            g_StaticPools->erase(g_StaticPools->begin() + i);
            // Returning at once matters, because the erase has shifted the later elements; only
            // the first match is removed.
            return;
        }
}

size_t MemoryPool::GetRegisteredPoolCount()
{
    return g_StaticPools ? g_StaticPools->size() : 0;
}
