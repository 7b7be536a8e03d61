/*
 * Keeps freed standard blocks on one lock-free stack and the empty nodes that carried them on a
 * second. Alloc pops a node, takes its block and parks the node as a spare; Free asks TakeNode for
 * a spare, or a new node, and pushes the block with it. The free functions at the end route stream
 * callbacks to one shared allocator.
 */
#include "Runtime/GfxDevice/threaded/ClientWorkerBlockAllocator.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Streams/ThreadedStreamBuffer.h"

ClientWorkerBlockAllocator::~ClientWorkerBlockAllocator()
{
    ReleaseAllAllocations();
}

AtomicNode* ClientWorkerBlockAllocator::TakeNode()
{
    if (AtomicNode* node = m_SpareNodes.Pop())
        return node;
    AtomicNode* node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 16));
    node->Reset();
    return node;
}

void* ClientWorkerBlockAllocator::Alloc(uint32_t size)
{
    if (size != kBlockSize)
        return ZELTO_MALLOC_ALIGNED(kMemTempJobAlloc, size, 16);
    if (AtomicNode* node = m_Blocks.Pop())
    {
        void* block = node->GetData(0);
        node->SetData(0, nullptr);
        m_SpareNodes.Push(node);
        m_FreeBlocks.fetch_sub(1, std::memory_order_acq_rel);
        return block;
    }
    return ZELTO_MALLOC_ALIGNED(kMemGfxThread, kBlockSize, 16);
}

void ClientWorkerBlockAllocator::Free(void* block, uint32_t size)
{
    if (block == nullptr)
        return;
    // The size has to be the one given to Alloc, as it alone decides the label and whether the
    // block is kept.
    if (size != kBlockSize)
    {
        ZELTO_FREE(kMemTempJobAlloc, block);
        return;
    }
    AtomicNode* node = TakeNode();
    node->SetData(0, block);
    // Counted before the push: another thread may pop the block at once and subtract, which could
    // otherwise take the count below zero.
    m_FreeBlocks.fetch_add(1, std::memory_order_acq_rel);
    m_Blocks.Push(node);
}

void ClientWorkerBlockAllocator::PurgeFreeBlocks()
{
    while (AtomicNode* node = m_Blocks.Pop())
    {
        ZELTO_FREE(kMemGfxThread, node->GetData(0));
        node->SetData(0, nullptr);
        m_FreeBlocks.fetch_sub(1, std::memory_order_acq_rel);
        m_SpareNodes.Push(node);
    }
}

void ClientWorkerBlockAllocator::ReleaseAllAllocations()
{
    PurgeFreeBlocks();
    // Runs after the purge, which has moved the nodes of the kept blocks here.
    while (AtomicNode* node = m_SpareNodes.Pop())
        ZELTO_FREE(kMemThread, node);
}

ClientWorkerBlockAllocator& GetClientWorkerBlockAllocator()
{
    static ClientWorkerBlockAllocator allocator;
    return allocator;
}

void* BlockAlloc(uint32_t size)
{
    return GetClientWorkerBlockAllocator().Alloc(size);
}

void BlockFree(void* block, uint32_t size)
{
    GetClientWorkerBlockAllocator().Free(block, size);
}

void InitializeForBlockAllocator(ThreadedBlockAllocatingBuffer& stream)
{
    stream.CreateBlockAllocating(ClientWorkerBlockAllocator::kBlockSize, &BlockAlloc, &BlockFree);
}

void ReleaseAllClientWorkerBlockAllocations()
{
    GetClientWorkerBlockAllocator().ReleaseAllAllocations();
}
